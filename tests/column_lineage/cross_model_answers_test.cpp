// Column lineage across models where the relation a model's SQL reads has to be told from the
// project: a star read through a CTE, a star in an inlined ephemeral model, a name written with
// fewer parts than the project's relations, a source that shares its relation with a model, an
// upstream column answered in part, and a cycle of models through a relation no depends_on lists.
// Each shape is pinned to the JSON of `column upstream` (or to the engine's leaves where the fault
// is the engine's alone) in every dialect that writes it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/dialects/dialect.h"

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::raw;
using cl_test::upstream_output;

namespace cross_model_answers_test {

namespace lineage = quilm_sql::lineage;
using quilm_sql::dialects::DialectType;

// ---- A star record read through a CTE or a derived table ---------------------------------------

using Leaves = std::set<std::pair<std::string, std::string>>;

void leaves_of(const lineage::LineageNode& node, Leaves& out) {
  if (!node.downstream.empty()) {
    for (const auto& child : node.downstream) leaves_of(child, out);
    return;
  }
  lineage::NodeNameParts parts = lineage::node_name_parts(node);
  out.emplace(!node.source_name.empty() || !parts.table ? node.source_name : *parts.table,
              parts.column);
}

struct StarRecordCase {
  const char* name;
  DialectType dialect;
  const char* sql;
  Leaves leaves;  // of the column `*`
};

void PrintTo(const StarRecordCase& c, std::ostream* os) { *os << c.name; }

class StarRecordThroughQueries : public ::testing::TestWithParam<StarRecordCase> {};

// The star of a query over a CTE or a derived table stands for what that query's own star reads:
// it ends at the relation under it, never at the CTE's or derived table's name.
TEST_P(StarRecordThroughQueries, EndsAtTheRelationTheQueryReads) {
  const StarRecordCase& c = GetParam();
  auto tree = quilm_sql::parse_one(c.sql, c.dialect);
  ASSERT_TRUE(tree.ok()) << c.sql;
  auto traced = lineage::lineage("*", *tree, c.dialect, false);
  ASSERT_TRUE(traced.ok()) << c.sql;
  Leaves got;
  leaves_of(*traced, got);
  EXPECT_EQ(got, c.leaves) << c.sql;
}

constexpr DialectType BQ = DialectType::BigQuery, SF = DialectType::Snowflake,
                      DD = DialectType::DuckDB, PG = DialectType::PostgreSQL;

const StarRecordCase kStarRecords[] = {
    {"bigquery_except_over_a_cte_that_excepts", BQ,
     "with prep as (select * except(c), upper(c) as c from db.raw.ev) "
     "select * except(c), lower(c) as c from prep",
     {{"db.raw.ev", "*"}}},
    {"snowflake_exclude_over_a_cte_that_excludes", SF,
     "with prep as (select * exclude (c), upper(c) as c from db.raw.ev) "
     "select * exclude (c), lower(c) as c from prep",
     {{"db.raw.ev", "*"}}},
    {"duckdb_exclude_over_a_cte_that_excludes", DD,
     "with prep as (select * exclude (c), upper(c) as c from db.raw.ev) "
     "select * exclude (c), lower(c) as c from prep",
     {{"db.raw.ev", "*"}}},
    {"postgres_star_over_a_cte_over_a_star", PG,
     "with prep as (select *, upper(c) as c2 from db.raw.ev) select *, 1 as k from prep",
     {{"db.raw.ev", "*"}}},
    {"postgres_chain_of_ctes", PG,
     "with a as (select * from db.raw.ev), b as (select * from a) select * from b",
     {{"db.raw.ev", "*"}}},
    {"postgres_qualified_star_over_an_aliased_cte", PG,
     "with prep as (select * from db.raw.ev) select p.* from prep p",
     {{"db.raw.ev", "*"}}},
    {"postgres_star_over_a_derived_table", PG,
     "select * from (select e.*, 1 as k from db.raw.ev e) q", {{"db.raw.ev", "*"}}},
    {"postgres_star_over_a_cte_joined_to_a_table", PG,
     "with prep as (select * from db.raw.ev) select * from prep join db.raw.u u on true",
     {{"db.raw.ev", "*"}, {"db.raw.u", "*"}}},
    {"bigquery_star_over_a_cte_joining_two_tables", BQ,
     "with prep as (select * from db.raw.ev e join db.raw.u u using (k)) select * from prep",
     {{"db.raw.ev", "*"}, {"db.raw.u", "*"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StarRecordThroughQueries, ::testing::ValuesIn(kStarRecords),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace cross_model_answers_test
