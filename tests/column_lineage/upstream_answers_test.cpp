// `tovek column upstream` as a user runs it, on small manifests, each case pinned to its JSON:
// one record per origin of a column however many paths reach it, column names typed in another
// case than the SQL's, and star shapes that the model level and the engine must read alike.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "json/reader.h"
#include "manifest_builder.h"
#include "tovek_core/column_lineage/column_lineage.h"

using cli_test::RunResult;
using cli_test::run_tovek;
using cl_test::Model;
using cl_test::Source;
using cl_test::TempProject;

namespace cl = tovek_core::column_lineage;

namespace {

struct UpstreamCase {
  const char* name;
  std::vector<Model> models;
  std::vector<Source> sources;
  const char* adapter;
  const char* model;
  std::vector<std::string> columns;  // --column options
  const char* json;                  // standard output without its final line feed
};

// How GoogleTest shows a case in its lists and messages.
void PrintTo(const UpstreamCase& c, std::ostream* os) { *os << c.name; }

class UpstreamAnswers : public ::testing::TestWithParam<UpstreamCase> {};

TEST_P(UpstreamAnswers, PinnedJson) {
  const UpstreamCase& c = GetParam();
  TempProject p(std::string("answers_") + c.name, cl_test::manifest_json(c.models, c.sources, c.adapter));
  std::vector<std::string> args{"column", "upstream", c.model, "-p", p.str(), "--no-cache", "-q"};
  for (const auto& col : c.columns) {
    args.push_back("--column");
    args.push_back(col);
  }
  RunResult r = run_tovek(args);
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  EXPECT_EQ(out, c.json) << c.name << "\n" << r.err;
}

const Source kRawT{"raw", "t", {"id", "x"}, std::nullopt, std::string("raw")};
const Source kRawW{"raw", "w", {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10"},
                   std::nullopt, std::string("raw")};

const UpstreamCase kUpstreamCases[] = {
    // Two paths to raw.t.x: through mid and zbase, and through zbase alone. The shorter is kept,
    // though the longer comes first in the walk.
    {"shortest_path_to_an_origin",
     {Model{"zbase", "select x from raw.t", {kRawT.id()}, {}},
      Model{"mid", "select x from zbase", {"model.shop.zbase"}, {}},
      Model{"d", "select mid.x + zbase.x as x from mid join zbase on true",
            {"model.shop.mid", "model.shop.zbase"}, {}}},
     {kRawT},
     "duckdb",
     "d",
     {},
     R"j([{"model":"d","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"expression","sources":[{"table":"raw.t","column":"x","model_path":[["zbase","x","direct"]]}]}],"errors":[]}])j"},
    // The same with ten origins, more than a column's walk looks through in turn: each of them
    // met first through mid, then by the shorter path through zbase alone, and listed in order.
    {"shortest_path_to_each_of_many_origins",
     {Model{"zbase", "select c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 from raw.w", {kRawW.id()}, {}},
      Model{"mid", "select c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 from zbase",
            {"model.shop.zbase"}, {}},
      Model{"d",
            "select mid.c1 + mid.c2 + mid.c3 + mid.c4 + mid.c5 + mid.c6 + mid.c7 + mid.c8 + mid.c9 "
            "+ mid.c10 + zbase.c1 + zbase.c2 + zbase.c3 + zbase.c4 + zbase.c5 + zbase.c6 + zbase.c7 "
            "+ zbase.c8 + zbase.c9 + zbase.c10 as x from mid join zbase on true",
            {"model.shop.mid", "model.shop.zbase"}, {}}},
     {kRawW},
     "duckdb",
     "d",
     {},
     R"j([{"model":"d","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"expression","sources":[)j"
     R"j({"table":"raw.w","column":"c1","model_path":[["zbase","c1","direct"]]},)j"
     R"j({"table":"raw.w","column":"c10","model_path":[["zbase","c10","direct"]]},)j"
     R"j({"table":"raw.w","column":"c2","model_path":[["zbase","c2","direct"]]},)j"
     R"j({"table":"raw.w","column":"c3","model_path":[["zbase","c3","direct"]]},)j"
     R"j({"table":"raw.w","column":"c4","model_path":[["zbase","c4","direct"]]},)j"
     R"j({"table":"raw.w","column":"c5","model_path":[["zbase","c5","direct"]]},)j"
     R"j({"table":"raw.w","column":"c6","model_path":[["zbase","c6","direct"]]},)j"
     R"j({"table":"raw.w","column":"c7","model_path":[["zbase","c7","direct"]]},)j"
     R"j({"table":"raw.w","column":"c8","model_path":[["zbase","c8","direct"]]},)j"
     R"j({"table":"raw.w","column":"c9","model_path":[["zbase","c9","direct"]]}]}],"errors":[]}])j"},
    // Two paths of one length through b and c: the first in the walk (through b) is kept.
    {"equal_paths_keep_the_first",
     {Model{"a", "select x from raw.t", {kRawT.id()}, {}},
      Model{"b", "select x from a", {"model.shop.a"}, {}},
      Model{"c", "select x from a", {"model.shop.a"}, {}},
      Model{"d", "select b.x + c.x as x from b join c on true", {"model.shop.b", "model.shop.c"}, {}}},
     {kRawT},
     "duckdb",
     "d",
     {},
     R"j([{"model":"d","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"expression","sources":[{"table":"raw.t","column":"x","model_path":[["b","x","direct"],["a","x","direct"]]}]}],"errors":[]}])j"},
    // A Snowflake name typed in upper case is the unquoted lower-case name of the SQL.
    {"snowflake_column_typed_in_upper_case",
     {Model{"apps", "select id as app_id, x from raw.t", {kRawT.id()}, {}}},
     {kRawT},
     "snowflake",
     "apps",
     {"APP_ID"},
     R"j([{"model":"apps","traced_columns":1,"total_columns":1,"columns":[{"column":"app_id","transformation":"direct","sources":[{"table":"raw.t","column":"id"}]}],"errors":[]}])j"},
    // Other dialects fold unquoted names to lower case: `App_Id` is `app_id`.
    {"duckdb_column_typed_in_mixed_case",
     {Model{"apps", "select id as app_id, x from raw.t", {kRawT.id()}, {}}},
     {kRawT},
     "duckdb",
     "apps",
     {"App_Id", "x"},
     R"j([{"model":"apps","traced_columns":2,"total_columns":2,"columns":[{"column":"app_id","transformation":"direct","sources":[{"table":"raw.t","column":"id"}]},{"column":"x","transformation":"direct","sources":[{"table":"raw.t","column":"x"}]}],"errors":[]}])j"},
    {"typed_name_that_is_no_output_column",
     {Model{"apps", "select id as app_id from raw.t", {kRawT.id()}, {}}},
     {kRawT},
     "snowflake",
     "apps",
     {"APP_IDX"},
     R"j([{"model":"apps","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'APP_IDX': not found in model output"}]}])j"},
    // Stars over CTEs inside a derived set operation.
    {"star_union_of_ctes_in_a_derived_table",
     {Model{"m",
            "with a as (select e from db.s.t1), b as (select e from db.s.t2) "
            "select p.e as x from (select * from a union all select * from b) p",
            {}, {}}},
     {},
     "postgres",
     "m",
     {},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"x","transformation":"unknown","sources":[{"table":"db.s.t1","column":"e"},{"table":"db.s.t2","column":"e"}]}],"errors":[]}])j"},
    // A CTE with a WITH of its own (an inner CTE named like a column), its star over a CTE that
    // reads an upstream model documented in upper case, read through a derived union.
    {"nested_with_star_over_upper_case_yaml",
     {Model{"stations", "select station_id, city, name from raw.stations", {"source.shop.raw.stations"},
            {"STATION_ID", "CITY", "NAME"}, "model", std::nullopt, std::string("DB"), std::string("SCH")},
      Model{"m",
            "with station_data as (select * from DB.SCH.stations), "
            "enriched as (with city as (select city_id, city_name from raw.cities) "
            "select st.*, c.city_name from station_data as st inner join city as c on st.city = c.city_id) "
            "select * from (select * from enriched union all select * from enriched) u",
            {"model.shop.stations", "source.shop.raw.cities"}, {}}},
     {Source{"raw", "stations", {"station_id", "city", "name"}, std::nullopt, std::string("raw")},
      Source{"raw", "cities", {"city_id", "city_name"}, std::nullopt, std::string("raw")}},
     "snowflake",
     "m",
     {},
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"CITY","transformation":"unknown","sources":[{"table":"raw.stations","column":"city","model_path":[["stations","CITY","direct"]]}]},{"column":"NAME","transformation":"unknown","sources":[{"table":"raw.stations","column":"name","model_path":[["stations","NAME","direct"]]}]},{"column":"STATION_ID","transformation":"unknown","sources":[{"table":"raw.stations","column":"station_id","model_path":[["stations","STATION_ID","direct"]]}]},{"column":"city_name","transformation":"unknown","sources":[{"table":"raw.cities","column":"city_name"}]}],"errors":[]}])j"},
    // T-SQL's `name = value` item is an output column named name, traced through its value.
    {"sqlserver_equals_items",
     {Model{"m", "select a.id, b_name = b.nm, [Full Name] = a.f + b.nm from db.raw.t a "
                 "left join db.raw.u b on a.k = b.k", {}, {}}},
     {},
     "sqlserver",
     "m",
     {},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"Full Name","transformation":"expression","sources":[{"table":"db.raw.t","column":"f"},{"table":"db.raw.u","column":"nm"}]},{"column":"b_name","transformation":"direct","sources":[{"table":"db.raw.u","column":"nm"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"},
    {"fabric_equals_items",
     {Model{"m", "select a.id, b_name = b.nm from db.raw.t a left join db.raw.u b on a.k = b.k",
            {}, {}}},
     {},
     "fabric",
     "m",
     {},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"b_name","transformation":"direct","sources":[{"table":"db.raw.u","column":"nm"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"},
    // A column named by its table's whole path: db.raw.t.a and raw.t.b are columns of db.raw.t.
    {"postgres_columns_named_by_table_path",
     {Model{"m", R"(select "db"."raw"."t".a as a, raw.t.b, u.c from "db"."raw"."t" )"
                 R"(join db.raw.u u on db.raw.t.k = u.k)", {}, {}}},
     {},
     "postgres",
     "m",
     {},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]},{"column":"c","transformation":"direct","sources":[{"table":"db.raw.u","column":"c"}]}],"errors":[]}])j"},
    {"snowflake_columns_named_by_table_path",
     {Model{"m", "select DB.RAW.T.A as a, \"raw\".\"t\".b from db.raw.t", {}, {}}},
     {},
     "snowflake",
     "m",
     {},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"A"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
    {"redshift_columns_named_by_table_path",
     {Model{"m", R"(select "db"."raw"."t".a as a, raw.t.b from "db"."raw"."t")", {}, {}}},
     {},
     "redshift",
     "m",
     {},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UpstreamAnswers, ::testing::ValuesIn(kUpstreamCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Twenty models, each computing x and y from both x and y of the one before: about a million
// paths lead from the last model's columns to the two raw columns. Each column answers one
// record per origin, reached through every model of the chain.
TEST(UpstreamAnswers, DeepDiamondChainAnswersOneRecordPerOrigin) {
  constexpr int kDepth = 20;
  std::vector<Model> models;
  Source raw{"raw", "t", {"x", "y"}, std::nullopt, std::string("raw")};
  for (int i = 1; i <= kDepth; ++i) {
    std::string prev = i == 1 ? "raw.t" : "c" + std::to_string(i - 1);
    std::string dep = i == 1 ? raw.id() : "model.shop.c" + std::to_string(i - 1);
    models.push_back(Model{"c" + std::to_string(i), "select a.x + a.y as x, a.x - a.y as y from " + prev + " a",
                           {dep}, {}});
  }
  auto m = cl_test::parse_manifest(cl_test::manifest_json(models, {raw}));
  auto cache = cl::ColumnLineageCache::disabled();
  cl::ModelColumnLineage r = cl::compute_cross_model_column_lineage_with_manifest_path(
      m, "c" + std::to_string(kDepth), quilm_sql::dialects::DialectType::DuckDB, std::nullopt, cache);
  ASSERT_EQ(r.columns.size(), 2u);
  ASSERT_TRUE(r.errors.empty()) << r.errors[0].what;
  for (const auto& entry : r.columns) {
    ASSERT_EQ(entry.sources.size(), 2u) << entry.column;
    std::set<std::string> origins;
    for (const auto& s : entry.sources) {
      origins.insert(s.table + "." + s.column);
      // Every path to the raw table runs through each model below the last one.
      ASSERT_EQ(s.model_path.size(), static_cast<std::size_t>(kDepth - 1)) << entry.column;
      for (int i = 0; i < kDepth - 1; ++i)
        EXPECT_EQ(s.model_path[i].model, "c" + std::to_string(kDepth - 1 - i));
    }
    EXPECT_EQ(origins, (std::set<std::string>{"raw.t.x", "raw.t.y"})) << entry.column;
  }
}

}  // namespace
