// Whole real projects build without error.
#include <gtest/gtest.h>

#include <set>

#include "builder_test_util.h"

namespace tovek_core::graph::builder {
namespace {

struct Summary {
  std::size_t models = 0;
  std::size_t edges = 0;
};

// Builds without a cache and returns the counts for the caller to judge; after a failure it
// returns zeros, which then fail the caller's checks too.
Summary build_and_check(const std::filesystem::path& dir) {
  auto project = project::DbtProject::load(dir);
  EXPECT_TRUE(project.ok()) << dir;
  if (!project) return {};
  auto files = project::discover_files(project->resolve_paths(dir));
  // The quiet flag outlives this function, so its old value is put back before the first check
  // that can return early.
  bool old = is_quiet();
  set_quiet(true);
  auto g = build_graph(dir, files, std::nullopt, tovek_core::CacheUse::Off, project->vars);
  set_quiet(old);
  EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error().message);
  if (!g) return {};
  Summary s;
  for (NodeIndex i : g->node_indices()) {
    if ((*g)[i].node_type == NodeType::Model) ++s.models;
  }
  s.edges = g->edge_count();
  // One Model node per discovered model file: phantoms have a node type of their own and are not
  // counted.
  EXPECT_EQ(s.models, files.model_files.size());
  return s;
}

TEST(WholeProjects, CorpusProjects) {
  std::filesystem::path corpus = TOVEK_CORPUS_DIR;
  const char* roots[] = {"projects/jaffle_shop", "projects/nba_monte_carlo/transform"};
  for (const char* r : roots) {
    std::filesystem::path dir = corpus / r;
    if (!std::filesystem::exists(dir / "dbt_project.yml")) {
      // GTEST_SKIP returns from the test body, so projects later in the list are not tried either.
      GTEST_SKIP() << "corpus project absent: " << dir;
    }
    SCOPED_TRACE(r);
    Summary s = build_and_check(dir);
    EXPECT_GT(s.models, 0u);
    EXPECT_GT(s.edges, 0u);
  }
}

// The example is found relative to the fixtures directory and must, like the corpus, give at least
// one model and one edge.
TEST(WholeProjects, ExampleShop) {
  std::filesystem::path dir = std::filesystem::path(TOVEK_FIXTURES_DIR) / "../../examples/shop";
  if (!std::filesystem::exists(dir / "dbt_project.yml")) GTEST_SKIP() << "examples/shop absent";
  Summary s = build_and_check(dir);
  EXPECT_GT(s.models, 0u);
  EXPECT_GT(s.edges, 0u);
}

}  // namespace
}  // namespace tovek_core::graph::builder
