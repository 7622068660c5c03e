// FROM items: table names, derived tables, calls in FROM, stage and templated names,
// suffixes and aliases; and the join list.
#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

#include "quilm_sql/dialects/dialect_type.h"
#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// Checks how SQL relations are parsed, by handing tables of cases to expect_query_cases. A row
// gives a dialect name, one SQL text and the exact text expected for it: a printed syntax tree, or
// "error: " followed by the message. The first test covers single items in FROM, the second the
// joins that follow them, and the third PIVOT and UNPIVOT written as whole statements. Each test
// has its own static table and shares no state with the others, so a row can be added to one
// without touching the rest.
TEST(FromItems, TableReferencesFactorsAndAliases) {
  // Adjacent string literals are joined by the compiler, so a tree split over several raw strings
  // is one string, and a space lost at a split changes the expected text. The printed trees leave
  // out fields that are not set: "orders o" shows just an alias, while "db.sch.tbl AS x" adds
  // alias_explicit_as: true. An empty part is different from a missing one, so db..tbl keeps
  // schema: Some("") beside catalog "db". A comma directly before WHERE is accepted and adds no
  // item: "a, b, WHERE x = 1" gives two tables.
  static const QueryCase cases[] = {
    {"generic", "SELECT * FROM a, b, c",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" }), )q"
     R"q(Table(TableRef { name: "b" }), Table(TableRef { name: "c" })] }) }))q"},
    {"generic", "SELECT * FROM a, b, WHERE x = 1",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" }), )q"
     R"q(Table(TableRef { name: "b" })] }), )q"
     R"q(where_clause: Some(Where { this: Eq(BinaryOp { left: x, )q"
     R"q(right: Literal(Number("1")) }) }) }))q"},
    {"generic", "SELECT * FROM db.sch.tbl AS x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "tbl", schema: Some("sch"), )q"
     R"q(catalog: Some("db"), alias: Some("x"), alias_explicit_as: true })] }) }))q"},
    {"tsql", "SELECT * FROM db..tbl",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "tbl", schema: Some(""), )q"
     R"q(catalog: Some("db") })] }) }))q"},
    {"bigquery", "SELECT * FROM dataset.events_*",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "events_*", )q"
     R"q(schema: Some("dataset") })] }) }))q"},
    {"bigquery", "SELECT * FROM `proj-1.ds.t`",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: Identifier { name: "proj-1.ds.t", )q"
     R"q(quoted: true } })] }) }))q"},
    {"bigquery", "SELECT * FROM region.INFORMATION_SCHEMA.TABLES",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: Identifier { name: "INFORMATION_SCHEMA.TABLES", )q"
     R"q(quoted: true }, schema: Some("region"), alias: Some("TABLES"), )q"
     R"q(alias_explicit_as: true })] }) }))q"},
    // The naming holds for an item closed by a comma or a parenthesis as for the last one.
    {"bigquery", "SELECT * FROM region.INFORMATION_SCHEMA.TABLES, t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: Identifier { name: "INFORMATION_SCHEMA.TABLES", )q"
     R"q(quoted: true }, schema: Some("region"), alias: Some("TABLES"), )q"
     R"q(alias_explicit_as: true }), Table(TableRef { name: "t" })] }) }))q"},
    {"bigquery", "SELECT * FROM (SELECT 1 FROM region.INFORMATION_SCHEMA.TABLES)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Subquery(Subquery { this: Select(Select { )q"
     R"q(expressions: [Literal(Number("1"))], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: Identifier { name: "INFORMATION_SCHEMA.TABLES", )q"
     R"q(quoted: true }, schema: Some("region"), alias: Some("TABLES"), )q"
     R"q(alias_explicit_as: true })] }) }) })] }) }))q"},
    {"duckdb", "SELECT * FROM t1: tbl",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "tbl", alias: Some("t1"), )q"
     R"q(alias_explicit_as: true })] }) }))q"},
    {"generic", "SELECT * FROM orders o",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "orders", )q"
     R"q(alias: Some("o") })] }) }))q"},
    {"generic", "SELECT * FROM orders \"O\"",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "orders", )q"
     R"q(alias: Some(Identifier { name: "O", quoted: true }) })] }) }))q"},
    {"generic", "SELECT * FROM (SELECT 1) AS s(a, b)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(alias: Some("s"), column_aliases: ["a", "b"], alias_explicit_as: true, )q"
     R"q(alias_keyword: Some("AS") })] }) }))q"},
    {"generic", "SELECT * FROM t AS (a, b)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Alias(Alias { this: Table(TableRef { name: "t" }), )q"
     R"q(alias: "", column_aliases: ["a", "b"] })] }) }))q"},
    // A column definition list is the call's alias with a type for each column, with AS or
    // without, under LATERAL too.
    {"postgres", "SELECT * FROM f(x) AS t(a INT, b TEXT)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Alias(Alias { this: Function(Function { name: "f", )q"
     R"q(args: [x] }), alias: "t", column_aliases: ["a", "b"], column_types: [Int {}, Text], )q"
     R"q(alias_explicit_as: true, alias_keyword: Some("AS") })] }) }))q"},
    {"postgres", "SELECT * FROM f(x) t(a INT, b NUMERIC(10, 2))",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Alias(Alias { this: Function(Function { name: "f", )q"
     R"q(args: [x] }), alias: "t", column_aliases: ["a", "b"], column_types: [Int {}, )q"
     R"q(Decimal { precision: Some(10), scale: Some(2) }] })] }) }))q"},
    {"postgres", "SELECT * FROM t CROSS JOIN LATERAL f(t.x) AS r(a INT, b TEXT[])",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(joins: [Join { this: Lateral(Lateral { this: Alias(Alias { this: Function(Function { name: "f", )q"
     R"q(args: [Column(Column { name: "x", table: Some("t") })] }), alias: "r", )q"
     R"q(column_aliases: ["a", "b"], column_types: [Int {}, )q"
     R"q(Array { element_type: Text }] }) }), kind: Cross, nesting_group: 0 }] }))q"},
    {"postgres", "SELECT * FROM t, LATERAL f(t.x) r(a, b)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" }), )q"
     R"q(Lateral(Lateral { this: Function(Function { name: "f", )q"
     R"q(args: [Column(Column { name: "x", table: Some("t") })] }), alias: Some("r"), )q"
     R"q(column_aliases: ["a", "b"] })] }) }))q"},
    // XMLTABLE keeps its own grammar under LATERAL.
    {"postgres",
     "SELECT * FROM t LEFT JOIN LATERAL XMLTABLE('/r' PASSING t.x COLUMNS a INT PATH 'a') AS x "
     "ON TRUE",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(joins: [Join { this: Lateral(Lateral { this: XMLTable(XMLTable { this: Literal(String("/r")), )q"
     R"q(passing: Some(Tuple(Tuple { expressions: [Column(Column { name: "x", )q"
     R"q(table: Some("t") })] })), columns: [ColumnDef(ColumnDef { name: "a", )q"
     R"q(data_type: Int {}, constraints: [Path(Literal(String("a")))], )q"
     R"q(constraint_order: [Path] })] }), alias: Some("x") }), )q"
     R"q(on: Some(Boolean(BooleanLiteral { value: true })), kind: Left, )q"
     R"q(nesting_group: 0 }] }))q"},
    // An array path keeps its WITH OFFSET, named `offset` unless named.
    {"bigquery", "SELECT * FROM t, t.arr WITH OFFSET AS i",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" }), )q"
     R"q(AtIndex(AtIndex { this: t.arr, expression: Identifier("i") })] }) }))q"},
    {"bigquery", "SELECT * FROM t, t.arr AS e WITH OFFSET",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" }), )q"
     R"q(AtIndex(AtIndex { this: Alias(Alias { this: t.arr, alias: "e" }), )q"
     R"q(expression: Identifier("offset") })] }) }))q"},
    {"generic", "SELECT * FROM (a)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Paren(Paren { this: Table(TableRef { name: "a" }) })] }) }))q"},
    {"generic", "SELECT * FROM ((SELECT 1) t)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Paren(Paren { this: Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(alias: Some("t") }) })] }) }))q"},
    {"generic", "SELECT * FROM ((SELECT * FROM t) ORDER BY 1 LIMIT 5)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Subquery(Subquery { this: Subquery(Subquery { this: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }) }), )q"
     R"q(order_by: Some(OrderBy { expressions: [Ordered { this: Literal(Number("1")) }] }), )q"
     R"q(limit: Some(Limit { this: Literal(Number("5")) }), modifiers_inside: true })] }) }))q"},
    {"generic", "SELECT * FROM (VALUES (1), (2)) AS v(a)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Subquery(Subquery { this: Values(Values { expressions: [Tuple { expressions: [Literal(Number("1"))] }, )q"
     R"q(Tuple { expressions: [Literal(Number("2"))] }] }), alias: Some("v"), )q"
     R"q(column_aliases: ["a"], alias_explicit_as: true, alias_keyword: Some("AS") })] }) }))q"},
    {"generic", "SELECT * FROM LATERAL (SELECT 1) x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("1"))] }), )q"
     R"q(alias: Some("x"), lateral: true })] }) }))q"},
    {"postgres", "SELECT * FROM generate_series(1, 3) WITH ORDINALITY",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Function(Function { name: "generate_series WITH ORDINALITY", )q"
     R"q(args: [Literal(Number("1")), Literal(Number("3"))] })] }) }))q"},
    {"postgres", "SELECT * FROM unnest(arr) WITH ORDINALITY",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Unnest(UnnestFunc { this: arr, )q"
     R"q(with_ordinality: true })] }) }))q"},
    {"bigquery", "SELECT * FROM UNNEST(arr) AS x WITH OFFSET AS pos",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Unnest(UnnestFunc { this: arr, with_ordinality: true, )q"
     R"q(alias: Some("x"), offset_alias: Some("pos") })] }) }))q"},
    {"generic", "SELECT * FROM unnest()",
     R"q(error: Expected expression in UNNEST)q"},
    // AS where the relation should stand: the name was left out, in FROM and in a join.
    {"postgres", "SELECT p.mid FROM  AS p",
     R"q(error: Expected table name or subquery, got As)q"},
    {"snowflake", "SELECT p.mid FROM t AS p INNER JOIN  AS o ON p.id = o.id",
     R"q(error: Expected table name or subquery, got As)q"},
    {"duckdb", "SELECT * FROM t, AS o",
     R"q(error: Expected table name or subquery, got As)q"},
    {"snowflake", "SELECT * FROM LATERAL flatten(input => x) f",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Lateral(Lateral { this: Function(Function { name: "flatten", )q"
     R"q(args: [NamedArgument(NamedArgument { name: "input", value: x, )q"
     R"q(separator: DArrow })] }), alias: Some("f") })] }) }))q"},
    {"snowflake", "SELECT * FROM @my_stage/data/2024/",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [StageReference(StageReference { name: "@my_stage", )q"
     R"q(path: Some("/data/2024/") })] }) }))q"},
    {"snowflake", "SELECT * FROM @db.sch.stg (FILE_FORMAT => my_fmt, PATTERN => '.*csv')",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [StageReference(StageReference { name: "@db.sch.stg", )q"
     R"q(file_format: Some(my_fmt), pattern: Some(".*csv") })] }) }))q"},
    {"duckdb", "SELECT * FROM 'data.parquet'",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: Identifier { name: "data.parquet", )q"
     R"q(quoted: true } })] }) }))q"},
    {"generic", "SELECT * FROM ${env_table}",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Parameter(Parameter { name: Some("env_table"), )q"
     R"q(style: DollarBrace })] }) }))q"},
    {"generic", "SELECT * FROM ${tbl:default_tbl}",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Parameter(Parameter { name: Some("tbl"), )q"
     R"q(style: DollarBrace, expression: Some("default_tbl") })] }) }))q"},
    {"generic", "SELECT * FROM ${1}",
     R"q(error: Expected identifier after ${)q"},
    {"generic", "SELECT * FROM {tbl}",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Parameter(Parameter { name: Some("tbl"), )q"
     R"q(style: Brace })] }) }))q"},
    {"clickhouse", "SELECT * FROM t FINAL",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", final_: true })] }) }))q"},
    {"clickhouse", "SELECT * FROM (SELECT 1, 2) (a, b)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("1")), )q"
     R"q(Literal(Number("2"))] }), column_aliases: ["a", "b"] })] }) }))q"},
    {"mysql", "SELECT * FROM t PARTITION (p0, p1)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", partitions: ["p0", )q"
     R"q("p1"] })] }) }))q"},
    {"tsql", "SELECT * FROM t WITH (NOLOCK) AS x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), )q"
     R"q(alias_explicit_as: true, )q"
     R"q(hints: [WithTableHint(WithTableHint { expressions: [Var(Var { this: "NOLOCK" })] })] })] }) }))q"},
    {"sqlite", "SELECT * FROM t INDEXED BY ix",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", )q"
     R"q(hints: [Identifier("INDEXED BY ix")] })] }) }))q"},
    {"postgres", "SELECT * FROM ONLY t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", only: true })] }) }))q"},
    {"postgres", "SELECT * FROM ONLY t, ONLY u AS v;",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", only: true }), )q"
     R"q(Table(TableRef { name: "u", alias: Some("v"), alias_explicit_as: true, only: true })] }) }))q"},
    {"generic", "SELECT * FROM t TABLESAMPLE SYSTEM (10)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", )q"
     R"q(table_sample: Some(Sample { method: System, size: Literal(Number("10")), )q"
     R"q(explicit_method: true, method_before_size: true }) })] }) }))q"},
    {"generic", "SELECT * FROM (SELECT 1) TABLESAMPLE BERNOULLI (5 PERCENT)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [TableSample(TableSample { this: Some(Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("1"))] }) })), )q"
     R"q(sample: Some(Sample { method: Bernoulli, size: Literal(Number("5")), )q"
     R"q(unit_after_size: true, explicit_method: true, method_before_size: true, )q"
     R"q(is_percent: true }) })] }) }))q"},
    {"duckdb", "SELECT * FROM t USING SAMPLE 10%",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(sample: Some(Sample { method: System, size: Literal(Number("10")), )q"
     R"q(unit_after_size: true, use_sample_keyword: true, explicit_method: true, )q"
     R"q(method_before_size: true, is_using_sample: true, is_percent: true }) }))q"},
    {"spark", "SELECT * FROM t LATERAL VIEW OUTER explode(arr) v AS x, y",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(lateral_views: [LateralView { this: Explode(UnaryFunc { this: arr }), )q"
     R"q(table_alias: Some("v"), column_aliases: ["x", "y"], outer: true }] }))q"},
    {"snowflake", "SELECT * FROM t PIVOT (SUM(amount) AS total FOR month IN ('JAN', 'FEB' AS feb)) AS p",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Pivot(Pivot { this: Table(TableRef { name: "t" }), )q"
     R"q(expressions: [Alias(Alias { this: Sum(AggFunc { this: amount, name: Some("SUM") }), )q"
     R"q(alias: "total" })], fields: [In(In { this: month, )q"
     R"q(expressions: [Literal(String("JAN")), )q"
     R"q(PivotAlias(PivotAlias { this: Literal(String("FEB")), alias: feb })] })], )q"
     R"q(alias: Some("p") })] }) }))q"},
    {"snowflake", "SELECT * FROM t UNPIVOT INCLUDE NULLS (val FOR col IN (a, b AS 'B'))",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Unpivot(Unpivot { this: Table(TableRef { name: "t" }), value_column: "val", )q"
     R"q(name_column: "col", columns: [a, PivotAlias(PivotAlias { this: b, )q"
     R"q(alias: Literal(String("B")) })], include_nulls: Some(true) })] }) }))q"},
    {"duckdb", "FROM t",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }))q"},
    {"duckdb", "FROM t UNION ALL FROM u",
     R"q(Union(Union { left: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }), )q"
     R"q(right: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "u" })] }) }), all: true }))q"},
    {"duckdb", "FROM (FROM t) s",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Subquery(Subquery { this: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }), )q"
     R"q(alias: Some("s") })] }) }))q"},
    {"postgres", "SELECT * FROM ROWS FROM (f(1), g()) WITH ORDINALITY AS r (x, y, n)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [RowsFrom(RowsFrom { expressions: [Function(Function { )q"
     R"q(name: "f", args: [Literal(Number("1"))] }), Function(Function { name: "g" })], )q"
     R"q(ordinality: true, alias: Some(TableAlias(TableAlias { this: Some(Identifier("r")), )q"
     R"q(columns: [ColumnDef(ColumnDef { name: "x", data_type: Unknown }), )q"
     R"q(ColumnDef(ColumnDef { name: "y", data_type: Unknown }), )q"
     R"q(ColumnDef(ColumnDef { name: "n", data_type: Unknown })] })) })] }) }))q"},
    {"generic", "SELECT * FROM ROWS FROM (f(1), g() AS t (a int)) WITH ORDINALITY AS r (x int)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [RowsFrom(RowsFrom { expressions: [Function(Function { name: "f", )q"
     R"q(args: [Literal(Number("1"))] }), )q"
     R"q(Tuple(Tuple { expressions: [Function(Function { name: "g" }), )q"
     R"q(TableAlias(TableAlias { this: Some(Identifier("t")), )q"
     R"q(columns: [ColumnDef(ColumnDef { name: "a", data_type: Int {} })] })] })], )q"
     R"q(ordinality: true, alias: Some(TableAlias(TableAlias { this: Some(Identifier("r")), )q"
     R"q(columns: [ColumnDef(ColumnDef { name: "x", data_type: Int {} })] })) })] }) }))q"},
    {"redshift", "SELECT * FROM t, UNPIVOT vals AS v AT i",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" }), )q"
     R"q(Pivot(Pivot { this: vals, unpivot: true, alias: Some("v AT i") })] }) }))q"},
    // A record-returning call's column definition list without a name of its own.
    {"postgres", "SELECT * FROM f(1) AS (a int, b text)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Alias(Alias { this: Function(Function { name: "f", )q"
     R"q(args: [Literal(Number("1"))] }), alias: "", column_aliases: ["a", "b"], )q"
     R"q(column_types: [Int {}, Text] })] }) }))q"},
  };
  // The bounds come from the array itself, so a new row is run with no count to update; this works
  // because cases is still an array here and not a pointer. Several rows pin the choice between
  // similar shapes: (a) gives Paren around a table, ((SELECT 1) t) gives Paren around a Subquery,
  // and an inner subquery followed by ORDER BY and LIMIT gives a Subquery with modifiers_inside:
  // true. Likewise a TABLESAMPLE on a plain table is stored in its TableRef, but on a derived
  // table it becomes a TableSample node wrapped around the Subquery.
  expect_query_cases(std::begin(cases), std::end(cases));
}

// An ON closes the nearest join that still lacks a condition. In "a JOIN b JOIN c ON p ON q JOIN d
// ON r" the first ON gives p to c, the second gives q to b, which is then marked
// deferred_condition: true, and d starts nesting_group 1 because the late condition ended group 0.
// The list still keeps source order b, c, d, so the flag and the group number are what tell this
// nesting apart from a flat chain of joins. A change to the pairing must keep the three
// consistent.
TEST(Joins, KindsConditionsAndDeferredConditions) {
  // The kind folds together spellings that mean the same join, and separate flags keep the
  // wording: LEFT JOIN and LEFT OUTER JOIN are both Left, the latter with use_outer_keyword, and
  // INNER JOIN is Inner with use_inner_keyword. A comma after a join no longer extends the From
  // node: in "a JOIN b ON p, c" the item c becomes a Join of kind Implicit. Joins inside
  // parentheses stay in the From node as a JoinedTable with its own list. USING keeps just the
  // column part of a qualified name, so (t.id) yields "id".
  static const QueryCase cases[] = {
    {"generic", "SELECT * FROM (a JOIN b ON a.x = b.x)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [JoinedTable(JoinedTable { left: Table(TableRef { name: "a" }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "x", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "x", table: Some("b") }) })), kind: Inner, )q"
     R"q(nesting_group: 0 }] })] }) }))q"},
    {"generic", "SELECT * FROM a LEFT OUTER JOIN b USING (id)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), using: ["id"], kind: Left, )q"
     R"q(use_outer_keyword: true, nesting_group: 0 }] }))q"},
    {"generic", "SELECT * FROM a INNER JOIN b USING (t.id)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), using: ["id"], kind: Inner, )q"
     R"q(use_inner_keyword: true, nesting_group: 0 }] }))q"},
    {"generic", "SELECT * FROM a CROSS JOIN b",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), kind: Cross, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"tsql", "SELECT * FROM a CROSS APPLY f(a.x)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Function(Function { name: "f", args: [Column(Column { name: "x", )q"
     R"q(table: Some("a") })] }), kind: CrossApply, nesting_group: 0 }] }))q"},
    {"tsql", "SELECT * FROM a OUTER APPLY f(a.x)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Function(Function { name: "f", args: [Column(Column { name: "x", )q"
     R"q(table: Some("a") })] }), kind: OuterApply, use_outer_keyword: true, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"tsql", "SELECT * FROM a LEFT HASH JOIN b ON a.x = b.x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "x", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "x", table: Some("b") }) })), kind: Left, )q"
     R"q(join_hint: Some("HASH"), nesting_group: 0 }] }))q"},
    {"generic", "SELECT * FROM a NATURAL LEFT OUTER JOIN b",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), kind: NaturalLeft, )q"
     R"q(use_outer_keyword: true, nesting_group: 0 }] }))q"},
    {"spark", "SELECT * FROM a LEFT SEMI JOIN b ON a.x = b.x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "x", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "x", table: Some("b") }) })), kind: LeftSemi, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"spark", "SELECT * FROM a LEFT ANTI JOIN b ON a.x = b.x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "x", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "x", table: Some("b") }) })), kind: LeftAnti, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"snowflake", "SELECT * FROM a ASOF JOIN b MATCH_CONDITION (a.t >= b.t) ON a.id = b.id",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "id", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "id", table: Some("b") }) })), kind: AsOf, )q"
     R"q(match_condition: Some(Gte(BinaryOp { left: Column(Column { name: "t", )q"
     R"q(table: Some("a") }), right: Column(Column { name: "t", table: Some("b") }) })), )q"
     R"q(nesting_group: 0 }] }))q"},
    {"duckdb", "SELECT * FROM a POSITIONAL JOIN b",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), kind: Positional, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"mysql", "SELECT * FROM a STRAIGHT_JOIN b ON a.x = b.x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "x", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "x", table: Some("b") }) })), kind: Straight, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"generic", "SELECT * FROM a JOIN b ON p, c",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), on: Some(p), kind: Inner, )q"
     R"q(nesting_group: 0 }, Join { this: Table(TableRef { name: "c" }), kind: Implicit, )q"
     R"q(nesting_group: 0 }] }))q"},
    {"generic", "SELECT * FROM a JOIN b JOIN c ON p ON q JOIN d ON r",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), on: Some(q), kind: Inner, )q"
     R"q(deferred_condition: true, nesting_group: 0 }, )q"
     R"q(Join { this: Table(TableRef { name: "c" }), on: Some(p), kind: Inner, )q"
     R"q(nesting_group: 0 }, Join { this: Table(TableRef { name: "d" }), on: Some(r), )q"
     R"q(kind: Inner, nesting_group: 1 }] }))q"},
    {"clickhouse", "SELECT * FROM a ANY LEFT JOIN b USING x",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), using: ["x"], kind: Left, )q"
     R"q(join_hint: Some("ANY"), nesting_group: 0 }] }))q"},
    {"clickhouse", "SELECT * FROM a ARRAY JOIN arr AS x, nested",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Tuple(Tuple { expressions: [Alias(Alias { this: arr, )q"
     R"q(alias: "x" }), nested] }), kind: Array, nesting_group: 0 }] }))q"},
    {"mysql", "SELECT * FROM t USE INDEX (i1) FORCE INDEX FOR JOIN (i2)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", )q"
     R"q(hints: [IndexTableHint(IndexTableHint { this: Var(Var { this: "USE" }), )q"
     R"q(expressions: [Identifier("i1")] }), )q"
     R"q(IndexTableHint(IndexTableHint { this: Var(Var { this: "FORCE" }), )q"
     R"q(expressions: [Identifier("i2")], target: Some(Var(Var { this: "JOIN" })) })] })] }) }))q"},
    // PostgreSQL names the merged columns of USING; conditions written late let a comma go on
    // with the FROM list.
    {"postgres", "SELECT x.k FROM a JOIN b USING (k) AS x",
     R"q(Select(Select { expressions: [Column(Column { name: "k", table: Some("x") })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), using: ["k"], )q"
     R"q(using_alias: Some("x"), kind: Inner, nesting_group: 0 }] }))q"},
    {"generic", "SELECT 1 FROM a LEFT JOIN b JOIN c ON b.x = c.x ON a.y = c.y, d",
     R"q(Select(Select { expressions: [Literal(Number("1"))], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "a" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "b" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "y", table: Some("a") }), )q"
     R"q(right: Column(Column { name: "y", table: Some("c") }) })), kind: Left, )q"
     R"q(deferred_condition: true, nesting_group: 0 }, )q"
     R"q(Join { this: Table(TableRef { name: "c" }), )q"
     R"q(on: Some(Eq(BinaryOp { left: Column(Column { name: "x", table: Some("b") }), )q"
     R"q(right: Column(Column { name: "x", table: Some("c") }) })), kind: Inner, )q"
     R"q(nesting_group: 0 }, Join { this: Table(TableRef { name: "d" }), kind: Implicit, )q"
     R"q(nesting_group: 1 }] }))q"},
    {"postgres", "SELECT * FROM t TABLESAMPLE SYSTEM (100.0 / 11) REPEATABLE (0)",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t", )q"
     R"q(table_sample: Some(Sample { method: System, )q"
     R"q(size: Div(BinaryOp { left: Literal(Number("100.0")), right: Literal(Number("11")) }), )q"
     R"q(seed: Some(Literal(Number("0"))), explicit_method: true, )q"
     R"q(method_before_size: true }) })] }) }))q"},
    {"generic", "SELECT * FROM t JOIN u ON c PIVOT (SUM(a) FOR y IN (1))",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(joins: [Join { this: Table(TableRef { name: "u" }), on: Some(c), kind: Inner, )q"
     R"q(pivots: [Pivot(Pivot { this: Null(Null), )q"
     R"q(expressions: [Sum(AggFunc { this: a, name: Some("SUM") })], )q"
     R"q(fields: [In(In { this: y, expressions: [Literal(Number("1"))] })] })], )q"
     R"q(nesting_group: 0 }] }))q"},
  };
  // Some rows have no join and guard neighbouring syntax. In "FORCE INDEX FOR JOIN (i2)" the word
  // JOIN is the target of the index hint, so the tree has no joins list; reading it as a join
  // would break the row. The sample size 100.0 / 11 stays a Div of two literals and is not
  // computed, and a REPEATABLE seed of 0 is still present as Some, not dropped as if unset. In the
  // last row the PIVOT after the ON condition is stored in the join's pivots with a Null source,
  // since it has no table of its own there.
  expect_query_cases(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace sql_parser_test

namespace sql_parser_test {
namespace {

// The statement forms of PIVOT and UNPIVOT: the source first, the clauses after it.
TEST(PivotStatements, SourceOnUsingIntoAndGroup) {
  // The root of these trees is a Pivot node with no Select around it. The ON list goes to
  // expressions, USING to using, and GROUP BY to group, so "ON year IN (2000, 2010)" becomes one
  // In with two literals. UNPIVOT as a statement gives the same Pivot node with unpivot: true,
  // whereas the parenthesised UNPIVOT after a table in FROM gives an Unpivot node; code that looks
  // for one shape will miss the other. INTO NAME month VALUE sales puts month in this and sales in
  // expressions of UnpivotColumns.
  static const QueryCase cases[] = {
    {"duckdb", "PIVOT cities ON year IN (2000, 2010) USING sum(population) AS total GROUP BY country",
     R"q(Pivot(Pivot { this: cities, expressions: [In(In { this: year, )q"
     R"q(expressions: [Literal(Number("2000")), Literal(Number("2010"))] })], )q"
     R"q(using: [Alias(Alias { this: Sum(AggFunc { this: population, name: Some("sum") }), )q"
     R"q(alias: "total" })], )q"
     R"q(group: Some(Group(Group { expressions: [country] })) }))q"},
    {"duckdb", "UNPIVOT monthly ON jan, feb INTO NAME month VALUE sales",
     R"q(Pivot(Pivot { this: monthly, expressions: [jan, feb], unpivot: true, )q"
     R"q(into: Some(UnpivotColumns(UnpivotColumns { this: Var(Var { this: "month" }), )q"
     R"q(expressions: [Var(Var { this: "sales" })] })) }))q"},
    {"duckdb", "PIVOT (SELECT * FROM t) ON a USING max(b)::int",
     R"q(Pivot(Pivot { this: Subquery(Subquery { this: Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }) }) }), )q"
     R"q(expressions: [a], using: [Cast(Cast { this: Max(AggFunc { this: b, name: Some("max") }), )q"
     R"q(to: Int {}, double_colon_syntax: true })] }))q"},
    {"generic", "PIVOT_WIDER t ON a AS x, b IN (1)",
     R"q(Pivot(Pivot { this: t, expressions: [Alias(Alias { this: a, alias: "x" }), )q"
     R"q(In(In { this: b, expressions: [Literal(Number("1"))] })] }))q"},
  };
  // The source prints as a bare name, such as cities or t, and not as the TableRef that a FROM
  // item gives, while a parenthesised query is a Subquery. A USING entry is read as a full
  // expression: in max(b)::int the Cast wraps the aggregate, with double_colon_syntax: true
  // recording how it was written. The aggregate also keeps the case of its name, so sum and max
  // print in lower case here where SUM in the FROM rows prints in upper case. PIVOT_WIDER yields
  // the same node as PIVOT, and its ON list may mix aliased entries with IN lists.
  expect_query_cases(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace sql_parser_test
