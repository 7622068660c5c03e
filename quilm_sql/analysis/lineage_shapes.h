// The shapes of queries, FROM items and scopes that the tracer and its reference steps read,
// shared by the files of the tracer. Internal to the lineage module.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/analysis/lineage_trace.h"

namespace quilm_sql::lineage {

bool is_set_operation(const Expression& e);
// The query under Subquery, Cte and Paren wrappers.
const Expression& unwrap_scope_expression(const Expression& e);
bool is_cte_scope_named(const IndexedScope& s, const std::string& name);
// The query a derived-table source record stands for, if it is one.
const Expression* record_query(const Expression& expression);
// The VALUES list a derived-table record stands for, if it is one: (VALUES ...) AS u(a, b).
const Expression* values_query(const Expression& record);
// The names a derived-table record gives its columns: AS u(a, b).
std::vector<std::string> record_column_aliases(const Expression& record);
// The position of a VALUES column: by the alias list, else by the default names column1, col1.
std::optional<std::size_t> values_column_position(const Expression& record,
                                                  const expressions::Values& values,
                                                  const std::string& column, DialectType dialect);
// The output names of a query when every one of them is known (no wildcard, no unnamed item);
// for a set operation, those of its leftmost branch.
std::optional<std::vector<std::string>> known_output_names(const Expression& query,
                                                           DialectType dialect);
// The table-function call of the FROM item aliased `name` (generate_series(1, 9) AS i), which
// the scope keeps no source record for.
const Expression* table_function_item(const analysis::Scope& s, const std::string& name);
// The position of `name` in the column list written after a CTE's or derived table's name.
std::optional<std::size_t> alias_list_position(const analysis::Scope& s, const std::string& name,
                                               DialectType dialect);

LineageNode fresh_node(std::string name, NodeExpression expression, SourceQuery source);
inline SourceKind record_kind(const analysis::SourceInfo& r) { return r.kind; }
// A column node built from names alone, without span or comments.
Expression synthetic_column(const std::string& table, const std::string& column,
                            std::optional<expressions::DataType> type);

}  // namespace quilm_sql::lineage
