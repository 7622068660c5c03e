// `tovek column upstream` over set operations BY NAME: their columns are the branches' names
// united in the order they first appear, each from the branches that have it, a NULL (a value of
// no table) from a branch that lacks it. One table over the second branch's order (the same,
// permuted, narrower, wider) x the set operation as each dialect that writes it spells it x the
// place it stands in (the model's own query, a CTE read by name, a derived table read through a
// star, a model downstream reading it through a star); then the shapes beside them. Each is
// pinned to its JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

namespace by_name_answers_test {

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model_reading;
using cl_test::raw;
using cl_test::upstream_output;

const std::vector<Source> kShop{raw("orders", {"order_id", "amount", "shop"}),
                                raw("refunds", {"order_id", "amount", "shop", "reason"})};
constexpr const char* kFirstBranch = "select order_id, amount, shop from db.raw.orders";

#define BOTH(c) \
  R"j({"column":")j" c R"j(","transformation":"unknown","sources":[{"table":"db.raw.orders","column":")j" c R"j("},{"table":"db.raw.refunds","column":")j" c R"j("}]})j"
#define BOTH_DOWNSTREAM(c) \
  R"j({"column":")j" c R"j(","transformation":"direct","sources":[{"table":"db.raw.orders","column":")j" c R"j(","model_path":[["m",")j" c R"j(","unknown"]]},{"table":"db.raw.refunds","column":")j" c R"j(","model_path":[["m",")j" c R"j(","unknown"]]}]})j"
#define AMOUNT_NULL_SECOND \
  R"j({"column":"amount","transformation":"unknown","sources":[{"table":"","column":"amount"},{"table":"db.raw.orders","column":"amount"}]})j"
#define AMOUNT_NULL_SECOND_DOWNSTREAM \
  R"j({"column":"amount","transformation":"direct","sources":[{"table":"","column":"amount","model_path":[["m","amount","unknown"]]},{"table":"db.raw.orders","column":"amount","model_path":[["m","amount","unknown"]]}]})j"
#define REASON_NULL_FIRST \
  R"j({"column":"reason","transformation":"unknown","sources":[{"table":"","column":"reason"},{"table":"db.raw.refunds","column":"reason"}]})j"
#define REASON_NULL_FIRST_DOWNSTREAM \
  R"j({"column":"reason","transformation":"direct","sources":[{"table":"","column":"reason","model_path":[["m","reason","unknown"]]},{"table":"db.raw.refunds","column":"reason","model_path":[["m","reason","unknown"]]}]})j"

// The second branch, the columns the set operation has (the CTE reads them by name), and the
// `columns` of the answer where the set operation is the model's and where a model downstream
// reads it.
struct BranchOrder {
  const char* name;
  const char* second;
  const char* columns;
  const char* answer;
  const char* downstream;
};

const BranchOrder kOrders[] = {
    {"same", "select order_id, amount, shop from db.raw.refunds", "order_id, amount, shop",
     "3,\"columns\":[" BOTH("amount") "," BOTH("order_id") "," BOTH("shop") "]",
     "3,\"columns\":[" BOTH_DOWNSTREAM("amount") "," BOTH_DOWNSTREAM("order_id") "," BOTH_DOWNSTREAM("shop") "]"},
    {"permuted", "select shop, order_id, amount from db.raw.refunds", "order_id, amount, shop",
     "3,\"columns\":[" BOTH("amount") "," BOTH("order_id") "," BOTH("shop") "]",
     "3,\"columns\":[" BOTH_DOWNSTREAM("amount") "," BOTH_DOWNSTREAM("order_id") "," BOTH_DOWNSTREAM("shop") "]"},
    {"narrower", "select shop, order_id from db.raw.refunds", "order_id, amount, shop",
     "3,\"columns\":[" AMOUNT_NULL_SECOND "," BOTH("order_id") "," BOTH("shop") "]",
     "3,\"columns\":[" AMOUNT_NULL_SECOND_DOWNSTREAM "," BOTH_DOWNSTREAM("order_id") "," BOTH_DOWNSTREAM("shop") "]"},
    {"wider", "select shop, reason, order_id, amount from db.raw.refunds",
     "order_id, amount, shop, reason",
     "4,\"columns\":[" BOTH("amount") "," BOTH("order_id") "," REASON_NULL_FIRST "," BOTH("shop") "]",
     "4,\"columns\":[" BOTH_DOWNSTREAM("amount") "," BOTH_DOWNSTREAM("order_id") "," REASON_NULL_FIRST_DOWNSTREAM "," BOTH_DOWNSTREAM("shop") "]"},
};

// The set operations BY NAME as each dialect writes them; BigQuery pairs branches of other
// columns only in its FULL mode, which it also writes FULL OUTER and with CORRESPONDING.
struct Spelling {
  const char* dialect;
  std::vector<const char*> operators;
};
const Spelling kSpellings[] = {
    {"duckdb", {"union by name", "union all by name", "union distinct by name"}},
    {"snowflake", {"union by name", "union all by name"}},
    {"bigquery", {"full union distinct by name", "full union all by name",
                  "full outer union all by name", "full union all corresponding",
                  "full outer union distinct corresponding"}},
};

std::string answer(const char* model, const std::string& columns) {
  const std::string count = columns.substr(0, columns.find(','));
  return "{\"model\":\"" + std::string(model) + "\",\"traced_columns\":" + count +
         ",\"total_columns\":" + columns + ",\"errors\":[]}";
}

TEST(ByNameAnswers, BranchOrderBySetOperationByPlace) {
  for (const Spelling& spelling : kSpellings)
    for (const char* op : spelling.operators)
      for (const BranchOrder& order : kOrders) {
        SCOPED_TRACE(std::string(spelling.dialect) + " " + op + " " + order.name);
        const std::string query = std::string(kFirstBranch) + " " + op + " " + order.second;
        std::vector<Model> models;
        for (const auto& [name, sql] : std::vector<std::pair<const char*, std::string>>{
                 {"m", query},
                 {"c", "with u as (" + query + ") select " + order.columns + " from u"},
                 {"d", "select * from (" + query + ") as x"},
                 {"n", "select * from db.s.m"}})
          models.push_back(model_reading(name, sql, kShop, models));
        RunResult r = upstream_output(std::string("by_name_") + spelling.dialect, models, kShop,
                                      spelling.dialect, {"m", "c", "d", "n"});
        EXPECT_EQ(r.out, "[" + answer("m", order.answer) + "," + answer("c", order.answer) + "," +
                             answer("d", order.answer) + "," + answer("n", order.downstream) +
                             "]")
            << r.err;
      }
}

// Beside the table: the modes that keep the left branch's names or the common ones, chains and
// parenthesised branches, names that differ in letter case, and a branch of unknown names.
struct ByNameShape {
  const char* name;
  std::vector<const char*> dialects;
  std::vector<Source> sources;
  std::vector<std::pair<const char*, std::string>> models;  // the last one is traced
  const char* json;
};

void PrintTo(const ByNameShape& c, std::ostream* os) { *os << c.name; }

class ByNameShapes : public ::testing::TestWithParam<ByNameShape> {};

TEST_P(ByNameShapes, PinnedJson) {
  const ByNameShape& c = GetParam();
  std::vector<Model> models;
  for (const auto& [name, sql] : c.models)
    models.push_back(model_reading(name, sql, c.sources, models));
  for (const char* adapter : c.dialects) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("by_name_") + c.name + "_" + adapter, models,
                                  c.sources, adapter, {models.back().name});
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

const ByNameShape kByNameShapes[] = {
    // BigQuery's LEFT mode keeps the left branch's columns, INNER those both have.
    {"left_mode", {"bigquery"}, kShop,
     {{"m", "select order_id, amount, shop from db.raw.orders left union all by name select shop, reason, order_id from db.raw.refunds"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"amount","transformation":"unknown","sources":[{"table":"","column":"amount"},{"table":"db.raw.orders","column":"amount"}]},)j" BOTH("order_id") "," BOTH("shop") R"j(],"errors":[]}])j"},
    {"inner_mode", {"bigquery"}, kShop,
     {{"m", "select order_id, amount, shop from db.raw.orders inner union all by name select shop, reason, order_id from db.raw.refunds"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[)j" BOTH("order_id") "," BOTH("shop") R"j(],"errors":[]}])j"},
    // CORRESPONDING alone keeps the columns both branches have, beside LEFT (OUTER) the left
    // branch's; STRICT CORRESPONDING is BY NAME over the same columns.
    {"corresponding_keeps_the_common_columns", {"bigquery"}, kShop,
     {{"m", "select order_id, amount, shop from db.raw.orders union all corresponding select shop, reason, order_id from db.raw.refunds"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[)j" BOTH("order_id") "," BOTH("shop") R"j(],"errors":[]}])j"},
    {"left_outer_corresponding", {"bigquery"}, kShop,
     {{"m", "select order_id, amount, shop from db.raw.orders o left outer union all corresponding select shop, reason, order_id from db.raw.refunds"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"amount","transformation":"unknown","sources":[{"table":"","column":"amount"},{"table":"db.raw.orders","column":"amount"}]},)j" BOTH("order_id") "," BOTH("shop") R"j(],"errors":[]}])j"},
    {"strict_corresponding", {"bigquery"}, kShop,
     {{"m", "select order_id, amount, shop from db.raw.orders union distinct strict corresponding select shop, amount, order_id from db.raw.refunds"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" BOTH("amount") "," BOTH("order_id") "," BOTH("shop") R"j(],"errors":[]}])j"},
    // A list of columns names the set operation's columns in its order, each branch's by name:
    // a model reading it by position shows the order.
    {"by_name_on_a_list", {"bigquery"}, {kShop[0], kShop[1], raw("other", {"a", "b"})},
     {{"m0", "select order_id, amount, shop from db.raw.orders full union all by name on (shop, order_id) select shop, reason, order_id from db.raw.refunds"},
      {"m", "select * from db.s.m0 union all select a, b from db.raw.other"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"order_id","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"order_id","model_path":[["m0","order_id","unknown"]]},{"table":"db.raw.other","column":"b"},{"table":"db.raw.refunds","column":"order_id","model_path":[["m0","order_id","unknown"]]}]},{"column":"shop","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"shop","model_path":[["m0","shop","unknown"]]},{"table":"db.raw.other","column":"a"},{"table":"db.raw.refunds","column":"shop","model_path":[["m0","shop","unknown"]]}]}],"errors":[]}])j"},
    {"corresponding_by_a_list", {"bigquery"}, kShop,
     {{"m", "select order_id, amount, shop from db.raw.orders union all corresponding by (shop, order_id) select shop, reason, order_id from db.raw.refunds"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[)j" BOTH("order_id") "," BOTH("shop") R"j(],"errors":[]}])j"},
    // A chain of three, its last branch parenthesised: each link pairs what the links before it
    // made with the next branch.
    {"chain_of_three", {"duckdb", "snowflake"}, kShop,
     {{"m", "select order_id, amount from db.raw.orders union all by name select shop, order_id from db.raw.refunds union all by name (select 7 as z, reason from db.raw.refunds)"}},
     R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"amount","transformation":"unknown","sources":[{"table":"","column":"amount"},{"table":"db.raw.orders","column":"amount"}]},{"column":"order_id","transformation":"unknown","sources":[{"table":"","column":"order_id"},{"table":"db.raw.orders","column":"order_id"},{"table":"db.raw.refunds","column":"order_id"}]},{"column":"reason","transformation":"unknown","sources":[{"table":"","column":"reason"},{"table":"db.raw.refunds","column":"reason"}]},{"column":"shop","transformation":"unknown","sources":[{"table":"","column":"shop"},{"table":"db.raw.refunds","column":"shop"}]},{"column":"z","transformation":"unknown","sources":[{"table":"","column":"z"}]}],"errors":[]}])j"},
    // Names are paired as the dialect compares them: DuckDB ignores letter case, and the first
    // spelling names the column (each branch reads its own as written).
    {"names_in_other_letter_case", {"duckdb"}, kShop,
     {{"m", "select order_id, amount from db.raw.orders union all by name select AMOUNT, Order_Id from db.raw.refunds"}},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"amount","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"amount"},{"table":"db.raw.refunds","column":"AMOUNT"}]},{"column":"order_id","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"order_id"},{"table":"db.raw.refunds","column":"Order_Id"}]}],"errors":[]}])j"},
    // Stars over relations the YAML documents are spelled out first.
    {"stars_over_documented_relations", {"duckdb", "snowflake"}, kShop,
     {{"m", "select * from db.raw.orders union all by name select * from db.raw.refunds"}},
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[)j" BOTH("amount") "," BOTH("order_id") "," REASON_NULL_FIRST "," BOTH("shop") R"j(],"errors":[]}])j"},
    // A star over an undocumented relation: its branch is asked for each column by name, and the
    // branch whose names are all known gives a NULL for a column it lacks.
    {"a_branch_of_unknown_names", {"duckdb", "snowflake"},
     {raw("orders", {"order_id", "amount", "shop"}), raw("returns", {})},
     {{"m", "with u as (select order_id, amount from db.raw.orders union all by name select *, 1 as z from db.raw.returns) select order_id, z, reason from u"}},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"order_id","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"order_id"},{"table":"db.raw.returns","column":"order_id"}]},{"column":"reason","transformation":"unknown","sources":[{"table":"","column":"reason"},{"table":"db.raw.returns","column":"reason"}]},{"column":"z","transformation":"unknown","sources":[{"table":"","column":"z"}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ByNameShapes, ::testing::ValuesIn(kByNameShapes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace by_name_answers_test
