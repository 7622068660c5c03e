// The query entry: the statement route of SELECT, WITH, FROM-first, VALUES, PIVOT/UNPIVOT and
// parenthesised queries, the two entries other statements read a query through, the modifiers
// after a parenthesised query, FETCH, and the alias-keyword test.
#include <string>
#include <utility>

#include "quilm_sql/parser/nesting.h"
#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"

namespace quilm_sql::parser {

namespace {

// Moves a finished query into `this_` of a new Subquery node, the form a query in parentheses has
// in the tree. Clauses written after the `)` are put on that node later, by parse_query_modifiers.
qe::Expression subquery_of(qe::Expression inner) {
  qe::Subquery s;
  s.this_ = std::move(inner);
  return qe::Expression::make(qe::Kind::Subquery, std::move(s));
}

}  // namespace

// Chooses the route by peeking and consumes nothing, because parse_table_query and
// parse_parenthesised_query expect their opening token themselves.
qe::Expression Parser::parse_query_statement() {
  switch (peek().token_type) {
    case TokenType::Select:
      return parse_select_with_set_operations();
    case TokenType::With:
      return parse_with();
    case TokenType::From:
      return parse_from_first_query();
    case TokenType::Values:
      return parse_values(true);
    case TokenType::Table:
      // In a dialect outside the set, TABLE breaks out of the switch and ends in the same failure
      // as a token that opens no query.
      if (is(kPostgresOrDuckDb)) return parse_set_operations(parse_table_query());
      break;
    case TokenType::LParen:
      return parse_parenthesised_query();
    case TokenType::Pivot:
    case TokenType::Unpivot:
      return parse_pivot_statement();
    default:
      break;
  }
  // No return follows, so this relies on fail leaving by an exception.
  fail(fmt::format(fmt::runtime(messages::kQueryNotSupported), ascii_upper(peek_text())));
}

// A statement that opens with `(`: a query in parentheses, or nested parentheses around one,
// followed by set operations and the modifiers of the whole.
qe::Expression Parser::parse_parenthesised_query() {
  // A named local, so it is held through the inner statement and released on every way out,
  // including a parse failure.
  NestingStep step(*this);
  expect(TokenType::LParen);
  // For `((SELECT 1)) LIMIT 3` the outer `(` is gone here and the second one opens the inner
  // statement. After the outer `)` the result is wrapped in a Subquery, and LIMIT 3 goes to that
  // outer node.
  if (check(TokenType::LParen)) {
    qe::Expression inner = parse_set_operations(parse_statement());
    expect(TokenType::RParen);
    qe::Expression e = parse_set_operations(subquery_of(std::move(inner)));
    if (check(TokenType::As)) {
      // A simple alias, as after any other query: not marked as written with AS.
      std::vector<std::string> before = previous_comments();
      // The comments before AS are taken ahead of this step and those after the name once it is
      // read, since previous_comments depends on the parser's position.
      skip();
      qe::Alias alias;
      alias.this_ = std::move(e);
      alias.alias = expect_identifier_or_keyword();
      alias.pre_alias_comments = std::move(before);
      alias.trailing_comments = previous_comments();
      return qe::Expression::make(qe::Kind::Alias, std::move(alias));
    }
    return parse_query_modifiers(std::move(e));
  }
  qe::Expression inner = parse_statement();
  expect(TokenType::RParen);
  // Set operations are read before the modifiers, so an ORDER BY or LIMIT still unread after them
  // applies to the combined query and not to its first operand.
  return parse_query_modifiers(parse_set_operations(subquery_of(std::move(inner))));
}

// `TABLE name` is `SELECT * FROM name`, with the clauses a SELECT may have after it.
qe::Expression Parser::parse_table_query() {
  expect(TokenType::Table);
  qe::Expression node = new_node<qe::Select>(qe::Kind::Select);
  // `s` refers into `node`, so `node` must not be moved from until the clauses have been written
  // through `s`.
  qe::Select& s = node.as<qe::Select>();
  s.expressions.push_back(qe::Expression::make(qe::Kind::Star, qe::Star{}));
  s.from.emplace().expressions.push_back(
      qe::Expression::make(qe::Kind::Table, parse_object_name()));
  // At the end of input, `)` or `;` the query is already complete, so the clause reader is not
  // called.
  if (!at_end() && !check(TokenType::RParen) && !check(TokenType::Semicolon))
    parse_select_clauses(s);
  return node;
}

// The SELECT body becomes the left operand handed to parse_set_operations, which returns the query
// as a whole.
qe::Expression Parser::parse_select_with_set_operations() {
  return parse_set_operations(parse_select_body());
}

// Gives nullopt, with the position put back, when the text is not an expression, so a caller can
// try something else. A SELECT that fails is not caught here: its error goes on to the caller.
std::optional<qe::Expression> Parser::parse_select_or_expression() {
  if (check(TokenType::Select)) return parse_select_with_set_operations();
  Mark m = save();
  try {
    return parse_or();
  } catch (ParseFailure&) {
    restore(m);
    return std::nullopt;
  }
}

// Reads the clauses in one fixed order: DISTRIBUTE BY, then SORT BY or CLUSTER BY, then ORDER BY,
// LIMIT and OFFSET. A clause out of that order stays unread for the caller. All are collected in
// locals first, because whether the query needs a Subquery around it is known only at the end.
qe::Expression Parser::parse_query_modifiers(qe::Expression query) {
  // Both words are tested before either is consumed, so a lone SORT or CLUSTER is left where it
  // is.
  auto pair = [&](TokenType a, TokenType b) { return check(a) && check_next(b); };
  std::optional<qe::DistributeBy> distribute_by;
  std::optional<qe::SortBy> sort_by;
  std::optional<qe::ClusterBy> cluster_by;
  std::optional<qe::OrderBy> order_by;
  std::optional<qe::Limit> limit;
  std::optional<qe::Offset> offset;
  if (pair(TokenType::Distribute, TokenType::By)) {
    skip();
    skip();
    qe::DistributeBy d;
    d.expressions = parse_expression_list();
    distribute_by = std::move(d);
  }
  // Shared by SORT BY and CLUSTER BY. An item that declines without consuming anything ends the
  // list, where ORDER BY below, through parse_ordered, reports it.
  auto ordered_items = [&]() {
    std::vector<qe::Ordered> items;
    while (true) {
      std::optional<qe::Ordered> o = parse_order_by_list();
      if (!o) break;
      items.push_back(std::move(*o));
      if (!match(TokenType::Comma)) break;
    }
    return items;
  };
  if (pair(TokenType::Sort, TokenType::By)) {
    skip();
    skip();
    qe::SortBy s;
    s.expressions = ordered_items();
    sort_by = std::move(s);
  } else if (pair(TokenType::Cluster, TokenType::By)) {
    skip();
    skip();
    qe::ClusterBy c;
    c.expressions = ordered_items();
    cluster_by = std::move(c);
  }
  if (pair(TokenType::Order, TokenType::By)) {
    skip();
    skip();
    order_by = parse_ordered(false);
  }
  if (match(TokenType::Limit)) {
    qe::Limit l;
    l.this_ = parse_expression();
    limit = std::move(l);
  }
  if (match(TokenType::Offset)) {
    qe::Offset o;
    o.this_ = parse_expression();
    offset = std::move(o);
  }
  // With no clause read, the query goes back as it came: no wrapper is added, and a Subquery keeps
  // the modifiers it already had.
  if (!distribute_by && !sort_by && !cluster_by && !order_by && !limit && !offset) return query;
  // A set operation, for example, is wrapped so that its clauses have a node to sit on; a Subquery
  // is reused, which avoids a second layer.
  if (!query.is(qe::Kind::Subquery)) query = subquery_of(std::move(query));
  qe::Subquery& s = query.as<qe::Subquery>();
  // A clause not read here becomes absent.
  s.order_by = std::nullopt;
  s.limit = std::nullopt;
  s.offset = std::nullopt;
  s.distribute_by = std::nullopt;
  s.sort_by = std::nullopt;
  s.cluster_by = std::nullopt;
  if (order_by) s.order_by = std::move(*order_by);
  if (limit) s.limit = std::move(*limit);
  if (offset) s.offset = std::move(*offset);
  if (distribute_by) s.distribute_by = std::move(*distribute_by);
  if (sort_by) s.sort_by = std::move(*sort_by);
  if (cluster_by) s.cluster_by = std::move(*cluster_by);
  return query;
}

// Starts after the FETCH keyword. `FETCH NEXT 5 ROWS ONLY` gives direction NEXT, count 5 and rows
// true; with neither NEXT nor FIRST written, the direction is FIRST.
qe::Fetch Parser::parse_fetch() {
  qe::Fetch f;
  if (match(TokenType::Next)) {
    f.direction = "NEXT";
  } else {
    match(TokenType::First);
    f.direction = "FIRST";
  }
  // The count is optional, so it is read only at a token that can start one. `FETCH FIRST ROW
  // ONLY` reaches ROW and leaves the count unset.
  if (check(TokenType::LParen) || check(TokenType::Dash) || check(TokenType::Plus) ||
      check(TokenType::DAt) || check(TokenType::Var) || check(TokenType::Number))
    f.count = parse_unary();
  if (match(TokenType::Percent)) f.percent = true;
  if (match(TokenType::Row) || match(TokenType::Rows)) f.rows = true;
  match(TokenType::Only);
  // WITH is taken only together with TIES, so a WITH that belongs to something else stays unread.
  if (check(TokenType::With) && check_next(TokenType::Ties)) {
    skip();
    skip();
    f.with_ties = true;
  }
  return f;
}

// Consumes nothing: it only tells whether the keyword at the current position may be read as an
// alias.
bool Parser::check_keyword_as_alias() const {
  if (at_end()) return false;
  switch (peek().token_type) {
    case TokenType::Add: case TokenType::Collate: case TokenType::Copy: case TokenType::Enum:
    case TokenType::Get: case TokenType::Put: case TokenType::Rename: case TokenType::Sample:
    case TokenType::Show:
      return true;
    case TokenType::Format:
      return !is(DialectType::ClickHouse);
    // In the Hive family the next token decides. In `LIMIT 10` the number makes it the clause,
    // while `limit FROM t`, or `limit` as the last token, makes it an alias.
    case TokenType::Limit:
    case TokenType::Offset: {
      if (!is(query_dialects::kHiveFamily)) return false;
      const ParserToken* n = peek_at(1);
      if (n == nullptr) return true;
      switch (n->token_type) {
        case TokenType::Number: case TokenType::Var: case TokenType::Parameter:
        case TokenType::All: case TokenType::LParen:
          return false;
        default:
          return true;
      }
    }
    default:
      return false;
  }
}

// Detects a MySQL name such as `1a`, which arrives as the number `1` and the word `a`. The two
// spans must touch: in `1 a` the first ends before the second starts, so the number stands alone.
bool Parser::check_number_led_identifier() const {
  if (!is(DialectType::MySQL) || !check(TokenType::Number)) return false;
  const ParserToken* n = peek_at(1);
  if (n == nullptr || peek().span.end != n->span.start) return false;
  return n->token_type == TokenType::Var || n->token_type == TokenType::Identifier;
}

}  // namespace quilm_sql::parser
