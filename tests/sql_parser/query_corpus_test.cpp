// The query grammar over the real SQL of the corpus: TPC-H / TPC-DS and the compiled models of
// dbt manifests, one folder per dialect, and the one file known to be invalid.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace sql_parser_test {
namespace {

namespace fs = std::filesystem;

// The root comes from a macro that the build has to define, so this file does not compile without
// it. Nothing here checks that the folder exists; each test does that itself and skips when it is
// absent.
fs::path corpus_sql() { return fs::path(TOVEK_CORPUS_DIR) / "sql"; }

// Reads the whole file into memory. A file that cannot be opened yields an empty string, not an
// error, so callers check existence or take the path from a directory listing first.
std::string read_file(const fs::path& p) {
  // Binary mode keeps line endings as they are on every platform, so the parser sees the same
  // bytes everywhere.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files a folder's INDEX.tsv lists (its dialect is the folder's name).
std::vector<fs::path> indexed_files(const fs::path& folder) {
  std::vector<fs::path> files;
  // If the index cannot be opened, both reads below fail at once and the list comes back empty.
  std::ifstream index(folder / "INDEX.tsv");
  std::string line;
  // Drops the first line, the column header, so that it is not taken for a file name.
  std::getline(index, line);
  while (std::getline(index, line)) {
    // The name is the text before the first tab. On a line with no tab, find returns npos and
    // substr then keeps the whole line; a blank line gives an empty name, which is skipped below.
    std::string name = line.substr(0, line.find('\t'));
    if (!name.empty()) files.push_back(folder / name);
  }
  return files;
}

// Parses one file and reduces the result to yes or no. `why` must not be null and is written only
// on failure, so on success the caller's string is left as it was.
bool parses(const fs::path& file, quilm_sql::dialects::DialectType dialect, std::string* why) {
  auto r = quilm_sql::dialects::Dialect::get(dialect).parse(read_file(file));
  if (r) return true;
  *why = r.error().to_string();
  return false;
}

// Walks the two folders directly, not through their indexes, so a query file counts as soon as it
// is there, listed or not.
TEST(QueryCorpus, TpcQueriesAllParse) {
  // GTEST_SKIP returns from the test, so the directory iterators below, which throw on a missing
  // folder, are not reached without a corpus.
  if (!fs::exists(corpus_sql())) GTEST_SKIP() << "corpus not found at " << corpus_sql();
  for (const char* name : {"duckdb", "spark"}) {
    auto dialect = quilm_sql::dialects::dialect_from_name(name);
    // The lookup can come back empty; the assertion ends the test before `*dialect` is
    // dereferenced.
    ASSERT_TRUE(dialect);
    for (const auto& entry : fs::directory_iterator(corpus_sql() / name)) {
      std::string file = entry.path().filename().string();
      // rfind with position 0 can only match at the start, which makes it a prefix test:
      // "tpch_q1.sql" gives 0 and is kept, while "my_tpch_q1.sql" gives npos and is passed over.
      if (file.rfind("tpch_", 0) != 0 && file.rfind("tpcds_", 0) != 0) continue;
      std::string why;
      EXPECT_TRUE(parses(entry.path(), *dialect, &why)) << entry.path() << ": " << why;
    }
  }
}

// Every file but the known-invalid one; each failure is named with its error.
TEST(QueryCorpus, EveryValidFileParsesInItsDialect) {
  if (!fs::exists(corpus_sql())) GTEST_SKIP() << "corpus not found at " << corpus_sql();
  // The same name is spelled out in KnownInvalidFileFailsWithALocatedError, so the two must change
  // together.
  const std::string invalid = "openlineage_snowflake_jaffle_run_v12__jaffle_shop.orders.sql";
  for (const auto& entry : fs::directory_iterator(corpus_sql())) {
    // Loose files next to the dialect folders are not part of the corpus walk.
    if (!entry.is_directory()) continue;
    std::string name = entry.path().filename().string();
    auto dialect = quilm_sql::dialects::dialect_from_name(name);
    // The folder name doubles as the dialect name. One that the lookup does not know ends the
    // whole test here, and the folders not yet visited are left unchecked.
    ASSERT_TRUE(dialect) << name;
    std::size_t total = 0, ok = 0;
    for (const fs::path& file : indexed_files(entry.path())) {
      // The invalid file and index entries with no file on disk are left out before counting, so
      // neither affects the total.
      if (file.filename() == invalid || !fs::exists(file)) continue;
      ++total;
      std::string why;
      if (parses(file, *dialect, &why)) {
        ++ok;
      } else {
        // ADD_FAILURE records the error and goes on, so one run lists every failing file of every
        // folder.
        ADD_FAILURE() << name << "/" << file.filename().string() << ": " << why;
      }
    }
    // Prints a line per dialect even when all is well, which shows how many files were really
    // parsed; a folder whose index lists no existing file shows 0 / 0.
    std::printf("%-12s %4zu / %4zu\n", name.c_str(), ok, total);
    EXPECT_EQ(ok, total) << name;
  }
}

// Keeps the exclusion above honest: the file left out there must still fail, and with this exact
// message.
TEST(QueryCorpus, KnownInvalidFileFailsWithALocatedError) {
  fs::path file =
      corpus_sql() / "snowflake" / "openlineage_snowflake_jaffle_run_v12__jaffle_shop.orders.sql";
  // Checks the file itself, not only the corpus root, since read_file would turn a missing file
  // into empty input and the test would then examine the wrong text.
  if (!fs::exists(file)) GTEST_SKIP() << "corpus not found at " << corpus_sql();
  auto r = quilm_sql::dialects::Dialect::get(quilm_sql::dialects::DialectType::Snowflake)
               .parse(read_file(file));
  // Must be fatal, because the next statement reads the error, which exists only when the parse
  // failed.
  ASSERT_FALSE(r.ok());
  // The position counts from the start of the file, so editing the corpus file above that point
  // changes the expected line or column, and rewording the parser's message breaks the comparison
  // as well.
  EXPECT_EQ(r.error().to_string(),
            "Parse error at line 15, column 15: Expected LParen, got Var ('order_payments') "
            "near [), lkjkjlkj order_payments as (     select]");
}

}  // namespace
}  // namespace sql_parser_test
