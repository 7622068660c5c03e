// Focus names with depths, selectors, name lookup and the two subgraph builders.
#include <gtest/gtest.h>

#include "tests/select/fixture.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/graph/filter.h"

using namespace select_test;
using namespace tovek_core::graph::filter;
using Labels = std::vector<std::string>;

namespace {

// Runs f with standard error captured; warnings must not be silenced by another test.
template <class F>
std::string stderr_of(F&& f) {
  tovek_core::set_quiet(false);
  tovek_core::set_error_format_json(false);
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace

// ---- Name lookup --------------------------------------------------------------------------------

struct NameCase {
  const char* name;
  NameMatch::Kind kind;
  NodeIndex index;
  std::vector<std::string> candidates;
};

TEST(NameLookup, ExactThenSuffix) {
  const LineageGraph g = shop_graph();
  const NameCase cases[] = {
      // A label wins although other ids end with ".orders".
      {"orders", NameMatch::Kind::Found, kOrders, {}},
      {"model.stg_orders", NameMatch::Kind::Found, kStgOrders, {}},
      // The alias "model.cust" is reached through the "model." form of the name.
      {"cust", NameMatch::Kind::Found, kCustomers, {}},
      {"model.cust", NameMatch::Kind::Found, kCustomers, {}},
      // A phantom is found by its exact id ...
      {"model.legacy.shop.orders", NameMatch::Kind::Found, kLegacy, {}},
      // ... but never as a suffix candidate.
      {"shop.orders", NameMatch::Kind::Ambiguous, kOrders, {"model.shop.orders", "snapshot.shop.orders"}},
      {"shop.customers", NameMatch::Kind::Found, kCustomers, {}},
      {"raw_customers", NameMatch::Kind::Found, kRawCustomers, {}},
      {"Orders", NameMatch::Kind::NotFound, kNoIndex, {}},
      // A suffix must start at a ".": "ders" is no suffix of "model.shop.orders".
      {"ders", NameMatch::Kind::NotFound, kNoIndex, {}},
      {"nope", NameMatch::Kind::NotFound, kNoIndex, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NameMatch m = match_node_name(g, c.name);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.index, c.index);
    EXPECT_EQ(m.candidates, c.candidates);
  }
}

TEST(NameLookup, ResolversWarnOrStayQuiet) {
  const LineageGraph g = shop_graph();
  std::optional<NodeIndex> n;
  EXPECT_EQ(stderr_of([&] { n = try_resolve_node(g, "shop.orders"); }),
            "Warning: 'shop.orders' matched multiple nodes: model.shop.orders, snapshot.shop.orders. "
            "Using the first match.\n");
  EXPECT_EQ(n, std::optional<NodeIndex>(kOrders));

  EXPECT_EQ(stderr_of([&] { n = try_resolve_node(g, "nope"); }),
            "Warning: model not found: nope, skipping.\n");
  EXPECT_FALSE(n);

  EXPECT_EQ(stderr_of([&] {
              auto r = resolve_node_by_name(g, "nope");
              ASSERT_FALSE(r.ok());
              EXPECT_EQ(r.error().kind(), tovek_core::OrvaneError::Kind::ModelNotFound);
              EXPECT_EQ(r.error().name(), "nope");
            }),
            "");

  EXPECT_EQ(stderr_of([&] {
              EXPECT_EQ(try_resolve_node_quiet(g, "shop.orders"), std::optional<NodeIndex>(kOrders));
              EXPECT_EQ(try_resolve_node_quiet(g, "nope"), std::nullopt);
            }),
            "");

  tovek_core::set_quiet(true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(try_resolve_node(g, "shop.orders"), std::optional<NodeIndex>(kOrders));
  EXPECT_FALSE(try_resolve_node(g, "nope"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  tovek_core::set_quiet(false);
}

// ---- Focus names and depths ---------------------------------------------------------------------

struct FocusCase {
  const char* what;
  std::vector<std::string> names;
  std::optional<std::size_t> up, down;
  Labels expected;
};

TEST(FilterGraph, FocusNamesAndDepths) {
  const LineageGraph g = shop_graph();
  const FocusCase cases[] = {
      {"depth 0 both ways", {"orders"}, 0, 0, {"orders"}},
      {"direct dependencies", {"orders"}, 1, 0, {"customers", "orders", "stg_orders"}},
      {"direct both ways", {"orders"}, 1, 1,
       {"customers", "dashboard", "not_null_orders_id", "orders", "orders_history", "revenue", "stg_orders"}},
      {"unlimited upstream", {"orders"}, std::nullopt, 0,
       {"customers", "legacy", "orders", "raw_customers", "raw_orders", "stg_customers", "stg_orders"}},
      {"upstream depth 2", {"orders"}, 2, 0,
       {"customers", "legacy", "orders", "raw_orders", "stg_customers", "stg_orders"}},
      // The downstream walk never turns back upstream: revenue's other parents stay out.
      {"downstream only", {"stg_orders"}, 0, std::nullopt,
       {"dashboard", "not_null_orders_id", "orders", "orders_history", "revenue", "stg_orders"}},
      {"two names, each with the depths", {"stg_orders", "revenue"}, 0, 1,
       {"dashboard", "orders", "revenue", "stg_orders"}},
      {"one name misspelt", {"revenue", "revenu"}, 1, 0, {"orders", "revenue"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err = stderr_of([&] {
      auto r = filter_graph(g, c.names, c.up, c.down, {}, false);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(labels_of(*r), c.expected);
    });
    if (std::string(c.what) == "one name misspelt")
      EXPECT_EQ(err, "Warning: model not found: revenu, skipping.\n");
    else
      EXPECT_EQ(err, "");
  }
}

TEST(FilterGraph, NoNameResolves) {
  const LineageGraph g = shop_graph();
  std::string err = stderr_of([&] {
    auto r = filter_graph(g, {"a", "b"}, std::nullopt, std::nullopt, {}, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "model not found: a, b");
  });
  EXPECT_EQ(err,
            "Warning: model not found: a, skipping.\n"
            "Warning: model not found: b, skipping.\n");
}

TEST(FilterGraph, CycleIsRefusedBeforeAnything) {
  LineageGraph g = labelled_graph({"a", "b", "c"}, {{0, 1}, {1, 2}, {2, 1}});
  std::string err = stderr_of([&] {
    for (const std::vector<std::string>& names : {std::vector<std::string>{}, {"missing"}}) {
      auto r = filter_graph(g, names, std::nullopt, std::nullopt, {}, false);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind(), tovek_core::OrvaneError::Kind::CycleDetected);
    }
  });
  EXPECT_EQ(err, "");  // no name was resolved, so nothing was warned about
}

TEST(FilterGraph, WholeGraphIsReindexedCopy) {
  LineageGraph g = shop_graph();
  g.remove_node(kLegacy);  // a hole
  auto r = filter_graph(g, {}, std::nullopt, std::nullopt, {}, true);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->node_count(), g.node_count());
  EXPECT_EQ(r->node_bound(), g.node_count());
  EXPECT_EQ(edges_of(*r), edges_of(g));
}

// Only a graph without holes, with nothing asked for, is handed back as "the input itself"; any
// name, selector or vacant slot gives the cut graph, and a cycle is refused first.
TEST(FilterGraph, UnlessWholeLeavesOnlyTheUntouchedGraphToTheCaller) {
  const LineageGraph g = shop_graph();
  auto whole = filter_graph_unless_whole(g, {}, std::nullopt, std::nullopt, {}, false);
  ASSERT_TRUE(whole.ok());
  EXPECT_FALSE(whole->has_value());

  auto named = filter_graph_unless_whole(g, {"orders"}, 0, 0, {}, false);
  ASSERT_TRUE(named.ok());
  ASSERT_TRUE(named->has_value());
  EXPECT_EQ(labels_of(**named), Labels{"orders"});

  auto selected =
      filter_graph_unless_whole(g, {}, std::nullopt, std::nullopt, parse_selectors("tag:raw"), false);
  ASSERT_TRUE(selected.ok());
  ASSERT_TRUE(selected->has_value());
  EXPECT_EQ(labels_of(**selected), (Labels{"raw_customers", "raw_orders"}));

  LineageGraph holed = shop_graph();
  holed.remove_node(kLegacy);
  auto reindexed = filter_graph_unless_whole(holed, {}, std::nullopt, std::nullopt, {}, true);
  ASSERT_TRUE(reindexed.ok());
  ASSERT_TRUE(reindexed->has_value());
  EXPECT_EQ((*reindexed)->node_bound(), holed.node_count());

  LineageGraph cyclic = labelled_graph({"a", "b"}, {{0, 1}, {1, 0}});
  auto refused = filter_graph_unless_whole(cyclic, {}, std::nullopt, std::nullopt, {}, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), tovek_core::OrvaneError::Kind::CycleDetected);
}

// ---- Selectors ----------------------------------------------------------------------------------

struct SelectorCase {
  const char* select;
  Labels expected;
};

TEST(Selectors, OverTheWholeGraph) {
  const LineageGraph g = shop_graph();
  const SelectorCase cases[] = {
      {"tag:finance", {"orders", "revenue"}},
      {"tag:finance, tag:daily", {"orders", "revenue", "stg_orders"}},
      {",,tag:raw,,", {"raw_customers", "raw_orders"}},
      {"Tag:finance", {}},     // a name selector on the whole text
      {"tag: finance", {}},    // the rest is not trimmed again
      {"tag:", {"customers"}}, // only an empty tag
      {"tag:fin*", {"orders", "revenue"}},
      {"path:models/staging",
       {"customers", "raw_customers", "raw_orders", "stg_customers", "stg_orders"}},  // plain prefix
      {"path:models/staging/*", {"raw_customers", "raw_orders", "stg_customers", "stg_orders"}},
      {"path:models/marts/*", {"orders"}},  // "*" stops at "/"
      {"path:models/**/revenue.sql", {"revenue"}},
      {"path:models/**/*.sql", {"customers", "orders", "revenue", "stg_customers", "stg_orders"}},
      {"path:models/marts/**", {"orders", "revenue"}},
      {"path:", {"customers", "dashboard", "orders", "orders_history", "raw_customers", "raw_orders",
                 "revenue", "stg_customers", "stg_orders"}},
      {"path:snapshots/orders_histor?.sql", {"orders_history"}},
      {"path:*.sql", {}},
      {"stg_*", {"stg_customers", "stg_orders"}},        // by label; the id glob must match whole
      {"model.stg_*", {"stg_customers", "stg_orders"}},  // by id
      {"*.orders", {"legacy", "orders", "orders_history"}},
      {"cust", {"customers"}},        // alias with "model." removed
      {"model.cust", {"customers"}},  // the alias itself
      {"stg_[oc]*", {"stg_customers", "stg_orders"}},
      {"stg_[!o]*", {"stg_customers"}},
      {"[abc", {}},  // unclosed class: the exact text
      {"orders, tag:raw", {"orders", "raw_customers", "raw_orders"}},
      {"ord", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    auto r = filter_graph(g, {}, std::nullopt, std::nullopt, parse_selectors(c.select), false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(labels_of(*r), c.expected);
  }
}

TEST(Selectors, ParsedKindsAndPatterns) {
  struct Case {
    const char* text;
    std::vector<std::tuple<Selector::Kind, SelectorPattern::Kind, std::string>> expected;
  };
  using SK = Selector::Kind;
  using PK = SelectorPattern::Kind;
  const Case cases[] = {
      {"", {}},
      {" , ,", {}},
      {"tag:a, path:b ,c", {{SK::Tag, PK::Exact, "a"}, {SK::Path, PK::Prefix, "b"}, {SK::Name, PK::Exact, "c"}}},
      {"path:", {{SK::Path, PK::Prefix, ""}}},
      {"path", {{SK::Name, PK::Exact, "path"}}},
      {"tag:x*", {{SK::Tag, PK::Glob, "x*"}}},
      {"path:[ab", {{SK::Path, PK::Prefix, "[ab"}}},
      {"{a}", {{SK::Name, PK::Exact, "{a}"}}},  // braces alone do not make a glob
      {"TAG:a", {{SK::Name, PK::Exact, "TAG:a"}}},
      // Unicode white space is trimmed too (NBSP, ideographic space, line separator).
      {"\xC2\xA0tag:a\xE3\x80\x80,\xE2\x80\xA8 b", {{SK::Tag, PK::Exact, "a"}, {SK::Name, PK::Exact, "b"}}},
      {"x\xC3\xA9", {{SK::Name, PK::Exact, "x\xC3\xA9"}}},  // a letter after x stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_selectors(c.text);
    ASSERT_EQ(parsed.size(), c.expected.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(parsed[i].kind, std::get<0>(c.expected[i]));
      EXPECT_EQ(parsed[i].pattern.kind, std::get<1>(c.expected[i]));
      EXPECT_EQ(parsed[i].pattern.text, std::get<2>(c.expected[i]));
    }
  }
}

TEST(Selectors, IntersectWithFocusNeighbourhood) {
  const LineageGraph g = shop_graph();
  const struct {
    const char* select;
    Labels expected;
  } cases[] = {
      {"tag:finance", {"orders", "revenue"}},
      {"tag:staging", {"stg_customers", "stg_orders"}},  // the focus node itself is dropped
      {"tag:nothing", {}},                                 // empty, not an error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.select);
    auto r = filter_graph(g, {"orders"}, std::nullopt, std::nullopt, parse_selectors(c.select), true);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(labels_of(*r), c.expected);
  }
}

TEST(Selectors, PathWithInvalidUtf8IsMatchedOnItsDisplayForm) {
  LineageGraph g;
  NodeData d;
  d.unique_id = "model.x";
  d.label = "x";
  d.file_path = std::string("models/bad\xff/x.sql");
  g.add_node(d);
  auto r = filter_graph(g, {}, std::nullopt, std::nullopt, parse_selectors("path:models/bad\xEF\xBF\xBD/*"), false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(labels_of(*r), Labels{"x"});
}

// ---- Subgraph builders --------------------------------------------------------------------------

TEST(Subgraph, BridgingEdges) {
  // a -Ref-> b -Test-> c -Ref-> d
  LineageGraph chain = labelled_graph({"a", "b", "c", "d"}, {});
  chain.add_edge(0, 1, EdgeData{EdgeType::Ref, {}});
  chain.add_edge(1, 2, EdgeData{EdgeType::Test, {}});
  chain.add_edge(2, 3, EdgeData{EdgeType::Ref, {}});
  EXPECT_EQ(edges_of(build_induced_subgraph(chain, {0, 3})), std::vector<EdgeView>{});
  EXPECT_EQ(labels_of(build_induced_subgraph(chain, {0, 3})), (Labels{"a", "d"}));
  EXPECT_EQ(edges_of(build_subgraph(chain, {0, 3})),
            (std::vector<EdgeView>{{"a", "d", EdgeType::Test, 2}}));

  // Diamond a->b->d, a->c->d with b and c removed: one bridge.
  LineageGraph diamond = labelled_graph({"a", "b", "c", "d"}, {{0, 1}, {0, 2}, {1, 3}, {2, 3}});
  EXPECT_EQ(edges_of(build_subgraph(diamond, {0, 3})),
            (std::vector<EdgeView>{{"a", "d", EdgeType::Ref, 1}}));

  // A direct edge leaves no room for a bridge.
  LineageGraph direct = labelled_graph({"a", "b", "d"}, {{0, 1}, {1, 2}, {0, 2}});
  EXPECT_EQ(edges_of(build_subgraph(direct, {0, 2})),
            (std::vector<EdgeView>{{"a", "d", EdgeType::Ref, std::nullopt}}));

  // The walk never passes through a kept node; the shortest path sets the count; bridges follow
  // the copied edges, grouped by source.
  LineageGraph mixed = labelled_graph({"a", "x", "y", "k", "z", "w"},
                                      {{0, 1}, {1, 2}, {2, 3}, {0, 4}, {4, 3}, {3, 5}, {4, 5}});
  EXPECT_EQ(edges_of(build_subgraph(mixed, {0, 3, 5})),
            (std::vector<EdgeView>{{"k", "w", EdgeType::Ref, std::nullopt},
                                   {"a", "k", EdgeType::Ref, 1},
                                   {"a", "w", EdgeType::Ref, 1}}));
}

// Keeping every node hands back the graph itself when it has no vacant slot, and a renumbered
// graph when it has: indices must then close up the same way as for any other selection.
TEST(Subgraph, KeepingEveryNode) {
  LineageGraph whole = labelled_graph({"a", "b", "c"}, {{0, 1}, {1, 2}});
  LineageGraph holed = labelled_graph({"a", "x", "b", "c"}, {{0, 1}, {0, 2}, {2, 3}});
  holed.remove_node(1);
  const std::vector<EdgeView> edges{{"a", "b", EdgeType::Ref, std::nullopt},
                                    {"b", "c", EdgeType::Ref, std::nullopt}};
  for (const LineageGraph* g : {&whole, &holed}) {
    const std::vector<NodeIndex> nodes = g->node_indices();
    const NodeSet all(nodes.begin(), nodes.end());
    auto filtered = filter_graph(*g, {}, std::nullopt, std::nullopt, {}, false);
    ASSERT_TRUE(filtered.ok());
    for (const LineageGraph& r : {build_induced_subgraph(*g, all), build_subgraph(*g, all), *filtered,
                                  filter_output_node_types(*g, resolve_node_types(std::nullopt), false)}) {
      EXPECT_EQ(labels_of(r), (Labels{"a", "b", "c"}));
      EXPECT_EQ(edges_of(r), edges);
      EXPECT_EQ(r.node_bound(), 3u);
      EXPECT_EQ(r.edge_bound(), 2u);
    }
  }
}

TEST(Subgraph, EarlierBridgesAreCopiedOrRecounted) {
  // a -> b -> c -> d -> e; the first step keeps a, c, e (bridges count 1 each).
  LineageGraph chain = labelled_graph({"a", "b", "c", "d", "e"}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
  LineageGraph first = build_subgraph(chain, {0, 2, 4});
  EXPECT_EQ(edges_of(first), (std::vector<EdgeView>{{"a", "c", EdgeType::Ref, 1}, {"c", "e", EdgeType::Ref, 1}}));
  // Keeping both ends copies a bridge unchanged.
  EXPECT_EQ(edges_of(build_induced_subgraph(first, {0, 1})),
            (std::vector<EdgeView>{{"a", "c", EdgeType::Ref, 1}}));
  // Removing c counts only the node removed in this step.
  EXPECT_EQ(edges_of(build_subgraph(first, {0, 2})), (std::vector<EdgeView>{{"a", "e", EdgeType::Ref, 1}}));
}

TEST(Subgraph, TransitiveSelectionOnTheShop) {
  const LineageGraph g = shop_graph();
  auto r = filter_graph(g, {}, std::nullopt, std::nullopt, parse_selectors("tag:raw,dashboard"), true);
  ASSERT_TRUE(r.ok());
  // raw_orders reaches dashboard through stg_orders and orders; raw_customers through three.
  EXPECT_EQ(edges_of(*r), (std::vector<EdgeView>{{"raw_orders", "dashboard", EdgeType::Exposure, 2},
                                                 {"raw_customers", "dashboard", EdgeType::Exposure, 3}}));
}
