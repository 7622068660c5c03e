// CAST, TRY_CAST and SAFE_CAST with their dialect forms, and NEXT VALUE FOR.
#include <gtest/gtest.h>

#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// Holds tables of SQL snippets with the tree each should parse to, and feeds one table per test to
// expect_query_cases. A row gives a dialect, the SQL and the expected debug text, or `error: ` and
// the message where the parse must fail. The tree text leaves out unset fields, so `INT` shows as
// `Int {}`. Long texts are split into adjacent raw strings that the compiler joins with nothing
// between them, so a blank at a split has to stand inside one of the pieces. The tables are
// constant and the tests share no other state, so their order does not matter.
const QueryCase kCastForms[] = {
    {"generic", R"q(CAST(x AS INT))q",
     R"q(Cast(Cast { this: x, to: Int {} }))q"},
    {"generic", R"q(CAST(a + b AS VARCHAR(10))::TEXT)q",
     R"q(Cast(Cast { this: Cast(Cast { this: Add(BinaryOp { left: a, right: b }), )q"
     R"q(to: VarChar { length: Some(10) } }), to: Text, double_colon_syntax: true }))q"},
    {"oracle", R"q(CAST(x AS NUMBER DEFAULT 0 ON CONVERSION ERROR))q",
     R"q(Cast(Cast { this: x, to: Oracle { oracle_type: Number {} }, )q"
     R"q(default: Some(Literal(Number("0"))) }))q"},
    {"oracle", R"q(CAST(x AS DATE DEFAULT NULL ON CONVERSION ERROR, 'YYYY-MM-DD'))q",
     R"q(Cast(Cast { this: x, to: Oracle { oracle_type: Date }, )q"
     R"q(format: Some(Literal(String("YYYY-MM-DD"))), default: Some(Null(Null)) }))q"},
    {"oracle", R"q(CAST(x AS INT DEFAULT 0))q",
     R"q(error: Expected ON CONVERSION ERROR)q"},
    {"bigquery", R"q(CAST(x AS STRING FORMAT 'YYYY' AT TIME ZONE 'UTC'))q",
     R"q(Cast(Cast { this: x, to: String {}, )q"
     R"q(format: Some(AtTimeZone(AtTimeZone { this: Literal(String("YYYY")), )q"
     R"q(zone: Literal(String("UTC")) })) }))q"},
    {"bigquery", R"q(CAST(x AS STRING FORMAT ('YYYY')))q",
     R"q(Cast(Cast { this: x, to: String {}, format: Some(Literal(String("YYYY"))) }))q"},
    {"teradata", R"q(CAST(x AS FORMAT 'YYYY-MM-DD'))q",
     R"q(Cast(Cast { this: x, to: Unknown, format: Some(Literal(String("YYYY-MM-DD"))) }))q"},
    {"generic", R"q(CAST(x, 'UInt8'))q",
     R"q(error: Expected As, got Comma (',') near [CAST(x, 'UInt8')])q"},
    {"generic", R"q(CAST(x AS INT)q",
     R"q(error: Expected RParen, got end of input ('') near [x AS INT])q"},
};

// In ClickHouse a comma may stand where `AS` would, and the type is then a string: `CAST(x,
// 'UInt8')` keeps it as a literal in CastToStrType, while the `AS` form reads a type and stores
// its name as `UINT8`. An alias may come before either, so in `x AS y AS UInt8` the first `AS`
// names the operand and the second starts the type; `x y AS UInt8` gives the same tree. A ternary
// becomes IfFunc: with no `:` its false value is Null, but a missing true value is an error. The
// generic dialect rejects the comma form, as a row of kCastForms shows.
const QueryCase kClickHouseCasts[] = {
    {"clickhouse", R"q(CAST(x, 'UInt8'))q",
     R"q(CastToStrType(CastToStrType { this: x, to: Some(Literal(String("UInt8"))) }))q"},
    {"clickhouse", R"q(CAST(x AS y, 'UInt8'))q",
     R"q(CastToStrType(CastToStrType { this: Alias(Alias { this: x, alias: "y" }), )q"
     R"q(to: Some(Literal(String("UInt8"))) }))q"},
    {"clickhouse", R"q(CAST(x AS y AS UInt8))q",
     R"q(Cast(Cast { this: Alias(Alias { this: x, alias: "y" }), to: Custom { name: "UINT8" } }))q"},
    {"clickhouse", R"q(CAST(x y AS UInt8))q",
     R"q(Cast(Cast { this: Alias(Alias { this: x, alias: "y" }), to: Custom { name: "UINT8" } }))q"},
    {"clickhouse", R"q(CAST(c ? 1 : 2 AS UInt8))q",
     R"q(Cast(Cast { this: IfFunc(IfFunc { condition: c, true_value: Literal(Number("1")), )q"
     R"q(false_value: Some(Literal(Number("2"))) }), to: Custom { name: "UINT8" } }))q"},
    {"clickhouse", R"q(CAST(c ? 1 AS UInt8))q",
     R"q(Cast(Cast { this: IfFunc(IfFunc { condition: c, true_value: Literal(Number("1")), )q"
     R"q(false_value: Some(Null(Null)) }), to: Custom { name: "UINT8" } }))q"},
    {"clickhouse", R"q(CAST(c ? : 2 AS UInt8))q",
     R"q(error: Expected true expression after ? in ClickHouse ternary)q"},
};

// TryCast and SafeCast wrap the same Cast record as a plain CAST, so the type and FORMAT land in
// the same fields and the outer name alone tells the three apart. Oracle's `DEFAULT ... ON
// CONVERSION ERROR` is not read in Snowflake's TRY_CAST: after `INT` the reader wants the closing
// parenthesis and stops at DEFAULT. The message then quotes three tokens before it (`x AS INT`)
// and three after it (`0 ON CONVERSION`), which is why ERROR is missing from the expected text.
const QueryCase kTryAndSafeCasts[] = {
    {"snowflake", R"q(TRY_CAST(x AS INT FORMAT 'fmt'))q",
     R"q(TryCast(Cast { this: x, to: Int {}, format: Some(Literal(String("fmt"))) }))q"},
    {"snowflake", R"q(TRY_CAST(x AS INT DEFAULT 0 ON CONVERSION ERROR))q",
     R"q(error: Expected RParen, got Default ('DEFAULT') near [x AS INT DEFAULT 0 ON CONVERSION])q"},
    {"bigquery", R"q(SAFE_CAST(x AS INT64))q",
     R"q(SafeCast(Cast { this: x, to: Custom { name: "INT64" } }))q"},
    {"bigquery", R"q(SAFE_CAST(x AS DATE FORMAT 'YYYY'))q",
     R"q(SafeCast(Cast { this: x, to: Date, format: Some(Literal(String("YYYY"))) }))q"},
};

// PostgreSQL's typed literals: a type's name in any spelling (a name of its own, a keyword, a
// qualified or quoted name, with modifiers and trailing words) before a string casts it, as the
// same text written with `::` does. The dialects whose grammar grew from PostgreSQL's read it the
// same way; a date, time or interval word before a string stays a literal of its own.
const QueryCase kTypedLiterals[] = {
    {"postgres", R"q(int4 '1')q",
     R"q(Cast(Cast { this: Literal(String("1")), to: Custom { name: "int4" } }))q"},
    {"postgres", R"q(float8 'NaN')q",
     R"q(Cast(Cast { this: Literal(String("NaN")), to: Custom { name: "float8" } }))q"},
    {"postgres", R"q(bool 't')q",
     R"q(Cast(Cast { this: Literal(String("t")), to: Boolean }))q"},
    {"postgres", R"q(char 'c')q",
     R"q(Cast(Cast { this: Literal(String("c")), to: Char {} }))q"},
    {"postgres", R"q(text 'x' || 'y')q",
     R"q(Concat(BinaryOp { left: Cast(Cast { this: Literal(String("x")), to: Text }), )q"
     R"q(right: Literal(String("y")) }))q"},
    {"postgres", R"q(pg_catalog.int4 '1')q",
     R"q(Cast(Cast { this: Literal(String("1")), to: Custom { name: "pg_catalog.int4" } }))q"},
    {"postgres", R"q("int4" '1')q",
     R"q(Cast(Cast { this: Literal(String("1")), to: Custom { name: "\"int4\"" } }))q"},
    {"postgres", R"q(varchar(3) 'abc')q",
     R"q(Cast(Cast { this: Literal(String("abc")), to: VarChar { length: Some(3) } }))q"},
    {"postgres", R"q(numeric(10, 2) '1.5')q",
     R"q(Cast(Cast { this: Literal(String("1.5")), to: Decimal { precision: Some(10), )q"
     R"q(scale: Some(2) } }))q"},
    {"postgres", R"q(double precision '1')q",
     R"q(Cast(Cast { this: Literal(String("1")), to: Double {} }))q"},
    {"postgres", R"q(bit(3) '101')q",
     R"q(Cast(Cast { this: Literal(String("101")), to: Bit { length: Some(3) } }))q"},
    {"postgres", R"q(bit varying(3) '1')q",
     R"q(Cast(Cast { this: Literal(String("1")), to: VarBit { length: Some(3) } }))q"},
    {"postgres", R"q(time with time zone '10:00')q",
     R"q(Cast(Cast { this: Literal(String("10:00")), to: Time { timezone: true } }))q"},
    {"postgres", R"q(time(3) '10:00')q",
     R"q(Cast(Cast { this: Literal(String("10:00")), to: Time { precision: Some(3) } }))q"},
    {"postgres", R"q(time '10:00')q",
     R"q(Literal(Time("10:00")))q"},
    {"postgres", R"q(date '2024-01-01')q",
     R"q(Literal(Date("2024-01-01")))q"},
    {"postgres", R"q(power(float8 '144', float8 '0.5'))q",
     R"q(Function(Function { name: "power", args: [Cast(Cast { this: Literal(String("144")), )q"
     R"q(to: Custom { name: "float8" } }), Cast(Cast { this: Literal(String("0.5")), )q"
     R"q(to: Custom { name: "float8" } })] }))q"},
    {"postgres", R"q(|/ float8 '64')q",
     R"q(Sqrt(UnaryFunc { this: Cast(Cast { this: Literal(String("64")), )q"
     R"q(to: Custom { name: "float8" } }), original_name: Some("|/") }))q"},
    {"postgres", R"q(EXTRACT(HOUR FROM TIME WITH TIME ZONE '10:00-04'))q",
     R"q(Extract(ExtractFunc { this: Cast(Cast { this: Literal(String("10:00-04")), )q"
     R"q(to: Time { timezone: true } }), field: Hour }))q"},
    {"postgres", R"q(json '{"a": 1}' -> 'a')q",
     R"q(JsonExtract(JsonExtractFunc { this: ParseJson(UnaryFunc { this: Literal(String("{\"a\": )q"
     R"q(1}")) }), path: Literal(String("a")), arrow_syntax: true }))q"},
    {"postgres", R"q(interval(0) '1 day 01:23:45.6789')q",
     R"q(Cast(Cast { this: Literal(String("1 day 01:23:45.6789")), )q"
     R"q(to: Custom { name: "INTERVAL(0)" } }))q"},
    {"postgres", R"q(x::interval(3))q",
     R"q(Cast(Cast { this: x, to: Custom { name: "INTERVAL(3)" }, double_colon_syntax: true }))q"},
    {"postgres", R"q(pg_lsn '0/16AE7F7' > x)q",
     R"q(Gt(BinaryOp { left: Cast(Cast { this: Literal(String("0/16AE7F7")), )q"
     R"q(to: Custom { name: "pg_lsn" } }), right: x }))q"},
    {"redshift", R"q(int4 '1')q",
     R"q(Cast(Cast { this: Literal(String("1")), to: Custom { name: "int4" } }))q"},
    {"cockroachdb", R"q(int8 '1')q",
     R"q(Cast(Cast { this: Literal(String("1")), to: Custom { name: "int8" } }))q"},
    {"duckdb", R"q(int4 '1')q",
     R"q(Cast(Cast { this: Literal(String("1")), to: Custom { name: "int4" } }))q"},
    {"duckdb", R"q(blob 'x' || variant 'a')q",
     R"q(Concat(BinaryOp { left: Cast(Cast { this: Literal(String("x")), to: Blob }), right: )q"
     R"q(Cast(Cast { this: Literal(String("a")), to: Custom { name: "variant" } }) }))q"},
    {"duckdb", R"q(decimal(4,2) '1.23')q",
     R"q(Cast(Cast { this: Literal(String("1.23")), to: Decimal { precision: Some(4), )q"
     R"q(scale: Some(2) } }))q"},
    {"duckdb", R"q(STRUCT(a INTEGER) '{"a": 42}')q",
     R"q(Cast(Cast { this: Literal(String("{\"a\": 42}")), to: Struct { fields: [StructField { )q"
     R"q(name: "a", data_type: Int { integer_spelling: true } }], nested: true } }))q"},
    {"duckdb", R"q(timetz '02:30:00')q",
     R"q(Cast(Cast { this: Literal(String("02:30:00")), to: Time { timezone: true } }))q"},
    {"snowflake", R"q(int4 '1')q",
     R"q(error: Invalid expression / Unexpected token)q"},
};

// Bit strings come in two families: `bit(n)` reads as Bit, while `bit varying(n)` and `varbit(n)`
// both read as VarBit. The length must survive in each, since `bit(3)` and `bit` are different
// types; without one the record prints as `Bit {}`. The `::` spelling adds `double_colon_syntax:
// true` and the CAST spelling leaves that field out, so a row moved from one spelling to the other
// needs its expected text changed too. The DuckDB row holds that dialect to the same length rule.
const QueryCase kBitCasts[] = {
    {"postgres", R"q(x::bit(3))q",
     R"q(Cast(Cast { this: x, to: Bit { length: Some(3) }, double_colon_syntax: true }))q"},
    {"postgres", R"q(CAST(x AS bit varying(8)))q",
     R"q(Cast(Cast { this: x, to: VarBit { length: Some(8) } }))q"},
    {"postgres", R"q(x::varbit(4))q",
     R"q(Cast(Cast { this: x, to: VarBit { length: Some(4) }, double_colon_syntax: true }))q"},
    {"postgres", R"q(x::bit)q",
     R"q(Cast(Cast { this: x, to: Bit {}, double_colon_syntax: true }))q"},
    {"duckdb", R"q(CAST(x AS BIT(3)))q",
     R"q(Cast(Cast { this: x, to: Bit { length: Some(3) } }))q"},
};

// The shape of the sequence name follows its number of parts: `seq` is a plain column, `sch.seq` a
// Column with a table, and `db.[sch].seq` nested Dot accesses in which the bracketed part keeps
// `quoted: true`. `OVER (ORDER BY x)` fills `order`, while an empty `OVER ()` gives the same tree
// as no OVER at all. A number or the end of input after FOR gives one fixed message, with no found
// token or context in it. In the last row `AS id` has to be left for the select list, which makes
// it an alias around the NextValueFor.
const QueryCase kNextValueFor[] = {
    {"tsql", R"q(NEXT VALUE FOR seq)q",
     R"q(NextValueFor(NextValueFor { this: seq }))q"},
    {"tsql", R"q(next value for sch.seq)q",
     R"q(NextValueFor(NextValueFor { this: Column(Column { name: "seq", table: Some("sch") }) }))q"},
    {"tsql", R"q(NEXT VALUE FOR db.[sch].seq OVER (ORDER BY x))q",
     R"q(NextValueFor(NextValueFor { this: Dot(DotAccess { this: Dot(DotAccess { this: Identifier("db"), )q"
     R"q(field: Identifier { name: "sch", quoted: true } }), field: "seq" }), )q"
     R"q(order: Some(OrderBy(OrderBy { expressions: [Ordered { this: x }] })) }))q"},
    {"tsql", R"q(NEXT VALUE FOR seq OVER ())q",
     R"q(NextValueFor(NextValueFor { this: seq }))q"},
    {"tsql", R"q(NEXT VALUE FOR 5)q",
     R"q(error: Expected sequence name after NEXT VALUE FOR)q"},
    {"tsql", R"q(NEXT VALUE FOR)q",
     R"q(error: Expected sequence name after NEXT VALUE FOR)q"},
    {"tsql", R"q(SELECT NEXT VALUE FOR seq AS id, a FROM t)q",
     R"q(Select(Select { expressions: [Alias(Alias { this: NextValueFor(NextValueFor { this: seq }), )q"
     R"q(alias: "id", alias_explicit_as: true }), a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
};

// std::begin and std::end take the bounds from the array type, so a row added to the table is run
// without a count to update. The tables must stay arrays for this, as a pointer has no such
// bounds.
TEST(Casts, CastForms) { expect_query_cases(std::begin(kCastForms), std::end(kCastForms)); }

TEST(Casts, ClickHouseCasts) { expect_query_cases(std::begin(kClickHouseCasts), std::end(kClickHouseCasts)); }

TEST(Casts, TryAndSafeCasts) { expect_query_cases(std::begin(kTryAndSafeCasts), std::end(kTryAndSafeCasts)); }

// A modifier decides between literal and cast here: `time '10:00'` stays a Time literal, but
// `time(3) '10:00'` and `time with time zone '10:00'` become casts, since a literal has no place
// for the precision or zone. `json '...'` is a third case and becomes ParseJson. The Snowflake row
// expects an error, so that the rule does not spread to dialects that lack it.
TEST(Casts, TypedLiteralsOfEveryTypeName) {
  expect_query_cases(std::begin(kTypedLiterals), std::end(kTypedLiterals));
}

// A dropped length would still leave a tree that parses, so it shows up only in the comparison of
// the full expected text.
TEST(Casts, BitTypesKeepTheirLength) { expect_query_cases(std::begin(kBitCasts), std::end(kBitCasts)); }

TEST(Casts, NextValueFor) { expect_query_cases(std::begin(kNextValueFor), std::end(kNextValueFor)); }

}  // namespace
}  // namespace sql_parser_test
