// Precedence and associativity of every level of the chain, the prefix operators and the dialect differences of the operators, each case pinned to its tree; and operands read whole without the climb, against the climb.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quilm_sql/ast/records.h"
#include "tests/sql_parser/expression_helpers.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

// Most binary chains nest to the left, `**` included: `a ** b ** c` is `(a ** b) ** c`, and `-a **
// 2` is `(-a) ** 2`. Long AND and OR chains are balanced instead, by pairing neighbours: a, b, c,
// d, e become ab, cd, e, then abcd, e, then the root, so the tree for five operands is `((a AND b)
// AND (c AND d)) AND e`. With three operands this looks the same as left nesting, which is why the
// longer chains are pinned too. The order of the operands is the same in either shape.
TEST(OperatorLevels, EachCaseParsesToItsTree) {
  // The same text can need a different tree per dialect. `a | b & c` groups as `a | (b & c)` in
  // Generic and MySQL, but as `(a | b) & c` in PostgreSQL and DuckDB, where the two operators
  // share a level and go left to right. AT TIME ZONE sits between the additive and multiplicative
  // levels: after `a + b` it takes only `b`, after `a * b` the whole product. Prefix operators
  // have levels too: DuckDB's `~` takes in `a + b` but stops before `|`. In Snowflake `//` starts
  // a comment, so ` b` ends up among the column's trailing comments.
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
    {D::Generic, R"__(a AND b AND c AND d AND e)__",
     R"__(And(BinaryOp { left: And(BinaryOp { left: And(BinaryOp { left: a, right: b }), right: And(BinaryOp { left: c, right: d }) }), right: e }))__"},
    {D::Generic, R"__(a AND b AND c OR d OR e OR f)__",
     R"__(Or(BinaryOp { left: Or(BinaryOp { left: And(BinaryOp { left: And(BinaryOp { left: a, right: b }), right: c }), right: d }), right: Or(BinaryOp { left: e, right: f }) }))__"},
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
     R"__(Operator(Operator { this: a, operator: Some(Identifier(Identifier { name: "<<->>", quoted: false, trailing_comments: [], span: None })), expression: b, comments: [] }))__"},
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
    // DuckDB keeps a unary plus, as the prefix operator over the operand; elsewhere it is dropped.
    {D::DuckDB, R"__(+a::int * b)__",
     R"__(Mul(BinaryOp { left: Anonymous(Anonymous { this: Identifier(Identifier { name: "+", quoted: false, trailing_comments: [], span: None }), expressions: [Cast(Cast { this: a, to: Int { length: None, integer_spelling: false }, trailing_comments: [], double_colon_syntax: true, format: None, default: None })] }), right: b }))__"},
    {D::PostgreSQL, R"__(+a * b)__",
     R"__(Mul(BinaryOp { left: a, right: b }))__"},
    // DuckDB's `^` keeps its spelling, by which DuckDB names an unaliased item, apart from pow().
    {D::DuckDB, R"__(a ^ b)__",
     R"__(Power(BinaryFunc { this: a, expression: b, original_name: Some("^") }))__"},
    {D::DuckDB, R"__(a // b * c)__",
     R"__(Mul(BinaryOp { left: IntDiv(BinaryFunc { this: a, expression: b, original_name: None }), right: c }))__"},
    {D::DuckDB, R"__(a + b // c)__",
     R"__(Add(BinaryOp { left: a, right: IntDiv(BinaryFunc { this: b, expression: c, original_name: None }) }))__"},
    {D::DuckDB, R"__(a // b ** c)__",
     R"__(IntDiv(BinaryFunc { this: a, expression: Power(BinaryFunc { this: b, expression: c, original_name: Some("**") }), original_name: None }))__"},
    {D::DuckDB, R"__(a DIV b)__",
     R"__(IntDiv(BinaryFunc { this: a, expression: b, original_name: None }))__"},
    {D::Generic, R"__(a // b)__",
     R"__(error: Unexpected token: Slash)__"},
    {D::Snowflake, R"__(a // b)__",
     R"__(Column(Column { name: Identifier { name: "a", quoted: false, trailing_comments: [], span: None }, table: None, join_mark: false, trailing_comments: [" b"], span: None }))__"},
    {D::DuckDB, R"__(a | b & c)__",
     R"__(BitwiseAnd(BinaryOp { left: BitwiseOr(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::DuckDB, R"__(a | b << c)__",
     R"__(BitwiseLeftShift(BinaryOp { left: BitwiseOr(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::DuckDB, R"__(a || b + c)__",
     R"__(Concat(BinaryOp { left: a, right: Add(BinaryOp { left: b, right: c }) }))__"},
    {D::DuckDB, R"__(a + b || c)__",
     R"__(Concat(BinaryOp { left: Add(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::DuckDB, R"__(x = a @> b)__",
     R"__(Eq(BinaryOp { left: x, right: ArrayContainsAll(BinaryOp { left: a, right: b }) }))__"},
    {D::DuckDB, R"__(a && b || c)__",
     R"__(Concat(BinaryOp { left: ArrayOverlaps(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::DuckDB, R"__(a ^@ b || c)__",
     R"__(Concat(BinaryOp { left: StartsWith(BinaryFunc { this: a, expression: b, original_name: Some("^@") }), right: c }))__"},
    {D::DuckDB, R"__(~ a + b)__",
     R"__(BitwiseNot(UnaryOp { this: Add(BinaryOp { left: a, right: b }) }))__"},
    {D::DuckDB, R"__(@ a + b)__",
     R"__(Abs(UnaryFunc { this: Add(BinaryOp { left: a, right: b }), original_name: None }))__"},
    {D::DuckDB, R"__(~ a | b)__",
     R"__(BitwiseOr(BinaryOp { left: BitwiseNot(UnaryOp { this: a }), right: b }))__"},
    {D::PostgreSQL, R"__(a | b & c)__",
     R"__(BitwiseAnd(BinaryOp { left: BitwiseOr(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::PostgreSQL, R"__(a # b & c)__",
     R"__(BitwiseAnd(BinaryOp { left: BitwiseXor(BinaryOp { left: a, right: b }), right: c }))__"},
    {D::PostgreSQL, R"__(a || b + c)__",
     R"__(Concat(BinaryOp { left: a, right: Add(BinaryOp { left: b, right: c }) }))__"},
    {D::PostgreSQL, R"__(x = a <@ b)__",
     R"__(Eq(BinaryOp { left: x, right: ArrayContainedBy(BinaryOp { left: a, right: b }) }))__"},
    {D::PostgreSQL, R"__(|/ a + b)__",
     R"__(Sqrt(UnaryFunc { this: Add(BinaryOp { left: a, right: b }), original_name: Some("|/") }))__"},
    {D::Generic, R"__(a | b & c)__",
     R"__(BitwiseOr(BinaryOp { left: a, right: BitwiseAnd(BinaryOp { left: b, right: c }) }))__"},
    {D::MySQL, R"__(a | b & c)__",
     R"__(BitwiseOr(BinaryOp { left: a, right: BitwiseAnd(BinaryOp { left: b, right: c }) }))__"},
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
  // The comparison is on the full debug text, so fields such as `original_name`, `postfix_form`
  // and `trailing_comments` are pinned along with the shape, and a new field that is printed in a
  // node changes every row holding that node. A column with nothing but a name is shown as that
  // bare name, while the Snowflake column that carries a comment is written out in full. A failed
  // parse gives "error: " and its message, which lets rejected statements share the table with
  // accepted ones.
  for (const Case& c : cases) EXPECT_EQ(tree(c.sql, c.dialect), c.tree) << c.sql;
}

// An operand that is a whole argument or CASE result is read without the climb through the
// operator levels. It must get the tree the climb gives the same text at the end of a WHERE
// clause, where no token after it allows the short way: whatever continues the operand in the
// dialect (a cast, path, subscript, concatenated string, ternary, `:=`) or comments around it.
TEST(OperatorLevels, LoneOperandsGetTheClimbsTree) {
  namespace qe = quilm_sql::expressions;
  // A row holds no expected tree, since the test derives it from the WHERE form at run time. An
  // operand added here must therefore parse in its dialect as a condition, as a function argument
  // and as a CASE result.
  struct LoneCase {
    DialectType dialect;
    std::string_view operand;
  };
  // Plain names and literals stand beside close variants that go on after the first token: `a` and
  // `a[1]`, `1` and `1::int`, `'x'` and `'a' 'b'`. A short way that stopped at the first token
  // would get the first of each pair right and the second wrong. Comments are tried both before
  // and after the operand, and `current_date` is a bare word that SQL also knows as a function
  // called without parentheses.
  static const LoneCase cases[] = {
      {D::Generic, "a"}, {D::Generic, "t.a"}, {D::Generic, "'x'"}, {D::Generic, "1.5"},
      {D::Generic, "\"Q a\""}, {D::Generic, "t.\"Q\""}, {D::Generic, "'a' 'b'"},
      {D::Generic, "t.a.b"}, {D::Generic, "a[1]"}, {D::Generic, "a /* c */"},
      {D::Generic, "'x' /* c */"}, {D::Generic, "/* c */ a"}, {D::Generic, "current_date"}, {D::PostgreSQL, "a::int"},
      {D::PostgreSQL, "t.a::text"}, {D::PostgreSQL, "a -> 'k'"}, {D::PostgreSQL, "1::int"},
      {D::DuckDB, "a.b[2]"}, {D::Snowflake, "v:k"}, {D::BigQuery, "s.f.g"},
      {D::ClickHouse, "a ? 1 : 2"}, {D::ClickHouse, "t.a"}, {D::ClickHouse, "1"},
      {D::MySQL, "0x1F"}, {D::TSQL, "a"}, {D::Oracle, "a"}, {D::Oracle, "t.a"},
  };
  for (const LoneCase& c : cases) {
    // The statements below are built with `+` between literals and the operand, which needs a
    // std::string rather than a view.
    const std::string operand(c.operand);
    // The operand comes last so that the end of input follows it.
    auto condition = quilm_sql::parse_one("SELECT z FROM t WHERE " + operand, c.dialect);
    // The result is dereferenced next, so a failed parse has to end the test here; the rows after
    // it are then not run.
    ASSERT_TRUE(condition.ok()) << operand;
    // This text is both compared with the argument's tree and pasted into the CASE text further
    // down, so it has to be shortened the same way as the output of `tree`.
    const std::string expected =
        shorten(qe::debug_text(condition->as<qe::Select>().where_clause->this_));
    // The two statements cover both tokens that can end an argument, `)` and `,`. The second also
    // shows that the operand does not run on into `z`.
    for (const std::string& sql : {"SELECT f(" + operand + ")", "SELECT f(" + operand + ", z)"}) {
      auto parsed = quilm_sql::parse_one(sql, c.dialect);
      ASSERT_TRUE(parsed.ok()) << sql;
      // The reference points into `parsed`, which must stay alive until the comparison is done.
      const qe::Expression& call = parsed->as<qe::Select>().expressions.front();
      // The kind is asserted before the node is read as a Function, so a call built as another
      // kind is reported with its statement.
      ASSERT_TRUE(call.is(qe::Kind::Function)) << sql;
      // In both statements the operand is the first argument; `z` is there only to put a comma
      // after it and is not compared.
      EXPECT_EQ(shorten(qe::debug_text(call.as<qe::Function>().args.front())), expected) << sql;
    }
    // Using the operand twice covers the two places a CASE result can end here: the first copy is
    // followed by ELSE, the second by END.
    const std::string result = "CASE WHEN z THEN " + operand + " ELSE " + operand + " END";
    EXPECT_EQ(tree(result, c.dialect), "Case(Case { operand: None, whens: [(z, " + expected +
                                           ")], else_: Some(" + expected + "), comments: [] })")
        << result;
  }
}

}  // namespace
}  // namespace sql_parser_test
