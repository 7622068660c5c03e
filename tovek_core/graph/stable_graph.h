// A directed graph whose node and edge indices stay valid while other nodes and edges are
// removed: vacant slots keep their place. Adjacency lists keep insertion order, which decides
// the order of everything written from a graph, so output is reproducible.
//
// Copies share their slots until one of them is changed, which then takes a copy of its own: a
// selection step that keeps the whole graph hands back a copy, and a graph of tens of thousands
// of nodes would otherwise be duplicated string by string at every such step. A reference taken
// through a mutable access therefore lasts until the graph is next copied or changed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <limits>
#include <memory>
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

  // A template so that a node passed as a temporary is moved once, into its slot.
  template <class V = N>
  NodeIndex add_node(V&& value) {
    Store& s = write();
    assert(s.nodes.size() < kNoIndex);
    // Built in its slot: a node's record is large, and each move of it costs.
    s.nodes.emplace_back().value.emplace(std::forward<V>(value));
    ++s.node_count;
    return static_cast<NodeIndex>(s.nodes.size() - 1);
  }

  // Room for this many node and edge slots in all, so that building a graph of known size moves
  // no slots.
  void reserve(std::size_t node_slots, std::size_t edge_slots) {
    Store& s = write();
    s.nodes.reserve(node_slots);
    s.edges.reserve(edge_slots);
  }

  // Reserves a vacant node slot (used when reading a graph that was written with holes).
  void add_vacant_node_slot() { write().nodes.push_back(NodeSlot{std::nullopt, {}, {}}); }
  void add_vacant_edge_slot() {
    write().edges.push_back(EdgeSlot{std::nullopt, kNoIndex, kNoIndex});
  }

  EdgeIndex add_edge(NodeIndex source, NodeIndex target, E value) {
    assert(contains_node(source) && contains_node(target));
    Store& s = write();
    assert(s.edges.size() < kNoIndex);
    auto e = static_cast<EdgeIndex>(s.edges.size());
    s.edges.push_back(EdgeSlot{std::move(value), source, target});
    s.nodes[source].out.push_back(e);
    s.nodes[target].in.push_back(e);
    ++s.edge_count;
    return e;
  }

  // Adds `count` nodes as `count` calls of add_node would. `fill(place)` is called once and must
  // call place(k, value) once for every k below `count`, from any threads in any order: node k
  // gets the k-th new index. Returns the first new node's index.
  template <class Fill>
  NodeIndex add_nodes(std::size_t count, Fill&& fill) {
    Store& s = write();
    assert(s.nodes.size() + count < kNoIndex);
    const auto first = static_cast<NodeIndex>(s.nodes.size());
    s.nodes.resize(s.nodes.size() + count);
    // Each call writes only its own node's slot.
    auto place = [&s, first](std::size_t k, N value) {
      s.nodes[first + k].value.emplace(std::move(value));
    };
    fill(place);
    assert(std::all_of(s.nodes.begin() + first, s.nodes.end(),
                       [](const NodeSlot& n) { return n.value.has_value(); }));
    s.node_count += count;
    return first;
  }

  // Adds `count` nodes with one incoming edge each, from nodes that exist already, as
  // `count` calls of add_node, each followed by add_edge to the new node, would. `fill(place)`
  // is called once and must call place(k, value, source, edge) once for every k below `count`,
  // from any threads in any order: node k gets the k-th new index and its edge the k-th new
  // edge index. Returns the first new node's index.
  template <class Fill>
  NodeIndex add_nodes_with_edges(std::size_t count, Fill&& fill) {
    Store& s = write();
    assert(s.nodes.size() + count < kNoIndex && s.edges.size() + count < kNoIndex);
    const auto first = static_cast<NodeIndex>(s.nodes.size());
    const auto first_edge = static_cast<EdgeIndex>(s.edges.size());
    s.nodes.resize(s.nodes.size() + count);
    s.edges.resize(s.edges.size() + count, EdgeSlot{std::nullopt, kNoIndex, kNoIndex});
    // Each call writes only its own node's and its own edge's slot.
    auto place = [&s, first, first_edge](std::size_t k, N value, NodeIndex source, E edge) {
      const auto n = static_cast<NodeIndex>(first + k);
      const auto e = static_cast<EdgeIndex>(first_edge + k);
      NodeSlot& slot = s.nodes[n];
      slot.value.emplace(std::move(value));
      slot.in.push_back(e);
      s.edges[e] = EdgeSlot{std::move(edge), source, n};
    };
    fill(place);
    // The sources' lists take the new edges in index order, as one add_edge after another does.
    for (std::size_t k = 0; k < count; ++k) {
      const auto e = static_cast<EdgeIndex>(first_edge + k);
      assert(s.nodes[first + k].value && s.edges[e].value && contains_node(s.edges[e].source));
      s.nodes[s.edges[e].source].out.push_back(e);
    }
    s.node_count += count;
    s.edge_count += count;
    return first;
  }

  std::optional<N> remove_node(NodeIndex n) {
    if (!contains_node(n)) return std::nullopt;
    Store& s = write();
    // Copy: removing an edge edits these lists.
    std::vector<EdgeIndex> incident = s.nodes[n].out;
    incident.insert(incident.end(), s.nodes[n].in.begin(), s.nodes[n].in.end());
    for (EdgeIndex e : incident) remove_edge(e);
    std::optional<N> v = std::move(s.nodes[n].value);
    s.nodes[n].value.reset();
    --s.node_count;
    return v;
  }

  std::optional<E> remove_edge(EdgeIndex e) {
    if (!contains_edge(e)) return std::nullopt;
    Store& st = write();
    EdgeSlot& s = st.edges[e];
    auto drop = [e](std::vector<EdgeIndex>& v) { v.erase(std::find(v.begin(), v.end(), e)); };
    drop(st.nodes[s.source].out);
    drop(st.nodes[s.target].in);
    std::optional<E> v = std::move(s.value);
    s.value.reset();
    s.source = s.target = kNoIndex;
    --st.edge_count;
    return v;
  }

  bool contains_node(NodeIndex n) const {
    const Store& s = read();
    return n < s.nodes.size() && s.nodes[n].value.has_value();
  }
  bool contains_edge(EdgeIndex e) const {
    const Store& s = read();
    return e < s.edges.size() && s.edges[e].value.has_value();
  }

  std::size_t node_count() const { return read().node_count; }
  std::size_t edge_count() const { return read().edge_count; }
  // Slots including vacant ones; the bound for indices.
  std::size_t node_bound() const { return read().nodes.size(); }
  std::size_t edge_bound() const { return read().edges.size(); }

  N& operator[](NodeIndex n) { assert(contains_node(n)); return *write().nodes[n].value; }
  const N& operator[](NodeIndex n) const {
    assert(contains_node(n));
    return *read().nodes[n].value;
  }
  const N* node_weight(NodeIndex n) const {
    return contains_node(n) ? &*read().nodes[n].value : nullptr;
  }
  N* node_weight_mut(NodeIndex n) { return contains_node(n) ? &*write().nodes[n].value : nullptr; }
  const E& edge_weight(EdgeIndex e) const {
    assert(contains_edge(e));
    return *read().edges[e].value;
  }
  E& edge_weight_mut(EdgeIndex e) { assert(contains_edge(e)); return *write().edges[e].value; }
  std::pair<NodeIndex, NodeIndex> edge_endpoints(EdgeIndex e) const {
    assert(contains_edge(e));
    const EdgeSlot& s = read().edges[e];
    return {s.source, s.target};
  }

  // Occupied node indices in ascending order.
  std::vector<NodeIndex> node_indices() const {
    const Store& s = read();
    std::vector<NodeIndex> out;
    out.reserve(s.node_count);
    for (std::size_t i = 0; i < s.nodes.size(); ++i)
      if (s.nodes[i].value) out.push_back(static_cast<NodeIndex>(i));
    return out;
  }
  // Occupied edge indices in ascending order.
  std::vector<EdgeIndex> edge_indices() const {
    const Store& s = read();
    std::vector<EdgeIndex> out;
    out.reserve(s.edge_count);
    for (std::size_t i = 0; i < s.edges.size(); ++i)
      if (s.edges[i].value) out.push_back(static_cast<EdgeIndex>(i));
    return out;
  }
  template <class F>
  void for_each_edge(F&& f) const {
    const Store& s = read();
    for (std::size_t i = 0; i < s.edges.size(); ++i)
      if (s.edges[i].value)
        f(EdgeRef{static_cast<EdgeIndex>(i), s.edges[i].source, s.edges[i].target,
                  *s.edges[i].value});
  }

  // Edges leaving (Outgoing) or entering (Incoming) a node, in insertion order.
  const std::vector<EdgeIndex>& edges_directed(NodeIndex n, Dir d) const {
    assert(contains_node(n));
    return d == Dir::Outgoing ? read().nodes[n].out : read().nodes[n].in;
  }
  // Neighbours across those edges, in the same order (a neighbour joined twice appears twice).
  std::vector<NodeIndex> neighbors_directed(NodeIndex n, Dir d) const {
    const Store& s = read();
    std::vector<NodeIndex> out;
    for (EdgeIndex e : edges_directed(n, d))
      out.push_back(d == Dir::Outgoing ? s.edges[e].target : s.edges[e].source);
    return out;
  }
  std::size_t out_degree(NodeIndex n) const { return read().nodes[n].out.size(); }
  std::size_t in_degree(NodeIndex n) const { return read().nodes[n].in.size(); }

  std::optional<EdgeIndex> find_edge(NodeIndex a, NodeIndex b) const {
    const Store& s = read();
    for (EdgeIndex e : s.nodes[a].out)
      if (s.edges[e].target == b) return e;
    return std::nullopt;
  }

  // Kahn's algorithm: a topological order, or nullopt when the graph has a cycle. Iterative, so
  // a long chain cannot exhaust the stack. Ties are taken in ascending index order.
  std::optional<std::vector<NodeIndex>> toposort() const {
    const Store& s = read();
    std::vector<std::size_t> indeg(s.nodes.size(), 0);
    for (std::size_t i = 0; i < s.nodes.size(); ++i)
      if (s.nodes[i].value) indeg[i] = s.nodes[i].in.size();
    std::vector<NodeIndex> order;
    order.reserve(s.node_count);
    std::vector<NodeIndex> ready;
    for (std::size_t i = s.nodes.size(); i-- > 0;)
      if (s.nodes[i].value && indeg[i] == 0) ready.push_back(static_cast<NodeIndex>(i));
    while (!ready.empty()) {
      NodeIndex n = ready.back();
      ready.pop_back();
      order.push_back(n);
      for (EdgeIndex e : s.nodes[n].out) {
        NodeIndex t = s.edges[e].target;
        if (--indeg[t] == 0) ready.push_back(t);
      }
    }
    if (order.size() != s.node_count) return std::nullopt;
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
  struct Store {
    std::vector<NodeSlot> nodes;
    std::vector<EdgeSlot> edges;
    std::size_t node_count = 0;
    std::size_t edge_count = 0;
  };

  // A default-constructed or moved-from graph holds no store and reads as empty.
  const Store& read() const {
    static const Store empty;
    return store_ ? *store_ : empty;
  }
  Store& write() {
    if (!store_) {
      store_ = std::make_shared<Store>();
    } else if (store_.use_count() > 1) {
      store_ = std::make_shared<Store>(*store_);
    } else {
      // The last other owner may have let go on another thread: its reads come before our writes.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *store_;
  }

  std::shared_ptr<Store> store_;
};

}  // namespace tovek_core::graph
