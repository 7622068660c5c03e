// FROM items that open with `(`: derived tables, inline VALUES, nested items with their joins,
// and ClickHouse tuples; and the dotted table-name reader used outside FROM.
#include <string>
#include <utility>

#include "quilm_sql/parser/nesting.h"
#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"

namespace quilm_sql::parser {

namespace {

// Tells whether the token after `(` starts a statement and not a table name or nested item.
// EXPLAIN and SUMMARIZE are compared as text, without regard to case, because they arrive as plain
// words.
bool opens_query(const ParserToken& t) {
  switch (t.token_type) {
    case TokenType::Select: case TokenType::With: case TokenType::From:
    case TokenType::Describe: case TokenType::Merge: case TokenType::Pivot:
    case TokenType::Unpivot:
      return true;
    case TokenType::Var:
      return equals_ignore_case(t.text(), "EXPLAIN") || equals_ignore_case(t.text(), "SUMMARIZE");
    default:
      return false;
  }
}

bool at_set_operator(const Parser& p) {
  return p.check(TokenType::Union) || p.check(TokenType::Intersect) ||
         p.check(TokenType::Except);
}

// Wraps a statement as a derived table. The comments passed in are those that followed the closing
// parenthesis, so they end up on the Subquery and not on the statement inside.
qe::Expression subquery_with_comments(qe::Expression inner, std::vector<std::string> comments) {
  qe::Subquery s;
  s.this_ = std::move(inner);
  s.trailing_comments = std::move(comments);
  return qe::Expression::make(qe::Kind::Subquery, std::move(s));
}

qe::Expression paren_of(qe::Expression inner) {
  qe::Paren p;
  p.this_ = std::move(inner);
  return qe::Expression::make(qe::Kind::Paren, std::move(p));
}

}  // namespace

// Reads a FROM item that opens with `(`, choosing by the token after it: a statement, VALUES, a
// name, or another parenthesis. The choice is made before that token is consumed, so the chosen
// reader sees the content from its start. Nested parentheses come back here through parse_from.
qe::Expression Parser::parse_paren_table_reference() {
  NestingStep step(*this);
  expect(TokenType::LParen);
  if (at_end()) fail(std::string(messages::kUnexpectedEndOfInput));
  const ParserToken& next = peek();
  if (opens_query(next)) {
    qe::Expression statement;
    // ClickHouse's EXPLAIN is kept as raw command text and not parsed into a tree. The raw reader
    // must stop before the closing parenthesis, which is expected below.
    if (is(DialectType::ClickHouse) && next.token_type == TokenType::Var &&
        equals_ignore_case(next.text(), "EXPLAIN")) {
      statement = parse_raw_command_text();
    } else {
      statement = parse_statement();
    }
    TakenToken close = expect(TokenType::RParen);
    if (at_set_operator(*this))
      statement = parse_set_operations(subquery_with_comments(std::move(statement), {}));
    return subquery_with_comments(std::move(statement), std::move(close.trailing_comments));
  }
  if (next.token_type == TokenType::Values) {
    qe::Expression values = parse_values(true);
    TakenToken close = expect(TokenType::RParen);
    qe::Subquery s;
    // An alias inside the parentheses, as in `(VALUES (1, 2) AS t(a, b))`, is moved to the
    // Subquery, so t and its columns a, b sit on the outer node.
    if (auto* v = values.get_if<qe::Values>()) {
      s.alias = std::move(v->alias);
      // Moving from an optional leaves it engaged with an emptied value, so it must be reset or
      // the inner Values would still seem to have an alias. The column list is cleared for the
      // same reason.
      v->alias = std::nullopt;
      s.column_aliases = std::move(v->column_aliases);
      v->column_aliases.clear();
    }
    s.this_ = std::move(values);
    s.trailing_comments = std::move(close.trailing_comments);
    return qe::Expression::make(qe::Kind::Subquery, std::move(s));
  }
  bool name_start = next.token_type == TokenType::Identifier ||
                    next.token_type == TokenType::QuotedIdentifier ||
                    next.token_type == TokenType::Var;
  // Keywords that can serve as names count too. The parenthesis is ruled out first, so that it
  // reaches its own branch below.
  if (!name_start && next.token_type != TokenType::LParen &&
      (check_nonreserved_keyword() || check_function_name_keyword()))
    name_start = true;
  if (name_start) {
    // Joins come before lateral views, and both must be read before the closing parenthesis. `(t)`
    // gives a Paren around t, while `(a JOIN b ON x)` gives a JoinedTable with a on the left.
    // Lateral views alone also call for a JoinedTable, since a Paren has no place for them.
    qe::Expression item = parse_from();
    std::vector<qe::Join> joins = parse_joins();
    std::vector<qe::LateralView> views = parse_lateral_views();
    expect(TokenType::RParen);
    if (joins.empty() && views.empty()) return paren_of(std::move(item));
    qe::JoinedTable jt;
    jt.left = std::move(item);
    jt.joins = std::move(joins);
    jt.lateral_views = std::move(views);
    return qe::Expression::make(qe::Kind::JoinedTable, std::move(jt));
  }
  if (next.token_type == TokenType::LParen) {
    qe::Expression item = parse_from();
    if (check(TokenType::Identifier) || check(TokenType::QuotedIdentifier) ||
        check(TokenType::Var) || check(TokenType::As)) {
      // AS is optional: `((SELECT 1) AS t)` and `((SELECT 1) t)` take the same path. A Subquery
      // stores the alias itself, and another kind of item is wrapped in an Alias node.
      match(TokenType::As);
      std::string alias = expect_identifier_text();
      if (auto* s = item.get_if<qe::Subquery>()) {
        s->alias = qe::make_identifier(alias);
      } else {
        qe::Alias a;
        a.this_ = std::move(item);
        a.alias = qe::make_identifier(alias);
        item = qe::Expression::make(qe::Kind::Alias, std::move(a));
      }
    }
    // In ClickHouse a comma here shows that the parentheses hold a tuple, with the item already
    // read as its first element. A closing comma is accepted, so `((1),)` gives a tuple of one.
    if (is(DialectType::ClickHouse) && check(TokenType::Comma)) {
      qe::Tuple t;
      t.expressions.push_back(std::move(item));
      while (match(TokenType::Comma)) {
        if (check(TokenType::RParen)) break;
        t.expressions.push_back(parse_expression());
      }
      expect(TokenType::RParen);
      return qe::Expression::make(qe::Kind::Tuple, std::move(t));
    }
    if (check_join_keyword()) {
      qe::JoinedTable jt;
      jt.left = std::move(item);
      jt.joins = parse_joins();
      jt.lateral_views = parse_lateral_views();
      item = qe::Expression::make(qe::Kind::JoinedTable, std::move(jt));
    } else if (at_set_operator(*this)) {
      item = parse_set_operations(std::move(item));
    }
    std::optional<qe::OrderBy> order_by;
    std::optional<qe::Limit> limit;
    std::optional<qe::Offset> offset;
    // LIMIT is tried before OFFSET, so `LIMIT 10 OFFSET 5` is read, while with the order reversed
    // LIMIT stays unread and fails at the expected parenthesis. Either may be left out.
    auto read_limit_offset = [&]() {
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
    };
    if (check(TokenType::Order)) {
      skip();
      expect(TokenType::By);
      order_by = parse_ordered(false);
    }
    read_limit_offset();
    // Modifiers written after the inner item but before the outer `)` go on a new Subquery around
    // it. modifiers_inside records that place, so they are not confused with modifiers that follow
    // the parenthesis.
    if (order_by || limit || offset) {
      qe::Subquery s;
      s.this_ = std::move(item);
      if (order_by) s.order_by = std::move(*order_by);
      if (limit) s.limit = std::move(*limit);
      if (offset) s.offset = std::move(*offset);
      s.modifiers_inside = true;
      item = qe::Expression::make(qe::Kind::Subquery, std::move(s));
    }
    expect(TokenType::RParen);
    // A Subquery that holds modifiers or a set operation stands for the outer parentheses itself,
    // so a Paren on top would double them. `((SELECT 1) LIMIT 5)` returns the Subquery with its
    // limit, while `((SELECT 1))` returns a Paren around a Subquery.
    if (const auto* s = item.get_if<qe::Subquery>()) {
      bool set_op = s->this_.is(qe::Kind::Union) || s->this_.is(qe::Kind::Intersect) ||
                    s->this_.is(qe::Kind::Except);
      if (s->order_by || s->limit || s->offset || set_op) return item;
    }
    return paren_of(std::move(item));
  }
  // Content that opens in none of the ways above is left to parse_statement, which either reads it
  // or fails on it.
  qe::Expression statement = parse_statement();
  TakenToken close = expect(TokenType::RParen);
  return subquery_with_comments(std::move(statement), std::move(close.trailing_comments));
}

// Looks at the current token without consuming it and tells whether this keyword may stand
// unquoted as a part of a dotted name. Words that also open clauses, such as LIMIT, LEFT and
// WINDOW, are in the list, so they do not end a name when they follow a dot. SELECT, FROM and
// WHERE are not.
bool Parser::check_table_part_keyword() const {
  if (at_end()) return false;
  switch (peek().token_type) {
    case TokenType::Database: case TokenType::Column: case TokenType::Schema:
    case TokenType::Table: case TokenType::All: case TokenType::Anti: case TokenType::Apply:
    case TokenType::Asc: case TokenType::Begin: case TokenType::Cache: case TokenType::Cluster:
    case TokenType::Comment: case TokenType::Commit: case TokenType::Constraint:
    case TokenType::Copy: case TokenType::Cube: case TokenType::Delete: case TokenType::Desc:
    case TokenType::Describe: case TokenType::End: case TokenType::Execute:
    case TokenType::Filter: case TokenType::First: case TokenType::Format: case TokenType::Full:
    case TokenType::Function: case TokenType::Index: case TokenType::Keep: case TokenType::Left:
    case TokenType::Limit: case TokenType::Load: case TokenType::Match: case TokenType::Merge:
    case TokenType::Natural: case TokenType::Next: case TokenType::Offset: case TokenType::Over:
    case TokenType::Partition: case TokenType::Pivot: case TokenType::Procedure:
    case TokenType::Range: case TokenType::Recursive: case TokenType::Refresh:
    case TokenType::Rename: case TokenType::Replace: case TokenType::References:
    case TokenType::Right: case TokenType::Rollup: case TokenType::Row: case TokenType::Rows:
    case TokenType::Semi: case TokenType::Sequence: case TokenType::Set: case TokenType::Show:
    case TokenType::Temporary: case TokenType::Top: case TokenType::Truncate:
    case TokenType::Unpivot: case TokenType::Update: case TokenType::Use: case TokenType::View:
    case TokenType::Volatile: case TokenType::Window: case TokenType::Unique:
    case TokenType::Analyze: case TokenType::Last: case TokenType::Type:
      return true;
    default:
      return false;
  }
}

// Reads one part, or returns nullopt when the current token cannot be one. A string counts as a
// quoted identifier, a placeholder keeps its own expression kind, and keywords are tried last.
std::optional<qe::Expression> Parser::parse_table_part() {
  if (check(TokenType::Identifier) || check(TokenType::Var)) {
    return qe::Expression::make(qe::Kind::Identifier, qe::make_identifier(advance_text()));
  }
  if (check(TokenType::QuotedIdentifier) || check(TokenType::String)) {
    qe::Identifier id = qe::make_identifier(advance_text());
    id.quoted = true;
    return qe::Expression::make(qe::Kind::Identifier, std::move(id));
  }
  if (std::optional<qe::Expression> p = parse_placeholder()) return p;
  if (check_table_part_keyword())
    return qe::Expression::make(qe::Kind::Identifier, qe::make_identifier(advance_text()));
  return std::nullopt;
}

// Collects the dotted parts first and assigns them from the right, since the number of parts
// decides which field the leftmost one belongs to. `s.t` gives schema s and name t; `c.s.t` adds
// catalog c. Returns nullopt when there is no first part.
std::optional<qe::Expression> Parser::parse_table_parts() {
  std::optional<qe::Expression> first = parse_table_part();
  if (!first) return std::nullopt;
  std::vector<qe::Expression> parts;
  parts.push_back(std::move(*first));
  while (match(TokenType::Dot)) {
    std::optional<qe::Expression> part = parse_table_part();
    if (!part) break;
    parts.push_back(std::move(*part));
  }
  // Moves the identifier out of its part, so a part must not be read twice. The index ranges below
  // never overlap.
  auto ident = [](qe::Expression& e) {
    if (auto* id = e.get_if<qe::Identifier>()) return std::move(*id);
    return qe::make_identifier("");
  };
  qe::TableRef ref;
  std::size_t n = parts.size();
  ref.name = ident(parts[n - 1]);
  if (n >= 2) ref.schema = ident(parts[n - 2]);
  // A four-part name keeps its first two parts together in the catalog, as in FROM.
  if (n == 3) ref.catalog = ident(parts[0]);
  if (n >= 4) {
    std::string catalog;
    // The loop stops before the last two parts, already used as schema and name. For `a.b.c.d` n
    // is 4, so i takes 0 and 1 and the catalog is `a.b`; a fifth part would make it three names
    // long.
    for (std::size_t i = 0; i + 2 < n; ++i) {
      if (i > 0) catalog += '.';
      catalog += ident(parts[i]).name;
    }
    ref.catalog = qe::make_identifier(catalog);
  }
  return qe::Expression::make(qe::Kind::Table, std::move(ref));
}

}  // namespace quilm_sql::parser
