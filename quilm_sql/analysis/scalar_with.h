// ClickHouse's `WITH <expression> AS <name>`: no relation, but a name for a value that the query
// below reads wherever it writes the name.
#pragma once

#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

// Whether a CTE of a ClickHouse WITH names a value (`WITH ['a', 'b'] AS keys`, `WITH (SELECT
// max(x) FROM t) AS m`) rather than a query (`WITH c AS (SELECT ...)`): the expression comes
// first. A named lambda (`WITH x -> x + 1 AS f`) is called, never read as a column.
bool is_scalar_binding(const expressions::Cte& cte);
// Whether a query's own WITH (a SELECT's or a set operation's) holds such a binding.
bool owns_scalar_bindings(const expressions::Expression& query);

// Spells every name such a WITH binds out as its expression, in parentheses, wherever the query
// that owns the WITH reads it unqualified: its select list and clauses, the bodies of its CTEs
// and every query nested in them (a binding of an inner WITH hides one of an outer of the same
// name); a select item that is the bare name keeps it as its alias. The bindings leave the WITH,
// which no longer lists them as relations. A binding reads the bindings before it.
void spell_out_scalar_with(expressions::Expression& query);

}  // namespace quilm_sql::analysis
