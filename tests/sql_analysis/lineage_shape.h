// A one-line picture of a lineage tree for the lineage tests:
//   name<kind:source_name>[child, child]   with "/alias" after the source name when present and
//   "#operator.ordinal" (plus "!" for ALL) when the node carries set-branch data.
#pragma once

#include <string>

#include "quilm_sql/analysis/lineage.h"

namespace lineage_test {

inline std::string shape(const quilm_sql::lineage::LineageNode& n) {
  std::string out = n.name + "<" + std::string(quilm_sql::lineage::source_kind_name(n.source_kind));
  if (!n.source_name.empty()) out += ":" + n.source_name;
  if (n.source_alias) out += "/" + *n.source_alias;
  out += ">";
  if (n.set_branch) {
    out += "#" + std::string(quilm_sql::lineage::set_operator_name(n.set_branch->operator_)) +
           "." + std::to_string(n.set_branch->ordinal);
    if (n.set_branch->all) out += "!";
  }
  if (!n.downstream.empty()) {
    out += "[";
    for (std::size_t i = 0; i < n.downstream.size(); ++i) {
      if (i > 0) out += ", ";
      out += shape(n.downstream[i]);
    }
    out += "]";
  }
  return out;
}

}  // namespace lineage_test
