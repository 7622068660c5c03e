// `tovek column upstream` over stars whose relation documents a column in mixed case (a quoted
// "Address" of a Snowflake source, any ClickHouse column, whose names are case-sensitive): the
// star stands for the column under the name its relation gives it, read directly, through a CTE
// and through a model of its own, in every dialect. Each shape is pinned to its JSON.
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

namespace star_spelling_test {

struct SpellingShape {
  const char* name;
  std::vector<Model> models;
  const char* model;
  const char* json;  // standard output without its final line feed, the same in every adapter
};

void PrintTo(const SpellingShape& c, std::ostream* os) { *os << c.name; }

class StarSpellingAnswers : public ::testing::TestWithParam<SpellingShape> {};

const Source kX = raw("x", {"apn", "Address"});

TEST_P(StarSpellingAnswers, PinnedJsonInEveryDialect) {
  const SpellingShape& c = GetParam();
  for (const char* adapter : {"snowflake", "clickhouse", "duckdb", "postgres", "bigquery"}) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("star_spelling_") + c.name + "_" + adapter,
                                  c.models, {kX}, adapter, {c.model});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

const SpellingShape kShapes[] = {
    {"star_over_the_source",
     {model("n", "select * from db.raw.x", {kX.id()})},
     "n",
     R"j([{"model":"n","traced_columns":2,"total_columns":2,"columns":[{"column":"Address","transformation":"direct","sources":[{"table":"db.raw.x","column":"Address"}]},{"column":"apn","transformation":"direct","sources":[{"table":"db.raw.x","column":"apn"}]}],"errors":[]}])j"},
    {"star_over_a_cte_over_the_source",
     {model("k", "with c as (select * from db.raw.x) select * from c", {kX.id()})},
     "k",
     R"j([{"model":"k","traced_columns":2,"total_columns":2,"columns":[{"column":"Address","transformation":"direct","sources":[{"table":"db.raw.x","column":"Address"}]},{"column":"apn","transformation":"direct","sources":[{"table":"db.raw.x","column":"apn"}]}],"errors":[]}])j"},
    {"star_over_a_model_of_a_star",
     {model("n", "select * from db.raw.x", {kX.id()}),
      model("d", "select * from db.s.n", {"model.shop.n"})},
     "d",
     R"j([{"model":"d","traced_columns":2,"total_columns":2,"columns":[{"column":"Address","transformation":"direct","sources":[{"table":"db.raw.x","column":"Address","model_path":[["n","Address","direct"]]}]},{"column":"apn","transformation":"direct","sources":[{"table":"db.raw.x","column":"apn","model_path":[["n","apn","direct"]]}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, StarSpellingAnswers, ::testing::ValuesIn(kShapes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace star_spelling_test
