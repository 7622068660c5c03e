// PIVOT and UNPIVOT: the clauses after a table and the DuckDB-style statements.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

// `entry AS alias` in an IN list; an alias that reads nothing is reported.
qe::Expression Parser::parse_pivot_in_alias(qe::Expression entry, bool unpivot) {
  // Without AS the entry goes back untouched, so the IN-list loops can pass each entry through
  // here whether or not it has an alias.
  if (!match(TokenType::As)) return entry;
  // The start position tells two failures apart. If the alias read nothing (`1 AS )`), the failure
  // becomes the message for PIVOT or UNPIVOT. If it had already consumed tokens, its own error is
  // rethrown, since that one points at the real problem.
  std::size_t before = position;
  qe::Expression alias;
  try {
    alias = parse_bitwise_or();
  } catch (ParseFailure&) {
    if (position != before) throw;
    fail(std::string(unpivot ? messages::kExpectedUnpivotAlias : messages::kExpectedPivotAlias));
  }
  qe::PivotAlias a;
  a.this_ = std::move(entry);
  a.alias = std::move(alias);
  return qe::Expression::make(qe::Kind::PivotAlias, std::move(a));
}

// Expects the parser to be at the opening parenthesis, with the PIVOT word already behind it. In
// `(sum(x) AS s FOR y IN (1, 2) GROUP BY g)` the aggregates go to `expressions`, each FOR column
// becomes an In node in `fields`, and `source` ends up as the node's `this_`.
qe::Expression Parser::parse_pivot_clause(qe::Expression source) {
  NestingStep step(*this);
  expect(TokenType::LParen);
  qe::Pivot p;
  p.this_ = std::move(source);
  // FOR may come first, which leaves the aggregate list empty, and a comma right before FOR is
  // accepted. A closing parenthesis also ends the loop, but the `expect` after it then reports the
  // missing FOR.
  while (!check(TokenType::RParen) && !check(TokenType::For)) {
    qe::Expression agg = parse_primary();
    std::optional<std::string> alias;
    // After AS a keyword can serve as the alias. Without AS just the name-like tokens and strings
    // count, so that FOR is not swallowed as the alias of the last aggregate.
    if (match(TokenType::As)) {
      alias = expect_identifier_or_keyword_text();
    } else if (!at_end() && !check(TokenType::Comma) && !check(TokenType::For) &&
               (check(TokenType::Identifier) || check(TokenType::QuotedIdentifier) ||
                check(TokenType::Var) || check(TokenType::String))) {
      alias = advance_text();
    }
    // An alias with empty text adds no Alias node, and the aggregate is stored bare.
    if (alias && !alias->empty()) {
      qe::Alias a;
      a.this_ = std::move(agg);
      a.alias = qe::make_identifier(*alias);
      agg = qe::Expression::make(qe::Kind::Alias, std::move(a));
    }
    p.expressions.push_back(std::move(agg));
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::For);
  // At least one column with its IN part is required, and further ones repeat the whole body, each
  // adding its own In node.
  do {
    qe::In in;
    in.this_ = parse_primary();
    expect(TokenType::In);
    // `FOR y IN name` without parentheses names a source of values instead of listing them.
    // `is_field` records that form and the name goes to `query`, while `expressions` stays empty.
    if (!check(TokenType::LParen)) {
      in.is_field = true;
      if (check(TokenType::Identifier) || check(TokenType::Var) ||
          check(TokenType::QuotedIdentifier)) {
        qe::Identifier id = qe::make_identifier(peek_text());
        // Quoting has to be read before `skip`, because `check` looks at the current token.
        id.quoted = check(TokenType::QuotedIdentifier);
        skip();
        in.query = qe::Expression::make(qe::Kind::Identifier, std::move(id));
      } else {
        in.query = qe::Expression();
      }
    } else {
      skip();
      // `IN (ANY ORDER BY z)` becomes a single PivotAny entry, and without an ORDER BY its `this_`
      // stays unset.
      if (word_at(*this, 0, "ANY")) {
        skip();
        qe::PivotAny any;
        if (std::optional<qe::Expression> order = parse_order()) any.this_ = std::move(*order);
        in.expressions.push_back(qe::Expression::make(qe::Kind::PivotAny, std::move(any)));
      } else {
        // An empty list and a trailing comma both pass, as the loop tests for the closing
        // parenthesis before each entry.
        while (!check(TokenType::RParen)) {
          std::optional<qe::Expression> v = parse_select_or_expression();
          if (v) in.expressions.push_back(parse_pivot_in_alias(std::move(*v), false));
          if (!match(TokenType::Comma)) break;
        }
      }
      expect(TokenType::RParen);
    }
    p.fields.push_back(qe::Expression::make(qe::Kind::In, std::move(in)));
    // DuckDB writes the next column's IN list after the last, without FOR.
  } while (match(TokenType::For) ||
           (is(DialectType::DuckDB) &&
            (check(TokenType::Identifier) || check(TokenType::Var) ||
             check(TokenType::QuotedIdentifier)) &&
            check_next(TokenType::In)));
  // All three words are checked before any is consumed, so a DEFAULT that starts something else is
  // left for the code below. The parenthesised value is optional, and without it the three words
  // leave no trace in the node.
  if (word_at(*this, 0, "DEFAULT") && word_at(*this, 1, "ON") && word_at(*this, 2, "NULL")) {
    skip();
    skip();
    skip();
    if (match(TokenType::LParen)) {
      p.default_on_null = parse_expression();
      expect(TokenType::RParen);
    }
  }
  // The GROUP BY belongs inside the clause's parentheses, so it is read before the closing one.
  if (std::optional<qe::Expression> group = parse_group()) p.group = std::move(*group);
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Pivot, std::move(p));
}

// Entered after the UNPIVOT word, since the NULLS option stands before the parenthesis. `(v FOR n
// IN (a, b))` gives value column v, name column n and two entries in `columns`. When neither
// INCLUDE nor EXCLUDE NULLS is written, `include_nulls` keeps its initial state.
qe::Expression Parser::parse_unpivot_clause(qe::Expression source) {
  NestingStep step(*this);
  qe::Unpivot u;
  u.this_ = std::move(source);
  if (word_at(*this, 0, "INCLUDE") && word_at(*this, 1, "NULLS")) {
    skip();
    skip();
    u.include_nulls = true;
  } else if (word_at(*this, 0, "EXCLUDE") && word_at(*this, 1, "NULLS")) {
    skip();
    skip();
    u.include_nulls = false;
  }
  expect(TokenType::LParen);
  // With `(a, b, c) FOR ...`, a becomes `value_column` while b and c go to `extra_value_columns`.
  // The flag is set for a single name in parentheses as well, so `(a)` and `a` remain
  // distinguishable.
  if (match(TokenType::LParen)) {
    u.value_column = qe::make_identifier(expect_identifier_or_keyword_text());
    while (match(TokenType::Comma))
      u.extra_value_columns.push_back(qe::make_identifier(expect_identifier_or_keyword_text()));
    expect(TokenType::RParen);
    u.value_column_parenthesized = true;
  } else {
    u.value_column = qe::make_identifier(expect_identifier_or_keyword_text());
  }
  expect(TokenType::For);
  // DuckDB takes the name column's name as a string too (`FOR 'v' IN (...)`).
  if (is(DialectType::DuckDB) && check(TokenType::String)) {
    u.name_column = qe::make_identifier(advance_text());
    u.name_column.quoted = true;
  } else {
    u.name_column = qe::make_identifier(expect_identifier_or_keyword_text());
  }
  expect(TokenType::In);
  expect(TokenType::LParen);
  while (!check(TokenType::RParen)) {
    std::optional<qe::Expression> entry;
    // A parenthesis may open a group of columns or an ordinary expression, so the group is tried
    // first and undone if it does not fit. `(a, b)` becomes a Tuple. `(a)` has one column and `(a,
    // b + 1)` has no closing parenthesis after b, so both are rewound and read as expressions.
    if (check(TokenType::LParen)) {
      Mark m = save();
      skip();
      std::vector<qe::Expression> columns;
      try {
        do {
          columns.push_back(qe::Expression::column(expect_identifier_or_keyword_text()));
        } while (match(TokenType::Comma));
      } catch (ParseFailure&) {
        // Clearing the list makes the size test below fail, which leads to the rewind instead of
        // an error.
        columns.clear();
      }
      if (columns.size() >= 2 && match(TokenType::RParen)) {
        qe::Tuple t;
        t.expressions = std::move(columns);
        entry = qe::Expression::make(qe::Kind::Tuple, std::move(t));
      } else {
        restore(m);
      }
    }
    if (!entry) entry = parse_select_or_expression();
    if (entry) u.columns.push_back(parse_pivot_in_alias(std::move(*entry), true));
    if (!match(TokenType::Comma)) break;
  }
  // The first parenthesis closes the IN list, the second the whole clause.
  expect(TokenType::RParen);
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Unpivot, std::move(u));
}

// PIVOT t ON col [IN (...)] USING agg GROUP BY g, and UNPIVOT t ON cols INTO NAME n VALUE v.
qe::Expression Parser::parse_pivot_statement() {
  // DuckDB pivots a VALUES list too, and aggregates with any expression over the calls
  // (`USING sum(x) + 42`).
  const bool duckdb = is(DialectType::DuckDB);
  // The word is inspected before it is skipped. Both statements build the same Pivot node, and
  // `unpivot` is what tells them apart later.
  bool unpivot = check(TokenType::Unpivot);
  skip();
  qe::Pivot p;
  p.unpivot = unpivot;
  // A parenthesis counts as a subquery here when SELECT or WITH follows it; otherwise
  // `parse_primary` deals with it.
  if (check(TokenType::LParen) && (check_next(TokenType::Select) || check_next(TokenType::With))) {
    NestingStep step(*this);
    skip();
    qe::Subquery s;
    s.this_ = parse_statement();
    expect(TokenType::RParen);
    p.this_ = qe::Expression::make(qe::Kind::Subquery, std::move(s));
  } else if (duckdb && check(TokenType::Values)) {
    p.this_ = parse_values(false);
  } else {
    p.this_ = parse_primary();
  }
  if (word_at(*this, 0, "ON")) {
    skip();
    while (true) {
      std::size_t before = position;
      qe::Expression column;
      // A column that fails without consuming anything ends the list, which permits a trailing
      // comma. A failure partway through a column is a real error and is passed on.
      try {
        column = parse_bitwise_or();
      } catch (ParseFailure&) {
        if (position != before) throw;
        break;
      }
      if (match(TokenType::In)) {
        if (match(TokenType::LParen)) {
          qe::In in;
          in.this_ = std::move(column);
          while (!check(TokenType::RParen)) {
            if (std::optional<qe::Expression> v = parse_select_or_expression())
              in.expressions.push_back(std::move(*v));
            if (!match(TokenType::Comma)) break;
          }
          expect(TokenType::RParen);
          column = qe::Expression::make(qe::Kind::In, std::move(in));
        }
      } else if (match(TokenType::As)) {
        qe::Alias a;
        a.this_ = std::move(column);
        a.alias = qe::make_identifier(expect_identifier_text());
        column = qe::Expression::make(qe::Kind::Alias, std::move(a));
      }
      p.expressions.push_back(std::move(column));
      if (!match(TokenType::Comma)) break;
    }
  }
  // NAME and VALUE are each optional, but NAME has to come first. The UnpivotColumns node is
  // attached when at least one of them yielded something.
  if (match(TokenType::Into)) {
    qe::UnpivotColumns cols;
    bool any = false;
    if (word_at(*this, 0, "NAME")) {
      skip();
      if (std::optional<qe::Expression> name = parse_column()) {
        cols.this_ = std::move(*name);
        any = true;
      }
    }
    if (word_at(*this, 0, "VALUE")) {
      skip();
      do {
        // Reads each value column the way `parse_column` does: a reference with its postfix
        // operators, or else a bracketed literal.
        std::optional<qe::Expression> v = parse_column_reference();
        if (v) {
          v = parse_column_ops_with_expr(std::move(v));
        } else {
          v = parse_subscript();
        }
        if (!v) break;
        cols.expressions.push_back(std::move(*v));
        any = true;
      } while (match(TokenType::Comma));
    }
    if (any) p.into = qe::Expression::make(qe::Kind::UnpivotColumns, std::move(cols));
  }
  if (word_at(*this, 0, "USING")) {
    skip();
    // The list also stops at a closing parenthesis, so that a statement nested in parentheses
    // leaves it to its caller.
    while (!at_end() && !check(TokenType::RParen) && !check(TokenType::Group)) {
      qe::Expression agg = duckdb ? parse_bitwise_or() : parse_primary();
      // The cast is wrapped before the alias is looked for, so `sum(x)::INT AS s` becomes an Alias
      // over a Cast.
      if (match(TokenType::DColon)) {
        qe::Cast c;
        c.this_ = std::move(agg);
        c.to = parse_data_type();
        c.double_colon_syntax = true;
        agg = qe::Expression::make(qe::Kind::Cast, std::move(c));
      }
      if (match(TokenType::As)) {
        qe::Alias a;
        a.this_ = std::move(agg);
        a.alias = qe::make_identifier(expect_identifier_text());
        agg = qe::Expression::make(qe::Kind::Alias, std::move(a));
      }
      p.using_.push_back(std::move(agg));
      if (!match(TokenType::Comma)) break;
    }
  }
  if (std::optional<qe::Expression> group = parse_group()) p.group = std::move(*group);
  qe::Expression statement = qe::Expression::make(qe::Kind::Pivot, std::move(p));
  // DuckDB orders and limits the statement's rows as a query's: the query of all its columns.
  const bool ordered = check(TokenType::Order) && check_next(TokenType::By);
  // The bare Pivot node is the result unless DuckDB rows are ordered or limited. With `PIVOT t ON
  // c USING sum(x) LIMIT 5` the caller receives a Select whose FROM holds the Pivot as a subquery,
  // so callers must not assume a Pivot kind.
  if (!duckdb || (!ordered && !check(TokenType::Limit))) return statement;
  qe::Select s;
  s.expressions.push_back(qe::Expression::make(qe::Kind::Star, qe::Star{}));
  qe::Subquery sub;
  sub.this_ = std::move(statement);
  s.from.emplace();
  s.from->expressions.push_back(qe::Expression::make(qe::Kind::Subquery, std::move(sub)));
  if (ordered) {
    // The two skips take ORDER and BY, both confirmed when `ordered` was computed.
    skip();
    skip();
    s.order_by = parse_ordered(false);
  }
  if (match(TokenType::Limit)) {
    qe::Limit limit;
    limit.this_ = parse_expression();
    s.limit = std::move(limit);
  }
  return qe::Expression::make(qe::Kind::Select, std::move(s));
}

}  // namespace quilm_sql::parser
