// `tovek column upstream` where a select item names what an earlier alias of the same list is
// called: DuckDB, Snowflake, Spark and Databricks bind a FROM item's column of that name first
// and read the alias only where no FROM item has the name; ClickHouse reads the alias, as do the
// dialects whose binding is not known here (Redshift among them). A FROM item's columns are known
// from the YAML or from the CTE's own list; where they are not, the alias stays what the name
// reads. The dialects without lateral aliases (PostgreSQL, BigQuery, Trino, SQL Server, Oracle,
// MySQL) never read the alias there: the name is the FROM column, known or not. Each shape is
// pinned to its JSON in every dialect of its rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

namespace lateral_alias_answers_test {

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model_reading;
using cl_test::raw;
using cl_test::upstream_output;

const std::vector<Source> kSources{raw("orders", {"order_id", "amount", "shop"}), raw("u", {})};
const std::vector<const char*> kFromFirst{"duckdb", "snowflake", "databricks", "spark"};
const std::vector<const char*> kAliasFirst{"redshift", "clickhouse"};
const std::vector<const char*> kNoLateralAliases{"postgres", "bigquery", "trino",
                                                 "sqlserver", "oracle", "mysql"};

struct LateralAliasShape {
  const char* name;
  const char* sql;  // the model m
  const char* from_first;   // the answer where the FROM column binds first
  const char* alias_first;  // the answer where the alias does
  const char* never;        // the answer without lateral aliases; null: from_first's
};

void PrintTo(const LateralAliasShape& c, std::ostream* os) { *os << c.name; }

class LateralAliasAnswers : public ::testing::TestWithParam<LateralAliasShape> {};

TEST_P(LateralAliasAnswers, PinnedJsonByTheDialectsRule) {
  const LateralAliasShape& c = GetParam();
  const std::vector<Model> models{model_reading("m", c.sql, kSources, {})};
  for (const auto& [dialects, json] :
       {std::pair{&kFromFirst, c.from_first}, std::pair{&kAliasFirst, c.alias_first},
        std::pair{&kNoLateralAliases, c.never ? c.never : c.from_first}})
    for (const char* adapter : *dialects) {
      SCOPED_TRACE(adapter);
      RunResult r = upstream_output(std::string("lateral_alias_") + c.name + "_" + adapter, models,
                                    kSources, adapter, {"m"});
      EXPECT_EQ(r.out, json) << r.err;
    }
}

#define LITERAL_AMOUNT \
  R"j({"column":"amount","transformation":"unknown","sources":[{"table":"","column":"amount"}]})j"

const LateralAliasShape kShapes[] = {
    // The relation's YAML documents amount.
    {"a_documented_column",
     "select order_id, 0 as amount, amount as amt2 from db.raw.orders",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" LITERAL_AMOUNT R"j(,{"column":"amt2","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amount"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"order_id"}]}],"errors":[]}])j",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" LITERAL_AMOUNT R"j(,{"column":"amt2","transformation":"unknown","sources":[{"table":"","column":"amt2"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"order_id"}]}],"errors":[]}])j",
     nullptr},
    // The CTE's list names amount, over a relation no YAML documents.
    {"a_column_of_a_cte",
     "with c as (select order_id, amount from db.raw.u) select order_id, 0 as amount, amount + 1 as amt2 from c",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" LITERAL_AMOUNT R"j(,{"column":"amt2","transformation":"expression","sources":[{"table":"db.raw.u","column":"amount"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.u","column":"order_id"}]}],"errors":[]}])j",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" LITERAL_AMOUNT R"j(,{"column":"amt2","transformation":"expression","sources":[{"table":"","column":"amt2"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.u","column":"order_id"}]}],"errors":[]}])j",
     nullptr},
    // No FROM item has the name: the alias, in every rule that reads aliases; without lateral
    // aliases the name can only be the relation's own (its YAML lists some columns only).
    {"a_name_only_the_alias_has",
     "select amount * 2 as dbl, dbl + 1 as d2 from db.raw.orders",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.orders","column":"amount"}]},{"column":"dbl","transformation":"expression","sources":[{"table":"db.raw.orders","column":"amount"}]}],"errors":[]}])j",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.orders","column":"amount"}]},{"column":"dbl","transformation":"expression","sources":[{"table":"db.raw.orders","column":"amount"}]}],"errors":[]}])j",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"d2","transformation":"expression","sources":[{"table":"db.raw.orders","column":"dbl"}]},{"column":"dbl","transformation":"expression","sources":[{"table":"db.raw.orders","column":"amount"}]}],"errors":[]}])j"},
    // The relation's columns are not known: nothing shows a FROM column of the name, which only
    // the dialects without lateral aliases know it must be.
    {"an_undocumented_relation",
     "select order_id, 0 as amount, amount as amt2 from db.raw.u",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" LITERAL_AMOUNT R"j(,{"column":"amt2","transformation":"direct","sources":[{"table":"","column":"amt2"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.u","column":"order_id"}]}],"errors":[]}])j",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" LITERAL_AMOUNT R"j(,{"column":"amt2","transformation":"direct","sources":[{"table":"","column":"amt2"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.u","column":"order_id"}]}],"errors":[]}])j",
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[)j" LITERAL_AMOUNT R"j(,{"column":"amt2","transformation":"direct","sources":[{"table":"db.raw.u","column":"amount"}]},{"column":"order_id","transformation":"direct","sources":[{"table":"db.raw.u","column":"order_id"}]}],"errors":[]}])j"},
    // A column renamed onto another's name, that one read under a new name: each item reads its
    // own FROM column, documented or not, where the FROM column binds first or aliases are none.
    {"names_swapped",
     "select shop as amount, amount as old_amount from db.raw.orders",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"amount","transformation":"direct","sources":[{"table":"db.raw.orders","column":"shop"}]},{"column":"old_amount","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amount"}]}],"errors":[]}])j",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"amount","transformation":"direct","sources":[{"table":"db.raw.orders","column":"shop"}]},{"column":"old_amount","transformation":"unknown","sources":[{"table":"db.raw.orders","column":"shop"}]}],"errors":[]}])j",
     nullptr},
    {"names_swapped_over_an_undocumented_relation",
     "select shop as amount, amount as old_amount from db.raw.u",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"amount","transformation":"direct","sources":[{"table":"db.raw.u","column":"shop"}]},{"column":"old_amount","transformation":"direct","sources":[{"table":"db.raw.u","column":"shop"}]}],"errors":[]}])j",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"amount","transformation":"direct","sources":[{"table":"db.raw.u","column":"shop"}]},{"column":"old_amount","transformation":"direct","sources":[{"table":"db.raw.u","column":"shop"}]}],"errors":[]}])j",
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"amount","transformation":"direct","sources":[{"table":"db.raw.u","column":"shop"}]},{"column":"old_amount","transformation":"direct","sources":[{"table":"db.raw.u","column":"amount"}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, LateralAliasAnswers, ::testing::ValuesIn(kShapes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace lateral_alias_answers_test
