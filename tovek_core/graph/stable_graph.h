// A directed graph whose node and edge indices stay valid while other nodes and edges are
// removed: vacant slots keep their place. Adjacency lists keep insertion order, which decides
// the order of everything written from a graph, so output is reproducible.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tovek_core::graph {

using NodeIndex = std::uint32_t;
using EdgeIndex = std::uint32_t;
inline constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();

enum class Dir { Outgoing, Incoming };

template <class N, class E>
class StableGraph {
 public:
  struct EdgeRef {
    EdgeIndex index;
    NodeIndex source;
    NodeIndex target;
    const E& weight;
  };

  NodeIndex add_node(N value) {
    assert(nodes_.size() < kNoIndex);
    nodes_.push_back(NodeSlot{std::move(value), {}, {}});
    ++node_count_;
    return static_cast<NodeIndex>(nodes_.size() - 1);
  }

  // Room for this many node and edge slots in all, so that building a graph of known size moves
  // no slots.
  void reserve(std::size_t node_slots, std::size_t edge_slots) {
    nodes_.reserve(node_slots);
    edges_.reserve(edge_slots);
  }

  // Reserves a vacant node slot (used when reading a graph that was written with holes).
  void add_vacant_node_slot() {
    nodes_.push_back(NodeSlot{std::nullopt, {}, {}});
  }
  void add_vacant_edge_slot() { edges_.push_back(EdgeSlot{std::nullopt, kNoIndex, kNoIndex}); }

  EdgeIndex add_edge(NodeIndex source, NodeIndex target, E value) {
    assert(contains_node(source) && contains_node(target));
    assert(edges_.size() < kNoIndex);
    auto e = static_cast<EdgeIndex>(edges_.size());
    edges_.push_back(EdgeSlot{std::move(value), source, target});
    nodes_[source].out.push_back(e);
    nodes_[target].in.push_back(e);
    ++edge_count_;
    return e;
  }

  std::optional<N> remove_node(NodeIndex n) {
    if (!contains_node(n)) return std::nullopt;
    // Copy: removing an edge edits these lists.
    std::vector<EdgeIndex> incident = nodes_[n].out;
    incident.insert(incident.end(), nodes_[n].in.begin(), nodes_[n].in.end());
    for (EdgeIndex e : incident) remove_edge(e);
    std::optional<N> v = std::move(nodes_[n].value);
    nodes_[n].value.reset();
    --node_count_;
    return v;
  }

  std::optional<E> remove_edge(EdgeIndex e) {
    if (!contains_edge(e)) return std::nullopt;
    EdgeSlot& s = edges_[e];
    auto drop = [e](std::vector<EdgeIndex>& v) { v.erase(std::find(v.begin(), v.end(), e)); };
    drop(nodes_[s.source].out);
    drop(nodes_[s.target].in);
    std::optional<E> v = std::move(s.value);
    s.value.reset();
    s.source = s.target = kNoIndex;
    --edge_count_;
    return v;
  }

  bool contains_node(NodeIndex n) const { return n < nodes_.size() && nodes_[n].value.has_value(); }
  bool contains_edge(EdgeIndex e) const { return e < edges_.size() && edges_[e].value.has_value(); }

  std::size_t node_count() const { return node_count_; }
  std::size_t edge_count() const { return edge_count_; }
  // Slots including vacant ones; the bound for indices.
  std::size_t node_bound() const { return nodes_.size(); }
  std::size_t edge_bound() const { return edges_.size(); }

  N& operator[](NodeIndex n) { assert(contains_node(n)); return *nodes_[n].value; }
  const N& operator[](NodeIndex n) const { assert(contains_node(n)); return *nodes_[n].value; }
  const N* node_weight(NodeIndex n) const { return contains_node(n) ? &*nodes_[n].value : nullptr; }
  N* node_weight_mut(NodeIndex n) { return contains_node(n) ? &*nodes_[n].value : nullptr; }
  const E& edge_weight(EdgeIndex e) const { assert(contains_edge(e)); return *edges_[e].value; }
  E& edge_weight_mut(EdgeIndex e) { assert(contains_edge(e)); return *edges_[e].value; }
  std::pair<NodeIndex, NodeIndex> edge_endpoints(EdgeIndex e) const {
    assert(contains_edge(e));
    return {edges_[e].source, edges_[e].target};
  }

  // Occupied node indices in ascending order.
  std::vector<NodeIndex> node_indices() const {
    std::vector<NodeIndex> out;
    out.reserve(node_count_);
    for (std::size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].value) out.push_back(static_cast<NodeIndex>(i));
    return out;
  }
  // Occupied edge indices in ascending order.
  std::vector<EdgeIndex> edge_indices() const {
    std::vector<EdgeIndex> out;
    out.reserve(edge_count_);
    for (std::size_t i = 0; i < edges_.size(); ++i)
      if (edges_[i].value) out.push_back(static_cast<EdgeIndex>(i));
    return out;
  }
  template <class F>
  void for_each_edge(F&& f) const {
    for (std::size_t i = 0; i < edges_.size(); ++i)
      if (edges_[i].value)
        f(EdgeRef{static_cast<EdgeIndex>(i), edges_[i].source, edges_[i].target, *edges_[i].value});
  }

  // Edges leaving (Outgoing) or entering (Incoming) a node, in insertion order.
  const std::vector<EdgeIndex>& edges_directed(NodeIndex n, Dir d) const {
    assert(contains_node(n));
    return d == Dir::Outgoing ? nodes_[n].out : nodes_[n].in;
  }
  // Neighbours across those edges, in the same order (a neighbour joined twice appears twice).
  std::vector<NodeIndex> neighbors_directed(NodeIndex n, Dir d) const {
    std::vector<NodeIndex> out;
    for (EdgeIndex e : edges_directed(n, d))
      out.push_back(d == Dir::Outgoing ? edges_[e].target : edges_[e].source);
    return out;
  }
  std::size_t out_degree(NodeIndex n) const { return nodes_[n].out.size(); }
  std::size_t in_degree(NodeIndex n) const { return nodes_[n].in.size(); }

  std::optional<EdgeIndex> find_edge(NodeIndex a, NodeIndex b) const {
    for (EdgeIndex e : nodes_[a].out)
      if (edges_[e].target == b) return e;
    return std::nullopt;
  }

  // Kahn's algorithm: a topological order, or nullopt when the graph has a cycle. Iterative, so
  // a long chain cannot exhaust the stack. Ties are taken in ascending index order.
  std::optional<std::vector<NodeIndex>> toposort() const {
    std::vector<std::size_t> indeg(nodes_.size(), 0);
    for (std::size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].value) indeg[i] = nodes_[i].in.size();
    std::vector<NodeIndex> order;
    order.reserve(node_count_);
    std::vector<NodeIndex> ready;
    for (std::size_t i = nodes_.size(); i-- > 0;)
      if (nodes_[i].value && indeg[i] == 0) ready.push_back(static_cast<NodeIndex>(i));
    while (!ready.empty()) {
      NodeIndex n = ready.back();
      ready.pop_back();
      order.push_back(n);
      for (EdgeIndex e : nodes_[n].out) {
        NodeIndex t = edges_[e].target;
        if (--indeg[t] == 0) ready.push_back(t);
      }
    }
    if (order.size() != node_count_) return std::nullopt;
    return order;
  }
  bool is_cyclic() const { return !toposort().has_value(); }

 private:
  struct NodeSlot {
    std::optional<N> value;
    std::vector<EdgeIndex> out;
    std::vector<EdgeIndex> in;
  };
  struct EdgeSlot {
    std::optional<E> value;
    NodeIndex source;
    NodeIndex target;
  };
  std::vector<NodeSlot> nodes_;
  std::vector<EdgeSlot> edges_;
  std::size_t node_count_ = 0;
  std::size_t edge_count_ = 0;
};

}  // namespace tovek_core::graph
