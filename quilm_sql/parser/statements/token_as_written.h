// A token's text as the SQL wrote it: a quoted identifier keeps its own quotes (from the source;
// without one, re-quoted in double quotes with the inner quote doubled).
#pragma once

#include <string>

#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

std::string token_as_written(const tokens::SharedSource& source, const ParserToken& token);

}  // namespace quilm_sql::parser
