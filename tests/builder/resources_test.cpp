// Exposures, schema tests, semantic models, metrics and saved queries.
#include <gmock/gmock.h>

#include "builder_test_util.h"

namespace tovek_core::graph::builder {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(Exposures, DependenciesOwnerAndUnresolvedEntries) {
  ProjectDir p;
  p.write("models/orders.sql", "select 1");
  p.write("models/exposures.yml",
          "exposures:\n"
          "  - name: dash\n    type: dashboard\n    label: Dash\n    url: http://x\n"
          "    maturity: high\n    description: d\n"
          "    owner:\n      name: '  '\n      email: a@b.c\n"
          "    depends_on: [\"ref('orders')\", \"source('raw', 'orders')\", \"ref('nothing')\"]\n"
          "  - name: bare\n");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  const NodeData* dash = node(g, "exposure.dash");
  ASSERT_NE(dash, nullptr);
  EXPECT_EQ(dash->node_type, NodeType::Exposure);
  EXPECT_EQ(dash->file_path, std::nullopt);
  EXPECT_EQ(dash->description, "d");
  ASSERT_TRUE(dash->exposure.has_value());
  EXPECT_EQ(dash->exposure->label, "Dash");
  EXPECT_EQ(dash->exposure->exposure_type, "dashboard");
  EXPECT_EQ(dash->exposure->url, "http://x");
  EXPECT_EQ(dash->exposure->maturity, "high");
  ASSERT_TRUE(dash->exposure->owner.has_value());
  EXPECT_EQ(dash->exposure->owner->name, std::nullopt);
  EXPECT_EQ(dash->exposure->owner->email, "a@b.c");
  EXPECT_EQ(node(g, "exposure.bare")->exposure->owner, std::nullopt);
  EXPECT_THAT(edge_texts(g), ElementsAre("model.orders -> exposure.dash (Exposure)"));
  EXPECT_EQ(b.warnings, "");
  EXPECT_EQ(node(g, "model.nothing"), nullptr);
}

TEST(SchemaTests, SuffixesColumnsAndSourceColumns) {
  ProjectDir p;
  p.write("models/orders.sql", "select 1");
  p.write("models/a.yml",
          "sources:\n  - name: raw\n    tables:\n      - name: t\n");
  p.write("models/b.yml",
          "models:\n"
          "  - name: orders\n    tests: [not_null, not_null, not_null]\n"
          "    columns:\n      - name: id\n        data_tests: [unique]\n"
          "  - name: yaml_only\n    tests: [not_null]\n"
          "sources:\n  - name: raw\n    tables:\n      - name: t\n"
          "        columns:\n          - name: c\n            tests: [accepted_values]\n"
          "      - name: absent_elsewhere\n");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  const char* ids[] = {"test.not_null.orders", "test.not_null.orders_2",
                       "test.not_null.orders_3", "test.unique.orders.id",
                       "test.accepted_values.raw.t.c"};
  const char* labels[] = {"not_null_orders", "not_null_orders_2", "not_null_orders_3",
                          "unique_orders_id", "accepted_values_raw_t_c"};
  for (int i = 0; i < 5; ++i) {
    const NodeData* t = node(g, ids[i]);
    ASSERT_NE(t, nullptr) << ids[i];
    EXPECT_EQ(t->label, labels[i]);
    EXPECT_EQ(t->node_type, NodeType::Test);
    EXPECT_EQ(t->file_path, std::filesystem::path("models/b.yml"));
  }
  EXPECT_EQ(node(g, "test.not_null.yaml_only"), nullptr);
  EXPECT_THAT(edge_texts(g),
              ElementsAre("model.orders -> test.not_null.orders (Test)",
                          "model.orders -> test.not_null.orders_2 (Test)",
                          "model.orders -> test.not_null.orders_3 (Test)",
                          "model.orders -> test.unique.orders.id (Test)",
                          "source.raw.t -> test.accepted_values.raw.t.c (Test)"));
}

// An id is taken as well when another schema file declares the same test, or when a singular
// test's file name spells it; the later test takes the next free suffix either way.
TEST(SchemaTests, IdsTakenInOtherFilesOrBySingularTestsGetSuffixes) {
  ProjectDir p;
  p.write("models/orders.sql", "select 1");
  p.write("tests/not_null.orders.sql", "select 1");
  p.write("models/a.yml", "models:\n  - name: orders\n    tests: [unique]\n");
  p.write("models/b.yml", "models:\n  - name: orders\n    tests: [unique, not_null]\n");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  ASSERT_NE(node(g, "test.unique.orders"), nullptr);
  ASSERT_NE(node(g, "test.unique.orders_2"), nullptr);
  EXPECT_EQ(node(g, "test.unique.orders_2")->label, "unique_orders_2");
  EXPECT_EQ(node(g, "test.not_null.orders")->file_path,
            std::filesystem::path("tests/not_null.orders.sql"));
  const NodeData* generic = node(g, "test.not_null.orders_2");
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->label, "not_null_orders_2");
  EXPECT_EQ(generic->file_path, std::filesystem::path("models/b.yml"));
  EXPECT_EQ(node(g, "test.unique.orders_3"), nullptr);
}

TEST(SchemaTests, VersionedModelTestsReachTheLatestVersion) {
  ProjectDir p;
  p.write("models/schema.yml",
          "models:\n  - name: orders\n    tests: [not_null]\n    versions:\n      - v: 1\n");
  p.write("models/orders_v1.sql", "select 1");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  EXPECT_THAT(edge_texts(*b.graph),
              ElementsAre("model.orders.v1 -> test.not_null.orders (Test)"));
}

TEST(SemanticLayer, SemanticModelsMetricsAndSavedQueries) {
  ProjectDir p;
  p.write("models/orders.sql", "select 1");
  p.write("models/a.yml",
          "semantic_models:\n"
          "  - name: sm_a\n    label: Orders SM\n    model: ref('orders')\n"
          "    measures: [{name: revenue}, {name: count}]\n"
          "  - name: sm_b\n    model: orders\n    measures: [{name: revenue}]\n"
          "  - name: sm_c\n    model: ref('missing_model')\n");
  p.write("models/b.yml",
          "semantic_models:\n  - name: sm_a\n    measures: [{name: extra}]\n"
          "metrics:\n"
          "  - name: total\n    type: simple\n    type_params:\n      measure: revenue\n"
          "  - name: both\n    type: ratio\n    type_params:\n"
          "      numerator: total\n      denominator: total\n"
          "  - name: wants_missing\n    type: derived\n    type_params:\n"
          "      metrics: [{name: ghost}, {name: ghost}]\n"
          "  - name: orphan_measure\n    type: simple\n    type_params:\n      measure: nobody\n"
          "saved_queries:\n"
          "  - name: q\n    label: Q\n    query_params:\n      metrics: [total, gone, gone]\n");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok()) << b.graph.error().message;
  const auto& g = *b.graph;
  EXPECT_EQ(nodes_with_id(g, "semantic_model.sm_a").size(), 1u);
  EXPECT_EQ(node(g, "semantic_model.sm_a")->label, "Orders SM");
  EXPECT_EQ(node(g, "semantic_model.sm_a")->file_path, std::filesystem::path("models/a.yml"));
  EXPECT_EQ(node(g, "saved_query.q")->label, "Q");
  const NodeData* ghost = node(g, "metric.ghost");
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->node_type, NodeType::Phantom);
  EXPECT_EQ(ghost->file_path, std::filesystem::path("models/b.yml"));
  EXPECT_EQ(node(g, "metric.gone")->node_type, NodeType::Phantom);

  EXPECT_THAT(b.warnings,
              HasSubstr("Warning: measure 'revenue' defined in both semantic_model 'sm_a' and "
                        "'sm_b'; linking metrics to 'sm_a'\n"));
  EXPECT_THAT(b.warnings, HasSubstr("Warning: unresolved ref 'missing_model' in models/a.yml\n"));
  EXPECT_THAT(b.warnings,
              HasSubstr("Warning: unresolved metric ref 'ghost' from metric 'wants_missing'\n"));
  EXPECT_THAT(b.warnings, HasSubstr("Warning: unresolved metric ref 'gone' in saved_query 'q'\n"));
  EXPECT_EQ(count_lines_with(b.warnings, "Warning:"), 4u);

  EXPECT_THAT(edge_texts(g),
              ElementsAre("model.orders -> semantic_model.sm_a (Ref)",
                          "model.missing_model -> semantic_model.sm_c (Ref)",
                          "semantic_model.sm_a -> metric.total (Ref)",
                          "metric.total -> metric.both (Ref)",
                          "metric.ghost -> metric.wants_missing (Ref)",
                          "metric.total -> saved_query.q (Ref)",
                          "metric.gone -> saved_query.q (Ref)",
                          "metric.gone -> saved_query.q (Ref)"));
}

}  // namespace
}  // namespace tovek_core::graph::builder
