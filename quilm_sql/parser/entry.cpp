// The parse entry: statement after statement, their separators and the ClickHouse tails, with
// the guard's token check before and its tree check after.
#include <utility>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/walk/tree_guard.h"

namespace quilm_sql::parser {

base::Result<std::vector<qe::Expression>, Error> parse(dialects::ParseInput input) {
  Parser parser(std::move(input));
  return parser.parse();
}

void Parser::check_token_limits() {
  if (limits_checked) return;
  base::Result<void, Error> checked =
      token_scan ? guard::token_limit_error(tokens, *token_scan, limits)
                 : guard::enforce_token_limits(tokens, limits);
  if (!checked) fail_with(std::move(checked).error());
  limits_checked = true;
}

base::Result<std::vector<qe::Expression>, Error> Parser::parse() {
  std::vector<qe::Expression> statements;
  try {
    check_token_limits();
    while (!at_end()) {
      qe::Expression statement = parse_statement();
      if (check(TokenType::Semicolon) && !peek().comments.empty()) {
        qe::Annotated annotated;
        annotated.this_ = std::move(statement);
        assign_comments(annotated.trailing_comments, peek().comments);
        statement = qe::Expression::make(qe::Kind::Annotated, std::move(annotated));
      }
      if (is(DialectType::ClickHouse)) {
        if (parse_clickhouse_tails()) {
          statements.push_back(std::move(statement));
          continue;
        }
      } else if (!at_end() && !check(TokenType::Semicolon)) {
        fail(std::string(messages::kUnexpectedToken));
      }
      while (match(TokenType::Semicolon)) {
      }
      statements.push_back(std::move(statement));
    }
  } catch (ParseFailure& failure) {
    return base::err(std::move(failure.error));
  }
  if (auto checked = walk::enforce_ast(statements, limits); !checked)
    return base::err(std::move(checked).error());
  return statements;
}

bool Parser::parse_clickhouse_tails() {
  if (match(TokenType::Settings)) parse_settings_property();
  bool format = false;
  if (match(TokenType::Format) && !at_end()) {
    format = true;
    TokenType t = peek().token_type;
    if (t == TokenType::Identifier || t == TokenType::QuotedIdentifier ||
        t == TokenType::Var || t == TokenType::Null || check_keyword())
      skip();
  }
  if (check_identifier_word("parallel") && check_next(TokenType::With)) {
    skip();
    skip();
    return true;
  }
  // Inline data after FORMAT and an INTO OUTFILE target are no SQL and are passed over; any
  // other token left here is one the statement's reader did not understand, and passing over
  // it would silently drop the rest of the query.
  if (!format && !at_end() && !check(TokenType::Semicolon) &&
      !(check(TokenType::Into) && check_next_identifier_word("OUTFILE")))
    fail(std::string(messages::kUnexpectedToken));
  while (!at_end() && !check(TokenType::Semicolon)) skip();
  return false;
}

}  // namespace quilm_sql::parser
