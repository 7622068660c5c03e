// Type annotation of a whole statement, query by query from the outside in: each SELECT types
// its select list against a schema of its own holding its CTEs, FROM tables, derived tables and
// table functions (answering as a ScopedSchema would), and its output columns feed the
// registration of the query in the enclosing one, so types flow from the base tables up through
// CTEs and derived tables.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/type_annotator.h"
#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

// Stores the inferred types in the tree. `schema` may be null. Never fails.
void annotate_types(Expression& expression, const Schema* schema,
                    std::optional<DialectType> dialect);

// Types one query in place and returns its output columns.
std::vector<OutputColumn> annotate_query(Expression& expression, const Schema* schema,
                                         std::optional<DialectType> dialect);

// The output columns of a table-valued expression (EXPLODE, UNNEST) under `alias`, or named by
// the column aliases when there are any.
std::vector<OutputColumn> table_function_columns(const Expression& node, const std::string& alias,
                                                 const std::vector<std::string>& column_aliases);
// The element types of an UNNEST's arrays, then BIGINT for its ordinality or offset.
std::vector<DataType> unnest_column_types(const expressions::UnnestFunc& unnest);
// The output column of one select-list item; none for a star or an unnamed expression.
std::optional<OutputColumn> output_column_type(const Expression& item);

}  // namespace quilm_sql::analysis
