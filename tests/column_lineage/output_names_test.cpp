// The names a model's output columns go by, pinned to the JSON of `column upstream`: a comment
// beside a select item renames nothing and loses no USING key, the default names PostgreSQL and
// Redshift give an unaliased cast or function call, and a quoted name that holds a dot stays one
// name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"

namespace {

using cl_test::Model;
using cl_test::Source;
using cl_test::TempProject;

struct NamesCase {
  std::string name;
  const char* adapter;
  std::vector<Model> models;  // the last one is traced
  std::vector<Source> sources;
  const char* json;  // standard output without its final line feed
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class OutputNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(OutputNames, PinnedJson) {
  const NamesCase& c = GetParam();
  TempProject p(std::string("names_") + c.adapter + "_" + c.name, cl_test::manifest_json(c.models, c.sources, c.adapter));
  cli_test::RunResult r =
      cli_test::run_tovek({"column", "upstream", c.models.back().name, "-p", p.str(), "--no-cache", "-q"});
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  EXPECT_EQ(out, c.json) << c.name << "\n" << r.err;
}

const Source kNamesRawT{"raw", "t", {"a", "b", "c", "cost"}, std::nullopt, std::string("raw"),
                     std::string("db")};
const std::string kNamesRawTId = kNamesRawT.id();

Model names_model(const char* sql, std::vector<std::string> columns = {}) {
  return Model{"m", std::string(sql), {kNamesRawTId}, std::move(columns)};
}

// ---- a comment beside a select item

// Line and block comments before and after items, in the top query, in a CTE, beside a star and
// in a set operation's branches. `b` is documented, so a lost name shows as an error.
constexpr const char* kCommentedItems =
    "select a,\n-- note\nb, c /* after */ from db.raw.t";
constexpr const char* kCommentedCte =
    "with c as (select a,\n/* k */ b from db.raw.t) select a, b from c";
constexpr const char* kCommentedStar =
    "with c as (select a, -- x\n b from db.raw.t), d as (select * -- all\n from c) "
    "select a,\n-- note\nb from d";
constexpr const char* kCommentedBranches =
    "select a,\n-- first\nb from db.raw.t union all select c, /* second */ cost from db.raw.t";

constexpr const char* kNamesThreeDirect =
    R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]},{"column":"c","transformation":"direct","sources":[{"table":"db.raw.t","column":"c"}]}],"errors":[]}])j";
constexpr const char* kNamesTwoDirect =
    R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j";
// A set operation is no direct copy of either branch, with or without comments.
constexpr const char* kNamesBranches =
    R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"c"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t","column":"b"},{"table":"db.raw.t","column":"cost"}]}],"errors":[]}])j";

// The key of a USING join named without a qualifier is the join's one column, whatever comment
// stands before or after it.
const Source kNamesOrders{"raw", "orders", {"order_id", "amount"}, std::nullopt, std::string("raw"),
                          std::string("db")};
const Source kNamesRefunds{"raw", "refunds", {"reason", "order_id"}, std::nullopt,
                           std::string("raw"), std::string("db")};
constexpr const char* kCommentedUsingKeys[] = {
    "select\n -- keys\n order_id, r.reason from db.raw.orders o join db.raw.refunds r using (order_id)",
    "select /* key */ order_id, r.reason from db.raw.orders o join db.raw.refunds r using (order_id)",
    "select r.reason, -- key\n order_id from db.raw.orders o join db.raw.refunds r using (order_id)",
    "select order_id /* after */, r.reason from db.raw.orders o join db.raw.refunds r using (order_id)",
};
constexpr const char* kNamesUsingKey =
    R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"order_id","transformation":"expression","sources":[{"table":"db.raw.orders","column":"order_id"},{"table":"db.raw.refunds","column":"order_id"}]},{"column":"reason","transformation":"direct","sources":[{"table":"db.raw.refunds","column":"reason"}]}],"errors":[]}])j";

std::vector<NamesCase> names_comment_cases() {
  std::vector<NamesCase> out;
  for (const char* adapter : {"postgres", "redshift", "snowflake", "bigquery", "duckdb", "databricks"}) {
    out.push_back({"items", adapter, {names_model(kCommentedItems, {"b"})}, {kNamesRawT}, kNamesThreeDirect});
    out.push_back({"cte", adapter, {names_model(kCommentedCte)}, {kNamesRawT}, kNamesTwoDirect});
    out.push_back({"star", adapter, {names_model(kCommentedStar, {"b"})}, {kNamesRawT}, kNamesTwoDirect});
    out.push_back({"branches", adapter, {names_model(kCommentedBranches, {"b"})}, {kNamesRawT}, kNamesBranches});
    for (std::size_t i = 0; i < std::size(kCommentedUsingKeys); ++i)
      out.push_back({"using_key_" + std::to_string(i), adapter,
                     {Model{"m", std::string(kCommentedUsingKeys[i]),
                            {kNamesOrders.id(), kNamesRefunds.id()}, {}}},
                     {kNamesOrders, kNamesRefunds},
                     kNamesUsingKey});
  }
  return out;
}

std::string names_case_name(const ::testing::TestParamInfo<NamesCase>& info) {
  return std::string(info.param.adapter) + "_" + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(CommentBesideAnItem, OutputNames, ::testing::ValuesIn(names_comment_cases()),
                         names_case_name);

// ---- the default names of PostgreSQL and Redshift

// Unaliased casts and function calls in the model's own list, in a CTE read by name and through a
// star, in a derived table, and in an upstream model read by the next one.
constexpr const char* kNamesTopList = "select cost::float, coalesce(a, b) from db.raw.t";
constexpr const char* kNamesCteByName =
    "with t as (select cost::float, cast(a as int) from db.raw.t) select sum(cost) as s, a from t";
constexpr const char* kNamesCteStar =
    "with n as (select distinct a, cost::numeric, b::date from db.raw.t) select * from n";
constexpr const char* kNamesDerived =
    "select d.cost, d.coalesce from (select cost::int, coalesce(a, b) from db.raw.t) d";

constexpr const char* kNamesTopListJson =
    R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"coalesce","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"cost","transformation":"cast","sources":[{"table":"db.raw.t","column":"cost"}]}],"errors":[]}])j";
constexpr const char* kNamesCteByNameJson =
    R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"cast","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"s","transformation":"aggregation","sources":[{"table":"db.raw.t","column":"cost"}]}],"errors":[]}])j";
constexpr const char* kNamesCteStarJson =
    R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"b","transformation":"cast","sources":[{"table":"db.raw.t","column":"b"}]},{"column":"cost","transformation":"cast","sources":[{"table":"db.raw.t","column":"cost"}]}],"errors":[]}])j";
constexpr const char* kNamesAcrossJson =
    R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"c","transformation":"direct","sources":[{"table":"db.raw.t","column":"a","model_path":[["up","coalesce","expression"]]},{"table":"db.raw.t","column":"b","model_path":[["up","coalesce","expression"]]}]},{"column":"cost","transformation":"direct","sources":[{"table":"db.raw.t","column":"cost","model_path":[["up","cost","cast"]]}]}],"errors":[]}])j";

std::vector<NamesCase> names_default_cases() {
  std::vector<NamesCase> out;
  // The source's columns documented (traced with a schema) and not (traced without one).
  const Source undocumented{"raw", "t", {}, std::nullopt, std::string("raw"), std::string("db")};
  for (const char* adapter : {"postgres", "redshift"}) {
    for (const Source& src : {kNamesRawT, undocumented}) {
      std::string tag = src.columns.empty() ? "_no_schema" : "";
      out.push_back({"top_list", adapter, {names_model(kNamesTopList)}, {src}, kNamesTopListJson});
      out.push_back(
          {"cte_by_name", adapter, {names_model(kNamesCteByName)}, {src}, kNamesCteByNameJson});
      out.push_back({"cte_star", adapter, {names_model(kNamesCteStar)}, {src}, kNamesCteStarJson});
      out.push_back({"derived_table", adapter, {names_model(kNamesDerived)}, {src},
                     kNamesTopListJson});
      out.push_back({"across_models", adapter,
                     {Model{"up", std::string(kNamesTopList), {kNamesRawTId}, {}},
                      Model{"m", std::string("select cost, coalesce as c from up"),
                            {"model.shop.up"}, {}}},
                     {src},
                     kNamesAcrossJson});
      for (std::size_t i = out.size() - 5; i < out.size(); ++i) out[i].name += tag;
    }
  }
  // Snowflake names such items otherwise: without a documented name there is no column to trace.
  out.push_back(
      {"top_list", "snowflake", {names_model(kNamesTopList)}, {kNamesRawT},
       R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"tovek can give no name to the query's output items at these positions: 1, 2","hint":"Give those items an alias, or document the model's columns in its YAML"}]}])j"});
  return out;
}

INSTANTIATE_TEST_SUITE_P(DefaultNames, OutputNames, ::testing::ValuesIn(names_default_cases()),
                         names_case_name);

// ---- a quoted name that holds a dot

const Source kNamesDottedT{"raw", "t", {"No. of resp", "a"}, std::nullopt, std::string("raw"),
                           std::string("db")};

std::string names_dotted_sql(char q) {
  std::string sql =
      "with c as (select @No. of resp@ as @x.y@, a from db.raw.t) "
      "select @x.y@, 1 as @l.m@, c.a as @q.r@, t2.@No. of resp@ as n from c, db.raw.t as t2";
  for (char& ch : sql)
    if (ch == '@') ch = q;
  return sql;
}

// Read from the relation, renamed in a CTE, on a literal and as the alias of a plain column:
// every name stays whole, and the literal has no table.
constexpr const char* kNamesDotted =
    R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"l.m","transformation":"unknown","sources":[{"table":"","column":"l.m"}]},{"column":"n","transformation":"direct","sources":[{"table":"db.raw.t","column":"No. of resp"}]},{"column":"q.r","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"x.y","transformation":"direct","sources":[{"table":"db.raw.t","column":"No. of resp"}]}],"errors":[]}])j";

std::vector<NamesCase> names_dotted_cases() {
  std::vector<NamesCase> out;
  const std::pair<const char*, char> dialects[] = {{"postgres", '"'}, {"redshift", '"'},
                                                   {"snowflake", '"'}, {"duckdb", '"'},
                                                   {"bigquery", '`'}, {"databricks", '`'}};
  for (const auto& [adapter, q] : dialects) {
    out.push_back({"relation_cte_literal", adapter,
                   {Model{"m", names_dotted_sql(q), {kNamesDottedT.id()}, {}}}, {kNamesDottedT},
                   kNamesDotted});
  }
  // The name reaches the next model whole and is looked up there.
  out.push_back(
      {"across_models", "postgres",
       {Model{"up", std::string(R"(select "No. of resp" as "x.y" from db.raw.t)"),
              {kNamesDottedT.id()}, {}},
        Model{"m", std::string(R"(select "x.y" as z from up)"), {"model.shop.up"}, {}}},
       {kNamesDottedT},
       R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"z","transformation":"direct","sources":[{"table":"db.raw.t","column":"No. of resp","model_path":[["up","x.y","direct"]]}]}],"errors":[]}])j"});
  return out;
}

INSTANTIATE_TEST_SUITE_P(QuotedNameWithADot, OutputNames, ::testing::ValuesIn(names_dotted_cases()),
                         names_case_name);

}  // namespace
