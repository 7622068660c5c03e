// DuckDB's own sqllogictest suite: every query it expects DuckDB to run parses in the DuckDB
// dialect. A file is split into blocks as DuckDB's test runner splits it (sqllogic_blocks.h); a
// `query` block or a `statement ok` outside `mode skip` is accepted, a `statement error` or
// `statement maybe` is not. The queries are the statements that read rows: SELECT, WITH,
// FROM-first, VALUES, TABLE, PIVOT and UNPIVOT, parenthesised or not; statements of other kinds
// (DDL, INSERT, COPY, PRAGMA, EXPLAIN, DESCRIBE ...) are not queries here. A block counts once
// per file however often the file repeats it (a loop's blocks are read with its first value).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/sql_parser/sqllogic_blocks.h"
#include "tests/sql_parser/suite_corpus.h"

namespace sql_parser_test {
namespace duckdb_suite {
namespace {

namespace fs = std::filesystem;
using suites::SuiteQuery;

// The first word of the SQL past blanks, comments and opening parentheses, in upper case.
std::string first_word(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == '(') {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return {};
    } else if (sql.substr(i, 2) == "/*") {
      i = sql.find("*/", i);
      if (i == std::string_view::npos) return {};
      i += 2;
    } else {
      break;
    }
  }
  std::string word;
  for (; i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_');
       ++i)
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
  return word;
}

bool is_query(std::string_view sql) {
  static const std::set<std::string, std::less<>> kQueryWords = {
      "SELECT", "WITH", "FROM", "VALUES", "TABLE", "PIVOT", "PIVOT_WIDER", "UNPIVOT",
      "PIVOT_LONGER"};
  return kQueryWords.count(first_word(sql)) > 0;
}

// The accepted queries of the suite's files; a query's key is the line of its block's header.
std::vector<SuiteQuery> accepted_queries(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".test")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<SuiteQuery> queries;
  for (const fs::path& file : files) {
    std::string name = file.lexically_relative(dir).generic_string();
    std::set<std::string> seen;
    for (SqllogicBlock& block : split_sqllogic(suites::read_whole(file))) {
      bool accepted = block.kind == SqllogicKind::Query || block.kind == SqllogicKind::StatementOk;
      if (!accepted || block.skipped || !is_query(block.sql)) continue;
      if (!seen.insert(block.sql).second) continue;
      queries.push_back({name, std::to_string(block.line), std::move(block.sql)});
    }
  }
  return queries;
}

TEST(DuckDbSuiteCorpus, EveryAcceptedQueryParses) {
  const fs::path dir = suites::suite_dir("duckdb");
  if (!fs::exists(dir)) GTEST_SKIP() << "DuckDB suite not found at " << dir;
  std::vector<SuiteQuery> queries = accepted_queries(dir);
  EXPECT_GT(queries.size(), 15000u);
  suites::check_suite("DuckDB", queries, quilm_sql::dialects::DialectType::DuckDB, 0.995,
                      fs::path(TOVEK_FIXTURES_DIR) / "suites" / "duckdb_misses.tsv");
}

// The splitter on a small file holding each thing the runner reads between blocks.
TEST(DuckDbSuiteCorpus, SplitterReadsBlocksAsTheRunnerDoes) {
  const char* text =
      "# name: x.test\n"
      "require parquet\n"
      "\n"
      "statement ok\n"
      "CREATE TABLE t(i INT);\n"
      "\n"
      "query II nosort label\n"
      "SELECT i,\n"
      "  i FROM t\n"
      "----\n"
      "1\t1\n"
      "\n"
      "statement error\n"
      "SELECT x FROM t\n"
      "----\n"
      "Binder Error\n"
      "\n"
      "mode skip\n"
      "\n"
      "query I\n"
      "SELECT 1\n"
      "\n"
      "mode unskip\n"
      "\n"
      "loop i 3 10\n"
      "\n"
      "foreach ty <integral> float\n"
      "\n"
      "foreach a,b 1,x 2,y\n"
      "\n"
      "statement ok\n"
      "SELECT ${i}::{ty}, {a}, '{b}'\n"
      "# a comment ends the statement\n"
      "statement maybe\n"
      "SELECT {i}\n"
      "\n"
      "endloop\n"
      "\n"
      "endloop\n"
      "\n"
      "endloop\n"
      "\n"
      "query T\n"
      "SELECT '{ty}', '{TEST_DIR}/a.csv'\n";
  std::vector<SqllogicBlock> blocks = split_sqllogic(text);
  struct Expected {
    std::size_t line;
    SqllogicKind kind;
    const char* sql;
    bool skipped;
  };
  const Expected expected[] = {
      {4, SqllogicKind::StatementOk, "CREATE TABLE t(i INT);", false},
      {7, SqllogicKind::Query, "SELECT i,\n  i FROM t", false},
      {13, SqllogicKind::StatementError, "SELECT x FROM t", false},
      {20, SqllogicKind::Query, "SELECT 1", true},
      {31, SqllogicKind::StatementOk, "SELECT 3::tinyint, 1, 'x'", false},
      {34, SqllogicKind::StatementMaybe, "SELECT 3", false},
      {43, SqllogicKind::Query, "SELECT '{ty}', '/tmp/duckdb_test/a.csv'", false},
  };
  ASSERT_EQ(blocks.size(), std::size(expected));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].line, expected[i].line) << i;
    EXPECT_EQ(blocks[i].kind, expected[i].kind) << i;
    EXPECT_EQ(blocks[i].sql, expected[i].sql) << i;
    EXPECT_EQ(blocks[i].skipped, expected[i].skipped) << i;
  }
}

}  // namespace
}  // namespace duckdb_suite
}  // namespace sql_parser_test
