// Window functions: OVER with partitions, orderings and frames, named windows in OVER and in the
// WINDOW clause, and the modifiers that nest around a call (WITHIN GROUP, FILTER, KEEP).
#include <gtest/gtest.h>

#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// Frame keywords keep their text as written, so lower-case frames print back in lower case.
const QueryCase kFramesAndBounds[] = {
    // UNBOUNDED before `(` or `.` names a call or column, an offset like any other.
    {"postgres", R"q(SUM(x) OVER (ROWS BETWEEN unbounded(1) PRECEDING AND u.unbounded FOLLOWING))q",
     R"q(WindowFunction(WindowFunction { this: Sum(AggFunc { this: x, name: Some("SUM") }), )q"
     R"q(over: Over { frame: Some(WindowFrame { kind: Rows, )q"
     R"q(start: Preceding(Function(Function { name: "unbounded", )q"
     R"q(args: [Literal(Number("1"))] })), )q"
     R"q(end: Some(Following(Column(Column { name: "unbounded", table: Some("u") }))), )q"
     R"q(kind_text: Some("ROWS"), start_side_text: Some("PRECEDING"), )q"
     R"q(end_side_text: Some("FOLLOWING") }) } }))q"},
    {"generic", R"q(SUM(x) OVER (PARTITION BY a ORDER BY b DESC NULLS LAST ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW))q",
     R"q(WindowFunction(WindowFunction { this: Sum(AggFunc { this: x, name: Some("SUM") }), )q"
     R"q(over: Over { partition_by: [a], order_by: [Ordered { this: b, desc: true, )q"
     R"q(nulls_first: Some(false) }], frame: Some(WindowFrame { kind: Rows, )q"
     R"q(start: UnboundedPreceding, end: Some(CurrentRow), kind_text: Some("ROWS"), )q"
     R"q(start_side_text: Some("PRECEDING") }) } }))q"},
    {"generic", R"q(sum(x) over (order by b rows between 1 preceding and 1 following))q",
     R"q(WindowFunction(WindowFunction { this: Sum(AggFunc { this: x, name: Some("sum") }), )q"
     R"q(over: Over { order_by: [Ordered { this: b }], frame: Some(WindowFrame { kind: Rows, )q"
     R"q(start: Preceding(Literal(Number("1"))), end: Some(Following(Literal(Number("1")))), )q"
     R"q(kind_text: Some("rows"), start_side_text: Some("preceding"), )q"
     R"q(end_side_text: Some("following") }) } }))q"},
    {"generic", R"q(f() OVER (ROWS 3))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { frame: Some(WindowFrame { kind: Rows, start: Value(Literal(Number("3"))), )q"
     R"q(kind_text: Some("ROWS") }) } }))q"},
    {"generic", R"q(f() OVER (ROWS PRECEDING))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { frame: Some(WindowFrame { kind: Rows, start: BarePreceding, )q"
     R"q(kind_text: Some("ROWS"), start_side_text: Some("PRECEDING") }) } }))q"},
    {"generic", R"q(f() OVER (ROWS PRECEDING 3))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { frame: Some(WindowFrame { kind: Rows, start: Preceding(Literal(Number("3"))), )q"
     R"q(kind_text: Some("ROWS"), start_side_text: Some("PRECEDING") }) } }))q"},
    {"generic", R"q(f() OVER (GROUPS BETWEEN x + 1 PRECEDING AND 2 FOLLOWING EXCLUDE TIES))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { frame: Some(WindowFrame { kind: Groups, )q"
     R"q(start: Preceding(Add(BinaryOp { left: x, right: Literal(Number("1")) })), )q"
     R"q(end: Some(Following(Literal(Number("2")))), exclude: Some(Ties), kind_text: Some("GROUPS"), )q"
     R"q(start_side_text: Some("PRECEDING"), end_side_text: Some("FOLLOWING") }) } }))q"},
    {"generic", R"q(f() OVER (RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE NO OTHERS))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { frame: Some(WindowFrame { kind: Range, start: UnboundedPreceding, )q"
     R"q(end: Some(UnboundedFollowing), exclude: Some(NoOthers), kind_text: Some("RANGE"), )q"
     R"q(start_side_text: Some("PRECEDING"), end_side_text: Some("FOLLOWING") }) } }))q"},
    {"generic", R"q(f() OVER (ROWS UNBOUNDED))q",
     R"q(error: Expected PRECEDING or FOLLOWING after UNBOUNDED)q"},
    {"generic", R"q(f() OVER (ROWS 1 PRECEDING EXCLUDE))q",
     R"q(error: Expected CURRENT ROW, GROUP, TIES, or NO OTHERS after EXCLUDE)q"},
    {"generic", R"q(f() OVER (ROWS 1 PRECEDING EXCLUDE CURRENT))q",
     R"q(error: Expected Row, got RParen (')') near [PRECEDING EXCLUDE CURRENT)])q"},
    {"generic", R"q(f() OVER (ORDER BY x NULLS))q",
     R"q(error: Expected FIRST or LAST after NULLS)q"},
    {"spark", R"q(f() OVER (DISTRIBUTE BY a SORT BY b COLLATE 'en'))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { partition_by: [a], )q"
     R"q(order_by: [Ordered { this: Collation(CollationExpr { this: b, collation: "en", )q"
     R"q(quoted: true }) }] } }))q"},
};

// Inside the parentheses of OVER, a leading bare word is taken as a window name only when what
// follows fits a window specification: a closing parenthesis, ORDER BY or a frame in these rows.
// In `(x + 1)` the `+` rules that out, so `x` is left unread and the error names `x`, not `+`, as
// the token found where the closing parenthesis was expected. A quoted `"w"` is not accepted there
// even before ORDER BY, and the message shows it without its quotes. `OVER w` and `OVER (w)` give
// the same tree, so the tree does not record which was written.
const QueryCase kWindowNames[] = {
    {"generic", R"q(f() OVER w)q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { window_name: Some("w") } }))q"},
    {"generic", R"q(f() OVER (w))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { window_name: Some("w") } }))q"},
    {"generic", R"q(f() OVER (w ORDER BY x))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { window_name: Some("w"), order_by: [Ordered { this: x }] } }))q"},
    {"generic", R"q(f() OVER (x + 1))q",
     R"q(error: Expected RParen, got Var ('x') near [) OVER (x + 1)])q"},
    {"generic", R"q(f() OVER ("w" ORDER BY x))q",
     R"q(error: Expected RParen, got QuotedIdentifier ('w') near [) OVER (w ORDER BY x])q"},
    {"generic", R"q(SELECT ROW_NUMBER() OVER w FROM t WINDOW w AS (PARTITION BY a ORDER BY b ROWS BETWEEN 2 PRECEDING AND CURRENT ROW))q",
     R"q(Select(Select { expressions: [WindowFunction(WindowFunction { this: RowNumber(RowNumber), )q"
     R"q(over: Over { window_name: Some("w") } })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(windows: Some([NamedWindow { name: "w", spec: Over { partition_by: [a], )q"
     R"q(order_by: [Ordered { this: b }], frame: Some(WindowFrame { kind: Rows, )q"
     R"q(start: Preceding(Literal(Number("2"))), end: Some(CurrentRow), kind_text: Some("ROWS"), )q"
     R"q(start_side_text: Some("PRECEDING") }) } }]) }))q"},
    {"generic", R"q(SELECT SUM(x) OVER (w2 ROWS UNBOUNDED PRECEDING) FROM t WINDOW w1 AS (PARTITION BY a), w2 AS (w1 ORDER BY b))q",
     R"q(Select(Select { expressions: [WindowFunction(WindowFunction { this: Sum(AggFunc { this: x, )q"
     R"q(name: Some("SUM") }), over: Over { window_name: Some("w2"), )q"
     R"q(frame: Some(WindowFrame { kind: Rows, start: UnboundedPreceding, kind_text: Some("ROWS"), )q"
     R"q(start_side_text: Some("PRECEDING") }) } })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(windows: Some([NamedWindow { name: "w1", spec: Over { partition_by: [a] } }, )q"
     R"q(NamedWindow { name: "w2", spec: Over { window_name: Some("w1"), )q"
     R"q(order_by: [Ordered { this: b }] } }]) }))q"},
};

// The operand sits inside WithinGroup, that inside Filter, that inside WindowFunction; every column
// of the arguments, the filter and the window stays in the tree.
const QueryCase kModifierNesting[] = {
    {"generic", R"q(PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY x) FILTER (WHERE y > 0) OVER (PARTITION BY z))q",
     R"q(WindowFunction(WindowFunction { this: Filter(Filter { this: WithinGroup(WithinGroup { this: AggregateFunction(AggregateFunction { name: "PERCENTILE_CONT", )q"
     R"q(args: [Literal(Number("0.5"))] }), order_by: [Ordered { this: x }] }), )q"
     R"q(expression: Gt(BinaryOp { left: y, right: Literal(Number("0")) }) }), )q"
     R"q(over: Over { partition_by: [z] } }))q"},
    {"generic", R"q(SUM(x) FILTER (WHERE x > 1) OVER (PARTITION BY g ORDER BY d))q",
     R"q(WindowFunction(WindowFunction { this: Sum(AggFunc { this: x, )q"
     R"q(filter: Some(Gt(BinaryOp { left: x, right: Literal(Number("1")) })), name: Some("SUM") }), )q"
     R"q(over: Over { partition_by: [g], order_by: [Ordered { this: d }] } }))q"},
    {"postgres", R"q((CASE WHEN a THEN b END) FILTER (WHERE c) OVER ())q",
     R"q(WindowFunction(WindowFunction { this: Filter(Filter { this: Paren(Paren { this: Case(Case { whens: [(a, )q"
     R"q(b)] }) }), expression: c }), over: Over {} }))q"},
    {"generic", R"q(f(x) FILTER (y > 0))q",
     R"q(AggregateFunction(AggregateFunction { name: "f", args: [x], )q"
     R"q(filter: Some(Gt(BinaryOp { left: y, right: Literal(Number("0")) })) }))q"},
    {"oracle", R"q(MAX(x) KEEP (DENSE_RANK LAST ORDER BY d))q",
     R"q(WindowFunction(WindowFunction { this: Max(AggFunc { this: x, name: Some("MAX") }), )q"
     R"q(over: Over {}, keep: Some(Keep { order_by: [Ordered { this: d }] }) }))q"},
    {"oracle", R"q(MIN(x) KEEP (DENSE_RANK FIRST ORDER BY d) OVER (PARTITION BY g))q",
     R"q(WindowFunction(WindowFunction { this: Min(AggFunc { this: x, name: Some("MIN") }), )q"
     R"q(over: Over { partition_by: [g] }, keep: Some(Keep { first: true, )q"
     R"q(order_by: [Ordered { this: d }] }) }))q"},
    {"oracle", R"q(MAX(x) KEEP (RANK FIRST ORDER BY d))q",
     R"q(error: Expected DENSE_RANK in KEEP clause)q"},
    {"oracle", R"q(MAX(x) KEEP (DENSE_RANK ORDER BY d))q",
     R"q(error: Expected FIRST or LAST in KEEP clause)q"},
    {"oracle", R"q((d2 - d1) DAY(9) TO SECOND(3))q",
     R"q(Interval(Interval { this: Some(Paren(Paren { this: Sub(BinaryOp { left: d2, )q"
     R"q(right: d1 }) })), )q"
     R"q(unit: Some(ExprSpan(IntervalSpanExpr { this: Anonymous(Anonymous { this: Identifier("DAY"), )q"
     R"q(expressions: [Literal(Number("9"))] }), )q"
     R"q(expression: Anonymous(Anonymous { this: Identifier("SECOND"), )q"
     R"q(expressions: [Literal(Number("3"))] }) })) }))q"},
    {"oracle", R"q((d2 - d1) YEAR TO MONTH)q",
     R"q(Interval(Interval { this: Some(Paren(Paren { this: Sub(BinaryOp { left: d2, )q"
     R"q(right: d1 }) })), unit: Some(ExprSpan(IntervalSpanExpr { this: Var(Var { this: "YEAR" }), )q"
     R"q(expression: Var(Var { this: "MONTH" }) })) }))q"},
};

// A null treatment after the call's modifiers is kept on the call it belongs to.
const QueryCase kClickHouseForms[] = {
    {"clickhouse", R"q(f(x) IGNORE NULLS OVER (ORDER BY y))q",
     R"q(WindowFunction(WindowFunction { this: AggregateFunction(AggregateFunction { name: "f", )q"
     R"q(args: [x], ignore_nulls: Some(true) }), over: Over { order_by: [Ordered { this: y }] } }))q"},
    {"clickhouse", R"q(f(x) FILTER (WHERE y) RESPECT NULLS)q",
     R"q(AggregateFunction(AggregateFunction { name: "f", args: [x], filter: Some(y), )q"
     R"q(ignore_nulls: Some(false) }))q"},
    {"clickhouse", R"q(f() OVER (ORDER BY x WITH FILL FROM 1 TO 10 STEP 1 INTERPOLATE (a)))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { order_by: [Ordered { this: x, )q"
     R"q(with_fill: Some(WithFill { from_: Some(Literal(Number("1"))), )q"
     R"q(to: Some(Literal(Number("10"))), step: Some(Literal(Number("1"))), )q"
     R"q(interpolate: Some(a) }) }] } }))q"},
    {"clickhouse", R"q(f() OVER (ORDER BY x WITH FILL FROM 1 TO 10 STEP 1 INTERPOLATE (a, b)))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { order_by: [Ordered { this: x, )q"
     R"q(with_fill: Some(WithFill { from_: Some(Literal(Number("1"))), )q"
     R"q(to: Some(Literal(Number("10"))), step: Some(Literal(Number("1"))), )q"
     R"q(interpolate: Some(Tuple(Tuple { expressions: [a, b] })) }) }] } }))q"},
    {"clickhouse", R"q(f() OVER (ORDER BY x WITH FILL INTERPOLATE (a AS a + 1, b)))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { order_by: [Ordered { this: x, )q"
     R"q(with_fill: Some(WithFill { interpolate: Some(Tuple(Tuple { expressions: [Alias(Alias { )q"
     R"q(this: Add(BinaryOp { left: a, right: Literal(Number("1")) }), alias: "a", )q"
     R"q(alias_explicit_as: true }), b] })) }) }] } }))q"},
    {"clickhouse", R"q(f() OVER (ORDER BY x WITH FILL INTERPOLATE (a AS 42)))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { order_by: [Ordered { this: x, )q"
     R"q(with_fill: Some(WithFill { interpolate: Some(Alias(Alias { this: Literal(Number("42")), )q"
     R"q(alias: "a", alias_explicit_as: true })) }) }] } }))q"},
    {"clickhouse", R"q(f() OVER (ORDER BY x WITH FILL INTERPOLATE (1 AS a)))q",
     R"q(error: Expected a column name before AS in INTERPOLATE)q"},
    {"clickhouse", R"q(f() OVER (ORDER BY mod(x, 3) AS o, y))q",
     R"q(WindowFunction(WindowFunction { this: Function(Function { name: "f" }), )q"
     R"q(over: Over { order_by: [Ordered { this: Alias(Alias { this: ModFunc(BinaryFunc { )q"
     R"q(this: x, expression: Literal(Number("3")) }), alias: "o" }) }, Ordered { this: y }] } }))q"},
    {"clickhouse", R"q(grouP_CONcat(',')(arr, '/'))q",
     R"q(CombinedParameterizedAgg(CombinedParameterizedAgg { this: Identifier("grouP_CONcat"), )q"
     R"q(expressions: [arr, Literal(String("/"))], params: [Literal(String(","))] }))q"},
    {"clickhouse", R"q(quantile(0.9)(latency))q",
     R"q(CombinedParameterizedAgg(CombinedParameterizedAgg { this: Identifier("quantile"), )q"
     R"q(expressions: [latency], params: [Literal(Number("0.9"))] }))q"},
    {"clickhouse", R"q(topK(5)())q",
     R"q(CombinedParameterizedAgg(CombinedParameterizedAgg { this: Identifier("topK"), )q"
     R"q(params: [Literal(Number("5"))] }))q"},
    {"clickhouse", R"q(uniqUpTo(3)(DISTINCT x) OVER (PARTITION BY g))q",
     R"q(WindowFunction(WindowFunction { this: CombinedParameterizedAgg(CombinedParameterizedAgg { this: Identifier("uniqUpTo"), )q"
     R"q(expressions: [x], params: [Literal(Number("3"))] }), over: Over { partition_by: [g] } }))q"},
};

// The bounds of the array come from std::begin and std::end, so a row added to the table runs with
// no count to update. A frame without BETWEEN has a start and no `end`. The start takes different
// shapes: `ROWS 3` gives Value(3), `ROWS PRECEDING` gives BarePreceding, and `ROWS PRECEDING 3`
// gives Preceding(3), the shape that `3 PRECEDING` also has. CURRENT ROW leaves no side text, so
// only the other bound has one. `EXCLUDE` alone gets the message listing the choices, while
// `EXCLUDE CURRENT` has already picked one and fails on the missing ROW. Spark's DISTRIBUTE BY and
// SORT BY fill partition_by and order_by.
TEST(Windows, FramesAndBounds) { expect_query_cases(std::begin(kFramesAndBounds), std::end(kFramesAndBounds)); }

// Names are kept as written and not looked up: `f() OVER w` parses with no WINDOW clause at all,
// and `w2 AS (w1 ORDER BY b)` holds window_name w1 plus its own ordering, without w1's PARTITION
// BY a copied in. Windows in the clause stay in source order, w1 before w2. In these tables the
// expected text is one string made of adjacent literals, so the space that ends a piece is part of
// the text. A comma lost between the SQL and the expected text would join the two into one string
// instead of leaving two fields.
TEST(Windows, WindowNames) { expect_query_cases(std::begin(kWindowNames), std::end(kWindowNames)); }

// FILTER lands in one of two places. On a plain call, as in `SUM(x) FILTER (WHERE x > 1)`, it
// fills the call's own `filter` field; on a WITHIN GROUP result or a parenthesised CASE, which
// have no such field in the tree, it becomes a Filter node around the operand. The WHERE may be
// left out, as `f(x) FILTER (y > 0)` shows. KEEP sits on the WindowFunction beside `over`, so
// without OVER the node still appears, with an empty Over; `first: true` is printed for FIRST and
// nothing for LAST. The interval rows check that a parenthesised operand can also take a unit
// span: `DAY(9)` becomes a call-like node, while plain `YEAR` becomes a Var.
TEST(Windows, ModifierNesting) { expect_query_cases(std::begin(kModifierNesting), std::end(kModifierNesting)); }

// INTERPOLATE reads AS the other way round from ORDER BY: in `a AS a + 1` the name comes first,
// giving an Alias of `a + 1` named a, whereas `mod(x, 3) AS o` names the expression on its left.
// That is why `1 AS a` fails there, as 1 is no column name. One item is stored directly and two or
// more are wrapped in a Tuple. For calls with two argument lists, the first goes to `params` and
// the second to `expressions`, so `topK(5)()` has params 5 and no expressions, and the name keeps
// its letter case. IGNORE NULLS sets ignore_nulls to true and RESPECT NULLS to false; without
// either the field is absent.
TEST(Windows, ClickHouseForms) { expect_query_cases(std::begin(kClickHouseForms), std::end(kClickHouseForms)); }

}  // namespace
}  // namespace sql_parser_test
