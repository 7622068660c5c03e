// Session statements.
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

// Until its reader lands, ALTER SESSION is kept whole as command text.
qe::Expression Parser::parse_alter_session(std::size_t start) { return parse_command_from(start); }

}  // namespace quilm_sql::parser
