/*
 * Feeds small JSON texts, generated documents of up to tens of megabytes and manifests from disk
 * to the manifest reader, then checks the records, graphs and error messages that come out. Graph
 * tests take two routes from the same bytes, through a parsed Manifest and straight to the graph,
 * and compare the results index by index. Threaded tests read one document twice, with a sink's
 * flag or a task arena's size deciding whether parts may be read beside the reading thread; the
 * one-pass reading is the measure. A failure is an outcome too, so its message must agree as well.
 */
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <unordered_map>

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/manifest_graph.h"

namespace fs = std::filesystem;
using namespace tovek_core;
using namespace tovek_core::manifest;
using graph::EdgeType;
using graph::NodeType;

namespace {

// Compares by index, so two graphs with equal contents in a different order do not pass. The
// counts come first because the loops use indices of `a` to look into `b`. An ASSERT here leaves
// this helper but not the calling test, which goes on with its next check.
void expect_same_graph(const graph::LineageGraph& a, const graph::LineageGraph& b, const std::string& what) {
  ASSERT_EQ(a.node_count(), b.node_count()) << what;
  ASSERT_EQ(a.edge_count(), b.edge_count()) << what;
  for (auto n : a.node_indices()) ASSERT_EQ(a[n], b[n]) << what << " node " << a[n].unique_id;
  for (auto e : a.edge_indices()) {
    ASSERT_EQ(a.edge_endpoints(e), b.edge_endpoints(e)) << what;
    ASSERT_EQ(a.edge_weight(e), b.edge_weight(e)) << what;
  }
}

// The path is a label for error messages; the bytes come from `text` and no such file needs to
// exist.
Result<Manifest> parse(std::string_view text) { return load_manifest_from_bytes(text, "target/manifest.json"); }

TEST(ManifestReading, BrokenManifestsNameTheKeyAndPosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Columns count from 1 and point at the character where the reader gave up. In the second text
  // the node's closing brace is character 58, the first moment it is certain that `resource_type`
  // will not come. In `{"nodes":{}} x` the document ends at 12, the blank is 13 and the stray x is
  // 14.
  const Case cases[] = {
      {"null", "failed to parse artifact target/manifest.json: invalid type: null, expected struct Manifest at line 1 column 4"},
      {"{\"nodes\":{\"model.p.a\":{\"unique_id\":\"model.p.a\",\"name\":\"a\"}}}",
       "failed to parse artifact target/manifest.json: missing field `resource_type` at line 1 column 58"},
      {"{\"nodes\":{\"m\":{\"unique_id\":\"m\",\"name\":\"a\",\"resource_type\":\"model\",\"config\":{\"tags\":\"x\"}}}}",
       "invalid type: string \"x\", expected a sequence"},
      {"{\"nodes\":{\"m\":{\"unique_id\":\"m\",\"name\":\"a\",\"resource_type\":\"model\",\"depends_on\":null}}}",
       "invalid type: null, expected struct DependsOn"},
      {"{\"sources\":{\"s\":{\"unique_id\":\"s\",\"name\":\"t\",\"source_name\":\"x\",\"columns\":{\"c\":{}}}}}",
       "missing field `name`"},
      {"{\"semantic_models\":{\"s\":{\"unique_id\":\"s\",\"name\":\"n\",\"description\":\"a\",\"description\":\"b\"}}}",
       "duplicate field `description`"},
      {"{\"metrics\":{\"x\":{\"unique_id\":\"x\"}}}", "missing field `name`"},
      {"{\"nodes\":{}} x", "trailing characters at line 1 column 14"},
      {"{\"nodes\":{", "EOF while parsing an object"},
  };
  for (const auto& c : cases) {
    auto m = parse(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    // Searched for as a part of the message, since several cases give just the telling words and
    // leave out the path or the position.
    EXPECT_NE(m.error().message.find(c.message), std::string::npos) << m.error().message;
    EXPECT_EQ(m.error().root, OrvaneError::Kind::ArtifactParseError);
    // Building the graph straight from the bytes fails the same way.
    auto g = build_graph_from_manifest_bytes(c.text, "target/manifest.json");
    // The direct route has no parsed manifest to fall back on, so it must find the same fault by
    // itself and word it identically, position included.
    ASSERT_FALSE(g.ok()) << c.text;
    EXPECT_EQ(g.error().message, m.error().message);
    EXPECT_EQ(g.error().root, OrvaneError::Kind::ArtifactParseError);
  }
}

// Column lineage asks whether the filling macro compiled a model: of its macros that one is
// kept, of any package; any value of `macros` but a list is passed over, as every other key
// lineage does without.
TEST(ManifestReading, TheFillingMacroOfANodeIsKept) {
  // Node a lists four macros to try the match: `fill_staging_columns_v2` begins with the wanted
  // name but is another macro and is left out, while the packages q and r both count. Node b has
  // null for the list, and node c writes `depends_on` as an array instead of an object.
  auto m = parse(R"({"nodes":{
    "model.p.a":{"unique_id":"model.p.a","name":"a","resource_type":"model",
                 "depends_on":{"macros":["macro.p.x","macro.q.fill_staging_columns",
                                         "macro.p.fill_staging_columns_v2",
                                         "macro.r.fill_staging_columns"],
                               "nodes":["model.p.b"]}},
    "model.p.b":{"unique_id":"model.p.b","name":"b","resource_type":"model",
                 "depends_on":{"macros":null}},
    "model.p.c":{"unique_id":"model.p.c","name":"c","resource_type":"model",
                 "depends_on":[["model.p.b"]]}}})");
  ASSERT_TRUE(m.ok()) << m.error().message;
  // The two kept macros stay in the order of the list.
  EXPECT_EQ(m->nodes.find("model.p.a")->depends_on.macros,
            (std::vector<std::string>{"macro.q.fill_staging_columns",
                                      "macro.r.fill_staging_columns"}));
  EXPECT_EQ(m->nodes.find("model.p.a")->depends_on.nodes, std::vector<std::string>{"model.p.b"});
  EXPECT_TRUE(m->nodes.find("model.p.b")->depends_on.macros.empty());
  // An array stands for the struct's fields by position, and its first element is the `nodes`
  // list, so `[["model.p.b"]]` gives one dependency.
  EXPECT_EQ(m->nodes.find("model.p.c")->depends_on.nodes, std::vector<std::string>{"model.p.b"});
}

// Covers what a reader must put up with: null for a description, a `depends_on` without nodes,
// unknown keys with nested values, and the same id written twice in one map.
TEST(ManifestReading, DefaultsNullsAndUnknownKeys) {
  auto m = parse(R"({"metadata":{"adapter_type":"duckdb","x":{"deep":[1,2,{"a":null}]}},
    "nodes":{"model.p.a":{"unique_id":"model.p.a","name":"a","resource_type":"model","description":null,
                          "depends_on":{"macros":["m"]},"config":{"materialized":"view","meta":{}}},
             "model.p.a":{"unique_id":"model.p.a","name":"a2","resource_type":"model"}},
    "sources":{"source.p.s.t":{"unique_id":"source.p.s.t","name":"t","source_name":"s"}},
    "disabled":{"model.p.z":[{"anything":true}]}})");
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m->metadata.adapter_type, "duckdb");
  EXPECT_FALSE(m->metadata.project_name.has_value());
  // The repeated id replaces the earlier record, so two entries in the text make one in the map.
  ASSERT_EQ(m->nodes.size(), 1u);
  EXPECT_EQ(m->nodes.find("model.p.a")->name, "a2");  // the later entry wins
  // A source may leave out `resource_type` and gets an empty string, whereas a node without it is
  // an error.
  EXPECT_EQ(m->sources.find("source.p.s.t")->resource_type, "");
  auto empty = parse("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->nodes.empty() && empty->sources.empty() && empty->exposures.empty());
}

// Schema v1-v6 name the compiled SQL `compiled_sql`; v7 renamed it `compiled_code`.
TEST(ManifestReading, CompiledSqlOfManifestsBeforeV7) {
  struct Case {
    const char* members;
    std::optional<std::string> code;
  };
  // An empty string is a value and stays distinct from null, which counts as absent. When both
  // names hold text, `compiled_code` wins in either order, so the result can't depend on which
  // member is read last; when it is null, the older name still supplies the SQL.
  const Case cases[] = {
      {R"("compiled_sql":"select 1")", "select 1"},
      {R"("compiled_sql":"")", ""},
      {R"("compiled_sql":null)", std::nullopt},
      {R"("compiled_code":"new","compiled_sql":"old")", "new"},
      {R"("compiled_sql":"old","compiled_code":"new")", "new"},
      {R"("compiled_sql":"old","compiled_code":null)", "old"},
  };
  for (const auto& c : cases) {
    std::string text = std::string(R"({"nodes":{"model.p.m":{"unique_id":"model.p.m","name":"m",)") +
                       R"("resource_type":"model",)" + c.members + "}}}";
    auto m = parse(text);
    ASSERT_TRUE(m.ok()) << c.members;
    const ManifestNode* node = m->nodes.find("model.p.m");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->compiled_code, c.code) << c.members;
    // The SQL is looked up under the normalized id, here `model.m`. A model whose compiled SQL is
    // the empty string still gets an entry; a model without any gets none.
    EXPECT_EQ(m->collect_sql_contents().count(normalize_unique_id("model.p.m", "model")), c.code ? 1u : 0u)
        << c.members;
  }
}

// A version is written as a number or a string; its text is kept. Other values, which dbt does
// not write, leave it unset instead of failing the manifest.
TEST(ManifestReading, VersionsAndLanguage) {
  struct Case {
    const char* members;
    std::optional<std::string> version;
    std::optional<std::string> latest;
    std::optional<std::string> language;
  };
  // The number's own text is kept, so 2 and "2" both give "2", -1 keeps its sign and 1.5 its
  // fraction. An array, an object or a number in place of the language must be skipped over whole,
  // leaving the reader at the next member.
  const Case cases[] = {
      {R"("version":2,"latest_version":3,"language":"sql")", "2", "3", "sql"},
      {R"("version":"2","latest_version":"2","language":"python")", "2", "2", "python"},
      {R"("version":-1,"latest_version":1.5)", "-1", "1.5", std::nullopt},
      {R"("version":null,"latest_version":null,"language":null)", std::nullopt, std::nullopt,
       std::nullopt},
      {R"("version":[1],"latest_version":{"v":1},"language":7)", std::nullopt, std::nullopt,
       std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The comma is added just when members follow; with the empty last case a comma before the
    // closing brace would make the JSON invalid and hide what is being tested.
    std::string text = std::string(R"({"nodes":{"model.p.m":{"unique_id":"model.p.m","name":"m",)") +
                       R"("resource_type":"model")" + (*c.members ? "," : "") + c.members + "}}}";
    auto m = parse(text);
    ASSERT_TRUE(m.ok()) << c.members;
    const ManifestNode* node = m->nodes.find("model.p.m");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->version, c.version) << c.members;
    EXPECT_EQ(node->latest_version, c.latest) << c.members;
    EXPECT_EQ(node->language, c.language) << c.members;
  }
}

TEST(ManifestReading, MissingFileIsAReadError) {
  auto m = load_manifest("/nonexistent/manifest.json");
  ASSERT_FALSE(m.ok());
  // The whole message is compared, so the path, the system's wording and the error number are all
  // part of what callers may rely on.
  EXPECT_EQ(m.error().message,
            "failed to read file /nonexistent/manifest.json: No such file or directory (os error 2)");
}

TEST(NormalizeUniqueId, Table) {
  struct Case {
    const char* id;
    const char* type;
    const char* expected;
  };
  // The package, the second part, is dropped: `model.shop.orders.v2` becomes `model.orders.v2`,
  // its version suffix kept. A test also loses its trailing hash. A source needs four parts to be
  // shortened, so `source.shop.stripe` stays as it is, as do ids that have just two parts.
  const Case cases[] = {
      {"model.shop.orders", "model", "model.orders"},
      {"model.shop.orders.v2", "model", "model.orders.v2"},
      {"seed.shop.raw_customers", "seed", "seed.raw_customers"},
      {"test.shop.not_null_orders_id.a1b2", "test", "test.not_null_orders_id"},
      {"source.shop.stripe.payments", "source", "source.stripe.payments"},
      {"source.shop.stripe", "source", "source.shop.stripe"},
      {"model.orders", "model", "model.orders"},
      {"test.x", "test", "test.x"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_unique_id(c.id, c.type), c.expected) << c.id;
}

TEST(ManifestGraph, NodesEdgesAndKinds) {
  // Several entries carry a `unique_id` that differs from their key, such as "t" or "s", because
  // graph ids are made from the map's keys. Orders also depends on `model.p.missing`, which has no
  // entry, and the exposure names `model.orders` in the already shortened form.
  const std::string text = R"({
    "nodes":{
      "model.p.orders":{"unique_id":"model.p.orders","name":"orders","resource_type":"model",
        "original_file_path":"models/orders.sql","description":"  ","columns":{"c":{"name":"c"},"A":{"name":"A"},"b":{"name":"b"}},
        "config":{"materialized":"table","tags":["t1"]},
        "depends_on":{"nodes":["source.p.stripe.payments","seed.p.countries","model.p.missing"]}},
      "seed.p.countries":{"unique_id":"seed.p.countries","name":"countries","resource_type":"seed","path":"countries.csv"},
      "test.p.not_null_orders_id.abc":{"unique_id":"t","name":"not_null_orders_id","resource_type":"test",
        "depends_on":{"nodes":["model.p.orders"]}},
      "analysis.p.a":{"unique_id":"a","name":"a","resource_type":"analysis"},
      "operation.p.hook":{"unique_id":"o","name":"hook","resource_type":"operation"},
      "model.p.orders.v1":{"unique_id":"v","name":"orders","resource_type":"model","description":" keep"}},
    "sources":{"source.p.stripe.payments":{"unique_id":"s","name":"payments","source_name":"stripe"}},
    "exposures":{"exposure.p.dash":{"unique_id":"e","name":"dash","label":"Dash","owner":{},
        "depends_on":{"nodes":["model.orders"]}}},
    "semantic_models":{"semantic_model.p.sm":{"unique_id":"sm","name":"sm","label":"","depends_on":{"nodes":["model.p.orders"]}}},
    "metrics":{"metric.p.rev":{"unique_id":"r","name":"rev","depends_on":{"nodes":["semantic_model.p.sm"]}}}
  })";
  auto m = parse(text);
  ASSERT_TRUE(m.ok()) << m.error().message;
  auto g = build_graph_from_parsed_manifest(*m);
  ASSERT_TRUE(g.ok());
  // Lets the checks below name nodes by id instead of by position. Indexing this map with an
  // unknown id would quietly insert a default index, so the ids used below have to be spelled
  // exactly.
  std::map<std::string, graph::NodeIndex> by_id;
  for (auto n : g->node_indices()) by_id[(*g)[n].unique_id] = n;
  // Six nodes, one source, one exposure, one semantic model and one metric. A smaller count would
  // mean that two ids fell together after shortening.
  ASSERT_EQ(by_id.size(), 10u);
  auto direct = build_graph_from_manifest_bytes(text, "target/manifest.json");
  ASSERT_TRUE(direct.ok());
  expect_same_graph(*g, *direct, "fixture");
  const auto& orders = (*g)[by_id["model.orders"]];
  // Sorted by name, where the file has them as c, A, b.
  EXPECT_EQ(orders.columns, (std::vector<std::string>{"A", "b", "c"}));
  // A description of two blanks counts as none, while " keep" further down holds its leading
  // blank: the text is tested for blankness but not trimmed.
  EXPECT_FALSE(orders.description.has_value());
  EXPECT_EQ(orders.materialization, "table");
  EXPECT_EQ(orders.file_path, fs::path("models/orders.sql"));
  EXPECT_EQ((*g)[by_id["model.orders.v1"]].description, " keep");
  // The id ends in v1, but the entry has no `version` member, so the label is the bare name.
  EXPECT_EQ((*g)[by_id["model.orders.v1"]].label, "orders");
  // The source's name goes in front of the table's, since table names alone may repeat between
  // sources.
  EXPECT_EQ((*g)[by_id["source.stripe.payments"]].label, "stripe.payments");
  // Analyses and operations have no kind of their own in the graph and are stored as models.
  EXPECT_EQ((*g)[by_id["analysis.a"]].node_type, NodeType::Model);
  EXPECT_EQ((*g)[by_id["operation.hook"]].node_type, NodeType::Model);
  // A label that is present but empty is taken as it is, with no fall back to the name.
  EXPECT_EQ((*g)[by_id["semantic_model.sm"]].label, "");
  const auto& dash = (*g)[by_id["exposure.dash"]];
  // For an exposure the node's label is its name; the manifest's own `label`, "Dash", is kept
  // apart in the exposure data.
  EXPECT_EQ(dash.label, "dash");
  // An empty owner object still yields an owner, just one without a name.
  ASSERT_TRUE(dash.exposure && dash.exposure->owner);
  EXPECT_EQ(dash.exposure->label, "Dash");
  EXPECT_FALSE(dash.exposure->owner->name.has_value());

  // Edges run from the thing depended on to the one that depends on it, so the first argument is
  // the upstream node. An absent edge comes back as nullopt, which then fails the comparison
  // instead of reading a weight that isn't there.
  auto edge_between = [&](const char* a, const char* b) -> std::optional<EdgeType> {
    auto e = g->find_edge(by_id[a], by_id[b]);
    if (!e) return std::nullopt;
    return g->edge_weight(*e).edge_type;
  };
  // The kind follows from the ends: a source upstream gives Source, a test or an exposure
  // downstream gives Test or Exposure, and the remaining pairs here are Ref.
  EXPECT_EQ(edge_between("source.stripe.payments", "model.orders"), EdgeType::Source);
  EXPECT_EQ(edge_between("seed.countries", "model.orders"), EdgeType::Ref);
  EXPECT_EQ(edge_between("model.orders", "test.not_null_orders_id"), EdgeType::Test);
  EXPECT_EQ(edge_between("model.orders", "exposure.dash"), EdgeType::Exposure);
  EXPECT_EQ(edge_between("model.orders", "semantic_model.sm"), EdgeType::Ref);
  EXPECT_EQ(edge_between("semantic_model.sm", "metric.rev"), EdgeType::Ref);
  // Orders has two incoming edges although it lists three dependencies, as the missing model adds
  // neither a node nor an edge. The test, the exposure, the semantic model and the metric bring
  // one each, which makes six.
  EXPECT_EQ(g->edge_count(), 6u);

  // The seed has no `original_file_path`, so its `path` is used. Entries with neither add nothing.
  EXPECT_EQ(m->collect_file_paths(), (std::set<std::string>{"countries.csv", "models/orders.sql"}));
  // None of the nodes has compiled SQL, so there is nothing to collect.
  EXPECT_EQ(m->collect_sql_contents().size(), 0u);
}

// A model version is labelled "{name}.v{version}", as the project's own files label it, and the
// latest version answers to the bare name; the graph read straight from the bytes agrees.
TEST(ManifestGraph, VersionedModelsAreLabelledByVersion) {
  struct Case {
    const char* members;  // after the node's name and resource type
    const char* label;
    std::vector<std::string> aliases;
  };
  // The key ends in v9 in each case so that a label taken from the id instead of the `version`
  // member would show. Version 1 of latest 2 is `orders.v1` with no alias; version 2 of latest 2
  // also answers to `model.orders`. Without a latest version nothing is known to be the latest, so
  // version 3 gets no alias, and a latest version alone does not change the label.
  const Case cases[] = {
      {R"("version":1,"latest_version":2)", "orders.v1", {}},
      {R"("version":2,"latest_version":2)", "orders.v2", {"model.orders"}},
      {R"("version":"beta","latest_version":"beta")", "orders.vbeta", {"model.orders"}},
      {R"("version":3)", "orders.v3", {}},
      {R"("version":null,"latest_version":null)", "orders", {}},
      {R"("latest_version":2)", "orders", {}},
      {"", "orders", {}},
  };
  for (const auto& c : cases) {
    std::string text = std::string(R"({"nodes":{"model.p.orders.v9":{"unique_id":"u","name":"orders",)") +
                       R"("resource_type":"model")" + (*c.members ? "," : "") + c.members + "}}}";
    auto m = parse(text);
    ASSERT_TRUE(m.ok()) << c.members;
    auto g = build_graph_from_parsed_manifest(*m);
    ASSERT_TRUE(g.ok());
    const graph::NodeData& n = (*g)[g->node_indices().front()];
    // The id keeps its suffix whatever the version members say; label and aliases are what they
    // alter.
    EXPECT_EQ(n.unique_id, "model.orders.v9") << c.members;
    EXPECT_EQ(n.label, c.label) << c.members;
    EXPECT_EQ(n.aliases, c.aliases) << c.members;
    auto direct = build_graph_from_manifest_bytes(text, "target/manifest.json");
    ASSERT_TRUE(direct.ok());
    expect_same_graph(*g, *direct, c.members);
  }
}

// dbt on Windows writes its paths with backslashes: they name the same project files, so the
// graph holds them with slashes, as path selectors and file names from standard input are written.
TEST(ManifestGraph, WindowsPathsAreSlashSeparated) {
  struct Case {
    const char* section;
    const char* entry;  // the members of one entry
    std::optional<std::string> file_path;
  };
  // Inside the raw strings a doubled backslash is JSON's escape for one, so the reader sees
  // `models\marts\orders.sql`. The cases go through nodes, sources and semantic models, and
  // through `path` standing in for a missing `original_file_path`, because the change has to be
  // made for each of them.
  const Case cases[] = {
      {"nodes", R"("name":"orders","resource_type":"model","original_file_path":"models\\marts\\orders.sql")",
       "models/marts/orders.sql"},
      {"nodes", R"("name":"orders","resource_type":"model","path":"marts\\orders.sql")", "marts/orders.sql"},
      {"nodes", R"("name":"orders","resource_type":"model","original_file_path":"models/orders.sql")",
       "models/orders.sql"},
      {"sources", R"("name":"t","source_name":"raw","original_file_path":"models\\sources.yml")",
       "models/sources.yml"},
      {"semantic_models", R"("name":"sm","original_file_path":"models\\sm.yml")", "models/sm.yml"},
      {"nodes", R"("name":"orders","resource_type":"model")", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string text = std::string(R"({")") + c.section + R"(":{"x.p.y":{"unique_id":"x.p.y",)" +
                       c.entry + "}}}";
    auto m = parse(text);
    ASSERT_TRUE(m.ok()) << c.entry;
    auto g = build_graph_from_parsed_manifest(*m);
    ASSERT_TRUE(g.ok());
    ASSERT_EQ(g->node_count(), 1u) << c.entry;
    const graph::NodeData& n = (*g)[g->node_indices().front()];
    std::optional<std::string> got;
    // On POSIX systems a backslash is an ordinary character in a path and generic_string leaves it
    // there, so this conversion can't cover for a graph that kept one.
    if (n.file_path) got = n.file_path->generic_string();
    // Both sides are optional, so the last case also checks that a node without any path holds
    // none, rather than an empty one.
    EXPECT_EQ(got, c.file_path) << c.entry;
    auto direct = build_graph_from_manifest_bytes(text, "target/manifest.json");
    ASSERT_TRUE(direct.ok());
    expect_same_graph(*g, *direct, c.entry);
  }
}

TEST(ManifestGraph, BlankTextsAreAbsentWhateverTheirWhiteSpace) {
  struct Case {
    const char* description;  // JSON string body
    std::optional<std::string> expected;
  };
  // The raw strings pass the escapes on to the JSON reader, which decodes them, so the blank test
  // meets real Unicode characters. A no-break space alone is blank, but followed by an x the text
  // stays whole, with the space as its two UTF-8 bytes c2 a0.
  const Case cases[] = {
      {"", std::nullopt},
      {R"( \t\n)", std::nullopt},
      {R"(\u00a0)", std::nullopt},                 // no-break space
      {R"(\u3000 \u2028)", std::nullopt},         // ideographic space, line separator
      {R"(\u00a0x)", std::string("\xc2\xa0x")},  // kept exactly as written
      {" keep ", std::string(" keep ")},
  };
  for (const auto& c : cases) {
    std::string text = std::string("{\"nodes\":{\"model.p.a\":{\"unique_id\":\"u\",\"name\":\"a\",") +
                       "\"resource_type\":\"model\",\"description\":\"" + c.description + "\"}}}";
    auto m = parse(text);
    ASSERT_TRUE(m.ok()) << text;
    auto g = build_graph_from_parsed_manifest(*m);
    ASSERT_TRUE(g.ok());
    EXPECT_EQ((*g)[g->node_indices().front()].description, c.expected) << c.description;
  }
}

TEST(ManifestGraph, ExampleProjectManifest) {
  auto m = load_manifest(fs::path(TOVEK_FIXTURES_DIR) / "../../examples/shop/target/manifest.json");
  ASSERT_TRUE(m.ok()) << m.error().message;
  auto g = build_graph_from_parsed_manifest(*m);
  ASSERT_TRUE(g.ok());
  // A lower bound, so the example project can grow without this test having to change.
  EXPECT_GT(g->node_count(), 30u);
  EXPECT_FALSE(g->is_cyclic());
  EXPECT_EQ(m->collect_sql_contents().count("model.orders"), 1u);
}

TEST(ManifestGraph, EveryCorpusManifestLoads) {
  fs::path dir = fs::path(TOVEK_CORPUS_DIR) / "manifests";
  // The corpus is optional; without its first folder the test reports itself as skipped, not as
  // passed.
  if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus not found at " << dir;
  std::vector<fs::path> folders;
  for (const char* folder : {"manifests", "catalog-manifests"}) {
    std::error_code ec;
    // With an error code given, a folder that can't be opened yields an empty iteration instead of
    // an exception, so the second folder may be missing.
    for (const auto& entry : fs::directory_iterator(fs::path(TOVEK_CORPUS_DIR) / folder, ec))
      folders.push_back(entry.path());
  }
  int loaded = 0;
  for (const auto& folder : folders) {
    fs::path file = folder / "manifest.json";
    if (!fs::exists(file)) continue;
    auto m = load_manifest(file);
    ASSERT_TRUE(m.ok()) << file << ": " << m.error().message;
    auto g = build_graph_from_parsed_manifest(*m);
    ASSERT_TRUE(g.ok()) << file;
    EXPECT_GT(g->node_count(), 0u) << file;
    // Built straight from the bytes, without the parsed manifest: the very same graph.
    auto bytes = read_file_bytes(file);
    ASSERT_TRUE(bytes.ok());
    auto direct = build_graph_from_manifest_bytes(*bytes, file);
    ASSERT_TRUE(direct.ok()) << file;
    expect_same_graph(*g, *direct, file.string());
    ++loaded;
  }
  // Folders without a manifest are passed over above, so without this bound the test could succeed
  // having compared hardly anything. The count goes up after the comparison of the two graphs.
  EXPECT_GT(loaded, 30);
}

}  // namespace

namespace {

// Keeps node ids and names in the maps' order (a repeated id replaces the earlier name in place),
// reading the nodes map on two threads or in one pass.
struct NodeNames : ManifestSink {
  explicit NodeNames(bool split) : split(split) {}
  // With the ids a, b, a the list ends as a, b, with a's second name in the first place. The
  // position is taken from the list's size before the entry is appended, and the id is copied into
  // the index because the list takes over the original.
  void put(std::string id, std::string name) {
    auto [at, fresh] = index.emplace(id, names.size());
    if (!fresh) {
      names[at->second].second = std::move(name);
      return;
    }
    names.emplace_back(std::move(id), std::move(name));
  }
  void metadata(ManifestMetadata) override {}
  void node(std::string id, ManifestNode&& n) override { put(std::move(id), std::move(n.name)); }
  void source(std::string, ManifestSource&&) override {}
  void exposure(std::string, ManifestExposure&&) override {}
  void semantic_model(std::string, ManifestSemanticNode&&) override {}
  void metric(std::string, ManifestSemanticNode&&) override {}
  void saved_query(std::string, ManifestSemanticNode&&) override {}
  // The one difference between the two readings in a test: false keeps the reader to a single
  // pass.
  bool takes_nodes_beside() const override { return split; }
  // Makes one list per part ahead of the work. Parts filled by different threads then write to
  // different lists and need no lock, as long as the outer vector isn't resized meanwhile.
  void prepare_beside(std::size_t parts) override { beside.resize(parts); }
  void node_beside(std::size_t part, std::string id, ManifestNode&& n) override {
    beside[part].emplace_back(std::move(id), std::move(n.name));
  }
  // Replays the part through `put`, so a late copy of an early id replaces the name in its old
  // place just as in one pass. Parts have to be adopted in document order for the names to come
  // out in that order.
  void adopt_beside(std::size_t part) override {
    ++adopted;
    for (auto& [id, name] : beside[part]) put(std::move(id), std::move(name));
    beside[part].clear();
  }
  // Discards what a part gathered without a trace in `names`, which is why the side lists are kept
  // apart until the part is known to be good.
  void drop_beside(std::size_t part) override { beside[part].clear(); }
  bool split;
  int adopted = 0;
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::vector<std::pair<std::string, std::string>>> beside;
  // Maps an id to its position in `names`; entries are neither removed nor moved, so the positions
  // stay valid.
  std::unordered_map<std::string, std::size_t> index;
};

// Manifests large enough for their nodes map to be read on two and on three threads. Whatever the
// document holds, the outcome must be the one-pass reading's: the same nodes in the same order, or
// the same error at the same line and column.
TEST(ManifestReading, NodesReadOnSeveralThreadsAsInOnePass) {
  // A node takes about 410 bytes, so the two counts make nearly 10 MB and about 34 MB, past the 8
  // and 32 MiB asserted below.
  for (const int kNodes : {24000, 84000}) {
  auto doc_with = [&](int faulty, const std::string& fault, const std::string& extra,
                     const std::string& kind = "model") {
    std::string doc = "{\"metadata\":{\"project_name\":\"p\"},\n\"nodes\":{";
    for (int i = 0; i < kNodes; ++i) {
      if (i) doc += ", ";
      const std::string id = kind + ".p.m" + std::to_string(i);
      if (i == faulty) {
        doc += fault;
        continue;
      }
      doc += "\"" + id + "\": {\"unique_id\": \"" + id + "\", \"name\": \"m" + std::to_string(i) +
             "\", \"resource_type\": \"model\"" + extra + ", \"raw_code\": \"" + std::string(300, 'x') + "\"}\n";
    }
    return doc + "}, \"sources\": {}, \"macros\": {\"macro.p.x\": {}}}";
  };
  struct Case {
    const char* what;
    int faulty;
    std::string fault;
    std::string extra;
    bool expect_split;
    std::string kind = "model";
  };
  // In the case cut short the faulty node has no closing brace, so the nine nodes after it read as
  // its members and the map's brace closes it, still without a `resource_type`. The late copy
  // takes the place of entry kNodes - 5 and changes the name of m3 near the front, across a
  // boundary between stretches.
  const Case cases[] = {
      {"valid", -1, "", "", true},
      {"bad node early", 100, R"("model.p.bad": {"unique_id": "x", "resource_type": "model"})", "", true},
      {"bad node late", kNodes - 10, R"("model.p.bad": {"unique_id": "x", "name": 5, "resource_type": "model"})", "",
       true},
      {"cut short late", kNodes - 10, R"("model.p.bad": {"unique_id": "x", "name": "x")", "", true},
      {"late copy of an early id", kNodes - 5,
       R"("model.p.m3": {"unique_id": "model.p.m3", "name": "again", "resource_type": "model"})", "", true},
      // Only inside the nodes is there what looks like the place between two entries (their own
      // ids do not look like node ids): the second thread starts in the wrong place, and its work
      // must be thrown away.
      {"look-alike inside nodes", -1, "", R"(, "meta": {"a": {}, "model.decoy": 1})", false, "other"},
  };
  for (const Case& c : cases) {
    const std::string doc = doc_with(c.faulty, c.fault, c.extra, c.kind);
    // Guards the setup: a document too small to be divided would have both sinks read alike and
    // prove nothing.
    ASSERT_GT(doc.size(), (kNodes > 30000 ? std::size_t{32} : std::size_t{8}) << 20);
    NodeNames two(true), one(false);
    auto a = read_manifest_records(doc, "manifest.json", two, ManifestReadOptions{.graph_fields_only = true});
    auto b = read_manifest_records(doc, "manifest.json", one, ManifestReadOptions{.graph_fields_only = true});
    // The cases don't say which of them fail; what counts is that both readings agree on it, and
    // then on the message or on the names.
    ASSERT_EQ(a.ok(), b.ok()) << c.what;
    if (!a.ok()) {
      EXPECT_EQ(a.error().message, b.error().message) << c.what;
      continue;
    }
    EXPECT_EQ(two.names, one.names) << c.what;
    // Two stretches per core the process may use, each taking 128 KiB or more, at most
    // thirty-two; every one but the first is adopted when its start lies between two nodes.
    const std::size_t stretches =
        std::min({2 * static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()),
                  doc.size() >> 17, std::size_t{32}});
    // With eight threads and the smaller document the limits are 16, about 75 and 32, so 16
    // stretches and 15 adoptions; with twenty threads the cap gives 32 and 31. Without this check
    // a reader that dropped its side work and read alone would pass unnoticed. The look-alike case
    // must adopt none.
    EXPECT_EQ(two.adopted, c.expect_split ? static_cast<int>(stretches) - 1 : 0) << c.what << " " << kNodes;
  }
  }
}

}  // namespace

namespace {

// Every record a reading hands over, in the order handed, as a line of text.
struct AllRecords : ManifestSink {
  explicit AllRecords(bool split) : split(split) {}
  void metadata(ManifestMetadata m) override {
    lines.push_back("metadata " + m.project_name.value_or("-") + " " + m.adapter_type.value_or("-"));
  }
  void node(std::string id, ManifestNode&& n) override { lines.push_back("node " + id + " " + n.name); }
  void source(std::string id, ManifestSource&& s) override {
    lines.push_back("source " + id + " " + s.name + " " + s.identifier.value_or("-"));
  }
  void exposure(std::string id, ManifestExposure&& e) override {
    lines.push_back("exposure " + id + " " + e.name);
  }
  void semantic_model(std::string id, ManifestSemanticNode&& n) override {
    lines.push_back("semantic_model " + id + " " + n.name);
  }
  void metric(std::string id, ManifestSemanticNode&& n) override {
    lines.push_back("metric " + id + " " + n.name);
  }
  void saved_query(std::string id, ManifestSemanticNode&& n) override {
    lines.push_back("saved_query " + id + " " + n.name);
  }
  bool takes_nodes_beside() const override { return split; }
  void prepare_beside(std::size_t parts) override { beside.resize(parts); }
  // Builds the same text as `node`, because the lines of both end up in one list that is compared
  // with the one-pass reading.
  void node_beside(std::size_t part, std::string id, ManifestNode&& n) override {
    beside[part].push_back("node " + id + " " + n.name);
  }
  void adopt_beside(std::size_t part) override {
    ++adopted;
    // Appends at the end, so the order is right only if parts are adopted one after the other and
    // before any record that follows the nodes map is handed over.
    lines.insert(lines.end(), beside[part].begin(), beside[part].end());
    beside[part].clear();
  }
  void drop_beside(std::size_t part) override { beside[part].clear(); }
  bool split;
  int adopted = 0;
  std::vector<std::string> lines;
  std::vector<std::vector<std::string>> beside;
};

// The members after the nodes map are read on another thread while the map is read, when the
// document is large enough. Whatever follows the map, the outcome must be the one-pass reading's:
// the same records in the same order, or the same error at the same line and column.
TEST(ManifestReading, MembersAfterTheNodesMapReadBesideAsInOnePass) {
  // Some 6000 nodes of about 400 bytes bring the text to roughly 2.4 MB, above the 2 MiB asserted
  // for every case below. `extra` goes into each node, which lets a case plant its look-alike
  // thousands of times.
  auto nodes = [](const std::string& extra) {
    std::string out = "\"nodes\": {";
    for (int i = 0; i < 6000; ++i) {
      if (i) out += ", ";
      const std::string id = "model.p.m" + std::to_string(i);
      out += "\"" + id + "\": {\"unique_id\": \"" + id + "\", \"name\": \"m" + std::to_string(i) +
             "\", \"resource_type\": \"model\"" + extra + ", \"raw_code\": \"" + std::string(300, 'x') +
             "\"}";
    }
    return out + "}";
  };
  const std::string kSources =
      R"("sources": {"source.p.s.a": {"unique_id": "source.p.s.a", "name": "a", "source_name": "s", )"
      R"("resource_type": "source", "identifier": "a_table"}, "source.p.s.b": {"unique_id": )"
      R"("source.p.s.b", "name": "b", "source_name": "s", "resource_type": "source"}})";
  // The long macro text gives the part after the nodes map real weight, so there is something
  // worth reading on another thread.
  const std::string kMacros = R"("macros": {"macro.p.x": {"name": "x", "macro_sql": ")" +
                              std::string(200000, 'y') + R"("}})";
  const std::string kRest =
      R"("exposures": {"exposure.p.e": {"unique_id": "exposure.p.e", "name": "e"}}, )"
      R"("metrics": {"metric.p.m": {"unique_id": "metric.p.m", "name": "m"}}, )"
      R"("semantic_models": {"semantic_model.p.sm": {"unique_id": "semantic_model.p.sm", "name": "sm"}}, )"
      R"("saved_queries": {"saved_query.p.q": {"unique_id": "saved_query.p.q", "name": "q"}}, )"
      R"("parent_map": {"model.p.m1": ["model.p.m0"]})";
  const std::string kMeta = R"("metadata": {"project_name": "p", "adapter_type": "duckdb"})";
  const std::string kValid = nodes("") + ", " + kSources + ", " + kMacros + ", " + kRest;
  struct Case {
    const char* what;
    std::string doc;
  };
  // Faults behind the map are met by the thread reading ahead, yet must come out as if found in
  // sequence. The document cut short loses the last three characters of the macros, a quote and
  // two braces, which leaves a string open at the end. Members that occur twice, or come before
  // the map instead of after it, test that the two threads' findings are joined into one account.
  const Case cases[] = {
      {"valid", "{" + kMeta + ", " + kValid + "}"},
      {"metadata after the nodes", "{" + kValid + ", " + kMeta + "}"},
      {"metadata twice", "{" + kMeta + ", " + kValid + ", " + kMeta + "}"},
      {"nodes twice", "{" + kMeta + ", " + kValid + ", \"nodes\": {}}"},
      {"sources twice", "{" + kMeta + ", " + kValid + ", \"sources\": {}}"},
      {"a source lacking its name",
       "{" + kMeta + ", " + nodes("") +
           R"(, "sources": {"source.p.s.a": {"unique_id": "source.p.s.a", "source_name": "s", )"
           R"("resource_type": "source"}}, )" + kMacros + "}"},
      {"cut short after the nodes", "{" + kMeta + ", " + nodes("") + ", " + kSources + ", " +
                                        kMacros.substr(0, kMacros.size() - 3)},
      {"trailing characters", "{" + kMeta + ", " + kValid + "} x"},
      {"a trailing comma", "{" + kMeta + ", " + kValid + ", }"},
      {"sources before the nodes", "{" + kMeta + ", " + kSources + ", " + nodes("") + ", " + kMacros + "}"},
      {"no sources", "{" + kMeta + ", " + nodes("") + ", " + kMacros + "}"},
      // What looks like the place after the nodes map, inside every node, and after the map: in
      // the wrong place, the other thread's work must be thrown away.
      {"look-alike inside the nodes",
       "{" + kMeta + ", " + nodes(R"(, "meta": {"a": {}, "sources": {"x": 1}})") + ", " + kSources + ", " +
           kMacros + "}"},
      {"look-alike after the nodes",
       "{" + kMeta + ", " + kValid + R"(, "disabled": {"model.p.d": [{"a": {}, "sources": {}}]}})"},
  };
  for (const Case& c : cases) {
    ASSERT_GT(c.doc.size(), std::size_t{2} << 20) << c.what;
    AllRecords beside(true), one(false);
    // The default options are used here, so the fields a graph has no use for are read as well.
    auto a = read_manifest_records(c.doc, "manifest.json", beside);
    auto b = read_manifest_records(c.doc, "manifest.json", one);
    ASSERT_EQ(a.ok(), b.ok()) << c.what;
    if (!a.ok()) {
      EXPECT_EQ(a.error().message, b.error().message) << c.what;
      continue;
    }
    EXPECT_EQ(beside.lines, one.lines) << c.what;
    // The shortest valid document, the one without sources, gives one metadata line and 6000
    // nodes, 6001 in all. Two readings that both lost their records would be equal, and this
    // catches them.
    EXPECT_GT(one.lines.size(), std::size_t{6000}) << c.what;
  }
}

// A node's kept fields as one line of text, to compare whole manifests by.
std::string node_line(const std::string& id, const ManifestNode& n) {
  std::string line = id + " " + n.unique_id + " " + n.name + " " + n.resource_type + " " +
                     n.config.materialized.value_or("-") + " " + n.compiled_code.value_or("-");
  for (const std::string& dep : n.depends_on.nodes) line += " <" + dep;
  for (const auto& [name, col] : n.columns) line += " " + name + "=" + col.name;
  return line;
}

// The whole manifest loaded with its nodes map read in stretches on several threads, where each
// worker builds its nodes in the places they wait in until adopted, against the one-pass reading:
// the same nodes with the same fields in the same order, or the same error.
TEST(ManifestReading, WholeManifestReadOnSeveralThreadsAsInOnePass) {
  constexpr int kNodes = 4000;
  auto doc_with = [&](int faulty, const std::string& fault, const std::string& extra,
                      const std::string& kind) {
    std::string doc = R"({"metadata": {"project_name": "p"}, "nodes": {)";
    for (int i = 0; i < kNodes; ++i) {
      if (i) doc += ", ";
      if (i == faulty) {
        doc += fault;
        continue;
      }
      const std::string id = kind + ".p.m" + std::to_string(i);
      // The dependency and the name of column a change with i, so that fields landing in a
      // neighbour's record show up: node 7 depends on m3 and has a column named a7.
      const std::string dep = kind + ".p.m" + std::to_string(i / 2);
      doc += "\"" + id + "\": {\"unique_id\": \"" + id + "\", \"name\": \"m" + std::to_string(i) +
             "\", \"resource_type\": \"model\", \"config\": {\"materialized\": \"view\"}" + extra +
             ", \"depends_on\": {\"nodes\": [\"" + dep + "\"]}, \"columns\": {\"a\": {\"name\": \"a" +
             std::to_string(i) + "\"}, \"b\": {\"name\": \"B\"}}, \"compiled_code\": \"select " +
             std::string(200, 'x') + "\"}";
    }
    return doc + R"(}, "sources": {}, "macros": {"macro.p.x": {}}})";
  };
  struct Case {
    const char* what;
    int faulty;
    std::string fault;
    std::string extra;
    std::string kind = "model";
  };
  const Case cases[] = {
      {"valid", -1, "", ""},
      {"late copy of an early id", kNodes - 5,
       R"("model.p.m3": {"unique_id": "model.p.m3", "name": "again", "resource_type": "model"})", ""},
      {"bad node late", kNodes - 10,
       R"("model.p.bad": {"unique_id": "x", "name": 5, "resource_type": "model"})", ""},
      {"cut short late", kNodes - 10, R"("model.p.bad": {"unique_id": "x", "name": "x")", ""},
      // The workers start inside a node and build from there until they fail or end: all of it
      // is dropped, and the reading thread reads the map alone.
      {"look-alike inside nodes", -1, "", R"(, "meta": {"a": {}, "model.decoy": 1})", "other"},
  };
  // Walks the map in its own order, so comparing two lists also compares the order of the nodes.
  auto lines_of = [](const Manifest& m) {
    std::vector<std::string> lines;
    for (const auto& [id, n] : m.nodes) lines.push_back(node_line(id, n));
    return lines;
  };
  for (const Case& c : cases) {
    const std::string doc = doc_with(c.faulty, c.fault, c.extra, c.kind);
    // Optional, because the results are assigned inside the arenas' lambdas.
    std::optional<Result<Manifest>> split, one;
    // Both loads make the same call; the arena's size is what tells the reader how many threads it
    // may count on, four here and one below.
    tbb::task_arena(4).execute([&] { split = load_manifest_from_bytes(doc, "manifest.json"); });
    tbb::task_arena(1).execute([&] { one = load_manifest_from_bytes(doc, "manifest.json"); });
    ASSERT_EQ(split->ok(), one->ok()) << c.what;
    if (!one->ok()) {
      EXPECT_EQ(split->error().message, one->error().message) << c.what;
      continue;
    }
    EXPECT_EQ(lines_of(**split), lines_of(**one)) << c.what;
    // The late copy stands in the place of m3995 and falls on m3, so that document has 3999 nodes.
    // The failing cases have already gone on to the next one.
    EXPECT_EQ((*one)->nodes.size(), static_cast<std::size_t>(c.faulty < 0 ? kNodes : kNodes - 1))
        << c.what;
  }
}

// The stretches of the nodes map and the members after it are handed to the worker pool; with its
// only worker kept busy, the reading thread reads them itself where it would otherwise wait for a
// worker that never comes: the same records in the same order, and the stretches still adopted.
TEST(ManifestReading, ReadBesideWithNoWorkerFree) {
  std::string doc = R"({"metadata": {"project_name": "p"}, "nodes": {)";
  for (int i = 0; i < 4000; ++i) {
    if (i) doc += ", ";
    const std::string id = "model.p.m" + std::to_string(i);
    doc += "\"" + id + "\": {\"unique_id\": \"" + id + "\", \"name\": \"m" + std::to_string(i) +
           "\", \"resource_type\": \"model\", \"raw_code\": \"" + std::string(300, 'x') + "\"}";
  }
  doc += R"(}, "sources": {"source.p.s.a": {"unique_id": "source.p.s.a", "name": "a", )"
         R"("source_name": "s", "resource_type": "source"}}, "macros": {"macro.p.x": {}}})";
  // The reference is read in one pass before the worker is tied up, so it owes nothing to the
  // pool.
  AllRecords one(false);
  ASSERT_TRUE(read_manifest_records(doc, "manifest.json", one).ok());

  // An arena reserves one slot for the thread that enters it by default, which leaves room for a
  // single worker.
  tbb::task_arena arena(2);  // the reading thread and one worker
  std::atomic<bool> busy{false}, release{false}, released{false};
  // The enqueued task occupies the worker until it is released. The test waits for `busy` before
  // going on; otherwise the reading might start while the worker is still free to help.
  arena.enqueue([&] {
    busy = true;
    while (!release) std::this_thread::yield();
    released = true;
  });
  while (!busy) std::this_thread::yield();
  AllRecords beside(true);
  std::optional<Result<void>> read;
  // The test's own thread enters the arena and reads. A reader that waited here for a worker would
  // hang the test instead of failing it, since the release comes after this call.
  arena.execute([&] { read = read_manifest_records(doc, "manifest.json", beside); });
  // Let go first, and waited for, before any assertion: a failed ASSERT leaves the test at once,
  // and the spinning task still refers to these local flags.
  release = true;
  while (!released) std::this_thread::yield();
  ASSERT_TRUE(read && read->ok());
  EXPECT_EQ(beside.lines, one.lines);
  // The document is about 1.6 MB, enough for some twelve pieces of 128 KiB, so the two threads set
  // the limit: four stretches, three of them adopted.
  EXPECT_EQ(beside.adopted, 3);  // two stretches for each of the two threads, the first read here
  // The source follows the nodes map, so its line must come last even if it was read out of turn;
  // the dash is its missing identifier.
  EXPECT_EQ(one.lines.back(), "source source.p.s.a a -");
}

}  // namespace
