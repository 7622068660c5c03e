// Model nodes: schema data merged with the SQL's own config, versions and latest-version aliases,
// and the extraction cache across builds.
#include <gmock/gmock.h>

#include "builder_test_util.h"
#include "tovek_core/extract/cache.h"

namespace tovek_core::graph::builder {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// No latest_version is given, so the highest listed version, 2, counts as the latest.
constexpr const char* kVersionedYaml =
    "models:\n  - name: orders\n    versions:\n      - v: 1\n      - v: 2\n";

// Files named orders_v1 and orders_v2 become versions of one model. The plain ref goes through the
// alias to v2, and the ref with v=1 goes straight to v1.
TEST(ModelNodes, VersionedFilesAndTheLatestAlias) {
  ProjectDir p;
  p.write("models/schema.yml", kVersionedYaml);
  p.write("models/orders_v1.sql", "select 1");
  p.write("models/orders_v2.sql", "select 2");
  p.write("models/uses.sql", "select * from {{ ref('orders') }} join {{ ref('orders', v=1) }}");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  const NodeData* v1 = node(g, "model.orders.v1");
  const NodeData* v2 = node(g, "model.orders.v2");
  ASSERT_TRUE(v1 && v2);
  EXPECT_EQ(v1->label, "orders.v1");
  EXPECT_EQ(v2->label, "orders.v2");
  EXPECT_THAT(v1->aliases, IsEmpty());
  EXPECT_THAT(v2->aliases, ElementsAre("model.orders"));
  // An alias is no node: node() compares unique_id alone, so the unversioned id finds nothing
  // here.
  EXPECT_EQ(node(g, "model.orders"), nullptr);
  // Edges follow the order of the ref() calls in uses.sql, so the plain ref, resolved to v2, comes
  // first.
  EXPECT_THAT(edge_texts(g), ElementsAre("model.orders.v2 -> model.uses (Ref)",
                                         "model.orders.v1 -> model.uses (Ref)"));
  EXPECT_EQ(b.warnings, "");
}

// orders.sql is not one of the listed versions and takes the id model.orders for itself. The
// latest version must then go without the alias, or one id would lead to two nodes.
TEST(ModelNodes, UnversionedFileOfTheSameNameKeepsItsId) {
  ProjectDir p;
  p.write("models/schema.yml", kVersionedYaml);
  p.write("models/orders_v1.sql", "select 1");
  p.write("models/orders_v2.sql", "select 2");
  p.write("models/orders.sql", "select 3");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  EXPECT_EQ(node(*b.graph, "model.orders")->node_type, NodeType::Model);
  EXPECT_THAT(node(*b.graph, "model.orders.v2")->aliases, IsEmpty());
}

// With defined_in, orders.sql is the file of version 2 although its name carries no version. The
// count of 1 shows that the file does not also become a plain model.orders and that no phantom is
// made for the version.
TEST(ModelNodes, DefinedInNamesTheFile) {
  ProjectDir p;
  p.write("models/schema.yml",
          "models:\n  - name: orders\n    latest_version: 2\n    versions:\n"
          "      - v: 2\n        defined_in: orders\n");
  p.write("models/orders.sql", "select 1");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  ASSERT_EQ(b.graph->node_count(), 1u);
  const NodeData* n = node(*b.graph, "model.orders.v2");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->label, "orders.v2");
  EXPECT_THAT(n->aliases, ElementsAre("model.orders"));
}

// In the first case the latest version is the highest one listed, 3; in the second it is the
// stated 9, which the list does not even hold. Neither has a file. The phantom takes the alias so
// that ref('orders') points at the missing latest version and does not quietly fall back to v1.
TEST(ModelNodes, LatestVersionWithoutFileBecomesAPhantomThatTakesTheAlias) {
  struct Case {
    const char* yaml;
    const char* phantom_id;
  } cases[] = {
      {"models:\n  - name: orders\n    versions:\n      - v: 1\n      - v: 3\n", "model.orders.v3"},
      {"models:\n  - name: orders\n    latest_version: 9\n    versions:\n      - v: 1\n",
       "model.orders.v9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    ProjectDir p;
    p.write("models/schema.yml", c.yaml);
    p.write("models/orders_v1.sql", "select 1");
    p.write("models/uses.sql", "select * from {{ ref('orders') }}");
    auto b = build_project(p.path());
    ASSERT_TRUE(b.graph.ok());
    const NodeData* ph = node(*b.graph, c.phantom_id);
    ASSERT_NE(ph, nullptr);
    EXPECT_EQ(ph->node_type, NodeType::Phantom);
    // The label is the id without its leading "model.", six characters: "model.orders.v3" gives
    // "orders.v3".
    EXPECT_EQ(ph->label, std::string(c.phantom_id).substr(6));
    EXPECT_THAT(ph->aliases, ElementsAre("model.orders"));
    EXPECT_THAT(edge_texts(*b.graph),
                ElementsAre(std::string(c.phantom_id) + " -> model.uses (Ref)"));
    // A phantom made from the schema file is silent, unlike one made for an unresolved reference.
    EXPECT_EQ(b.warnings, "");
  }
}

// Without a versions list the _v2 ending means nothing: the file is an ordinary model named
// orders_v2. The count of 1 shows that latest_version alone makes no phantom either.
TEST(ModelNodes, LatestVersionWithoutVersionsGivesNoAlias) {
  ProjectDir p;
  p.write("models/schema.yml", "models:\n  - name: orders\n    latest_version: 2\n");
  p.write("models/orders_v2.sql", "select 1");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  ASSERT_EQ(b.graph->node_count(), 1u);
  EXPECT_NE(node(*b.graph, "model.orders_v2"), nullptr);
}

// Each schema model covers one rule: orders has settings in both places, customers lists columns
// in the schema file, and plain sets its materialization there alone.
TEST(ModelNodes, SqlConfigAndYamlDataMerge) {
  ProjectDir p;
  p.write("models/schema.yml",
          "models:\n"
          "  - name: orders\n    description: all orders\n    tags: [b]\n"
          "    config:\n      materialized: view\n      tags: [a, b]\n"
          "  - name: customers\n    columns:\n      - name: amount\n"
          "  - name: plain\n    config:\n      materialized: ephemeral\n");
  p.write("models/orders.sql",
          "{{ config(materialized='table', tags=['c', 'b']) }}\nselect id, name from x");
  p.write("models/customers.sql", "select id, name from x");
  p.write("models/plain.sql", "select id, name from x");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  const auto& g = *b.graph;
  const NodeData* o = node(g, "model.orders");
  // A scalar setting in the SQL's config() beats the schema file, here table over view.
  EXPECT_EQ(o->materialization, "table");
  // Tags add up instead: [b] from the model, [a, b] from its config and [c, b] from the SQL give
  // a, b, c, sorted and without repeats.
  EXPECT_THAT(o->tags, ElementsAre("a", "b", "c"));
  EXPECT_EQ(o->description, "all orders");
  EXPECT_THAT(o->columns, ElementsAre("id", "name"));
  EXPECT_EQ(o->file_path, std::filesystem::path("models/orders.sql"));
  // Columns listed in the schema file replace those of the select list, they are not merged: id
  // and name do not appear.
  EXPECT_THAT(node(g, "model.customers")->columns, ElementsAre("amount"));
  EXPECT_EQ(node(g, "model.customers")->description, std::nullopt);
  EXPECT_EQ(node(g, "model.plain")->materialization, "ephemeral");
}

// A single text where tags are expected is that one tag wherever it is written: in the schema
// file on the model or its config, in a rendered config() call, and in the regular-expression
// pass that reads a model which does not render. The schema file's other data stays.
TEST(ModelNodes, TagsWrittenAsOneTextOrAList) {
  struct Case {
    const char* model_yaml;  // keys of the schema model after its name and description
    const char* sql;
    std::vector<std::string> tags;
  };
  // An unknown tag makes the template fail to render, which sends the same SQL through the
  // regular-expression pass.
  const char* kUnrenderable = " {% no_such_tag %}";
  const Case cases[] = {
      {"tags: finance", "select 1", {"finance"}},
      {"config:\n      tags: finance", "select 1", {"finance"}},
      {"tags: [b, a]\n    config: {tags: c}", "select 1", {"a", "b", "c"}},
      {"tags: []", "{{ config(tags='nightly') }}", {"nightly"}},
      {"tags: []", "{{ config(tags=['x', 'y']) }}", {"x", "y"}},
      {"tags: z", "{{ config(tags='nightly') }}", {"nightly", "z"}},
  };
  for (const Case& c : cases) {
    // Both passes must give the same tags, so the expectation does not depend on renders.
    for (bool renders : {true, false}) {
      SCOPED_TRACE(std::string(c.model_yaml) + " | " + c.sql + (renders ? "" : kUnrenderable));
      ProjectDir p;
      // model_yaml is placed after four spaces of indent. Its further lines bring their own
      // indent, which is why the keys under config start with six spaces.
      p.write("models/schema.yml", std::string("models:\n  - name: orders\n    description: d\n    ") +
                                       c.model_yaml + "\n    columns:\n      - name: id\n");
      p.write("models/orders.sql", std::string(c.sql) + (renders ? "" : kUnrenderable));
      auto b = build_project(p.path());
      ASSERT_TRUE(b.graph.ok());
      const NodeData* o = node(*b.graph, "model.orders");
      ASSERT_NE(o, nullptr);
      // The order counts as well: z from the schema file and nightly from the SQL come out as
      // nightly, z.
      EXPECT_EQ(o->tags, c.tags);
      EXPECT_EQ(o->description, "d");
      EXPECT_THAT(o->columns, ElementsAre("id"));
    }
  }
}

// Schema files are read in path order, so b.yml comes after a.yml and its description replaces the
// first one.
TEST(ModelNodes, LaterSchemaDefinitionOfAModelWins) {
  ProjectDir p;
  p.write("models/a.yml", "models:\n  - name: orders\n    description: first\n");
  p.write("models/b.yml", "models:\n  - name: orders\n    description: second\n");
  p.write("models/orders.sql", "select 1");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  EXPECT_EQ(node(*b.graph, "model.orders")->description, "second");
}

// Two hundred models in four model paths: node i must belong to model file i, whatever the order
// in which the files were worked on.
TEST(ModelNodes, ManyModelsKeepInputOrder) {
  ProjectDir p;
  std::string yml = "name: demo\nmodel-paths: [";
  for (int d = 0; d < 4; ++d) yml += (d ? ", " : "") + std::string("m") + std::to_string(d);
  yml += "]\n";
  // Replaces the project file written by the constructor; the list reads [m0, m1, m2, m3].
  p.write("dbt_project.yml", yml);
  for (int d = 0; d < 4; ++d)
    for (int i = 0; i < 50; ++i) {
      std::string name = "n" + std::to_string(d) + "_" + std::to_string(i);
      p.write("m" + std::to_string(d) + "/" + name + ".sql", "select 1 as c" + std::to_string(i));
    }
  // The steps of build_project are written out here because the test needs the discovered file
  // list to compare against.
  auto project = project::DbtProject::load(p.path());
  ASSERT_TRUE(project.ok());
  auto files = project::discover_files(project->resolve_paths(p.path()));
  auto g = build_graph(p.path(), files, std::nullopt, tovek_core::CacheUse::Off, project->vars);
  ASSERT_TRUE(g.ok());
  // Must hold before the loop, which uses each file's position as a node index.
  ASSERT_EQ(g->node_count(), files.model_files.size());
  for (std::size_t i = 0; i < files.model_files.size(); ++i) {
    EXPECT_EQ((*g)[static_cast<NodeIndex>(i)].label, files.model_files[i].stem().string());
  }
}

// A model's name is its file name up to the last dot, as the path library reads a stem; a name
// that is not UTF-8 gives "unknown".
TEST(ModelNodes, NamesAreFileStems) {
  ProjectDir p;
  // The cases are a name with an inner dot, one with a leading dot, a plain one, one in a
  // subdirectory, which does not enter the name, and one that is not UTF-8.
  for (const char* name : {"a.b.sql", ".hidden.sql", "plain.sql", "sub/x.y.z.sql", "bad\xff.sql"})
    p.write(std::string("models/") + name, "select 1");
  auto b = build_project(p.path());
  ASSERT_TRUE(b.graph.ok());
  std::vector<std::string> ids;
  for (NodeIndex n : b.graph->node_indices()) ids.push_back((*b.graph)[n].unique_id);
  // Discovery order is not fixed, so the ids are sorted. A dot sorts before the letters, which
  // puts "model..hidden" first.
  std::sort(ids.begin(), ids.end());
  EXPECT_THAT(ids, ElementsAre("model..hidden", "model.a.b", "model.plain", "model.unknown",
                               "model.x.y.z"));
}

// Three builds share one cache directory: the first fills it, the second fills it again after the
// file is removed, and the third finds everything and must leave the file alone.
TEST(ExtractionCacheUse, SavedOnlyWhenSomethingWasExtracted) {
  ProjectDir p;
  p.write("models/a.sql", "select * from {{ ref('b') }}");
  p.write("models/b.sql", "select 1 as x from t");
  std::filesystem::path cache_dir = p.path() / "cache";
  std::filesystem::path file = cache_dir / std::string(extract::kExtractionCacheFileName);

  // The false is no_cache: this build reads and writes the cache in cache_dir.
  auto first = build_project(p.path(), false, cache_dir);
  ASSERT_TRUE(first.graph.ok());
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(cache_dir / ".gitignore"));

  // Every model hits: the file is not rewritten, and the graph is the same.
  std::filesystem::remove(file);
  std::filesystem::create_directories(cache_dir);
  auto cold_again = build_project(p.path(), false, cache_dir);  // repopulates the file
  ASSERT_TRUE(cold_again.graph.ok());
  auto stamp = std::filesystem::last_write_time(file);
  std::ofstream(file, std::ios::app) << "";  // same content
  // Setting the time back an hour makes a rewrite visible even where file times are coarse, since
  // a rewrite would stamp the present time. It has to follow the append above, which could itself
  // change the time.
  std::filesystem::last_write_time(file, stamp - std::chrono::hours(1));
  auto warm = build_project(p.path(), false, cache_dir);
  ASSERT_TRUE(warm.graph.ok());
  EXPECT_EQ(std::filesystem::last_write_time(file), stamp - std::chrono::hours(1));
  EXPECT_EQ(edge_texts(*warm.graph), edge_texts(*first.graph));
  // The column still comes from the select list of b.sql when its extraction is a cache hit.
  EXPECT_EQ(node(*warm.graph, "model.b")->columns, std::vector<std::string>{"x"});
}

TEST(ExtractionCacheUse, WarmBuildTakesTheSameColumnsAsTheColdOne) {
  // A hit reads its file only for nodes that take their columns from the select list: models
  // without schema columns, and versions whose schema model has none.
  ProjectDir p;
  // Typed and items list their columns here, orders has versions but no columns, and bare is not
  // mentioned at all. That covers both column origins, each with and without versions.
  p.write("models/schema.yml",
          "models:\n  - name: typed\n    columns:\n      - name: amount\n"
          "  - name: orders\n    versions:\n      - v: 1\n"
          "  - name: items\n    columns:\n      - name: sku\n    versions:\n      - v: 1\n");
  p.write("models/bare.sql", "select a, b from t");
  p.write("models/typed.sql", "select x from t");
  p.write("models/orders_v1.sql", "select o from t");
  p.write("models/items_v1.sql", "select i from t");
  std::filesystem::path cache_dir = p.path() / "cache";
  // The order matters: the first build fills the empty cache that the second one reads.
  auto cold = build_project(p.path(), false, cache_dir);
  auto warm = build_project(p.path(), false, cache_dir);
  ASSERT_TRUE(cold.graph.ok());
  ASSERT_TRUE(warm.graph.ok());
  for (const auto* b : {&cold, &warm}) {
    EXPECT_THAT(node(*b->graph, "model.bare")->columns, ElementsAre("a", "b"));
    EXPECT_THAT(node(*b->graph, "model.typed")->columns, ElementsAre("amount"));
    EXPECT_THAT(node(*b->graph, "model.orders.v1")->columns, ElementsAre("o"));
    // A version without columns of its own takes those of its schema model, so sku wins over the
    // selected i.
    EXPECT_THAT(node(*b->graph, "model.items.v1")->columns, ElementsAre("sku"));
  }
}

// No cache directory is passed, so the test looks for .tovek_cache inside the project.
TEST(ExtractionCacheUse, NoCacheWritesNothing) {
  ProjectDir p;
  p.write("models/a.sql", "select 1");
  auto b = build_project(p.path(), true);
  ASSERT_TRUE(b.graph.ok());
  EXPECT_FALSE(std::filesystem::exists(p.path() / ".tovek_cache"));
}

}  // namespace
}  // namespace tovek_core::graph::builder
