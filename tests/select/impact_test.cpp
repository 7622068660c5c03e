// Downstream impact: severities, counts, sort orders and exposure paths.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <random>
#include <set>

#include "tests/select/fixture.h"
#include "tovek_core/graph/impact.h"

using namespace select_test;
using namespace tovek_core::graph::impact;
using Labels = std::vector<std::string>;

namespace {

// Checks what compute_impact reports for the nodes downstream of a start node: severity, distance,
// counts, sort order and the paths to exposures. Most tests build a graph, get its report through
// impact_of and compare the nodes as Row values made by rows_of. The path search is tested by
// hand-made graphs around the limit of ten paths per exposure, by a graph with far too many paths
// to enumerate, and by random graphs checked against reference_paths. That reference has to keep
// the same visiting order as the real search, since the order decides which ten paths survive.
ImpactReport impact_of(const LineageGraph& g, NodeIndex n) {
  auto r = compute_impact(g, n);
  // A fatal ASSERT cannot be used in a function that returns a value, so a missing report is
  // recorded as a failure and the caller goes on with an empty one.
  EXPECT_TRUE(r.has_value());
  return r ? *r : ImpactReport{};
}

// The part of an impacted node that the order and severity tests compare. Printing goes through
// severity_name, so a failed comparison reads like "orders/high/1" rather than raw bytes.
struct Row {
  std::string label;
  Severity severity;
  std::uint64_t distance;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.label << "/" << severity_name(r.severity) << "/" << r.distance;
  }
};

// Keeps the report's own order, so comparing the rows checks the sorting as well as the contents.
std::vector<Row> rows_of(const ImpactReport& r) {
  std::vector<Row> out;
  for (const auto& n : r.impacted_nodes) out.push_back({n.label, n.severity, n.distance});
  return out;
}

// The path search exactly as a stack of partial paths, unpruned: the reference the pruned
// search must agree with on graphs small enough to enumerate.
std::vector<ExposurePath> reference_paths(const LineageGraph& g, NodeIndex root,
                                          const std::vector<NodeIndex>& exposures, bool& truncated) {
  // Paths recorded so far for each exposure; indexing with a new node starts it at zero.
  std::map<NodeIndex, std::size_t> counts;
  std::set<NodeIndex> xs(exposures.begin(), exposures.end());
  // Each entry is a whole path from the root, so no separate visited set is needed, at the cost of
  // copying the path for each step.
  std::vector<std::vector<NodeIndex>> stack{{root}};
  std::vector<ExposurePath> out;
  while (!stack.empty()) {
    // The search ends early only when every exposure has ten paths. With no exposures this holds
    // at once, and the result is empty and not truncated.
    bool all = true;
    for (NodeIndex x : xs) all = all && counts[x] >= 10;
    if (all) break;
    std::vector<NodeIndex> p = std::move(stack.back());
    stack.pop_back();
    NodeIndex n = p.back();
    // A path ends at the first exposure it meets. The continue below also applies once that
    // exposure is full, so the search never goes through an exposure to reach another one.
    if (xs.count(n)) {
      // The tenth path is recorded at a count of 9; later ones are dropped.
      if (counts[n] <= 9) {
        ++counts[n];
        ExposurePath ep{g[n].label, {}};
        for (NodeIndex k : p) ep.path.push_back(g[k].label);
        out.push_back(ep);
      }
      continue;
    }
    for (NodeIndex t : g.neighbors_directed(n, Dir::Outgoing)) {
      // Skipping nodes already on this path keeps paths simple and makes the search end on cyclic
      // graphs. The check is per path, so a node may still occur in several different paths.
      if (std::find(p.begin(), p.end(), t) != p.end()) continue;
      auto q = p;
      q.push_back(t);
      // Neighbours are pushed in edge order and popped from the back, so the last outgoing edge is
      // followed first. Parallel edges push the same path twice, and both copies count towards the
      // ten.
      stack.push_back(std::move(q));
    }
  }
  truncated = false;
  // The flag means that some exposure reached ten paths, so exactly ten also sets it.
  for (auto& [x, c] : counts) truncated = truncated || c >= 10;
  // Sorting comes after the cut: it orders the paths that were kept but has no say in which ones
  // those are.
  std::stable_sort(out.begin(), out.end(), [](const ExposurePath& a, const ExposurePath& b) {
    return a.exposure != b.exposure ? a.exposure < b.exposure : a.path < b.path;
  });
  return out;
}

}  // namespace

TEST(Impact, ShopReport) {
  const LineageGraph g = shop_graph();
  ImpactReport r = impact_of(g, kStgOrders);
  EXPECT_EQ(r.source_model, "stg_orders");
  EXPECT_EQ(r.overall_severity, Severity::Critical);
  // The two models are orders and revenue. The snapshot orders_history is listed among the
  // impacted nodes but is in none of the three counts.
  EXPECT_EQ(r.affected_models, 2u);
  EXPECT_EQ(r.affected_tests, 1u);
  EXPECT_EQ(r.affected_exposures, 1u);
  // More severe nodes come first and nearer ones come first within a severity, so orders at 1
  // precedes revenue at 2. dashboard is at 2 through the direct edge from orders, not 3 through
  // revenue.
  EXPECT_EQ(rows_of(r), (std::vector<Row>{{"dashboard", Severity::Critical, 2},
                                          {"orders", Severity::High, 1},
                                          {"revenue", Severity::High, 2},
                                          {"orders_history", Severity::Medium, 2},
                                          {"not_null_orders_id", Severity::Low, 2}}));
  // Both paths share their first two labels, so the third decides the order: "dashboard" sorts
  // before "revenue".
  EXPECT_EQ(r.exposure_paths,
            (std::vector<ExposurePath>{{"dashboard", {"stg_orders", "orders", "dashboard"}},
                                       {"dashboard", {"stg_orders", "orders", "revenue", "dashboard"}}}));
  EXPECT_FALSE(r.exposure_paths_truncated);

  const ImpactedNode& orders = r.impacted_nodes[1];
  EXPECT_EQ(orders.unique_id, "model.shop.orders");
  EXPECT_EQ(orders.node_type, "model");
  EXPECT_EQ(orders.file_path, std::optional<std::string>("models/marts/orders.sql"));
  // The impact computation reads no SQL, so this field is still empty here.
  EXPECT_FALSE(orders.sql_content);
  EXPECT_EQ(r.impacted_nodes[4].node_type, "test");
  EXPECT_FALSE(r.impacted_nodes[4].file_path);

  // A leaf: empty lists, zero counts, Low.
  ImpactReport leaf = impact_of(g, kDashboard);
  EXPECT_EQ(leaf.source_model, "dashboard");
  EXPECT_EQ(leaf.overall_severity, Severity::Low);
  EXPECT_TRUE(leaf.impacted_nodes.empty() && leaf.exposure_paths.empty());
  EXPECT_EQ(leaf.affected_models + leaf.affected_tests + leaf.affected_exposures, 0u);
  EXPECT_FALSE(leaf.exposure_paths_truncated);

  // The shop graph has indices 0 to 10, so 99 names no node and there is no report.
  EXPECT_FALSE(compute_impact(g, 99).has_value());
}

TEST(Impact, Severities) {
  struct Case {
    NodeSpec node;
    Severity severity;
  };
  // The cases pin down that both rules for models are case-sensitive: "Table" does not count as a
  // table, and MARTS in the path does not raise the severity. The path rule also matches inside a
  // longer word, as in smart_x.sql. Neither rule applies to other types: a test under marts stays
  // Low and a snapshot with materialization "table" stays Medium.
  const Case cases[] = {
      {{"model.stg_a", "stg_a", NodeType::Model, "models/staging/stg_a.sql", {}, "view"}, Severity::Medium},
      {{"model.t", "t", NodeType::Model, "", {}, "table"}, Severity::High},
      {{"model.i", "i", NodeType::Model, "", {}, "incremental"}, Severity::High},
      {{"model.tc", "tc", NodeType::Model, "", {}, "Table"}, Severity::Medium},
      {{"model.tcm", "tcm", NodeType::Model, "models/marts/tcm.sql", {}, "Table"}, Severity::High},
      {{"model.m", "m", NodeType::Model, "models/marts/m.sql", {}, "view"}, Severity::High},
      {{"model.sm", "sm", NodeType::Model, "models/smart_x.sql"}, Severity::High},
      {{"model.MART", "MART", NodeType::Model, "models/MARTS/x.sql"}, Severity::Medium},
      {{"model.bare", "bare"}, Severity::Medium},
      {{"test.x", "x", NodeType::Test, "models/marts/x.sql"}, Severity::Low},
      {{"snapshot.s", "s", NodeType::Snapshot, "", {}, "table"}, Severity::Medium},
      {{"seed.sd", "sd", NodeType::Seed}, Severity::Medium},
      {{"exposure.e", "e", NodeType::Exposure}, Severity::Critical},
      {{"metric.mt", "mt", NodeType::Metric}, Severity::Medium},
      {{"semantic_model.smd", "smd", NodeType::SemanticModel}, Severity::Medium},
      {{"saved_query.q", "q", NodeType::SavedQuery}, Severity::Medium},
      {{"model.ph", "ph", NodeType::Phantom}, Severity::Medium},
      {{"source.a.b", "src2", NodeType::Source}, Severity::Medium},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node.unique_id);
    // A fresh graph with one edge makes the node under test the only impacted one, so the overall
    // severity must equal its own.
    LineageGraph g;
    g.add_node(make_node({"source.raw.a", "a", NodeType::Source}));
    g.add_node(make_node(c.node));
    g.add_edge(0, 1, EdgeData{});
    ImpactReport r = impact_of(g, 0);
    ASSERT_EQ(r.impacted_nodes.size(), 1u);
    EXPECT_EQ(r.impacted_nodes[0].severity, c.severity);
    EXPECT_EQ(r.impacted_nodes[0].distance, 1u);
    EXPECT_EQ(r.overall_severity, c.severity);
    // Counting goes by node type, not by the id: the phantom "model.ph" adds nothing to
    // affected_models.
    EXPECT_EQ(r.affected_models, c.node.type == NodeType::Model ? 1u : 0u);
    EXPECT_EQ(r.affected_tests, c.node.type == NodeType::Test ? 1u : 0u);
    EXPECT_EQ(r.affected_exposures, c.node.type == NodeType::Exposure ? 1u : 0u);
    EXPECT_EQ(r.exposure_paths.size(), c.node.type == NodeType::Exposure ? 1u : 0u);
  }
}

TEST(Impact, DiamondListsEachNodeOnceAtItsShortestDistance) {
  // a -> b, a -> c, b -> d, c -> d, d -> e (exposure); the walk goes on past tests and exposures.
  LineageGraph g = labelled_graph({"a", "c", "b", "d"}, {{0, 2}, {0, 1}, {2, 3}, {1, 3}});
  // labelled_graph used indices 0 to 3, so e becomes 4 and after becomes 5 in the edges below.
  g.add_node(make_node({"exposure.e", "e", NodeType::Exposure}));
  g.add_node(make_node({"model.after", "after"}));
  g.add_edge(3, 4, EdgeData{EdgeType::Exposure, {}});
  g.add_edge(4, 5, EdgeData{});
  ImpactReport r = impact_of(g, 0);
  // c has a lower index than b, but the edge to b was added first; b before c therefore shows
  // discovery order and not index order. d is reached through both b and c and is listed once, at
  // distance 2.
  EXPECT_EQ(rows_of(r), (std::vector<Row>{{"e", Severity::Critical, 3},
                                          {"b", Severity::Medium, 1},
                                          {"c", Severity::Medium, 1},  // equal keys: discovery order
                                          {"d", Severity::Medium, 2},
                                          {"after", Severity::Medium, 4}}));
  // Both ways through the diamond are listed although d appears only once among the nodes. No path
  // goes on to after, because paths stop at the exposure.
  EXPECT_EQ(r.exposure_paths, (std::vector<ExposurePath>{{"e", {"a", "b", "d", "e"}}, {"e", {"a", "c", "d", "e"}}}));
}

TEST(Impact, TenPathLimit) {
  // root -> m00..m{k-1} -> x: k distinct paths.
  for (int k : {9, 10, 12}) {
    SCOPED_TRACE(k);
    LineageGraph g;
    g.add_node(make_node({"model.root", "root"}));
    NodeIndex x = g.add_node(make_node({"exposure.x", "x", NodeType::Exposure}));
    for (int i = 0; i < k; ++i) {
      // The two-digit number makes label order equal to insertion order, so the first and last
      // sorted paths can be named below.
      NodeIndex m = g.add_node(make_node({fmt::format("model.m{:02}", i), fmt::format("m{:02}", i)}));
      g.add_edge(0, m, EdgeData{});
      g.add_edge(m, x, EdgeData{});
    }
    ImpactReport r = impact_of(g, 0);
    // Nine paths stay below the limit. Ten already set the flag, although all ten are listed.
    EXPECT_EQ(r.exposure_paths_truncated, k >= 10);
    ASSERT_EQ(r.exposure_paths.size(), static_cast<std::size_t>(std::min(k, 10)));
    // The last pushed partial path is taken first: with twelve the two first middles are left out.
    EXPECT_EQ(r.exposure_paths.front().path, (Labels{"root", k == 12 ? "m02" : "m00", "x"}));
    EXPECT_EQ(r.exposure_paths.back().path, (Labels{"root", fmt::format("m{:02}", k - 1), "x"}));
  }
}

TEST(Impact, PathsOfTheExposureSortingFirstComeFirst) {
  LineageGraph g;
  g.add_node(make_node({"model.root", "root"}));
  g.add_node(make_node({"exposure.zed", "zed", NodeType::Exposure}));
  g.add_node(make_node({"model.mid", "mid"}));
  g.add_node(make_node({"exposure.alpha", "alpha", NodeType::Exposure}));
  g.add_edge(0, 1, EdgeData{});
  g.add_edge(0, 2, EdgeData{});
  g.add_edge(2, 3, EdgeData{});
  g.add_edge(2, 1, EdgeData{});
  ImpactReport r = impact_of(g, 0);
  // alpha comes first although zed has the lower index and is one step from the root. Within zed,
  // "mid" sorts before "zed", so the longer path comes before the shorter one.
  EXPECT_EQ(r.exposure_paths, (std::vector<ExposurePath>{{"alpha", {"root", "mid", "alpha"}},
                                                         {"zed", {"root", "mid", "zed"}},
                                                         {"zed", {"root", "zed"}}}));
  // Exposures are counted as nodes: two of them, even though there are three paths.
  EXPECT_EQ(r.affected_exposures, 2u);
}

// Sixty stacked diamonds hold 2^60 paths. One exposure at their end fills its ten paths at once;
// another hangs off the root with a single path, so not every exposure ever fills up and the
// search only ends because it stops entering nodes that can reach no exposure still short of
// paths.
TEST(Impact, DiamondStackDoesNotExplode) {
  LineageGraph g;
  NodeIndex prev = g.add_node(make_node({"model.root", "root"}));
  NodeIndex root = prev;
  for (int i = 0; i < 60; ++i) {
    NodeIndex l = g.add_node(make_node({fmt::format("model.l{}", i), fmt::format("l{}", i)}));
    NodeIndex r = g.add_node(make_node({fmt::format("model.r{}", i), fmt::format("r{}", i)}));
    NodeIndex j = g.add_node(make_node({fmt::format("model.j{}", i), fmt::format("j{}", i)}));
    g.add_edge(prev, l, EdgeData{});
    g.add_edge(prev, r, EdgeData{});
    g.add_edge(l, j, EdgeData{});
    g.add_edge(r, j, EdgeData{});
    // The join of this diamond is the top of the next one, so each round doubles the number of
    // paths.
    prev = j;
  }
  NodeIndex far = g.add_node(make_node({"exposure.far", "far", NodeType::Exposure}));
  g.add_edge(prev, far, EdgeData{});
  NodeIndex near = g.add_node(make_node({"exposure.near", "near", NodeType::Exposure}));
  g.add_edge(root, near, EdgeData{});
  // And a dead end of diamonds that reaches no exposure at all.
  prev = root;
  // These edges leave the root last, and the search takes the last edge first. Without pruning it
  // would walk the 2^60 ways through this part before it recorded a single path.
  for (int i = 0; i < 60; ++i) {
    NodeIndex l = g.add_node(make_node({fmt::format("model.dl{}", i), fmt::format("dl{}", i)}));
    NodeIndex r = g.add_node(make_node({fmt::format("model.dr{}", i), fmt::format("dr{}", i)}));
    NodeIndex j = g.add_node(make_node({fmt::format("model.dj{}", i), fmt::format("dj{}", i)}));
    g.add_edge(prev, l, EdgeData{});
    g.add_edge(prev, r, EdgeData{});
    g.add_edge(l, j, EdgeData{});
    g.add_edge(r, j, EdgeData{});
    prev = j;
  }
  ImpactReport r = impact_of(g, root);
  // Ten paths to far, where the limit cuts off the rest, plus the only path to near.
  ASSERT_EQ(r.exposure_paths.size(), 11u);
  EXPECT_TRUE(r.exposure_paths_truncated);
  EXPECT_EQ(r.exposure_paths.back().path, (Labels{"root", "near"}));
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(r.exposure_paths[i].exposure, "far");
    // The root and far, plus two nodes for each of the 60 diamonds: one side and the join.
    EXPECT_EQ(r.exposure_paths[i].path.size(), 2u + 60 * 2);
  }
  // far and near, plus three nodes for each of the 120 diamonds. Pruning limits only the path
  // search, so the dead-end nodes are still reported as impacted.
  EXPECT_EQ(r.impacted_nodes.size(), 2u + 60 * 6);
}

// The pruned search records the same paths as the plain enumeration, on random small graphs with
// parallel edges, several exposures and, in half of them, cycles.
TEST(Impact, PrunedSearchAgreesWithPlainEnumeration) {
  int with_paths = 0, truncated_cases = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    // The standard fixes the output of mt19937 for a given seed, and plain remainders keep
    // library-specific distributions out of it, so a failing seed can be run again to get the same
    // graph.
    std::mt19937 rng(seed);
    // Between 5 and 13 nodes, small enough for the unpruned reference to enumerate.
    const int n = 5 + static_cast<int>(rng() % 9);
    const bool cyclic = seed % 2 == 0;
    LineageGraph g;
    for (int i = 0; i < n; ++i) {
      // Node 0 is the start of the search and is never an exposure; each later node is one with a
      // chance of about one in four.
      const bool exposure = i > 0 && rng() % 4 == 0;
      g.add_node(make_node({fmt::format("n.{}", i), fmt::format("n{:02}", i),
                            exposure ? NodeType::Exposure : NodeType::Model}));
    }
    // From 2n to 4n - 1 draws, so 10 to 19 for five nodes. Self-edges are skipped below, so the
    // graph may end up with fewer edges.
    const int edges = n * 2 + static_cast<int>(rng() % static_cast<unsigned>(n * 2));
    for (int e = 0; e < edges; ++e) {
      int a = static_cast<int>(rng() % static_cast<unsigned>(n));
      int b = static_cast<int>(rng() % static_cast<unsigned>(n));
      if (a == b) continue;
      // In the acyclic half each edge is turned to run from the lower to the higher index, which
      // rules out cycles.
      if (!cyclic && a > b) std::swap(a, b);
      g.add_edge(static_cast<NodeIndex>(a), static_cast<NodeIndex>(b), EdgeData{});
    }
    ImpactReport r = impact_of(g, 0);
    // The exposures come from the report itself, so only those reachable from node 0 are passed
    // on. Their indices are read back from the ids: "n.7" without its first two characters gives
    // 7.
    std::vector<NodeIndex> xs;
    for (const auto& item : r.impacted_nodes)
      if (item.node_type == "exposure") xs.push_back(static_cast<NodeIndex>(std::stoi(item.unique_id.substr(2))));
    bool truncated = false;
    auto expected = xs.empty() ? std::vector<ExposurePath>{} : reference_paths(g, 0, xs, truncated);
    // Equal lists mean that pruning neither lost a path nor changed which ten were kept for a full
    // exposure.
    EXPECT_EQ(r.exposure_paths, expected);
    EXPECT_EQ(r.exposure_paths_truncated, truncated);
    with_paths += !expected.empty();
    truncated_cases += truncated;
  }
  // The generator must reach both interesting cases.
  EXPECT_GT(with_paths, 100);
  EXPECT_GT(truncated_cases, 20);
}
