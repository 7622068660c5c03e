// The column references an expression reads, without entering nested queries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/analysis/name_sets.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::lineage {

// One column reference: its qualifier (a copy, quoting kept) and its column name as written
// (`name`).
using analysis::SimpleColumnRef;

// Appends the references of `expression` to `out` in the order a right-to-left depth-first walk
// meets them (a + b gives b, then a). Named windows of an OVER clause are resolved against
// `windows`; under BigQuery the SAFE prefix of a method call is not a reference, nor, outside
// DuckDB, a qualifier of a function's name.
void collect_column_refs(const expressions::Expression& expression,
                         std::optional<dialects::DialectType> dialect,
                         const std::vector<expressions::NamedWindow>* windows,
                         std::vector<SimpleColumnRef>& out);

// The dotted name a call's receiver spells when it is nothing but names (`s`, `db.s`,
// `c.db.s`): outside DuckDB, which calls functions on values, that is the qualifier of the
// function's name, however many parts it has, and never a column.
std::optional<std::string> call_qualifier_name(const expressions::Expression& receiver);
bool calls_methods_on_values(dialects::DialectType dialect);
// Whether `a.m(...)` in the dialect calls the method m on the value a rather than the function
// a.m.
bool calls_method_on_value(dialects::DialectType dialect, const expressions::Identifier& method);

// Appends to `out`, in field order, the children of `expression` whose values it reads: nothing
// for a nested query, a FROM item's relation or a star; not a name a call, alias, lambda or
// sequence only spells; not an aggregate's own ORDER BY. The references above are the columns
// met along these children; a scalar subquery met along them is one the value reads.
void append_read_children(const expressions::Expression& expression,
                          std::optional<dialects::DialectType> dialect,
                          const std::vector<expressions::NamedWindow>* windows,
                          std::vector<const expressions::Expression*>& out);

std::vector<SimpleColumnRef> column_refs_of(const expressions::Expression& expression,
                                            std::optional<dialects::DialectType> dialect,
                                            const std::vector<expressions::NamedWindow>* windows);

// One column reference read where the tree holds it: the qualifier (when there is one) and the
// name of a column of the expression, valid as long as the expression. A trace reads the
// references of every item it meets, and copies of their names cost more than the walk.
struct ColumnRead {
  const expressions::Identifier* table = nullptr;
  const std::string* name = nullptr;
};

// The references column_refs_of gives, in the same order, read in place.
std::vector<ColumnRead> column_reads_of(const expressions::Expression& expression,
                                        std::optional<dialects::DialectType> dialect,
                                        const std::vector<expressions::NamedWindow>* windows);

}  // namespace quilm_sql::lineage
