// The round-trip harness on the statements that have trees today: queries of the main dialects
// and their branches, the statement forms the dispatcher already builds, and command text.
#include <gtest/gtest.h>

#include <string_view>

#include "quilm_sql/ast/records.h"
#include "tests/sql_statements/round_trip.h"

namespace sql_statements_test {
namespace {

using D = quilm_sql::dialects::DialectType;

struct RoundTripRow {
  D dialect;
  std::string_view sql;
};

constexpr RoundTripRow kRoundTripRows[] = {
    // Queries.
    {D::Generic, "SELECT 1"},
    {D::Snowflake,
     "SELECT a:b::STRING AS s, IFF(x > 0, 'p', 'n') FROM db.sch.t AT (OFFSET => -60) "
     "QUALIFY ROW_NUMBER() OVER (PARTITION BY a ORDER BY b) = 1"},
    {D::BigQuery,
     "SELECT * EXCEPT (a), ARRAY(SELECT AS STRUCT x FROM UNNEST(xs) x) FROM `p.d.t` "
     "WHERE DATE(_PARTITIONTIME) = '2024-01-01'"},
    {D::PostgreSQL,
     "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) "
     "SELECT n::TEXT, ARRAY[n, n] FROM r ORDER BY n DESC NULLS LAST LIMIT 2 OFFSET 1"},
    {D::Redshift, "SELECT LISTAGG(a, ',') WITHIN GROUP (ORDER BY a) FROM t GROUP BY ROLLUP (b)"},
    {D::Databricks, "SELECT a, EXPLODE(m) FROM t TABLESAMPLE (10 PERCENT) DISTRIBUTE BY a"},
    {D::Spark, "SELECT a FROM t LATERAL VIEW OUTER EXPLODE(xs) e AS x CLUSTER BY a"},
    {D::DuckDB,
     "FROM t SELECT a, list_transform(l, x -> x * 2), {'k': 1}.k, COLUMNS('^a') "
     "WHERE a IN (SELECT 1) GROUP BY ALL"},
    {D::TSQL, "SELECT TOP (5) WITH TIES a FROM t WITH (NOLOCK) OUTER APPLY f(t.a) ORDER BY a"},
    {D::MySQL, "SELECT SQL_CALC_FOUND_ROWS a FROM t FORCE INDEX (i) WHERE b REGEXP '^x' LIMIT 1, 2"},
    {D::ClickHouse, "SELECT a, arrayJoin(xs) FROM t FINAL PREWHERE a > 1 SETTINGS max_threads = 2"},
    {D::Oracle,
     "SELECT e.name, PRIOR e.id FROM emp e START WITH e.mgr IS NULL CONNECT BY PRIOR e.id = e.mgr"},
    {D::Teradata, "SEL TOP 3 a FROM t SAMPLE 10 QUALIFY RANK() OVER (ORDER BY a) < 3"},
    {D::Generic, "SELECT a FROM t1 UNION ALL (SELECT b FROM t2 INTERSECT SELECT c FROM t3)"},
    {D::Generic, "VALUES (1, 'a'), (2, 'b')"},
    // Statement forms the dispatcher builds today.
    {D::DuckDB, "PIVOT t ON a USING SUM(b) GROUP BY c"},
    {D::DuckDB, "UNPIVOT t ON a, b INTO NAME k VALUE v"},
    // Command text.
    {D::Snowflake, "CREATE TABLE t (a INT)"},
    {D::PostgreSQL, "CALL p(1, 'x')"},
};

TEST(RoundTrip, EveryRowRoundTrips) {
  for (const RoundTripRow& row : kRoundTripRows) expect_round_trip(row.sql, row.dialect);
}

// The harness names a failure: a statement that does not parse, and a tree whose JSON form the
// reader would not take, are reported, not passed.
TEST(RoundTrip, FaultsAreNamed) {
  EXPECT_EQ(round_trip_fault("SELECT (", D::Generic).rfind("does not parse: ", 0), 0u);
  EXPECT_EQ(round_trip_fault("SELECT 1; SELECT 2", D::Generic).rfind("does not parse: ", 0), 0u);
  EXPECT_EQ(tree_round_trip_fault(quilm_sql::expressions::Expression::column("a")), "");
}

}  // namespace
}  // namespace sql_statements_test
