// MATCH_RECOGNIZE after a table: the pattern text and the DEFINE list; the measures and row
// options are read with the window grammar of the function calls.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"

namespace quilm_sql::parser {

qe::Expression Parser::parse_match_recognize(qe::Expression source) {
  (void)source;
  fail(fmt::format(fmt::runtime(messages::kNotYetParsed), "MATCH_RECOGNIZE"));
}

std::string Parser::parse_match_recognize_pattern() {
  expect(TokenType::LParen);
  std::string text;
  std::size_t depth = 1;
  while (true) {
    if (at_end()) fail(std::string(messages::kUnclosedPattern));
    const ParserToken& t = peek();
    if (t.token_type == TokenType::LParen) ++depth;
    if (t.token_type == TokenType::RParen && --depth == 0) {
      skip();
      return text;
    }
    std::string_view piece = t.text();
    bool tight = piece == "(" || piece == ")" || piece == "*" || piece == "+" || piece == "?" ||
                 (!piece.empty() && piece.front() == '{');
    if (!text.empty() && !tight && text.back() != '(') text += ' ';
    text += piece;
    skip();
  }
}

}  // namespace quilm_sql::parser
