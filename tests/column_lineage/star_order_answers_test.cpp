// `tovek column upstream` over stars whose columns must keep their relation's order or be told at
// all: a star in a set operation's branch lines up with the other branches by position (whatever
// names the other branches give their columns), so it stands for the columns of a model in the
// order its SQL gives them and of a source in its YAML's order; a first branch's star over a
// relation nothing documents takes the model's YAML for its names. Beside them, the stars and
// repeated items that used to lose columns: a derived table without an alias, CTEs joined USING a
// key, a recursive CTE. Each shape is pinned to its JSON in every dialect listed, which all answer
// alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::raw;
using cl_test::upstream_output;

namespace star_order_test {

struct StarOrderShape {
  const char* name;
  std::vector<Model> models;
  std::vector<Source> sources;
  const char* model;
  std::vector<const char*> adapters;
  const char* json;  // standard output without its final line feed, the same in every adapter
};

void PrintTo(const StarOrderShape& c, std::ostream* os) { *os << c.name; }

class StarOrderAnswers : public ::testing::TestWithParam<StarOrderShape> {};

TEST_P(StarOrderAnswers, PinnedJsonInEveryDialect) {
  const StarOrderShape& c = GetParam();
  for (const char* adapter : c.adapters) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("star_order_") + c.name + "_" + adapter, c.models,
                                  c.sources, adapter, {c.model});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

Model ephemeral(const char* name, const char* sql, std::vector<std::string> deps) {
  Model m = model(name, sql, std::move(deps));
  m.materialized = "ephemeral";
  return m;
}

const std::vector<const char*> kDialects{"duckdb", "postgres", "snowflake", "bigquery"};
const std::vector<const char*> kNotDuckDB{"postgres", "snowflake", "bigquery"};
#define REPEATED_A_DUCKDB_JSON \
  R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"a_1","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"

// Columns named against their alphabetical order, so that a sorted star shows.
const Source kT = raw("t", {"zeta", "alpha"});
const Source kU = raw("u", {"zeta", "alpha"});
const std::string kTid = kT.id();
const std::string kUid = kU.id();

const StarOrderShape kStarOrderShapes[] = {
    // A star in the first branch over a relation of known columns gives the positions: a later
    // branch naming the same columns in another order is read by position, not by those names;
    // at the model's top, over a model, and under a star around the set operation.
    {"first_branch_star_over_a_source_beside_other_names",
     {model("a", "select * from db.raw.t union all select alpha, zeta from db.raw.u", {kTid, kUid})},
     {kT, kU},
     "a",
     kDialects,
     R"j([{"model":"a","traced_columns":2,"total_columns":2,"columns":[{"column":"alpha","transformation":"unknown","sources":[{"table":"db.raw.t","column":"alpha"},{"table":"db.raw.u","column":"zeta"}]},{"column":"zeta","transformation":"unknown","sources":[{"table":"db.raw.t","column":"zeta"},{"table":"db.raw.u","column":"alpha"}]}],"errors":[]}])j"},
    {"first_branch_star_over_a_model_beside_other_names",
     {model("m0", "select zeta, alpha from db.raw.t", {kTid}),
      model("b", "select * from db.s.m0 union all select alpha, zeta from db.raw.u",
            {kUid, "model.shop.m0"})},
     {kT, kU},
     "b",
     kDialects,
     R"j([{"model":"b","traced_columns":2,"total_columns":2,"columns":[{"column":"alpha","transformation":"unknown","sources":[{"table":"db.raw.t","column":"alpha","model_path":[["m0","alpha","direct"]]},{"table":"db.raw.u","column":"zeta"}]},{"column":"zeta","transformation":"unknown","sources":[{"table":"db.raw.t","column":"zeta","model_path":[["m0","zeta","direct"]]},{"table":"db.raw.u","column":"alpha"}]}],"errors":[]}])j"},
    {"first_branch_star_beside_other_names_under_a_star",
     {model("c", "select * from (select * from db.raw.t union all select alpha, zeta from db.raw.u) q",
            {kTid, kUid})},
     {kT, kU},
     "c",
     kDialects,
     R"j([{"model":"c","traced_columns":2,"total_columns":2,"columns":[{"column":"alpha","transformation":"unknown","sources":[{"table":"db.raw.t","column":"alpha"},{"table":"db.raw.u","column":"zeta"}]},{"column":"zeta","transformation":"unknown","sources":[{"table":"db.raw.t","column":"zeta"},{"table":"db.raw.u","column":"alpha"}]}],"errors":[]}])j"},
    // A star over a model in the second branch: the model's SQL says zeta, then alpha.
    {"union_branch_star_over_a_model",
     {model("m0", "select zeta, alpha from db.raw.t", {kTid}),
      model("m2", "select zeta, alpha from db.raw.u union all select * from db.s.m0",
            {kUid, "model.shop.m0"})},
     {kT, kU},
     "m2",
     kDialects,
     R"j([{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"alpha","transformation":"unknown","sources":[{"table":"db.raw.t","column":"alpha","model_path":[["m0","alpha","direct"]]},{"table":"db.raw.u","column":"alpha"}]},{"column":"zeta","transformation":"unknown","sources":[{"table":"db.raw.t","column":"zeta","model_path":[["m0","zeta","direct"]]},{"table":"db.raw.u","column":"zeta"}]}],"errors":[]}])j"},
    // A model whose YAML lists its columns in another order than its SQL: the SQL's order holds.
    {"union_branch_star_over_a_model_documented_in_another_order",
     {model("m0", "select zeta, alpha from db.raw.t", {kTid}, {"alpha", "zeta"}),
      model("m2", "select zeta, alpha from db.raw.u union all select * from db.s.m0",
            {kUid, "model.shop.m0"})},
     {kT, kU},
     "m2",
     kDialects,
     R"j([{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"alpha","transformation":"unknown","sources":[{"table":"db.raw.t","column":"alpha","model_path":[["m0","alpha","direct"]]},{"table":"db.raw.u","column":"alpha"}]},{"column":"zeta","transformation":"unknown","sources":[{"table":"db.raw.t","column":"zeta","model_path":[["m0","zeta","direct"]]},{"table":"db.raw.u","column":"zeta"}]}],"errors":[]}])j"},
    // A star over a source: its YAML's order.
    {"union_branch_star_over_a_source",
     {model("m3", "select zeta, alpha from db.raw.u union all select * from db.raw.t",
            {kUid, kTid})},
     {kT, kU},
     "m3",
     kDialects,
     R"j([{"model":"m3","traced_columns":2,"total_columns":2,"columns":[{"column":"alpha","transformation":"unknown","sources":[{"table":"db.raw.t","column":"alpha"},{"table":"db.raw.u","column":"alpha"}]},{"column":"zeta","transformation":"unknown","sources":[{"table":"db.raw.t","column":"zeta"},{"table":"db.raw.u","column":"zeta"}]}],"errors":[]}])j"},
    // A model whose own output is a star over a source, read by a star in a branch.
    {"union_branch_star_over_a_star_model",
     {model("m0", "select * from db.raw.t", {kTid}),
      model("m2", "select zeta, alpha from db.raw.u union all select * from db.s.m0",
            {kUid, "model.shop.m0"})},
     {kT, kU},
     "m2",
     kDialects,
     R"j([{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"alpha","transformation":"unknown","sources":[{"table":"db.raw.t","column":"alpha","model_path":[["m0","alpha","direct"]]},{"table":"db.raw.u","column":"alpha"}]},{"column":"zeta","transformation":"unknown","sources":[{"table":"db.raw.t","column":"zeta","model_path":[["m0","zeta","direct"]]},{"table":"db.raw.u","column":"zeta"}]}],"errors":[]}])j"},
    // An ephemeral model inlined as a CTE, read by a star in a branch.
    {"union_branch_star_over_an_ephemeral_model",
     {ephemeral("e", "select zeta, alpha from db.raw.t", {kTid}),
      model("m2",
            "with __dbt__cte__e as (select zeta, alpha from db.raw.t) "
            "select zeta, alpha from db.raw.u union all select * from __dbt__cte__e",
            {kUid, "model.shop.e"})},
     {kT, kU},
     "m2",
     kDialects,
     R"j([{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"alpha","transformation":"unknown","sources":[{"table":"db.raw.t","column":"alpha","model_path":[["e","alpha","direct"]]},{"table":"db.raw.u","column":"alpha"}]},{"column":"zeta","transformation":"unknown","sources":[{"table":"db.raw.t","column":"zeta","model_path":[["e","zeta","direct"]]},{"table":"db.raw.u","column":"zeta"}]}],"errors":[]}])j"},
    // A first branch's star over a source nothing documents: the model's YAML names the output.
    {"first_branch_star_over_an_undocumented_source",
     {model("m", "select * from db.raw.u union all select c1 as a, c2 as b from db.raw.t",
            {raw("u", {}).id(), raw("t", {"c1", "c2"}).id()}, {"a", "b"})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     kDialects,
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c1"},{"table":"db.raw.u","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]}],"errors":[]}])j"},
    // The YAML names only b: the branch that names its columns tells where b stands.
    {"first_branch_star_with_a_yaml_naming_one_column",
     {model("m", "select * from db.raw.u union all select c1 as a, c2 as b from db.raw.t",
            {raw("u", {}).id(), raw("t", {"c1", "c2"}).id()}, {"b"})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     kDialects,
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]}],"errors":[]}])j"},
    // Items of its own beside the first branch's star, over a CTE of the undocumented source.
    {"first_branch_star_beside_items_over_a_cte",
     {model("m",
            "with uu as (select * from db.raw.u) select k, * from uu "
            "union all select c3, c1 as a, c2 as b from db.raw.t",
            {raw("u", {}).id(), raw("t", {"c1", "c2", "c3"}).id()}, {"k", "a", "b"})},
     {raw("u", {}), raw("t", {"c1", "c2", "c3"})},
     "m",
     kDialects,
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c1"},{"table":"db.raw.u","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]},{"column":"k","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c3"},{"table":"db.raw.u","column":"k"}]}],"errors":[]}])j"},
    // A derived table without an alias, read by a star, answers as it does with one.
    {"star_over_an_unaliased_derived_table",
     {model("m",
            "select * from (select a, b, row_number() over (order by b) as rn from db.raw.t) "
            "where rn = 1",
            {raw("t", {"a", "b"}).id()})},
     {raw("t", {"a", "b"})},
     "m",
     kDialects,
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]},{"column":"rn","transformation":"unknown","sources":[{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
    {"star_over_an_unaliased_derived_union",
     {model("m",
            "select * from (select a, b from db.raw.t union all select a, b from db.raw.u) "
            "where a = 1",
            {raw("t", {"a", "b"}).id(), raw("u", {"a", "b"}).id()})},
     {raw("t", {"a", "b"}), raw("u", {"a", "b"})},
     "m",
     kDialects,
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.u","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"b"},{"table":"db.raw.u","column":"b"}]}],"errors":[]}])j"},
    // Two CTEs joined USING k: the star has one k, from both.
    {"star_over_ctes_joined_using_a_key",
     {model("m",
            "with x as (select k, a from db.raw.t), y as (select k, b from db.raw.u) "
            "select * from x join y using (k)",
            {raw("t", {"k", "a"}).id(), raw("u", {"k", "b"}).id()})},
     {raw("t", {"k", "a"}), raw("u", {"k", "b"})},
     "m",
     kDialects,
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.u","column":"b"}]},{"column":"k","transformation":"expression","sources":[{"table":"db.raw.t","column":"k"},{"table":"db.raw.u","column":"k"}]}],"errors":[]}])j"},
    // Inside a CTE, a CTE joined to a model USING sid, then to a CTE USING pid: pid is the first
    // CTE's and the last one's, never the model's between them, which has none.
    {"using_key_of_a_cte_joined_past_a_model",
     {model("shops", "select sid, b from db.raw.u", {raw("u", {"sid", "b"}).id()}),
      model("m",
            "with x as (select pid, sid, a from db.raw.t), y as (select pid, c from db.raw.v), "
            "j as (select pid, a, b, c from x join db.s.shops using (sid) join y using (pid)) "
            "select * from j",
            {raw("t", {"pid", "sid", "a"}).id(), raw("v", {"pid", "c"}).id(),
             "model.shop.shops"})},
     {raw("t", {"pid", "sid", "a"}), raw("u", {"sid", "b"}), raw("v", {"pid", "c"})},
     "m",
     kDialects,
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.u","column":"b","model_path":[["shops","b","direct"]]}]},{"column":"c","transformation":"direct","sources":[{"table":"db.raw.v","column":"c"}]},{"column":"pid","transformation":"expression","sources":[{"table":"db.raw.t","column":"pid"},{"table":"db.raw.v","column":"pid"}]}],"errors":[]}])j"},
    // A recursive CTE read by a star: its anchor names id, parent_id and the literal level.
    {"star_over_a_recursive_cte",
     {model("m",
            "with recursive r as (select id, parent_id, 1 as level from db.raw.t "
            "where parent_id is null union all select t.id, t.parent_id, r.level + 1 "
            "from db.raw.t t join r on t.parent_id = r.id) select * from r",
            {raw("t", {"id", "parent_id"}).id()})},
     {raw("t", {"id", "parent_id"})},
     "m",
     kDialects,
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"unknown","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"level","transformation":"unknown","sources":[{"table":"","column":"level"}]},{"column":"parent_id","transformation":"unknown","sources":[{"table":"db.raw.t","column":"parent_id"}]}],"errors":[]}])j"},
    // The same item twice is one column; DuckDB names the second a_1.
    {"repeated_item",
     {model("m", "select a, b, a from db.raw.t", {raw("t", {"a", "b"}).id()})},
     {raw("t", {"a", "b"})},
     "m",
     kNotDuckDB,
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
    {"repeated_item_read_through_a_cte_star",
     {model("m", "with c as (select a, b, t.a from db.raw.t) select * from c",
            {raw("t", {"a", "b"}).id()})},
     {raw("t", {"a", "b"})},
     "m",
     kNotDuckDB,
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
    {"repeated_item_duckdb",
     {model("m", "select a, b, a from db.raw.t", {raw("t", {"a", "b"}).id()})},
     {raw("t", {"a", "b"})},
     "m",
     {"duckdb"},
     REPEATED_A_DUCKDB_JSON},
    {"repeated_item_read_through_a_cte_star_duckdb",
     {model("m", "with c as (select a, b, t.a from db.raw.t) select * from c",
            {raw("t", {"a", "b"}).id()})},
     {raw("t", {"a", "b"})},
     "m",
     {"duckdb"},
     REPEATED_A_DUCKDB_JSON},
    // DuckDB's names are one whatever their case: a name given again in another case, ASCII or
    // not, is an item named twice.
    {"repeated_item_in_another_case_duckdb",
     {model("m", "select a, b, A from db.raw.t", {raw("t", {"a", "b"}).id()})},
     {raw("t", {"a", "b"})},
     "m",
     {"duckdb"},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"A_1","transformation":"direct","sources":[{"table":"db.raw.t","column":"A"}]},{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
    {"repeated_non_ascii_name_in_another_case_duckdb",
     {model("m", "select a as \"Été\", b, b as \"été\" from db.raw.t",
            {raw("t", {"a", "b"}).id()})},
     {raw("t", {"a", "b"})},
     "m",
     {"duckdb"},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]},{"column":"Été","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"été_1","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, StarOrderAnswers, ::testing::ValuesIn(kStarOrderShapes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace star_order_test
