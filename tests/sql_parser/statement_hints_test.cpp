// Optimizer hints: one written before the statement keyword becomes the statement's first leading
// comment, one written right after SELECT is the query's hint, as INSERT, UPDATE and DELETE keep
// theirs.
#include <gtest/gtest.h>

#include "quilm_sql/ast_json/json_read.h"
#include "tests/sql_parser/json_pin.h"

namespace sql_parser_test {
namespace {

using D = quilm_sql::dialects::DialectType;

TEST(LeadingHint, GoesFirstInTheLeadingCommentsOfTheStatementsThatTakeHints) {
  const PinCase cases[] = {
      {D::Oracle, "/*+ INDEX(t i) */ SELECT a FROM t", "select/leading_comments",
       R"j(["/* + INDEX(t i) */"])j"},
      {D::Oracle, "/*+   APPEND  */ INSERT INTO t VALUES (1)", "insert/leading_comments",
       R"j(["/* + APPEND */"])j"},
      {D::Oracle, "/*+ FULL(t) */ UPDATE t SET a = 1", "update/leading_comments",
       R"j(["/* + FULL(t) */"])j"},
      {D::Oracle, "/*+ FULL(t) */ DELETE FROM t WHERE a = 1", "delete/leading_comments",
       R"j(["/* + FULL(t) */"])j"},
      {D::Oracle, "/*+ PARALLEL(4) */ CREATE TABLE t (a INT)", "create_table/leading_comments",
       R"j(["/* + PARALLEL(4) */"])j"},
      // A comment on its own line between the hint and the keyword stays, after the hint.
      {D::Oracle, "/*+ H */\n/* why */ SELECT 1", "select/leading_comments",
       R"j(["/* + H */","/* why */"])j"},
      {D::MySQL, "/*+ MAX_EXECUTION_TIME(10) */ SELECT 1", "select/leading_comments",
       R"j(["/* + MAX_EXECUTION_TIME(10) */"])j"},
      // The hint inside the statement is not the leading one.
      {D::Oracle, "SELECT /*+ FULL(t) */ a FROM t", "select/leading_comments", "[]"},
  };
  expect_pins(cases);
}

TEST(LeadingHint, IsDroppedBeforeOtherStatementsAndFailsWithTheStatement) {
  EXPECT_EQ(statement_json("/*+ INDEX(t i) */ DROP TABLE t", D::Oracle),
            statement_json("DROP TABLE t", D::Oracle));
  EXPECT_EQ(statement_json("/*+ H */ SELECT 1 UNION SELECT 2", D::Oracle),
            statement_json("SELECT 1 UNION SELECT 2", D::Oracle));
  EXPECT_EQ(statement_json("/*+ H */", D::Oracle),
            "error: Parse error at line 1, column 9: Unexpected end of input");
  EXPECT_EQ(statement_json("/*+ H */ SELECT FROM", D::Oracle),
            "error: Parse error at line 1, column 21: Expected table name or subquery, got From");
}

TEST(SelectHint, IsKeptAsTheQueryHint) {
  const PinCase cases[] = {
      {D::MySQL, "SELECT /*+ NO_MERGE */ a FROM t", "select/hint",
       R"j({"expressions":[{"Raw":"NO_MERGE"}]})j"},
      {D::MySQL, "SELECT /*+ BKA(t1) NO_BKA(t2) */ DISTINCT a FROM t1", "select/hint",
       R"j({"expressions":[{"Raw":"BKA(t1) NO_BKA(t2)"}]})j"},
      {D::MySQL, "SELECT /*+ BKA(t1) */ DISTINCT a FROM t1", "select/distinct", "true"},
      {D::Oracle, "SELECT /*+ FULL(t) */ * FROM t", "select/hint",
       R"j({"expressions":[{"Raw":"FULL(t)"}]})j"},
      {D::MySQL, "SELECT a FROM t", "select/hint", "null"},
      // Written in a subquery, the hint stays with the inner query.
      {D::MySQL, "SELECT * FROM (SELECT /*+ NO_MERGE */ a FROM t) AS s", "select/hint", "null"},
      // INSERT ... SELECT keeps both hints apart.
      {D::MySQL, "INSERT /*+ SET_VAR(x=1) */ INTO t SELECT /*+ NO_MERGE */ a FROM u", "insert/hint",
       R"j({"expressions":[{"Raw":"SET_VAR(x=1)"}]})j"},
      {D::MySQL, "INSERT /*+ SET_VAR(x=1) */ INTO t SELECT /*+ NO_MERGE */ a FROM u",
       "insert/query/select/hint", R"j({"expressions":[{"Raw":"NO_MERGE"}]})j"},
  };
  expect_pins(cases);
}


// The kept hints survive the JSON form: it reads back to the same tree.
TEST(Hints, JsonFormReadsBackToTheSameTree) {
  const std::pair<D, std::string_view> cases[] = {
      {D::MySQL, "SELECT /*+ NO_MERGE */ a FROM t"},
      {D::Oracle, "/*+ INDEX(t i) */ SELECT a FROM t"},
      {D::Oracle, "/*+ APPEND */ INSERT /*+ PARALLEL */ INTO t SELECT /*+ FULL(u) */ * FROM u"},
  };
  for (const auto& [dialect, sql] : cases) {
    auto tree = quilm_sql::parse_one(sql, dialect);
    ASSERT_TRUE(tree.ok()) << sql;
    auto back = quilm_sql::ast_json::read_expression_json(quilm_sql::ast_json::expression_json(*tree));
    ASSERT_TRUE(back.ok()) << sql;
    EXPECT_TRUE(*back == *tree) << sql;
  }
}

}  // namespace
}  // namespace sql_parser_test
