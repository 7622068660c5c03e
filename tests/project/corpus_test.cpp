// Real dbt projects load, and every schema file that discovery finds in them parses.
#include <gtest/gtest.h>

#include "tests/project/project_test_util.h"
#include "tovek_core/project/dbt_project.h"
#include "tovek_core/project/discovery.h"
#include "tovek_core/project/schema.h"
#include "tovek_core/project/text_file.h"

namespace tovek_core::project {
namespace {

namespace fs = std::filesystem;

// Takes real projects through load, path resolution, discovery and schema reading, each step fed
// by the result of the one before, then parses the YAML files of the whole tree one by one. A
// single stderr capture spans both passes, so a warning printed by any step fails that project.
// The model counts are lower bounds, not exact totals.
struct CorpusProject {
  const char* root;  // relative to the corpus folder
  const char* name;
  size_t min_models;
};

TEST(CorpusProjects, LoadWithAllTheirSchemaFiles) {
  fs::path corpus = TOVEK_CORPUS_DIR;
  if (!fs::is_directory(corpus / "projects")) {
    GTEST_SKIP() << "corpus not found at " << corpus << "; real-project checks skipped";
  }
  const CorpusProject projects[] = {
      {"projects/jaffle_shop", "jaffle_shop", 5},
      {"projects/nba_monte_carlo/transform", "sports_sims", 62},
  };
  for (const auto& c : projects) {
    SCOPED_TRACE(c.root);
    fs::path dir = corpus / c.root;
    StderrCapture err;
    auto project = DbtProject::load(dir);
    // A failed load ends the whole test, later projects included, because the lines below read
    // through the result.
    ASSERT_TRUE(project.ok()) << project.error().chain();
    EXPECT_EQ(project->name, c.name);
    DiscoveredFiles files = discover_files(project->resolve_paths(dir));
    EXPECT_GE(files.model_files.size(), c.min_models);
    EXPECT_FALSE(files.yaml_files.empty());
    size_t models = 0;
    for (const fs::path& f : files.yaml_files) {
      auto schema = read_schema_file(f);
      ASSERT_TRUE(schema.ok()) << f << ": " << schema.error().message;
      // Sources count as well as models, so a schema file that declares just sources still adds to
      // the total.
      models += schema->models.size() + schema->sources.size();
    }
    EXPECT_GT(models, 0u);
    // Every YAML file of the tree, installed packages included, is well-formed YAML to us too.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      auto ext = entry.path().extension();
      // The type check drops a directory whose name ends in .yml, which could not be read as text.
      if (!entry.is_regular_file() || (ext != ".yml" && ext != ".yaml")) continue;
      auto text = read_text_file(entry.path());
      ASSERT_TRUE(text.ok()) << entry.path();
      auto doc = parse_yaml_document(text.value(), entry.path().string());
      EXPECT_TRUE(doc.ok()) << entry.path() << ": " << (doc.ok() ? "" : doc.error().to_string());
    }
    EXPECT_EQ(err.take(), "");
  }
}

}  // namespace
}  // namespace tovek_core::project
