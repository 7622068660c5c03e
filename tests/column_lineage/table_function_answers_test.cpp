// `tovek column upstream` over the FROM items and expressions that bind names of their own: a
// lambda's parameters, the columns a table function, an UNNEST, an OPENJSON list or a ClickHouse
// ARRAY JOIN makes, and a FLATTEN whose input is unqualified. None of them is ever a column of
// another FROM item; each case is pinned to the JSON of a small manifest, in every dialect where
// the shape appears. `db.raw.<t>` are sources documenting the columns named, `db.s.m0` a model.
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

namespace table_function_answers {

// One manifest, the dialect to read it in and the answer expected from it. It is an aggregate that
// make_case fills by position, so reordering, inserting or removing a field here means changing
// that initializer too. The three pointers are not owned. The cases pass string literals, which
// live as long as the program, so copying a case into the test framework leaves them valid.
struct BoundNameCase {
  // Used twice: as the last part of the test's name and, behind a prefix, as the label given to
  // upstream_output. GoogleTest refuses duplicate names within one instantiation, and the name
  // must suit a test name, so keep to letters, digits and underscores. The label does not include
  // the instantiation, so a name used once across all the arrays keeps the labels distinct as
  // well.
  const char* name;
  // A case has a single dialect. A shape that two warehouses write alike is therefore entered
  // twice, as with the OPENJSON WITH list, which has one case for sqlserver and one for fabric,
  // with the same SQL and the same JSON.
  const char* adapter;
  // Needed before the models: make_case hands this list to model_reading for each model it builds,
  // and the test later passes the same list to upstream_output.
  std::vector<Source> sources;
  // Upstream models come first. In the cases that have an m0, it stands before the m that selects
  // from db.s.m0, because a model is built with only the earlier ones at hand.
  std::vector<Model> models;
  // The models asked about, which need not be all of them. With models m0 and m and the target m,
  // the answer holds one object, for m, and m0 shows up only as a step in model_path. With the
  // targets m1, m2 and m3 the answer holds three objects, in that order.
  std::vector<std::string> targets;
  // Compared as text, so spacing and order count. Columns stand in order of name, not of the
  // select list: `select t.id, ... as up, ... as f, ... as low, ... as c` is pinned as c, f, id,
  // low, up. Sources are ordered too: a series over b.lo and b.hi lists hi before lo. A value of
  // no table has an empty table name and the column's own name.
  const char* json;  // standard output without its final line feed
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BoundNameCase. Without it a failing case would be printed as the raw bytes of the struct, which
// tell a reader nothing about which case it was.
void PrintTo(const BoundNameCase& c, std::ostream* os) { *os << c.name; }



// Runs one case and keeps only the standard output, the part that the pinned JSON describes. The
// expected text has no final line feed, so the comparison counts on upstream_output giving the
// text back without one.
std::string upstream_json(const BoundNameCase& c) {
  // The explicit std::string is needed because a literal and a const char* cannot be added. Mind
  // the order of the arguments: upstream_output takes the models before the sources, while the
  // struct holds the sources first.
  return upstream_output(std::string("bound_") + c.name, c.models, c.sources, c.adapter,
                         c.targets)
      .out;
}

// Carries nothing but the parameter: no set-up and no state shared between cases. The five
// instantiations below all use this one fixture and its one test body, so a change to either
// reaches the lambda, table function, FLATTEN, star and ARRAY JOIN cases alike. Each instantiation
// needs a prefix of its own, which is what tells the groups apart.
class BoundNameAnswers : public ::testing::TestWithParam<BoundNameCase> {};

// Runs once for each element of each instantiated array. The full name joins the prefix, the
// fixture, the test and the case, for example
// LambdaParameterAnswers/BoundNameAnswers.PinnedJson/snowflake_transform_over_a_source, which is
// the form to give to a test filter when running one case.
TEST_P(BoundNameAnswers, PinnedJson) {
  // Bound by reference because the framework owns the parameter for as long as the test runs; a
  // copy would duplicate the vectors of sources and models for nothing.
  const BoundNameCase& c = GetParam();
  // The left side is a std::string, so this compares characters; with a const char* on both sides
  // it would compare addresses. The whole output is checked in one go, so a different
  // transformation, an extra source, a changed model_path or an added error each fails the case.
  EXPECT_EQ(upstream_json(c), c.json) << c.name;
}

// Names the tests after their cases; without it GoogleTest would number them, and inserting a case
// in an array would rename those after it. The const char* turns into a std::string on return, so
// the name must not be null.
std::string case_name(const ::testing::TestParamInfo<BoundNameCase>& info) { return info.param.name; }

// One case: its sources, then its models in order, each depending on what its SQL names.
BoundNameCase make_case(const char* name, const char* adapter, std::vector<Source> sources,
                        std::vector<std::pair<const char*, std::string>> models,
                        std::vector<std::string> targets, const char* json) {
  // The braces follow the field order of BoundNameCase, with the models left empty for the loop
  // below to fill. The sources and targets are moved from here on, so later code has to read
  // c.sources; the parameter `sources` no longer holds the list.
  BoundNameCase c{name, adapter, std::move(sources), {}, std::move(targets), json};
  // Each model is built with the models already in c.models, and its own entry is added only once
  // model_reading has returned, so a model never sees itself or a later one. For the pair m0, m:
  // m0 is built with an empty list, then m with a list holding m0. Listed the other way round, m
  // would be built without the m0 that its SQL reads.
  for (auto& [model_name, sql] : models) c.models.push_back(model_reading(model_name, sql, c.sources, c.models));
  // Returning the local moves it or builds it in place, so the vectors are not copied. The calls
  // run while the namespace-scope arrays of cases are being initialized, before any test body
  // starts.
  return c;
}


// A lambda's parameters (and a list comprehension's variables) are never columns: not of the
// one FROM item, not of a CTE that lacks them, not of either side of a join.
const BoundNameCase kLambdaCases[] = {
    // A lambda's parameter is no column of the one FROM item.
    make_case("snowflake_transform_over_a_source", "snowflake", {raw("t", {"id", "tags"})},
      {{"m", "select id, transform(split(tags, ';'), x -> trim(x::string)) as out from db.raw.t"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"out","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"}]}],"errors":[]}])j"),
    // Nor of a CTE, which has no such column.
    make_case("snowflake_transform_over_a_cte", "snowflake", {raw("t", {"id", "tags"})},
      {{"m", "with c as (select id, tags from db.raw.t) select id, transform(split(tags, ';'), x -> trim(x::string)) as out from c"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"out","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"}]}],"errors":[]}])j"),
    // Nor of either side of a join, even where one side has a column of its name.
    make_case("snowflake_filter_over_a_join", "snowflake", {raw("t", {"id", "roles"}), raw("u", {"id", "x"})},
      {{"m", "select t.id, filter(t.roles, r -> r:\"type\"::string = 'admin') as admins, filter(t.roles, x -> x:a::string = 'b') as f2 from db.raw.t join db.raw.u on t.id = u.id"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"admins","transformation":"expression","sources":[{"table":"db.raw.t","column":"roles"}]},{"column":"f2","transformation":"expression","sources":[{"table":"db.raw.t","column":"roles"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"),
    make_case("snowflake_typed_parameter", "snowflake", {raw("t", {"id", "tags"})},
      {{"m", "with c as (select * from db.raw.t) select transform(tags, v varchar -> upper(v)) as up from c"}},
      {"m"},
      R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"up","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"}]}],"errors":[]}])j"),
    make_case("snowflake_reduce_with_two_parameters", "snowflake", {raw("t", {"id", "arr"}), raw("u", {"id", "acc"})},
      {{"m", "select t.id, reduce(t.arr, 0, (acc, x) -> acc + x) as s from db.raw.t join db.raw.u on t.id = u.id"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"s","transformation":"expression","sources":[{"table":"db.raw.t","column":"arr"}]}],"errors":[]}])j"),
    make_case("clickhouse_array_map_over_a_cte", "clickhouse", {raw("t", {"id", "tags"})},
      {{"m", "with c as (select id, tags from db.raw.t) select id, arrayMap(x -> upper(x), tags) as up from c"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"up","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"}]}],"errors":[]}])j"),
    make_case("clickhouse_array_functions_over_a_join", "clickhouse", {raw("t", {"id", "arr"}), raw("u", {"id", "x"})},
      {{"m", "select t.id, arrayFilter(x -> x > 1, t.arr) as f, arrayMap((x, y) -> x + y, t.arr, t.arr) as g from db.raw.t t join db.raw.u u on t.id = u.id"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"f","transformation":"expression","sources":[{"table":"db.raw.t","column":"arr"}]},{"column":"g","transformation":"expression","sources":[{"table":"db.raw.t","column":"arr"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"),
    // A list comprehension binds its variable in its body and its condition; the list it walks is read outside.
    make_case("duckdb_arrow_keyword_and_comprehension", "duckdb", {raw("t", {"id", "tags"}), raw("u", {"id", "x", "i"})},
      {{"m", "select t.id, list_transform(t.tags, x -> upper(x)) as up, list_filter(t.tags, (x, i) -> i > 1) as f, list_transform(t.tags, lambda x: lower(x)) as low, [upper(x) for x in t.tags if x <> ''] as c from db.raw.t join db.raw.u on t.id = u.id"}},
      {"m"},
      R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"c","transformation":"unknown","sources":[{"table":"db.raw.t","column":"tags"}]},{"column":"f","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"low","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"}]},{"column":"up","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"}]}],"errors":[]}])j"),
    // A column beside the parameters is traced; a field of a parameter is the parameter's.
    make_case("databricks_parameters_beside_outer_columns", "databricks", {raw("t", {"id", "tags", "w"})},
      {{"m", "with c as (select id, tags, w from db.raw.t) select id, transform(tags, (x, i) -> x + i + w) as up, filter(tags, x -> x.k > 0) as f, aggregate(tags, 0, (acc, x) -> acc + x) as s from c"}},
      {"m"},
      R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"f","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"s","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"}]},{"column":"up","transformation":"expression","sources":[{"table":"db.raw.t","column":"tags"},{"table":"db.raw.t","column":"w"}]}],"errors":[]}])j"),
    // The parameter hides the column of its name inside the lambda only.
    make_case("databricks_parameter_named_like_a_column", "databricks", {raw("t", {"id", "x", "arr"})},
      {{"m", "select x, transform(arr, x -> x + 1) as up, filter(arr, y -> y > x) as f from db.raw.t"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"f","transformation":"expression","sources":[{"table":"db.raw.t","column":"arr"},{"table":"db.raw.t","column":"x"}]},{"column":"up","transformation":"expression","sources":[{"table":"db.raw.t","column":"arr"}]},{"column":"x","transformation":"direct","sources":[{"table":"db.raw.t","column":"x"}]}],"errors":[]}])j"),
    make_case("snowflake_parameter_named_like_an_earlier_alias", "snowflake", {raw("t", {"id", "arr"})},
      {{"m", "select id as x, transform(arr, x -> x + 1) as up from db.raw.t"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"up","transformation":"expression","sources":[{"table":"db.raw.t","column":"arr"}]},{"column":"x","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"),
    make_case("databricks_parameter_named_like_a_using_key", "databricks", {raw("t", {"id", "arr"}), raw("u", {"id", "x"})},
      {{"m", "select transform(arr, id -> id + 1) as up, id from db.raw.t join db.raw.u using (id)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"expression","sources":[{"table":"db.raw.t","column":"id"},{"table":"db.raw.u","column":"id"}]},{"column":"up","transformation":"expression","sources":[{"table":"db.raw.t","column":"arr"}]}],"errors":[]}])j"),
};
// A case added to the array becomes a test with no other edit. What these cases guard is scope.
// With columns x and arr, `transform(arr, x -> x + 1)` reads arr alone, since x is bound there,
// while `filter(arr, y -> y > x)` reads arr and x, since only y is bound. Likewise a parameter
// called id leaves the USING key alone: the selected id still comes from both t and u, and the
// lambda's column from arr only.
INSTANTIATE_TEST_SUITE_P(LambdaParameterAnswers, BoundNameAnswers, ::testing::ValuesIn(kLambdaCases), case_name);

// A table function's columns are its own, made from what its arguments read; a call of
// literals only makes values of no table.
const BoundNameCase kTableFunctionCases[] = {
    // The alias of a function that makes one value per row names that value, made from the function's arguments.
    make_case("postgres_element_alias_over_a_source", "postgres", {raw("t", {"id", "items"})},
      {{"m", "select jsonb_extract_path_text(elem, 'v') as v from db.raw.t cross join jsonb_array_elements(items) as elem"}},
      {"m"},
      R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"expression","sources":[{"table":"db.raw.t","column":"items"}]}],"errors":[]}])j"),
    make_case("postgres_element_alias_over_a_model", "postgres", {raw("t", {"id", "items"})},
      {{"m0", "select id, items from db.raw.t"},
      {"m", "select jsonb_extract_path_text(elem, 'v') as v from db.s.m0 cross join jsonb_array_elements(items) as elem"}},
      {"m"},
      R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"expression","sources":[{"table":"db.raw.t","column":"items","model_path":[["m0","items","direct"]]}]}],"errors":[]}])j"),
    // jsonb_each makes key and value, under a column list, bare (named after the function; a
    // bare `key` would be any of the three's), or under an alias.
    make_case("postgres_each_with_and_without_names", "postgres", {raw("t", {"id", "x"})},
      {{"m", "select t.id, c.key, c.value, jsonb_each.key as k2, e.value as v3 from db.raw.t t cross join lateral jsonb_each(t.x) as c(key, value) cross join lateral jsonb_each(t.x) cross join jsonb_each(t.x) e"}},
      {"m"},
      R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"k2","transformation":"direct","sources":[{"table":"db.raw.t","column":"x"}]},{"column":"key","transformation":"direct","sources":[{"table":"db.raw.t","column":"x"}]},{"column":"v3","transformation":"direct","sources":[{"table":"db.raw.t","column":"x"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.t","column":"x"}]}],"errors":[]}])j"),
    // A series of literals is a value of no table.
    make_case("postgres_series_of_literals", "postgres", {raw("t", {"id"})},
      {{"m", "select t.id, g from db.raw.t t cross join generate_series(1, 3) g"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"g","transformation":"direct","sources":[{"table":"","column":"g"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"),
    // An unaliased call's value is its own column, made from its arguments: a series from its bounds.
    make_case("sqlserver_unaliased_calls", "sqlserver", {raw("t", {"id", "doc"}), raw("b", {"lo", "hi"})},
      {{"m1", "select t.id, value from db.raw.t t cross apply openjson(t.doc)"},
      {"m2", "select t.id, value from db.raw.t t cross apply string_split(t.doc, ',')"},
      {"m3", "select value from db.raw.b b cross apply generate_series(b.lo, b.hi, 1)"}},
      {"m1", "m2", "m3"},
      R"j([{"model":"m1","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]}],"errors":[]},{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]}],"errors":[]},{"model":"m3","traced_columns":1,"total_columns":1,"columns":[{"column":"value","transformation":"direct","sources":[{"table":"db.raw.b","column":"hi"},{"table":"db.raw.b","column":"lo"}]}],"errors":[]}])j"),
    make_case("sqlserver_aliased_calls_over_a_cte", "sqlserver", {raw("t", {"id", "doc"}), raw("b", {"id", "lo", "hi"})},
      {{"m1", "select t.id, j.[key], j.value from db.raw.t t cross apply openjson(t.doc) j"},
      {"m2", "with c as (select id, lo, hi from db.raw.b) select c.id, s.value as n from c cross apply generate_series(c.lo, c.hi, 1) s"}},
      {"m1", "m2"},
      R"j([{"model":"m1","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"key","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]}],"errors":[]},{"model":"m2","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.b","column":"id"}]},{"column":"n","transformation":"direct","sources":[{"table":"db.raw.b","column":"hi"},{"table":"db.raw.b","column":"lo"}]}],"errors":[]}])j"),
    make_case("fabric_unaliased_openjson", "fabric", {raw("t", {"id", "doc"})},
      {{"m", "select t.id, [key], value from db.raw.t t cross apply openjson(t.doc)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"key","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]}],"errors":[]}])j"),
    // A call of literals beside a table: its column is a value of no table, never the table's.
    make_case("clickhouse_numbers", "clickhouse", {raw("t", {"id"})},
      {{"m", "select t.id, number from db.raw.t t cross join numbers(10)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"number","transformation":"direct","sources":[{"table":"","column":"number"}]}],"errors":[]}])j"),
};
// Reading a made column by name counts as direct even though its source is the function's
// argument: `value` from openjson(t.doc) is direct from doc. Wrapping it changes that, so
// jsonb_extract_path_text(elem, 'v') is an expression over items. Literal arguments add no source
// beside real ones: generate_series(b.lo, b.hi, 1) gives hi and lo. Only when all the arguments
// are literals, as in numbers(10), does the answer fall back to the empty table name.
INSTANTIATE_TEST_SUITE_P(TableFunctionAnswers, BoundNameAnswers, ::testing::ValuesIn(kTableFunctionCases), case_name);

// An unqualified FLATTEN input among several FROM items belongs to the one that holds it.
const BoundNameCase kFlattenCases[] = {
    make_case("snowflake_unqualified_input_over_two_ctes", "snowflake", {raw("t", {"id", "items"}), raw("u", {"id", "nm"})},
      {{"m", "with a as (select id, items from db.raw.t), b as (select id, nm from db.raw.u), c as (select a.id, b.nm, f.value as v from a join b on a.id = b.id, lateral flatten(input => items) f) select * from c"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"nm","transformation":"direct","sources":[{"table":"db.raw.u","column":"nm"}]},{"column":"v","transformation":"direct","sources":[{"table":"db.raw.t","column":"items"}]}],"errors":[]}])j"),
    make_case("snowflake_unqualified_input_over_two_sources", "snowflake", {raw("t", {"id", "items"}), raw("u", {"id", "nm"})},
      {{"m", "select a.id, f.value as v from db.raw.t a join db.raw.u b on a.id = b.id, lateral flatten(input => items) f"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"direct","sources":[{"table":"db.raw.t","column":"items"}]}],"errors":[]}])j"),
};
// In both cases exactly one joined item has a column called items: t has id and items, u has id
// and nm. The bare `items` can thus only be t's, and f.value is pinned as direct from db.raw.t's
// items. The first case reaches it through CTEs and a closing star, the second straight from the
// sources, so the two cover different ways of knowing an item's columns.
INSTANTIATE_TEST_SUITE_P(FlattenInputAnswers, BoundNameAnswers, ::testing::ValuesIn(kFlattenCases), case_name);

// A star spells out the columns an UNNEST, an OPENJSON WITH list or a table function of known
// shape makes, after those of the FROM items beside it.
const BoundNameCase kStarCases[] = {
    // The WITH list names the columns; each comes from the document.
    make_case("sqlserver_openjson_with_list", "sqlserver", {raw("ev", {"k", "doc"})},
      {{"m", "with c as (select k, doc from db.raw.ev) select k, j.* from c cross apply openjson(doc) with ([id] int '$.id', [nm] varchar(10) '$.nm') as j"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.ev","column":"doc"}]},{"column":"k","transformation":"direct","sources":[{"table":"db.raw.ev","column":"k"}]},{"column":"nm","transformation":"direct","sources":[{"table":"db.raw.ev","column":"doc"}]}],"errors":[]}])j"),
    make_case("fabric_openjson_with_list", "fabric", {raw("ev", {"k", "doc"})},
      {{"m", "with c as (select k, doc from db.raw.ev) select k, j.* from c cross apply openjson(doc) with ([id] int '$.id', [nm] varchar(10) '$.nm') as j"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.ev","column":"doc"}]},{"column":"k","transformation":"direct","sources":[{"table":"db.raw.ev","column":"k"}]},{"column":"nm","transformation":"direct","sources":[{"table":"db.raw.ev","column":"doc"}]}],"errors":[]}])j"),
    make_case("postgres_unnest_beside_a_model", "postgres", {raw("t", {"id", "csv"})},
      {{"m0", "select id, csv from db.raw.t"},
      {"m", "with c as (select * from db.s.m0, unnest(string_to_array(csv, ',')) as piece) select * from c"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"csv","transformation":"direct","sources":[{"table":"db.raw.t","column":"csv","model_path":[["m0","csv","direct"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id","model_path":[["m0","id","direct"]]}]},{"column":"piece","transformation":"direct","sources":[{"table":"db.raw.t","column":"csv","model_path":[["m0","csv","direct"]]}]}],"errors":[]}])j"),
    make_case("duckdb_unnest_beside_a_source", "duckdb", {raw("t", {"id", "arr"})},
      {{"m", "with c as (select * from db.raw.t, unnest(arr) as x) select * from c"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"arr","transformation":"direct","sources":[{"table":"db.raw.t","column":"arr"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"x","transformation":"direct","sources":[{"table":"db.raw.t","column":"arr"}]}],"errors":[]}])j"),
    make_case("postgres_each_beside_a_source", "postgres", {raw("t", {"id", "x"})},
      {{"m", "with c as (select * from db.raw.t t, jsonb_each(t.x)) select * from c"}},
      {"m"},
      R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"key","transformation":"direct","sources":[{"table":"db.raw.t","column":"x"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.t","column":"x"}]},{"column":"x","transformation":"direct","sources":[{"table":"db.raw.t","column":"x"}]}],"errors":[]}])j"),
    make_case("sqlserver_string_split_beside_a_cte", "sqlserver", {raw("t", {"id", "doc"})},
      {{"m", "with c as (select id, doc from db.raw.t) select * from c cross apply string_split(c.doc, ',')"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"doc","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"value","transformation":"direct","sources":[{"table":"db.raw.t","column":"doc"}]}],"errors":[]}])j"),
    make_case("duckdb_column_list_of_a_call", "duckdb", {raw("t", {"id", "a"})},
      {{"m", "select * from db.raw.t, range(3) r(i)"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"}]},{"column":"i","transformation":"direct","sources":[{"table":"","column":"i"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"),
};
// The column counts show whether the star was spelled out in full. A table with id and x beside
// jsonb_each(t.x) gives four: its own two, then key and value, both from x. Where the star sits in
// a CTE, the outer star has to pass the made columns on as well. Answers are listed by name, so
// these cases pin which columns a star makes and where they come from, not their position. In
// `range(3) r(i)` the column list names the column i, a value of no table.
INSTANTIATE_TEST_SUITE_P(MadeColumnStarAnswers, BoundNameAnswers, ::testing::ValuesIn(kStarCases), case_name);

// ClickHouse's ARRAY JOIN: each alias of its list names the joined element, made from the
// columns of the array expression; an unaliased column keeps its name.
const BoundNameCase kArrayJoinCases[] = {
    // The alias names the joined element, which comes from the array expression's columns.
    make_case("concatenation_over_a_source", "clickhouse", {raw("t", {"id", "a", "b"})},
      {{"m", "select id, tag from db.raw.t array join arrayConcat([a], [b]) as tag"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"tag","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"),
    make_case("concatenation_over_a_cte", "clickhouse", {raw("t", {"id", "a", "b"})},
      {{"m", "with c as (select id, a, b from db.raw.t) select id, tag from c array join arrayConcat([a], [b]) as tag"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"tag","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]}],"errors":[]}])j"),
    make_case("column_and_lambda_over_a_cte", "clickhouse", {raw("t", {"id", "a", "b", "arr"})},
      {{"m", "with c as (select id, a, b, arr from db.raw.t) select c.id, tag, low from c left array join arr as tag, arrayMap(x -> lower(x), arrayConcat(a, b)) as low"}},
      {"m"},
      R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"low","transformation":"direct","sources":[{"table":"db.raw.t","column":"a"},{"table":"db.raw.t","column":"b"}]},{"column":"tag","transformation":"direct","sources":[{"table":"db.raw.t","column":"arr"}]}],"errors":[]}])j"),
    make_case("unaliased_column_over_a_cte", "clickhouse", {raw("t", {"id", "arr"})},
      {{"m", "with c as (select id, arr from db.raw.t) select id, arr from c array join arr"}},
      {"m"},
      R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"arr","transformation":"direct","sources":[{"table":"db.raw.t","column":"arr"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]}],"errors":[]}])j"),
};
// The work is done in the ARRAY JOIN, so selecting its alias is direct whatever expression made
// it: tag over arrayConcat([a], [b]) is direct from a and b. The same kind of arrayMap call
// written in a select list is pinned as an expression among the lambda cases. The lambda rule
// holds here too: in `arrayMap(x -> lower(x), arrayConcat(a, b)) as low`, x is no source, and low
// comes from a and b while its neighbour tag comes from arr, so the entries of one list stay
// separate.
INSTANTIATE_TEST_SUITE_P(ArrayJoinAnswers, BoundNameAnswers, ::testing::ValuesIn(kArrayJoinCases), case_name);

}  // namespace table_function_answers
