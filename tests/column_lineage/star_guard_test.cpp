/*
 * Checks, on short SQL statements, how the lineage helpers judge select stars: whether a statement
 * holds one, which names stand beside it, and whether a column may be hidden behind it. A small
 * helper parses the text, and the tree goes straight to the function under test or first into a
 * projection cache that the hidden-column check then reads. Some tests also hold two functions
 * against each other on one tree, so that their answers cannot drift apart. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/column_lineage/lineage_schema.h"
#include "tovek_core/column_lineage/star_guard.h"

namespace cl = tovek_core::column_lineage;
using quilm_sql::dialects::DialectType;
using quilm_sql::expressions::Expression;

namespace {

// A failed parse is recorded with its SQL, then an empty Expression is returned and the test goes
// on, so later expectations on the same statement may fail as a consequence. ASSERT_TRUE would not
// compile here, as it needs a function returning void.
Expression parse(const std::string& sql, DialectType d = DialectType::DuckDB) {
  auto e = quilm_sql::parse_one(sql, d);
  EXPECT_TRUE(e.ok()) << sql << ": " << (e.ok() ? "" : e.error().to_string());
  return e.ok() ? std::move(*e) : Expression();
}

TEST(StarGuard, SelectStarFlag) {
  struct Case {
    const char* sql;
    bool star;
  };
  // A star counts in a derived table, a CTE or a union branch, but not in an IN subquery, which
  // filters rows and gives the statement no columns.
  const Case cases[] = {
      {"select a from t where a in (select * from u)", false},
      {"select t.* from t", true},
      {"select a from (select * from t) s", true},
      {"with c as (select * from t) select a from c", true},
      {"select a from t union all select * from u", true},
      {"select a, (select max(b) from u) from t", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cl::contains_select_star(parse(c.sql)), c.star) << c.sql;
}

// A star anywhere, or a form the trace reads as one, keeps the checks for columns behind stars.
TEST(StarGuard, StatementHoldsNoStar) {
  struct Case {
    const char* sql;
    bool none;
  };
  // The star of count(*) is no select star, so the first case is true. The IN subquery that
  // contains_select_star passes over does count here. The joined, pivot and columns() cases hold
  // no plain select star, yet must still answer false.
  const Case cases[] = {
      {"with c as (select a, count(*) as n from t group by a) select a, n from c", true},
      {"select a from t where a in (select * from u)", false},
      {"select a, (select max(b) from (select u.* from u) q) from t", false},
      {"select a from (t join u using (a)) as j", false},
      {"pivot t on k using sum(v)", false},
      {"select columns('a.*') from t", false},
      {"select s.* from (select {'x': 1} as s) q", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cl::holds_no_star(parse(c.sql)), c.none) << c.sql;
}

// One walk tells what holds_no_star and with_and_no_joined_table tell, and whether a struct is
// spread: a statement found to have nothing to spell out has no star the expansion spells.
TEST(StarGuard, ScanOfAStatementsStars) {
  struct Case {
    const char* sql;
    DialectType dialect;
    bool nothing_to_spell;
  };
  // The dialect is set for each case because the array_agg(...)[offset(0)] statements are parsed
  // as BigQuery.
  const Case cases[] = {
      {"with c as (select a, count(*) as n from t group by a) select a, n from c",
       DialectType::DuckDB, true},
      {"select a from t where a in (select * from u)", DialectType::DuckDB, false},
      {"with c as (select * from t) select a from c", DialectType::DuckDB, false},
      {"select a from (t join u using (a)) as j", DialectType::DuckDB, false},
      {"with c as (select a from t) select a from (c join u using (a))", DialectType::DuckDB,
       false},
      {"pivot t on k using sum(v)", DialectType::DuckDB, false},
      {"select columns('a.*') from t", DialectType::DuckDB, false},
      {"select a from t union all select b from u", DialectType::DuckDB, true},
      {"with r as (select id, array_agg(t order by ts desc limit 1)[offset(0)] as row from t "
       "group by id) select r.row.* from r",
       DialectType::BigQuery, false},
      {"select array_agg(t order by ts desc limit 1)[offset(0)].* from t group by id",
       DialectType::BigQuery, false},
  };
  for (const auto& c : cases) {
    Expression statement = parse(c.sql, c.dialect);
    cl::StatementStars scanned = cl::scan_stars(statement);
    EXPECT_EQ(scanned.nothing_to_spell(), c.nothing_to_spell) << c.sql;
    // The table pins just nothing_to_spell; the other two answers are compared with the standalone
    // functions, so a change to one of those must be matched in scan_stars.
    EXPECT_EQ(scanned.no_star, cl::holds_no_star(statement)) << c.sql;
    EXPECT_EQ(scanned.with_and_no_joined_table(), cl::with_and_no_joined_table(statement))
        << c.sql;
    // The implication runs one way: when something may need spelling out, contains_star_to_spell
    // is left unchecked.
    if (scanned.nothing_to_spell()) {
      EXPECT_FALSE(cl::contains_star_to_spell(statement)) << c.sql;
    }
  }
}

// The same walk finds the relations a statement reads: each table once, in the order the walk
// meets them, but those that name one of its CTEs; past a join in parentheses and inside
// subqueries too.
TEST(StarGuard, RelationsReadInTheSameWalk) {
  struct Case {
    const char* sql;
    std::vector<std::string> relations;
  };
  // CTE names match whatever their case, so c reads C and is dropped, while the qualified s.c is a
  // table of its own. In the third case v comes first because the walk meets the outer join before
  // the contents of the parentheses; in the fourth, t is read twice and listed once.
  const Case cases[] = {
      {"with C as (select a from raw.t) select a from c join u using (a)", {"raw.t", "u"}},
      {"with c as (select a from t) select a from s.c", {"t", "s.c"}},
      {"select a from (t join u using (a)) as j join v on true", {"v", "u", "t"}},
      {"select a from t where a in (select b from u) and a > (select max(c) from t)", {"t", "u"}},
  };
  for (const auto& c : cases) {
    Expression statement = parse(c.sql);
    EXPECT_EQ(cl::relations_read(statement), c.relations) << c.sql;
  }
}

TEST(StarGuard, ProjectionKnowledge) {
  auto k = cl::compute_projection_knowledge(parse("select id, t.*, x as Y, * replace (1 as z) rename (q as r) from t"),
                                            DialectType::DuckDB);
  EXPECT_TRUE(k.has_star);
  // The star itself adds no name, but its modifiers do: z from replace and r from rename, while
  // the old name q is left out. Y comes back as y, since names are normalized for the dialect;
  // Snowflake below turns Id into ID.
  EXPECT_EQ(k.exposed_names, (std::vector<std::string>{"id", "y", "z", "r"}));
  auto snow = cl::compute_projection_knowledge(parse("select Id from t", DialectType::Snowflake), DialectType::Snowflake);
  EXPECT_EQ(snow.exposed_names, std::vector<std::string>{"ID"});
  EXPECT_FALSE(cl::compute_projection_knowledge(parse("select a from t union select b from u"), DialectType::DuckDB).has_star);

  auto cache = cl::build_projection_knowledge_cache(
      parse("with Orders as (select * from raw) select o.id from Orders o join (select k from x) s on true"),
      DialectType::DuckDB);
  // Just the CTE is recorded, under its normalized name; the derived table's alias s is not.
  EXPECT_EQ(cache.cte_names, std::set<std::string>{"orders"});
}

TEST(StarGuard, StarRewriteForOneColumn) {
  struct Case {
    const char* sql;
    const char* column;
    bool changed;
  };
  // Exclude wins over replace for the same column, so a is not found. A rename answers to its new
  // name y and no longer to x. The column "A" finds a, as case does not matter in DuckDB.
  const Case cases[] = {
      {"select * exclude (a) replace (1 as a) from t", "a", false},
      {"select * replace (x + 1 as a) from t", "A", true},
      {"select t.* rename (x as y) from t", "y", true},
      {"select * rename (x as y) from t", "x", false},
      {"select * rename (x as y) from t", "y", true},
  };
  for (const auto& c : cases) {
    Expression e = parse(c.sql);
    // The rewrite edits the tree in place, so a copy is kept to show that a false answer leaves it
    // untouched.
    Expression before = e;
    EXPECT_EQ(cl::rewrite_star_for_column(e, c.column, DialectType::DuckDB), c.changed) << c.sql;
    EXPECT_EQ(e == before, !c.changed) << c.sql;
  }
  Expression renamed = parse("select * rename (x as y) from t");
  ASSERT_TRUE(cl::rewrite_star_for_column(renamed, "y", DialectType::DuckDB));
  EXPECT_EQ(renamed, parse("select x y from t"));
  Expression qualified = parse("select t.* rename (x as y) from t");
  ASSERT_TRUE(cl::rewrite_star_for_column(qualified, "y", DialectType::DuckDB));
  // The star's qualifier t is carried over to the column that replaces it.
  EXPECT_EQ(qualified, parse("select t.x y from t"));
}

TEST(StarGuard, HiddenColumnsBehindStars) {
  Expression block = parse("select id, * from t");
  auto cache = cl::build_projection_knowledge_cache(block, DialectType::DuckDB);
  // The name id is spelled out beside the star, so it is not hidden, while other could come from
  // the star. With the last argument false, the same block hides nothing.
  EXPECT_FALSE(cl::hides_column_behind_star(cache, block, "id", true));
  EXPECT_TRUE(cl::hides_column_behind_star(cache, block, "other", true));
  EXPECT_FALSE(cl::hides_column_behind_star(cache, block, "other", false));

  Expression set = parse("select a from t union all select * from u");
  auto set_cache = cl::build_projection_knowledge_cache(set, DialectType::DuckDB);
  EXPECT_FALSE(cl::hides_column_behind_star(set_cache, set, "a", true));
  Expression unnamed = parse("select 1, 2, 3 from t union all select * from u");
  // The second branch's star may line up with the unnamed second item, so the position _2 is in
  // doubt.
  EXPECT_TRUE(cl::hides_column_behind_star(set_cache, unnamed, "_2", true));
  Expression from_cte = parse("with u as (select 1 as a) select 1, 2 from t union all select * from u");
  auto cte_cache = cl::build_projection_knowledge_cache(from_cte, DialectType::DuckDB);
  // What counts is the relation under the star: t is not a CTE in this cache, so its columns stay
  // unknown. In the next check the star reads the CTE u, whose one column the cache knows, and
  // nothing is hidden.
  EXPECT_TRUE(cl::hides_column_behind_star(cte_cache, parse("select 1, 2 from u union all select * from t"), "_1", true));
  EXPECT_FALSE(cl::hides_column_behind_star(cte_cache, parse("select 1, 2 from t union all select * from u"), "_1", true));
}

// A node whose source may hide no column is told so before its column is known: for none of
// the columns a trace may stand a node for does the full check say otherwise. The same look at
// the source counts a set operation's branches.
TEST(StarGuard, SourcesThatMayHideAColumn) {
  struct Case {
    const char* sql;
    bool unresolved_kind;
    bool may_hide;
  };
  // A plain select needs both a star and an unresolved kind to be suspect. The set operations here
  // are suspect without that kind, the last one even with no star in it.
  const Case cases[] = {
      {"select id, * from t", true, true},
      {"select id, * from t", false, false},
      {"select id, x as y from t", true, false},
      {"(select id, t.* from t)", true, true},
      {"select a from t union all select * from u", false, true},
      {"select 1, 2 from t union all (select 3, 4 from u except select 5, 6 from v)", false, true},
  };
  for (const auto& c : cases) {
    Expression source = parse(c.sql);
    auto cache = cl::build_projection_knowledge_cache(source, DialectType::DuckDB);
    const cl::NodeSourceShape shape = cl::node_source_shape(source, c.unresolved_kind);
    EXPECT_EQ(shape.may_hide, c.may_hide) << c.sql;
    EXPECT_EQ(shape.set_branches, cl::set_operation_branch_count(source)) << c.sql;
    // A true answer means no more than maybe: id in the first case is not hidden. So just the
    // false answers are held against the full check.
    if (c.may_hide) continue;
    // These cover named columns, an unknown one and a position such as _1.
    for (const char* part : {"id", "y", "other", "_1", "a"}) {
      EXPECT_FALSE(cl::hides_column_behind_star(cache, source, part, c.unresolved_kind))
          << c.sql << " " << part;
    }
  }
}

TEST(StarGuard, PositionalCandidates) {
  auto c = cl::positional_candidates(parse("select a as id from t1 union all select b as key from t2"), "id",
                                     DialectType::DuckDB);
  // Stops the test before an empty result is dereferenced; the size check does the same for the
  // indexing below.
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 2u);
  EXPECT_EQ((*c)[0].second, "id");
  // The name id stands first in its branch, so the second branch answers with its own first
  // column, key.
  EXPECT_EQ((*c)[1].second, "key");
  // No candidates come back when id stands first in one branch and second in the other, when there
  // is no set operation, or when no branch names id.
  EXPECT_FALSE(cl::positional_candidates(parse("select id, x from t union select y, id from u"), "id", DialectType::DuckDB));
  EXPECT_FALSE(cl::positional_candidates(parse("select id from t"), "id", DialectType::DuckDB));
  EXPECT_FALSE(cl::positional_candidates(parse("select q from t union select r from u"), "id", DialectType::DuckDB));
}

}  // namespace
