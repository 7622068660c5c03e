// Stars the engine spells out before tracing, and the columns traced through them: a derived
// table without an alias, CTEs joined USING a key, a recursive CTE, and select lists that name
// a column twice. The spelled-out text is pinned where the fault was the expansion's; the
// leaves of the traced tree (source_name|source_kind|column) where it was the trace's.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialect_names.h"
#include "lineage_schema_text.h"
#include "qualify_harness.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/dialects/dialect.h"

namespace star_shapes_test {

namespace lineage = quilm_sql::lineage;
using quilm_sql::dialects::DialectType;
using namespace analysis_dialects;

struct SpelledOutCase {
  const char* sql;
  // The statement after expand_stars, as analysis_harness::sql prints it (which leaves join
  // conditions, RECURSIVE and ALL out).
  const char* want;
  DialectType dialect = DialectType::Generic;
};

// Every star of these reads columns the schema or the statement tells.
TEST(StarShapes, SpelledOutOverWhatTheStatementTells) {
  quilm_sql::analysis::MappingSchema schema = lineage_test::make_schema("t:a,b;u:k,c");
  const SpelledOutCase cases[] = {
      // A derived table without an alias goes by no name: its columns are written unqualified.
      {"SELECT * FROM (SELECT a, b FROM t) WHERE a = 1",
       "SELECT a, b FROM (SELECT a, b FROM t) WHERE a = 1"},
      {"SELECT * FROM (SELECT * FROM t)", "SELECT a, b FROM (SELECT t.a, t.b FROM t)"},
      // USING k makes one k of both sides, where the first side has it.
      {"WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) "
       "SELECT * FROM x JOIN y USING (k)",
       "WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) SELECT COALESCE(x.k, y.k) AS k, "
       "x.a, y.c FROM x JOIN y USING (k)"},
      // A qualified star keeps its side's own k.
      {"WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) "
       "SELECT y.* FROM x JOIN y USING (k)",
       "WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) SELECT y.k, y.c FROM x JOIN y "
       "USING (k)"},
      // A third CTE joined ON keeps its k apart.
      {"WITH x AS (SELECT k FROM u), y AS (SELECT k FROM u), z AS (SELECT k FROM u) "
       "SELECT * FROM x JOIN y USING (k) JOIN z ON 1 = 1",
       "WITH x AS (SELECT k FROM u), y AS (SELECT k FROM u), z AS (SELECT k FROM u) SELECT "
       "COALESCE(x.k, y.k) AS k, z.k FROM x JOIN y USING (k) JOIN z ON 1 = 1"},
      // A recursive CTE has the columns its anchor names.
      {"WITH RECURSIVE r AS (SELECT a, 1 AS lvl FROM t UNION ALL SELECT r.a, r.lvl + 1 FROM r) "
       "SELECT * FROM r",
       "WITH r AS (SELECT a, 1 AS lvl FROM t UNION SELECT r.a, r.lvl + 1 FROM r) SELECT r.a, "
       "r.lvl FROM r"},
      {"WITH RECURSIVE r AS (SELECT * FROM t UNION ALL SELECT r.a, r.b FROM r) SELECT * FROM r",
       "WITH r AS (SELECT t.a, t.b FROM t UNION SELECT r.a, r.b FROM r) SELECT r.a, r.b FROM r"},
      // A bare star over two sources reads each column from its own source, in FROM order.
      {"WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) "
       "SELECT * FROM x JOIN y ON x.k = y.k",
       "WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) SELECT x.k, x.a, y.k, y.c "
       "FROM x JOIN y ON x.k = y.k"},
      // EXCLUDE and RENAME over a USING join: a merged column is left out when a column it
      // merges is, renamed when one is, and the others keep their own sources.
      {"WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) "
       "SELECT * EXCLUDE (a) RENAME (c AS d) FROM x JOIN y USING (k)",
       "WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) SELECT COALESCE(x.k, y.k) AS "
       "k, y.c AS d FROM x JOIN y USING (k)",
       DialectType::DuckDB},
      {"WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) "
       "SELECT * RENAME (y.k AS kk) FROM x JOIN y USING (k)",
       "WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) SELECT COALESCE(x.k, y.k) AS "
       "kk, x.a, y.c FROM x JOIN y USING (k)",
       DialectType::DuckDB},
      {"WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) "
       "SELECT * EXCLUDE (y.k) FROM x JOIN y USING (k)",
       "WITH x AS (SELECT k, a FROM u), y AS (SELECT k, c FROM u) SELECT x.a, y.c FROM x JOIN y "
       "USING (k)",
       DialectType::DuckDB},
      // A query in an expression has its stars spelled out as well, beside queries that stand in
      // the statement's structure alone (a derived table, a join in parentheses under an alias).
      {"WITH x AS (SELECT k FROM u) SELECT a FROM t WHERE a IN (SELECT * FROM x)",
       "WITH x AS (SELECT k FROM u) SELECT a FROM t WHERE a IN (SELECT x.k FROM x)"},
      {"WITH x AS (SELECT k FROM u) SELECT * FROM (SELECT * FROM x) AS d "
       "WHERE k IN (SELECT * FROM x)",
       "WITH x AS (SELECT k FROM u) SELECT d.k FROM (SELECT x.k FROM x) AS d "
       "WHERE k IN (SELECT x.k FROM x)"},
      {"WITH x AS (SELECT k FROM u) SELECT j.* FROM (x JOIN u USING (k)) AS j "
       "WHERE 1 = (SELECT * FROM x)",
       "WITH x AS (SELECT k FROM u) SELECT j.k, j.c FROM (SELECT COALESCE(x.k, u.k) AS k, u.c "
       "FROM x JOIN u USING (k)) AS j WHERE 1 = (SELECT x.k FROM x)"},
      {"WITH x AS (SELECT k FROM u) SELECT (SELECT * FROM x) AS s, * FROM x",
       "WITH x AS (SELECT k FROM u) SELECT (SELECT x.k FROM x) AS s, x.k FROM x"},
      // An item navigating an array of an earlier one is an UNNEST the star counts, beside a
      // join in parentheses of the same FROM and in a derived table that a join under an
      // alias becomes.
      {"WITH x AS (SELECT k FROM u) SELECT * FROM (x JOIN u USING (k)), t AS b, b.tags AS e",
       "WITH x AS (SELECT k FROM u) SELECT COALESCE(x.k, u.k) AS k, u.c, b.a, b.b, e.e FROM x "
       "JOIN u USING (k) JOIN t AS b JOIN unnest",
       DialectType::Redshift},
      {"WITH x AS (SELECT k FROM u) SELECT j.* FROM (x JOIN t AS b ON 1 = 1, b.tags AS e) AS j",
       "WITH x AS (SELECT k FROM u) SELECT j.k, j.a, j.b, j.e FROM (SELECT x.k, b.a, b.b, e.e "
       "FROM x JOIN t AS b ON 1 = 1 JOIN unnest) AS j",
       DialectType::Redshift},
  };
  for (const SpelledOutCase& c : cases) {
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << c.sql;
    lineage::expand_stars(*tree, &schema, c.dialect);
    EXPECT_EQ(analysis_harness::sql(*tree), c.want) << c.sql;
  }
}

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

constexpr DialectType kDialects[] = {PG, DD, SF, BQ};

// The same item named twice is one column; two items of one name stay ambiguous, but in DuckDB,
// which names the second `a_1`.
TEST(StarShapes, RepeatedItems) {
  for (DialectType d : kDialects)
    run_leaves({
        {d, "select a, b, a from db.raw.t", "a", "db.raw.t|table|a", "db.raw.t:a,b"},
        {d, "select t.a, b, a as a from db.raw.t", "a", "db.raw.t|table|a", "db.raw.t:a,b"},
        {d, "with c as (select a, b, A from db.raw.t) select a from c", "a",
         "db.raw.t|table|a", "db.raw.t:a,b"},
        {d, "select a, b, a from db.raw.t", "a", "db.raw.t|table|a"},
        {d, "select a, b, b as a from db.raw.t", "a",
         d == DD ? "db.raw.t|table|a" : "error: Cannot resolve column 'a': ambiguous",
         "db.raw.t:a,b"},
    });
  run_leaves({{DD, "select a, b, b as a from db.raw.t", "a_1", "db.raw.t|table|b", "db.raw.t:a,b"},
              {DD, "with c as (select a, b, b as a from db.raw.t) select a_1 from c", "a_1",
               "db.raw.t|table|b"}});
}

// Inside a CTE, a SELECT is qualified on its own and sees the CTEs it reads as tables of unknown
// columns: a USING key none of the known tables before it holds belongs to such a CTE, never to
// the known table joined last.
TEST(StarShapes, UsingKeysOfCtesJoinedPastAKnownTable) {
  const char* schema = "db.raw.t:pid,sid,a;db.raw.v:pid,c;db.s.shops:sid,b";
  for (DialectType d : kDialects)
    run_leaves({
        {d,
         "with x as (select pid, sid, a from db.raw.t), y as (select pid, c from db.raw.v), "
         "j as (select pid, a, b, c from x join db.s.shops using (sid) join y using (pid)) "
         "select * from j",
         "pid", "db.raw.v|table|pid; db.raw.t|table|pid", schema},
        {d,
         "with x as (select pid, sid, a from db.raw.t), "
         "j as (select pid from x join db.s.shops using (sid) join db.raw.v using (pid)) "
         "select pid from j",
         "pid", "db.raw.v|table|pid; db.raw.t|table|pid", schema},
        {d,
         "with x as (select pid, sid, a from db.raw.t), y as (select pid, c from db.raw.v) "
         "select * from x join y using (pid)",
         "pid", "db.raw.v|table|pid; db.raw.t|table|pid", schema},
    });
}

TEST(StarShapes, RecursiveCteThroughItsStar) {
  for (DialectType d : kDialects)
    run_leaves({
        {d,
         "with recursive r as (select id, parent_id, 1 as level from db.raw.t where parent_id "
         "is null union all select t.id, t.parent_id, r.level + 1 from db.raw.t t join r on "
         "t.parent_id = r.id) select * from r",
         "parent_id", "db.raw.t|table|parent_id; db.raw.t|table|parent_id",
         "db.raw.t:id,parent_id"},
    });
}

// A ClickHouse ARRAY JOIN unnests the row's own arrays in place and adds no relation: a bare star
// beside it reads the FROM items alone, with or without a schema, an alias or a call.
TEST(StarShapes, ArrayJoinAddsNoRelation) {
  constexpr DialectType CH = DialectType::ClickHouse;
  const char* schema = "db.raw.t:id,arr;db.raw.u:id,k";
  run_leaves({
      {CH, "select * from db.raw.t array join arr as e", "id", "db.raw.t|table|id", schema},
      {CH, "select * from db.raw.t array join arr", "arr", "db.raw.t|table|arr", schema},
      {CH, "select *, e from db.raw.t as x left array join x.arr as e, arrayEnumerate(x.arr) as n",
       "arr", "db.raw.t|table|arr", schema},
      {CH, "select * from db.raw.t as x array join arrayZip(x.arr, x.arr) as z join db.raw.u as u "
           "on u.id = x.id",
       "k", "db.raw.u|table|k", schema},
      {CH, "with c as (select * from db.raw.t array join arr as e) select id from c", "id",
       "db.raw.t|table|id", schema},
  });
}

}  // namespace star_shapes_test
