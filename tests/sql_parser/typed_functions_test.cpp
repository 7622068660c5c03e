// Typed function calls, one table per family: each call in its dialect and the tree it parses
// to (or its error), pinned to the shortened debug text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/function_registry.h"
#include "quilm_sql/parser/typed_functions.h"
#include "tests/sql_parser/expression_helpers.h"

namespace sql_parser_test {
namespace {

using D = DialectType;
namespace fr = quilm_sql::function_registry;
namespace typed = quilm_sql::parser::typed;

// The tree with the fields every call repeats (plain function flags, identifier quoting and
// comments, empty alias parts, absent original names) taken out.
std::string compact_call(std::string s) {
  // `s` is taken by value, so the caller's text is left alone and the lambda edits the local copy
  // in place through its reference capture. After each replacement the search resumes at `at +
  // to.size()`, just past the inserted text: with an empty `to` that is the same offset, where the
  // following text has moved up, and with `" }"` it is two characters further on. Inserted text is
  // therefore not scanned again within one `drop`.
  auto drop = [&](std::string_view from, std::string_view to) {
    // Every occurrence is replaced, not just the first, because calls nest: `bitAnd(bitOr(a, b),
    // c)` prints the plain function flags once for the inner call and once for the outer one. A
    // pattern that does not occur leaves the text as it is.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  };
  // The pattern is one run of flags at their default values, so a single differing flag keeps the
  // whole run in the result. `countIf(DISTINCT x, y)` therefore has to be pinned with `distinct:
  // true, trailing_comments: [], use_bracket_syntax: false` and the rest spelled out, and
  // `"bitOr"(a)` likewise because of its `quoted: true`. A change to the order or spelling of
  // these fields in the debug text stops the match and shows up in every row that holds a plain
  // `Function`.
  drop(", distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, "
       "quoted: false, span: None",
       "");
  // The closing ` }` is part of the pattern and is put back by the replacement, which ties the
  // match to the end of the identifier. A quoted identifier does not match and keeps all three
  // fields, so `XMLELEMENT(NAME "emp", ...)` is pinned with `name: "emp", quoted: true,
  // trailing_comments: [], span: None`, while the unquoted `emp` is just `name: "emp"`.
  drop(", quoted: false, trailing_comments: [], span: None }", " }");
  // Without these fields an alias is reduced to its expression and its name, as in `Alias { this:
  // x, alias: Identifier { name: "y" } }`. An alias that carries column aliases or comments would
  // keep the whole run and so stay visible in the comparison.
  drop(", column_aliases: [], column_types: [], alias_explicit_as: false, alias_keyword: None, "
       "pre_alias_comments: [], trailing_comments: []",
       "");
  // Only the absent name is removed, so a recorded one stands out: `LOWER(x)` shortens to
  // `UnaryFunc { this: x }`, but `LCASE(x)` keeps `original_name: Some("LCASE")`. A row that shows
  // no `original_name` thus says that none was recorded, or that the node has no such field; the
  // shortened text does not tell the two apart.
  drop(", original_name: None", "");
  return s;
}

// Each row gives the dialect, the SQL and the expected text, in that order. Only the parsed side
// goes through `compact_call`, so the expected text must already be in shortened form: a row that
// wrote out `, original_name: None` would fail even when the tree is right. A parse failure
// arrives as text starting with `error: `, which lets one comparison serve both outcomes.
void expect_cases(std::initializer_list<Case> cases) {
  // `EXPECT_EQ` does not stop the test, so one run reports all the failing rows of a table. The
  // reported source position is this line for every one of them, which is why the SQL is streamed
  // in as the label.
  for (const Case& c : cases) EXPECT_EQ(compact_call(tree(c.sql, c.dialect)), c.tree) << c.sql;
}

// These rows cover calls that are settled by name and by what follows the name. `BOOLAND(x)` is a
// plain `Function`, but the same call with `FILTER (WHERE y)` turns into an `AggregateFunction`,
// as that node has a place for the filter. `BOOLAND_AGG` and `HASH_AGG` are aggregates without any
// such clause. `ALL` inside `PERCENTILE` leaves no trace beyond `distinct: false`, and a failure
// inside an argument, as in `f(a, 1 +)`, is passed up with the same message for an untyped and a
// typed name.
TEST(TypedFunctions, Front) {
  // In the errors of these tables the `near [...]` part reaches from three tokens before the
  // offending one to three tokens after it, cut off at the ends of the input. For `f(a, b` the
  // failure is at the end of input, token 5 counting from 0, so the text starts at token 2 and
  // reads `a, b`, without the function name. `lower(x AS y)` fails at token 3, so its name is
  // still included. Counting this way gives the expected text of a new error row.
  expect_cases({
      {D::Generic, R"__(LOWER(x))__",
       R"__(Lower(UnaryFunc { this: x }))__"},
      {D::Generic, R"__(LCASE(x))__",
       R"__(Lower(UnaryFunc { this: x, original_name: Some("LCASE") }))__"},
      {D::Generic, R"__(ln(x))__",
       R"__(Ln(UnaryFunc { this: x }))__"},
      {D::ClickHouse, R"__(lower(x AS y))__",
       R"__(Lower(UnaryFunc { this: Alias(Alias { this: x, alias: Identifier { name: "y" } }) }))__"},
      {D::Generic, R"__(lower(x AS y))__",
       R"__(error: Expected RParen, got As ('AS') near [lower(x AS y)])__"},
      {D::Generic, R"__(TIME_TO_TIME_STR(t))__",
       R"__(Cast(Cast { this: t, to: Text, trailing_comments: [], double_colon_syntax: false, format: None, default: None }))__"},
      {D::Generic, R"__(to_date('2024-01-01', 'YYYY-MM-DD'))__",
       R"__(Function(Function { name: "to_date", args: [Literal(String("2024-01-01")), Literal(String("YYYY-MM-DD"))] }))__"},
      {D::Generic, R"__(GREATEST())__",
       R"__(Function(Function { name: "GREATEST", args: [] }))__"},
      {D::Generic, R"__(CURRENT_WAREHOUSE())__",
       R"__(Function(Function { name: "CURRENT_WAREHOUSE", args: [] }))__"},
      {D::Generic, R"__(CURRENT_WAREHOUSE(1))__",
       R"__(error: Expected RParen, got Number ('1') near [CURRENT_WAREHOUSE(1)])__"},
      {D::Generic, R"__(BOOLAND_AGG(x))__",
       R"__(AggregateFunction(AggregateFunction { name: "BOOLAND_AGG", args: [x], distinct: false, filter: None, order_by: [], limit: None, ignore_nulls: None }))__"},
      {D::Generic, R"__(BOOLAND(x))__",
       R"__(Function(Function { name: "BOOLAND", args: [x] }))__"},
      {D::Generic, R"__(BOOLAND(x) FILTER (WHERE y))__",
       R"__(AggregateFunction(AggregateFunction { name: "BOOLAND", args: [x], distinct: false, filter: Some(y), order_by: [], limit: None, ignore_nulls: None }))__"},
      {D::Generic, R"__(HASH_AGG(a, b))__",
       R"__(AggregateFunction(AggregateFunction { name: "HASH_AGG", args: [a, b], distinct: false, filter: None, order_by: [], limit: None, ignore_nulls: None }))__"},
      {D::Generic, R"__(HASH(a, b))__",
       R"__(Function(Function { name: "HASH", args: [a, b] }))__"},
      {D::Generic, R"__(HLL(*))__",
       R"__(AggregateFunction(AggregateFunction { name: "HLL", args: [Star(Star { table: None, except: None, replace: None, rename: None, trailing_comments: [], span: None })], distinct: false, filter: None, order_by: [], limit: None, ignore_nulls: None }))__"},
      {D::Generic, R"__(PERCENTILE(ALL x))__",
       R"__(AggregateFunction(AggregateFunction { name: "PERCENTILE", args: [x], distinct: false, filter: None, order_by: [], limit: None, ignore_nulls: None }))__"},
      {D::Generic, R"__(PERCENTILE(DISTINCT x))__",
       R"__(AggregateFunction(AggregateFunction { name: "PERCENTILE", args: [x], distinct: true, filter: None, order_by: [], limit: None, ignore_nulls: None }))__"},
      {D::Generic, R"__(BITAND(a, b))__",
       R"__(Function(Function { name: "BITAND", args: [a, b] }))__"},
      {D::Generic, R"__(FOO(1))__",
       R"__(Function(Function { name: "FOO", args: [Literal(Number("1"))] }))__"},
      {D::Generic, R"__(f(a, b)__",
       R"__(error: Expected RParen, got end of input ('') near [a, b])__"},
      {D::Generic, R"__(SUM(x)__",
       R"__(error: Expected RParen, got end of input ('') near [SUM(x])__"},
      {D::Generic, R"__(f(a, 1 +))__",
       R"__(error: Unexpected token: RParen)__"},
      {D::Generic, R"__(COALESCE(a, 1 +))__",
       R"__(error: Unexpected token: RParen)__"},
  });
}
// One-argument names differ in how they take extra arguments, and the rows pin which name does
// what. `SIN(x, y)` is an error at the comma. `TYPEOF(a, b, c)` and `length(s, 'UTF8')` fall back
// to a plain `Function` that holds all the arguments. `ATAN(y, x)` switches to the two-argument
// node `Atan2`. Moving a name from one behaviour to another changes which SQL is accepted, not
// just the shape of the tree.
TEST(TypedFunctions, Unary) {
  // The spelling of the fallback name depends on the function: `length(s, 'UTF8')` becomes
  // `LENGTH` and `len(a, b)` becomes `LEN`, while `array_size(a, 1)` keeps its lower case.
  // Synonyms that share a node record how they were called, so `LEN(s)` and `CHAR_LENGTH(s)` are
  // both `Length` but differ in `original_name`. `DAY_OF_WEEK` records its name too, whereas
  // `ARRAY_SIZE` and `MAP_FROM_ENTRIES` do not.
  expect_cases({
      {D::Generic, R"__(ATAN(y, x))__",
       R"__(Atan2(BinaryFunc { this: y, expression: x, original_name: Some("ATAN") }))__"},
      {D::Generic, R"__(ATAN(x))__",
       R"__(Atan(UnaryFunc { this: x }))__"},
      {D::Generic, R"__(LEN(s))__",
       R"__(Length(UnaryFunc { this: s, original_name: Some("LEN") }))__"},
      {D::Generic, R"__(CHAR_LENGTH(s))__",
       R"__(Length(UnaryFunc { this: s, original_name: Some("CHAR_LENGTH") }))__"},
      {D::Generic, R"__(length(s, 'UTF8'))__",
       R"__(Function(Function { name: "LENGTH", args: [s, Literal(String("UTF8"))] }))__"},
      {D::Generic, R"__(len(a, b))__",
       R"__(Function(Function { name: "LEN", args: [a, b] }))__"},
      {D::Generic, R"__(array_size(a, 1))__",
       R"__(Function(Function { name: "array_size", args: [a, Literal(Number("1"))] }))__"},
      {D::Generic, R"__(ARRAY_SIZE(a))__",
       R"__(ArraySize(UnaryFunc { this: a }))__"},
      {D::Generic, R"__(TYPEOF(a, b, c))__",
       R"__(Function(Function { name: "TYPEOF", args: [a, b, c] }))__"},
      {D::ClickHouse, R"__(toTypeName(x AS y))__",
       R"__(Typeof(UnaryFunc { this: Alias(Alias { this: x, alias: Identifier { name: "y" } }) }))__"},
      {D::Generic, R"__(SIN(x, y))__",
       R"__(error: Expected RParen, got Comma (',') near [SIN(x, y)])__"},
      {D::Generic, R"__(DAY_OF_WEEK(d))__",
       R"__(DayOfWeek(UnaryFunc { this: d, original_name: Some("DAY_OF_WEEK") }))__"},
      {D::Generic, R"__(MAP_FROM_ENTRIES(m))__",
       R"__(MapFromEntries(UnaryFunc { this: m }))__"},
  });
}
// In these rows a two-argument name wants exactly two: one argument fails with `Expected Comma`,
// as in `ADD_MONTHS(d)`, and a third fails with `Expected RParen`, as in `MOD(x, 2, 3)`.
// `MONTHS_BETWEEN` is the exception, as its third argument turns the call into a plain `Function`
// under the upper-case name, with `true` kept as the last argument.
TEST(TypedFunctions, Binary) {
  // `this` is the first argument as written and `expression` the second, so `ATAN2(y, x)` gives
  // `this: y, expression: x`. That is the same node as for `ATAN(y, x)` in the unary table, which
  // differs only by its `original_name: Some("ATAN")`. `POW` and `POWER` are not treated alike:
  // the first builds a `Power` node and the second stays a plain `Function` of that name.
  expect_cases({
      {D::Generic, R"__(POW(2, 3))__",
       R"__(Power(BinaryFunc { this: Literal(Number("2")), expression: Literal(Number("3")) }))__"},
      {D::Generic, R"__(POWER(2, 3))__",
       R"__(Function(Function { name: "POWER", args: [Literal(Number("2")), Literal(Number("3"))] }))__"},
      {D::Generic, R"__(STARTSWITH(s, 'a'))__",
       R"__(StartsWith(BinaryFunc { this: s, expression: Literal(String("a")) }))__"},
      {D::Generic, R"__(months_between(a, b, true))__",
       R"__(Function(Function { name: "MONTHS_BETWEEN", args: [a, b, Boolean(BooleanLiteral { value: true })] }))__"},
      {D::Generic, R"__(MONTHS_BETWEEN(a, b))__",
       R"__(MonthsBetween(BinaryFunc { this: a, expression: b }))__"},
      {D::Generic, R"__(ATAN2(y, x))__",
       R"__(Atan2(BinaryFunc { this: y, expression: x }))__"},
      {D::Generic, R"__(ADD_MONTHS(d))__",
       R"__(error: Expected Comma, got RParen (')') near [ADD_MONTHS(d)])__"},
      {D::Generic, R"__(MOD(x, 2, 3))__",
       R"__(error: Expected RParen, got Comma (',') near [x, 2, 3)])__"},
      {D::Generic, R"__(ARRAY_CONTAINS(arr, 1))__",
       R"__(ArrayContains(BinaryFunc { this: arr, expression: Literal(Number("1")) }))__"},
  });
}
// In ClickHouse the second argument decides the node: `countIf(x)` is a `CountIf`, `countIf(x, y)`
// a `CombinedAggFunc` that keeps both expressions, and `countIf(DISTINCT x, y)` a plain `Function`
// so that the `DISTINCT` has a flag to live in. Other dialects reject the second argument, as the
// generic `COUNT_IF(a, b)` shows. The `IF` family takes two or three arguments; none at all gives
// a plain `Function`, while one or four give the fixed message about the argument count.
TEST(TypedFunctions, CountIfAndIf) {
  // Aliases are read in the first two ClickHouse arguments but not in the third, so `countIf(x, y,
  // z AS c)` fails at `AS`. The recorded names follow different rules: `CountIf` keeps the
  // spelling as written (`countif`, `countIf`), while the conditional node stores it in upper
  // case, so `iif(a, b, c)` has `original_name: Some("IIF")`. With two arguments `false_value` is
  // `None`; it is not filled in with a null literal.
  expect_cases({
      {D::Generic, R"__(COUNT_IF(DISTINCT x > 1))__",
       R"__(CountIf(AggFunc { this: Gt(BinaryOp { left: x, right: Literal(Number("1")) }), distinct: true, filter: None, order_by: [], name: Some("COUNT_IF"), ignore_nulls: None, having_max: None, limit: None }))__"},
      {D::Generic, R"__(countif(x) FILTER (WHERE y))__",
       R"__(CountIf(AggFunc { this: x, distinct: false, filter: Some(y), order_by: [], name: Some("countif"), ignore_nulls: None, having_max: None, limit: None }))__"},
      {D::ClickHouse, R"__(countIf(x, y))__",
       R"__(CombinedAggFunc(CombinedAggFunc { this: Identifier(Identifier { name: "countIf" }), expressions: [x, y] }))__"},
      {D::ClickHouse, R"__(countIf(x AS a, y AS b))__",
       R"__(CombinedAggFunc(CombinedAggFunc { this: Identifier(Identifier { name: "countIf" }), expressions: [Alias(Alias { this: x, alias: Identifier { name: "a" } }), Alias(Alias { this: y, alias: Identifier { name: "b" } })] }))__"},
      {D::ClickHouse, R"__(countIf(x, y, z AS c))__",
       R"__(error: Expected RParen, got As ('AS') near [y, z AS c)])__"},
      {D::ClickHouse, R"__(countIf(x AS a))__",
       R"__(CountIf(AggFunc { this: Alias(Alias { this: x, alias: Identifier { name: "a" } }), distinct: false, filter: None, order_by: [], name: Some("countIf"), ignore_nulls: None, having_max: None, limit: None }))__"},
      {D::ClickHouse, R"__(countIf(DISTINCT x, y))__",
       R"__(Function(Function { name: "countIf", args: [x, y], distinct: true, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }))__"},
      {D::Generic, R"__(COUNT_IF(a, b))__",
       R"__(error: Expected RParen, got Comma (',') near [COUNT_IF(a, b)])__"},
      {D::Generic, R"__(IF())__",
       R"__(Function(Function { name: "IF", args: [] }))__"},
      {D::Generic, R"__(iif(a, b, c))__",
       R"__(IfFunc(IfFunc { condition: a, true_value: b, false_value: Some(c), original_name: Some("IIF") }))__"},
      {D::Generic, R"__(IFF(a, b))__",
       R"__(IfFunc(IfFunc { condition: a, true_value: b, false_value: None, original_name: Some("IFF") }))__"},
      {D::Generic, R"__(IF(a))__",
       R"__(error: IF function requires 2 or 3 arguments)__"},
      {D::Generic, R"__(IF(a, b, c, d))__",
       R"__(error: IF function requires 2 or 3 arguments)__"},
  });
}
// Several names here change meaning with the dialect. PostgreSQL reads `LOG(2, 8)` base first,
// giving `this: 8, base: 2`, while BigQuery reads the same text value first, giving `this: 2,
// base: 8`. With a single argument MySQL yields `Ln`, but PostgreSQL yields `Log` with no base.
// Spark likewise swaps the two arguments of `TRIM(s, 'x')`, so the string to trim is the second
// one. A mix-up in this order would still parse and would only show in the tree.
TEST(TypedFunctions, ShortSpecial) {
  // `NVL` depends on its argument count: two give `Nvl`, three a `Function` renamed to `COALESCE`,
  // and one a `Function` under the written name. `CHR` becomes a `CharFunc` only through `USING`,
  // and its charset keeps its backticks, as in "`my set`". For `TRIM`, `sql_standard_syntax`
  // records that `FROM` was used and `position_explicit` that a side was named, so `TRIM(BOTH FROM
  // s)` and `TRIM(s)` share `position: Both` but can still be told apart.
  expect_cases({
      {D::Generic, R"__(PI())__",
       R"__(Pi(Pi))__"},
      {D::Generic, R"__(PI(x))__",
       R"__(error: Expected RParen, got Var ('x') near [PI(x)])__"},
      {D::PostgreSQL, R"__(LOG(2, 8))__",
       R"__(Log(LogFunc { this: Literal(Number("8")), base: Some(Literal(Number("2"))) }))__"},
      {D::BigQuery, R"__(LOG(2, 8))__",
       R"__(Log(LogFunc { this: Literal(Number("2")), base: Some(Literal(Number("8"))) }))__"},
      {D::MySQL, R"__(LOG(x))__",
       R"__(Ln(UnaryFunc { this: x }))__"},
      {D::PostgreSQL, R"__(LOG(x))__",
       R"__(Log(LogFunc { this: x, base: None }))__"},
      {D::Generic, R"__(NVL(a, b))__",
       R"__(Nvl(BinaryFunc { this: a, expression: b, original_name: Some("NVL") }))__"},
      {D::Generic, R"__(NVL(a, b, c))__",
       R"__(Function(Function { name: "COALESCE", args: [a, b, c] }))__"},
      {D::Generic, R"__(nvl(a))__",
       R"__(Function(Function { name: "nvl", args: [a] }))__"},
      {D::Generic, R"__(NVL2(a, b, c))__",
       R"__(Nvl2(Nvl2Func { this: a, true_value: b, false_value: c }))__"},
      {D::Generic, R"__(NVL2(a, b, c, d))__",
       R"__(Function(Function { name: "NVL2", args: [a, b, c, d] }))__"},
      {D::MySQL, R"__(CHR(65 USING utf8mb4))__",
       R"__(CharFunc(CharFunc { args: [Literal(Number("65"))], charset: Some("utf8mb4"), name: Some("CHR") }))__"},
      {D::MySQL, R"__(CHAR(65, 66 USING `my set`))__",
       R"__(CharFunc(CharFunc { args: [Literal(Number("65")), Literal(Number("66"))], charset: Some("`my set`"), name: None }))__"},
      {D::Generic, R"__(CHR(65))__",
       R"__(Function(Function { name: "CHR", args: [Literal(Number("65"))] }))__"},
      {D::Generic, R"__(CHR(x USING))__",
       R"__(error: Expected identifier, got "RParen")__"},
      {D::Generic, R"__(RAND())__",
       R"__(Rand(Rand { seed: None, lower: None, upper: None }))__"},
      {D::Generic, R"__(RAND(42))__",
       R"__(Rand(Rand { seed: Some(Literal(Number("42"))), lower: None, upper: None }))__"},
      {D::Generic, R"__(CEIL(x))__",
       R"__(Ceil(CeilFunc { this: x, decimals: None, to: None }))__"},
      {D::Generic, R"__(CEILING(x, 2))__",
       R"__(Ceil(CeilFunc { this: x, decimals: Some(Literal(Number("2"))), to: None }))__"},
      // DuckDB keeps the name a call was written under, which it names an unaliased item by.
      {D::DuckDB, R"__(CEILING(x))__",
       R"__(Ceil(CeilFunc { this: x, decimals: None, to: None, original_name: Some("CEILING") }))__"},
      {D::Snowflake, R"__(CEIL(x TO 1))__",
       R"__(error: Expected RParen, got Number ('1') near [(x TO 1)])__"},
      {D::Generic, R"__(TRIM(s))__",
       R"__(Trim(TrimFunc { this: s, characters: None, position: Both, sql_standard_syntax: false, position_explicit: false }))__"},
      {D::Generic, R"__(TRIM(BOTH FROM s))__",
       R"__(Trim(TrimFunc { this: s, characters: None, position: Both, sql_standard_syntax: true, position_explicit: true }))__"},
      {D::Generic, R"__(TRIM(LEADING 'x' FROM s))__",
       R"__(Trim(TrimFunc { this: s, characters: Some(Literal(String("x"))), position: Leading, sql_standard_syntax: true, position_explicit: true }))__"},
      {D::Generic, R"__(TRIM('x' FROM s))__",
       R"__(Trim(TrimFunc { this: s, characters: Some(Literal(String("x"))), position: Both, sql_standard_syntax: true, position_explicit: false }))__"},
      {D::Generic, R"__(TRIM(s, 'x'))__",
       R"__(Trim(TrimFunc { this: s, characters: Some(Literal(String("x"))), position: Both, sql_standard_syntax: false, position_explicit: false }))__"},
      {D::Spark, R"__(TRIM(s, 'x'))__",
       R"__(Trim(TrimFunc { this: Literal(String("x")), characters: Some(s), position: Both, sql_standard_syntax: false, position_explicit: false }))__"},
  });
}
// These names share the `StrPosition` node, where `this` is the string searched and `substr` the
// string looked for, but they write the two in different orders. `INSTR` and `STRPOS` put the
// searched string first; `LOCATE` and `POSITION` put it second, except that ClickHouse's
// `position` puts it first. So `POSITION('b', 'abc')` and ClickHouse's `position('abc', 'b')` must
// give the same tree. The third argument differs as well: `INSTR` and `LOCATE` store it as
// `position`, `STRPOS` as `occurrence`.
TEST(TypedFunctions, StringSearch) {
  // `OVERLAY` builds the same node from keywords and from commas, but `from` is not optional
  // there, so `OVERLAY(a, b)` stays a plain `Function`. `MATCH` becomes `MatchAgainst` only when
  // `AGAINST` follows the closing parenthesis; `this` is then the search text, the columns go to
  // `expressions`, and all words of the mode are joined into a single `Var`. `POSITION` accepts a
  // trailing comma, so `POSITION(a, b, )` equals the two-argument call, while four arguments keep
  // the plain `Function`.
  expect_cases({
      {D::Generic, R"__(INSTR('abc', 'b', 2))__",
       R"__(StrPosition(StrPosition { this: Literal(String("abc")), substr: Some(Literal(String("b"))), position: Some(Literal(Number("2"))), occurrence: None }))__"},
      {D::Generic, R"__(STRPOS('abc', 'b', 2))__",
       R"__(StrPosition(StrPosition { this: Literal(String("abc")), substr: Some(Literal(String("b"))), position: None, occurrence: Some(Literal(Number("2"))) }))__"},
      {D::DuckDB, R"__(STRPOS('abc', 'b'))__",
       R"__(StrPosition(StrPosition { this: Literal(String("abc")), substr: Some(Literal(String("b"))), position: None, occurrence: None, original_name: Some("STRPOS") }))__"},
      {D::DuckDB, R"__(POSITION('b' IN 'abc'))__",
       R"__(StrPosition(StrPosition { this: Literal(String("abc")), substr: Some(Literal(String("b"))), position: None, occurrence: None }))__"},
      {D::Generic, R"__(LOCATE('b', 'abc', 2))__",
       R"__(StrPosition(StrPosition { this: Literal(String("abc")), substr: Some(Literal(String("b"))), position: Some(Literal(Number("2"))), occurrence: None }))__"},
      {D::Generic, R"__(LOCATE())__",
       R"__(Function(Function { name: "LOCATE", args: [] }))__"},
      {D::Generic, R"__(locate(x))__",
       R"__(Function(Function { name: "locate", args: [x] }))__"},
      {D::Generic, R"__(INSTR(s))__",
       R"__(error: Expected Comma, got RParen (')') near [INSTR(s)])__"},
      {D::Generic, R"__(POSITION('b' IN 'abc'))__",
       R"__(StrPosition(StrPosition { this: Literal(String("abc")), substr: Some(Literal(String("b"))), position: None, occurrence: None }))__"},
      {D::PostgreSQL, R"__(POSITION('b', 'abc'))__",
       R"__(StrPosition(StrPosition { this: Literal(String("abc")), substr: Some(Literal(String("b"))), position: None, occurrence: None }))__"},
      {D::ClickHouse, R"__(position('abc', 'b'))__",
       R"__(StrPosition(StrPosition { this: Literal(String("abc")), substr: Some(Literal(String("b"))), position: None, occurrence: None }))__"},
      {D::Generic, R"__(POSITION('b'))__",
       R"__(StrPosition(StrPosition { this: Literal(String("")), substr: Some(Literal(String("b"))), position: None, occurrence: None }))__"},
      {D::ClickHouse, R"__(position('b'))__",
       R"__(StrPosition(StrPosition { this: Literal(String("b")), substr: None, position: None, occurrence: None }))__"},
      {D::Generic, R"__(POSITION(a, b, c, d))__",
       R"__(Function(Function { name: "POSITION", args: [a, b, c, d] }))__"},
      {D::Generic, R"__(POSITION(a, b, ))__",
       R"__(StrPosition(StrPosition { this: b, substr: Some(a), position: None, occurrence: None }))__"},
      {D::Generic, R"__(POSITION())__",
       R"__(error: Expected expression in POSITION)__"},
      {D::Generic, R"__(POSITION('b' IN ))__",
       R"__(error: Expected expression after IN in POSITION)__"},
      {D::ClickHouse, R"__(position(s AS x, 'b'))__",
       R"__(StrPosition(StrPosition { this: Alias(Alias { this: s, alias: Identifier { name: "x" } }), substr: Some(Literal(String("b"))), position: None, occurrence: None }))__"},
      {D::Generic, R"__(INITCAP(x))__",
       R"__(Initcap(UnaryFunc { this: x }))__"},
      {D::Generic, R"__(initcap(x, ' -'))__",
       R"__(Function(Function { name: "INITCAP", args: [x, Literal(String(" -"))] }))__"},
      {D::Generic, R"__(OVERLAY('abcdef' PLACING 'zz' FROM 2 FOR 3))__",
       R"__(Overlay(OverlayFunc { this: Literal(String("abcdef")), replacement: Literal(String("zz")), from: Literal(Number("2")), length: Some(Literal(Number("3"))) }))__"},
      {D::Generic, R"__(OVERLAY('abcdef', 'zz', 2))__",
       R"__(Overlay(OverlayFunc { this: Literal(String("abcdef")), replacement: Literal(String("zz")), from: Literal(Number("2")), length: None }))__"},
      {D::Generic, R"__(OVERLAY(a, b))__",
       R"__(Function(Function { name: "OVERLAY", args: [a, b] }))__"},
      {D::MySQL, R"__(MATCH(title, body) AGAINST('x' IN BOOLEAN MODE))__",
       R"__(MatchAgainst(MatchAgainst { this: Literal(String("x")), expressions: [title, body], modifier: Some(Var(Var { this: "IN BOOLEAN MODE" })) }))__"},
      {D::MySQL, R"__(MATCH(a) AGAINST('x' IN NATURAL LANGUAGE MODE WITH QUERY EXPANSION))__",
       R"__(MatchAgainst(MatchAgainst { this: Literal(String("x")), expressions: [a], modifier: Some(Var(Var { this: "IN NATURAL LANGUAGE MODE WITH QUERY EXPANSION" })) }))__"},
      {D::MySQL, R"__(MATCH(a) AGAINST('x'))__",
       R"__(MatchAgainst(MatchAgainst { this: Literal(String("x")), expressions: [a], modifier: None }))__"},
      {D::MySQL, R"__(MATCH(a, b))__",
       R"__(Function(Function { name: "MATCH", args: [a, b] }))__"},
      {D::Generic, R"__(MATCH(TABLE docs) AGAINST('x'))__",
       R"__(MatchAgainst(MatchAgainst { this: Literal(String("x")), expressions: [Var(Var { this: "TABLE docs" })], modifier: None }))__"},
  });
}
// For `EXTRACT` the token after the first item decides. A string before `FROM` is the field, but
// before a comma it is an ordinary argument, so `EXTRACT('abc', 'b')` and ClickHouse's `extract(s,
// '[0-9]+')` stay plain functions. A bare field name accepts either separator, as `EXTRACT(YEAR
// FROM d)` and `EXTRACT(year, d)` give the same tree, and neither of them is an error of its own.
// A field without its own entry, such as `isodow`, is kept as `Custom` in its written spelling.
TEST(TypedFunctions, DateTime) {
  // `DateDiff` stores the later argument in `this`, so `DATEDIFF(day, a, b)` gives `this: b,
  // expression: a`. The unit may be a bare name, a string, a cast string or a plural, all ending
  // as `Day`; `dayofweek` is not taken as a unit, so that call falls back to `Function` with its
  // three arguments in written order. `DATEADD` stays a `Function` whose unit is a `Var`, while
  // `TIMESTAMPADD` leaves its unit looking like the columns beside it.
  expect_cases({
      {D::Generic, R"__(EXTRACT(YEAR FROM d))__",
       R"__(Extract(ExtractFunc { this: d, field: Year }))__"},
      {D::Generic, R"__(EXTRACT(year, d))__",
       R"__(Extract(ExtractFunc { this: d, field: Year }))__"},
      {D::Generic, R"__(EXTRACT(dow FROM d))__",
       R"__(Extract(ExtractFunc { this: d, field: DayOfWeek }))__"},
      {D::Generic, R"__(EXTRACT(WEEK(MONDAY) FROM d))__",
       R"__(Extract(ExtractFunc { this: d, field: WeekWithModifier("MONDAY") }))__"},
      {D::Generic, R"__(EXTRACT(isodow FROM d))__",
       R"__(Extract(ExtractFunc { this: d, field: Custom("isodow") }))__"},
      {D::Generic, R"__(EXTRACT(YEAR d))__",
       R"__(error: Expected FROM or comma after EXTRACT field)__"},
      {D::Generic, R"__(EXTRACT('abc', 'b'))__",
       R"__(Function(Function { name: "EXTRACT", args: [Literal(String("abc")), Literal(String("b"))] }))__"},
      // A string field before FROM is the field, as PostgreSQL and DuckDB write it.
      {D::PostgreSQL, R"__(extract('year' from d))__",
       R"__(Extract(ExtractFunc { this: d, field: Year }))__"},
      {D::DuckDB, R"__(extract('hour' from started_at))__",
       R"__(Extract(ExtractFunc { this: started_at, field: Hour }))__"},
      {D::Generic, R"__(EXTRACT('epoch' FROM d))__",
       R"__(Extract(ExtractFunc { this: d, field: Epoch }))__"},
      {D::PostgreSQL, R"__(extract('isodow' from d))__",
       R"__(Extract(ExtractFunc { this: d, field: Custom("isodow") }))__"},
      {D::ClickHouse, R"__(extract('year' from d))__",
       R"__(Extract(ExtractFunc { this: d, field: Year }))__"},
      {D::ClickHouse, R"__(extract(s, '[0-9]+'))__",
       R"__(Function(Function { name: "extract", args: [s, Literal(String("[0-9]+"))] }))__"},
      {D::ClickHouse, R"__(extract(YEAR FROM d))__",
       R"__(Extract(ExtractFunc { this: d, field: Year }))__"},
      {D::Generic, R"__(LAST_DAY(d))__",
       R"__(LastDay(LastDayFunc { this: d, unit: None }))__"},
      {D::Generic, R"__(LAST_DAY(d, MONTH))__",
       R"__(LastDay(LastDayFunc { this: d, unit: Some(Month) }))__"},
      {D::Snowflake, R"__(DATEDIFF(day, a, b))__",
       R"__(DateDiff(DateDiffFunc { this: b, expression: a, unit: Some(Day) }))__"},
      {D::Snowflake, R"__(DATEDIFF('day', a, b))__",
       R"__(DateDiff(DateDiffFunc { this: b, expression: a, unit: Some(Day) }))__"},
      {D::Snowflake, R"__(DATEDIFF(CAST('dd' AS VARCHAR), a, b))__",
       R"__(DateDiff(DateDiffFunc { this: b, expression: a, unit: Some(Day) }))__"},
      {D::Snowflake, R"__(DATEDIFF(days, a, b))__",
       R"__(DateDiff(DateDiffFunc { this: b, expression: a, unit: Some(Day) }))__"},
      {D::Snowflake, R"__(DATEDIFF(dayofweek, a, b))__",
       R"__(Function(Function { name: "DATEDIFF", args: [dayofweek, a, b] }))__"},
      {D::Snowflake, R"__(DATEDIFF(day, a, b, c))__",
       R"__(Function(Function { name: "DATEDIFF", args: [day, a, b, c] }))__"},
      {D::Generic, R"__(datediff(a, b))__",
       R"__(Function(Function { name: "datediff", args: [a, b] }))__"},
      {D::Snowflake, R"__(DATEADD(day, 1, d))__",
       R"__(Function(Function { name: "DATEADD", args: [Var(Var { this: "day" }), Literal(Number("1")), d] }))__"},
      {D::TSQL, R"__(DATEADD(day, 1, d))__",
       R"__(Function(Function { name: "DATEADD", args: [Var(Var { this: "day" }), Literal(Number("1")), d] }))__"},
      {D::Generic, R"__(DATEADD(day, 1, d, e))__",
       R"__(error: Expected RParen, got Comma (',') near [1, d, e)])__"},
      {D::Generic, R"__(TIMESTAMPADD(MINUTE, 1, d))__",
       R"__(Function(Function { name: "TIMESTAMPADD", args: [MINUTE, Literal(Number("1")), d] }))__"},
  });
}
// The number of arguments picks the node. `RANDOM()` is `Random`, one argument is the `seed` of a
// `Rand`, two are its `lower` and `upper` with no seed, and three are an error. `FLOOR` is more
// lenient: a second argument is `scale`, a name after `TO` goes to `to`, and what does not fit
// into those fields turns the call into a plain `Function`. In `FLOOR(ts TO v, 2)` the word after
// `TO` then becomes an argument of its own, between the other two.
TEST(TypedFunctions, NumericAndConversion) {
  // `CONVERT` in T-SQL reads a data type first, so `INT` becomes a `DataType` argument and not a
  // column, and `NVARCHAR(50)` is held as a custom type with its length inside the name. MySQL
  // reads `CONVERT(a, b, c)` as three ordinary expressions. `USING` leads to a `Cast` to a
  // `CharacterSet` in both. In `RANGE_N` each bound after `BETWEEN` is one entry: `1, 2, 3` gives
  // three, while the range joined with `AND` gives a single `And`.
  expect_cases({
      {D::Generic, R"__(FLOOR(x))__",
       R"__(Floor(FloorFunc { this: x, scale: None, to: None }))__"},
      {D::Generic, R"__(FLOOR(x, 2))__",
       R"__(Floor(FloorFunc { this: x, scale: Some(Literal(Number("2"))), to: None }))__"},
      {D::Snowflake, R"__(FLOOR(ts TO v))__",
       R"__(Floor(FloorFunc { this: ts, scale: None, to: Some(Var(Var { this: "v" })) }))__"},
      {D::Generic, R"__(FLOOR(x, 2, 3))__",
       R"__(Function(Function { name: "FLOOR", args: [x, Literal(Number("2")), Literal(Number("3"))] }))__"},
      {D::Snowflake, R"__(FLOOR(ts TO v, 2))__",
       R"__(Function(Function { name: "FLOOR", args: [ts, Var(Var { this: "v" }), Literal(Number("2"))] }))__"},
      {D::Generic, R"__(FLOOR(x TO 1))__",
       R"__(error: Expected RParen, got Number ('1') near [(x TO 1)])__"},
      {D::Generic, R"__(RANDOM())__",
       R"__(Random(Random))__"},
      {D::Generic, R"__(RANDOM(42))__",
       R"__(Rand(Rand { seed: Some(Literal(Number("42"))), lower: None, upper: None }))__"},
      {D::Generic, R"__(RANDOM(1, 10))__",
       R"__(Rand(Rand { seed: None, lower: Some(Literal(Number("1"))), upper: Some(Literal(Number("10"))) }))__"},
      {D::Generic, R"__(RANDOM(1, 2, 3))__",
       R"__(error: Expected RParen, got Comma (',') near [1, 2, 3)])__"},
      {D::Generic, R"__(IFNULL(a, b))__",
       R"__(Coalesce(VarArgFunc { expressions: [a, b], original_name: Some("IFNULL") }))__"},
      {D::ClickHouse, R"__(ifNull(a, b))__",
       R"__(Coalesce(VarArgFunc { expressions: [a, b], original_name: Some("ifNull") }))__"},
      {D::Generic, R"__(IFNULL(a))__",
       R"__(Function(Function { name: "IFNULL", args: [a] }))__"},
      {D::Generic, R"__(COALESCE())__",
       R"__(Coalesce(VarArgFunc { expressions: [] }))__"},
      {D::ClickHouse, R"__(coalesce(a, b))__",
       R"__(Coalesce(VarArgFunc { expressions: [a, b], original_name: Some("coalesce") }))__"},
      {D::TSQL, R"__(CONVERT(INT, x))__",
       R"__(Function(Function { name: "CONVERT", args: [DataType(Int { length: None, integer_spelling: false }), x] }))__"},
      {D::TSQL, R"__(CONVERT(NVARCHAR(50), x, 1))__",
       R"__(Function(Function { name: "CONVERT", args: [DataType(Custom { name: "NVARCHAR(50)" }), x, Literal(Number("1"))] }))__"},
      {D::TSQL, R"__(TRY_CONVERT(DATE, x))__",
       R"__(Function(Function { name: "TRY_CONVERT", args: [DataType(Date), x] }))__"},
      {D::TSQL, R"__(CONVERT(x USING utf8))__",
       R"__(Cast(Cast { this: x, to: CharacterSet { name: "utf8" }, trailing_comments: [], double_colon_syntax: false, format: None, default: None }))__"},
      {D::MySQL, R"__(CONVERT(a, b, c))__",
       R"__(Function(Function { name: "CONVERT", args: [a, b, c] }))__"},
      {D::MySQL, R"__(CONVERT(x USING utf8mb4))__",
       R"__(Cast(Cast { this: x, to: CharacterSet { name: "utf8mb4" }, trailing_comments: [], double_colon_syntax: false, format: None, default: None }))__"},
      {D::BigQuery, R"__(STRUCT(1 AS a, 'x' AS b))__",
       R"__(Function(Function { name: "STRUCT", args: [Alias(Alias { this: Literal(Number("1")), alias: Identifier { name: "a" } }), Alias(Alias { this: Literal(String("x")), alias: Identifier { name: "b" } })] }))__"},
      {D::BigQuery, R"__(STRUCT())__",
       R"__(Function(Function { name: "STRUCT", args: [] }))__"},
      {D::Snowflake, R"__(FLATTEN(INPUT => arr))__",
       R"__(Function(Function { name: "FLATTEN", args: [NamedArgument(NamedArgument { name: Identifier { name: "INPUT" }, value: arr, separator: DArrow })] }))__"},
      {D::Teradata, R"__(RANGE_N(d BETWEEN DATE '2020-01-01' AND DATE '2020-12-31' EACH INTERVAL '1' MONTH))__",
       R"__(RangeN(RangeN { this: d, expressions: [And(BinaryOp { left: Literal(Date("2020-01-01")), right: Literal(Date("2020-12-31")) })], each: Some(Interval(Interval { this: Some(Literal(String("1"))), unit: Some(Simple { unit: Month, use_plural: false }) })) }))__"},
      {D::Teradata, R"__(RANGE_N(x BETWEEN 1, 2, 3))__",
       R"__(RangeN(RangeN { this: x, expressions: [Literal(Number("1")), Literal(Number("2")), Literal(Number("3"))], each: None }))__"},
  });
}
// `SUBSTRING` accepts `FROM` and `FOR` in either order, so `FOR 3 FROM 2` and `FROM 2 FOR 3` give
// one tree, and `FOR 3` alone gets a `start` of 1. `from_for_syntax` remembers that keywords were
// used instead of commas. The `SIMILAR ... ESCAPE` form has no node of its own and becomes a
// three-argument `Function`, and one lone argument also stays a `Function`. The `AS` alias is read
// in ClickHouse only; the generic row fails on it.
TEST(TypedFunctions, LongNames) {
  // `TO_NUMBER` fills its fields by position and skips `nlsparam`: for `a, b, c, d` the format is
  // `b`, the precision `c` and the scale `d`, and a fifth argument keeps the whole call as a
  // `Function`. With no arguments `this` is a null literal. The `TRY_` name differs only by
  // `safe`. `DATE_PART` and `DATEPART` share one output name; T-SQL turns the bare `yy` into
  // `YEAR`, but not the qualified column `t.yy`, and Snowflake leaves `yy` as written.
  expect_cases({
      {D::PostgreSQL, R"__(SUBSTRING(s SIMILAR 'a#"b#"%' ESCAPE '#'))__",
     R"__(Function(Function { name: "SUBSTRING", args: [s, Literal(String("a#\"b#\"%")), Literal(String("#"))] }))__"},
      {D::Generic, R"__(SUBSTRING(s, 2))__",
       R"__(Substring(SubstringFunc { this: s, start: Literal(Number("2")), length: None, from_for_syntax: false }))__"},
      {D::DuckDB, R"__(SUBSTR(s, 2))__",
       R"__(Substring(SubstringFunc { this: s, start: Literal(Number("2")), length: None, from_for_syntax: false, original_name: Some("SUBSTR") }))__"},
      {D::Generic, R"__(SUBSTRING(s FROM 2 FOR 3))__",
       R"__(Substring(SubstringFunc { this: s, start: Literal(Number("2")), length: Some(Literal(Number("3"))), from_for_syntax: true }))__"},
      {D::Generic, R"__(SUBSTRING(s FOR 3 FROM 2))__",
       R"__(Substring(SubstringFunc { this: s, start: Literal(Number("2")), length: Some(Literal(Number("3"))), from_for_syntax: true }))__"},
      {D::Generic, R"__(SUBSTRING(s FOR 3))__",
       R"__(Substring(SubstringFunc { this: s, start: Literal(Number("1")), length: Some(Literal(Number("3"))), from_for_syntax: true }))__"},
      {D::Generic, R"__(SUBSTR(s))__",
       R"__(Function(Function { name: "SUBSTR", args: [s] }))__"},
      {D::ClickHouse, R"__(SUBSTRING(s AS a, 1))__",
       R"__(Substring(SubstringFunc { this: Alias(Alias { this: s, alias: Identifier { name: "a" } }), start: Literal(Number("1")), length: None, from_for_syntax: false }))__"},
      {D::Generic, R"__(SUBSTRING(s AS a, 1))__",
       R"__(error: Expected RParen, got As ('AS') near [SUBSTRING(s AS a, 1])__"},
      {D::Generic, R"__(NORMALIZE(s, NFC))__",
       R"__(Normalize(Normalize { this: s, form: Some(NFC), is_casefold: None }))__"},
      {D::Generic, R"__(TRY_TO_NUMBER('12', '99'))__",
       R"__(ToNumber(ToNumber { this: Literal(String("12")), format: Some(Literal(String("99"))), nlsparam: None, precision: None, scale: None, safe: Some(Boolean(BooleanLiteral { value: true })), safe_name: None }))__"},
      {D::Generic, R"__(TO_NUMBER())__",
       R"__(ToNumber(ToNumber { this: Null(Null), format: None, nlsparam: None, precision: None, scale: None, safe: None, safe_name: None }))__"},
      {D::Generic, R"__(TO_DECIMAL(a, b, c, d))__",
       R"__(ToNumber(ToNumber { this: a, format: Some(b), nlsparam: None, precision: Some(c), scale: Some(d), safe: None, safe_name: None }))__"},
      {D::Generic, R"__(TO_NUMBER(a, b, c, d, e))__",
       R"__(Function(Function { name: "TO_NUMBER", args: [a, b, c, d, e] }))__"},
      {D::Generic, R"__(DATE_PART(year, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [year, d] }))__"},
      {D::Generic, R"__(DATE_PART(year FROM d))__",
       R"__(Function(Function { name: "DATE_PART", args: [year, d] }))__"},
      {D::Generic, R"__(DATE_PART(year; d))__",
       R"__(error: Expected FROM or comma in DATE_PART)__"},
      {D::TSQL, R"__(DATE_PART(yy, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "YEAR" }), d] }))__"},
      {D::TSQL, R"__(DATEPART(year, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "year" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART(t.yy, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Column(Column { name: Identifier { name: "yy" }, table: Some(Identifier { name: "t" }), join_mark: false, trailing_comments: [], span: None }), d] }))__"},
      {D::Snowflake, R"__(DATE_PART(yy, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "yy" }), d] }))__"},
      {D::Snowflake, R"__(DATE_FROM_PARTS(y => 2020, m => 1, d => 2))__",
       R"__(Function(Function { name: "DATE_FROM_PARTS", args: [NamedArgument(NamedArgument { name: Identifier { name: "y" }, value: Literal(Number("2020")), separator: DArrow }), NamedArgument(NamedArgument { name: Identifier { name: "m" }, value: Literal(Number("1")), separator: DArrow }), NamedArgument(NamedArgument { name: Identifier { name: "d" }, value: Literal(Number("2")), separator: DArrow })] }))__"},
      {D::Generic, R"__(ARRAY_INTERSECT(a, b))__",
       R"__(ArrayIntersect(VarArgFunc { expressions: [a, b], original_name: Some("ARRAY_INTERSECT") }))__"},
      {D::Generic, R"__(ARRAY_INTERSECT())__",
       R"__(error: Unexpected token: RParen)__"},
      {D::Generic, R"__(CURRENT_SCHEMAS())__",
       R"__(CurrentSchemas(CurrentSchemas { this: None }))__"},
      {D::Generic, R"__(CURRENT_SCHEMAS(TRUE))__",
       R"__(CurrentSchemas(CurrentSchemas { this: Some(Boolean(BooleanLiteral { value: true })) }))__"},
      {D::Generic, R"__(TRY_CAST(x AS INT))__",
       R"__(TryCast(Cast { this: x, to: Int { length: None, integer_spelling: false }, trailing_comments: [], double_colon_syntax: false, format: None, default: None }))__"},
      {D::Generic, R"__(TRYCAST(x AS INT))__",
       R"__(TryCast(Cast { this: x, to: Int { length: None, integer_spelling: false }, trailing_comments: [], double_colon_syntax: false, format: None, default: None }))__"},
      {D::Generic, R"__(TRY_CAST(x INT))__",
       R"__(error: Expected As, got Var ('INT') near [TRY_CAST(x INT)])__"},
  });
}
// The abbreviation is looked up without regard to case, so `Yy` and `yy` both give `YEAR`, and the
// replacement is in upper case. A word that is not replaced keeps its own case: `month` stays
// `month`. Short keys need care, since `Y` stands for `DAYOFYEAR` and not for the year, and `DW`
// for `DAYOFWEEK` while `W` is `WEEK`.
TEST(TypedFunctions, TsqlDateParts) {
  // Only a bare word is translated. The string `'yy'` passes through as a literal, so a caller
  // that handles the tree later sees a `Var` for a recognised or unknown word and a `Literal` for
  // a quoted part. A word unknown to the lookup, such as `millennium`, is not an error here.
  expect_cases({
      {D::TSQL, R"__(DATE_PART(Yy, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "YEAR" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART(W, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "WEEK" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART(Y, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "DAYOFYEAR" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART(DW, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "DAYOFWEEK" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART(tzoffset, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "TIMEZONE_MINUTE" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART(TZH, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "TIMEZONE_HOUR" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART(millisecon, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "MILLISECOND" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART(millennium, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "millennium" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART(month, d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Var(Var { this: "month" }), d] }))__"},
      {D::TSQL, R"__(DATE_PART('yy', d))__",
       R"__(Function(Function { name: "DATE_PART", args: [Literal(String("yy")), d] }))__"},
  });
}
// The element's name is an `Identifier`, whether written bare, after `NAME`, or as a string, and
// is separate from the content in `expressions`. `EVALNAME` instead takes a full expression, as in
// `'e' || x`, and marks this with `evalname`. A number cannot be a name and fails. When `NAME` is
// directly followed by a comma no element is built, and the call is a plain `Function` of the
// remaining arguments.
TEST(TypedFunctions, Xml) {
  // Keywords are stored in upper case whatever the input, while the function name keeps its
  // spelling: `xmlparse(content x preserve whitespace)` has the name `xmlparse` but the words
  // `CONTENT` and `PRESERVE WHITESPACE`. In `XMLROOT` the `VERSION` option must come before
  // `STANDALONE`, and `NO VALUE` is an option whose `expression` is `None`. The `BY REF` and `BY
  // VALUE` of `XMLEXISTS` are read but leave nothing in the tree, so they cannot be written back
  // from it.
  expect_cases({
      {D::PostgreSQL, R"__(XMLELEMENT(NAME "emp", XMLATTRIBUTES(e.id AS "id"), e.name))__",
       R"__(XMLElement(XMLElement { this: Identifier(Identifier { name: "emp", quoted: true, trailing_comments: [], span: None }), expressions: [Function(Function { name: "XMLATTRIBUTES", args: [Alias(Alias { this: Column(Column { name: Identifier { name: "id" }, table: Some(Identifier { name: "e" }), join_mark: false, trailing_comments: [], span: None }), alias: Identifier { name: "id", quoted: true, trailing_comments: [], span: None } })] }), Column(Column { name: Identifier { name: "name" }, table: Some(Identifier { name: "e" }), join_mark: false, trailing_comments: [], span: None })], evalname: None }))__"},
      {D::Generic, R"__(XMLELEMENT(emp))__",
       R"__(XMLElement(XMLElement { this: Identifier(Identifier { name: "emp" }), expressions: [], evalname: None }))__"},
      {D::Generic, R"__(XMLELEMENT(EVALNAME 'e' || x, y))__",
       R"__(XMLElement(XMLElement { this: Concat(BinaryOp { left: Literal(String("e")), right: x }), expressions: [y], evalname: Some(Boolean(BooleanLiteral { value: true })) }))__"},
      {D::Generic, R"__(XMLELEMENT())__",
       R"__(Function(Function { name: "XMLELEMENT", args: [] }))__"},
      {D::Generic, R"__(XMLELEMENT(NAME, y))__",
       R"__(Function(Function { name: "XMLELEMENT", args: [y] }))__"},
      {D::Generic, R"__(XMLELEMENT(NAME 'x'))__",
       R"__(XMLElement(XMLElement { this: Identifier(Identifier { name: "x" }), expressions: [], evalname: None }))__"},
      {D::Generic, R"__(XMLELEMENT(1))__",
       R"__(error: Expected RParen, got Number ('1') near [XMLELEMENT(1)])__"},
      {D::Generic, R"__(XMLATTRIBUTES(a, b AS c))__",
       R"__(Function(Function { name: "XMLATTRIBUTES", args: [a, Alias(Alias { this: b, alias: Identifier { name: "c" } })] }))__"},
      {D::Generic, R"__(xmlattributes())__",
       R"__(Function(Function { name: "XMLATTRIBUTES", args: [] }))__"},
      {D::Generic, R"__(XMLCOMMENT('text'))__",
       R"__(Function(Function { name: "XMLCOMMENT", args: [Literal(String("text"))] }))__"},
      // The SQL/XML calls with keywords among their arguments: a call of their name whose
      // arguments are the values, the keywords as `Var`s, XMLROOT's options as key-value pairs.
      {D::PostgreSQL, R"__(XMLPARSE(DOCUMENT '<a/>'))__",
     R"__(Function(Function { name: "XMLPARSE", args: [Var(Var { this: "DOCUMENT" }), Literal(String("<a/>"))] }))__"},
      {D::PostgreSQL, R"__(xmlparse(content x preserve whitespace))__",
     R"__(Function(Function { name: "xmlparse", args: [Var(Var { this: "CONTENT" }), x, Var(Var { this: "PRESERVE WHITESPACE" })] }))__"},
      {D::PostgreSQL, R"__(XMLPARSE(x))__",
     R"__(error: Expected DOCUMENT or CONTENT)__"},
      {D::PostgreSQL, R"__(XMLSERIALIZE(CONTENT x AS varchar(20)))__",
     R"__(Function(Function { name: "XMLSERIALIZE", args: [Var(Var { this: "CONTENT" }), x, DataType(VarChar { length: Some(20), parenthesized_length: false })] }))__"},
      {D::PostgreSQL, R"__(xmlserialize(document x as text no indent))__",
     R"__(Function(Function { name: "xmlserialize", args: [Var(Var { this: "DOCUMENT" }), x, DataType(Text), Var(Var { this: "NO INDENT" })] }))__"},
      {D::PostgreSQL, R"__(XMLPI(NAME php, 'echo'))__",
     R"__(Function(Function { name: "XMLPI", args: [Identifier(Identifier { name: "php" }), Literal(String("echo"))] }))__"},
      {D::PostgreSQL, R"__(xmlpi(name "xml-stylesheet"))__",
     R"__(Function(Function { name: "xmlpi", args: [Identifier(Identifier { name: "xml-stylesheet", quoted: true, trailing_comments: [], span: None })] }))__"},
      {D::PostgreSQL, R"__(XMLPI('x'))__",
     R"__(error: Expected NAME and the target's name in XMLPI)__"},
      {D::PostgreSQL, R"__(XMLROOT(x, VERSION '1.0', STANDALONE YES))__",
     R"__(Function(Function { name: "XMLROOT", args: [x, XMLKeyValueOption(XMLKeyValueOption { this: Var(Var { this: "VERSION" }), expression: Some(Literal(String("1.0"))) }), XMLKeyValueOption(XMLKeyValueOption { this: Var(Var { this: "STANDALONE" }), expression: Some(Var(Var { this: "YES" })) })] }))__"},
      {D::PostgreSQL, R"__(xmlroot(x, version no value, standalone no value))__",
     R"__(Function(Function { name: "xmlroot", args: [x, XMLKeyValueOption(XMLKeyValueOption { this: Var(Var { this: "VERSION" }), expression: None }), XMLKeyValueOption(XMLKeyValueOption { this: Var(Var { this: "STANDALONE" }), expression: None })] }))__"},
      {D::PostgreSQL, R"__(XMLROOT(x, STANDALONE YES))__",
     R"__(error: Expected VERSION in XMLROOT)__"},
      {D::PostgreSQL, R"__(XMLEXISTS('//a' PASSING BY REF x BY VALUE))__",
     R"__(Function(Function { name: "XMLEXISTS", args: [Literal(String("//a")), x] }))__"},
      {D::PostgreSQL, R"__(XMLEXISTS('//a' x))__",
     R"__(error: Expected PASSING in XMLEXISTS)__"},
      {D::PostgreSQL, R"__(XMLFOREST(a, b AS c))__",
     R"__(Function(Function { name: "XMLFOREST", args: [a, Alias(Alias { this: b, alias: Identifier { name: "c" } })] }))__"},
      {D::PostgreSQL, R"__(XMLELEMENT(NAME proc, x))__",
     R"__(XMLElement(XMLElement { this: Identifier(Identifier { name: "proc" }), expressions: [x], evalname: None }))__"},
  });
}
// One name covers two unrelated constructs. In the Spark rows it is the array function whose
// second argument may be a lambda; in Hive, a `USING` after the closing parenthesis makes it a
// `QueryTransform` with a script. Without `USING` the Hive call stays a plain `Function`, even
// when a `ROW FORMAT` follows, so the parser cannot settle on the node until it has looked past
// the row format.
TEST(TypedFunctions, Transform) {
  // A lambda parameter may have a type, but only the arrow makes `a INT` a parameter: without it
  // the parser fails at `INT`. `parameter_types` is empty for an untyped lambda and holds one
  // entry for the typed one. For the script form the side of `USING` matters: a row format or
  // `RECORDWRITER` before it goes to `row_format_before` and `record_writer`, while the format and
  // `RECORDREADER` after it go to `row_format_after` and `record_reader`.
  expect_cases({
      {D::Spark, R"__(TRANSFORM(arr, x -> x * 2))__",
       R"__(Function(Function { name: "TRANSFORM", args: [arr, Lambda(LambdaExpr { parameters: [Identifier { name: "x" }], body: Mul(BinaryOp { left: x, right: Literal(Number("2")) }), colon: false, parameter_types: [] })] }))__"},
      {D::Spark, R"__(TRANSFORM(arr, a INT -> a + 1))__",
       R"__(Function(Function { name: "TRANSFORM", args: [arr, Lambda(LambdaExpr { parameters: [Identifier { name: "a" }], body: Add(BinaryOp { left: a, right: Literal(Number("1")) }), colon: false, parameter_types: [Some(Int { length: None, integer_spelling: false })] })] }))__"},
      {D::Spark, R"__(TRANSFORM(arr, a INT))__",
       R"__(error: Expected RParen, got Var ('INT') near [arr, a INT)])__"},
      {D::Spark, R"__(TRANSFORM(x => 1))__",
       R"__(error: Expected RParen, got FArrow ('=>') near [TRANSFORM(x => 1)])__"},
      {D::Spark, R"__(TRANSFORM())__",
       R"__(Function(Function { name: "TRANSFORM", args: [] }))__"},
      {D::Hive, R"__(TRANSFORM(a, b) USING 'cat')__",
       R"__(QueryTransform(QueryTransform { expressions: [a, b], command_script: Some(Literal(String("cat"))), schema: None, row_format_before: None, record_writer: None, row_format_after: None, record_reader: None }))__"},
      {D::Hive, R"__(TRANSFORM(a) ROW FORMAT DELIMITED FIELDS TERMINATED BY ',' RECORDWRITER 'w' USING 's' ROW FORMAT SERDE 'x' RECORDREADER 'r')__",
       R"__(QueryTransform(QueryTransform { expressions: [a], command_script: Some(Literal(String("s"))), schema: None, row_format_before: Some(RowFormatDelimitedProperty(RowFormatDelimitedProperty { fields: Some(Literal(String(","))), escaped: None, collection_items: None, map_keys: None, lines: None, null: None, serde: None })), record_writer: Some(Literal(String("w"))), row_format_after: Some(RowFormatSerdeProperty(RowFormatSerdeProperty { this: Literal(String("x")), serde_properties: None })), record_reader: Some(Literal(String("r"))) }))__"},
      {D::Hive, R"__(TRANSFORM(a) ROW FORMAT DELIMITED)__",
       R"__(Function(Function { name: "TRANSFORM", args: [a] }))__"},
      {D::Hive, R"__(TRANSFORM(a) ROW FORMAT DELIMITED FIELDS TERMINATED BY ',' LINES TERMINATED BY 'n' NULL DEFINED AS 'z' USING 'cat')__",
       R"__(QueryTransform(QueryTransform { expressions: [a], command_script: Some(Literal(String("cat"))), schema: None, row_format_before: Some(RowFormatDelimitedProperty(RowFormatDelimitedProperty { fields: Some(Literal(String(","))), escaped: None, collection_items: None, map_keys: None, lines: Some(Literal(String("n"))), null: Some(Literal(String("z"))), serde: None })), record_writer: None, row_format_after: None, record_reader: None }))__"},
      // ROW without FORMAT reads no row format.
      {D::Hive, R"__(TRANSFORM(a) ROW USING 'cat')__",
       R"__(QueryTransform(QueryTransform { expressions: [a], command_script: Some(Literal(String("cat"))), schema: None, row_format_before: None, record_writer: None, row_format_after: None, record_reader: None }))__"},
  });
}
// TRANSFORM's AS list and row formats are read by the statement readers: the column list with
// types and constraints (only a parenthesised list is one), the serializer with its properties.
TEST(TypedFunctions, TransformListsAndFormats) {
  // A local row type is used in place of `Case` because these trees are checked by fragments
  // instead of as a whole, and because the dialect is the same for all rows. The views refer to
  // string literals, which live for the whole program, so nothing has to own the text.
  struct Row {
    std::string_view sql;
    // Each entry must occur somewhere in the shortened tree. Neither the order of the entries nor
    // what lies between them is checked, so a fragment has to be long enough to identify its
    // place: `schema: None` alone says less than the one that starts at `schema: Some(Schema(`.
    std::vector<std::string_view> fields;
  };
  // Adjacent literals without a comma join into one fragment, so the commas mark where a fragment
  // ends; the first row has three. Its `NOT NULL` is expected in two places, as `nullable:
  // Some(false)` and in `constraints`. In the second row the column `c` has no type and is pinned
  // as `Unknown`, which shows that a parenthesised list of bare names is still a column list. The
  // fragments are in shortened form, like the rows of the other tables.
  const Row rows[] = {
      {"SELECT TRANSFORM(a, b) USING 'cat' AS (c STRING, d INT NOT NULL) FROM t",
       {"schema: Some(Schema(Schema { this: None, expressions: [ColumnDef(ColumnDef { name: "
        "Identifier { name: \"c\" }, data_type: String { length: None }",
        "name: Identifier { name: \"d\" }, data_type: Int { length: None, integer_spelling: false "
        "}, nullable: Some(false)",
        "constraints: [NotNull]"}},
      {"SELECT TRANSFORM(a) USING 'cat' AS (c) ROW FORMAT SERDE 'x' WITH SERDEPROPERTIES ('k' = "
       "'v') FROM t",
       {"name: Identifier { name: \"c\" }, data_type: Unknown",
        "row_format_after: Some(RowFormatSerdeProperty(RowFormatSerdeProperty { this: "
        "Literal(String(\"x\")), serde_properties: Some(SerdeProperties(SerdeProperties { "
        "expressions: [Eq(BinaryOp { left: Literal(String(\"k\")), right: Literal(String(\"v\")) "
        "})], with_: Some(Boolean(BooleanLiteral { value: true }))"}},
      // AS before a name that is no list: the name is the alias of the call.
      {"SELECT TRANSFORM(a) USING 'cat' AS c FROM t",
       {"Alias(Alias { this: QueryTransform(QueryTransform { expressions: [a]", "schema: None",
        "alias: Identifier { name: \"c\" }"}},
  };
  // The rows are whole `SELECT` statements and not single calls, since the list after `AS` and the
  // row format after it are read together with the query around them. The last row depends on this
  // as well: there the alias belongs to a select item.
  for (const Row& row : rows) {
    // The statement is parsed once per row and its text reused for all the fragments. If parsing
    // fails, `got` is the error text, so the fragments are not found and the error appears in the
    // failure message.
    std::string got = compact_call(tree(row.sql, D::Hive));
    // The check is made per fragment and does not stop at the first failure, so the report names
    // each fragment that was not found, next to the SQL and the full tree to compare it with.
    for (std::string_view field : row.fields)
      EXPECT_NE(got.find(field), std::string::npos) << row.sql << "\nmissing " << field << "\nin " << got;
  }
}

// An empty call is treated by name and dialect: `SUM()` is an error, ClickHouse keeps it as a
// plain `Function`, and `MODE()` is accepted with a null literal as `this`. `SUM(DISTINCT)` counts
// as empty too. With more than one argument `MAX(a, b)` is a plain `Function`, and `DISTINCT`
// survives there as its flag. `COUNT(DISTINCT a, b)` differs: it stays a `Count` with the two
// columns in a `Tuple`, while `COUNT(a, b)` without `DISTINCT` becomes a `Function`.
TEST(TypedFunctions, Aggregates) {
  // `name` keeps the written spelling, so `every(x)` is a `LogicalAnd` that still knows it was
  // called `every`. `IGNORE NULLS` gives the same field inside and after the parentheses, and
  // `FIRST(x, TRUE)` sets it too, whereas `FIRST(x, FALSE)` keeps both arguments in a `Function`.
  // In `having_max` the flag tells `MAX` from `MIN`, as in `(y, true)`. `LIMIT 5, 10` becomes a
  // two-element `Tuple` in written order. `COUNT(*)` and `COUNT()` both have no `this`, so only
  // `star` separates them.
  expect_cases({
      {D::Generic, R"__(SUM(DISTINCT x))__",
       R"__(Sum(AggFunc { this: x, distinct: true, filter: None, order_by: [], name: Some("SUM"), ignore_nulls: None, having_max: None, limit: None }))__"},
      {D::Generic, R"__(SUM(ALL x))__",
       R"__(Sum(AggFunc { this: x, distinct: false, filter: None, order_by: [], name: Some("SUM"), ignore_nulls: None, having_max: None, limit: None }))__"},
      {D::Generic, R"__(SUM())__",
       R"__(error: SUM cannot have zero arguments)__"},
      {D::ClickHouse, R"__(SUM())__",
       R"__(Function(Function { name: "SUM", args: [] }))__"},
      {D::Generic, R"__(MODE())__",
       R"__(Mode(AggFunc { this: Null(Null), distinct: false, filter: None, order_by: [], name: Some("MODE"), ignore_nulls: None, having_max: None, limit: None }))__"},
      {D::Generic, R"__(SUM(DISTINCT))__",
       R"__(error: SUM cannot have zero arguments)__"},
      {D::Generic, R"__(every(x))__",
       R"__(LogicalAnd(AggFunc { this: x, distinct: false, filter: None, order_by: [], name: Some("every"), ignore_nulls: None, having_max: None, limit: None }))__"},
      {D::Generic, R"__(MAX(a, b))__",
       R"__(Function(Function { name: "MAX", args: [a, b] }))__"},
      {D::Generic, R"__(MAX(DISTINCT a, b))__",
       R"__(Function(Function { name: "MAX", args: [a, b], distinct: true, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: false, span: None }))__"},
      {D::Generic, R"__(FIRST(x, TRUE))__",
       R"__(First(AggFunc { this: x, distinct: false, filter: None, order_by: [], name: Some("FIRST"), ignore_nulls: Some(true), having_max: None, limit: None }))__"},
      {D::Generic, R"__(FIRST(x, FALSE))__",
       R"__(Function(Function { name: "FIRST", args: [x, Boolean(BooleanLiteral { value: false })] }))__"},
      {D::Generic, R"__(ARRAY_AGG(x IGNORE NULLS ORDER BY y LIMIT 10))__",
       R"__(ArrayAgg(AggFunc { this: x, distinct: false, filter: None, order_by: [Ordered { this: y, desc: false, nulls_first: None, explicit_asc: false, with_fill: None }], name: Some("ARRAY_AGG"), ignore_nulls: Some(true), having_max: None, limit: Some(Literal(Number("10"))) }))__"},
      {D::Generic, R"__(ARRAY_AGG(x ORDER BY y) IGNORE NULLS)__",
       R"__(ArrayAgg(AggFunc { this: x, distinct: false, filter: None, order_by: [Ordered { this: y, desc: false, nulls_first: None, explicit_asc: false, with_fill: None }], name: Some("ARRAY_AGG"), ignore_nulls: Some(true), having_max: None, limit: None }))__"},
      {D::Generic, R"__(ANY_VALUE(x HAVING MAX y))__",
       R"__(AnyValue(AggFunc { this: x, distinct: false, filter: None, order_by: [], name: Some("ANY_VALUE"), ignore_nulls: None, having_max: Some((y, true)), limit: None }))__"},
      {D::Generic, R"__(ANY_VALUE(x HAVING y))__",
       R"__(error: Expected MAX or MIN after HAVING in aggregate)__"},
      {D::Generic, R"__(ARRAY_AGG(x LIMIT 5, 10))__",
       R"__(ArrayAgg(AggFunc { this: x, distinct: false, filter: None, order_by: [], name: Some("ARRAY_AGG"), ignore_nulls: None, having_max: None, limit: Some(Tuple(Tuple { expressions: [Literal(Number("5")), Literal(Number("10"))] })) }))__"},
      {D::Generic, R"__(SUM(x IGNORE))__",
       R"__(Sum(AggFunc { this: x, distinct: false, filter: None, order_by: [], name: Some("SUM"), ignore_nulls: None, having_max: None, limit: None }))__"},
      {D::Generic, R"__(COUNT(*))__",
       R"__(Count(CountFunc { this: None, star: true, distinct: false, filter: None, ignore_nulls: None, original_name: Some("COUNT") }))__"},
      {D::Generic, R"__(COUNT())__",
       R"__(Count(CountFunc { this: None, star: false, distinct: false, filter: None, ignore_nulls: None, original_name: Some("COUNT") }))__"},
      {D::Generic, R"__(COUNT(DISTINCT a, b))__",
       R"__(Count(CountFunc { this: Some(Tuple(Tuple { expressions: [a, b] })), star: false, distinct: true, filter: None, ignore_nulls: None, original_name: Some("COUNT") }))__"},
      {D::Generic, R"__(COUNT(a, b))__",
       R"__(Function(Function { name: "COUNT", args: [a, b] }))__"},
      {D::Generic, R"__(COUNT(x) FILTER (WHERE y > 0))__",
       R"__(Count(CountFunc { this: Some(x), star: false, distinct: false, filter: Some(Gt(BinaryOp { left: y, right: Literal(Number("0")) })), ignore_nulls: None, original_name: Some("COUNT") }))__"},
      {D::ClickHouse, R"__(COUNT(x AS n))__",
       R"__(Count(CountFunc { this: Some(Alias(Alias { this: x, alias: Identifier { name: "n" } })), star: false, distinct: false, filter: None, ignore_nulls: None, original_name: Some("COUNT") }))__"},
      {D::DuckDB, R"__(BIT_AND(x))__",
       R"__(BitwiseAndAgg(AggFunc { this: x, distinct: false, filter: None, order_by: [], name: Some("BIT_AND"), ignore_nulls: None, having_max: None, limit: None }))__"},
      {D::DuckDB, R"__(bit_or(x))__",
       R"__(BitwiseOrAgg(AggFunc { this: x, distinct: false, filter: None, order_by: [], name: Some("bit_or"), ignore_nulls: None, having_max: None, limit: None }))__"},
  });
}
// Arguments inside a ranking call are either a list in `args` or an `ORDER BY` in `order_by`, so
// `RANK(1, 2)` and `RANK(ORDER BY a DESC)` fill different fields of one node. `ROW_NUMBER` has
// neither, and `ROW_NUMBER(x)` falls back to a `Function`. `NTILE(4, 5)` has one argument too
// many: ClickHouse keeps the whole call as a `Function`, while the generic dialect reports an
// error. `NTH_VALUE` requires its offset and fails with `Expected Comma` when it is left out.
TEST(TypedFunctions, Windows) {
  // `ignore_nulls` has three states: `Some(true)` for `IGNORE NULLS`, `Some(false)` for `RESPECT
  // NULLS` and `None` when nothing was said, so a written default is not lost. In `ORDER BY y DESC
  // NULLS LAST IGNORE NULLS` the two clauses must go to different owners: `NULLS LAST` to the sort
  // item as `nulls_first: Some(false)`, and `IGNORE NULLS` to the function. `FROM LAST` is stored
  // as `from_first: Some(false)`. Teradata's `TRANSLATE` has its own node only with `USING`; the
  // comma form stays a `Function`.
  expect_cases({
      {D::Generic, R"__(ROW_NUMBER())__",
       R"__(RowNumber(RowNumber))__"},
      {D::Generic, R"__(ROW_NUMBER(x))__",
       R"__(Function(Function { name: "ROW_NUMBER", args: [x] }))__"},
      {D::Generic, R"__(RANK())__",
       R"__(Rank(Rank { order_by: None, args: [] }))__"},
      {D::Generic, R"__(RANK(ORDER BY a DESC))__",
       R"__(Rank(Rank { order_by: Some([Ordered { this: a, desc: true, nulls_first: None, explicit_asc: false, with_fill: None }]), args: [] }))__"},
      {D::Generic, R"__(RANK(1, 2))__",
       R"__(Rank(Rank { order_by: None, args: [Literal(Number("1")), Literal(Number("2"))] }))__"},
      {D::Generic, R"__(PERCENT_RANK(ORDER BY a))__",
       R"__(PercentRank(PercentRank { order_by: Some([Ordered { this: a, desc: false, nulls_first: None, explicit_asc: false, with_fill: None }]), args: [] }))__"},
      {D::Generic, R"__(CUME_DIST())__",
       R"__(CumeDist(CumeDist { order_by: None, args: [] }))__"},
      {D::Generic, R"__(DENSE_RANK(a))__",
       R"__(DenseRank(DenseRank { args: [a] }))__"},
      {D::Generic, R"__(NTILE())__",
       R"__(NTile(NTileFunc { num_buckets: None, order_by: None }))__"},
      {D::Generic, R"__(NTILE(4 ORDER BY x))__",
       R"__(NTile(NTileFunc { num_buckets: Some(Literal(Number("4"))), order_by: Some([Ordered { this: x, desc: false, nulls_first: None, explicit_asc: false, with_fill: None }]) }))__"},
      {D::ClickHouse, R"__(NTILE(4, 5))__",
       R"__(Function(Function { name: "NTILE", args: [Literal(Number("4")), Literal(Number("5"))] }))__"},
      {D::Generic, R"__(NTILE(4, 5))__",
       R"__(error: Expected RParen, got Comma (',') near [NTILE(4, 5)])__"},
      {D::Generic, R"__(LAG(x, 1, 0 IGNORE NULLS))__",
       R"__(Lag(LeadLagFunc { this: x, offset: Some(Literal(Number("1"))), default: Some(Literal(Number("0"))), ignore_nulls: Some(true) }))__"},
      {D::Generic, R"__(LAG(x, 1, 0) IGNORE NULLS)__",
       R"__(Lag(LeadLagFunc { this: x, offset: Some(Literal(Number("1"))), default: Some(Literal(Number("0"))), ignore_nulls: Some(true) }))__"},
      {D::Generic, R"__(LAG(x) RESPECT NULLS)__",
       R"__(Lag(LeadLagFunc { this: x, offset: None, default: None, ignore_nulls: Some(false) }))__"},
      {D::Generic, R"__(LEAD(x))__",
       R"__(Lead(LeadLagFunc { this: x, offset: None, default: None, ignore_nulls: None }))__"},
      {D::Generic, R"__(LAG(x IGNORE))__",
       R"__(Lag(LeadLagFunc { this: x, offset: None, default: None, ignore_nulls: None }))__"},
      {D::Generic, R"__(FIRST_VALUE(x, TRUE))__",
       R"__(FirstValue(ValueFunc { this: x, ignore_nulls: Some(true), order_by: [] }))__"},
      {D::Generic, R"__(FIRST_VALUE(x, FALSE) RESPECT NULLS)__",
       R"__(FirstValue(ValueFunc { this: x, ignore_nulls: Some(false), order_by: [] }))__"},
      {D::Generic, R"__(FIRST_VALUE(x, y))__",
       R"__(Function(Function { name: "FIRST_VALUE", args: [x, y] }))__"},
      {D::Generic, R"__(LAST_VALUE(x ORDER BY y DESC NULLS LAST IGNORE NULLS))__",
       R"__(LastValue(ValueFunc { this: x, ignore_nulls: Some(true), order_by: [Ordered { this: y, desc: true, nulls_first: Some(false), explicit_asc: false, with_fill: None }] }))__"},
      {D::Generic, R"__(NTH_VALUE(x, 2) FROM LAST IGNORE NULLS)__",
       R"__(NthValue(NthValueFunc { this: x, offset: Literal(Number("2")), ignore_nulls: Some(true), from_first: Some(false) }))__"},
      {D::Generic, R"__(NTH_VALUE(x, 2) FROM FIRST)__",
       R"__(NthValue(NthValueFunc { this: x, offset: Literal(Number("2")), ignore_nulls: None, from_first: Some(true) }))__"},
      {D::Generic, R"__(NTH_VALUE(x))__",
       R"__(error: Expected Comma, got RParen (')') near [NTH_VALUE(x)])__"},
      {D::Teradata, R"__(TRANSLATE(s USING cs WITH ERROR))__",
       R"__(TranslateCharacters(TranslateCharacters { this: s, expression: cs, with_error: Some(Boolean(BooleanLiteral { value: true })) }))__"},
      {D::Teradata, R"__(TRANSLATE(s USING cs))__",
       R"__(TranslateCharacters(TranslateCharacters { this: s, expression: cs, with_error: None }))__"},
      {D::Teradata, R"__(TRANSLATE(s, 'a', 'b'))__",
       R"__(Function(Function { name: "TRANSLATE", args: [s, Literal(String("a")), Literal(String("b"))] }))__"},
      {D::Generic, R"__(TRANSLATE(s, 'a', 'b'))__",
       R"__(Function(Function { name: "TRANSLATE", args: [s, Literal(String("a")), Literal(String("b"))] }))__"},
  });
}
// The nested bit functions check that a chain read through the argument list gives the same nodes
// as ordinary parsing would, with each name in its written case. The breaks in such a chain matter
// most: `bitand` without parentheses is a column, `abs(x)` inside still becomes its typed `Abs`
// node, and the quoted `"bitOr"(a)` keeps `quoted: true`. `BIT_AND(x)` is a plain `Function` here,
// although DuckDB reads that name as an aggregate.
TEST(TypedFunctions, ClickHouseChainsAndOverlay) {
  // ClickHouse's `overlay` becomes an `Overlay` node only when both `PLACING` and `FROM` are
  // present. The comma form stays a `Function` here, whereas the generic dialect builds the node
  // from it. With just one of the two keywords the values become plain arguments in written order,
  // so `overlay(s FROM 2 FOR 3)` has the arguments `s`, `2` and `3`. `FOR` needs a `FROM` before
  // it, and commas cannot follow once `FROM` was used. `overlay2` accepts the keywords but remains
  // a `Function`.
  expect_cases({
      {D::ClickHouse, R"__(bitAnd(a, b))__",
       R"__(Function(Function { name: "bitAnd", args: [a, b] }))__"},
      {D::ClickHouse, R"__(bitAnd(bitOr(a, b), c))__",
       R"__(Function(Function { name: "bitAnd", args: [Function(Function { name: "bitOr", args: [a, b] }), c] }))__"},
      {D::ClickHouse, R"__(bitAnd(x, bitXor(y, bitShiftLeft(z, 1))))__",
       R"__(Function(Function { name: "bitAnd", args: [x, Function(Function { name: "bitXor", args: [y, Function(Function { name: "bitShiftLeft", args: [z, Literal(Number("1"))] })] })] }))__"},
      {D::ClickHouse, R"__(bitAnd())__",
       R"__(Function(Function { name: "bitAnd", args: [] }))__"},
      {D::ClickHouse, R"__(bitAnd(bitand, 1))__",
       R"__(Function(Function { name: "bitAnd", args: [bitand, Literal(Number("1"))] }))__"},
      {D::ClickHouse, R"__(bitAnd(abs(x), 1))__",
       R"__(Function(Function { name: "bitAnd", args: [Abs(UnaryFunc { this: x }), Literal(Number("1"))] }))__"},
      {D::ClickHouse, R"__(BIT_AND(x))__",
       R"__(Function(Function { name: "BIT_AND", args: [x] }))__"},
      {D::ClickHouse, R"__(bitAnd("bitOr"(a), 1))__",
       R"__(Function(Function { name: "bitAnd", args: [Function(Function { name: "bitOr", args: [a], distinct: false, trailing_comments: [], use_bracket_syntax: false, no_parens: false, quoted: true, span: None }), Literal(Number("1"))] }))__"},
      {D::ClickHouse, R"__(overlay(s PLACING 'x' FROM 2 FOR 3))__",
       R"__(Overlay(OverlayFunc { this: s, replacement: Literal(String("x")), from: Literal(Number("2")), length: Some(Literal(Number("3"))) }))__"},
      {D::ClickHouse, R"__(overlay(s PLACING 'x' FROM 2))__",
       R"__(Overlay(OverlayFunc { this: s, replacement: Literal(String("x")), from: Literal(Number("2")), length: None }))__"},
      {D::ClickHouse, R"__(overlay2(s PLACING 'x' FROM 2))__",
       R"__(Function(Function { name: "overlay2", args: [s, Literal(String("x")), Literal(Number("2"))] }))__"},
      {D::ClickHouse, R"__(overlay(s, 'x', 2, 3))__",
       R"__(Function(Function { name: "overlay", args: [s, Literal(String("x")), Literal(Number("2")), Literal(Number("3"))] }))__"},
      {D::ClickHouse, R"__(overlay())__",
       R"__(Function(Function { name: "overlay", args: [] }))__"},
      {D::ClickHouse, R"__(overlay(s PLACING 'x'))__",
       R"__(Function(Function { name: "overlay", args: [s, Literal(String("x"))] }))__"},
      {D::ClickHouse, R"__(overlay(s PLACING 'x' FOR 3))__",
       R"__(error: Expected RParen, got For ('FOR') near [s PLACING 'x' FOR 3)])__"},
      {D::ClickHouse, R"__(overlay(s FROM 2 FOR 3))__",
       R"__(Function(Function { name: "overlay", args: [s, Literal(Number("2")), Literal(Number("3"))] }))__"},
      {D::ClickHouse, R"__(overlay(s FROM 2, 3))__",
       R"__(error: Expected RParen, got Comma (',') near [s FROM 2, 3)])__"},
      {D::ClickHouse, R"__(Overlay(s, 'x', 2))__",
       R"__(Function(Function { name: "Overlay", args: [s, Literal(String("x")), Literal(Number("2"))] }))__"},
  });
}

// The table against the registry: every unary, binary, conditional and cast name of the registry
// has a row, every window and common-form aggregate of the dispatch groups has one, and the rows
// of one name stand together so that the lookup sees them all.
TEST(TypedFunctionTable, AgreesWithTheRegistry) {
  // Both directions are checked against one snapshot of the rows: first that registry names have
  // rows, then that rows have registry names. A name added to only one side fails here with the
  // name in the message, before any SQL row would have to cover it.
  std::vector<typed::Row> rows = typed::all_rows();
  // This is an exact, case-sensitive comparison of names, so a row must be spelled as in the
  // registry. The search is linear, which is fine for a test and does not depend on how the rows
  // are ordered.
  auto has_row = [&](std::string_view name) {
    for (const typed::Row& r : rows)
      if (r.name == name) return true;
    return false;
  };
  // Each registry entry is tested by two independent rules, one on its kind and one on its
  // dispatch group. An entry to which both apply is checked twice, and one to which neither
  // applies needs no row.
  for (const fr::TypedFunctionSpec& spec : fr::typed_function_specs()) {
    // Only these four kinds demand a row by themselves. A new kind that is also served by the
    // table has to be added to this condition, or its names could lack rows without this test
    // noticing.
    if (spec.kind == fr::TypedFunctionKind::OneArg || spec.kind == fr::TypedFunctionKind::TwoArgs ||
        spec.kind == fr::TypedFunctionKind::Conditional || spec.kind == fr::TypedFunctionKind::TryCast) {
      EXPECT_TRUE(has_row(spec.name)) << spec.name;
    }
    // The group is looked up by name, separately from `spec.kind`, so an aggregate or window
    // function is covered whichever kind its entry has.
    auto group = fr::typed_dispatch_group(spec.name);
    // These aggregates are let off from having a row in the common form. The flag is used only for
    // the `Aggregate` group below: an exempt name would still need a row if its kind were one of
    // the four above or if it were in the `Window` group. The exemption does not forbid a row
    // either.
    bool own_argument_form = spec.name == "LISTAGG" || spec.name == "STRING_AGG" ||
                             spec.name == "GROUP_CONCAT" || spec.name == "ARRAY" ||
                             spec.name == "MAP" || spec.name == "LIST";
    // The exemption sits inside the aggregate half of the condition, so window functions have no
    // exceptions. Moving it outside the parentheses would let a window function of one of those
    // names go unchecked.
    if (group == fr::TypedDispatchGroup::Window ||
        (group == fr::TypedDispatchGroup::Aggregate && !own_argument_form)) {
      EXPECT_TRUE(has_row(spec.name)) << spec.name;
    }
  }
  // This is the reverse direction, together with the grouping check. The index is needed because
  // the inner loop compares a row with its neighbours by position.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // These rows may exist without a registry entry: `TIME_TO_TIME_STR`, and the names for which
    // `is_clickhouse_bit_function` holds. The flag merely skips the lookup, so the test does not
    // complain if such a name is in the registry as well.
    bool front_only = rows[i].name == "TIME_TO_TIME_STR" ||
                      typed::is_clickhouse_bit_function(rows[i].name);
    if (!front_only) {
      // The lookup yields a null pointer for a name the registry does not know. A typing slip in a
      // row's name therefore fails here even if no SQL case uses that row.
      EXPECT_NE(fr::typed_function_spec(rows[i].name), nullptr) << rows[i].name;
    }
    // Rows of one name must be contiguous. The loop starts at `i + 2` because an equal row at `i +
    // 1` is adjacent already. From there on, each equal row must have an equal row directly before
    // it, which leaves no room for a gap. For the names A, B, A the pair `i = 0, j = 2` finds B at
    // position 1 and fails; for A, A, A it finds A there and passes.
    for (std::size_t j = i + 2; j < rows.size(); ++j) {
      if (rows[j].name == rows[i].name) {
        // A split group is reported under the name it belongs to. The same gap can be reported
        // more than once, since each earlier row of that name runs the check again.
        EXPECT_EQ(rows[j - 1].name, rows[i].name) << rows[i].name;
      }
    }
  }
}

// Arguments that a typed node has no place for keep the whole call, so the columns in them
// stay in the tree.
TEST(TypedFunctions, DroppedArgumentsKeepTheirColumns) {
  // `Case` is reused with another meaning for its last field: it holds the column that must
  // survive and not a whole tree. These rows cannot be passed to `expect_cases`. In each call that
  // column is the last argument and the one beyond what the typed node can hold, or, for
  // `XMLELEMENT(NAME, c, d)`, the last one of a call that builds no element.
  const Case cases[] = {
      {D::Generic, "NVL2(a, b, c, d)", "d"},
      {D::Generic, "POSITION(a, b, c, d)", "d"},
      {D::Generic, "TO_NUMBER(a, b, c, d, e)", "e"},
      {D::Snowflake, "FLOOR(ts TO v, d)", "d"},
      {D::ClickHouse, "NTILE(4, d)", "d"},
      {D::ClickHouse, "countIf(DISTINCT x, d)", "d"},
      {D::Generic, "FIRST_VALUE(x, d)", "d"},
      {D::Generic, "XMLELEMENT(NAME, c, d)", "d"},
  };
  // The dialects are chosen so that the call parses at all: `NTILE(4, d)` and `countIf(DISTINCT x,
  // d)` have their fallback in ClickHouse, while the generic dialect rejects `NTILE` with a second
  // argument.
  for (const Case& c : cases) {
    // The text is kept in a variable because it is needed twice, for the search and for the
    // failure message.
    std::string t = compact_call(tree(c.sql, c.dialect));
    // The column is searched for as `, d]`, that is, as the last entry of a list after at least
    // one other. `NVL2(a, b, c, d)` passes through `args: [a, b, c, d]`. Searching for the bare
    // letter would prove nothing, since it also occurs in field names such as `distinct`. A typed
    // node that had dropped the argument would end in a named field, for example `false_value: c
    // }`, and would not match.
    EXPECT_NE(t.find(std::string(", ") + c.tree + "]"), std::string::npos) << c.sql << ": " << t;
  }
}

}  // namespace
}  // namespace sql_parser_test
