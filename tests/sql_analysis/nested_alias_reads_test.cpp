// ClickHouse alias reads nested in calls and lambdas left as written for the lineage trace
// (QualifyColumnsOptions::leave_nested_alias_reads): which reads stay, and that every column's
// trace ends at the same leaves, with the same kind of root expression, as over the items
// spelled out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lineage_corpus.h"
#include "qualify_harness.h"

namespace {

namespace fs = std::filesystem;
namespace lineage = quilm_sql::lineage;
namespace qe = quilm_sql::expressions;
using analysis_harness::all_on;
using analysis_harness::parse;
using analysis_harness::schema_of;
using quilm_sql::dialects::DialectType;

analysis_harness::QualifyColumnsOptions left_in_place() {
  auto options = all_on();
  options.leave_nested_alias_reads = true;
  options.dialect = DialectType::ClickHouse;
  return options;
}

// The columns each select item of the qualified statement's top query reads, in walk order:
// `table.name`, or the bare name of a column left unqualified (a read left in place, a lambda's
// parameter).
std::string item_columns(std::string_view sql) {
  auto schema = schema_of({{"t", {"a", "b", "arr"}}});
  auto result = quilm_sql::analysis::qualify_columns(parse(sql, DialectType::ClickHouse), schema,
                                                    left_in_place());
  if (!result) return "error: " + result.error().message();
  std::string out;
  bool first = true;
  for (const qe::Expression& item : result->as<qe::Select>().expressions) {
    out += first ? "" : " | ";
    first = false;
    std::string columns;
    quilm_sql::walk::DfsIter it(item);
    while (const qe::Expression* n = it.next()) {
      if (!n->is(qe::Kind::Column)) continue;
      const auto& c = n->as<qe::Column>();
      columns += (columns.empty() ? "" : " ") + (c.table ? c.table->name + "." : "") + c.name.name;
    }
    out += columns;
  }
  return out;
}

TEST(NestedAliasReads, OnlyReadsBelowACallOfAnItemThatReadsAColumnStay) {
  const analysis_harness::QualifyCase cases[] = {
      // Below a call and inside a lambda: left, the items' own columns qualified.
      {"SELECT plus(a, 1) AS x, arrayMap(i -> multiply(i, x), arr) AS y, "
       "length(toString(y)) AS z FROM t",
       "t.a | i x t.arr | y"},
      // The whole item, or below a call that passes a value on: spelled out; below one that
      // builds no struct the trace reads a field of (ClickHouse's tuple), left.
      {"SELECT plus(a, 1) AS x, x AS y, any_value(x) AS w, tuple(x, b) AS tp FROM t",
       "t.a | t.a | t.a | x t.b"},
      // An item that reads no column, or holds a query, is spelled out where it is read.
      {"SELECT 1 AS one, plus(one, 2) AS three, (SELECT max(b) FROM t) AS m, plus(m, a) AS s "
       "FROM t",
       " |  | t.b | t.b t.a"},
      // An item a clause reads is spelled out whole, with what it reads.
      {"SELECT plus(a, 1) AS x, multiply(x, 2) AS y, plus(b, 1) AS v, plus(v, 2) AS w FROM t "
       "WHERE y > 3",
       "t.a | t.a | t.b | v"},
      // Two aliases the trace cannot tell apart, items that read each other: spelled out.
      {"SELECT plus(a, 1) AS X, plus(b, 1) AS x, concat(x, 'k') AS y FROM t", "t.a | t.b | t.b"},
      {"SELECT plus(y, 1) AS x, plus(x, 1) AS y, plus(x, 2) AS z FROM t", "x | x | x"},
  };
  for (const auto& c : cases) EXPECT_EQ(item_columns(c.sql), c.want) << c.sql;
}

// ---- The traces -------------------------------------------------------------------------

// Whether an expression reads some column or star (a value that reads none is one the query
// makes itself).
bool reads_a_column(const qe::Expression& e) {
  quilm_sql::walk::DfsIter it(e);
  while (const qe::Expression* n = it.next())
    if (n->is(qe::Kind::Column) || n->is(qe::Kind::Star)) return true;
  return false;
}

// The kind of a node's value, an alias or a comment around it aside.
std::string_view value_kind(const qe::Expression& e) {
  const qe::Expression* top = &e;
  while (top->is(qe::Kind::Alias) || top->is(qe::Kind::Annotated))
    top = top->is(qe::Kind::Alias) ? &top->as<qe::Alias>().this_ : &top->as<qe::Annotated>().this_;
  return top->name();
}

// What the answers read of a column's trace, or its failure: the kind of each node's value (a
// column's kind is told by the nodes below it), and the leaves (source, kind, name, and
// whether the leaf's expression reads a column).
std::string answer(const base::Result<lineage::LineageNode, quilm_sql::Error>& traced) {
  if (!traced) return "error: " + traced.error().to_string();
  std::vector<std::string> nodes;
  std::vector<std::string> leaves;
  std::vector<const lineage::LineageNode*> stack{&*traced};
  while (!stack.empty()) {
    const lineage::LineageNode* n = stack.back();
    stack.pop_back();
    nodes.push_back(n->name + ":" + std::string(value_kind(n->expression)));
    for (const auto& c : n->downstream) stack.push_back(&c);
    if (!n->downstream.empty()) continue;
    leaves.push_back(n->name + "|" + n->source_name + "|" +
                     std::string(lineage::source_kind_name(n->source_kind)) +
                     (reads_a_column(n->expression) ? "|reads" : "|makes"));
  }
  std::string out;
  for (auto* list : {&nodes, &leaves}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
    for (const std::string& l : *list) out += l + "; ";
  }
  return out;
}

// The output columns of `tree` whose answers differ between the items spelled out and the
// nested reads left as written, each with both answers.
// `left_trees` counts the columns whose trees differ at all (a node's expression not spelled out).
std::vector<std::string> differing_columns(const qe::Expression& statement,
                                           const quilm_sql::analysis::Schema& schema,
                                           std::size_t& left_trees) {
  const DialectType dialect = DialectType::ClickHouse;
  qe::Expression tree = statement;
  lineage::expand_cte_stars(tree, &schema, dialect);
  auto spelled = lineage::prepare_lineage(tree, &schema, dialect, nullptr, true, false, false);
  auto left = lineage::prepare_lineage(tree, &schema, dialect, nullptr, true, false, true);
  if (spelled.ok() != left.ok()) return {"(the preparation)"};
  if (!spelled.ok()) return {};
  std::vector<std::string> out;
  for (const std::string& column : lineage_corpus::output_columns(tree, &schema, dialect)) {
    auto x = spelled->trace(column);
    auto y = left->trace(column);
    if (x.ok() && y.ok() && !(*x == *y)) ++left_trees;
    std::string a = answer(x);
    std::string b = answer(y);
    if (a != b) out.push_back(column + ": " + a + "  /  " + b);
  }
  return out;
}

TEST(NestedAliasReads, TracesEndWhereTheSpelledOutItemsEnd) {
  auto schema = schema_of({{"t", {"a", "b", "c", "arr", "data"}}, {"u", {"a", "k"}}});
  const char* cases[] = {
      // A chain of items read inside lambdas, several times over, through a CTE.
      "WITH p AS (SELECT arrayMap(x -> plus(x, 1), arr) AS xs, "
      "arrayMap(i -> if(xs[i + 1] > 0, substring(data, i, 2), NULL), range(length(xs))) AS ys, "
      "arrayMap(j -> concat(ys[j + 1], toString(xs[j + 1])), range(length(ys))) AS zs, "
      "mapFromArrays(xs, zs) AS m, b FROM t) SELECT m, zs, b FROM p",
      // The whole item, a field-passing call, a struct built of a read.
      "WITH q AS (SELECT plus(a, 1) AS x, x AS y, any_value(x) AS w, tuple(x, b) AS tp, "
      "arrayMap(e -> e, [tp]) AS tps FROM t GROUP BY a, b) SELECT x, y, w, tp, tps FROM q",
      // Items that read no column, and one that holds a query.
      "WITH q AS (SELECT 1 AS one, plus(one, 2) AS three, plus(three, a) AS four, "
      "(SELECT max(k) FROM u) AS mk, plus(mk, b) AS s FROM t) SELECT one, three, four, mk, s FROM q",
      // Items the clauses read, and aggregates over reads.
      "SELECT a, plus(b, 1) AS x, multiply(x, 2) AS y, divide(sum(y), count()) AS z FROM t "
      "WHERE y > 3 GROUP BY a, b ORDER BY x",
      // Items that read each other, and an alias of a column's name read in its own item.
      "SELECT plus(y2, 1) AS x2, plus(x2, 1) AS y2, plus(a, 1) AS a, multiply(a, 2) AS b FROM t",
      // Aliases of one name in ASCII case, and a lambda's parameter named as an alias.
      "SELECT plus(a, 1) AS X, plus(b, 1) AS x, concat(x, 'k') AS y, "
      "arrayMap(x -> multiply(x, 2), arr) AS z, arrayMap(v -> plus(v, X), arr) AS w FROM t",
      // A join, reads of qualified and unqualified columns, a read inside a nested call.
      "SELECT t.a AS ta, u.k AS uk, concat(toString(ta), toString(uk)) AS tk, "
      "length(lower(tk)) AS n FROM t JOIN u ON t.a = u.a",
      // Window functions over reads, a combinator, tuple elements, ARRAY JOIN of a read.
      "SELECT plus(a, b) AS x, sum(x) OVER (PARTITION BY c ORDER BY x) AS rx, "
      "countIf(greater(x, 1)) OVER () AS cx, tuple(x, c) AS tp, tupleElement(tp, 1) AS t1, "
      "arrayMap(v -> plus(v, x), arr) AS xs, e FROM t ARRAY JOIN xs AS e",
      // Reads inside a subquery of an item, and in a derived table read by the outer query.
      "SELECT d.y, d.z FROM (SELECT plus(a, 1) AS x, multiply(x, b) AS y, "
      "arrayFilter(i -> greater(i, x), arr) AS z FROM t) AS d",
      "SELECT plus(a, 1) AS x, (SELECT max(k) FROM u WHERE u.a = x) AS m, plus(m, x) AS s FROM t",
      // Grouping by reads, DISTINCT, LIMIT BY, and a lambda of two parameters.
      "SELECT DISTINCT plus(a, 1) AS x, arrayMap((p, q) -> plus(p, multiply(q, x)), arr, arr) AS y "
      "FROM t GROUP BY x, y ORDER BY y LIMIT 1 BY x",
      // An item that names a column of its own name and a read of it elsewhere.
      "WITH q AS (SELECT concat(data, 'x') AS data, length(data) AS n, "
      "arrayMap(i -> substring(data, i, 1), range(n)) AS chars FROM t) SELECT data, n, chars FROM q",
  };
  std::size_t left_trees = 0;
  for (const char* sql : cases) {
    auto differ = differing_columns(parse(sql, DialectType::ClickHouse), schema, left_trees);
    EXPECT_TRUE(differ.empty()) << sql << "\n" << differ.front();
  }
  EXPECT_GT(left_trees, 0u);
}

// Every ClickHouse model of the corpus, traced with the schema its manifest gives.
TEST(NestedAliasReads, CorpusModelsTraceTheSame) {
  const fs::path manifest =
      fs::path(TOVEK_CORPUS_DIR) / "manifests" / "gnosischain_clickhouse_v12" / "manifest.json";
  if (!fs::exists(manifest)) GTEST_SKIP() << "no corpus manifest at " << manifest;
  auto models = lineage_corpus::load_models(manifest);
  ASSERT_TRUE(models.has_value());
  std::size_t traced = 0;
  std::size_t left_trees = 0;
  std::vector<std::string> differ;
  for (const auto& m : models->models) {
    auto tree = quilm_sql::parse_one(m.sql, models->dialect);
    if (!tree) continue;
    ++traced;
    for (std::string& d : differing_columns(*tree, m.schema, left_trees))
      differ.push_back(m.unique_id + " " + d);
  }
  EXPECT_GT(traced, 200u);
  EXPECT_GT(left_trees, 0u);
  EXPECT_TRUE(differ.empty()) << differ.size() << " columns differ, the first: " << differ.front();
}

}  // namespace
