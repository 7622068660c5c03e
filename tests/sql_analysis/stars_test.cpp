#include <gtest/gtest.h>

#include "qualify_harness.h"
#include "quilm_sql/analysis/lineage.h"

namespace {

using namespace analysis_harness;

TEST(StarExpansion, SourcesInOrderWithUsingColumnsOnce) {
  MappingSchema schema =
      schema_of({{"a", {"id", "p"}}, {"b", {"id", "q"}}, {"c", {"id", "r"}}, {"t", {"x"}}});
  const QualifyCase cases[] = {
      {"SELECT * FROM a JOIN b ON a.id = b.id",
       "SELECT a.id AS id, a.p AS p, b.id AS id, b.q AS q FROM a JOIN b ON a.id = b.id"},
      {"SELECT * FROM a AS x, t",
       "SELECT x.id AS id, x.p AS p, t.x AS x FROM a AS x, t"},
      {"SELECT * FROM a JOIN b USING (id)",
       "SELECT COALESCE(a.id, b.id) AS id, a.p AS p, b.q AS q FROM a JOIN b ON a.id = b.id"},
      {"SELECT b.*, a.* FROM a JOIN b USING (id)",
       "SELECT COALESCE(a.id, b.id) AS id, b.q AS q, a.p AS p FROM a JOIN b ON a.id = b.id"},
      // c took no part in the USING join: its own id is a column of its own.
      {"SELECT * FROM a JOIN b USING (id) JOIN c ON 1 = 1",
       "SELECT COALESCE(a.id, b.id) AS id, a.p AS p, b.q AS q, c.id AS id, c.r AS r FROM a JOIN "
       "b ON a.id = b.id JOIN c ON 1 = 1"},
      {"SELECT COUNT(*) FROM a", "SELECT COUNT(*) AS _col_0 FROM a"},
      {"SELECT *, 1 AS one FROM t", "SELECT t.x AS x, 1 AS one FROM t"},
  };
  for (const auto& c : cases) EXPECT_EQ(qualified(c.sql, schema), c.want) << c.sql;
}

TEST(StarExpansion, StarsThatStay) {
  MappingSchema schema = schema_of({{"a", {"id", "p"}}});
  const QualifyCase cases[] = {
      // A source whose columns are unknown leaves every star of the SELECT as it is.
      {"SELECT a.*, * FROM a, mystery", "SELECT a.*, * FROM a, mystery"},
      // FROM items without a name: writing the star out would lose their columns.
      {"SELECT * FROM (SELECT 1 AS one)", "SELECT * FROM (SELECT 1 AS one)"},
      {"SELECT * FROM a, (SELECT 1 AS one)", "SELECT * FROM a, (SELECT 1 AS one)"},
      {"SELECT *", "SELECT *"},
  };
  for (const auto& c : cases) EXPECT_EQ(qualified(c.sql, schema), c.want) << c.sql;
}

TEST(StarExpansion, DerivedTablesAndCtesAreExpandedInnermostFirst) {
  MappingSchema schema = schema_of({{"a", {"id", "p"}}});
  EXPECT_EQ(qualified("WITH c AS (SELECT * FROM a) SELECT * FROM c", schema),
            "WITH c AS (SELECT a.id AS id, a.p AS p FROM a) SELECT c.id AS id, c.p AS p FROM c");
  EXPECT_EQ(qualified("SELECT * FROM (SELECT * FROM a) AS d", schema),
            "SELECT d.id AS id, d.p AS p FROM (SELECT a.id AS id, a.p AS p FROM a) AS d");
  // Each SELECT is qualified with the scope of its own text: a derived table reading a CTE of
  // the enclosing query sees it as an unknown table and keeps its star.
  EXPECT_EQ(qualified("WITH c AS (SELECT * FROM a) SELECT * FROM (SELECT * FROM c) AS d", schema),
            "WITH c AS (SELECT a.id AS id, a.p AS p FROM a) SELECT * FROM (SELECT * FROM c) AS d");
}

TEST(StarExpansion, QualifiedStarsMustNameASelectedSource) {
  MappingSchema schema = schema_of({{"a", {"id", "p"}}, {"b", {"id", "q"}}});
  EXPECT_EQ(qualified("SELECT A.* FROM a", schema), "error: Unknown table: A");
  EXPECT_EQ(qualified("SELECT * FROM a LEFT SEMI JOIN b ON a.id = b.id", schema, all_on(),
                      DialectType::Spark),
            "SELECT a.id AS id, a.p AS p FROM a JOIN b ON a.id = b.id");
  EXPECT_EQ(qualified("SELECT b.* FROM a LEFT SEMI JOIN b ON a.id = b.id", schema, all_on(),
                      DialectType::Spark),
            "error: Unknown table: b");
}

// The modifiers of a star change what it stands for: EXCEPT leaves columns out (by name, or
// DuckDB's qualified `t.c` for one source's), REPLACE puts its value in a column's place, RENAME
// gives a column another name.
TEST(StarExpansion, ModifiersShapeTheColumns) {
  MappingSchema schema = schema_of({{"a", {"id", "p", "x"}}, {"b", {"id", "q"}}});
  EXPECT_EQ(qualified("SELECT * EXCEPT (X) FROM a", schema, all_on(), DialectType::BigQuery),
            "SELECT a.id AS id, a.p AS p FROM a");
  EXPECT_EQ(qualified("SELECT * REPLACE (p + 1 AS p) FROM a", schema, all_on(),
                      DialectType::BigQuery),
            "SELECT a.id AS id, a.p + 1 AS p, a.x AS x FROM a");
  EXPECT_EQ(qualified("SELECT * RENAME (p AS r) FROM a", schema, all_on(), DialectType::DuckDB),
            "SELECT a.id AS id, a.p AS r, a.x AS x FROM a");
  EXPECT_EQ(qualified("SELECT * REPLACE (x * 2 AS p) RENAME (p AS r) FROM a", schema, all_on(),
                      DialectType::DuckDB),
            "SELECT a.id AS id, a.x * 2 AS r, a.x AS x FROM a");
  EXPECT_EQ(qualified("SELECT * EXCLUDE (b.id) FROM a JOIN b ON a.id = b.id", schema, all_on(),
                      DialectType::DuckDB),
            "SELECT a.id AS id, a.p AS p, a.x AS x, b.q AS q FROM a JOIN b ON a.id = b.id");
  // A USING column is left out when one of the columns it merges is.
  EXPECT_EQ(qualified("SELECT * EXCLUDE (b.id) FROM a JOIN b USING (id)", schema, all_on(),
                      DialectType::DuckDB),
            "SELECT a.p AS p, a.x AS x, b.q AS q FROM a JOIN b ON a.id = b.id");
  QualifyColumnsOptions no_stars = all_on();
  no_stars.expand_star_projections = false;
  EXPECT_EQ(qualified("SELECT * FROM a", schema, no_stars), "SELECT * FROM a");
}

// The stars over CTEs, spelled out in place: wherever a WITH stands, each star with the CTEs in
// scope where it stands; a second expansion changes nothing.
TEST(CteStarExpansion, EveryWithAndIdempotent) {
  MappingSchema schema = schema_of({{"t", {"x", "y"}}});
  struct Row {
    const char* sql;
    const char* want;
    bool with_schema = false;
  };
  const Row rows[] = {
      {"WITH a AS (SELECT x FROM t) SELECT * FROM a", "WITH a AS (SELECT x FROM t) SELECT a.x FROM a"},
      // The WITH inside a derived table, a CTE body and a subquery of an expression.
      {"SELECT * FROM (WITH a AS (SELECT x FROM t) SELECT * FROM a) AS q",
       "SELECT q.x FROM (WITH a AS (SELECT x FROM t) SELECT a.x FROM a) AS q"},
      {"WITH o AS (SELECT * FROM (WITH a AS (SELECT x FROM t) SELECT * FROM a) AS d) SELECT * FROM o",
       "WITH o AS (SELECT d.x FROM (WITH a AS (SELECT x FROM t) SELECT a.x FROM a) AS d) SELECT "
       "o.x FROM o"},
      {"SELECT x FROM t WHERE x IN (WITH a AS (SELECT x FROM t) SELECT * FROM a)",
       "SELECT x FROM t WHERE x IN (WITH a AS (SELECT x FROM t) SELECT a.x FROM a)"},
      // An inner WITH sees the outer CTEs; its own CTE of the same name hides the outer one.
      {"WITH o AS (SELECT x FROM t) SELECT * FROM (WITH a AS (SELECT * FROM o) SELECT * FROM a) AS q",
       "WITH o AS (SELECT x FROM t) SELECT q.x FROM (WITH a AS (SELECT o.x FROM o) SELECT a.x FROM "
       "a) AS q"},
      {"WITH a AS (SELECT x FROM t) SELECT * FROM (WITH a AS (SELECT y FROM t) SELECT * FROM a) AS q",
       "WITH a AS (SELECT x FROM t) SELECT q.y FROM (WITH a AS (SELECT y FROM t) SELECT a.y FROM "
       "a) AS q"},
      // No WITH anywhere: every star stays, even over what the schema knows.
      {"SELECT * FROM (SELECT * FROM t) AS q", "SELECT * FROM (SELECT * FROM t) AS q", true},
      {"SELECT * FROM (WITH a AS (SELECT * FROM t) SELECT * FROM a) AS q",
       "SELECT q.x, q.y FROM (WITH a AS (SELECT t.x, t.y FROM t) SELECT a.x, a.y FROM a) AS q", true},
      // A CTE known only in part: a star over it alone stays as written; beside a known source it
      // is read through its own star once, and the named columns are not repeated.
      {"WITH j AS (SELECT u.*, 1 AS x FROM u), b AS (SELECT * FROM j) SELECT * FROM b",
       "WITH j AS (SELECT u.*, 1 AS x FROM u), b AS (SELECT * FROM j) SELECT * FROM b"},
      {"WITH j AS (SELECT u.*, 1 AS x FROM u), b AS (SELECT j.* FROM j) SELECT * FROM b",
       "WITH j AS (SELECT u.*, 1 AS x FROM u), b AS (SELECT j.* FROM j) SELECT * FROM b"},
      {"WITH j AS (SELECT u.*, 1 AS x FROM u), k AS (SELECT y FROM t) SELECT * FROM j, k",
       "WITH j AS (SELECT u.*, 1 AS x FROM u), k AS (SELECT y FROM t) SELECT j.*, k.y FROM j, k"},
  };
  for (const Row& r : rows) {
    const MappingSchema* sc = r.with_schema ? &schema : nullptr;
    Expression e = parse(r.sql);
    quilm_sql::lineage::expand_cte_stars(e, sc, DialectType::Generic);
    EXPECT_EQ(sql(e), r.want) << r.sql;
    Expression again = e;
    quilm_sql::lineage::expand_cte_stars(again, sc, DialectType::Generic);
    EXPECT_EQ(sql(again), sql(e)) << "expanded twice: " << r.sql;
  }
}

}  // namespace
