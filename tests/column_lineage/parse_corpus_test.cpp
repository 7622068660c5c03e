// The compiled SQL of every model of the shared corpus parses in its manifest's adapter dialect:
// the warehouse ran each of them, so a parse error is a gap in the grammar, and it loses the
// model's lineage and every model's downstream. The few models whose compiled text is no SQL at
// all are listed in kNotSql with the reason; a listed model that parses, or is not found, is
// reported too, so the list stays true.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "manifest_builder.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/parser/parser.h"
#include "tovek_core/manifest/manifest.h"

namespace parse_corpus {

namespace fs = std::filesystem;
namespace mf = tovek_core::manifest;
using quilm_sql::dialects::DialectType;

struct NotSql {
  const char* project;  // the manifest's folder
  const char* model;    // the model's unique id
  const char* reason;
};

// Models whose compiled text no warehouse reads as a statement.
const NotSql kNotSql[] = {
    {"k12_analytics_engineering_dbt_bigquery_v4", "model.project.dim_survey",
     "the compiled text is empty"},
    {"k12_analytics_engineering_dbt_bigquery_v4", "model.project.dim_survey_question",
     "the compiled text is empty"},
    {"k12_analytics_engineering_dbt_bigquery_v4", "model.project.fct_survey_response",
     "the compiled text starts inside a select list: its SELECT and first items are missing"},
    {"gnosischain_clickhouse_v12", "model.gnosis_dbt.int_execution_circles_v1_avatars",
     "a second WHERE follows the first: the incremental filter was appended to a filtered query"},
    {"openlineage_snowflake_jaffle_run_v12", "model.jaffle_shop.orders",
     "a stray word stands between two CTEs"},
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(ParseCorpus, EveryCompiledModelParsesInItsAdaptersDialect) {
  std::vector<fs::path> manifests = cl_test::corpus_manifest_dirs();
  if (manifests.empty()) GTEST_SKIP() << "corpus not found under " << TOVEK_CORPUS_DIR;

  std::map<std::pair<std::string, std::string>, const NotSql*> listed;
  for (const NotSql& n : kNotSql)
    listed[{n.project, n.model}] = &n;

  std::set<std::pair<std::string, std::string>> seen;
  std::size_t models = 0;
  std::size_t failed = 0;
  for (const fs::path& dir : manifests) {
    const std::string project = dir.filename().string();
    auto manifest = mf::load_manifest(dir / "manifest.json");
    ASSERT_TRUE(manifest.ok()) << project;
    ASSERT_TRUE(manifest->metadata.adapter_type) << project << " names no adapter";
    std::optional<DialectType> dialect =
        quilm_sql::dialects::dialect_from_name(*manifest->metadata.adapter_type);
    ASSERT_TRUE(dialect) << project << ": adapter " << *manifest->metadata.adapter_type;
    for (const auto& [id, node] : manifest->nodes) {
      if (node.resource_type != "model" || !node.compiled_code) continue;
      if (node.language && *node.language == "python") continue;
      ++models;
      auto tree = quilm_sql::parse_one(*node.compiled_code, *dialect);
      auto known = listed.find({project, id});
      if (known != listed.end()) {
        seen.insert(known->first);
        EXPECT_FALSE(tree.ok()) << project << "/" << id << " is listed (" << known->second->reason
                                << ") but parses now: take it off the list";
        continue;
      }
      if (tree.ok()) continue;
      ++failed;
      ADD_FAILURE() << project << "/" << id << " ("
                    << quilm_sql::dialects::dialect_name(*dialect)
                    << "): " << first_line(tree.error().to_string());
    }
  }
  for (const auto& [key, n] : listed)
    EXPECT_TRUE(seen.count(key)) << n->project << "/" << n->model << " is listed but not compiled";
  std::printf("compiled models %zu, not parsed %zu, listed as no SQL %zu\n", models, failed,
              listed.size());
}

}  // namespace parse_corpus
