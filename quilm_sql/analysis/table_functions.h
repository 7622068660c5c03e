// Table functions in FROM (`jsonb_array_elements(items) AS elem`, `CROSS APPLY
// OPENJSON(t.doc)`, `string_split(t.doc, ',')`): FROM items whose rows a call makes from its
// arguments. The scope registers each as a source of its own, so that a column it makes is
// never taken for a column of another FROM item.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

// The call of a FROM item that is a table function, bare or under an alias: a function call, an
// OPENJSON without a WITH list or an XMLTABLE. None for the FROM items of other shapes, FLATTEN
// (a source of its own shape) and the calls that read stored data (`read_parquet('f')` is a
// relation).
const expressions::Expression* table_function_call(const expressions::Expression& item);

// The name such an item is known by: its alias, else the function's name as written (a query
// names an unaliased call's columns by it).
std::optional<std::string> table_function_source_name(const expressions::Expression& item);

// The columns such an item makes, in order, when they are known: its column alias list; the
// fixed columns of the calls whose shape is known (OPENJSON's key, value and type, string_split's
// value, jsonb_each's key and value); the names of XMLTABLE's COLUMNS list; for the calls known
// to make one value per row, the alias, or the column name the call gives it without one. None
// for any other call.
std::optional<std::vector<std::string>> table_function_columns(const expressions::Expression& item);

// ClickHouse's ARRAY JOIN: each `expr AS name` of its list makes the column `name`, one element
// of the array `expr` per row, and is a source of the scope under that name.
bool is_array_join(expressions::JoinKind kind);
// The aliased items of an ARRAY JOIN's list (one item, or a tuple of them), in order.
std::vector<const expressions::Alias*> array_join_aliases(const expressions::Expression& joined);

}  // namespace quilm_sql::analysis
