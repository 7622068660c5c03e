// `tovek column upstream` over a set operation one of whose branches reads, through a CTE, a
// model whose columns are known only in part (a star over an undocumented source): the branch
// answers the column as the same query without the set operation does, in every dialect; a
// column the documented columns prove missing keeps its record. Each case is pinned to its JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

namespace partly_known_branch_answers_test {

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::raw;
using cl_test::upstream_output;

struct BranchCase {
  const char* name;
  std::vector<Source> sources;
  const char* upstream_sql;  // the model m
  const char* sql;           // the model m1, reading db.s.m
  const char* json;          // standard output of `column upstream m1`, the same in every dialect
};

void PrintTo(const BranchCase& c, std::ostream* os) { *os << c.name; }

class PartlyKnownBranchAnswers : public ::testing::TestWithParam<BranchCase> {};

TEST_P(PartlyKnownBranchAnswers, PinnedJsonInEveryDialect) {
  const BranchCase& c = GetParam();
  std::vector<std::string> source_ids;
  for (const Source& s : c.sources) source_ids.push_back(s.id());
  const std::vector<Model> models{model("m", c.upstream_sql, source_ids),
                                  model("m1", c.sql, {"model.shop.m"})};
  for (const char* adapter : {"postgres", "duckdb", "snowflake", "clickhouse"}) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("partly_known_branch_") + c.name + "_" + adapter,
                                  models, c.sources, adapter, {"m1"});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

const BranchCase kCases[] = {
    {"a_cte_star_read_in_one_branch",
     {raw("orders", {})},
     "select *, 'x' as code from db.raw.orders",
     "with b as (select * from db.s.m) select id as pid from b union all select 2 as pid from b",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"pid","transformation":"unknown","sources":[{"table":"","column":"pid"},{"table":"db.raw.orders","column":"id","model_path":[["m","id","direct"]]}]}],"errors":[]}])j"},
    {"the_cte_joined_to_itself_under_an_alias",
     {raw("orders", {})},
     "select *, 'x' as code from db.raw.orders",
     "with b as (select src.* from db.s.m src) select p.id as pid from b join b p on b.id = p.id "
     "union all select 2 as pid from b",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"pid","transformation":"unknown","sources":[{"table":"","column":"pid"},{"table":"db.raw.orders","column":"id","model_path":[["m","id","direct"]]}]}],"errors":[]}])j"},
    {"a_column_the_documented_columns_prove_missing",
     {raw("orders", {"id", "shop"})},
     "select id, shop from db.raw.orders",
     "with b as (select * from db.s.m) select nosuch as pid from b union all select 2 as pid from b",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"pid","transformation":"unknown","sources":[{"table":"","column":"pid"}]}],"errors":[{"kind":"column_not_found","what":"column 'pid': Cannot find column 'nosuch' in query"}]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, PartlyKnownBranchAnswers, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace partly_known_branch_answers_test
