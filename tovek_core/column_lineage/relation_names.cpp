#include "tovek_core/column_lineage/relation_names.h"

namespace tovek_core::column_lineage {

std::string last_relation_part(std::string_view table) {
  std::string bare;
  bare.reserve(table.size());
  for (char c : table)
    if (c != '"' && c != '`') bare += c;
  std::size_t dot = bare.rfind('.');
  return dot == std::string::npos ? bare : bare.substr(dot + 1);
}

void collect_lineage_relation_names(const ModelColumnLineage& lineage,
                                    std::set<std::string>& names) {
  for (const auto& entry : lineage.columns) {
    for (const auto& source : entry.sources) {
      names.insert(last_relation_part(source.table));
      for (const auto& hop : source.model_path) names.insert(hop.model);
    }
  }
}

}  // namespace tovek_core::column_lineage
