// The SQL/JSON functions: constructors, JSON aggregates, the query functions with their clauses,
// JSON_TABLE in expressions and the one-argument JSON functions.
#include <gtest/gtest.h>

#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// Checks how the parser reads the SQL/JSON functions. Each row gives a dialect, a SQL expression
// and the expected text, which is either the compact tree or "error: " and the message. Four
// tables hold the rows, and the tests at the end hand each table to expect_query_cases, so a new
// row needs no other change. The compact tree leaves out members at their default, so
// JSON_OBJECT() is a bare JsonObjectFunc {} and a member that shows has been set. A call that does
// not fit the special form may stay a plain Function, as TO_JSON(x, y) does.
const QueryCase kObjectConstructor[] = {
    {"generic", R"q(JSON_OBJECT())q",
     R"q(JsonObject(JsonObjectFunc {}))q"},
    {"generic", R"q(JSON_OBJECT(*))q",
     R"q(JsonObject(JsonObjectFunc { star: true }))q"},
    {"generic", R"q(JSON_OBJECT('a': 1))q",
     R"q(JsonObject(JsonObjectFunc { pairs: [(Literal(String("a")), Literal(Number("1")))] }))q"},
    {"generic", R"q(JSON_OBJECT(KEY 'a' IS 1))q",
     R"q(JsonObject(JsonObjectFunc { pairs: [(Literal(String("a")), Literal(Number("1")))] }))q"},
    {"generic", R"q(JSON_OBJECT('a' VALUE x, 'b', y))q",
     R"q(JsonObject(JsonObjectFunc { pairs: [(Literal(String("a")), x), (Literal(String("b")), y)] }))q"},
    {"generic", R"q(JSON_OBJECT('a' IS 1))q",
     R"q(error: Expected value expression in JSON_OBJECT)q"},
    {"generic", R"q(JSON_OBJECT('a' 1))q",
     R"q(error: Expected value expression in JSON_OBJECT)q"},
    {"generic", R"q(JSON_OBJECT('a':))q",
     R"q(error: Expected value expression in JSON_OBJECT)q"},
    {"generic", R"q(JSON_OBJECT(ABSENT ON NULL))q",
     R"q(error: Expected value expression in JSON_OBJECT)q"},
    {"generic", R"q(JSON_OBJECT('a': x, 'b': y ABSENT ON NULL WITH UNIQUE KEYS RETURNING JSON))q",
     R"q(JsonObject(JsonObjectFunc { pairs: [(Literal(String("a")), x), (Literal(String("b")), y)], )q"
     R"q(null_handling: Some(AbsentOnNull), with_unique_keys: true, returning_type: Some(Json) }))q"},
    {"generic", R"q(JSON_OBJECT('a': x RETURNING VARCHAR FORMAT JSON ENCODING UTF8))q",
     R"q(JsonObject(JsonObjectFunc { pairs: [(Literal(String("a")), x)], )q"
     R"q(returning_type: Some(VarChar {}), format_json: true, encoding: Some("UTF8") }))q"},
    {"generic", R"q(JSON_OBJECT('a': x ABSENT ON NULL FORMAT JSON))q",
     R"q(error: Expected RParen, got Format ('FORMAT') near [ABSENT ON NULL FORMAT JSON)])q"},
    {"generic", R"q(JSON_OBJECT(k: v FORMAT JSON))q",
     R"q(JsonObject(JsonObjectFunc { pairs: [(k, JSONFormat(JSONFormat { this: Some(v) }))] }))q"},
    // PostgreSQL's json_object(text[]) of one argument is a plain call of its own; with a key
    // and a value it is the constructor.
    {"postgres", R"q(json_object('{a,1,b,2}'))q",
     R"q(Function(Function { name: "json_object", args: [Literal(String("{a,1,b,2}"))] }))q"},
    {"postgres", R"q(json_object(array_agg(g)))q",
     R"q(Function(Function { name: "json_object", args: [ArrayAgg(AggFunc { this: g, )q"
     R"q(name: Some("array_agg") })] }))q"},
    {"postgres", R"q(json_object('a' VALUE 1))q",
     R"q(JsonObject(JsonObjectFunc { pairs: [(Literal(String("a")), Literal(Number("1")))] }))q"},
};

// Null handling is a Var holding the clause's words here, where JSON_OBJECT uses the enumerator
// AbsentOnNull. The unique_keys member has three states: None without a clause, a BooleanLiteral
// {} (false) for WITHOUT UNIQUE KEYS, and value: true for WITH. JSON_ARRAY(RETURNING JSON) holds
// one Null element, while JSON_ARRAY() holds none. A null clause needs an element before it:
// JSON_ARRAY(ABSENT ON NULL) fails at ON. A bare SELECT as the argument is wrapped in a Subquery
// although it has no parentheses of its own.
const QueryCase kArraysAndAggregates[] = {
    {"postgres", R"q(JSON_ARRAY(SELECT x FROM t))q",
     R"q(JSONArray(JSONArray { expressions: [Subquery(Subquery { this: Select(Select { )q"
     R"q(expressions: [x], from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }) )q"
     R"q(})] }))q"},
    {"generic", R"q(JSON_ARRAY())q",
     R"q(JSONArray(JSONArray {}))q"},
    {"generic", R"q(JSON_ARRAY(1, 2 ABSENT ON NULL RETURNING JSON STRICT))q",
     R"q(JSONArray(JSONArray { expressions: [Literal(Number("1")), Literal(Number("2"))], )q"
     R"q(null_handling: Some(Var(Var { this: "ABSENT ON NULL" })), )q"
     R"q(return_type: Some(DataType(Json)), strict: Some(Boolean(BooleanLiteral { value: true })) }))q"},
    {"generic", R"q(JSON_ARRAY(RETURNING JSON))q",
     R"q(JSONArray(JSONArray { expressions: [Null(Null)], return_type: Some(DataType(Json)) }))q"},
    {"generic", R"q(JSON_ARRAY(ABSENT ON NULL))q",
     R"q(error: Expected RParen, got On ('ON') near [JSON_ARRAY(ABSENT ON NULL)])q"},
    {"oracle", R"q(JSON_ARRAYAGG(x ORDER BY y DESC NULL ON NULL))q",
     R"q(JSONArrayAgg(JSONArrayAgg { this: x, )q"
     R"q(order: Some(OrderBy(OrderBy { expressions: [Ordered { this: y, desc: true }] })), )q"
     R"q(null_handling: Some(Var(Var { this: "NULL ON NULL" })) }))q"},
    {"oracle", R"q(JSON_ARRAYAGG(x ORDER y))q",
     R"q(JSONArrayAgg(JSONArrayAgg { this: x, )q"
     R"q(order: Some(OrderBy(OrderBy { expressions: [Ordered { this: y }] })) }))q"},
    {"oracle", R"q(JSON_OBJECTAGG(KEY k VALUE v WITHOUT UNIQUE KEYS))q",
     R"q(JSONObjectAgg(JSONObjectAgg { expressions: [JSONKeyValue(JSONKeyValue { this: k, )q"
     R"q(expression: v })], unique_keys: Some(Boolean(BooleanLiteral {})) }))q"},
    {"oracle", R"q(JSON_OBJECTAGG(k: v WITH UNIQUE KEYS RETURNING CLOB))q",
     R"q(JSONObjectAgg(JSONObjectAgg { expressions: [JSONKeyValue(JSONKeyValue { this: k, )q"
     R"q(expression: v })], unique_keys: Some(Boolean(BooleanLiteral { value: true })), )q"
     R"q(return_type: Some(DataType(Oracle { oracle_type: Clob {} })) }))q"},
};

// Clause words are stored in upper case with single spaces; the last clause of a kind wins.
const QueryCase kQueryFunctions[] = {
    {"generic", R"q(JSON_VALUE(doc))q",
     R"q(JsonValue(JsonExtractFunc { this: doc, path: Literal(String("$")) }))q"},
    {"generic", R"q(JSON_VALUE(doc, '$.a'))q",
     R"q(JsonValue(JsonExtractFunc { this: doc, path: Literal(String("$.a")) }))q"},
    {"generic", R"q(JSON_QUERY(doc, '$.a' with conditional array wrapper omit quotes on scalar string null on error))q",
     R"q(JsonQuery(JsonExtractFunc { this: doc, path: Literal(String("$.a")), )q"
     R"q(wrapper_option: Some("WITH CONDITIONAL ARRAY WRAPPER"), quotes_option: Some("OMIT QUOTES"), )q"
     R"q(on_scalar_string: true, on_error: Some("NULL ON ERROR") }))q"},
    {"generic", R"q(JSON_QUERY(doc, '$.a' WITH WRAPPER WITHOUT WRAPPER))q",
     R"q(JsonQuery(JsonExtractFunc { this: doc, path: Literal(String("$.a")), )q"
     R"q(wrapper_option: Some("WITHOUT WRAPPER") }))q"},
    {"generic", R"q(JSON_VALUE(doc, '$.a' RETURNING INTEGER ERROR ON ERROR))q",
     R"q(JsonValue(JsonExtractFunc { this: doc, path: Literal(String("$.a")), )q"
     R"q(returning: Some(Int { integer_spelling: true }), on_error: Some("ERROR ON ERROR") }))q"},
    {"generic", R"q(JSON_VALUE(doc, '$.a' DEFAULT 0 ON ERROR))q",
     R"q(error: Expected RParen, got Default ('DEFAULT') near [doc, '$.a' DEFAULT 0 ON ERROR])q"},
    {"generic", R"q(JSON_EXTRACT(doc, '$.a', '$.b'))q",
     R"q(Function(Function { name: "JSON_EXTRACT", args: [doc, Literal(String("$.a")), )q"
     R"q(Literal(String("$.b"))] }))q"},
    {"exasol", R"q(JSON_EXTRACT(doc, '$.a', '$.b') EMITS (x INT))q",
     R"q(FunctionEmits(FunctionEmits { this: Function(Function { name: "JSON_EXTRACT", args: [doc, )q"
     R"q(Literal(String("$.a")), Literal(String("$.b"))] }), )q"
     R"q(emits: Schema(Schema { expressions: [ColumnDef(ColumnDef { name: "x", )q"
     R"q(data_type: Int {} })] }) }))q"},
    {"bigquery", R"q(JSON_EXTRACT_SCALAR(payload, '$.id'))q",
     R"q(JsonExtractScalar(JsonExtractFunc { this: payload, path: Literal(String("$.id")) }))q"},
};

// A column's kind is the type as text, "VARCHAR(10)", not a DataType node. That text contains a
// parenthesis followed by a quote, which would end a raw string without the q delimiter. A NESTED
// column has no name; it carries its own path and a nested_schema, so nesting repeats the outer
// shape. An empty COLUMNS () still gives a schema, JSONSchema {}. In the Snowflake row the path
// step after the colon becomes the string literal "a" and the cast wraps the finished extraction,
// so ::string applies to the extracted value, not to the key.
const QueryCase kTableAndUnaryFunctions[] = {
    {"generic", R"q(JSON_TABLE(doc, '$[*]' ERROR ON ERROR COLUMNS (id FOR ORDINALITY, a INT PATH '$.a', b VARCHAR(10) FORMAT JSON PATH '$.b', NESTED PATH '$.c' COLUMNS (d INT))))q",
     R"q(JSONTable(JSONTable { this: doc, )q"
     R"q(schema: Some(JSONSchema(JSONSchema { expressions: [JSONColumnDef(JSONColumnDef { this: Some(Identifier("id")), )q"
     R"q(ordinality: Some(Boolean(BooleanLiteral { value: true })) }), )q"
     R"q(JSONColumnDef(JSONColumnDef { this: Some(Identifier("a")), kind: Some("INT"), )q"
     R"q(path: Some(Literal(String("$.a"))) }), )q"
     R"q(JSONColumnDef(JSONColumnDef { this: Some(Identifier("b")), kind: Some("VARCHAR(10)"), )q"
     R"q(format_json: true, path: Some(Literal(String("$.b"))) }), )q"
     R"q(JSONColumnDef(JSONColumnDef { path: Some(Literal(String("$.c"))), )q"
     R"q(nested_schema: Some(JSONSchema(JSONSchema { expressions: [JSONColumnDef(JSONColumnDef { this: Some(Identifier("d")), )q"
     R"q(kind: Some("INT") })] })) })] })), path: Some(Literal(String("$[*]"))), )q"
     R"q(error_handling: Some(Var(Var { this: "ERROR ON ERROR" })) }))q"},
    {"generic", R"q(JSON_TABLE(doc FORMAT JSON, '$' NULL ON ERROR NULL ON EMPTY COLUMNS ()))q",
     R"q(JSONTable(JSONTable { this: JSONFormat(JSONFormat { this: Some(doc) }), )q"
     R"q(schema: Some(JSONSchema(JSONSchema {})), path: Some(Literal(String("$"))), )q"
     R"q(error_handling: Some(Var(Var { this: "NULL ON ERROR" })), )q"
     R"q(empty_handling: Some(Var(Var { this: "NULL ON EMPTY" })) }))q"},
    {"generic", R"q(TO_JSON(x))q",
     R"q(ToJson(UnaryFunc { this: x }))q"},
    {"generic", R"q(TO_JSON(x, y))q",
     R"q(Function(Function { name: "TO_JSON", args: [x, y] }))q"},
    {"clickhouse", R"q(JSON_TYPE(x AS t))q",
     R"q(JsonType(UnaryFunc { this: Alias(Alias { this: x, alias: "t" }) }))q"},
    {"snowflake", R"q(PARSE_JSON(payload):a::string)q",
     R"q(Cast(Cast { this: JSONExtract(JSONExtract { this: ParseJson(UnaryFunc { this: payload }), )q"
     R"q(expression: Literal(String("a")), )q"
     R"q(variant_extract: Some(Boolean(BooleanLiteral { value: true })) }), to: Text, )q"
     R"q(double_colon_syntax: true }))q"},
};

// A key and value may be joined by a colon, VALUE, a comma, or IS; the rows accept IS only after a
// leading KEY, so 'a' IS 1 is an error. Clause order matters too: FORMAT JSON is taken after a
// RETURNING type, but straight after ABSENT ON NULL it is an error. After a value it belongs to
// that value, which is wrapped in a JSONFormat.
TEST(JsonFunctions, ObjectConstructor) { expect_query_cases(std::begin(kObjectConstructor), std::end(kObjectConstructor)); }

// Covers ORDER without BY as well: ORDER y gives the same OrderBy node as ORDER BY y would, with
// desc left at false.
TEST(JsonFunctions, ArraysAndAggregates) { expect_query_cases(std::begin(kArraysAndAggregates), std::end(kArraysAndAggregates)); }

// A missing path is filled in as "$", so JSON_VALUE(doc) always has a path in its tree.
// JSON_EXTRACT with two paths keeps all three arguments in a plain Function, since JsonExtractFunc
// has a single path member; the Exasol row shows that EMITS then wraps that call. DEFAULT 0 ON
// ERROR is rejected in the generic dialect.
TEST(JsonFunctions, QueryFunctions) { expect_query_cases(std::begin(kQueryFunctions), std::end(kQueryFunctions)); }

// The ClickHouse row shows that an alias inside the parentheses stays with the argument: the Alias
// node sits within JsonType, not around it.
TEST(JsonFunctions, TableAndUnaryFunctions) { expect_query_cases(std::begin(kTableAndUnaryFunctions), std::end(kTableAndUnaryFunctions)); }

}  // namespace
}  // namespace sql_parser_test
