// Node-type filter, search and collapse.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>

#include "tests/select/fixture.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/graph/filter.h"

using namespace select_test;
using namespace tovek_core::graph::filter;
using Labels = std::vector<std::string>;

// The labels at `nodes`, which must come in ascending index order, sorted.
Labels labels_at(const LineageGraph& g, const std::vector<NodeIndex>& nodes) {
  // Checked before the labels are sorted below, since that sort would hide a wrong index order.
  // The check is non-fatal, so the label comparison in the caller still runs and reports too.
  EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end()));
  Labels out;
  for (NodeIndex n : nodes) out.push_back(g[n].label);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NodeTypes, DefaultListAndValidation) {
  const Labels known = {"model", "source", "seed", "snapshot", "test", "exposure", "semantic_model",
                        "metric", "saved_query"};
  // With no list given the default applies. "phantom" is absent from it, so a phantom node is
  // filtered out unless it is asked for by name.
  EXPECT_EQ(resolve_node_types(std::nullopt), known);
  // A given list comes back untouched, with its case and its unknown names. Validation is a
  // separate step.
  EXPECT_EQ(resolve_node_types(Labels{"MODEL", "x"}), (Labels{"MODEL", "x"}));
  EXPECT_EQ(validate_node_type_names(known), Labels{});
  // Case is ignored, so "Model" and "Semantic_Model" pass, but a hyphen does not stand in for the
  // underscore. Rejected names keep their spelling, order and duplicates, and the empty string
  // counts as unknown.
  EXPECT_EQ(validate_node_type_names({"Model", "SOURCE", "models", "phantom", "models", "Semantic_Model",
                                      "semantic-model", ""}),
            (Labels{"models", "phantom", "models", "semantic-model", ""}));
  EXPECT_EQ(unknown_node_type_message("models"),
            "unknown node type 'models'. Known types: model, source, seed, snapshot, test, exposure, "
            "semantic_model, metric, saved_query");
}

TEST(NodeTypes, Filter) {
  const LineageGraph g = shop_graph();
  const struct {
    Labels names;
    Labels expected;
  } cases[] = {
      {{"Model", "SOURCE"},
       {"customers", "orders", "raw_customers", "raw_orders", "revenue", "stg_customers", "stg_orders"}},
      {{"models"}, {}},
      {{"phantom"}, {"legacy"}},  // reported as unknown, and still kept
      {{"snapshot", "test"}, {"not_null_orders_id", "orders_history"}},
      {resolve_node_types(std::nullopt),  // the default drops phantoms only
       {"customers", "dashboard", "not_null_orders_id", "orders", "orders_history", "raw_customers",
        "raw_orders", "revenue", "stg_customers", "stg_orders"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    // The flag decides about bridging edges and must not change which nodes stay, hence one
    // expected list for both values.
    EXPECT_EQ(labels_of(filter_output_node_types(g, c.names, false)), c.expected);
    EXPECT_EQ(labels_of(filter_output_node_types(g, c.names, true)), c.expected);
    // The index variant has to agree with the filtered graph. Its indices refer to g, not to a
    // renumbered result, so the labels are read from g.
    EXPECT_EQ(labels_at(g, output_node_type_indices(g, c.names)), c.expected);
  }
}

TEST(NodeTypes, TransitiveBridgesAndEmptyList) {
  const LineageGraph g = shop_graph();
  // raw_orders loses stg_orders and orders on its way to dashboard, which gives 2. raw_customers
  // also passes stg_customers and customers before orders, which gives 3.
  EXPECT_EQ(edges_of(filter_output_node_types(g, {"source", "exposure"}, true)),
            (std::vector<EdgeView>{{"raw_orders", "dashboard", EdgeType::Exposure, 2},
                                   {"raw_customers", "dashboard", EdgeType::Exposure, 3}}));
  // No source is joined directly to the exposure, so without bridging the kept nodes have no edges
  // between them.
  EXPECT_EQ(edges_of(filter_output_node_types(g, {"source", "exposure"}, false)), std::vector<EdgeView>{});

  // source -> model -> test with "model" alone: nothing on either side to bridge to.
  LineageGraph chain;
  chain.add_node(make_node({"source.s.a", "a", NodeType::Source}));
  chain.add_node(make_node({"model.b", "b", NodeType::Model}));
  chain.add_node(make_node({"test.c", "c", NodeType::Test}));
  // Edges name their ends by index, and indices follow the order of the add_node calls: 0 is a, 1
  // is b, 2 is c. Reordering those calls would rewire the chain.
  chain.add_edge(0, 1, EdgeData{EdgeType::Source, {}});
  chain.add_edge(1, 2, EdgeData{EdgeType::Test, {}});
  LineageGraph only = filter_output_node_types(chain, {"model"}, true);
  EXPECT_EQ(labels_of(only), Labels{"b"});
  EXPECT_EQ(only.edge_count(), 0u);

  // An empty list is a plain copy: same indices, holes included.
  LineageGraph holed = shop_graph();
  holed.remove_node(kStgOrders);
  LineageGraph copy = filter_output_node_types(holed, {}, true);
  // The bound counts vacant slots as well, so equality here shows that the copy was not
  // renumbered.
  EXPECT_EQ(copy.node_bound(), holed.node_bound());
  EXPECT_FALSE(copy.contains_node(kStgOrders));
  EXPECT_EQ(edges_of(copy), edges_of(holed));
}

TEST(Search, EveryPatternOnLabelOrDescription) {
  const LineageGraph g = shop_graph();
  RE2::Options ci;
  // Case is settled when the pattern is compiled, which is why "ORD" and "ord" expect the same
  // nodes.
  ci.set_case_sensitive(false);
  auto compile = [&](const Labels& texts) {
    // An RE2 can be neither copied nor moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<RE2>> owned;
    for (const auto& t : texts) owned.push_back(std::make_unique<RE2>(t, ci));
    return owned;
  };
  const struct {
    Labels patterns;
    Labels expected;
  } cases[] = {
      {{"ord"}, {"not_null_orders_id", "orders", "orders_history", "raw_orders", "stg_orders"}},
      {{"ORD"}, {"not_null_orders_id", "orders", "orders_history", "raw_orders", "stg_orders"}},
      // one passes on the label, the other on the description
      {{"ord", "daily"}, {"orders"}},
      {{"by day"}, {"revenue"}},  // description only
      {{"^stg_", "customers$"}, {"stg_customers"}},
      {{"nothing"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.patterns));
    // The raw pointers collected next point into this vector, so it must live until both searches
    // are done.
    auto owned = compile(c.patterns);
    std::vector<const RE2*> patterns;
    for (const auto& p : owned) patterns.push_back(p.get());
    LineageGraph r = filter_by_search(g, patterns);
    EXPECT_EQ(labels_of(r), c.expected);
    // Searching all the nodes of g by index must select the same nodes as the graph filter above.
    EXPECT_EQ(labels_at(g, search_node_indices(g, g.node_indices(), patterns)), c.expected);
    // Induced: no bridging edges.
    for (const auto& e : edges_of(r)) EXPECT_FALSE(e.collapsed_through.has_value());
  }
  LineageGraph holed = shop_graph();
  holed.remove_node(kRevenue);
  // An empty pattern list rejects nothing and, as with an empty type list, keeps the vacant slot
  // left by revenue.
  LineageGraph copy = filter_by_search(holed, {});
  EXPECT_EQ(copy.node_bound(), holed.node_bound());
  EXPECT_EQ(edges_of(copy), edges_of(holed));
}

TEST(Collapse, EndpointsAndFocal) {
  // a -> b -> c
  const LineageGraph chain = labelled_graph({"a", "b", "c"}, {{0, 1}, {1, 2}});
  // a has no incoming edge and c no outgoing one, so both stay. b is folded into a bridge that
  // counts 1.
  EXPECT_EQ(edges_of(collapse_intermediate(chain, tovek_core::CollapseMode::Endpoints, {})),
            (std::vector<EdgeView>{{"a", "c", EdgeType::Ref, 1}}));
  // Preserving b keeps both original edges. They carry no count, which tells a copied edge from a
  // bridge.
  EXPECT_EQ(edges_of(collapse_intermediate(chain, tovek_core::CollapseMode::Endpoints, {1})),
            (std::vector<EdgeView>{{"a", "b", EdgeType::Ref, std::nullopt},
                                   {"b", "c", EdgeType::Ref, std::nullopt}}));

  // source -> model -> model -> exposure
  LineageGraph line;
  line.add_node(make_node({"source.s.src", "src", NodeType::Source}));
  line.add_node(make_node({"model.m1", "m1"}));
  line.add_node(make_node({"model.m2", "m2"}));
  line.add_node(make_node({"exposure.x", "x", NodeType::Exposure}));
  line.add_edge(0, 1, EdgeData{EdgeType::Source, {}});
  line.add_edge(1, 2, EdgeData{EdgeType::Ref, {}});
  line.add_edge(2, 3, EdgeData{EdgeType::Exposure, {}});
  // src and x stay because of their node types. The bridge replaces a Source, a Ref and an
  // Exposure hop and takes the type Exposure, here that of the last hop.
  EXPECT_EQ(edges_of(collapse_intermediate(line, tovek_core::CollapseMode::Focal, {})),
            (std::vector<EdgeView>{{"src", "x", EdgeType::Exposure, 2}}));
  // With m2 preserved, its edge to x is copied and comes before the bridge. The bridge from src
  // spans m1 alone and takes Source, this time the type of the first hop.
  EXPECT_EQ(edges_of(collapse_intermediate(line, tovek_core::CollapseMode::Focal, {2})),
            (std::vector<EdgeView>{{"m2", "x", EdgeType::Exposure, std::nullopt},
                                   {"src", "m2", EdgeType::Source, 1}}));

  // The shop: endpoints are the roots (raw_*, legacy) and the leaves; focal keeps sources and the
  // exposure whatever their edges.
  const LineageGraph g = shop_graph();
  EXPECT_EQ(labels_of(collapse_intermediate(g, tovek_core::CollapseMode::Endpoints, {})),
            (Labels{"dashboard", "legacy", "not_null_orders_id", "orders_history", "raw_customers", "raw_orders"}));
  // legacy, not_null_orders_id and orders_history are endpoints but neither sources nor exposures,
  // so focal mode drops them. orders stays because it is preserved.
  EXPECT_EQ(labels_of(collapse_intermediate(g, tovek_core::CollapseMode::Focal, {kOrders})),
            (Labels{"dashboard", "orders", "raw_customers", "raw_orders"}));
}

TEST(Collapse, PreserveIndexOutsideTheGraph) {
  const LineageGraph chain = labelled_graph({"a", "b", "c"}, {{0, 1}, {1, 2}});
  LineageGraph holed = chain;
  holed.remove_node(1);
  // Both settings are global and may have been changed by another test. The exact text expected
  // below needs warnings switched on and in plain form.
  tovek_core::set_quiet(false);
  tovek_core::set_error_format_json(false);
  testing::internal::CaptureStderr();
  // Index 7 lies past the end of the graph, while index 1 in the next call is within its bounds
  // but vacant. Both get the same warning.
  LineageGraph r = collapse_intermediate(chain, tovek_core::CollapseMode::Endpoints, {7});
  LineageGraph r2 = collapse_intermediate(holed, tovek_core::CollapseMode::Endpoints, {1});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: preserve index 7 not found in graph, skipping\n"
            "Warning: preserve index 1 not found in graph, skipping\n");
  // The bad index is skipped and the collapse goes on as if nothing had been preserved.
  EXPECT_EQ(edges_of(r), (std::vector<EdgeView>{{"a", "c", EdgeType::Ref, 1}}));
  // Without b, a and c have no edges left, so each is root and leaf at once and stays.
  EXPECT_EQ(labels_of(r2), (Labels{"a", "c"}));
}
