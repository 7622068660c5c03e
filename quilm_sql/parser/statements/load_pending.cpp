// Until the shared RETURNING / OUTPUT readers land, MERGE reads no RETURNING or OUTPUT.
#include "quilm_sql/parser/parser_impl.h"
namespace quilm_sql::parser {
std::optional<qe::Expression> Parser::parse_merge_returning() { return std::nullopt; }
}
