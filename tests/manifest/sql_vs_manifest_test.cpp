// The two ways of building the graph must agree on what depends on what: for corpus projects
// that come with their own manifest.json, the model-to-model edges of the sql-mode graph and of
// the manifest-mode graph are compared; for the bundled example, the whole graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "json/reader.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest_load.h"

#include "tovek_core/graph/builder.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/manifest_graph.h"
#include "tovek_core/project/dbt_project.h"
#include "tovek_core/project/discovery.h"

namespace fs = std::filesystem;
using namespace tovek_core;

namespace {

using EdgeSet = std::set<std::pair<std::string, std::string>>;

EdgeSet model_edges(const graph::LineageGraph& g) {
  EdgeSet out;
  g.for_each_edge([&](const graph::LineageGraph::EdgeRef& e) {
    if (g[e.source].node_type == graph::NodeType::Model && g[e.target].node_type == graph::NodeType::Model)
      out.emplace(g[e.source].unique_id, g[e.target].unique_id);
  });
  return out;
}

struct Pair {
  const char* project;
  const char* manifest;
  // Models the manifest knows that the project folder does not hold as SQL (Python models are
  // left out of the corpus copy): edges touching them are expected to differ.
  std::set<std::string> absent_from_project;
};

TEST(SqlVersusManifest, ModelEdgesAgree) {
  fs::path corpus(TOVEK_CORPUS_DIR);
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "corpus not found at " << corpus;
  const Pair pairs[] = {
      {"projects/jaffle_shop", "manifests/openlineage_postgres_jaffle_run_v12/manifest.json", {}},
      {"projects/nba_monte_carlo/transform", "manifests/nba_monte_carlo_duckdb_v12/manifest.json",
       {"model.nba_elo_rollforward", "model.nba_tiebreakers_optimized", "model.nfl_elo_rollforward",
        "model.nfl_tiebreakers_optimized"}},
  };
  for (const Pair& p : pairs) {
    fs::path dir = corpus / p.project;
    auto project = project::DbtProject::load(dir);
    ASSERT_TRUE(project.ok()) << project.error().message;
    auto files = project::discover_files(project->resolve_paths(dir));
    auto sql = graph::builder::build_graph(dir, files, std::nullopt,
                                           tovek_core::CacheUse::Off, project->vars);
    ASSERT_TRUE(sql.ok()) << sql.error().message;
    auto m = manifest::load_manifest(corpus / p.manifest);
    ASSERT_TRUE(m.ok()) << m.error().message;
    auto man = manifest::build_graph_from_parsed_manifest(*m);
    ASSERT_TRUE(man.ok());
    auto touches_absent = [&](const std::pair<std::string, std::string>& e) {
      return p.absent_from_project.count(e.first) || p.absent_from_project.count(e.second);
    };
    EdgeSet a, b;
    for (const auto& e : model_edges(*sql)) if (!touches_absent(e)) a.insert(e);
    for (const auto& e : model_edges(*man)) if (!touches_absent(e)) b.insert(e);
    EXPECT_FALSE(a.empty()) << p.project;
    for (const auto& e : a) EXPECT_TRUE(b.count(e)) << p.project << ": only in sql mode: " << e.first << " -> " << e.second;
    for (const auto& e : b) EXPECT_TRUE(a.count(e)) << p.project << ": only in manifest mode: " << e.first << " -> " << e.second;
  }
}

// What a graph says, with the tests known by what they test instead of by their ids, which
// sql mode makes up itself: the nodes other than tests, the edges among them, and for each test
// its name (the generic test's, or the singular test file's stem) with the nodes it depends on.
struct GraphFacts {
  std::set<std::tuple<std::string, std::string, std::string>> nodes;  // id, label, type
  std::multiset<std::tuple<std::string, std::string, std::string>> edges;  // from, to, type
  std::multiset<std::pair<std::string, std::vector<std::string>>> tests;
};

template <class TestName>
GraphFacts facts_of(const graph::LineageGraph& g, TestName&& test_name) {
  GraphFacts f;
  std::map<graph::NodeIndex, std::vector<std::string>> parents;
  g.for_each_edge([&](const graph::LineageGraph::EdgeRef& e) {
    const graph::NodeData& from = g[e.source];
    const graph::NodeData& to = g[e.target];
    if (to.node_type == graph::NodeType::Test) {
      parents[e.target].push_back(from.unique_id);
    } else if (from.node_type != graph::NodeType::Test) {
      f.edges.emplace(from.unique_id, to.unique_id,
                      std::string(graph::edge_type_serial_name(e.weight.edge_type)));
    }
  });
  for (graph::NodeIndex n : g.node_indices()) {
    const graph::NodeData& d = g[n];
    if (d.node_type != graph::NodeType::Test) {
      f.nodes.emplace(d.unique_id, d.label, std::string(graph::node_type_serial_name(d.node_type)));
      continue;
    }
    std::vector<std::string> from = parents[n];
    std::sort(from.begin(), from.end());
    f.tests.emplace(test_name(d), std::move(from));
  }
  return f;
}

TEST(SqlVersusManifest, ExampleProjectGivesTheSameGraphInBothModes) {
  const fs::path dir = fs::path(TOVEK_FIXTURES_DIR) / "../../examples/shop";
  const fs::path manifest_path = dir / "target/manifest.json";
  if (!fs::exists(manifest_path)) GTEST_SKIP() << "examples/shop absent";
  auto project = project::DbtProject::load(dir);
  ASSERT_TRUE(project.ok()) << project.error().message;
  auto files = project::discover_files(project->resolve_paths(dir));
  testing::internal::CaptureStderr();
  auto sql = graph::builder::build_graph(dir, files, std::nullopt, tovek_core::CacheUse::Off,
                                         project->vars);
  auto man = manifest::load_manifest_graph(manifest_path, dir, std::nullopt,
                                           tovek_core::CacheUse::Off);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(sql.ok()) << sql.error().message;
  ASSERT_TRUE(man.ok()) << man.error().message;

  // sql mode: a generic test's id is "test.{name}.{what it tests}" (the example's test names
  // have no dots); a singular test is named after its file.
  GraphFacts from_sql = facts_of(*sql, [](const graph::NodeData& d) {
    if (d.file_path && d.file_path->extension() == ".sql") return d.label;
    std::string rest = d.unique_id.substr(5);
    return rest.substr(0, rest.find('.'));
  });
  // The manifest names a generic test in its test_metadata, which the graph does not carry.
  std::ifstream in(manifest_path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto doc = json::parse(bytes.str());
  ASSERT_TRUE(doc.ok());
  std::map<std::string, std::string> generic;  // normalized test id -> test name
  for (const auto& [key, n] : doc->find("nodes")->as_object()) {
    const json::Value* meta = n.find("test_metadata");
    if (meta != nullptr && meta->find("name") != nullptr)
      generic[manifest::normalize_unique_id(key, "test")] = meta->find("name")->as_string();
  }
  GraphFacts from_manifest = facts_of(*man, [&](const graph::NodeData& d) {
    auto it = generic.find(d.unique_id);
    return it != generic.end() ? it->second : d.label;
  });

  EXPECT_EQ(from_sql.nodes, from_manifest.nodes);
  EXPECT_EQ(from_sql.edges, from_manifest.edges);
  EXPECT_EQ(from_sql.tests, from_manifest.tests);
  // The cases the two modes once disagreed on.
  EXPECT_EQ(from_sql.tests.count({"relationships", {"model.customers.v2", "model.orders"}}), 1u);
  EXPECT_EQ(from_sql.tests.count({"unique", {"model.customers.v1"}}), 1u);
  EXPECT_EQ(from_sql.nodes.count({"model.customers.v1", "customers.v1", "Model"}), 1u);
  EXPECT_GT(from_sql.tests.size(), 10u);
}

}  // namespace
