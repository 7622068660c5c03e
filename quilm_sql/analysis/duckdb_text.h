// DuckDB names a select item without an alias by the item's text as DuckDB prints it back: its
// own spelling of operators, casts and calls, fully parenthesised (`(a + 1)`, `CAST(k AS
// VARCHAR)`, `count_star()`, `lower("name")`).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

// The text DuckDB prints for `e`; none for a form whose printing is not known here, which then
// goes without a name as before. `windows` is the WINDOW clause of the query `e` is an item of:
// DuckDB prints a named window's definition where the item names the window, and an item naming
// a window without it goes without a name.
std::optional<std::string> duckdb_expression_text(
    const expressions::Expression& e, std::span<const expressions::NamedWindow> windows = {});

}  // namespace quilm_sql::analysis
