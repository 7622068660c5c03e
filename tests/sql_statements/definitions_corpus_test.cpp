// The definition statements of the statement corpus (ALTER, DROP and the CREATEs other than
// CREATE TABLE): per dialect, the share of the statement types these readers cover that parse
// into a statement tree (not command or raw text, not a bare expression), and no statement of
// those families crashes or hangs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/dialects/dialect.h"

namespace {

namespace fs = std::filesystem;
namespace qe = quilm_sql::expressions;

// The corpus root every folder, index and SQL path in the test is built from. TOVEK_CORPUS_DIR has
// no fallback here, so the build must define it as something a path can be constructed from;
// otherwise this does not compile.
fs::path corpus_statements() { return fs::path(TOVEK_CORPUS_DIR) / "statements"; }

// Reads in binary mode so that line endings and non-ASCII bytes reach the parser exactly as
// stored. A file that cannot be opened raises no error: the result is an empty string, which the
// test then handles like any other statement text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One row of a folder's index. `file` is relative to that folder, and `type` is the raw second
// column, which may still carry leading spaces; the test strips them before looking it up in
// kCovered.
struct Entry {
  std::string file;
  std::string type;
};

// Rows come back in file order, and a row without a tab is dropped. A missing INDEX.tsv gives an
// empty list rather than an error, and a folder with no entries ends up with a share of 1.0 in the
// test.
std::vector<Entry> index_of(const fs::path& folder) {
  std::vector<Entry> out;
  std::ifstream index(folder / "INDEX.tsv");
  std::string line;
  // The first line is the column header and must be consumed here, or it would be returned as an
  // entry.
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::size_t a = line.find('\t');
    // When there is no first tab, `a + 1` wraps round to 0; that is harmless because the next line
    // skips the row before `b` is used.
    std::size_t b = line.find('\t', a + 1);
    if (a == std::string::npos) continue;
    // For "x.sql<tab>DROP VIEW<tab>..." a is 5 and b is 15, so the type is the 9 characters from
    // position 6, "DROP VIEW". On a row with only two columns b is npos; the length is then huge
    // and substr clamps it to the end of the line.
    out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1)});
  }
  return out;
}

// An allow-list: any kind not named here counts as a miss, so a new definition node must be added
// before its statements can raise the share. Covered types without a case of their own, such as
// CREATE MATERIALIZED VIEW or CREATE DOMAIN, count only if the parser returns one of these kinds
// for them.
bool is_definition_tree(const qe::Expression& e) {
  switch (e.kind()) {
    case qe::Kind::CreateView:
    case qe::Kind::CreateIndex:
    case qe::Kind::CreateFunction:
    case qe::Kind::CreateProcedure:
    case qe::Kind::CreateSchema:
    case qe::Kind::CreateDatabase:
    case qe::Kind::CreateSequence:
    case qe::Kind::CreateType:
    case qe::Kind::CreateTrigger:
    case qe::Kind::CreateTask:
    case qe::Kind::CreateSynonym:
    case qe::Kind::DropTable:
    case qe::Kind::DropView:
    case qe::Kind::DropIndex:
    case qe::Kind::DropSchema:
    case qe::Kind::DropDatabase:
    case qe::Kind::DropFunction:
    case qe::Kind::DropProcedure:
    case qe::Kind::DropSequence:
    case qe::Kind::DropTrigger:
    case qe::Kind::DropType:
    case qe::Kind::DropNamespace:
    case qe::Kind::AlterTable:
    case qe::Kind::AlterIndex:
    case qe::Kind::AlterSequence:
    case qe::Kind::AlterView:
    case qe::Kind::SplitTable:
      return true;
    default:
      return false;
  }
}

// The statement types these readers turn into trees, per corpus folder.
const std::map<std::string, std::set<std::string>> kCovered = {
    {"bigquery",
     {"ALTER TABLE", "CREATE VIEW", "CREATE MATERIALIZED VIEW", "CREATE FUNCTION", "DROP TABLE",
      "DROP MATERIALIZED VIEW", "DROP SCHEMA"}},
    {"clickhouse",
     {"ALTER TABLE", "CREATE VIEW", "CREATE MATERIALIZED VIEW", "DROP TABLE", "DROP VIEW",
      "DROP DATABASE", "DROP INDEX", "DROP FUNCTION"}},
    {"databricks", {"ALTER TABLE", "CREATE VIEW", "CREATE SCHEMA", "DROP TABLE"}},
    {"duckdb", {"ALTER TABLE", "CREATE VIEW", "CREATE FUNCTION", "CREATE SCHEMA"}},
    {"mysql",
     {"CREATE VIEW", "CREATE SCHEMA", "DROP TABLE", "DROP VIEW", "DROP FUNCTION",
      "DROP PROCEDURE", "DROP SCHEMA"}},
    {"postgres",
     {"AlterTableStmt", "DropStmt", "IndexStmt", "ViewStmt", "CreateFunctionStmt",
      "CreateSchemaStmt", "CreateSeqStmt", "CreateDomainStmt", "CreateTrigStmt",
      "CompositeTypeStmt", "CreateEnumStmt", "CreatedbStmt"}},
    {"redshift", {"CREATE VIEW", "CREATE FUNCTION", "CREATE SCHEMA", "DROP TABLE"}},
    {"snowflake",
     {"CREATE VIEW", "CREATE TASK", "CREATE SCHEMA", "CREATE DATABASE", "CREATE FUNCTION",
      "CREATE SEQUENCE", "ALTER TABLE", "DROP SCHEMA", "DROP DATABASE"}},
    {"spark",
     {"ALTER TABLE", "CREATE VIEW", "CREATE FUNCTION", "CREATE DATABASE", "DROP TABLE",
      "DROP VIEW", "DROP DATABASE"}},
    {"tsql",
     {"ALTER TABLE", "CREATE VIEW", "CREATE SCHEMA", "CREATE INDEX", "CREATE SEQUENCE",
      "CREATE FUNCTION", "CREATE DATABASE", "DROP FUNCTION", "DROP TABLE", "DROP PROCEDURE",
      "DROP VIEW", "DROP SCHEMA"}},
};

// Definition statement types left out, and why.
const std::map<std::string, std::string> kLeftOut = {
    {"CREATE ROW ACCESS POLICY / MASKING POLICY / SECURITY POLICY / ROW POLICY / POLICY",
     "no reader describes policies: raw CREATE text, ClickHouse command text"},
    {"CREATE / ALTER / DROP USER, ROLE, PROFILE, SETTINGS PROFILE, QUOTA, WORKLOAD, LOGIN",
     "access objects: command text (ClickHouse) or raw CREATE / ALTER text by design"},
    {"CREATE MODEL, RESERVATION, ASSIGNMENT, WAREHOUSE, SHARE, STREAMLIT, COMPUTE POOL, ...",
     "objects no reader describes: raw CREATE text"},
    {"ALTER WAREHOUSE / DATABASE / ACCOUNT / TASK / PROCEDURE / EVENT / ICEBERG TABLE REFRESH",
     "ALTER of kinds other than TABLE, INDEX, SEQUENCE and VIEW is raw text by design; "
     "ALTER ICEBERG TABLE ... REFRESH is no ALTER TABLE action"},
    {"CREATE TAG / STAGE / FILE FORMAT / STREAM", "kept as raw text by design"},
    {"DROP WAREHOUSE / TAG / ROW POLICY / DICTIONARY / ...", "dialect DROP commands: command text"},
    {"CREATE TABLE in all its forms, CREATE DICTIONARY", "the table grammar's corpus test"},
    {"CREATE MACRO, DROP MACRO (DuckDB)", "no reader describes macros"},
    {"CREATE STATISTICS, XML INDEX, FULLTEXT INDEX, EVENT, PARTITION SCHEME, ...",
     "no reader describes them: raw CREATE text"},
    {"PostgreSQL CreateStatsStmt, DefineStmt, RuleStmt, RenameStmt, AlterDomainStmt, "
     "AlterOperatorStmt, CreateCastStmt, CreateOpClassStmt, DropRoleStmt, ... (PostgreSQL-only)",
     "no reader describes them: raw CREATE / ALTER text or an error"},
    {"PostgreSQL AlterSeqStmt, CreateRangeStmt, DropdbStmt",
     "mostly ALTER SEQUENCE ... AS type, range options beyond SUBTYPE_DIFF / CANONICAL and "
     "DROP DATABASE ... (FORCE): forms the readers do not describe"},
    {"CREATE INDEX / CREATE DATABASE in ClickHouse",
     "CREATE INDEX without a column list is command text by design; CREATE DATABASE ... ENGINE "
     "and ON CLUSTER wait for the ENGINE clause and the shared ON CLUSTER reader"},
    {"BigQuery CREATE SCHEMA / CREATE PROCEDURE",
     "OPTIONS (...) after CREATE SCHEMA and BEGIN bodies without AS are no forms of these readers"},
    {"MySQL / Redshift / Snowflake / T-SQL CREATE PROCEDURE, MySQL CREATE FUNCTION",
     "routine characteristics and bodies beyond the readers' clauses (READS SQL DATA before a "
     "BEGIN block, T-SQL bodies with statement-level syntax, ...)"},
    {"MySQL and T-SQL CREATE TRIGGER",
     "MySQL bodies with statements ending in `;` and T-SQL's CREATE TRIGGER name ON table shape "
     "(command text up to its first `;`, by design)"},
    {"T-SQL ALTER INDEX, CREATE TYPE",
     "ALTER INDEX ... REBUILD / REORGANIZE / DISABLE and CREATE TYPE ... FROM / AS TABLE are no "
     "forms of these readers"},
};

// Forms inside the covered types that no reader describes, left out with their reason.
struct LeftOutForm {
  // In kLeftOutForms this is plain text that must be written in upper case, because it is searched
  // for in upper-cased SQL; leading and trailing spaces are part of the match. In kLeftOutPatterns
  // the same field holds regex source.
  const char* needle;  // a text the statement holds (ASCII case ignored)
  const char* why;
};
// Matching is by substring anywhere in the file, string literals and SQL comments included, and a
// single space in a needle does not match two spaces or a line break. A short needle can serve two
// forms: "TACH PARTITION" hits both ATTACH and DETACH. Broad needles shrink the measured set, so
// keep new ones specific.
const LeftOutForm kLeftOutForms[] = {
    {"GLOBAL TEMPORARY VIEW", "Spark's global temporary views are raw CREATE text by design"},
    {" USING PARQUET", "data source views (VIEW ... USING format) are no view forms"},
    {" USING CSV", "data source views (VIEW ... USING format) are no view forms"},
    {"SET OPTIONS", "BigQuery SET OPTIONS on columns is no ALTER COLUMN form"},
    {"FOR JSON", "the query's FOR JSON clause belongs to the query grammar"},
    {"FROM VALUES", "VALUES as a table belongs to the query grammar"},
    {"AS VALUES", "a view over VALUES: the view's query must be a SELECT or WITH"},
    {"RETURNS SETOF", "SETOF return types belong to the type grammar"},
    {" REMOTE WITH CONNECTION", "BigQuery remote functions are no CREATE FUNCTION form"},
    {"SET TAGS", "Databricks SET TAGS / UNSET TAGS are no ALTER TABLE action"},
    {"UNSET TAGS", "Databricks SET TAGS / UNSET TAGS are no ALTER TABLE action"},
    {"TACH PARTITION", "ATTACH / DETACH PARTITION are no ALTER TABLE action of these readers"},
    {" OWNER TO ", "ALTER TABLE ... OWNER TO is no ALTER TABLE action of these readers"},
    {"REPLICA IDENTITY", "no ALTER TABLE action of these readers"},
    {"DROP IDENTITY", "no ALTER COLUMN form of these readers"},
    {"WITH CHANGE_TRACKING", "Snowflake WITH <option> before AS is no CREATE VIEW form"},
};

// The same for forms found by a pattern (ECMAScript, ASCII case ignored).
const LeftOutForm kLeftOutPatterns[] = {
    {R"(^\s*CREATE\s+(UNIQUE\s+)?INDEX\s+(CONCURRENTLY\s+)?ON\b)",
     "an index without a name (and without IF NOT EXISTS) is no CREATE INDEX form"},
    {R"(^\s*CREATE\s+DOMAIN\s+\S+\s+(?!AS\b))", "CREATE DOMAIN requires AS before the type"},
    {R"(^\s*CREATE\s+SCHEMA\s+[^;]*\bCREATE\s)", "schema elements are no CREATE SCHEMA form"},
    {R"(^\s*CREATE\s+(SCHEMA|DATABASE)\b[^;]*\bCOMMENT\b)",
     "COMMENT is no CREATE SCHEMA / DATABASE option"},
    {R"(^\s*CREATE\s+(SCHEMA|DATABASE)\s+(IF\s+NOT\s+EXISTS\s+)?IDENTIFIER\s*\()",
     "IDENTIFIER(...) names are no name form of these readers"},
    {R"(^\s*DROP\s+(VIEW|INDEX|SEQUENCE|TYPE)\s+[^;,]+,)", "one name per DROP of these kinds"},
    {R"(^\s*ALTER\s+(INDEX|VIEW|SEQUENCE)\s+[^;]*\bSET\s*\()",
     "storage parameter lists are no ALTER INDEX / VIEW / SEQUENCE form"},
};

// Changes only a to z, so the result does not depend on the locale and the bytes of multi-byte
// characters stay as they are.
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Returns the reason of the first matching form, or nullptr when the statement is to be measured.
// The pointer refers to a string literal in the tables, so the caller never frees it. Order within
// the tables affects only which reason is returned, not whether a statement is left out.
const char* left_out_form(const std::string& sql) {
  std::string upper = upper_ascii(sql);
  for (const LeftOutForm& f : kLeftOutForms)
    if (upper.find(f.needle) != std::string::npos) return f.why;
  // The patterns run on the original text, with icase doing the case folding. Their [^;] classes
  // stop a match at a semicolon: "DROP VIEW a, b;" matches the one-name-per-DROP pattern, while
  // "DROP VIEW a;" does not.
  for (const LeftOutForm& f : kLeftOutPatterns)
    if (std::regex_search(sql, std::regex(f.needle, std::regex::icase | std::regex::ECMAScript)))
      return f.why;
  return nullptr;
}

// For each dialect, index rows are filtered by type and then by form, and what remains is parsed
// and counted. Single misses are only printed; the test fails on a dialect's share. There is no
// timeout or crash guard here, so a hang or crash shows up as this test not finishing.
TEST(DefinitionsCorpus, SharePerDialect) {
  if (!fs::exists(corpus_statements()))
    GTEST_SKIP() << "corpus not found at " << corpus_statements();
  // kLeftOut is used only for this printout; removing an entry from it changes no count. The two
  // form tables below are printed too, but they also filter statements through left_out_form.
  for (const auto& [type, why] : kLeftOut) std::printf("left out: %s (%s)\n", type.c_str(), why.c_str());
  for (const LeftOutForm& f : kLeftOutForms) std::printf("left out form: %s (%s)\n", f.needle, f.why);
  for (const LeftOutForm& f : kLeftOutPatterns) std::printf("left out form: %s (%s)\n", f.needle, f.why);
  for (const auto& [folder, types] : kCovered) {
    auto dialect = quilm_sql::dialects::dialect_from_name(folder);
    // The corpus folder name doubles as the dialect name. This is an ASSERT because `*dialect` is
    // dereferenced below; a failure ends the whole test, so later folders are not measured.
    ASSERT_TRUE(dialect) << folder;
    std::size_t total = 0;
    std::size_t trees = 0;
    std::map<std::string, std::pair<int, int>> per_type;
    for (const Entry& e : index_of(corpus_statements() / folder)) {
      // A copy, since the entry is const. Only leading spaces are stripped; the rest must equal a
      // kCovered name exactly, including case.
      std::string type = e.type;
      while (!type.empty() && type.front() == ' ') type.erase(type.begin());
      // Types outside kCovered, and the left-out forms below, are skipped before `total` is
      // raised, so they neither help nor hurt the share.
      if (!types.count(type)) continue;
      std::string sql = read_file(corpus_statements() / folder / e.file);
      if (left_out_form(sql) != nullptr) continue;
      auto r = quilm_sql::dialects::Dialect::get(*dialect).parse(sql);
      // The order of the checks matters: the result must hold a value before size() is read, and
      // hold one statement before element 0 is. A file that parses into two statements is a miss
      // even if both are definition trees.
      bool tree = r && r->size() == 1 && is_definition_tree((*r)[0]);
      ++total;
      trees += tree ? 1 : 0;
      // operator[] creates the pair as 0 / 0 on first use, and the two names are references into
      // the map, so the increments below update it in place.
      auto& [ok, all] = per_type[type];
      ok += tree ? 1 : 0;
      ++all;
      if (!tree) {
        // Tells the three kinds of miss apart: a parse error, an empty result, or a tree of the
        // wrong shape, shown as up to 120 characters of its first statement.
        std::string got = !r ? r.error().to_string()
                             : (r->empty() ? std::string("nothing")
                                           : std::string(qe::debug_text((*r)[0])).substr(0, 120));
        std::printf("  %s/%s [%s]: %s\n", folder.c_str(), e.file.c_str(), type.c_str(), got.c_str());
      }
    }
    // The zero case avoids dividing by zero and lets a folder with nothing to measure pass.
    // Otherwise 47 trees of 50 give 0.94 and pass the check below, while 44 of 50 give 0.88 and
    // fail it.
    double share = total == 0 ? 1.0 : static_cast<double>(trees) / static_cast<double>(total);
    std::printf("%-10s %4zu / %4zu = %5.1f%%\n", folder.c_str(), trees, total, share * 100);
    for (const auto& [type, counts] : per_type)
      std::printf("    %-24s %d / %d\n", type.c_str(), counts.first, counts.second);
    // An EXPECT, not an ASSERT, so one dialect below the threshold still lets the remaining ones
    // be measured and printed.
    EXPECT_GE(share, 0.9) << folder;
  }
}

}  // namespace
