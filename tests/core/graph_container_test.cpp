/*
 * Pins the 64-bit FNV-1a hash, the StableGraph container and the serial names of node and edge
 * kinds. The graph tests rest on one rule: an index is a slot number that keeps its meaning, so
 * removal leaves a hole and new items go after the last slot. Bulk insertion and copying are both
 * checked against graphs built or left alone in the plain way.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tovek_core/fnv.h"
#include "tovek_core/graph/types.h"

using namespace tovek_core::graph;

TEST(Fnv1a64, KnownVectors) {
  EXPECT_EQ(tovek_core::fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(tovek_core::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(tovek_core::fnv1a64("foobar"), 0x85944171f73967e8ULL);
  // Hashing can go on from a finished value, so a text hashed in pieces gives the same result as
  // the joined text.
  EXPECT_EQ(tovek_core::fnv1a64_update(tovek_core::fnv1a64("foo"), "bar"),
            tovek_core::fnv1a64("foobar"));
}

TEST(StableGraph, VacantSlotsKeepIndices) {
  StableGraph<int, char> g;
  NodeIndex a = g.add_node(1), b = g.add_node(2), c = g.add_node(3);
  EdgeIndex ab = g.add_edge(a, b, 'x');
  EdgeIndex bc = g.add_edge(b, c, 'y');
  EdgeIndex ab2 = g.add_edge(a, b, 'z');  // parallel edges are kept
  // Neighbours are listed once per edge, so the two parallel edges give b twice.
  EXPECT_EQ(g.neighbors_directed(a, Dir::Outgoing), (std::vector<NodeIndex>{b, b}));
  // Takes all three edges along, those coming into b and the one going out.
  g.remove_node(b);
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_FALSE(g.contains_node(b));
  EXPECT_FALSE(g.contains_edge(ab) || g.contains_edge(bc) || g.contains_edge(ab2));
  EXPECT_EQ(g[c], 3);
  EXPECT_EQ(g.node_indices(), (std::vector<NodeIndex>{a, c}));
  // The bound counts slots, holes included: 3 here against a node count of 2. An array indexed by
  // node needs this size, not the count.
  EXPECT_EQ(g.node_bound(), 3u);
  // Slot 1 is free, yet the new node gets 3, so the old index of b does not come to mean another
  // node.
  NodeIndex d = g.add_node(4);
  EXPECT_EQ(d, 3u);
  g.add_vacant_edge_slot();
  EdgeIndex cd = g.add_edge(c, d, 'w');
  // Edges 0 to 2 were removed but keep their slots, and the vacant slot took 3.
  EXPECT_EQ(cd, 4u);
  EXPECT_EQ(g.edge_indices(), (std::vector<EdgeIndex>{cd}));
}

// Nodes added in bulk, placed in any order, give the graph one add_node and add_edge after
// another give: the same indices, weights and adjacency lists; a copy taken before is untouched.
TEST(StableGraph, BulkNodesWithEdgesMatchOneByOne) {
  auto base = [] {
    StableGraph<std::string, int> g;
    NodeIndex a = g.add_node("a"), b = g.add_node("b");
    g.add_edge(a, b, 1);
    return g;
  };
  StableGraph<std::string, int> bulk = base();
  const StableGraph<std::string, int> before = bulk;
  // Entry k is the existing node that gets an edge to new node k. Both sources recur, so each has
  // several new edges whose order in its adjacency list can be compared.
  const std::vector<NodeIndex> old_sources = {0, 1, 0, 0, 1, 1, 0};
  StableGraph<std::string, int> expected = base();
  expected.add_node("m0");
  expected.add_node("m1");
  for (std::size_t k = 0; k < old_sources.size(); ++k) {
    NodeIndex n = expected.add_node("n" + std::to_string(k));
    expected.add_edge(old_sources[k], n, static_cast<int>(10 + k));
  }
  // Nodes alone in bulk come first here, as add_node after add_node would add them.
  EXPECT_EQ(bulk.add_nodes(2, [](auto& place) {
              place(1, "m1");
              place(0, "m0");
            }),
            2u);
  NodeIndex first = bulk.add_nodes_with_edges(old_sources.size(), [&](auto& place) {
    // The test comes before the decrement, so the unsigned k runs from 6 down to 0 and the loop
    // ends without using a wrapped value.
    for (std::size_t k = old_sources.size(); k-- > 0;)  // backwards: order is free
      place(k, "n" + std::to_string(k), old_sources[k], static_cast<int>(10 + k));
  });
  // The base graph holds nodes 0 and 1 and the first bulk call added 2 and 3.
  EXPECT_EQ(first, 4u);
  EXPECT_EQ(bulk.node_count(), expected.node_count());
  EXPECT_EQ(bulk.edge_count(), expected.edge_count());
  for (NodeIndex n : expected.node_indices()) {
    EXPECT_EQ(bulk[n], expected[n]);
    EXPECT_EQ(bulk.edges_directed(n, Dir::Outgoing), expected.edges_directed(n, Dir::Outgoing));
    EXPECT_EQ(bulk.edges_directed(n, Dir::Incoming), expected.edges_directed(n, Dir::Incoming));
  }
  EXPECT_EQ(bulk.edge_indices(), expected.edge_indices());
  bulk.for_each_edge([&](auto e) {
    // Edge 0 belongs to the base graph, and its target 1 less 4 would wrap round. For the others,
    // target minus 4 is k: target 6 gives k 2, so weight 12 and source 0.
    if (e.index == 0) return;
    EXPECT_EQ(e.weight, static_cast<int>(10 + e.target - 4));
    EXPECT_EQ(e.source, old_sources[e.target - 4]);
  });
  EXPECT_EQ(before.node_count(), 2u);
  EXPECT_EQ(before.edge_count(), 1u);
  EXPECT_EQ(before.edges_directed(0, Dir::Outgoing), (std::vector<EdgeIndex>{0}));
}

// Copies share their slots until one changes; every way of changing a copy must leave the
// other as it was, and a moved-from graph must read as empty and take new nodes.
TEST(StableGraph, CopiesAreIndependentValues) {
  StableGraph<std::string, int> g;
  NodeIndex a = g.add_node("a"), b = g.add_node("b");
  g.add_edge(a, b, 1);
  const StableGraph<std::string, int> original = g;
  const auto unchanged = [&] {
    EXPECT_EQ(original.node_count(), 2u);
    EXPECT_EQ(original.edge_count(), 1u);
    EXPECT_EQ(original[a], "a");
    EXPECT_EQ(original.edges_directed(a, Dir::Outgoing), (std::vector<EdgeIndex>{0}));
  };
  // The lambdas capture nothing, so they convert to plain function pointers, and the pointer type
  // settles what auto stands for.
  const std::pair<const char*, void (*)(StableGraph<std::string, int>&)> changes[] = {
      {"add_node", [](auto& c) { c.add_node("c"); }},
      {"add_edge", [](auto& c) { c.add_edge(1, 0, 2); }},
      {"operator[]", [](auto& c) { c[0] = "changed"; }},
      {"node_weight_mut", [](auto& c) { *c.node_weight_mut(0) = "changed"; }},
      {"edge_weight_mut", [](auto& c) { c.edge_weight_mut(0) = 9; }},
      {"remove_node", [](auto& c) { c.remove_node(0); }},
      {"remove_edge", [](auto& c) { c.remove_edge(0); }},
      {"vacant slots", [](auto& c) { c.add_vacant_node_slot(); c.add_vacant_edge_slot(); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Every change needs a fresh copy: removing node 0 also removes edge 0, which a later entry
    // removes by itself.
    StableGraph<std::string, int> copy = original;
    change(copy);
    unchanged();
  }
  // Changing the original after copying leaves the copy alone too.
  StableGraph<std::string, int> copy = g;
  g[a] = "z";
  EXPECT_EQ(copy[a], "a");
  StableGraph<std::string, int> moved = std::move(copy);
  EXPECT_EQ(moved[a], "a");
  EXPECT_EQ(copy.node_count(), 0u);  // NOLINT(bugprone-use-after-move): moved-from reads empty
  EXPECT_FALSE(copy.contains_node(a));
  // The moved-from graph numbers from 0 again, and the count below shows that the new node did not
  // reach the graph it was moved into.
  EXPECT_EQ(copy.add_node("fresh"), 0u);
  EXPECT_EQ(moved.node_count(), 2u);
}

TEST(StableGraph, CycleDetectionIsIterative) {
  StableGraph<int, int> g;
  // Long enough that a walk recursing once per node would risk running out of stack.
  constexpr int kChain = 200000;
  NodeIndex prev = g.add_node(0);
  for (int i = 1; i < kChain; ++i) {
    NodeIndex n = g.add_node(i);
    g.add_edge(prev, n, 0);
    prev = n;
  }
  auto order = g.toposort();
  // Must stop the test on failure, since the order is dereferenced next. A chain has just one
  // topological order, so its first and last nodes are known.
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(order->front(), 0u);
  EXPECT_EQ(order->back(), prev);
  // Joins the last node back to the first, so the only cycle runs through the whole chain.
  g.add_edge(prev, 0, 0);
  EXPECT_TRUE(g.is_cyclic());
}

TEST(GraphTypes, KindNamesRoundTrip) {
  // Casting each number below the count to a kind relies on the enumerators running from 0 without
  // gaps.
  for (std::size_t i = 0; i < kNodeTypeCount; ++i) {
    auto t = static_cast<NodeType>(i);
    EXPECT_EQ(node_type_from_serial_name(node_type_serial_name(t)), t);
  }
  EXPECT_EQ(node_type_serial_name(NodeType::SemanticModel), "SemanticModel");
  // An unknown spelling gives no value rather than some default kind.
  EXPECT_FALSE(node_type_from_serial_name("model").has_value());
  EXPECT_EQ(edge_type_from_serial_name("Exposure"), EdgeType::Exposure);
  EXPECT_LT(EdgeType::Ref, EdgeType::Exposure);
}
