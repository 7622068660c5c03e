// `tovek column upstream` over semi-structured paths after a subscript, a cast or a call, over
// keywords written as bare column names, and over a FROM whose relation was left out. Each case
// is pinned to its JSON in every adapter it lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

namespace path_and_keyword_answers_test {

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
  int exit_code = 0;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

void expect_pinned(const AnswerCase& c) {
  for (const char* adapter : c.adapters) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("paths_") + c.name + "_" + adapter, c.models,
                                  c.sources, adapter, {c.model});
    EXPECT_EQ(r.out, c.json) << r.err;
    EXPECT_EQ(r.code, c.exit_code) << r.err;
  }
}

const std::vector<const char*> kColonPathAdapters{"snowflake", "databricks"};

Source events() { return raw("t", {"id", "arr", "b", "doc"}); }
Source visits() { return raw("visits", {"id", "payload"}); }

// A `:` path after a subscript, a cast or a call reads the column under it; a model downstream
// reads what the path made.
const AnswerCase kPaths[] = {
    {"subscript_then_key_then_cast",
     {model("m", "select arr[0]:k::string as v from db.raw.t", {events().id()})},
     {events()}, kColonPathAdapters, "m", 
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"cast","sources":[{"table":"db.raw.t","column":"arr"}]}],"errors":[]}])j"},
    {"qualified_subscript_path_in_a_call",
     {model("m", "select coalesce(e.arr[0]:k::text, e.b) as v from db.raw.t e", {events().id()})},
     {events()}, kColonPathAdapters, "m", 
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"expression","sources":[{"table":"db.raw.t","column":"arr"},{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
    {"spaced_out",
     {model("m", "select arr [0] :k as v from db.raw.t", {events().id()})},
     {events()}, kColonPathAdapters, "m", 
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"arr"}]}],"errors":[]}])j"},
    {"path_after_a_cast_and_after_a_call",
     {model("m", "select doc::variant:a[1]:b::int as v, parse_json(doc):c as w from db.raw.t", {events().id()})},
     {events()}, kColonPathAdapters, "m", 
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"v","transformation":"cast","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"w","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc"}]}],"errors":[]}])j"},
    // A constant is a base like any other: its path is a constant too.
    {"path_on_null_beside_a_column",
     {model("m", "select v.id as id, null:null as extra from db.raw.visits v", {visits().id()})},
     {visits()}, kColonPathAdapters, "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"extra","transformation":"unknown","sources":[{"table":"","column":"extra"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.visits","column":"id"}]}],"errors":[]}])j"},
    {"paths_on_every_constant",
     {model("m", "select id, true:k as a, 's':k[0] as b, 1:k::int as c, null[0]:k as d from db.raw.visits", {visits().id()})},
     {visits()}, kColonPathAdapters, "m",
     R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"","column":"b"}]},{"column":"c","transformation":"cast","sources":[{"table":"","column":"c"}]},{"column":"d","transformation":"unknown","sources":[{"table":"","column":"d"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.visits","column":"id"}]}],"errors":[]}])j"},
    {"read_downstream",
     {model("m1", "select id, arr[0]:k::string as v from db.raw.t", {events().id()}),
      model("m2", "select id, v from db.s.m1", {"model.shop.m1"})},
     {events()}, kColonPathAdapters, "m2", 
     R"j([{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id","model_path":[["m1","id","direct"]]}]},{"column":"v","transformation":"direct","sources":[{"table":"db.raw.t","column":"arr","model_path":[["m1","v","cast"]]}]}],"errors":[]}])j"},
};

Source laps() { return raw("laps_iv", {"k", "interval", "gap", "date", "value"}); }

// A keyword the warehouse takes for a column name is that column, bare, under an operator and
// in a call; the typed literals beside it stay literals.
const AnswerCase kKeywords[] = {
    {"interval_bare_and_under_operators",
     {model("m", "select k, interval, gap, interval * 60 + gap as secs, max(interval) over (partition by k) as top from db.raw.laps_iv", {laps().id()})},
     {laps()}, {"clickhouse", "postgres", "snowflake", "duckdb", "redshift"}, "m", 
     R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"gap","transformation":"direct","sources":[{"table":"db.raw.laps_iv","column":"gap"}]},{"column":"interval","transformation":"direct","sources":[{"table":"db.raw.laps_iv","column":"interval"}]},{"column":"k","transformation":"direct","sources":[{"table":"db.raw.laps_iv","column":"k"}]},{"column":"secs","transformation":"expression","sources":[{"table":"db.raw.laps_iv","column":"gap"},{"table":"db.raw.laps_iv","column":"interval"}]},{"column":"top","transformation":"unknown","sources":[{"table":"db.raw.laps_iv","column":"interval"},{"table":"db.raw.laps_iv","column":"k"}]}],"errors":[]}])j"},
    {"date_and_value_beside_typed_literals",
     {model("m", "select date, value, date > date '2020-01-01' as recent, interval '1' day as one_day from db.raw.laps_iv", {laps().id()})},
     {laps()}, {"postgres", "snowflake", "duckdb", "redshift"}, "m", 
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"date","transformation":"direct","sources":[{"table":"db.raw.laps_iv","column":"date"}]},{"column":"one_day","transformation":"unknown","sources":[{"table":"","column":"one_day"}]},{"column":"recent","transformation":"unknown","sources":[{"table":"db.raw.laps_iv","column":"date"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.laps_iv","column":"value"}]}],"errors":[]}])j"},
};

// A FROM whose relation was left out (the reserved word AS where the name should be) is SQL no
// warehouse accepts: a parse error, not a relation named AS. ClickHouse keeps a SELECT it cannot
// read as a command, which names no columns: an error record too.
const AnswerCase kMissingRelation[] = {
    {"as_for_a_relation_in_clickhouse",
     {model("m", "select p.mid from  AS p inner join  AS o on p.id = o.id", {})},
     {}, {"clickhouse"}, "m",
     R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"the compiled SQL is a statement of kind 'command', not a query whose output names columns","hint":"Document the model's columns in its YAML to let tovek trace them"}]}])j", 1},
    {"as_for_a_relation",
     {model("m", "select p.mid from  AS p inner join  AS o on p.id = o.id", {})},
     {}, {"postgres", "snowflake", "bigquery", "duckdb"}, "m", 
     R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"parse_failure","what":"failed to parse SQL for 'm'","why":"Parse error at line 1, column 22: Expected table name or subquery, got As","hint":"Check the SQL with `tovek debug parse-sql`; ensure the correct --dialect is set"}]}])j", 1},
};

class PathAnswers : public ::testing::TestWithParam<AnswerCase> {};
TEST_P(PathAnswers, PinnedJson) { expect_pinned(GetParam()); }
INSTANTIATE_TEST_SUITE_P(ColonPaths, PathAnswers, ::testing::ValuesIn(kPaths),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
INSTANTIATE_TEST_SUITE_P(KeywordColumns, PathAnswers, ::testing::ValuesIn(kKeywords),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
INSTANTIATE_TEST_SUITE_P(MissingRelation, PathAnswers, ::testing::ValuesIn(kMissingRelation),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace path_and_keyword_answers_test
