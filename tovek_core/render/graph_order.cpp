/*
 * Puts nodes and edges into a repeatable order and splits nodes into the subgraphs of a grouped
 * diagram. The functions share no state and leave the graph untouched. Groups keep the order of
 * the node list passed in, so a caller wanting members by id sorts the nodes first and then groups
 * them.
 */
#include "tovek_core/render/graph_order.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "tovek_core/render/output.h"

namespace tovek_core::render {

std::vector<graph::NodeIndex> nodes_by_unique_id(const graph::LineageGraph& g) {
  std::vector<graph::NodeIndex> nodes = g.node_indices();
  std::stable_sort(nodes.begin(), nodes.end(), [&](graph::NodeIndex a, graph::NodeIndex b) {
    return g[a].unique_id < g[b].unique_id;
  });
  return nodes;
}

std::vector<NodeGroup> node_groups(const graph::LineageGraph& g,
                                   const std::vector<graph::NodeIndex>& nodes, GroupBy by) {
  std::vector<NodeGroup> groups;
  if (by == GroupBy::NodeType) {
    for (std::size_t k = 0; k < graph::kNodeTypeCount; ++k) {
      // The cast relies on the enumerators of NodeType running from 0 without gaps up to
      // kNodeTypeCount.
      auto kind = static_cast<graph::NodeType>(k);
      NodeGroup group;
      for (graph::NodeIndex n : nodes)
        if (g[n].node_type == kind) group.members.push_back(n);
      if (group.members.empty()) continue;
      group.kind = kind;
      group.id = std::string(node_type_name(kind));
      group.label = capitalize_first(group.id);
      groups.push_back(std::move(group));
    }
    return groups;
  }
  std::map<std::string, std::vector<graph::NodeIndex>> by_directory;
  // The map's key order becomes the group order.
  for (graph::NodeIndex n : nodes) by_directory[directory_group_key(g[n])].push_back(n);
  // Different directories may sanitise to the same text, so one UniqueIds serves the whole loop.
  UniqueIds ids;
  for (auto& [key, members] : by_directory)
    groups.push_back({std::nullopt, ids.get(key, sanitize_group_id(key)), key, std::move(members)});
  return groups;
}

// `key_of_node` is indexed by node index, so it must reach past the highest index that an edge
// touches.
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
