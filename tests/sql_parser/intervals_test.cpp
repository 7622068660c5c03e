// Interval expressions: units, spans, the generic split of '5 days', sums, and the word INTERVAL used as a name.
#include <gtest/gtest.h>

#include "tests/sql_parser/expression_helpers.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

// Compares whole trees as text, so a changed field name, field order or literal kind fails a row
// even when the meaning is the same. The expected text is in the form shorten leaves: a plain
// unquoted column appears as its bare name, as in Some(x), and empty comment lists and absent
// inferred types are omitted. A new row has to be written in that form.
TEST(Intervals, EachCaseParsesToItsTree) {
  // Generic and Snowflake store a numeric count as a string, so INTERVAL 5 HOUR holds String("5").
  // Generic splits a quoted '5 days' into "5" and a plural Day, but leaves '5 days 3 hours' whole
  // with no unit, and PostgreSQL leaves even the single pair whole. After a first interval,
  // Generic reads + '2' HOUR as another interval, gives the same Add when the plus is missing, and
  // wraps a bare 5 as an interval without a unit, whereas a column x stays a column.
  const Case cases[] = {
    {D::Generic, R"__(INTERVAL '1' DAY)__",
     R"__(Interval(Interval { this: Some(Literal(String("1"))), unit: Some(Simple { unit: Day, use_plural: false }) }))__"},
    {D::Generic, R"__(INTERVAL '2' DAYS)__",
     R"__(Interval(Interval { this: Some(Literal(String("2"))), unit: Some(Simple { unit: Day, use_plural: true }) }))__"},
    {D::Generic, R"__(INTERVAL 5 HOUR TO MINUTE)__",
     R"__(Interval(Interval { this: Some(Literal(String("5"))), unit: Some(Span(IntervalSpan { this: Hour, expression: Minute })) }))__"},
    {D::Generic, R"__(INTERVAL '5 days')__",
     R"__(Interval(Interval { this: Some(Literal(String("5"))), unit: Some(Simple { unit: Day, use_plural: true }) }))__"},
    {D::Generic, R"__(INTERVAL '5 days 3 hours')__",
     R"__(Interval(Interval { this: Some(Literal(String("5 days 3 hours"))), unit: None }))__"},
    {D::PostgreSQL, R"__(INTERVAL '5 days')__",
     R"__(Interval(Interval { this: Some(Literal(String("5 days"))), unit: None }))__"},
    {D::Generic, R"__(INTERVAL '1' DAY + '2' HOUR)__",
     R"__(Add(BinaryOp { left: Interval(Interval { this: Some(Literal(String("1"))), unit: Some(Simple { unit: Day, use_plural: false }) }), right: Interval(Interval { this: Some(Literal(String("2"))), unit: Some(Simple { unit: Hour, use_plural: false }) }) }))__"},
    {D::Generic, R"__(INTERVAL '1' DAY '2' HOUR)__",
     R"__(Add(BinaryOp { left: Interval(Interval { this: Some(Literal(String("1"))), unit: Some(Simple { unit: Day, use_plural: false }) }), right: Interval(Interval { this: Some(Literal(String("2"))), unit: Some(Simple { unit: Hour, use_plural: false }) }) }))__"},
    {D::Generic, R"__(INTERVAL '1' DAY + x)__",
     R"__(Add(BinaryOp { left: Interval(Interval { this: Some(Literal(String("1"))), unit: Some(Simple { unit: Day, use_plural: false }) }), right: x }))__"},
    {D::Generic, R"__(INTERVAL '1' DAY + 5)__",
     R"__(Add(BinaryOp { left: Interval(Interval { this: Some(Literal(String("1"))), unit: Some(Simple { unit: Day, use_plural: false }) }), right: Interval(Interval { this: Some(Literal(Number("5"))), unit: None }) }))__"},
    {D::Generic, R"__(interval = 1)__",
     R"__(Eq(BinaryOp { left: interval, right: Literal(Number("1")) }))__"},
    // Without a unit only a string makes an interval: the word is a column under an operator.
    {D::ClickHouse, R"__(interval + 1)__",
     R"__(Add(BinaryOp { left: interval, right: Literal(Number("1")) }))__"},
    {D::PostgreSQL, R"__(interval * 60)__",
     R"__(Mul(BinaryOp { left: interval, right: Literal(Number("60")) }))__"},
    {D::Snowflake, R"__(INTERVAL 5 DAY)__",
     R"__(Interval(Interval { this: Some(Literal(String("5"))), unit: Some(Simple { unit: Day, use_plural: false }) }))__"},
    {D::Generic, R"__(INTERVAL x DAY)__",
     R"__(Interval(Interval { this: Some(x), unit: Some(Simple { unit: Day, use_plural: false }) }))__"},
    // DuckDB keeps a count written as a number, and has no sum of interval terms: what follows
    // a + is an operand of its own.
    {D::DuckDB, R"__(INTERVAL 5 DAY)__",
     R"__(Interval(Interval { this: Some(Literal(Number("5"))), unit: Some(Simple { unit: Day, use_plural: false }) }))__"},
    {D::DuckDB, R"__(INTERVAL '1' DAY + '2'::DATE)__",
     R"__(Add(BinaryOp { left: Interval(Interval { this: Some(Literal(String("1"))), unit: Some(Simple { unit: Day, use_plural: false }) }), right: Cast(Cast { this: Literal(String("2")), to: Date, trailing_comments: [], double_colon_syntax: true, format: None, default: None }) }))__"},
  };
  // A non-fatal check lets the remaining rows run after a mismatch, and the SQL is printed to
  // identify the row. If a statement fails to parse, tree returns "error: " and the message, which
  // then shows up as the actual value in the failure output.
  for (const Case& c : cases) EXPECT_EQ(tree(c.sql, c.dialect), c.tree) << c.sql;
}

}  // namespace
}  // namespace sql_parser_test
