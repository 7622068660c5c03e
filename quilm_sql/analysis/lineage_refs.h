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
// `windows`; under BigQuery the SAFE prefix of a method call is not a reference.
void collect_column_refs(const expressions::Expression& expression,
                         std::optional<dialects::DialectType> dialect,
                         const std::vector<expressions::NamedWindow>* windows,
                         std::vector<SimpleColumnRef>& out);

std::vector<SimpleColumnRef> column_refs_of(const expressions::Expression& expression,
                                            std::optional<dialects::DialectType> dialect,
                                            const std::vector<expressions::NamedWindow>* windows);

}  // namespace quilm_sql::lineage
