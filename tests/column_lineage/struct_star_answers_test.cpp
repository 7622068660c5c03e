// `tovek column upstream` over a star of a struct-valued expression: a struct made of a FROM
// item's whole row (BigQuery's alias standing for its row, in the usual dedupe
// `array_agg(e order by ... limit 1)[offset(0)]` and in `any_value(e)`) spreads that item's
// columns in their order, each traced to the item's column, and one field of it is that column;
// a struct column whose query builds it (STRUCT(...), a typed STRUCT<...>, named_struct,
// struct_pack, DuckDB's {...}) spreads its fields, each traced to its own value; SELECT AS STRUCT
// spreads its items. The model's columns and a star over the model name them. Where the fields
// are not known (a row read through a star of unknown columns, a struct column of a source)
// nothing is made up for them: a field that the YAML or a model downstream names is read from
// the struct column itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::model_reading;
using cl_test::raw;
using cl_test::upstream_output;

namespace struct_star_test {

// One case of the first suite: the models of a small project, the one model asked about, and the
// exact JSON expected for it. Each case carries its own adapter because the struct syntax under
// test differs by dialect, so no case is repeated over a list of dialects here. The members are
// filled by position in the table below, so their order here must match it.
struct StructStarShape {
  const char* name;
  const char* adapter;
  // Holds the asked model and, where it reads another model, that one too, as in the case of a
  // star over the dedupe model.
  std::vector<Model> models;
  const char* model;
  // A borrowed pointer: the text must outlive the tests. String literals do, and so do the
  // namespace-scope strings whose c_str() some cases pass.
  const char* json;  // standard output without its final line feed
};

// Googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const StructStarShape& c, std::ostream* os) { *os << c.name; }

class StructStarAnswers : public ::testing::TestWithParam<StructStarShape> {};

// Columns named against their alphabetical order, so that the row's own order shows.
const Source kEvents = raw("events", {"ts", "id", "payload"});
// Documents s as a plain column and says nothing of its fields, so a star over s has no field list
// to spread.
const Source kRows = raw("rows_s", {"id", "s"});
// A source with an empty column list. A star over it cannot be expanded, which is what the cases
// of unknown columns rest on.
const Source kUnknown = raw("unknown_cols", {});
// Must stay above kDedupe: reading() uses this list, and namespace-scope objects of one file are
// initialized in the order of their definitions.
const std::vector<Source> kSources = {kEvents, kRows, kUnknown};

TEST_P(StructStarAnswers, PinnedJson) {
  const StructStarShape& c = GetParam();
  // Every case gets all three sources, including those its SQL does not read, so an answer must
  // come from the relation in the query and not from what happens to be declared.
  RunResult r = upstream_output(std::string("struct_star_") + c.name, c.models, kSources,
                                c.adapter, {c.model});
  // The whole output is compared as text, so key order, column order and the wording of errors are
  // all pinned. Column inference errors are part of this JSON on standard output; standard error
  // is only shown to explain a mismatch.
  EXPECT_EQ(r.out, c.json) << r.err;
}

// For models that read sources only: it passes all of kSources and no upstream model. A model that
// reads another model calls model_reading itself, with that model in the last argument.
Model reading(const char* name, const char* sql) { return model_reading(name, sql, kSources, {}); }

// Used twice: asked about directly, and as the upstream model of "after". Both cases thus rest on
// the same SQL, and the second differs only by the extra hop through "dedupe" in model_path.
const Model kDedupe = reading(
    "dedupe",
    "select array_agg(e order by e.ts desc limit 1)[offset(0)].* from db.raw.events e "
    "group by e.id");

// Every column of the row, each from its own column of events.
constexpr const char* kRowOfEvents = R"j(,"traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.events","column":"id"}]},{"column":"payload","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload"}]},{"column":"ts","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts"}]}],"errors":[]}])j";

// Several spellings of the same row must give the same columns, so only the model name varies.
// kRowOfEvents starts at the comma after that name: for "dedupe" the result begins
// [{"model":"dedupe","traced_columns":3 and runs on to the closing brackets.
std::string row_of_events(const char* model) {
  return std::string(R"j([{"model":")j") + model + "\"" + kRowOfEvents;
}

// These strings are named constants because the cases keep only a pointer; c_str() of a temporary
// would dangle before any test ran. They must be defined above the table that takes their
// pointers, and each argument must equal the model name in its case.
const std::string kDedupeJson = row_of_events("dedupe");
const std::string kSafeJson = row_of_events("safe_in_cte");
const std::string kOrdinalJson = row_of_events("ordinal_over_cte");
const std::string kAnyJson = row_of_events("anyv");

// The pinned columns stand in order of name, not of the select list: "id, s.*" with fields ts and
// p is expected as id, p, ts. A missing field list has two outcomes. If another column is known,
// as id in "struct_column_of_a_source", the answer lists that column with no error; if none is
// known, the answer has zero columns and one column_inference_failed error. The SELECT AS STRUCT
// case expects "unknown" as its transformation, although its sources are found.
const StructStarShape kStructStarShapes[] = {
    {"array_agg_offset_dedupe", "bigquery", {kDedupe}, "dedupe", kDedupeJson.c_str()},
    {"safe_offset_in_a_cte_read_by_a_star",
     "bigquery",
     {reading("safe_in_cte",
              "with d as (select array_agg(e order by e.ts desc limit 1)[safe_offset(0)].* "
              "from db.raw.events e group by e.id) select * from d")},
     "safe_in_cte",
     kSafeJson.c_str()},
    {"ordinal_over_a_cte_row",
     "bigquery",
     {reading("ordinal_over_cte",
              "with c as (select * from db.raw.events) select array_agg(e order by e.ts desc "
              "limit 1)[ordinal(1)].* from c e group by e.id")},
     "ordinal_over_cte",
     kOrdinalJson.c_str()},
    {"any_value_of_the_row",
     "bigquery",
     {reading("anyv", "select any_value(e).* from db.raw.events as e group by e.id")},
     "anyv",
     kAnyJson.c_str()},
    {"star_over_a_model_of_the_dedupe",
     "bigquery",
     {kDedupe, model_reading("after", "select * from db.s.dedupe", {}, {kDedupe})},
     "after",
     R"j([{"model":"after","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.events","column":"id","model_path":[["dedupe","id","direct"]]}]},{"column":"payload","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload","model_path":[["dedupe","payload","direct"]]}]},{"column":"ts","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts","model_path":[["dedupe","ts","direct"]]}]}],"errors":[]}])j"},
    // One field of the row, aliased or named by the field: the row's column, no column `e`.
    {"fields_of_the_row",
     "bigquery",
     {reading("row_fields",
              "with c as (select * from db.raw.events) select array_agg(e order by e.ts desc "
              "limit 1)[offset(0)].id as x, any_value(e).payload, array_agg(e)[safe_offset(0)].ts "
              "from c e group by e.id")},
     "row_fields",
     R"j([{"model":"row_fields","traced_columns":3,"total_columns":3,"columns":[{"column":"payload","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload"}]},{"column":"ts","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts"}]},{"column":"x","transformation":"direct","sources":[{"table":"db.raw.events","column":"id"}]}],"errors":[]}])j"},
    // The row is a derived table whose star over a relation of unknown columns stays: its
    // columns, and so the fields, are not known.
    {"row_of_unknown_columns",
     "bigquery",
     {reading("partial",
              "select array_agg(e order by e.ts desc limit 1)[offset(0)].* from (select x.* "
              "except(a) from db.raw.unknown_cols x) e group by e.id")},
     "partial",
     R"j([{"model":"partial","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'partial': could not determine output columns","why":"SELECT * reads 'db.raw.unknown_cols', whose columns no YAML documents and no SQL tells","hint":"Document the columns of 'db.raw.unknown_cols' in YAML to let tovek list them"}]}])j"},
    // The YAML names the columns: each is read through the row all the same.
    {"row_of_unknown_columns_named_by_the_yaml",
     "bigquery",
     {model("partial_yaml",
            "select array_agg(e order by e.ts desc limit 1)[offset(0)].* from (select x.* "
            "except(a) from db.raw.unknown_cols x) e group by e.id",
            {kUnknown.id()}, {"id", "ts"})},
     "partial_yaml",
     R"j([{"model":"partial_yaml","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.unknown_cols","column":"id"}]},{"column":"ts","transformation":"direct","sources":[{"table":"db.raw.unknown_cols","column":"ts"}]}],"errors":[]}])j"},
    {"struct_column_of_a_cte",
     "bigquery",
     {reading("cte_s",
              "with c as (select id, struct(ts, payload as p) as s from db.raw.events) "
              "select id, s.* from c")},
     "cte_s",
     R"j([{"model":"cte_s","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.events","column":"id"}]},{"column":"p","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload"}]},{"column":"ts","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts"}]}],"errors":[]}])j"},
    {"typed_struct_column_of_a_cte",
     "bigquery",
     {reading("typed",
              "with c as (select struct<a int64, b string>(ts, payload) as s from db.raw.events) "
              "select s.* from c")},
     "typed",
     R"j([{"model":"typed","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts"}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload"}]}],"errors":[]}])j"},
    {"struct_column_of_a_derived_table_without_alias",
     "bigquery",
     {reading("derived_s",
              "select id, s.* from (select id, struct(ts, payload) as s from db.raw.events)")},
     "derived_s",
     R"j([{"model":"derived_s","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.events","column":"id"}]},{"column":"payload","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload"}]},{"column":"ts","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts"}]}],"errors":[]}])j"},
    {"select_as_struct",
     "bigquery",
     {reading("as_struct",
              "select (select as struct e.ts, e.payload as p).* from db.raw.events e")},
     "as_struct",
     R"j([{"model":"as_struct","traced_columns":2,"total_columns":2,"columns":[{"column":"p","transformation":"unknown","sources":[{"table":"db.raw.events","column":"payload"}]},{"column":"ts","transformation":"unknown","sources":[{"table":"db.raw.events","column":"ts"}]}],"errors":[]}])j"},
    {"named_struct_column_databricks",
     "databricks",
     {reading("named",
              "with c as (select id, named_struct('t', ts, 'p', payload) as s from "
              "db.raw.events) select id, s.* from c")},
     "named",
     R"j([{"model":"named","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.events","column":"id"}]},{"column":"p","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload"}]},{"column":"t","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts"}]}],"errors":[]}])j"},
    {"struct_column_spark",
     "spark",
     {reading("spark_s",
              "with c as (select id, struct(ts, payload as p) as s from db.raw.events) "
              "select id, s.* from c")},
     "spark_s",
     R"j([{"model":"spark_s","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.events","column":"id"}]},{"column":"p","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload"}]},{"column":"ts","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts"}]}],"errors":[]}])j"},
    {"curly_struct_column_duckdb",
     "duckdb",
     {reading("curly",
              "with c as (select id, {'t': ts, 'p': payload} as s from db.raw.events) "
              "select id, s.* from c")},
     "curly",
     R"j([{"model":"curly","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.events","column":"id"}]},{"column":"p","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload"}]},{"column":"t","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts"}]}],"errors":[]}])j"},
    {"struct_pack_column_duckdb",
     "duckdb",
     {reading("packed",
              "with c as (select id, struct_pack(t := ts, p := payload) as s from "
              "db.raw.events) select id, s.* from c")},
     "packed",
     R"j([{"model":"packed","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.events","column":"id"}]},{"column":"p","transformation":"direct","sources":[{"table":"db.raw.events","column":"payload"}]},{"column":"t","transformation":"direct","sources":[{"table":"db.raw.events","column":"ts"}]}],"errors":[]}])j"},
    // A struct column's fields are no FROM item's columns: nothing is made up for them.
    {"struct_column_of_a_source",
     "bigquery",
     {reading("fields", "select id, s.* from db.raw.rows_s")},
     "fields",
     R"j([{"model":"fields","traced_columns":1,"total_columns":1,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.rows_s","column":"id"}]}],"errors":[]}])j"},
    {"qualified_struct_column_of_a_source_alone",
     "bigquery",
     {reading("fields_q", "select r.s.* from db.raw.rows_s r")},
     "fields_q",
     R"j([{"model":"fields_q","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'fields_q': could not determine output columns","why":"YAML has no columns defined and SQL column inference failed","hint":"Add column definitions to the model's YAML, or ensure the SQL is parseable by `tovek debug parse-sql`"}]}])j"},
};

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, StructStarAnswers, ::testing::ValuesIn(kStructStarShapes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A star over a struct column of a relation (`s.*`, `t.s.*`), whose fields no schema lists: the
// fields that the model's YAML or a model downstream names are read from the column itself,
// `relation.s`, beside a join too, where only the relation holding s can have them. In every
// dialect that spreads a struct column's fields with `.*`.
struct StructColumnStar {
  // Owned strings here, unlike in StructStarShape, because names and answers are put together at
  // run time and must outlive the function that builds them. The adapter can stay a pointer, since
  // it comes from a string literal.
  std::string name;
  const char* adapter;
  std::vector<Model> models;
  std::string model;
  std::string json;
};

void PrintTo(const StructColumnStar& c, std::ostream* os) { *os << c.name; }

// A fixture of its own because a parameterized suite is tied to one parameter type.
class StructColumnStarAnswers : public ::testing::TestWithParam<StructColumnStar> {};

// Shares id with rows_s but has no s. In a join of the two, an unqualified s can therefore belong
// to rows_s alone, while k can come only from here.
const Source kOther = raw("other", {"id", "k"});

TEST_P(StructColumnStarAnswers, PinnedJson) {
  const StructColumnStar& c = GetParam();
  // The sources of the first suite plus kOther, which the join cases need and kSources leaves out.
  RunResult r = upstream_output("struct_column_star_" + c.name, c.models,
                                {kEvents, kRows, kUnknown, kOther}, c.adapter, {c.model});
  EXPECT_EQ(r.out, c.json) << r.err;
}

// Builds one entry of the "columns" array. The output name and the column read are separate
// because a struct field is read from its struct: field_answer("a", "db.raw.rows_s", "s") gives
// {"column":"a","transformation":"unknown","sources":[{"table":"db.raw.rows_s","column":"s"}]}.
// Values are inserted without JSON escaping, so they must hold no quotes or backslashes.
std::string field_answer(const std::string& column, const std::string& table,
                         const std::string& read, const char* transformation = "unknown",
                         const std::string& hop = "") {
  // The source object is left open here so that model_path can still be added; the return
  // statement closes it together with its array and the column.
  std::string source = R"({"table":")" + table + R"(","column":")" + read + "\"";
  // The hop is already a JSON array such as ["m","a","unknown"] and gets one more pair of
  // brackets, as model_path is a list of hops. An empty hop leaves the key out, which is how a
  // column read without a model in between is pinned.
  if (!hop.empty()) source += R"(,"model_path":[)" + hop + "]";
  return R"({"column":")" + column + R"(","transformation":")" + transformation +
         R"(","sources":[)" + source + "}]}";
}

// Wraps the entries into a full answer for one model. The same count serves as traced and total,
// and errors is empty, so it fits only answers in which every column is traced. Entries are joined
// in the order given, so callers must pass them sorted by column name, as in {a, b, id}.
std::string answers(const std::string& model, const std::vector<std::string>& columns) {
  std::string joined;
  // An empty result so far means the first entry, which takes no comma before it.
  for (const auto& c : columns) joined += (joined.empty() ? "" : ",") + c;
  const std::string n = std::to_string(columns.size());
  return R"([{"model":")" + model + R"(","traced_columns":)" + n + R"(,"total_columns":)" + n +
         R"(,"columns":[)" + joined + R"(],"errors":[]}])";
}

// Builds seven shapes for each of four dialects, 28 cases in all. The expected answers depend on
// the shape alone, so a dialect that resolves a struct star differently fails under its own name.
std::vector<StructColumnStar> struct_column_star_cases() {
  const std::string rows = "db.raw.rows_s";
  // A plain column is a direct read, in contrast to the fields below.
  const std::string id = field_answer("id", rows, "id", "direct");
  // No schema lists a or b, so the expected source is the struct column s itself, and the
  // transformation is "unknown" because the source column is not the field.
  const std::string a = field_answer("a", rows, "s");
  const std::string b = field_answer("b", rows, "s");
  const std::string k = field_answer("k", "db.raw.other", "k", "direct");
  // model() takes its dependencies explicitly, so a join has to list both relations.
  const std::vector<std::string> join_deps{kRows.id(), kOther.id()};
  std::vector<StructColumnStar> out;
  for (const char* adapter : {"bigquery", "databricks", "spark", "duckdb"}) {
    // A std::string, so that the + in the case names concatenates; two character pointers cannot
    // be added.
    const std::string d = adapter;
    // The SQL gives only id and the star; the names a and b come from the YAML column list in the
    // last argument of model().
    out.push_back({d + "_named_by_the_yaml", adapter,
                   {model("m", "select id, s.* from db.raw.rows_s", {kRows.id()},
                          {"id", "a", "b"})},
                   "m", answers("m", {a, b, id})});
    // The same read with the alias in front: r.s.* has to be taken as column s of r, not as a
    // relation named s.
    out.push_back({d + "_qualified_named_by_the_yaml", adapter,
                   {model("m", "select r.id, r.s.* from db.raw.rows_s r", {kRows.id()},
                          {"id", "a"})},
                   "m", answers("m", {a, id})});
    // The alias settles which side of the join holds s. The ON columns are not selected, so id is
    // absent from the answer.
    out.push_back({d + "_qualified_beside_a_join", adapter,
                   {model("m",
                          "select o.k, r.s.* from db.raw.rows_s r join db.raw.other o on "
                          "r.id = o.id",
                          join_deps, {"k", "a"})},
                   "m", answers("m", {a, k})});
    // As the case above but without the alias: s has to be matched to rows_s through the
    // documented columns of both sides.
    out.push_back({d + "_beside_a_join", adapter,
                   {model("m",
                          "select o.k, s.* from db.raw.rows_s r join db.raw.other o on "
                          "r.id = o.id",
                          join_deps, {"k", "a"})},
                   "m", answers("m", {a, k})});
    // The source documents neither id nor s, so the alias x is what ties both to the relation. The
    // id read is still expected as direct, and only the field as unknown.
    out.push_back({d + "_of_a_relation_of_unknown_columns", adapter,
                   {model("m", "select x.id, x.s.* from db.raw.unknown_cols x", {kUnknown.id()},
                          {"id", "a"})},
                   "m",
                   answers("m", {field_answer("a", "db.raw.unknown_cols", "s"),
                                 field_answer("id", "db.raw.unknown_cols", "id", "direct")})});
    // The field name has to pass through the outer star into the CTE before it reaches s. A CTE is
    // not a model, so no model_path is expected.
    out.push_back({d + "_in_a_cte_read_by_a_star", adapter,
                   {model("m", "with c as (select id, s.* from db.raw.rows_s) select * from c",
                          {kRows.id()}, {"id", "a"})},
                   "m", answers("m", {a, id})});
    // The same SQL as in the first case but with no YAML columns, so the names a and b can come
    // only from the model that reads this one.
    const Model star = model("m", "select id, s.* from db.raw.rows_s", {kRows.id()});
    // The outer transformation is "direct" because "after" merely selects a and b; the "unknown"
    // of the field read moves into the hop through m. The id column of m is not selected and so
    // does not appear.
    out.push_back({d + "_named_by_a_model_downstream", adapter,
                   {star, model_reading("after", "select a, b from db.s.m", {}, {star})},
                   "after",
                   answers("after",
                           {field_answer("a", rows, "s", "direct", R"(["m","a","unknown"])"),
                            field_answer("b", rows, "s", "direct", R"(["m","b","unknown"])")})});
  }
  return out;
}

// The dialect prefix keeps the names unique, as in bigquery_beside_a_join and
// duckdb_beside_a_join.
INSTANTIATE_TEST_SUITE_P(StructColumns, StructColumnStarAnswers,
                         ::testing::ValuesIn(struct_column_star_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace struct_star_test
