#include "tovek_core/render/graph_order.h"

#include <algorithm>
#include <tuple>

namespace tovek_core::render {

std::vector<graph::NodeIndex> nodes_by_unique_id(const graph::LineageGraph& g) {
  std::vector<graph::NodeIndex> nodes = g.node_indices();
  std::stable_sort(nodes.begin(), nodes.end(), [&](graph::NodeIndex a, graph::NodeIndex b) {
    return g[a].unique_id < g[b].unique_id;
  });
  return nodes;
}

std::vector<EdgeRecord> sorted_edges(const graph::LineageGraph& g,
                                     const std::vector<std::string>& key_of_node) {
  std::vector<EdgeRecord> edges;
  edges.reserve(g.edge_count());
  g.for_each_edge([&](const graph::LineageGraph::EdgeRef& e) {
    edges.push_back({e.source, e.target, e.weight.edge_type, e.weight.collapsed_through});
  });
  std::stable_sort(edges.begin(), edges.end(), [&](const EdgeRecord& a, const EdgeRecord& b) {
    return std::tie(key_of_node[a.source], key_of_node[a.target], a.edge_type,
                    a.collapsed_through) <
           std::tie(key_of_node[b.source], key_of_node[b.target], b.edge_type, b.collapsed_through);
  });
  return edges;
}

}  // namespace tovek_core::render
