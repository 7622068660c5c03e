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

TEST(DialectFormsLongTail, ArrowAfterAName) {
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

TEST(DialectFormsLongTail, ColonPaths) {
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

TEST(DialectFormsLongTail, XmlMethods) {
  expect_query_cases(std::begin(kXmlMethods), std::end(kXmlMethods));
}
}  // namespace
}  // namespace sql_parser_test
