// Primaries announced by a keyword: Redshift's APPROXIMATE percentiles, and the IF forms (the
// conditional expression everywhere, T-SQL's procedural IF kept as text).
#include <gtest/gtest.h>

#include <string>

#include "tests/sql_parser/json_pin.h"

namespace sql_parser_test {
namespace {

using D = quilm_sql::dialects::DialectType;

TEST(Approximate, PercentilesAreNamedFunctionsOrderedWithinGroup) {
  const PinCase cases[] = {
      {D::Redshift, "SELECT APPROXIMATE PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY x) FROM t",
       "select/expressions/0",
       R"j({"within_group":{"this":{"function":{"name":"APPROXIMATE PERCENTILE_CONT","args":[{"literal":{"literal_type":"number","value":"0.5"}}],"distinct":false,"trailing_comments":[],"use_bracket_syntax":false,"no_parens":false,"quoted":false}},"order_by":[{"this":{"column":{"name":{"name":"x","quoted":false,"trailing_comments":[]},"table":null,"join_mark":false,"trailing_comments":[]}},"desc":false,"nulls_first":null,"explicit_asc":false}]}})j"},
      {D::Redshift, "SELECT approximate percentile_disc(0.9) within group (order by x desc) FROM t",
       "select/expressions/0/within_group/this/function/name", R"j("APPROXIMATE PERCENTILE_DISC")j"},
      {D::Redshift, "SELECT approximate percentile_disc(0.9) within group (order by x desc) FROM t",
       "select/expressions/0/within_group/order_by/0/desc", "true"},
      // Without WITHIN GROUP the function stands alone.
      {D::Redshift, "SELECT APPROXIMATE PERCENTILE_CONT(0.5) FROM t",
       "select/expressions/0/function/name", R"j("APPROXIMATE PERCENTILE_CONT")j"},
      // The distinct count keeps its own form; any other primary leaves the word a name.
      {D::Redshift, "SELECT APPROXIMATE COUNT(DISTINCT x) FROM t",
       "select/expressions/0/approx_distinct/name", R"j("APPROX_DISTINCT")j"},
      {D::Redshift, "SELECT approximate, b FROM t", "select/expressions/0/column/name/name",
       R"j("approximate")j"},
  };
  expect_pins(cases);
}

TEST(Approximate, AnUnfinishedPercentileIsNoApproximateForm) {
  // The word is read again as a name, aliased by the percentile's name, and the call's
  // parenthesis is where the statement fails.
  EXPECT_EQ(statement_json("SELECT APPROXIMATE PERCENTILE_CONT(0.5 FROM t", D::Redshift),
            "error: Parse error at line 1, column 36: Invalid expression / Unexpected token");
  EXPECT_EQ(statement_json("SELECT APPROXIMATE PERCENTILE_CONT(0.5) WITHIN (ORDER BY x)", D::Redshift),
            "error: Parse error at line 1, column 36: Invalid expression / Unexpected token");
  EXPECT_EQ(statement_json("SELECT APPROXIMATE PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER x)", D::Redshift),
            "error: Parse error at line 1, column 36: Invalid expression / Unexpected token");
}

TEST(IfForms, ConditionalExpressionInEveryDialect) {
  const char* kIfFunc =
      R"j({"if_func":{"condition":{"gt":{"left":{"column":{"name":{"name":"x","quoted":false,"trailing_comments":[]},"table":null,"join_mark":false,"trailing_comments":[]}},"right":{"literal":{"literal_type":"number","value":"1"}},"left_comments":[],"operator_comments":[],"trailing_comments":[]}},"true_value":{"literal":{"literal_type":"string","value":"a"}},"false_value":{"literal":{"literal_type":"string","value":"b"}}}})j";
  for (D d : {D::Generic, D::MySQL, D::Snowflake, D::PostgreSQL, D::TSQL, D::ClickHouse}) {
    EXPECT_EQ(json_at("SELECT IF x > 1 THEN 'a' ELSE 'b' END", d, "select/expressions/0"), kIfFunc)
        << static_cast<int>(d);
  }
  const PinCase cases[] = {
      // END is optional; without ELSE there is no false value.
      {D::Generic, "SELECT IF x THEN 1 FROM t", "select/expressions/0/if_func/false_value", "null"},
      {D::Generic, "SELECT IF x THEN 1 END AS y FROM t", "select/expressions/0/alias/alias/name",
       R"j("y")j"},
      // A statement of its own is an expression statement.
      {D::Generic, "IF x > 1 THEN 'a' ELSE 'b' END", "if_func/true_value", R"j({"literal":{"literal_type":"string","value":"a"}})j"},
      // IF( stays a call outside T-SQL, and IF.x a qualified name.
      {D::MySQL, "SELECT IF(a > 1, 'y', 'n') FROM t", "select/expressions/0/if_func/true_value",
       R"j({"literal":{"literal_type":"string","value":"y"}})j"},
      {D::Generic, "SELECT if.x FROM if", "select/expressions/0/column/table/name", R"j("if")j"},
      // Without THEN the condition alone stands and IF leaves no trace.
      {D::Generic, "SELECT IF x > 1", "select/expressions/0",
       R"j({"gt":{"left":{"column":{"name":{"name":"x","quoted":false,"trailing_comments":[]},"table":null,"join_mark":false,"trailing_comments":[]}},"right":{"literal":{"literal_type":"number","value":"1"}},"left_comments":[],"operator_comments":[],"trailing_comments":[]}})j"},
  };
  expect_pins(cases);
}

TEST(IfForms, ValueFailuresNameTheirKeyword) {
  EXPECT_EQ(statement_json("SELECT IF x THEN", D::Generic),
            "error: Parse error at line 1, column 17: Expected expression after THEN");
  EXPECT_EQ(statement_json("SELECT IF x THEN 1 ELSE", D::Generic),
            "error: Parse error at line 1, column 24: Expected expression after ELSE");
}

TEST(IfForms, TsqlProceduralIfIsCommandTextToItsSemicolon) {
  auto commands = [](std::string_view sql) {
    auto r = quilm_sql::dialects::Dialect::get(D::TSQL).parse(sql);
    if (!r) return "error: " + r.error().to_string();
    std::string out;
    for (const auto& s : *r)
      out += (out.empty() ? "" : " | ") + quilm_sql::ast_json::expression_json(s);
    return out;
  };
  EXPECT_EQ(commands("IF (x > 1) PRINT 'a'; SELECT 2"),
            R"j({"command":{"this":"IF x > 1 PRINT 'a'"}} | )j" +
                statement_json("SELECT 2", D::TSQL));
  EXPECT_EQ(commands("IF (@n > (SELECT COUNT(*) FROM t)) BEGIN UPDATE t SET a = 1 END"),
            R"j({"command":{"this":"IF @n > (SELECT COUNT(*) FROM t) BEGIN UPDATE t SET a = 1 END"}})j");
  EXPECT_EQ(commands("IF (1 = 1);"), R"j({"command":{"this":"IF 1 = 1 "}})j");
  EXPECT_EQ(statement_json("IF (x > 1) PRINT 'a'", D::Fabric), R"j({"command":{"this":"IF x > 1 PRINT 'a'"}})j");
  // Elsewhere IF( is the two- or three-argument call.
  EXPECT_EQ(statement_json("IF (x > 1) PRINT 'a'", D::Generic),
            "error: Parse error at line 1, column 17: IF function requires 2 or 3 arguments");
  // The OBJECT_ID idiom is a DROP TABLE IF EXISTS; IS NULL is no idiom and the condition stands.
  const char* idiom = "IF OBJECT_ID('dbo.t', 'U') IS NOT NULL DROP TABLE dbo.t";
  EXPECT_EQ(json_at(idiom, D::TSQL, "drop_table/if_exists"), "true");
  EXPECT_EQ(json_at(idiom, D::TSQL, "drop_table/object_id_args"), R"j("'dbo.t', 'U'")j");
  EXPECT_EQ(json_at(idiom, D::TSQL, "drop_table/names/0/schema/name"), R"j("dbo")j");
  EXPECT_EQ(json_at("IF OBJECT_ID('t') IS NULL", D::TSQL, "is_null/this/function/name"), R"j("OBJECT_ID")j");
}

}  // namespace
}  // namespace sql_parser_test
