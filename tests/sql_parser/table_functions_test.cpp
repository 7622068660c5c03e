// Table functions in FROM with argument grammars of their own: JSON_TABLE, OPENJSON, XMLTABLE and
// SEMANTIC_VIEW.
#include <gtest/gtest.h>

#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// Columns are kept differently by the two functions: JSON_TABLE stores the type as text in `kind`,
// OPENJSON leaves `kind` empty and fills `data_type`, with `NVARCHAR(MAX)` as a Custom type.
// `ERROR ON EMPTY` ahead of `COLUMNS` belongs to the table and lands in `empty_handling`, and
// `COLUMNS` may go without parentheses. A comma after the last OPENJSON column adds no column, and
// `WITH ()` gives the same tree as no `WITH` at all. A path or column list that was not given is
// absent from the expected text.
const QueryCase kJsonTablesInFrom[] = {
    {"mysql", R"q(SELECT * FROM JSON_TABLE(doc, '$' ERROR ON EMPTY COLUMNS (a INT PATH '$.a')) AS jt)q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Alias(Alias { this: JSONTable(JSONTable { this: doc, )q"
     R"q(schema: Some(JSONSchema(JSONSchema { expressions: [JSONColumnDef(JSONColumnDef { this: Some(Identifier("a")), )q"
     R"q(kind: Some("INT"), path: Some(Literal(String("$.a"))) })] })), )q"
     R"q(path: Some(Literal(String("$"))), )q"
     R"q(empty_handling: Some(Var(Var { this: "ERROR ON EMPTY" })) }), alias: "jt", )q"
     R"q(alias_explicit_as: true, alias_keyword: Some("AS") })] }) }))q"},
    {"mysql", R"q(SELECT * FROM JSON_TABLE(doc FORMAT JSON, '$' COLUMNS a INT) AS jt)q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Alias(Alias { this: JSONTable(JSONTable { this: JSONFormat(JSONFormat { this: Some(doc) }), )q"
     R"q(schema: Some(JSONSchema(JSONSchema { expressions: [JSONColumnDef(JSONColumnDef { this: Some(Identifier("a")), )q"
     R"q(kind: Some("INT") })] })), path: Some(Literal(String("$"))) }), alias: "jt", )q"
     R"q(alias_explicit_as: true, alias_keyword: Some("AS") })] }) }))q"},
    {"tsql", R"q(SELECT * FROM OPENJSON(doc))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [OpenJSON(OpenJSON { this: doc })] }) }))q"},
    {"tsql", R"q(SELECT * FROM OPENJSON(doc, '$.a') WITH (id INT '$.id', doc NVARCHAR(MAX) '$.d' AS JSON,) AS j)q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Alias(Alias { this: OpenJSON(OpenJSON { this: doc, )q"
     R"q(path: Some(Literal(String("$.a"))), )q"
     R"q(expressions: [OpenJSONColumnDef(OpenJSONColumnDef { this: Identifier("id"), kind: "", )q"
     R"q(path: Some(Literal(String("$.id"))), data_type: Some(Int {}) }), )q"
     R"q(OpenJSONColumnDef(OpenJSONColumnDef { this: Identifier("doc"), kind: "", )q"
     R"q(path: Some(Literal(String("$.d"))), as_json: Some(Boolean(BooleanLiteral { value: true })), )q"
     R"q(data_type: Some(Custom { name: "NVARCHAR(MAX)" }) })] }), alias: "j", )q"
     R"q(alias_explicit_as: true, alias_keyword: Some("AS") })] }) }))q"},
    {"tsql", R"q(SELECT * FROM OPENJSON(doc) WITH ())q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [OpenJSON(OpenJSON { this: doc })] }) }))q"},
    {"tsql", R"q(SELECT j.id FROM t CROSS APPLY OPENJSON(t.doc) WITH (id INT) AS j)q",
     R"q(Select(Select { expressions: [Column(Column { name: "id", table: Some("j") })], )q"
     R"q(from: Some(From { expressions: [Table(TableRef { name: "t" })] }), )q"
     R"q(joins: [Join { this: Alias(Alias { this: OpenJSON(OpenJSON { this: Column(Column { name: "doc", )q"
     R"q(table: Some("t") }), )q"
     R"q(expressions: [OpenJSONColumnDef(OpenJSONColumnDef { this: Identifier("id"), kind: "", )q"
     R"q(data_type: Some(Int {}) })] }), alias: "j", alias_explicit_as: true, )q"
     R"q(alias_keyword: Some("AS") }), kind: CrossApply, nesting_group: 0 }] }))q"},
};

// Several inputs leave less in the tree than they say. `BY VALUE` after `PASSING` has no field, a
// `FOR ORDINALITY` column shows only as data type Unknown, and the doubled comma in `a INT,, b
// INT` still gives two columns. A named namespace is an Alias over its string, while the `DEFAULT`
// one is the bare string. A column's `DEFAULT 'none'` appears both in `default` and in
// `constraints`, but `constraint_order` lists only Path; `NOT NULL` sets `nullable` to false and
// is listed in both. A bare name as the row pattern is refused under Oracle.
const QueryCase kXmlTables[] = {
    {"oracle", R"q(SELECT * FROM XMLTABLE('/r' PASSING x COLUMNS a INT PATH 'a'))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [XMLTable(XMLTable { this: Literal(String("/r")), )q"
     R"q(passing: Some(Tuple(Tuple { expressions: [x] })), )q"
     R"q(columns: [ColumnDef(ColumnDef { name: "a", data_type: Int {}, )q"
     R"q(constraints: [Path(Literal(String("a")))], constraint_order: [Path] })] })] }) }))q"},
    {"oracle", R"q(SELECT * FROM XMLTABLE(XMLNAMESPACES('u' as p, DEFAULT 'd'), '/r' PASSING BY VALUE x RETURNING SEQUENCE BY REF COLUMNS a INT,, b INT))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [XMLTable(XMLTable { this: Literal(String("/r")), )q"
     R"q(namespaces: Some(Tuple(Tuple { expressions: [Alias(Alias { this: Literal(String("u")), )q"
     R"q(alias: "p", alias_explicit_as: true, alias_keyword: Some("as") }), )q"
     R"q(Literal(String("d"))] })), passing: Some(Tuple(Tuple { expressions: [x] })), )q"
     R"q(columns: [ColumnDef(ColumnDef { name: "a", data_type: Int {} }), )q"
     R"q(ColumnDef(ColumnDef { name: "b", data_type: Int {} })], )q"
     R"q(by_ref: Some(Boolean(BooleanLiteral { value: true })) })] }) }))q"},
    {"oracle", R"q(SELECT * FROM XMLTABLE('/r' PASSING t.doc COLUMNS n FOR ORDINALITY, v VARCHAR2(10) PATH 'v' DEFAULT 'none'))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [XMLTable(XMLTable { this: Literal(String("/r")), )q"
     R"q(passing: Some(Tuple(Tuple { expressions: [Column(Column { name: "doc", )q"
     R"q(table: Some("t") })] })), columns: [ColumnDef(ColumnDef { name: "n", data_type: Unknown }), )q"
     R"q(ColumnDef(ColumnDef { name: "v", )q"
     R"q(data_type: Oracle { oracle_type: Character { kind: VarChar, length: Some(10) } }, )q"
     R"q(default: Some(Literal(String("none"))), )q"
     R"q(constraints: [Path(Literal(String("v"))), Default(Literal(String("none")))], )q"
     R"q(constraint_order: [Path] })] })] }) }))q"},
    // Columns come from the column reader: its constraints, and FOR ORDINALITY after a name.
    {"oracle", R"q(SELECT * FROM XMLTABLE('/r' COLUMNS a INT NOT NULL PATH 'a', b FOR ORDINALITY))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [XMLTable(XMLTable { this: Literal(String("/r")), )q"
     R"q(columns: [ColumnDef(ColumnDef { name: "a", data_type: Int {}, nullable: Some(false), )q"
     R"q(constraints: [NotNull, Path(Literal(String("a")))], constraint_order: [NotNull, Path] }), )q"
     R"q(ColumnDef(ColumnDef { name: "b", data_type: Unknown })] })] }) }))q"},
    {"oracle", R"q(SELECT * FROM XMLTABLE(x))q",
     R"q(error: Failed to parse XMLTABLE)q"},
    // PostgreSQL's row pattern and column paths are any operands.
    {"postgres", R"q(SELECT * FROM XMLTABLE(('/d/' || p) PASSING x COLUMNS a int PATH 'a/' || q))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [XMLTable(XMLTable { this: Paren(Paren { this: )q"
     R"q(Concat(BinaryOp { left: Literal(String("/d/")), right: p }) }), )q"
     R"q(passing: Some(Tuple(Tuple { expressions: [x] })), )q"
     R"q(columns: [ColumnDef(ColumnDef { name: "a", data_type: Int {}, )q"
     R"q(constraints: [Path(Concat(BinaryOp { left: Literal(String("a/")), right: q }))], )q"
     R"q(constraint_order: [Path] })] })] }) }))q"},
    {"postgres", R"q(SELECT * FROM XMLTABLE(ROW () PASSING x COLUMNS v1 timestamp))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [XMLTable(XMLTable { this: Function(Function { name: )q"
     R"q("ROW" }), passing: Some(Tuple(Tuple { expressions: [x] })), )q"
     R"q(columns: [ColumnDef(ColumnDef { name: "v1", data_type: Timestamp {} })] })] }) }))q"},
};

// The clauses may come in either order and may have a comma between them: `DIMENSIONS d1, METRICS
// m1` fills the same two fields as the opposite order would, and the debug text prints metrics
// first regardless. A repeated clause replaces the earlier one, so `METRICS a METRICS b` keeps
// only `b`. Naming no clause is accepted, but a clause keyword with nothing after it is an error.
// The three-part name `db.sch.sv` becomes a Dot with field `sv` over the column `sch` of table
// `db`. The metric alias `total` carries no `alias_explicit_as`, unlike the alias of the view
// itself.
const QueryCase kSemanticViews[] = {
    {"snowflake", R"q(SELECT * FROM SEMANTIC_VIEW(sv METRICS m1, m2 AS total DIMENSIONS d1 WHERE d1 > 0))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [SemanticView(SemanticView { this: sv, )q"
     R"q(metrics: Some(Tuple(Tuple { expressions: [m1, Alias(Alias { this: m2, )q"
     R"q(alias: "total" })] })), dimensions: Some(Tuple(Tuple { expressions: [d1] })), )q"
     R"q(where_: Some(Gt(BinaryOp { left: d1, right: Literal(Number("0")) })) })] }) }))q"},
    {"snowflake", R"q(SELECT * FROM SEMANTIC_VIEW(sv DIMENSIONS d1, METRICS m1))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [SemanticView(SemanticView { this: sv, )q"
     R"q(metrics: Some(Tuple(Tuple { expressions: [m1] })), )q"
     R"q(dimensions: Some(Tuple(Tuple { expressions: [d1] })) })] }) }))q"},
    {"snowflake", R"q(SELECT * FROM SEMANTIC_VIEW(sv METRICS a METRICS b))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [SemanticView(SemanticView { this: sv, )q"
     R"q(metrics: Some(Tuple(Tuple { expressions: [b] })) })] }) }))q"},
    {"snowflake", R"q(SELECT * FROM SEMANTIC_VIEW(sv))q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [SemanticView(SemanticView { this: sv })] }) }))q"},
    {"snowflake", R"q(SELECT * FROM SEMANTIC_VIEW(sv METRICS ))q",
     R"q(error: Expected expression in SEMANTIC_VIEW clause)q"},
    {"snowflake", R"q(SELECT * FROM SEMANTIC_VIEW(db.sch.sv FACTS f.x DIMENSIONS c.region) AS s)q",
     R"q(Select(Select { expressions: [Star(Star {})], )q"
     R"q(from: Some(From { expressions: [Alias(Alias { this: SemanticView(SemanticView { this: Dot(DotAccess { this: Column(Column { name: "sch", )q"
     R"q(table: Some("db") }), field: "sv" }), )q"
     R"q(dimensions: Some(Tuple(Tuple { expressions: [Column(Column { name: "region", )q"
     R"q(table: Some("c") })] })), )q"
     R"q(facts: Some(Tuple(Tuple { expressions: [Column(Column { name: "x", )q"
     R"q(table: Some("f") })] })) }), alias: "s", alias_explicit_as: true, )q"
     R"q(alias_keyword: Some("AS") })] }) }))q"},
};

// The array bounds are taken from the array itself, so a new row is run without any change here.
// Each row gives the dialect's name, the SQL and the complete expected debug text, so any change
// to how a node prints shows up in these rows. In the CROSS APPLY row the `WITH` list belongs to
// OPENJSON and the alias `j` wraps the whole call, which is the right side of the join.
TEST(TableFunctions, JsonTablesInFrom) { expect_query_cases(std::begin(kJsonTablesInFrom), std::end(kJsonTablesInFrom)); }

// Rows that must parse and rows that must fail go through the same call: a failing row's expected
// text starts with `error:` in place of a tree. `XMLTABLE(x)` is the failing one here. The
// PostgreSQL rows pin the wider grammar, where `('/d/' || p)` stays a Paren around a Concat and
// `ROW ()` becomes a Function without arguments.
TEST(TableFunctions, XmlTables) { expect_query_cases(std::begin(kXmlTables), std::end(kXmlTables)); }

// The comparison covers the whole tree, so these rows also pin what is left out:
// `SEMANTIC_VIEW(sv)` must print `this` and nothing else, with no empty metrics or dimensions. In
// the `METRICS m1, m2 AS total DIMENSIONS d1 WHERE d1 > 0` row the metric list has to stop at the
// next clause keyword, giving two metrics, one dimension and the condition in `where_`.
TEST(TableFunctions, SemanticViews) { expect_query_cases(std::begin(kSemanticViews), std::end(kSemanticViews)); }

}  // namespace
}  // namespace sql_parser_test
