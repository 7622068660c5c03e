#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

std::optional<qe::Expression> Parser::parse_special_form_call(const std::string& /*name*/,
                                                              std::string_view /*upper*/,
                                                              bool /*quoted*/) {
  return std::nullopt;
}

}  // namespace quilm_sql::parser
