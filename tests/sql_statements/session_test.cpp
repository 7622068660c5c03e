// Session, access, transaction and administration statements: per family, the fields their trees
// hold in the main dialects and the dialect branches, the failures with their positions, the
// round trip of every row, and the statements dbt and its adapters run.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/session_support.h"
#include "tests/sql_statements/round_trip.h"

namespace sql_statements_test {
namespace {

using D = quilm_sql::dialects::DialectType;
namespace qe = quilm_sql::expressions;

// One statement with the kind its tree must have. The fields are plain substrings of the debug
// text: neither their order nor the node they sit in is checked, so a field needs enough context,
// such as "target: Insert" rather than "Insert", to pin what it means.
struct SessionRow {
  D dialect;
  const char* sql;
  qe::Kind kind;
  // Texts the single-line debug text must hold (field values in their debug spelling).
  std::vector<const char*> fields;
};

// Both tests below walk this table, so a new row is checked for its fields and for its round trip.
// Many rows come in pairs that mark a border: DESCRIBE HISTORY t has a style while DESCRIBE
// history.t has none, and EXPLAIN (ANALYZE off) drops the style that ANALYZE sets. SET x ON yields
// the name "x ON" beside an empty name, where SET x = on yields x and on apart. Rows of kind
// Command pin statements that stay text, sometimes respelled: deallocate ALL becomes DEALLOCATE
// ALL.
const SessionRow kSessionRows[] = {
    // SET
    {D::PostgreSQL, "SET x = 1, @y := 2, z TO 'a'", qe::Kind::SetStatement,
     {"\"x\"", "\"@y\"", "String(\"a\")", "no_equals: false"}},
    {D::MySQL, "SET GLOBAL max_connections = 100", qe::Kind::SetStatement, {"Some(\"GLOBAL\")"}},
    {D::MySQL, "SET @@session.sql_mode = 'TRADITIONAL'", qe::Kind::SetStatement,
     {"name: \"@@session.sql_mode\"", "kind: None"}},
    {D::PostgreSQL, "SET x ON", qe::Kind::SetStatement, {"name: \"x ON\"", "name: \"\""}},
    {D::PostgreSQL, "SET x = on", qe::Kind::SetStatement, {"name: \"x\"", "name: \"on\""}},
    {D::PostgreSQL, "SET x 'abc'", qe::Kind::SetStatement, {"no_equals: true"}},
    {D::PostgreSQL, "SET (a, b) = (1, 2)", qe::Kind::SetStatement, {"Tuple(Tuple { expressions: [Column"}},
    {D::PostgreSQL, "SET TRANSACTION ISOLATION LEVEL READ COMMITTED, READ ONLY",
     qe::Kind::SetStatement, {"\"TRANSACTION\"", "\"ISOLATION LEVEL READ COMMITTED, READ ONLY\""}},
    {D::MySQL, "SET SESSION TRANSACTION READ WRITE", qe::Kind::SetStatement, {"Some(\"SESSION\")"}},
    // COLLATE is a keyword token, so the collation stays on the NAMES value.
    {D::MySQL, "SET NAMES utf8mb4 COLLATE utf8mb4_bin", qe::Kind::SetStatement,
     {"\"NAMES\"", "collation: \"utf8mb4_bin\""}},
    {D::MySQL, "SET NAMES DEFAULT", qe::Kind::SetStatement, {"\"DEFAULT\""}},
    {D::MySQL, "SET CHARACTER SET utf8", qe::Kind::SetStatement, {"\"CHARACTER SET\""}},
    {D::Databricks, "SET VARIABLE x = 1", qe::Kind::SetStatement, {"Some(\"VARIABLE\")"}},
    {D::Databricks, "SET variable = 1", qe::Kind::SetStatement, {"name: \"variable\"", "kind: None"}},
    {D::PostgreSQL, "SET LOCAL SESSION AUTHORIZATION DEFAULT", qe::Kind::SetStatement,
     {"\"SESSION AUTHORIZATION\"", "Some(\"LOCAL\")", "\"DEFAULT\""}},
    {D::TSQL, "SET IDENTITY_INSERT dbo.t on", qe::Kind::SetStatement,
     {"\"IDENTITY_INSERT\"", "name: \"ON\"", "no_equals: true"}},
    {D::TSQL, "SET STATISTICS IO ON", qe::Kind::Command, {"\"SET STATISTICS IO ON\""}},
    {D::Teradata, "SET QUERY_BAND = 'a=1;' UPDATE FOR SESSION VOLATILE", qe::Kind::QueryBand,
     {"\"SESSION VOLATILE\"", "value: true"}},
    {D::Teradata, "SET QUERY_BAND = NONE FOR TRANSACTION", qe::Kind::QueryBand,
     {"this: \"NONE\"", "this: \"TRANSACTION\""}},
    {D::ClickHouse, "SET x = 1", qe::Kind::Command, {"\"SET x = 1\""}},
    // USE
    {D::Snowflake, "USE WAREHOUSE wh", qe::Kind::Use, {"Some(Warehouse)", "\"wh\""}},
    {D::Snowflake, "USE ROLE analyst", qe::Kind::Use, {"Some(Role)"}},
    {D::Databricks, "USE CATALOG main", qe::Kind::Use, {"Some(Catalog)"}},
    {D::Snowflake, "USE db.schema", qe::Kind::Use, {"kind: None", "\"db.schema\""}},
    {D::Snowflake, "USE SECONDARY ROLES r1, r2", qe::Kind::Use, {"Some(SecondaryRoles)", "\"r1, r2\""}},
    {D::Snowflake, "USE SECONDARY ROLES", qe::Kind::Use, {"\"ALL\""}},
    {D::Teradata, "DATABASE sales", qe::Kind::Use, {"\"sales\""}},
    // SHOW and KILL
    {D::MySQL, "SHOW TABLES", qe::Kind::Show, {"this: \"TABLES\"", "terse: false"}},
    {D::Snowflake, "SHOW TERSE SCHEMAS IN ACCOUNT", qe::Kind::Show,
     {"terse: true", "Some(\"ACCOUNT\")", "scope: None"}},
    {D::Snowflake, "SHOW TABLES HISTORY LIKE 'a%' IN SCHEMA s STARTS WITH 'x' LIMIT 10 FROM 'y'",
     qe::Kind::Show, {"history: true", "Some(\"SCHEMA\")", "starts_with: Some", "limit: Some"}},
    {D::MySQL, "SHOW COLUMNS FROM db.t", qe::Kind::Show,
     {"from: Some(Identifier(Identifier { name: \"t\"", "db: Some(Identifier(Identifier { name: \"db\""}},
    {D::MySQL, "SHOW COLUMNS FROM t FROM db", qe::Kind::Show, {"db: Some(Column"}},
    {D::MySQL, "SHOW TABLES FROM db.t", qe::Kind::Show, {"db: None"}},
    {D::MySQL, "SHOW CREATE TABLE a.b", qe::Kind::Show, {"\"CREATE TABLE\"", "target: Some(Table"}},
    {D::MySQL, "SHOW ENGINE innodb STATUS", qe::Kind::Show, {"\"innodb\"", "mutex: Some(false)"}},
    {D::Snowflake, "SHOW GRANTS ON TABLE t", qe::Kind::Show, {"\"GRANTS ON TABLE\"", "target: Some"}},
    {D::Snowflake, "SHOW GRANTS FOR role1", qe::Kind::Show, {"for_target: Some"}},
    {D::PostgreSQL, "SHOW search_path", qe::Kind::Show, {"\"SEARCH_PATH\""}},
    {D::MySQL, "KILL QUERY 42", qe::Kind::Kill, {"Some(\"QUERY\")"}},
    {D::MySQL, "KILL 42", qe::Kind::Kill, {"kind: None"}},
    // DESCRIBE and EXPLAIN
    {D::Spark, "DESC EXTENDED t", qe::Kind::Describe, {"extended: true"}},
    {D::Databricks, "DESCRIBE HISTORY t", qe::Kind::Describe, {"Some(\"HISTORY\")"}},
    {D::Databricks, "DESCRIBE history.t", qe::Kind::Describe, {"style: None"}},
    {D::PostgreSQL, "EXPLAIN (ANALYZE, FORMAT JSON) SELECT 1", qe::Kind::Describe,
     {"target: Select", "Some(\"ANALYZE\")"}},
    {D::PostgreSQL, "EXPLAIN (ANALYZE off) SELECT 1", qe::Kind::Describe, {"style: None"}},
    {D::PostgreSQL, "EXPLAIN (SELECT 1)", qe::Kind::Describe, {"target: Subquery"}},
    {D::Snowflake, "EXPLAIN SELECT 1", qe::Kind::Describe, {"target: Select"}},
    // EXPLAIN plans data changes too; DESCRIBE of the same word names an object.
    {D::PostgreSQL, "EXPLAIN (ANALYZE, FORMAT JSON) INSERT INTO t SELECT a FROM s", qe::Kind::Describe,
     {"target: Insert", "style: Some(\"ANALYZE\")"}},
    {D::PostgreSQL, "EXPLAIN ANALYZE UPDATE t SET a = 1", qe::Kind::Describe,
     {"target: Update", "style: Some(\"ANALYZE\")"}},
    {D::DuckDB, "EXPLAIN DELETE FROM t WHERE a = 1", qe::Kind::Describe, {"target: Delete"}},
    {D::Snowflake, "DESCRIBE insert", qe::Kind::Describe, {"target: Table"}},
    {D::Snowflake, "DESCRIBE SEMANTIC VIEW v", qe::Kind::Describe, {"Some(\"SEMANTIC VIEW\")"}},
    {D::Spark, "DESCRIBE FUNCTION f(INT, varchar(10))", qe::Kind::Describe,
     {"Some(\"FUNCTION\")", "params: [\"INT\", \"VARCHAR ( 10 )\"]"}},
    {D::Spark, "DESCRIBE t PARTITION (ds = '2024-01-01', hr = 1)", qe::Kind::Describe,
     {"partition: Some(Partition"}},
    {D::Snowflake, "DESCRIBE t AS JSON", qe::Kind::Describe, {"as_json: true"}},
    {D::Snowflake, "DESCRIBE TABLE t type = 'x'", qe::Kind::Describe, {"(\"type\", \"x\")"}},
    // GRANT, REVOKE
    {D::Snowflake,
     "GRANT select, Insert (Id, name) ON TABLE db.t TO ROLE r, GROUP g, u WITH GRANT OPTION AS adm",
     qe::Kind::Grant,
     {"name: \"SELECT\"", "columns: [\"Id\", \"name\"]", "Some(\"TABLE\")", "\"db.t\"",
      "is_role: true", "is_group: true", "grant_option: true", "\"adm\""}},
    {D::MySQL, "GRANT ALL PRIVILEGES ON *.* TO u", qe::Kind::Grant, {"\"ALL PRIVILEGES\"", "\"*.*\""}},
    {D::Snowflake, "GRANT USAGE ON FILE FORMAT ff TO u", qe::Kind::Grant, {"Some(\"FILE FORMAT\")"}},
    {D::Snowflake, "GRANT EXECUTE ON FUNCTION f(INT, VARCHAR) TO u", qe::Kind::Grant,
     {"function_params: [\"INT\", \"VARCHAR\"]"}},
    // dbt's grants on BigQuery: the role and the grantees as BigQuery writes them.
    {D::BigQuery,
     "grant `roles/bigquery.dataViewer` on table `p`.`d`.`t` to \"user:a@b.c\", \"group:g@b.c\"",
     qe::Kind::Grant, {"name: \"user:a@b.c\", quoted: true", "name: \"group:g@b.c\", quoted: true"}},
    {D::PostgreSQL, "GRANT admin TO alice", qe::Kind::Command, {"\"GRANT admin TO alice\""}},
    {D::Snowflake, "GRANT ROLE r TO USER u", qe::Kind::Command, {"\"GRANT ROLE r TO USER u\""}},
    {D::PostgreSQL, "REVOKE GRANT OPTION FOR SELECT ON t FROM u CASCADE", qe::Kind::Revoke,
     {"grant_option: true", "cascade: true"}},
    {D::PostgreSQL, "REVOKE admin FROM alice", qe::Kind::Command, {"\"REVOKE admin FROM alice\""}},
    {D::ClickHouse, "GRANT SELECT ON t TO u", qe::Kind::Command, {"\"GRANT SELECT ON t TO u\""}},
    // COMMENT ON
    {D::PostgreSQL, "COMMENT ON TABLE sales IS 'Daily sales'", qe::Kind::Comment,
     {"kind: \"TABLE\"", "String(\"Daily sales\")"}},
    {D::PostgreSQL, "COMMENT ON COLUMN db.sales.amount IS 'x'", qe::Kind::Comment,
     {"name: \"amount\"", "\"db.sales\""}},
    {D::Snowflake, "COMMENT IF EXISTS ON MATERIALIZED VIEW mv IS NULL", qe::Kind::Comment,
     {"exists: true", "materialized: true", "kind: \"VIEW\""}},
    {D::PostgreSQL, "COMMENT ON FUNCTION s.f(INT,TEXT) IS 'x'", qe::Kind::Comment,
     {"\"s.f(INT, TEXT)\""}},
    // transactions and blocks
    {D::PostgreSQL, "BEGIN", qe::Kind::Transaction, {"this: None", "mark: None"}},
    {D::Snowflake, "BEGIN TRANSACTION", qe::Kind::Transaction, {"\"TRANSACTION\""}},
    {D::PostgreSQL, "BEGIN TRANSACTION ISOLATION LEVEL SERIALIZABLE", qe::Kind::Transaction,
     {"\"ISOLATION\"", "\"LEVEL SERIALIZABLE\""}},
    {D::TSQL, "BEGIN TRAN t1 WITH MARK 'm'", qe::Kind::Transaction, {"\"t1\"", "String(\"m\")"}},
    {D::SQLite, "BEGIN immediate", qe::Kind::Transaction, {"\"immediate\""}},
    {D::PostgreSQL, "BEGIN ISOLATION LEVEL SERIALIZABLE", qe::Kind::Command, {"\"BEGIN"}},
    {D::MySQL, "START TRANSACTION ISOLATION LEVEL SERIALIZABLE, read only", qe::Kind::Transaction,
     {"\"ISOLATION LEVEL SERIALIZABLE, read only\"", "\"START\""}},
    {D::PostgreSQL, "COMMIT", qe::Kind::Commit, {"chain: None", "this: None"}},
    {D::PostgreSQL, "COMMIT AND NO CHAIN", qe::Kind::Commit, {"value: false"}},
    {D::MySQL, "COMMIT TRANSACTION AND CHAIN", qe::Kind::Commit, {"\"TRANSACTION\"", "value: true"}},
    {D::TSQL, "COMMIT TRANSACTION t WITH (DELAYED_DURABILITY = ON)", qe::Kind::Commit,
     {"\"t\"", "durability: Some"}},
    {D::PostgreSQL, "END AND CHAIN", qe::Kind::Commit, {"value: true"}},
    {D::PostgreSQL, "ROLLBACK", qe::Kind::Rollback, {"savepoint: None", "this: None"}},
    {D::PostgreSQL, "ROLLBACK TO SAVEPOINT sp", qe::Kind::Rollback, {"\"sp\""}},
    {D::TSQL, "ROLLBACK TRANSACTION t", qe::Kind::Rollback, {"\"t\""}},
    {D::TSQL, "BEGIN TRY SELECT 1; SELECT 2 END TRY BEGIN CATCH SELECT 3 END CATCH",
     qe::Kind::TryCatch, {"catch_body: Some"}},
    {D::TSQL, "BEGIN TRY BEGIN TRY SELECT 1 END TRY BEGIN CATCH SELECT 2 END CATCH end try",
     qe::Kind::TryCatch, {"try_body: [TryCatch"}},
    {D::TSQL, "BEGIN CATCH SELECT 1 END CATCH", qe::Kind::TryCatch, {"try_body: []"}},
    {D::Teradata, "LOCKING TABLE t FOR ACCESS SELECT * FROM t", qe::Kind::LockingStatement,
     {"kind: \"TABLE\"", "this: \"ACCESS\""}},
    {D::TiDB, "FLASHBACK TABLE t TO t2", qe::Kind::FlashbackTable, {"rename_to: Some"}},
    {D::Snowflake, "FOR r IN (SELECT 1) DO SELECT 2", qe::Kind::ForIn, {"In(In"}},
    // DECLARE, EXECUTE, PREPARE
    {D::BigQuery, "DECLARE x INT64 DEFAULT 5", qe::Kind::Declare, {"default: Some"}},
    {D::Generic, "DECLARE a, b INT DEFAULT 0", qe::Kind::Declare,
     {"Some(\"INT\")", "additional_names: [Identifier"}},
    {D::Generic, "DECLARE a, b", qe::Kind::Declare, {"kind: None, default: None"}},
    {D::TSQL, "DECLARE @x INT = 5, @y VARCHAR(5)", qe::Kind::Declare, {"Some(\"VARCHAR(5)\")"}},
    {D::Generic, "DECLARE OR REPLACE v INT", qe::Kind::Declare, {"replace: true"}},
    {D::Generic, "DECLARE c CURSOR FOR SELECT 1", qe::Kind::Declare, {"\"CURSOR FOR SELECT 1\""}},
    {D::TSQL, "DECLARE @t TABLE (a INT, b VARCHAR(10))", qe::Kind::Declare,
     {"\"TABLE (a INT, b VARCHAR(10))\""}},
    {D::TSQL, "EXEC @rc = dbo.proc @a = 1, @b OUTPUT, @c", qe::Kind::Execute,
     {"Some(\"@rc\")", "name: \"@b\"", "output: true", "positional: true"}},
    {D::TSQL, "EXEC proc WITH RECOMPILE", qe::Kind::Execute, {"Some(\"WITH RECOMPILE\")"}},
    {D::PostgreSQL, "EXECUTE stmt (1, 'a')", qe::Kind::Execute, {"prepared: true", "arguments: [Literal"}},
    {D::TSQL, "EXECUTE stmt", qe::Kind::Execute, {"prepared: false"}},
    {D::PostgreSQL, "PREPARE p (INT, TEXT) AS SELECT $1", qe::Kind::Prepare,
     {"parameter_types: [Int"}},
    // ANALYZE, UNLOAD and the utility statements
    {D::PostgreSQL, "ANALYZE verbose skip_locked t (a, b)", qe::Kind::Analyze,
     {"\"VERBOSE\"", "\"SKIP_LOCKED\"", "columns: [\"a\", \"b\"]"}},
    {D::PostgreSQL, "ANALYZE BUFFER_USAGE_LIMIT 256 t", qe::Kind::Analyze, {"\"BUFFER_USAGE_LIMIT 256\""}},
    {D::MySQL, "ANALYZE NO_WRITE_TO_BINLOG TABLE t", qe::Kind::Analyze, {"\"NO_WRITE_TO_BINLOG\""}},
    {D::Spark, "ANALYZE TABLE t PARTITION (p1) COMPUTE STATISTICS FOR COLUMNS a, b",
     qe::Kind::Analyze, {"partition: Some", "\"FOR COLUMNS\""}},
    {D::Spark, "ANALYZE TABLES FROM db COMPUTE STATISTICS NOSCAN", qe::Kind::Analyze,
     {"Some(\"TABLES FROM\")", "\"NOSCAN\""}},
    {D::MySQL, "ANALYZE TABLE t UPDATE HISTOGRAM ON a WITH SYNC MODE WITH 8 BUCKETS",
     qe::Kind::Analyze, {"\"WITH SYNC MODE WITH 8 BUCKETS\""}},
    {D::Oracle, "ANALYZE TABLE t VALIDATE STRUCTURE CASCADE COMPLETE online INTO x",
     qe::Kind::Analyze, {"\"CASCADE COMPLETE ONLINE\""}},
    {D::Oracle, "ANALYZE TABLE t LIST CHAINED ROWS INTO TEMPORARY UNLOGGED TABLE x",
     qe::Kind::Analyze, {"AnalyzeListChainedRows"}},
    {D::Oracle, "ANALYZE TABLE t DELETE SYSTEM STATISTICS", qe::Kind::Analyze, {"Some(\"SYSTEM\")"}},
    {D::StarRocks, "ANALYZE TABLE t PROPERTIES ('k' = 'v')", qe::Kind::Analyze, {"String(\"k\")"}},
    {D::Redshift, "ANALYZE t PREDICATE COLUMNS", qe::Kind::Analyze, {"\"PREDICATE COLUMNS\""}},
    {D::Redshift, "UNLOAD ('SELECT * FROM t WHERE a = ''x''') TO 'path'", qe::Kind::Command,
     {"UNLOAD ('SELECT * FROM t WHERE a = ''x''') TO 'path'"}},
    {D::Redshift, "UNLOAD x ARRAY['a','b'] y", qe::Kind::Command, {"UNLOAD x ARRAY['a', 'b']y"}},
    {D::DuckDB, "PRAGMA main.cache_size = 10000", qe::Kind::Pragma,
     {"schema: Some", "use_assignment_syntax: true"}},
    {D::DuckDB, "PRAGMA foreign_keys = ON", qe::Kind::Pragma, {"this: \"on\""}},
    {D::DuckDB, "PRAGMA table_info(users)", qe::Kind::Pragma, {"args: [Column"}},
    {D::Spark, "CACHE LAZY TABLE t OPTIONS ('storageLevel' 'DISK_ONLY') AS SELECT 1", qe::Kind::Cache,
     {"lazy: true", "String(\"storageLevel\")", "query: Some"}},
    {D::Spark, "UNCACHE TABLE IF EXISTS t", qe::Kind::Uncache, {"if_exists: true"}},
    {D::DuckDB, "INSTALL spatial", qe::Kind::Install, {"force: None"}},
    {D::DuckDB, "FORCE INSTALL spatial", qe::Kind::Install, {"force: Some"}},
    {D::DuckDB, "FORCE CHECKPOINT", qe::Kind::Command, {"\"FORCE CHECKPOINT\""}},
    {D::Databricks, "REFRESH TABLE t", qe::Kind::Refresh, {"kind: \"TABLE\""}},
    {D::PostgreSQL, "REFRESH MATERIALIZED VIEW mv", qe::Kind::Refresh, {"\"MATERIALIZED VIEW\""}},
    {D::Spark, "REFRESH 'path/to/file'", qe::Kind::Refresh, {"kind: \"\"", "String(\"path/to/file\")"}},
    {D::DuckDB, "ATTACH DATABASE IF NOT EXISTS 'file.db' AS db (TYPE sqlite, READ_ONLY)",
     qe::Kind::Attach, {"exists: true", "Alias(Alias", "\"TYPE\"", "\"READ_ONLY\""}},
    {D::DuckDB, "DETACH DATABASE IF EXISTS db", qe::Kind::Detach, {"exists: true"}},
    {D::DuckDB, "SUMMARIZE TABLE t", qe::Kind::Summarize, {"table: Some"}},
    {D::DuckDB, "SUMMARIZE SELECT 1 UNION SELECT 2", qe::Kind::Summarize, {"this: Union"}},
    {D::PostgreSQL, "DEALLOCATE PREPARE stmt1", qe::Kind::Command, {"\"DEALLOCATE PREPARE stmt1\""}},
    {D::PostgreSQL, "deallocate ALL", qe::Kind::Command, {"\"DEALLOCATE ALL\""}},
    {D::Snowflake, "GET @stage/file.csv 'file:///tmp'", qe::Kind::Command, {"GET @stage"}},
};

// Parses the row and returns the single-line debug text of its statement. A problem goes into
// *error, which success leaves untouched, so the caller must pass an empty string. The text is
// empty when there is no single statement to print.
std::string debug_of(const SessionRow& r, std::string* error) {
  auto parsed = quilm_sql::dialects::Dialect::get(r.dialect).parse(r.sql);
  if (!parsed) {
    *error = parsed.error().to_string();
    return {};
  }
  // The parser returns a list, so a text that splits into several statements, or into none, would
  // otherwise be judged by its first element or read from an empty list.
  if (parsed->size() != 1) {
    *error = std::to_string(parsed->size()) + " statements";
    return {};
  }
  // A wrong kind sets the error but does not return early: the caller then prints the tree that
  // was built beside the kind it has, which shows what the parser made of the statement.
  if (!parsed->front().is(r.kind)) *error = "kind " + std::string(parsed->front().name());
  return qe::debug_text(parsed->front());
}

TEST(SessionStatements, FieldsPerFamilyAndDialect) {
  for (const SessionRow& r : kSessionRows) {
    // The string is made anew for each row because debug_of never clears it; one shared string
    // would carry the first fault into the rows after it.
    std::string error;
    std::string text = debug_of(r, &error);
    EXPECT_EQ(error, "") << r.sql << "\n" << text;
    // The fields are looked up even after a failed parse. The text is empty then, so a broken row
    // reports its error first and then one failure per field; the error is the one to read.
    for (const char* f : r.fields) EXPECT_NE(text.find(f), std::string::npos) << r.sql << ": " << f << "\n" << text;
  }
}

// The fields above pin only parts of a tree. This compares whole trees through a second parse, a
// copy, the JSON form and the identity walk, so a field that the JSON writer or reader forgets
// shows up here even if no row names it. Command rows take part as well.
TEST(SessionStatements, EveryRowRoundTrips) {
  for (const SessionRow& r : kSessionRows) expect_round_trip(r.sql, r.dialect);
}

// The line and column count from 1, and in these cases the column is the one just after the token
// where the parser stopped. In REVOKE GRANT SELECT the word SELECT fills columns 14 to 19, so the
// error stands at 20. When the input has run out, the last token counts: COMMENT ON TABLE t ends
// at column 18 and reports 19.
struct Failure {
  D dialect;
  const char* sql;
  const char* message;
  std::size_t line;
  std::size_t column;
};

TEST(SessionStatements, FailuresAndTheirPositions) {
  // Messages are compared whole, so a changed wording in the parser needs the same change here.
  // Some of them quote the token kind and the statement text, as in the PREPARE row, and those
  // also change when the SQL of the row does.
  const Failure cases[] = {
      {D::PostgreSQL, "SET SESSION AUTHORIZATION;",
       "Expected user name or DEFAULT after SET SESSION AUTHORIZATION", 1, 27},
      {D::TSQL, "SET IDENTITY_INSERT t maybe", "Expected ON or OFF after SET IDENTITY_INSERT table", 1, 28},
      {D::PostgreSQL, "REVOKE GRANT SELECT ON t FROM u", "Expected OPTION after GRANT in REVOKE", 1, 20},
      {D::PostgreSQL, "COMMENT ON TABLE t 'x'", "Expected IS in COMMENT ON statement", 1, 23},
      {D::PostgreSQL, "COMMENT ON TABLE t", "Expected IS in COMMENT ON statement", 1, 19},
      {D::TSQL, "BEGIN TRY SELECT 1", "Expected END TRY", 1, 19},
      {D::TSQL, "BEGIN TRY SELECT 1 END TRY BEGIN CATCH SELECT 2", "Expected END CATCH", 1, 48},
      {D::Generic, "DECLARE;", "Failed to parse DECLARE statement", 1, 9},
      {D::Snowflake, "FOR ;", "Expected expression after FOR", 1, 6},
      {D::Teradata, "LOCKING SELECT 1", "Expected LOCKING clause", 1, 15},
      {D::Snowflake, "GRANT SELECT ON t TO role", "Expected identifier, got \"end of input\"", 1, 26},
      {D::PostgreSQL, "PREPARE p SELECT 1",
       "Expected As, got Select ('SELECT') near [PREPARE p SELECT 1]", 1, 17},
      // WITH is taken but ADMIN OPTION is not read, so the statement does not end there.
      {D::PostgreSQL, "GRANT SELECT ON t TO u WITH ADMIN OPTION",
       "Invalid expression / Unexpected token", 1, 34},
      {D::MySQL, "START WORK", "Expected Transaction, got Var ('WORK') near [START WORK]", 1, 11},
  };
  for (const Failure& c : cases) {
    auto parsed = quilm_sql::dialects::Dialect::get(c.dialect).parse(c.sql);
    // A statement that parses has no error to read, so this has to end the test before the lines
    // below ask for one.
    ASSERT_FALSE(parsed) << c.sql;
    EXPECT_EQ(parsed.error().message(), c.message) << c.sql;
    // The position is reached through a pointer, and the null check must come before its line and
    // column are read. An error without a position therefore fails the test instead of crashing
    // it.
    const auto* at = parsed.error().located();
    ASSERT_NE(at, nullptr) << c.sql;
    EXPECT_EQ(at->line, c.line) << c.sql;
    EXPECT_EQ(at->column, c.column) << c.sql;
  }
}

// The statements dbt's materializations and its adapters run around a model's query.
TEST(SessionStatements, DbtSessionStatementsAreTrees) {
  struct Dbt {
    D dialect;
    const char* sql;
  };
  // Unlike kSessionRows these rows name no kind and no fields; they only require a real tree.
  // Lower and upper case are mixed, so keyword matching that depends on case would show here. The
  // two alter session rows run through the whole parser, while AlterSessionBody below calls the
  // reader directly.
  const Dbt cases[] = {
      {D::Snowflake, "use warehouse transforming"},
      {D::Snowflake, "alter session set query_tag = 'dbt_run'"},
      {D::Snowflake, "alter session unset query_tag"},
      {D::Snowflake, "grant select on analytics.dbt.orders to role reporter"},
      {D::Snowflake, "begin"},
      {D::Snowflake, "commit"},
      {D::Snowflake, "rollback"},
      {D::BigQuery, "BEGIN TRANSACTION"},
      {D::BigQuery, "COMMIT TRANSACTION"},
      {D::BigQuery, "DECLARE dbt_partitions_for_replacement ARRAY<DATE>"},
      {D::BigQuery, "SET dbt_partitions_for_replacement = (SELECT 1)"},
      {D::PostgreSQL, "BEGIN"},
      {D::PostgreSQL, "COMMIT"},
      {D::PostgreSQL, "set search_path to analytics"},
      {D::PostgreSQL, "grant select on table analytics.orders to reporter"},
      {D::PostgreSQL, "revoke select on table analytics.orders from reporter"},
      {D::PostgreSQL, "comment on table analytics.orders is 'Orders'"},
      {D::Redshift, "BEGIN"},
      {D::Redshift, "COMMIT"},
      {D::Redshift, "SET search_path TO analytics"},
      {D::Redshift, "grant select on analytics.orders to group reporters"},
      {D::Databricks, "use catalog main"},
      {D::Databricks, "use schema analytics"},
      {D::Databricks, "set spark.sql.sources.partitionOverwriteMode = DYNAMIC"},
      {D::Databricks, "grant select on table main.analytics.orders to `reporters`"},
      {D::Databricks, "comment on table main.analytics.orders is 'Orders'"},
      {D::DuckDB, "BEGIN TRANSACTION"},
      {D::DuckDB, "COMMIT"},
      {D::DuckDB, "SET threads = 4"},
      {D::DuckDB, "USE memory.main"},
      {D::DuckDB, "ATTACH 'warehouse.duckdb' AS warehouse"},
  };
  using K = qe::Kind;
  for (const Dbt& c : cases) {
    auto parsed = quilm_sql::dialects::Dialect::get(c.dialect).parse(c.sql);
    ASSERT_TRUE(parsed) << c.sql << ": " << parsed.error().to_string();
    // This must hold before front() is called, because front() of an empty list is undefined.
    ASSERT_EQ(parsed->size(), 1u) << c.sql;
    const qe::Expression& s = parsed->front();
    // Command text parses without an error, so success alone proves little: a statement that falls
    // back to Command or Raw would pass the checks above. The debug text in the message shows
    // which fallback it was.
    EXPECT_FALSE(s.is(K::Command) || s.is(K::Raw)) << c.sql << ": " << qe::debug_text(s);
  }
}

// The ALTER SESSION body as the ALTER dispatcher hands it over, the cursor on SESSION.
TEST(SessionStatements, AlterSessionBody) {
  struct Case {
    const char* sql;
    const char* debug;
  };
  // SET gives a list of items, and UNSET in either case sets the unset flag. The last three rows
  // are the fallback: a string, nothing at all, or an unknown word after SESSION gives a Command
  // that holds only "ALTER SESSION", without the rest of the input.
  const Case cases[] = {
      {"ALTER SESSION SET QUERY_TAG = 'x', TIMEZONE = 'UTC'", "expressions: [SetItem"},
      {"ALTER SESSION UNSET QUERY_TAG, TIMEZONE", "unset: Some(Boolean"},
      {"ALTER SESSION unset q", "unset: Some(Boolean"},
      {"ALTER SESSION 'x'", "Command(Command { this: \"ALTER SESSION\" })"},
      {"ALTER SESSION", "Command(Command { this: \"ALTER SESSION\" })"},
      {"ALTER SESSION FOO", "Command(Command { this: \"ALTER SESSION\" })"},
  };
  for (const Case& c : cases) {
    // prepare_parse gives the input a Parser is built from, which lets the test call one reader
    // without the dispatcher in front of it. It must have succeeded before *input is moved out
    // below.
    auto input = quilm_sql::dialects::Dialect::get(D::Snowflake).prepare_parse(c.sql);
    ASSERT_TRUE(input.ok());
    quilm_sql::parser::Parser p(std::move(*input));
    // Token 0 is ALTER and token 1 is SESSION. The reader expects to start on SESSION, so the
    // cursor is set by hand to where the dispatcher would leave it.
    p.position = 1;
    std::string text = qe::debug_text(p.parse_alter_session(0));
    EXPECT_NE(text.find(c.debug), std::string::npos) << c.sql << "\n" << text;
    // FOO is token 2, so a cursor of 2 means that SESSION was taken and FOO was not. The Command
    // text does not mention FOO, so this position is the only sign in the test that the word is
    // still there for the caller.
    if (std::string_view(c.sql).ends_with("FOO")) {
      EXPECT_EQ(p.position, 2u);
    }
  }
}

TEST(SessionStatements, SetItemAssignment) {
  struct Case {
    const char* sql;
    const char* debug;  // empty: no assignment
    // The reader starts at token 0, so this is also the number of tokens it took: 3 for x = TRUE,
    // 1 for TRANSACTION alone. For x y it is 0, because a reader that finds no assignment must put
    // the cursor back so that its caller can try another form.
    std::size_t position_after;
  };
  // The value decides the node: TRUE becomes a Boolean, a quoted text a string literal, and a bare
  // word such as y a Var rather than a column. TRANSACTION is accepted without an equals sign,
  // where another lone pair of words like x y is not.
  const Case cases[] = {
      {"x = TRUE", "value: Boolean", 3}, {"x = y", "value: Var(Var { this: \"y\" })", 3},
      {"x y", "", 0},                    {"TRANSACTION", "Var(Var { this: \"TRANSACTION\" })", 1},
      {"x = 'a'", "String(\"a\")", 3},
  };
  for (const Case& c : cases) {
    auto input = quilm_sql::dialects::Dialect::get(D::Snowflake).prepare_parse(c.sql);
    ASSERT_TRUE(input.ok());
    quilm_sql::parser::Parser p(std::move(*input));
    auto item = p.parse_set_item_assignment();
    // An empty debug text could not serve as a search text, since find would match it at position
    // 0 in any tree. It marks the rows that expect no assignment instead.
    if (*c.debug == '\0') {
      EXPECT_FALSE(item) << c.sql;
    } else {
      // The next line dereferences the item, so a missing one has to stop the test here.
      ASSERT_TRUE(item) << c.sql;
      EXPECT_NE(qe::debug_text(*item).find(c.debug), std::string::npos) << qe::debug_text(*item);
    }
    // Checked for both outcomes: a reader that returns nothing but leaves the cursor moved would
    // make its caller skip tokens unnoticed.
    EXPECT_EQ(p.position, c.position_after) << c.sql;
  }
}

// The types are built by hand instead of parsed, so the test can set field combinations one by
// one, such as a scale without a precision, and see which of them reach the text that DECLARE
// stores as its type.
TEST(SessionStatements, DeclareTypeText) {
  using T = qe::DataType;
  T::Int integer;
  // The same Int type has two spellings, and this flag alone selects INTEGER; the sized one leaves
  // it unset and is written INT(4).
  integer.integer_spelling = true;
  T::Int sized;
  sized.length = 4u;
  T::Float scale_only;
  // A scale counts only behind a precision: with the precision unset the expected text is plain
  // FLOAT, whereas the decimal below has both and gives DECIMAL(10, 2).
  scale_only.scale = 2u;
  T::Timestamp tz;
  // The time zone flag does not reach the text: the expected result is plain TIMESTAMP.
  tz.timezone = true;
  T::Decimal dec;
  dec.precision = 10u;
  dec.scale = 2u;
  EXPECT_EQ(quilm_sql::parser::declare_data_type_to_sql(T(integer)), "INTEGER");
  EXPECT_EQ(quilm_sql::parser::declare_data_type_to_sql(T(sized)), "INT(4)");
  EXPECT_EQ(quilm_sql::parser::declare_data_type_to_sql(T(scale_only)), "FLOAT");
  EXPECT_EQ(quilm_sql::parser::declare_data_type_to_sql(T(tz)), "TIMESTAMP");
  EXPECT_EQ(quilm_sql::parser::declare_data_type_to_sql(T(dec)), "DECIMAL(10, 2)");
  EXPECT_EQ(quilm_sql::parser::declare_data_type_to_sql(T(T::Uuid{})), "UUID");
  // The spelling is mixed case on purpose of the comparison, which is exact: JsonB is written
  // unlike the upper-case names above, and an upper-cased result would fail.
  EXPECT_EQ(quilm_sql::parser::declare_data_type_to_sql(T(T::JsonB{})), "JsonB");
}

// Blocks nest through the depth counter: a deep nest of TRY blocks ends with the depth error,
// never with the end of the stack.
TEST(SessionStatements, NestedTryBlocksEndWithTheDepthError) {
  // The text has 3000 openings and 3000 matching ends around one SELECT, so no END TRY is missing.
  // The blocks have no CATCH, which the parser accepts, as a nested row of kSessionRows shows.
  // That leaves the depth as the reason for the failure. Lowering the count below the parser's
  // limit would make the statement parse and the test fail.
  std::string sql;
  for (int i = 0; i < 3000; ++i) sql += "BEGIN TRY ";
  sql += "SELECT 1 ";
  for (int i = 0; i < 3000; ++i) sql += "END TRY ";
  auto parsed = quilm_sql::dialects::Dialect::get(D::TSQL).parse(sql);
  ASSERT_FALSE(parsed);
  // Failing is not enough, since a syntax error would also fail: the error code in the text tells
  // the depth guard from a plain parse error.
  EXPECT_NE(parsed.error().to_string().find("E_GUARD_AST_DEPTH_EXCEEDED"), std::string::npos) << parsed.error().to_string();
}

}  // namespace
}  // namespace sql_statements_test

namespace sql_statements_test {
namespace {

// Every statement the dispatcher routes has its reader or a deliberate command-text action: no
// route waits for a reader to come.
TEST(SessionStatements, NoRouteIsLeftAsLater) {
  // Gathers the names of routes whose action is Later; the test passes when the list stays empty.
  std::vector<std::string> later;
// The include below expands each route of the list into one if statement inside this function, so
// the three macros must be defined before it. The action is compared as source text through
// #action, never evaluated, so the names used in the list need not exist here. Only the exact
// spelling Later counts.
#define QS_TOKEN_ROUTE(kind, dialects, when, action) \
  if (std::string_view(#action) == "Later") later.push_back(#kind);
// A word route already carries its word as a text, so it is stored as it is, while the token kind
// above has to be turned into one.
#define QS_WORD_ROUTE(word, dialects, when, action) \
  if (std::string_view(#action) == "Later") later.push_back(word);
// This form has neither a kind nor a word, so the text of its condition stands in as the name in
// the failure message.
#define QS_ANY_ROUTE(dialects, when, action) \
  if (std::string_view(#action) == "Later") later.push_back(#when);
#include "quilm_sql/parser/statements.def"
  // gtest evaluates the streamed part only when the expectation fails, and then the list holds at
  // least one name, so front() is never called on an empty list. The message names the first such
  // route only; others appear once that one is settled.
  EXPECT_TRUE(later.empty()) << later.front();
}

}  // namespace
}  // namespace sql_statements_test
