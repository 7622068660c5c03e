// Shapes where a rewrite that keeps a query's meaning changed the leaves it was traced to: a
// table read through a CTE of its own, a query wrapped in a derived table. Each case is traced
// as written and once more after the stars over its CTEs are spelled out, and gives the same
// leaves (source_name|source_kind|column) both times.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialect_names.h"
#include "lineage_schema_text.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/dialects/dialect.h"

namespace equivalence_faults_test {

namespace lineage = quilm_sql::lineage;
using quilm_sql::dialects::DialectType;
using namespace analysis_dialects;

constexpr DialectType CH = DialectType::ClickHouse;

struct LeavesCase {
  DialectType dialect;
  const char* sql;
  const char* column;
  const char* leaves;  // "name|kind|column; ...", or the error text after "error: "
  const char* schema = nullptr;
};

std::string leaves_of(const lineage::LineageNode& root) {
  std::string out;
  std::vector<const lineage::LineageNode*> stack{&root};
  while (!stack.empty()) {
    const lineage::LineageNode* n = stack.back();
    stack.pop_back();
    if (!n->downstream.empty()) {
      for (auto it = n->downstream.rbegin(); it != n->downstream.rend(); ++it)
        stack.push_back(&*it);
      continue;
    }
    if (!out.empty()) out += "; ";
    out += n->source_name + "|" + std::string(lineage::source_kind_name(n->source_kind)) + "|" +
           lineage::node_name_parts(*n).column;
  }
  return out;
}

void run_leaves(const std::vector<LeavesCase>& cases) {
  for (const LeavesCase& c : cases) {
    SCOPED_TRACE(std::string(quilm_sql::dialects::dialect_name(c.dialect)) + ": " + c.sql);
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << tree.error().to_string();
    std::optional<quilm_sql::analysis::MappingSchema> schema;
    if (c.schema) schema = lineage_test::make_schema(c.schema);
    auto trace = [&](const quilm_sql::expressions::Expression& statement) {
      auto r = schema ? lineage::lineage_with_schema(c.column, statement, *schema, c.dialect)
                      : lineage::lineage(c.column, statement, c.dialect);
      return r ? leaves_of(*r) : "error: " + r.error().to_string();
    };
    EXPECT_EQ(trace(*tree), c.leaves);
    quilm_sql::expressions::Expression expanded = *tree;
    lineage::expand_cte_stars(expanded, schema ? &*schema : nullptr, c.dialect);
    EXPECT_EQ(trace(expanded), c.leaves) << "after the stars were expanded once";
  }
}

// A star spelled out over a table the schema knows writes each column as the schema was given
// it: a name that only its letter case tells apart (a quoted "Address" in Snowflake, any name in
// ClickHouse, whose names are case-sensitive) stays that column, read directly or through a CTE.
TEST(EquivalenceFaults, StarOverSchemaTableKeepsTheColumnsSpelling) {
  const char* schema = "db.raw.x:apn,Address,Shape__Area";
  run_leaves({
      {SF, "select apn, \"Address\" as address from db.raw.x", "address", "db.raw.x|table|Address",
       schema},
      {SF, "with t as (select * from db.raw.x) select apn, \"Address\" as address from t",
       "address", "db.raw.x|table|Address", schema},
      {SF, "with t as (select * from db.raw.x), p as (select \"Shape__Area\" as a from t as x) "
           "select * from p",
       "a", "db.raw.x|table|Shape__Area", schema},
      {SF, "select * from db.raw.x", "Address", "db.raw.x|table|Address", schema},
      {CH, "with t as (select * from db.raw.x) select Address from t", "Address",
       "db.raw.x|table|Address", schema},
      {CH, "select * from db.raw.x", "Shape__Area", "db.raw.x|table|Shape__Area", schema},
  });
  for (DialectType d : {PG, DD, BQ})
    run_leaves({
        {d, "with t as (select * from db.raw.x) select Address from t", "Address",
         "db.raw.x|table|Address", schema},
        {d, "select t.* from db.raw.x as t", "address", "db.raw.x|table|Address", schema},
    });
}

// A CTE or a derived table under the name of a relation its own body reads: its columns are the
// CTE's or the derived table's, a constant among them too, whatever the body's FROM items are
// called.
TEST(EquivalenceFaults, CteNamedLikeTheRelationItReads) {
  const char* schema = "db.s.m:a,b";
  for (DialectType d : {PG, DD, SF, BQ})
    run_leaves({
        {d, "with m as (select a, 'k' as c from db.s.m) select * from m", "c", "|cte|c", schema},
        {d, "with m as (select a, 'k' as c from db.s.m) select * from m", "a", "db.s.m|table|a",
         schema},
        {d, "with m as (select 'k' as c from db.s.m) select c from m", "c", "|cte|c"},
        {d, "select m.c from (select a, 'k' as c from db.s.m) as m", "c", "|derived_table|c",
         schema},
        // A derived table named like a CTE of the query around it is the derived table.
        {d, "with m as (select a from db.s.m) select m.c from (select 'k' as c from m) as m", "c",
         "|derived_table|c", schema},
    });
}

}  // namespace equivalence_faults_test
