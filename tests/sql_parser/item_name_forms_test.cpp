// How select items get their names in the dialects whose names go past ASCII letters and
// digits, and T-SQL's `name = value` items.
#include <gtest/gtest.h>

#include <iterator>

#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {


// The compact tree of `SELECT items FROM t`.
#define ITEMS_FROM_T(items)                \
  "Select(Select { expressions: [" items "], " \
  R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"

TEST(ItemNameForms, NonAsciiCharactersInUnquotedNames) {
  static const QueryCase cases[] = {
    // PostgreSQL and its kin take any character from U+0080 on into a name.
    {"postgres", "SELECT a AS amount_£ FROM t",
     ITEMS_FROM_T(R"q(Alias(Alias { this: a, alias: "amount_£", alias_explicit_as: true }))q")},
    {"redshift", "SELECT a AS amount_£ FROM t",
     ITEMS_FROM_T(R"q(Alias(Alias { this: a, alias: "amount_£", alias_explicit_as: true }))q")},
    {"duckdb", "SELECT a AS amount_£ FROM t",
     ITEMS_FROM_T(R"q(Alias(Alias { this: a, alias: "amount_£", alias_explicit_as: true }))q")},
    {"postgres", "SELECT £x, ä€ FROM t", ITEMS_FROM_T("£x, ä€")},
    // The typographic minus and quotes keep their readings there.
    {"postgres", "SELECT a−b, ‘s’ FROM t",
     ITEMS_FROM_T(R"q(Sub(BinaryOp { left: a, right: b }), Literal(String("s")))q")},
    // A no-break space still separates.
    {"postgres", "SELECT a,\u00a0b\u00a0FROM t", ITEMS_FROM_T("a, b")},
    // Elsewhere a name holds letters and digits only.
    {"generic", "SELECT a AS amount_£ FROM t", "error: Unexpected character: '£'"},
    {"mysql", "SELECT a AS amount_£ FROM t", "error: Unexpected character: '£'"},
    {"snowflake", "SELECT a AS amount_£ FROM t", "error: Unexpected character: '£'"},
    {"tsql", "SELECT £x FROM t", "error: Unexpected character: '£'"},
  };
  expect_query_cases(std::begin(cases), std::end(cases));
}

TEST(ItemNameForms, TsqlEqualsNamesTheItem) {
  static const QueryCase cases[] = {
    {"tsql", "SELECT a, b_name = b.nm FROM t",
     ITEMS_FROM_T(R"q(a, Alias(Alias { this: Column(Column { name: "nm", table: Some("b") }), )q"
                  R"q(alias: "b_name", alias_explicit_as: true }))q")},
    {"fabric", "SELECT a, b_name = b.nm FROM t",
     ITEMS_FROM_T(R"q(a, Alias(Alias { this: Column(Column { name: "nm", table: Some("b") }), )q"
                  R"q(alias: "b_name", alias_explicit_as: true }))q")},
    {"tsql", "SELECT [b name] = b.nm + 1, \"c\" = 2 FROM t",
     ITEMS_FROM_T(R"q(Alias(Alias { this: Add(BinaryOp { left: Column(Column { name: "nm", )q"
                  R"q(table: Some("b") }), right: Literal(Number("1")) }), )q"
                  R"q(alias: Identifier { name: "b name", quoted: true }, )q"
                  R"q(alias_explicit_as: true }), Alias(Alias { this: Literal(Number("2")), )q"
                  R"q(alias: Identifier { name: "c", quoted: true }, alias_explicit_as: true }))q")},
    {"tsql", "SELECT date = GETDATE()",
     R"q(Select(Select { expressions: [Alias(Alias { this: Function(Function { )q"
     R"q(name: "GETDATE" }), alias: "date", alias_explicit_as: true })] }))q"},
    {"tsql", "SELECT flag = CASE WHEN a = b THEN 1 END FROM t",
     ITEMS_FROM_T(R"q(Alias(Alias { this: Case(Case { whens: [(Eq(BinaryOp { left: a, )q"
                  R"q(right: b }), Literal(Number("1")))] }), alias: "flag", )q"
                  R"q(alias_explicit_as: true }))q")},
    // A variable, a qualified name or an expression on the left keeps the comparison.
    {"tsql", "SELECT @v = a FROM t", ITEMS_FROM_T("Eq(BinaryOp { left: @v, right: a })")},
    {"tsql", "SELECT t.a = b FROM t",
     ITEMS_FROM_T(R"q(Eq(BinaryOp { left: Column(Column { name: "a", table: Some("t") }), )q"
                  R"q(right: b }))q")},
    {"tsql", "SELECT a + 1 = b FROM t",
     ITEMS_FROM_T(R"q(Eq(BinaryOp { left: Add(BinaryOp { left: a, right: Literal(Number("1")) )q"
                  R"q(}), right: b }))q")},
    {"tsql", "SELECT a FROM t WHERE b = c",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(where_clause: Some(Where { this: Eq(BinaryOp { left: b, right: c }) }) }))q"},
    // Other dialects compare.
    {"postgres", "SELECT a = b FROM t", ITEMS_FROM_T("Eq(BinaryOp { left: a, right: b })")},
    {"snowflake", "SELECT a = b FROM t", ITEMS_FROM_T("Eq(BinaryOp { left: a, right: b })")},
  };
  expect_query_cases(std::begin(cases), std::end(cases));
}

// `name = value` is the item `value AS name`, whatever the value.
TEST(ItemNameForms, TsqlEqualsItemIsTheAsItem) {
  static const char* const pairs[][2] = {
      {"SELECT b_name = b.nm FROM t", "SELECT b.nm AS b_name FROM t"},
      {"SELECT [x] = COUNT(*) OVER (PARTITION BY a) FROM t",
       "SELECT COUNT(*) OVER (PARTITION BY a) AS [x] FROM t"},
      {"SELECT k = (SELECT MAX(a) FROM u), j = 1 FROM t",
       "SELECT (SELECT MAX(a) FROM u) AS k, 1 AS j FROM t"},
  };
  for (DialectType d : {DialectType::TSQL, DialectType::Fabric}) {
    for (const auto& p : pairs) EXPECT_EQ(query(p[0], d), query(p[1], d)) << p[0];
  }
}

#undef ITEMS_FROM_T

}  // namespace
}  // namespace sql_parser_test
