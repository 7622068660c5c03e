#include "tovek_core/column_lineage/relation_names.h"

namespace tovek_core::column_lineage {

std::string last_relation_part(std::string_view table) {
  // A dot inside a quoted name belongs to the name: only a dot outside quotes ends a part.
  std::size_t start = 0;
  char open = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    char c = table[i];
    if (open) {
      if (c == open) open = 0;
    } else if (c == '"' || c == '`') {
      open = c;
    } else if (c == '.') {
      start = i + 1;
    }
  }
  std::string bare;
  bare.reserve(table.size() - start);
  for (char c : table.substr(start))
    if (c != '"' && c != '`') bare += c;
  return bare;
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
