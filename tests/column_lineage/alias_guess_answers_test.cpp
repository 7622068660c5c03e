// `tovek column upstream` over names that a statement could read two ways: a star's qualifier
// that is the alias of a FROM item and also the name of a CTE or of a relation the schema lists,
// and an unqualified column of a correlated subquery that the subquery's own table and a query
// around it could both hold. A qualifier always means its FROM item, and a column goes to the
// one relation, in its scope or one around it, whose YAML documents it; no answer names a column
// made from a relation's name. Each case is pinned to the JSON of a small manifest, in several
// dialects. `db.raw.<t>` are sources documenting the columns named, `db.s.m0` a model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"

using cl_test::Model;
using cl_test::Source;
using cl_test::model_reading;
using cl_test::raw;
using cl_test::upstream_output;

namespace alias_guess_answers {

struct GuessCase {
  const char* name;
  const char* adapter;
  std::vector<Source> sources;
  std::vector<Model> models;
  std::vector<std::string> targets;
  const char* json;  // standard output without its final line feed
};

void PrintTo(const GuessCase& c, std::ostream* os) { *os << c.name; }



std::string upstream_json(const GuessCase& c) {
  return upstream_output(std::string("guess_") + c.name, c.models, c.sources, c.adapter,
                         c.targets)
      .out;
}

class GuessAnswers : public ::testing::TestWithParam<GuessCase> {};

TEST_P(GuessAnswers, PinnedJson) {
  const GuessCase& c = GetParam();
  EXPECT_EQ(upstream_json(c), c.json) << c.name;
}

std::string case_name(const ::testing::TestParamInfo<GuessCase>& info) { return info.param.name; }

// One case: its sources, then its models in order, each depending on what its SQL names.
GuessCase make_case(const char* name, const char* adapter, std::vector<Source> sources,
                    std::vector<std::pair<const char*, std::string>> models,
                    std::vector<std::string> targets, const char* json) {
  GuessCase c{name, adapter, std::move(sources), {}, std::move(targets), json};
  for (auto& [model_name, sql] : models) c.models.push_back(model_reading(model_name, sql, c.sources, c.models));
  return c;
}

// A star's qualifier names its FROM item: a call, an UNNEST, a lateral view or a derived table
// under an alias never takes the columns of a CTE or a schema relation of that name (db.raw.t is
// read elsewhere in most cases, so the schema lists it under its short name t). When the item's
// own columns are unknown, the star is not spelled out and the message names the item.
const GuessCase kAliasCases[] = {
    // t is read_parquet's alias while db.raw.t is read elsewhere: t.* brings in none of
    // db.raw.t's columns, and what it may bring in is named.
    make_case("duckdb_stored_data_alias_named_like_a_source", "duckdb", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select u.*, t.* from db.raw.u u, read_parquet('x') t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":0,"total_columns":2,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'uid': Cannot find column 'uid' in query","hint":"column may be introduced via SELECT * over the output of read_parquet('x'), whose columns tovek cannot list; document the model's columns in its YAML, or select the columns of read_parquet('x') by name"},{"kind":"column_not_found","what":"column 'x': Cannot find column 'x' in query","hint":"column may be introduced via SELECT * over the output of read_parquet('x'), whose columns tovek cannot list; document the model's columns in its YAML, or select the columns of read_parquet('x') by name"}]}])j"),
    // Alone, the star over the call fails inference and names the call.
    make_case("duckdb_star_over_stored_data_alias", "duckdb", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.u u, read_parquet('x') t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"SELECT * reads the output of read_parquet('x'), whose columns tovek cannot list","hint":"Document the model's columns in its YAML, or select the columns of read_parquet('x') by name"}]}])j"),
    make_case("postgres_table_function_alias", "postgres", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.u u, my_fn(u.x) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"SELECT * reads the output of my_fn(...), whose columns tovek cannot list","hint":"Document the model's columns in its YAML, or select the columns of my_fn(...) by name"}]}])j"),
    make_case("snowflake_table_call_alias", "snowflake", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.u u, table(my_fn(u.x)) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"SELECT * reads the output of my_fn(...), whose columns tovek cannot list","hint":"Document the model's columns in its YAML, or select the columns of my_fn(...) by name"}]}])j"),
    // BigQuery spells a STRUCT element's fields out under a star: the UNNEST's columns stay
    // unknown.
    make_case("bigquery_unnest_alias", "bigquery", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.u u cross join unnest(u.x) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"SELECT * reads the output of unnest(...), whose columns tovek cannot list","hint":"Document the model's columns in its YAML, or select the columns of unnest(...) by name"}]}])j"),
    // Elsewhere the UNNEST makes its alias's column, from what it reads, under LATERAL or not.
    make_case("postgres_unnest_alias", "postgres", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.u u cross join unnest(u.x) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"t","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    make_case("postgres_lateral_unnest_alias", "postgres", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.u u cross join lateral unnest(u.x) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"t","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    make_case("snowflake_lateral_flatten_alias", "snowflake", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.u u, lateral flatten(input => u.x) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":6,"total_columns":6,"columns":[{"column":"index","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]},{"column":"key","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]},{"column":"path","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]},{"column":"seq","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]},{"column":"this","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    // A lateral view makes the columns its list names, and only the call knows them without one.
    make_case("databricks_lateral_view_with_a_column_list", "databricks", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select * from db.raw.u u lateral view posexplode(u.x) t as p, e where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"e","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]},{"column":"p","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]},{"column":"uid","transformation":"direct","sources":[{"table":"db.raw.u","column":"uid"}]},{"column":"x","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    make_case("databricks_lateral_view_without_a_column_list", "databricks", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.u u lateral view explode(u.x) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"SELECT * reads the output of explode(...), whose columns tovek cannot list","hint":"Document the model's columns in its YAML, or select the columns of explode(...) by name"}]}])j"),
    // A derived table is known by its alias: its own columns, or none when its query's are unknown.
    make_case("postgres_derived_table_of_unknown_columns", "postgres", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"}), raw("v", {})},
      {{"m", "select t.* from db.raw.u u, (select * from db.raw.v) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"SELECT * reads 'db.raw.v', whose columns no YAML documents and no SQL tells","hint":"Document the columns of 'db.raw.v' in YAML to let tovek list them"}]}])j"),
    make_case("postgres_lateral_derived_table", "postgres", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"}), raw("v", {})},
      {{"m", "select t.* from db.raw.u u, lateral (select * from db.raw.v) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"SELECT * reads 'db.raw.v', whose columns no YAML documents and no SQL tells","hint":"Document the columns of 'db.raw.v' in YAML to let tovek list them"}]}])j"),
    make_case("snowflake_derived_table_of_known_columns", "snowflake", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.u u, (select uid as k from db.raw.u) t where u.uid not in (select id from db.raw.t)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"k","transformation":"direct","sources":[{"table":"db.raw.u","column":"uid"}]}],"errors":[]}])j"),
    // Nor does a derived table take the columns of a CTE of its alias.
    make_case("duckdb_derived_table_named_like_a_cte", "duckdb", {raw("u", {"uid", "x"}), raw("v", {})},
      {{"m", "with t as (select uid from db.raw.u) select t.* from (select * from db.raw.v) t"}},
      {"m"},
      R"j([{"model":"m","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"column_inference_failed","what":"model 'm': could not determine output columns","why":"SELECT * reads 'db.raw.v', whose columns no YAML documents and no SQL tells","hint":"Document the columns of 'db.raw.v' in YAML to let tovek list them"}]}])j"),
    // A table named with its schema is never the CTE of its name.
    make_case("postgres_schema_table_named_like_a_cte", "postgres", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "with t as (select uid from db.raw.u) select * from db.raw.t"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"doc","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"),
    make_case("bigquery_qualified_star_over_a_table_named_like_a_cte", "bigquery", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "with t as (select uid from db.raw.u) select t.* from db.raw.t"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"doc","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"),
    // A qualifier is an alias before it is a table's own name.
    make_case("postgres_alias_named_like_another_table", "postgres", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.t x, db.raw.u t"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"uid","transformation":"direct","sources":[{"table":"db.raw.u","column":"uid"}]},{"column":"x","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    make_case("sqlserver_alias_named_like_another_table", "sqlserver", {raw("t", {"id", "doc"}), raw("u", {"uid", "x"})},
      {{"m", "select t.* from db.raw.t as x cross join db.raw.u as t"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"uid","transformation":"direct","sources":[{"table":"db.raw.u","column":"uid"}]},{"column":"x","transformation":"direct","sources":[{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
};
INSTANTIATE_TEST_SUITE_P(StarQualifierAnswers, GuessAnswers, ::testing::ValuesIn(kAliasCases), case_name);

// An unqualified column of a correlated subquery whose own table's YAML lacks it, while a query
// around the subquery reads a relation that documents it: that relation's column. Where no YAML
// documents it, or the subquery's own FROM items can hold it, it stays theirs.
const GuessCase kOuterColumnCases[] = {
    // u documents only some columns, the CTE d documents doc through t's YAML.
    make_case("duckdb_cte_around_a_partly_documented_table", "duckdb", {raw("t", {"id", "doc"}), raw("u", {"id", "x"})},
      {{"m", "with d as (select * from db.raw.t) select id, (select max(u.x) || doc from db.raw.u u where u.id = d.id) as v from d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    make_case("snowflake_cte_around_a_partly_documented_table", "snowflake", {raw("t", {"id", "doc"}), raw("u", {"id", "x"})},
      {{"m", "with d as (select * from db.raw.t) select id, (select max(u.x) || doc from db.raw.u u where u.id = d.id) as v from d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    make_case("bigquery_cte_around_a_partly_documented_table", "bigquery", {raw("t", {"id", "doc"}), raw("u", {"id", "x"})},
      {{"m", "with d as (select * from db.raw.t) select id, (select max(u.x) || doc from db.raw.u u where u.id = d.id) as v from d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    // Over a model, whose relation goes by the model's name.
    make_case("postgres_cte_over_a_model_around_a_table", "postgres", {raw("t", {"id", "doc"}), raw("u", {"id", "x"})},
      {{"m0", "select id, doc from db.raw.t"},
       {"m", "with d as (select * from db.s.m0) select id, (select max(u.x) || doc from db.raw.u u where u.id = d.id) as v from d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id","model_path":[["m0","id","direct"]]}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc","model_path":[["m0","doc","direct"]]},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    // A derived table around it, and a subquery two levels down.
    make_case("duckdb_derived_table_around_a_table", "duckdb", {raw("t", {"id", "doc"}), raw("u", {"id", "x"})},
      {{"m", "select id, (select max(u.x) || doc from db.raw.u u where u.id = q.id) as v from (select * from db.raw.t) q"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    make_case("redshift_two_levels_down", "redshift", {raw("t", {"id", "doc"}), raw("u", {"id", "x"})},
      {{"m", "with d as (select * from db.raw.t) select id, (select max(u.x) || (select max(doc) from db.raw.u u2) from db.raw.u u where u.id = d.id) as v from d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    // Inside a CTE whose FROM reads another CTE.
    make_case("sqlserver_inside_a_cte_over_a_cte", "sqlserver", {raw("t", {"id", "doc"}), raw("u", {"id", "x"})},
      {{"m", "with d as (select * from db.raw.t), e as (select id, (select max(u.x) + doc from db.raw.u u where u.id = d.id) as v from d) select id, v from e"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    // Of several FROM items around it, the one that documents it.
    make_case("duckdb_one_of_two_ctes_around_documents_it", "duckdb", {raw("t", {"id", "doc"}), raw("u", {"id", "x"}), raw("v", {"id", "y"})},
      {{"m", "with d as (select * from db.raw.v), e as (select * from db.raw.t) select d.id, (select max(u.x) || doc from db.raw.u u where u.id = d.id) as w from d join e on d.id = e.id"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.v","column":"id"}]},{"column":"w","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    make_case("clickhouse_cte_around_a_partly_documented_table", "clickhouse", {raw("t", {"id", "doc"}), raw("u", {"id", "x"})},
      {{"m", "with d as (select * from db.raw.t) select id, (select max(u.x) || doc from db.raw.u u where u.id = d.id) as v from d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    // The subquery's own table documents it: that table's.
    make_case("duckdb_own_table_documents_it", "duckdb", {raw("t", {"id", "doc"}), raw("u", {"id", "x", "doc"})},
      {{"m", "with d as (select * from db.raw.t) select id, (select max(u.x) || doc from db.raw.u u where u.id = d.id) as v from d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.u","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    // No YAML documents it: the subquery's own table, the nearest that can hold it.
    make_case("duckdb_nobody_documents_it", "duckdb", {raw("t", {"id"}), raw("u", {"id", "x"})},
      {{"m", "with d as (select * from db.raw.t) select id, (select max(u.x) || doc from db.raw.u u where u.id = d.id) as v from d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.u","column":"doc"},{"table":"db.raw.u","column":"x"}]}],"errors":[]}])j"),
    // A table of unknown columns inside can hold it: that one.
    make_case("duckdb_undocumented_table_inside", "duckdb", {raw("t", {"id", "doc"}), raw("u", {"id", "x"}), raw("w", {})},
      {{"m", "with d as (select * from db.raw.t) select id, (select max(w.x) || doc from db.raw.w w where w.id = d.id) as v from d"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.w","column":"doc"},{"table":"db.raw.w","column":"x"}]}],"errors":[]}])j"),
};
INSTANTIATE_TEST_SUITE_P(OuterColumnAnswers, GuessAnswers, ::testing::ValuesIn(kOuterColumnCases), case_name);

}  // namespace alias_guess_answers
