// `tovek column upstream` over ClickHouse (and DuckDB) query forms that once lost what they read:
// a star beside an ARRAY JOIN, a COLUMNS(...) selector. Each case is pinned to the JSON of a
// small manifest of sources db.raw.<name> and models db.s.<name>, in every dialect it lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

namespace clickhouse_forms_answers_test {

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::raw;
using cl_test::upstream_output;

struct AnswerCase {
  const char* name;
  std::vector<Model> models;
  std::vector<Source> sources;
  std::vector<const char*> adapters;
  const char* model;
  const char* json;  // standard output without its final line feed, the same in every adapter
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

std::string case_name(const ::testing::TestParamInfo<AnswerCase>& info) {
  return info.param.name;
}

void expect_pinned(const AnswerCase& c) {
  for (const char* adapter : c.adapters) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("clickhouse_forms_") + c.name + "_" + adapter,
                                  c.models, c.sources, adapter, {c.model});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

const Source kOrders = raw("orders", {"id", "prices", "tags"});
const Source kU = raw("u", {"n", "k"});

// An ARRAY JOIN unnests the row's own arrays in place: a bare star beside it spells out the
// columns of the FROM items (the arrays under their own names), never the names the ARRAY JOIN
// gives its elements, whatever the array expression, the FROM item or the joins beside it.
const AnswerCase kArrayJoinStars[] = {
    {"over_a_source_with_an_alias",
     {model("m", "select * from db.raw.orders array join prices as p", {kOrders.id()})},
     {kOrders}, {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"prices","transformation":"direct","sources":[{"table":"db.raw.orders","column":"prices"}]},{"column":"tags","transformation":"direct","sources":[{"table":"db.raw.orders","column":"tags"}]}],"errors":[]}])j"},
    {"left_array_join_of_two_arrays_and_an_alias_beside_the_star",
     {model("m", "select *, p from db.raw.orders as o left array join o.prices as p, o.tags as t", {kOrders.id()})},
     {kOrders}, {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"p","transformation":"direct","sources":[{"table":"db.raw.orders","column":"prices"}]},{"column":"prices","transformation":"direct","sources":[{"table":"db.raw.orders","column":"prices"}]},{"column":"tags","transformation":"direct","sources":[{"table":"db.raw.orders","column":"tags"}]}],"errors":[]}])j"},
    {"over_a_derived_table_unnesting_its_column",
     {model("m", "select * from (select id, prices from db.raw.orders) as d array join prices", {kOrders.id()})},
     {kOrders}, {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"prices","transformation":"direct","sources":[{"table":"db.raw.orders","column":"prices"}]}],"errors":[]}])j"},
    {"in_a_cte_over_a_call",
     {model("m", "with c as (select * from db.raw.orders array join arrayZip(prices, tags) as z) select id, tags from c", {kOrders.id()})},
     {kOrders}, {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"tags","transformation":"direct","sources":[{"table":"db.raw.orders","column":"tags"}]}],"errors":[]}])j"},
    {"beside_a_joined_relation",
     {model("m", "select * from db.raw.orders as o array join o.prices as p join db.raw.u as u on u.n = o.id", {kOrders.id(), kU.id()})},
     {kOrders, kU}, {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"k","transformation":"direct","sources":[{"table":"db.raw.u","column":"k"}]},{"column":"n","transformation":"direct","sources":[{"table":"db.raw.u","column":"n"}]},{"column":"prices","transformation":"direct","sources":[{"table":"db.raw.orders","column":"prices"}]},{"column":"tags","transformation":"direct","sources":[{"table":"db.raw.orders","column":"tags"}]}],"errors":[]}])j"},
    {"read_by_a_model_downstream",
     {model("m", "select * from db.raw.orders array join tags", {kOrders.id()}),
      model("m1", "select id, tags from db.s.m", {"model.shop.m"})},
     {kOrders}, {"clickhouse"}, "m1",
     R"j([{"model":"m1","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id","model_path":[["m","id","direct"]]}]},{"column":"tags","transformation":"direct","sources":[{"table":"db.raw.orders","column":"tags","model_path":[["m","tags","direct"]]}]}],"errors":[]}])j"},
};

class ArrayJoinStars : public ::testing::TestWithParam<AnswerCase> {};
TEST_P(ArrayJoinStars, PinnedJson) { expect_pinned(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, ArrayJoinStars, ::testing::ValuesIn(kArrayJoinStars), case_name);

const Source kUndocumented = raw("t", {});

// COLUMNS(<lambda>) and COLUMNS('<pattern>') choose columns by name as the query is bound: over
// a relation whose columns are known they are spelled out, each its column; elsewhere the
// selector stays a star, and a name read through it downstream, or by the query around it, is
// the FROM item's column (a file's, a source's, documented or not).
const AnswerCase kColumnsSelectors[] = {
    {"a_lambda_over_a_file_read_downstream",
     {model("m", "select distinct columns(c -> c != 'filename'), 'x' as code from read_json_auto('f.json') src", {}),
      model("m1", "select id, code from db.s.m", {"model.shop.m"})},
     {}, {"duckdb", "clickhouse"}, "m1",
     R"j([{"model":"m1","traced_columns":2,"total_columns":2,"columns":[{"column":"code","transformation":"direct","sources":[{"table":"","column":"code","model_path":[["m","code","unknown"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"read_json_auto('f.json')","column":"id","model_path":[["m","id","direct"]]}]}],"errors":[]}])j"},
    {"a_pattern_over_an_undocumented_source",
     {model("m", "select columns('^p') from db.raw.t", {kUndocumented.id()}),
      model("m1", "select prices from db.s.m", {"model.shop.m"})},
     {kUndocumented}, {"duckdb", "clickhouse"}, "m1",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"prices","transformation":"direct","sources":[{"table":"db.raw.t","column":"prices","model_path":[["m","prices","direct"]]}]}],"errors":[]}])j"},
    {"beside_a_column_of_a_documented_source",
     {model("m", "select id, columns(c -> c like 'p%') from db.raw.orders", {kOrders.id()})},
     {kOrders}, {"duckdb", "clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"prices","transformation":"direct","sources":[{"table":"db.raw.orders","column":"prices"}]}],"errors":[]}])j"},
    {"read_by_a_model_downstream_from_a_documented_source",
     {model("m", "select id, columns(c -> c like 'p%') from db.raw.orders", {kOrders.id()}),
      model("m1", "select prices from db.s.m", {"model.shop.m"})},
     {kOrders}, {"duckdb", "clickhouse"}, "m1",
     R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"prices","transformation":"direct","sources":[{"table":"db.raw.orders","column":"prices","model_path":[["m","prices","direct"]]}]}],"errors":[]}])j"},
    {"in_a_cte",
     {model("m", "with c as (select columns('^p') from db.raw.orders) select prices from c", {kOrders.id()})},
     {kOrders}, {"duckdb", "clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"prices","transformation":"direct","sources":[{"table":"db.raw.orders","column":"prices"}]}],"errors":[]}])j"},
};

class ColumnsSelectors : public ::testing::TestWithParam<AnswerCase> {};
TEST_P(ColumnsSelectors, PinnedJson) { expect_pinned(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Shapes, ColumnsSelectors, ::testing::ValuesIn(kColumnsSelectors), case_name);

}  // namespace clickhouse_forms_answers_test
