// Shapes of real dbt projects, each on a small made-up manifest, pinned to the JSON that
// `column upstream` and `column downstream` print: ephemeral models inlined as CTEs, YAML that
// spells column names otherwise than the SQL, stars over CTEs whose body is itself WITH ... SELECT
// *, plain `select *` models over one relation (dbt's `_tmp` and `src_` models), set-operation
// models, upstream models with errors of their own, and manifests of schema v6 and before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"

using cli_test::RunResult;
using cli_test::run_tovek;
using cl_test::Model;
using cl_test::Source;
using cl_test::TempProject;

namespace {

// One run of the program: the manifest to build, the command to give it, and the exact answer.
// Cases are written as brace lists in field order, so a field added in the middle shifts the
// values after it. The exit code stands last so that a case expecting 0 can leave it out.
struct Case {
  // Labels the temporary project and the failure messages. It need not be unique: the YAML test
  // uses yaml_up once for each of its three adapters.
  const char* name;
  std::vector<Model> models;
  std::vector<Source> sources;
  const char* adapter;
  std::vector<std::string> args;  // after "column"
  // Expected standard output without its final newline, which run_cases adds.
  std::string out;
  // 1 when a column of the model asked about has no answer, as in tmp_two and errors_up. The JSON
  // is still printed in full then, with the reason in its errors.
  int code = 0;
};

// Places the model in db.s, because the queries in these tests read each other's models as
// `db.s.<name>`; without it those names would match no model. deps are full ids such as
// "model.shop.up". An empty columns list means that the YAML documents nothing.
Model model(std::string name, std::string sql, std::vector<std::string> deps,
            std::vector<std::string> columns = {}) {
  // Positional: name, SQL, dependencies, documented columns. The fields further on are set by name
  // below.
  Model m{std::move(name), std::move(sql), std::move(deps), std::move(columns)};
  m.database = "db";
  m.schema = "s";
  return m;
}

// dbt creates no relation for an ephemeral model but inlines it into its readers as a CTE named
// `__dbt__cte__<name>`. The SQL of each reader passed to these helpers has to contain that CTE
// already, since it stands for compiled SQL.
Model ephemeral(std::string name, std::string sql, std::vector<std::string> deps) {
  Model m = model(std::move(name), std::move(sql), std::move(deps));
  m.materialized = "ephemeral";
  return m;
}

// A seed is loaded from a file and has no query, so tracing ends there and its table is reported
// as the source, as with db.raw.seed_t.
Model seed(std::string name, std::vector<std::string> columns) {
  // nullopt, not an empty string: the node has no SQL.
  Model m{std::move(name), std::nullopt, {}, std::move(columns)};
  m.resource_type = "seed";
  m.database = "db";
  // base_m reads the seed as db.raw.seed_t, so it goes into schema raw and not into s like the
  // models.
  m.schema = "raw";
  return m;
}

// Builds a separate project for each case and compares output and exit code. The checks are
// EXPECT, so one failing case does not keep the later ones from running. Standard error is shown
// on failure but not compared; a test about warnings has to run the program itself.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // Has to outlive the run below, which is given its path.
    TempProject p(c.name, cl_test::manifest_json(c.models, c.sources, std::string(c.adapter)));
    std::vector<std::string> args{"column"};
    // {"upstream", "m", "--column", "w"} becomes `column upstream m --column w -p <project>
    // --no-cache`.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-p", p.str(), "--no-cache"});
    RunResult r = run_tovek(args);
    // A comparison of plain text, not of parsed JSON, so the order of keys and columns counts too.
    EXPECT_EQ(r.out, c.out + "\n") << c.name << "\n" << r.err;
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
  }
}

// base_m reads the seed; eph1 (ephemeral) reads base_m; eph2 (ephemeral) reads eph1, which dbt
// inlines into it; m reads eph2, with both inlined and only eph2 in its depends_on.
const char* const kEph1Body = "select id, v from db.s.base_m";
// The column to follow is v: seed_t.v, base_m.v, eph1.v, eph2.v2 (doubled), m.w (plus one).
// kEph1Body is used both as eph1's own SQL and inside each reader, so the inlined text equals the
// model's.
std::vector<Model> ephemeral_chain() {
  std::string eph1_cte = std::string("__dbt__cte__eph1 as (") + kEph1Body + ")";
  // Kept apart from its WITH because it is used in two ways: eph2 puts eph1's CTE in front of it,
  // while m lists both CTEs side by side, the flat form dbt gives to a chain of ephemeral models.
  std::string eph2_body = "select id, v * 2 as v2 from __dbt__cte__eph1";
  return {
      seed("seed_t", {"id", "v"}),
      model("base_m", "select id, v from db.raw.seed_t", {"seed.shop.seed_t"}),
      ephemeral("eph1", kEph1Body, {"model.shop.base_m"}),
      ephemeral("eph2", "with " + eph1_cte + " " + eph2_body, {"model.shop.eph1"}),
      model("m",
            "with " + eph1_cte + ", __dbt__cte__eph2 as (" + eph2_body +
                ") select id, v2 + 1 as w from __dbt__cte__eph2",
            {"model.shop.eph2"}),
      // One level, and a CTE of the model's own that bears the ephemeral model's name.
      model("m1",
            "with __dbt__cte__eph1 as (" + std::string(kEph1Body) +
                "), eph1 as (select * from __dbt__cte__eph1) select id, v + 1 as w from eph1",
            {"model.shop.eph1"}),
  };
}

// Ephemeral models appear in model_path like others, although readers know them only as CTEs. A
// path leads away from the model asked about: upstream of m it goes eph2, eph1, base_m; downstream
// of base_m it goes eph1, eph2, m and ends with the impacted column itself. Each hop has its own
// kind, so eph1.v stays direct between two expressions. In m1 the extra CTE named eph1 adds no
// second eph1 hop.
TEST(ColumnRealProject, EphemeralModelsAreUpstreamModels) {
  run_cases({
      {"eph_up", ephemeral_chain(), {}, "postgres", {"upstream", "m", "--column", "w"},
       R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"w","transformation":"expression","sources":[{"table":"db.raw.seed_t","column":"v","model_path":[["eph2","v2","expression"],["eph1","v","direct"],["base_m","v","direct"]]}]}],"errors":[]}])j"},
      {"eph_up1", ephemeral_chain(), {}, "postgres", {"upstream", "m1", "--column", "w"},
       R"j([{"model":"m1","traced_columns":1,"total_columns":1,"columns":[{"column":"w","transformation":"expression","sources":[{"table":"db.raw.seed_t","column":"v","model_path":[["eph1","v","direct"],["base_m","v","direct"]]}]}],"errors":[]}])j"},
      {"eph_up_eph", ephemeral_chain(), {}, "postgres", {"upstream", "eph2"},
       R"j([{"model":"eph2","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.seed_t","column":"id","model_path":[["eph1","id","direct"],["base_m","id","direct"]]}]},{"column":"v2","transformation":"expression","sources":[{"table":"db.raw.seed_t","column":"v","model_path":[["eph1","v","direct"],["base_m","v","direct"]]}]}],"errors":[]}])j"},
      {"eph_down", ephemeral_chain(), {}, "postgres",
       {"downstream", "base_m", "--column", "v"},
       R"j([{"model":"base_m","column":"v","impacted_columns":[{"unique_id":"model.shop.eph1","model":"eph1","column":"v","transformation":"direct","model_path":[["eph1","v","direct"]]},{"unique_id":"model.shop.eph2","model":"eph2","column":"v2","transformation":"expression","model_path":[["eph1","v","direct"],["eph2","v2","expression"]]},{"unique_id":"model.shop.m","model":"m","column":"w","transformation":"expression","model_path":[["eph1","v","direct"],["eph2","v2","expression"],["m","w","expression"]]},{"unique_id":"model.shop.m1","model":"m1","column":"w","transformation":"expression","model_path":[["eph1","v","direct"],["m1","w","expression"]]}]}])j"},
      {"eph_down_seed", ephemeral_chain(), {}, "postgres",
       {"downstream", "eph1", "--column", "v"},
       R"j([{"model":"eph1","column":"v","impacted_columns":[{"unique_id":"model.shop.eph2","model":"eph2","column":"v2","transformation":"expression","model_path":[["eph2","v2","expression"]]},{"unique_id":"model.shop.m","model":"m","column":"w","transformation":"expression","model_path":[["eph2","v2","expression"],["m","w","expression"]]},{"unique_id":"model.shop.m1","model":"m1","column":"w","transformation":"expression","model_path":[["m1","w","expression"]]}]}])j"},
  });
}

// `up` documents its columns in upper case, as Snowflake projects do, or in mixed case; the SQL
// of `up` and of the models that read it spells them in lower case. A star over `up` passes its
// columns on under the names `up` is answered with.
std::vector<Model> yaml_case(std::vector<std::string> documented) {
  // Only up has YAML. down names its columns itself, while star has no names of its own and takes
  // over those of up.
  return {
      model("up", "select id, v from db.raw.t", {"source.shop.raw.t"}, std::move(documented)),
      model("down", "select id, v + 1 as w from db.s.up", {"model.shop.up"}),
      model("star", "with u as (select * from db.s.up) select * from u", {"model.shop.up"}),
  };
}
// Documents no columns, so id and v are known only through the SQL that reads them. Queries call
// it db.raw.t, dependencies source.shop.raw.t.
const std::vector<Source> kDbRawT{{"raw", "t", {}, std::nullopt, "raw", "db"}};

// Four commands for each of three adapters, twelve runs in all.
TEST(ColumnRealProject, YamlAndSqlNamesAreMatchedAsTheDialectFoldsThem) {
  std::vector<Case> cases;
  // Snowflake folds unquoted names to upper case, PostgreSQL to lower case, and BigQuery compares
  // column names without regard to case. The documented ID or Id has to meet the SQL's id under
  // each of these.
  for (const char* adapter : {"snowflake", "postgres", "bigquery"}) {
    std::vector<std::string> documented = {"ID", "V"};
    if (std::string(adapter) == "bigquery") documented = {"Id", "V"};
    // The expected texts name the documented id column {ID}.
    auto spelled = [&](std::string text) {
      // Replaces each {ID}, since yaml_star has it both as a column and inside model_path. The 4
      // is the length of the marker, and the loop ends because neither ID nor Id brings the marker
      // back.
      for (std::size_t at; (at = text.find("{ID}")) != std::string::npos;)
        text.replace(at, 4, documented[0]);
      return text;
    };
    // Two spellings in one answer: the output column as the YAML has it, the source column as the
    // SQL has it.
    cases.push_back({"yaml_up", yaml_case(documented), kDbRawT, adapter, {"upstream", "up"},
                     spelled(R"j([{"model":"up","traced_columns":2,"total_columns":2,"columns":[{"column":"{ID}","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"V","transformation":"direct","sources":[{"table":"db.raw.t","column":"v"}]}],"errors":[]}])j")});
    // down has no YAML, so its own columns stay as its SQL writes them; only the hop through up
    // shows the documented name.
    cases.push_back({"yaml_down", yaml_case(documented), kDbRawT, adapter, {"upstream", "down"},
                     spelled(R"j([{"model":"down","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id","model_path":[["up","{ID}","direct"]]}]},{"column":"w","transformation":"expression","sources":[{"table":"db.raw.t","column":"v","model_path":[["up","V","direct"]]}]}],"errors":[]}])j")});
    cases.push_back({"yaml_star", yaml_case(documented), kDbRawT, adapter, {"upstream", "star"},
                     spelled(R"j([{"model":"star","traced_columns":2,"total_columns":2,"columns":[{"column":"{ID}","transformation":"direct","sources":[{"table":"db.raw.t","column":"id","model_path":[["up","{ID}","direct"]]}]},{"column":"V","transformation":"direct","sources":[{"table":"db.raw.t","column":"v","model_path":[["up","V","direct"]]}]}],"errors":[]}])j")});
    // Asked for as V, read by down as v. The id columns do not depend on it and are not listed.
    cases.push_back({"yaml_impact", yaml_case(documented), kDbRawT, adapter,
                     {"downstream", "up", "--column", "V"}, spelled(R"j([{"model":"up","column":"V","impacted_columns":[{"unique_id":"model.shop.down","model":"down","column":"w","transformation":"expression","model_path":[["down","w","expression"]]},{"unique_id":"model.shop.star","model":"star","column":"V","transformation":"direct","model_path":[["star","V","direct"]]}]}])j")});
  }
  run_cases(cases);
}

// Follows a star through several layers to the column list at the bottom. In pm it goes from CTE
// pm to e, to j inside e, to model b. Model pm also has a CTE of its own name, which must not be
// taken for the model reading itself.
TEST(ColumnRealProject, StarsOverCtesWhoseBodyIsAWith) {
  std::vector<Model> models = {
      model("b", "select id, v from db.raw.t", {"source.shop.raw.t"}, {"id", "v"}),
      model("pm",
            "with e as (with j as (select id, v from db.s.b) select * from j), pm as (select * "
            "from e) select v from pm",
            {"model.shop.b"}),
      ephemeral("eph", "with f as (select * from db.s.b) select * from f", {"model.shop.b"}),
      model("m",
            "with __dbt__cte__eph as (with f as (select * from db.s.b) select * from f) select v "
            "from __dbt__cte__eph",
            {"model.shop.eph"}),
  };
  // Plain CTEs leave no hop: the path of pm holds only b, although e, j and pm lie between. An
  // inlined ephemeral model does leave one, so m shows eph and then b.
  run_cases({
      {"nested_pm", models, kDbRawT, "postgres", {"upstream", "pm"},
       R"j([{"model":"pm","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"direct","sources":[{"table":"db.raw.t","column":"v","model_path":[["b","v","direct"]]}]}],"errors":[]}])j"},
      {"nested_m", models, kDbRawT, "postgres", {"upstream", "m"},
       R"j([{"model":"m","traced_columns":1,"total_columns":1,"columns":[{"column":"v","transformation":"direct","sources":[{"table":"db.raw.t","column":"v","model_path":[["eph","v","direct"],["b","v","direct"]]}]}],"errors":[]}])j"},
      {"nested_down", models, kDbRawT, "postgres", {"downstream", "b", "--column", "v"},
       R"j([{"model":"b","column":"v","impacted_columns":[{"unique_id":"model.shop.eph","model":"eph","column":"v","transformation":"direct","model_path":[["eph","v","direct"]]},{"unique_id":"model.shop.m","model":"m","column":"v","transformation":"direct","model_path":[["eph","v","direct"],["m","v","direct"]]},{"unique_id":"model.shop.pm","model":"pm","column":"v","transformation":"direct","model_path":[["pm","v","direct"]]}]}])j"},
  });
}

// src reads a table whose columns nothing documents, as dbt's `_tmp` and `src_` models do.
TEST(ColumnRealProject, AStarOverOneRelationPassesItsNamesThrough) {
  // Both tables are undocumented, so a star over either yields no column names by itself.
  std::vector<Source> raw = {{"raw", "orders", {}, std::nullopt, "raw", "db"},
                             {"raw", "items", {}, std::nullopt, "raw", "db"}};
  // stg and cte name the columns they want from src, and doc gets its names from its YAML. That is
  // how a and b become known although src lists nothing.
  std::vector<Model> models = {
      model("src", "select * from db.raw.orders", {"source.shop.raw.orders"}),
      model("stg", "select a, b + 1 as c from db.s.src", {"model.shop.src"}),
      model("doc", "select * from db.s.src", {"model.shop.src"}, {"a", "b"}),
      model("cte", "with x as (select * from db.s.src where a > 0) select a, b from x",
            {"model.shop.src"}),
      // Two relations: where a name comes from is not known.
      model("two", "select * from db.raw.orders o join db.raw.items i on o.id = i.id",
            {"source.shop.raw.orders", "source.shop.raw.items"}, {"a"}),
  };
  // With one relation under the star there is one place a name can come from: stg.c reads src.b,
  // which is orders.b. Model two joins two such tables, so its documented a is reported as an
  // error with exit code 1, and the hint names both tables. The downstream case asks for src.a, a
  // column known only because readers use it.
  run_cases({
      {"tmp_stg", models, raw, "postgres", {"upstream", "stg"},
       R"j([{"model":"stg","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.orders","column":"a","model_path":[["src","a","direct"]]}]},{"column":"c","transformation":"expression","sources":[{"table":"db.raw.orders","column":"b","model_path":[["src","b","direct"]]}]}],"errors":[]}])j"},
      {"tmp_doc", models, raw, "postgres", {"upstream", "doc"},
       R"j([{"model":"doc","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.orders","column":"a","model_path":[["src","a","direct"]]}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.orders","column":"b","model_path":[["src","b","direct"]]}]}],"errors":[]}])j"},
      {"tmp_cte", models, raw, "postgres", {"upstream", "cte"},
       R"j([{"model":"cte","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"direct","sources":[{"table":"db.raw.orders","column":"a","model_path":[["src","a","direct"]]}]},{"column":"b","transformation":"direct","sources":[{"table":"db.raw.orders","column":"b","model_path":[["src","b","direct"]]}]}],"errors":[]}])j"},
      {"tmp_two", models, raw, "postgres", {"upstream", "two"},
       R"j([{"model":"two","traced_columns":0,"total_columns":1,"columns":[],"errors":[{"kind":"column_not_found","what":"column 'a': Cannot find column 'a' in query","hint":"column may be introduced via SELECT * over 'db.raw.items', 'db.raw.orders', whose columns cannot be known; document those columns in YAML to let tovek list them"}]}])j", 1},
      {"tmp_down", models, raw, "postgres", {"downstream", "src", "--column", "a"},
       R"j([{"model":"src","column":"a","impacted_columns":[{"unique_id":"model.shop.cte","model":"cte","column":"a","transformation":"direct","model_path":[["cte","a","direct"]]},{"unique_id":"model.shop.doc","model":"doc","column":"a","transformation":"direct","model_path":[["doc","a","direct"]]},{"unique_id":"model.shop.stg","model":"stg","column":"a","transformation":"direct","model_path":[["stg","a","direct"]]}]}])j"},
  });
}

// Each output column gathers its sources from both branches: u.b comes from t1.b and, through `c
// as b`, from t2.c. The kind is unknown even though every branch selects a plain column.
TEST(ColumnRealProject, SetOperationModelsAreNamedByTheirFirstBranch) {
  std::vector<Source> raw = {{"raw", "t1", {}, std::nullopt, "raw", "db"},
                             {"raw", "t2", {}, std::nullopt, "raw", "db"}};
  // In w the CTE x serves only the first branch, so t1 is reached through it and t2 directly.
  std::vector<Model> models = {
      model("u", "select a, b from db.raw.t1 union all select a, c as b from db.raw.t2",
            {"source.shop.raw.t1", "source.shop.raw.t2"}),
      model("w",
            "with x as (select a, b from db.raw.t1) select a, b from x union select a, b from "
            "db.raw.t2",
            {"source.shop.raw.t1", "source.shop.raw.t2"}),
      model("after_u", "select b from db.s.u", {"model.shop.u"}),
  };
  // after_u.b is itself direct; the unknown of the union shows only in the hop through u, which is
  // repeated for each of the two sources.
  run_cases({
      {"union_u", models, raw, "postgres", {"upstream", "u"},
       R"j([{"model":"u","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t1","column":"a"},{"table":"db.raw.t2","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t1","column":"b"},{"table":"db.raw.t2","column":"c"}]}],"errors":[]}])j"},
      {"union_w", models, raw, "postgres", {"upstream", "w"},
       R"j([{"model":"w","traced_columns":2,"total_columns":2,"columns":[{"column":"a","transformation":"unknown","sources":[{"table":"db.raw.t1","column":"a"},{"table":"db.raw.t2","column":"a"}]},{"column":"b","transformation":"unknown","sources":[{"table":"db.raw.t1","column":"b"},{"table":"db.raw.t2","column":"b"}]}],"errors":[]}])j"},
      {"union_after", models, raw, "postgres", {"upstream", "after_u"},
       R"j([{"model":"after_u","traced_columns":1,"total_columns":1,"columns":[{"column":"b","transformation":"direct","sources":[{"table":"db.raw.t1","column":"b","model_path":[["u","b","unknown"]]},{"table":"db.raw.t2","column":"c","model_path":[["u","b","unknown"]]}]}],"errors":[]}])j"},
      {"union_down", models, raw, "postgres", {"downstream", "u", "--column", "b"},
       R"j([{"model":"u","column":"b","impacted_columns":[{"unique_id":"model.shop.after_u","model":"after_u","column":"b","transformation":"direct","model_path":[["after_u","b","direct"]]}]}])j"},
  });
}

// An error in an upstream model must not spread to a reader that does not use the failing column:
// down answers 2 of 2 with exit code 0, while up answers 2 of 3 with exit code 1.
TEST(ColumnRealProject, AModelsErrorsAreItsOwnColumnsErrors) {
  std::vector<Model> models = {
      model("up", "select id, v from db.raw.t", {"source.shop.raw.t"}, {"ghost", "id", "v"}),
      model("down", "select id, v from db.s.up", {"model.shop.up"}),
  };
  run_cases({
      {"errors_down", models, kDbRawT, "postgres", {"upstream", "down"},
       R"j([{"model":"down","traced_columns":2,"total_columns":2,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id","model_path":[["up","id","direct"]]}]},{"column":"v","transformation":"direct","sources":[{"table":"db.raw.t","column":"v","model_path":[["up","v","direct"]]}]}],"errors":[]}])j"},
      {"errors_up", models, kDbRawT, "postgres", {"upstream", "up"},
       R"j([{"model":"up","traced_columns":2,"total_columns":3,"columns":[{"column":"id","transformation":"direct","sources":[{"table":"db.raw.t","column":"id"}]},{"column":"v","transformation":"direct","sources":[{"table":"db.raw.t","column":"v"}]}],"errors":[{"kind":"column_not_found","what":"column 'ghost': Cannot find column 'ghost' in query"}]}])j", 1},
  });
}

// Covers both directions, because a model whose SQL is not found would break the chain from b
// through a to db.raw.t.
TEST(ColumnRealProject, ManifestsBeforeV7HoldTheSqlUnderCompiledSql) {
  std::vector<Model> models = {
      model("a", "select id from db.raw.t", {"source.shop.raw.t"}),
      model("b", "select id as key from db.s.a", {"model.shop.a"}),
  };
  // By reference, so that the models in the vector change and not copies of them.
  for (auto& m : models) m.sql_key = "compiled_sql";
  run_cases({
      {"v6_up", models, kDbRawT, "bigquery", {"upstream", "b"},
       R"j([{"model":"b","traced_columns":1,"total_columns":1,"columns":[{"column":"key","transformation":"direct","sources":[{"table":"db.raw.t","column":"id","model_path":[["a","id","direct"]]}]}],"errors":[]}])j"},
      {"v6_down", models, kDbRawT, "bigquery", {"downstream", "a", "--column", "id"},
       R"j([{"model":"a","column":"id","impacted_columns":[{"unique_id":"model.shop.b","model":"b","column":"key","transformation":"direct","model_path":[["b","key","direct"]]}]}])j"},
  });
}

// Runs the program directly, since run_cases does not compare standard error. The whole text is
// compared, so a warning printed twice fails the test; the JSON and the exit code are not checked
// here.
TEST(ColumnRealProject, AnAmbiguousModelNameWarnsOnce) {
  Model first = model("dup", "select id from db.raw.t", {"source.shop.raw.t"});
  Model second = first;
  // The package is part of the unique id, so the two models share a name but become model.shop.dup
  // and model.other.dup.
  second.package = "other";
  Model reader = model("r", "select id from db.s.dup", {"model.shop.dup"});
  TempProject p("ambiguous", cl_test::manifest_json({first, second, reader}, kDbRawT, "postgres"));
  // The manifest is given the shop model first, yet the other one is listed first and chosen.
  const std::string warning =
      "Warning: model name 'dup' is ambiguous (matched: model.other.dup, model.shop.dup); using "
      "'model.other.dup'\n";
  // Taken by value because the body adds to the arguments, and the elements of an initializer list
  // are const.
  for (std::vector<std::string> args : {std::vector<std::string>{"upstream", "dup"},
                                        std::vector<std::string>{"downstream", "dup", "--column",
                                                                 "id"}}) {
    args.insert(args.begin(), "column");
    args.insert(args.end(), {"-p", p.str(), "--no-cache"});
    RunResult r = run_tovek(args);
    // After the insertion args[0] is "column", so args[1] tells upstream from downstream in a
    // failure message.
    EXPECT_EQ(r.err, warning) << args[1];
  }
}

}  // namespace
