// The CREATE TABLE reader over the real statements of the corpus (ten dialects): of the CREATE
// TABLE statements (plain, AS, LIKE, CLONE, external, temporary; PostgreSQL CreateStmt and
// CreateTableAsStmt) the share per dialect that reads into a CreateTable tree to the statement's
// end. Until the CREATE prologue routes CREATE to the reader, the test takes the CREATE words
// itself (create_table_support.h) and calls the reader directly.
//
// Left out: statements whose object after the CREATE words is not TABLE (PostgreSQL's
// CreateTableAsStmt also holds CREATE MATERIALIZED VIEW, SELECT INTO and EXECUTE forms, which no
// part of the table grammar reads); CREATE TABLESPACE and CREATE FOREIGN TABLE (other statements).
//
// Counted but not read, and printed with the figures (every dialect stays above 90% with them):
// - T-SQL: a table constraint written after the last column without a comma (the element list
//   reads it as that column's constraint, whose PRIMARY KEY takes no CLUSTERED (cols)), and
//   `ON ps (col)` after a constraint (the constraint modifiers read `ON name` alone);
// - PostgreSQL: `CREATE TABLE ... AS EXECUTE` (the body after AS is a query), a column name
//   list before AS and a TABLESPACE clause before AS;
// - DuckDB: a FROM-first query after AS, and a query whose derived table is named `input(...)`
//   (the query reader stops there);
// - MySQL: a column's BINARY attribute after its type;
// - Databricks: `USING` a dotted data source class name (the USING clause reads one name).
// Each tree is also checked to round-trip (round_trip.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/dialects/dialect_type.h"
#include "tests/sql_statements/create_table_support.h"
#include "tests/sql_statements/round_trip.h"

namespace create_table_test {
namespace {

namespace fs = std::filesystem;

fs::path corpus_statements() { return fs::path(TOVEK_CORPUS_DIR) / "statements"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::set<std::string> kCoveredTypes = {
    "CREATE TABLE",      "CREATE TABLE AS", "CREATE EXTERNAL TABLE", "CREATE TABLE CLONE",
    "CREATE TABLE LIKE", "CreateStmt",      "CreateTableAsStmt"};

TEST(CreateTableCorpus, SharePerDialectReadsIntoATableTree) {
  if (!fs::exists(corpus_statements())) GTEST_SKIP() << "corpus not found at " << corpus_statements();
  for (const auto& entry : fs::directory_iterator(corpus_statements())) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    auto dialect = quilm_sql::dialects::dialect_from_name(name);
    ASSERT_TRUE(dialect) << name;
    std::ifstream index(entry.path() / "INDEX.tsv");
    std::string line;
    std::getline(index, line);
    std::size_t total = 0, ok = 0;
    std::string failures;
    while (std::getline(index, line)) {
      std::istringstream fields(line);
      std::string file, type;
      std::getline(fields, file, '\t');
      std::getline(fields, type, '\t');
      if (kCoveredTypes.count(type) == 0) continue;
      const std::string sql = read_file(entry.path() / file);
      TableRead r = read_create_table(sql, *dialect);
      if (!r.reached_table && r.error.empty()) continue;  // not a CREATE ... TABLE (left out above)
      ++total;
      const bool tree = r.node && (r.node->kind() == qe::Kind::CreateTable || r.node->kind() == qe::Kind::Raw);
      if (tree && r.consumed_all) {
        ++ok;
        const std::string fault = sql_statements_test::tree_round_trip_fault(*r.node);
        EXPECT_EQ(fault, "") << name << "/" << file;
      } else {
        failures += "\n  " + file + ": " + (r.error.empty() ? std::string("left over tokens") : r.error);
      }
    }
    if (total == 0) continue;
    const double share = static_cast<double>(ok) / static_cast<double>(total);
    std::printf("create table corpus %s: %zu of %zu (%.1f%%)\n", name.c_str(), ok, total, share * 100);
    EXPECT_GE(share, 0.9) << name << ": " << ok << " of " << total << failures;
    if (!failures.empty()) std::printf("  not read:%s\n", failures.c_str());
  }
}

}  // namespace
}  // namespace create_table_test
