// VALUES lists: parenthesised rows or bare values, with the alias and column names after them.
#include <string>
#include <utility>

#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"

namespace quilm_sql::parser {

// Reads the rows of a VALUES clause into one Values node and hands it on, with set operations
// parsed around it if the caller asks. parse_values takes the keyword and the parentheses, while
// this function reads only what lies between them. It therefore needs at least one value, and the
// empty row `()` is handled by its caller.
qe::Tuple parse_values_row(Parser& p) {
  qe::Tuple row;
  while (true) {
    qe::Expression value;
    if (p.match(TokenType::Default)) {
      qe::Var v;
      v.this_ = "DEFAULT";
      value = qe::Expression::make(qe::Kind::Var, std::move(v));
    } else {
      value = p.parse_expression();
    }
    // Comments just read are attached only when the value is a literal, a boolean or NULL; other
    // kinds go on without them here.
    std::vector<std::string> comments = p.previous_comments();
    if (!comments.empty() && (value.is(qe::Kind::Literal) || value.is(qe::Kind::Boolean) ||
                              value.is(qe::Kind::Null)))
      value = Parser::annotated(std::move(value), std::move(comments));
    if (p.match(TokenType::As)) {
      qe::Alias a;
      a.this_ = std::move(value);
      a.alias = p.expect_identifier_or_keyword();
      value = qe::Expression::make(qe::Kind::Alias, std::move(a));
    }
    row.expressions.push_back(std::move(value));
    // A comma right before the closing parenthesis ends the row, so `(1, 2,)` gives two values.
    if (!p.match(TokenType::Comma) || p.check(TokenType::RParen)) break;
  }
  return row;
}

qe::Expression Parser::parse_values(bool with_set_operations) {
  expect(TokenType::Values);
  qe::Values values;
  if (check(TokenType::LParen)) {
    while (true) {
      expect(TokenType::LParen);
      if (check(TokenType::RParen)) {
        values.expressions.emplace_back();
      } else {
        values.expressions.push_back(parse_values_row(*this));
      }
      expect(TokenType::RParen);
      if (at_end() || !match(TokenType::Comma)) break;
      // The comma is already consumed here, so in these dialects `VALUES (1), (2),` ends after two
      // rows instead of failing on a missing parenthesis.
      if (is(kTrailingCommaDialects) && !check(TokenType::LParen)) break;
    }
  } else {
    // Without parentheses each expression becomes a row of its own: `VALUES 1, 2` is two rows of
    // one column.
    do {
      qe::Tuple row;
      row.expressions.push_back(parse_expression());
      values.expressions.push_back(std::move(row));
    } while (match(TokenType::Comma));
  }
  if (!at_end()) {
    bool alias = false;
    if (check(TokenType::Var)) {
      values.alias = qe::make_identifier(advance_text());
      alias = true;
    } else if (match(TokenType::As)) {
      values.alias = qe::make_identifier(expect_identifier_text());
      alias = true;
    }
    if (alias && match(TokenType::LParen)) {
      values.column_aliases = parse_dotted_name();
      expect(TokenType::RParen);
    }
  }
  qe::Expression e = qe::Expression::make(qe::Kind::Values, std::move(values));
  return with_set_operations ? parse_set_operations(std::move(e)) : e;
}

}  // namespace quilm_sql::parser
