// Postfix chains: casts, JSON arrows and extraction, COLLATE, member access, brackets and slices, array literals and comprehensions, colon paths, each case pinned to its tree.
#include <gtest/gtest.h>

#include "tests/sql_parser/expression_helpers.h"
#include "tests/sql_parser/json_pin.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

// Parses short expressions and compares the results with expected text held in tables. The first
// test gives each row its own dialect and compares the whole debug tree, so a changed field or
// default anywhere in a node shows up. The second fixes the dialect to SingleStore and compares
// the JSON found at a path, which keeps its rows small, then checks failures together with their
// line and column. Rows don't depend on one another, and a mismatch doesn't stop the loop, so one
// run reports every row that differs.
TEST(Postfix, EachCaseParsesToItsTree) {
  // Each postfix operator wraps what stands before it, so chains nest to the left:
  // `x::INT::VARCHAR` is a VarChar cast around an Int cast. One colon in brackets gives
  // ArraySlice, while a step, as in `a[1:5:2]`, gives Subscript around Slice. Colon paths gather
  // into one string: `v:a.b[0]` becomes "a.b[0]", and `v:a:b` becomes "a.b". A computed index ends
  // that string: in `v:a[i.j].k[0]` the path "a" is extracted, subscripted by `i.j`, extracted
  // again with "k", and `[0]` is a separate outer Subscript.
  const Case cases[] = {
    {D::Generic, R"__(x::INT::VARCHAR)__",
     R"__(Cast(Cast { this: Cast(Cast { this: x, to: Int { length: None, integer_spelling: false }, trailing_comments: [], double_colon_syntax: true, format: None, default: None }), to: VarChar { length: None, parenthesized_length: false }, trailing_comments: [], double_colon_syntax: true, format: None, default: None }))__"},
    {D::Generic, R"__(x:>INT)__",
     R"__(Cast(Cast { this: x, to: Int { length: None, integer_spelling: false }, trailing_comments: [], double_colon_syntax: false, format: None, default: None }))__"},
    {D::Generic, R"__(x!:>INT)__",
     R"__(TryCast(Cast { this: x, to: Int { length: None, integer_spelling: false }, trailing_comments: [], double_colon_syntax: false, format: None, default: None }))__"},
    {D::Generic, R"__(x?::INT)__",
     R"__(TryCast(Cast { this: x, to: Int { length: None, integer_spelling: false }, trailing_comments: [], double_colon_syntax: true, format: None, default: None }))__"},
    {D::SingleStore, R"__(j::a::$b)__",
     R"__(Function(Function { name: "JSON_EXTRACT_STRING", args: [Function(Function { name: "JSON_EXTRACT_JSON", args: [j, Literal(String("a"))], distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }), Literal(String("b"))], distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }))__"},
    {D::SingleStore, R"__(j::1)__",
     R"__(Function(Function { name: "JSON_EXTRACT_JSON", args: [j, Literal(String("1"))], distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }))__"},
    {D::SingleStore, R"__(j::)__",
     R"__(error: Expected identifier after ::)__"},
    {D::Generic, R"__(a->'k')__",
     R"__(JsonExtract(JsonExtractFunc { this: a, path: Literal(String("k")), returning: None, arrow_syntax: true, hash_arrow_syntax: false, wrapper_option: None, quotes_option: None, on_scalar_string: false, on_error: None }))__"},
    {D::Generic, R"__(a->>'k')__",
     R"__(JsonExtractScalar(JsonExtractFunc { this: a, path: Literal(String("k")), returning: None, arrow_syntax: true, hash_arrow_syntax: false, wrapper_option: None, quotes_option: None, on_scalar_string: false, on_error: None }))__"},
    {D::PostgreSQL, R"__(a#>'{k}')__",
     R"__(JsonExtractPath(JsonPathFunc { this: a, paths: [Literal(String("{k}"))] }))__"},
    {D::PostgreSQL, R"__(a#>>'{k}')__",
     R"__(JsonExtractScalar(JsonExtractFunc { this: a, path: Literal(String("{k}")), returning: None, arrow_syntax: false, hash_arrow_syntax: true, wrapper_option: None, quotes_option: None, on_scalar_string: false, on_error: None }))__"},
    {D::ClickHouse, R"__(a->'k')__",
     R"__(error: Invalid expression / Unexpected token)__"},
    {D::Generic, R"__(a->,)__",
     R"__(error: Unexpected token: Comma)__"},
    {D::Generic, R"__(x COLLATE "C")__",
     R"__(Collation(CollationExpr { this: x, collation: "C", quoted: false, double_quoted: true }))__"},
    {D::Generic, R"__(x COLLATE 'de')__",
     R"__(Collation(CollationExpr { this: x, collation: "de", quoted: true, double_quoted: false }))__"},
    // DuckDB combines collations with dots: one collation of the parts, not a field after it.
    {D::DuckDB, R"__(x COLLATE NOACCENT.NOCASE)__",
     R"__(Collation(CollationExpr { this: x, collation: "NOACCENT.NOCASE", quoted: false, double_quoted: false }))__"},
    {D::Generic, R"__(a.b)__",
     R"__(Column(Column { name: Identifier { name: "b", quoted: false, trailing_comments: [], span: None }, table: Some(Identifier { name: "a", quoted: false, trailing_comments: [], span: None }), join_mark: false, trailing_comments: [], span: None }))__"},
    {D::Generic, R"__(a."b c")__",
     R"__(Column(Column { name: Identifier { name: "b c", quoted: true, trailing_comments: [], span: None }, table: Some(Identifier { name: "a", quoted: false, trailing_comments: [], span: None }), join_mark: false, trailing_comments: [], span: None }))__"},
    {D::Generic, R"__(a.f(x, y))__",
     R"__(MethodCall(MethodCall { this: a, method: Identifier { name: "f", quoted: false, trailing_comments: [], span: None }, args: [x, y] }))__"},
    {D::Generic, R"__(t.1)__",
     R"__(Dot(DotAccess { this: t, field: Identifier { name: "1", quoted: false, trailing_comments: [], span: None } }))__"},
    {D::Generic, R"__(t.*)__",
     R"__(Star(Star { table: Some(Identifier { name: "t", quoted: false, trailing_comments: [], span: None }), except: None, replace: None, rename: None, trailing_comments: [], span: None }))__"},
    {D::Generic, R"__(s.t.*)__",
     R"__(Star(Star { table: Some(Identifier { name: "s.t", quoted: false, trailing_comments: [], span: None }), except: None, replace: None, rename: None, trailing_comments: [], span: None }))__"},
    {D::Generic, R"__(a.)__",
     R"__(error: Expected identifier, got "end of input")__"},
    {D::BigQuery, R"__(SAFE.f(x))__",
     R"__(Function(Function { name: "SAFE.f", args: [x], distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }))__"},
    {D::ClickHouse, R"__(j.^a)__",
     R"__(Dot(DotAccess { this: j, field: Identifier { name: "^a", quoted: false, trailing_comments: [], span: None } }))__"},
    {D::ClickHouse, R"__(t.-1)__",
     R"__(Dot(DotAccess { this: t, field: Identifier { name: "-1", quoted: false, trailing_comments: [], span: None } }))__"},
    {D::ClickHouse, R"__(x[])__",
     R"__(JSONCast(JSONCast { this: x, to: Array { element_type: Json, dimension: None } }))__"},
    {D::ClickHouse, R"__(x[][])__",
     R"__(JSONCast(JSONCast { this: x, to: Array { element_type: Array { element_type: Json, dimension: None }, dimension: None } }))__"},
    {D::Generic, R"__(a[1])__",
     R"__(Subscript(Subscript { this: a, index: Literal(Number("1")) }))__"},
    {D::Generic, R"__(a[])__",
     R"__(Subscript(Subscript { this: a, index: Null(Null) }))__"},
    {D::Generic, R"__(a[1:2])__",
     R"__(ArraySlice(ArraySlice { this: a, start: Some(Literal(Number("1"))), end: Some(Literal(Number("2"))) }))__"},
    {D::Generic, R"__(a[:2])__",
     R"__(ArraySlice(ArraySlice { this: a, start: None, end: Some(Literal(Number("2"))) }))__"},
    {D::Generic, R"__(a[1:])__",
     R"__(ArraySlice(ArraySlice { this: a, start: Some(Literal(Number("1"))), end: None }))__"},
    {D::Generic, R"__(a[1:5:2])__",
     R"__(Subscript(Subscript { this: a, index: Slice(Slice { this: Some(Literal(Number("1"))), expression: Some(Literal(Number("5"))), step: Some(Literal(Number("2"))) }) }))__"},
    {D::Generic, R"__(a[1:-:2])__",
     R"__(Subscript(Subscript { this: a, index: Slice(Slice { this: Some(Literal(Number("1"))), expression: Some(Neg(UnaryOp { this: Literal(Number("1")) })), step: Some(Literal(Number("2"))) }) }))__"},
    // DuckDB keeps the open end as written, by which it names an unaliased item.
    {D::DuckDB, R"__(a[1:-:2])__",
     R"__(Subscript(Subscript { this: a, index: Slice(Slice { this: Some(Literal(Number("1"))), expression: Some(Var(Var { this: "-" })), step: Some(Literal(Number("2"))) }) }))__"},
    {D::Generic, R"__(a[1][2])__",
     R"__(Subscript(Subscript { this: Subscript(Subscript { this: a, index: Literal(Number("1")) }), index: Literal(Number("2")) }))__"},
    {D::Generic, R"__(a[1 + ])__",
     R"__(error: Unexpected token: RBracket)__"},
    {D::Generic, R"__(ARRAY[1, 2])__",
     R"__(ArrayFunc(ArrayConstructor { expressions: [Literal(Number("1")), Literal(Number("2"))], bracket_notation: false, use_list_keyword: false }))__"},
    {D::Generic, R"__(MAP['a', 1])__",
     R"__(Function(Function { name: "MAP", args: [Literal(String("a")), Literal(Number("1"))], distinct: false, trailing_comments: [], use_bracket_syntax: true, no_parens: false, quoted: false, span: None }))__"},
    {D::Materialize, R"__(MAP['a' => 1])__",
     R"__(ToMap(ToMap { this: Struct(Struct { fields: [(None, PropertyEQ(BinaryOp { left: Literal(String("a")), right: Literal(Number("1")) }))] }) }))__"},
    {D::Generic, R"__([])__",
     R"__(ArrayFunc(ArrayConstructor { expressions: [], bracket_notation: true, use_list_keyword: false }))__"},
    {D::Generic, R"__([[1, 2], [3]])__",
     R"__(ArrayFunc(ArrayConstructor { expressions: [ArrayFunc(ArrayConstructor { expressions: [Literal(Number("1")), Literal(Number("2"))], bracket_notation: true, use_list_keyword: false }), ArrayFunc(ArrayConstructor { expressions: [Literal(Number("3"))], bracket_notation: true, use_list_keyword: false })], bracket_notation: true, use_list_keyword: false }))__"},
    {D::Generic, R"__([1, 2,])__",
     R"__(ArrayFunc(ArrayConstructor { expressions: [Literal(Number("1")), Literal(Number("2"))], bracket_notation: true, use_list_keyword: false }))__"},
    {D::Generic, R"__([x FOR x IN arr])__",
     R"__(Comprehension(Comprehension { this: x, expression: x, position: None, iterator: Some(arr), condition: None }))__"},
    {D::Generic, R"__([v FOR v, i IN arr IF i > 0])__",
     R"__(Comprehension(Comprehension { this: v, expression: v, position: Some(i), iterator: Some(arr), condition: Some(Gt(BinaryOp { left: i, right: Literal(Number("0")) })) }))__"},
    {D::Generic, R"__([x FOR x arr])__",
     R"__(error: Expected IN in comprehension)__"},
    {D::ClickHouse, R"__([1 AS a, 2 AS b])__",
     R"__(ArrayFunc(ArrayConstructor { expressions: [Alias(Alias { this: Literal(Number("1")), alias: Identifier { name: "a", quoted: false, trailing_comments: [], span: None }, column_aliases: [], column_types: [], alias_explicit_as: false, alias_keyword: None, pre_alias_comments: [], trailing_comments: [] }), Alias(Alias { this: Literal(Number("2")), alias: Identifier { name: "b", quoted: false, trailing_comments: [], span: None }, column_aliases: [], column_types: [], alias_explicit_as: false, alias_keyword: None, pre_alias_comments: [], trailing_comments: [] })], bracket_notation: true, use_list_keyword: false }))__"},
    {D::Snowflake, R"__(v:a.b[0])__",
     R"__(JSONExtract(JSONExtract { this: v, expression: Literal(String("a.b[0]")), only_json_types: None, expressions: [], variant_extract: Some(Boolean(BooleanLiteral { value: true })), json_query: None, option: None, quote: None, on_condition: None, requires_json: None }))__"},
    {D::Snowflake, R"__(v:a:b)__",
     R"__(JSONExtract(JSONExtract { this: v, expression: Literal(String("a.b")), only_json_types: None, expressions: [], variant_extract: Some(Boolean(BooleanLiteral { value: true })), json_query: None, option: None, quote: None, on_condition: None, requires_json: None }))__"},
    {D::Snowflake, R"__(v:a[*].c)__",
     R"__(JSONExtract(JSONExtract { this: v, expression: Literal(String("a[*].c")), only_json_types: None, expressions: [], variant_extract: Some(Boolean(BooleanLiteral { value: true })), json_query: None, option: None, quote: None, on_condition: None, requires_json: None }))__"},
    {D::Snowflake, R"__(v:a['x y'])__",
     R"__(JSONExtract(JSONExtract { this: v, expression: Literal(String("a[\"x y\"]")), only_json_types: None, expressions: [], variant_extract: Some(Boolean(BooleanLiteral { value: true })), json_query: None, option: None, quote: None, on_condition: None, requires_json: None }))__"},
    {D::Databricks, R"__(v:a['x'])__",
     R"__(JSONExtract(JSONExtract { this: v, expression: Literal(String("a[\"x\"]")), only_json_types: None, expressions: [], variant_extract: Some(Boolean(BooleanLiteral { value: true })), json_query: None, option: None, quote: None, on_condition: None, requires_json: None }))__"},
    {D::Snowflake, R"__(v:a.1)__",
     R"__(error: Expected identifier after . in JSON path)__"},
    {D::Snowflake, R"__(v:a::INT)__",
     R"__(Cast(Cast { this: JSONExtract(JSONExtract { this: v, expression: Literal(String("a")), only_json_types: None, expressions: [], variant_extract: Some(Boolean(BooleanLiteral { value: true })), json_query: None, option: None, quote: None, on_condition: None, requires_json: None }), to: Int { length: None, integer_spelling: false }, trailing_comments: [], double_colon_syntax: true, format: None, default: None }))__"},
    {D::DuckDB, R"__(v:a)__",
     R"__(error: Invalid expression / Unexpected token)__"},
    {D::Snowflake, R"__(v:a[i.j].k[0])__",
     R"__(Subscript(Subscript { this: JSONExtract(JSONExtract { this: Subscript(Subscript { this: JSONExtract(JSONExtract { this: v, expression: Literal(String("a")), only_json_types: None, expressions: [], variant_extract: Some(Boolean(BooleanLiteral { value: true })), json_query: None, option: None, quote: None, on_condition: None, requires_json: None }), index: Column(Column { name: Identifier { name: "j", quoted: false, trailing_comments: [], span: None }, table: Some(Identifier { name: "i", quoted: false, trailing_comments: [], span: None }), join_mark: false, trailing_comments: [], span: None }) }), expression: Literal(String("k")), only_json_types: None, expressions: [], variant_extract: Some(Boolean(BooleanLiteral { value: true })), json_query: None, option: None, quote: None, on_condition: None, requires_json: None }), index: Literal(Number("0")) }))__"},
    {D::Generic, R"__(my_model!predict)__",
     R"__(ModelAttribute(ModelAttribute { this: my_model, expression: predict }))__"},
    // The right operand of the JSON arrows may be an array or a call.
    {D::PostgreSQL, R"__(j #> array['a', 'b'])__",
     R"__(JsonExtractPath(JsonPathFunc { this: j, paths: [ArrayFunc(ArrayConstructor { expressions: [Literal(String("a")), Literal(String("b"))], bracket_notation: false, use_list_keyword: false })] }))__"},
    {D::PostgreSQL, R"__(j -> lower(k))__",
     R"__(JsonExtract(JsonExtractFunc { this: j, path: Lower(UnaryFunc { this: k, original_name: None }), returning: None, arrow_syntax: true, hash_arrow_syntax: false, wrapper_option: None, quotes_option: None, on_scalar_string: false, on_error: None }))__"},
  };
  // `tree` returns either the debug text or `error: ` and the bare message, so failing rows sit in
  // the same table, and no position is checked here. The dialect is part of each case because the
  // same spelling may read differently: `a[]` is a Subscript with a Null index in Generic, while
  // ClickHouse reads `x[]` as a JSONCast to an array of Json; `v:a` is a JSONExtract in Snowflake
  // and an error in DuckDB.
  for (const Case& c : cases) EXPECT_EQ(tree(c.sql, c.dialect), c.tree) << c.sql;
}


// SingleStore's `::` is JSON extraction, never a cast: the key after `::` is a name or a number,
// after `::$`, `::%` and `::?` a name only; `::?` keeps its question mark in the key.
TEST(Postfix, SingleStoreExtractionOperators) {
  // A row pins one part of a statement's JSON. Several rows may use the same SQL with different
  // paths, one for the function's name and another for its key, instead of repeating the whole
  // node.
  struct PinCase {
    std::string_view sql;
    // Steps are object keys or zero-based list positions, separated by slashes. In an extraction
    // call `args/0` is the value being read and `args/1` is the key.
    std::string_view path;
    // The exact JSON text of the node at the path, so a plain string keeps its own quotes: the
    // function name is expected as "JSON_EXTRACT_JSON" with the quotation marks included.
    std::string_view json;
  };
  // The first row pins a whole call, the others just the part that varies. The operator picks the
  // function: `::` and `::?` give JSON_EXTRACT_JSON, `::$` gives JSON_EXTRACT_STRING, and `::%`
  // gives JSON_EXTRACT_DOUBLE. The key becomes a string literal even when written as a number, so
  // `doc::1` has the key "1". In `doc::a::?b` the outer call belongs to the last operator: its
  // `args/1` is "?b", and its `args/0` is the inner call, whose own `args/1` is "a".
  const PinCase cases[] = {
      {"SELECT doc::?flag FROM t", "select/expressions/0",
       R"j({"function":{"name":"JSON_EXTRACT_JSON","args":[{"column":{"name":{"name":"doc","quoted":false,"trailing_comments":[]},"table":null,"join_mark":false,"trailing_comments":[]}},{"literal":{"literal_type":"string","value":"?flag"}}],"distinct":false,"trailing_comments":[],"use_bracket_syntax":false,"no_parens":false,"quoted":false}})j"},
      {"SELECT doc::name FROM t", "select/expressions/0/function/name", R"j("JSON_EXTRACT_JSON")j"},
      {"SELECT doc::name FROM t", "select/expressions/0/function/args/1",
       R"j({"literal":{"literal_type":"string","value":"name"}})j"},
      {"SELECT doc::$name FROM t", "select/expressions/0/function/name", R"j("JSON_EXTRACT_STRING")j"},
      {"SELECT doc::%price FROM t", "select/expressions/0/function/name", R"j("JSON_EXTRACT_DOUBLE")j"},
      {"SELECT doc::1 FROM t", "select/expressions/0/function/args/1",
       R"j({"literal":{"literal_type":"string","value":"1"}})j"},
      {"SELECT doc::a::?b FROM t", "select/expressions/0/function/args/0/function/args/1",
       R"j({"literal":{"literal_type":"string","value":"a"}})j"},
      {"SELECT doc::a::?b FROM t", "select/expressions/0/function/args/1",
       R"j({"literal":{"literal_type":"string","value":"?b"}})j"},
  };
  // The dialect must be SingleStore, since in Generic `::` builds a cast and these paths would
  // lead to no function. What lies outside the path isn't compared: for `doc::$name` the
  // function's name is checked here, but not its arguments. Such a key is covered by the
  // `j::a::$b` row of the test above, which pins the full tree.
  for (const PinCase& c : cases)
    EXPECT_EQ(json_at(c.sql, DialectType::SingleStore, c.path), c.json) << c.sql;
  // Failures need no path, because a statement that doesn't parse leaves no tree to walk. They
  // have their own type so that the position can be pinned along with the message.
  struct FailCase {
    std::string_view sql;
    // Holds the message with its position but without the `error: ` prefix, which the loop below
    // adds. The message ends with the operator as written, so `::$` and `::` fail with different
    // texts.
    std::string_view error;
  };
  // The column is the one after the token that was refused as a key. In `SELECT doc::$, x` the
  // operator fills characters 11 to 13 and the comma is character 14, giving 15. With `::"q"` the
  // quoted word fills 13 to 15, giving 16; the extra `?` in `::?"q"` moves that to 17. A
  // double-quoted word isn't taken as a key after either operator. The `::%1` row is the
  // counterpart of `doc::1` above: a number is accepted after the plain operator and refused after
  // `::%`.
  const FailCase failures[] = {
      {"SELECT doc::$, x FROM t", "Parse error at line 1, column 15: Expected identifier after ::$"},
      {"SELECT doc::%1 FROM t", "Parse error at line 1, column 15: Expected identifier after ::%"},
      {"SELECT doc::?\"q\" FROM t", "Parse error at line 1, column 17: Expected identifier after ::?"},
      {"SELECT doc::\"q\" FROM t", "Parse error at line 1, column 16: Expected identifier after ::"},
      // At the end of the input the failure stands at the operator.
      {"SELECT doc::", "Parse error at line 1, column 13: Expected identifier after ::"},
  };
  for (const FailCase& c : failures)
    EXPECT_EQ(statement_json(c.sql, DialectType::SingleStore), "error: " + std::string(c.error))
        << c.sql;
}

}  // namespace
}  // namespace sql_parser_test
