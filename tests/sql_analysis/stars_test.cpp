#include <gtest/gtest.h>

#include "qualify_harness.h"

namespace {

using namespace analysis_harness;

struct Case {
  const char* sql;
  const char* want;
};

TEST(StarExpansion, SourcesInOrderWithUsingColumnsOnce) {
  MappingSchema schema =
      schema_of({{"a", {"id", "p"}}, {"b", {"id", "q"}}, {"c", {"id", "r"}}, {"t", {"x"}}});
  const Case cases[] = {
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
  const Case cases[] = {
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

TEST(StarExpansion, ExceptLeavesColumnsOutAndReplaceDisappears) {
  MappingSchema schema = schema_of({{"a", {"id", "p", "x"}}});
  EXPECT_EQ(qualified("SELECT * EXCEPT (X) FROM a", schema, all_on(), DialectType::BigQuery),
            "SELECT a.id AS id, a.p AS p FROM a");
  EXPECT_EQ(qualified("SELECT * REPLACE (p + 1 AS p) FROM a", schema, all_on(),
                      DialectType::BigQuery),
            "SELECT a.id AS id, a.p AS p, a.x AS x FROM a");
  QualifyColumnsOptions no_stars = all_on();
  no_stars.expand_star_projections = false;
  EXPECT_EQ(qualified("SELECT * FROM a", schema, no_stars), "SELECT * FROM a");
}

}  // namespace
