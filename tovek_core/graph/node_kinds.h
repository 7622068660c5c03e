// The lower-case kind names of nodes ("model", "semantic_model", ...), as the node-type option,
// the impact report and the renderers write them.
#pragma once

#include <array>
#include <string_view>

#include "tovek_core/graph/types.h"

namespace tovek_core::graph {

// Indexed by the code of NodeType.
inline constexpr std::array<std::string_view, kNodeTypeCount> kNodeKindNames{
#define TOVEK_NODE_TYPE(e, serial, kind, ...) kind,
#include "tovek_core/graph/node_types.def"
#undef TOVEK_NODE_TYPE
};

// Every kind name but "phantom" (the last kind), in code order: the names a user may ask for, and
// the default node-type list.
inline constexpr std::array<std::string_view, kNodeTypeCount - 1> kKnownNodeKindNames = [] {
  std::array<std::string_view, kNodeTypeCount - 1> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kNodeKindNames[i];
  return names;
}();

constexpr std::string_view node_kind_name(NodeType t) {
  return kNodeKindNames[static_cast<std::size_t>(t)];
}

// Equal lengths and equal bytes after folding ASCII upper-case letters only.
constexpr bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tovek_core::graph
