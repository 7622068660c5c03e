// `tovek column upstream` over a set operation nested in a CTE or a derived table that is read
// by more than a plain star, one of whose branches is a star over a relation of unknown columns:
// the star branch passes the column by its name and is never left out of the sources without a
// sign. Each shape is pinned to its JSON in every dialect listed, which all answer alike.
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

namespace nested_set_branch_answers_test {

struct NestedSetBranchShape {
  const char* name;
  std::vector<Model> models;
  std::vector<Source> sources;
  const char* model;
  const char* json;  // standard output without its final line feed, the same in every dialect
};

void PrintTo(const NestedSetBranchShape& c, std::ostream* os) { *os << c.name; }

const std::vector<const char*> kDialects{"duckdb", "postgres", "snowflake", "bigquery"};

void expect_pinned(const NestedSetBranchShape& c) {
  for (const char* adapter : kDialects) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("nested_set_branch_") + c.name + "_" + adapter, c.models,
                                  c.sources, adapter, {c.model});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

// db.raw.t documents c1 and c2; db.raw.u documents no column.
const NestedSetBranchShape kStarBranchInsideTheQuery[] = {
    // A CTE read by name beside a literal: the star branch passes `b` by name.
    {"later_branch_star_in_a_cte_read_by_name",
     {model("m", "with x as (select c1 as a, c2 as b from db.raw.t union all select * from db.raw.u) select b, 1 as k from x", {raw("t", {}).id(), raw("u", {}).id()})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]},{"column":"k","transformation":"unknown","sources":[{"table":"","column":"k"}]}],"errors":[]}])j"},
    // A qualified star in a derived table, read under another name.
    {"qualified_star_branch_in_a_derived_table_renamed",
     {model("m", "select q.b as z from (select c1 as a, c2 as b from db.raw.t union all select u.* from db.raw.u u) as q", {raw("t", {}).id(), raw("u", {}).id()})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"z","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]}],"errors":[]}])j"},
    // A star over a CTE that is itself a star over the undocumented source.
    {"star_branch_over_an_undocumented_cte",
     {model("m", "with v as (select * from db.raw.u), x as (select c1 as a, c2 as b from db.raw.t union all select * from v) select b, 1 as k from x", {raw("t", {}).id(), raw("u", {}).id()})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]},{"column":"k","transformation":"unknown","sources":[{"table":"","column":"k"}]}],"errors":[]}])j"},
    // A bare star over a join: nothing tells which side holds `b`, so the gap is reported.
    {"bare_star_branch_over_a_join",
     {model("m", "with x as (select c1 as a, c2 as b from db.raw.t union all select * from db.raw.u join db.raw.t on u.a = t.c1) select b, 1 as k from x", {raw("t", {}).id(), raw("u", {}).id()})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":2,"columns":[{"column":"k","transformation":"unknown","sources":[{"table":"","column":"k"}]}],"errors":[{"kind":"column_not_found","what":"column 'b': Cannot find column 'b' in query","hint":"column may be introduced via SELECT * over 'db.raw.u', whose columns cannot be known; document those columns in YAML to let tovek list them"}]}])j"},
    // The same at the top of the model, where each branch is traced on its own.
    {"bare_star_branch_over_a_join_at_the_top",
     {model("m", "select c1 as a, c2 as b from db.raw.t union all select * from db.raw.u join db.raw.t on u.a = t.c1", {raw("t", {}).id(), raw("u", {}).id()})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":0,"total_columns":2,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'a': Cannot find column 'a' in query","hint":"column may be introduced via SELECT * over 'db.raw.u', whose columns cannot be known; document those columns in YAML to let tovek list them"},{"kind":"column_not_found","what":"column 'b': Cannot find column 'b' in query","hint":"column may be introduced via SELECT * over 'db.raw.u', whose columns cannot be known; document those columns in YAML to let tovek list them"}]}])j"},
    // A model reading such a model.
    {"later_branch_star_in_a_cte_read_by_a_model",
     {model("m0", "with x as (select c1 as a, c2 as b from db.raw.t union all select * from db.raw.u) select b, 1 as k from x", {raw("t", {}).id(), raw("u", {}).id()}),
      model("m1", "select b from db.s.m0", {"model.shop.m0"})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m1",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"c2","model_path":[["m0","b","unknown"]]},{"table":"db.raw.u","column":"b","model_path":[["m0","b","unknown"]]}]}],"errors":[]}])j"},
};

class StarBranchInsideTheQuery : public ::testing::TestWithParam<NestedSetBranchShape> {};
TEST_P(StarBranchInsideTheQuery, PinnedJsonInEveryDialect) { expect_pinned(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, StarBranchInsideTheQuery, ::testing::ValuesIn(kStarBranchInsideTheQuery),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace nested_set_branch_answers_test
