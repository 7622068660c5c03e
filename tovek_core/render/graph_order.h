// Orders shared by the diagram renderers: nodes by unique id, edges by their end ids, kind and
// collapse count. Sorts are stable, so equal records keep graph index order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tovek_core/graph/types.h"

namespace tovek_core::render {

std::vector<graph::NodeIndex> nodes_by_unique_id(const graph::LineageGraph& g);

struct EdgeRecord {
  graph::NodeIndex source;
  graph::NodeIndex target;
  graph::EdgeType edge_type;
  std::optional<std::uint64_t> collapsed_through;
};

// Every present edge, sorted by the given per-node key of source, then target, then kind, then
// collapse count (absent first).
std::vector<EdgeRecord> sorted_edges(const graph::LineageGraph& g,
                                     const std::vector<std::string>& key_of_node);

}  // namespace tovek_core::render
