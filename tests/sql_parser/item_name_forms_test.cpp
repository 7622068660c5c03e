// How select items get their names in the dialects whose names go past ASCII letters and
// digits.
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
    // Elsewhere a name holds letters and digits only.
    {"generic", "SELECT a AS amount_£ FROM t", "error: Unexpected character: '£'"},
    {"mysql", "SELECT a AS amount_£ FROM t", "error: Unexpected character: '£'"},
    {"snowflake", "SELECT a AS amount_£ FROM t", "error: Unexpected character: '£'"},
    {"tsql", "SELECT £x FROM t", "error: Unexpected character: '£'"},
  };
  expect_query_cases(std::begin(cases), std::end(cases));
}

#undef ITEMS_FROM_T

}  // namespace
}  // namespace sql_parser_test
