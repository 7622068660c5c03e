// The suffixes of a table in FROM that select rows or versions of it: MATCH_RECOGNIZE with
// every sub-clause and its located failures, time travel and change tracking in the dialects
// that write them, and table and index hints.
#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

#include "quilm_sql/dialects/dialect_type.h"
#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

// Each row parses one SELECT in the named dialect and pins either the printed tree or the text
// after "error: ". PATTERN is kept as text, not as a tree, and its spacing is rebuilt: "^ A (B |
// C)+ $" comes back as "^ A(B | C)+ $" and "A {- B -} C{2,3}?" as "A{- B -} C{2,3}?", so a space
// before an opening parenthesis or brace is lost, while the one between "PERMUTE(A, B)" and
// "C{,4}" stays. A blank pattern, "(  )", gives Some(""), which differs from a clause that was
// never written: that one has no pattern field at all.
TEST(QueryTableSuffixes, MatchRecognizeSubClausesAndFailures) {
  // Clauses are optional but ordered: PARTITION BY after PATTERN is no longer recognized, so the
  // parser wants the closing parenthesis and reports "Expected RParen, got Partition". Fields that
  // hold nothing are left out of the expected text, so a measure without FINAL or RUNNING, such as
  // MATCH_NUMBER(), shows no window_frame. DEFINE becomes name and condition pairs in written
  // order, and its AS is required: "DEFINE A price > 10" fails at price. Failing rows each break
  // one phrase at a different word, so the message shows how far the parser got; "SKIP TO" with
  // nothing after it names all three accepted continuations.
  static const QueryCase cases[] = {
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (PATTERN (A B+) DEFINE B AS B.x > A.x)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [MatchRecognize(MatchRecognize { this: Some(Table(TableRef { name: "t" })), pattern: Some("A B+"), define: Some([("B", Gt(BinaryOp { left: Column(Column { name: "x", table: Some("B") }), right: Column(Column { name: "x", table: Some("A") }) }))]) })] }) }))q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (PARTITION BY a, b ORDER BY ts DESC MEASURES FINAL COUNT(*) AS cnt, RUNNING LAST(x) AS lx, MATCH_NUMBER() ONE ROW PER MATCH AFTER MATCH SKIP PAST LAST ROW PATTERN (A B* C?) DEFINE A AS price > 10, B AS price < 5) AS mr",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [MatchRecognize(MatchRecognize { this: Some(Table(TableRef { name: "t" })), partition_by: Some([a, b]), order_by: Some([Ordered { this: ts, desc: true }]), measures: Some([MatchRecognizeMeasure { this: Alias(Alias { this: Count(CountFunc { star: true, original_name: Some("COUNT") }), alias: "cnt" }), window_frame: Some(Final) }, MatchRecognizeMeasure { this: Alias(Alias { this: Last(AggFunc { this: x, name: Some("LAST") }), alias: "lx" }), window_frame: Some(Running) }, MatchRecognizeMeasure { this: Function(Function { name: "MATCH_NUMBER" }) }]), rows: Some(OneRowPerMatch), after: Some(PastLastRow), pattern: Some("A B* C?"), define: Some([("A", Gt(BinaryOp { left: price, right: Literal(Number("10")) })), ("B", Lt(BinaryOp { left: price, right: Literal(Number("5")) }))]), alias: Some("mr"), alias_explicit_as: true })] }) }))q"},
      {"oracle", "SELECT * FROM t MATCH_RECOGNIZE (ALL ROWS PER MATCH AFTER MATCH SKIP TO NEXT ROW PATTERN (^ A (B | C)+ $) DEFINE A AS TRUE)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [MatchRecognize(MatchRecognize { this: Some(Table(TableRef { name: "t" })), rows: Some(AllRowsPerMatch), after: Some(ToNextRow), pattern: Some("^ A(B | C)+ $"), define: Some([("A", Boolean(BooleanLiteral { value: true }))]) })] }) }))q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (ALL ROWS PER MATCH SHOW EMPTY MATCHES AFTER MATCH SKIP TO FIRST b PATTERN (A {- B -} C{2,3}?) DEFINE A AS TRUE)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [MatchRecognize(MatchRecognize { this: Some(Table(TableRef { name: "t" })), rows: Some(AllRowsPerMatchShowEmptyMatches), after: Some(ToFirst("b")), pattern: Some("A{- B -} C{2,3}?"), define: Some([("A", Boolean(BooleanLiteral { value: true }))]) })] }) }))q"},
      {"trino", "SELECT * FROM t MATCH_RECOGNIZE (ALL ROWS PER MATCH OMIT EMPTY MATCHES AFTER MATCH SKIP TO LAST b PATTERN (PERMUTE(A, B) C{,4}) DEFINE A AS TRUE)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [MatchRecognize(MatchRecognize { this: Some(Table(TableRef { name: "t" })), rows: Some(AllRowsPerMatchOmitEmptyMatches), after: Some(ToLast("b")), pattern: Some("PERMUTE(A, B) C{,4}"), define: Some([("A", Boolean(BooleanLiteral { value: true }))]) })] }) }))q"},
      {"oracle", "SELECT * FROM t MATCH_RECOGNIZE (ALL ROWS PER MATCH WITH UNMATCHED ROWS PATTERN (  ) DEFINE A AS TRUE)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [MatchRecognize(MatchRecognize { this: Some(Table(TableRef { name: "t" })), rows: Some(AllRowsPerMatchWithUnmatchedRows), pattern: Some(""), define: Some([("A", Boolean(BooleanLiteral { value: true }))]) })] }) }))q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (ALL ROWS PER MATCH SHOW EMPTY)",
       R"q(error: Expected EMPTY MATCHES after SHOW)q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (ONE ROW MATCH)",
       R"q(error: Expected PER after ONE ROW)q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (ALL ROW PER MATCH)",
       R"q(error: Expected ROWS after ALL)q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (AFTER MATCH SKIP TO",
       R"q(error: Expected NEXT ROW, FIRST x, or LAST x after TO)q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (AFTER MATCH SKIP PAST LAST)",
       R"q(error: Expected LAST ROW after PAST)q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (AFTER MATCH SKIP AHEAD)",
       R"q(error: Expected PAST LAST ROW or TO ... after AFTER MATCH SKIP)q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (PATTERN (A",
       R"q(error: Unclosed parenthesis in PATTERN clause)q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (DEFINE A price > 10)",
       R"q(error: Expected As, got Var ('price') near [(DEFINE A price > 10)])q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (PATTERN (A B) SUBSET U = (A, B) DEFINE A AS TRUE)",
       R"q(error: not parsed yet: MATCH_RECOGNIZE SUBSET)q"},
      {"snowflake", "SELECT * FROM t MATCH_RECOGNIZE (PATTERN (A) PARTITION BY a)",
       R"q(error: Expected RParen, got Partition ('PARTITION') near [(A) PARTITION BY a)])q"},
  };
  // Rows that expect a tree and rows that expect an error go through this one call, told apart by
  // the expected text alone. The bounds come from the array itself, so a row can be added or
  // removed without changing a count. This relies on cases being a real array: std::begin and
  // std::end do not accept a plain pointer.
  expect_query_cases(std::begin(cases), std::end(cases));
}

// Which field a suffix lands in depends on its form: AT or BEFORE with parentheses fills when,
// CHANGES fills changes and takes the AT, BEFORE and END that follow it, FOR SYSTEM_TIME fills
// system_time, VERSION or TIMESTAMP AS OF fills version, and WITH (...) or an index hint fills
// hints. The place of the alias varies by dialect but not the result: Snowflake writes "t AT(...)
// AS x" and DuckDB "t AS x AT (...)", and both fill alias and when on the same TableRef. Keywords
// are stored in upper case, so "at(offset => -60)" gives AT and OFFSET. After AS, at is just an
// alias.
TEST(QueryTableSuffixes, TimeTravelChangesAndHints) {
  // system_time is kept as text while version holds a parsed expression, so the system_time rows
  // also pin where the text ends: at WHERE, at JOIN, or at the AS that starts an alias. In "AS OF
  // '2020-01-01' AS x" the first AS belongs to the clause and the second ends it. Dremio's "AT
  // SNAPSHOT '123'" gives the same Version shape as Trino's "FOR VERSION AS OF 3", with a string
  // in place of a number. In index hints the verb is this and the FOR part is target, with ORDER
  // BY joined into one Var. The q delimiter matters: text such as GETDATE()" would end a plain raw
  // string early.
  static const QueryCase cases[] = {
      {"snowflake", "SELECT * FROM t AT(TIMESTAMP => '2024-01-01'::TIMESTAMP) AS x",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), alias_explicit_as: true, when: Some(HistoricalData { this: Identifier("AT"), kind: "TIMESTAMP", expression: Cast(Cast { this: Literal(String("2024-01-01")), to: Timestamp {}, double_colon_syntax: true }) }) })] }) }))q"},
      {"snowflake", "SELECT * FROM t at(offset => -60)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", when: Some(HistoricalData { this: Identifier("AT"), kind: "OFFSET", expression: Neg(UnaryOp { this: Literal(Number("60")) }) }) })] }) }))q"},
      {"snowflake", "SELECT * FROM t BEFORE(STATEMENT => '8e5d0ca9')",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", when: Some(HistoricalData { this: Identifier("BEFORE"), kind: "STATEMENT", expression: Literal(String("8e5d0ca9")) }) })] }) }))q"},
      {"snowflake", "SELECT * FROM t END(STREAM => 's')",
       R"q(error: Invalid expression / Unexpected token)q"},
      {"snowflake", "SELECT * FROM t AT(VERSION => 3",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", when: Some(HistoricalData { this: Identifier("AT"), kind: "VERSION", expression: Literal(Number("3")) }) })] }) }))q"},
      {"snowflake", "SELECT * FROM t CHANGES(INFORMATION => DEFAULT) AT(OFFSET => -5) END(TIMESTAMP => t2)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", changes: Some(Changes { information: Some(Var(Var { this: "DEFAULT" })), at_before: Some(HistoricalData(HistoricalData { this: Identifier("AT"), kind: "OFFSET", expression: Neg(UnaryOp { this: Literal(Number("5")) }) })), end: Some(HistoricalData(HistoricalData { this: Identifier("END"), kind: "TIMESTAMP", expression: t2 })) }) })] }) }))q"},
      {"snowflake", "SELECT * FROM t CHANGES(INFORMATION => ) BEFORE(STATEMENT => 'q')",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", changes: Some(Changes { at_before: Some(HistoricalData(HistoricalData { this: Identifier("BEFORE"), kind: "STATEMENT", expression: Literal(String("q")) })) }) })] }) }))q"},
      {"snowflake", "SELECT * FROM t AS at",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("at"), alias_explicit_as: true })] }) }))q"},
      {"duckdb", "SELECT * FROM t AS x AT (VERSION => 2)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), alias_explicit_as: true, when: Some(HistoricalData { this: Identifier("AT"), kind: "VERSION", expression: Literal(Number("2")) }) })] }) }))q"},
      {"bigquery", "SELECT * FROM t FOR SYSTEM_TIME AS OF TIMESTAMP '2024-01-01'",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", system_time: Some("FOR SYSTEM_TIME AS OF TIMESTAMP '2024-01-01'") })] }) }))q"},
      {"bigquery", "SELECT * FROM t AS x FOR SYSTEM_TIME AS OF ts",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), alias_explicit_as: true, system_time: Some("FOR SYSTEM_TIME AS OF ts") })] }) }))q"},
      // A value's calls keep their parentheses and commas: only a stop word outside them ends it.
      {"bigquery", "SELECT * FROM t AS x FOR SYSTEM_TIME AS OF TIMESTAMP_SUB(CURRENT_TIMESTAMP(), INTERVAL 1 HOUR) JOIN u ON TRUE",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), alias_explicit_as: true, system_time: Some("FOR SYSTEM_TIME AS OF TIMESTAMP_SUB(CURRENT_TIMESTAMP(), INTERVAL 1 HOUR)") })] }), joins: [Join { this: Table(TableRef { name: "u" }), on: Some(Boolean(BooleanLiteral { value: true })), kind: Inner, nesting_group: 0 }] }))q"},
      {"tsql", "SELECT * FROM t FOR SYSTEM_TIME BETWEEN DATEADD(day, 1, a) AND GETDATE() WHERE c",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", system_time: Some("FOR SYSTEM_TIME BETWEEN DATEADD(day, 1, a) AND GETDATE()") })] }), where_clause: Some(Where { this: c }) }))q"},
      {"tsql", "SELECT * FROM t FOR SYSTEM_TIME AS OF '2020-01-01' AS x",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), alias_explicit_as: true, system_time: Some("FOR SYSTEM_TIME AS OF '2020-01-01'") })] }) }))q"},
      {"tsql", "SELECT * FROM t FOR SYSTEM_TIME BETWEEN a AND b WHERE c",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", system_time: Some("FOR SYSTEM_TIME BETWEEN a AND b") })] }), where_clause: Some(Where { this: c }) }))q"},
      {"tsql", "SELECT * FROM t FOR SYSTEM_TIME FROM a TO b",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", system_time: Some("FOR SYSTEM_TIME FROM a TO b") })] }) }))q"},
      {"tsql", "SELECT * FROM t FOR SYSTEM_TIME CONTAINED IN (f(1), 2)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", system_time: Some("FOR SYSTEM_TIME CONTAINED IN (f(1), 2)") })] }) }))q"},
      {"tsql", "SELECT * FROM t FOR SYSTEM TIME ALL",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", system_time: Some("FOR SYSTEM_TIME ALL") })] }) }))q"},
      {"tsql", "SELECT * FROM (SELECT 1) FOR SYSTEM_TIME ALL",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Subquery(Subquery { this: Select(Select { expressions: [Literal(Number("1"))] }) })] }) }))q"},
      {"databricks", "SELECT * FROM t VERSION AS OF 3",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", version: Some(Version { this: Identifier("VERSION"), kind: "AS OF", expression: Some(Literal(Number("3"))) }) })] }) }))q"},
      {"spark", "SELECT * FROM t TIMESTAMP AS OF '2024-01-01' AS x",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), alias_explicit_as: true, version: Some(Version { this: Identifier("TIMESTAMP"), kind: "AS OF", expression: Some(Literal(String("2024-01-01"))) }) })] }) }))q"},
      {"trino", "SELECT * FROM t FOR VERSION AS OF 3",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", version: Some(Version { this: Identifier("VERSION"), kind: "AS OF", expression: Some(Literal(Number("3"))) }) })] }) }))q"},
      {"trino", "SELECT * FROM t FOR TIMESTAMP AS OF TIMESTAMP '2024-01-01 00:00:00'",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", version: Some(Version { this: Identifier("TIMESTAMP"), kind: "AS OF", expression: Some(Literal(Timestamp("2024-01-01 00:00:00"))) }) })] }) }))q"},
      {"dremio", "SELECT * FROM t AT SNAPSHOT '123'",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", version: Some(Version { this: Identifier("VERSION"), kind: "AS OF", expression: Some(Literal(String("123"))) }) })] }) }))q"},
      {"dremio", "SELECT * FROM t AT TIMESTAMP",
       R"q(error: Expected Dremio time travel expression)q"},
      {"tsql", "SELECT * FROM t WITH (NOLOCK)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", hints: [WithTableHint(WithTableHint { expressions: [Var(Var { this: "NOLOCK" })] })] })] }) }))q"},
      {"tsql", "SELECT * FROM t AS x WITH (NOLOCK, INDEX(ix))",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), alias_explicit_as: true, hints: [WithTableHint(WithTableHint { expressions: [Var(Var { this: "NOLOCK" }), Function(Function { name: "INDEX", args: [ix] })] })] })] }) }))q"},
      {"mysql", "SELECT * FROM t USE INDEX (i1, i2)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", hints: [IndexTableHint(IndexTableHint { this: Var(Var { this: "USE" }), expressions: [Identifier("i1"), Identifier("i2")] })] })] }) }))q"},
      {"mysql", "SELECT * FROM t FORCE INDEX FOR JOIN (i1)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", hints: [IndexTableHint(IndexTableHint { this: Var(Var { this: "FORCE" }), expressions: [Identifier("i1")], target: Some(Var(Var { this: "JOIN" })) })] })] }) }))q"},
      {"mysql", "SELECT * FROM t AS x IGNORE KEY FOR ORDER BY (i1)",
       R"q(Select(Select { expressions: [Star(Star {})], from: Some(From { expressions: [Table(TableRef { name: "t", alias: Some("x"), alias_explicit_as: true, hints: [IndexTableHint(IndexTableHint { this: Var(Var { this: "IGNORE" }), expressions: [Identifier("i1")], target: Some(Var(Var { this: "ORDER BY" })) })] })] }) }))q"},
  };
  // One call serves many dialects because each row carries its own dialect name, so the same words
  // can be pinned with different meanings side by side: "FOR TIMESTAMP AS OF" in Trino gives a
  // version, while "FOR SYSTEM_TIME AS OF" in BigQuery gives system_time text. The expected
  // strings are the printed form of the tree, so a renamed field, or a new one that is printed,
  // changes the rows whose tree contains it, even when the parsing itself is the same.
  expect_query_cases(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace sql_parser_test
