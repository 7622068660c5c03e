// What the lineage module asks of the schema, in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quilm_sql/analysis/scope.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::analysis {
class Schema;
}

namespace quilm_sql::lineage {

// The schema's columns of `table`, or nothing when there is no schema, the table text is empty,
// the schema does not know the table, lists no column or lists "*".
std::optional<std::vector<std::string>> schema_table_columns(const analysis::Schema* schema,
                                                             std::string_view table);

// Column qualification as the lineage preparation runs it (every switch on, schema inference
// decided by the schema, the statement's dialect); the error is the qualifier's text. The query
// is taken, not copied: the preparation has its own copy and no use for it unqualified.
// `leave_unknown_qualifiers` and `leave_nested_alias_reads`: see QualifyColumnsOptions.
base::Result<expressions::Expression, std::string> qualify_for_lineage(
    expressions::Expression query, const analysis::Schema& schema,
    dialects::DialectType dialect, bool leave_unknown_qualifiers = false,
    bool leave_nested_alias_reads = false);
// Type annotation of the prepared query against the schema.
void annotate_for_lineage(expressions::Expression& query, const analysis::Schema& schema,
                          dialects::DialectType dialect);

inline const analysis::SourceInfo* find_source(const analysis::SourceMap& map,
                                              std::string_view key) {
  return map.find(key);
}

}  // namespace quilm_sql::lineage
