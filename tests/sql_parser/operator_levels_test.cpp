// Precedence and associativity of every level of the chain, the prefix operators and the dialect differences of the operators, each case pinned to its tree.
#include <gtest/gtest.h>

#include "tests/sql_parser/expression_helpers.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

struct Case {
  DialectType dialect;
  const char* sql;
  const char* tree;
};

TEST(OperatorLevels, EachCaseParsesToItsTree) {
  const Case cases[] = {
    {D::Generic, R"__(a | b | c)__",
     R"__(BitwiseOr(BinaryOp { left: BitwiseOr(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::Generic, R"__(a - b - c)__",
     R"__(Sub(BinaryOp { left: Sub(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::Generic, R"__(a ** b ** c)__",
     R"__(Power(BinaryFunc { this: Power(BinaryFunc { this: a, expression: b, original_name: Some("**") }), expression: c, original_name: Some("**") }))__"},
    {D::Generic, R"__(-a ** 2)__",
     R"__(Power(BinaryFunc { this: Neg(UnaryOp { this: a }), expression: Literal(Number("2")), original_name: Some("**") }))__"},
    {D::Generic, R"__(a & b << 1)__",
     R"__(BitwiseAnd(BinaryOp { left: a, right: BitwiseLeftShift(BinaryOp { left: b, right: Literal(Number("1")) }) }))__"},
    {D::Generic, R"__(a + b AT TIME ZONE 'UTC')__",
     R"__(Add(BinaryOp { left: a, right: AtTimeZone(AtTimeZone { this: b, zone: Literal(String("UTC")) }) }))__"},
    {D::Generic, R"__(a * b AT TIME ZONE 'UTC')__",
     R"__(AtTimeZone(AtTimeZone { this: Mul(BinaryOp { left: a, right: b }), zone: Literal(String("UTC")) }))__"},
    {D::Generic, R"__(x AT LOCAL)__",
     R"__(AtTimeZone(AtTimeZone { this: x, zone: Identifier(Identifier { name: "LOCAL", quoted: false, trailing_comments: [], span: None }) }))__"},
    {D::Generic, R"__(x at time zone tz)__",
     R"__(AtTimeZone(AtTimeZone { this: x, zone: tz }))__"},
    {D::Generic, R"__(x AT TIME 'UTC')__",
     R"__(error: Expected ZONE after AT TIME)__"},
    {D::Generic, R"__(+5)__",
     R"__(Literal(Number("5")))__"},
    {D::Generic, R"__(- - 5)__",
     R"__(Neg(UnaryOp { this: Neg(UnaryOp { this: Literal(Number("5")) }) }))__"},
    {D::Generic, R"__(|/ 16)__",
     R"__(Sqrt(UnaryFunc { this: Literal(Number("16")), original_name: Some("|/") }))__"},
    {D::Generic, R"__(||/ 27)__",
     R"__(Cbrt(UnaryFunc { this: Literal(Number("27")), original_name: Some("||/") }))__"},
    {D::Generic, R"__(~ 5)__",
     R"__(BitwiseNot(UnaryOp { this: Literal(Number("5")) }))__"},
    {D::Generic, R"__(PRIOR a = b)__",
     R"__(Eq(BinaryOp { left: Prior(Prior { this: a }), right: b }))__"},
    {D::Generic, R"__(PRIOR a + 1)__",
     R"__(Prior(Prior { this: Add(BinaryOp { left: a, right: Literal(Number("1")) }) }))__"},
    {D::Generic, R"__(a ?? b)__",
     R"__(Coalesce(VarArgFunc { expressions: [a, b], original_name: None }))__"},
    {D::Generic, R"__(a := b := c)__",
     R"__(PropertyEQ(BinaryOp { left: PropertyEQ(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::Generic, R"__(NOT NOT a)__",
     R"__(Not(UnaryOp { this: Not(UnaryOp { this: a }) }))__"},
    {D::Generic, R"__(NOT a LIKE 'x%')__",
     R"__(Not(UnaryOp { this: Like(LikeOp { left: a, right: Literal(String("x%")), escape: None, quantifier: None }) }))__"},
    {D::Generic, R"__(a AND b AND c)__",
     R"__(And(BinaryOp { left: And(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::Generic, R"__(a = b = c)__",
     R"__(Eq(BinaryOp { left: Eq(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::Generic, R"__(a = b IS NULL)__",
     R"__(IsNull(IsNull { this: Eq(BinaryOp { left: a, right: b }), not: false, postfix_form: false }))__"},
    {D::Generic, R"__(a < b < c)__",
     R"__(Lt(BinaryOp { left: Lt(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::Generic, R"__(a NOT)__",
     R"__(error: Invalid expression / Unexpected token)__"},
    {D::PostgreSQL, R"__(a # b)__",
     R"__(BitwiseXor(BinaryOp { left: a, right: b }))__"},
    {D::PostgreSQL, R"__(a ^ b)__",
     R"__(Power(BinaryFunc { this: a, expression: b, original_name: None }))__"},
    {D::PostgreSQL, R"__(@ -5)__",
     R"__(Abs(UnaryFunc { this: Neg(UnaryOp { this: Literal(Number("5")) }), original_name: None }))__"},
    {D::PostgreSQL, R"__(a <<->> b)__",
     R"__(Raw(Raw { sql: "a <<->> b" }))__"},
    {D::PostgreSQL, R"__(a || b)__",
     R"__(Concat(BinaryOp { left: a, right: b }))__"},
    {D::MySQL, R"__(a || b)__",
     R"__(Or(BinaryOp { left: a, right: b }))__"},
    {D::MySQL, R"__(a ^ b)__",
     R"__(BitwiseXor(BinaryOp { left: a, right: b }))__"},
    {D::MySQL, R"__(a DIV b)__",
     R"__(IntDiv(BinaryFunc { this: a, expression: b, original_name: None }))__"},
    {D::MySQL, R"__(a MOD b)__",
     R"__(Mod(BinaryOp { left: a, right: b }))__"},
    {D::MySQL, R"__(@(a))__",
     R"__(Abs(UnaryFunc { this: Paren(Paren { this: a, trailing_comments: [] }), original_name: None }))__"},
    {D::MySQL, R"__(a XOR b XOR c)__",
     R"__(Xor(Xor { this: Some(Xor(Xor { this: Some(a), expression: Some(b), expressions: [] })), expression: Some(c), expressions: [] }))__"},
    {D::DuckDB, R"__(a ^ b)__",
     R"__(Power(BinaryFunc { this: a, expression: b, original_name: None }))__"},
    {D::ClickHouse, R"__(NOT a = b)__",
     R"__(Eq(BinaryOp { left: Not(UnaryOp { this: a }), right: b }))__"},
    {D::ClickHouse, R"__(x > 1 ? 'a' : 'b')__",
     R"__(IfFunc(IfFunc { condition: Gt(BinaryOp { left: x, right: Literal(Number("1")) }), true_value: Literal(String("a")), false_value: Some(Literal(String("b"))), original_name: None }))__"},
    {D::ClickHouse, R"__(x ? 1)__",
     R"__(IfFunc(IfFunc { condition: x, true_value: Literal(Number("1")), false_value: Some(Null(Null)), original_name: None }))__"},
    {D::ClickHouse, R"__(x ? : 1)__",
     R"__(error: Expected true expression after ? in ClickHouse ternary)__"},
    {D::Generic, R"__(a ? 'k')__",
     R"__(JSONBContains(BinaryFunc { this: a, expression: Literal(String("k")), original_name: Some("?") }))__"},
    {D::Snowflake, R"__(a || b)__",
     R"__(Concat(BinaryOp { left: a, right: b }))__"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree(c.sql, c.dialect), c.tree) << c.sql;
}

}  // namespace
}  // namespace sql_parser_test
