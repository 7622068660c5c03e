// Places that read one string literal take every string kind the literal reader knows (T-SQL's
// N'...' among them); TiDB executable comments are trimmed of any Unicode white space; a
// parenthesised ClickHouse EXPLAIN is command text closed by its own parenthesis.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/sql_parser/json_pin.h"
#include "tests/sql_parser/parser_fixture.h"

namespace sql_parser_test {
namespace {

using D = quilm_sql::dialects::DialectType;

TEST(StringArguments, NationalStringsWhereAStringIsRead) {
  const PinCase cases[] = {
      {D::TSQL, "SELECT a FROM t FOR JSON PATH, ROOT(N'Suppliers')", "select/for_json/1",
       R"j({"query_option":{"this":{"var":{"this":"ROOT"}},"expression":{"literal":{"literal_type":"national_string","value":"Suppliers"}}}})j"},
      {D::TSQL, "SELECT a FROM t FOR JSON PATH, ROOT('Suppliers')", "select/for_json/1/query_option/expression",
       R"j({"literal":{"literal_type":"string","value":"Suppliers"}})j"},
      {D::TSQL, "SELECT a FROM t FOR XML RAW(N'row'), ROOT(N'rows')", "select/for_xml/0/query_option/expression",
       R"j({"literal":{"literal_type":"national_string","value":"row"}})j"},
      {D::TSQL, "SELECT * FROM OPENJSON(@j) WITH (name nvarchar(100) N'strict $.SupplierName')",
       "select/from/expressions/0/open_j_s_o_n/expressions/0/open_j_s_o_n_column_def/path",
       R"j({"literal":{"literal_type":"national_string","value":"strict $.SupplierName"}})j"},
      {D::TSQL, "SELECT * FROM OPENJSON(@j, N'$.items') WITH (id INT '$.id', doc NVARCHAR(MAX) N'$.doc' AS JSON)",
       "select/from/expressions/0/open_j_s_o_n/path", R"j({"literal":{"literal_type":"national_string","value":"$.items"}})j"},
  };
  expect_pins(cases);
  // Anything but a string before `)` is still refused where the expectation stands.
  EXPECT_EQ(statement_json("SELECT a FROM t FOR JSON PATH, ROOT(x)", D::TSQL),
            "error: Parse error at line 1, column 38: Expected RParen, got Var ('x') near [, ROOT(x)]");
}

TEST(TidbExecutableComments, UnicodeWhiteSpaceAroundTheOption) {
  using Ctx = Parser::TidbOptionContext;
  struct Case {
    std::string_view comment;
    Ctx context;
    std::string_view expected;  // "-" for none
  };
  const Case cases[] = {
      {"/*T!\u00a0SHARD_ROW_ID_BITS=4\u00a0*/", Ctx::Table, "SHARD_ROW_ID_BITS=4"},
      {"/*\u2003T! PRE_SPLIT_REGIONS=2\u2003*/", Ctx::Table, "PRE_SPLIT_REGIONS=2"},
      {"/*\u3000T![ttl]\u3000TTL=c + INTERVAL 1 DAY\u00a0 */", Ctx::Table, "TTL=c + INTERVAL 1 DAY"},
      {"/*T![auto_rand]\u2003AUTO_RANDOM(5)\u2003*/", Ctx::Column, "AUTO_RANDOM(5)"},
      {"/*T!\u00a0FORCE\n*/", Ctx::Alter, "FORCE"},
      // White space never makes a marker or a feature name.
      {"/*\u00a0t! SHARD_ROW_ID_BITS=4 */", Ctx::Table, "-"},
      {"/*T![\u00a0ttl] TTL=c + INTERVAL 1 DAY */", Ctx::Table, "-"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = Parser::parse_tidb_comment_options(c.comment, c.context);
    EXPECT_EQ(got ? *got : std::string("-"), c.expected) << c.comment;
  }
  // Read in place, the option is the table's and leaves no comment behind.
  EXPECT_EQ(statement_json("CREATE TABLE t (a INT) /*T!\u00a0SHARD_ROW_ID_BITS=4\u2003*/", D::TiDB),
            statement_json("CREATE TABLE t (a INT) /*T! SHARD_ROW_ID_BITS=4 */", D::TiDB));
}

TEST(ClickHouseParenthesisedExplain, IsCommandTextInsideItsParentheses) {
  EXPECT_EQ(statement_json("(EXPLAIN SELECT (1))", D::ClickHouse),
            R"j({"command":{"this":"EXPLAIN SELECT (1)"}})j");
  EXPECT_EQ(statement_json("( EXPLAIN AST SELECT 1 ) ; ", D::ClickHouse),
            R"j({"command":{"this":"EXPLAIN AST SELECT 1"}})j");
  // A parenthesis left open fails where the statement ends; at the very end of the text the
  // missing `)` is supplied, as for every ClickHouse parenthesis.
  auto statements = [](std::string_view sql) {
    auto r = quilm_sql::dialects::Dialect::get(D::ClickHouse).parse(sql);
    return r ? std::to_string(r->size()) + " statements" : "error: " + r.error().to_string();
  };
  EXPECT_EQ(statements("(EXPLAIN SELECT 1; SELECT 2"),
            "error: Parse error at line 1, column 19: Expected RParen, got Semicolon (';') near "
            "[EXPLAIN SELECT 1; SELECT 2]");
  EXPECT_EQ(statements("(EXPLAIN SELECT (1); SELECT 2"),
            "error: Parse error at line 1, column 21: Expected RParen, got Semicolon (';') near "
            "[(1); SELECT 2]");
  EXPECT_EQ(statements("(EXPLAIN SELECT (1)); SELECT 2"), "2 statements");
  EXPECT_EQ(statement_json("(EXPLAIN SELECT 1", D::ClickHouse),
            R"j({"command":{"this":"EXPLAIN SELECT 1"}})j");
}

}  // namespace
}  // namespace sql_parser_test
