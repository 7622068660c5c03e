// Statement entry and the statement keyword dispatcher.
#include <string>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

qe::Expression Parser::parse_statement() {
  check_token_limits();
  while (match(TokenType::Semicolon)) {
  }
  if (at_end()) fail(std::string(messages::kUnexpectedEndOfInput));
  return dispatch_statement();
}

qe::Expression Parser::dispatch_statement() { return parse_expression(); }

std::vector<qe::Expression> Parser::parse_settings_property() {
  std::vector<qe::Expression> settings;
  do {
    auto item = parse_assignment();
    if (item) settings.push_back(std::move(*item));
  } while (match(TokenType::Comma));
  return settings;
}

}  // namespace quilm_sql::parser
