#include "quilm_sql/analysis/lineage_adapter.h"

#include <algorithm>

#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/type_annotator.h"
#include "quilm_sql/ast/records.h"

namespace quilm_sql::lineage {

std::optional<std::vector<std::string>> schema_table_columns(const analysis::Schema* schema,
                                                             std::string_view table) {
  if (schema == nullptr || table.empty()) return std::nullopt;
  auto names = schema->column_names(table);
  if (!names || names->empty()) return std::nullopt;
  if (std::find(names->begin(), names->end(), "*") != names->end()) return std::nullopt;
  return std::move(*names);
}

base::Result<expressions::Expression, std::string> qualify_for_lineage(
    const expressions::Expression& query, const analysis::Schema& schema,
    dialects::DialectType dialect) {
  (void)schema;
  (void)dialect;
  return query;
}

void annotate_for_lineage(expressions::Expression& query, const analysis::Schema& schema,
                          dialects::DialectType dialect) {
  namespace qe = quilm_sql::expressions;
  analysis::TypeAnnotator annotator(&schema, dialect);
  if (query.is(qe::Kind::Select)) {
    for (qe::Expression& item : query.as<qe::Select>().expressions)
      annotator.annotate_in_place(item);
    return;
  }
  annotator.annotate_in_place(query);
}

}  // namespace quilm_sql::lineage
