// The names a model's output columns go by, pinned to the JSON of `column upstream`: a comment
// beside a select item renames nothing, the default names PostgreSQL and Redshift give an
// unaliased cast or function call, and a quoted name that holds a dot stays one name.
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
  const char* name;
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

std::vector<NamesCase> names_comment_cases() {
  std::vector<NamesCase> out;
  for (const char* adapter : {"postgres", "redshift", "snowflake", "bigquery", "duckdb", "databricks"}) {
    out.push_back({"items", adapter, {names_model(kCommentedItems, {"b"})}, {kNamesRawT}, kNamesThreeDirect});
    out.push_back({"cte", adapter, {names_model(kCommentedCte)}, {kNamesRawT}, kNamesTwoDirect});
    out.push_back({"star", adapter, {names_model(kCommentedStar, {"b"})}, {kNamesRawT}, kNamesTwoDirect});
    out.push_back({"branches", adapter, {names_model(kCommentedBranches, {"b"})}, {kNamesRawT}, kNamesBranches});
  }
  return out;
}

std::string names_case_name(const ::testing::TestParamInfo<NamesCase>& info) {
  return std::string(info.param.adapter) + "_" + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(CommentBesideAnItem, OutputNames, ::testing::ValuesIn(names_comment_cases()),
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
