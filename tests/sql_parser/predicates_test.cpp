// The comparison level's forms: comparisons, IN, BETWEEN, IS, OVERLAPS, pattern matching, the symbolic operators, MEMBER OF and OPERATOR, each case pinned to its tree.
#include <gtest/gtest.h>

#include "tests/sql_parser/expression_helpers.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

// One row of the table below. The pointers refer to string literals, which live for the whole
// program, so a row owns nothing and needs no cleanup. Rows are filled by position (dialect, SQL,
// expected text), so reordering the fields would misplace the values of every row.
struct Case {
  // The dialect decides which operators are tried. Most rows use Generic, while forms such as
  // `@>`, `^@`, GLOBAL IN and infix REGEXP_LIKE are pinned under the dialect they are written for.
  DialectType dialect;
  const char* sql;
  // The full text that tree() must return, compared character for character. Fields at their
  // defaults are spelled out too (`query: None`, `global: false`), so adding, renaming or
  // reordering a printed field of a node changes every row that contains it. A failed parse is
  // also a result: `x BETWEEN 1 2` expects the text "error: Expected And, got Number ('2') near [x
  // BETWEEN 1 2]".
  const char* tree;
};

// Pins tree shapes that are easy to disturb when the comparison level changes. Negation has two
// forms: NOT IN, NOT BETWEEN and NOT SIMILAR TO set `not: true` inside the node, while NOT ILIKE,
// NOT SOUNDS LIKE and NOT NULL wrap the positive node in Not. SQLite's `a NOT IN (1) IS NULL`
// takes the wrapped form inside a Paren, with the inner In keeping `not: false`. Chains group to
// the left, so `a LIKE b LIKE c` has `a LIKE b` as the left operand of the outer Like.
TEST(Predicates, EachCaseParsesToItsTree) {
  // The forms of IN differ by field: `(1, 2)` fills expressions, `()` leaves them empty, a bare
  // `arr` is a single expression with `is_field: true`, and UNNEST(arr) goes to unnest. A bare
  // operand is just one name, so `x NOT IN a + b` becomes (x NOT IN a) + b, with Add at the root.
  // After a quantifier, a list of two gives a Tuple but a single parenthesised value gives a
  // Paren. The raw strings use the `__` delimiter so that quotes and parentheses inside the trees
  // need no escaping.
  const Case cases[] = {
    {D::Generic, R"__(x IN (1, 2))__",
     R"__(In(In { this: x, expressions: [Literal(Number("1")), Literal(Number("2"))], query: None, not: false, global: false, unnest: None, is_field: false }))__"},
    {D::Generic, R"__(x IN ())__",
     R"__(In(In { this: x, expressions: [], query: None, not: false, global: false, unnest: None, is_field: false }))__"},
    {D::Generic, R"__(x IN arr)__",
     R"__(In(In { this: x, expressions: [arr], query: None, not: false, global: false, unnest: None, is_field: true }))__"},
    {D::Generic, R"__(x IN UNNEST(arr))__",
     R"__(In(In { this: x, expressions: [], query: None, not: false, global: false, unnest: Some(arr), is_field: false }))__"},
    {D::Generic, R"__(x NOT IN a + b)__",
     R"__(Add(BinaryOp { left: In(In { this: x, expressions: [a], query: None, not: true, global: false, unnest: None, is_field: true }), right: b }))__"},
    {D::Generic, R"__(x BETWEEN SYMMETRIC 1 AND 2)__",
     R"__(Between(Between { this: x, low: Literal(Number("1")), high: Literal(Number("2")), not: false, symmetric: Some(true) }))__"},
    {D::Generic, R"__(x NOT BETWEEN 1 AND 10)__",
     R"__(Between(Between { this: x, low: Literal(Number("1")), high: Literal(Number("10")), not: true, symmetric: None }))__"},
    {D::Generic, R"__(x BETWEEN 1 2)__",
     R"__(error: Expected And, got Number ('2') near [x BETWEEN 1 2])__"},
    {D::Generic, R"__(x IS NOT DISTINCT FROM y)__",
     R"__(NullSafeEq(BinaryOp { left: x, right: y }))__"},
    {D::Generic, R"__(x IS DISTINCT FROM y)__",
     R"__(NullSafeNeq(BinaryOp { left: x, right: y }))__"},
    {D::Generic, R"__(x IS NOT TRUE)__",
     R"__(IsTrue(IsTrueFalse { this: x, not: true }))__"},
    {D::Generic, R"__(x IS UNKNOWN)__",
     R"__(IsNull(IsNull { this: x, not: false, postfix_form: false }))__"},
    {D::Generic, R"__(x NOT NULL)__",
     R"__(Not(UnaryOp { this: Is(BinaryOp { left: x, right: Null(Null) }) }))__"},
    {D::Generic, R"__(x IS JSON OBJECT WITH UNIQUE KEYS)__",
     R"__(IsJson(IsJson { this: x, json_type: Some("OBJECT"), unique_keys: Some(With), negated: false }))__"},
    {D::Generic, R"__(x IS NOT JSON)__",
     R"__(IsJson(IsJson { this: x, json_type: None, unique_keys: None, negated: true }))__"},
    {D::Generic, R"__(x IS NOT y)__",
     R"__(Not(UnaryOp { this: Is(BinaryOp { left: x, right: y }) }))__"},
    {D::Generic, R"__(x OVERLAPS y)__",
     R"__(Overlaps(OverlapsExpr { this: Some(x), expression: Some(y), left_start: None, left_end: None, right_start: None, right_end: None }))__"},
    {D::Generic, R"__(x LIKE 'a%' ESCAPE '!')__",
     R"__(Like(LikeOp { left: x, right: Literal(String("a%")), escape: Some(Literal(String("!"))), quantifier: None }))__"},
    {D::Generic, R"__(x like any ('a%', 'b%'))__",
     R"__(Like(LikeOp { left: x, right: Tuple(Tuple { expressions: [Literal(String("a%")), Literal(String("b%"))] }), escape: None, quantifier: Some("ANY") }))__"},
    {D::Generic, R"__(x NOT ILIKE SOME ('a'))__",
     R"__(Not(UnaryOp { this: ILike(LikeOp { left: x, right: Paren(Paren { this: Literal(String("a")), trailing_comments: [] }), escape: None, quantifier: Some("SOME") }) }))__"},
    {D::Generic, R"__(x ~ 'a.*')__",
     R"__(RegexpLike(RegexpFunc { this: x, pattern: Literal(String("a.*")), flags: None }))__"},
    {D::Generic, R"__(x RLIKE 'a.*')__",
     R"__(RegexpLike(RegexpFunc { this: x, pattern: Literal(String("a.*")), flags: None }))__"},
    {D::Generic, R"__(x SIMILAR TO 'a%' ESCAPE '#')__",
     R"__(SimilarTo(SimilarToExpr { this: x, pattern: Literal(String("a%")), escape: Some(Literal(String("#"))), not: false }))__"},
    {D::Generic, R"__(x NOT SIMILAR TO 'a%')__",
     R"__(SimilarTo(SimilarToExpr { this: x, pattern: Literal(String("a%")), escape: None, not: true }))__"},
    {D::Generic, R"__(x SOUNDS LIKE y)__",
     R"__(Eq(BinaryOp { left: Function(Function { name: "SOUNDEX", args: [x], distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }), right: Function(Function { name: "SOUNDEX", args: [y], distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }) }))__"},
    {D::Generic, R"__(x NOT SOUNDS LIKE y)__",
     R"__(Not(UnaryOp { this: Eq(BinaryOp { left: Function(Function { name: "SOUNDEX", args: [x], distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }), right: Function(Function { name: "SOUNDEX", args: [y], distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }) }) }))__"},
    {D::Generic, R"__(a LIKE b LIKE c)__",
     R"__(Like(LikeOp { left: Like(LikeOp { left: a, right: b, escape: None, quantifier: None }), right: c, escape: None, quantifier: None }))__"},
    {D::Generic, R"__(x GLOB 'a*')__",
     R"__(Glob(BinaryOp { left: x, right: Literal(String("a*")) }))__"},
    {D::Generic, R"__(a member of (b))__",
     R"__(MemberOf(BinaryOp { left: a, right: b }))__"},
    {D::Generic, R"__(a member b)__",
     R"__(error: Expected Of, got Var ('b') near [a member b])__"},
    {D::PostgreSQL, R"__(a @> b)__",
     R"__(ArrayContainsAll(BinaryOp { left: a, right: b }))__"},
    {D::PostgreSQL, R"__(a <@ b)__",
     R"__(ArrayContainedBy(BinaryOp { left: a, right: b }))__"},
    {D::PostgreSQL, R"__(a && b)__",
     R"__(ArrayOverlaps(BinaryOp { left: a, right: b }))__"},
    {D::PostgreSQL, R"__(a @@ b)__",
     R"__(TsMatch(BinaryOp { left: a, right: b }))__"},
    {D::PostgreSQL, R"__(a ^@ 'x')__",
     R"__(StartsWith(BinaryFunc { this: a, expression: Literal(String("x")), original_name: Some("^@") }))__"},
    {D::Exasol, R"__(x REGEXP_LIKE 'a')__",
     R"__(RegexpLike(RegexpFunc { this: x, pattern: Literal(String("a")), flags: None }))__"},
    {D::ClickHouse, R"__(x GLOBAL IN (1))__",
     R"__(In(In { this: x, expressions: [Literal(Number("1"))], query: None, not: false, global: true, unnest: None, is_field: false }))__"},
    {D::SQLite, R"__(a NOT IN (1) IS NULL)__",
     R"__(IsNull(IsNull { this: Paren(Paren { this: Not(UnaryOp { this: In(In { this: a, expressions: [Literal(Number("1"))], query: None, not: false, global: false, unnest: None, is_field: false }) }), trailing_comments: [] }), not: false, postfix_form: false }))__"},
    {D::PostgreSQL, R"__(a OPERATOR(pg_catalog.+) b)__",
     R"__(Operator(Operator { this: a, operator: Some(Identifier(Identifier { name: "pg_catalog.+", quoted: false, trailing_comments: [], span: None })), expression: b, comments: [] }))__"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every row that differs. The SQL is added
  // to the message because all rows share this one line and the line number alone would not tell
  // them apart.
  for (const Case& c : cases) EXPECT_EQ(tree(c.sql, c.dialect), c.tree) << c.sql;
}

}  // namespace
}  // namespace sql_parser_test
