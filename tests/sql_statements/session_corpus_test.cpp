// The session, access, transaction and administration statements of the statement corpus (real
// statements in ten dialects, one a file): per dialect, the share of them that parses into their
// statement trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace sql_statements_test {
namespace {

namespace fs = std::filesystem;
namespace qe = quilm_sql::expressions;
using K = qe::Kind;

fs::path corpus() { return fs::path(TOVEK_CORPUS_DIR) / "statements"; }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The statement types the session readers cover: leading keywords, and PostgreSQL's parse-tree
// node names.
const std::set<std::string> kCovered = {
    "SET", "USE", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "GRANT", "REVOKE", "BEGIN",
    "BEGIN TRANSACTION", "START TRANSACTION", "COMMIT", "ROLLBACK", "DECLARE", "EXECUTE", "EXEC",
    "PREPARE", "COMMENT", "ANALYZE", "PRAGMA", "SUMMARIZE", "REFRESH", "KILL", "DETACH", "INSTALL",
    "CACHE", "UNCACHE", "ALTER SESSION",
    // PostgreSQL
    "VariableSetStmt", "VariableShowStmt", "TransactionStmt", "GrantStmt", "ExplainStmt",
    "CommentStmt", "PrepareStmt", "ExecuteStmt", "DeclareCursorStmt", "RefreshMatViewStmt",
    "ConstraintsSetStmt"};

// Types of the corpus left out, and why.
const std::map<std::string, std::string> kLeftOut = {
    {"EXECUTE IMMEDIATE", "kept as command text by the statement dispatcher"},
    {"CALL", "kept as command text by the statement dispatcher"},
    {"VACUUM", "kept as command text by the statement dispatcher"},
    {"VacuumStmt", "kept as command text by the statement dispatcher"},
    {"LockStmt", "kept as command text by the statement dispatcher"},
    {"DEALLOCATE", "kept as command text by its reader"},
    {"DeallocateStmt", "kept as command text by its reader"},
    {"UNSET", "no reader describes a statement of its own"},
    {"CHECKPOINT", "no reader describes it"},
    {"CheckPointStmt", "no reader describes it"},
    {"ListenStmt", "no reader describes it"},
    {"UnlistenStmt", "no reader describes it"},
    {"NotifyStmt", "no reader describes it"},
    {"DiscardStmt", "no reader describes it"},
};

// ClickHouse keeps SET, SHOW, USE, GRANT, REVOKE, KILL, DESCRIBE, EXPLAIN and ATTACH/DETACH as
// command text at the dispatcher; its session statements are left out.
const std::set<std::string> kCommandDialects = {"clickhouse"};

const std::set<K> kStatementKinds = {
    K::Show, K::Kill, K::Describe, K::Analyze, K::Declare, K::Transaction, K::TryCatch, K::ForIn,
    K::Commit, K::Rollback, K::LockingStatement, K::Execute, K::Prepare, K::Grant, K::Revoke,
    K::Pragma, K::Cache, K::Uncache, K::Install, K::Refresh, K::Attach, K::Detach, K::Comment,
    K::Use, K::SetStatement, K::QueryBand, K::Summarize, K::FlashbackTable, K::AlterSession};

// Types whose readers keep one form as command text: a role GRANT or REVOKE (no ON), a BEGIN
// that opens a procedural block, T-SQL SET STATISTICS, a Snowflake DECLARE ... BEGIN block.
const std::set<std::string> kCommandForms = {"GRANT", "REVOKE", "BEGIN", "SET", "DECLARE",
                                             "GrantStmt", "TransactionStmt"};

struct Row {
  std::string file;
  std::string type;
};

std::vector<Row> index_rows(const fs::path& folder) {
  std::vector<Row> rows;
  std::ifstream index(folder / "INDEX.tsv");
  std::string line;
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::size_t a = line.find('\t');
    std::size_t b = line.find('\t', a + 1);
    if (a == std::string::npos) continue;
    rows.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1)});
  }
  return rows;
}

TEST(SessionCorpus, StatementsParseIntoTheirTrees) {
  if (!fs::exists(corpus())) GTEST_SKIP() << "corpus not found at " << corpus();
  for (const auto& [type, why] : kLeftOut) RecordProperty(type, why);
  for (const auto& entry : fs::directory_iterator(corpus())) {
    if (!entry.is_directory()) continue;
    std::string name = entry.path().filename().string();
    if (kCommandDialects.count(name)) continue;
    auto dialect = quilm_sql::dialects::dialect_from_name(name);
    ASSERT_TRUE(dialect) << name;
    std::size_t total = 0, trees = 0, command_forms = 0;
    std::vector<std::string> misses;
    for (const Row& row : index_rows(entry.path())) {
      if (!kCovered.count(row.type)) continue;
      auto r = quilm_sql::dialects::Dialect::get(*dialect).parse(read_file(entry.path() / row.file));
      bool tree = r && r->size() == 1 && kStatementKinds.count((*r)[0].kind());
      if (!tree && r && r->size() == 1 && (*r)[0].is(K::Command) && kCommandForms.count(row.type)) {
        ++command_forms;
        continue;
      }
      ++total;
      if (tree) {
        ++trees;
      } else {
        misses.push_back(row.file + " (" + row.type + "): " +
                         (r ? std::string((*r).empty() ? "no statement" : (*r)[0].name())
                            : r.error().to_string()));
      }
    }
    if (total == 0) continue;
    double share = 100.0 * static_cast<double>(trees) / static_cast<double>(total);
    std::string listing;
    for (const std::string& m : misses) listing += "\n  " + m;
    std::printf("%-10s %3zu/%3zu statement trees (%.1f%%), %zu command forms left out%s\n",
                name.c_str(), trees, total, share, command_forms, listing.c_str());
    EXPECT_GE(share, 90.0) << name << listing;
  }
}

}  // namespace
}  // namespace sql_statements_test
