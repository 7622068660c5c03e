#include <gtest/gtest.h>

#include <limits>

#include "graphs.h"
#include "tovek_core/render/layout.h"

using namespace tovek_core;
using namespace tovek_core::render;
using namespace render2_fixtures;
using graph::NodeIndex;

namespace {

using Layers = std::vector<std::vector<NodeIndex>>;

// Every present node has exactly the position its layer list gives it.
void expect_consistent(const graph::LineageGraph& g, const Layout& l) {
  std::size_t placed = 0;
  std::size_t widest = 0;
  for (std::size_t i = 0; i < l.layers.size(); ++i) {
    EXPECT_FALSE(l.layers[i].empty()) << "layer " << i;
    widest = std::max(widest, l.layers[i].size());
    for (std::size_t j = 0; j < l.layers[i].size(); ++j) {
      auto p = l.position_of(l.layers[i][j]);
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ(*p, (LayoutPosition{i, j}));
      ++placed;
    }
  }
  EXPECT_EQ(placed, g.node_count());
  EXPECT_EQ(l.num_layers, l.layers.size());
  EXPECT_EQ(l.max_width, widest);
  for (NodeIndex n = 0; n < g.node_bound(); ++n) EXPECT_EQ(l.position_of(n).has_value(), g.contains_node(n));
}

std::size_t index_in(const std::vector<NodeIndex>& v, NodeIndex n) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), n) - v.begin());
}

}  // namespace

TEST(Layout, SmallShapes) {
  {
    graph::LineageGraph g;
    Layout l = sugiyama_layout(g);
    EXPECT_TRUE(l.layers.empty());
    EXPECT_EQ(l.num_layers, 0u);
    EXPECT_EQ(l.max_width, 0u);
  }
  {
    graph::LineageGraph g;
    models(g, {"c", "a", "b"});
    Layout l = sugiyama_layout(g);
    EXPECT_EQ(l.layers, (Layers{{0, 1, 2}}));
    EXPECT_EQ(l.max_width, 3u);
    expect_consistent(g, l);
  }
  {
    graph::LineageGraph g = chain();
    Layout l = sugiyama_layout(g);
    EXPECT_EQ(l.layers, (Layers{{0}, {1}, {2}}));
    expect_consistent(g, l);
  }
  {
    // Predecessors in layers 0 and 2 put a node in layer 3, parallel edges included.
    graph::LineageGraph g;
    auto n = models(g, {"a", "b", "c", "d"});
    ref(g, n[0], n[1]);
    ref(g, n[1], n[2]);
    ref(g, n[0], n[3]);
    ref(g, n[2], n[3]);
    ref(g, n[2], n[3]);
    Layout l = sugiyama_layout(g);
    EXPECT_EQ(l.position_of(n[3])->layer, 3u);
    expect_consistent(g, l);
  }
}

TEST(Layout, SweepsUntangleTwoLayers) {
  // d comes before c exactly when a comes before b, whatever the index order.
  for (bool swap : {false, true}) {
    graph::LineageGraph g;
    auto n = models(g, {"a", "b", "c", "d"});
    ref(g, n[swap ? 1 : 0], n[3]);
    ref(g, n[swap ? 0 : 1], n[2]);
    Layout l = sugiyama_layout(g);
    ASSERT_EQ(l.num_layers, 2u);
    bool a_first = index_in(l.layers[0], n[0]) < index_in(l.layers[0], n[1]);
    bool d_first = index_in(l.layers[1], n[3]) < index_in(l.layers[1], n[2]);
    EXPECT_EQ(a_first, !swap ? d_first : !d_first) << swap;
    expect_consistent(g, l);
  }
}

TEST(Layout, NodesWithoutSuccessorInNextLayerGoLast) {
  // Layer 0: x (only a two-layer skip), p, y (no successor at all), q; p and q feed layer 1.
  graph::LineageGraph g;
  auto n = models(g, {"x", "p", "y", "q", "m1", "m2", "z"});
  ref(g, n[1], n[4]);
  ref(g, n[3], n[5]);
  ref(g, n[4], n[6]);
  ref(g, n[0], n[6]);  // skips layer 1: no pull on x in the sweeps between layers 0 and 1
  Layout l = sugiyama_layout(g);
  ASSERT_EQ(l.num_layers, 3u);
  const auto& top = l.layers[0];
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(std::vector<NodeIndex>(top.begin() + 2, top.end()), (std::vector<NodeIndex>{n[0], n[2]}));
  expect_consistent(g, l);
}

TEST(Layout, CycleGivesOneLayerPerNodeInIndexOrder) {
  graph::LineageGraph g = cycle();  // has a hole at index 1
  Layout l = sugiyama_layout(g);
  EXPECT_EQ(l.layers, (Layers{{0}, {2}, {3}, {4}}));
  EXPECT_EQ(l.max_width, 1u);
  expect_consistent(g, l);

  graph::LineageGraph self;
  auto n = models(self, {"a", "b"});
  ref(self, n[0], n[1]);
  ref(self, n[1], n[1]);
  EXPECT_EQ(sugiyama_layout(self).layers, (Layers{{0}, {1}}));
}

TEST(Layout, HolesAreSkipped) {
  graph::LineageGraph g;
  auto n = models(g, {"a", "gone", "b", "c"});
  ref(g, n[0], n[2]);
  ref(g, n[1], n[3]);
  g.remove_node(n[1]);
  Layout l = sugiyama_layout(g);
  EXPECT_EQ(l.layers, (Layers{{0, 3}, {2}}));
  expect_consistent(g, l);
}

TEST(Layout, SortByBarycenter) {
  // fixed = [f0, f1, f2]; u has f2 twice and f0 once (mean 4/3), v has f1 (1), w and x none.
  graph::LineageGraph g;
  auto n = models(g, {"f0", "f1", "f2", "w", "u", "x", "v", "outside"});
  ref(g, n[2], n[4]);
  ref(g, n[2], n[4]);
  ref(g, n[0], n[4]);
  ref(g, n[1], n[6]);
  ref(g, n[7], n[3]);  // a predecessor that is not in fixed does not count
  std::vector<NodeIndex> layer{n[3], n[4], n[5], n[6]};
  sort_by_barycenter(g, layer, {n[0], n[1], n[2]}, graph::Dir::Incoming);
  EXPECT_EQ(layer, (std::vector<NodeIndex>{n[6], n[4], n[3], n[5]}));

  // Successor direction: f-nodes ordered by their targets' positions.
  std::vector<NodeIndex> fixed{n[6], n[4]};
  std::vector<NodeIndex> upper{n[0], n[1], n[2]};
  sort_by_barycenter(g, upper, fixed, graph::Dir::Outgoing);
  EXPECT_EQ(upper, (std::vector<NodeIndex>{n[1], n[0], n[2]}));
}

TEST(Layout, LongChainAndWideGraphAreIterative) {
  // Deep enough that a recursive layering or sweep would exhaust the stack.
  graph::LineageGraph g;
  constexpr NodeIndex kDepth = 200000;
  for (NodeIndex i = 0; i < kDepth; ++i) g.add_node(node("model.n" + std::to_string(i), "n"));
  for (NodeIndex i = 0; i + 1 < kDepth; ++i) ref(g, i, i + 1);
  Layout l = sugiyama_layout(g);
  EXPECT_EQ(l.num_layers, kDepth);
  EXPECT_EQ(l.position_of(kDepth - 1)->layer, kDepth - 1);
}
