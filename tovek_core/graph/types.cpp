/*
 * Translates node and edge kinds to their JSON names and back, using the tables in which a kind's
 * code is its position.
 */
#include "tovek_core/graph/types.h"

#include <array>

namespace tovek_core::graph {

namespace {
constexpr const auto& kNodeTypeNames = kNodeTypeSerialNames;
constexpr const auto& kEdgeTypeNames = kEdgeTypeSerialNames;
}  // namespace

std::string_view node_type_serial_name(NodeType t) {
  return kNodeTypeNames[static_cast<std::size_t>(t)];
}
std::string_view edge_type_serial_name(EdgeType t) {
  return kEdgeTypeNames[static_cast<std::size_t>(t)];
}

// The comparison is exact, case included: "SemanticModel" is found, "semanticmodel" gives nullopt.
// A match's position is the enum code, hence the cast.
std::optional<NodeType> node_type_from_serial_name(std::string_view name) {
  for (std::size_t i = 0; i < kNodeTypeNames.size(); ++i)
    if (kNodeTypeNames[i] == name) return static_cast<NodeType>(i);
  return std::nullopt;
}

std::optional<EdgeType> edge_type_from_serial_name(std::string_view name) {
  for (std::size_t i = 0; i < kEdgeTypeNames.size(); ++i)
    if (kEdgeTypeNames[i] == name) return static_cast<EdgeType>(i);
  return std::nullopt;
}

}  // namespace tovek_core::graph
