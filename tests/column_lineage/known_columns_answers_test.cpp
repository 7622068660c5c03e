// `column upstream` over small manifests, each case pinned to its JSON: stars spelled out over
// the columns a relation is known by (its YAML, or what its own SQL tells), YAML lists that
// document a table in part, upstream models that have no lineage for a column read from them,
// and stars over relations whose columns nothing tells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"

using cl_test::Model;
using cl_test::Source;
using cl_test::TempProject;

namespace {

struct KnownColumnsCase {
  std::string name;
  std::vector<Model> models;
  std::vector<Source> sources;
  std::string adapter;
  std::string model;
  std::string json;  // standard output without its final line feed
};

void PrintTo(const KnownColumnsCase& c, std::ostream* os) { *os << c.name; }

Model project_model(std::string name, std::optional<std::string> sql, std::vector<std::string> deps,
                    std::vector<std::string> columns = {}) {
  Model m{std::move(name), std::move(sql), std::move(deps), std::move(columns)};
  m.database = "db";
  m.schema = "s";
  return m;
}

// db.raw.t documents a and b; db.raw.u documents nothing.
const Source kDocumentedT{"raw", "t", {"a", "b"}, std::nullopt, std::string("raw"), std::string("db")};
const Source kUndocumentedU{"raw", "u", {}, std::nullopt, std::string("raw"), std::string("db")};
const Source kUndocumentedV{"raw", "v", {}, std::nullopt, std::string("raw"), std::string("db")};
const char* const kReadsT = "source.shop.raw.t";
const char* const kReadsU = "source.shop.raw.u";

// The answer of one column of a model read straight off db.raw.t.
std::string from_t(const std::string& column, const std::string& source_column,
                   const char* transformation = "direct", const std::string& path = "") {
  return R"({"column":")" + column + R"(","transformation":")" + transformation +
         R"(","sources":[{"table":"db.raw.t","column":")" + source_column + "\"" +
         (path.empty() ? "" : R"(,"model_path":)" + path) + "}]}";
}

std::string result(const std::string& model, int traced, int total, const std::string& columns,
                   const std::string& errors = "") {
  return R"([{"model":")" + model + R"(","traced_columns":)" + std::to_string(traced) +
         R"(,"total_columns":)" + std::to_string(total) + R"(,"columns":[)" + columns +
         R"(],"errors":[)" + errors + "]}]";
}

const char* const kDialects[] = {"duckdb", "postgres", "snowflake", "bigquery"};

// A star over a relation whose columns are known expands to them, at the top level as in a CTE,
// bare or qualified, with other items beside it; the columns of an upstream model without YAML
// are those its own SQL tells.
std::vector<KnownColumnsCase> star_cases() {
  std::vector<KnownColumnsCase> out;
  const std::string one = R"({"column":"one","transformation":"unknown","sources":[{"table":"","column":"one"}]})";
  for (const char* d : kDialects) {
    std::string dialect = d;
    out.push_back({"bare_star_over_a_documented_source_" + dialect,
                   {project_model("m", "select * from db.raw.t", {kReadsT})},
                   {kDocumentedT}, dialect, "m",
                   result("m", 2, 2, from_t("a", "a") + "," + from_t("b", "b"))});
    out.push_back({"star_beside_a_literal_" + dialect,
                   {project_model("m", "select *, 1 as one from db.raw.t", {kReadsT})},
                   {kDocumentedT}, dialect, "m",
                   result("m", 3, 3, from_t("a", "a") + "," + from_t("b", "b") + "," + one)});
    out.push_back({"qualified_star_" + dialect,
                   {project_model("m", "select r.*, r.a + 1 as a1 from db.raw.t r", {kReadsT})},
                   {kDocumentedT}, dialect, "m",
                   result("m", 3, 3,
                          from_t("a", "a") + "," + from_t("a1", "a", "expression") + "," + from_t("b", "b"))});
    // m1 has no YAML: its columns are read off its SQL, and m2's stars expand to them.
    std::string path_a = R"([["m1","a","direct"]])", path_b = R"([["m1","b","direct"]])";
    out.push_back({"cte_star_over_a_model_without_yaml_" + dialect,
                   {project_model("m1", "select a, b from db.raw.t", {kReadsT}),
                    project_model("m2", "with c as (select * from db.s.m1) select * from c", {"model.shop.m1"})},
                   {kDocumentedT}, dialect, "m2",
                   result("m2", 2, 2, from_t("a", "a", "direct", path_a) + "," + from_t("b", "b", "direct", path_b))});
    // Two models up: m2's columns are known only once m1's are.
    out.push_back({"top_level_stars_two_models_up_" + dialect,
                   {project_model("m1", "select * from db.raw.t", {kReadsT}),
                    project_model("m2", "select * from db.s.m1", {"model.shop.m1"}),
                    project_model("m3", "select q.* from db.s.m2 q", {"model.shop.m2"})},
                   {kDocumentedT}, dialect, "m3",
                   result("m3", 2, 2,
                          from_t("a", "a", "direct", R"([["m2","a","direct"],["m1","a","direct"]])") + "," +
                              from_t("b", "b", "direct", R"([["m2","b","direct"],["m1","b","direct"]])"))});
    // A star over a source a package documents is spelled out over its YAML as any source's.
    Source packaged = kDocumentedT;
    packaged.package = "pkg";
    out.push_back({"star_over_a_source_a_package_documents_" + dialect,
                   {project_model("m", "select * from db.raw.t", {packaged.id()})},
                   {packaged}, dialect, "m",
                   result("m", 2, 2, from_t("a", "a") + "," + from_t("b", "b"))});
    // The one star of a block over a join is qualified: a name it passes is its item's.
    out.push_back({"qualified_star_over_a_join_of_undocumented_tables_" + dialect,
                   {project_model("m", "with c as (select q.*, w.k from db.raw.u q join db.raw.v w on q.id = w.id) "
                                       "select zz, k from c",
                                  {kReadsU, "source.shop.raw.v"})},
                   {kUndocumentedU, kUndocumentedV}, dialect, "m",
                   R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.v","column":"k"}]},{"column":"zz","transformation":"direct","sources":[{"table":"db.raw.u","column":"zz"}]}],"errors":[]}])j"});
  }
  return out;
}

// A YAML list documents a table's columns, it does not define them: a column it lacks, read
// from that relation, is that relation's column. Columns an upstream model's own SQL tells, no
// star left in it, do prove a column missing.
std::vector<KnownColumnsCase> partial_yaml_cases() {
  std::vector<KnownColumnsCase> out;
  const Source only_ab{"raw", "t", {"ab"}, std::nullopt, std::string("raw"), std::string("db")};
  for (const char* d : kDialects) {
    std::string dialect = d;
    // Quoted upper-case names in Snowflake, where they are the unquoted names.
    std::string quoted = dialect == "snowflake" ? "\"AB\"::varchar as ab, \"CD\"::int as cd"
                                                : "cast(ab as varchar) as ab, cast(cd as int) as cd";
    if (dialect == "bigquery") quoted = "cast(ab as string) as ab, cast(cd as int64) as cd";
    out.push_back({"cte_star_over_a_source_documented_in_part_" + dialect,
                   {project_model("m", "with r as (select * from db.raw.t) select " + quoted + " from r", {kReadsT})},
                   {only_ab}, dialect, "m", dialect == "snowflake"
                       ? R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"ab","transformation":"cast","sources":[{"table":"db.raw.t","column":"ab"}]},{"column":"cd","transformation":"cast","sources":[{"table":"db.raw.t","column":"CD"}]}],"errors":[]}])j"
                       : R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"ab","transformation":"cast","sources":[{"table":"db.raw.t","column":"ab"}]},{"column":"cd","transformation":"cast","sources":[{"table":"db.raw.t","column":"cd"}]}],"errors":[]}])j"});
    // m1 documents 2 of its columns; its SQL tells nothing more (a star over an undocumented
    // table): c is read from m1, and found in m1's SQL behind its star.
    out.push_back({"model_documented_in_part_" + dialect,
                   {project_model("m1", "select * from db.raw.u", {kReadsU}, {"a", "b"}),
                    project_model("m2", "select a, c from db.s.m1", {"model.shop.m1"})},
                   {kUndocumentedU}, dialect, "m2", R"j([{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.u","column":"a","model_path":[["m1","a","direct"]]}]},{"column":"c","transformation":"direct","sources":[{"table":"db.raw.u","column":"c","model_path":[["m1","c","direct"]]}]}],"errors":[]}])j"});
    // m1's SQL tells all its columns, c none of them: no answer, an error naming m1 and c.
    out.push_back({"model_whose_sql_proves_a_column_missing_" + dialect,
                   {project_model("m1", "select a, b from db.raw.t", {kReadsT}),
                    project_model("m2", "select a, c from db.s.m1", {"model.shop.m1"})},
                   {kDocumentedT}, dialect, "m2", R"j([{"model":"m2","traced_columns":1,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a","model_path":[["m1","a","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'c': upstream model 'm1' has no lineage for column 'c'"}]}])j"});
  }
  return out;
}

// A model is never a column's final source: the column is followed into the upstream model's
// SQL by name, and where that fails it is an error naming the model and the column.
std::vector<KnownColumnsCase> upstream_gap_cases() {
  std::vector<KnownColumnsCase> out;
  for (const char* d : {"duckdb", "snowflake"}) {
    std::string dialect = d;
    out.push_back({"upstream_model_without_compiled_code_" + dialect,
                   {project_model("m1", std::nullopt, {}, {"b"}),
                    project_model("m2", "select b, 1 as one from db.s.m1", {"model.shop.m1"})},
                   {}, dialect, "m2", R"j([{"model":"m2","traced_columns":1,"total_columns":2,"columns":[{"column":"one","transformation":"unknown","sources":[{"table":"","column":"one"}]}],"errors":[{"kind":"column_not_found","what":"column 'b': upstream model 'm1' has no lineage for column 'b'"}]}])j"});
    out.push_back({"upstream_model_that_does_not_parse_" + dialect,
                   {project_model("m1", "select from from where (", {kReadsT}, {"b"}),
                    project_model("m2", "select m1.b || r.a as x, r.b from db.s.m1 m1 join db.raw.t r on true",
                                  {"model.shop.m1", kReadsT})},
                   {kDocumentedT}, dialect, "m2", R"j([{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t","column":"b"}]},{"column":"x","transformation":"expression","sources":[{"table":"db.raw.t","column":"a"}]}],"errors":[{"kind":"column_not_found","what":"column 'x': upstream model 'm1' has no lineage for column 'b'"}]}])j"});
    // zz is none of m1's known columns; m1's SQL passes it through its star.
    out.push_back({"column_hidden_behind_an_upstream_star_" + dialect,
                   {project_model("m1", "select *, 1 as one from db.raw.u", {kReadsU}),
                    project_model("m2", "select one, zz from db.s.m1", {"model.shop.m1"})},
                   {kUndocumentedU}, dialect, "m2", R"j([{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"one","transformation":"direct","sources":[{"table":"","column":"one","model_path":[["m1","one","unknown"]]}]},{"column":"zz","transformation":"direct","sources":[{"table":"db.raw.u","column":"zz","model_path":[["m1","zz","direct"]]}]}],"errors":[]}])j"});
    // An incremental model reads its own relation: that is no origin of its column.
    out.push_back({"model_reading_its_own_relation_" + dialect,
                   {project_model("m1", "select a from db.raw.t", {kReadsT}),
                    project_model("m2", "select a from db.s.m1 union all select a from db.s.m2", {"model.shop.m1"})},
                   {kDocumentedT}, dialect, "m2", R"j([{"model":"m2","traced_columns":1,"total_columns":1,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t","column":"a","model_path":[["m1","a","direct"]]}]}],"errors":[]}])j"});
    // A model's relation read without its dependency declared is that model all the same.
    out.push_back({"model_read_without_a_declared_dependency_" + dialect,
                   {project_model("m1", "select a from db.raw.t", {kReadsT}),
                    project_model("m2", "select a from db.s.m1", {})},
                   {kDocumentedT}, dialect, "m2",
                   result("m2", 1, 1, from_t("a", "a", "direct", R"([["m1","a","direct"]])"))});
    out.push_back({"model_reading_only_its_own_relation_" + dialect,
                   {project_model("m3", "select max(x) as x from db.s.m3", {})},
                   {}, dialect, "m3", R"j([{"model":"m3","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'x': upstream model 'm3' has no lineage for column 'x'"}]}])j"});
  }
  return out;
}

// What cannot be known is said so: which relation, and that documenting its columns lets the
// columns be listed.
std::vector<KnownColumnsCase> unknown_star_cases() {
  std::vector<KnownColumnsCase> out;
  for (const char* d : {"duckdb", "postgres"}) {
    std::string dialect = d;
    out.push_back({"star_over_an_undocumented_source_" + dialect,
                   {project_model("m", "select * from db.raw.u", {kReadsU})},
                   {kUndocumentedU}, dialect, "m", R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"SELECT * reads 'db.raw.u', whose columns no YAML documents and no SQL tells","hint":"Document the columns of 'db.raw.u' in YAML to let tovek list them"}]}])j"});
    out.push_back({"star_over_a_join_of_undocumented_sources_" + dialect,
                   {project_model("m", "select * from db.raw.u x join db.raw.v y on x.id = y.id",
                                  {kReadsU, "source.shop.raw.v"}, {"a"})},
                   {kUndocumentedU, kUndocumentedV}, dialect, "m", R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'a': Cannot find column 'a' in query","hint":"column may be introduced via SELECT * over 'db.raw.u', 'db.raw.v', whose columns cannot be known; document those columns in YAML to let tovek list them"}]}])j"});
  }
  return out;
}

class KnownColumnsAnswers : public ::testing::TestWithParam<KnownColumnsCase> {};

TEST_P(KnownColumnsAnswers, PinnedJson) {
  const KnownColumnsCase& c = GetParam();
  TempProject p("known_" + c.name, cl_test::manifest_json(c.models, c.sources, c.adapter));
  cli_test::RunResult r = cli_test::run_tovek({"column", "upstream", c.model, "-p", p.str(), "--no-cache", "-q"});
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  EXPECT_EQ(out, c.json) << c.name << "\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Stars, KnownColumnsAnswers, ::testing::ValuesIn(star_cases()),
                         [](const auto& param_info) { return param_info.param.name; });
INSTANTIATE_TEST_SUITE_P(PartialYaml, KnownColumnsAnswers, ::testing::ValuesIn(partial_yaml_cases()),
                         [](const auto& param_info) { return param_info.param.name; });
INSTANTIATE_TEST_SUITE_P(UpstreamGaps, KnownColumnsAnswers, ::testing::ValuesIn(upstream_gap_cases()),
                         [](const auto& param_info) { return param_info.param.name; });
INSTANTIATE_TEST_SUITE_P(UnknownStars, KnownColumnsAnswers, ::testing::ValuesIn(unknown_star_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
