// The statement corpus harness over every file of every dialect: no statement crashes or hangs,
// every statement tree round-trips, and the figures of today's trees per dialect are printed
// (no share is asked here: each statement family's corpus test asks its own).
#include <gtest/gtest.h>

#include "tests/sql_statements/corpus_statements.h"

namespace sql_statements_test {
namespace {

TEST(StatementCorpus, EveryFileParsesOrFailsAndEveryTreeRoundTrips) {
  CorpusSpec spec;
  spec.threshold = 0;
  expect_statement_share(spec);
}

TEST(StatementCorpus, IndexGivesTypesAndSizes) {
  if (!statement_corpus_present()) GTEST_SKIP() << "statement corpus not found at " << statement_corpus_dir();
  const auto dialects = statement_corpus_dialects();
  ASSERT_FALSE(dialects.empty());
  for (const std::string& d : dialects) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(quilm_sql::dialects::dialect_from_name(d).has_value());
    const auto files = statement_corpus_index(d);
    ASSERT_FALSE(files.empty());
    EXPECT_FALSE(files.front().type.empty());
    EXPECT_EQ(read_corpus_file(files.front()).size(), files.front().bytes);
  }
}

}  // namespace
}  // namespace sql_statements_test
