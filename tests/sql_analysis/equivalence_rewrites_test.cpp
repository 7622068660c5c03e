// The meaning-keeping rewrites of the lineage equivalence test build the very tree the parser
// gives for the rewritten text: a rewrite that built anything else would make the corpus test
// compare two different queries.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dialect_names.h"
#include "equivalence_rewrites.h"
#include "quilm_sql/dialects/dialect.h"

namespace {

namespace qe = quilm_sql::expressions;
using quilm_sql::dialects::DialectType;
using namespace analysis_dialects;

enum class RewriteKind { Parens, Wrap, Aliases, Case, Ctes, Stars };

struct RewriteCase {
  RewriteKind rewrite;
  DialectType dialect;
  const char* sql;
  const char* rewritten;  // null: the rewrite leaves the statement as it is
};

bool apply(RewriteKind kind, qe::Expression& tree) {
  const std::set<std::string> known{"db.s.orders", "s.t", "s.u"};
  switch (kind) {
    case RewriteKind::Parens: return equivalence::parenthesize_set_branches(tree);
    case RewriteKind::Wrap: return equivalence::wrap_whole_query(tree);
    case RewriteKind::Aliases: return equivalence::rename_table_aliases(tree);
    case RewriteKind::Case: return equivalence::invert_unquoted_case(tree);
    case RewriteKind::Ctes:
      return equivalence::read_tables_through_ctes(
          tree, [&](const std::string& name) { return known.count(name) > 0; });
    case RewriteKind::Stars:
      return equivalence::spell_out_stars(
          tree, [](const std::string& name) -> std::optional<std::vector<std::string>> {
            // Columns in an order of their own, not alphabetical.
            if (name == "s.t") return std::vector<std::string>{"zeta", "alpha"};
            if (name == "db.s.orders") return std::vector<std::string>{"id", "Total Sum"};
            if (name == "s.u" || name == "u") return std::vector<std::string>{"k", "b"};
            return std::nullopt;
          });
  }
  return false;
}

qe::Expression parsed(const char* sql, DialectType dialect) {
  auto tree = quilm_sql::parse_one(sql, dialect);
  EXPECT_TRUE(tree.ok()) << sql << ": " << tree.error().to_string();
  if (!tree.ok()) return {};
  qe::Expression out = std::move(*tree);
  equivalence::clear_spans(out);
  return out;
}

// Where the debug texts of two trees part, with some of what precedes it.
std::string first_difference(const qe::Expression& got, const qe::Expression& expected) {
  std::string a = qe::debug_text(got);
  std::string b = qe::debug_text(expected);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::size_t from = i < 160 ? 0 : i - 160;
  return "  got:      ..." + a.substr(from, 320) + "\n  expected: ..." + b.substr(from, 320);
}

TEST(EquivalenceRewrites, BuildTheTreeOfTheRewrittenText) {
  const std::vector<RewriteCase> cases = {
      // Set-operation branches: each leaf query once, at any depth; a branch already in
      // parentheses and the operator's own ORDER BY / LIMIT stay.
      {RewriteKind::Parens, PG, "select a from s.t union all select a from s.u",
       "(select a from s.t) union all (select a from s.u)"},
      {RewriteKind::Parens, PG, "select a from t union select a from u intersect select a from v",
       "(select a from t) union (select a from u) intersect (select a from v)"},
      {RewriteKind::Parens, PG,
       "with c as (select a from t union all (select a from u)) "
       "select x.a from (select a from c except select a from v) as x",
       "with c as ((select a from t) union all (select a from u)) "
       "select x.a from ((select a from c) except (select a from v)) as x"},
      {RewriteKind::Parens, BQ, "select a from t union all select a from u order by a limit 3",
       "(select a from t) union all (select a from u) order by a limit 3"},
      {RewriteKind::Parens, PG, "select a from t where a in (select b from u)", nullptr},

      // The whole query in a derived table, its WITH clause inside.
      {RewriteKind::Wrap, PG, "with c as (select 1 as a) select a from c",
       "select * from (with c as (select 1 as a) select a from c) as q"},
      {RewriteKind::Wrap, SF, "select a from t union select b from u",
       "select * from (select a from t union select b from u) as q"},

      // Aliases of tables and derived tables, with the columns and stars they qualify; one
      // name used in two scopes gets one fresh name.
      {RewriteKind::Aliases, PG,
       "select o.id, c.name, d.* from s.orders as o join s.customers c on o.cid = c.id, "
       "(select 1 as y) d",
       "select a__1.id, a__2.name, a__3.* from s.orders as a__1 join s.customers a__2 "
       "on a__1.cid = a__2.id, (select 1 as y) a__3"},
      {RewriteKind::Aliases, PG,
       "with a as (select x.id from s.t x), b as (select x.id from s.u x) select a.id from a",
       "with a as (select a__1.id from s.t a__1), b as (select a__1.id from s.u a__1) "
       "select a.id from a"},
      // Names the statement also uses otherwise are kept: a CTE's, a table's read without an
      // alias, an unqualified column's.
      {RewriteKind::Aliases, PG, "with c as (select c.id from s.t as c) select c.id from c",
       nullptr},
      {RewriteKind::Aliases, PG,
       "select u.id, w.id from s.u join (select u.id from s.v as u) w on true",
       "select u.id, a__1.id from s.u join (select u.id from s.v as u) a__1 on true"},
      {RewriteKind::Aliases, PG, "select k from s.t as k", nullptr},
      {RewriteKind::Aliases, BQ,
       "select (select count(*) from unnest(x.arr) as y) as n, y.id from s.t as x, s.u as y",
       "select (select count(*) from unnest(a__1.arr) as y) as n, y.id from s.t as a__1, "
       "s.u as y"},

      // Case: unquoted names of every kind; quoted ones and string literals stay.
      {RewriteKind::Case, SF,
       "select Orders.Id as \"Mixed\", o2.x as n, 'Text' as s from db.s.Orders "
       "join db.s.o2 on Orders.Id = o2.id where Orders.Id > 1",
       "select oRDERS.iD as \"Mixed\", O2.X as N, 'Text' as S from DB.S.oRDERS "
       "join DB.S.O2 on oRDERS.iD = O2.ID where oRDERS.iD > 1"},
      {RewriteKind::Case, SF, "with c as (select a from t) select c.a from c",
       "with C as (select A from T) select C.A from C"},
      {RewriteKind::Case, SF, "select f.value from db.s.t, lateral flatten(input => t.arr) f",
       "select F.VALUE from DB.S.T, lateral flatten(INPUT => T.ARR) F"},

      // Known tables through CTEs of their own: the reading keeps its alias or takes the
      // table's name; one CTE per table; CTE references and unknown tables stay.
      {RewriteKind::Ctes, PG,
       "select o.id from db.s.orders as o join db.s.other x on o.id = x.id",
       "with t__1 as (select * from db.s.orders) "
       "select o.id from t__1 as o join db.s.other x on o.id = x.id"},
      {RewriteKind::Ctes, PG,
       "with c as (select orders.id from db.s.orders) select c.id from c join db.s.orders on true",
       "with t__1 as (select * from db.s.orders), c as (select orders.id from t__1 as orders) "
       "select c.id from c join t__1 as orders on true"},
      {RewriteKind::Ctes, PG, "select a from s.t union all select a from s.u",
       "with t__1 as (select * from s.t), t__2 as (select * from s.u) "
       "select a from t__1 as t union all select a from t__2 as u"},
      {RewriteKind::Ctes, PG, "with t as (select 1 as a) select a from t, db.s.other", nullptr},
      {RewriteKind::Ctes, SF, "select id from db.s.orders at (offset => -60)", nullptr},

      // Stars over known tables as their columns in the tables' order, qualified as the FROM
      // item is named, at any depth; a name that is no plain identifier quoted.
      {RewriteKind::Stars, PG, "select * from s.t",
       "select t.zeta, t.alpha from s.t"},
      {RewriteKind::Stars, PG, "select x.*, y.b from s.t as x join s.u y on x.zeta = y.k",
       "select x.zeta, x.alpha, y.b from s.t as x join s.u y on x.zeta = y.k"},
      {RewriteKind::Stars, PG, "select 1 as n, * from s.t x, s.u",
       "select 1 as n, x.zeta, x.alpha, u.k, u.b from s.t x, s.u"},
      {RewriteKind::Stars, PG, "select zeta, alpha from s.u union all select * from s.t",
       "select zeta, alpha from s.u union all select t.zeta, t.alpha from s.t"},
      {RewriteKind::Stars, PG, "with c as (select * from db.s.orders) select * from c",
       "with c as (select orders.id, orders.\"Total Sum\" from db.s.orders) select * from c"},
      // A bare star over any item of unknown columns, a qualified one over none known, a star
      // with EXCEPT, joins that merge columns and a CTE named like a known table stay.
      {RewriteKind::Stars, PG, "select * from s.t, s.other", nullptr},
      {RewriteKind::Stars, PG, "select d.* from s.t, (select 1 as a) d", nullptr},
      {RewriteKind::Stars, BQ, "select * except (zeta) from s.t", nullptr},
      {RewriteKind::Stars, PG, "select * from s.t join s.u using (k)", nullptr},
      {RewriteKind::Stars, PG, "select * from s.t natural join s.u", nullptr},
      {RewriteKind::Stars, PG, "with u as (select 1 as a) select * from u", nullptr},
      {RewriteKind::Stars, PG, "select * from u", "select u.k, u.b from u"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.sql);
    qe::Expression tree = parsed(c.sql, c.dialect);
    qe::Expression original = tree;
    bool changed = apply(c.rewrite, tree);
    if (!c.rewritten) {
      EXPECT_FALSE(changed);
      EXPECT_EQ(tree, original);
      continue;
    }
    EXPECT_TRUE(changed);
    qe::Expression expected = parsed(c.rewritten, c.dialect);
    EXPECT_TRUE(tree == expected) << first_difference(tree, expected);
  }
}

// The rewrites of the text: each form of a lateral function in FROM and of a path after a
// subscript written as the dialect writes it, everything else of the text kept byte for byte;
// the rewritten text parses.
TEST(EquivalenceRewrites, WriteTheTextOfEachForm) {
  using equivalence::LateralForm;
  constexpr DialectType TR = DialectType::Trino;
  constexpr LateralForm Comma = LateralForm::Comma, Cross = LateralForm::CrossJoin,
                        Left = LateralForm::LeftJoinOnTrue, TableCall = LateralForm::TableCall;
  struct LateralCase {
    LateralForm form;
    DialectType dialect;
    const char* sql;
    const char* rewritten;  // null: nothing to rewrite
  };
  const LateralCase lateral[] = {
      {Cross, PG, "select e from db.t, jsonb_array_elements(t.body) as e",
       "select e from db.t cross join lateral jsonb_array_elements(t.body) as e"},
      {Left, PG, "select e from db.t, lateral jsonb_array_elements(t.body) as e",
       "select e from db.t left join lateral jsonb_array_elements(t.body) as e on true"},
      {Comma, PG, "select e.x, e.n from db.t left join lateral json_array_elements(t.b) "
                  "with ordinality as e(x, n) on true where e.n > 1",
       "select e.x, e.n from db.t, json_array_elements(t.b) with ordinality as e(x, n) "
       "where e.n > 1"},
      {Cross, PG, "select d.k from db.t d left outer join lateral jsonb_each(d.j) e on true",
       "select d.k from db.t d cross join lateral jsonb_each(d.j) e"},
      // The first comma of its FROM clause only; a join only when no join follows it.
      {Cross, PG, "select 1 from db.t, db.u, unnest(u.arr) x", nullptr},
      {Comma, PG, "select 1 from db.t cross join lateral unnest(t.arr) x join db.u on u.k = t.k",
       nullptr},
      {Comma, PG, "select 1 from db.t join db.u on u.k = t.k cross join lateral unnest(t.arr) x",
       "select 1 from db.t join db.u on u.k = t.k, unnest(t.arr) x"},
      // A lateral subquery, a select list's comma, a join on a condition: nothing to rewrite.
      {Cross, PG, "select a, unnest(b) as c from db.t", nullptr},
      {Comma, PG, "select 1 from db.t cross join lateral (select t.a) s", nullptr},
      {Comma, PG, "select 1 from db.t left join lateral unnest(t.arr) x on x = t.a", nullptr},
      {Cross, PG, "with c as (select x from db.t, unnest(t.arr) as x) select x from c",
       "with c as (select x from db.t cross join lateral unnest(t.arr) as x) select x from c"},
      {Left, DD, "select u from db.t, unnest(t.arr) as u",
       "select u from db.t left join lateral unnest(t.arr) as u on true"},
      {Comma, SF, "select f.value from db.t cross join lateral flatten(input => t.items) f",
       "select f.value from db.t, lateral flatten(input => t.items) f"},
      {TableCall, SF, "select f.value from db.t, lateral flatten(input => t.items) f",
       "select f.value from db.t, table(flatten(input => t.items)) f"},
      {Cross, SF, "select f.value from db.t, table(flatten(input => t.items)) as f",
       "select f.value from db.t cross join lateral flatten(input => t.items) as f"},
      {Comma, SF, "select s.value from db.t, table(split_to_table(t.tags, ',')) s",
       "select s.value from db.t, lateral split_to_table(t.tags, ',') s"},
      {Left, SF, "select f.value from db.t, lateral flatten(input => t.items) f", nullptr},
      {Cross, BQ, "select e, o from db.t, unnest(t.arr) as e with offset as o",
       "select e, o from db.t cross join unnest(t.arr) as e with offset as o"},
      {Left, BQ, "select e from db.t cross join unnest(t.arr) as e",
       "select e from db.t left join unnest(t.arr) as e on true"},
      {Comma, BQ, "select e from db.t cross join db.u", nullptr},
      {Comma, TR, "select e from db.t cross join unnest(t.arr) as u(e)",
       "select e from db.t, unnest(t.arr) as u(e)"},
      {Cross, RS, "select 1 from db.t, unnest(t.arr) x", nullptr},
  };
  for (const LateralCase& c : lateral) {
    SCOPED_TRACE(c.sql);
    auto got = equivalence::write_lateral_functions(c.sql, c.dialect, c.form);
    EXPECT_EQ(got.value_or("(nothing)"), c.rewritten ? c.rewritten : "(nothing)");
    if (got) {
      EXPECT_TRUE(quilm_sql::parse_one(*got, c.dialect).ok()) << *got;
    }
  }

  struct PathCase {
    bool as_brackets;
    DialectType dialect;
    const char* sql;
    const char* rewritten;
  };
  const PathCase paths[] = {
      {true, SF, "select arr[0]:k::string as v from db.raw.t",
       "select arr[0]['k']::string as v from db.raw.t"},
      {true, SF, "select e.arr [0] :k.\"Inner\":z, obj:list[1]:k from db.raw.t e",
       "select e.arr [0] ['k']['Inner']['z'], obj:list[1]['k'] from db.raw.t e"},
      {true, DB, "select coalesce(e.arr[0]:k, e.b) as v from db.raw.t e",
       "select coalesce(e.arr[0]['k'], e.b) as v from db.raw.t e"},
      {true, SF, "select obj:k, arr[1:2], m['x']:y from db.raw.t", nullptr},
      {true, PG, "select arr[0]:k from db.raw.t", nullptr},
      {false, SF, "select arr[0]['k']::string as v, arr[1]['Two Words'] from db.raw.t",
       "select arr[0]:k::string as v, arr[1]:\"Two Words\" from db.raw.t"},
      {false, DB, "select arr[0]['k'] from db.raw.t", "select arr[0]:k from db.raw.t"},
      {false, SF, "select m['k'], arr[0][1] from db.raw.t", nullptr},
  };
  for (const PathCase& c : paths) {
    SCOPED_TRACE(c.sql);
    auto got = equivalence::write_subscript_paths(c.sql, c.dialect, c.as_brackets);
    EXPECT_EQ(got.value_or("(nothing)"), c.rewritten ? c.rewritten : "(nothing)");
  }
}

}  // namespace
