// Exposures, schema tests, semantic models, metrics and saved queries.
#include <gmock/gmock.h>

#include <algorithm>

#include "builder_test_util.h"

namespace tovek_core::graph::builder {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The exposure file names three dependencies, of which only ref('orders') has a node behind it.
// The undeclared source and the missing model leave no edge and no warning, so an exposure drops
// what it cannot resolve, whereas a schema test or semantic model with an unresolved ref gets a
// phantom node and a warning.
TEST(Exposures, DependenciesOwnerAndUnresolvedEntries) {
  ProjectDir p;
  p.write("models/orders.sql", "select 1");
  // The owner's name is two quoted spaces, which YAML keeps as a string instead of reading as
  // null. The builder has to turn that blank into an absent name while it keeps the email beside
  // it.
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
  // An exposure node carries no file path although it comes from models/exposures.yml; schema test
  // nodes, by contrast, carry the path of the file that declares them.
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
  // An entry with nothing but a name still becomes a node with its exposure record filled in; only
  // the owner inside it is absent.
  EXPECT_EQ(node(g, "exposure.bare")->exposure->owner, std::nullopt);
  // ElementsAre fixes the whole edge list, so this also shows that neither the source nor the
  // missing ref added an edge.
  EXPECT_THAT(edge_texts(g), ElementsAre("model.orders -> exposure.dash (Exposure)"));
  EXPECT_EQ(b.warnings, "");
  EXPECT_EQ(node(g, "model.nothing"), nullptr);
}

// Repeated tests on one node are kept apart by a suffix that starts at 2: three not_null entries
// on orders give test.not_null.orders, then _2, then _3. A column test appends the column to the
// id, and a source column test uses source, table and column.
TEST(SchemaTests, SuffixesColumnsAndSourceColumns) {
  ProjectDir p;
  p.write("models/orders.sql", "select 1");
  // The same source table is declared here without columns and again in b.yml with them. The
  // column test from the second declaration must still hang on the one node source.raw.t.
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
  // The two arrays are paired by index. A label is the id without its "test." prefix and with dots
  // turned into underscores, so test.accepted_values.raw.t.c pairs with accepted_values_raw_t_c,
  // and a suffix such as _2 appears in both.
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
    // The path is that of the schema file declaring the test, not of the tested model's SQL file.
    // For the source column it is b.yml, even though a.yml declares the same table.
    EXPECT_EQ(t->file_path, std::filesystem::path("models/b.yml"));
  }
  // A model that exists only in YAML has no SQL file and thus no node to test, so its test is
  // dropped instead of being left without an edge.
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
  // The file's stem is not_null.orders, which makes the singular test's id test.not_null.orders,
  // exactly the id that the generic not_null test in b.yml would otherwise take.
  p.write("tests/not_null.orders.sql", "select 1");
  p.write("models/a.yml", "models:\n  - name: orders\n    tests: [unique]\n");
  p.write("models/b.yml", "models:\n  - name: orders\n    tests: [unique, not_null]\n");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  ASSERT_NE(node(g, "test.unique.orders"), nullptr);
  ASSERT_NE(node(g, "test.unique.orders_2"), nullptr);
  EXPECT_EQ(node(g, "test.unique.orders_2")->label, "unique_orders_2");
  // The path tells which of the two tests holds the plain id: the singular one keeps it and the
  // generic one moves on to _2.
  EXPECT_EQ(node(g, "test.not_null.orders")->file_path,
            std::filesystem::path("tests/not_null.orders.sql"));
  const NodeData* generic = node(g, "test.not_null.orders_2");
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->label, "not_null_orders_2");
  EXPECT_EQ(generic->file_path, std::filesystem::path("models/b.yml"));
  // Two declarations of unique must give exactly two nodes; a third would mean that one of them
  // had been counted twice.
  EXPECT_EQ(node(g, "test.unique.orders_3"), nullptr);
}

// "from -> to" of every edge into a test node, sorted.
std::vector<std::string> test_edges(const LineageGraph& g) {
  // The seven characters cut from the end are " (Test)", so "model.orders -> test.unique.orders.id
  // (Test)" becomes "model.orders -> test.unique.orders.id". Searching for the arrow together with
  // "test." matches on the target only. Equal edges are kept, which the test of a relation to its
  // own model relies on.
  std::vector<std::string> out;
  for (const std::string& e : edge_texts(g))
    if (e.find(" -> test.") != std::string::npos) out.push_back(e.substr(0, e.size() - 7));
  // Sorting frees the expected lists from the order in which the builder adds edges, but they must
  // themselves be written in byte order, where a shorter id comes before the same id with a column
  // appended.
  std::sort(out.begin(), out.end());
  return out;
}

// A model with versions has its tests once for each version that has a node, named after
// "{model}_v{version}" and tested on that version's node; the version's columns decide which
// column tests it takes. A model without versions keeps its tests under its own name.
TEST(SchemaTests, VersionedModelTestsGoToEachVersion) {
  // Each case completes the same model definition with its own version keys and creates its own
  // set of SQL files. The edges are compared as whole vectors, so they have to be listed sorted,
  // as test_edges returns them.
  struct Case {
    const char* name;
    const char* versions_yaml;  // the model's keys after its tests and columns
    std::vector<const char*> files;
    std::vector<std::string> edges;
  };
  // The shared model has not_null on itself, unique on id and not_null on name. A version without
  // a columns key takes all three. Excluding name leaves not_null on the model and unique on id. A
  // version's own bare {name: id} replaces the model's id entry, so unique disappears while name
  // is still inherited.
  const Case cases[] = {
      {"no versions", "", {"orders.sql"},
       {"model.orders -> test.not_null.orders", "model.orders -> test.not_null.orders.name",
        "model.orders -> test.unique.orders.id"}},
      {"every column by default", "versions: [{v: 1}, {v: 2}]", {"orders_v1.sql", "orders_v2.sql"},
       {"model.orders.v1 -> test.not_null.orders_v1", "model.orders.v1 -> test.not_null.orders_v1.name",
        "model.orders.v1 -> test.unique.orders_v1.id", "model.orders.v2 -> test.not_null.orders_v2",
        "model.orders.v2 -> test.not_null.orders_v2.name",
        "model.orders.v2 -> test.unique.orders_v2.id"}},
      {"include all with exclude",
       "versions:\n      - v: 1\n        columns: [{include: all, exclude: [name]}]",
       {"orders_v1.sql"},
       {"model.orders.v1 -> test.not_null.orders_v1", "model.orders.v1 -> test.unique.orders_v1.id"}},
      {"include list and own columns",
       "versions:\n      - v: 1\n        columns:\n          - include: [id]\n"
       "          - {name: name, tests: [unique]}\n          - {name: extra, tests: [not_null]}",
       {"orders_v1.sql"},
       {"model.orders.v1 -> test.not_null.orders_v1",
        "model.orders.v1 -> test.not_null.orders_v1.extra",
        "model.orders.v1 -> test.unique.orders_v1.id",
        "model.orders.v1 -> test.unique.orders_v1.name"}},
      {"own column replaces the model's",
       "versions:\n      - v: 1\n        columns: [{name: id}]", {"orders_v1.sql"},
       {"model.orders.v1 -> test.not_null.orders_v1",
        "model.orders.v1 -> test.not_null.orders_v1.name"}},
      // A version without a file has no node and no tests; the latest one has its stand-in.
      {"earlier version without file", "versions: [{v: 1}, {v: 2}]", {"orders_v2.sql"},
       {"model.orders.v2 -> test.not_null.orders_v2", "model.orders.v2 -> test.not_null.orders_v2.name",
        "model.orders.v2 -> test.unique.orders_v2.id"}},
      {"latest version without file", "versions: [{v: 1}, {v: 2}]", {"orders_v1.sql"},
       {"model.orders.v1 -> test.not_null.orders_v1", "model.orders.v1 -> test.not_null.orders_v1.name",
        "model.orders.v1 -> test.unique.orders_v1.id", "model.orders.v2 -> test.not_null.orders_v2",
        "model.orders.v2 -> test.not_null.orders_v2.name",
        "model.orders.v2 -> test.unique.orders_v2.id"}},
      {"defined in another file", "versions: [{v: 3, defined_in: orders}]", {"orders.sql"},
       {"model.orders.v3 -> test.not_null.orders_v3", "model.orders.v3 -> test.not_null.orders_v3.name",
        "model.orders.v3 -> test.unique.orders_v3.id"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectDir p;
    // The case's text is appended after four spaces, which puts its first key level with the
    // model's tests and columns. Further lines of a fragment carry their own indentation, hence
    // the six spaces before each "- v:" entry.
    p.write("models/schema.yml",
            std::string("models:\n  - name: orders\n    tests: [not_null]\n    columns:\n"
                        "      - {name: id, tests: [unique]}\n      - {name: name, tests: [not_null]}\n"
                        "    ") + c.versions_yaml + "\n");
    for (const char* f : c.files) p.write(std::string("models/") + f, "select 1");
    auto b = build_project(p.path());
    ASSERT_TRUE(b.graph.ok());
    EXPECT_EQ(test_edges(*b.graph), c.edges);
  }
  // A separate project checks what the edge texts cannot show: the label and path of a versioned
  // test. The version becomes part of the model's name in the label, giving unique_orders_v1_id.
  ProjectDir p;
  p.write("models/schema.yml",
          "models:\n  - name: orders\n    columns: [{name: id, tests: [unique]}]\n"
          "    versions: [{v: 1}]\n");
  p.write("models/orders_v1.sql", "select 1");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const NodeData* t = node(*b.graph, "test.unique.orders_v1.id");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->label, "unique_orders_v1_id");
  EXPECT_EQ(t->file_path, std::filesystem::path("models/schema.yml"));
}

// A test whose arguments name another relation (the `to` of a relationships test) depends on it
// as well as on the node it tests, whichever form the argument is written in.
TEST(SchemaTests, TestsDependOnTheRelationTheirArgumentsName) {
  // Leaving out the warnings means that the case expects none, because the build's whole warning
  // text is compared. The edges must be in sorted order here too.
  struct Case {
    const char* test_yaml;  // the entry of the tests of column orders.customer_id
    std::vector<std::string> edges;
    const char* warnings = "";
  };
  // One id serves the whole table. Even the entry written as {name: r, test_name: relationships}
  // is expected under it, so the id follows test_name and not the custom name r.
  const std::string kTest = "test.relationships.orders.customer_id";
  // With v=1 the ref picks people.v1; without a version it goes to people.v2, the latest. A ref to
  // orders itself gives the same edge twice, once as the tested node and once as the argument's
  // relation. An unknown ref or source still gets an edge, from a node made for it, and adds a
  // warning that names the schema file.
  const Case cases[] = {
      {"{relationships: {to: \"ref('customers')\", field: id}}",
       {"model.customers -> " + kTest, "model.orders -> " + kTest}},
      {"{relationships: {to: \"ref('people', v=1)\", field: id}}",
       {"model.orders -> " + kTest, "model.people.v1 -> " + kTest}},
      {"{relationships: {to: \"ref('people')\", field: id}}",
       {"model.orders -> " + kTest, "model.people.v2 -> " + kTest}},
      {"{relationships: {to: \"source('raw', 'accounts')\", field: id}}",
       {"model.orders -> " + kTest, "source.raw.accounts -> " + kTest}},
      {"{relationships: {arguments: {to: \"ref('customers')\", field: id}}}",
       {"model.customers -> " + kTest, "model.orders -> " + kTest}},
      {"{name: r, test_name: relationships, arguments: {to: \"ref('customers')\"}}",
       {"model.customers -> " + kTest, "model.orders -> " + kTest}},
      {"{relationships: {to: \"ref('orders')\", field: id}}",
       {"model.orders -> " + kTest, "model.orders -> " + kTest}},
      {"{relationships: {to: \"ref('missing')\", field: id}}",
       {"model.missing -> " + kTest, "model.orders -> " + kTest},
       "Warning: unresolved ref 'missing' in models/schema.yml\n"},
      {"{relationships: {to: \"source('raw', 'gone')\", field: id}}",
       {"model.orders -> " + kTest, "source.raw.gone -> " + kTest},
       "Warning: unresolved source 'raw.gone' in models/schema.yml\n"},
      // Not a relation a schema file's text can name: only the tested node.
      {"{relationships: {to: \"ref('pkg', 'customers')\", field: id}}", {"model.orders -> " + kTest}},
      {"{relationships: {to: customers, field: id}}", {"model.orders -> " + kTest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test_yaml);
    ProjectDir p;
    // The two people files match the versions declared in the schema, so both versioned refs lead
    // to real nodes. No file is written for missing, which forces the phantom.
    for (const char* f : {"orders", "customers", "people_v1", "people_v2"})
      p.write(std::string("models/") + f + ".sql", "select 1");
    p.write("models/schema.yml",
            std::string("sources:\n  - name: raw\n    tables: [{name: accounts}]\n"
                        "models:\n  - name: people\n    versions: [{v: 1}, {v: 2}]\n"
                        "  - name: orders\n    columns:\n      - name: customer_id\n"
                        "        tests:\n          - ") + c.test_yaml + "\n");
    auto b = build_project(p.path());
    ASSERT_TRUE(b.graph.ok());
    EXPECT_EQ(test_edges(*b.graph), c.edges);
    EXPECT_EQ(b.warnings, c.warnings);
    // Looking at the first edge is enough, since model.missing sorts before model.orders. Only
    // that case goes on to check the kind of the node that stands for the missing model.
    if (!c.edges.empty() && c.edges.front().starts_with("model.missing")) {
      EXPECT_EQ(node(*b.graph, "model.missing")->node_type, NodeType::Phantom);
    }
  }
  // Model tests and source column tests too, each test to its own relation also when an id is
  // taken twice and the second one gets a suffix.
  ProjectDir p;
  for (const char* f : {"orders", "customers", "stores"})
    p.write(std::string("models/") + f + ".sql", "select 1");
  // Both relationships tests on orders want the id test.relationships.orders, so the second
  // becomes _2. Their targets differ on purpose: if relations were looked up by the id before its
  // suffix, customers and stores would end up on the wrong test.
  p.write("models/schema.yml",
          "sources:\n  - name: raw\n    tables:\n      - name: accounts\n        columns:\n"
          "          - name: id\n            tests: [{relationships: {to: \"ref('stores')\"}}]\n"
          "models:\n  - name: orders\n    tests:\n"
          "      - {relationships: {to: \"ref('customers')\"}}\n"
          "      - {relationships: {to: \"ref('stores')\"}}\n");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  EXPECT_THAT(test_edges(*b.graph),
              ElementsAre("model.customers -> test.relationships.orders",
                          "model.orders -> test.relationships.orders",
                          "model.orders -> test.relationships.orders_2",
                          "model.stores -> test.relationships.orders_2",
                          "model.stores -> test.relationships.raw.accounts.id",
                          "source.raw.accounts -> test.relationships.raw.accounts.id"));
}

// Two schema files overlap here so that duplicate names, repeated references and unresolved ones
// can be checked in a single graph. The exact edge list and the warning count together also fix
// what must stay silent.
TEST(SemanticLayer, SemanticModelsMetricsAndSavedQueries) {
  ProjectDir p;
  p.write("models/orders.sql", "select 1");
  // The measure revenue belongs to both sm_a and sm_b, so a metric built on it has two candidates.
  // The model of sm_b is written as a bare name instead of a ref, which yields neither an edge nor
  // a warning.
  p.write("models/a.yml",
          "semantic_models:\n"
          "  - name: sm_a\n    label: Orders SM\n    model: ref('orders')\n"
          "    measures: [{name: revenue}, {name: count}]\n"
          "  - name: sm_b\n    model: orders\n    measures: [{name: revenue}]\n"
          "  - name: sm_c\n    model: ref('missing_model')\n");
  // The second sm_a must not replace or double the one from a.yml. The metric named both uses
  // total twice and wants_missing lists ghost twice, and each pair becomes one edge; the saved
  // query's repeated gone stays two edges.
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
  // Counting the nodes matters because a lookup by id alone would not reveal a duplicate. The
  // label and path checked next show that the declaration in a.yml is the one kept.
  EXPECT_EQ(nodes_with_id(g, "semantic_model.sm_a").size(), 1u);
  EXPECT_EQ(node(g, "semantic_model.sm_a")->label, "Orders SM");
  EXPECT_EQ(node(g, "semantic_model.sm_a")->file_path, std::filesystem::path("models/a.yml"));
  EXPECT_EQ(node(g, "saved_query.q")->label, "Q");
  const NodeData* ghost = node(g, "metric.ghost");
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->node_type, NodeType::Phantom);
  // A phantom metric has no declaration of its own, so it carries the path of the file that refers
  // to it.
  EXPECT_EQ(ghost->file_path, std::filesystem::path("models/b.yml"));
  EXPECT_EQ(node(g, "metric.gone")->node_type, NodeType::Phantom);

  EXPECT_THAT(b.warnings,
              HasSubstr("Warning: measure 'revenue' defined in both semantic_model 'sm_a' and "
                        "'sm_b'; linking metrics to 'sm_a'\n"));
  EXPECT_THAT(b.warnings, HasSubstr("Warning: unresolved ref 'missing_model' in models/a.yml\n"));
  EXPECT_THAT(b.warnings,
              HasSubstr("Warning: unresolved metric ref 'ghost' from metric 'wants_missing'\n"));
  EXPECT_THAT(b.warnings, HasSubstr("Warning: unresolved metric ref 'gone' in saved_query 'q'\n"));
  // The four are the shared measure, missing_model, ghost and gone. A name repeated in one list is
  // reported once, and neither the second sm_a nor the measure nobody, which no semantic model
  // defines, adds a warning.
  EXPECT_EQ(count_lines_with(b.warnings, "Warning:"), 4u);

  // These edges are compared in the order edge_texts gives them, without sorting: semantic models
  // first, then metrics, then saved queries. The metric total links to sm_a alone, as the warning
  // about revenue announces.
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
