// MERGE, COPY, PUT, LOAD, EXPORT and TRUNCATE over the statement corpus: per dialect, the share
// of the files of these types that parse into their statement tree (not command text, not a bare
// expression, one statement), at least 90%; no file may crash or hang the parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace sql_statements_test {
namespace {

namespace fs = std::filesystem;
namespace qe = quilm_sql::expressions;

fs::path corpus() { return fs::path(TOVEK_CORPUS_DIR) / "statements"; }

// The corpus types of this family and the tree each must become.
const std::map<std::string, std::set<qe::Kind>> kCovered = {
    {"MERGE", {qe::Kind::Merge}},       {"MergeStmt", {qe::Kind::Merge}},
    {"COPY", {qe::Kind::Copy}},         {"COPY INTO", {qe::Kind::Copy}},
    {"CopyStmt", {qe::Kind::Copy}},     {"PUT", {qe::Kind::Put}},
    {"LOAD", {qe::Kind::LoadData}},     {"EXPORT", {qe::Kind::Export}},
    {"TRUNCATE", {qe::Kind::Truncate}}, {"TruncateStmt", {qe::Kind::Truncate}},
};

// (dialect, type) pairs left out of the share, and why.
const std::map<std::pair<std::string, std::string>, std::string> kLeftOut = {
    {{"bigquery", "LOAD"},
     "BigQuery's LOAD DATA [OVERWRITE | INTO] ... FROM FILES: the LOAD DATA reader is Hive's "
     "LOAD DATA [LOCAL] INPATH form"},
    {{"duckdb", "EXPORT"},
     "DuckDB's EXPORT DATABASE: the EXPORT reader is EXPORT DATA ... AS query"},
    {{"snowflake", "COPY"},
     "all five are Snowflake's COPY FILES (files copied between stages), which the COPY reader "
     "does not describe (its COPY INTO forms are the type COPY INTO)"},
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Share {
  std::size_t files = 0;
  std::size_t trees = 0;
  std::vector<std::string> misses;
};

TEST(LoadCorpus, StatementTreeShare) {
  if (!fs::exists(corpus() / "README.md")) GTEST_SKIP() << "corpus not found at " << corpus();
  std::map<std::string, Share> shares;
  for (const auto& entry : fs::directory_iterator(corpus())) {
    if (!entry.is_directory()) continue;
    std::string dialect_name = entry.path().filename().string();
    auto dialect = quilm_sql::dialects::dialect_from_name(dialect_name);
    ASSERT_TRUE(dialect) << dialect_name;
    std::ifstream index(entry.path() / "INDEX.tsv");
    std::string line;
    std::getline(index, line);
    while (std::getline(index, line)) {
      std::size_t a = line.find('\t');
      std::size_t b = line.find('\t', a + 1);
      std::string file = line.substr(0, a);
      std::string type = line.substr(a + 1, b - a - 1);
      auto covered = kCovered.find(type);
      if (covered == kCovered.end()) continue;
      // Every file is parsed, the left-out ones too: none may crash or hang.
      auto parsed = quilm_sql::dialects::Dialect::get(*dialect).parse(read_file(entry.path() / file));
      if (kLeftOut.count({dialect_name, type}) != 0) continue;
      Share& share = shares[dialect_name];
      ++share.files;
      std::string why;
      if (!parsed) {
        why = parsed.error().to_string();
      } else if (parsed->size() != 1) {
        why = std::to_string(parsed->size()) + " statements";
      } else if (covered->second.count(parsed->front().kind()) == 0) {
        why = std::string(parsed->front().name());
      }
      if (why.empty()) {
        ++share.trees;
      } else {
        share.misses.push_back(file + " [" + type + "]: " + why.substr(0, 160));
      }
    }
  }
  std::ostringstream report;
  report << "left out:\n";
  for (const auto& [key, reason] : kLeftOut)
    report << "  " << key.first << " " << key.second << ": " << reason << "\n";
  for (const auto& [dialect, share] : shares) {
    report << dialect << ": " << share.trees << " of " << share.files << " files are trees\n";
    for (const std::string& m : share.misses) report << "    " << m << "\n";
  }
  std::printf("%s", report.str().c_str());
  for (const auto& [dialect, share] : shares) {
    EXPECT_GE(share.trees * 10, share.files * 9) << dialect << "\n" << report.str();
  }
}

}  // namespace
}  // namespace sql_statements_test
