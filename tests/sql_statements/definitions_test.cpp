// CREATE / DROP / REPLACE prologue, CREATE VIEW, the DROP statements and ALTER: per family a
// table of (dialect, SQL, the fields that matter) and a table of failures with their message
// and place.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/dialects/dialect.h"

namespace {

using D = quilm_sql::dialects::DialectType;
namespace qe = quilm_sql::expressions;

struct Row {
  D dialect;
  std::string_view sql;
  // The debug text starts with this (the node kind) and holds every one of `fields`.
  std::string_view kind;
  std::vector<std::string_view> fields;
};

struct Failure {
  D dialect;
  std::string_view sql;
  std::string_view message;
  std::size_t line;
  std::size_t column;
};

std::string debug_of(D dialect, std::string_view sql) {
  auto r = quilm_sql::parse_one(sql, dialect);
  if (!r) return "error: " + r.error().to_string();
  return qe::debug_text(*r);
}

void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    std::string got = debug_of(row.dialect, row.sql);
    SCOPED_TRACE(std::string(row.sql));
    EXPECT_EQ(got.substr(0, row.kind.size()), row.kind) << got;
    for (std::string_view field : row.fields)
      EXPECT_NE(got.find(field), std::string::npos) << "missing " << field << " in " << got;
  }
}

void check_failures(const std::vector<Failure>& failures) {
  for (const Failure& f : failures) {
    SCOPED_TRACE(std::string(f.sql));
    auto r = quilm_sql::parse_one(f.sql, f.dialect);
    ASSERT_FALSE(r.ok()) << qe::debug_text(*r);
    EXPECT_EQ(r.error().message(), f.message);
    const auto* place = r.error().located();
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->line, f.line);
    EXPECT_EQ(place->column, f.column);
  }
}

}  // namespace

namespace {

TEST(CreatePrologue, FlagsAndObjectChoice) {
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
      // Readers still to come keep the statement as command text from CREATE.
      {D::Generic, "CREATE TABLE t (a INT)", "CreateTable(", {"columns: [ColumnDef {"}},
      {D::ClickHouse, "CREATE USER u IDENTIFIED BY 'p'", "Command(",
       {"this: \"CREATE USER u IDENTIFIED BY 'p'\""}},
  });
}

TEST(CreatePrologue, RawTextStopsAtTheSeparator) {
  auto r = quilm_sql::dialects::Dialect::get(D::Generic).parse("CREATE WIDGET w; SELECT 1");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(qe::debug_text((*r)[0]), "Raw(Raw { sql: \"CREATE WIDGET w\" })");
  EXPECT_TRUE((*r)[1].is(qe::Kind::Select));
}

TEST(CreatePrologue, DropAndReplaceForms) {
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

TEST(CreatePrologue, Failures) {
  check_failures({
      {D::Generic, "DROP WIDGET w",
       "Expected TABLE, VIEW, INDEX, SCHEMA, DATABASE, FUNCTION, PROCEDURE, SEQUENCE, TRIGGER, "
       "TYPE, or NAMESPACE after DROP, got Var",
       1, 11},
      {D::Generic, "DROP",
       "Expected TABLE, VIEW, INDEX, SCHEMA, DATABASE, FUNCTION, PROCEDURE, SEQUENCE, TRIGGER, "
       "TYPE, or NAMESPACE after DROP, got Drop",
       1, 5},
      {D::Generic, "CREATE SYNONYM s TO t", "Expected For, got To ('TO') near [CREATE SYNONYM s TO t]", 1, 20},
  });
}

}  // namespace
