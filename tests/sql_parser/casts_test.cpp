// CAST, TRY_CAST and SAFE_CAST with their dialect forms, and NEXT VALUE FOR.
#include <gtest/gtest.h>

#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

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

TEST(Casts, CastForms) { expect_query_cases(std::begin(kCastForms), std::end(kCastForms)); }

TEST(Casts, ClickHouseCasts) { expect_query_cases(std::begin(kClickHouseCasts), std::end(kClickHouseCasts)); }

TEST(Casts, TryAndSafeCasts) { expect_query_cases(std::begin(kTryAndSafeCasts), std::end(kTryAndSafeCasts)); }

TEST(Casts, NextValueFor) { expect_query_cases(std::begin(kNextValueFor), std::end(kNextValueFor)); }

}  // namespace
}  // namespace sql_parser_test
