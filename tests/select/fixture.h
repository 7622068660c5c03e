// Graphs built in code for the selection and impact tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tovek_core/graph/types.h"

namespace select_test {

using namespace tovek_core::graph;

// Turns short node specs into NodeData and LineageGraph values, and turns graphs back into label
// lists that a test can compare. A spec goes through make_node, the graph numbers the nodes in the
// order they are added, and edges are then given by those numbers. shop_graph builds one fixed
// project whose indices have names in Fx, while labelled_graph builds small graphs from labels and
// index pairs. labels_of and edges_of read a graph back by label, so expectations need no indices.
// Specs are written as positional brace lists, so reordering the fields here changes what existing
// literals mean.
struct NodeSpec {
  std::string unique_id;
  std::string label;
  NodeType type = NodeType::Model;
  std::string file;  // empty: no file path
  std::vector<std::string> tags;
  std::string materialization;  // empty: none
  std::string description;      // empty: none
  std::vector<std::string> aliases;
};

// An empty string in the spec leaves the matching field of NodeData at its default instead of
// storing "", so a test can tell a missing path or materialization from a present one.
inline NodeData make_node(const NodeSpec& s) {
  NodeData d;
  d.unique_id = s.unique_id;
  d.label = s.label;
  d.node_type = s.type;
  if (!s.file.empty()) d.file_path = s.file;
  // Tags are copied as they stand: the {""} of customers in shop_graph stays a list with one empty
  // tag, which differs from no tags.
  d.tags = s.tags;
  if (!s.materialization.empty()) d.materialization = s.materialization;
  if (!s.description.empty()) d.description = s.description;
  d.aliases = s.aliases;
  return d;
}

// A small shop project. Index order is the order below.
//
//   raw_orders(0) -S-> stg_orders(2) ------------------> orders(5) -> orders_history(6)
//   raw_customers(1) -S-> stg_customers(3) -> customers(4) -^     |-T-> not_null_orders_id(7)
//   legacy(9, phantom) -> customers(4)                            |---> revenue(10) -E-> dashboard(8)
//                                                                 |-E-> dashboard(8)
enum Fx : NodeIndex {
  // The underlying type is NodeIndex, so these names convert implicitly wherever an index is
  // expected.
  kRawOrders, kRawCustomers, kStgOrders, kStgCustomers, kCustomers, kOrders, kOrdersHistory,
  kNotNull, kDashboard, kLegacy, kRevenue,
};

inline LineageGraph shop_graph() {
  // An entry's position becomes its node index, so this table and Fx must change together: revenue
  // is the eleventh entry and kRevenue is 10. An entry inserted in the middle would attach the
  // edges below to the wrong nodes.
  const std::vector<NodeSpec> nodes = {
      {"source.shop.raw_orders", "raw_orders", NodeType::Source, "models/staging/sources.yml", {"raw"}},
      {"source.shop.raw_customers", "raw_customers", NodeType::Source, "models/staging/sources.yml", {"raw"}},
      {"model.stg_orders", "stg_orders", NodeType::Model, "models/staging/stg_orders.sql",
       {"staging", "daily"}, "view", "Staged orders"},
      {"model.stg_customers", "stg_customers", NodeType::Model, "models/staging/stg_customers.sql",
       {"staging"}, "view"},
      {"model.shop.customers", "customers", NodeType::Model, "models/staging_old/customers.sql", {""},
       "ephemeral", "", {"model.cust"}},
      {"model.shop.orders", "orders", NodeType::Model, "models/marts/orders.sql", {"finance"}, "table",
       "Daily order totals"},
      {"snapshot.shop.orders", "orders_history", NodeType::Snapshot, "snapshots/orders_history.sql"},
      {"test.shop.not_null_orders_id", "not_null_orders_id", NodeType::Test},
      {"exposure.dashboard", "dashboard", NodeType::Exposure, "models/exposures.yml"},
      {"model.legacy.shop.orders", "legacy", NodeType::Phantom},
      {"model.revenue", "revenue", NodeType::Model, "models/marts/finance/revenue.sql",
       {"finance", "daily"}, "incremental", "Revenue by day"},
  };
  LineageGraph g;
  for (const auto& n : nodes) g.add_node(make_node(n));
  auto edge = [&](NodeIndex a, NodeIndex b, EdgeType t) { g.add_edge(a, b, EdgeData{t, std::nullopt}); };
  edge(kRawOrders, kStgOrders, EdgeType::Source);
  edge(kRawCustomers, kStgCustomers, EdgeType::Source);
  edge(kStgOrders, kOrders, EdgeType::Ref);
  edge(kStgCustomers, kCustomers, EdgeType::Ref);
  edge(kCustomers, kOrders, EdgeType::Ref);
  edge(kOrders, kOrdersHistory, EdgeType::Ref);
  edge(kOrders, kNotNull, EdgeType::Test);
  edge(kOrders, kRevenue, EdgeType::Ref);
  // dashboard hangs off orders directly and through revenue, so from stg_orders it has a shortest
  // distance of 2 but two distinct paths.
  edge(kOrders, kDashboard, EdgeType::Exposure);
  edge(kRevenue, kDashboard, EdgeType::Exposure);
  edge(kLegacy, kCustomers, EdgeType::Ref);
  return g;
}

// Plain nodes named by their labels, joined by Ref edges "a>b".
inline LineageGraph labelled_graph(const std::vector<std::string>& labels,
                                   const std::vector<std::pair<int, int>>& edges,
                                   NodeType type = NodeType::Model) {
  LineageGraph g;
  // The index of a label is its position in the list, and the pairs in edges use those positions.
  // The id starts with "model." whatever type is passed.
  for (const auto& l : labels) g.add_node(make_node({"model." + l, l, type}));
  for (auto [a, b] : edges)
    g.add_edge(static_cast<NodeIndex>(a), static_cast<NodeIndex>(b), EdgeData{});
  return g;
}

// The labels of a graph's nodes, sorted.
inline std::vector<std::string> labels_of(const LineageGraph& g) {
  std::vector<std::string> out;
  for (NodeIndex n : g.node_indices()) out.push_back(g[n].label);
  // Sorting lets expectations ignore index order; labels that occur twice stay twice.
  std::sort(out.begin(), out.end());
  return out;
}

// The defaulted comparison covers all four fields, so two edges between the same labels still
// differ by type or by collapsed count. The stream operator gives gtest readable text when a
// comparison fails, with "-" for an edge that carries no count.
struct EdgeView {
  std::string source, target;
  EdgeType type;
  std::optional<std::uint64_t> collapsed_through;
  friend bool operator==(const EdgeView&, const EdgeView&) = default;
  friend std::ostream& operator<<(std::ostream& os, const EdgeView& e) {
    os << e.source << "->" << e.target << " type " << static_cast<int>(e.type) << " through ";
    if (e.collapsed_through) os << *e.collapsed_through; else os << "-";
    return os;
  }
};

// Edges by labels, in edge order.
inline std::vector<EdgeView> edges_of(const LineageGraph& g) {
  std::vector<EdgeView> out;
  g.for_each_edge([&](const LineageGraph::EdgeRef& e) {
    out.push_back({g[e.source].label, g[e.target].label, e.weight.edge_type, e.weight.collapsed_through});
  });
  return out;
}

}  // namespace select_test
