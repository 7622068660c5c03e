// `tovek debug trace-column` end to end: the binary's JSON on stdout, its warning and errors on
// stderr and its exit codes.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "run_tovek.h"

namespace {

using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;

// Puts the two subcommand words in front of the caller's arguments, so each test lists just what
// follows `tovek debug trace-column`. The vector is taken by value, which leaves a caller's own
// list, such as a table row, unchanged.
RunResult trace(std::vector<std::string> args) {
  args.insert(args.begin(), {"debug", "trace-column"});
  return run_tovek(args);
}

// The member `key` of an object (a null value when absent).
const json::Value& at(const json::Value& v, std::string_view key) {
  // The static value gives an absent key something that outlives the call, since the function
  // returns a reference. A found member is a reference into `v`, so `v` must stay alive for as
  // long as the result is used.
  static const json::Value null;
  const json::Value* m = v.find(key);
  return m ? *m : null;
}

// The i-th child of a lineage node (a copy, so temporaries may be read).
json::Value child(const json::Value& node, std::size_t i) {
  const auto& kids = at(node, "downstream").as_array();
  // An index past the end gives a default value instead of reading outside the array, so a tree
  // with too few children shows up as a test failure further on.
  return i < kids.size() ? kids[i] : json::Value();
}

// Records a failure, with the text that did not parse, and still returns a value. The fatal ASSERT
// macros cannot be used here, because they return from the function without a value.
json::Value parse_json(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : json::Value();
}

TEST(TraceColumnCommand, PrintsTheTreeWithEachNodesExpressionAsJson) {
  RunResult r = trace({"SELECT t.id AS order_id FROM t", "--column", "order_id"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  // back() on an empty string is undefined, so this assertion has to end the test before the next
  // line runs.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  // Compact on a pipe; keys in field order; no source_alias or set_branch when absent.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  // rfind with position 0 can match only at the start of the text, which makes it a prefix test.
  // It pins the first keys and the absence of spaces, which the parsed tree below would not show.
  EXPECT_EQ(r.out.rfind("{\"name\":\"order_id\",\"expression\":{\"alias\":", 0), 0u) << r.out;
  json::Value root = parse_json(r.out);
  // Comparing the keys as a vector checks their order as well as their presence, and an extra key
  // such as source_alias or set_branch makes it fail.
  std::vector<std::string> keys;
  for (const auto& [k, v] : root.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "expression", "source", "downstream",
                                            "source_name", "source_kind",
                                            "reference_node_name"}));
  EXPECT_EQ(at(root, "source_kind").as_string(), "root");
  // The child is indexed directly on the next line, so the size has to be settled first. `leaf`
  // then refers into `root`, which lives to the end of the test.
  ASSERT_EQ(at(root, "downstream").as_array().size(), 1u);
  const json::Value& leaf = at(root, "downstream").as_array()[0];
  EXPECT_EQ(at(leaf, "name").as_string(), "t.id");
  EXPECT_EQ(at(leaf, "source_kind").as_string(), "table");
  EXPECT_EQ(at(leaf, "source_name").as_string(), "t");
  // A source column node names no referencing node.
  EXPECT_EQ(at(leaf, "reference_node_name").as_string(), "");
  EXPECT_TRUE(at(leaf, "source").find("table") != nullptr);
  EXPECT_TRUE(at(leaf, "downstream").as_array().empty());
}

TEST(TraceColumnCommand, SetBranchesAndAliasesAppearWhenPresent) {
  // The two SELECTs name their column differently. The output name a comes from the first one, and
  // b belongs to it by position.
  RunResult r = trace({"SELECT o.a FROM orders AS o UNION ALL SELECT b FROM u", "--column", "a"});
  ASSERT_EQ(r.code, 0) << r.err;
  json::Value root = parse_json(r.out);
  const auto& branches = at(root, "downstream").as_array();
  ASSERT_EQ(branches.size(), 2u);
  // Searched in the raw text to pin the key order inside set_branch. Ordinals count from 0, so the
  // second branch is expected to carry 1.
  EXPECT_NE(r.out.find("\"set_branch\":{\"operator\":\"union\",\"ordinal\":0,\"all\":true}"),
            std::string::npos);
  EXPECT_EQ(at(at(branches[1], "set_branch"), "ordinal").as_u64(), 1u);
  // The alias belongs to the leaf that reads orders, one level below the branch node.
  EXPECT_EQ(at(child(branches[0], 0), "source_alias").as_string(), "o");
}

TEST(TraceColumnCommand, WithSchemaExpandsStars) {
  // The schema text is deliberately untidy: spaces around the names and empty entries after the
  // semicolons. It must read as one table t with the columns id and name, without a warning.
  RunResult r = trace({"SELECT * FROM t", "--column", "name", "--schema", " t: id , name ;; "});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  json::Value root = parse_json(r.out);
  EXPECT_EQ(at(child(root, 0), "name").as_string(), "t.name");
  // Without the schema the star stays, and the name still reaches the one source.
  RunResult plain = trace({"SELECT * FROM t", "--column", "name"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(at(child(parse_json(plain.out), 0), "name").as_string(), "t.name");
}

TEST(TraceColumnCommand, FallsBackToTheSchemaLessTraceWithAWarning) {
  // With the schema t:a, the qualifier z matches no table and qualification fails. The command
  // must then warn, trace again without the schema and still end with 0.
  RunResult r = trace({"SELECT z.a FROM t", "--column", "a", "--schema", "t:a"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The whole of stderr is compared, so a second warning or a changed line break fails too.
  EXPECT_EQ(r.err,
            "Warning: lineage_with_schema failed: Internal error: Lineage qualification failed "
            "with schema: Unknown table: z, falling back to schema-less lineage\n");
  // z names no FROM item: the only one, t, holds it as a column, whose field a is read.
  EXPECT_EQ(at(child(parse_json(r.out), 0), "name").as_string(), "t.z");
  // An empty schema still takes the schema path.
  RunResult empty = trace({"SELECT t.a FROM t", "--column", "a", "--schema", " ; "});
  EXPECT_EQ(empty.code, 0) << empty.err;
}

TEST(TraceColumnCommand, ErrorsEndWithExitOneAndNothingOnStdout) {
  // `err` is the complete expected stderr, line break included, and not a fragment of it.
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  // The schema rows go wrong at different points. In `t:a;nocolon ` the valid first entry does not
  // rescue the second, which is quoted without its trailing space. In `t : , ,` every column piece
  // is blank, so the table counts as having none. `:a` has the right form but an empty table name,
  // and that error carries the `schema error` prefix. The first and last rows tell a column known
  // to be absent from one that an unexpanded star leaves undecided.
  const Row rows[] = {
      {{"SELECT a, b FROM t", "--column", "c"},
       "Error: lineage error: Cannot resolve column 'c': not found\n"},
      {{"SELECT t.a FROM t", "--column", "a", "--schema", "t:a;nocolon "},
       "Error: invalid schema format 'nocolon': expected table:col1,col2\n"},
      {{"SELECT t.a FROM t", "--column", "a", "--schema", "t : , ,"},
       "Error: invalid schema format 't': table has no columns\n"},
      {{"SELECT t.a FROM t", "--column", "a", "--schema", ":a"},
       "Error: schema error: Invalid schema structure: Table name cannot be empty\n"},
      {{"SELECT * FROM a JOIN b ON a.k = b.k", "--column", "c"},
       "Error: lineage error: Cannot resolve column 'c': indeterminate because an output "
       "wildcard could not be expanded\n"},
  };
  // The checks in the loop are not fatal, so one failing row does not hide the others. The
  // expected message, streamed on failure, tells which row it was.
  for (const Row& row : rows) {
    RunResult r = trace(row.args);
    EXPECT_EQ(r.code, 1) << row.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err, row.err);
  }
  // The SQL is parsed before the schema is looked at.
  RunResult bad = trace({"SELECT (", "--column", "a", "--schema", "nocolon"});
  EXPECT_EQ(bad.code, 1);
  // Only the prefix is fixed here; the detail after it may change with the parser.
  EXPECT_EQ(bad.err.rfind("Error: parse error: ", 0), 0u) << bad.err;
}

TEST(TraceColumnCommand, ReadsTheSqlFromStdin) {
  // Uses run_tovek directly, because `trace` passes arguments and has no way to set the standard
  // input.
  RunOptions o;
  // No SQL is given as a positional argument, which is what makes the command read it from stdin.
  o.args = {"debug", "trace-column", "--column", "a", "--dialect", "snowflake"};
  o.stdin_text = "SELECT t.a FROM t";
  RunResult r = run_tovek(o);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(at(child(parse_json(r.out), 0), "name").as_string(), "t.a");
  // The same options are run again with only the input changed, so the error can come from nothing
  // but the empty text.
  o.stdin_text = "";
  RunResult none = run_tovek(o);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "Error: no SQL input received from stdin\n");
}

// The leaves of a printed tree as "source_name|source_kind|column", left to right.
std::string leaves(const json::Value& node) {
  // A node without children is a leaf and ends the recursion. Other nodes add nothing of their own
  // and only join what their children return.
  const auto& kids = at(node, "downstream").as_array();
  if (kids.empty()) {
    const std::string& name = at(node, "name").as_string();
    // Cuts at the last dot, so t.id gives id, and a name without a dot is kept whole.
    std::size_t dot = name.rfind('.');
    return at(node, "source_name").as_string() + "|" + at(node, "source_kind").as_string() + "|" +
           (dot == std::string::npos ? name : name.substr(dot + 1));
  }
  std::string out;
  for (const json::Value& k : kids) {
    // The separator goes in front of each child but the first. Testing `out` for emptiness is
    // enough, because a leaf's text contains at least its two bars.
    if (!out.empty()) out += "; ";
    out += leaves(k);
  }
  return out;
}

// Names are reused on purpose in several of these queries. In the third, the CTE mc reads stg,
// which reads db.core.mc, and the leaf must be that table and not the CTE of the same name. In the
// fourth, u is aliased as agg although a CTE agg exists: vs leads to v1 in that CTE and from there
// to v. count(*) reads no column, so its trace ends at the CTE with an empty source name. In d(p,
// q), p stands for a by position, and a star under a union yields one leaf per branch.
TEST(TraceColumnCommand, LeavesNameRelationsNotTheQuerysOwnNames) {
  const struct {
    const char* dialect;
    const char* sql;
    const char* leaves;
  } cases[] = {
      {"postgres", R"(with base as (select * from "db"."s"."t") select id as x from base)",
       "db.s.t|table|id"},
      {"bigquery", "with base as (select * from `p.d.t`) select id as x from base",
       "p.d.t|table|id"},
      {"postgres",
       "with stg as (select c from db.core.mc), mc as (select c from stg) select c as x from mc",
       "db.core.mc|table|c"},
      {"postgres",
       "with agg as (select id, v as v1 from db.raw.t), u as (select id, v1 as vs from agg) "
       "select vs as x from u as agg",
       "db.raw.t|table|v"},
      {"postgres", "with l as (select count(*) as n from db.s.t) select n as x from l", "|cte|n"},
      {"postgres", "select p as x from (select a, b from db.s.t) as d(p, q)", "db.s.t|table|a"},
      {"snowflake", "select p.e as x from (select * from db.s.t1 union all select * from db.s.t2) p",
       "db.s.t1|table|e; db.s.t2|table|e"},
      {"duckdb",
       "with x as (select a, b from t1), y as (select a, c from t2) "
       "select b as x from x join y on x.a = y.a",
       "t1|table|b"},
      {"redshift", "select first.a as x from claims first", "claims|table|a"},
  };
  for (const auto& c : cases) {
    RunResult r = trace({c.sql, "--column", "x", "--dialect", c.dialect});
    // Fatal on purpose: without a successful run there is no tree to read. It ends the whole test
    // at the first query that fails, and the message names it.
    ASSERT_EQ(r.code, 0) << c.sql << ": " << r.err;
    EXPECT_EQ(leaves(parse_json(r.out)), c.leaves) << c.dialect << ": " << c.sql;
  }
}

}  // namespace
