// WITH and CTEs, set operations, parenthesised queries and their modifiers, VALUES, and
// the located failures of the query grammar.
#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

#include "quilm_sql/dialects/dialect_type.h"
#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// A WITH clause ends up on the outermost node of the query that follows it. With SELECT 1 UNION
// SELECT 2 as the body, the with field belongs to the Union, not to its left Select. Parentheses
// around the body disappear when nothing follows them, even when doubled, so the clause lands on
// the inner Select. A trailing modifier changes that: in (SELECT * FROM t) ORDER BY x the Subquery
// node stays to carry order_by, while the with field still goes to the Select inside it.
TEST(WithClause, CtesSearchAndAttachment) {
  // A row holds a dialect name, the SQL text, and the expected tree dump or a message starting
  // with "error: ". Adjacent raw literals join with no separator, so the space at the end of a
  // piece is part of the expected text. Unset fields are left out of the dump: recursive shows up
  // when RECURSIVE is written, but NOT MATERIALIZED still prints Some(false), which keeps it
  // distinct from saying nothing. The alias_first flag tells the two CTE forms apart: x AS (SELECT
  // 1) sets it, with or without AS, while ClickHouse's 1 AS x leaves it out.
  static const QueryCase cases[] = {
    {"generic", "WITH RECURSIVE t(n) AS (SELECT 1) SELECT * FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), columns: ["n"], )q"
     R"q(alias_first: true }], recursive: true }) }))q"},
    {"generic", "WITH t (SELECT 1) SELECT * FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(alias_first: true }] }) }))q"},
    {"postgres", "WITH t AS NOT MATERIALIZED (SELECT 1) SELECT * FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(materialized: Some(false), alias_first: true }] }) }))q"},
    {"generic", "WITH a AS (SELECT 1) WITH b AS (SELECT 2) SELECT * FROM b",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "b" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "a", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), alias_first: true }, )q"
     R"q(Cte { alias: "b", this: Select(Select { expressions: [Literal(Number("2"))] }), )q"
     R"q(alias_first: true }] }) }))q"},
    {"generic", "WITH a AS (SELECT 1), WITH b AS (SELECT 2) SELECT * FROM b",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "b" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "a", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), alias_first: true }, )q"
     R"q(Cte { alias: "b", this: Select(Select { expressions: [Literal(Number("2"))] }), )q"
     R"q(alias_first: true }] }) }))q"},
    {"generic", "WITH t AS (SELECT 1) (SELECT * FROM t)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(alias_first: true }] }) }))q"},
    {"generic", "WITH t AS (SELECT 1) ((SELECT 1))",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(alias_first: true }] }) }))q"},
    {"generic", "WITH a AS (SELECT 1) (WITH b AS (SELECT 2) SELECT * FROM b)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "b" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "a", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), alias_first: true }, )q"
     R"q(Cte { alias: "b", this: Select(Select { expressions: [Literal(Number("2"))] }), )q"
     R"q(alias_first: true }] }) }))q"},
    {"generic", "WITH t AS (SELECT 1) (SELECT * FROM t) ORDER BY x",
     R"q(Subquery(Subquery { this: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(alias_first: true }] }) }), )q"
     R"q(order_by: Some(OrderBy { expressions: [Ordered { this: x }] }) }))q"},
    {"postgres", "WITH t AS (SELECT 1) SEARCH DEPTH FIRST BY id SET ord SELECT * FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), alias_first: true }], )q"
     R"q(search: Some(RecursiveWithSearch(RecursiveWithSearch { kind: "DEPTH", )q"
     R"q(this: Identifier("id"), expression: Identifier("ord") })) }) }))q"},
    {"postgres", "WITH t AS (SELECT 1) CYCLE id SET is_cycle USING path SELECT * FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), alias_first: true }], )q"
     R"q(search: Some(RecursiveWithSearch(RecursiveWithSearch { kind: "CYCLE", )q"
     R"q(this: Identifier("id"), expression: Identifier("is_cycle"), )q"
     R"q(using: Some(Identifier("path")) })) }) }))q"},
    {"postgres", "WITH t AS (SELECT 1) SEARCH BREADTH FIRST BY a, b SET ord SELECT * FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), alias_first: true }], )q"
     R"q(search: Some(RecursiveWithSearch(RecursiveWithSearch { kind: "BREADTH", )q"
     R"q(this: Tuple(Tuple { expressions: [Identifier("a"), Identifier("b")] }), )q"
     R"q(expression: Identifier("ord") })) }) }))q"},
    {"postgres", "WITH t AS (SELECT 1) CYCLE id SET c TO 'y' DEFAULT 'n' USING p SELECT * FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), alias_first: true }], )q"
     R"q(search: Some(RecursiveWithSearch(RecursiveWithSearch { kind: "CYCLE", )q"
     R"q(this: Identifier("id"), expression: Identifier("c"), to: Some(Literal(String("y"))), )q"
     R"q(default: Some(Literal(String("n"))), using: Some(Identifier("p")) })) }) }))q"},
    {"postgres",
     "WITH t AS (SELECT 1) SEARCH DEPTH FIRST BY id SET o CYCLE id SET c USING p SELECT * FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "t", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), alias_first: true }], )q"
     R"q(search: Some(Tuple(Tuple { expressions: [RecursiveWithSearch(RecursiveWithSearch { )q"
     R"q(kind: "DEPTH", this: Identifier("id"), expression: Identifier("o") }), )q"
     R"q(RecursiveWithSearch(RecursiveWithSearch { kind: "CYCLE", this: Identifier("id"), )q"
     R"q(expression: Identifier("c"), using: Some(Identifier("p")) })] })) }) }))q"},
    {"postgres", "WITH t AS (SELECT 1) CYCLE id USING path SELECT * FROM t",
     R"q(error: Expected SET in CYCLE/SEARCH clause)q"},
    {"clickhouse", "WITH 1 AS x SELECT x",
     R"q(Select(Select { expressions: [x], with: Some(With { ctes: [Cte { alias: "x", )q"
     R"q(this: Literal(Number("1")) }] }) }))q"},
    {"clickhouse", "WITH x AS (SELECT 1) SELECT * FROM x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "x" })] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "x", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(alias_first: true }] }) }))q"},
    {"generic", "WITH a AS (SELECT 1) SELECT 1 UNION SELECT 2",
     R"q(Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("2"))] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "a", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(alias_first: true }] }) }))q"},
  };
  // The bounds come from the array itself, so a new row needs no count to be updated. Among the
  // rows passed here, repeated WITH clauses collapse into one list in source order: a then b,
  // whether or not a comma separates them, and also when b's clause sits inside the parenthesised
  // body. One SEARCH or CYCLE clause is stored directly in search; when both are written they are
  // wrapped in a Tuple, SEARCH first. In the same way BY a, b gives a Tuple of identifiers, and BY
  // id a bare Identifier.
  expect_query_cases(std::begin(cases), std::end(cases));
}

// Operators chain strictly from the left, without the higher precedence that standard SQL gives
// INTERSECT: 1 UNION 2 INTERSECT 3 becomes Intersect(Union(1, 2), 3). A WITH on the right operand
// breaks this pattern, because that operand then takes in the rest of the chain: in SELECT 1 UNION
// WITH c ... UNION SELECT 3 the outer Union has 1 on the left and a nested Union on the right, and
// c is attached to the nested one. ORDER BY, LIMIT and OFFSET after the last operand belong to the
// whole operation, not to that operand.
TEST(SetOperations, ChainsOperandsAndModifiers) {
  // VALUES used as an operand, on either side, is rewritten as SELECT * FROM that list under the
  // alias _values, so both operands are Select nodes. LEFT and FULL go to side and INNER to kind,
  // while OUTER leaves no trace in the dump. CORRESPONDING by itself fills in kind INNER, but with
  // STRICT or a side present kind stays unset. ALL and DISTINCT are recorded when written; a plain
  // UNION prints neither. Limits differ by owner: a set operation stores the bare literal 5,
  // whereas a parenthesised query wraps it in a Limit node.
  static const QueryCase cases[] = {
    {"generic", "SELECT 1 UNION SELECT 2 INTERSECT SELECT 3",
     R"q(Intersect(Intersect { left: Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("2"))] }) }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("3"))] }) }))q"},
    {"generic", "SELECT 1 UNION (SELECT 2) ORDER BY 1 LIMIT 5 OFFSET 2",
     R"q(Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("2"))] }) }), )q"
     R"q(order_by: Some(OrderBy { expressions: [Ordered { this: Literal(Number("1")) }] }), )q"
     R"q(limit: Some(Literal(Number("5"))), offset: Some(Literal(Number("2"))) }))q"},
    {"generic", "SELECT * FROM t UNION VALUES (1), (2)",
     R"q(Union(Union { left: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }), )q"
     R"q(right: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Values(Values { expressions: [Tuple { expressions: [Literal(Number("1"))] }, )q"
     R"q(Tuple { expressions: [Literal(Number("2"))] }], alias: Some("_values") })] }) }) }))q"},
    {"generic", "VALUES (1) UNION VALUES (2)",
     R"q(Union(Union { left: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Values(Values { expressions: [Tuple { expressions: [Literal(Number("1"))] }], )q"
     R"q(alias: Some("_values") })] }) }), )q"
     R"q(right: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Values(Values { expressions: [Tuple { expressions: [Literal(Number("2"))] }], )q"
     R"q(alias: Some("_values") })] }) }) }))q"},
    {"duckdb", "SELECT 1 LEFT UNION ALL BY NAME SELECT 2",
     R"q(Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("2"))] }), all: true, )q"
     R"q(by_name: true, side: Some("LEFT") }))q"},
    {"generic", "SELECT 1 FULL INNER UNION SELECT 2",
     R"q(Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("2"))] }), side: Some("FULL"), )q"
     R"q(kind: Some("INNER") }))q"},
    {"generic", "SELECT 1 UNION CORRESPONDING SELECT 2",
     R"q(Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("2"))] }), kind: Some("INNER"), )q"
     R"q(corresponding: true }))q"},
    {"generic", "SELECT 1 UNION STRICT CORRESPONDING BY (a, b) SELECT 2",
     R"q(Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("2"))] }), corresponding: true, )q"
     R"q(strict: true, on_columns: [a, b] }))q"},
    // BigQuery's BY NAME ON a list of columns, and OUTER after FULL or LEFT, before a FROM
    // item's name too.
    {"bigquery", "SELECT 1 FULL UNION ALL BY NAME ON (a, b) SELECT 2",
     R"q(Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("2"))] }), all: true, )q"
     R"q(by_name: true, side: Some("FULL"), on_columns: [a, b] }))q"},
    {"bigquery", "SELECT a FROM t LEFT OUTER UNION ALL CORRESPONDING SELECT 2",
     R"q(Union(Union { left: Select(Select { expressions: [a], from: Some(From { expressions: )q"
     R"q([Table(TableRef { name: "t" })] }) }), right: Select(Select { expressions: )q"
     R"q([Literal(Number("2"))] }), all: true, side: Some("LEFT"), corresponding: true }))q"},
    {"clickhouse", "SELECT 1 EXCEPT (SELECT 2)",
     R"q(Except(Except { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("2"))] }) }) }))q"},
    {"generic", "SELECT 1 UNION WITH c AS (SELECT 2) SELECT * FROM c UNION SELECT 3",
     R"q(Union(Union { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Union(Union { left: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "c" })] }) }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("3"))] }), )q"
     R"q(with: Some(With { ctes: [Cte { alias: "c", )q"
     R"q(this: Select(Select { expressions: [Literal(Number("2"))] }), )q"
     R"q(alias_first: true }] }) }) }))q"},
    {"generic", "SELECT 1 EXCEPT DISTINCT SELECT 2",
     R"q(Except(Except { left: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(right: Select(Select { expressions: [Literal(Number("2"))] }), distinct: true }))q"},
    {"generic", "SELECT 1 UNION SELECT 2 LIMIT 10 PERCENT",
     R"q(error: LIMIT ... PERCENT after a set operation is not supported)q"},
    {"generic", "(SELECT a FROM t) ORDER BY a LIMIT 5",
     R"q(Subquery(Subquery { this: Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }), )q"
     R"q(order_by: Some(OrderBy { expressions: [Ordered { this: a }] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("5")) }) }))q"},
    {"spark", "(SELECT a FROM t) DISTRIBUTE BY a SORT BY a",
     R"q(Subquery(Subquery { this: Select(Select { expressions: [a], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }), )q"
     R"q(distribute_by: Some(DistributeBy { expressions: [a] }), )q"
     R"q(sort_by: Some(SortBy { expressions: [Ordered { this: a }] }) }))q"},
    {"generic", "(SELECT a FROM t) LIMIT 5 ORDER BY a",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"generic", "(SELECT 1)",
     R"q(Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("1"))] }) }))q"},
    {"generic", "((SELECT 1)) AS t",
     R"q(Alias(Alias { this: Subquery(Subquery { this: Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("1"))] }) }) }), )q"
     R"q(alias: "t" }))q"},
    {"generic", "(SELECT 1) UNION (SELECT 2)",
     R"q(Union(Union { left: Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("1"))] }) }), )q"
     R"q(right: Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("2"))] }) }) }))q"},
    {"generic", "SELECT 1 UNION ALL SELECT 2 ORDER x",
     R"q(error: Invalid expression / Unexpected token)q"},
  };
  // Parenthesised queries standing alone keep a Subquery per pair of parentheses, so ((SELECT 1))
  // AS t is an Alias over two of them, unlike a WITH body, where the pairs vanish. Modifiers after
  // the closing parenthesis have a fixed order: ORDER BY a LIMIT 5 parses, while LIMIT 5 ORDER BY
  // a leaves ORDER unconsumed and fails as an unexpected token. ORDER without BY after a set
  // operation ends in the same message, and LIMIT 10 PERCENT there is rejected with a message of
  // its own.
  expect_query_cases(std::begin(cases), std::end(cases));
}

// Failures are compared by message, so the wording, the token names and the quoted source are all
// part of the expectation. Some messages quote the SQL around the failure after "near", as in [a
// LEFT OUTER b], where the parser has committed to a join and meets b instead of JOIN. A missing
// table name is reported against From, the last token present, whereas an empty WHERE is reported
// against Eof. Incomplete input is not always an error: SELECT with nothing after it parses to a
// Select with no fields set.
TEST(QueryErrors, ValuesAndLocatedFailures) {
  // As a whole statement VALUES stays a Values node, with no wrapping Select and no _values alias.
  // Every row in it is a Tuple, so VALUES 1, 2 means two rows of one column, the same shape as
  // (1), (2), and not one row of two. DEFAULT inside a row becomes a Var, not a column. Inside
  // FROM the list sits in a Subquery, and the alias t is stored on that Subquery, not on the
  // Values node.
  static const QueryCase cases[] = {
    {"generic", "VALUES (1, 'a'), (2, 'b')",
     R"q(Values(Values { expressions: [Tuple { expressions: [Literal(Number("1")), )q"
     R"q(Literal(String("a"))] }, Tuple { expressions: [Literal(Number("2")), )q"
     R"q(Literal(String("b"))] }] }))q"},
    {"generic", "VALUES 1, 2",
     R"q(Values(Values { expressions: [Tuple { expressions: [Literal(Number("1"))] }, )q"
     R"q(Tuple { expressions: [Literal(Number("2"))] }] }))q"},
    {"generic", "SELECT * FROM (VALUES (1, DEFAULT)) t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Subquery(Subquery { this: Values(Values { expressions: [Tuple { expressions: [Literal(Number("1")), )q"
     R"q(Var(Var { this: "DEFAULT" })] }] }), alias: Some("t") })] }) }))q"},
    {"generic", "SELECT",
     R"q(Select(Select {}))q"},
    {"generic", "SELECT a FROM",
     R"q(error: Expected table name or subquery, got From)q"},
    {"generic", "SELECT a FROM t WHERE",
     R"q(error: Unexpected token: Eof)q"},
    {"generic", "SELECT * FROM a LEFT OUTER b",
     R"q(error: Expected Join, got Var ('b') near [a LEFT OUTER b])q"},
    {"generic", "SELECT * FROM t ORDER a",
     R"q(error: Invalid expression / Unexpected token)q"},
    {"generic", "SELECT * FROM t AS x(a, )",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), )q"
     R"q(alias_explicit_as: true, column_aliases: ["a"] })] }) }))q"},
    {"generic", "SELECT * FROM t x(a, )",
     R"q(error: Expected identifier, got "RParen")q"},
    {"generic", "SELECT * FROM g() AS (a int)",
     R"q(error: Expected RParen, got Var ('int') near [AS (a int)])q"},
    {"clickhouse", "SELECT * FROM a GLOBAL ALL LEFT JOIN b ON a.x = b.x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "x", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "x", table: Some("b") }) })), kind: Left, )q"
     R"q(join_hint: Some("GLOBAL ALL"), nesting_group: 0 }] }))q"},
  };
  // Near-identical rows here mark where the grammar draws a line. A trailing comma in a column
  // alias list is accepted after AS, where x(a, ) yields the single column a, but without AS the
  // closing parenthesis is refused as not being an identifier. A typed column such as (a int)
  // after a function call fails in the generic dialect at the type name. In the ClickHouse join
  // the prefix words GLOBAL ALL are kept together in join_hint, leaving kind as plain Left.
  expect_query_cases(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace sql_parser_test
