// Column lineage across models where the relation a model's SQL reads has to be told from the
// project: a star read through a CTE, a star in an inlined ephemeral model, a name written with
// fewer parts than the project's relations, a source that shares its relation with a model, an
// upstream column answered in part, and a cycle of models through a relation no depends_on lists.
// Each shape is pinned to the JSON of `column upstream` (or to the engine's leaves where the fault
// is the engine's alone) in every dialect that writes it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../cli/run_tovek.h"
#include "pinned_upstream.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/dialects/dialect.h"

using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model;
using cl_test::raw;
using cl_test::upstream_output;

namespace cross_model_answers_test {

namespace lineage = quilm_sql::lineage;
using quilm_sql::dialects::DialectType;

// ---- A star record read through a CTE or a derived table ---------------------------------------

using Leaves = std::set<std::pair<std::string, std::string>>;

void leaves_of(const lineage::LineageNode& node, Leaves& out) {
  if (!node.downstream.empty()) {
    for (const auto& child : node.downstream) leaves_of(child, out);
    return;
  }
  lineage::NodeNameParts parts = lineage::node_name_parts(node);
  out.emplace(!node.source_name.empty() || !parts.table ? node.source_name : *parts.table,
              parts.column);
}

struct StarRecordCase {
  const char* name;
  DialectType dialect;
  const char* sql;
  Leaves leaves;  // of the column `*`
};

void PrintTo(const StarRecordCase& c, std::ostream* os) { *os << c.name; }

class StarRecordThroughQueries : public ::testing::TestWithParam<StarRecordCase> {};

// The star of a query over a CTE or a derived table stands for what that query's own star reads:
// it ends at the relation under it, never at the CTE's or derived table's name.
TEST_P(StarRecordThroughQueries, EndsAtTheRelationTheQueryReads) {
  const StarRecordCase& c = GetParam();
  auto tree = quilm_sql::parse_one(c.sql, c.dialect);
  ASSERT_TRUE(tree.ok()) << c.sql;
  auto traced = lineage::lineage("*", *tree, c.dialect, false);
  ASSERT_TRUE(traced.ok()) << c.sql;
  Leaves got;
  leaves_of(*traced, got);
  EXPECT_EQ(got, c.leaves) << c.sql;
}

constexpr DialectType BQ = DialectType::BigQuery, SF = DialectType::Snowflake,
                      DD = DialectType::DuckDB, PG = DialectType::PostgreSQL;

const StarRecordCase kStarRecords[] = {
    {"bigquery_except_over_a_cte_that_excepts", BQ,
     "with prep as (select * except(c), upper(c) as c from db.raw.ev) "
     "select * except(c), lower(c) as c from prep",
     {{"db.raw.ev", "*"}}},
    {"snowflake_exclude_over_a_cte_that_excludes", SF,
     "with prep as (select * exclude (c), upper(c) as c from db.raw.ev) "
     "select * exclude (c), lower(c) as c from prep",
     {{"db.raw.ev", "*"}}},
    {"duckdb_exclude_over_a_cte_that_excludes", DD,
     "with prep as (select * exclude (c), upper(c) as c from db.raw.ev) "
     "select * exclude (c), lower(c) as c from prep",
     {{"db.raw.ev", "*"}}},
    {"postgres_star_over_a_cte_over_a_star", PG,
     "with prep as (select *, upper(c) as c2 from db.raw.ev) select *, 1 as k from prep",
     {{"db.raw.ev", "*"}}},
    {"postgres_chain_of_ctes", PG,
     "with a as (select * from db.raw.ev), b as (select * from a) select * from b",
     {{"db.raw.ev", "*"}}},
    {"postgres_qualified_star_over_an_aliased_cte", PG,
     "with prep as (select * from db.raw.ev) select p.* from prep p",
     {{"db.raw.ev", "*"}}},
    {"postgres_star_over_a_derived_table", PG,
     "select * from (select e.*, 1 as k from db.raw.ev e) q", {{"db.raw.ev", "*"}}},
    {"postgres_star_over_a_cte_joined_to_a_table", PG,
     "with prep as (select * from db.raw.ev) select * from prep join db.raw.u u on true",
     {{"db.raw.ev", "*"}, {"db.raw.u", "*"}}},
    {"bigquery_star_over_a_cte_joining_two_tables", BQ,
     "with prep as (select * from db.raw.ev e join db.raw.u u using (k)) select * from prep",
     {{"db.raw.ev", "*"}, {"db.raw.u", "*"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, StarRecordThroughQueries, ::testing::ValuesIn(kStarRecords),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Pinned `column upstream` answers ----------------------------------------------------------

struct PinnedShape {
  const char* name;
  std::vector<Model> models;
  std::vector<Source> sources;
  std::vector<std::string> targets;
  const char* json;  // standard output without its final line feed, the same in every dialect
};

void PrintTo(const PinnedShape& c, std::ostream* os) { *os << c.name; }

void expect_pinned(const PinnedShape& c, const std::vector<const char*>& dialects) {
  for (const char* adapter : dialects) {
    SCOPED_TRACE(adapter);
    RunResult r = upstream_output(std::string("cross_model_") + c.name + "_" + adapter, c.models,
                                  c.sources, adapter, c.targets);
    EXPECT_EQ(r.out, c.json) << r.err;
  }
}

const std::vector<const char*> kDialects{"postgres", "snowflake", "duckdb", "bigquery"};

// A source of database db outside schema raw.
Source source_in(const char* schema, const char* name, std::vector<std::string> columns,
                 const char* package = "shop") {
  Source s{schema, name, std::move(columns), std::nullopt, std::string(schema), std::string("db")};
  s.package = package;
  return s;
}

Model model_in(const char* schema, const char* name, std::string sql,
               std::vector<std::string> deps, const char* package = "shop") {
  Model m = model(name, std::move(sql), std::move(deps));
  m.schema = schema;
  m.package = package;
  return m;
}

// ---- A relation name that leaves parts out ----------------------------------------------------

class ShortRelationNames : public ::testing::TestWithParam<PinnedShape> {};

// A name written with fewer parts than the project's relations reads a model only when that model
// is the one relation of the project it fits; otherwise the name is the relation as written.
TEST_P(ShortRelationNames, PinnedJsonInEveryDialect) { expect_pinned(GetParam(), kDialects); }

const Source kCalSource = source_in("public", "cal_days", {"day", "is_holiday"});
const Source kRawX = raw("x", {"day", "is_holiday", "k"});
const Model kCalModel =
    model_in("other", "cal_days", "select day, is_holiday, k from db.raw.x", {kRawX.id()});
const Model kFxRate = model("fx_rate", "select day as fx_day, rate from db.raw.x", {kRawX.id()});
Model seed_cal_days() {
  Model m = model_in("seeds", "cal_days", "", {});
  m.sql.reset();
  m.resource_type = "seed";
  m.columns = {"day", "is_holiday"};
  return m;
}

const PinnedShape kShortNames[] = {
    // depends_on names neither the source public.cal_days nor the model other.cal_days.
    {"bare_name_of_a_model_and_a_source",
     {kCalModel, kFxRate,
      model("m", "select a.day, is_holiday, rate from cal_days a left join db.s.fx_rate b on a.day = b.fx_day", {kFxRate.id()})},
     {kCalSource, kRawX},
     {"m"},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"day","transformation":"direct","sources":[{"table":"cal_days","column":"day"}]},{"column":"is_holiday","transformation":"direct","sources":[{"table":"cal_days","column":"is_holiday"}]},{"column":"rate","transformation":"direct","sources":[{"table":"db.raw.x","column":"rate","model_path":[["fx_rate","rate","direct"]]}]}],"errors":[]}])j"},
    {"bare_name_of_a_model_and_a_seed",
     {kCalModel, seed_cal_days(), kFxRate,
      model("m", "select a.day, is_holiday, rate from cal_days a left join db.s.fx_rate b on a.day = b.fx_day", {kFxRate.id()})},
     {kRawX},
     {"m"},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"day","transformation":"direct","sources":[{"table":"cal_days","column":"day"}]},{"column":"is_holiday","transformation":"direct","sources":[{"table":"cal_days","column":"is_holiday"}]},{"column":"rate","transformation":"direct","sources":[{"table":"db.raw.x","column":"rate","model_path":[["fx_rate","rate","direct"]]}]}],"errors":[]}])j"},
    // The model alone fits the name: the name reads it.
    {"bare_name_of_a_model_alone",
     {kCalModel, kFxRate,
      model("m", "select a.day, is_holiday, rate from cal_days a left join db.s.fx_rate b on a.day = b.fx_day", {kFxRate.id()})},
     {kRawX},
     {"m"},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"day","transformation":"direct","sources":[{"table":"db.raw.x","column":"day","model_path":[["cal_days","day","direct"]]}]},{"column":"is_holiday","transformation":"direct","sources":[{"table":"db.raw.x","column":"is_holiday","model_path":[["cal_days","is_holiday","direct"]]}]},{"column":"rate","transformation":"direct","sources":[{"table":"db.raw.x","column":"rate","model_path":[["fx_rate","rate","direct"]]}]}],"errors":[]}])j"},
    // With its schema the name fits the model alone, whatever else shares its identifier.
    {"schema_qualified_name_of_the_model",
     {kCalModel, kFxRate,
      model("m", "select a.day, is_holiday, rate from other.cal_days a left join db.s.fx_rate b on a.day = b.fx_day", {kFxRate.id()})},
     {kCalSource, kRawX},
     {"m"},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"day","transformation":"direct","sources":[{"table":"db.raw.x","column":"day","model_path":[["cal_days","day","direct"]]}]},{"column":"is_holiday","transformation":"direct","sources":[{"table":"db.raw.x","column":"is_holiday","model_path":[["cal_days","is_holiday","direct"]]}]},{"column":"rate","transformation":"direct","sources":[{"table":"db.raw.x","column":"rate","model_path":[["fx_rate","rate","direct"]]}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ShortRelationNames, ::testing::ValuesIn(kShortNames),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A source that shares its relation with a model ------------------------------------------

class SourceBesideAPlaceholderModel : public ::testing::TestWithParam<PinnedShape> {};

// A package's placeholder model for a table that hooks fill lives at the relation of a source;
// a model whose depends_on names the source reads the source, as dbt resolved it.
TEST_P(SourceBesideAPlaceholderModel, PinnedJsonInEveryDialect) {
  expect_pinned(GetParam(), kDialects);
}

const Source kGhEvents = source_in("gh", "events", {"actor", "repo"}, "ghpkg");
const Model kGhPlaceholder = model_in(
    "gh", "events", "select cast(null as varchar) as actor, cast(null as varchar) as repo limit 0",
    {}, "ghpkg");

const PinnedShape kPlaceholders[] = {
    {"fully_qualified",
     {kGhPlaceholder, model("m", "select actor, repo from db.gh.events", {kGhEvents.id()})},
     {kGhEvents},
     {"m"},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"actor","transformation":"direct","sources":[{"table":"db.gh.events","column":"actor"}]},{"column":"repo","transformation":"direct","sources":[{"table":"db.gh.events","column":"repo"}]}],"errors":[]}])j"},
    {"without_the_database",
     {kGhPlaceholder, model("m", "select e.actor, upper(e.repo) as repo from gh.events e", {kGhEvents.id()})},
     {kGhEvents},
     {"m"},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"actor","transformation":"direct","sources":[{"table":"gh.events","column":"actor"}]},{"column":"repo","transformation":"expression","sources":[{"table":"gh.events","column":"repo"}]}],"errors":[]}])j"},
    // Read downstream through a model of the project.
    {"through_a_staging_model",
     {kGhPlaceholder, model("stg", "select actor from db.gh.events", {kGhEvents.id()}),
      model("m", "select actor as who from db.s.stg", {"model.shop.stg"})},
     {kGhEvents},
     {"m"},
     R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"who","transformation":"direct","sources":[{"table":"db.gh.events","column":"actor","model_path":[["stg","actor","direct"]]}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, SourceBesideAPlaceholderModel, ::testing::ValuesIn(kPlaceholders),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A star inside an inlined ephemeral model -------------------------------------------------

class StarsInInlinedEphemerals : public ::testing::TestWithParam<PinnedShape> {};

// dbt inlines an ephemeral model as a CTE and lists only the ephemeral model in depends_on: a star
// in that CTE brings the columns of the relation it reads, as when the ephemeral model is
// analysed on its own. A plain CTE over a model depends_on does not list does the same.
TEST_P(StarsInInlinedEphemerals, PinnedJsonInEveryDialect) { expect_pinned(GetParam(), kDialects); }

const Source kThings = raw("things", {"id", "name"});
const Model kStgThings = model("stg_things", "select id, name from db.raw.things", {kThings.id()});
Model ephemeral(const char* name, std::string sql, std::vector<std::string> deps) {
  Model m = model(name, std::move(sql), std::move(deps));
  m.materialized = "ephemeral";
  return m;
}
const Model kEph =
    ephemeral("eph", "select t.*, 'x' as tag from db.s.stg_things t", {kStgThings.id()});
const Model kEphStar = ephemeral("eph_star", "select * from db.s.stg_things", {kStgThings.id()});
const Model kEphSource =
    ephemeral("eph_src", "select t.*, 'y' as tag from db.raw.things t", {kThings.id()});

const PinnedShape kEphemeralStars[] = {
    {"qualified_star_beside_a_literal_over_a_model",
     {kStgThings, kEph,
      model("m", "with __dbt__cte__eph as (select t.*, 'x' as tag from db.s.stg_things t) select * from __dbt__cte__eph", {kEph.id()})},
     {kThings},
     {"m"},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.things","column":"id","model_path":[["eph","id","direct"],["stg_things","id","direct"]]}]},{"column":"name","transformation":"direct","sources":[{"table":"db.raw.things","column":"name","model_path":[["eph","name","direct"],["stg_things","name","direct"]]}]},{"column":"tag","transformation":"direct","sources":[{"table":"","column":"tag","model_path":[["eph","tag","unknown"]]}]}],"errors":[]}])j"},
    {"body_that_is_only_the_star",
     {kStgThings, kEphStar,
      model("m", "with __dbt__cte__eph_star as (select * from db.s.stg_things) select * from __dbt__cte__eph_star", {kEphStar.id()})},
     {kThings},
     {"m"},
     R"j([{"model":"m","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.things","column":"id","model_path":[["eph_star","id","direct"],["stg_things","id","direct"]]}]},{"column":"name","transformation":"direct","sources":[{"table":"db.raw.things","column":"name","model_path":[["eph_star","name","direct"],["stg_things","name","direct"]]}]}],"errors":[]}])j"},
    {"over_a_source_read_through_an_alias",
     {kEphSource,
      model("m", "with __dbt__cte__eph_src as (select t.*, 'y' as tag from db.raw.things t) select e.* from __dbt__cte__eph_src e", {kEphSource.id()})},
     {kThings},
     {"m"},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.things","column":"id","model_path":[["eph_src","id","direct"]]}]},{"column":"name","transformation":"direct","sources":[{"table":"db.raw.things","column":"name","model_path":[["eph_src","name","direct"]]}]},{"column":"tag","transformation":"direct","sources":[{"table":"","column":"tag","model_path":[["eph_src","tag","unknown"]]}]}],"errors":[]}])j"},
    // dbt before 0.20 named the CTE in upper case.
    {"older_cte_prefix_beside_a_cte_of_the_model",
     {kStgThings, kEph,
      model("m", "with __dbt__CTE__eph as (select t.*, 'x' as tag from db.s.stg_things t), f as (select * from __dbt__CTE__eph where id > 0) select f.*, 2 as n from f", {kEph.id()})},
     {kThings},
     {"m"},
     R"j([{"model":"m","traced_columns":4,"total_columns":4,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.things","column":"id","model_path":[["eph","id","direct"],["stg_things","id","direct"]]}]},{"column":"n","transformation":"unknown","sources":[{"table":"","column":"n"}]},{"column":"name","transformation":"direct","sources":[{"table":"db.raw.things","column":"name","model_path":[["eph","name","direct"],["stg_things","name","direct"]]}]},{"column":"tag","transformation":"direct","sources":[{"table":"","column":"tag","model_path":[["eph","tag","unknown"]]}]}],"errors":[]}])j"},
    {"plain_cte_over_a_model_depends_on_does_not_list",
     {kStgThings, model("m", "with c as (select t.*, 1 as k from db.s.stg_things t) select * from c", {})},
     {kThings},
     {"m"},
     R"j([{"model":"m","traced_columns":3,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.things","column":"id","model_path":[["stg_things","id","direct"]]}]},{"column":"k","transformation":"unknown","sources":[{"table":"","column":"k"}]},{"column":"name","transformation":"direct","sources":[{"table":"db.raw.things","column":"name","model_path":[["stg_things","name","direct"]]}]}],"errors":[]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, StarsInInlinedEphemerals, ::testing::ValuesIn(kEphemeralStars),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A CTE name given twice beside an inlined ephemeral model ---------------------------------

class RepeatedCteBesideInlinedEphemerals : public ::testing::TestWithParam<PinnedShape> {};

// The SQL is refused as written, whether the name given twice is the one dbt gives an inlined
// ephemeral model (which reading the CTE as the model's relation drops) or another CTE's.
TEST_P(RepeatedCteBesideInlinedEphemerals, PinnedJsonInEveryDialect) {
  expect_pinned(GetParam(), kDialects);
}

#define REPEATED_BESIDE_EPHEMERAL_JSON(cte)                                                     \
  R"j([{"model":"m","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"parse_failure","what":"failed to parse SQL for 'm'","why":"WITH query name ')j" cte R"j(' specified more than once","hint":"Give each CTE of the WITH clause a name of its own: the warehouse refuses the SQL as it is"}]}])j"
const PinnedShape kRepeatedBesideEphemerals[] = {
    {"the_ephemeral_cte_twice",
     {kStgThings, kEph,
      model("m", "with __dbt__cte__eph as (select t.*, 'x' as tag from db.s.stg_things t), __dbt__cte__eph as (select id from db.s.stg_things) select id from __dbt__cte__eph", {kEph.id()})},
     {kThings},
     {"m"},
     REPEATED_BESIDE_EPHEMERAL_JSON("__dbt__cte__eph")},
    {"another_cte_twice",
     {kStgThings, kEph,
      model("m", "with __dbt__cte__eph as (select t.*, 'x' as tag from db.s.stg_things t), q as (select id from __dbt__cte__eph), Q as (select name as id from __dbt__cte__eph) select id from q", {kEph.id()})},
     {kThings},
     {"m"},
     REPEATED_BESIDE_EPHEMERAL_JSON("Q")},
};

INSTANTIATE_TEST_SUITE_P(Shapes, RepeatedCteBesideInlinedEphemerals,
                         ::testing::ValuesIn(kRepeatedBesideEphemerals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- An upstream column answered in part ------------------------------------------------------

class UpstreamColumnsAnsweredInPart : public ::testing::TestWithParam<PinnedShape> {};

// A column whose upstream column has a record beside its answer keeps what could be answered and
// gets a record of its own, model after model downstream.
TEST_P(UpstreamColumnsAnsweredInPart, PinnedJsonInEveryDialect) {
  expect_pinned(GetParam(), kDialects);
}

const Source kPartOrders = raw("orders", {"id", "y"});
// A model whose SQL does not parse: none of its columns can be followed.
const Model kBroken = model("a", "select from where", {});
// A model that makes no column x.
const Model kNoX = model("a", "select id from db.raw.orders", {kPartOrders.id()});
const Model kReadsC = model("d", "select c as d from db.s.u", {"model.shop.u"});
const Model kPartial = model(
    "u", "select b.id, a.x + b.y as c from db.s.a a join db.raw.orders b on a.id = b.id",
    {kBroken.id(), kPartOrders.id()});

const PinnedShape kAnsweredInPart[] = {
    {"parse_failure_upstream",
     {kBroken, kPartial, model("d", "select id, c as d from db.s.u", {kPartial.id()})},
     {kPartOrders},
     {"u", "d"},
     R"j([{"model":"u","traced_columns":2,"total_columns":2,"columns":[{"column":"c","transformation":"expression","sources":[{"table":"db.raw.orders","column":"y"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]}],"errors":[{"kind":"column_not_found","what":"column 'c': upstream model 'a' has no lineage for column 'x'"}]},{"model":"d","traced_columns":2,"total_columns":2,"columns":[{"column":"d","transformation":"direct","sources":[{"table":"db.raw.orders","column":"y","model_path":[["u","c","expression"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id","model_path":[["u","id","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'd': upstream model 'u' has no lineage for column 'c'"}]}])j"},
    {"two_models_downstream",
     {kBroken, kPartial, model("d", "select id, c as d from db.s.u", {kPartial.id()}),
      model("d2", "select d * 2 as e from db.s.d", {"model.shop.d"})},
     {kPartOrders},
     {"d2"},
     R"j([{"model":"d2","traced_columns":1,"total_columns":1,"columns":[{"column":"e","transformation":"expression","sources":[{"table":"db.raw.orders","column":"y","model_path":[["d","d","direct"],["u","c","expression"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'e': upstream model 'd' has no lineage for column 'd'"}]}])j"},
    // Through a CTE and beside a complete column of the same model.
    {"through_a_cte_beside_a_complete_column",
     {kBroken, kPartial,
      model("d", "with w as (select id, c from db.s.u) select id + 1 as k, upper(c) as d from w", {kPartial.id()})},
     {kPartOrders},
     {"d"},
     R"j([{"model":"d","traced_columns":2,"total_columns":2,"columns":[{"column":"d","transformation":"expression","sources":[{"table":"db.raw.orders","column":"y","model_path":[["u","c","expression"]]}]},{"column":"k","transformation":"expression","sources":[{"table":"db.raw.orders","column":"id","model_path":[["u","id","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'd': upstream model 'u' has no lineage for column 'c'"}]}])j"},
    // The upstream model makes no such column: a union's branch that reads it leaves the other
    // branch's literal alone, and the literal-only answer downstream is incomplete too.
    {"literal_only_branch",
     {kNoX, model("u", "select x as c from db.s.a union all select 'none' as c", {kNoX.id()}),
      kReadsC},
     {kPartOrders},
     {"u", "d"},
     R"j([{"model":"u","traced_columns":1,"total_columns":1,"columns":[{"column":"c","transformation":"unknown","sources":[{"table":"","column":"c"}]}],"errors":[{"kind":"column_not_found","what":"column 'c': upstream model 'a' has no lineage for column 'x'"}]},{"model":"d","traced_columns":1,"total_columns":1,"columns":[{"column":"d","transformation":"direct","sources":[{"table":"","column":"c","model_path":[["u","c","unknown"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'd': upstream model 'u' has no lineage for column 'c'"}]}])j"},
    {"missing_column_upstream",
     {kNoX,
      model("u", "select b.id, a.x + b.y as c from db.s.a a join db.raw.orders b on a.id = b.id",
            {kNoX.id(), kPartOrders.id()}),
      kReadsC},
     {kPartOrders},
     {"u", "d"},
     R"j([{"model":"u","traced_columns":2,"total_columns":2,"columns":[{"column":"c","transformation":"expression","sources":[{"table":"db.raw.orders","column":"y"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]}],"errors":[{"kind":"column_not_found","what":"column 'c': upstream model 'a' has no lineage for column 'x'"}]},{"model":"d","traced_columns":1,"total_columns":1,"columns":[{"column":"d","transformation":"direct","sources":[{"table":"db.raw.orders","column":"y","model_path":[["u","c","expression"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'd': upstream model 'u' has no lineage for column 'c'"}]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, UpstreamColumnsAnsweredInPart, ::testing::ValuesIn(kAnsweredInPart),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The plain text of the chain's last model: its answer on standard output, its record among the
// warnings on standard error.
struct PlainChain {
  const char* shape;  // of kAnsweredInPart
  const char* out;
  const char* err;
};

TEST(UpstreamColumnsAnsweredInPartAsText, ShowTheAnswerAndTheRecord) {
  const PlainChain kChains[] = {
      {"parse_failure_upstream",
       "d (2/2 columns traced)\n  d   →  db.raw.orders.y → u.c [expression] (direct)\n"
       "  id  →  db.raw.orders.id → u.id (direct)\n",
       "Warning: model 'd': column 'd': upstream model 'u' has no lineage for column 'c'\n"
       "Error: column lineage analysis completed with errors\n"},
      {"literal_only_branch", "d (1/1 columns traced)\n  d  →  (literal).c → u.c [unknown] (direct)\n",
       "Warning: model 'd': column 'd': upstream model 'u' has no lineage for column 'c'\n"
       "Error: column lineage analysis completed with errors\n"},
      {"missing_column_upstream",
       "d (1/1 columns traced)\n  d  →  db.raw.orders.y → u.c [expression] (direct)\n",
       "Warning: model 'd': column 'd': upstream model 'u' has no lineage for column 'c'\n"
       "Error: column lineage analysis completed with errors\n"},
  };
  for (const PlainChain& chain : kChains) {
    SCOPED_TRACE(chain.shape);
    const PinnedShape* shape = nullptr;
    for (const PinnedShape& c : kAnsweredInPart)
      if (std::string_view(c.name) == chain.shape) shape = &c;
    ASSERT_NE(shape, nullptr);
    cl_test::TempProject p(std::string("cross_model_plain_") + chain.shape,
                           cl_test::manifest_json(shape->models, shape->sources, "postgres"));
    RunResult r = cli_test::run_tovek(
        {"column", "upstream", "d", "-p", p.str(), "--no-cache", "-o", "plain"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, chain.out);
    EXPECT_EQ(r.err, chain.err);
  }
}

// ---- A cycle of models through a relation depends_on does not list ----------------------------

class CyclesOfModels : public ::testing::TestWithParam<PinnedShape> {};

// `delta` reads `ledger` by name and `ledger` refs `delta`: a column whose path through the cycle
// is finite is answered in full whichever model is asked, and one whose path comes back to itself
// keeps what its other paths give, with its record, in every model that reads it.
TEST_P(CyclesOfModels, PinnedJsonInEveryDialect) { expect_pinned(GetParam(), kDialects); }

const Source kCycleOrders = raw("orders", {"id", "amt"});
const Model kDelta = model("delta",
                           "select o.id, o.amt, l.old_amt as prev, coalesce(l.bal, 0) + o.amt as bal "
                           "from db.raw.orders o left join db.s.ledger l on o.id = l.id",
                           {kCycleOrders.id()});
const Model kLedger =
    model("ledger", "select id, amt as old_amt, bal from db.s.delta", {kDelta.id()});
const Model kOutside = model("outside", "select prev, bal from db.s.delta", {kDelta.id()});

const PinnedShape kCycles[] = {
    {"asked_from_the_model_that_reads_by_name", {kDelta, kLedger, kOutside}, {kCycleOrders}, {"delta"},
     R"j([{"model":"delta","traced_columns":4,"total_columns":4,"columns":[{"column":"amt","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt"}]},{"column":"bal","transformation":"expression","sources":[{"table":"db.raw.orders","column":"amt"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"prev","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["ledger","old_amt","direct"],["delta","amt","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'bal': upstream model 'ledger' has no lineage for column 'bal'"}]}])j"},
    {"asked_from_the_model_that_refs", {kDelta, kLedger, kOutside}, {kCycleOrders}, {"ledger"},
     R"j([{"model":"ledger","traced_columns":3,"total_columns":3,"columns":[{"column":"bal","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["delta","bal","expression"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id","model_path":[["delta","id","direct"]]}]},{"column":"old_amt","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["delta","amt","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'bal': upstream model 'delta' has no lineage for column 'bal'"}]}])j"},
    {"asked_from_outside_the_cycle", {kDelta, kLedger, kOutside}, {kCycleOrders}, {"outside"},
     R"j([{"model":"outside","traced_columns":2,"total_columns":2,"columns":[{"column":"bal","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["delta","bal","expression"]]}]},{"column":"prev","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["delta","prev","direct"],["ledger","old_amt","direct"],["delta","amt","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'bal': upstream model 'delta' has no lineage for column 'bal'"}]}])j"},
    // All three in one command: each answer is the one it gets alone.
    {"asked_together", {kDelta, kLedger, kOutside}, {kCycleOrders}, {"outside", "delta", "ledger"},
     R"j([{"model":"outside","traced_columns":2,"total_columns":2,"columns":[{"column":"bal","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["delta","bal","expression"]]}]},{"column":"prev","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["delta","prev","direct"],["ledger","old_amt","direct"],["delta","amt","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'bal': upstream model 'delta' has no lineage for column 'bal'"}]},{"model":"delta","traced_columns":4,"total_columns":4,"columns":[{"column":"amt","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt"}]},{"column":"bal","transformation":"expression","sources":[{"table":"db.raw.orders","column":"amt"}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id"}]},{"column":"prev","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["ledger","old_amt","direct"],["delta","amt","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'bal': upstream model 'ledger' has no lineage for column 'bal'"}]},{"model":"ledger","traced_columns":3,"total_columns":3,"columns":[{"column":"bal","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["delta","bal","expression"]]}]},{"column":"id","transformation":"direct","sources":[{"table":"db.raw.orders","column":"id","model_path":[["delta","id","direct"]]}]},{"column":"old_amt","transformation":"direct","sources":[{"table":"db.raw.orders","column":"amt","model_path":[["delta","amt","direct"]]}]}],"errors":[{"kind":"column_not_found","what":"column 'bal': upstream model 'delta' has no lineage for column 'bal'"}]}])j"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, CyclesOfModels, ::testing::ValuesIn(kCycles),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace cross_model_answers_test
