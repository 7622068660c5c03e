// CREATE TABLE ... AS: the lineage entry traces the query a CreateTable holds, in the dialects
// whose dbt materializations write it.
#include <gtest/gtest.h>

#include "quilm_sql/analysis/lineage.h"
#include "tests/sql_analysis/lineage_shape.h"
#include "tests/sql_statements/create_table_support.h"

namespace create_table_test {
namespace {

// Parses each CREATE TABLE ... AS statement in its dialect, runs lineage for one output column
// over the CreateTable node itself and compares the tree's compact shape with a fixed text. In
// that text a node's sources follow it in brackets: `a<root>[a<cte:c>[s.a<table:s>]]` reads as
// output a, fed by column a of CTE c, fed by s.a of table s. The cases vary what surrounds the
// query: a WITH clause, a three-part name, partition and cluster clauses, and parentheses.
struct TraceCase {
  DialectType dialect;
  std::string_view sql;
  std::string_view column;
  std::string_view expected;
};

TEST(CreateTableLineage, TracesTheQueryOfCreateTableAs) {
  const TraceCase cases[] = {
      {DialectType::Generic, "CREATE TABLE t AS WITH c AS (SELECT s.a FROM s) SELECT c.a FROM c", "a",
       "a<root>[a<cte:c>[s.a<table:s>]]"},
      {DialectType::Snowflake, "CREATE OR REPLACE TRANSIENT TABLE db.sch.t AS SELECT o.id FROM raw.orders o", "id",
       "id<root>[o.id<table:raw.orders/o>]"},
      {DialectType::BigQuery,
       "CREATE TABLE `p`.`d`.`t` PARTITION BY DATE(ts) CLUSTER BY id AS SELECT o.id, o.ts FROM `p`.`raw`.`orders` o", "id",
       "id<root>[o.id<table:p.raw.orders/o>]"},
      {DialectType::PostgreSQL, "create table \"db\".\"public\".\"t__dbt_tmp\" as (select o.id from raw.orders o)", "id",
       "id<root>[o.id<table:raw.orders/o>]"},
  };
  for (const TraceCase& c : cases) {
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    // A fatal assertion is needed because the next lines dereference the tree; it also ends the
    // test, so rows after a failing one are not run.
    ASSERT_TRUE(tree) << c.sql << ": " << tree.error().to_string();
    ASSERT_EQ(tree->kind(), qe::Kind::CreateTable) << c.sql;
    auto r = quilm_sql::lineage::lineage(std::string(c.column), *tree, c.dialect);
    ASSERT_TRUE(r) << c.sql << ": " << r.error().to_string();
    EXPECT_EQ(lineage_test::shape(*r), c.expected) << c.sql;
  }
}

}  // namespace
}  // namespace create_table_test
