// The tree's JSON form as `debug parse-sql --format json` prints it: goldens that show each
// tagging style and omission rule, and a check that every parsed case reads back as JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "json/reader.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/ast_json/json_form.h"
#include "tests/cli/run_tovek.h"
#include "tests/sql_parser/parser_fixture.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

// Runs SQL through the parser and checks the JSON written for the tree it yields. The golden tests
// run the tool and compare its whole output, so member order, spacing and omissions all count. The
// read-back tests work in-process and ask only that json::parse accepts the text, once per style.
// One test builds its record by hand instead of parsing. No test leaves state for another, so
// their order is free. The constant below is the JSON of a plain column x, spliced into many of
// the expression goldens.
constexpr std::string_view kX =
    R"({"column":{"name":{"name":"x","quoted":false,"trailing_comments":[]},"table":null,)"
    R"("join_mark":false,"trailing_comments":[]}})";

// The views point at string literals, which live for the whole run, so a row can be copied or
// returned freely. The json member owns its text because some rows are joined at run time. A view
// made from a temporary string would dangle once the table is returned.
struct Golden {
  // The name as the --dialect option takes it, not the enumerator.
  std::string_view dialect;
  std::string_view sql;
  // Held without the final newline; the tests add it when they compare.
  std::string json;
};

std::vector<Golden> goldens() {
  // A string copy is needed because the rows join pieces with +. Adjacent raw literals merge
  // before any + is applied, so in the `x IN (1)` row the sum has three parts: the opening
  // literal, x, and one long tail.
  std::string x(kX);
  // Whether an absent value is null or left out is decided member by member: `x IN (1)` writes
  // "query":null but no "global" at all. INT likewise writes "length":null where VARCHAR(10)
  // writes 10. A new member that is written when absent therefore changes the text of each golden
  // holding that record.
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
      {"generic", "MY_AGG(x) FILTER (WHERE x)",
       R"({"aggregate_function":{"name":"MY_AGG","args":[)" + x + R"(],"distinct":false,"filter":)" +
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
      // A record whose members are all left out is {}.
      {"generic", "RANK()",
       R"j({"rank":{}})j"},
      // An enumeration with data outside Expression, externally tagged: a value with data is an
      // object keyed by its variant name, one without data the bare name.
      {"generic", "SUM(x) OVER (ORDER BY y ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)",
       R"j({"window_function":{"this":{"sum":{"this":{"column":{"name":{"name":"x","quoted":false,")j"
       R"j(trailing_comments":[]},"table":null,"join_mark":false,"trailing_comments":[]}},"distinct)j"
       R"j(":false,"filter":null,"order_by":[],"name":"SUM"}},"over":{"window_name":null,"partition)j"
       R"j(_by":[],"order_by":[{"this":{"column":{"name":{"name":"y","quoted":false,"trailing_comme)j"
       R"j(nts":[]},"table":null,"join_mark":false,"trailing_comments":[]}},"desc":false,"nulls_fir)j"
       R"j(st":null,"explicit_asc":false}],"frame":{"kind":"Rows","start":{"Preceding":{"literal":{)j"
       R"j("literal_type":"number","value":"1"}}},"end":"CurrentRow","exclude":null,"kind_text":"RO)j"
       R"j(WS","start_side_text":"PRECEDING"},"alias":null}}})j"},
  };
}

TEST(JsonForm, ParseSqlGoldens) {
  // The loop keeps the returned vector alive until it ends, so g stays valid in the body.
  for (const Golden& g : goldens()) {
    // The SQL is one element of the argument list, so spaces and quotes in a row such as INTERVAL
    // '1-2' YEAR TO MONTH need no extra quoting here.
    auto r = cli_test::run_tovek(cli_test::RunOptions{.args = {"debug", "parse-sql", std::string(g.sql), "--dialect", std::string(g.dialect),
                  "--format", "json"}});
    // Checked before the output so that a row that fails to parse shows its error text. EXPECT
    // lets the remaining rows run after a failure.
    EXPECT_EQ(r.code, 0) << g.sql << ": " << r.err;
    EXPECT_EQ(r.out, g.json + "\n") << g.sql;
  }
}

// Every case of the parser's tables, in both JSON styles, reads back as a JSON value.
TEST(JsonForm, EveryParsedCaseReadsBack) {
  // These rows carry no expected text; they are picked for variety of shape and for characters
  // JSON must escape. The 'it''s' row puts double quotes, a backslash and the control character 1
  // in a string, and the last row puts a double quote in a name. The quote after \x01 also ends
  // the hex escape, which would swallow a following hex digit.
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
    // ASSERT rather than EXPECT, because the tree is dereferenced below. It leaves the whole test,
    // so rows after a failing one do not run. The error text is built only on failure.
    ASSERT_TRUE(tree.ok()) << sql << ": " << tree.error().to_string();
    for (json::Style style : {json::Style::Compact, json::Style::Indented}) {
      std::string text = quilm_sql::ast_json::expression_json(*tree, style);
      auto back = json::parse(text);
      // Only well-formedness is tested: a misspelled or missing member would still read back, and
      // it takes the goldens to notice that.
      EXPECT_TRUE(back.ok()) << sql << "\n" << text;
    }
  }
}


// Whole queries: every member of Select, the set operations, WITH and joins in declaration
// order, with the query records' own omissions (prewhere, settings, format, ...).
TEST(JsonForm, WholeQueryGoldens) {
  // Literals are cut at a fixed width, often in mid-word, and merge with nothing between them, so
  // a stray space at a cut would become part of the expected text. Some values are derived: a bare
  // JOIN gives "kind":"Inner" with "use_inner_keyword":false, and the offset -60 gives a "neg"
  // around the literal 60. UNION ALL sets "all" to true and leaves "distinct" false. This local
  // array hides the function of the same name.
  const Golden goldens[] = {
      {"generic", "SELECT a AS b FROM t WHERE a > 1",
       R"j({"select":{"expressions":[{"alias":{"this":{"column":{"name":{"name":"a","quoted":false,)j"
       R"j("trailing_comments":[]},"table":null,"join_mark":false,"trailing_comments":[]}},"alias":)j"
       R"j({"name":"b","quoted":false,"trailing_comments":[]},"column_aliases":[],"alias_explicit_a)j"
       R"j(s":true,"pre_alias_comments":[],"trailing_comments":[]}}],"from":{"expressions":[{"table)j"
       R"j(":{"name":{"name":"t","quoted":false,"trailing_comments":[]},"schema":null,"catalog":nul)j"
       R"j(l,"alias":null,"alias_explicit_as":false,"column_aliases":[],"trailing_comments":[],"whe)j"
       R"j(n":null,"only":false,"final_":false,"hints":[]}}]},"joins":[],"lateral_views":[],"where_)j"
       R"j(clause":{"this":{"gt":{"left":{"column":{"name":{"name":"a","quoted":false,"trailing_com)j"
       R"j(ments":[]},"table":null,"join_mark":false,"trailing_comments":[]}},"right":{"literal":{")j"
       R"j(literal_type":"number","value":"1"}},"left_comments":[],"operator_comments":[],"trailing)j"
       R"j(_comments":[]}}},"group_by":null,"having":null,"qualify":null,"order_by":null,"distribut)j"
       R"j(e_by":null,"cluster_by":null,"sort_by":null,"limit":null,"offset":null,"fetch":null,"dis)j"
       R"j(tinct":false,"distinct_on":null,"top":null,"with":null,"sample":null,"windows":null,"hin)j"
       R"j(t":null,"connect":null,"into":null,"locks":[],"leading_comments":[]}})j"},
      {"generic", "SELECT 1 UNION ALL SELECT 2",
       R"j({"union":{"left":{"select":{"expressions":[{"literal":{"literal_type":"number","value":")j"
       R"j(1"}}],"from":null,"joins":[],"lateral_views":[],"where_clause":null,"group_by":null,"hav)j"
       R"j(ing":null,"qualify":null,"order_by":null,"distribute_by":null,"cluster_by":null,"sort_by)j"
       R"j(":null,"limit":null,"offset":null,"fetch":null,"distinct":false,"distinct_on":null,"top")j"
       R"j(:null,"with":null,"sample":null,"windows":null,"hint":null,"connect":null,"into":null,"l)j"
       R"j(ocks":[],"leading_comments":[]}},"right":{"select":{"expressions":[{"literal":{"literal_)j"
       R"j(type":"number","value":"2"}}],"from":null,"joins":[],"lateral_views":[],"where_clause":n)j"
       R"j(ull,"group_by":null,"having":null,"qualify":null,"order_by":null,"distribute_by":null,"c)j"
       R"j(luster_by":null,"sort_by":null,"limit":null,"offset":null,"fetch":null,"distinct":false,)j"
       R"j("distinct_on":null,"top":null,"with":null,"sample":null,"windows":null,"hint":null,"conn)j"
       R"j(ect":null,"into":null,"locks":[],"leading_comments":[]}},"all":true,"distinct":false,"wi)j"
       R"j(th":null,"order_by":null,"limit":null,"offset":null,"by_name":false,"corresponding":fals)j"
       R"j(e,"strict":false}})j"},
      {"generic", "WITH c AS (SELECT 1 AS x) SELECT x FROM c ORDER BY x LIMIT 1",
       R"j({"select":{"expressions":[{"column":{"name":{"name":"x","quoted":false,"trailing_comment)j"
       R"j(s":[]},"table":null,"join_mark":false,"trailing_comments":[]}}],"from":{"expressions":[{)j"
       R"j("table":{"name":{"name":"c","quoted":false,"trailing_comments":[]},"schema":null,"catalo)j"
       R"j(g":null,"alias":null,"alias_explicit_as":false,"column_aliases":[],"trailing_comments":[)j"
       R"j(],"when":null,"only":false,"final_":false,"hints":[]}}]},"joins":[],"lateral_views":[],")j"
       R"j(where_clause":null,"group_by":null,"having":null,"qualify":null,"order_by":{"expressions)j"
       R"j(":[{"this":{"column":{"name":{"name":"x","quoted":false,"trailing_comments":[]},"table":)j"
       R"j(null,"join_mark":false,"trailing_comments":[]}},"desc":false,"nulls_first":null,"explici)j"
       R"j(t_asc":false}]},"distribute_by":null,"cluster_by":null,"sort_by":null,"limit":{"this":{")j"
       R"j(literal":{"literal_type":"number","value":"1"}}},"offset":null,"fetch":null,"distinct":f)j"
       R"j(alse,"distinct_on":null,"top":null,"with":{"ctes":[{"alias":{"name":"c","quoted":false,")j"
       R"j(trailing_comments":[]},"this":{"select":{"expressions":[{"alias":{"this":{"literal":{"li)j"
       R"j(teral_type":"number","value":"1"}},"alias":{"name":"x","quoted":false,"trailing_comments)j"
       R"j(":[]},"column_aliases":[],"alias_explicit_as":true,"pre_alias_comments":[],"trailing_com)j"
       R"j(ments":[]}}],"from":null,"joins":[],"lateral_views":[],"where_clause":null,"group_by":nu)j"
       R"j(ll,"having":null,"qualify":null,"order_by":null,"distribute_by":null,"cluster_by":null,")j"
       R"j(sort_by":null,"limit":null,"offset":null,"fetch":null,"distinct":false,"distinct_on":nul)j"
       R"j(l,"top":null,"with":null,"sample":null,"windows":null,"hint":null,"connect":null,"into":)j"
       R"j(null,"locks":[],"leading_comments":[]}},"columns":[],"materialized":null,"alias_first":t)j"
       R"j(rue}],"recursive":false,"leading_comments":[]},"sample":null,"windows":null,"hint":null,)j"
       R"j("connect":null,"into":null,"locks":[],"leading_comments":[]}})j"},
      {"snowflake", "SELECT * FROM t AT(OFFSET => -60) AS s JOIN u USING (id)",
       R"j({"select":{"expressions":[{"star":{"table":null,"except":null,"replace":null,"rename":nu)j"
       R"j(ll}}],"from":{"expressions":[{"table":{"name":{"name":"t","quoted":false,"trailing_comme)j"
       R"j(nts":[]},"schema":null,"catalog":null,"alias":{"name":"s","quoted":false,"trailing_comme)j"
       R"j(nts":[]},"alias_explicit_as":true,"column_aliases":[],"trailing_comments":[],"when":{"th)j"
       R"j(is":{"identifier":{"name":"AT","quoted":false,"trailing_comments":[]}},"kind":"OFFSET",")j"
       R"j(expression":{"neg":{"this":{"literal":{"literal_type":"number","value":"60"}}}}},"only":)j"
       R"j(false,"final_":false,"hints":[]}}]},"joins":[{"this":{"table":{"name":{"name":"u","quote)j"
       R"j(d":false,"trailing_comments":[]},"schema":null,"catalog":null,"alias":null,"alias_explic)j"
       R"j(it_as":false,"column_aliases":[],"trailing_comments":[],"when":null,"only":false,"final_)j"
       R"j(":false,"hints":[]}},"on":null,"using":[{"name":"id","quoted":false,"trailing_comments":)j"
       R"j([]}],"kind":"Inner","use_inner_keyword":false,"use_outer_keyword":false,"deferred_condit)j"
       R"j(ion":false,"nesting_group":0,"directed":false}],"lateral_views":[],"where_clause":null,")j"
       R"j(group_by":null,"having":null,"qualify":null,"order_by":null,"distribute_by":null,"cluste)j"
       R"j(r_by":null,"sort_by":null,"limit":null,"offset":null,"fetch":null,"distinct":false,"dist)j"
       R"j(inct_on":null,"top":null,"with":null,"sample":null,"windows":null,"hint":null,"connect":)j"
       R"j(null,"into":null,"locks":[],"leading_comments":[]}})j"},
  };
  for (const Golden& g : goldens) {
    // Options not named in the braces keep their defaults, so a row differs from another only in
    // SQL and dialect.
    auto r = cli_test::run_tovek(cli_test::RunOptions{
        .args = {"debug", "parse-sql", std::string(g.sql), "--dialect", std::string(g.dialect),
                 "--format", "json"}});
    EXPECT_EQ(r.code, 0) << g.sql << ": " << r.err;
    EXPECT_EQ(r.out, g.json + "\n") << g.sql;
  }
}

// "Omitted when true" has one member, on a statement the parser keeps as command text for now;
// the writer's rule is shown on the record built by hand. ("Omitted when 0" is carried by no
// member at all.)
TEST(JsonForm, OmittedWhenTrueOnABuiltRecord) {
  // Only the name and the flag are set, and the name stays the same, so a difference between the
  // two texts can come from the flag alone.
  qe::CreateProcedure proc;
  proc.name.name = qe::make_identifier("p");
  // Set explicitly so that the test does not lean on the member's default value.
  proc.has_parens = true;
  const qe::Expression with_parens = qe::Expression::make(qe::Kind::CreateProcedure, proc);
  // The first tree must still hold true after this change, since both texts are written further
  // down.
  proc.has_parens = false;
  const qe::Expression without = qe::Expression::make(qe::Kind::CreateProcedure, proc);
  const std::string a = quilm_sql::ast_json::expression_json(with_parens, json::Style::Compact);
  const std::string b = quilm_sql::ast_json::expression_json(without, json::Style::Compact);
  // The bare key is searched for, so the member fails the test whatever value it is written with.
  EXPECT_EQ(a.find("has_parens"), std::string::npos) << a;
  // This guards against a writer that drops the member in both cases. The pattern has no space
  // after the colon, which matches the compact style only.
  EXPECT_NE(b.find("\"has_parens\":false"), std::string::npos) << b;
}

// Every statement of the corpus that parses writes JSON that reads back, in both styles.
TEST(JsonForm, EveryCorpusStatementReadsBack) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(TOVEK_CORPUS_DIR) / "sql";
  // Without the corpus the test is skipped, not failed. GTEST_SKIP returns from the test here,
  // before the directory iterator could throw on a missing path.
  if (!fs::exists(root)) GTEST_SKIP() << "corpus not found at " << root;
  std::size_t checked = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    // Iterating over a plain file as a directory would throw.
    if (!dir.is_directory()) continue;
    // The directory name selects the dialect for all files in it; a name that is no dialect is
    // passed over without a failure.
    auto dialect = quilm_sql::dialects::dialect_from_name(dir.path().filename().string());
    if (!dialect) continue;
    for (const auto& file : fs::directory_iterator(dir.path())) {
      // The extension includes its dot and is compared exactly, so "a.SQL" is passed over.
      if (file.path().extension() != ".sql") continue;
      // Binary mode hands the parser the file's bytes unchanged, with no line-ending translation.
      std::ifstream in(file.path(), std::ios::binary);
      std::ostringstream text;
      // For an empty file this sets the stream's fail bit, yet str() still returns an empty
      // string, so no special case is needed.
      text << in.rdbuf();
      auto trees = quilm_sql::dialects::Dialect::get(*dialect).parse(text.str());
      // The result stands for the whole file: on an error none of its statements is checked. The
      // test judges the writing of trees, not whether the input parses.
      if (!trees) continue;
      for (const qe::Expression& tree : *trees) {
        for (json::Style style : {json::Style::Compact, json::Style::Indented}) {
          const std::string out = quilm_sql::ast_json::expression_json(tree, style);
          EXPECT_TRUE(json::parse(out).ok()) << file.path();
        }
        // Counts trees, not texts: a file of three statements adds 3, though six texts were read
        // back.
        ++checked;
      }
    }
  }
  // Without this the test would pass having checked nothing, for instance if no directory name
  // matched a dialect or no file parsed.
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace sql_parser_test
