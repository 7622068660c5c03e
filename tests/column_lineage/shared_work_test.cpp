// The calls of one command share what they learn about the manifest (each model traced once, each
// cross-model result kept, the single-model work done ahead on the worker pool). None of that may
// show: every result, warning and cache entry must be what a call working alone gives.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "manifest_builder.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/column_lineage/lineage_schema.h"
#include "tovek_core/column_lineage/single_model.h"
#include "tovek_core/diagnostics.h"

namespace cl = tovek_core::column_lineage;
using cl_test::kOrders;
using cl_test::Model;
using cl_test::packaged_model;
using cl_test::Source;
using quilm_sql::dialects::DialectType;

namespace {

// A chain, two models that read each other, a name two packages share (its lookups warn), a
// column missing from an upstream result (traced in that model directly), a diamond, a model
// without compiled SQL, and a model that reads its own relation by its bare name (asked for by its
// unique id, and reached by its name from a model reading it).
std::vector<Model> project() {
  Model star = packaged_model("wide", "select * from raw.orders", {kOrders.id()});
  star.columns = {"id"};
  return {
      packaged_model("a", "select id, amount from raw.orders", {kOrders.id()}),
      packaged_model("b", "with x as (select id, amount * 2 as amount from a) select id, amount from x",
                     {"model.shop.a"}),
      packaged_model("c", "select b.id, b.amount, p.v from b join p on b.id = p.id",
                     {"model.shop.b", "model.shop.p"}),
      packaged_model("p", "select id, v from q", {"model.shop.q"}),
      packaged_model("q", "select id, v from p", {"model.shop.p"}),
      packaged_model("dup", "select id from raw.orders", {kOrders.id()}),
      packaged_model("dup", "select id, amount from raw.orders", {kOrders.id()}, "other"),
      packaged_model("via_dup", "select id from dup", {"model.shop.dup"}),
      star,
      packaged_model("narrow", "select amount, id from wide", {"model.shop.wide"}),
      packaged_model("left_side", "select id, amount from a", {"model.shop.a"}),
      packaged_model("diamond", "select l.id, b.amount from left_side l join b on l.id = b.id",
                     {"model.shop.left_side", "model.shop.b"}),
      Model{"bare", std::nullopt, {}, {"id"}},
      packaged_model("on_bare", "select id from bare", {"model.shop.bare"}),
      packaged_model("grows", "select id from raw.orders union all select id from grows",
                     {kOrders.id()}),
      packaged_model("on_grows", "select id from grows", {"model.shop.grows"}),
  };
}

struct Outcome {
  std::vector<std::string> results;
  std::string warnings;
  std::map<std::string, cl::ColumnLineageCacheEntry> entries;
};

std::string distinct_lines(const std::string& text) {
  std::string out;
  std::set<std::string> seen;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    if (seen.insert(line).second) out += line;
    at = end;
  }
  return out;
}

// Each model in a call of its own with a cache of its own, as nothing were shared.
Outcome alone(const tovek_core::manifest::Manifest& m, const std::vector<std::string>& names) {
  Outcome run;
  testing::internal::CaptureStderr();
  for (const auto& name : names) {
    auto cache = cl::ColumnLineageCache::disabled();
    run.results.push_back(cl::to_json_text(
        cl::compute_cross_model_column_lineage_with_manifest_path(m, name, DialectType::DuckDB, std::nullopt, cache)));
    for (const auto& [key, entry] : cache.entries()) run.entries.insert_or_assign(key, entry);
  }
  run.warnings = testing::internal::GetCapturedStderr();
  return run;
}

// All models through one cache, as the command does: the whole project at once. `kept`: the
// cache keeps entries (in memory), as it does unless the command asks each model once with none.
// `again`: a second whole project through the same cache after the first, as a server answers
// one request after another with the memo and entries the first left; its results are given.
Outcome together(const tovek_core::manifest::Manifest& m, const std::vector<std::string>& names,
                 bool kept = true, bool again = false) {
  Outcome run;
  auto cache = kept ? cl::ColumnLineageCache::disabled() : cl::ColumnLineageCache::off();
  if (again) {
    testing::internal::CaptureStderr();
    (void)cl::compute_project_column_lineage(m, names, DialectType::DuckDB, std::nullopt, cache);
    (void)testing::internal::GetCapturedStderr();
  }
  testing::internal::CaptureStderr();
  for (const auto& lineage : cl::compute_project_column_lineage(m, names, DialectType::DuckDB, std::nullopt, cache))
    run.results.push_back(cl::to_json_text(lineage));
  run.warnings = testing::internal::GetCapturedStderr();
  run.entries = cache.entries();
  return run;
}

TEST(SharedWork, ResultsWarningsAndCacheEntriesAreThoseOfCallsWorkingAlone) {
  bool was_quiet = tovek_core::is_quiet();
  tovek_core::set_quiet(false);
  auto m = cl_test::parse_manifest(cl_test::manifest_json(project(), {kOrders}));
  std::vector<std::string> names{"a",    "b",       "c",      "p",         "q",       "dup",    "via_dup",
                                 "wide", "narrow",  "diamond", "left_side", "bare",    "on_bare", "model.shop.c",
                                 "model.other.dup", "missing", "model.shop.grows",
                                 "model.shop.on_grows"};
  // Upstream models first, then downstream ones first, then an order that enters the cycle at q,
  // and one that the work done ahead answers in full (no cycle, no ambiguous name), some models
  // asked for twice and by both their names.
  std::vector<std::vector<std::string>> orders{
      names, names, {"q", "c", "p", "diamond", "b", "a", "via_dup"},
      {"a", "model.shop.b", "b", "diamond", "narrow", "model.shop.narrow", "wide", "a", "on_bare",
       "model.shop.left_side"}};
  std::reverse(orders[1].begin(), orders[1].end());
  for (const auto& order : orders) {
    Outcome expected = alone(m, order);
    Outcome got = together(m, order);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(got.results[i], expected.results[i]) << order[i];
    // One command warns of an ambiguous name once, however often its calls look it up.
    EXPECT_EQ(got.warnings, distinct_lines(expected.warnings));
    EXPECT_EQ(got.entries, expected.entries);
    Outcome unkept = together(m, order, false);
    for (std::size_t i = 0; i < order.size(); ++i)
      EXPECT_EQ(unkept.results[i], expected.results[i]) << order[i] << " (no entries kept)";
    EXPECT_EQ(unkept.warnings, distinct_lines(expected.warnings));
    EXPECT_TRUE(unkept.entries.empty());
    for (bool kept : {true, false}) {
      Outcome second = together(m, order, kept, true);
      for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(second.results[i], expected.results[i]) << order[i] << " (second run, kept " << kept << ")";
      if (kept) {
        EXPECT_EQ(second.entries, expected.entries);
      }
    }
  }
  // The fixture reaches what it is meant to: the cycle, the ambiguous name and the direct trace.
  Outcome run = alone(m, {"p", "via_dup", "narrow"});
  EXPECT_NE(run.results[0].find("upstream model 'p' has no lineage for column 'id'"), std::string::npos) << run.results[0];
  EXPECT_NE(run.warnings.find("ambiguous"), std::string::npos);
  EXPECT_NE(run.results[2].find(R"("table":"raw.orders","column":"amount")"), std::string::npos) << run.results[2];
  tovek_core::set_quiet(was_quiet);
}

// A model may read another's relation without listing it in depends_on, so the work done ahead
// cannot wait for that model before it walks the reader: whichever of the two it walks first, on
// one worker or several, every answer and cache entry is what a call alone gives. The model is
// read at several depths: directly, behind a reader that declares its own dependency, beside a
// declared dependency, in both models of a cycle, and by a model reading its own relation too.
TEST(SharedWork, ModelsReadWithoutTheirDependencyDeclaredAnswerAsAlone) {
  const std::vector<Model> models{
      packaged_model("late", "select id, amount from raw.orders", {kOrders.id()}),
      packaged_model("direct", "select id, amount * 2 as twice from late", {}),
      packaged_model("behind", "select id, twice from direct", {"model.shop.direct"}),
      packaged_model("beside", "select d.id, l.amount from direct d join late l on d.id = l.id",
                     {"model.shop.direct"}),
      packaged_model("p", "select id, amount from q", {"model.shop.q"}),
      packaged_model("q", "select p.id, l.amount from p join late l on p.id = l.id",
                     {"model.shop.p"}),
      packaged_model("grows_late",
                     "select id from late union all select id from grows_late", {}),
      packaged_model("on_all", "select b.id, b.twice, g.id as gid from behind b join grows_late g "
                               "on b.id = g.id", {"model.shop.behind", "model.shop.grows_late"}),
  };
  auto m = cl_test::parse_manifest(cl_test::manifest_json(models, {kOrders}));
  std::vector<std::string> readers_first{"on_all", "grows_late", "q", "p", "beside",
                                         "behind", "direct", "model.shop.direct", "late"};
  std::vector<std::string> upstream_first(readers_first.rbegin(), readers_first.rend());
  for (const auto& order : {readers_first, upstream_first}) {
    const Outcome expected = alone(m, order);
    for (const int threads : {1, 4})
      for (const bool kept : {true, false}) {
        SCOPED_TRACE(order.front() + " first, threads " + std::to_string(threads) +
                     (kept ? ", entries kept" : ""));
        tbb::task_arena arena(threads);
        const Outcome got = arena.execute([&] { return together(m, order, kept); });
        ASSERT_EQ(got.results.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(got.results[i], expected.results[i]) << order[i];
        EXPECT_EQ(got.warnings, expected.warnings);
        if (kept) {
          EXPECT_EQ(got.entries, expected.entries);
        }
      }
  }
  // The fixture reaches what it is meant to: the relation read undeclared is followed into.
  const Outcome run = alone(m, {"behind"});
  EXPECT_NE(run.results[0].find(R"("table":"raw.orders","column":"amount")"), std::string::npos) << run.results[0];
}

// The schemas of one command's models register each relation they read as the schema of a
// model made on its own does, whichever model's schema registered it first and with whichever of
// its column lists: a snapshot's meta columns, a relation's other names, a source's YAML columns,
// and a relation known only in part, whose star expansion schema marks it.
// A model's columns are traced on its own worker while other models wait for the pool, and
// handed out to the pool once none waits; on a pool of one thread every model finds others
// waiting but the last ones. The results are those of calls working alone whatever the pool.
TEST(SharedWork, ResultsAreThoseOfCallsWorkingAloneOnPoolsOfAnySize) {
  bool was_quiet = tovek_core::is_quiet();
  tovek_core::set_quiet(true);
  std::vector<Model> models = project();
  // Wide models, some side by side and some reading another, beside the project's narrow ones.
  for (int i = 0; i < 6; ++i) {
    const std::string up = i % 2 ? "wide_" + std::to_string(i - 1) : "a";
    std::string sql = "select id";
    for (int c = 0; c < 12; ++c) sql += ", amount + " + std::to_string(c) + " as c" + std::to_string(c);
    models.push_back(packaged_model("wide_" + std::to_string(i), sql + " from " + up, {"model.shop." + up}));
  }
  auto m = cl_test::parse_manifest(cl_test::manifest_json(models, {kOrders}));
  std::vector<std::string> names{"a", "b", "c", "diamond", "narrow", "on_bare", "model.shop.on_grows"};
  for (int i = 0; i < 6; ++i) names.push_back("wide_" + std::to_string(i));
  const Outcome expected = alone(m, names);
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    tbb::task_arena arena(threads);
    Outcome got;
    arena.execute([&] { got = together(m, names); });
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(got.results[i], expected.results[i]) << names[i];
    EXPECT_EQ(got.entries, expected.entries);
  }
  tovek_core::set_quiet(was_quiet);
}

TEST(SharedWork, SchemasOfOneCommandRegisterEachRelationAsAlone) {
  Model snap = packaged_model("snap", "select id, amount from raw.orders", {kOrders.id()});
  snap.resource_type = "snapshot";
  snap.schema = "snapshots";
  Model part = packaged_model("part", "select * from raw.orders", {kOrders.id()});
  part.columns = {"id"};
  part.alias = "part_rel";
  part.schema = "marts";
  std::vector<Model> models{
      snap,
      part,
      packaged_model("one", "select s.id, p.id as pid from snapshots.snap s join part p on s.id = p.id",
                     {snap.id(), part.id(), kOrders.id()}),
      packaged_model("two", "select * from marts.part_rel", {part.id(), snap.id()}),
  };
  auto m = cl_test::parse_manifest(cl_test::manifest_json(models, {kOrders}));
  const auto d = DialectType::DuckDB;
  auto listed = [](const quilm_sql::analysis::MappingSchema* schema) {
    std::string out;
    for (const char* name : {"snapshots.snap", "snap", "part", "part_rel", "marts.part_rel",
                             "raw.orders", "orders"}) {
      auto columns = schema ? schema->column_names(name) : base::err(quilm_sql::analysis::SchemaError{});
      out += std::string(name) + ":";
      if (columns.ok())
        for (const auto& c : *columns) out += c + ",";
      out += "; ";
    }
    return out;
  };
  std::map<std::string, std::string> alone;
  for (const char* name : {"one", "two"}) {
    const auto& node = *m.nodes.find("model.shop." + std::string(name));
    cl::CommandMemo own(m, d);
    alone[std::string(name) + " lineage"] = listed(cl::build_lineage_schema(m, node, d, &own).get());
    cl::CommandMemo own_again(m, d);
    alone[std::string(name) + " stars"] = listed(cl::build_star_expansion_schema(m, node, own_again).get());
  }
  EXPECT_NE(alone["one lineage"].find("snapshots.snap:id,amount,dbt_scd_id,"), std::string::npos)
      << alone["one lineage"];
  EXPECT_NE(alone["two stars"].find("part_rel:id,amount,customer_id,*,"), std::string::npos) << alone["two stars"];
  cl::CommandMemo memo(m, d);
  for (const char* first : {"two", "one", "two"})
    for (const char* kind : {"stars", "lineage"}) {
      const auto& node = *m.nodes.find("model.shop." + std::string(first));
      auto schema = std::string(kind) == "stars" ? cl::build_star_expansion_schema(m, node, memo)
                                                 : cl::build_lineage_schema(m, node, d, &memo);
      EXPECT_EQ(listed(schema.get()), alone[std::string(first) + " " + kind]) << first << " " << kind;
    }
}

// What the work done ahead of a whole project's walk asks for: each requested text that finds one
// model without ambiguity, and the name of every model upstream of those that finds it so, each
// text once. A requested text that names a model other than the one it finds, and what lies
// upstream of such texts alone, are left to the walk in order.
TEST(SharedWork, AskedModelsNameEachModelOnceUpstreamOfTheRequestedTexts) {
  std::vector<Model> models = project();
  // A model named as another's unique id: that id is a model's name, but finds the other model.
  models.push_back(packaged_model("base", "select id from raw.orders", {kOrders.id()}));
  models.push_back(packaged_model("reads_base", "select id from base", {"model.shop.base"}));
  models.push_back(packaged_model("top", "select id from base", {"model.shop.base"}));
  models.push_back(packaged_model("model.shop.reads_base", "select 1 as id", {}));
  auto m = cl_test::parse_manifest(cl_test::manifest_json(models, {kOrders}));
  cl::CommandMemo memo(m, DialectType::DuckDB);
  struct Case {
    std::vector<std::string> requested;
    // Each text, with the name of the model it finds and whether the walk ahead asks for it.
    std::set<std::string> asked;
  };
  const std::vector<Case> cases{
      // Repeated texts, an ambiguous and a missing name, a cycle, a model without SQL upstream,
      // and an upstream model whose own name is ambiguous (named by no text).
      {{"model.shop.c", "c", "c", "dup", "missing", "on_bare", "via_dup"},
       {"model.shop.c c ahead", "c c ahead", "on_bare on_bare ahead", "via_dup via_dup ahead",
        "b b ahead", "p p ahead", "a a ahead", "q q ahead", "bare bare ahead"}},
      {{"model.shop.reads_base"},
       {"model.shop.reads_base reads_base in order", "base base in order"}},
      {{"model.shop.reads_base", "top"},
       {"model.shop.reads_base reads_base in order", "top top ahead", "base base ahead"}},
  };
  for (const Case& c : cases) {
    const cl::AskedModels asked = memo.asked_models(c.requested);
    std::set<std::string> got;
    for (const auto& [text, node, ahead] : asked.asked)
      EXPECT_TRUE(got.insert(*text + " " + node->name + (ahead ? " ahead" : " in order")).second)
          << *text << " asked twice";
    EXPECT_EQ(got, c.asked) << c.requested.front();
  }
}

// The memo's table of relation keys is made on the worker pool after the memo: lookups by
// several threads at once, right after the memo is made, find what lookups find once it is
// there, and a memo may end before anything looked a relation up.
TEST(SharedWork, RelationsFoundByTheirNamesRightAfterTheMemoIsMadeAreThoseFoundLater) {
  std::vector<Model> models = project();
  Model seed = packaged_model("seeded", "", {});
  seed.resource_type = "seed";
  models.push_back(seed);
  auto m = cl_test::parse_manifest(cl_test::manifest_json(models, {kOrders}));
  const auto d = DialectType::DuckDB;
  std::vector<std::string> names{"raw.orders", "orders", "seeded", "no_such_relation"};
  std::map<std::string, std::string> settled;
  {
    cl::CommandMemo memo(m, d);
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
      for (const auto& relation : memo.model_names(m.nodes.value_at(i)).relations)
        names.push_back(relation);
    for (const auto& name : names) {
      const auto* found = memo.model_of_relation(name);
      settled[name] = found ? found->unique_id : "none";
    }
  }
  EXPECT_EQ(settled["a"], "model.shop.a");
  EXPECT_EQ(settled["dup"], "none");
  EXPECT_EQ(settled["seeded"], "none");
  for (int round = 0; round < 20; ++round) {
    cl::CommandMemo memo(m, d);
    if (round % 4 == 3) continue;
    std::vector<std::map<std::string, std::string>> found_by(4);
    std::vector<std::thread> threads;
    for (auto& found : found_by)
      threads.emplace_back([&memo, &names, &found] {
        for (const auto& name : names) {
          const auto* node = memo.model_of_relation(name);
          found[name] = node ? node->unique_id : "none";
        }
      });
    for (auto& t : threads) t.join();
    for (const auto& found : found_by) EXPECT_EQ(found, settled) << "round " << round;
  }
}

// A model's trace starts from the statement its column inference spelled the stars out in when
// that is the statement the trace's own expansion makes: each column, traced in the command
// after the model's columns were inferred, is what a trace with nothing kept answers. The shapes
// the two expansions read differently stand beside those they read alike: a star without a WITH
// (the trace leaves it), a join in parentheses, a relation known in part (another schema), a
// set operation, a CTE reading a CTE, models reading an ephemeral one (alone in their WITH, and
// beside a CTE that stays once it is inlined), a model reading only a relation the manifest
// does not name, traced without a schema, and a model reading a column the source's YAML does
// not document, beside a documented column its SQL does not give, which the schema's trace
// cannot find and the trace without it is asked for.
TEST(SharedWork, ColumnsTracedAfterTheirInferenceAreThoseOfATraceAlone) {
  Model part = packaged_model("part", "select * from raw.orders", {kOrders.id()});
  part.columns = {"id"};
  // Documented, but for a column only the star over a relation known in part can bring.
  Model on_source = packaged_model("on_source", "with x as (select * from raw.orders) select * from x",
                                   {kOrders.id()});
  on_source.columns = {"id", "status"};
  Model in_part = packaged_model("in_part", "with x as (select * from part) select x.*, 1 as one from x",
                                 {"model.shop.part"});
  in_part.columns = {"status"};
  // A star the trace leaves as written (no WITH), beside a column no relation has.
  Model bare_star = packaged_model("bare_star", "select *, amount * 2 as twice from up", {"model.shop.up"});
  bare_star.columns = {"ghost"};
  Model eph = packaged_model("eph", "select id, amount from up", {"model.shop.up"});
  eph.materialized = "ephemeral";
  // Documented, but for a column its SQL does not give; `status` is none of the source's
  // documented columns: both are traced again without the schema.
  Model undocumented =
      packaged_model("undocumented", "select o.id, o.note, status from raw.orders o", {kOrders.id()});
  undocumented.columns = {"id", "gone"};
  std::vector<Model> models{
      packaged_model("up", "select id, amount, customer_id from raw.orders", {kOrders.id()}),
      part,
      eph,
      packaged_model("cte_star", "with x as (select * from up) select * from x", {"model.shop.up"}),
      bare_star,
      packaged_model("joined",
                     "with x as (select * from (up join part on up.id = part.id)) select * from x",
                     {"model.shop.up", "model.shop.part"}),
      in_part,
      on_source,
      packaged_model("branches",
                     "with x as (select * from up), y as (select * from x where id > 0) "
                     "select * from y union all select id, amount, customer_id from up",
                     {"model.shop.up"}),
      packaged_model("on_eph",
                     "with __dbt__cte__eph as (select id, amount from up) "
                     "select * from __dbt__cte__eph",
                     {"model.shop.eph"}),
      packaged_model("eph_in_with",
                     "with __dbt__cte__eph as (select id, amount from up), "
                     "x as (select * from __dbt__cte__eph) select x.*, x.id * 2 as twice from x",
                     {"model.shop.eph"}),
      packaged_model("elsewhere",
                     "select e.id, e.amount + 1 as more from other_db.ledger.entries e", {}),
      undocumented,
  };
  auto m = cl_test::parse_manifest(cl_test::manifest_json(models, {kOrders}));
  std::vector<std::string> names;
  for (const auto& model : models) names.push_back(model.name);
  // Each model asked in turn (its columns inferred from the statement it parsed for its trace),
  // and every model worked out ahead, side by side (each inference parsing its own statement).
  for (const bool ahead : {false, true})
  for (const DialectType d : {DialectType::DuckDB, DialectType::PostgreSQL}) {
    SCOPED_TRACE(ahead ? "worked out ahead" : "one by one");
    auto cache = cl::ColumnLineageCache::off();
    if (ahead) cl::precompute_column_lineage(m, names, d, std::nullopt, cache);
    std::size_t traced = 0;
    for (const auto& model : models) {
      auto lineage = cl::compute_column_lineage_with_manifest_path(m, model.name, d, std::nullopt, cache);
      const auto& node = *m.nodes.find(model.id());
      // Prepared without a memo: nothing any inference kept is read.
      auto ctx = cl::prepare_lineage_context(*node.compiled_code, m, node, d, nullptr);
      ASSERT_TRUE(ctx.ok()) << model.name;
      for (const auto& entry : lineage.columns) {
        auto alone = cl::trace_column(entry.column, *ctx);
        ASSERT_TRUE(alone.ok()) << model.name << "." << entry.column;
        EXPECT_EQ(entry.sources, alone->sources) << model.name << "." << entry.column;
        EXPECT_EQ(entry.transformation, alone->transformation) << model.name << "." << entry.column;
        ++traced;
      }
      for (const auto& error : lineage.errors) {
        const std::string prefix = "column '";
        ASSERT_EQ(error.what.rfind(prefix, 0), 0u) << error.what;
        std::string column = error.what.substr(prefix.size(), error.what.find('\'', prefix.size()) - prefix.size());
        auto alone = cl::trace_column(column, *ctx);
        ASSERT_FALSE(alone.ok()) << model.name << "." << column;
        EXPECT_EQ(error.what, "column '" + column + "': " + cl::lineage_error_message(alone.error()));
      }
    }
    EXPECT_GE(traced, 20u);
  }
}

// The manifest columns hash of each model, worked out for many models at once (a walk taking
// what the walks of the models it reads met, where it met none of that before), is what the walk
// of that model alone gives. The project is a few hundred models reading one to three earlier
// ones, some of them also a source, a dependency listed twice or one the manifest lacks; asked
// all at once downstream first, and a few alone. A cycle, which a walk through it cannot take
// from another, is added last.
TEST(SharedWork, ManifestColumnsHashesOfManyModelsAreThoseOfEachWalkAlone) {
  const std::vector<Source> sources{kOrders,
                                    {"raw", "customers", {"name", "id"}, "customers_v2", "raw", "lake"},
                                    {"raw", "events", {}}};
  std::vector<Model> models;
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (std::uint32_t i = 0; i < 300; ++i) {
    std::vector<std::string> deps;
    const std::uint32_t reads = i == 0 ? 0 : 1 + next() % 3;
    for (std::uint32_t k = 0; k < reads; ++k) {
      // Mostly near models, as layers of a project are; now and then one far upstream.
      const std::uint32_t back = next() % 4 == 0 ? next() % i : next() % std::min(i, 12u);
      deps.push_back("model.shop.n" + std::to_string(i - 1 - back));
    }
    if (next() % 5 == 0) deps.push_back(sources[next() % sources.size()].id());
    if (!deps.empty() && next() % 13 == 0) deps.push_back(deps.front());
    if (next() % 23 == 0) deps.push_back("model.shop.gone");
    Model m = packaged_model("n" + std::to_string(i), "select " + std::to_string(i) + " as id", deps);
    if (i % 7 == 0) m.columns = {"z", "id"};
    if (i % 11 == 0) m.sql.reset();
    models.push_back(std::move(m));
  }
  auto check = [&](const std::vector<Model>& project_models) {
    const auto m = cl_test::parse_manifest(cl_test::manifest_json(project_models, sources));
    cl::CommandMemo memo(m, DialectType::DuckDB);
    std::vector<const tovek_core::manifest::ManifestNode*> all;
    for (const auto& [id, node] : m.nodes) all.push_back(&node);
    std::reverse(all.begin(), all.end());
    const std::vector<std::vector<const tovek_core::manifest::ManifestNode*>> asks{
        all, {all[0]}, {all[5], all[all.size() / 2], all[5]}};
    for (const auto& ask : asks) {
      const std::vector<std::uint64_t> got = cl::walk_with_visited_set(m, ask, memo);
      ASSERT_EQ(got.size(), ask.size());
      for (std::size_t i = 0; i < ask.size(); ++i)
        EXPECT_EQ(got[i], cl::walk_with_visited_set(m, *ask[i])) << ask[i]->unique_id;
    }
  };
  check(models);
  models.push_back(packaged_model("loop_a", "select 1 as id", {"model.shop.loop_b", "model.shop.n40"}));
  models.push_back(packaged_model("loop_b", "select 1 as id", {"model.shop.loop_a"}));
  models.push_back(packaged_model("on_loop", "select 1 as id", {"model.shop.loop_a", "model.shop.n299"}));
  check(models);

  // The values themselves are kept in cache files: a diamond over a source, pinned.
  const auto diamond = cl_test::parse_manifest(cl_test::manifest_json(
      {packaged_model("a", "select id from raw.orders", {kOrders.id()}),
       packaged_model("b", "select id from a", {"model.shop.a"}),
       packaged_model("c", "select a.id from a join b using (id)", {"model.shop.b", "model.shop.a"})},
      {kOrders}));
  cl::CommandMemo memo(diamond, DialectType::DuckDB);
  const auto* c = diamond.nodes.find("model.shop.c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cl::walk_with_visited_set(diamond, {c}, memo), std::vector<std::uint64_t>{10909966025561680954ULL});
  EXPECT_EQ(cl::walk_with_visited_set(diamond, *c), 10909966025561680954ULL);
}


// What a thread keeps of a model's inference (its statement, its schemas and what it found of its
// stars) is taken by the next step of that model only while the node's SQL is
// the text that was read: a node of a manifest read later may stand at the same address with
// other SQL, and must not be answered from the statement of the one before.
TEST(SharedWork, WhatTheInferenceKeptServesOnlyTheSqlItRead) {
  const DialectType d = DialectType::DuckDB;
  const std::string before = "with x as (select * from raw.orders) select * from x";
  const std::string after = "select id, amount from other_db.ledger.entries";
  struct Case {
    const char* keep;
    // Whether the keep is taken for the node as it stands now.
    std::function<bool(const tovek_core::manifest::ManifestNode&, cl::CommandMemo&)> taken;
  };
  const std::vector<Case> cases{
      {"statement",
       [&](const auto& node, cl::CommandMemo& memo) {
         return cl::take_parsed_model_sql(node, d, &memo).has_value();
       }},
      {"stars to spell",
       [&](const auto& node, cl::CommandMemo& memo) {
         return cl::kept_stars_to_spell(node, memo).has_value();
       }},
  };
  for (const Case& c : cases)
    for (const bool changed : {false, true}) {
      SCOPED_TRACE(std::string(c.keep) + (changed ? ", SQL changed" : ", SQL as read"));
      auto m = cl_test::parse_manifest(cl_test::manifest_json(
          {packaged_model("a", before, {kOrders.id()})}, {kOrders}));
      auto& node = m.nodes.entries().front().second;
      ASSERT_EQ(node.unique_id, "model.shop.a");
      cl::CommandMemo memo(m, d);
      (void)cl::infer_model_columns(m, node, d, memo, nullptr);
      if (changed) node.compiled_code = after;
      EXPECT_EQ(c.taken(node, memo), !changed);
      cl::forget_kept_schemas();
    }
}

// The texts whose results the work done ahead left in the memo, split by whether the walk took
// them (their node unset) or left them for a later call.
struct PrecomputedTexts {
  std::set<std::string> taken;
  std::set<std::string> left;
};
PrecomputedTexts precomputed_texts(const cl::CommandMemo& memo) {
  PrecomputedTexts out;
  for (const auto& [text, computed] : memo.precomputed)
    (computed.node ? out.left : out.taken).insert(text);
  return out;
}

// A whole project that the walk ahead answers in full leaves the results it took in the memo for
// the cache to drop when the memo is next asked for: a later call through the same cache finds
// none of them, works every such model out ahead again, and answers as the first did.
TEST(SharedWork, ResultsTakenByAWalkAnsweringInFullAreGoneWhenTheMemoIsAskedForAgain) {
  bool was_quiet = tovek_core::is_quiet();
  tovek_core::set_quiet(true);
  auto m = cl_test::parse_manifest(cl_test::manifest_json(project(), {kOrders}));
  const std::vector<std::string> names{"a", "model.shop.b", "b", "diamond", "narrow",
                                       "model.shop.narrow", "wide", "a", "on_bare",
                                       "model.shop.left_side"};
  const Outcome expected = alone(m, names);
  const auto d = DialectType::DuckDB;
  // No entries kept, so that nothing but the memo carries over from one call to the next.
  auto cache = cl::ColumnLineageCache::off();
  auto memo = std::make_shared<cl::CommandMemo>(m, d);
  cache.use_command_memo(memo);
  auto answers = [&] {
    std::vector<std::string> results;
    for (const auto& lineage : cl::compute_project_column_lineage(m, names, d, std::nullopt, cache))
      results.push_back(cl::to_json_text(lineage));
    return results;
  };
  EXPECT_EQ(answers(), expected.results);
  // The fixture reaches what it is meant to: the asked models, by every text, were taken from
  // the work ahead and left in the memo.
  const PrecomputedTexts first = precomputed_texts(*memo);
  for (const char* text : {"a", "b", "model.shop.b", "model.shop.narrow", "model.shop.left_side"})
    EXPECT_TRUE(first.taken.count(text)) << text;
  EXPECT_TRUE(first.left.empty());

  cl::CommandMemo& again = cache.command_memo(m, d);
  ASSERT_EQ(&again, memo.get());
  EXPECT_EQ(precomputed_texts(again).taken, std::set<std::string>{});
  // Entries still there, though taken, would pass for work done: the texts would not be worked
  // out again, and the next walk would find nothing for them.
  cl::precompute_column_lineage(m, names, d, std::nullopt, cache);
  const PrecomputedTexts worked_again = precomputed_texts(*memo);
  EXPECT_EQ(worked_again.left, first.taken);
  EXPECT_TRUE(worked_again.taken.empty());
  EXPECT_EQ(answers(), expected.results);
  tovek_core::set_quiet(was_quiet);
}

// A memo made ahead serves only the manifest object and dialect it was made for: given for
// another, the cache makes a memo of its own, and the answers are those of a call alone.
TEST(SharedWork, AMemoMadeForAnotherManifestOrDialectIsReplacedNotUsed) {
  bool was_quiet = tovek_core::is_quiet();
  tovek_core::set_quiet(true);
  const auto d = DialectType::DuckDB;
  // The same names as the project the memo was made for, with other SQL: a memo of the first
  // finds the first's nodes and columns.
  auto first = cl_test::parse_manifest(cl_test::manifest_json(project(), {kOrders}));
  auto other = cl_test::parse_manifest(cl_test::manifest_json(
      {packaged_model("a", "select id, amount + 1 as total from raw.orders", {kOrders.id()}),
       packaged_model("b", "select id, total from a", {"model.shop.a"})},
      {kOrders}));
  const std::vector<std::string> names{"a", "b"};
  const Outcome expected = alone(other, names);
  struct Case {
    const char* given;
    const tovek_core::manifest::Manifest* made_for;
    DialectType dialect;
    bool used;
  };
  const std::vector<Case> cases{
      {"another manifest", &first, d, false},
      {"another dialect", &other, DialectType::Snowflake, false},
      {"the manifest and dialect asked about", &other, d, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    auto cache = cl::ColumnLineageCache::off();
    auto memo = std::make_shared<cl::CommandMemo>(*c.made_for, c.dialect);
    cache.use_command_memo(memo);
    cl::CommandMemo& got = cache.command_memo(other, d);
    EXPECT_EQ(&got == memo.get(), c.used);
    EXPECT_TRUE(got.made_for(other, d));
    std::vector<std::string> results;
    for (const auto& lineage : cl::compute_project_column_lineage(other, names, d, std::nullopt, cache))
      results.push_back(cl::to_json_text(lineage));
    EXPECT_EQ(results, expected.results);
  }
  tovek_core::set_quiet(was_quiet);
}

}  // namespace
