// The leaves of columns computed by lambdas, in every dialect that writes them: a parameter is
// never a column, with a schema or without, whether the FROM item around it is a table, a CTE
// or a join of two, and a column written beside the parameters is still traced. Each case is
// pinned to the leaves of its tree (source_name|source_kind|column).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialect_names.h"
#include "lineage_schema_text.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/dialects/dialect.h"

namespace lambda_leaves {

namespace lineage = quilm_sql::lineage;
using quilm_sql::dialects::DialectType;
using namespace analysis_dialects;

constexpr DialectType CH = DialectType::ClickHouse;
constexpr DialectType TR = DialectType::Trino;
constexpr DialectType PR = DialectType::Presto;
constexpr DialectType HV = DialectType::Hive;
constexpr DialectType AT = DialectType::Athena;

struct LambdaCase {
  DialectType dialect;
  const char* sql;
  const char* column;
  const char* leaves;  // "name|kind|column; ...", or the error text after "error: "
};

std::string leaves_of(const lineage::LineageNode& root) {
  std::string out;
  std::vector<const lineage::LineageNode*> stack{&root};
  while (!stack.empty()) {
    const lineage::LineageNode* n = stack.back();
    stack.pop_back();
    if (!n->downstream.empty()) {
      for (auto it = n->downstream.rbegin(); it != n->downstream.rend(); ++it) stack.push_back(&*it);
      continue;
    }
    if (!out.empty()) out += "; ";
    out += n->source_name + "|" + std::string(lineage::source_kind_name(n->source_kind)) + "|" +
           lineage::node_name_parts(*n).column;
  }
  return out;
}

// Traced without a schema and with one that documents both tables: the same leaves.
void run_cases(const std::vector<LambdaCase>& cases) {
  const auto schema = lineage_test::make_schema("db.s.t:id,arr,x,w;db.s.u:id,x,i,acc");
  for (const LambdaCase& c : cases) {
    SCOPED_TRACE(std::string(quilm_sql::dialects::dialect_name(c.dialect)) + ": " + c.sql);
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << tree.error().to_string();
    auto bare = lineage::lineage(c.column, *tree, c.dialect);
    EXPECT_EQ(bare ? leaves_of(*bare) : "error: " + bare.error().to_string(), c.leaves)
        << "without a schema";
    auto typed = lineage::lineage_with_schema(c.column, *tree, schema, c.dialect);
    EXPECT_EQ(typed ? leaves_of(*typed) : "error: " + typed.error().to_string(), c.leaves)
        << "with a schema";
  }
}

TEST(LambdaLeaves, ParametersOverOneTable) {
  run_cases({
      {SF, "select transform(arr, x -> upper(x::string)) as y from db.s.t", "y", "db.s.t|table|arr"},
      {SF, "select filter(arr, r -> r:\"type\"::string = 'a') as y from db.s.t", "y",
       "db.s.t|table|arr"},
      {SF, "select transform(arr, v varchar -> upper(v)) as y from db.s.t", "y", "db.s.t|table|arr"},
      {CH, "select arrayMap(x -> upper(x), arr) as y from db.s.t", "y", "db.s.t|table|arr"},
      {DD, "select list_transform(arr, lambda x: x + 1) as y from db.s.t", "y", "db.s.t|table|arr"},
      {DB, "select transform(arr, x -> x.k) as y from db.s.t", "y", "db.s.t|table|arr"},
      {SP, "select exists(arr, x -> x is null) as y from db.s.t", "y", "db.s.t|table|arr"},
      {TR, "select transform(arr, x -> x + 1) as y from db.s.t", "y", "db.s.t|table|arr"},
      {PR, "select filter(arr, x -> x > 0) as y from db.s.t", "y", "db.s.t|table|arr"},
      {HV, "select transform(arr, x -> x + 1) as y from db.s.t", "y", "db.s.t|table|arr"},
      {AT, "select reduce(arr, 0, (s, x) -> s + x, s -> s) as y from db.s.t", "y",
       "db.s.t|table|arr"},
  });
}

// Over a join where the other side has a column of the parameter's name, and over a CTE that
// has none: neither claims it.
TEST(LambdaLeaves, ParametersOverJoinsAndCtes) {
  run_cases({
      {SF, "select t.id, transform(t.arr, x -> x + 1) as y from db.s.t join db.s.u on t.id = u.id",
       "y", "db.s.t|table|arr"},
      {DD, "select list_filter(t.arr, (x, i) -> i > 1) as y from db.s.t join db.s.u on t.id = u.id",
       "y", "db.s.t|table|arr"},
      {CH, "select arrayMap((x, i) -> x + i, t.arr, t.arr) as y from db.s.t t join db.s.u u "
           "on t.id = u.id",
       "y", "db.s.t|table|arr; db.s.t|table|arr"},
      {SF, "select reduce(t.arr, 0, (acc, x) -> acc + x) as y from db.s.t join db.s.u "
           "on t.id = u.id",
       "y", "db.s.t|table|arr"},
      {DB, "with c as (select id, arr from db.s.t) select transform(arr, x -> x + 1) as y from c",
       "y", "db.s.t|table|arr"},
      {CH, "with c as (select id, arr from db.s.t) select arrayFilter(x -> x > 0, arr) as y from c",
       "y", "db.s.t|table|arr"},
  });
}

// A column beside the parameters is traced; the parameter hides a column of its name inside
// the lambda only; nested lambdas bind their own names and see the outer ones. (References are
// met right to left, as for any expression.)
TEST(LambdaLeaves, ColumnsBesideParameters) {
  run_cases({
      {DB, "select transform(arr, x -> x + w) as y from db.s.t", "y",
       "db.s.t|table|w; db.s.t|table|arr"},
      {DB, "select x + size(transform(arr, x -> x + 1)) as y from db.s.t", "y",
       "db.s.t|table|arr; db.s.t|table|x"},
      {SP, "select transform(arr, x -> transform(x, w -> w + x)) as y from db.s.t", "y",
       "db.s.t|table|arr"},
      {SP, "select transform(arr, x -> transform(x, z -> z + w)) as y from db.s.t", "y",
       "db.s.t|table|w; db.s.t|table|arr"},
      {DD, "select [x + w for x in arr if x > 0] as y from db.s.t", "y",
       "db.s.t|table|w; db.s.t|table|arr"},
  });
}

}  // namespace lambda_leaves
