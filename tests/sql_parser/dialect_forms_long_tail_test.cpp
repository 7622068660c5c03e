// Dialect forms whose reading decides which column a value comes from: `->` between a name and
// what follows (a JSON access or a lambda), colon paths after a qualified call or parentheses,
// and SQL Server's xml methods on a column.
#include <gtest/gtest.h>

#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// A name before `->` is a lambda's parameter only where the dialect has arrow lambdas; where
// `->` is also the JSON operator, a string after it is a JSON path.
const QueryCase kArrowAfterAName[] = {
    {"postgres", R"q(SELECT nullif(body->'a'->>'x', '') FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "nullif", args: )q"
     R"q([JsonExtractScalar(JsonExtractFunc { this: JsonExtract(JsonExtractFunc { this: body, path: )q"
     R"q(Literal(String("a")), arrow_syntax: true }), path: Literal(String("x")), arrow_syntax: true )q"
     R"q(}), Literal(String(""))] })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
    {"postgres", R"q(SELECT left(body -> 'k', 3), jsonb_typeof(body->'k') FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "left", args: )q"
     R"q([JsonExtract(JsonExtractFunc { this: body, path: Literal(String("k")), arrow_syntax: true )q"
     R"q(}), Literal(Number("3"))] }), Function(Function { name: "jsonb_typeof", args: )q"
     R"q([JsonExtract(JsonExtractFunc { this: body, path: Literal(String("k")), arrow_syntax: true )q"
     R"q(})] })], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"postgres", R"q(SELECT f(body -> k) FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "f", args: )q"
     R"q([JsonExtract(JsonExtractFunc { this: body, path: k, arrow_syntax: true })] })], from: )q"
     R"q(Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"postgres", R"q(SELECT k.key FROM t, jsonb_each(body->'m') AS k)q",
     R"q(Select(Select { expressions: [Column(Column { name: "key", table: Some("k") })], from: )q"
     R"q(Some(From { expressions: [Table(TableRef { name: "t" }), Alias(Alias { this: )q"
     R"q(Function(Function { name: "jsonb_each", args: [JsonExtract(JsonExtractFunc { this: body, )q"
     R"q(path: Literal(String("m")), arrow_syntax: true })] }), alias: "k", alias_explicit_as: true, )q"
     R"q(alias_keyword: Some("AS") })] }) }))q"},
    {"postgres", R"q(SELECT (body)->'a' FROM t)q",
     R"q(Select(Select { expressions: [JsonExtract(JsonExtractFunc { this: Paren(Paren { this: body )q"
     R"q(}), path: Literal(String("a")), arrow_syntax: true })], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }) }))q"},
    {"redshift", R"q(SELECT concat(body->'a', 'x') FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "concat", args: )q"
     R"q([JsonExtract(JsonExtractFunc { this: body, path: Literal(String("a")), arrow_syntax: true )q"
     R"q(}), Literal(String("x"))] })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
    {"mysql", R"q(SELECT nullif(doc->'$.a', '') FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "nullif", args: )q"
     R"q([JsonExtract(JsonExtractFunc { this: doc, path: Literal(String("$.a")), arrow_syntax: true )q"
     R"q(}), Literal(String(""))] })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
    {"sqlite", R"q(SELECT replace(doc->'$.a', '"', '') FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "replace", args: )q"
     R"q([JsonExtract(JsonExtractFunc { this: doc, path: Literal(String("$.a")), arrow_syntax: true )q"
     R"q(}), Literal(String("\"")), Literal(String(""))] })], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }) }))q"},
    {"cockroachdb", R"q(SELECT date_trunc('day', (body->'ts')::timestamp) FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "date_trunc", args: )q"
     R"q([Literal(String("day")), Cast(Cast { this: Paren(Paren { this: JsonExtract(JsonExtractFunc )q"
     R"q({ this: body, path: Literal(String("ts")), arrow_syntax: true }) }), to: Timestamp {}, )q"
     R"q(double_colon_syntax: true })] })], from: Some(From { expressions: [Table(TableRef { name: )q"
     R"q("t" })] }) }))q"},
    {"duckdb", R"q(SELECT nullif(j->'a', '') FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "nullif", args: )q"
     R"q([JsonExtract(JsonExtractFunc { this: j, path: Literal(String("a")), arrow_syntax: true }), )q"
     R"q(Literal(String(""))] })], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) )q"
     R"q(}))q"},
    {"duckdb", R"q(SELECT list_transform(l, x -> x + 1) FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "list_transform", args: [l, )q"
     R"q(Lambda(LambdaExpr { parameters: ["x"], body: Add(BinaryOp { left: x, right: )q"
     R"q(Literal(Number("1")) }) })] })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
    {"duckdb", R"q(SELECT list_transform(l, (x) -> upper(x)) FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "list_transform", args: [l, )q"
     R"q(Lambda(LambdaExpr { parameters: ["x"], body: Upper(UnaryFunc { this: x }) })] })], from: )q"
     R"q(Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"starrocks", R"q(SELECT nullif(j->'a', '') FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "nullif", args: )q"
     R"q([JsonExtract(JsonExtractFunc { this: j, path: Literal(String("a")), arrow_syntax: true }), )q"
     R"q(Literal(String(""))] })], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) )q"
     R"q(}))q"},
    {"snowflake", R"q(SELECT transform(a, x -> 'k') FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "transform", args: [a, )q"
     R"q(Lambda(LambdaExpr { parameters: ["x"], body: Literal(String("k")) })] })], from: Some(From )q"
     R"q({ expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"snowflake", R"q(SELECT transform(a, v varchar -> upper(v)) FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "transform", args: [a, )q"
     R"q(Lambda(LambdaExpr { parameters: ["v"], body: Upper(UnaryFunc { this: v }), parameter_types: )q"
     R"q([Some(VarChar {})] })] })], from: Some(From { expressions: [Table(TableRef { name: "t" })] )q"
     R"q(}) }))q"},
    {"databricks", R"q(SELECT transform(a, x -> x + 1) FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "transform", args: [a, )q"
     R"q(Lambda(LambdaExpr { parameters: ["x"], body: Add(BinaryOp { left: x, right: )q"
     R"q(Literal(Number("1")) }) })] })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
    {"clickhouse", R"q(SELECT arrayMap(x -> upper(x), a) FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "arrayMap", args: )q"
     R"q([Lambda(LambdaExpr { parameters: ["x"], body: Upper(UnaryFunc { this: x }) }), a] })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
};

// DuckDB shows both readings of the arrow in a single dialect. In `nullif(j->'a', '')` a string
// follows it, so the argument is a JsonExtract with path "a"; in `list_transform(l, x -> x + 1)` a
// name follows, so it is a Lambda with parameter x and an Add as its body. Snowflake's `x -> 'k'`
// stays a lambda although a string follows, so the string test must not be applied to every
// dialect that has lambdas. PostgreSQL's `f(body -> k)` is the opposite case: a bare name on the
// right still makes a JSON path.
TEST(DialectFormsLongTail, ArrowAfterAName) {
  // Chained arrows group to the left: `body->'a'->>'x'` is a JsonExtractScalar for "x" whose
  // operand is the JsonExtract for "a", so the member a is taken first. A typed parameter such as
  // `v varchar` adds a parameter_types entry, while the lambdas without a type print no such
  // field. Both bounds come from the array itself, so a new row joins the run without a count to
  // keep in step.
  expect_query_cases(std::begin(kArrowAfterAName), std::end(kArrowAfterAName));
}

// A colon path follows any value in the dialects that read one, a schema-qualified call and a
// parenthesised expression among them; elsewhere the colon after parentheses is a slice's.
const QueryCase kColonPaths[] = {
    {"snowflake", R"q(SELECT sch.f(a):b FROM t)q",
     R"q(Select(Select { expressions: [JSONExtract(JSONExtract { this: MethodCall(MethodCall { this: )q"
     R"q(sch, method: "f", args: [a] }), expression: Literal(String("b")), variant_extract: )q"
     R"q(Some(Boolean(BooleanLiteral { value: true })) })], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }) }))q"},
    {"snowflake", R"q(SELECT db.sch.f(a):b[0]:c FROM t)q",
     R"q(Select(Select { expressions: [JSONExtract(JSONExtract { this: MethodCall(MethodCall { this: )q"
     R"q(Column(Column { name: "sch", table: Some("db") }), method: "f", args: [a] }), expression: )q"
     R"q(Literal(String("b[0].c")), variant_extract: Some(Boolean(BooleanLiteral { value: true })) )q"
     R"q(})], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"snowflake", R"q(SELECT (a):b FROM t)q",
     R"q(Select(Select { expressions: [JSONExtract(JSONExtract { this: Paren(Paren { this: a }), )q"
     R"q(expression: Literal(String("b")), variant_extract: Some(Boolean(BooleanLiteral { value: )q"
     R"q(true })) })], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"snowflake", R"q(SELECT (parse_json(a)):b::string FROM t)q",
     R"q(Select(Select { expressions: [Cast(Cast { this: JSONExtract(JSONExtract { this: Paren(Paren )q"
     R"q({ this: ParseJson(UnaryFunc { this: a }) }), expression: Literal(String("b")), )q"
     R"q(variant_extract: Some(Boolean(BooleanLiteral { value: true })) }), to: Text, )q"
     R"q(double_colon_syntax: true })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
    {"databricks", R"q(SELECT (a):b FROM t)q",
     R"q(Select(Select { expressions: [JSONExtract(JSONExtract { this: Paren(Paren { this: a }), )q"
     R"q(expression: Literal(String("b")), variant_extract: Some(Boolean(BooleanLiteral { value: )q"
     R"q(true })) })], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"postgres", R"q(SELECT arr[(i):j] FROM t)q",
     R"q(Select(Select { expressions: [ArraySlice(ArraySlice { this: arr, start: Some(Paren(Paren { )q"
     R"q(this: i })), end: Some(j) })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
};

// A path with several steps stays one node. `db.sch.f(a):b[0]:c` gives a single JSONExtract whose
// expression is the string "b[0].c": the subscript is kept as text and the second colon becomes a
// dot. The call below it is a MethodCall named "f", and its qualifier sits in `this`, as the bare
// name sch for `sch.f(a)` and as the column sch of table db for the three-part name. Code that
// looks for a function's name has to join these two fields.
TEST(DialectFormsLongTail, ColonPaths) {
  // The cast marks where a path stops. In `(parse_json(a)):b::string` the single colon opens the
  // path "b" and the double colon ends it, so the Cast is outermost, around the JSONExtract, which
  // is around the Paren. The PostgreSQL row guards the other side: in `arr[(i):j]` the colon after
  // the closing parenthesis must be left for the subscript, which gives a slice from Paren(i) to
  // j. Taking it as a path there would lose the slice's end.
  expect_query_cases(std::begin(kColonPaths), std::end(kColonPaths));
}

// SQL Server's xml methods are calls on the column before them, in the select list and as
// `nodes` in FROM; a qualified call of any other name is a function's.
const QueryCase kXmlMethods[] = {
    {"tsql", R"q(SELECT x.value('(/a)[1]', 'varchar(10)'), t.x.query('/a') FROM t)q",
     R"q(Select(Select { expressions: [MethodCall(MethodCall { this: x, method: "value", args: )q"
     R"q([Literal(String("(/a)[1]")), Literal(String("varchar(10)"))] }), MethodCall(MethodCall { )q"
     R"q(this: Column(Column { name: "x", table: Some("t") }), method: "query", args: )q"
     R"q([Literal(String("/a"))] })], from: Some(From { expressions: [Table(TableRef { name: "t" })] )q"
     R"q(}) }))q"},
    {"tsql", R"q(SELECT n.c.value('.', 'int') FROM t CROSS APPLY t.x.nodes('/r/i') AS n(c))q",
     R"q(Select(Select { expressions: [MethodCall(MethodCall { this: Column(Column { name: "c", )q"
     R"q(table: Some("n") }), method: "value", args: [Literal(String(".")), Literal(String("int"))] )q"
     R"q(})], from: Some(From { expressions: [Table(TableRef { name: "t" })] }), joins: [Join { )q"
     R"q(this: Alias(Alias { this: MethodCall(MethodCall { this: Column(Column { name: "x", table: )q"
     R"q(Some("t") }), method: "nodes", args: [Literal(String("/r/i"))] }), alias: "n", )q"
     R"q(column_aliases: ["c"], alias_explicit_as: true, alias_keyword: Some("AS") }), kind: )q"
     R"q(CrossApply, nesting_group: 0 }] }))q"},
    {"fabric", R"q(SELECT 1 FROM t CROSS APPLY x.nodes('/r') AS n(c))q",
     R"q(Select(Select { expressions: [Literal(Number("1"))], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }), joins: [Join { this: Alias(Alias { this: )q"
     R"q(MethodCall(MethodCall { this: x, method: "nodes", args: [Literal(String("/r"))] }), alias: )q"
     R"q("n", column_aliases: ["c"], alias_explicit_as: true, alias_keyword: Some("AS") }), kind: )q"
     R"q(CrossApply, nesting_group: 0 }] }))q"},
    {"tsql", R"q(SELECT 1 FROM t CROSS APPLY dbo.parts(t.x) AS n)q",
     R"q(Select(Select { expressions: [Literal(Number("1"))], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }), joins: [Join { this: Alias(Alias { this: )q"
     R"q(Function(Function { name: "dbo.parts", args: [Column(Column { name: "x", table: Some("t") )q"
     R"q(})] }), alias: "n", alias_explicit_as: true, alias_keyword: Some("AS") }), kind: )q"
     R"q(CrossApply, nesting_group: 0 }] }))q"},
};

// The name after the dot decides the node, since the shapes are alike. After CROSS APPLY,
// `x.nodes('/r')` is a MethodCall on x with method "nodes", whereas `dbo.parts(t.x)` is a Function
// whose name is the whole string "dbo.parts". Treating every dotted call as a method would turn
// the schema dbo into a column, and treating every one as a function would hide that x is read
// from the table before it.
TEST(DialectFormsLongTail, XmlMethods) {
  // The raw strings need their `q` delimiter: the expected text holds `"varchar(10)"`, and its
  // `)"` would end an undelimited raw string early. The pieces of a long tree are joined by the
  // compiler with nothing between them, so a space at a break has to stay inside one of the two
  // pieces. In the row with `n(c)`, the alias n and its column alias c are what `n.c.value(...)`
  // in the select list refers to.
  expect_query_cases(std::begin(kXmlMethods), std::end(kXmlMethods));
}

// What DuckDB writes inside and after a call: an ORDER BY in any call (the grammar takes it
// everywhere, PostgreSQL's too, a call of a function with arguments of its own included),
// FILTER without WHERE, and EXPORT_STATE, which makes an aggregate give its state; elsewhere
// that word after a call is its alias.
const QueryCase kCallSuffixes[] = {
    {"duckdb", R"q(SELECT finalize(sum(x) EXPORT_STATE) FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "finalize", args: )q"
     R"q([ExportState(UnaryOp { this: Sum(AggFunc { this: x, name: Some("sum") }) })] })], from: )q"
     R"q(Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT list(x) FILTER (x > 1) EXPORT_STATE OVER (PARTITION BY y) FROM t)q",
     R"q(Select(Select { expressions: [WindowFunction(WindowFunction { this: ExportState(UnaryOp { )q"
     R"q(this: AggregateFunction(AggregateFunction { name: "list", args: [x], filter: )q"
     R"q(Some(Gt(BinaryOp { left: x, right: Literal(Number("1")) })) }) }), over: Over { )q"
     R"q(partition_by: [y] } })], from: Some(From { expressions: [Table(TableRef { name: "t" })] )q"
     R"q(}) }))q"},
    {"postgres", R"q(SELECT sum(x) EXPORT_STATE FROM t)q",
     R"q(Select(Select { expressions: [Alias(Alias { this: Sum(AggFunc { this: x, name: )q"
     R"q(Some("sum") }), alias: "EXPORT_STATE" })], from: Some(From { expressions: [Table(TableRef )q"
     R"q({ name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT fill(v ORDER BY t) OVER () FROM t)q",
     R"q(Select(Select { expressions: [WindowFunction(WindowFunction { this: )q"
     R"q(AggregateFunction(AggregateFunction { name: "fill", args: [v], order_by: [Ordered { this: )q"
     R"q(t }] }), over: Over {} })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
    {"duckdb", R"q(SELECT count(x ORDER BY y) FROM t)q",
     R"q(Select(Select { expressions: [AggregateFunction(AggregateFunction { name: "count", args: )q"
     R"q([x], order_by: [Ordered { this: y }] })], from: Some(From { expressions: [Table(TableRef )q"
     R"q({ name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT approx_top_k(v, 3 ORDER BY v DESC) FROM t)q",
     R"q(Select(Select { expressions: [AggregateFunction(AggregateFunction { name: "approx_top_k", )q"
     R"q(args: [v, Literal(Number("3"))], order_by: [Ordered { this: v, desc: true }] })], from: )q"
     R"q(Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"postgres", R"q(SELECT f(x ORDER BY y) FROM t)q",
     R"q(Select(Select { expressions: [AggregateFunction(AggregateFunction { name: "f", args: [x], )q"
     R"q(order_by: [Ordered { this: y }] })], from: Some(From { expressions: [Table(TableRef { )q"
     R"q(name: "t" })] }) }))q"},
    {"generic", R"q(SELECT approx_top_k(v, 3 ORDER BY v) FROM t)q",
     R"q(error: Expected RParen, got Order ('ORDER') near [v, 3 ORDER BY v)])q"},
};

// Suffixes wrap a call from the inside out, in the order they are written. For `list(x) FILTER (x
// > 1) EXPORT_STATE OVER (PARTITION BY y)` the filter is a field of the AggregateFunction,
// ExportState goes around that, and the WindowFunction goes around both. Looking for the window
// before the state word would leave OVER unread. The two `sum(x) EXPORT_STATE` rows hold the same
// call: DuckDB wraps it in ExportState, while PostgreSQL makes an Alias, without the flag for an
// explicit AS.
TEST(DialectFormsLongTail, CallSuffixes) {
  // An ORDER BY inside the parentheses changes the kind of node as well as adding a field:
  // `count(x ORDER BY y)` is a generic AggregateFunction named "count", and even the unknown `f(x
  // ORDER BY y)` becomes one. In `approx_top_k(v, 3 ORDER BY v DESC)` the arguments end at 3, so
  // args holds two values and the ordering stands apart with desc set. The generic dialect stops
  // at ORDER in the same call, because after the second argument it expects the closing
  // parenthesis.
  expect_query_cases(std::begin(kCallSuffixes), std::end(kCallSuffixes));
}

// DuckDB takes a comma at the end of its lists: rows and VALUES, IN lists, GROUP BY and its
// sets, arrays and structs, USING, CTE columns and a select list before the parenthesis.
const QueryCase kTrailingCommas[] = {
    {"duckdb", R"q(SELECT * FROM (VALUES (1,), (2,),) t(a))q",
     R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: )q"
     R"q([Subquery(Subquery { this: Values(Values { expressions: [Tuple { expressions: )q"
     R"q([Literal(Number("1"))] }, Tuple { expressions: [Literal(Number("2"))] }] }), alias: )q"
     R"q(Some("t"), column_aliases: ["a"] })] }) }))q"},
    {"duckdb", R"q(SELECT a FROM t WHERE a IN (1, 2,))q",
     R"q(Select(Select { expressions: [a], from: Some(From { expressions: [Table(TableRef { name: )q"
     R"q("t" })] }), where_clause: Some(Where { this: In(In { this: a, expressions: )q"
     R"q([Literal(Number("1")), Literal(Number("2"))] }) }) }))q"},
    {"duckdb", R"q(SELECT a FROM t GROUP BY a, ORDER BY a)q",
     R"q(Select(Select { expressions: [a], from: Some(From { expressions: [Table(TableRef { name: )q"
     R"q("t" })] }), group_by: Some(GroupBy { expressions: [a] }), order_by: Some(OrderBy { )q"
     R"q(expressions: [Ordered { this: a }] }) }))q"},
    {"duckdb", R"q(SELECT a FROM t GROUP BY GROUPING SETS ((a,), (b,),), ROLLUP (a, b,))q",
     R"q(Select(Select { expressions: [a], from: Some(From { expressions: [Table(TableRef { name: )q"
     R"q("t" })] }), group_by: Some(GroupBy { expressions: [Function(Function { name: "GROUPING )q"
     R"q(SETS", args: [Tuple(Tuple { expressions: [a] }), Tuple(Tuple { expressions: [b] })] }), )q"
     R"q(Function(Function { name: "ROLLUP", args: [a, b] })] }) }))q"},
    {"duckdb", R"q(SELECT ARRAY[1,], [1,], {'a': 1,})q",
     R"q(Select(Select { expressions: [ArrayFunc(ArrayConstructor { expressions: )q"
     R"q([Literal(Number("1"))] }), ArrayFunc(ArrayConstructor { expressions: )q"
     R"q([Literal(Number("1"))], bracket_notation: true }), MapFunc(MapConstructor { keys: )q"
     R"q([Literal(String("a"))], values: [Literal(Number("1"))], curly_brace_syntax: true })] }))q"},
    {"duckdb", R"q(SELECT a FROM t JOIN u USING (a,))q",
     R"q(Select(Select { expressions: [a], from: Some(From { expressions: [Table(TableRef { name: )q"
     R"q("t" })] }), joins: [Join { this: Table(TableRef { name: "u" }), using: ["a"], kind: )q"
     R"q(Inner, nesting_group: 0 }] }))q"},
    {"duckdb", R"q(WITH c(a,) AS (SELECT 1) SELECT a FROM c)q",
     R"q(Select(Select { expressions: [a], from: Some(From { expressions: [Table(TableRef { name: )q"
     R"q("c" })] }), with: Some(With { ctes: [Cte { alias: "c", this: Select(Select { expressions: )q"
     R"q([Literal(Number("1"))] }), columns: ["a"], alias_first: true }] }) }))q"},
    {"duckdb", R"q(SELECT x FROM (SELECT a AS x, FROM t))q",
     R"q(Select(Select { expressions: [x], from: Some(From { expressions: [Subquery(Subquery { )q"
     R"q(this: Select(Select { expressions: [Alias(Alias { this: a, alias: "x", alias_explicit_as: )q"
     R"q(true })], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }) })] }) }))q"},
    {"duckdb", R"q(SELECT coalesce(a, b,), row(a,) FROM t)q",
     R"q(Select(Select { expressions: [Coalesce(VarArgFunc { expressions: [a, b] }), )q"
     R"q(Function(Function { name: "ROW", args: [a] })], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }) }))q"},
    {"generic", R"q(SELECT a FROM t WHERE a IN (1, 2,))q",
     R"q(error: Unexpected token: RParen)q"},
};

// A trailing comma leaves no trace in the tree. `(1,)` is a Tuple of one expression and `IN (1,
// 2,)` has two, with no empty or null element at the end. After each comma the list therefore has
// to look for its own terminator before it reads another item. That terminator is not always a
// bracket: in `GROUP BY a, ORDER BY a` it is the word ORDER, and in `SELECT a AS x, FROM t` it is
// FROM.
TEST(DialectFormsLongTail, TrailingCommas) {
  // The GROUPING SETS row mixes both roles of the comma. Those in `(a,)`, `(b,)`, after `(b,)` and
  // after the last b are trailing, but the one before ROLLUP separates two items, so the result is
  // a GROUPING SETS function with two tuples followed by a ROLLUP function with a and b. The
  // generic row repeats the SQL of DuckDB's IN row and expects an error at the closing
  // parenthesis, which keeps the leniency from spreading to that dialect.
  expect_query_cases(std::begin(kTrailingCommas), std::end(kTrailingCommas));
}

// DuckDB's star modifiers: a column of a named relation, one item without parentheses, a
// trailing comma, and the pattern tests that keep the columns whose names pass.
const QueryCase kStarModifiers[] = {
    {"duckdb", R"q(SELECT * EXCLUDE (a, t.b,) FROM t)q",
     R"q(Select(Select { expressions: [Star(Star { except: Some(["a", "t.b"]) })], from: Some(From )q"
     R"q({ expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT * EXCLUDE t.a FROM t)q",
     R"q(Select(Select { expressions: [Star(Star { except: Some(["t.a"]) })], from: Some(From { )q"
     R"q(expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT * REPLACE (a * 2 AS a,) FROM t)q",
     R"q(Select(Select { expressions: [Star(Star { replace: Some([Alias { this: Mul(BinaryOp { )q"
     R"q(left: a, right: Literal(Number("2")) }), alias: "a" }]) })], from: Some(From { )q"
     R"q(expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT * REPLACE a * 2 AS a FROM t)q",
     R"q(Select(Select { expressions: [Star(Star { replace: Some([Alias { this: Mul(BinaryOp { )q"
     R"q(left: a, right: Literal(Number("2")) }), alias: "a" }]) })], from: Some(From { )q"
     R"q(expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT * RENAME (t.a AS b,) FROM t)q",
     R"q(Select(Select { expressions: [Star(Star { rename: Some([("t.a", "b")]) })], from: )q"
     R"q(Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT t.* RENAME t.a AS b FROM t)q",
     R"q(Select(Select { expressions: [Star(Star { table: Some("t"), rename: Some([("t.a", "b")]) )q"
     R"q(})], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT * LIKE 'a%' FROM t)q",
     R"q(Select(Select { expressions: [Like(LikeOp { left: Star(Star {}), right: )q"
     R"q(Literal(String("a%")) })], from: Some(From { expressions: [Table(TableRef { name: "t" })] )q"
     R"q(}) }))q"},
    {"duckdb", R"q(SELECT * NOT ILIKE 'a%' FROM t)q",
     R"q(Select(Select { expressions: [Not(UnaryOp { this: ILike(LikeOp { left: Star(Star {}), )q"
     R"q(right: Literal(String("a%")) }) })], from: Some(From { expressions: [Table(TableRef { )q"
     R"q(name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT * ~ 'b' FROM t)q",
     R"q(Select(Select { expressions: [RegexpLike(RegexpFunc { this: Star(Star {}), pattern: )q"
     R"q(Literal(String("b")) })], from: Some(From { expressions: [Table(TableRef { name: "t" })] )q"
     R"q(}) }))q"},
    {"duckdb", R"q(SELECT * SIMILAR TO 'a.*' FROM t)q",
     R"q(Select(Select { expressions: [SimilarTo(SimilarToExpr { this: Star(Star {}), pattern: )q"
     R"q(Literal(String("a.*")) })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
    {"snowflake", R"q(SELECT * REPLACE a AS a FROM t)q",
     R"q(error: Expected LParen after REPLACE)q"},
};

// Qualified columns are kept as one dotted string: `EXCLUDE (a, t.b,)` gives ["a", "t.b"], and
// `RENAME (t.a AS b,)` gives the pair ("t.a", "b"), so a consumer that matches column names must
// split off the relation itself. The forms with and without parentheses lead to the same tree, as
// the two REPLACE rows show: each has one Alias of a * 2 named "a". Snowflake's row keeps its
// requirement of a parenthesis after REPLACE.
TEST(DialectFormsLongTail, StarModifiers) {
  // With a pattern test the star is an operand, not the select item itself. `* LIKE 'a%'` is a
  // Like with Star on its left, and `* NOT ILIKE 'a%'` puts a Not around the ILike, so there the
  // Star lies two levels down. Code that expands stars by checking just the top node of each
  // select item would miss these. The `*` also has to be taken as a star before the operator is
  // read, since the same sign is multiplication in `a * 2`.
  expect_query_cases(std::begin(kStarModifiers), std::end(kStarModifiers));
}

// DuckDB's types after `::` and AS: UNION, TUPLE (a struct of unnamed fields) and ENUM, any
// name with modifiers in parentheses, DECIMAL() and an INTERVAL that takes a field only when
// one follows.
const QueryCase kDuckDbTypes[] = {
    {"duckdb", R"q(SELECT u::UNION(i SMALLINT, s VARCHAR) FROM t)q",
     R"q(Select(Select { expressions: [Cast(Cast { this: u, to: Union { fields: [("i", SmallInt )q"
     R"q({}), ("s", VarChar {})] }, double_colon_syntax: true })], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT x::TUPLE(INTEGER, VARCHAR), CAST(x AS TUPLE(INTEGER)) FROM t)q",
     R"q(Select(Select { expressions: [Cast(Cast { this: x, to: Struct { fields: [StructField { )q"
     R"q(name: "", data_type: Int { integer_spelling: true } }, StructField { name: "", data_type: )q"
     R"q(VarChar {} }], nested: true }, double_colon_syntax: true }), Cast(Cast { this: x, to: )q"
     R"q(Struct { fields: [StructField { name: "", data_type: Int { integer_spelling: true } }], )q"
     R"q(nested: true } })], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT 'a'::ENUM('a', 'b'))q",
     R"q(Select(Select { expressions: [Cast(Cast { this: Literal(String("a")), to: Enum { values: )q"
     R"q(["a", "b"], assignments: [None, None] }, double_colon_syntax: true })] }))q"},
    {"duckdb", R"q(SELECT g::GEOMETRY('OGC:CRS84'), b::BIT(10), d::DECIMAL() FROM t)q",
     R"q(Select(Select { expressions: [Cast(Cast { this: g, to: Custom { name: )q"
     R"q("GEOMETRY('OGC:CRS84')" }, double_colon_syntax: true }), Cast(Cast { this: b, to: Bit )q"
     R"q({ length: Some(10) }, double_colon_syntax: true }), Cast(Cast { this: d, to: Decimal {}, )q"
     R"q(double_colon_syntax: true })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
    {"duckdb", R"q(SELECT x FROM t WHERE NULL::INTERVAL IN (x))q",
     R"q(Select(Select { expressions: [x], from: Some(From { expressions: [Table(TableRef { name: )q"
     R"q("t" })] }), where_clause: Some(Where { this: In(In { this: Cast(Cast { this: Null(Null), )q"
     R"q(to: Interval {}, double_colon_syntax: true }), expressions: [x] }) }) }))q"},
    {"duckdb", R"q(SELECT x::INTERVAL DAY FROM t)q",
     R"q(Select(Select { expressions: [Cast(Cast { this: x, to: Interval { unit: Some("DAY") }, )q"
     R"q(double_colon_syntax: true })], from: Some(From { expressions: [Table(TableRef { name: "t" )q"
     R"q(})] }) }))q"},
};

// The word after INTERVAL must be checked before it is consumed. `x::INTERVAL DAY` gives an
// Interval with unit "DAY", but in `NULL::INTERVAL IN (x)` the next word is IN, so the type ends
// with no unit and the finished Cast becomes the left side of the In predicate. If any following
// word were taken as a field, the predicate would lose its operator and the list in parentheses
// would have nothing to belong to.
TEST(DialectFormsLongTail, DuckDbTypes) {
  // TUPLE reuses the Struct type with an empty name for each field, so code that handles structs
  // must accept several fields that share the name "". An ENUM keeps assignments parallel to its
  // values: two labels give two None entries. GEOMETRY becomes a Custom type whose name is the
  // whole text, parentheses and quotes included, whereas BIT(10) stores 10 as its length. Empty
  // parentheses in `DECIMAL()` give a Decimal with neither precision nor scale printed.
  expect_query_cases(std::begin(kDuckDbTypes), std::end(kDuckDbTypes));
}

// List comprehensions over any element, a nested list's among them.
const QueryCase kListForms[] = {
    {"duckdb", R"q(SELECT [[x] FOR x IN l] FROM t)q",
     R"q(Select(Select { expressions: [Comprehension(Comprehension { this: )q"
     R"q(ArrayFunc(ArrayConstructor { expressions: [x], bracket_notation: true }), expression: x, )q"
     R"q(iterator: Some(l) })], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) )q"
     R"q(}))q"},
    {"duckdb", R"q(SELECT [[x + y FOR y IN m] FOR x IN l IF x > 0] FROM t)q",
     R"q(Select(Select { expressions: [Comprehension(Comprehension { this: )q"
     R"q(Comprehension(Comprehension { this: Add(BinaryOp { left: x, right: y }), expression: y, )q"
     R"q(iterator: Some(m) }), expression: x, iterator: Some(l), condition: Some(Gt(BinaryOp { )q"
     R"q(left: x, right: Literal(Number("0")) })) })], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }) }))q"},
};

// In a Comprehension, `this` is the element that is produced and `expression` is the loop
// variable. The first row cannot tell a mix-up of the variable and the element's content, as both
// are x, but the inner list of the second can: its element is x + y, its variable is y and its
// iterator is m. Since the element is written before FOR, the parser reads it first and learns
// only afterwards whether the bracket holds an array or a comprehension.
TEST(DialectFormsLongTail, ListForms) {
  // The nested row pins which loop a condition belongs to. The inner bracket closes before `FOR x
  // IN l IF x > 0`, so the inner comprehension has no condition and the outer one holds the Gt.
  // The inner element also uses x, which is bound by the outer loop written further to the right,
  // so names inside an element cannot be resolved in reading order. In the first row `[x]` stays
  // an ordinary bracket array nested in the comprehension.
  expect_query_cases(std::begin(kListForms), std::end(kListForms));
}

// DuckDB's FROM-first query is its SELECT with FROM written first: the SELECT head and every
// clause after the FROM list; elsewhere the form reads the clauses of its own list only.
const QueryCase kFromFirst[] = {
    {"duckdb", R"q(FROM t QUALIFY row_number() OVER (PARTITION BY a) = 1)q",
     R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }), qualify: Some(Qualify { this: Eq(BinaryOp { left: )q"
     R"q(WindowFunction(WindowFunction { this: RowNumber(RowNumber), over: Over { partition_by: )q"
     R"q([a] } }), right: Literal(Number("1")) }) }) }))q"},
    {"duckdb", R"q(FROM t SELECT DISTINCT a WHERE a > 0 ORDER BY ALL)q",
     R"q(Select(Select { expressions: [a], from: Some(From { expressions: [Table(TableRef { name: )q"
     R"q("t" })] }), where_clause: Some(Where { this: Gt(BinaryOp { left: a, right: )q"
     R"q(Literal(Number("0")) }) }), order_by: Some(OrderBy { expressions: [Ordered { this: ALL }] )q"
     R"q(}), distinct: true }))q"},
    {"duckdb", R"q(FROM t SELECT sum(b) OVER w WINDOW w AS (ORDER BY a))q",
     R"q(Select(Select { expressions: [WindowFunction(WindowFunction { this: Sum(AggFunc { this: )q"
     R"q(b, name: Some("sum") }), over: Over { window_name: Some("w") } })], from: Some(From { )q"
     R"q(expressions: [Table(TableRef { name: "t" })] }), windows: Some([NamedWindow { name: "w", )q"
     R"q(spec: Over { order_by: [Ordered { this: a }] } }]) }))q"},
    {"generic", R"q(FROM t QUALIFY x = 1)q",
     R"q(error: Invalid expression / Unexpected token)q"},
};

// Without a SELECT the query still gets a select list: `FROM t QUALIFY ...` has one Star as its
// expressions. With one, as in `FROM t SELECT DISTINCT a WHERE a > 0`, the written list takes that
// place, and DISTINCT and the later clauses fill the same fields as in an ordinary query. The
// expected trees carry no mark for the FROM-first spelling, so code that works on a Select needs
// no separate case for it.
TEST(DialectFormsLongTail, FromFirst) {
  // The WINDOW row covers a name used before it is defined: `sum(b) OVER w` stores just the window
  // name "w", and the ordering by a sits in the query's windows list, so the two have to be
  // matched by name later. In the QUALIFY row the comparison is outside the window function, an Eq
  // with the RowNumber window on its left and 1 on its right. The generic dialect expects an error
  // at its QUALIFY row.
  expect_query_cases(std::begin(kFromFirst), std::end(kFromFirst));
}

// DuckDB's FROM items: SEMI and ANTI joins after NATURAL or ASOF, a keyword as an alias with
// its column list, column aliases written as strings, a string alias after AS.
const QueryCase kDuckDbFromItems[] = {
    {"duckdb", R"q(SELECT * FROM a NATURAL ANTI JOIN b)q",
     R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "a" })] }), joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(kind: Anti, join_hint: Some("NATURAL"), nesting_group: 0 }] }))q"},
    {"duckdb", R"q(SELECT * FROM a ASOF SEMI JOIN b ON a.t >= b.t)q",
     R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "a" })] }), joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Gte(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), right: )q"
     R"q(Column(Column { name: "t", table: Some("b") }) })), kind: Semi, join_hint: Some("ASOF"), )q"
     R"q(nesting_group: 0 }] }))q"},
    {"duckdb", R"q(SELECT i FROM range(3) values(i), range(2) next(j))q",
     R"q(Select(Select { expressions: [i], from: Some(From { expressions: [Alias(Alias { this: )q"
     R"q(Function(Function { name: "range", args: [Literal(Number("3"))] }), alias: "values", )q"
     R"q(column_aliases: ["i"] }), Alias(Alias { this: Function(Function { name: "range", args: )q"
     R"q([Literal(Number("2"))] }), alias: "next", column_aliases: ["j"] })] }) }))q"},
    {"duckdb", R"q(SELECT t.k FROM x t('k'), y AS 'u'('v'))q",
     R"q(Select(Select { expressions: [Column(Column { name: "k", table: Some("t") })], from: )q"
     R"q(Some(From { expressions: [Table(TableRef { name: "x", alias: Some("t"), column_aliases: )q"
     R"q(["k"] }), Table(TableRef { name: "y", alias: Some(Identifier { name: "u", quoted: true )q"
     R"q(}), alias_explicit_as: true, column_aliases: ["v"] })] }) }))q"},
    {"duckdb", R"q(SELECT 1 AS 'one', (a = b) AS '(a = b)' FROM t)q",
     R"q(Select(Select { expressions: [Alias(Alias { this: Literal(Number("1")), alias: Identifier )q"
     R"q({ name: "one", quoted: true }, alias_explicit_as: true }), Alias(Alias { this: )q"
     R"q(Paren(Paren { this: Eq(BinaryOp { left: a, right: b }) }), alias: Identifier { name: "(a )q"
     R"q(= b)", quoted: true }, alias_explicit_as: true })], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }) }))q"},
};

// A join has one kind, so two leading words are split over two fields. `NATURAL ANTI JOIN` has
// kind Anti with "NATURAL" in join_hint, and `ASOF SEMI JOIN` has kind Semi with "ASOF" there.
// Code that tests the kind alone would take the first for a plain anti join, and since that join
// has neither an ON nor a USING entry, it would find no condition at all. The ASOF row does keep
// its ON comparison, a.t >= b.t.
TEST(DialectFormsLongTail, DuckDbFromItems) {
  // `range(3) values(i)` has no AS, so `values` must be seen as an alias with a column list
  // although the same word and parenthesis can open a VALUES list elsewhere. Where the alias is
  // stored depends on the item: a function call is wrapped in an Alias node, while a plain table
  // keeps it in its TableRef. A string alias after AS becomes a quoted Identifier, as with 'u' and
  // 'one', but the strings in a column list, 'k' and 'v', become plain names.
  expect_query_cases(std::begin(kDuckDbFromItems), std::end(kDuckDbFromItems));
}

// Words DuckDB reads as names where no form of theirs follows: TRY_CAST without its
// parenthesis, a date-time type's word before a dot, a keyword as a lambda's parameter.
const QueryCase kDuckDbNames[] = {
    {"duckdb", R"q(SELECT try_cast, timestamp.sec FROM try_cast, timestamp)q",
     R"q(Select(Select { expressions: [try_cast, Column(Column { name: "sec", table: )q"
     R"q(Some("timestamp") })], from: Some(From { expressions: [Table(TableRef { name: "try_cast" )q"
     R"q(}), Table(TableRef { name: "timestamp" })] }) }))q"},
    {"duckdb", R"q(SELECT list_reduce(l, lambda acc, next: acc + next.b) FROM t)q",
     R"q(Select(Select { expressions: [Function(Function { name: "list_reduce", args: [l, )q"
     R"q(Lambda(LambdaExpr { parameters: ["acc", "next"], body: Add(BinaryOp { left: acc, right: )q"
     R"q(Column(Column { name: "b", table: Some("next") }) }), colon: true })] })], from: )q"
     R"q(Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", R"q(SELECT x FROM t WHERE s NOT GLOB 'a*')q",
     R"q(Select(Select { expressions: [x], from: Some(From { expressions: [Table(TableRef { name: )q"
     R"q("t" })] }), where_clause: Some(Where { this: Not(UnaryOp { this: Glob(BinaryOp { left: s, )q"
     R"q(right: Literal(String("a*")) }) }) }) }))q"},
    {"duckdb", R"q(SELECT (JSON '{}')->k, ('[1]'::JSON)->1)q",
     R"q(Select(Select { expressions: [JsonExtract(JsonExtractFunc { this: Paren(Paren { this: )q"
     R"q(ParseJson(UnaryFunc { this: Literal(String("{}")), original_name: Some("JSON") }) }), path: k, arrow_syntax: true }), )q"
     R"q(JsonExtract(JsonExtractFunc { this: Paren(Paren { this: Cast(Cast { this: )q"
     R"q(Literal(String("[1]")), to: Json, double_colon_syntax: true }) }), path: )q"
     R"q(Literal(Number("1")), arrow_syntax: true })] }))q"},
    {"duckdb", R"q(SELECT x::UNION(a UNION(b INT, c TEXT), d INT) FROM t)q",
     R"q(Select(Select { expressions: [Cast(Cast { this: x, to: Union { fields: [("a", Union { )q"
     R"q(fields: [("b", Int {}), ("c", Text)] }), ("d", Int {})] }, double_colon_syntax: true })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
};

// What follows a word decides its reading here. `try_cast` before a comma is a column, and after
// FROM it is a table; `timestamp` before a dot is the relation of column sec rather than the start
// of a typed literal. In `lambda acc, next: acc + next.b` the comma separates two parameters and
// the colon starts the body, so `next` is bound as a parameter and then appears as the qualifier
// of b. The colon flag tells this spelling from the arrow lambdas.
TEST(DialectFormsLongTail, DuckDbNames) {
  // Both arrows in the JSON row follow a parenthesised value, which must not be taken for a
  // lambda's parameter list: `(JSON '{}')` is a ParseJson that remembers the spelling "JSON", and
  // `('[1]'::JSON)` is a Cast. Their paths are a name and a number, so a path is not bound to be a
  // string. In the last row UNION follows the member name a and is that member's type, which makes
  // a Union with fields b and c inside the one that also holds d.
  expect_query_cases(std::begin(kDuckDbNames), std::end(kDuckDbNames));
}

// Queries in parentheses open with VALUES and TABLE too, and DuckDB's PIVOT statement pivots a
// VALUES list and aggregates with expressions over the calls.
const QueryCase kDuckDbQueries[] = {
    {"duckdb", R"q((TABLE t) LIMIT ALL)q",
     R"q(Subquery(Subquery { this: Select(Select { expressions: [Star(Star {})], from: Some(From { )q"
     R"q(expressions: [Table(TableRef { name: "t" })] }) }), limit: Some(Limit { this: ALL }) }))q"},
    {"duckdb", R"q(WITH s AS ((VALUES (5)) EXCEPT TABLE t) SELECT * FROM s)q",
     R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "s" })] }), with: Some(With { ctes: [Cte { alias: "s", this: )q"
     R"q(Except(Except { left: Subquery(Subquery { this: Values(Values { expressions: [Tuple { )q"
     R"q(expressions: [Literal(Number("5"))] }] }) }), right: Select(Select { expressions: )q"
     R"q([Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }) }), )q"
     R"q(alias_first: true }] }) }))q"},
    {"duckdb", R"q(PIVOT VALUES (1, 2), (1, 3) x(y, z) ON y USING sum(z) + 1 GROUP BY y)q",
     R"q(Pivot(Pivot { this: Values(Values { expressions: [Tuple { expressions: )q"
     R"q([Literal(Number("1")), Literal(Number("2"))] }, Tuple { expressions: )q"
     R"q([Literal(Number("1")), Literal(Number("3"))] }], alias: Some("x"), column_aliases: ["y", )q"
     R"q("z"] }), expressions: [y], using: [Add(BinaryOp { left: Sum(AggFunc { this: z, name: )q"
     R"q(Some("sum") }), right: Literal(Number("1")) })], group: Some(Group(Group { expressions: )q"
     R"q([y] })) }))q"},
};

// `TABLE t` is turned into a Select of a Star from t, so later stages meet no node of its own. The
// limit in `(TABLE t) LIMIT ALL` belongs to the Subquery made by the parentheses, not to the
// Select inside, and ALL is kept as its value rather than dropped. In the CTE row the outer
// parentheses are the CTE's own and the inner pair makes a Subquery around VALUES, which is then
// the left operand of the Except.
TEST(DialectFormsLongTail, DuckDbQueries) {
  // The PIVOT row needs the source to be read to its end before ON is looked for: the comma after
  // `(1, 2)` continues the VALUES list, giving two tuples, and `x(y, z)` then names the list and
  // its columns. That alias is stored in the Values node, unlike a VALUES list in parentheses
  // under FROM, where the Subquery holds it. `sum(z) + 1` is one entry in `using`, an Add with the
  // Sum on its left, so a search for aggregates has to go below the top node.
  expect_query_cases(std::begin(kDuckDbQueries), std::end(kDuckDbQueries));
}
}  // namespace
}  // namespace sql_parser_test
