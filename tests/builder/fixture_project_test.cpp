// A small project with every kind of node, built whole: its full edge list and key nodes.
#include <gmock/gmock.h>

#include <algorithm>

#include "builder_test_util.h"

namespace tovek_core::graph::builder {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Edges run from the node that is read to the node that reads it, so a model points at its tests
// and exposures and a source at its models. The list is compared in full: a missing edge fails as
// much as an extra one.
TEST(FixtureProject, MixedProjectGraph) {
  std::filesystem::path dir = std::filesystem::path(TOVEK_FIXTURES_DIR) / "builder" / "mixed";
  auto b = build_project(dir);
  ASSERT_TRUE(b.graph.ok()) << b.graph.error().message;
  const auto& g = *b.graph;

  // Discovery follows the file system's listing order, so compare the edges as a set.
  std::vector<std::string> edges = edge_texts(g);
  std::sort(edges.begin(), edges.end());
  // The expected texts must stay in byte order, since they are matched position by position
  // against the sorted list.
  EXPECT_THAT(edges, ElementsAreArray({
      "metric.revenue -> saved_query.weekly_revenue (Ref)",
      "model.customer_orders -> exposure.revenue_dashboard (Exposure)",
      "model.customer_orders -> test.assert_totals_positive (Test)",
      "model.retired_model -> model.legacy (Ref)",
      "model.stg_customers -> model.customer_orders (Ref)",
      "model.stg_customers -> test.not_null.stg_customers.id (Test)",
      "model.stg_customers -> test.unique.stg_customers.id (Test)",
      "model.stg_orders.v1 -> model.legacy (Ref)",
      "model.stg_orders.v1 -> test.not_null.stg_orders_v1 (Test)",
      "model.stg_orders.v2 -> model.customer_orders (Ref)",
      "model.stg_orders.v2 -> semantic_model.orders_sm (Ref)",
      "model.stg_orders.v2 -> test.not_null.stg_orders_v2 (Test)",
      "seed.countries -> model.customer_orders (Ref)",
      "semantic_model.orders_sm -> metric.revenue (Ref)",
      "snapshot.customers_snapshot -> model.customer_orders (Ref)",
      "source.shop.customers -> model.stg_customers (Source)",
      "source.shop.customers -> snapshot.customers_snapshot (Source)",
      "source.shop.customers -> test.unique.shop.customers.id (Test)",
      "source.shop.orders -> model.stg_orders.v1 (Source)",
      "source.shop.orders -> model.stg_orders.v2 (Source)",
  }));

  // Comparing the whole text proves this is the one warning, so the other references of the
  // project resolved. Warnings name the file with the project directory in front, unlike file_path
  // below.
  std::string legacy = (dir / "models/marts/legacy.sql").string();
  EXPECT_EQ(b.warnings, "Warning: unresolved ref 'retired_model' in " + legacy + "\n");

  const NodeData* v2 = node(g, "model.stg_orders.v2");
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->label, "stg_orders.v2");
  EXPECT_EQ(v2->description, "orders, cleaned");
  EXPECT_EQ(v2->materialization, "table");
  EXPECT_THAT(v2->tags, ElementsAre("nightly"));
  EXPECT_THAT(v2->columns, ElementsAre("id", "customer_id", "amount", "placed_at"));
  // The latest version answers to the unversioned id, which is how a plain ref('stg_orders') would
  // reach v2 while the node keeps its versioned id.
  EXPECT_THAT(v2->aliases, ElementsAre("model.stg_orders"));
  // Stored relative to the project directory.
  EXPECT_EQ(v2->file_path, std::filesystem::path("models/staging/stg_orders_v2.sql"));

  const NodeData* cust = node(g, "model.stg_customers");
  EXPECT_THAT(cust->tags, ElementsAre("pii"));
  EXPECT_THAT(cust->columns, ElementsAre("id"));
  EXPECT_EQ(node(g, "model.customer_orders")->description, "one row per customer");
  EXPECT_THAT(node(g, "model.customer_orders")->columns,
              ElementsAre("id", "name", "country", "total"));
  EXPECT_EQ(node(g, "source.shop.orders")->description, "the shop database");
  EXPECT_EQ(node(g, "exposure.revenue_dashboard")->exposure->owner->name, "Finance");
  // The 20 edges above name 20 different nodes, so this count also shows that no node stands
  // without an edge. A new file in the fixture changes this number, and usually the edge list as
  // well.
  EXPECT_EQ(g.node_count(), 20u);
}

}  // namespace
}  // namespace tovek_core::graph::builder
