// Orders shared by the diagram renderers: nodes by unique id, edges by their end ids, kind and
// collapse count, and the subgraphs of --group-by. Sorts are stable, so equal records keep graph
// index order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tovek_core/graph/types.h"
#include "tovek_core/options.h"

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

// One subgraph of a grouped diagram.
struct NodeGroup {
  std::optional<graph::NodeType> kind;  // set when the nodes are grouped by type
  std::string id;                       // the type's name, or the directory made an identifier
  std::string label;                    // the capitalised type name, or the directory as it is
  std::vector<graph::NodeIndex> members;
};

// The groups of `nodes`, each keeping their order: by type in kind order, leaving out kinds with
// no node, or by directory in directory order, the identifiers made unique in that order.
std::vector<NodeGroup> node_groups(const graph::LineageGraph& g,
                                   const std::vector<graph::NodeIndex>& nodes, GroupBy by);

}  // namespace tovek_core::render
