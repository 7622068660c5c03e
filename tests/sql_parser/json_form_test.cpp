// The tree's JSON form as `debug parse-sql --format json` prints it: goldens that show each
// tagging style and omission rule, and a check that every parsed case reads back as JSON.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "quilm_sql/ast_json/json_form.h"
#include "tests/cli/run_tovek.h"
#include "tests/sql_parser/parser_fixture.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

constexpr std::string_view kX =
    R"({"column":{"name":{"name":"x","quoted":false,"trailing_comments":[]},"table":null,)"
    R"("join_mark":false,"trailing_comments":[]}})";

struct Golden {
  std::string_view dialect;
  std::string_view sql;
  std::string json;
};

std::vector<Golden> goldens() {
  std::string x(kX);
  return {
      // Adjacent tagging (Literal): tag, then content; Column's span left out when absent.
      {"generic", "1", R"({"literal":{"literal_type":"number","value":"1"}})"},
      {"generic", "DATE '2020-01-01'", R"({"literal":{"literal_type":"date","value":"2020-01-01"}})"},
      // A payload-free node is null; a plain enumeration is its variant name.
      {"generic", "NULL", R"({"null":null})"},
      {"generic", "f(a => 1)",
       R"({"function":{"name":"f","args":[{"named_argument":{"name":{"name":"a","quoted":false,)"
       R"("trailing_comments":[]},"value":{"literal":{"literal_type":"number","value":"1"}},)"
       R"("separator":"DArrow"}}],"distinct":false,"trailing_comments":[],)"
       R"("use_bracket_syntax":false,"no_parens":false,"quoted":false}})"},
      // Internal tagging (DataType, IntervalUnitSpec): the tag first, then the variant's members.
      {"generic", "x::VARCHAR(10)",
       R"({"cast":{"this":)" + x +
           R"(,"to":{"data_type":"var_char","length":10},"trailing_comments":[],)"
           R"("double_colon_syntax":true}})"},
      {"generic", "x::ARRAY<INT>",
       R"({"cast":{"this":)" + x +
           R"(,"to":{"data_type":"array","element_type":{"data_type":"int","length":null}},)"
           R"("trailing_comments":[],"double_colon_syntax":true}})"},
      {"generic", "INTERVAL '1' DAY",
       R"({"interval":{"this":{"literal":{"literal_type":"string","value":"1"}},)"
       R"("unit":{"type":"simple","unit":"Day","use_plural":false}}})"},
      {"generic", "INTERVAL '1-2' YEAR TO MONTH",
       R"({"interval":{"this":{"literal":{"literal_type":"string","value":"1-2"}},)"
       R"("unit":{"type":"span","this":"Year","expression":"Month"}}})"},
      // Snake-case plain enumerations inside the Oracle data type.
      {"oracle", "x::VARCHAR2(10 CHAR)",
       R"({"cast":{"this":)" + x +
           R"(,"to":{"data_type":"oracle","oracle_type":{"oracle_data_type":"character",)"
           R"("kind":"var_char","length":10,"semantics":"char"}},"trailing_comments":[],)"
           R"("double_colon_syntax":true}})"},
      // Omissions: a false flag (In.global, In.is_field), an empty list (order_by) and absent
      // options (limit, ignore_nulls).
      {"generic", "x IN (1)",
       R"({"in":{"this":)" + x +
           R"(,"expressions":[{"literal":{"literal_type":"number","value":"1"}}],)"
           R"("query":null,"not":false}})"},
      {"generic", "f(x) FILTER (WHERE x)",
       R"({"aggregate_function":{"name":"f","args":[)" + x + R"(],"distinct":false,"filter":)" +
           x + R"(}})"},
      // An absent alias keyword is left out; a present one written.
      {"clickhouse", "f(x AS y)",
       R"({"function":{"name":"f","args":[{"alias":{"this":)" + x +
           R"(,"alias":{"name":"y","quoted":false,"trailing_comments":[]},"column_aliases":[],)"
           R"("alias_explicit_as":false,"pre_alias_comments":[],"trailing_comments":[]}}],)"
           R"("distinct":false,"trailing_comments":[],"use_bracket_syntax":false,)"
           R"("no_parens":false,"quoted":false}})"},
      {"generic", "x AS y",
       R"({"alias":{"this":)" + x +
           R"(,"alias":{"name":"y","quoted":false,"trailing_comments":[]},"column_aliases":[],)"
           R"("alias_explicit_as":true,"alias_keyword":"AS","pre_alias_comments":[],)"
           R"("trailing_comments":[]}})"},
  };
}

TEST(JsonForm, ParseSqlGoldens) {
  for (const Golden& g : goldens()) {
    auto r = cli_test::run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql", std::string(g.sql), "--dialect", std::string(g.dialect),
                  "--format", "json"}});
    EXPECT_EQ(r.code, 0) << g.sql << ": " << r.err;
    EXPECT_EQ(r.out, g.json + "\n") << g.sql;
  }
}

// Every case of the parser's tables, in both JSON styles, reads back as a JSON value.
TEST(JsonForm, EveryParsedCaseReadsBack) {
  const std::pair<D, std::string_view> cases[] = {
      {D::Generic, "a + 1 * 2"},          {D::Generic, "orders.amount"},
      {D::Oracle, "a.id(+)"},             {D::Oracle, "ROWNUM"},
      {D::Generic, "db.fn(1, 2)"},        {D::BigQuery, "SAFE.SUBSTR(s, 1)"},
      {D::ClickHouse, "tup.1"},           {D::ClickHouse, "t.* APPLY(toString)"},
      {D::Generic, "t.*"},                {D::Generic, "GETDATE"},
      {D::Generic, "x -> x + 1"},         {D::Generic, "MY_UDF(DISTINCT a)"},
      {D::Generic, "MY_UDF(a) IGNORE NULLS"},
      {D::Generic, "MY_UDF(a) FILTER (WHERE y)"},
      {D::Generic, "f(*)"},               {D::Generic, "f(x INT -> x + 1)"},
      {D::Generic, "f(TABLE orders)"},    {D::Generic, "f(1 /* one */, 2)"},
      {D::TSQL, "DATEADD(day, 1, d)"},    {D::BigQuery, "DATE_TRUNC(d, WEEK(MONDAY))"},
      {D::ClickHouse, "SHOW TABLES"},     {D::Snowflake, "UNDROP TABLE db.t"},
      {D::Teradata, "DATABASE sales"},    {D::Generic, "CALL p('a', 1)"},
      {D::Generic, "'it''s \"q\" \\ \x01'"}, {D::Generic, "x AS (a, b)"},
      {D::Generic, "\"weird \"\" name\""},
  };
  for (const auto& [dialect, sql] : cases) {
    auto tree = quilm_sql::parse_one(sql, dialect);
    ASSERT_TRUE(tree.ok()) << sql << ": " << tree.error().to_string();
    for (json::Style style : {json::Style::Compact, json::Style::Indented}) {
      std::string text = quilm_sql::ast_json::expression_json(*tree, style);
      auto back = json::parse(text);
      EXPECT_TRUE(back.ok()) << sql << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace sql_parser_test
