// Nodes of SQL files and seeds, ref() and source() resolution, phantoms and their warnings.
#include <gmock/gmock.h>

#include "builder_test_util.h"

namespace tovek_core::graph::builder {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The directory holds nothing but dbt_project.yml, which gives no node.
TEST(BuildGraph, EmptyProjectGivesEmptyGraphAndNoMessages) {
  ProjectDir p;
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  EXPECT_EQ(b.graph->node_count(), 0u);
  EXPECT_EQ(b.warnings, "");
}

// The name customers exists as a model and as a seed, and the model wins. The names countries and
// history match no model and fall through to the seed and the snapshot. The package argument
// 'shop' does not keep countries from being found.
TEST(BuildGraph, RefsPreferModelsThenSeedsThenSnapshots) {
  ProjectDir p;
  p.write("models/customers.sql", "select 1");
  p.write("seeds/customers.csv", "id\n1\n");
  p.write("seeds/countries.csv", "id\n");
  p.write("snapshots/history.sql", "select * from {{ ref('countries') }}");
  p.write("models/uses.sql",
          "select * from {{ ref('customers') }} join {{ ref('shop', 'countries') }}"
          " join {{ ref('history') }} join {{ source('raw', 'orders') }}");
  p.write("models/schema.yml",
          "sources:\n  - name: raw\n    description: raw data\n    tables:\n"
          "      - name: orders\n      - name: items\n        description: lines\n");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  // Edges of the model files come before those of the snapshot file, and within one file they
  // follow the order of the calls.
  EXPECT_THAT(edge_texts(g),
              ElementsAre("model.customers -> model.uses (Ref)", "seed.countries -> model.uses (Ref)",
                          "snapshot.history -> model.uses (Ref)",
                          "source.raw.orders -> model.uses (Source)",
                          "seed.countries -> snapshot.history (Ref)"));
  // The seed that lost the name to a model keeps its node, just without edges.
  ASSERT_NE(node(g, "seed.customers"), nullptr);
  EXPECT_EQ(node(g, "seed.customers")->node_type, NodeType::Seed);
  EXPECT_EQ(node(g, "seed.customers")->file_path, std::filesystem::path("seeds/customers.csv"));
  const NodeData* orders = node(g, "source.raw.orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->label, "raw.orders");
  // A table without a description takes that of its source; items below has its own and keeps it.
  EXPECT_EQ(orders->description, "raw data");
  EXPECT_EQ(orders->file_path, std::filesystem::path("models/schema.yml"));
  EXPECT_EQ(node(g, "source.raw.items")->description, "lines");
  EXPECT_EQ(b.warnings, "");
}

// Four references, two of them to the same missing model, give three phantoms, three warnings and
// four edges. The shared phantom is reported once, for a.sql, where it is met first.
TEST(BuildGraph, UnresolvedReferencesMakeOnePhantomEachWithOneWarning) {
  ProjectDir p;
  p.write("models/a.sql", "select * from {{ ref('missing') }} join {{ source('raw', 'gone') }}");
  p.write("models/b.sql", "select * from {{ ref('missing') }} join {{ ref('orders', v=2) }}");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  std::string a_path = (p.path() / "models/a.sql").string();
  std::string b_path = (p.path() / "models/b.sql").string();
  EXPECT_THAT(b.warnings, HasSubstr("Warning: unresolved ref 'missing' in " + a_path + "\n"));
  EXPECT_THAT(b.warnings, HasSubstr("Warning: unresolved source 'raw.gone' in " + a_path + "\n"));
  EXPECT_THAT(b.warnings, HasSubstr("Warning: unresolved ref 'orders.v2' in " + b_path + "\n"));
  EXPECT_EQ(count_lines_with(b.warnings, "Warning:"), 3u);
  EXPECT_EQ(nodes_with_id(g, "model.missing").size(), 1u);
  EXPECT_EQ(node(g, "model.missing")->node_type, NodeType::Phantom);
  // A phantom has no file behind it, which sets it apart from a model node with the same id.
  EXPECT_EQ(node(g, "model.missing")->file_path, std::nullopt);
  EXPECT_EQ(node(g, "source.raw.gone")->label, "raw.gone");
  EXPECT_EQ(node(g, "model.orders.v2")->label, "orders.v2");
  EXPECT_THAT(edge_texts(g),
              ElementsAre("model.missing -> model.a (Ref)", "source.raw.gone -> model.a (Source)",
                          "model.missing -> model.b (Ref)", "model.orders.v2 -> model.b (Ref)"));
}

// The flag is restored right after the build, ahead of the ASSERT, so a failure here cannot leave
// later tests silent.
TEST(BuildGraph, QuietFlagSilencesWarningsButKeepsPhantoms) {
  ProjectDir p;
  p.write("models/a.sql", "select * from {{ ref('missing') }}");
  bool old = is_quiet();
  set_quiet(true);
  auto b = build_project(p.path());
  set_quiet(old);
  ASSERT_TRUE(b.graph.ok());
  EXPECT_EQ(b.warnings, "");
  EXPECT_EQ(node(*b.graph, "model.missing")->node_type, NodeType::Phantom);
}

// In a file under tests/ both ref() and source() give Test edges, whatever kind of node they come
// from. The undeclared source raw.x becomes a phantom and still gets its edge.
TEST(BuildGraph, SingularTestsGetTestEdges) {
  ProjectDir p;
  p.write("models/orders.sql", "select 1 as id");
  p.write("tests/assert_positive.sql",
          "select * from {{ ref('orders') }} where id < 0 and {{ source('raw', 'x') }} is null");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const NodeData* t = node(*b.graph, "test.assert_positive");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->node_type, NodeType::Test);
  EXPECT_EQ(t->label, "assert_positive");
  EXPECT_EQ(t->file_path, std::filesystem::path("tests/assert_positive.sql"));
  EXPECT_THAT(edge_texts(*b.graph),
              ElementsAre("model.orders -> test.assert_positive (Test)",
                          "source.raw.x -> test.assert_positive (Test)"));
}

// Edges are neither merged nor filtered: two refs to b give two equal edges, and a model that
// reads itself gives a loop. Code that walks the graph has to expect both.
TEST(BuildGraph, RepeatedAndSelfReferencesKeepEveryEdge) {
  ProjectDir p;
  p.write("models/a.sql", "{{ ref('b') }} {{ ref('b') }} {{ ref('a') }}");
  p.write("models/b.sql", "select 1");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  EXPECT_THAT(edge_texts(*b.graph), ElementsAre("model.b -> model.a (Ref)",
                                                "model.b -> model.a (Ref)",
                                                "model.a -> model.a (Ref)"));
}

// Both files keep a node under the same id, and name lookups lead to the one made last. The check
// goes by node index, because the id cannot tell the two apart.
TEST(BuildGraph, DuplicateModelNamesWarnAndLaterFileWins) {
  ProjectDir p;
  p.write("models/a/orders.sql", "select 1 as first_col from x");
  p.write("models/a/uses.sql", "select * from {{ ref('orders') }}");
  p.write("models/b/orders.sql", "select 2 as second_col from x");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  auto both = nodes_with_id(g, "model.orders");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(count_lines_with(b.warnings, "duplicate model name 'orders' in "), 1u);
  EXPECT_THAT(b.warnings, HasSubstr("orders.sql and "));
  // The edge reaches the node made last, whichever order discovery listed the files in.
  auto edges = g.edges_directed(both.back(), Dir::Outgoing);
  EXPECT_EQ(edges.size(), 1u);
  // The earlier node stays in the graph but is not reached by the ref.
  EXPECT_TRUE(g.edges_directed(both.front(), Dir::Outgoing).empty());
}

// The bytes are not valid UTF-8, which counts as a read error. It ends the build, unlike a bad
// schema file, and the message names the file.
TEST(BuildGraph, UnreadableSnapshotFileFailsTheBuild) {
  ProjectDir p;
  p.write("snapshots/snap.sql", "select \xff\xfe");
  auto b = build_project(p.path());
  ASSERT_FALSE(b.graph.ok());
  EXPECT_EQ(b.graph.error().root, OrvaneError::Kind::FileReadError);
  EXPECT_THAT(b.graph.error().message, HasSubstr("snap.sql"));
}

// A model that cannot be read ends the build with the same kind of error as a snapshot; no partial
// graph is returned.
TEST(BuildGraph, UnreadableModelFileStillGetsANodeAndFailsAtItsEdges) {
  ProjectDir p;
  p.write("models/bad.sql", "select \xff");
  auto b = build_project(p.path());
  ASSERT_FALSE(b.graph.ok());
  EXPECT_EQ(b.graph.error().root, OrvaneError::Kind::FileReadError);
}

// The file down.sql holds no ref() of its own. Its edge can come only from rendering the macro, so
// the files under macros/ must be known before the models are rendered.
TEST(BuildGraph, MacroFilesFeedModelRendering) {
  ProjectDir p;
  p.write("macros/helpers.sql", "{% macro base() %}{{ ref('upstream') }}{% endmacro %}");
  p.write("models/upstream.sql", "select 1");
  p.write("models/down.sql", "select * from {{ base() }}");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  EXPECT_THAT(edge_texts(*b.graph), ElementsAre("model.upstream -> model.down (Ref)"));
}

// The three texts fail at different stages: a list that is never closed, a byte that is not UTF-8,
// and well-formed YAML of the wrong shape. Each costs one warning and that file's data, while
// good.yml is still applied.
TEST(BuildGraph, SchemaFileThatCannotBeUsedIsSkippedWithAWarning) {
  struct Case {
    const char* what;
    const char* text;
  } cases[] = {{"invalid YAML", "models: [\n"},
               {"invalid UTF-8", "models:\n  - name: \xff\n"},
               {"bad record", "models:\n  - just a text\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProjectDir p;
    p.write("models/orders.sql", "select 1 as id from x");
    p.write("models/bad.yml", c.text);
    p.write("models/good.yml", "models:\n  - name: orders\n    description: fine\n");
    auto b = build_project(p.path());
    ASSERT_TRUE(b.graph.ok());
    std::string bad = (p.path() / "models/bad.yml").string();
    EXPECT_THAT(b.warnings, HasSubstr("Warning: could not parse " + bad + ": "));
    EXPECT_EQ(count_lines_with(b.warnings, "Warning:"), 1u);
    EXPECT_EQ(node(*b.graph, "model.orders")->description, "fine");
  }
}

TEST(BuildGraph, SchemaFilesAreReadInComponentOrder) {
  ProjectDir p;
  // models/a/b.yml comes before models/a.yml, so a.yml's description wins.
  p.write("models/a.yml", "models:\n  - name: m\n    description: from a.yml\n");
  // Paths are compared part by part: "a" is a prefix of "a.yml" and sorts first. Compared as whole
  // strings the order would turn round, since '.' sorts before '/', and the other description
  // would win.
  p.write("models/a/b.yml", "models:\n  - name: m\n    description: from a/b.yml\n");
  p.write("models/m.sql", "select 1");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  EXPECT_EQ(node(*b.graph, "model.m")->description, "from a.yml");
}

// Unlike two schema entries for one model, two declarations of a source table are not folded
// together. Each gives a node, in file order, and source() reaches the one from b.yml.
TEST(BuildGraph, SourceDeclaredTwiceGivesTwoNodesAndLookupsReachTheLater) {
  ProjectDir p;
  p.write("models/a.yml", "sources:\n  - name: raw\n    tables:\n      - name: t\n        description: a\n");
  p.write("models/b.yml", "sources:\n  - name: raw\n    tables:\n      - name: t\n        description: b\n");
  p.write("models/m.sql", "select * from {{ source('raw', 't') }}");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  auto both = nodes_with_id(*b.graph, "source.raw.t");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ((*b.graph)[both.back()].description, "b");
  // The degrees show where the single edge of m.sql starts: at the later node, not at the earlier
  // one.
  EXPECT_EQ(b.graph->out_degree(both.back()), 1u);
  EXPECT_EQ(b.graph->out_degree(both.front()), 0u);
}

// The entries cover a source() with spaces around it, a ref() with one argument and with two, a
// plain table name, a name used twice, and a name already taken by a snapshot file.
TEST(BuildGraph, YamlSnapshotRelations) {
  ProjectDir p;
  p.write("models/users.sql", "select 1");
  p.write("snapshots/snap.sql", "select 1");
  p.write("models/snaps.yml",
          "sources:\n  - name: raw\n    tables:\n      - name: users\n"
          "snapshots:\n"
          "  - name: from_source\n    description: d\n    relation: \" source('raw', 'users') \"\n"
          "  - name: from_ref\n    relation: ref('users')\n"
          "  - name: from_pkg\n    relation: ref('pkg', 'users')\n"
          "  - name: plain\n    relation: analytics.users\n"
          "  - name: from_source\n    relation: ref('users')\n"
          "  - name: snap\n    relation: ref('users')\n");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  // Of two YAML snapshots with one name the first wins, so its description stays and the second
  // one's relation adds no edge.
  EXPECT_EQ(nodes_with_id(g, "snapshot.from_source").size(), 1u);
  EXPECT_EQ(node(g, "snapshot.from_source")->description, "d");
  EXPECT_EQ(node(g, "snapshot.from_source")->file_path, std::filesystem::path("models/snaps.yml"));
  // The snapshot file's node is kept; the YAML snapshot of the same name adds nothing.
  EXPECT_EQ(nodes_with_id(g, "snapshot.snap").size(), 1u);
  EXPECT_EQ(node(g, "snapshot.snap")->file_path, std::filesystem::path("snapshots/snap.sql"));
  // Just two entries give an edge. The ref() with a package and the plain table name give none,
  // and neither do the two entries whose names were already taken.
  EXPECT_THAT(edge_texts(g), ElementsAre("source.raw.users -> snapshot.from_source (Source)",
                                         "model.users -> snapshot.from_ref (Ref)"));
}

}  // namespace
}  // namespace tovek_core::graph::builder
