// `tovek column upstream` over set operations and partly known select lists read through stars:
// a comment before a set operator, a star of unknown columns beside items of its own under a
// star over a derived table or a CTE, a first branch's star of unknown columns under wrappers that
// pass the set operation on, and a later branch's star of unknown columns, which passes the
// column by name. Each shape is pinned to its JSON in every dialect listed, which all answer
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

namespace nested_star_answers_test {

struct NestedStarShape {
  const char* name;
  std::vector<Model> models;
  std::vector<Source> sources;
  const char* model;
  const char* json;  // standard output without its final line feed, the same in every dialect
};

void PrintTo(const NestedStarShape& c, std::ostream* os) { *os << c.name; }

const std::vector<const char*> kDialects{"duckdb", "postgres", "snowflake", "bigquery"};

void expect_pinned(const NestedStarShape& c) {
  for (const char* adapter : kDialects) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("nested_star_") + c.name + "_" + adapter, c.models,
                                  c.sources, adapter, {c.model});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

// A line comment on a line of its own before a set operator stays on the branch it follows:
// the query under a star is read through it, and the columns are told as without it.
const NestedStarShape kCommentBeforeSetOperator[] = {
    // A line comment of its own before UNION, in a derived table read by a star.
    {"comment_before_union_in_a_derived_table",
     {model("m", "select * from (\nselect a, b\nfrom db.raw.t\n-- note\nunion all select a, b from db.raw.v\n) as q", {raw("t", {}).id(), raw("v", {}).id()})},
     {raw("t", {"a", "b"}), raw("v", {"a", "b"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.v","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"b"},{"table":"db.raw.v","column":"b"}]}],"errors":[]}])j"},
    // The same in a CTE.
    {"comment_before_union_in_a_cte",
     {model("m", "with c as (\nselect a, b\nfrom db.raw.t\n-- note\nunion all select a, b from db.raw.v\n) select * from c", {raw("t", {}).id(), raw("v", {}).id()})},
     {raw("t", {"a", "b"}), raw("v", {"a", "b"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.v","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"b"},{"table":"db.raw.v","column":"b"}]}],"errors":[]}])j"},
    // A model reading such a model through a star.
    {"comment_before_union_in_a_cte_read_by_a_model",
     {model("m0", "with c as (\nselect a, b\nfrom db.raw.t\n-- note\nunion all select a, b from db.raw.v\n) select * from c", {raw("t", {}).id(), raw("v", {}).id()}),
      model("m1", "select * from db.s.m0", {"model.shop.m0"})},
     {raw("t", {"a", "b"}), raw("v", {"a", "b"})},
     "m1",
     R"j([{"model":"m1","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a","model_path":[["m0","a","unknown"]]},{"table":"db.raw.v","column":"a","model_path":[["m0","a","unknown"]]}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b","model_path":[["m0","b","unknown"]]},{"table":"db.raw.v","column":"b","model_path":[["m0","b","unknown"]]}]}],"errors":[]}])j"},
    // Before EXCEPT.
    {"comment_before_except_in_a_derived_table",
     {model("m", "select * from (\nselect a, b\nfrom db.raw.t\n-- note\nexcept select a, b from db.raw.v\n) as q", {raw("t", {}).id(), raw("v", {}).id()})},
     {raw("t", {"a", "b"}), raw("v", {"a", "b"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.v","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"b"},{"table":"db.raw.v","column":"b"}]}],"errors":[]}])j"},
};

// A select list with a star of unknown columns beside items of its own, read through a star
// over a derived table or a CTE: the items are answered, as at the top of the query.
const NestedStarShape kPartlyKnownListUnderStar[] = {
    // At the top of the query, as it always answered.
    {"star_beside_an_item_at_the_top",
     {model("m", "select *, t.a as r from db.raw.u join db.raw.t on true", {raw("u", {}).id(), raw("t", {}).id()})},
     {raw("u", {}), raw("t", {"a"})},
     "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"r","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[]}])j"},
    {"star_beside_an_item_in_a_derived_table",
     {model("m", "select * from (select *, 1 as r from db.raw.u) as q", {raw("u", {}).id()})},
     {raw("u", {})},
     "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"r","transformation":"unknown","sources":[{"table":"","column":"r"}]}],"errors":[]}])j"},
    {"star_beside_an_item_in_ctes",
     {model("m", "with c as (select * from db.raw.u), d as (select *, 1 as r from c) select * from d", {raw("u", {}).id()})},
     {raw("u", {})},
     "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"r","transformation":"unknown","sources":[{"table":"","column":"r"}]}],"errors":[]}])j"},
    // A column of a documented source beside the star, read downstream.
    {"star_beside_a_column_in_a_derived_table_read_by_a_model",
     {model("m0", "select * from (select u.*, t.a as r from db.raw.u join db.raw.t on true) as q", {raw("u", {}).id(), raw("t", {}).id()}),
      model("m1", "select r from db.s.m0", {"model.shop.m0"})},
     {raw("u", {}), raw("t", {"a"})},
     "m1",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"r","transformation":"direct","sources":[{"table":"db.raw.t","column":"a","model_path":[["m0","r","direct"]]}]}],"errors":[]}])j"},
};

// A set operation whose first branch is a star over a relation of unknown columns, its names
// told by another branch, under plain star wrappers: each wrapper passes the set operation's
// columns on, so they line up by position as at the top.
const NestedStarShape kFirstBranchStarUnderStar[] = {
    // At the top, as it answered before.
    {"first_branch_star_at_the_top_read_by_a_model",
     {model("m0", "select x.* from db.raw.u x union all select c1 as a, c2 as b from db.raw.t", {raw("u", {}).id(), raw("t", {}).id()}),
      model("m1", "select b from db.s.m0", {"model.shop.m0"})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m1",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"c2","model_path":[["m0","b","direct"]]},{"table":"db.raw.u","column":"b","model_path":[["m0","b","direct"]]}]}],"errors":[]}])j"},
    {"first_branch_star_in_a_derived_table_read_by_a_model",
     {model("m0", "select * from (select x.* from db.raw.u x union all select c1 as a, c2 as b from db.raw.t) as q", {raw("u", {}).id(), raw("t", {}).id()}),
      model("m1", "select b from db.s.m0", {"model.shop.m0"})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m1",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"c2","model_path":[["m0","b","direct"]]},{"table":"db.raw.u","column":"b","model_path":[["m0","b","direct"]]}]}],"errors":[]}])j"},
    {"first_branch_star_in_a_cte_read_by_a_model",
     {model("m0", "with c as (select x.* from db.raw.u x union all select c1 as a, c2 as b from db.raw.t) select * from c", {raw("u", {}).id(), raw("t", {}).id()}),
      model("m1", "select b from db.s.m0", {"model.shop.m0"})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m1",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"c2","model_path":[["m0","b","direct"]]},{"table":"db.raw.u","column":"b","model_path":[["m0","b","direct"]]}]}],"errors":[]}])j"},
    // The model's YAML names its columns.
    {"first_branch_star_in_a_derived_table_named_by_the_yaml",
     {model("m", "select * from (select * from db.raw.u union all select c1 as a, c2 as b from db.raw.t) as q", {raw("u", {}).id(), raw("t", {}).id()}, {"a", "b"})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c1"},{"table":"db.raw.u","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]}],"errors":[]}])j"},
    {"first_branch_star_under_two_wrappers",
     {model("m", "select * from (select * from (select * from db.raw.u union all select c1 as a, c2 as b from db.raw.t) as q1) as q2", {raw("u", {}).id(), raw("t", {}).id()}, {"a", "b"})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c1"},{"table":"db.raw.u","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]}],"errors":[]}])j"},
};

// A later branch that is a star over a relation of unknown columns passes the column by its
// name: it is never left out of the sources.
const NestedStarShape kLaterBranchStar[] = {
    {"later_branch_star",
     {model("m", "select c1 as a, c2 as b from db.raw.t union all select * from db.raw.u", {raw("t", {}).id(), raw("u", {}).id()})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c1"},{"table":"db.raw.u","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]}],"errors":[]}])j"},
    {"later_branch_star_in_a_derived_table",
     {model("m", "select * from (select c1 as a, c2 as b from db.raw.t union all select * from db.raw.u) as q", {raw("t", {}).id(), raw("u", {}).id()})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c1"},{"table":"db.raw.u","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]}],"errors":[]}])j"},
    {"middle_branch_star",
     {model("m", "select c1 as a, c2 as b from db.raw.t union all select * from db.raw.u union all select c2, c1 from db.raw.t", {raw("t", {}).id(), raw("u", {}).id()})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c1"},{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"c1"},{"table":"db.raw.t","column":"c2"},{"table":"db.raw.u","column":"b"}]}],"errors":[]}])j"},
    {"later_branch_star_read_by_a_model",
     {model("m0", "select c1 as a, c2 as b from db.raw.t union all select * from db.raw.u", {raw("t", {}).id(), raw("u", {}).id()}),
      model("m1", "select b from db.s.m0", {"model.shop.m0"})},
     {raw("u", {}), raw("t", {"c1", "c2"})},
     "m1",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"c2","model_path":[["m0","b","unknown"]]},{"table":"db.raw.u","column":"b","model_path":[["m0","b","unknown"]]}]}],"errors":[]}])j"},
};

class CommentBeforeSetOperator : public ::testing::TestWithParam<NestedStarShape> {};
TEST_P(CommentBeforeSetOperator, PinnedJsonInEveryDialect) { expect_pinned(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, CommentBeforeSetOperator, ::testing::ValuesIn(kCommentBeforeSetOperator),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class PartlyKnownListUnderStar : public ::testing::TestWithParam<NestedStarShape> {};
TEST_P(PartlyKnownListUnderStar, PinnedJsonInEveryDialect) { expect_pinned(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, PartlyKnownListUnderStar, ::testing::ValuesIn(kPartlyKnownListUnderStar),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class FirstBranchStarUnderStar : public ::testing::TestWithParam<NestedStarShape> {};
TEST_P(FirstBranchStarUnderStar, PinnedJsonInEveryDialect) { expect_pinned(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, FirstBranchStarUnderStar, ::testing::ValuesIn(kFirstBranchStarUnderStar),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class LaterBranchStar : public ::testing::TestWithParam<NestedStarShape> {};
TEST_P(LaterBranchStar, PinnedJsonInEveryDialect) { expect_pinned(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, LaterBranchStar, ::testing::ValuesIn(kLaterBranchStar),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace nested_star_answers_test
