/*
 * Narrows the schema, qualifier and type annotator to the calls lineage makes; with a schema,
 * prepare_query qualifies the query first, then annotates it if types are wanted, and expands
 * stars last.
 */
#include "quilm_sql/analysis/lineage_adapter.h"

#include <algorithm>
#include <utility>

#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/annotate_types.h"
#include "quilm_sql/analysis/qualify_columns.h"

namespace quilm_sql::lineage {

std::optional<std::vector<std::string>> schema_table_columns(const analysis::Schema* schema,
                                                             std::string_view table) {
  if (schema == nullptr || table.empty()) return std::nullopt;
  auto names = schema->column_names(table);
  if (!names || names->empty()) return std::nullopt;
  // One "*" anywhere rejects the whole list: {"id", "*"} yields nullopt, not "id" alone, since
  // such a list does not name every column.
  if (std::find(names->begin(), names->end(), "*") != names->end()) return std::nullopt;
  // `*names` is an lvalue, so without the move the vector would be copied into the result.
  return std::move(*names);
}

base::Result<expressions::Expression, std::string> qualify_for_lineage(
    expressions::Expression query, const analysis::Schema& schema,
    dialects::DialectType dialect, bool leave_unknown_qualifiers, bool leave_nested_alias_reads) {
  analysis::QualifyColumnsOptions options;
  options.resolve_alias_references = true;
  options.expand_star_projections = true;
  options.allow_unresolved_columns = true;
  // reusable_preparation matches kept entries by these two choices; another caller-set switch must
  // join PreparationChoices, or a tree prepared under different settings would be reused.
  options.leave_unknown_qualifiers = leave_unknown_qualifiers;
  options.leave_nested_alias_reads = leave_nested_alias_reads;
  options.dialect = dialect;
  auto qualified = analysis::qualify_columns(std::move(query), schema, options);
  // Only the message text goes on; prepare_query puts it into its own internal error. The query
  // was moved away above, so a caller cannot fall back on it.
  if (!qualified) return base::err(qualified.error().message());
  return std::move(*qualified);
}

// Works on the caller's tree in place, so it must run on the qualified query that prepare_query
// goes on to expand.
void annotate_for_lineage(expressions::Expression& query, const analysis::Schema& schema,
                          dialects::DialectType dialect) {
  analysis::annotate_types(query, &schema, dialect);
}

}  // namespace quilm_sql::lineage
