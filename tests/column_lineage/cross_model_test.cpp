// Column lineage followed across models, each case pinned to its JSON result.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "manifest_builder.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/diagnostics.h"

namespace cl = tovek_core::column_lineage;
using cl_test::kOrders;
using cl_test::Model;
using cl_test::Source;
using quilm_sql::dialects::DialectType;

namespace {

// Runs one case from end to end in DuckDB's dialect: the models and sources become manifest text,
// that text is parsed back into a manifest, lineage is computed for `model`, and the result is
// rendered as JSON text. Errors in the lineage are part of that text, so a case can pin a failure
// just as it pins a success.
std::string upstream_json(const std::vector<Model>& models, const std::vector<Source>& sources,
                          const std::string& model) {
  // The manifest goes through its JSON form, so the parser is exercised along with the lineage.
  // The cache created next is a disabled one, so a case's answer does not come from an earlier
  // run.
  auto m = cl_test::parse_manifest(cl_test::manifest_json(models, sources));
  auto cache = cl::ColumnLineageCache::disabled();
  return cl::to_json_text(
      cl::compute_cross_model_column_lineage_with_manifest_path(m, model, DialectType::DuckDB, std::nullopt, cache));
}

// Must stay above kCases, whose initializer calls kCustomers.id(): within one file,
// namespace-scope objects that need run-time initialization are set up in order of definition.
const Source kCustomers{"raw", "customers", {"id", "name"}, std::nullopt, std::string("raw")};

// The cases fill this struct by position, so reordering its fields means reordering every entry of
// kCases.
struct CrossCase {
  // Also becomes the last part of the GoogleTest test name, so it must be unique among the cases
  // and use only letters, digits and underscores.
  const char* name;
  // Holds the model under test and its upstream models. Each lists the ids it depends on, such as
  // "model.shop.a" or "seed.shop.countries", and a nullopt in place of the SQL gives a model with
  // no compiled code.
  std::vector<Model> models;
  std::vector<Source> sources;
  // Name of the model whose columns are traced; it must match one of `models`.
  const char* model;
  // The whole expected text, compared character by character, so key order and spacing count.
  // Columns are sorted by name, not by select order: join_of_two_models selects id, name, doubled
  // and expects doubled, id, name. `model_path` runs from the nearest upstream model to the
  // farthest and is absent when no other model lies between.
  const char* json;
};

// How GoogleTest shows a case in its lists and messages.
void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

// Carries no state of its own; it ties the test body to the case list instantiated at the end of
// the file.
class CrossModel : public ::testing::TestWithParam<CrossCase> {};

// Runs once per entry of kCases. The comparison is by content, since the left side is a
// std::string, and a mismatch prints the case name as well.
TEST_P(CrossModel, PinnedResult) {
  tovek_core::set_quiet(true);
  const CrossCase& c = GetParam();
  EXPECT_EQ(upstream_json(c.models, c.sources, c.model), c.json) << c.name;
}

// In renamed_through_three_models, final_id goes back to b.oid, then a.order_id, then
// raw.orders.id, giving a path of two steps. In star_over_model_with_known_columns, s documents
// only id, yet amount is expected too, because the star expands to what `up` selects. Where `up`
// is itself a star over an undocumented table, only the documented id comes out. A seed ends the
// trace and is reported as the source table. aliased_model is read as db.analytics.orders_v2, but
// its path step bears the model's name, stg_orders. A column that cannot be traced still counts in
// `total_columns`, as in model_without_compiled_code: 0 traced of 1, with an error.
const CrossCase kCases[] = {
    {"renamed_through_three_models",
     {Model{"a", "select id as order_id from raw.orders", {kOrders.id()}, {}},
      Model{"b", "select order_id as oid from a", {"model.shop.a"}, {}},
      Model{"c", "select oid as final_id from b", {"model.shop.b"}, {}}},
     {kOrders},
     "c",
     R"j({"model":"c","traced_columns":1,"total_columns":1,"columns":[{"column":"final_id","transformation":"direct","sources":[{"table":"raw.orders","column":"id","model_path":[["b","oid","direct"],["a","order_id","direct"]]}]}],"errors":[]})j"},
    {"join_of_two_models",
     {Model{"o", "select id, customer_id, amount from raw.orders", {kOrders.id()}, {}},
      Model{"cu", "select id, name from raw.customers", {kCustomers.id()}, {}},
      Model{"j", "select o.id, cu.name, o.amount * 2 as doubled from o join cu on o.customer_id = cu.id",
            {"model.shop.o", "model.shop.cu"}, {}}},
     {kOrders, kCustomers},
     "j",
     R"j({"model":"j","traced_columns":3,"total_columns":3,"columns":[{"column":"doubled","transformation":"expression","sources":[{"table":"raw.orders","column":"amount","model_path":[["o","amount","direct"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.orders","column":"id","model_path":[["o","id","direct"]]}]},{"column":"name","transformation":"direct","sources":[{"table":"raw.customers","column":"name","model_path":[["cu","name","direct"]]}]}],"errors":[]})j"},
    {"cte_chain_inside_one_model",
     {Model{"m",
            "with a as (select id, amount from raw.orders), b as (select id, sum(amount) as total from a group by id) "
            "select id, cast(total as int) as total from b",
            {kOrders.id()}, {}}},
     {kOrders},
     "m",
     R"j({"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"raw.orders","column":"id"}]},{"column":"total","transformation":"cast","sources":[{"table":"raw.orders","column":"amount"}]}],"errors":[]})j"},
    {"star_over_model_with_known_columns",
     {Model{"up", "select id, amount from raw.orders", {kOrders.id()}, {}},
      Model{"s", "select * from up", {"model.shop.up"}, {"id"}}},
     {kOrders},
     "s",
     R"j({"model":"s","traced_columns":2,"total_columns":2,"columns":[{"column":"amount","transformation":"direct","sources":[{"table":"raw.orders","column":"amount","model_path":[["up","amount","direct"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.orders","column":"id","model_path":[["up","id","direct"]]}]}],"errors":[]})j"},
    {"star_over_model_without_known_columns",
     {Model{"up", "select * from raw.unknown_table", {}, {}},
      Model{"s", "select * from up", {"model.shop.up"}, {"id"}}},
     {},
     "s",
     R"j({"model":"s","traced_columns":1,"total_columns":1,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"raw.unknown_table","column":"id","model_path":[["up","id","direct"]]}]}],"errors":[]})j"},
    {"source_column",
     {Model{"m", "select amount from raw.orders", {kOrders.id()}, {}}},
     {kOrders},
     "m",
     R"j({"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"amount","transformation":"direct","sources":[{"table":"raw.orders","column":"amount"}]}],"errors":[]})j"},
    {"seed",
     {Model{"countries", std::nullopt, {}, {"code"}, "seed"},
      Model{"m", "select code from countries", {"seed.shop.countries"}, {}}},
     {},
     "m",
     R"j({"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"code","transformation":"direct","sources":[{"table":"countries","column":"code"}]}],"errors":[]})j"},
    {"ephemeral_model",
     {Model{"eph", "select id from raw.orders", {kOrders.id()}, {}},
      Model{"m", "with __dbt__cte__eph as (select id from raw.orders) select id from __dbt__cte__eph",
            {"model.shop.eph"}, {}}},
     {kOrders},
     "m",
     R"j({"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"raw.orders","column":"id","model_path":[["eph","id","direct"]]}]}],"errors":[]})j"},
    {"aliased_model",
     {Model{"stg_orders", "select id from raw.orders", {kOrders.id()}, {}, "model", std::string("orders_v2"),
            std::string("db"), std::string("analytics")},
      Model{"m", "select id from db.analytics.orders_v2", {"model.shop.stg_orders"}, {}}},
     {kOrders},
     "m",
     R"j({"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"raw.orders","column":"id","model_path":[["stg_orders","id","direct"]]}]}],"errors":[]})j"},
    {"model_without_compiled_code",
     {Model{"up", std::nullopt, {}, {"id"}}, Model{"m", "select id from up", {"model.shop.up"}, {}}},
     {},
     "m",
     R"j({"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'id': upstream model 'up' has no lineage for column 'id'"}]})j"},
    {"sql_that_does_not_parse",
     {Model{"m", "select from from where (", {}, {"id"}}},
     {},
     "m",
     R"j({"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"parse_failure","what":"failed to parse SQL for 'm'","why":"Parse error at line 1, column 17: Expected table name or subquery, got From","hint":"Check the SQL with `tovek debug parse-sql`; ensure the correct --dialect is set"}]})j"},
    // The columns of a table function come from no relation, and its alias names no table.
    {"table_function_columns",
     {Model{"sim",
            "with gen as (select i.generate_series as scenario_id from generate_series(1, 10) as i) "
            "select g.scenario_id, o.id from gen as g cross join raw.orders as o",
            {kOrders.id()}, {}}},
     {kOrders},
     "sim",
     R"j({"model":"sim","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"raw.orders","column":"id"}]},{"column":"scenario_id","transformation":"direct","sources":[{"table":"","column":"generate_series"}]}],"errors":[]})j"},
};

// The lambda replaces GoogleTest's numeric suffixes with the case names, so the seed case runs as
// Cases/CrossModel.PinnedResult/seed and can be picked by filter. A new entry in kCases is
// registered without further changes; a repeated name makes GoogleTest abort at registration.
INSTANTIATE_TEST_SUITE_P(Cases, CrossModel, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
