// The sources one column ends at, over the shapes of real models that used to end at a CTE, a
// derived table or an alias of the query itself: each case is pinned to the leaves of its tree
// as `debug trace-column` prints them (source_name|source_kind|column), traced without a schema
// unless the case gives one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialect_names.h"
#include "lineage_schema_text.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/dialects/dialect.h"

namespace {

namespace lineage = quilm_sql::lineage;
using quilm_sql::dialects::DialectType;
using namespace analysis_dialects;

struct LeavesCase {
  DialectType dialect;
  const char* sql;
  const char* column;
  const char* leaves;  // "name|kind|column; ...", or the error text after "error: "
  const char* schema = nullptr;  // "s.t:a,b;u:c", traced with that schema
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

void run_cases(const std::vector<LeavesCase>& cases) {
  for (const LeavesCase& c : cases) {
    SCOPED_TRACE(std::string(quilm_sql::dialects::dialect_name(c.dialect)) + ": " +
                 std::string(c.sql).substr(0, 300) + (c.schema ? std::string(" with ") + c.schema : ""));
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
    // `debug trace-column` and `column upstream` spell the stars out before the trace does it
    // again: a second expansion must change nothing.
    quilm_sql::expressions::Expression expanded = *tree;
    lineage::expand_cte_stars(expanded, schema ? &*schema : nullptr, c.dialect);
    EXPECT_EQ(trace(expanded), c.leaves) << "after the stars were expanded once";
  }
}

constexpr DialectType kEveryDialect[] = {PG, RS, BQ, SF, DD, DB, SP};

// Quoting decides how a name compares, never whether a column passes through a star.
TEST(LineageLeaves, QuotedRelationsPassColumnsThroughStars) {
  run_cases({
      {PG, R"(with base as (select * from "db"."s"."t") select id as x from base)", "x",
       "db.s.t|table|id"},
      {PG, R"(with base as (select * from db.s.t) select id as x from base)", "x",
       "db.s.t|table|id"},
      {RS, R"(with base as (select * from "db"."s"."t") select id as x from base)", "x",
       "db.s.t|table|id"},
      {SF, R"(with base as (select * from "DB"."S"."T") select id as x from base)", "x",
       "DB.S.T|table|id"},
      {DD, R"(with base as (select * from "db"."s"."t") select id as x from base)", "x",
       "db.s.t|table|id"},
      {BQ, "with base as (select * from `p`.`d`.`t`) select id as x from base", "x",
       "p.d.t|table|id"},
      {BQ, "with base as (select * from `p.d.t`) select id as x from base", "x",
       "p.d.t|table|id"},
      {DB, "with base as (select * from `c`.`s`.`t`) select id as x from base", "x",
       "c.s.t|table|id"},
      {PG, R"(select id as x from (select * from "t") b)", "x", "t|table|id"},
      {SF, R"(select id as x from (select * from "s"."T") b)", "x", "s.T|table|id"},
      {PG, R"(with "Base" as (select * from "t") select id as x from "Base")", "x", "t|table|id"},
  });
}

// A CTE is read only by an unqualified name, and only where it is in scope.
TEST(LineageLeaves, QualifiedNamesAreNeverCtes) {
  run_cases({
      {PG, "with stg as (select c from db.core.mc), mc as (select c from stg) select c as x from mc",
       "x", "db.core.mc|table|c"},
      {PG, "with mc as (select c from db.raw.t), a as (select c from db.core.mc) select c as x from a",
       "x", "db.core.mc|table|c"},
      {SF, "with mc as (select c from raw.t), a as (select c from core.mc) select c as x from a",
       "x", "core.mc|table|c"},
      {BQ, "with mc as (select c from raw.t), a as (select a.c from core.mc as a) select c as x from a",
       "x", "core.mc|table|c"},
      // A CTE defined later is not in scope of an earlier one: that name is a table.
      {DD, "with a as (select c from mc), mc as (select c from db.raw.t) select c as x from a", "x",
       "mc|table|c"},
  });
}

// An alias names the FROM item it stands after and hides the CTE of that name.
TEST(LineageLeaves, AliasesHideCtesOfTheirName) {
  run_cases({
      {PG, "with agg as (select id, v as v1 from db.raw.t), u as (select id, v1 as vs from agg) "
           "select vs as x from u as agg",
       "x", "db.raw.t|table|v"},
      {SF, "with agg as (select id, v as v1 from db.raw.t), u as (select id, v1 as vs from agg) "
           "select agg.vs as x from u as agg",
       "x", "db.raw.t|table|v"},
      {DD, "with agg as (select 1 as vs) select agg.vs as x from (select v as vs from db.s.t) agg",
       "x", "db.s.t|table|v"},
      {RS, "with agg as (select 1 as vs) select agg.vs as x from db.s.t as agg", "x",
       "db.s.t|table|vs"},
      // A qualifier names its FROM item in any letter case.
      {DD, "select EV.a as x from db.s.t ev", "x", "db.s.t|table|a"},
      {DD, "with c as (select a from db.s.t) select C.a as x from c", "x", "db.s.t|table|a"},
  });
}

// A value that reads no column has no table, inside a CTE or derived table as at the top.
TEST(LineageLeaves, ColumnFreeValuesAreLiterals) {
  const char* cte =
      "with l as (select s, count(*) as n, current_date as d, cast('2024' as int) as y, null as z "
      "from db.s.t group by s) ";
  run_cases({
      {PG, (std::string(cte) + "select n as x from l").c_str(), "x", "|cte|n"},
      {PG, (std::string(cte) + "select d as x from l").c_str(), "x", "|cte|d"},
      {PG, (std::string(cte) + "select y as x from l").c_str(), "x", "|cte|y"},
      {PG, (std::string(cte) + "select z as x from l").c_str(), "x", "|cte|z"},
      {PG, (std::string(cte) + "select s as x from l").c_str(), "x", "db.s.t|table|s"},
      {PG, "select count(*) as x from db.s.t", "x", "|root|x"},
      {SF, "select n as x from (select count(*) as n from db.s.t) q", "x", "|derived_table|n"},
      {BQ, "with a as (select 'web' as channel), b as (select channel from a) select channel from b",
       "channel", "|cte|channel"},
      // A column the CTE or derived table does not have is an error, not a literal nor a leaf
      // named after the CTE.
      {DD, "with l as (select 1 as n) select l.m as x from l", "x",
       "error: Cannot resolve column 'm': not found"},
      {PG, "select d.m as x from (select a from db.s.t) d", "x",
       "error: Cannot resolve column 'm': not found"},
      // A table function of literals gives values of no table; of columns, those columns.
      {DD, "select i.generate_series as x from generate_series(1, 10000) as i", "x",
       "|unknown|generate_series"},
      {PG, "select e.v as x from db.s.t, jsonb_array_elements(t.tags) as e(v)", "x",
       "db.s.t|table|tags"},
      // A VALUES CTE has no select list to look in: its leaf stays.
      {PG, "with c as (values (1, 2)) select c.a as x from c", "x", "c|cte|a"},
  });
}

// A column list after a derived table's or CTE's name renames its columns by position.
TEST(LineageLeaves, ColumnAliasListsRenameByPosition) {
  run_cases({
      {PG, "select p as x from (select a, b from db.s.t) as d(p, q)", "x", "db.s.t|table|a"},
      {PG, "select d.q as x from (select a, b from db.s.t) as d(p, q)", "x", "db.s.t|table|b"},
      {PG, "with c(p, q) as (select a, b from db.s.t) select p as x from c", "x", "db.s.t|table|a"},
      {SF, "with c(p, q) as (select a, b from db.s.t) select c.q as x from c", "x",
       "db.s.t|table|b"},
      {DD, "with c(p) as (select a from db.s.t1 union all select b from db.s.t2) select p as x from c",
       "x", "db.s.t1|table|a; db.s.t2|table|b"},
      {PG, "select u.value as x from db.s.t, lateral (values ('x', a), ('y', b)) as u(kind, value)",
       "x", "db.s.t|table|a; db.s.t|table|b"},
      {PG, "select u.kind as x from db.s.t, lateral (values ('x', a), ('y', b)) as u(kind, value)",
       "x", "|derived_table|kind"},
      {DD, "select v.b as x from (values (1, 2)) as v(a, b)", "x", "|derived_table|b"},
  });
}

// A star over a derived set operation passes each branch's columns through by name.
TEST(LineageLeaves, StarsOverDerivedSetOperations) {
  run_cases({
      {PG, "with a as (select e from db.s.t1), b as (select e from db.s.t2) "
           "select p.e as x from (select * from a union all select * from b) p",
       "x", "db.s.t1|table|e; db.s.t2|table|e"},
      {SF, "select p.e as x from (select * from db.s.t1 union all select * from db.s.t2) p", "x",
       "db.s.t1|table|e; db.s.t2|table|e"},
      {BQ, "with a as (select e from d.t1), b as (select e from d.t2) "
           "select e as x from (select * from a union distinct select * from b) u",
       "x", "d.t1|table|e; d.t2|table|e"},
  });
}

// With several sources, an unqualified column is that of the one source that can hold it.
TEST(LineageLeaves, UnqualifiedColumnsOfTheOneSourceThatHoldsThem) {
  run_cases({
      {PG, "with c as (select id, tags from db.s.t) select id as x from c "
           "left join lateral json_array_elements(tags) as e on true",
       "x", "db.s.t|table|id"},
      {PG, "with x as (select a, b from t1), y as (select a, c from t2) "
           "select b from x join y on x.a = y.a",
       "b", "t1|table|b"},
      {DD, "with x as (select a, b from t1), y as (select a, c from t2) "
           "select c from x join y on x.a = y.a",
       "c", "t2|table|c"},
      {SF, "select b from (select a, b from t1) x join (select a, c from t2) y on x.a = y.a", "b",
       "t1|table|b"},
      // Both hold it: no guess, the column is ambiguous.
      {PG, "with x as (select a, b from t1), y as (select a, c from t2) "
           "select a from x join y on x.a = y.a",
       "a", "error: Invalid input: Ambiguous column: a appears in multiple sources: x, y"},
      // One source is known to hold it: a source of unknown columns beside it cannot hold it
      // too, or the database would refuse the reference as ambiguous.
      {PG, "with x as (select a, b from t1) select b from x join t2 on x.a = t2.a", "b",
       "t1|table|b"},
  });
}

// `schema.f(x)` calls a function of a schema; only DuckDB calls functions on a value that way, so
// only there is the name before the dot a column.
TEST(LineageLeaves, SchemaQualifiedCallsReadNoColumnOfTheirSchema) {
  run_cases({
      {SF, "select silver.js_hex_to_int(t.gas) as g from db.s.t", "g", "db.s.t|table|gas"},
      {SF, "select gas_price * silver.js_hex_to_int(gas_used) as fee from db.s.t", "fee",
       "db.s.t|table|gas_used; db.s.t|table|gas_price"},
      {SF, R"(select "silver".js_hex_to_int(t.gas) as g from db.s.t)", "g", "db.s.t|table|gas"},
      {PG, "select util.clean(name) as n from s.t", "n", "s.t|table|name"},
      {DB, "select fns.parse(raw) as p from c.s.t", "p", "c.s.t|table|raw"},
      {RS, "with b as (select id, v from s.t) select f_util.to_num(v) as n from b", "n",
       "s.t|table|v"},
      // A FILTER after the call, or after WITHIN GROUP, reads its condition's columns too.
      {PG, "select s.agg(x) filter (where y > 1) as r from s.t", "r",
       "s.t|table|y; s.t|table|x"},
      {PG, "select percentile_cont(0.5) within group (order by x) filter (where y > 1) as r "
           "from s.t",
       "r", "s.t|table|y; s.t|table|x"},
      // DuckDB's calls on a value.
      {DD, "select name.lower() as n from s.t", "n", "s.t|table|name"},
      {DD, "select silver.js_hex_to_int(t.gas) as g from db.s.t", "g",
       "db.s.t|table|gas; db.s.t|table|silver"},
  });
}

// Snowflake reads the columns of an unaliased `LATERAL FLATTEN(...)` unqualified (`VALUE`,
// `INDEX`); they come from the flattened input, and the other FROM item keeps its own columns.
TEST(LineageLeaves, UnaliasedFlattenColumns) {
  run_cases({
      {SF, "with r as (select id, tx:logs as full_logs from db.s.t) "
           "select VALUE:a::string as v, id from r, lateral flatten(input => full_logs)",
       "v", "db.s.t|table|tx"},
      {SF, "with r as (select id, tx:logs as full_logs from db.s.t) "
           "select VALUE:a::string as v, id from r, lateral flatten(input => full_logs)",
       "id", "db.s.t|table|id"},
      {SF, "select index as i from db.s.t, lateral flatten(input => t.arr)", "i",
       "db.s.t|table|arr"},
      // TABLE(FLATTEN(...)) with an alias has the same six columns; a column outside them is
      // the other item's, even when that item's columns are unknown.
      {SF, "select value as v from db.s.t txs, table(flatten(input => txs.arr)) f", "v",
       "db.s.t|table|arr"},
      {SF, "select id as v from db.s.t txs, table(flatten(input => txs.arr)) f", "v",
       "db.s.t|table|id"},
      {SF, "select id as v from db.s.t txs, lateral flatten(input => txs.arr) f", "v",
       "db.s.t|table|id"},
  });
}

// Parentheses around a set operation's branches change nothing: each branch still reads its own
// FROM items, however deep the parentheses, under a CTE, and with the branch's own ORDER BY and
// LIMIT.
TEST(LineageLeaves, ParenthesisedSetOperationBranches) {
  const char* shapes[] = {
      "(select a as x from s.t) union all (select a as x from s.u)",
      "((select a as x from s.t)) union all ((select a as x from s.u))",
      "(select t.a as x from s.t as t) union all (select u.a as x from s.u u)",
      "with c as ((select a as x from s.t) union all (select a as x from s.u)) select x from c",
      "with c as ((select a as x from s.t) union all (select a as x from s.u)) "
      "select c.x from c join s.v on c.x = s.v.x",
      "(select a as x from s.t order by a limit 5) union all (select a as x from s.u)",
      "select x from ((select a as x from s.t) union all (select a as x from s.u)) q",
  };
  std::vector<LeavesCase> cases;
  for (DialectType d : kEveryDialect)
    for (const char* sql : shapes) cases.push_back({d, sql, "x", "s.t|table|a; s.u|table|a"});
  cases.push_back({PG,
                   "(select a as x from s.t) union all (select b from s.u) "
                   "union all (select t.c from s.v t join s.w w on t.k = w.k)",
                   "x", "s.t|table|a; s.u|table|b; s.v|table|c"});
  run_cases(cases);
}

// A derived set operation without an alias reads like one with an alias.
TEST(LineageLeaves, UnaliasedDerivedTables) {
  std::vector<LeavesCase> cases;
  for (DialectType d : {BQ, DD, SF, SP, DB, PG}) {
    cases.push_back({d, "select x from (select a as x from s.t union all select a as x from s.u)",
                     "x", "s.t|table|a; s.u|table|a"});
    cases.push_back({d, "select x from (select a as x from s.t)", "x", "s.t|table|a"});
  }
  cases.push_back({PG, "select x from (select a as x from s.t union all select a as x from s.u)",
                   "x", "s.t|table|a; s.u|table|a", "s.t:a;s.u:a"});
  cases.push_back({DD, "select x + 1 as x from (select a as x from s.t union all select b from s.u)",
                   "x", "s.t|table|a; s.u|table|b", "s.t:a;s.u:b"});
  // Several of them in one FROM: each is a source of its own, none hides another.
  for (DialectType d : {BQ, DD, SF, PG}) {
    const char* two = "select x, y from (select a as x from s.t), (select b as y from s.u)";
    const char* joined =
        "select x, y from (select a as x from s.t) cross join (select b as y from s.u) "
        "cross join (select c as z from s.v)";
    for (const char* schema : {static_cast<const char*>(nullptr), "s.t:a;s.u:b;s.v:c"}) {
      cases.push_back({d, two, "x", "s.t|table|a", schema});
      cases.push_back({d, two, "y", "s.u|table|b", schema});
      cases.push_back({d, joined, "x", "s.t|table|a", schema});
      cases.push_back({d, joined, "y", "s.u|table|b", schema});
    }
  }
  cases.push_back({PG,
                   "select z from (select a as x from s.t) join (select b as y from s.u) on x = y, "
                   "(select c as z from s.v)",
                   "z", "s.v|table|c"});
  // A star over it passes its columns through, with a schema or without.
  for (const char* schema : {static_cast<const char*>(nullptr), "s.t:a;s.u:a"}) {
    cases.push_back({PG, "select * from (select a as x from s.t)", "x", "s.t|table|a", schema});
    cases.push_back({DD, "select * from ((select * from s.t) union all (select * from s.u))", "a",
                     "s.t|table|a; s.u|table|a", schema});
  }
  run_cases(cases);
}

std::string union_chain(int branches) {
  std::string sql;
  for (int i = 0; i < branches; ++i) {
    if (i > 0) sql += " union all ";
    sql += "select id, 'c" + std::to_string(i) + "' as k from db.s.t" + std::to_string(i);
  }
  return sql;
}

std::string chain_leaves(int branches, const char* column) {
  std::string out;
  for (int i = 0; i < branches; ++i) {
    if (i > 0) out += "; ";
    out += "db.s.t" + std::to_string(i) + "|table|" + column;
  }
  return out;
}

// The branches of one UNION ALL chain are siblings: tracing them costs one level, so chains
// longer than the depth limit trace completely, at the top, in a CTE and in a derived table.
TEST(LineageLeaves, LongUnionChainsAreOneLevel) {
  for (int n : {65, 200}) {
    const std::string chain = union_chain(n);
    const std::string in_cte = "with d as (" + chain + ") select d.id from d";
    const std::string derived = "select q.id from (" + chain + ") q";
    const std::string ids = chain_leaves(n, "id");
    std::string literals;
    for (int i = 0; i < n; ++i) literals += std::string(i ? "; " : "") + "|root|k";
    run_cases({
        {PG, chain.c_str(), "id", ids.c_str()},
        {PG, in_cte.c_str(), "id", ids.c_str()},
        {SF, in_cte.c_str(), "id", ids.c_str()},
        {BQ, derived.c_str(), "id", ids.c_str()},
        {DD, chain.c_str(), "k", literals.c_str()},
    });
  }
  // Past a few hundred branches the chain is read as a balanced tree of links; its branches are
  // still the direct children of one set-operation node.
  const std::string long_chain = union_chain(300);
  auto tree = quilm_sql::parse_one(long_chain, PG);
  ASSERT_TRUE(tree.ok());
  auto traced = lineage::lineage("id", *tree, PG);
  ASSERT_TRUE(traced.ok());
  EXPECT_EQ(traced->downstream.size(), 300u);
  for (const lineage::LineageNode& branch : traced->downstream)
    EXPECT_EQ(branch.downstream.size(), 1u);
  // Under another operator the chain still counts once.
  const std::string mixed = "select id from db.s.a intersect (" + union_chain(80) + ")";
  run_cases({{PG, mixed.c_str(), "id", ("db.s.a|table|id; " + chain_leaves(80, "id")).c_str()}});
}

// Where the depth limit stops a trace, the column has no answer: a tree cut short would name
// the CTE or derived table where it stopped as if that were the source.
TEST(LineageLeaves, TracesStoppedByTheDepthLimitFail) {
  auto cte_chain = [](int n) {
    std::string sql = "with c0 as (select id from db.s.t)";
    for (int i = 1; i < n; ++i)
      sql += ", c" + std::to_string(i) + " as (select id from c" + std::to_string(i - 1) + ")";
    return sql + " select id from c" + std::to_string(n - 1);
  };
  const std::string within = cte_chain(60);
  const std::string beyond = cte_chain(70);
  const std::string beyond_union = "select id from db.s.u union all (" + beyond + ")";
  const char* stopped =
      "error: Internal error: lineage recursion depth exceeded (>64) — possible circular CTE "
      "reference for scope 'id'";
  run_cases({
      {PG, within.c_str(), "id", "db.s.t|table|id"},
      {PG, beyond.c_str(), "id", stopped},
      {SF, beyond.c_str(), "id", stopped},
      {PG, beyond_union.c_str(), "id", stopped},
  });
}

// A derived table joined with JOIN is read through its own SELECT, also when the schema knows
// the outer tables but not what the derived table reads, and when it reads a CTE.
TEST(LineageLeaves, JoinedDerivedTablesWithASchema) {
  std::vector<LeavesCase> cases;
  for (DialectType d : {PG, SF, BQ, DD, RS, DB}) {
    for (const char* schema : {"s.u:g", "s.t:id,g;s.u:g"}) {
      cases.push_back({d, "select b.id as x from s.u a join (select id, g from s.t) b on a.g = b.g",
                       "x", "s.t|table|id", schema});
      cases.push_back({d, "select b.id as x from s.u a left join (select id, g from s.t) b using (g)",
                       "x", "s.t|table|id", schema});
      cases.push_back({d, "with c as (select id, g from s.t) "
                          "select b.id as x from s.u a join (select id, g from c) b on a.g = b.g",
                       "x", "s.t|table|id", schema});
    }
  }
  cases.push_back({PG, "select b.id as x from s.u a join lateral (select id, g from s.t) b on true",
                   "x", "s.t|table|id", "s.u:g"});
  cases.push_back({PG, "select b.id as x from s.u a "
                       "join lateral (select t.id from s.t t where t.g = a.g) b on true",
                   "x", "s.t|table|id", "s.u:g"});
  cases.push_back({SF, "select id as x from s.u a join (select id, g from s.t) b on a.g = b.g", "x",
                   "s.t|table|id", "s.u:g"});
  cases.push_back({PG, "select b.id as x from s.u a join (select * from s.t) b on a.g = b.g", "x",
                   "s.t|table|id", "s.t:id,g;s.u:g"});
  run_cases(cases);
}

// UNPIVOT over a CTE or a derived table follows its columns into what that reads: the value
// and the name column come from the IN-list columns, every other column passes through.
TEST(LineageLeaves, UnpivotOverCtesAndDerivedTables) {
  const char* over_cte =
      "with sums as (select k, a, b from db.s.t) select k, v, f from sums unpivot(v for f in (a, b))";
  const char* over_derived =
      "select k, v, f from (select k, a, b from db.s.t) unpivot(v for f in (a, b)) as u";
  const char* aliased =
      "with sums as (select k, a, b from db.s.t) select u.k, u.v from sums unpivot(v for f in (a, b)) u";
  std::vector<LeavesCase> cases;
  for (const char* sql : {over_cte, over_derived, aliased}) {
    cases.push_back({SF, sql, "v", "db.s.t|table|a; db.s.t|table|b"});
    cases.push_back({SF, sql, "k", "db.s.t|table|k"});
  }
  cases.push_back({SF, over_cte, "f", "db.s.t|table|a; db.s.t|table|b"});
  cases.push_back({SF, over_derived, "f", "db.s.t|table|a; db.s.t|table|b"});
  cases.push_back({SF, over_cte, "V", "db.s.t|table|a; db.s.t|table|b", "db.s.t:k,a,b"});
  cases.push_back({DD, over_cte, "v", "db.s.t|table|a; db.s.t|table|b"});
  cases.push_back({DB, over_cte, "v", "db.s.t|table|a; db.s.t|table|b"});
  cases.push_back({SF, "select u.k from db.s.t unpivot(v for f in (a, b)) as u", "k",
                   "db.s.t|table|k"});
  cases.push_back({SF, "with sums as (select k, a, b from db.s.t) select m from sums "
                       "unpivot(v for f in (a, b))",
                   "m", "error: Cannot resolve column 'm': not found"});
  run_cases(cases);
}

// A column of a LATERAL VALUES list whose values are all literals is a literal: no table, and
// the leaf is the value rather than a column of the list's alias.
TEST(LineageLeaves, LiteralColumnsOfLateralValues) {
  const char* sql =
      "with sums as (select k, a, b from db.s.t) select u.fieldtype, u.value from sums "
      "cross join lateral (values ('a', a), ('b', b)) as u (fieldtype, value)";
  run_cases({
      {PG, sql, "fieldtype", "|derived_table|fieldtype"},
      {PG, sql, "value", "db.s.t|table|a; db.s.t|table|b"},
      {PG, "select u.kind as x from db.s.t, lateral (values ('x', a), ('y', 1)) as u(kind, value)",
       "x", "|derived_table|kind"},
      {PG, "select u.value as x from db.s.t, lateral (values ('x', a), ('y', 1)) as u(kind, value)",
       "x", "db.s.t|table|a"},
  });
  auto tree = quilm_sql::parse_one(sql, PG);
  ASSERT_TRUE(tree.ok());
  auto r = lineage::lineage("fieldtype", *tree, PG);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->downstream.size(), 1u);
  const lineage::LineageNode& leaf = r->downstream.front();
  EXPECT_EQ(leaf.name, "fieldtype");
  EXPECT_TRUE(leaf.expression.is(quilm_sql::expressions::Kind::Literal));
}

// A call's name of any number of parts names a function; none of its parts is a column.
TEST(LineageLeaves, QualifiedFunctionNamesOfAnyLength) {
  std::vector<LeavesCase> cases;
  for (DialectType d : {PG, RS, BQ, SF, DB}) {
    cases.push_back({d, "select db.public.f(a) as x from db.s.t", "x", "db.s.t|table|a"});
    cases.push_back({d, "select c.db.public.f(t.a, 1) as x from db.s.t", "x", "db.s.t|table|a"});
  }
  cases.push_back({SF, "select r.x from db.s.t as s, "
                       "table(db.public.smooth(s.a, s.b) over (partition by s.k order by s.ts)) as r",
                   "x", "db.s.t|table|ts; db.s.t|table|k; db.s.t|table|b; db.s.t|table|a"});
  cases.push_back({SF, "with b as (select a from db.s.t) select db.public.f(a) as x from b", "x",
                   "db.s.t|table|a", "db.s.t:a"});
  // Also where the call is itself the value of a field access.
  cases.push_back({BQ, "select p.d.f(a).field as x from db.s.t", "x", "db.s.t|table|a"});
  run_cases(cases);
}

}  // namespace

// The stars over the CTEs of a WITH are spelled out wherever that WITH stands: at the top, in a
// derived table, in a CTE body or in a subquery, as `column upstream` reads the same SQL.
TEST(LineageLeaves, StarsOverCtesOfNestedWiths) {
  std::vector<LeavesCase> cases;
  const char* wrapped =
      "select * from (with a as (select x from s.t), b as (select * from a union all select x "
      "from s.u) select * from b) as q";
  for (DialectType d : kEveryDialect) {
    cases.push_back({d, wrapped, "x", "s.t|table|x; s.u|table|x"});
    cases.push_back({d, wrapped, "x", "s.t|table|x; s.u|table|x", "s.t:x;s.u:x"});
  }
  cases.push_back({PG,
                   "with o as (select * from (with a as (select x from s.t) select * from a) d) "
                   "select x from o",
                   "x", "s.t|table|x"});
  cases.push_back({PG,
                   "select q.x from s.u u join (with a as (select x, k from s.t) select * from a) "
                   "q on q.k = u.k",
                   "x", "s.t|table|x"});
  cases.push_back({PG,
                   "select x from s.v where x in (with a as (select x from s.t) select * from a)",
                   "x", "s.v|table|x"});
  cases.push_back({PG,
                   "select (with a as (select max(x) as m from s.t) select * from a) as y from s.v",
                   "y", "s.t|table|x"});
  // An inner WITH sees the CTEs of the WITH around it, and hides those of its own names.
  cases.push_back({PG,
                   "with o as (select x from s.t) select * from (with a as (select * from o) "
                   "select * from a) q",
                   "x", "s.t|table|x"});
  cases.push_back({PG,
                   "with a as (select x from s.t) select * from (with a as (select y as x from "
                   "s.u) select * from a) q",
                   "x", "s.u|table|y"});
  cases.push_back({SF,
                   "select * from (with a as (select x from s.t) select * from a) q union all "
                   "select * from (with b as (select z as x from s.u) select * from b) r",
                   "x", "s.t|table|x; s.u|table|z"});
  run_cases(cases);
}

// A star over a source whose columns are known only in part reads through that source's own
// star once; its named columns are not written beside it, so expanding again adds nothing.
TEST(LineageLeaves, StarsOverPartlyKnownSources) {
  const char* through_cte = "with j as (select s.*, 1 as x from s), b as (select * from j) select x from b";
  const char* star_at_top = "with j as (select s.*, 1 as x from s), b as (select * from j) select * from b";
  const char* derived = "select * from (with j as (select s.*, 1 as x from s) select * from j) b";
  // With a second source whose columns are known, the star reads each source on its own.
  const char* joined =
      "with j as (select s.*, 1 as x from s) select * from j, (select p from s.u) k";
  std::vector<LeavesCase> cases;
  for (const char* schema : {static_cast<const char*>(nullptr), "o:y", "s:y"}) {
    cases.push_back({PG, through_cte, "x", "|cte|x", schema});
    cases.push_back({PG, star_at_top, "x", "|cte|x", schema});
    cases.push_back({PG, derived, "x", "|cte|x", schema});
  }
  cases.push_back({PG, joined, "x", "|cte|x"});
  cases.push_back({PG, joined, "p", "s.u|table|p"});
  cases.push_back({PG, star_at_top, "y", "s|table|y"});
  cases.push_back({PG, star_at_top, "y", "s|table|y", "s:y"});
  // EXCEPT cannot be carried over to the source's own star: the star stays as written.
  cases.push_back({BQ,
                   "with j as (select s.*, 1 as x, 2 as z from s), b as (select * except (z) from "
                   "j) select x from b",
                   "x", "|cte|x"});
  run_cases(cases);
}

// A column may be named by the whole path of its table, schema.table.column or
// catalog.schema.table.column, where the table is written with that path and no alias.
TEST(LineageLeaves, ColumnsNamedByTheirTablePath) {
  const char* schema = "db.raw.t:a,b,k;db.raw.u:c,k";
  run_cases({
      {PG, R"(select "db"."raw"."t".a as a from "db"."raw"."t")", "a", "db.raw.t|table|a"},
      {PG, R"(select "db"."raw"."t".a as a from "db"."raw"."t")", "a", "db.raw.t|table|a", schema},
      {SF, R"(select "db"."raw"."t".a as a from "db"."raw"."t")", "a", "db.raw.t|table|a"},
      {RS, R"(select "db"."raw"."t".a as a from "db"."raw"."t")", "a", "db.raw.t|table|a"},
      {RS, R"(select "db"."raw"."t".a as a from "db"."raw"."t")", "a", "db.raw.t|table|a", schema},
      {PG, "select raw.t.b as x from db.raw.t join db.raw.u on db.raw.t.k = u.k", "x",
       "db.raw.t|table|b", schema},
      {SF, "select DB.RAW.T.A as x, u.c from db.raw.t join db.raw.u u on t.k = u.k", "x",
       "db.raw.t|table|A", schema},
      {PG, "select db.raw.t.b from db.raw.t", "b", "db.raw.t|table|b"},
      {DD, "select db.raw.t.a as x from db.raw.t", "x", "db.raw.t|table|a"},
      {DB, "select c.s.t.a as x from c.s.t", "x", "c.s.t|table|a"},
      {DialectType::TSQL, "select [db].[raw].[t].[a] as x from [db].[raw].[t]", "x",
       "db.raw.t|table|a", schema},
      // A field of such a column reads the column.
      {PG, "select (raw.t.a).f as x from raw.t", "x", "raw.t|table|a"},
      {PG, "select raw.t.a.f as x from raw.t", "x", "raw.t|table|a"},
      // A path led by the name of a FROM item or a CTE reads that item's columns and fields.
      {PG, "with raw as (select t from db.s.v) select raw.t.a as x from raw, db.raw.t", "x",
       "db.s.v|table|t"},
      {BQ, "select t.s.f as x from ds.t", "x", "ds.t|table|s"},
  });
}

// T-SQL's `name = value` item names its value like `value AS name`.
TEST(LineageLeaves, TsqlEqualsItems) {
  const char* sql =
      "select a, b_name = b.nm, [Total] = a.v + b.w from db.raw.t a "
      "left join db.raw.u b on a.k = b.k";
  const char* schema = "db.raw.t:a,k,v;db.raw.u:k,nm,w";
  for (DialectType d : {DialectType::TSQL, DialectType::Fabric}) {
    run_cases({
        {d, sql, "b_name", "db.raw.u|table|nm"},
        {d, sql, "b_name", "db.raw.u|table|nm", schema},
        {d, sql, "Total", "db.raw.u|table|w; db.raw.t|table|v", schema},
        {d, "with c as (select k, label = upper(nm) from db.raw.u) select label from c", "label",
         "db.raw.u|table|nm"},
    });
  }
}

// A comment beside a select item wraps it, which renames nothing: the item is found by its name
// in the top query and in a CTE, traced with the schema (through qualification) and without.
TEST(LineageLeaves, CommentedItemsKeepTheirNames) {
  std::vector<LeavesCase> cases;
  for (DialectType d : kEveryDialect) {
    for (const char* schema : {static_cast<const char*>(nullptr), "db.raw.t:a,b,c"}) {
      cases.push_back(
          {d, "select a,\n-- note\nb, c from db.raw.t", "b", "db.raw.t|table|b", schema});
      cases.push_back(
          {d, "select a, b /* after */ from db.raw.t", "b", "db.raw.t|table|b", schema});
      cases.push_back({d, "with c as (select a,\n/* k */ b from db.raw.t) select a, b from c", "b",
                       "db.raw.t|table|b", schema});
      cases.push_back({d, "with c as (select * -- all\n from db.raw.t) select a, c.b from c", "b",
                       "db.raw.t|table|b", schema});
    }
  }
  run_cases(cases);
}

// PostgreSQL and Redshift name an unaliased cast after what it casts and a function call after
// the function, so a CTE or derived table is read by those names; elsewhere they are unnamed.
TEST(LineageLeaves, DefaultNamesOfUnaliasedItems) {
  std::vector<LeavesCase> cases;
  for (DialectType d : {PG, RS}) {
    for (const char* schema : {static_cast<const char*>(nullptr), "db.raw.t:a,b,cost"}) {
      cases.push_back(
          {d, "with t as (select cost::float from db.raw.t) select sum(cost) as s from t", "s",
           "db.raw.t|table|cost", schema});
      cases.push_back({d, "select d.coalesce from (select coalesce(a, b) from db.raw.t) d",
                       "coalesce", "db.raw.t|table|b; db.raw.t|table|a", schema});
      cases.push_back({d, "select cast(cost as int) from db.raw.t", "cost", "db.raw.t|table|cost",
                       schema});
    }
  }
  cases.push_back({SF, "with t as (select cost::float from db.raw.t) select sum(cost) as s from t",
                   "s", "error: Cannot resolve column 'cost': not found"});
  run_cases(cases);
}

// A quoted name that holds a dot is one name, in the leaf and on the way to it.
TEST(LineageLeaves, QuotedNamesWithADotStayWhole) {
  run_cases({
      {PG, R"(select "No. of resp" as n from db.raw.t)", "n", "db.raw.t|table|No. of resp"},
      {PG, R"(with c as (select "No. of resp" as "x.y" from db.raw.t) select "x.y" from c)", "x.y",
       "db.raw.t|table|No. of resp"},
      {SF, R"(select t."No. of resp" as n from db.raw.t as t)", "n", "db.raw.t|table|No. of resp",
       R"(db.raw.t:"No. of resp")"},
      {BQ, "select `No. of resp` as n from db.raw.t", "n", "db.raw.t|table|No. of resp"},
  });
}

// A schema lists every relation a model reads, and YAML lists a relation's columns only in part:
// a bare column that the one table read does not list is still that table's, not that of another
// schema table the query never reads which happens to hold it.
TEST(LineageLeaves, BareColumnsStayInTheTablesTheQueryReads) {
  const char* schema = "w.p.base_v:id;w.p.int_e:siret,adresse;int_e:siret,adresse;base_v:id";
  run_cases({
      {PG, "select adresse as a from w.p.base_v", "a", "w.p.base_v|table|adresse", schema},
      {DD, "select adresse as a from w.p.base_v", "a", "w.p.base_v|table|adresse", schema},
      {PG, "select b.adresse as a from w.p.base_v b", "a", "w.p.base_v|table|adresse", schema},
  });
}

// Comments written before UNION wrap the branch before them; the branch is read all the same, in
// the top query and in a CTE.
TEST(LineageLeaves, CommentsBeforeASetOperatorKeepTheBranch) {
  std::vector<LeavesCase> cases;
  for (DialectType d : kEveryDialect) {
    cases.push_back({d, "select a from db.raw.t\n-- one\n-- two\nunion all\nselect a from db.raw.u",
                     "a", "db.raw.t|table|a; db.raw.u|table|a"});
    cases.push_back({d,
                     "with c as (select a from db.raw.t\n/* one */\n/* two */\nunion all\n"
                     "select a from db.raw.u) select a from c",
                     "a", "db.raw.t|table|a; db.raw.u|table|a"});
  }
  run_cases(cases);
}
