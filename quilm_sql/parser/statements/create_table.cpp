// CREATE TABLE.
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

// Until its reader lands, a CREATE TABLE is kept whole as command text from its CREATE keyword.
qe::Expression Parser::parse_create_table(bool, bool, std::vector<std::string>,
                                          std::optional<std::string>) {
  std::size_t start = position;
  while (start > 0 && tokens[start].token_type != TokenType::Create) --start;
  return parse_command_from(start);
}

}  // namespace quilm_sql::parser
