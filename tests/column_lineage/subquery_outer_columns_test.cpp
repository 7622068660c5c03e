// Columns of the query around a subquery, read inside it: through a star of that query whose
// columns are known only in part, and inside a query handed bare to a call (ARRAY(SELECT ...)).
// Each shape is pinned to the JSON of `column upstream` in every dialect that writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::model_reading;
using cl_test::raw;
using cl_test::upstream_output;

namespace subquery_outer_columns_test {

struct Shape {
  const char* name;
  std::vector<const char*> dialects;
  std::vector<Model> models;  // the last one is asked for
  std::vector<Source> sources;
  const char* json;  // standard output without its final line feed, the same in every dialect
};

void PrintTo(const Shape& c, std::ostream* os) { *os << c.name; }

class OuterColumnsInSubqueries : public ::testing::TestWithParam<Shape> {};

TEST_P(OuterColumnsInSubqueries, PinnedJsonInEveryDialect) {
  const Shape& c = GetParam();
  for (const char* adapter : c.dialects) {
    SCOPED_TRACE(adapter);
    cli_test::RunResult r = upstream_output(std::string("outer_columns_") + c.name + "_" + adapter,
                                            c.models, c.sources, adapter, {c.models.back().name});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

const std::vector<const char*> kEvery{"postgres", "snowflake", "duckdb", "bigquery"};
// The warehouses that take a query as ARRAY's argument.
const std::vector<const char*> kArrayOfQuery{"postgres", "duckdb", "bigquery"};

// Sources: one whose columns no one documents, one documented.
const Source kEvents = raw("events", {});
const Source kRates = raw("rates", {"k", "v"});
// A model whose star over the undocumented source leaves its columns known in part: YAML names
// k, the SQL adds one.
const Model kPartlyKnown = model("up", "select *, 1 as one from db.raw.events", {kEvents.id()}, {"k"});
// A model whose columns are all known, w not among them.
const Model kKnown = model("up", "select k, 1 as one from db.raw.rates", {kRates.id()});

Model asking(const char* sql, const Model& upstream) {
  return model_reading("m", sql, {kEvents, kRates}, {upstream});
}

const Shape kShapes[] = {
    // The star of the CTE brings w from the model's SQL, as for `c.w + 1` outside the subquery.
    {"through_a_cte_star",
     kEvery,
     {kPartlyKnown,
      asking("with c as (select * from db.s.up) "
             "select (select max(x.v) + c.w from db.raw.rates x where x.k = c.k) as n from c",
             kPartlyKnown)},
     {kEvents, kRates},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"n","transformation":"unknown","sources":[{"table":"db.raw.events","column":"w","model_path":[["up","w","direct"]]},{"table":"db.raw.rates","column":"v"}]}],"errors":[]}])j"},
    {"through_a_derived_table_star",
     kEvery,
     {kPartlyKnown,
      asking("select (select max(x.v) + c.w from db.raw.rates x) as n "
             "from (select * from db.s.up) c",
             kPartlyKnown)},
     {kEvents, kRates},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"n","transformation":"unknown","sources":[{"table":"db.raw.events","column":"w","model_path":[["up","w","direct"]]},{"table":"db.raw.rates","column":"v"}]}],"errors":[]}])j"},
    {"subquery_without_from_beside_the_star",
     kEvery,
     {kPartlyKnown,
      asking("with c as (select * from db.s.up) select *, (select c.w) as n from c", kPartlyKnown)},
     {kEvents, kRates},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.events","column":"k","model_path":[["up","k","direct"]]}]},{"column":"n","transformation":"unknown","sources":[{"table":"db.raw.events","column":"w","model_path":[["up","w","direct"]]}]},{"column":"one","transformation":"direct","sources":[{"table":"","column":"one","model_path":[["up","one","unknown"]]}]}],"errors":[]}])j"},
    // A column that the relation's known columns prove missing is reported, as outside a
    // subquery, not answered as a literal.
    {"missing_from_a_relation_of_known_columns",
     kEvery,
     {kKnown,
      asking("with c as (select * from db.s.up) "
             "select (select max(x.v) + c.w from db.raw.rates x where x.k = c.k) as n from c",
             kKnown)},
     {kRates},
     R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'n': Cannot find column 'w' in query"}]}])j"},
};

INSTANTIATE_TEST_SUITE_P(ThroughAStar, OuterColumnsInSubqueries, ::testing::ValuesIn(kShapes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

const Source kCustomers = raw("customers", {"id", "bonus", "tags"});
const Source kOrders = raw("orders", {"cid", "amt"});
const Model kCust = model("cust", "select id, bonus, tags from db.raw.customers", {kCustomers.id()});

Model reading_cust(const char* sql) {
  return model_reading("m", sql, {kCustomers, kOrders}, {kCust});
}

const Shape kArrayShapes[] = {
    {"correlated_query",
     kArrayOfQuery,
     {kCust, reading_cust("select c.id, array(select o.amt from db.raw.orders o where o.cid = c.id) "
                          "as n from db.s.cust c")},
     {kCustomers, kOrders},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.customers","column":"id","model_path":[["cust","id","direct"]]}]},{"column":"n","transformation":"expression","sources":[{"table":"db.raw.orders","column":"amt"}]}],"errors":[]}])j"},
    {"outer_and_own_columns",
     kArrayOfQuery,
     {kCust, reading_cust("select array(select o.amt + c.bonus from db.raw.orders o "
                          "where o.cid = c.id) as n from db.s.cust c")},
     {kCustomers, kOrders},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"n","transformation":"expression","sources":[{"table":"db.raw.customers","column":"bonus","model_path":[["cust","bonus","direct"]]},{"table":"db.raw.orders","column":"amt"}]}],"errors":[]}])j"},
    {"unnest_of_the_outer_column",
     kArrayOfQuery,
     {kCust, reading_cust("select array(select t from unnest(c.tags) as t where t <> '') as n "
                          "from db.s.cust c")},
     {kCustomers, kOrders},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"n","transformation":"expression","sources":[{"table":"db.raw.customers","column":"tags","model_path":[["cust","tags","direct"]]}]}],"errors":[]}])j"},
    {"bigquery_struct_rows_with_offset",
     {"bigquery"},
     {kCust, reading_cust("select array(select as struct i + 1 as pos, t as tag "
                          "from unnest(tags) as t with offset as i) as n from db.s.cust")},
     {kCustomers, kOrders},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"n","transformation":"expression","sources":[{"table":"db.raw.customers","column":"tags","model_path":[["cust","tags","direct"]]}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(QueryPassedToACall, OuterColumnsInSubqueries,
                         ::testing::ValuesIn(kArrayShapes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace subquery_outer_columns_test
