// Node and edge values of the lineage graph.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tovek_core/graph/stable_graph.h"

namespace tovek_core::graph {

// Codes are the row order of node_types.def, where every per-kind fact stands.
enum class NodeType : std::uint8_t {
#define TOVEK_NODE_TYPE(e, ...) e,
#include "tovek_core/graph/node_types.def"
#undef TOVEK_NODE_TYPE
};
inline constexpr std::size_t kNodeTypeCount = 0
#define TOVEK_NODE_TYPE(...) +1
#include "tovek_core/graph/node_types.def"
#undef TOVEK_NODE_TYPE
    ;
static_assert(static_cast<std::size_t>(NodeType::Phantom) + 1 == kNodeTypeCount,
              "Phantom stays the last kind: the known kinds are the ones before it");

// Indexed by the code of NodeType: the JSON text of each kind.
inline constexpr std::array<std::string_view, kNodeTypeCount> kNodeTypeSerialNames{
#define TOVEK_NODE_TYPE(e, serial, ...) serial,
#include "tovek_core/graph/node_types.def"
#undef TOVEK_NODE_TYPE
};

// Ordered Ref < Source < Test < Exposure: joining several edges into one keeps the least.
enum class EdgeType : std::uint8_t { Ref, Source, Test, Exposure };
inline constexpr std::size_t kEdgeTypeCount = 4;
inline constexpr std::array<std::string_view, kEdgeTypeCount> kEdgeTypeSerialNames{
    "Ref", "Source", "Test", "Exposure"};

// The JSON text of each kind ("SemanticModel", "Ref").
std::string_view node_type_serial_name(NodeType t);
std::string_view edge_type_serial_name(EdgeType t);
std::optional<NodeType> node_type_from_serial_name(std::string_view name);
std::optional<EdgeType> edge_type_from_serial_name(std::string_view name);

struct OwnerInfo {
  std::optional<std::string> name;
  std::optional<std::string> email;
  friend bool operator==(const OwnerInfo&, const OwnerInfo&) = default;
};

struct ExposureInfo {
  std::optional<std::string> label;
  std::optional<std::string> exposure_type;
  std::optional<std::string> url;
  std::optional<std::string> maturity;
  std::optional<OwnerInfo> owner;
  friend bool operator==(const ExposureInfo&, const ExposureInfo&) = default;
};

struct NodeData {
  std::string unique_id;
  std::string label;
  NodeType node_type = NodeType::Model;
  std::optional<std::filesystem::path> file_path;  // relative to the project directory
  std::optional<std::string> description;
  std::optional<std::string> materialization;
  std::vector<std::string> tags;
  std::vector<std::string> columns;
  std::optional<ExposureInfo> exposure;
  std::vector<std::string> aliases;  // further ids a user may name the node by
  friend bool operator==(const NodeData&, const NodeData&) = default;
};

struct EdgeData {
  EdgeType edge_type = EdgeType::Ref;
  // Number of removed nodes on the path this edge stands for; absent on every builder's edge.
  std::optional<std::uint64_t> collapsed_through;
  friend bool operator==(const EdgeData&, const EdgeData&) = default;
};

using LineageGraph = StableGraph<NodeData, EdgeData>;

}  // namespace tovek_core::graph
