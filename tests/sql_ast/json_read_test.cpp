// The reader of the tree's JSON form: every node kind and every variant, filled with values that
// differ from the defaults the writer leaves out, reads back equal and writes again the same
// bytes; parsed trees of each tagging style and omission rule do too; a deep tree reads on a
// small stack; malformed documents fail with located messages.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/ast_json/json_read.h"
#include "quilm_sql/dialects/dialect.h"
#include "tests/sql_ast/tree_values.h"
#include "tests/support/small_stack.h"

namespace sql_ast_test {
namespace {

namespace qe = quilm_sql::expressions;
namespace reflect = qe::reflect;
namespace aj = quilm_sql::ast_json;
using qe::Expression;
using qe::Kind;

// The empty text when `node` writes, reads back equal and writes the same bytes again.
std::string round_trip_fault(const Expression& node, json::Style style = json::Style::Compact) {
  const std::string text = aj::expression_json(node, style);
  auto back = aj::read_expression_json(text);
  if (!back.ok()) return "does not read back: " + back.error().text() + "\n" + text;
  if (!(*back == node)) return "reads back to another tree:\n" + text + "\n" + aj::expression_json(*back);
  const std::string again = aj::expression_json(*back, style);
  if (again != text) return "writes other bytes after reading:\n" + text + "\n" + again;
  return "";
}

TEST(JsonRead, EveryKindReadsBackWithDefaultAndFilledPayloads) {
  for (std::size_t i = 0; i < qe::kKindCount; ++i) {
    const auto kind = static_cast<Kind>(i);
    SCOPED_TRACE(std::string(qe::kind_name(kind)));
    EXPECT_EQ(round_trip_fault(Expression(kind)), "");
    EXPECT_EQ(round_trip_fault(filled_node(kind, false)), "");
    EXPECT_EQ(round_trip_fault(filled_node(kind, true)), "");
  }
}

TEST(JsonRead, IndentedFormReadsBackToo) {
  for (Kind kind : {Kind::Select, Kind::CreateTable, Kind::Cast, Kind::Merge}) {
    SCOPED_TRACE(std::string(qe::kind_name(kind)));
    EXPECT_EQ(round_trip_fault(filled_node(kind, false), json::Style::Indented), "");
  }
}

// Every variant of every tagged enumeration (check_every_variant, tree_values.h), and every
// value of the plain ones, as values.
template <class E>
void check_every_value() {
  for (std::size_t i = 0; i < std::size(reflect::Plain<E>::names); ++i) {
    const auto value = static_cast<E>(i);
    const std::string text = aj::value_json(value);
    auto back = aj::read_value_json<E>(text);
    ASSERT_TRUE(back.ok()) << back.error().text() << "\n" << text;
    EXPECT_EQ(*back, value) << text;
  }
}

TEST(JsonRead, EveryVariantOfEveryEnumerationReadsBack) {
  using namespace qe;
#define QS_CHECK_TAGGED(E, attrs) \
  {                               \
    SCOPED_TRACE(#E);             \
    check_every_variant<E>();     \
  }
  QS_TAGGED_ENUMS(QS_CHECK_TAGGED)
#undef QS_CHECK_TAGGED
#define QS_CHECK_PLAIN(E, attrs) \
  {                              \
    SCOPED_TRACE(#E);            \
    check_every_value<E>();      \
  }
  QS_PLAIN_ENUMS(QS_CHECK_PLAIN)
#undef QS_CHECK_PLAIN
}

// ---- What the writer leaves out ---------------------------------------------------------------

// Each omission rule and tagging style on parsed trees, the members left out coming back as the
// values they were left out for.
TEST(JsonRead, ParsedTreesOfEachFormReadBack) {
  struct Case {
    quilm_sql::dialects::DialectType dialect;
    std::string_view sql;
  };
  using D = quilm_sql::dialects::DialectType;
  const Case cases[] = {
      {D::Generic, "SELECT 1, 'a''b', DATE '2020-01-01', NULL, TRUE"},
      {D::Generic, "SELECT f(a => 1), x::VARCHAR(10), x::ARRAY<INT>, CAST(y AS STRUCT<a INT>)"},
      {D::Generic, "SELECT INTERVAL '1' DAY, INTERVAL '1-2' YEAR TO MONTH"},
      {D::Oracle, "SELECT CAST(x AS VARCHAR2(10 CHAR)), CAST(y AS TIMESTAMP WITH TIME ZONE) FROM dual"},
      {D::Generic, "SELECT x IN (1), MY_AGG(x) FILTER (WHERE x) /* c */ FROM t -- d\n"},
      {D::ClickHouse, "SELECT f(x AS y) FROM t FINAL SETTINGS max_threads = 1"},
      {D::Snowflake, "SELECT a:b.c::INT, $1 FROM @stage (FILE_FORMAT => 'f') QUALIFY ROW_NUMBER() OVER "
                     "(PARTITION BY a ORDER BY b DESC NULLS LAST) = 1"},
      {D::BigQuery, "SELECT * EXCEPT (a) REPLACE (b AS c) FROM `p.d.t` WHERE _PARTITIONTIME > x"},
      {D::PostgreSQL, "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r "
                    "ORDER BY n LIMIT 3 OFFSET 1"},
      {D::TSQL, "SELECT TOP 10 PERCENT a FROM t WITH (NOLOCK) CROSS APPLY f(t.x) AS g"},
      {D::DuckDB, "SELECT {'a': 1}, [1, 2][1], list_transform(l, x -> x + 1) FROM t"},
      {D::Spark, "SELECT a FROM t LATERAL VIEW EXPLODE(xs) e AS x DISTRIBUTE BY a SORT BY a"},
      {D::Generic, "PIVOT t ON a USING SUM(b)"},
      {D::Generic, "CREATE TABLE t (a INT)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql));
    auto parsed = quilm_sql::dialects::Dialect::get(c.dialect).parse(c.sql);
    ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
    for (const Expression& statement : *parsed) {
      EXPECT_EQ(round_trip_fault(statement), "");
      EXPECT_EQ(round_trip_fault(statement, json::Style::Indented), "");
    }
  }
}

// A member left out when true (CreateProcedure.has_parens) and one left out when false read back
// as what they were.
TEST(JsonRead, MembersLeftOutComeBackAsTheirValues) {
  Expression node(Kind::CreateProcedure);
  auto& r = node.as<qe::CreateProcedure>();
  r.has_parens = true;
  r.or_alter = false;
  const std::string text = aj::expression_json(node);
  EXPECT_EQ(text.find("has_parens"), std::string::npos) << text;
  EXPECT_EQ(text.find("or_alter"), std::string::npos) << text;
  auto back = aj::read_expression_json(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_TRUE(back->as<qe::CreateProcedure>().has_parens);
  EXPECT_FALSE(back->as<qe::CreateProcedure>().or_alter);
}

// A nested optional keeps its three states: absent, present but empty, present with a value.
TEST(JsonRead, NestedOptionalKeepsItsThreeStates) {
  for (int state = 0; state < 3; ++state) {
    Expression node(Kind::AlterSequence);
    auto& r = node.as<qe::AlterSequence>();
    if (state >= 1) r.restart.emplace();
    if (state == 2) r.restart->emplace(5);
    SCOPED_TRACE(state);
    EXPECT_EQ(round_trip_fault(node), "");
  }
}

TEST(JsonRead, TaggedFormReadsBack) {
  const Expression node = filled_node(Kind::Select, false);
  std::string text;
  json::Writer w(text, json::Style::Compact);
  ASSERT_TRUE(aj::write_expression_json_tagged(node, "dialect", "duckdb", w));
  json::Reader r(text, json::ReadOptions{0});
  std::string tag;
  Expression back;
  ASSERT_TRUE(aj::read_expression_json_tagged(r, "dialect", tag, back)) << r.error().text();
  EXPECT_TRUE(r.finish());
  EXPECT_EQ(tag, "duckdb");
  EXPECT_TRUE(back == node);
}

// ---- Depth ------------------------------------------------------------------------------------

struct DeepJob {
  const std::string* text;
  bool ok = false;
  Expression tree;
};

TEST(JsonRead, HundredThousandTermOrChainReadsOnASmallStack) {
  Expression chain = Expression::column("a0");
  for (int i = 1; i < 100000; ++i) {
    qe::BinaryOp op;
    op.left = std::move(chain);
    op.right = Expression::column("a" + std::to_string(i));
    chain = Expression::make(Kind::Or, std::move(op));
  }
  const std::string text = aj::expression_json(chain);
  DeepJob job{&text};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_support::scaled_stack(256 * 1024));
  pthread_t thread;
  auto run = [](void* p) -> void* {
    auto* j = static_cast<DeepJob*>(p);
    auto back = aj::read_expression_json(*j->text);
    j->ok = back.ok();
    if (back.ok()) j->tree = std::move(*back);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(job.ok);
  EXPECT_TRUE(job.tree == chain);
}

// ---- Errors -----------------------------------------------------------------------------------

TEST(JsonRead, MalformedDocumentsFailWithLocatedMessages) {
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"colum":null})", "unknown node kind `colum` at line 1 column 9"},
      {R"({})", "a node object holds its kind, found none at line 1 column 2"},
      {R"({"null":null,"null":null})",
       "a node object holds one member, found `null` after it at line 1 column 20"},
      {R"({"literal":{"literal_type":"numbr","value":"1"}})",
       "unknown variant `numbr` of `Literal` at line 1 column 34"},
      {R"({"literal":{"value":"1"}})", "missing field `literal_type` of `Literal` at line 1 column 20"},
      {R"({"literal":{"literal_type":"number","value":"1","x":2}})",
       "unexpected field `x` of `Literal` at line 1 column 52"},
      {R"({"column":{"name":{"name":"x","quoted":false,"trailing_comments":[]},"table":null,)"
       R"("join_mark":false}})",
       "missing field `trailing_comments` at line 1 column 100"},
      {R"({"column":{"name":{"name":"x","quoted":false,"quoted":true,"trailing_comments":[]}}})",
       "duplicate field `quoted` at line 1 column 53"},
      {R"({"column":{"nam":{}}})", "unknown field `nam` of `Column` at line 1 column 17"},
      {R"({"column":{"name":{"name":1}}})",
       "invalid type: integer `1`, expected a string at line 1 column 27"},
      {R"([1])", "invalid type: sequence, expected a node at line 1 column 0"},
      {R"({"null":null} x)", "trailing characters at line 1 column 15"},
      // A variant struct's unknown member names its enumeration and variant; of several
      // members missing, the first declared is reported; a member given again after a nested
      // object is still a duplicate.
      {R"({"j_s_o_n_cast":{"this":{"null":null},"to":{"data_type":"set","value":[]}}})",
       "unknown field `value` of `DataType::Set` at line 1 column 70"},
      {R"({"column":{"name":{"name":"x"}}})", "missing field `quoted` at line 1 column 30"},
      {R"({"column":{"name":{"name":"x","quoted":false,"trailing_comments":[]},"name":{}}})",
       "duplicate field `name` at line 1 column 75"},
      // A variant's data of several values: their count, and a character that is one.
      {R"({"literal":{"literal_type":"triple_quoted_string","value":["abc"]}})",
       "invalid length 1, expected 2 elements at line 1 column 65"},
      {R"({"literal":{"literal_type":"triple_quoted_string","value":["abc","ab"]}})",
       "expected one character, found string \"ab\" at line 1 column 69"},
      {R"({"literal":{"literal_type":"triple_quoted_string","value":["abc","'"]}})", ""},
      {R"({"pi":null})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    auto back = aj::read_expression_json(c.json);
    if (c.message.empty()) {
      EXPECT_TRUE(back.ok());
      continue;
    }
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().text(), c.message);
  }
}

}  // namespace
}  // namespace sql_ast_test
