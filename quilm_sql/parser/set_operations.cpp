// UNION, INTERSECT and EXCEPT: one left-associative loop (no recursion per branch), the
// operands, BY NAME / CORRESPONDING, and the clauses of the whole combination.
#include <algorithm>
#include <string>
#include <vector>
#include <utility>

#include "quilm_sql/parser/nesting.h"
#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"

namespace quilm_sql::parser {

namespace {

bool is_set_operator(TokenType t) {
  return t == TokenType::Union || t == TokenType::Intersect || t == TokenType::Except;
}

struct TrailingModifiers {
  qe::Opt<qe::OrderBy> order_by;
  qe::Opt<qe::Expression> limit;
  qe::Opt<qe::Expression> offset;
};

// The last SELECT of a chain gives its ORDER BY, LIMIT and OFFSET to the whole combination.
TrailingModifiers take_trailing_modifiers(qe::Expression& operand) {
  TrailingModifiers m;
  auto* s = operand.get_if<qe::Select>();
  if (s == nullptr) return m;
  m.order_by = std::move(s->order_by);
  s->order_by = std::nullopt;
  if (s->limit) m.limit = std::move(s->limit->this_);
  if (s->offset) m.offset = std::move(s->offset->this_);
  s->limit = std::nullopt;
  s->offset = std::nullopt;
  return m;
}

qe::Expression wrap_values_operand(qe::Expression e) {
  if (e.is(qe::Kind::Annotated)) {
    qe::Annotated& a = e.as<qe::Annotated>();
    a.this_ = wrap_values_operand(std::move(a.this_));
    return e;
  }
  if (!e.is(qe::Kind::Values)) return e;
  qe::Values& v = e.as<qe::Values>();
  if (!v.alias) v.alias = qe::make_identifier("_values");
  qe::Select s;
  s.expressions.push_back(qe::Expression::make(qe::Kind::Star, qe::Star{}));
  qe::From from;
  from.expressions.push_back(std::move(e));
  s.from = std::move(from);
  return qe::Expression::make(qe::Kind::Select, std::move(s));
}

template <class R>
qe::Expression build_set_operation(qe::Kind kind, R r) {
  return qe::Expression::make(kind, std::move(r));
}

// Past this many branches a chain of one associative operator is rebuilt as a balanced tree, so
// that thousands of generated UNION ALL branches stay within the tree-depth limit; shorter chains
// keep the left-deep tree their text reads as.
constexpr std::size_t kBalancedChainBranches = 256;

// A link of a chain that may be regrouped: no clause or modifier of its own beyond ALL/DISTINCT.
template <class R>
bool plain_link(const R& r, bool all, bool distinct) {
  return r.all == all && r.distinct == distinct && !r.with && !r.order_by && !r.limit &&
         !r.offset && !r.distribute_by && !r.sort_by && !r.cluster_by && !r.by_name && !r.side &&
         !r.kind && !r.corresponding && !r.strict && r.on_columns.empty();
}

// Rebuilds a long left-deep chain of UNION [ALL|DISTINCT] or INTERSECT [ALL|DISTINCT] links with
// identical modifiers as a balanced tree over the same branches in the same order. The top link's
// own clauses move to the new top; the first link that differs ends the chain and becomes its
// first branch. EXCEPT is not associative and is never regrouped.
template <class R>
qe::Expression balance_set_chain(qe::Expression top, qe::Kind kind) {
  R& head = top.as<R>();
  const bool all = head.all;
  const bool distinct = head.distinct;
  R clauses;
  clauses.with = std::exchange(head.with, std::nullopt);
  clauses.order_by = std::exchange(head.order_by, std::nullopt);
  clauses.limit = std::exchange(head.limit, std::nullopt);
  clauses.offset = std::exchange(head.offset, std::nullopt);
  clauses.distribute_by = std::exchange(head.distribute_by, std::nullopt);
  clauses.sort_by = std::exchange(head.sort_by, std::nullopt);
  clauses.cluster_by = std::exchange(head.cluster_by, std::nullopt);
  auto restore_clauses = [&](R& r) {
    r.with = std::exchange(clauses.with, std::nullopt);
    r.order_by = std::exchange(clauses.order_by, std::nullopt);
    r.limit = std::exchange(clauses.limit, std::nullopt);
    r.offset = std::exchange(clauses.offset, std::nullopt);
    r.distribute_by = std::exchange(clauses.distribute_by, std::nullopt);
    r.sort_by = std::exchange(clauses.sort_by, std::nullopt);
    r.cluster_by = std::exchange(clauses.cluster_by, std::nullopt);
  };
  std::size_t branches = 1;
  for (const qe::Expression* e = &top; e->is(kind) && plain_link(e->as<R>(), all, distinct);
       e = &e->as<R>().left)
    ++branches;
  if (branches <= kBalancedChainBranches) {
    restore_clauses(top.as<R>());
    return top;
  }
  std::vector<qe::Expression> operands;
  operands.reserve(branches);
  qe::Expression cur = std::move(top);
  while (cur.is(kind) && plain_link(cur.as<R>(), all, distinct)) {
    R& link = cur.as<R>();
    operands.push_back(std::move(link.right));
    qe::Expression next = std::move(link.left);
    cur = std::move(next);
  }
  operands.push_back(std::move(cur));
  std::reverse(operands.begin(), operands.end());
  while (operands.size() > 1) {
    std::vector<qe::Expression> next;
    next.reserve((operands.size() + 1) / 2);
    std::size_t i = 0;
    for (; i + 1 < operands.size(); i += 2) {
      R link;
      link.left = std::move(operands[i]);
      link.right = std::move(operands[i + 1]);
      link.all = all;
      link.distinct = distinct;
      next.push_back(qe::Expression::make(kind, std::move(link)));
    }
    if (i < operands.size()) next.push_back(std::move(operands[i]));
    operands = std::move(next);
  }
  qe::Expression balanced = std::move(operands.front());
  restore_clauses(balanced.as<R>());
  return balanced;
}

}  // namespace

// Whether the current token is a set operator here (ClickHouse: INTERSECT/EXCEPT before `(`
// only when a query follows the parentheses).
bool Parser::check_set_operator() const {
  if (at_end() || !is_set_operator(peek().token_type)) return false;
  if (!is(DialectType::ClickHouse) || check(TokenType::Union)) return true;
  if (!check_next(TokenType::LParen)) return true;
  std::size_t i = 1;
  while (const ParserToken* t = peek_at(i)) {
    if (t->token_type != TokenType::LParen)
      return t->token_type == TokenType::Select || t->token_type == TokenType::Values ||
             t->token_type == TokenType::With || t->token_type == TokenType::From;
    ++i;
  }
  return false;
}

qe::Expression Parser::parse_set_operations(qe::Expression left) {
  bool built = false;
  while (true) {
    Mark start = save();
    std::optional<std::string> side;
    std::optional<std::string> kind;
    if (check(TokenType::Full) || check(TokenType::Right) || check(TokenType::Left)) {
      side = ascii_upper(advance_text());
    }
    if (match(TokenType::Inner)) kind = std::string("INNER");
    if (!check_set_operator()) {
      restore(start);
      break;
    }
    TokenType op = peek().token_type;
    if (!peek().comments.empty()) {
      qe::Annotated a;
      a.this_ = std::move(left);
      a.trailing_comments = peek().comments;
      left = qe::Expression::make(qe::Kind::Annotated, std::move(a));
    }
    skip();
    bool all = false;
    bool distinct = false;
    if (match(TokenType::All)) {
      all = true;
    } else if (match(TokenType::Distinct)) {
      distinct = true;
    }
    SetOperationModifiers mods = parse_set_operation_modifiers();
    if (mods.corresponding && !mods.strict && !side && !kind) kind = std::string("INNER");
    qe::Expression right = parse_set_operation_operand();
    // The combination keeps a bare LIMIT count: a percentage would be lost on the way.
    if (const auto* last = right.get_if<qe::Select>(); last && last->limit && last->limit->percent)
      fail(std::string(messages::kSetOperationLimitPercent));
    TrailingModifiers moved = take_trailing_modifiers(right);
    qe::Union u;
    u.left = wrap_values_operand(std::move(left));
    u.right = wrap_values_operand(std::move(right));
    u.all = all;
    u.distinct = distinct;
    u.order_by = std::move(moved.order_by);
    u.limit = std::move(moved.limit);
    u.offset = std::move(moved.offset);
    u.by_name = mods.by_name;
    if (side) u.side = std::move(*side);
    if (kind) u.kind = std::move(*kind);
    u.corresponding = mods.corresponding;
    u.strict = mods.strict;
    u.on_columns = std::move(mods.on_columns);
    if (op == TokenType::Union) {
      left = build_set_operation(qe::Kind::Union, std::move(u));
    } else {
      auto convert = [&](auto r) {
        r.left = std::move(u.left);
        r.right = std::move(u.right);
        r.all = u.all;
        r.distinct = u.distinct;
        r.order_by = std::move(u.order_by);
        r.limit = std::move(u.limit);
        r.offset = std::move(u.offset);
        r.by_name = u.by_name;
        r.side = std::move(u.side);
        r.kind = std::move(u.kind);
        r.corresponding = u.corresponding;
        r.strict = u.strict;
        r.on_columns = std::move(u.on_columns);
        return r;
      };
      left = op == TokenType::Intersect
                 ? build_set_operation(qe::Kind::Intersect, convert(qe::Intersect{}))
                 : build_set_operation(qe::Kind::Except, convert(qe::Except{}));
    }
    built = true;
  }
  if (!built) return left;
  if (left.is(qe::Kind::Union))
    left = balance_set_chain<qe::Union>(std::move(left), qe::Kind::Union);
  else if (left.is(qe::Kind::Intersect))
    left = balance_set_chain<qe::Intersect>(std::move(left), qe::Kind::Intersect);
  auto apply = [&](auto& r) {
    if (check(TokenType::Order)) {
      skip();
      expect(TokenType::By);
      r.order_by = parse_ordered(false);
    }
    if (match(TokenType::Limit)) r.limit = parse_expression();
    if (match(TokenType::Offset)) r.offset = parse_expression();
  };
  switch (left.kind()) {
    case qe::Kind::Union: apply(left.as<qe::Union>()); break;
    case qe::Kind::Intersect: apply(left.as<qe::Intersect>()); break;
    case qe::Kind::Except: apply(left.as<qe::Except>()); break;
    default: break;
  }
  return left;
}

qe::Expression Parser::parse_set_operation_operand() {
  if (check(TokenType::From)) return parse_from_first_query();
  if (check(TokenType::Values)) return parse_values(false);
  if (check(TokenType::With)) return parse_statement();
  if (check(TokenType::LParen)) {
    NestingStep step(*this);
    const ParserToken* n = peek_at(1);
    TokenType nt = n == nullptr ? TokenType::Semicolon : n->token_type;
    qe::Subquery s;
    if (nt == TokenType::Select || nt == TokenType::Values || nt == TokenType::With ||
        nt == TokenType::From) {
      skip();
      s.this_ = parse_statement();
    } else if (nt == TokenType::LParen) {
      skip();
      s.this_ = parse_set_operations(parse_set_operation_operand());
    } else {
      fail(std::string(messages::kExpectedSetOperand));
    }
    expect(TokenType::RParen);
    if (match(TokenType::As)) {
      qe::Identifier alias = expect_identifier_or_keyword();
      s.alias = std::move(alias);
    }
    return qe::Expression::make(qe::Kind::Subquery, std::move(s));
  }
  return parse_select_body();
}

// BY NAME, STRICT CORRESPONDING, CORRESPONDING [BY (columns)] (parse_set_operation_corresponding
// in some descriptions).
Parser::SetOperationModifiers Parser::parse_set_operation_modifiers() {
  SetOperationModifiers m;
  if (match(TokenType::By)) {
    if (match_identifier_word("NAME")) m.by_name = true;
    return m;
  }
  if (check_identifier_word("STRICT") && check_next_identifier_word("CORRESPONDING")) {
    skip();
    skip();
    m.strict = true;
    m.corresponding = true;
  } else if (match_identifier_word("CORRESPONDING")) {
    m.corresponding = true;
  }
  if (m.corresponding && check(TokenType::By) && check_next(TokenType::LParen)) {
    skip();
    skip();
    m.on_columns = identifiers_to_column_expressions(parse_dotted_name());
    expect(TokenType::RParen);
  }
  return m;
}

}  // namespace quilm_sql::parser
