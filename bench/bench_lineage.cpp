// Lineage throughput: every output column of every model of the largest corpus manifest whose
// models load is traced (with the schema of its upstream columns, falling back to the
// schema-less trace as the commands do), reported as columns per second beside the time to
// parse the same compiled SQL: each column on its own through the entry points that prepare
// the statement for it (which reuse the preparation of an equal statement against the same
// schema), and each model made ready once for all of its columns, as column lineage of a model
// traces them. Both must trace the same columns.
//
//   bench_lineage [MANIFEST.json]
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "tests/sql_analysis/lineage_corpus.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path manifest;
  std::optional<lineage_corpus::ManifestModels> models;
  if (argc > 1) {
    manifest = argv[1];
    models = lineage_corpus::load_models(manifest);
  } else {
    std::uintmax_t best = 0;
    for (const fs::path& p : lineage_corpus::manifest_paths(TOVEK_CORPUS_DIR)) {
      std::error_code ec;
      std::uintmax_t size = fs::file_size(p, ec);
      if (ec || size <= best) continue;
      auto m = lineage_corpus::load_models(p);
      if (!m || m->models.empty()) continue;
      best = size;
      manifest = p;
      models = std::move(m);
    }
  }
  if (!models) {
    std::fprintf(stderr, "no manifest with models found\n");
    return 1;
  }
  std::printf("manifest %s (%s, %zu models)\n", manifest.parent_path().filename().c_str(),
              std::string(quilm_sql::dialects::dialect_name(models->dialect)).c_str(),
              models->models.size());

  // Parse time of the same SQL, best of three passes.
  double parse_s = 1e300;
  std::size_t bytes = 0;
  for (int pass = 0; pass < 3; ++pass) {
    bytes = 0;
    auto start = Clock::now();
    for (const auto& m : models->models) {
      auto tree = quilm_sql::parse_one(m.sql, models->dialect);
      (void)tree;
      bytes += m.sql.size();
    }
    parse_s = std::min(parse_s, seconds_since(start));
  }

  double trace_s = 1e300;
  lineage_corpus::Tally tally;
  for (int pass = 0; pass < 3; ++pass) {
    tally = {};
    auto start = Clock::now();
    for (const auto& m : models->models) lineage_corpus::trace_model(m, models->dialect, tally);
    trace_s = std::min(trace_s, seconds_since(start));
  }
  double prepared_s = 1e300;
  lineage_corpus::Tally prepared;
  for (int pass = 0; pass < 3; ++pass) {
    prepared = {};
    auto start = Clock::now();
    for (const auto& m : models->models)
      lineage_corpus::trace_model(m, models->dialect, prepared, nullptr, true);
    prepared_s = std::min(prepared_s, seconds_since(start));
  }
  std::size_t traced = tally.outcomes[lineage_corpus::Outcome::Traced];
  std::printf("parse      %8.4f s  %7.2f MB/s  (%zu bytes of compiled SQL)\n", parse_s,
              static_cast<double>(bytes) / parse_s / 1e6, bytes);
  std::printf("lineage    %8.4f s  %9.0f columns/s  (%zu columns, %zu traced, %zu models "
              "unparsed; each column through the entry points of one column)\n",
              trace_s, static_cast<double>(tally.columns) / trace_s, tally.columns, traced,
              tally.unparsed_models);
  std::printf("per model  %8.4f s  %9.0f columns/s  (%.1f times the column by column rate; "
              "each model parsed, qualified and given its scopes once)\n",
              prepared_s, static_cast<double>(prepared.columns) / prepared_s, trace_s / prepared_s);
  if (prepared.columns != tally.columns || prepared.outcomes != tally.outcomes) {
    std::fprintf(stderr, "the model by model pass traced other columns than column by column\n");
    return 1;
  }
  return 0;
}
