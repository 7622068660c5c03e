// The two ways of building the graph must agree on what depends on what: for corpus projects
// that come with their own manifest.json, the model-to-model edges of the sql-mode graph and of
// the manifest-mode graph are compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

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

}  // namespace
