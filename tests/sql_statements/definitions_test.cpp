// CREATE / DROP / REPLACE prologue, CREATE VIEW, the DROP statements and ALTER: per family a
// table of (dialect, SQL, the fields that matter) and a table of failures with their message
// and place.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/dialects/dialect.h"
#include "tests/sql_statements/round_trip.h"

namespace {

using D = quilm_sql::dialects::DialectType;
namespace qe = quilm_sql::expressions;

// One accepted statement and what its tree must show. The views point at string literals, which
// outlive the test, and the table itself is a temporary that lives until the check_rows call ends,
// so nothing here owns text and nothing may keep a row past that call. Building a row from a local
// std::string would leave these views dangling.
struct Row {
  // Part of the input as much as the SQL: DELETE WHERE x > 1 in an ALTER TABLE is a Delete node
  // for PostgreSQL and a Raw node for ClickHouse, so a row copied to another dialect needs its
  // expectations worked out again.
  D dialect;
  // The opening parenthesis belongs in this text. Without it, a prefix such as CreateView would
  // also accept a node whose name merely begins that way.
  std::string_view sql;
  // The debug text starts with this (the node kind) and holds every one of `fields`.
  std::string_view kind;
  // Each entry is looked up by itself anywhere in the debug text, nested nodes included, so order
  // does not matter and an entry is not tied to one node. To pin a value to its place, include the
  // text around it, as in "restart: Some(Some(10))". An empty list leaves just the node kind and
  // the round trip to check.
  std::vector<std::string_view> fields;
};

// One statement that must be refused. Message and place are both compared exactly, so rewording an
// error in the parser or reporting it at another token breaks the row even though the statement is
// still refused.
struct DefinitionFailure {
  D dialect;
  std::string_view sql;
  // The whole message, not a fragment. Messages about an expected token may carry an excerpt after
  // "near", and that excerpt has to be written out here too.
  std::string_view message;
  // Counted from 1. The statements in these tables are single-line, so this is 1 in each of them,
  // also where the place lies inside a comment's own text.
  std::size_t line;
  // Counted from 1 and pointing just past the token the error is reported at. In DROP WIDGET w,
  // WIDGET fills columns 6 to 11, so the value is 12. When the input has run out, the last token
  // is used: ALTER TABLE t is 13 characters long and gives 14.
  std::size_t column;
};

// Turns either outcome into text so that check_rows needs one comparison for both. A refused
// statement becomes "error: ..." and cannot match a node kind such as "DropTable(", so it fails
// there with the parser's own message on display.
std::string debug_of(D dialect, std::string_view sql) {
  auto r = quilm_sql::parse_one(sql, dialect);
  // Must come before the dereference below, since a failed result holds no tree to print.
  if (!r) return "error: " + r.error().to_string();
  return qe::debug_text(*r);
}

// The round trip of every row that parses: debug text stable, JSON back to an equal tree, the
// identity walk giving it back equal.
void check_round_trip(D dialect, std::string_view sql) {
  // A statement that does not parse has no tree to send round. Leaving quietly loses nothing,
  // because check_rows compares the "error: ..." text with the expected kind right after this call
  // and fails there.
  if (!quilm_sql::parse_one(sql, dialect)) return;
  // Takes the SQL and not the tree parsed above, so the statement is handed over as text together
  // with the dialect that has to read it.
  sql_statements_test::expect_round_trip(sql, dialect);
}

// Runs a table of accepted statements. The checks made here are EXPECT ones, so a bad row is
// recorded and the rest of the table still runs, which shows the full extent of a parser change in
// one go. An empty table would pass without checking anything.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // Taken before the round trip and kept, as the kind check, the field checks and their failure
    // messages all read this one text.
    std::string got = debug_of(row.dialect, row.sql);
    // Sits inside the loop so that it names the current row and goes away at the end of the pass.
    // Without it a failure would point at this shared helper and not say which statement was being
    // checked. It also covers failures raised inside check_round_trip.
    SCOPED_TRACE(std::string(row.sql));
    check_round_trip(row.dialect, row.sql);
    // substr from position 0 cuts itself off at the end of a shorter text, so a short error text
    // gives an ordinary mismatch and no exception. Streaming the full text shows what was built
    // instead, for example a Raw node where a CreateView was expected.
    EXPECT_EQ(got.substr(0, row.kind.size()), row.kind) << got;
    // Fields are tested one at a time, so several missing ones are reported separately, each
    // beside the full text. They are still searched for when the kind was wrong, which means one
    // refused statement can produce several failures.
    for (std::string_view field : row.fields)
      EXPECT_NE(got.find(field), std::string::npos) << "missing " << field << " in " << got;
  }
}

// Runs a table of refused statements. Unlike check_rows it uses ASSERT for the steps the later
// lines depend on. A failed ASSERT returns from this function, so the rows after that one are not
// looked at until it is mended. This use of ASSERT is also why the function has to return void.
void check_definition_failures(const std::vector<DefinitionFailure>& failures) {
  for (const DefinitionFailure& f : failures) {
    // Names the statement in the failure output, which is needed most here because a failed ASSERT
    // ends the loop on this row.
    SCOPED_TRACE(std::string(f.sql));
    auto r = quilm_sql::parse_one(f.sql, f.dialect);
    // The streamed part is evaluated only when the assertion fails, that is when a tree does
    // exist, so dereferencing the result is valid there. The tree shows how the statement was
    // understood when it should have been refused. Carrying on past a success would ask for an
    // error that is not there.
    ASSERT_FALSE(r.ok()) << qe::debug_text(*r);
    // Compares the bare message. The place is not part of it and is checked on its own below, so a
    // mismatch tells whether the wording or the position moved.
    EXPECT_EQ(r.error().message(), f.message);
    // Gives a pointer because an error may come without a place.
    const auto* place = r.error().located();
    // Has to be an ASSERT, since the two lines below read through the pointer. It also demands
    // that each error in these tables carries a place.
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->line, f.line);
    EXPECT_EQ(place->column, f.column);
  }
}

}  // namespace

namespace {

// Covers the words between CREATE and the object name and the choice of reader that follows them.
// OR REPLACE, OR ALTER, TEMPORARY and SECURE become flags of their own, while TRANSIENT is kept as
// text in table_modifier. An object word without a reader is no error: CREATE TEMPORARY WIDGET w
// comes back as a Raw node holding text, and ClickHouse's CREATE USER as a Command.
TEST(CreatePrologue, FlagsAndObjectChoice) {
  // The MySQL rows pin how the clauses before VIEW are stored: merge is raised to MERGE, `u`@`h`
  // loses its backticks and becomes u@h, and security_after_name is false because SQL SECURITY
  // came before the name. Clauses may repeat and the last one wins, so UNDEFINED followed by
  // TEMPTABLE leaves TEMPTABLE.
  check_rows({
      {D::Generic, "CREATE OR REPLACE VIEW v AS SELECT 1", "CreateView(", {"or_replace: true"}},
      {D::TSQL, "CREATE OR ALTER VIEW v AS SELECT 1", "CreateView(", {"or_alter: true"}},
      {D::PostgreSQL, "CREATE TEMPORARY VIEW v AS SELECT 1", "CreateView(", {"temporary: true"}},
      {D::Snowflake, "CREATE OR REPLACE SECURE VIEW v AS SELECT 1", "CreateView(",
       {"secure: true", "or_replace: true"}},
      {D::MySQL,
       "CREATE ALGORITHM = merge DEFINER = `u`@`h` SQL SECURITY INVOKER VIEW v AS SELECT 1",
       "CreateView(",
       {"algorithm: Some(\"MERGE\")", "definer: Some(\"u@h\")", "security: Some(Invoker)",
        "security_sql_style: true", "security_after_name: false"}},
      {D::MySQL, "CREATE ALGORITHM = UNDEFINED ALGORITHM = TEMPTABLE VIEW v AS SELECT 1",
       "CreateView(", {"algorithm: Some(\"TEMPTABLE\")"}},
      {D::Generic, "CREATE SYNONYM s FOR db.t", "CreateSynonym(",
       {"target: TableRef { name: Identifier { name: \"t\"", "schema: Some(Identifier { name: \"db\""}},
      {D::Generic, "CREATE OR REPLACE STREAMING TABLE s AS SELECT 1", "Raw(",
       {"sql: \"CREATE OR REPLACE STREAMING TABLE s AS SELECT 1\""}},
      {D::Generic, "CREATE TEMPORARY WIDGET w", "Raw(", {"sql: \"CREATE TEMPORARY WIDGET w\""}},
      {D::Databricks, "CREATE OR REPLACE TEMPORARY LIVE VIEW v AS SELECT 1", "Raw(",
       {"sql: \"CREATE OR REPLACE LIVE VIEW v AS SELECT 1\""}},
      {D::Generic, "CREATE OR REPLACE TEMPORARY TABLE t (a INT)", "CreateTable(",
       {"or_replace: true", "temporary: true"}},
      {D::Snowflake, "CREATE TRANSIENT TABLE t (a INT)", "CreateTable(",
       {"table_modifier: Some(\"TRANSIENT\")"}},
      {D::ClickHouse, "CREATE USER u IDENTIFIED BY 'p'", "Command(",
       {"this: \"CREATE USER u IDENTIFIED BY 'p'\""}},
  });
}

// The raw fallback for an unknown object takes whatever tokens follow, so it needs a limit. This
// checks that it ends at the semicolon and does not swallow the next statement. It goes through
// Dialect::parse, which gives a list of statements, and so cannot use the single-statement helpers
// above.
TEST(CreatePrologue, RawTextStopsAtTheSeparator) {
  // WIDGET has no reader, which forces the raw path. The SELECT behind the separator is there to
  // be lost if that path reads too far.
  auto r = quilm_sql::dialects::Dialect::get(D::Generic).parse("CREATE WIDGET w; SELECT 1");
  ASSERT_TRUE(r.ok());
  // Guards the two index accesses below. A raw reader that ran on to the end of the input would
  // give one statement here, and reading the second would be out of range.
  ASSERT_EQ(r->size(), 2u);
  // Compared whole and not by prefix, so a semicolon or trailing blank slipping into the stored
  // text would show.
  EXPECT_EQ(qe::debug_text((*r)[0]), "Raw(Raw { sql: \"CREATE WIDGET w\" })");
  // Shows that parsing went on normally after the separator and that the second statement was not
  // taken as raw text as well.
  EXPECT_TRUE((*r)[1].is(qe::Kind::Select));
}

// DROP and REPLACE both have to look at the next word before a node can be chosen. INTO after
// REPLACE gives an Insert with is_replace set, an opening parenthesis makes it a call of a
// function named REPLACE, Teradata's REPLACE VIEW is a CreateView with or_replace set, and
// ClickHouse's REPLACE TABLE is kept as a Command.
TEST(CreatePrologue, DropAndReplaceForms) {
  // Command text is normalised, not copied: drop warehouse w is stored as DROP WAREHOUSE w, with
  // the name left as written. A doubled quote must survive in it, so 'it''s' stays 'it''s'. DROP
  // NAMESPACE joins its dotted name into the single string a.b, DROP DOMAIN shares the DropType
  // node, and RESTRICT there is simply cascade: false.
  check_rows({
      {D::Snowflake, "drop warehouse w", "Command(", {"this: \"DROP WAREHOUSE w\""}},
      {D::Snowflake, "DROP FILE FORMAT f", "Command(", {"this: \"DROP FILE FORMAT f\""}},
      {D::Snowflake, "DROP TAG t", "Command(", {"this: \"DROP TAG t\""}},
      {D::ClickHouse, "DROP USER u", "Command(", {"this: \"DROP USER u\""}},
      {D::ClickHouse, "DROP ROW POLICY p ON t", "Command(", {"this: \"DROP ROW POLICY p ON t\""}},
      {D::ClickHouse, "DROP SETTINGS PROFILE 'it''s'", "Command(",
       {"this: \"DROP SETTINGS PROFILE 'it''s'\""}},
      {D::Generic, "DROP NAMESPACE IF EXISTS a.b CASCADE", "DropNamespace(",
       {"name: \"a.b\"", "if_exists: true", "cascade: true"}},
      {D::PostgreSQL, "DROP DOMAIN d RESTRICT", "DropType(", {"if_exists: false", "cascade: false"}},
      {D::MySQL, "REPLACE INTO t (a, b) VALUES (1, 2), (3, 4)", "Insert(",
       {"is_replace: true", "columns: [Identifier { name: \"a\""}},
      {D::MySQL, "REPLACE INTO db.t SELECT * FROM u", "Insert(",
       {"is_replace: true", "schema: Some(Identifier { name: \"db\"", "query: Some(Select("}},
      {D::Generic, "REPLACE('a', 'b', 'c')", "Function(", {"name: \"REPLACE\""}},
      {D::ClickHouse, "REPLACE('a', 'b', 'c')", "Function(", {"name: \"REPLACE\""}},
      {D::ClickHouse, "REPLACE TABLE t (a Int32) ENGINE = Memory", "Command(",
       {"this: \"REPLACE TABLE t (a Int32) ENGINE = Memory\""}},
      {D::Teradata, "REPLACE VIEW v AS SELECT 1", "CreateView(",
       {"or_replace: true", "query: Select("}},
  });
}

// CREATE falls back to raw text for an unknown object, but DROP does not: DROP WIDGET w is an
// error that lists the accepted objects. Adding an object to that list in the parser means
// changing the message in both DROP rows.
TEST(CreatePrologue, Failures) {
  // With nothing after DROP there is no next token to blame, so the message names the Drop token
  // itself and the place is column 5, just behind it. In the SYNONYM row TO fills columns 18 and
  // 19, which gives 20, and the message ends with the excerpt that the expected-token errors
  // carry.
  check_definition_failures({
      {D::Generic, "DROP WIDGET w",
       "Expected TABLE, VIEW, INDEX, SCHEMA, DATABASE, FUNCTION, PROCEDURE, SEQUENCE, TRIGGER, "
       "TYPE, or NAMESPACE after DROP, got Var",
       1, 12},
      {D::Generic, "DROP",
       "Expected TABLE, VIEW, INDEX, SCHEMA, DATABASE, FUNCTION, PROCEDURE, SEQUENCE, TRIGGER, "
       "TYPE, or NAMESPACE after DROP, got Drop",
       1, 5},
      {D::Generic, "CREATE SYNONYM s TO t", "Expected For, got To ('TO') near [CREATE SYNONYM s TO t]", 1, 20},
  });
}

}  // namespace

namespace {

// What dbt's materializations and adapters run for views, materialized views, schemas, the
// rename swaps and the drops, in the six main dialects: every one a statement tree.
TEST(DbtStatements, ViewsSchemasRenamesAndDropsAreTrees) {
  // A statement that slipped into the raw or command fallback would still parse, and what catches
  // it is the kind check, since its text would begin with Raw( or Command(. The blank lines and
  // odd spacing are part of the input, as templates leave them behind. BigQuery's empty OPTIONS()
  // must be accepted and give options: []. Rows with an empty field list check the node kind and
  // the round trip. Redshift's WITH NO SCHEMA BINDING comes after the closing parenthesis here, so
  // the view reader has to look for it once the query is complete.
  check_rows({
      // Snowflake
      {D::Snowflake,
       "create or replace   view analytics.dbt_x.my_view\n  \n  \n  \n  as (\n    select 1 as a\n  )",
       "CreateView(", {"or_replace: true", "query_parenthesized: true", "query: Select("}},
      {D::Snowflake, "create or replace secure view db.s.v copy grants as (select 1 as a)",
       "CreateView(", {"secure: true", "copy_grants: true"}},
      {D::Snowflake, "create or replace materialized view db.s.mv as (select 1 as a)",
       "CreateView(", {"materialized: true"}},
      {D::Snowflake, "create schema if not exists analytics.dbt_x", "CreateSchema(",
       {"if_not_exists: true"}},
      {D::Snowflake, "alter table analytics.dbt_x.t__dbt_tmp rename to t", "AlterTable(",
       {"RenameTable("}},
      {D::Snowflake, "alter table analytics.dbt_x.t swap with analytics.dbt_x.t__dbt_tmp",
       "AlterTable(", {"SwapWith("}},
      {D::Snowflake, "drop view if exists analytics.dbt_x.v__dbt_backup cascade", "DropView(",
       {"if_exists: true"}},
      {D::Snowflake, "drop table if exists analytics.dbt_x.t__dbt_backup cascade", "DropTable(",
       {"if_exists: true", "cascade: true"}},
      // BigQuery
      {D::BigQuery, "create or replace view `proj`.`ds`.`v`\n  OPTIONS()\n  as select 1 as a",
       "CreateView(", {"or_replace: true", "options: []"}},
      {D::BigQuery, "create schema if not exists `proj`.`ds`", "CreateSchema(",
       {"if_not_exists: true"}},
      {D::BigQuery, "alter table `proj`.`ds`.`t__dbt_tmp` rename to `t`", "AlterTable(",
       {"RenameTable("}},
      {D::BigQuery, "drop table if exists `proj`.`ds`.`t__dbt_tmp`", "DropTable(",
       {"if_exists: true"}},
      {D::BigQuery, "drop view if exists `proj`.`ds`.`v`", "DropView(", {"if_exists: true"}},
      {D::BigQuery, "drop schema if exists `proj`.`ds` cascade", "DropSchema(",
       {"if_exists: true"}},
      // PostgreSQL
      {D::PostgreSQL, "create view \"db\".\"s\".\"v__dbt_tmp\"\n  \n  \n  as (\n    select 1 as a\n  )",
       "CreateView(", {"query_parenthesized: true"}},
      {D::PostgreSQL, "create materialized view if not exists \"db\".\"s\".\"mv\" as select 1 as a",
       "CreateView(", {"materialized: true", "if_not_exists: true"}},
      {D::PostgreSQL, "create schema if not exists \"s\"", "CreateSchema(", {"if_not_exists: true"}},
      {D::PostgreSQL, "alter table \"db\".\"s\".\"t__dbt_tmp\" rename to \"t\"", "AlterTable(",
       {"RenameTable("}},
      {D::PostgreSQL, "alter view \"db\".\"s\".\"v__dbt_tmp\" rename to \"v\"", "AlterView(",
       {"Rename("}},
      {D::PostgreSQL, "drop view if exists \"db\".\"s\".\"v__dbt_backup\" cascade", "DropView(",
       {"if_exists: true"}},
      {D::PostgreSQL, "drop table if exists \"db\".\"s\".\"t__dbt_backup\" cascade", "DropTable(",
       {"cascade: true"}},
      {D::PostgreSQL, "drop schema if exists \"s\" cascade", "DropSchema(", {"cascade: true"}},
      // Redshift
      {D::Redshift,
       "create view \"db\".\"s\".\"v__dbt_tmp\" as (\n    select 1 as a\n  ) with no schema binding",
       "CreateView(", {"no_schema_binding: true"}},
      {D::Redshift, "create schema if not exists \"s\"", "CreateSchema(", {}},
      {D::Redshift, "alter table \"db\".\"s\".\"t__dbt_tmp\" rename to \"t\"", "AlterTable(", {}},
      {D::Redshift, "drop view if exists \"db\".\"s\".\"v__dbt_backup\" cascade", "DropView(", {}},
      {D::Redshift, "drop table if exists \"db\".\"s\".\"t__dbt_backup\" cascade", "DropTable(", {}},
      // Databricks
      {D::Databricks, "create or replace view `cat`.`s`.`v`\n  \n  as\n    select 1 as a",
       "CreateView(", {"or_replace: true"}},
      {D::Databricks, "create or replace temporary view v__dbt_tmp as select 1 as a",
       "CreateView(", {"temporary: true"}},
      {D::Databricks, "create materialized view `cat`.`s`.`mv` as select 1 as a", "CreateView(",
       {"materialized: true"}},
      {D::Databricks, "create schema if not exists `cat`.`s`", "CreateSchema(", {}},
      {D::Databricks, "alter table `cat`.`s`.`t__dbt_tmp` rename to `cat`.`s`.`t`", "AlterTable(",
       {"RenameTable("}},
      {D::Databricks, "alter view `cat`.`s`.`v__dbt_tmp` rename to `cat`.`s`.`v`", "AlterView(",
       {}},
      {D::Databricks, "drop table if exists `cat`.`s`.`t__dbt_tmp`", "DropTable(", {}},
      {D::Databricks, "drop view if exists `cat`.`s`.`v`", "DropView(", {}},
      // DuckDB
      {D::DuckDB, "create view \"db\".\"main\".\"v__dbt_tmp\" as (\n    select 1 as a\n  )",
       "CreateView(", {}},
      {D::DuckDB, "create schema if not exists \"db\".\"s\"", "CreateSchema(", {}},
      {D::DuckDB, "alter view \"db\".\"main\".\"v__dbt_tmp\" rename to \"v\"", "AlterView(", {}},
      {D::DuckDB, "alter table \"db\".\"main\".\"t__dbt_tmp\" rename to \"t\"", "AlterTable(", {}},
      {D::DuckDB, "drop view if exists \"db\".\"main\".\"v__dbt_backup\" cascade", "DropView(", {}},
      {D::DuckDB, "drop table if exists \"db\".\"main\".\"t__dbt_backup\" cascade", "DropTable(",
       {}},
  });
}

}  // namespace

namespace {

// Walks the optional parts of CREATE VIEW one at a time. AS may be left out before the query, and
// so may the query itself, which leaves query: Null. Parentheses around the query are kept as
// query_parenthesized and do not change the query node, so AS (SELECT 1) and AS SELECT 1 both hold
// a Select. COPY GRANTS is accepted right after the name as well as after a column list.
TEST(CreateView, Forms) {
  // Some values look alike and differ. SECURITY NONE gives Some(None), where the inner None is the
  // mode that was written. SQL SECURITY sets security_sql_style and plain SECURITY does not, and
  // security_after_name is true here because the clause follows the name, unlike in the prologue
  // table. A tag without a value is kept with an empty one, so TAG (a = 'x', b) gives ("a", "x")
  // and ("b", ""). Units and methods are stored in upper case, so 5 minute gives MINUTE.
  check_rows({
      {D::Generic, "CREATE VIEW v AS SELECT 1", "CreateView(",
       {"query: Select(", "query_parenthesized: false", "columns: []"}},
      {D::Generic, "CREATE VIEW v SELECT 1", "CreateView(", {"query: Select("}},
      {D::Generic, "CREATE VIEW v AS (SELECT 1)", "CreateView(",
       {"query: Select(", "query_parenthesized: true"}},
      {D::PostgreSQL, "CREATE VIEW v AS WITH c AS (SELECT 1) SELECT * FROM c", "CreateView(",
       {"query: Select(", "with: Some("}},
      {D::BigQuery, "CREATE VIEW v (a COMMENT 'x', b) AS SELECT 1, 2",
       "CreateView(", {"comment: Some(\"x\")", "name: \"b\""}},
      {D::Generic, "CREATE VIEW v", "CreateView(", {"query: Null"}},
      {D::Generic, "CREATE VIEW IF NOT EXISTS v AS SELECT 1", "CreateView(",
       {"if_not_exists: true"}},
      {D::MySQL, "CREATE VIEW v SQL SECURITY INVOKER AS SELECT 1", "CreateView(",
       {"security: Some(Invoker)", "security_sql_style: true", "security_after_name: true"}},
      {D::Snowflake, "CREATE VIEW v SECURITY DEFINER AS SELECT 1", "CreateView(",
       {"security: Some(Definer)", "security_sql_style: false"}},
      {D::Snowflake, "CREATE VIEW v SECURITY NONE AS SELECT 1", "CreateView(",
       {"security: Some(None)"}},
      {D::Snowflake, "CREATE VIEW v TAG (a = 'x', b) AS SELECT 1", "CreateView(",
       {"tags: [(\"a\", \"x\"), (\"b\", \"\")]"}},
      {D::Snowflake, "CREATE VIEW v COMMENT = 'about v' AS SELECT 1", "CreateView(",
       {"comment: Some(\"about v\")"}},
      {D::Snowflake,
       "CREATE VIEW v WITH ROW ACCESS POLICY p ON (a, b) TAG (t = 'x') AS SELECT 1",
       "CreateView(", {"row_access_policy: Some(\"ROW ACCESS POLICY p ON (a, b)\")"}},
      {D::Snowflake, "CREATE SECURE VIEW v COPY GRANTS AS SELECT 1", "CreateView(",
       {"secure: true", "copy_grants: true"}},
      {D::Snowflake, "CREATE VIEW v (a, b) COPY GRANTS AS SELECT 1, 2", "CreateView(",
       {"copy_grants: true"}},
      {D::Redshift, "CREATE VIEW v AS SELECT 1 WITH NO SCHEMA BINDING", "CreateView(",
       {"no_schema_binding: true"}},
      {D::Teradata, "REPLACE VIEW v AS LOCKING ROW FOR ACCESS SELECT 1", "CreateView(",
       {"or_replace: true", "locking_mode: Some(\"ROW\")", "locking_access: Some(\"ACCESS\")",
        "query: Select("}},
      {D::Databricks, "CREATE MATERIALIZED VIEW mv AUTO REFRESH YES AS SELECT 1", "CreateView(",
       {"auto_refresh: Some(true)"}},
      {D::StarRocks,
       "CREATE MATERIALIZED VIEW mv REFRESH ASYNC ON SCHEDULE EVERY 5 minute STARTS '2024-01-01' "
       "AS SELECT 1",
       "CreateView(",
       {"method: \"ASYNC\"", "kind: Some(\"SCHEDULE\")", "unit: Some(\"MINUTE\")"}},
      {D::Doris, "CREATE MATERIALIZED VIEW mv BUILD IMMEDIATE REFRESH AUTO ON COMMIT AS SELECT 1",
       "CreateView(", {"build: Some(\"IMMEDIATE\")", "kind: Some(\"COMMIT\")", "every: None"}},
      {D::ClickHouse, "CREATE MATERIALIZED VIEW mv TO db.t AS SELECT a FROM s", "CreateView(",
       {"materialized: true", "to_table: Some(TableRef { name: Identifier { name: \"t\"",
        "schema: None"}},
      {D::ClickHouse,
       "CREATE MATERIALIZED VIEW mv REFRESH EVERY 1 HOUR APPEND TO t AS SELECT 1", "CreateView(",
       {"refresh: None", "to_table: Some("}},
      {D::ClickHouse, "CREATE VIEW v UUID '123' AS SELECT 1", "CreateView(", {"query: Select("}},
  });
}

// Each object has its own node, with a few shared: DROP MATERIALIZED VIEW is a DropView with
// materialized set, and DROP ICEBERG TABLE a DropTable with iceberg set. The last part leaves the
// table and checks a statement with a word too many.
TEST(Drop, Statements) {
  // For functions the parameter list has three states: f gives None, f() gives Some([]), and
  // f(INT, VARCHAR) a list of types, so a bare name stays apart from an empty signature. Oracle's
  // CASCADE CONSTRAINTS is a flag of its own and leaves cascade false. ClickHouse's IF EMPTY must
  // not be taken for IF EXISTS, hence if_exists: false. RESTRICT is recorded on DropTable, while
  // DropType shows it just as the lack of cascade. A comment before DROP is kept on the node.
  check_rows({
      {D::PostgreSQL, "DROP TYPE IF EXISTS t CASCADE", "DropType(",
       {"if_exists: true", "cascade: true"}},
      {D::PostgreSQL, "DROP TYPE t RESTRICT", "DropType(", {"cascade: false"}},
      {D::PostgreSQL, "DROP MATERIALIZED VIEW v", "DropView(", {"materialized: true"}},
      {D::Snowflake, "DROP VIEW a.b.v", "DropView(", {"catalog: Some(Identifier { name: \"a\""}},
      {D::PostgreSQL, "DROP INDEX CONCURRENTLY IF EXISTS i", "DropIndex(",
       {"concurrently: true", "if_exists: true"}},
      {D::MySQL, "DROP INDEX i ON t", "DropIndex(", {"table: Some(TableRef { name: Identifier { name: \"t\""}},
      {D::PostgreSQL, "DROP SCHEMA IF EXISTS s CASCADE", "DropSchema(",
       {"if_exists: true", "cascade: true"}},
      {D::PostgreSQL, "DROP TRIGGER IF EXISTS trg ON t CASCADE", "DropTrigger(",
       {"name: Identifier { name: \"trg\"", "if_exists: true", "cascade: true"}},
      {D::MySQL, "DROP DATABASE IF EXISTS d", "DropDatabase(", {"if_exists: true"}},
      {D::PostgreSQL, "DROP FUNCTION f(INT, VARCHAR) CASCADE", "DropFunction(",
       {"parameters: Some([Int", "cascade: true"}},
      {D::PostgreSQL, "DROP FUNCTION f()", "DropFunction(", {"parameters: Some([])"}},
      {D::PostgreSQL, "DROP FUNCTION f", "DropFunction(", {"parameters: None"}},
      {D::TSQL, "DROP PROCEDURE IF EXISTS dbo.p", "DropProcedure(", {"if_exists: true"}},
      {D::PostgreSQL, "DROP SEQUENCE s CASCADE", "DropSequence(", {"cascade: true"}},
      {D::PostgreSQL, "DROP TABLE IF EXISTS a, b CASCADE", "DropTable(",
       {"if_exists: true", "cascade: true", "name: \"b\""}},
      {D::Oracle, "DROP TABLE t CASCADE CONSTRAINTS PURGE", "DropTable(",
       {"cascade: false", "cascade_constraints: true", "purge: true"}},
      {D::PostgreSQL, "DROP TABLE t RESTRICT", "DropTable(", {"restrict: true"}},
      {D::Snowflake, "DROP ICEBERG TABLE t", "DropTable(", {"iceberg: true"}},
      {D::Generic, "/* why */ DROP TABLE t", "DropTable(", {"leading_comments: [\"/* why */\"]"}},
      {D::ClickHouse, "DROP TABLE IF EMPTY t NO DELAY", "DropTable(", {"if_exists: false"}},
      {D::ClickHouse, "DROP TEMPORARY TABLE t", "DropTable(", {}},
      {D::ClickHouse, "DROP DATABASE IF EMPTY db SYNC", "DropDatabase(",
       {"if_exists: false", "sync: true"}},
  });
  // Words a reader does not know are left to the statement loop.
  auto r = quilm_sql::dialects::Dialect::get(D::PostgreSQL).parse("DROP SEQUENCE s CASCADE RESTRICT");
  // The sequence reader takes CASCADE and stops, so RESTRICT remains where a separator or the end
  // of the input should be, and the whole parse fails. Only the refusal is checked, not the
  // message or the place.
  EXPECT_FALSE(r.ok());
}

// The parameter list of a DROP holds types without names. In p(a INT) the a is therefore read as a
// type, and the reader then wants a comma or the closing parenthesis.
TEST(Drop, Failures) {
  // INT fills columns 30 to 32, which gives 33. The error comes from the second word inside the
  // parentheses, not from the first.
  check_definition_failures({
      {D::PostgreSQL, "DROP PROCEDURE IF EXISTS p(a INT)",
       "Expected RParen, got Var ('INT') near [p(a INT)]", 1, 33},
  });
}

// The largest dispatch in this family: the word after the table name picks the action, and a comma
// may lead to another one. Some actions become typed nodes and others stay Raw text, and the
// dialect can decide which: MODIFY COLUMN is a ModifyColumn for TiDB but Raw for MySQL. ALGORITHM
// and LOCK belong to the statement and not to the action list, so ALGORITHM = INPLACE alone leaves
// actions: [].
TEST(Alter, TableActions) {
  // Raw text is rebuilt in a settled form, so expect that and not the input: AUTO_INCREMENT = 100
  // becomes AUTO_INCREMENT=100, DROP KEY k becomes DROP INDEX k, and MODIFY c BIGINT gains the
  // word COLUMN. A comma is not always the end of an action: in SET TAG db.s.t1 = 'v', t2 = 'w' it
  // continues the tag list, and ADD COLUMN a INT, b TEXT adds a second column without repeating
  // ADD. Dotted column names are joined into one identifier, as in n.x, while the target of RENAME
  // TO s.t2 is a table reference.
  check_rows({
      {D::Snowflake, "ALTER TABLE t SWAP WITH s", "AlterTable(", {"SwapWith("}},
      {D::Snowflake, "ALTER TABLE t CLUSTER BY none", "AlterTable(",
       {"Raw { sql: \"CLUSTER BY NONE\" }"}},
      {D::Snowflake, "ALTER TABLE t CLUSTER BY (a DESC, b)", "AlterTable(",
       {"ClusterBy { expressions: [Ordered(", "desc: true"}},
      {D::MySQL, "ALTER TABLE t AUTO_INCREMENT = 100", "AlterTable(",
       {"Raw { sql: \"AUTO_INCREMENT=100\" }"}},
      {D::ClickHouse, "ALTER TABLE t REPLACE PARTITION ID 'p1' FROM s", "AlterTable(",
       {"Raw(Raw { sql: \"ID 'p1'\" })", "source: Some(Table("}},
      {D::ClickHouse, "ALTER TABLE t REPLACE PARTITION ALL", "AlterTable(",
       {"name: \"ALL\"", "source: None"}},
      {D::PostgreSQL, "ALTER TABLE t DELETE WHERE x > 1", "AlterTable(", {"Delete { where_clause:"}},
      {D::ClickHouse, "ALTER TABLE t DELETE WHERE x > 1", "AlterTable(",
       {"Raw { sql: \"DELETE WHERE x > 1\" }"}},
      {D::ClickHouse, "ALTER TABLE t MATERIALIZE INDEX i IN PARTITION 'p', DROP COLUMN c",
       "AlterTable(", {"Raw { sql: \"MATERIALIZE INDEX i IN PARTITION 'p'\" }", "DropColumn {"}},
      {D::MySQL,
       "ALTER TABLE t REORGANIZE PARTITION p0 INTO (PARTITION p1 VALUES LESS THAN (10), PARTITION "
       "p2 VALUES LESS THAN MAXVALUE)",
       "AlterTable(", {"Raw { sql: \"REORGANIZE PARTITION p0 INTO"}},
      {D::PostgreSQL, "ALTER TABLE t ADD COLUMN c INT", "AlterTable(",
       {"AddColumn { column: ColumnDef", "if_not_exists: false"}},
      {D::MySQL, "ALTER TABLE t ADD COLUMN c INT AFTER a.b", "AlterTable(",
       {"position: Some(After(Identifier { name: \"a.b\""}},
      {D::MySQL, "ALTER TABLE t ADD c INT FIRST", "AlterTable(", {"position: Some(First)"}},
      {D::PostgreSQL, "ALTER TABLE t ADD COLUMN IF NOT EXISTS c INT", "AlterTable(",
       {"if_not_exists: true"}},
      {D::PostgreSQL, "ALTER TABLE t ADD COLUMN a INT, b TEXT", "AlterTable(",
       {"name: \"a\"", "name: \"b\""}},
      {D::Databricks, "ALTER TABLE t ADD COLUMNS (a INT, b STRING) CASCADE", "AlterTable(",
       {"AddColumns {", "cascade: true"}},
      {D::Spark, "ALTER TABLE t ADD PARTITION (dt = '2024-01-01') LOCATION 's3://x'", "AlterTable(",
       {"AddPartition {", "location: Some(Literal("}},
      {D::PostgreSQL, "ALTER TABLE t ADD CONSTRAINT pk PRIMARY KEY (id)", "AlterTable(",
       {"AddConstraint(", "name: \"pk\""}},
      {D::MySQL, "ALTER TABLE t ADD UNIQUE KEY k (a, b)", "AlterTable(",
       {"kind: Some(\"UNIQUE\")", "use_key_keyword: true"}},
      {D::MySQL, "ALTER TABLE t ADD INDEX (a(10))", "AlterTable(", {"columns: []", "prefix_length"}},
      {D::Snowflake, "ALTER TABLE t ADD SEARCH OPTIMIZATION ON EQUALITY(c)", "AlterTable(",
       {"Raw { sql: \"ADD SEARCH OPTIMIZATION ON EQUALITY(c)\" }"}},
      {D::ClickHouse, "ALTER TABLE t ADD INDEX i a TYPE minmax GRANULARITY 1", "AlterTable(",
       {"Raw { sql: \"ADD INDEX i a TYPE minmax GRANULARITY 1\" }"}},
      {D::PostgreSQL, "ALTER TABLE t DROP COLUMN IF EXISTS c CASCADE", "AlterTable(",
       {"DropColumn {", "if_exists: true", "cascade: true"}},
      {D::PostgreSQL, "ALTER TABLE t DROP IF EXISTS COLUMN c CASCADE", "AlterTable(",
       {"if_exists: true", "cascade: true"}},
      {D::ClickHouse, "ALTER TABLE t DROP COLUMN n.x", "AlterTable(", {"name: \"n.x\""}},
      {D::MySQL, "ALTER TABLE t DROP PRIMARY KEY", "AlterTable(",
       {"Raw { sql: \"DROP PRIMARY KEY\" }"}},
      {D::MySQL, "ALTER TABLE t DROP KEY k", "AlterTable(", {"Raw { sql: \"DROP INDEX k\" }"}},
      {D::MySQL, "ALTER TABLE t DROP INDEX `my idx`", "AlterTable(",
       {"Raw { sql: \"DROP INDEX `my idx`\" }"}},
      {D::Hive, "ALTER TABLE t DROP PARTITION (dt = '2024-01-01', country = 'US'), PARTITION (dt = '2024-01-02')",
       "AlterTable(", {"DropPartition {", "name: \"country\""}},
      {D::ClickHouse, "ALTER TABLE t DROP PARTITION ALL", "AlterTable(",
       {"name: \"ALL\"", "Boolean(BooleanLiteral { value: true })"}},
      {D::Snowflake, "ALTER TABLE t DROP CLUSTERING KEY", "AlterTable(",
       {"Raw { sql: \"DROP CLUSTERING KEY\" }"}},
      {D::MySQL, "ALTER TABLE t DROP FOREIGN KEY fk", "AlterTable(", {"DropForeignKey {"}},
      {D::PostgreSQL, "ALTER TABLE t DROP CONSTRAINT c", "AlterTable(", {"DropConstraint {"}},
      {D::Databricks, "ALTER TABLE t DROP COLUMNS (a, b)", "AlterTable(", {"DropColumns {"}},
      {D::Redshift, "ALTER TABLE t ALTER SORTKEY auto", "AlterTable(",
       {"AlterSortKey { this: Some(\"AUTO\")"}},
      {D::Redshift, "ALTER TABLE t ALTER DISTSTYLE KEY DISTKEY c", "AlterTable(",
       {"AlterDistStyle { style: \"KEY\", distkey: Some("}},
      {D::Redshift, "ALTER TABLE t ALTER DISTSTYLE even", "AlterTable(",
       {"style: \"EVEN\", distkey: None"}},
      {D::MySQL, "ALTER TABLE t ALTER INDEX i INVISIBLE", "AlterTable(",
       {"AlterIndex { name: Identifier { name: \"i\"", "visible: false"}},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c SET NOT NULL", "AlterTable(",
       {"AlterColumn {", "action: SetNotNull"}},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c SET DATA TYPE text USING c::text",
       "AlterTable(", {"SetDataType { data_type: Text", "using: Some(Cast("}},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c SET DATA integer", "AlterTable(",
       {"SetDataType {"}},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c SET DEFAULT 0", "AlterTable(",
       {"SetDefault(Literal("}},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c DROP DEFAULT", "AlterTable(",
       {"action: DropDefault"}},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c DROP NOT NULL", "AlterTable(",
       {"action: DropNotNull"}},
      {D::Snowflake, "ALTER TABLE t ALTER COLUMN c COMMENT 'x'", "AlterTable(",
       {"action: Comment(\"x\")"}},
      {D::MySQL, "ALTER TABLE t ALTER COLUMN c SET INVISIBLE", "AlterTable(",
       {"action: SetInvisible"}},
      {D::Redshift, "ALTER TABLE t ALTER COLUMN c varchar(20)", "AlterTable(",
       {"SetDataType {"}},
      {D::PostgreSQL, "ALTER TABLE t RENAME TO s.t2", "AlterTable(",
       {"RenameTable(TableRef { name: Identifier { name: \"t2\""}},
      {D::PostgreSQL, "ALTER TABLE t RENAME a TO b", "AlterTable(", {"RenameColumn {"}},
      {D::MySQL, "ALTER TABLE t RENAME KEY k1 TO k2", "AlterTable(",
       {"Raw { sql: \"RENAME INDEX k1 TO k2\" }"}},
      {D::PostgreSQL, "ALTER TABLE t RENAME COLUMN IF EXISTS a TO b", "AlterTable(",
       {"if_exists: true"}},
      {D::ClickHouse, "ALTER TABLE t RENAME COLUMN n.a TO n.b", "AlterTable(",
       {"name: \"n.a\"", "name: \"n.b\""}},
      {D::MySQL, "ALTER TABLE t CHANGE COLUMN a b INT NOT NULL, ADD c INT", "AlterTable(",
       {"Raw { sql: \"CHANGE COLUMN a b INT NOT NULL\" }", "AddColumn {"}},
      {D::Databricks, "ALTER TABLE t CHANGE a b COMMENT 'x' CASCADE", "AlterTable(",
       {"ChangeColumn {", "data_type: None", "comment: Some(\"x\")", "cascade: true"}},
      {D::TiDB, "ALTER TABLE t MODIFY COLUMN c BIGINT AFTER d", "AlterTable(",
       {"ModifyColumn {", "After(Identifier { name: \"d\""}},
      {D::MySQL, "ALTER TABLE t MODIFY c BIGINT", "AlterTable(",
       {"Raw { sql: \"MODIFY COLUMN c BIGINT\" }"}},
      {D::ClickHouse, "ALTER TABLE t MODIFY SETTING a = 1, b = 2", "AlterTable(",
       {"Raw { sql: \"MODIFY SETTING a = 1, b=2\" }"}},
      {D::ClickHouse, "ALTER TABLE t MODIFY TTL d + INTERVAL 1 DAY, DROP COLUMN x", "AlterTable(",
       {"Raw { sql: \"MODIFY TTL d + INTERVAL 1 DAY\" }", "DropColumn {"}},
      {D::Snowflake, "ALTER TABLE t SET (a = 1, b = 2,)", "AlterTable(", {"SetOptions {"}},
      {D::Snowflake, "ALTER TABLE t SET TAG db.s.t1 = 'v', t2 = 'w'", "AlterTable(",
       {"SetTag { expressions: [(\"db.s.t1\"", "(\"t2\""}},
      {D::PostgreSQL, "ALTER TABLE t SET unlogged", "AlterTable(",
       {"SetAttribute { attribute: \"UNLOGGED\" }"}},
      {D::PostgreSQL, "ALTER TABLE t SET WITHOUT OIDS", "AlterTable(",
       {"attribute: \"WITHOUT OIDS\""}},
      {D::PostgreSQL, "ALTER TABLE t SET AUTHORIZATION ROLE r", "AlterTable(",
       {"attribute: \"AUTHORIZATION ROLE r\""}},
      {D::Databricks, "ALTER TABLE t SET TABLE PROPERTIES ('a' = 'b')", "AlterTable(",
       {"SetTableProperties {"}},
      {D::Spark, "ALTER TABLE t SET LOCATION 's3://b/p'", "AlterTable(",
       {"SetLocation { location: \"s3://b/p\" }"}},
      {D::Spark, "ALTER TABLE t SET FILE FORMAT PARQUET", "AlterTable(",
       {"SetFileFormat { format: \"PARQUET\" }"}},
      {D::PostgreSQL, "ALTER TABLE t SET SCHEMA other", "AlterTable(",
       {"Raw { sql: \"SET SCHEMA other\" }"}},
      {D::Snowflake, "ALTER TABLE t SET DATA_RETENTION_TIME_IN_DAYS = 1, CHANGE_TRACKING = TRUE",
       "AlterTable(", {"SetProperty { properties: [(\"DATA_RETENTION_TIME_IN_DAYS\""}},
      {D::Snowflake, "ALTER TABLE t UNSET a, b", "AlterTable(",
       {"UnsetProperty { properties: [\"a\", \"b\"] }"}},
      {D::Snowflake, "ALTER TABLE t UNSET TAG t1, s.t2", "AlterTable(",
       {"UnsetTag { names: [\"t1\", \"s.t2\"] }"}},
      {D::TSQL, "ALTER TABLE t SET (SYSTEM_VERSIONING = ON (HISTORY_TABLE = dbo.h, DATA_CONSISTENCY_CHECK = on))",
       "AlterTable(", {"WithSystemVersioningProperty(", "name: \"ON\""}},
      {D::TSQL, "ALTER TABLE t WITH NOCHECK ADD CONSTRAINT c CHECK (a > 0)", "AlterTable(",
       {"with_check: Some(\"WITH NOCHECK\")"}},
      {D::MySQL, "ALTER TABLE t ALGORITHM = INPLACE", "AlterTable(",
       {"actions: []", "algorithm: Some(\"INPLACE\")"}},
      {D::MySQL, "ALTER TABLE t ADD c INT, ALGORITHM = instant, LOCK = none", "AlterTable(",
       {"algorithm: Some(\"INSTANT\")", "lock: Some(\"NONE\")"}},
      {D::Spark, "ALTER TABLE t PARTITION (dt = '1') SET LOCATION 's3://x'", "AlterTable(",
       {"partition: Some([(Identifier { name: \"dt\""}},
      {D::PostgreSQL, "ALTER TABLE IF EXISTS ONLY t RENAME TO u", "AlterTable(",
       {"if_exists: true", "only: true"}},
      {D::Snowflake, "ALTER ICEBERG TABLE t SET TAG a = 'b'", "AlterTable(",
       {"table_modifier: Some(\"ICEBERG\")"}},
  });
}

// Forms read with the shared statement readers (wrapped identifier lists, ON CLUSTER, option
// lists).
TEST(Alter, FormsOnSharedReaders) {
  // These rows fail if an action reads past or stops short of a shared clause. SETTINGS after a
  // ClickHouse DELETE must stay inside that action's raw text, and ON CLUSTER must be taken before
  // the first action so that DROP COLUMN x is still found. The cluster name may be a quoted string
  // such as '{cluster}'. BigQuery options are held as equality expressions, hence options: [Eq(.
  // DROP VIEW with ON CLUSTER and SYNC is checked for being accepted, without naming a field.
  check_rows({
      {D::Redshift, "ALTER TABLE t ALTER COMPOUND SORTKEY (a, b)", "AlterTable(",
       {"compound: true", "name: \"b\""}},
      {D::ClickHouse, "ALTER TABLE t ON CLUSTER c DROP COLUMN x", "AlterTable(",
       {"on_cluster: Some(OnCluster", "DropColumn {"}},
      {D::ClickHouse, "ALTER TABLE t DELETE WHERE x = 1 SETTINGS mutations_sync = 2", "AlterTable(",
       {"Raw { sql: \"DELETE WHERE x = 1 SETTINGS"}},
      {D::ClickHouse, "DROP VIEW v ON CLUSTER c SYNC", "DropView(", {}},
      {D::ClickHouse, "CREATE VIEW v ON CLUSTER '{cluster}' AS SELECT 1", "CreateView(",
       {"on_cluster: Some(OnCluster"}},
      {D::BigQuery, "CREATE VIEW v OPTIONS (description = 'y') AS SELECT 1", "CreateView(",
       {"options: [Eq("}},
      {D::BigQuery,
       "create materialized view if not exists `p`.`d`.`mv` OPTIONS(enable_refresh=true) as "
       "select 1 as a",
       "CreateView(", {"materialized: true", "options: [Eq("}},
  });
}

// TiDB table options as ALTER TABLE actions: written plainly, after FORCE, as REMOVE TTL, or in an
// executable comment read by a parser of its own (the statement's cursor does not move).
TEST(Alter, TidbOptions) {
  // The equals sign is optional, so shard_row_id_bits 4 works, and a switch may be quoted or bare:
  // 'ON' gives true and off gives false. TTL_ENABLE directly after a TTL expression belongs to
  // that Ttl node as enabled: Some(false), while after a comma it is an action of its own; a TTL
  // without it has enabled: None. A placement policy of DEFAULT is stored as policy: None. The
  // flag executable_comment records which spelling was used, which the round trip needs in order
  // to give the same tree back.
  check_rows({
      {D::TiDB, "ALTER TABLE t FORCE AUTO_RANDOM_BASE = 100", "AlterTable(",
       {"SetTiDBTableOption { option: TiDBTableOption { kind: AutoRandomBase { value: 100 }, "
        "executable_comment: false }, force: true }"}},
      {D::TiDB, "ALTER TABLE t REMOVE TTL", "AlterTable(",
       {"actions: [RemoveTiDBTtl { executable_comment: false }]"}},
      {D::TiDB, "ALTER TABLE t shard_row_id_bits 4, DROP COLUMN c", "AlterTable(",
       {"kind: ShardRowIdBits { bits: 4 }, executable_comment: false }, force: false }",
        "DropColumn {"}},
      {D::TiDB, "ALTER TABLE t TTL_ENABLE = 'ON', TTL_JOB_INTERVAL = '1h'", "AlterTable(",
       {"TtlEnable { enabled: true }", "TtlJobInterval { interval: \"1h\" }"}},
      {D::TiDB, "ALTER TABLE t TTL = created_at + INTERVAL 1 DAY TTL_ENABLE = off", "AlterTable(",
       {"Ttl { column: Identifier { name: \"created_at\"", "enabled: Some(false)"}},
      {D::TiDB, "ALTER TABLE t TTL = created_at + INTERVAL 1 DAY", "AlterTable(",
       {"Ttl { column: Identifier { name: \"created_at\"", "enabled: None"}},
      {D::TiDB, "ALTER TABLE t PLACEMENT POLICY = DEFAULT", "AlterTable(",
       {"PlacementPolicy { policy: None }"}},
      {D::TiDB, "ALTER TABLE t PLACEMENT POLICY SET DEFAULT", "AlterTable(",
       {"PlacementPolicy { policy: None }"}},
      {D::TiDB, "ALTER TABLE t PLACEMENT POLICY p1", "AlterTable(",
       {"PlacementPolicy { policy: Some(Identifier { name: \"p1\""}},
      // The comment's option is the action; it is no longer a comment of the table name, while
      // an ordinary comment stays there.
      {D::TiDB, "ALTER TABLE t /* keep */ /*T! SHARD_ROW_ID_BITS = 4 */", "AlterTable(",
       {"kind: ShardRowIdBits { bits: 4 }, executable_comment: true }, force: false }",
        "trailing_comments: [\"/* keep */\"]"}},
      {D::TiDB, "ALTER TABLE t /*T! FORCE AUTO_RANDOM_BASE = 5 */", "AlterTable(",
       {"kind: AutoRandomBase { value: 5 }, executable_comment: true }, force: true }"}},
      {D::TiDB, "ALTER TABLE t /*T![ttl] REMOVE TTL */", "AlterTable(",
       {"actions: [RemoveTiDBTtl { executable_comment: true }]"}},
      {D::TiDB, "ALTER TABLE t /*T![ttl] TTL = c + INTERVAL 1 DAY */", "AlterTable(",
       {"Ttl { column: Identifier { name: \"c\"", "executable_comment: true"}},
      {D::TiDB, "ALTER TABLE t /*T![placement] PLACEMENT POLICY = p2 */", "AlterTable(",
       {"PlacementPolicy { policy: Some(Identifier { name: \"p2\""}},
      // Each action looks at the comments around its own first token.
      {D::TiDB, "ALTER TABLE t DROP COLUMN c, /*T! SHARD_ROW_ID_BITS = 2 */", "AlterTable(",
       {"DropColumn {", "kind: ShardRowIdBits { bits: 2 }, executable_comment: true"}},
      // REMOVE without TTL is no TiDB option: the general dispatch has it (see the failures).
      {D::TiDB, "ALTER TABLE t ADD COLUMN c INT /* plain */", "AlterTable(", {"AddColumn {"}},
  });
}

// Two kinds of failure meet here: options that were recognised and then turn out wrong, which have
// their own messages, and words that are no option after all, which get the general ALTER TABLE
// message. The MySQL row shows that FORCE is taken as the start of an option for TiDB and not for
// MySQL.
TEST(Alter, TidbOptionFailures) {
  // REMOVE PARTITIONING is reported at column 21, just past REMOVE, which shows that looking ahead
  // for TTL left the cursor where it was. FORCE SHARD_ROW_ID_BITS = 4 is reported at 42, behind
  // the 4, because the option is read in full before its kind is tested. Inside a comment the
  // count starts at the option's first word: REMOVE is six letters long and gives 7, wherever the
  // comment stands. With two executable comments the place is 14, just past the table name that
  // carries them.
  check_definition_failures({
      {D::TiDB, "ALTER TABLE t FORCE SHARD_ROW_ID_BITS = 4",
       "FORCE is only supported with AUTO_RANDOM_BASE in TiDB", 1, 42},
      {D::TiDB, "ALTER TABLE t FORCE INDEX", "Expected a TiDB table option after FORCE", 1, 26},
      {D::TiDB, "ALTER TABLE t REMOVE PARTITIONING",
       "Expected ADD, DROP, RENAME, ALTER, SET, UNSET, SWAP, CLUSTER, or REPLACE in ALTER TABLE, "
       "got Var",
       1, 21},
      // PLACEMENT without POLICY is no option: the general dispatch meets it.
      {D::TiDB, "ALTER TABLE t PLACEMENT p1",
       "Expected ADD, DROP, RENAME, ALTER, SET, UNSET, SWAP, CLUSTER, or REPLACE in ALTER TABLE, "
       "got Var",
       1, 24},
      {D::MySQL, "ALTER TABLE t FORCE AUTO_RANDOM_BASE = 1",
       "Expected ADD, DROP, RENAME, ALTER, SET, UNSET, SWAP, CLUSTER, or REPLACE in ALTER TABLE, "
       "got Var",
       1, 20},
      {D::TiDB, "ALTER TABLE t /*T! SHARD_ROW_ID_BITS = 4 */ /*T! AUTO_RANDOM_BASE = 5 */",
       "Only one TiDB executable ALTER option is allowed per action", 1, 14},
      // Places inside a comment are those of its own text.
      {D::TiDB, "ALTER TABLE t /*T![ttl] REMOVE */", "Expected TTL after REMOVE", 1, 7},
      {D::TiDB, "ALTER TABLE t /*T! SHARD_ROW_ID_BITS = 4 extra */",
       "Unexpected tokens in TiDB executable ALTER option", 1, 28},
      {D::TiDB, "ALTER TABLE t /*T! FORCE */", "Unsupported TiDB ALTER option in executable comment",
       1, 6},
      {D::TiDB, "ALTER TABLE t /*T! FORCE SHARD_ROW_ID_BITS = 4 */",
       "FORCE is only supported with AUTO_RANDOM_BASE in TiDB", 1, 28},
      {D::TiDB, "ALTER TABLE t TTL_ENABLE = 'yes'", "TTL_ENABLE must be ON or OFF", 1, 33},
      {D::TiDB, "ALTER TABLE t TTL = c + INTERVAL 1 DAY TTL_ENABLE = maybe",
       "TTL_ENABLE must be ON or OFF", 1, 58},
      {D::TiDB, "ALTER TABLE t TTL = c + 5", "Expected INTERVAL in TiDB TTL option", 1, 26},
      {D::TiDB, "ALTER TABLE t SHARD_ROW_ID_BITS = -1",
       "SHARD_ROW_ID_BITS must be a non-negative integer", 1, 37},
  });
}

// Covers ALTER on objects other than tables, and TiDB's SPLIT. A view, an index, a sequence or a
// session has a node of its own, while ALTER DATABASE and ALTER EVENT are kept as Raw text. Even a
// lone ALTER is accepted, and its text keeps the blank after the word. ALTER INDEX i without an
// action gives an empty list, whereas ALTER TABLE t without one is refused in the failure table
// below.
TEST(Alter, OtherObjects) {
  // Sequence settings are nested options. The outer Some says that the clause was written and the
  // inner one whether it had a value, so RESTART gives Some(None), RESTART WITH 10 gives
  // Some(Some(10)), and NO MINVALUE and OWNED BY NONE give Some(None) too. The definer 'u'@'h'
  // keeps its quotes here, unlike the backticks in the CREATE prologue. For SPLIT, partition_scope
  // tells apart the whole table, all partitions (PARTITION before TABLE) and a named list
  // (PARTITION (p0, p1) after the table).
  check_rows({
      {D::PostgreSQL, "ALTER INDEX i RENAME TO j", "AlterIndex(", {"Rename(Identifier { name: \"j\""}},
      {D::PostgreSQL, "ALTER INDEX i SET foo", "AlterIndex(", {"SetTablespace("}},
      {D::MySQL, "ALTER INDEX i ON t INVISIBLE", "AlterIndex(", {"Visible(false)"}},
      {D::TSQL, "ALTER INDEX i", "AlterIndex(", {"actions: []"}},
      {D::PostgreSQL, "ALTER SEQUENCE s INCREMENT BY 5 RESTART", "AlterSequence(",
       {"increment: Some(5)", "restart: Some(None)"}},
      {D::PostgreSQL, "ALTER SEQUENCE s RESTART WITH 10 CACHE 20 CYCLE", "AlterSequence(",
       {"restart: Some(Some(10))", "cache: Some(20)", "cycle: Some(true)"}},
      {D::PostgreSQL, "ALTER SEQUENCE s NO MINVALUE NO MAXVALUE", "AlterSequence(",
       {"minvalue: Some(None)", "maxvalue: Some(None)"}},
      {D::PostgreSQL, "ALTER SEQUENCE s OWNED BY NONE", "AlterSequence(", {"owned_by: Some(None)"}},
      {D::PostgreSQL, "ALTER SEQUENCE s OWNED BY t.c", "AlterSequence(",
       {"owned_by: Some(Some(TableRef"}},
      {D::PostgreSQL, "ALTER DATABASE d SET x = 1", "Raw(", {"sql: \"ALTER DATABASE d SET x = 1\""}},
      {D::MySQL,
       "ALTER ALGORITHM = merge DEFINER = 'u'@'h' SQL SECURITY invoker VIEW v AS SELECT 1",
       "AlterView(",
       {"algorithm: Some(\"MERGE\")", "definer: Some(\"'u'@'h'\")", "sql_security: Some(\"INVOKER\")",
        "AsSelect(Select("}},
      {D::MySQL, "ALTER DEFINER = u EVENT e ON SCHEDULE EVERY 1 DAY", "Raw(",
       {"sql: \"ALTER EVENT e ON SCHEDULE EVERY 1 DAY\""}},
      {D::Generic, "ALTER", "Raw(", {"sql: \"ALTER \""}},
      {D::Snowflake, "ALTER SESSION SET QUERY_TAG = 'x'", "AlterSession(", {}},
      {D::Databricks, "ALTER VIEW v (a COMMENT 'x', b) AS SELECT 1, 2", "AlterView(",
       {"comment: Some(\"x\")", "AsSelect("}},
      {D::Databricks, "ALTER VIEW v SET TBLPROPERTIES ('owner' = 'ops', 'tier' = 'gold')",
       "AlterView(", {"SetTblproperties([(\"owner\", \"ops\"), (\"tier\", \"gold\")])"}},
      {D::Databricks, "ALTER VIEW v UNSET TBLPROPERTIES ('owner')", "AlterView(",
       {"UnsetTblproperties([\"owner\"])"}},
      {D::PostgreSQL, "ALTER VIEW v SET AUTHORIZATION ROLE r", "AlterView(",
       {"SetAuthorization(\"ROLE r\")"}},
      {D::PostgreSQL, "ALTER VIEW v OWNER TO u", "AlterView(", {"OwnerTo("}},
      {D::PostgreSQL, "ALTER VIEW v SET SCHEMA s2", "AlterView(", {"SetSchema("}},
      {D::PostgreSQL, "ALTER VIEW v ALTER COLUMN c SET DEFAULT 1", "AlterView(",
       {"AlterColumn {", "SetDefault("}},
      {D::TSQL, "ALTER VIEW v WITH schemabinding", "AlterView(",
       {"with_option: Some(\"SCHEMABINDING\")", "actions: []"}},
      {D::TiDB, "SPLIT TABLE t BETWEEN (0) AND (1000000) REGIONS 16", "SplitTable(",
       {"partition_scope: Table", "regions: 16"}},
      {D::TiDB, "SPLIT TABLE t INDEX idx BY ('a', 1), ('b', 2)", "SplitTable(",
       {"index: Some(Identifier { name: \"idx\"", "By { points: ["}},
      {D::TiDB, "SPLIT PARTITION TABLE t BETWEEN (0) AND (100) REGIONS 4", "SplitTable(",
       {"partition_scope: AllPartitions"}},
      {D::TiDB, "SPLIT TABLE t PARTITION (p0, p1) BY (10)", "SplitTable(",
       {"Partitions { names: [Identifier { name: \"p0\""}},
  });
}

// Several of these messages list the accepted words, so supporting a new action or keyword changes
// the text expected here. The general one appears for an unknown word and also when no action
// follows the table name at all.
TEST(Alter, Failures) {
  // The place follows the token that was examined, which is not always the last one written. In
  // ALTER COLUMN c DROP NOT x the error stands at 38, just past NOT, though x follows it. In SET
  // ACCESS heap it stands at 30, behind heap. A negative count is reported behind its digit: in
  // REGIONS -1 the minus is at 44 and the 1 at 45, which gives 46.
  check_definition_failures({
      {D::Snowflake, "ALTER ICEBERG TABLE t REFRESH",
       "Expected ADD, DROP, RENAME, ALTER, SET, UNSET, SWAP, CLUSTER, or REPLACE in ALTER TABLE, "
       "got Refresh",
       1, 30},
      {D::PostgreSQL, "ALTER TABLE t FROBNICATE",
       "Expected ADD, DROP, RENAME, ALTER, SET, UNSET, SWAP, CLUSTER, or REPLACE in ALTER TABLE, "
       "got Var",
       1, 25},
      {D::PostgreSQL, "ALTER TABLE t",
       "Expected ADD, DROP, RENAME, ALTER, SET, UNSET, SWAP, CLUSTER, or REPLACE in ALTER TABLE, "
       "got Var",
       1, 14},
      {D::ClickHouse, "ALTER TABLE t REPLACE p", "Expected PARTITION after REPLACE in ALTER TABLE", 1,
       24},
      {D::Redshift, "ALTER TABLE t ALTER SORTKEY a", "Expected AUTO, NONE, or (columns) after SORTKEY",
       1, 30},
      {D::Redshift, "ALTER TABLE t ALTER COMPOUND KEY", "Expected SORTKEY after COMPOUND", 1, 33},
      {D::Redshift, "ALTER TABLE t ALTER DISTSTYLE foo",
       "Expected ALL, EVEN, AUTO, or KEY after DISTSTYLE", 1, 34},
      {D::MySQL, "ALTER TABLE t ALTER INDEX i DROP",
       "Expected VISIBLE or INVISIBLE after ALTER INDEX name", 1, 33},
      {D::PostgreSQL, "ALTER TABLE t RENAME (", "Expected COLUMN or TO after RENAME", 1, 23},
      {D::PostgreSQL, "ALTER TABLE t SET ACCESS heap", "Expected METHOD after ACCESS", 1, 30},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c SET foo",
       "Expected NOT NULL, DEFAULT, VISIBLE, or INVISIBLE after SET", 1, 37},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c DROP NOT x",
       "Expected NOT NULL or DEFAULT after DROP", 1, 38},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c", "Expected SET, DROP, or TYPE in ALTER COLUMN",
       1, 29},
      {D::PostgreSQL, "ALTER TABLE t ALTER COLUMN c DATE",
       "Expected SET, DROP, or TYPE in ALTER COLUMN", 1, 34},
      {D::Databricks, "ALTER VIEW v UNSET x", "Expected TBLPROPERTIES after UNSET", 1, 21},
      {D::TiDB, "SPLIT TABLE t BETWEEN (0) AND (10) 4", "Expected REGIONS in SPLIT TABLE", 1, 37},
      {D::TiDB, "SPLIT TABLE t REGIONS 4", "Expected BETWEEN or BY in SPLIT TABLE", 1, 22},
      {D::TiDB, "SPLIT TABLE t BETWEEN (0) AND (10) REGIONS -1",
       "SPLIT TABLE region count must be a non-negative integer", 1, 46},
  });
}

// Checks the remaining CREATE objects, with three ways of keeping them. Schemas, databases,
// sequences, types and indexes become typed nodes. A task keeps its properties as one string but
// has its body parsed as a statement, so the INSERT after AS is an Insert node. Stages, file
// formats, tags and streams are Raw text. A domain shares the CreateType node and is told apart by
// its Domain definition.
TEST(CreateOther, Objects) {
  // property_order lists sequence clauses as they were written, and NOCACHE is a different entry
  // from Cache, so the spelling is not lost. The data type after AS has no entry there. SHARD
  // without a further word gives Some(""), which still says it was present. MySQL index columns go
  // to one of two lists: (a DESC, b) fills columns and leaves key_parts empty, but a single prefix
  // length, as in (a(10), b), moves them to key_parts and leaves columns empty. Stage text is
  // rewritten, so FILE_FORMAT = my_fmt becomes FILE_FORMAT=(FORMAT_NAME=my_fmt).
  check_rows({
      {D::PostgreSQL, "CREATE SCHEMA IF NOT EXISTS db.s AUTHORIZATION joe", "CreateSchema(",
       {"if_not_exists: true", "authorization: Some(Identifier { name: \"joe\""}},
      {D::Snowflake, "CREATE SCHEMA s2 CLONE s1 AT (OFFSET => -60)", "CreateSchema(",
       {"clone_from: Some([Identifier { name: \"s1\"", "sql: \"AT (OFFSET => -60)\""}},
      {D::Snowflake, "CREATE SCHEMA s BEFORE (STATEMENT => 'x''y')", "CreateSchema(",
       {"sql: \"BEFORE (STATEMENT => 'x''y')\""}},
      {D::Generic, "CREATE SCHEMA s WITH (a = 1, 'b c' = 'x') DEFAULT COLLATE 'en'",
       "CreateSchema(", {"Property(Property {", "CollateProperty("}},
      {D::PostgreSQL, "CREATE DATABASE d OWNER = joe TEMPLATE template0 ENCODING 'UTF8'",
       "CreateDatabase(", {"Owner(Identifier { name: \"joe\"", "Template(", "Encoding(\"UTF8\")"}},
      {D::MySQL, "CREATE DATABASE d CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", "CreateDatabase(",
       {"CharacterSet(\"utf8mb4\")", "Collate(\"utf8mb4_bin\")"}},
      {D::PostgreSQL,
       "CREATE SEQUENCE IF NOT EXISTS s AS BIGINT INCREMENT BY 5 MINVALUE 1 NO MAXVALUE START WITH "
       "10 CACHE 20 CYCLE OWNED BY t.id",
       "CreateSequence(",
       {"property_order: [Increment, Minvalue, Maxvalue, Start, Cache, Cycle, OwnedBy]",
        "maxvalue: Some(None)"}},
      {D::Snowflake, "CREATE SEQUENCE s WITH START = 1 INCREMENT = -2 ORDER COMMENT = 'ids'",
       "CreateSequence(",
       {"start: Some(1)", "increment: Some(-2)", "order: Some(true)", "comment: Some(\"ids\")"}},
      {D::Oracle, "CREATE SEQUENCE s NOCACHE NOCYCLE NOMINVALUE", "CreateSequence(",
       {"property_order: [NoCacheWord, NoCycleWord, NoMinvalueWord]"}},
      {D::Oracle, "CREATE SEQUENCE s SCALE NOEXTEND SHARD", "CreateSequence(",
       {"scale_modifier: Some(\"NOEXTEND\")", "shard_modifier: Some(\"\")"}},
      {D::PostgreSQL, "CREATE TYPE mood AS ENUM ('sad', 'ok')", "CreateType(",
       {"Enum([\"sad\", \"ok\"])"}},
      {D::PostgreSQL, "CREATE TYPE pair AS (a INT, b TEXT COLLATE \"C\")", "CreateType(",
       {"Composite([TypeAttribute"}},
      {D::PostgreSQL, "CREATE TYPE r AS RANGE (SUBTYPE = float8, SUBTYPE_DIFF = float8mi)",
       "CreateType(", {"Range {", "subtype_diff: Some(\"float8mi\")"}},
      {D::PostgreSQL, "CREATE TYPE IF NOT EXISTS t", "CreateType(", {"Base {", "if_not_exists: true"}},
      {D::PostgreSQL,
       "CREATE DOMAIN IF NOT EXISTS s.d AS TEXT DEFAULT 'x' CONSTRAINT c CHECK (VALUE <> '') NOT NULL",
       "CreateType(", {"Domain {", "IsNull(IsNull { this: Identifier(Identifier { name: \"VALUE\""}},
      {D::Snowflake,
       "CREATE OR REPLACE TASK db.s.t WAREHOUSE = wh SCHEDULE = '5 MINUTE' AS INSERT INTO x SELECT 1",
       "CreateTask(",
       {"name: \"db.s.t\"", "properties: \"WAREHOUSE = wh SCHEDULE = '5 MINUTE'\"", "body: Insert("}},
      {D::Snowflake, "CREATE TASK t AS SELECT 1", "CreateTask(", {"properties: \"\"", "body: Select("}},
      {D::Snowflake, "CREATE STAGE s COMMENT = 'c' FILE_FORMAT = my_fmt", "Raw(",
       {"sql: \"CREATE STAGE s COMMENT='c' FILE_FORMAT=(FORMAT_NAME=my_fmt)\""}},
      {D::Snowflake, "CREATE STAGE s FILE_FORMAT = (TYPE = CSV)", "Raw(",
       {"sql: \"CREATE STAGE s FILE_FORMAT=(TYPE=CSV)\""}},
      {D::Snowflake, "CREATE OR REPLACE TEMPORARY STAGE s", "Raw(",
       {"sql: \"CREATE OR REPLACE TEMPORARY STAGE s\""}},
      {D::Snowflake, "CREATE FILE FORMAT f TYPE = CSV", "Raw(",
       {"sql: \"CREATE FILE FORMAT f TYPE = CSV\""}},
      {D::Snowflake, "CREATE OR REPLACE TAG t ALLOWED_VALUES 'a', 'b'", "Raw(",
       {"sql: \"CREATE OR REPLACE TAG t ALLOWED_VALUES 'a', 'b'\""}},
      {D::Snowflake, "CREATE OR REPLACE STREAM s ON TABLE t", "Raw(",
       {"sql: \"CREATE STREAM s ON TABLE t\""}},
      {D::PostgreSQL, "CREATE INDEX IF NOT EXISTS ON t (a)", "CreateIndex(",
       {"name: Identifier { name: \"\"", "if_not_exists: true"}},
      {D::PostgreSQL, "CREATE INDEX CONCURRENTLY i ON t USING gin (a)", "CreateIndex(",
       {"concurrently: true", "using: Some(\"gin\")"}},
      {D::PostgreSQL, "CREATE INDEX i ON t (t.a DESC NULLS LAST, b text_pattern_ops)",
       "CreateIndex(", {"desc: true", "nulls_first: Some(false)", "opclass: Some(\"text_pattern_ops\")"}},
      {D::PostgreSQL, "CREATE UNIQUE INDEX i ON t (lower(name))", "CreateIndex(",
       {"unique: true", "columns: [IndexColumn { column: Identifier {"}},
      {D::MySQL, "CREATE INDEX i ON t (a DESC, b)", "CreateIndex(", {"key_parts: []", "desc: true"}},
      {D::MySQL, "CREATE INDEX i ON t (a(10), b)", "CreateIndex(", {"columns: []", "prefix_length"}},
      {D::TSQL, "CREATE NONCLUSTERED COLUMNSTORE INDEX i ON t", "CreateIndex(",
       {"clustered: Some(\"NONCLUSTERED COLUMNSTORE\")"}},
      {D::TSQL, "CREATE UNIQUE NONCLUSTERED INDEX i ON t (a)", "CreateIndex(",
       {"unique: true", "clustered: Some(\"NONCLUSTERED\")"}},
      {D::TSQL, "CREATE CLUSTERED COLUMNSTORE INDEX i ON t", "CreateIndex(",
       {"clustered: Some(\"CLUSTERED COLUMNSTORE\")"}},
      {D::TSQL, "CREATE UNIQUE COLUMNSTORE INDEX i ON t", "CreateIndex(",
       {"clustered: Some(\"COLUMNSTORE\")"}},
      {D::TSQL, "CREATE INDEX i ON t (a) INCLUDE (b, c) WHERE a > 0 ON ps (\"p\")", "CreateIndex(",
       {"include_columns: [Identifier { name: \"b\"", "on_filegroup: Some(\"ps([p])\")"}},
      {D::ClickHouse, "CREATE UNIQUE INDEX IF NOT EXISTS i ON db.t TYPE minmax GRANULARITY 4",
       "Command(", {"this: \"CREATE UNIQUE INDEX i ON db.t TYPE minmax GRANULARITY 4\""}},
  });
}

// Pairs with the accepted forms above and marks where they end. An index name may be missing after
// IF NOT EXISTS but not otherwise, enum labels must be strings, a domain needs AS before its type,
// and a sequence step may be negative but not fractional.
TEST(CreateOther, Failures) {
  // Two rows end in a semicolon so that the reader meets a separator and not the end of the input.
  // It counts as the offending token, so CREATE TYPE t AS; is reported at 18, just behind the
  // semicolon at 17. In CREATE INDEX ON t (a), the word ON stands at 14 and 15 where a name was
  // wanted, which gives 16.
  check_definition_failures({
      {D::PostgreSQL, "CREATE INDEX ON t (a)", "Expected identifier, got \"On\"", 1, 16},
      {D::PostgreSQL, "CREATE TYPE t AS ENUM (1)",
       "Expected String, got Number ('1') near [AS ENUM (1)]", 1, 25},
      {D::PostgreSQL, "CREATE TYPE t AS;", "Expected ENUM, composite type definition, or RANGE after AS",
       1, 18},
      {D::Snowflake, "CREATE TASK t WAREHOUSE = wh;", "Expected AS keyword in CREATE TASK", 1, 30},
      {D::PostgreSQL, "CREATE DOMAIN d INT", "Expected As, got Var ('INT') near [CREATE DOMAIN d INT]",
       1, 20},
      {D::PostgreSQL, "CREATE SEQUENCE s INCREMENT BY 1.5", "Invalid integer: 1.5", 1, 35},
  });
}

// Bodies are the hard part of routines, because they may hold semicolons that must not end the
// outer statement. A dollar-quoted or plain string stays text, a BigQuery body in parentheses is
// an expression, and a simple BEGIN block becomes a list of parsed statements. The MySQL block
// with IF is kept whole as RawBlock, where the END of END IF must not be taken for the end of the
// block. The SQLite trigger body is stored without its BEGIN and END.
TEST(Routines, FunctionsProceduresTriggers) {
  // One word can set more than one field: STRICT also sets returns_null_on_null_input, and
  // IMMUTABLE is recorded as deterministic: Some(true). RETURNS TABLE (x INT) is held as text in
  // returns_table_body and leaves return_type: None, so code reading the result type has to look
  // at both. Parentheses are remembered, since f and f() differ and T-SQL parameters can follow
  // the name without them. property_order for RETURNS INT LANGUAGE plpgsql AS is [Language, As],
  // with no entry for RETURNS. A SET value keeps its quotes, as in 'public'.
  check_rows({
      {D::PostgreSQL, "CREATE FUNCTION f", "CreateFunction(",
       {"has_parens: false", "property_order: []"}},
      {D::PostgreSQL, "CREATE FUNCTION f() RETURNS INT LANGUAGE plpgsql AS $$ BEGIN RETURN 1; END $$",
       "CreateFunction(",
       {"has_parens: true", "language: Some(\"plpgsql\")", "DollarQuoted {",
        "property_order: [Language, As]"}},
      {D::PostgreSQL, "CREATE FUNCTION f(a INT, b TEXT DEFAULT 'x') RETURNS INT STRICT AS 'select 1'",
       "CreateFunction(",
       {"strict: true", "returns_null_on_null_input: Some(true)", "StringLiteral(\"select 1\")"}},
      {D::PostgreSQL, "CREATE FUNCTION f(IN a INT, OUT b INT, INOUT c INT) RETURNS void AS ''",
       "CreateFunction(", {"mode: Some(In)", "mode: Some(Out)", "mode: Some(InOut)"}},
      {D::PostgreSQL, "CREATE FUNCTION f(VARIADIC INT) RETURNS INT IMMUTABLE AS 'x'",
       "CreateFunction(", {"mode: Some(Variadic)", "deterministic: Some(true)"}},
      {D::BigQuery, "CREATE TEMP FUNCTION f(x INT64) AS (x + 1)", "CreateFunction(",
       {"temporary: true", "body: Some(Expression(Paren("}},
      {D::Snowflake,
       "CREATE OR REPLACE FUNCTION f(x NUMBER) RETURNS NUMBER LANGUAGE PYTHON RUNTIME_VERSION = '3.8' "
       "HANDLER = 'h' PACKAGES = ('a', 'b') AS 'code'",
       "CreateFunction(",
       {"handler_uses_eq: true", "runtime_version: Some(\"3.8\")", "packages: Some([\"a\", \"b\"])"}},
      {D::TSQL, "CREATE FUNCTION f() RETURNS @t TABLE (id INT, name VARCHAR(10)) AS BEGIN RETURN END",
       "CreateFunction(", {"returns_table_body: Some(\"@t TABLE (id INT, name VARCHAR(10))\")"}},
      {D::PostgreSQL, "CREATE FUNCTION f() RETURNS TABLE (x INT) AS 'x'", "CreateFunction(",
       {"returns_table_body: Some(\"TABLE (x INT)\")", "return_type: None"}},
      {D::PostgreSQL, "CREATE FUNCTION f() RETURNS INT SET search_path = 'public' AS 'x'",
       "CreateFunction(", {"value: \"'public'\"", "use_to: false"}},
      {D::TSQL, "CREATE PROC p AS SELECT 1", "CreateProcedure(",
       {"use_proc_keyword: true", "Expression(Select("}},
      {D::TSQL, "CREATE PROCEDURE p @a INT = 1, @b VARCHAR(10) AS SELECT 1", "CreateProcedure(",
       {"name: \"@a\"", "name: \"@b\"", "has_parens: false"}},
      {D::Snowflake, "CREATE PROCEDURE p() LANGUAGE SQL AS BEGIN SELECT 1; SELECT 2; END",
       "CreateProcedure(", {"Statements([Select("}},
      {D::Snowflake, "CREATE PROCEDURE p() RETURNS INT NOT NULL EXECUTE AS caller AS 'x'",
       "CreateProcedure(", {"execute_as: Some(\"CALLER\")", "StringLiteral(\"x\")"}},
      {D::TSQL, "CREATE PROCEDURE p WITH RECOMPILE, EXECUTE AS owner AS SELECT 1",
       "CreateProcedure(", {"with_options: [\"RECOMPILE\", \"EXECUTE AS OWNER\"]"}},
      {D::MySQL, "CREATE PROCEDURE p() BEGIN IF x THEN SELECT 1; END IF; END", "CreateProcedure(",
       {"RawBlock(\"BEGIN IF x THEN SELECT 1; END IF; END\")"}},
      {D::PostgreSQL,
       "CREATE TRIGGER t BEFORE INSERT OR UPDATE OF a, b ON s.tbl FOR EACH ROW WHEN (NEW.a > 0) "
       "EXECUTE FUNCTION f(1, 'x')",
       "CreateTrigger(",
       {"timing: Before", "events: [Insert, Update(Some([", "for_each: Some(Row)", "when_paren: true",
        "Execute {"}},
      {D::PostgreSQL,
       "CREATE TRIGGER t AFTER DELETE ON tbl REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT "
       "EXECUTE PROCEDURE g()",
       "CreateTrigger(", {"old_table: Some(Identifier { name: \"old_rows\"", "for_each: Some(Statement)"}},
      {D::PostgreSQL,
       "CREATE CONSTRAINT TRIGGER t AFTER INSERT ON tbl DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
       "EXECUTE FUNCTION f()",
       "CreateTrigger(", {"constraint: true", "deferrable: Some(true)", "initially_deferred: Some(true)"}},
      {D::SQLite, "CREATE TRIGGER t INSTEAD OF UPDATE ON v BEGIN UPDATE x SET a = 1; END",
       "CreateTrigger(", {"timing: InsteadOf", "Block(\"UPDATE x SET a = 1;\")"}},
      {D::TSQL, "CREATE TRIGGER t ON tbl AFTER INSERT AS SELECT 1", "Command(",
       {"this: \"CREATE TRIGGER t ON tbl AFTER INSERT AS SELECT 1\""}},
  });
}

// Each row breaks off or goes wrong inside a clause that has already begun, so the reader can no
// longer fall back to another form and has to name what that clause still needs.
TEST(Routines, Failures) {
  // Where the statement simply ends, the place is just past its last token: SET x stops at column
  // 37 and gives 38, and the trigger without a body ends with ROW at 49 and gives 50. SET x FROM y
  // is reported behind y, at 45, because y stands where CURRENT was wanted. The unclosed TABLE <x
  // INT ends at 40 and gives 41.
  check_definition_failures({
      {D::PostgreSQL, "CREATE FUNCTION f() RETURNS INT SET x", "Expected = or TO after SET key", 1, 38},
      {D::PostgreSQL, "CREATE FUNCTION f() RETURNS INT SET x FROM y",
       "Expected CURRENT after FROM in SET option", 1, 45},
      {D::BigQuery, "CREATE FUNCTION f() RETURNS TABLE <x INT", "Expected > after TABLE column definitions",
       1, 41},
      {D::PostgreSQL, "CREATE TRIGGER t AFTER INSERT ON tbl FOR EACH ROW",
       "Expected EXECUTE or BEGIN in trigger body", 1, 50},
  });
}

}  // namespace
