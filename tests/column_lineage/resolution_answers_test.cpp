// `tovek column upstream` on small manifests whose columns are read where a reference has to be
// placed: a table function reading files, a field of a struct column, a bare column beside a
// source of unknown columns, a recursive CTE, the columns of an OPENJSON list, and a column two
// joined models both have, whose schema proves any column it lacks missing. Each case is pinned
// to its JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"

namespace {

struct ResolutionUpstreamCase {
  const char* name;
  std::vector<cl_test::Model> models;
  std::vector<cl_test::Source> sources;
  const char* adapter;
  const char* model;
  const char* json;  // standard output without its final line feed
};

void PrintTo(const ResolutionUpstreamCase& c, std::ostream* os) { *os << c.name; }

class ResolutionAnswers : public ::testing::TestWithParam<ResolutionUpstreamCase> {};

TEST_P(ResolutionAnswers, PinnedJson) {
  const ResolutionUpstreamCase& c = GetParam();
  cl_test::TempProject p(std::string("resolution_") + c.name,
                         cl_test::manifest_json(c.models, c.sources, c.adapter));
  cli_test::RunResult r =
      cli_test::run_tovek({"column", "upstream", c.model, "-p", p.str(), "--no-cache", "-q"});
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  EXPECT_EQ(out, c.json) << c.name << "\n" << r.err;
}

const cl_test::Source kRawEvents{"raw", "ev", {"k", "doc", "payload"}, std::nullopt,
                                 std::string("raw")};
const cl_test::Source kRawUndocumented{"raw", "u", {}, std::nullopt, std::string("raw")};

const ResolutionUpstreamCase kResolutionCases[] = {
    // The files two branches read are the relations of the columns read by name through them.
    {"files_read_in_a_union_of_stars",
     {cl_test::Model{"trips",
                     "with s as (select * from read_parquet('data/a/*.parquet') union all "
                     "select * from read_parquet('data/b/*.parquet')) "
                     "select \"col-1\" as ride_id, 'nyc' as city from s",
                     {},
                     {}}},
     {},
     "duckdb",
     "trips",
     R"j([{"model":"trips","traced_columns":2,"total_columns":2,"columns":[{"column":"city","transformation":"unknown","sources":[{"table":"","column":"city"}]},{"column":"ride_id","transformation":"unknown","sources":[{"table":"read_parquet('data/a/*.parquet')","column":"col-1"},{"table":"read_parquet('data/b/*.parquet')","column":"col-1"}]}],"errors":[]}])j"},
    {"file_read_through_a_cte",
     {cl_test::Model{"m", "with s as (select * from read_parquet('f/x.parquet')) select x, y as y2 from s",
                     {},
                     {}}},
     {},
     "duckdb",
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"x","transformation":"direct","sources":[{"table":"read_parquet('f/x.parquet')","column":"x"}]},{"column":"y2","transformation":"direct","sources":[{"table":"read_parquet('f/x.parquet')","column":"y"}]}],"errors":[]}])j"},
    {"struct_field_of_a_source_column",
     {cl_test::Model{"m", "select payload.f as x, ev.k from raw.ev as ev", {kRawEvents.id()}, {}}},
     {kRawEvents},
     "bigquery",
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"raw.ev","column":"k"}]},{"column":"x","transformation":"unknown","sources":[{"table":"raw.ev","column":"payload"}]}],"errors":[]}])j"},
    // raw.ev's documented columns lack y: the undocumented raw.u is the only one that can hold it.
    {"bare_column_of_the_only_undocumented_source",
     {cl_test::Model{"m", "select y from raw.ev a join raw.u b on a.k = b.k",
                     {kRawEvents.id(), kRawUndocumented.id()}, {}}},
     {kRawEvents, kRawUndocumented},
     "duckdb",
     "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"y","transformation":"direct","sources":[{"table":"raw.u","column":"y"}]}],"errors":[]}])j"},
    {"recursive_cte_reads_itself",
     {cl_test::Model{"m",
                     "with recursive s as (select date '2020-01-01' as d union all "
                     "select d + interval 1 day from s where d < date '2020-02-01') select d from s",
                     {},
                     {}}},
     {},
     "duckdb",
     "m",
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"d","transformation":"unknown","sources":[{"table":"","column":"d"}]}],"errors":[]}])j"},
    {"openjson_columns",
     {cl_test::Model{"m",
                     "select s.k, j.id from raw.ev s cross apply openjson(s.doc) "
                     "with ([id] int '$.id', [nm] varchar(max) '$.nm') as j",
                     {kRawEvents.id()},
                     {}}},
     {kRawEvents},
     "sqlserver",
     "m",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"raw.ev","column":"doc"}]},{"column":"k","transformation":"direct","sources":[{"table":"raw.ev","column":"k"}]}],"errors":[]}])j"},
    // The ambiguity is no failure to resolve the column, so the trace without the schema is
    // tried too, beside a column the schema answers alone.
    {"column_of_two_joined_models_known_whole",
     {cl_test::Model{"a", "select 1 as id, 2 as k", {}, {}},
      cl_test::Model{"b", "select 1 as id, 2 as k", {}, {}},
      cl_test::Model{"c", "select id, a.k from a join b on a.k = b.k",
                     {"model.shop.a", "model.shop.b"}, {}}},
     {},
     "postgres",
     "c",
     R"j([{"model":"c","traced_columns":1,"total_columns":2,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"","column":"k","model_path":[["a","k","unknown"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'id': Invalid input: Ambiguous column: id appears in multiple sources: a, b"}]}])j"},
    // The same through CTEs whose stars the column inference spells out.
    {"column_of_two_spelled_out_ctes_known_whole",
     {cl_test::Model{"a", "select 1 as id, 2 as k", {}, {}},
      cl_test::Model{"b", "select 1 as id, 2 as k", {}, {}},
      cl_test::Model{"c",
                     "with x as (select * from a), y as (select * from b) "
                     "select id, x.k from x join y on x.k = y.k",
                     {"model.shop.a", "model.shop.b"}, {}}},
     {},
     "postgres",
     "c",
     R"j([{"model":"c","traced_columns":1,"total_columns":2,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"","column":"k","model_path":[["a","k","unknown"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'id': Invalid input: Ambiguous column: id appears in multiple sources: x, y"}]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResolutionAnswers, ::testing::ValuesIn(kResolutionCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
