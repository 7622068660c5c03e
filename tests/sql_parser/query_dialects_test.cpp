// The same query text in ten dialects: string aliases, partition selection, WITH TOTALS, ASOF
// joins and LIMIT, each where the dialects part ways.
#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

#include "quilm_sql/dialects/dialect_type.h"
#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// Runs five queries through all ten dialects, plus a double-quoted alias for ClickHouse, 51 cases
// in all. They are grouped by query, so a change made for one dialect can be checked against its
// neighbours. `SELECT a 'x'` has three outcomes: a Cast in postgres, duckdb and redshift, an Alias
// in tsql and mysql, and an error in the other five. WITH TOTALS is accepted by clickhouse alone,
// where it creates a GroupBy holding only `totals: true` although the query has no GROUP BY. LIMIT
// gives one and the same tree everywhere, tsql and oracle included.
TEST(QueryDialects, SameTextAcrossDialects) {
  // Trees here omit unset fields, unlike those of the predicate tests: `limit` or `joins` shows up
  // only where the query has one. Adjacent raw strings are joined with nothing between them, so
  // the space before each `)q"` is part of the expected text. For `t PARTITION (p0)` only mysql
  // fills `partitions`; the other nine read PARTITION as a table alias with column p0, marked
  // `alias_explicit_as: true` even though no AS is written. For ASOF JOIN, clickhouse keeps `kind:
  // Inner` with the hint "ASOF", while the rest use `kind: AsOf`.
  static const QueryCase cases[] = {
    {"snowflake", "SELECT a 'x' FROM t",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"bigquery", "SELECT a 'x' FROM t",
     R"q(error: Invalid expression / Unexpected token)q"},
    // PostgreSQL's grammar reads any name before a string as a type: `a 'x'` is 'x' cast to a
    // type named a, as `int4 '1'` is (the server then looks the type up; DuckDB too).
    {"postgres", "SELECT a 'x' FROM t",
     R"q(Select(Select { expressions: [Cast(Cast { this: Literal(String("x")), )q"
     R"q(to: Custom { name: "a" } })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    // DuckDB's grammar grew from PostgreSQL's and reads it the same way.
    {"duckdb", "SELECT a 'x' FROM t",
     R"q(Select(Select { expressions: [Cast(Cast { this: Literal(String("x")), )q"
     R"q(to: Custom { name: "a" } })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"redshift", "SELECT a 'x' FROM t",
     R"q(Select(Select { expressions: [Cast(Cast { this: Literal(String("x")), )q"
     R"q(to: Custom { name: "a" } })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"databricks", "SELECT a 'x' FROM t",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"tsql", "SELECT a 'x' FROM t",
     R"q(Select(Select { expressions: [Alias(Alias { this: a, alias: Identifier { name: "x", )q"
     R"q(quoted: true } })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"mysql", "SELECT a 'x' FROM t",
     R"q(Select(Select { expressions: [Alias(Alias { this: a, alias: Identifier { name: "x", )q"
     R"q(quoted: true } })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    // ClickHouse names an alias with an identifier only (bare, double- or back-quoted): a
    // single-quoted string after an item is no alias, and nothing else reads it.
    {"clickhouse", "SELECT a 'x' FROM t",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"clickhouse", "SELECT a \"x\" FROM t",
     R"q(Select(Select { expressions: [Alias(Alias { this: a, alias: Identifier { name: "x", )q"
     R"q(quoted: true } })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"oracle", "SELECT a 'x' FROM t",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"snowflake", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("PARTITION"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["p0"] })] }) }))q"},
    {"bigquery", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("PARTITION"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["p0"] })] }) }))q"},
    {"postgres", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("PARTITION"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["p0"] })] }) }))q"},
    {"duckdb", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("PARTITION"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["p0"] })] }) }))q"},
    {"redshift", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("PARTITION"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["p0"] })] }) }))q"},
    {"databricks", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("PARTITION"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["p0"] })] }) }))q"},
    {"tsql", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("PARTITION"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["p0"] })] }) }))q"},
    {"mysql", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", )q"
     R"q(partitions: ["p0"] })] }) }))q"},
    {"clickhouse", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("PARTITION"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["p0"] })] }) }))q"},
    {"oracle", "SELECT * FROM t PARTITION (p0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("PARTITION"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["p0"] })] }) }))q"},
    {"snowflake", "SELECT x FROM t WITH TOTALS",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"bigquery", "SELECT x FROM t WITH TOTALS",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"postgres", "SELECT x FROM t WITH TOTALS",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"duckdb", "SELECT x FROM t WITH TOTALS",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"redshift", "SELECT x FROM t WITH TOTALS",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"databricks", "SELECT x FROM t WITH TOTALS",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"tsql", "SELECT x FROM t WITH TOTALS",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"mysql", "SELECT x FROM t WITH TOTALS",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"clickhouse", "SELECT x FROM t WITH TOTALS",
     R"q(Select(Select { expressions: [x], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(group_by: Some(GroupBy { totals: true }) }))q"},
    {"oracle", "SELECT x FROM t WITH TOTALS",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"snowflake", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: AsOf, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"bigquery", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: AsOf, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"postgres", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: AsOf, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"duckdb", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: AsOf, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"redshift", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: AsOf, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"databricks", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: AsOf, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"tsql", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: AsOf, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"mysql", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: AsOf, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"clickhouse", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: Inner, )q"
     R"q(join_hint: Some("ASOF"), nesting_group: 0 }] }))q"},
    {"oracle", "SELECT * FROM a ASOF JOIN b ON a.t = b.t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "t", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "t", table: Some("b") }) })), kind: AsOf, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"snowflake", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
    {"bigquery", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
    {"postgres", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
    {"duckdb", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
    {"redshift", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
    {"databricks", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
    {"tsql", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
    {"mysql", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
    {"clickhouse", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
    {"oracle", "SELECT 1 LIMIT 1",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(limit: Some(Limit { this: Literal(Number("1")) }) }))q"},
  };
  // The bounds are taken from the array itself, so a new row is picked up without a count to
  // update. When adding a dialect, give it a row in each of the five groups, or the comparison
  // across dialects has a gap; when changing a rule meant for one dialect, expect exactly that
  // dialect's rows to differ, since the others hold the behaviour that has to stay.
  expect_query_cases(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace sql_parser_test
