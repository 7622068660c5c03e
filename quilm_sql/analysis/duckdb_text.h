// DuckDB names a select item without an alias by the item's text as DuckDB prints it back: its
// own spelling of operators, casts and calls, fully parenthesised (`(a + 1)`, `CAST(k AS
// VARCHAR)`, `count_star()`, `lower("name")`).
#pragma once

#include <optional>
#include <string>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

// The text DuckDB prints for `e`; none for a form whose printing is not known here, which then
// goes without a name as before.
std::optional<std::string> duckdb_expression_text(const expressions::Expression& e);

}  // namespace quilm_sql::analysis
