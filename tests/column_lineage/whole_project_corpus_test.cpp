// The whole-project work of `column upstream` (every model at once on the worker pool, each
// model's columns traced together, models side by side once their upstream models are
// answered) answers what tracing column by column answers: for every model of every manifest of
// the shared corpus, the JSON of its cross-model lineage, error records included, is byte for
// byte that of compute_cross_model_column_lineage_with_manifest_path called for each model in
// turn with nothing worked out ahead, each column traced on its own. One test per manifest, so
// that the manifests run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "json/writer.h"
#include "tovek/commands/column_commands.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest.h"

namespace whole_project {

namespace fs = std::filesystem;
namespace cl = tovek_core::column_lineage;

// The corpus manifests, as "<folder>/<project>"; one empty name when there is no corpus, which
// the test skips.
std::vector<std::string> corpus_manifests() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const char* folder : {"manifests", "catalog-manifests"})
    for (const auto& d : fs::directory_iterator(fs::path(TOVEK_CORPUS_DIR) / folder, ec))
      if (fs::exists(d.path() / "manifest.json"))
        out.push_back(std::string(folder) + "/" + d.path().filename().string());
  std::sort(out.begin(), out.end());
  if (out.empty()) out.emplace_back();
  return out;
}

std::string json_of(const cl::ModelColumnLineage& lineage) {
  std::string text;
  json::Writer w(text, json::Style::Indented);
  cl::write_json(w, lineage);
  return text;
}

class WholeProjectCorpus : public testing::TestWithParam<std::string> {};

TEST_P(WholeProjectCorpus, AnswersEveryModelAsTracingColumnByColumn) {
  if (GetParam().empty()) GTEST_SKIP() << "corpus not found under " << TOVEK_CORPUS_DIR;
  const fs::path path = fs::path(TOVEK_CORPUS_DIR) / GetParam() / "manifest.json";
  auto manifest = tovek_core::manifest::load_manifest(path);
  if (!manifest.ok()) GTEST_SKIP() << GetParam() << " does not load: " << manifest.error().message;
  auto dialect = tovek::commands::resolve_dialect(std::nullopt, *manifest);
  if (!dialect.ok()) GTEST_SKIP() << GetParam() << " names no dialect";
  std::vector<std::string> ids;
  for (const auto& [id, node] : manifest->nodes)
    if (node.resource_type == "model") ids.push_back(id);
  std::sort(ids.begin(), ids.end());

  tovek_core::set_quiet(true);
  cl::ColumnLineageCache whole_cache = cl::ColumnLineageCache::disabled();
  std::vector<cl::ModelColumnLineage> whole =
      cl::compute_project_column_lineage(*manifest, ids, *dialect, path, whole_cache);
  cl::ColumnLineageCache alone_cache = cl::ColumnLineageCache::disabled();
  std::vector<cl::ModelColumnLineage> alone = cl::compute_project_column_lineage_column_by_column(
      *manifest, ids, *dialect, path, alone_cache);
  tovek_core::set_quiet(false);

  ASSERT_EQ(whole.size(), ids.size());
  ASSERT_EQ(alone.size(), ids.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::string got = json_of(whole[i]);
    std::string want = json_of(alone[i]);
    if (got == want) continue;
    // The first few in full: a difference is a fault of the whole-project work to find.
    if (++differing <= 3)
      ADD_FAILURE() << ids[i] << " of " << GetParam() << ", whole project:\n"
                    << got << "\ncolumn by column:\n"
                    << want;
  }
  EXPECT_EQ(differing, 0u) << "models of " << GetParam() << " answered otherwise";
}

std::string manifest_test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.empty() ? "none" : info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, WholeProjectCorpus, testing::ValuesIn(corpus_manifests()),
                         manifest_test_name);

}  // namespace whole_project
