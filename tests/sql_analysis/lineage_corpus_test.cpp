// Every output column of every model of the shared corpus manifests is traced or fails with one
// of the tracer's own errors: never a crash, a hang or an error of another kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "lineage_corpus.h"

namespace {

namespace fs = std::filesystem;

TEST(LineageCorpus, EveryModelColumnTracesOrFailsAsSpecified) {
  fs::path corpus = TOVEK_CORPUS_DIR;
  if (corpus.empty() || !fs::exists(corpus / "manifests"))
    GTEST_SKIP() << "no corpus at '" << corpus.string() << "'";
  std::map<std::string, lineage_corpus::Tally> by_dialect;
  std::map<std::string, lineage_corpus::LeafTally> leaves_by_dialect;
  for (const fs::path& p : lineage_corpus::manifest_paths(corpus)) {
    auto models = lineage_corpus::load_models(p);
    if (!models) continue;
    std::string dialect(quilm_sql::dialects::dialect_name(models->dialect));
    auto& tally = by_dialect[dialect];
    auto& leaves = leaves_by_dialect[dialect];
    for (const auto& m : models->models)
      lineage_corpus::trace_model(m, models->dialect, tally, &leaves);
  }
  // A leaf that names a CTE, a derived table or an alias of the model's own SQL is no source at
  // all: such answers must stay rare.
  for (const auto& [dialect, l] : leaves_by_dialect) {
    double share = l.leaves ? 100.0 * static_cast<double>(l.inner_names) /
                                  static_cast<double>(l.leaves)
                            : 0.0;
    std::printf("%-11s leaves %7zu  naming a CTE, derived table or alias %6zu (%5.2f%%)\n",
                dialect.c_str(), l.leaves, l.inner_names, share);
    for (const std::string& s : l.samples) std::printf("    %s\n", s.c_str());
    EXPECT_LT(share, 1.0) << dialect;
  }
  for (const auto& [dialect, t] : by_dialect) {
    std::size_t traced = t.outcomes.count(lineage_corpus::Outcome::Traced)
                             ? t.outcomes.at(lineage_corpus::Outcome::Traced)
                             : 0;
    std::printf("%-11s models %5zu (unparsed %4zu)  columns %6zu  traced %6zu (%5.1f%%)\n",
                dialect.c_str(), t.models, t.unparsed_models, t.columns, traced,
                t.columns ? 100.0 * static_cast<double>(traced) / static_cast<double>(t.columns)
                          : 0.0);
    for (std::size_t i = 0; i < std::min<std::size_t>(t.unexpected.size(), 5); ++i)
      ADD_FAILURE() << t.unexpected[i];
    EXPECT_TRUE(t.unexpected.empty()) << dialect << ": " << t.unexpected.size()
                                      << " columns failed with an unspecified error";
  }
}

// The commands spell out the stars before the trace does it again, so a second expansion of any
// model's statement, with its schema or without one, must leave it as the first one did.
TEST(LineageCorpus, StarExpansionOfEveryModelIsIdempotent) {
  fs::path corpus = TOVEK_CORPUS_DIR;
  if (corpus.empty() || !fs::exists(corpus / "manifests"))
    GTEST_SKIP() << "no corpus at '" << corpus.string() << "'";
  std::size_t statements = 0;
  std::size_t changed_by_first = 0;
  std::vector<std::string> changed_again;
  for (const fs::path& p : lineage_corpus::manifest_paths(corpus)) {
    auto models = lineage_corpus::load_models(p);
    if (!models) continue;
    for (const auto& m : models->models) {
      auto tree = quilm_sql::parse_one(m.sql, models->dialect);
      if (!tree) continue;
      for (const quilm_sql::analysis::Schema* schema :
           {static_cast<const quilm_sql::analysis::Schema*>(nullptr),
            static_cast<const quilm_sql::analysis::Schema*>(&m.schema)}) {
        ++statements;
        quilm_sql::expressions::Expression once = *tree;
        quilm_sql::lineage::expand_cte_stars(once, schema, models->dialect);
        if (!(once == *tree)) ++changed_by_first;
        quilm_sql::expressions::Expression twice = once;
        quilm_sql::lineage::expand_cte_stars(twice, schema, models->dialect);
        if (!(twice == once))
          changed_again.push_back(m.unique_id + (schema ? " (with its schema)" : ""));
      }
    }
  }
  std::printf("statements %zu, changed by one expansion %zu, changed again %zu\n", statements,
              changed_by_first, changed_again.size());
  EXPECT_GT(changed_by_first, 0u);
  for (std::size_t i = 0; i < std::min<std::size_t>(changed_again.size(), 10); ++i)
    ADD_FAILURE() << "a second expansion changed " << changed_again[i];
}

}  // namespace
