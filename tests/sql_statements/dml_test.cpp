// INSERT, UPDATE and DELETE: per family a table of (dialect, SQL, the fields the statement set),
// the failures with their exact messages and places, the statements dbt's materializations run,
// and nesting without brackets.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"
#include "tests/sql_parser/parser_fixture.h"
#include "tests/sql_statements/compact_debug.h"
#include "tests/sql_statements/round_trip.h"
#include "tests/sql_analysis/lineage_shape.h"

namespace sql_statements_test {
namespace {

using quilm_sql::dialects::DialectType;
using D = DialectType;
namespace qe = quilm_sql::expressions;

struct Row {
  D dialect;
  std::string_view sql;
  std::string_view tree;  // compact debug text of the statement
};

std::string compact_tree(std::string_view sql, D dialect) {
  auto r = quilm_sql::dialects::Dialect::get(dialect).parse(sql);
  if (!r) return "error: " + r.error().to_string();
  if (r->size() != 1) return "statements: " + std::to_string(r->size());
  return compact_debug(qe::debug_text((*r)[0]));
}

void check_rows(const Row* rows, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(compact_tree(row.sql, row.dialect), row.tree)
        << quilm_sql::dialects::dialect_name(row.dialect) << ": " << row.sql;
    expect_round_trip(row.sql, row.dialect);
  }
}

#include "tests/sql_statements/dml_rows.inc"

TEST(DmlStatements, InsertTable) { check_rows(kInsertRows, std::size(kInsertRows)); }
TEST(DmlStatements, UpdateTable) { check_rows(kUpdateRows, std::size(kUpdateRows)); }
TEST(DmlStatements, DeleteTable) { check_rows(kDeleteRows, std::size(kDeleteRows)); }
TEST(DmlStatements, RowFormatReader) {
  for (const RowFormatCase& c : kRowFormatCases) {
    sql_parser_test::Parser p = sql_parser_test::parser_for(c.text, D::Hive);
    EXPECT_EQ(compact_debug(qe::debug_text(p.parse_row_format())), c.tree) << c.text;
    EXPECT_EQ(p.at_end() ? std::string_view() : p.peek_text(), c.rest) << c.text;
  }
}

TEST(DmlStatements, FailuresWithTheirPlaces) {
  struct Failure {
    D dialect;
    std::string_view sql;
    std::string_view error;
  };
  const Failure failures[] = {
#include "tests/sql_statements/dml_failures.inc"
  };
  for (const Failure& f : failures) {
    auto r = quilm_sql::dialects::Dialect::get(f.dialect).parse(f.sql);
    EXPECT_EQ(r.ok() ? std::string("no error") : r.error().to_string(), f.error) << f.sql;
  }
}

// The statements dbt's materializations run that are data changes: incremental append and
// delete+insert, the snapshot's closing UPDATE and the seeds' INSERT, in the six main dialects.
TEST(DmlStatements, DbtMaterializationsGiveStatementTrees) {
  struct Statement {
    D dialect;
    std::string_view sql;
    qe::Kind kind;
  };
  const Statement statements[] = {
#include "tests/sql_statements/dml_dbt.inc"
  };
  for (const Statement& s : statements) {
    auto r = quilm_sql::dialects::Dialect::get(s.dialect).parse(s.sql);
    ASSERT_TRUE(r.ok()) << s.sql << "\n" << r.error().to_string();
    ASSERT_EQ(r->size(), 1u) << s.sql;
    EXPECT_EQ((*r)[0].kind(), s.kind)
        << quilm_sql::dialects::dialect_name(s.dialect) << ": " << s.sql << "\n"
        << qe::debug_text((*r)[0]);
  }
}

// What `tovek debug trace-column` traces on an INSERT: the columns of its query, with the CTEs
// written inside the query or before the INSERT.
TEST(DmlStatements, InsertQueriesAreTraced) {
  struct Case {
    D dialect;
    std::string_view sql;
    std::string_view column;
    std::string_view shape;
  };
  const Case cases[] = {
      {D::Generic, "INSERT INTO t (a) SELECT x AS a FROM s", "a", "a<root>[s.x<table:s>]"},
      {D::PostgreSQL, "INSERT INTO t WITH c AS (SELECT y FROM u) SELECT y AS b FROM c", "b", "b<root>[y<cte:c>[u.y<table:u>]]"},
      {D::PostgreSQL, "WITH c AS (SELECT y FROM u) INSERT INTO t SELECT y AS b FROM c", "b", "b<root>[y<cte:c>[u.y<table:u>]]"},
      {D::Snowflake, "INSERT OVERWRITE INTO t SELECT s.k, SUM(s.v) AS total FROM s GROUP BY 1", "total", "total<root>[s.v<table:s>]"},
  };
  for (const Case& c : cases) {
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << c.sql;
    auto traced = quilm_sql::lineage::lineage(std::string(c.column), *tree, c.dialect);
    std::string got = traced ? lineage_test::shape(*traced) : "error: " + traced.error().to_string();
    EXPECT_EQ(got, c.shape) << c.sql;
  }
}

// INSERT INTO t INSERT INTO t ... nests without brackets: past the tree-depth limit the parse
// ends with the depth error, never with a stack overflow.
TEST(DmlStatements, NestedInsertsEndWithTheDepthError) {
  std::string sql;
  for (int i = 0; i < 20000; ++i) sql += "INSERT INTO t ";
  sql += "SELECT 1";
  auto r = quilm_sql::dialects::Dialect::get(D::Generic).parse(sql);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().to_string().find("DEPTH_EXCEEDED"), std::string::npos) << r.error().to_string();
  std::string shallow = "INSERT INTO t INSERT INTO u SELECT 1";
  auto ok = quilm_sql::dialects::Dialect::get(D::Generic).parse(shallow);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)[0].kind(), qe::Kind::Insert);
}

}  // namespace
}  // namespace sql_statements_test
