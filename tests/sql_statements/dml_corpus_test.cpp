// The share of the corpus's INSERT, UPDATE and DELETE statements (PostgreSQL: InsertStmt,
// UpdateStmt, DeleteStmt) that parse into a statement tree, per dialect, each tree checked to
// round-trip.
//
// Every type of the family is counted. Left out of the share are only the files of a form the
// UPDATE reader keeps as command text on purpose: TSQL's UPDATE STATISTICS.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/sql_statements/corpus_statements.h"

namespace sql_statements_test {
namespace {

bool kept_as_command(const FileResult& r) {
  if (r.outcome != Outcome::CommandText) return false;
  std::string text = read_corpus_file(r.file);
  std::string head;
  for (char c : text.substr(0, 17)) head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head == "UPDATE STATISTICS";
}

TEST(DmlCorpus, StatementTreeShare) {
  if (!statement_corpus_present())
    GTEST_SKIP() << "statement corpus not found at " << statement_corpus_dir();
  CorpusSpec spec;
  spec.types = {"INSERT", "INSERT OVERWRITE", "UPDATE", "DELETE",
                "InsertStmt", "UpdateStmt", "DeleteStmt"};
  spec.left_out = {{"UPDATE STATISTICS (typed UPDATE)", "kept as command text by the UPDATE reader"}};
  const std::vector<DialectShare> shares = run_statement_shares(spec);
  std::printf("%s", share_table(shares, spec).c_str());
  for (const DialectShare& s : shares) {
    std::size_t left_out = 0;
    for (const FileResult& r : s.failures)
      if (kept_as_command(r)) ++left_out;
    std::size_t counted = s.files() - left_out;
    double share = counted == 0 ? 1.0 : double(s.trees()) / double(counted);
    std::printf("%-11s %zu of %zu counted files are statement trees (%.1f%%), %zu left out\n",
                s.dialect.c_str(), s.trees(), counted, 100 * share, left_out);
    EXPECT_GE(share, spec.threshold) << s.dialect << "\n" << s.failure_list();
    for (const FileResult& r : s.round_trips)
      ADD_FAILURE() << s.dialect << "/" << r.file.name << " does not round-trip: " << r.round_trip;
  }
}

}  // namespace
}  // namespace sql_statements_test
