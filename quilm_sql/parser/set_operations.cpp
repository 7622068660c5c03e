// UNION, INTERSECT and EXCEPT: one left-associative loop (no recursion per branch), the
// operands, BY NAME / CORRESPONDING, and the clauses of the whole combination.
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

// Past this many branches a chain of one associative operator is built as a balanced tree, so
// that thousands of generated UNION ALL branches stay within the tree-depth limit; shorter chains
// keep the left-deep tree their text reads as.
constexpr std::size_t kBalancedChainBranches = 256;

// The run of links being read: its first operand and the right operand of every link so far,
// all of one operator with the same ALL/DISTINCT and no clause or modifier of their own, except
// that the last link (`head`, whose left and right stay empty) may carry the ORDER BY, LIMIT and
// OFFSET its last SELECT gave up, or BY NAME / CORRESPONDING / an outer side, which end the run.
// The tree is built once, when the run ends, so a long chain is never built left-deep first and
// then taken apart again.
struct SetChain {
  qe::Kind kind = qe::Kind::Union;
  std::vector<qe::Expression> operands;
  qe::Union head;
  bool open = false;
};

bool has_own_clauses(const qe::Union& u) { return u.order_by || u.limit || u.offset; }

bool has_own_modifiers(const qe::Union& u) {
  return u.by_name || u.side || u.kind || u.corresponding || u.strict || !u.on_columns.empty();
}

template <class R>
void take_head(R& r, qe::Union& head) {
  r.all = head.all;
  r.distinct = head.distinct;
  r.order_by = std::move(head.order_by);
  r.limit = std::move(head.limit);
  r.offset = std::move(head.offset);
  r.by_name = head.by_name;
  r.side = std::move(head.side);
  r.kind = std::move(head.kind);
  r.corresponding = head.corresponding;
  r.strict = head.strict;
  r.on_columns = std::move(head.on_columns);
}

template <class R>
qe::Expression make_link(qe::Kind kind, qe::Expression left, qe::Expression right, bool all,
                         bool distinct) {
  R r;
  r.left = std::move(left);
  r.right = std::move(right);
  r.all = all;
  r.distinct = distinct;
  return qe::Expression::make(kind, std::move(r));
}

// A balanced tree over the operands in their order, built a level at a time (no recursion);
// each level pairs neighbours and carries an odd last one up.
template <class R>
qe::Expression build_balanced(qe::Kind kind, std::vector<qe::Expression> operands, bool all,
                              bool distinct) {
  while (operands.size() > 1) {
    std::size_t out = 0;
    std::size_t i = 0;
    for (; i + 1 < operands.size(); i += 2)
      operands[out++] = make_link<R>(kind, std::move(operands[i]), std::move(operands[i + 1]),
                                     all, distinct);
    if (i < operands.size()) operands[out++] = std::move(operands[i]);
    operands.resize(out);
  }
  return std::move(operands.front());
}

template <class R>
qe::Expression build_chain(SetChain& chain) {
  const bool all = chain.head.all;
  const bool distinct = chain.head.distinct;
  std::vector<qe::Expression>& ops = chain.operands;
  qe::Expression top;
  if (ops.size() > kBalancedChainBranches && chain.kind != qe::Kind::Except) {
    top = build_balanced<R>(chain.kind, std::move(ops), all, distinct);
  } else {
    top = std::move(ops.front());
    for (std::size_t i = 1; i < ops.size(); ++i)
      top = make_link<R>(chain.kind, std::move(top), std::move(ops[i]), all, distinct);
  }
  take_head(top.as<R>(), chain.head);
  chain.operands.clear();
  chain.open = false;
  return top;
}

qe::Expression build_chain(SetChain& chain) {
  switch (chain.kind) {
    case qe::Kind::Intersect: return build_chain<qe::Intersect>(chain);
    case qe::Kind::Except: return build_chain<qe::Except>(chain);
    default: return build_chain<qe::Union>(chain);
  }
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
  // Most queries are followed by no set operator at all: none of the words that may begin one
  // is here, and the chain's records are not built.
  if (at_end()) return left;
  switch (peek().token_type) {
    case TokenType::Full: case TokenType::Right: case TokenType::Left: case TokenType::Inner:
    case TokenType::Union: case TokenType::Intersect: case TokenType::Except:
      break;
    default:
      return left;
  }
  SetChain chain;
  bool built = false;
  while (true) {
    Mark start = save();
    std::optional<std::string> side;
    std::optional<std::string> kind;
    if (check(TokenType::Full) || check(TokenType::Right) || check(TokenType::Left)) {
      side = ascii_upper(advance_text());
      // BigQuery's FULL OUTER and LEFT OUTER are FULL and LEFT.
      match(TokenType::Outer);
    }
    if (match(TokenType::Inner)) kind = std::string("INNER");
    if (!check_set_operator()) {
      restore(start);
      break;
    }
    TokenType op = peek().token_type;
    // Comments before the operator belong to everything read so far, which ends the run.
    if (!peek().comments.empty()) {
      if (!chain.operands.empty()) left = build_chain(chain);
      qe::Annotated a;
      a.this_ = std::move(left);
      assign_comments(a.trailing_comments, peek().comments);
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
    const qe::Kind link_kind = op == TokenType::Union       ? qe::Kind::Union
                               : op == TokenType::Intersect ? qe::Kind::Intersect
                                                            : qe::Kind::Except;
    const bool plain = !has_own_modifiers(u);
    if (chain.open && chain.kind == link_kind && plain && chain.head.all == all &&
        chain.head.distinct == distinct) {
      chain.operands.push_back(wrap_values_operand(std::move(right)));
    } else {
      if (!chain.operands.empty()) left = build_chain(chain);
      chain.kind = link_kind;
      chain.operands.push_back(wrap_values_operand(std::move(left)));
      chain.operands.push_back(wrap_values_operand(std::move(right)));
    }
    chain.open = plain && !has_own_clauses(u) && link_kind != qe::Kind::Except;
    chain.head = std::move(u);
    built = true;
  }
  if (!built) return left;
  left = build_chain(chain);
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
  if (check(TokenType::Table) && is(kPostgresOrDuckDb)) return parse_table_query();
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
    // BigQuery's BY NAME ON (columns).
    if (m.by_name && check(TokenType::On) && check_next(TokenType::LParen)) {
      skip();
      skip();
      m.on_columns = identifiers_to_column_expressions(parse_dotted_name());
      expect(TokenType::RParen);
    }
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
