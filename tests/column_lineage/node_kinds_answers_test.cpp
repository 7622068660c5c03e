// `tovek column upstream` on the kinds of nodes and shapes a model reads besides plain SQL over
// plain tables, each case pinned to its JSON: snapshots with the columns dbt adds to them,
// versioned models found by their bare name, Python models, columns renamed over unions of
// stars, and PIVOT and UNPIVOT in a CTE read through its star, in each dialect's naming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"
#include "tovek_core/column_lineage/column_lineage.h"

using cli_test::RunResult;
using cli_test::run_tovek;
using cl_test::Model;
using cl_test::Source;
using cl_test::TempProject;

namespace {

// One run of the command: the models and the adapter are written into a manifest, model is the
// name asked for, and json is the whole answer expected. The cases are filled in by position, so a
// field added or moved here shifts the values of every entry in the table below.
struct NodeKindCase {
  // Serves as part of the project's name, as the failure label and as the test's own name. It has
  // to be unique in the table and hold only letters, digits and underscores, which is what
  // GoogleTest accepts for a parameter name.
  const char* name;
  // There is no list of sources beside the models, so raw tables such as db.raw.t have no
  // documented columns and are known only from the SQL that reads them.
  std::vector<Model> models;
  // Reaches the command through the manifest alone, as no dialect is passed on the command line.
  // It decides how the SQL is read, such as which names the value columns of a PIVOT get.
  const char* adapter;
  // Passed as typed, so it may be a bare name, a name with a version or a unique id. The answer
  // can name the model differently: asking for mv gives a record for mv.v2 when 2 is the latest
  // version.
  const char* model;
  // Compared as one string, so spacing and order count. Columns are listed by name, not in the
  // order of the select list: a query selecting id first and dbt_scd_id later is answered with
  // dbt_scd_id first.
  const char* json;  // standard output without its final line feed
};

// GoogleTest finds this overload through the parameter's type, so it has to stay in the same
// namespace as the struct. Without it a failing case would be printed as raw bytes instead of its
// name.
void PrintTo(const NodeKindCase& c, std::ostream* os) { *os << c.name; }

class NodeKindAnswers : public ::testing::TestWithParam<NodeKindCase> {};

// Runs the built command from end to end on a project made for this case. Cases that expect errors
// go the same way, because column errors are part of the JSON on standard output.
TEST_P(NodeKindAnswers, PinnedJson) {
  const NodeKindCase& c = GetParam();
  // The project holds nothing but the manifest made from the case's models. The second argument of
  // manifest_json is empty for every case, and the adapter is the only setting that varies besides
  // the models.
  TempProject p(std::string("node_kinds_") + c.name,
                cl_test::manifest_json(c.models, {}, c.adapter));
  RunResult r = run_tovek({"column", "upstream", c.model, "-p", p.str(), "--no-cache", "-q"});
  std::string out = r.out;
  // Takes off one line feed at most, so a second one would still fail the comparison. The check
  // for empty output comes first because back() on an empty string is undefined, and a command
  // that fails early may print nothing.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  // The command's error stream is added to the message only. It does not affect the result, but it
  // tells why the output is empty or different.
  EXPECT_EQ(out, c.json) << c.name << "\n" << r.err;
}

// A snapshot whose SQL lists its own columns, in schema snaps of database db.
Model snapshot_node() {
  // The last value makes the node a snapshot, which gives it the id snapshot.shop.snp that
  // snapshot_reader depends on. The SQL lists only id and name, so a column such as dbt_valid_from
  // cannot come from it. The pinned sources stop at db.snaps.snp and do not go on to
  // raw.customers, even for id.
  Model m{"snp", "select id, name from raw.customers", {}, {}, "snapshot"};
  // Database and schema have to spell the relation db.snaps.snp, since that is how the readers'
  // SQL names the snapshot.
  m.database = "db";
  m.schema = "snaps";
  return m;
}

// A model reading the snapshot.
Model snapshot_reader(const char* sql) { return Model{"m", sql, {"snapshot.shop.snp"}, {}}; }

// Version `version` of model mv, whose latest version is `latest` (no latest_version when
// null), in relation db.s.mv_v<version>, selecting id and `column`.
Model model_version(const char* version, const char* latest, const char* column) {
  // The versions share the name mv and differ in their second column, so an answer shows which one
  // was used: with a for version 1 and b for version 2, a record listing b and id can only be
  // version 2.
  Model m{"mv", std::string("select id, ") + column + " from raw.t", {}, {}};
  // Kept with any quotes it carries, so a case can set a plain 9 beside a quoted "10" and check
  // that the two are still compared as numbers.
  m.version = version;
  // For null the field is left as it was built, which is how a case describes versions that
  // declare no latest one.
  if (latest) m.latest_version = latest;
  // Quotes are taken off here, so a version given as "10" in quotes still yields the alias mv_v10.
  // The alias is what tells the relations of two versions apart, as both have the same name,
  // database and schema: a downstream query reads db.s.mv_v1 and db.s.mv_v2.
  m.alias = "mv_v" + cl_test::unquoted(version);
  m.database = "db";
  m.schema = "s";
  return m;
}

// Builds a model whose code is Python text. The columns stand for those listed in its YAML; the
// answer is the same with {"id"} and with an empty list, zero of zero columns and one
// no_compiled_code error.
Model python_model(std::vector<std::string> columns) {
  Model m{"py", "def model(dbt, session):\n    return dbt.ref('orders')", {}, std::move(columns)};
  m.language = "python";
  return m;
}

// Model m0 in db.s, whose output columns its SQL tells, and a model m reading it.
std::vector<Model> over_m0(const char* m0_columns, const char* sql) {
  // The column list is spliced in as the whole select list, so the names of m0 are known without
  // any YAML. As they are plain columns of raw.t, answers pass through m0 and end at raw.t, with
  // the step recorded in model_path, as in ["m0","v","direct"].
  Model m0{"m0", std::string("select ") + m0_columns + " from raw.t", {}, {}};
  // The SQL given for m has to read db.s.m0, the relation these two fields spell. The dependency
  // on model.shop.m0 is the other half of the link.
  m0.database = "db";
  m0.schema = "s";
  return {m0, Model{"m", sql, {"model.shop.m0"}, {}}};
}

// No step names x1 before the last select. It is followed through the star of u into both
// branches, then through the stars of a and b, and so reaches db.raw.t.x1 and db.raw.u.x1.
constexpr const char* kUnionOfStars =
    "with a as (select * from db.raw.t), b as (select * from db.raw.u), "
    "u as (select * from a union all select * from b) select x1 as v from u";
// Shared by five dialects, so a change in one of them shows up as a failure of that case alone.
// The transformation is unknown, not direct, although the last select only renames the column.
constexpr const char* kUnionOfStarsJson =
    R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"x1"},{"table":"db.raw.u","column":"x1"}]}],"errors":[]}])j";

// UNPIVOT turns the columns y2019 and y2020 into rows: yr holds the name of the column and pop its
// value. Neither exists in m0, so both have to be recognised as the operator's own columns when
// they come through the star.
constexpr const char* kUnpivotInCte =
    "with u as (select * from db.s.m0 unpivot (pop for yr in (y2019, y2020))) "
    "select st, yr, pop from u";
// Both pop and yr lead to the two columns in the IN list, y2019 and y2020, since each row is made
// from one of them. Only st, which the operator leaves alone, has a single source.
constexpr const char* kUnpivotInCteJson =
    R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"pop","transformation":"direct","sources":[{"table":"raw.t","column":"y2019","model_path":[["m0","y2019","direct"]]},{"table":"raw.t","column":"y2020","model_path":[["m0","y2020","direct"]]}]},{"column":"st","transformation":"direct","sources":[{"table":"raw.t","column":"st","model_path":[["m0","st","direct"]]}]},{"column":"yr","transformation":"direct","sources":[{"table":"raw.t","column":"y2019","model_path":[["m0","y2019","direct"]]},{"table":"raw.t","column":"y2020","model_path":[["m0","y2020","direct"]]}]}],"errors":[]}])j";

// When a column cannot be traced, total_columns still counts it and errors holds an entry for it,
// as in one traced of two. The PIVOT cases turn on naming: sum(v) as total for the value 'A' gives
// A_total in DuckDB, total_A in BigQuery and A in Databricks, while Snowflake without an alias
// keeps the quotes in the name. Whatever the name, the source is v of raw.t, the column being
// summed, and k is not reported.
const NodeKindCase kNodeKindCases[] = {
    // The columns dbt adds to a snapshot are columns of its relation, which is a final source.
    {"snapshot_meta_columns_qualified",
     {snapshot_node(),
      snapshot_reader("select s.id, s.dbt_valid_from, s.dbt_valid_to as valid_to, s.dbt_scd_id, "
                      "s.dbt_updated_at from db.snaps.snp s")},
     "duckdb", "m", 
     R"j([{"model":"m","traced_columns":5,"total_columns":5,"columns":[{"column":"dbt_scd_id","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"dbt_scd_id"}]},{"column":"dbt_updated_at","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"dbt_updated_at"}]},{"column":"dbt_valid_from","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"dbt_valid_from"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"id"}]},{"column":"valid_to","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"dbt_valid_to"}]}],"errors":[]}])j"},
    {"snapshot_meta_column_unqualified_beside_a_join",
     {snapshot_node(),
      snapshot_reader("select dbt_valid_from, o.x from db.snaps.snp s join raw.o o on s.id = o.id")},
     "postgres", "m", 
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"dbt_valid_from","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"dbt_valid_from"}]},{"column":"x","transformation":"direct","sources":[{"table":"raw.o","column":"x"}]}],"errors":[]}])j"},
    {"snapshot_meta_column_through_a_cte_star",
     {snapshot_node(),
      snapshot_reader("with x as (select * from db.snaps.snp) select id, dbt_valid_from from x")},
     "duckdb", "m", 
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"dbt_valid_from","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"dbt_valid_from"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"id"}]}],"errors":[]}])j"},
    {"snapshot_meta_column_through_a_cte_star_snowflake",
     {snapshot_node(),
      snapshot_reader("with x as (select * from db.snaps.snp) select id, DBT_VALID_TO from x")},
     "snowflake", "m", 
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"DBT_VALID_TO","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"dbt_valid_to"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.snaps.snp","column":"id"}]}],"errors":[]}])j"},

    // A column renamed over a union of stars is the column of that name in each branch.
    {"renamed_over_union_of_stars_duckdb", {Model{"m", kUnionOfStars, {}, {}}}, "duckdb", "m",
     kUnionOfStarsJson},
    {"renamed_over_union_of_stars_postgres", {Model{"m", kUnionOfStars, {}, {}}}, "postgres", "m",
     kUnionOfStarsJson},
    {"renamed_over_union_of_stars_snowflake", {Model{"m", kUnionOfStars, {}, {}}}, "snowflake", "m",
     kUnionOfStarsJson},
    {"renamed_over_union_of_stars_bigquery", {Model{"m", kUnionOfStars, {}, {}}}, "bigquery", "m",
     kUnionOfStarsJson},
    {"renamed_over_union_of_stars_databricks", {Model{"m", kUnionOfStars, {}, {}}}, "databricks",
     "m", kUnionOfStarsJson},
    {"expression_over_union_of_stars_with_filters",
     {Model{"m",
            "with a as (select * from db.raw.t where k > 0), b as (select * from db.raw.u), "
            "u as (select * from a union select * from b) select x1 + x2 as v from u",
            {}, {}}},
     "duckdb", "m", 
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"expression","sources":[{"table":"db.raw.t","column":"x1"},{"table":"db.raw.t","column":"x2"},{"table":"db.raw.u","column":"x1"},{"table":"db.raw.u","column":"x2"}]}],"errors":[]}])j"},
    {"renamed_over_derived_union_of_stars",
     {Model{"m", "select p.x1 as v from (select * from db.raw.t union all select * from db.raw.u) p",
            {}, {}}},
     "postgres", "m", 
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"unknown","sources":[{"table":"db.raw.t","column":"x1"},{"table":"db.raw.u","column":"x1"}]}],"errors":[]}])j"},
    // Branches that name their columns in another order than the star's table are not guessed.
    {"renamed_over_union_of_a_star_and_a_list",
     {Model{"m",
            "with a as (select * from db.raw.t), b as (select x2, x1 from db.raw.u), "
            "u as (select * from a union all select * from b) select x1 as v from u",
            {}, {}}},
     "duckdb", "m", 
     R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'v': Cannot find column 'x1' in query","hint":"column may be introduced via SELECT * over 'db.raw.t', whose columns cannot be known; document those columns in YAML to let tovek list them"}]}])j"},

    // UNPIVOT in a CTE read through its star: the name and value columns are the operator's.
    {"unpivot_in_cte_duckdb", over_m0("st, y2019, y2020", kUnpivotInCte), "duckdb", "m",
     kUnpivotInCteJson},
    {"unpivot_in_cte_snowflake", over_m0("st, y2019, y2020", kUnpivotInCte), "snowflake", "m",
     kUnpivotInCteJson},
    {"unpivot_in_cte_bigquery", over_m0("st, y2019, y2020", kUnpivotInCte), "bigquery", "m",
     kUnpivotInCteJson},
    {"unpivot_in_cte_databricks", over_m0("st, y2019, y2020", kUnpivotInCte), "databricks", "m",
     kUnpivotInCteJson},
    // PIVOT in a CTE read through its star, its value columns named as each dialect names them.
    {"pivot_in_cte_snowflake_names_a_string_value_with_its_quotes",
     over_m0("id, k, v",
             "with p as (select * from db.s.m0 pivot (sum(v) for k in ('A', 'B'))) "
             "select id, \"'A'\" as a, \"'B'\" as b from p"),
     "snowflake", "m", 
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"raw.t","column":"v","model_path":[["m0","v","direct"]]}]},{"column":"b","transformation":"direct","sources":[{"table":"raw.t","column":"v","model_path":[["m0","v","direct"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.t","column":"id","model_path":[["m0","id","direct"]]}]}],"errors":[]}])j"},
    {"pivot_in_cte_duckdb_puts_the_alias_after_the_value",
     over_m0("id, k, v",
             "with p as (select * from db.s.m0 pivot (sum(v) as total for k in ('A', 'B'))) "
             "select id, A_total as a from p"),
     "duckdb", "m", 
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"raw.t","column":"v","model_path":[["m0","v","direct"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.t","column":"id","model_path":[["m0","id","direct"]]}]}],"errors":[]}])j"},
    {"pivot_in_cte_bigquery_puts_the_alias_before_the_value",
     over_m0("id, k, v",
             "with p as (select * from db.s.m0 pivot (sum(v) as total for k in ('A', 'B'))) "
             "select id, total_A as a from p"),
     "bigquery", "m", 
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"raw.t","column":"v","model_path":[["m0","v","direct"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.t","column":"id","model_path":[["m0","id","direct"]]}]}],"errors":[]}])j"},
    {"pivot_in_cte_databricks_drops_a_lone_alias",
     over_m0("id, k, v",
             "with p as (select * from db.s.m0 pivot (sum(v) as total for k in ('A', 'B'))) "
             "select id, A as a from p"),
     "databricks", "m", 
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"raw.t","column":"v","model_path":[["m0","v","direct"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.t","column":"id","model_path":[["m0","id","direct"]]}]}],"errors":[]}])j"},
    {"pivot_in_cte_duckdb_has_no_quoted_value_column",
     over_m0("id, k, v",
             "with p as (select * from db.s.m0 pivot (sum(v) for k in ('A', 'B'))) "
             "select id, \"'A'\" as a from p"),
     "duckdb", "m", 
     R"j([{"model":"m","traced_columns":1,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"raw.t","column":"id","model_path":[["m0","id","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'a': Cannot find column ''A'' in query"}]}])j"},

    // A bare name finds the latest version; the record names the version it used.
    {"versioned_bare_name_is_the_latest_version",
     {model_version("1", "2", "a"), model_version("2", "2", "b")}, "duckdb", "mv", 
     R"j([{"model":"mv.v2","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"raw.t","column":"b"}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.t","column":"id"}]}],"errors":[]}])j"},
    {"versioned_by_version", {model_version("1", "2", "a"), model_version("2", "2", "b")},
     "duckdb", "mv.v1", 
     R"j([{"model":"mv.v1","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"raw.t","column":"a"}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.t","column":"id"}]}],"errors":[]}])j"},
    {"versioned_by_id_without_version",
     {model_version("1", "1", "a"), model_version("2", "1", "b")}, "duckdb", "model.shop.mv",
     
     R"j([{"model":"mv.v1","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"raw.t","column":"a"}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.t","column":"id"}]}],"errors":[]}])j"},
    // Without latest_version the greatest version is the latest, numbers compared as numbers.
    {"versioned_without_latest_version",
     {model_version("9", nullptr, "a"), model_version("\"10\"", nullptr, "b")}, "duckdb", "mv",
     
     R"j([{"model":"mv.v10","traced_columns":2,"total_columns":2,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"raw.t","column":"b"}]},{"column":"id","transformation":"direct","sources":[{"table":"raw.t","column":"id"}]}],"errors":[]}])j"},
    {"versioned_models_read_downstream",
     {model_version("1", "2", "a"), model_version("2", "2", "b"),
      Model{"d", "select v1.a, v2.b from db.s.mv_v1 v1 join db.s.mv_v2 v2 on v1.id = v2.id",
            {"model.shop.mv.v1", "model.shop.mv.v2"}, {}}},
     "duckdb", "d", 
     R"j([{"model":"d","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"raw.t","column":"a","model_path":[["mv.v1","a","direct"]]}]},{"column":"b","transformation":"direct","sources":[{"table":"raw.t","column":"b","model_path":[["mv.v2","b","direct"]]}]}],"errors":[]}])j"},

    // A Python model has no SQL to trace, whether or not its YAML lists columns.
    {"python_model_with_columns", {python_model({"id"})}, "duckdb", "py", 
     R"j([{"model":"py","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"no_compiled_code","what":"model 'py' is a Python model: column lineage reads SQL models only"}]}])j"},
    {"python_model_without_columns", {python_model({})}, "snowflake", "py", 
     R"j([{"model":"py","traced_columns":0,"total_columns":0,"columns":[],"errors":[{"kind":"no_compiled_code","what":"model 'py' is a Python model: column lineage reads SQL models only"}]}])j"},
};

// The last argument names each test after its case instead of its index, so a single case can be
// picked with a filter and keeps its name when entries are added above it.
INSTANTIATE_TEST_SUITE_P(Cases, NodeKindAnswers, ::testing::ValuesIn(kNodeKindCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The model a name finds among versions, by the lookup that scans the manifest (the command's
// own lookup is pinned above through its answers): the latest version for a name without one.
TEST(VersionedModelLookup, NamesWithAndWithoutVersions) {
  // Pairs a set of models with the name looked up and the unique id expected. No SQL is traced
  // here, so the columns given to the versions do not matter.
  struct Case {
    std::vector<Model> models;
    const char* name;
    const char* found;  // unique id; null when none
  };
  // A model without versions, to show that versioned neighbours do not disturb a plain lookup by
  // name. It also stands beside mv in the case that looks up m, which finds nothing because the
  // beginning of a name is not a match.
  Model other{"orders", "select 1 as id", {}, {}};
  // The first two entries differ only in the declared latest version, so the second shows that it
  // wins over the greatest: with versions 1 and 2 and latest 1, mv is version 1. The entry with 9
  // and 10 tells number order from text order, as text would put 9 last.
  const Case cases[] = {
      {{model_version("1", "2", "a"), model_version("2", "2", "b")}, "mv", "model.shop.mv.v2"},
      {{model_version("1", "1", "a"), model_version("2", "1", "b")}, "mv", "model.shop.mv.v1"},
      {{model_version("1", "2", "a"), model_version("2", "2", "b")}, "shop.mv", "model.shop.mv.v2"},
      {{model_version("1", "2", "a"), model_version("2", "2", "b")}, "model.shop.mv",
       "model.shop.mv.v2"},
      {{model_version("1", "2", "a"), model_version("2", "2", "b")}, "mv.v1", "model.shop.mv.v1"},
      // A latest_version no version has: the greatest version stands in.
      {{model_version("1", "7", "a"), model_version("2", "7", "b")}, "mv", "model.shop.mv.v2"},
      {{model_version("9", nullptr, "a"), model_version("10", nullptr, "b")}, "mv",
       "model.shop.mv.v10"},
      {{model_version("1", "2", "a"), other}, "orders", "model.shop.orders"},
      {{model_version("1", "2", "a"), other}, "m", nullptr},
  };
  for (const Case& c : cases) {
    // The manifest is kept in a local because the lookup returns a plain pointer that is still
    // read in the check below. No adapter is given, so the helper's default is used.
    auto manifest = cl_test::parse_manifest(cl_test::manifest_json(c.models, {}));
    const auto* node = tovek_core::column_lineage::find_model_by_name(manifest, c.name);
    // A null result and a null expectation are both turned into the word none, so a missing model
    // can be compared and printed without reading through a null pointer. A mismatch does not stop
    // the loop, and the remaining cases still run.
    EXPECT_EQ(node ? node->unique_id : std::string("none"), c.found ? c.found : "none") << c.name;
  }
}

}  // namespace
