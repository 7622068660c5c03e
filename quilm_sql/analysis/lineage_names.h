// Case rules of the lineage module: Unicode lower- and upper-casing, the dialect rule (Snowflake
// upper-cases, every other dialect lower-cases) and the ASCII-only comparison.
#pragma once

#include <string>
#include <string_view>

#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::lineage {

// Full Unicode case mappings of the whole text.
std::string lower_text(std::string_view text);
std::string upper_text(std::string_view text);

// Snowflake: upper case; every other dialect: lower case.
std::string dialect_case(std::string_view text, dialects::DialectType dialect);
// dialect_case(a) == dialect_case(b), without folded copies for names of ASCII characters,
// whose folding changes only their letters' case.
bool same_in_dialect_case(std::string_view a, std::string_view b, dialects::DialectType dialect);

// Equal when only the letters A-Z and a-z differ in case.
bool ascii_iequals(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);

// "table.column", the name of a FROM item's column, made in one piece: every leaf a trace makes
// is named so.
std::string dotted_name(std::string_view table, std::string_view column);

}  // namespace quilm_sql::lineage
