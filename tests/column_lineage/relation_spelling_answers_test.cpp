// `column upstream` on small manifests whose SQL names a relation otherwise than the manifest
// does: in another letter case, quoted, as one BigQuery name holding several parts, without its
// database (ClickHouse names every relation so), undeclared in depends_on (a star over it too, of
// a source, seed or snapshot as well as a model), or as the model's own relation read again; and
// stars over the sources an installed package declares. Each case is pinned to its JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"

using cl_test::Model;
using cl_test::Source;

namespace {

struct SpellingCase {
  std::string name;
  std::vector<Model> models;
  std::vector<Source> sources;
  std::string adapter;
  std::string model;
  std::string json;  // standard output without its final line feed
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }

class RelationSpellingAnswers : public ::testing::TestWithParam<SpellingCase> {};

TEST_P(RelationSpellingAnswers, PinnedJson) {
  const SpellingCase& c = GetParam();
  cl_test::TempProject p("spelling_" + c.name, cl_test::manifest_json(c.models, c.sources, c.adapter));
  cli_test::RunResult r =
      cli_test::run_tovek({"column", "upstream", c.model, "-p", p.str(), "--no-cache", "-q"});
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  EXPECT_EQ(out, c.json) << c.name << "\n" << r.err;
}

// A model in `database`.`schema`; an empty database is how ClickHouse projects write none.
Model placed(std::string name, std::string sql, std::vector<std::string> deps,
             std::vector<std::string> columns = {}, std::optional<std::string> database = "db",
             std::string schema = "s") {
  Model m{std::move(name), std::move(sql), std::move(deps), std::move(columns)};
  m.database = std::move(database);
  m.schema = std::move(schema);
  return m;
}

Source raw_source(std::string name, std::vector<std::string> columns,
                  std::optional<std::string> database = "db") {
  return Source{"raw", std::move(name), std::move(columns), std::nullopt, std::string("raw"),
                std::move(database)};
}

std::string hop(const std::string& model, const std::string& column,
                const char* transformation = "direct") {
  return R"([")" + model + R"(",")" + column + R"(",")" + transformation + R"("])";
}

// One column's answer: each origin a (table, column, hops) triple.
struct Origin {
  std::string table, column, path;
};
std::string answer(const std::string& column, const char* transformation,
                   const std::vector<Origin>& origins) {
  std::string out = R"({"column":")" + column + R"(","transformation":")" + transformation +
                    R"(","sources":[)";
  for (std::size_t i = 0; i < origins.size(); ++i) {
    if (i) out += ",";
    out += R"({"table":")" + origins[i].table + R"(","column":")" + origins[i].column + "\"";
    if (!origins[i].path.empty()) out += R"(,"model_path":[)" + origins[i].path + "]";
    out += "}";
  }
  return out + "]}";
}

std::string result(const std::string& model, int traced, int total,
                   const std::vector<std::string>& columns, const std::string& errors = "") {
  std::string joined;
  for (const auto& c : columns) joined += (joined.empty() ? "" : ",") + c;
  return R"([{"model":")" + model + R"(","traced_columns":)" + std::to_string(traced) +
         R"(,"total_columns":)" + std::to_string(total) + R"(,"columns":[)" + joined +
         R"(],"errors":[)" + errors + "]}]";
}

std::string safe(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

// m0 in db.s reads db.raw.t; m1 reads m0 under the spelling given, with m0 in depends_on or not.
// The dialect resolves the spelling to m0's relation, so the answer goes on into m0.
std::vector<SpellingCase> spelling_cases() {
  struct Spelling {
    const char* adapter;
    const char* relation;
  };
  const Spelling spellings[] = {
      {"snowflake", "DB.S.M0"},         {"snowflake", R"("DB"."S"."M0")"},
      {"snowflake", "S.M0"},            {"snowflake", "Db.s.M0"},
      {"bigquery", "`s.m0`"},           {"bigquery", "s.m0"},
      {"bigquery", "`db.s.m0`"},        {"bigquery", "`db`.s.`m0`"},
      {"postgres", "S.M0"},             {"postgres", R"("db"."s"."m0")"},
      {"redshift", "DB.S.M0"},          {"duckdb", "DB.S.M0"},
      {"duckdb", "S.m0"},               {"sqlserver", "[DB].[S].[M0]"},
      {"sqlserver", "S.M0"},            {"fabric", "[s].[M0]"},
      {"databricks", "S.M0"},
  };
  const Source t = raw_source("t", {"a", "b"});
  std::vector<SpellingCase> out;
  for (const auto& s : spellings)
    for (bool declared : {true, false}) {
      std::vector<std::string> deps;
      if (declared) deps.push_back("model.shop.m0");
      std::string via = declared ? "_declared" : "_undeclared";
      out.push_back({std::string(s.adapter) + "_reads_" + safe(s.relation) + via,
                     {placed("m0", "select a, b from db.raw.t", {t.id()}),
                      placed("m1", std::string("select a from ") + s.relation, deps)},
                     {t},
                     s.adapter,
                     "m1",
                     result("m1", 1, 1, {answer("a", "direct", {{"db.raw.t", "a", hop("m0", "a")}})})});
    }
  // A star over the relation spelled without its database is spelled out over m0's columns.
  for (const Spelling& s : {Spelling{"snowflake", "S.M0"}, Spelling{"bigquery", "`s.m0`"},
                            Spelling{"postgres", "s.m0"}, Spelling{"duckdb", "S.M0"},
                            Spelling{"sqlserver", "[s].[m0]"}})
    out.push_back({std::string(s.adapter) + "_star_over_" + safe(s.relation),
                   {placed("m0", "select a, b from db.raw.t", {t.id()}),
                    placed("m1", std::string("select * from ") + s.relation, {"model.shop.m0"})},
                   {t},
                   s.adapter,
                   "m1",
                   result("m1", 2, 2,
                          {answer("a", "direct", {{"db.raw.t", "a", hop("m0", "a")}}),
                           answer("b", "direct", {{"db.raw.t", "b", hop("m0", "b")}})})});
  // BigQuery and ClickHouse tell relations apart by letter case: S.M0 is no relation of m0.
  out.push_back({"bigquery_names_keep_their_case",
                 {placed("m0", "select a, b from db.raw.t", {t.id()}),
                  placed("m1", "select a from S.M0", {})},
                 {t},
                 "bigquery",
                 "m1",
                 result("m1", 1, 1, {answer("a", "direct", {{"S.M0", "a", ""}})})});
  out.push_back({"clickhouse_names_keep_their_case",
                 {placed("m0", "select a, b from raw.t", {"source.shop.raw.t"}, {}, "", "s"),
                  placed("m1", "select a from S.M0", {})},
                 {raw_source("t", {"a", "b"}, "")},
                 "clickhouse",
                 "m1",
                 result("m1", 1, 1, {answer("a", "direct", {{"S.M0", "a", ""}})})});
  // Two models go by the relation name m0 in two schemas: the one depends_on lists is read, and
  // without a dependency neither is.
  Model first = placed("first_m0", "select a, b from db.raw.t", {t.id()});
  first.alias = "m0";
  Model second = placed("second_m0", "select a, b from db.raw.t", {t.id()}, {}, "db", "other");
  second.alias = "m0";
  out.push_back({"snowflake_the_dependency_of_two_that_fit",
                 {first, second, placed("m1", "select a from M0", {"model.shop.second_m0"})},
                 {t},
                 "snowflake",
                 "m1",
                 result("m1", 1, 1,
                        {answer("a", "direct", {{"db.raw.t", "a", hop("second_m0", "a")}})})});
  out.push_back({"snowflake_none_of_two_that_fit_undeclared",
                 {first, second, placed("m1", "select a from M0", {})},
                 {t},
                 "snowflake",
                 "m1",
                 result("m1", 1, 1, {answer("a", "direct", {{"M0", "a", ""}})})});
  return out;
}

// Two models joined under names without their database: an unqualified column only one side
// holds is that side's. ClickHouse writes every relation so (database.table, dbt's schema being
// the database, the manifest's database empty); elsewhere a name that leaves the database out
// reads the one dependency it fits.
std::vector<SpellingCase> two_part_name_cases() {
  struct Layout {
    const char* adapter;
    std::optional<std::string> database;
    const char* join;
  };
  const Layout layouts[] = {
      {"clickhouse", std::string(""), "xs.ma x join xs.mb y"},
      {"clickhouse", std::nullopt, "xs.ma x join xs.mb y"},
      {"clickhouse", std::string("xs"), "xs.ma x join xs.mb y"},
      {"bigquery", std::string("db"), "`xs.ma` x join `xs`.mb y"},
      {"snowflake", std::string("db"), "XS.MA x join xs.mb y"},
      {"postgres", std::string("db"), "xs.ma x join xs.mb y"},
      {"duckdb", std::string("db"), "xs.ma x join xs.mb y"},
      {"sqlserver", std::string("db"), "[xs].[ma] x join xs.mb y"},
  };
  std::vector<SpellingCase> out;
  for (const auto& l : layouts) {
    Source t = raw_source("t", {"a", "k"}, l.database);
    Source u = raw_source("u", {"k", "c"}, l.database);
    out.push_back(
        {std::string(l.adapter) + "_join_of_" + safe(l.join) + "_in_" +
             (l.database ? (l.database->empty() ? "empty" : *l.database) : "no") + "_database",
         {placed("ma", "select a, k from raw.t", {t.id()}, {"a", "k"}, l.database, "xs"),
          placed("mb", "select k, c from raw.u", {u.id()}, {}, l.database, "xs"),
          placed("m", std::string("select a, c, x.k from ") + l.join + " on x.k = y.k",
                 {"model.shop.ma", "model.shop.mb"}, {}, l.database, "xs")},
         {t, u},
         l.adapter,
         "m",
         result("m", 3, 3,
                {answer("a", "direct", {{"raw.t", "a", hop("ma", "a")}}),
                 answer("c", "direct", {{"raw.u", "c", hop("mb", "c")}}),
                 answer("k", "direct", {{"raw.t", "k", hop("ma", "k")}})})});
  }
  return out;
}

// A relation the SQL names by itself, without a ref (so depends_on lacks it), is the model of
// that name: its columns resolve the query's unqualified references as a dependency's do. Here
// only logs has msg; the seed kinds documents nothing.
std::vector<SpellingCase> undeclared_relation_cases() {
  struct Reading {
    const char* adapter;
    const char* logs;
    bool documented;
  };
  const Reading readings[] = {
      {"duckdb", "logs", true},      {"postgres", "logs", true},  {"snowflake", "LOGS", true},
      {"bigquery", "s.logs", true},  {"redshift", "s.logs", true}, {"sqlserver", "[logs]", true},
      {"clickhouse", "s.logs", true}, {"duckdb", "logs", false},   {"snowflake", "DB.S.LOGS", false},
  };
  std::vector<SpellingCase> out;
  const Source t = raw_source("t", {"k", "msg"});
  for (const auto& r : readings) {
    Model kinds{"kinds", std::nullopt, {}, {}, "seed"};
    kinds.database = "db";
    kinds.schema = "s";
    std::vector<std::string> yaml;
    if (r.documented) yaml = {"k", "msg"};
    out.push_back({std::string(r.adapter) + "_join_with_undeclared_" + safe(r.logs) +
                       (r.documented ? "_documented" : "_told_by_its_sql"),
                   {placed("logs", "select k, msg from db.raw.t", {t.id()}, yaml), kinds,
                    placed("m", std::string("select msg, label from ") + r.logs +
                                    " l join kinds s on l.k = s.k",
                           {"seed.shop.kinds"})},
                   {t},
                   r.adapter,
                   "m",
                   result("m", 2, 2,
                          {answer("label", "direct", {{"kinds", "label", ""}}),
                           answer("msg", "direct", {{"db.raw.t", "msg", hop("logs", "msg")}})})});
  }
  return out;
}

// A star over a relation of the project that depends_on does not list (a macro chose it when
// the model compiled, or the SQL names it instead of a source() or ref()): the one relation of
// the project that the name fits, a source, a seed or a snapshot as well as a model, spells the
// star out. A name that two relations fit reads neither.
std::vector<SpellingCase> undeclared_star_relation_cases() {
  struct Spelled {
    const char* adapter;
    const char* members;  // db.crm.members_v2
    const char* codes;    // the seed db.seeds.codes
    const char* snap;     // the snapshot db.snapshots.snap
  };
  const Spelled spellings[] = {
      {"postgres", R"("db"."crm"."members_v2")", "seeds.codes", R"("db"."snapshots"."snap")"},
      {"redshift", R"("db"."crm"."members_v2")", "db.seeds.codes", "snapshots.snap"},
      {"snowflake", "DB.CRM.MEMBERS_V2", R"("DB"."SEEDS"."CODES")", "db.snapshots.snap"},
      {"bigquery", "`db.crm.members_v2`", "`db`.seeds.codes", "`db`.`snapshots`.`snap`"},
      {"duckdb", R"("db"."crm"."members_v2")", "seeds.codes", "db.snapshots.snap"},
      {"databricks", "`db`.`crm`.`members_v2`", "db.seeds.codes", "snapshots.snap"},
      {"sqlserver", "[db].[crm].[members_v2]", "[seeds].[codes]", "[db].[snapshots].[snap]"},
  };
  const Source members{"crm", "members", {"id", "name"}, std::nullopt, std::string("crm"),
                       std::string("db")};
  const Source members_v2{"crm", "members_v2", {"id", "name", "tier"}, std::nullopt,
                          std::string("crm"), std::string("db")};
  const Source accounts = raw_source("accounts", {"id", "status"});
  Model codes{"codes", std::nullopt, {}, {"code", "label"}, "seed"};
  codes.database = "db";
  codes.schema = "seeds";
  Model snap{"snap", std::string("select id, status from db.raw.accounts"), {accounts.id()},
             {"id", "status"}, "snapshot"};
  snap.database = "db";
  snap.schema = "snapshots";
  const std::vector<Source> sources{members, members_v2, accounts};
  std::vector<SpellingCase> out;
  for (const auto& s : spellings) {
    const std::string a = s.adapter;
    // The table as the answer names it: the SQL's spelling without its quotes.
    auto as_read = [](std::string text) {
      std::string unquoted;
      for (char c : text)
        if (c != '"' && c != '`' && c != '[' && c != ']') unquoted += c;
      return unquoted;
    };
    const std::string v2 = as_read(s.members);
    // Each column of members_v2, read through the star model m when `through` is set.
    auto v2_columns = [&](bool through) {
      std::vector<std::string> columns;
      for (const char* c : {"id", "name", "tier"})
        columns.push_back(answer(c, "direct", {{v2, c, through ? hop("m", c) : ""}}));
      return columns;
    };
    const std::string over_v2 = std::string("select * from ") + s.members;
    out.push_back({a + "_star_over_a_source_a_macro_chose",
                   {placed("m", over_v2, {members.id()})}, sources, a, "m",
                   result("m", 3, 3, v2_columns(false))});
    out.push_back({a + "_star_over_a_source_without_dependencies",
                   {placed("m", over_v2, {})}, sources, a, "m",
                   result("m", 3, 3, v2_columns(false))});
    out.push_back({a + "_star_over_it_read_downstream",
                   {placed("m", over_v2, {}),
                    placed("m2", "select * from db.s.m", {"model.shop.m"})},
                   sources, a, "m2", result("m2", 3, 3, v2_columns(true))});
    const std::string c = as_read(s.codes);
    out.push_back({a + "_star_over_a_seed_without_dependencies",
                   {codes, placed("m", std::string("select * from ") + s.codes, {})}, sources, a,
                   "m",
                   result("m", 2, 2,
                          {answer("code", "direct", {{c, "code", ""}}),
                           answer("label", "direct", {{c, "label", ""}})})});
    const std::string n = as_read(s.snap);
    std::vector<std::string> snap_columns;
    for (const char* col : {"dbt_scd_id", "dbt_updated_at", "dbt_valid_from", "dbt_valid_to", "id",
                            "status"})
      snap_columns.push_back(answer(col, "direct", {{n, col, ""}}));
    out.push_back({a + "_star_over_a_snapshot_without_dependencies",
                   {snap, placed("m", std::string("select * from ") + s.snap, {})}, sources, a,
                   "m", result("m", 6, 6, snap_columns)});
  }
  // crm.members_v2 fits the relation in db and the one in db2: neither is read.
  Source other = members_v2;
  other.database = "db2";
  other.source_name = "crm2";
  out.push_back({"postgres_star_over_a_name_two_sources_fit",
                 {placed("m", "select * from crm.members_v2", {})},
                 {members_v2, other},
                 "postgres",
                 "m",
                 result("m", 0, 0, std::vector<std::string>{},
                        R"({"kind":"column_inference_failed","what":"model 'm': could not )"
                        R"(determine output columns","why":"SELECT * reads 'crm.members_v2', )"
                        R"(whose columns no YAML documents and no SQL tells","hint":"Document )"
                        R"(the columns of 'crm.members_v2' in YAML to let tovek list them"})")});
  return out;
}

// An incremental model reads its own relation (`{{ this }}`) beside a star over a source whose
// YAML documents id alone. Its own relation is the model itself: the columns come from the
// other branches, read from downstream as from the model itself, with no error.
std::vector<SpellingCase> own_relation_cases() {
  struct Own {
    const char* adapter;
    const char* itself;
  };
  const Own owns[] = {{"duckdb", "db.s.m1"},
                      {"postgres", R"("db"."s"."m1")"},
                      {"snowflake", "DB.S.M1"},
                      {"bigquery", "`db`.`s`.`m1`"},
                      {"sqlserver", "[db].[s].[m1]"}};
  const Source s = raw_source("s", {"id"});
  std::vector<SpellingCase> out;
  for (const auto& o : owns) {
    std::string itself = o.itself;
    const std::vector<std::string> shapes = {
        "select * from db.raw.s union all select * from " + itself,
        "with n as (select * from db.raw.s), o as (select * from " + itself +
            ") select * from n union all select * from o"};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      Model m1 = placed("m1", shapes[i], {s.id()});
      m1.materialized = "incremental";
      std::vector<Model> models{m1, placed("m2", "select id, snm from db.s.m1", {"model.shop.m1"})};
      std::string tag = std::string(o.adapter) + (i == 0 ? "_union" : "_union_of_ctes");
      out.push_back({tag + "_over_its_own_relation_read_downstream", models, {s}, o.adapter, "m2",
                     result("m2", 2, 2,
                            {answer("id", "direct", {{"db.raw.s", "id", hop("m1", "id", "unknown")}}),
                             answer("snm", "direct",
                                    {{"db.raw.s", "snm", hop("m1", "snm", "unknown")}})})});
      out.push_back({tag + "_over_its_own_relation", models, {s}, o.adapter, "m1",
                     result("m1", 1, 1, {answer("id", "unknown", {{"db.raw.s", "id", ""}})})});
    }
  }
  return out;
}

// The `_tmp` models of the common source packages: `select *` over a source the package
// declares, read by a model of the package that lists each column the package expects and,
// through fill_staging_columns, makes a NULL of each one the warehouse table lacks. The star is
// spelled out over the source's YAML columns but those. A NULL that no such macro wrote says
// nothing of the table: the star keeps the column. Both alike in a package built inside another
// root project and in the project's own models, whether the model downstream fills the column
// in a CTE over the star model or reads it directly.
std::vector<SpellingCase> package_source_cases() {
  struct Package {
    const char* adapter;
    const char* null_of_a_type;
  };
  const Package packages[] = {{"postgres", "cast(null as integer)"},
                              {"bigquery", "cast(null as INT64)"},
                              {"snowflake", "cast(null as NUMBER(38,0))"},
                              {"duckdb", "null"},
                              {"redshift", "cast(null as integer)"}};
  const std::pair<const char*, std::string> fills[] = {
      {"", "with base as (select * from db.s.stg_charge_tmp), fields as (select id, amount, {} "
           "as gone from base) select * from fields"},
      {"_read_directly", "select id, amount, {} as gone from db.s.stg_charge_tmp"}};
  std::vector<SpellingCase> out;
  for (const auto& p : packages)
    for (const char* package : {"stripe_source", "shop"})
      for (const auto& [shape, fill] : fills)
        for (bool by_macro : {true, false}) {
          Source charge{"stripe", "charge", {"id", "amount", "gone"}, std::string("charge_data"),
                        std::string("raw"), std::string("db")};
          charge.package = package;
          Model tmp = placed("stg_charge_tmp", "select * from db.raw.charge_data", {charge.id()});
          tmp.package = package;
          std::string sql = fill;
          sql.replace(sql.find("{}"), 2, p.null_of_a_type);
          Model stg =
              placed("stg_charge", sql, {std::string("model.") + package + ".stg_charge_tmp"});
          stg.package = package;
          if (by_macro)
            stg.macros = {"macro.stripe_source.get_charge_columns",
                          "macro.fivetran_utils.fill_staging_columns"};
          std::vector<std::string> columns{
              answer("amount", "direct", {{"db.raw.charge_data", "amount", ""}})};
          if (!by_macro)
            columns.push_back(answer("gone", "direct", {{"db.raw.charge_data", "gone", ""}}));
          columns.push_back(answer("id", "direct", {{"db.raw.charge_data", "id", ""}}));
          const int n = static_cast<int>(columns.size());
          out.push_back({std::string(p.adapter) + "_star_over_a_source_of_" + package + shape +
                             (by_macro ? "_filled_by_the_macro" : "_filled_by_hand"),
                         {tmp, stg}, {charge}, p.adapter, "stg_charge_tmp",
                         result("stg_charge_tmp", n, n, columns)});
        }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Spellings, RelationSpellingAnswers, ::testing::ValuesIn(spelling_cases()),
                         [](const auto& param_info) { return param_info.param.name; });
INSTANTIATE_TEST_SUITE_P(TwoPartNames, RelationSpellingAnswers,
                         ::testing::ValuesIn(two_part_name_cases()),
                         [](const auto& param_info) { return param_info.param.name; });
INSTANTIATE_TEST_SUITE_P(UndeclaredRelations, RelationSpellingAnswers,
                         ::testing::ValuesIn(undeclared_relation_cases()),
                         [](const auto& param_info) { return param_info.param.name; });
INSTANTIATE_TEST_SUITE_P(UndeclaredStarRelations, RelationSpellingAnswers,
                         ::testing::ValuesIn(undeclared_star_relation_cases()),
                         [](const auto& param_info) { return param_info.param.name; });
INSTANTIATE_TEST_SUITE_P(OwnRelation, RelationSpellingAnswers,
                         ::testing::ValuesIn(own_relation_cases()),
                         [](const auto& param_info) { return param_info.param.name; });
INSTANTIATE_TEST_SUITE_P(PackageSources, RelationSpellingAnswers,
                         ::testing::ValuesIn(package_source_cases()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
