// The SELECT block: its head, every clause after the projection, and the select items.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/dialects/dialect_type.h"
#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// Rows pin which words of the head leave a mark. ALL before an item adds nothing, so `SELECT ALL a
// FROM t` gives the tree of `SELECT a FROM t`, while `all.x` and `FROM all` read the same word as
// a name. Oracle's UNIQUE sets `distinct`. Fields print in the record's order, not the query's:
// `SELECT DISTINCT TOP 3 a FROM t` lists from, then distinct, then top.
TEST(SelectHead, QuantifiersTopModifiersAndInto) {
  // Adjacent raw strings join into one expected text, so the line splits mean nothing, but a space
  // lost at a seam changes the text. In the INTO rows one target sits in `this`; with `INTO x, y`,
  // `this` is Null and both targets move to `expressions`, the first as a Table and the second as
  // a plain name. BULK COLLECT keeps its target `v` a plain name as well, since it is not read as
  // a table.
  static const QueryCase cases[] = {
    {"generic", "SELECT a WHERE b",
     R"q(Select(Select { expressions: [a], where_clause: Some(Where { this: b }) }))q"},
    {"generic", "SELECT ALL a FROM t",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"oracle", "SELECT UNIQUE a FROM t",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), distinct: true }))q"},
    {"generic", "SELECT all.x FROM all",
     R"q(Select(Select { expressions: [Column(Column { name: "x", table: Some("all") })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "all" })] }) }))q"},
    {"tsql", "SELECT TOP 10 PERCENT WITH TIES a FROM t",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(top: Some(Top { this: Literal(Number("10")), percent: true, with_ties: true }) }))q"},
    {"tsql", "SELECT TOP (5) a FROM t",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(top: Some(Top { this: Literal(Number("5")), parenthesized: true }) }))q"},
    {"tsql", "SELECT DISTINCT TOP 3 a FROM t",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), distinct: true, )q"
     R"q(top: Some(Top { this: Literal(Number("3")) }) }))q"},
    {"mysql", "SELECT SQL_NO_CACHE high_priority a FROM t",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(operation_modifiers: ["SQL_NO_CACHE", "HIGH_PRIORITY"] }))q"},
    {"bigquery", "SELECT AS STRUCT 1 AS x",
     R"q(Select(Select { expressions: [Alias(Alias { this: Literal(Number("1")), alias: "x", )q"
     R"q(alias_explicit_as: true })], kind: Some("STRUCT") }))q"},
    {"redshift", "SELECT * EXCLUDE (b, c) FROM t",
     R"q(Select(Select { expressions: [Star(Star { except: Some(["b", "c"]) })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"postgres", "SELECT a INTO TEMP t FROM u",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "u" })] }), )q"
     R"q(into: Some(SelectInto { this: Table(TableRef { name: "t" }), temporary: true }) }))q"},
    {"generic", "SELECT a, b INTO x, y",
     R"q(Select(Select { expressions: [a, b], into: Some(SelectInto { this: Null(Null), )q"
     R"q(expressions: [Table(TableRef { name: "x" }), y] }) }))q"},
    {"oracle", "SELECT a BULK COLLECT INTO v FROM t",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(into: Some(SelectInto { this: v, bulk_collect: true }) }))q"},
  };
  // The pointer pair comes from the array itself, so a new row is picked up with no count to
  // update. A row whose text differs is reported with its dialect and SQL and the next row still
  // runs. A dialect name that is not known fails an ASSERT inside the helper, which returns from
  // it and leaves the rows after that one unread.
  expect_query_cases(std::begin(cases), std::end(cases));
}

// The same grouping idea gets different nodes by its spelling: `ROLLUP (a, b)` is a Function
// holding its own arguments, while a trailing `WITH ROLLUP` is an empty Rollup appended after `a`
// and `b`. `WITH TOTALS` makes a GroupBy even though the query has no GROUP BY. The empty grouping
// set `()` stays as a `Tuple {}`, because `compact` strips its empty field and then closes up the
// braces.
TEST(SelectClauses, GroupingFilteringAndWindows) {
  // `windows` prints after `qualify` whatever the query's order, so `qualify_after_window: true`
  // is the one mark that WINDOW was written first; the row with QUALIFY alone does not have it.
  // SORT BY and CLUSTER BY hold Ordered items, which can carry a direction, whereas DISTRIBUTE BY
  // holds bare expressions. `original_name` keeps the function's spelling from the query, here the
  // lower-case `count`.
  static const QueryCase cases[] = {
    {"generic", "SELECT a FROM t GROUP BY a, b HAVING count(*) > 1",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { expressions: [a, b] }), )q"
     R"q(having: Some(Having { this: Gt(BinaryOp { left: Count(CountFunc { star: true, )q"
     R"q(original_name: Some("count") }), right: Literal(Number("1")) }) }) }))q"},
    {"generic", "SELECT a FROM t GROUP BY ALL",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { all: Some(true) }) }))q"},
    {"generic", "SELECT a FROM t GROUP BY ROLLUP (a, b), c",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { expressions: [Function(Function { name: "ROLLUP", args: [a, )q"
     R"q(b] }), c] }) }))q"},
    {"generic", "SELECT a FROM t GROUP BY GROUPING SETS ((a, b), (a), ())",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { expressions: [Function(Function { name: "GROUPING SETS", )q"
     R"q(args: [Tuple(Tuple { expressions: [a, b] }), Tuple(Tuple { expressions: [a] }), )q"
     R"q(Tuple(Tuple {})] })] }) }))q"},
    {"generic", "SELECT a FROM t GROUP BY a, b WITH ROLLUP",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { expressions: [a, b, Rollup(Rollup {})] }) }))q"},
    {"clickhouse", "SELECT x FROM t WITH TOTALS",
     R"q(Select(Select { expressions: [x], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { totals: true }) }))q"},
    {"snowflake", "SELECT a FROM t QUALIFY r = 1",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(qualify: Some(Qualify { this: Eq(BinaryOp { left: r, )q"
     R"q(right: Literal(Number("1")) }) }) }))q"},
    {"snowflake", "SELECT a FROM t WINDOW w AS (PARTITION BY a ORDER BY b) QUALIFY r = 1",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(qualify: Some(Qualify { this: Eq(BinaryOp { left: r, )q"
     R"q(right: Literal(Number("1")) }) }), windows: Some([NamedWindow { name: "w", )q"
     R"q(spec: Over { partition_by: [a], order_by: [Ordered { this: b }] } }]), )q"
     R"q(qualify_after_window: true }))q"},
    {"spark", "SELECT a FROM t DISTRIBUTE BY a SORT BY a DESC",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(distribute_by: Some(DistributeBy { expressions: [a] }), )q"
     R"q(sort_by: Some(SortBy { expressions: [Ordered { this: a, desc: true }] }) }))q"},
    {"spark", "SELECT a FROM t CLUSTER BY a",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(cluster_by: Some(ClusterBy { expressions: [Ordered { this: a }] }) }))q"},
    {"generic", "SELECT a, GROUP BY b",
     R"q(error: Invalid expression / Unexpected token)q"},
  };
  // The last row expects a failure: `query` returns "error: " and the message in place of a tree,
  // so good and bad queries go through one comparison and the message's wording is pinned too. A
  // comma left before GROUP BY is refused there, while the next table accepts one before FROM.
  expect_query_cases(std::begin(cases), std::end(cases));
}

// The LIMIT rows show where each number lands. In `LIMIT 5, 10` the offset comes first, so limit
// is 10 and offset 5. A lone `LIMIT 2 BY a, b` leaves 2 in `limit`; once a second LIMIT follows,
// the BY count moves to `limit_by_count`. So `LIMIT 1, 2 BY a LIMIT 3 OFFSET 4` gives
// limit_by_offset 1, limit_by_count 2, limit 3 and offset 4. A second BY is an error.
TEST(SelectClauses, OrderingLimitsLocksAndItems) {
  // `compact` drops `: false` but not `: Some(false)`, which is why NULLS LAST shows as
  // `nulls_first: Some(false)`: an optional that was set to false differs from one never set. The
  // raw strings need their `q` delimiter, as the OPTION text itself holds a parenthesis followed
  // by a quote. The BigQuery `"""m"""` row spells out every Select field because the lone quote
  // character in its debug text opens a string for `compact`, which copies the rest unchanged; a
  // field added to Select must be added there.
  static const QueryCase cases[] = {
    {"generic", "SELECT a FROM t ORDER BY a DESC NULLS LAST, b ASC",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(order_by: Some(OrderBy { expressions: [Ordered { this: a, desc: true, )q"
     R"q(nulls_first: Some(false) }, Ordered { this: b, explicit_asc: true }] }) }))q"},
    {"generic", "SELECT a FROM t LIMIT 10 OFFSET 5 ROWS",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("10")) }), )q"
     R"q(offset: Some(Offset { this: Literal(Number("5")), rows: Some(true) }) }))q"},
    {"generic", "SELECT a FROM t OFFSET 5 LIMIT 10",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("10")) }), )q"
     R"q(offset: Some(Offset { this: Literal(Number("5")) }) }))q"},
    {"mysql", "SELECT a FROM t LIMIT 5, 10",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("10")) }), )q"
     R"q(offset: Some(Offset { this: Literal(Number("5")) }) }))q"},
    {"generic", "SELECT a FROM t LIMIT 10 PERCENT",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("10")), percent: true }) }))q"},
    {"generic", "SELECT a FROM t LIMIT 10 % 3",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(limit: Some(Limit { this: Mod(BinaryOp { left: Literal(Number("10")), )q"
     R"q(right: Literal(Number("3")) }) }) }))q"},
    {"clickhouse", "SELECT a FROM t LIMIT 2 BY a, b",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("2")) }), limit_by: Some([a, b]) }))q"},
    {"clickhouse", "SELECT a FROM t LIMIT 2 BY a LIMIT 5",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("5")) }), limit_by: Some([a]), )q"
     R"q(limit_by_count: Some(Limit { this: Literal(Number("2")) }) }))q"},
    {"clickhouse", "SELECT a FROM t LIMIT 1, 2 BY a LIMIT 3 OFFSET 4 SETTINGS x = 1",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("3")) }), )q"
     R"q(offset: Some(Offset { this: Literal(Number("4")) }), limit_by: Some([a]), )q"
     R"q(limit_by_count: Some(Limit { this: Literal(Number("2")) }), )q"
     R"q(limit_by_offset: Some(Offset { this: Literal(Number("1")) }), )q"
     R"q(settings: Some([Eq(BinaryOp { left: x, right: Literal(Number("1")) })]) }))q"},
    {"clickhouse", "SELECT a FROM t LIMIT 2 BY a LIMIT 5, 6",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("6")) }), )q"
     R"q(offset: Some(Offset { this: Literal(Number("5")) }), limit_by: Some([a]), )q"
     R"q(limit_by_count: Some(Limit { this: Literal(Number("2")) }) }))q"},
    {"clickhouse", "SELECT a FROM t LIMIT 2 BY a LIMIT 5 BY b",
     R"q(error: Invalid expression / Unexpected token)q"},
    // ClickHouse names an expression wherever it stands, a clause's condition or ordering item
    // included; the name is the expression's alias.
    {"clickhouse", "SELECT a FROM t PREWHERE (x = 2) AS y WHERE b = 1 AS c",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(prewhere: Some(Alias(Alias { this: Paren(Paren { this: Eq(BinaryOp { left: x, )q"
     R"q(right: Literal(Number("2")) }) }), alias: "y" })), )q"
     R"q(where_clause: Some(Where { this: Alias(Alias { this: Eq(BinaryOp { left: b, )q"
     R"q(right: Literal(Number("1")) }), alias: "c" }) }) }))q"},
    {"clickhouse", "SELECT a FROM t GROUP BY a HAVING count() > 0 AS h",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { expressions: [a] }), )q"
     R"q(having: Some(Having { this: Alias(Alias { this: Gt(BinaryOp { )q"
     R"q(left: Count(CountFunc { original_name: Some("count") }), right: Literal(Number("0")) }), )q"
     R"q(alias: "h" }) }) }))q"},
    {"clickhouse", "SELECT a FROM t ORDER BY f(a) AS d DESC, a",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(order_by: Some(OrderBy { expressions: [Ordered { this: Alias(Alias { )q"
     R"q(this: Function(Function { name: "f", args: [a] }), alias: "d" }), desc: true }, )q"
     R"q(Ordered { this: a }] }) }))q"},
    {"clickhouse", "SELECT a FROM t ORDER BY a WITH FILL FROM 0 TO 9 STEP 1 INTERPOLATE (b AS b || 'x')",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(order_by: Some(OrderBy { expressions: [Ordered { this: a, )q"
     R"q(with_fill: Some(WithFill { from_: Some(Literal(Number("0"))), )q"
     R"q(to: Some(Literal(Number("9"))), step: Some(Literal(Number("1"))), )q"
     R"q(interpolate: Some(Alias(Alias { this: Concat(BinaryOp { left: b, )q"
     R"q(right: Literal(String("x")) }), alias: "b", alias_explicit_as: true })) }) }] }) }))q"},
    {"clickhouse", "SELECT a FROM t GROUP BY ALL FORMAT Null",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { all: Some(true) }), format: Some(Identifier("Null")) }))q"},
    {"clickhouse", "SELECT a FROM t GROUP BY ALL SETTINGS x = 1",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { all: Some(true) }), settings: Some([Eq(BinaryOp { left: x, )q"
     R"q(right: Literal(Number("1")) })]) }))q"},
    // A COLUMNS matcher takes a star's modifiers; an unparenthesised EXCEPT name ends at the
    // next item.
    {"clickhouse", "SELECT COLUMNS('^b') APPLY toString FROM t",
     R"q(Select(Select { expressions: [Apply(Apply { this: Function(Function { name: "COLUMNS", )q"
     R"q(args: [Literal(String("^b"))] }), expression: toString })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"clickhouse", "SELECT COLUMNS(id, v) EXCEPT (id) REPLACE (5 AS v) FROM t",
     R"q(Select(Select { expressions: [Function(Function { name: "COLUMNS", args: [id, v] })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"clickhouse", "SELECT t.COLUMNS('^c') EXCEPT 'x' FROM t",
     R"q(Select(Select { expressions: [MethodCall(MethodCall { this: t, method: "COLUMNS", )q"
     R"q(args: [Literal(String("^c"))] })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"clickhouse", "SELECT * EXCEPT 'b', COLUMNS('b') FROM t",
     R"q(Select(Select { expressions: [Star(Star { except: Some(["b"]) }), )q"
     R"q(Function(Function { name: "COLUMNS", args: [Literal(String("b"))] })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"clickhouse", "SELECT COLUMNS('a') EXCEPT SELECT 1",
     R"q(Except(Except { left: Select(Select { expressions: [Function(Function { )q"
     R"q(name: "COLUMNS", args: [Literal(String("a"))] })] }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("1"))] }) }))q"},
    // PostgreSQL: ORDER BY ... USING an operator, `TABLE name` as a query, COLLATION FOR, a
    // quantified comparison over a cast query, and a name in three double quotes.
    {"postgres", "SELECT a FROM t ORDER BY a USING >, b USING <",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(order_by: Some(OrderBy { expressions: [Ordered { this: a, desc: true }, )q"
     R"q(Ordered { this: b }] }) }))q"},
    {"postgres", "TABLE s.t ORDER BY a",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", schema: Some("s") })] }), )q"
     R"q(order_by: Some(OrderBy { expressions: [Ordered { this: a }] }) }))q"},
    {"postgres", "SELECT 1 UNION TABLE t",
     R"q(Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }) }))q"},
    {"postgres", "SELECT COLLATION FOR (x) FROM t",
     R"q(Select(Select { expressions: [Function(Function { name: "COLLATION FOR", args: [x] })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"postgres", "SELECT 'a' = ANY ((SELECT ARRAY['a']::text[])::text[])",
     R"q(Select(Select { expressions: [Any(QuantifiedExpr { this: Literal(String("a")), )q"
     R"q(subquery: Cast(Cast { this: Subquery(Subquery { this: Select(Select { expressions: )q"
     R"q([Cast(Cast { this: ArrayFunc(ArrayConstructor { expressions: [Literal(String("a"))] }), )q"
     R"q(to: Array { element_type: Text }, double_colon_syntax: true })] }) }), )q"
     R"q(to: Array { element_type: Text }, double_colon_syntax: true }), op: Some(Eq) })] }))q"},
    {"postgres", "SELECT x AS \"\"\"m\"\" n\" FROM t",
     R"q(Select(Select { expressions: [Alias(Alias { this: x, )q"
     R"q(alias: Identifier { name: "\"m\" n", quoted: true }, alias_explicit_as: true })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"bigquery", "SELECT \"\"\"m\"\"\"",
     R"q(Select(Select { expressions: [Literal(TripleQuotedString("m", '"'))], from: None, )q"
     R"q(joins: [], lateral_views: [], prewhere: None, where_clause: None, group_by: None, )q"
     R"q(having: None, qualify: None, order_by: None, distribute_by: None, cluster_by: None, )q"
     R"q(sort_by: None, limit: None, offset: None, limit_by: None, limit_by_count: None, )q"
     R"q(limit_by_offset: None, fetch: None, distinct: false, distinct_on: None, top: None, )q"
     R"q(with: None, sample: None, settings: None, format: None, windows: None, hint: None, )q"
     R"q(connect: None, into: None, locks: [], for_xml: [], for_json: [], leading_comments: [], )q"
     R"q(post_select_comments: [], kind: None, operation_modifiers: [], )q"
     R"q(qualify_after_window: false, option: None, exclude: None }))q"},
    {"postgres", "SELECT * INTO TEMP TABLE t2 FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(into: Some(SelectInto { this: Table(TableRef { name: "t2" }), temporary: true }) }))q"},
    {"postgres", "SELECT * INTO TABLE t2 FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(into: Some(SelectInto { this: Table(TableRef { name: "t2" }) }) }))q"},
    {"generic", "SELECT a FROM t FETCH FIRST 10 ROWS ONLY",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(fetch: Some(Fetch { direction: "FIRST", count: Some(Literal(Number("10"))), )q"
     R"q(rows: true }) }))q"},
    {"oracle", "SELECT a FROM t START WITH a = 1 CONNECT BY PRIOR id = parent_id",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(connect: Some(Connect { start: Some(Eq(BinaryOp { left: a, )q"
     R"q(right: Literal(Number("1")) })), )q"
     R"q(connect: Eq(BinaryOp { left: Prior(Prior { this: id }), right: parent_id }) }) }))q"},
    {"oracle", "SELECT a FROM t START WITH a = 1",
     R"q(error: START WITH without CONNECT BY)q"},
    {"postgres", "SELECT a FROM t FOR UPDATE OF t NOWAIT",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(locks: [Lock { update: Some(Boolean(BooleanLiteral { value: true })), )q"
     R"q(expressions: [Table(TableRef { name: "t" })], )q"
     R"q(wait: Some(Boolean(BooleanLiteral { value: true })) }] }))q"},
    {"tsql", "SELECT a FROM t FOR XML PATH('r'), ROOT('x')",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(for_xml: [QueryOption(QueryOption { this: Var(Var { this: "PATH" }), )q"
     R"q(expression: Some(Literal(String("r"))) }), )q"
     R"q(QueryOption(QueryOption { this: Var(Var { this: "ROOT" }), )q"
     R"q(expression: Some(Literal(String("x"))) })] }))q"},
    {"tsql", "SELECT a FROM t OPTION (MAXDOP 1, RECOMPILE)",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(option: Some("OPTION(MAXDOP 1, RECOMPILE)") }))q"},
    {"clickhouse", "SELECT a FROM t SETTINGS max_threads = 2 FORMAT JSON",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(settings: Some([Eq(BinaryOp { left: max_threads, right: Literal(Number("2")) })]), )q"
     R"q(format: Some(Identifier("JSON")) }))q"},
    {"generic", "SELECT total: price * qty FROM t",
     R"q(Select(Select { expressions: [Mul(BinaryOp { left: JSONExtract(JSONExtract { this: total, )q"
     R"q(expression: Literal(String("price")), )q"
     R"q(variant_extract: Some(Boolean(BooleanLiteral { value: true })) }), right: qty })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"generic", "SELECT a AS (b, c) FROM t",
     R"q(Select(Select { expressions: [Alias(Alias { this: a, alias: "", column_aliases: ["b", )q"
     R"q("c"], alias_explicit_as: true })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"generic", "SELECT 1 /* one */ FROM t",
     R"q(Select(Select { expressions: [Annotated(Annotated { this: Literal(Number("1")), )q"
     R"q(trailing_comments: ["/* one */"] })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"generic", "SELECT a, FROM t",
     R"q(Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
  };
  // The dialect travels with each row because the same characters read differently: three double
  // quotes begin a quoted identifier in the postgres row and a string literal in the bigquery one.
  // Likewise a percent sign after a limit depends on what follows, `10 PERCENT` setting a flag and
  // `10 % 3` building a Mod.
  expect_query_cases(std::begin(cases), std::end(cases));
}

// A ClickHouse star filtered by a pattern builds the pattern node over the star (it aborted on
// a record of the wrong type before).
TEST(SelectItems, ClickHouseStarLikeAndILike) {
  // LIKE and ILIKE share the LikeOp record and differ only in the node around it, with the star as
  // left operand and the pattern as right. The third row puts the star after another item, so the
  // pattern must attach to the star alone and leave `a` a separate item.
  static const QueryCase cases[] = {
    {"clickhouse", "SELECT * LIKE 'a%' FROM t",
     R"q(Select(Select { expressions: [Like(LikeOp { left: Star(Star {}), right: Literal(String("a%")) })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"clickhouse", "SELECT * ILIKE 'a%' FROM t",
     R"q(Select(Select { expressions: [ILike(LikeOp { left: Star(Star {}), right: Literal(String("a%")) })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"clickhouse", "SELECT a, * LIKE 'b%' FROM t",
     R"q(Select(Select { expressions: [a, Like(LikeOp { left: Star(Star {}), right: Literal(String("b%")) })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
  };
  // Comparing the whole text checks the node's kind and its record together, since `ILike(LikeOp
  // {...})` names both.
  expect_query_cases(std::begin(cases), std::end(cases));
}

// ClickHouse keeps an alias's AS as written, cut from the source at the keyword's position; in a
// text with characters outside ASCII positions count characters, and the cut must land on the
// keyword's bytes however many multi-byte characters come before it, also when texts of both
// kinds are parsed one after another on the same thread.
TEST(SelectItems, ClickHouseAliasKeywordsAreCutAtTheirCharacters) {
  // One query and the AS spellings its tree must hold, one entry per alias, repeated when two
  // aliases spell it alike.
  struct Case {
    std::string_view sql;
    std::vector<std::string> keywords;
  };
  const Case cases[] = {
      {"SELECT '\u00e9\u00e9' aS a, x As b FROM t", {"aS", "As"}},
      {"SELECT 1 AS a, '\u20ac' AS b, c aS d", {"AS", "AS", "aS"}},
      {"SELECT '\U0001F600\u00e9' as a, '\u00fc' || x As s FROM t", {"as", "As"}},
      {"SELECT x aS a, y As b FROM t", {"aS", "As"}},
  };
  // The second round makes the multi-byte rows follow the ASCII row that ended the first, so the
  // thread goes from one kind of text to the other in both directions. One pass would only cover
  // multi-byte to ASCII.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      // The trace adds the query to any failure up to the end of this iteration, which the final
      // comparison relies on because it prints no SQL of its own.
      SCOPED_TRACE(c.sql);
      auto parsed = quilm_sql::parse_one(c.sql, DialectType::ClickHouse);
      // ASSERT and not EXPECT, since `*parsed` is read next and holds no tree after an error. It
      // leaves the whole test, so later rows and the second round do not run.
      ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
      // The search runs over the full debug text, not the shortened form `query` returns, so it
      // does not depend on what the helpers leave out.
      const std::string text = quilm_sql::expressions::debug_text(*parsed);
      std::vector<std::string> keywords;
      // The marker takes in `Some(` and the opening quote, so an alias whose field is None does
      // not match and the spelling begins right after the marker. It must follow the debug text's
      // punctuation exactly: a change there would find nothing and fail every row on an empty
      // list.
      const std::string_view marker = "alias_keyword: Some(\"";
      // Starting again at `at + 1` steps past the match just read, so each alias is counted once
      // and the loop ends when no marker is left.
      for (std::size_t at = text.find(marker); at != std::string::npos;
           at = text.find(marker, at + 1)) {
        const std::size_t from = at + marker.size();
        // The value runs up to the next quote. For `alias_keyword: Some("aS")` the marker is 21
        // characters long, so `from` is `at + 21`, the closing quote is two further on, and the
        // piece taken is `aS`.
        keywords.push_back(text.substr(from, text.find('"', from) - from));
      }
      // The tree's text need not list aliases in the order the query has them, so both lists are
      // sorted and compared as collections. Repeats still count: `AS, AS, aS` does not equal `AS,
      // aS`.
      std::sort(keywords.begin(), keywords.end());
      // Sorted in a copy, because the table is const and the second round reads it again.
      std::vector<std::string> expected = c.keywords;
      std::sort(expected.begin(), expected.end());
      // A missing or additional keyword fails here as well as a wrong spelling, since vectors of
      // different length are unequal. EXPECT lets the remaining rows run.
      EXPECT_EQ(keywords, expected);
    }
  }
}

// A select item is the same expression as the one a WHERE clause reads from the same text,
// whether a comma or FROM follows it: a column alone is taken by the select list's short
// reader, and a column that a cast, path, subscript, operator, predicate or dialect tail goes
// on from must still reach the full one.
TEST(SelectItems, ColumnItemsReadAsTheSameExpressionElsewhere) {
  namespace qe = quilm_sql::expressions;
  // A dialect's name and the text of one item. No expected tree is written, because the test takes
  // it from the WHERE clause, so `item` must be valid both as a select item and as a condition: an
  // alias or a star would not fit.
  struct Case {
    std::string_view dialect;
    std::string_view item;
  };
  // The first rows are columns alone, plain, qualified and quoted; most of the others go on after
  // the column. Tails that begin with a word, such as `a DIV 2`, `a MOD 2` or `a COLLATE "C"`,
  // matter because a word after a select item can also be an alias without AS, a reading that a
  // WHERE condition does not normally offer. A new dialect tail after a column belongs here.
  static const Case cases[] = {
      {"generic", "a"}, {"generic", "t.a"}, {"generic", "\"Q a\""}, {"generic", "t.\"Q\""},
      {"generic", "a + 1"}, {"generic", "t.a * t.b"}, {"generic", "a || 'x'"},
      {"generic", "a IS NULL"}, {"generic", "a BETWEEN 1 AND 2"}, {"generic", "a NOT IN (1, 2)"},
      {"generic", "a = b AND c"}, {"generic", "t.a.b"}, {"postgres", "a::int"},
      {"postgres", "t.a::text"}, {"postgres", "a -> 'k'"}, {"postgres", "a ->> 'k'"},
      {"postgres", "a[1]"}, {"postgres", "a COLLATE \"C\""}, {"postgres", "a AT TIME ZONE 'UTC'"},
      {"duckdb", "a.b[2]"}, {"duckdb", "a // 2"}, {"snowflake", "v:k"}, {"snowflake", "t.v:k.j"},
      {"snowflake", "a::variant"}, {"bigquery", "s.f.g"}, {"mysql", "a DIV 2"},
      {"mysql", "a MOD 2"}, {"clickhouse", "a ? 1 : 2"}, {"clickhouse", "t.a"},
      {"tsql", "a"}, {"oracle", "a"}, {"oracle", "t.a"},
  };
  for (const Case& c : cases) {
    auto dialect = quilm_sql::dialects::dialect_from_name(c.dialect);
    // The dialect is dereferenced in each parse below, so a name that is not known must stop the
    // test here.
    ASSERT_TRUE(dialect.has_value()) << c.dialect;
    // Copied to a std::string so that `+` can join it to the literals below.
    const std::string item(c.item);
    // The reference reading. `z` only fills the select list, and the condition need not be
    // boolean: the parser builds a tree for `a + 1` without checking its type.
    auto condition = quilm_sql::parse_one("SELECT z FROM t WHERE " + item, *dialect);
    ASSERT_TRUE(condition.ok()) << c.dialect << ": " << item;
    // Guards the `->` on the optional clause in the next statement.
    ASSERT_TRUE(condition->as<qe::Select>().where_clause.has_value()) << item;
    // Taken from the condition inside the Where record, so the wrapper is not part of the
    // comparison. The full debug text is used and not `compact`'s, so fields at their empty values
    // must agree too.
    const std::string expected =
        qe::debug_text(condition->as<qe::Select>().where_clause->this_);
    // For `t.a` the two queries are `SELECT t.a, z FROM t` and `SELECT t.a FROM t`. Both are
    // needed because what follows the item, a comma or FROM, is where a reader of a lone column
    // has to decide that the item has ended.
    for (const std::string& sql : {"SELECT " + item + ", z FROM t", "SELECT " + item + " FROM t"}) {
      auto parsed = quilm_sql::parse_one(sql, *dialect);
      // The tree is read right after, so an error ends the test with the dialect and the query. A
      // tail left unread by the select list can show up here as a parse error.
      ASSERT_TRUE(parsed.ok()) << c.dialect << ": " << sql;
      // Only the first item is compared; `z` is there for its comma. If the reader took just the
      // column of `a::int`, the item would print as a column while the WHERE side printed a cast,
      // and the texts would differ.
      EXPECT_EQ(qe::debug_text(parsed->as<qe::Select>().expressions.front()), expected)
          << c.dialect << ": " << sql;
    }
  }
}

}  // namespace
}  // namespace sql_parser_test
