// Statement forms pinned to the JSON form that `tovek debug parse-sql --format json` prints: per
// behaviour a table of (dialect, SQL, fragments the JSON holds, fragments it must not hold), and
// failures with their message and place. Every row that parses also takes the round trip of
// round_trip.h, so a field filled here reads back from its JSON.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/writer.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/dialects/dialect.h"
#include "tests/sql_statements/load_fixture.h"
#include "tests/sql_statements/round_trip.h"

namespace {

using D = quilm_sql::dialects::DialectType;

// One statement with fragments of its JSON instead of the whole output, so a row pins just the
// fields it is about. lacks has a default, and most rows leave it out. The views do not own their
// text, so they have to point at literals or at something that outlives the check.
struct JsonRow {
  D dialect;
  std::string_view sql;
  std::vector<std::string_view> holds;
  std::vector<std::string_view> lacks = {};
};

// Runs the rows in order. The ASSERT on a parse error returns from this helper only, so the later
// rows of that table are skipped while the calling test goes on; a wrong fragment is reported and
// the loop continues.
void check_json(const std::vector<JsonRow>& rows) {
  for (const JsonRow& row : rows) {
    SCOPED_TRACE(std::string(row.sql));
    auto r = quilm_sql::parse_one(row.sql, row.dialect);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    // The compact style puts no blanks between keys and values, and the fragments are written to
    // match that. Another style would make the holds checks miss and let the lacks checks pass for
    // nothing.
    const std::string json = quilm_sql::ast_json::expression_json(*r, json::Style::Compact);
    for (std::string_view h : row.holds)
      EXPECT_NE(json.find(h), std::string::npos) << "missing " << h << " in " << json;
    // A plain, case-sensitive search over the whole JSON, text values included. A lacks fragment
    // therefore has to be specific enough not to turn up inside a name or a kept piece of SQL.
    for (std::string_view l : row.lacks)
      EXPECT_EQ(json.find(l), std::string::npos) << "unexpected " << l << " in " << json;
    sql_statements_test::expect_round_trip(row.sql, row.dialect);
  }
}

using sql_statements_test::check_failures;

TEST(DescribeJson, DatabaseAndSchemaAreTheKindAndTheNameTheTarget) {
  // The fragment stops right after the name, so the fields behind it are not pinned. The j
  // delimiter matters for fragments that contain a closing parenthesis followed by a quote, as in
  // "ON (a)", which would end a plain raw string early.
  const std::string_view db = R"j("target":{"table":{"name":{"name":"db")j";
  const std::string_view s = R"j("target":{"table":{"name":{"name":"s")j";
  // EXTENDED is read as a flag only if a name still follows: "SCHEMA EXTENDED s" sets it, while
  // "SCHEMA extended" describes a schema called extended with the flag false. It may also stand
  // before the kind, as in "EXTENDED TABLE t".
  check_json({
      {D::Databricks, "DESCRIBE DATABASE db", {R"j("kind":"DATABASE")j", db, R"j("extended":false)j"}},
      {D::Generic, "DESCRIBE DATABASE db", {R"j("kind":"DATABASE")j", db}},
      {D::MySQL, "DESC SCHEMA s", {R"j("kind":"SCHEMA")j", s}},
      {D::Spark, "DESCRIBE SCHEMA EXTENDED s", {R"j("kind":"SCHEMA")j", s, R"j("extended":true)j"}},
      {D::Databricks, "DESCRIBE DATABASE EXTENDED db", {R"j("kind":"DATABASE")j", db, R"j("extended":true)j"}},
      // EXTENDED with nothing after it is the name itself.
      {D::Databricks, "DESCRIBE SCHEMA extended",
       {R"j("kind":"SCHEMA")j", R"j("name":{"name":"extended")j", R"j("extended":false)j"}},
      {D::Databricks, "DESCRIBE EXTENDED TABLE t", {R"j("kind":"TABLE")j", R"j("extended":true)j"}},
  });
}

TEST(ClickHouseTailsJson, ValidTailsAreKeptWithTheStatement) {
  // A tail turns the whole statement into a command that holds its text, in place of a
  // create_index or create_database tree. The two texts are spaced differently: the index form
  // puts a blank between tokens, so "(a)" becomes "( a )", while the database form keeps
  // "Replicated('/p', '{shard}')" close together.
  check_json({
      {D::ClickHouse, "CREATE INDEX i1 ON t (a) TYPE minmax GRANULARITY 4",
       {R"j({"command":{"this":"CREATE INDEX i1 ON t ( a ) TYPE minmax GRANULARITY 4"}})j"}},
      {D::ClickHouse, "CREATE INDEX i ON db.t (a, lower(b)) TYPE bloom_filter(0.01) GRANULARITY 1",
       {R"j("this":"CREATE INDEX i ON db.t ( a , lower ( b ) ) TYPE bloom_filter ( 0.01 ) GRANULARITY 1")j"}},
      {D::ClickHouse, "CREATE UNIQUE INDEX IF NOT EXISTS i ON db.t TYPE minmax GRANULARITY 4",
       {R"j("this":"CREATE UNIQUE INDEX i ON db.t TYPE minmax GRANULARITY 4")j"}},
      // Without a tail the index stays a tree.
      {D::ClickHouse, "CREATE INDEX i ON t (a)", {R"j({"create_index":)j"}},
      {D::ClickHouse, "CREATE DATABASE {db:Identifier} ENGINE = Atomic",
       {R"j({"command":{"this":"CREATE DATABASE {db:Identifier} ENGINE = Atomic"}})j"}},
      {D::ClickHouse,
       "CREATE DATABASE IF NOT EXISTS db ON CLUSTER c ENGINE = Replicated('/p', '{shard}') COMMENT 'x'",
       {R"j("this":"CREATE DATABASE IF NOT EXISTS db ON CLUSTER c ENGINE = Replicated('/p', '{shard}') COMMENT 'x'")j"}},
      {D::ClickHouse, "CREATE DATABASE db", {R"j({"create_database":)j"}},
      // SETTINGS after a statement is still the statement loop's tail.
      {D::ClickHouse, "CREATE DATABASE db SETTINGS a = 1", {R"j({"create_database":)j"}},
  });
  // The tails belong to ClickHouse, so other dialects stop at their first word. Columns point just
  // past the refused token: TYPE covers characters 26 to 29 and is reported at 30. In "SELECT 1 x
  // y z" the x is taken as an alias, so y, character 12, is the one refused, at 13.
  check_failures({
      {D::ClickHouse, "SELECT 1 x y z", "Invalid expression / Unexpected token", 1, 13},
      {D::Generic, "CREATE INDEX i1 ON t (a) TYPE minmax GRANULARITY 4",
       "Invalid expression / Unexpected token", 1, 30},
      {D::PostgreSQL, "CREATE DATABASE db ENGINE = Atomic", "Invalid expression / Unexpected token", 1, 26},
  });
}

TEST(CreateTableJson, WithAfterTheColumnsReadsAWrappedList) {
  // What follows WITH decides the form: a parenthesis opens name and value pairs, with the number
  // 70 kept as the string "70", while Snowflake's row access policy is kept as raw text. The place
  // counts as well, since WITH TAG is a tag list when it comes before any column list.
  check_json({
      {D::Generic, "CREATE TABLE t (a INT) WITH (fillfactor = 70)",
       {R"j("with_properties":[["fillfactor","70"]])j"}},
      {D::Snowflake, "CREATE TABLE t (a INT) WITH ROW ACCESS POLICY p ON (a)",
       {R"j("raw":{"sql":"WITH ROW ACCESS POLICY p ON (a)"})j"}},
      // TAG without WITH directly after the name is a tag list.
      {D::Snowflake, "CREATE TABLE t WITH TAG (a = 'x')", {R"j("constraints":[{"Tags")j"}},
  });
  // After the columns, WITH followed by TAG is read as the start of a wrapped list, so a
  // parenthesis is demanded, under Snowflake as under the generic dialect. TAG ends at character
  // 31, hence column 32.
  check_failures({
      {D::Generic, "CREATE TABLE t (a INT) WITH TAG (a = 'x')",
       "Expected LParen, got Var ('TAG') near [INT) WITH TAG (a =]", 1, 32},
      {D::Snowflake, "CREATE TABLE t (a INT) WITH TAG (a = 'x')",
       "Expected LParen, got Var ('TAG') near [INT) WITH TAG (a =]", 1, 32},
  });
}

TEST(CreateTableJson, PartitionOfDefaultsEndBeforeNotNull) {
  const std::string_view zero = R"j("default":{"literal":{"literal_type":"number","value":"0"}})j";
  // The default must stop at 0 and leave NOT NULL to the column. Were the expression reader to run
  // on, the words could end up inside the default, which is what the "not" and "is" fragments in
  // lacks guard against. constraint_order records the sequence as written, and a constraint name
  // before NOT NULL changes neither that nor the nullable flag. With 1 + 2 the default still takes
  // in the whole sum.
  check_json({
      {D::PostgreSQL, "CREATE TABLE m PARTITION OF p (a DEFAULT 0 NOT NULL) FOR VALUES IN (1)",
       {zero, R"j("nullable":false)j", R"j("constraint_order":["Default","NotNull"])j"},
       {R"j("not":)j", R"j("is":)j"}},
      {D::PostgreSQL, "CREATE TABLE m PARTITION OF p (a DEFAULT 0 NULL) FOR VALUES IN (1)",
       {zero, R"j("nullable":true)j", R"j("constraint_order":["Default","Null"])j"}},
      {D::PostgreSQL,
       "CREATE TABLE m PARTITION OF p (a DEFAULT 0 CONSTRAINT n NOT NULL) FOR VALUES IN (1)",
       {zero, R"j("nullable":false)j", R"j("constraint_order":["Default","NotNull"])j"}},
      // An operator default is read whole.
      {D::PostgreSQL, "CREATE TABLE m PARTITION OF p (a DEFAULT 1 + 2 NOT NULL) FOR VALUES IN (1)",
       {R"j("default":{"add":)j", R"j("nullable":false)j"}},
  });
}

TEST(CreateTableJson, TrailingPropertiesKeepTheirFlags) {
  // with_ is true in both versioning rows, as both are written inside WITH. OFF is told from ON by
  // "on" being null instead of a true literal. The Doris rows keep the partition clause as text
  // with its spacing made regular: "f( a ,2 )" becomes "F(a, 2)", and only the first function's
  // name is upper-cased, since g stays as it is.
  check_json({
      {D::TSQL, "CREATE TABLE t (a INT) WITH (SYSTEM_VERSIONING = OFF)",
       {R"j({"with_system_versioning_property":{"on":null,"this":null,"data_consistency":null,"retention_period":null,"with_":{"boolean":{"value":true}}}})j"}},
      {D::TSQL, "CREATE TABLE t (a INT) WITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = dbo.h))",
       {R"j("on":{"boolean":{"value":true}})j", R"j("with_":{"boolean":{"value":true}})j"}},
      // A comma right before the closing parenthesis of a kept group stays unspaced.
      {D::Doris, "CREATE TABLE t (a INT) PARTITION BY f(a,)", {R"j("sql":"PARTITION BY F(a,)")j"}},
      {D::Doris, "CREATE TABLE t (a INT) PARTITION BY f( a ,2 ), g(b)",
       {R"j("sql":"PARTITION BY F(a, 2), g(b)")j"}},
  });
}

TEST(ClickHouseEngineJson, EngineNameAndOrderBy) {
  // The engine name carries a quoted flag, so "MergeTree" with and without quotes can be told
  // apart after a round trip. With arguments the engine becomes an anonymous function whose name
  // is still an identifier, so the flag survives there too.
  check_json({
      {D::ClickHouse, R"j(CREATE TABLE t (a Int32) ENGINE = "MergeTree" ORDER BY a)j",
       {R"j({"engine_property":{"this":{"identifier":{"name":"MergeTree","quoted":true)j"}},
      {D::ClickHouse, "CREATE TABLE t (a Int32) ENGINE = MergeTree ORDER BY a",
       {R"j({"engine_property":{"this":{"identifier":{"name":"MergeTree","quoted":false)j"}},
      {D::ClickHouse, R"j(CREATE TABLE t (a Int32) ENGINE = "Replicated"('/p') ORDER BY a)j",
       {R"j({"anonymous":{"this":{"identifier":{"name":"Replicated","quoted":true)j"}},
  });
  // ORDER commits to BY. With x in its place the error points past x, character 51, at 52; at the
  // end of input it points past ORDER itself, which ends at 49, so 50. The text after "near"
  // quotes a few tokens around the spot.
  check_failures({
      {D::ClickHouse, "CREATE TABLE t (a Int32) ENGINE = MergeTree ORDER x",
       "Expected By, got Var ('x') near [= MergeTree ORDER x]", 1, 52},
      {D::ClickHouse, "CREATE TABLE t (a Int32) ENGINE = MergeTree ORDER",
       "Expected By, got end of input ('') near [= MergeTree ORDER]", 1, 50},
  });
}

TEST(CreateViewJson, RedshiftBackupAndAutoRefresh) {
  // Closes the array right after the backup entry, so it also pins that AUTO REFRESH adds no
  // second property and lives in a field of its own.
  const std::string_view backup_no = R"j("table_properties":[{"backup_property":{"this":{"var":{"this":"NO"}}}}])j";
  // AUTO REFRESH has three outcomes: NO gives false, yes gives true, and with no value the key is
  // missing from the JSON altogether, while the AS behind it still starts the query. The BACKUP
  // value is upper-cased, so yes is stored as YES.
  check_json({
      {D::Redshift, "CREATE MATERIALIZED VIEW mv BACKUP NO AUTO REFRESH NO AS SELECT 1",
       {backup_no, R"j("auto_refresh":false)j", R"j("query":{"select")j"}},
      {D::Redshift, "CREATE MATERIALIZED VIEW mv BACKUP yes AUTO REFRESH yes AS SELECT 1",
       {R"j({"backup_property":{"this":{"var":{"this":"YES"}}}})j", R"j("auto_refresh":true)j"}},
      {D::Redshift, "CREATE MATERIALIZED VIEW mv AUTO REFRESH NO AS (SELECT 1)",
       {R"j("auto_refresh":false)j"}, {"backup_property"}},
      {D::Redshift, "CREATE MATERIALIZED VIEW mv AUTO REFRESH AS SELECT 1",
       {R"j("query":{"select")j"}, {"auto_refresh"}},
      // A view named backup is no BACKUP clause.
      {D::Redshift, "CREATE VIEW backup AS SELECT 1", {R"j("name":{"name":"backup")j"}, {"backup_property"}},
  });
}

// CSV ends up with a null value and no list. If it took the next word, DELIMITER would become its
// value and '|' would be left without an option name; the same goes for IGNOREHEADER and its 1.
TEST(CopyJson, RedshiftCsvStandsAlone) {
  // FORMAT takes AS for its value and CSV starts the next option; CSV takes no word after it,
  // which would be the next option's name in what dbt and Redshift users write.
  check_json({
      {D::Redshift, "COPY t FROM 's3://b/k' FORMAT AS CSV DELIMITER '|'",
       {R"j({"name":"FORMAT","value":{"column":{"name":{"name":"AS")j",
        R"j({"name":"CSV","value":null,"values":[],"eq":false})j",
        R"j({"name":"DELIMITER","value":{"literal":{"literal_type":"string","value":"|"}})j"}},
      {D::Redshift, "COPY t FROM 's3://b/k' CSV IGNOREHEADER 1",
       {R"j({"name":"CSV","value":null)j", R"j({"name":"IGNOREHEADER","value":{"literal":{"literal_type":"number","value":"1"}})j"}},
  });
}

TEST(IndexKeysJson, ExpressionKeysAreWrittenAsTheirSql) {
  // A key is stored as a column name whatever it was, so an expression is written back to SQL and
  // put there unquoted, as in "a + 1". The sort direction stays out of that text and sets desc. A
  // qualified column keeps only its last part, t.a becoming "a", and a quoted one keeps its flag.
  // The ClickHouse primary key inside a table takes the same path.
  check_json({
      {D::PostgreSQL, "CREATE INDEX i ON t (lower(name))", {R"j("column":{"name":"lower(name)","quoted":false)j"}},
      {D::PostgreSQL, "CREATE INDEX i ON t (a + 1, f(a || 'x') DESC)",
       {R"j("column":{"name":"a + 1")j", R"j("column":{"name":"f(a || 'x')","quoted":false,"trailing_comments":[]},"desc":true)j"}},
      {D::PostgreSQL, "CREATE INDEX i ON t (t.a, \"B\")",
       {R"j("column":{"name":"a","quoted":false)j", R"j("column":{"name":"B","quoted":true)j"}},
      {D::PostgreSQL, "CREATE INDEX i ON t (coalesce(a, 0))", {R"j("column":{"name":"coalesce(a, 0)")j"}},
      {D::ClickHouse, "CREATE TABLE t (a String, PRIMARY KEY (lower(a), a)) ENGINE = MergeTree",
       {R"j({"PrimaryKey":{"name":null,"columns":[{"name":"lower(a)","quoted":false,"trailing_comments":[]},{"name":"a")j"}},
  });
}

TEST(ColumnCollationJson, CollateAfterAColumnsTypeIsTheColumns) {
  const std::string_view collate_c = R"j("constraints":[{"Collate":{"name":"C","quoted":true)j";
  // The type has to stay plain "text" with the collation beside it, and the form depends on the
  // statement: a constraint in CREATE TABLE, a plain string in ALTER COLUMN, an identifier in
  // CREATE TYPE. The lacks fragment "COLLATE" does not clash with the "Collate" key, because the
  // search is case-sensitive; it would match only if the collation had been folded into the type's
  // name.
  check_json({
      {D::PostgreSQL, R"j(CREATE TABLE t (a TEXT COLLATE "C" NOT NULL))j",
       {R"j("data_type":{"data_type":"text"})j", collate_c, R"j("constraint_order":["Collate","NotNull"])j"},
       {"COLLATE"}},
      {D::TSQL, "CREATE TABLE t (a NVARCHAR(10) COLLATE Latin1_General_CI_AS)",
       {R"j({"Collate":{"name":"Latin1_General_CI_AS")j"}},
      {D::PostgreSQL, R"j(ALTER TABLE t ALTER COLUMN a TYPE TEXT COLLATE "C")j",
       {R"j({"SetDataType":{"data_type":{"data_type":"text"},"using":null,"collate":"C"}})j"}},
      {D::PostgreSQL, R"j(ALTER TABLE t ALTER COLUMN a SET DATA TYPE TEXT COLLATE "C" USING a::TEXT)j",
       {R"j("data_type":{"data_type":"text"})j", R"j("collate":"C")j"}},
      {D::PostgreSQL, R"j(CREATE TYPE pair AS (a INT, b TEXT COLLATE "C"))j",
       {R"j("data_type":{"data_type":"text"},"collate":{"name":"C")j"}},
      // In CAST, and for a type nested in the column's, the collation stays with the type.
      {D::PostgreSQL, R"j(SELECT CAST(a AS TEXT COLLATE "C"))j",
       {R"j("to":{"data_type":"custom","name":"TEXT COLLATE \"C\""})j"}},
      // MySQL's collation in quotes has no column form and stays with the type.
      {D::MySQL, "CREATE TABLE t (a VARCHAR(10) COLLATE 'utf8mb4_bin')",
       {R"j("name":"VARCHAR(10) COLLATE 'utf8mb4_bin'")j"}},
  });
}

TEST(DropJson, CascadeRestrictAndDottedSchemas) {
  // For views, indexes and databases these rows pin only that the trailing word is accepted and
  // the statement keeps its own node. DROP SCHEMA also records cascade, and its dotted name is
  // stored as one identifier, "db.s", instead of being split into database and schema.
  check_json({
      {D::PostgreSQL, "DROP VIEW IF EXISTS v CASCADE", {R"j({"drop_view":)j", R"j("if_exists":true)j"}},
      {D::PostgreSQL, "DROP VIEW v RESTRICT", {R"j({"drop_view":)j"}},
      {D::PostgreSQL, "DROP INDEX i CASCADE", {R"j({"drop_index":)j"}},
      {D::PostgreSQL, "DROP INDEX i RESTRICT", {R"j({"drop_index":)j"}},
      {D::PostgreSQL, "DROP DATABASE d CASCADE", {R"j({"drop_database":)j"}},
      {D::PostgreSQL, "DROP DATABASE d RESTRICT", {R"j({"drop_database":)j"}},
      {D::Snowflake, "DROP SCHEMA IF EXISTS db.s CASCADE",
       {R"j({"drop_schema":{"name":{"name":"db.s")j", R"j("cascade":true)j"}},
      {D::PostgreSQL, "DROP SCHEMA a.b RESTRICT", {R"j({"drop_schema":{"name":{"name":"a.b")j"}},
  });
}

}  // namespace
