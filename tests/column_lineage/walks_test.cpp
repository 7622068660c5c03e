// The cross-model and downstream walks over single-model results placed in the cache beforehand,
// so the walks are pinned independently of how each model's SQL is traced.
#include <gtest/gtest.h>

#include "json/writer.h"
#include "manifest_builder.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/diagnostics.h"

namespace cl = tovek_core::column_lineage;
using cl::TransformationType;
using cl_test::Model;
using quilm_sql::dialects::DialectType;
using T = TransformationType;

namespace {

// Holds one manifest and one cache for both walks. Results go in through put before upstream or
// downstream is called, and all three use DuckDB with no manifest path. The cache made by
// disabled() still answers what was inserted into it by hand: the tests expect columns such as x,
// which no model's own SQL here produces.
struct Walks {
  tovek_core::manifest::Manifest manifest;
  cl::ColumnLineageCache cache = cl::ColumnLineageCache::disabled();

  explicit Walks(const std::vector<Model>& models) : manifest(cl_test::parse_manifest(cl_test::manifest_json(models, {}))) {}

  // The single-model result of `key` (a name or unique id as the walks ask for it).
  void put(const std::string& key, std::vector<cl::ColumnLineageEntry> columns,
           std::vector<cl::ColumnLineageError> errors = {}) {
    // The SQL is part of what a result is stored under, so a model without compiled code cannot be
    // put. ASSERT_TRUE returns from put alone, so after a failure here the calling test still runs
    // on.
    const auto* node = cl::find_model_by_name(manifest, key);
    ASSERT_TRUE(node && node->compiled_code) << key;
    // Braces evaluate their items from left to right, so both sizes are taken before the vector is
    // moved from. Every put column counts as traced, even one without sources; the walks work out
    // their own counts.
    cl::ModelColumnLineage m{node->name, columns.size(), columns.size(), std::move(columns), std::move(errors)};
    // Key, SQL, dialect and visited set have to agree with what the walk looks up. That is why the
    // tests put bare names for the upstream walk and unique ids such as model.shop.b for the
    // downstream walk.
    cache.insert(key, *node->compiled_code, DialectType::DuckDB, cl::walk_with_visited_set(manifest, *node),
                 std::nullopt, m);
  }
  std::string upstream(const std::string& model) {
    return cl::to_json_text(
        cl::compute_cross_model_column_lineage_with_manifest_path(manifest, model, DialectType::DuckDB, std::nullopt, cache));
  }
  cl::ColumnImpactResult downstream(const std::string& model, const std::string& column) {
    return cl::compute_column_impact_with_manifest_path(manifest, model, column, DialectType::DuckDB, std::nullopt, cache);
  }
};

std::string json_of(const cl::ColumnImpactResult& r) {
  std::string out;
  json::Writer w(out);
  cl::write_json(w, r);
  return out;
}

// The SQL yields a single column named after the model, so a result traced from it cannot pass for
// one that was put.
Model m(const std::string& name, std::vector<std::string> deps = {}) {
  std::vector<std::string> ids;
  // A dependency without a dot is a model of the shop project: "a" becomes model.shop.a, while
  // "source.shop.raw.orders" is kept as written.
  for (auto& d : deps) ids.push_back(d.find('.') == std::string::npos ? "model.shop." + d : d);
  return Model{name, "select 1 as " + name, std::move(ids), {}};
}

TEST(CrossModelWalk, FollowsSourcesToTheirOrigin) {
  Walks w({m("a", {"source.shop.raw.orders"}), m("b", {"a"}), m("c", {"b"})});
  w.put("a", {{"x", T::Direct, {{"raw.orders", "id", {}}}}, {"lit", T::Unknown, {}}});
  // The source of l mixes both quote styles and a database part, and still has to resolve to model
  // a.
  w.put("b", {{"x", T::Aggregation, {{"a", "x", {}}}}, {"l", T::Direct, {{"\"db\".`a`", "lit", {}}}}});
  w.put("c", {{"x", T::Direct, {{"b", "x", {}}}}, {"l", T::Direct, {{"b", "l", {}}}},
              {"y", T::Direct, {{"B", "x", {}}}}});
  // A column keeps the transformation of its own model, and each hop carries that model's: c.x
  // stays direct although its first hop, b.x, is an aggregation. Hops run from the nearest model
  // to the furthest.
  EXPECT_EQ(w.upstream("c"),
            R"({"model":"c","traced_columns":3,"total_columns":3,"columns":[)"
            R"({"column":"x","transformation":"direct","sources":[{"table":"raw.orders","column":"id",)"
            R"("model_path":[["b","x","aggregation"],["a","x","direct"]]}]},)"
            // A literal upstream column comes from no table, through a hop into the model making it.
            R"({"column":"l","transformation":"direct","sources":[{"table":"","column":"lit",)"
            R"("model_path":[["b","l","direct"],["a","lit","unknown"]]}]},)"
            // DuckDB reads relation names without their case: B is the model b.
            R"({"column":"y","transformation":"direct","sources":[{"table":"raw.orders","column":"id",)"
            R"("model_path":[["b","x","aggregation"],["a","x","direct"]]}]}],"errors":[]})");
}

TEST(CrossModelWalk, CyclesAndUnanalysableUpstreamModels) {
  std::vector<Model> models{m("p", {"q"}), m("q", {"p"}), m("r", {"u", "u2"}), Model{"u", std::nullopt, {}, {"id"}},
                            Model{"u2", std::nullopt, {}, {"id"}}};
  Walks w(models);
  // Put as one traced column of one, yet expected as 0 of 1: a column whose walk ends inside the
  // cycle is no longer counted as traced.
  w.put("p", {{"x", T::Direct, {{"q", "x", {}}}}});
  w.put("q", {{"x", T::Direct, {{"p", "x", {}}}}});
  // Column b has two sources that both fail and gets an error for each, so two columns give three
  // errors.
  w.put("r", {{"a", T::Direct, {{"u", "id", {}}}}, {"b", T::Direct, {{"u", "id", {}}, {"u2", "id", {}}}}});
  // A model is never a column's final source: a cycle, or an upstream model without lineage
  // (no compiled code), is an error of the column that names that model and column.
  EXPECT_EQ(w.upstream("p"),
            R"({"model":"p","traced_columns":0,"total_columns":1,"columns":[],"errors":[)"
            R"({"kind":"column_not_found","what":"column 'x': upstream model 'q' has no lineage for column 'x'"}]})");
  EXPECT_EQ(w.upstream("r"),
            R"({"model":"r","traced_columns":0,"total_columns":2,"columns":[],"errors":[)"
            R"({"kind":"column_not_found","what":"column 'a': upstream model 'u' has no lineage for column 'id'"},)"
            // The upstream models' own errors (no compiled code) are not r's; its columns' are.
            R"({"kind":"column_not_found","what":"column 'b': upstream model 'u' has no lineage for column 'id'"},)"
            R"({"kind":"column_not_found","what":"column 'b': upstream model 'u2' has no lineage for column 'id'"}]})");
}

TEST(CrossModelWalk, AliasedModelsAreFoundByTheirRelationName) {
  Model up = m("stg_orders");
  // From here the relation is db.analytics.orders_v2, while the model's name, used by put and
  // shown in the hops, stays stg_orders.
  up.alias = "orders_v2";
  up.database = "db";
  up.schema = "analytics";
  Walks w({up, m("top", {"stg_orders"})});
  w.put("stg_orders", {{"id", T::Direct, {{"raw.orders", "id", {}}}}});
  // Three spellings of one model: the full path with the alias, the alias alone, and the path with
  // the model's own name.
  w.put("top", {{"a", T::Direct, {{"db.analytics.orders_v2", "id", {}}}}, {"b", T::Direct, {{"orders_v2", "id", {}}}},
                {"c", T::Direct, {{"db.analytics.stg_orders", "id", {}}}}});
  std::string path = R"("model_path":[["stg_orders","id","direct"]])";
  EXPECT_EQ(w.upstream("top"),
            R"({"model":"top","traced_columns":3,"total_columns":3,"columns":[)"
            R"({"column":"a","transformation":"direct","sources":[{"table":"raw.orders","column":"id",)" + path + R"(}]},)"
            R"({"column":"b","transformation":"direct","sources":[{"table":"raw.orders","column":"id",)" + path + R"(}]},)"
            R"({"column":"c","transformation":"direct","sources":[{"table":"raw.orders","column":"id",)" + path +
                R"(}]}],"errors":[]})");
}

TEST(DownstreamWalk, ChainsDiamondsAndQuotedNames) {
  Walks w({m("a"), m("b", {"a"}), m("c", {"b"}), m("d", {"a"}), m("e", {"b", "d"})});
  // customer_id names a.id twice, plain and quoted, and must give one record. The column other,
  // which reads A in upper case, has no record in the expected list.
  w.put("model.shop.b", {{"customer_id", T::Direct, {{"a", "id", {}}, {"\"a\"", "id", {}}}}, {"other", T::Direct, {{"A", "id", {}}}}});
  w.put("model.shop.c", {{"last_id", T::Aggregation, {{"db.s.b", "customer_id", {}}}}});
  w.put("model.shop.d", {{"x", T::Cast, {{"`a`", "id", {}}}}});
  // y reaches a.id through b and through d. Each path is a record of its own here, so y is listed
  // twice and z once.
  w.put("model.shop.e", {{"y", T::Direct, {{"b", "customer_id", {}}, {"d", "x", {}}}}, {"z", T::Direct, {{"d", "x", {}}}}});
  // Nothing is put for a, and its SQL has no column id. Since other models read a.id, the answer
  // carries no error, unlike nosuch below, which none of them reads.
  auto r = w.downstream("a", "id");
  EXPECT_EQ(json_of(r),
            R"({"model":"a","column":"id","impacted_columns":[)"
            R"({"unique_id":"model.shop.b","model":"b","column":"customer_id","transformation":"direct",)"
            R"("model_path":[["b","customer_id","direct"]]},)"
            R"({"unique_id":"model.shop.c","model":"c","column":"last_id","transformation":"aggregation",)"
            R"("model_path":[["b","customer_id","direct"],["c","last_id","aggregation"]]},)"
            R"({"unique_id":"model.shop.d","model":"d","column":"x","transformation":"cast","model_path":[["d","x","cast"]]},)"
            R"({"unique_id":"model.shop.e","model":"e","column":"y","transformation":"direct",)"
            R"("model_path":[["b","customer_id","direct"],["e","y","direct"]]},)"
            R"({"unique_id":"model.shop.e","model":"e","column":"y","transformation":"direct",)"
            R"("model_path":[["d","x","cast"],["e","y","direct"]]},)"
            R"({"unique_id":"model.shop.e","model":"e","column":"z","transformation":"direct",)"
            R"("model_path":[["d","x","cast"],["e","z","direct"]]}]})");
  // `a`'s SQL tells all its columns, and none is nosuch.
  EXPECT_EQ(json_of(w.downstream("a", "nosuch")),
            R"({"model":"a","column":"nosuch","impacted_columns":[],"errors":[{"kind":"column_not_found",)"
            R"("what":"column 'nosuch': not found in model output"}]})");
  // An unknown model comes back as an error in the result. If the list were empty, at(0) would
  // throw and fail the test.
  EXPECT_EQ(w.downstream("zzz", "id").errors.at(0).what, "model 'zzz' not found in manifest");
}

TEST(DownstreamWalk, ErrorsOfChildrenAndCycles) {
  Walks w({m("a", {"c"}), m("b", {"a"}), m("c", {"a"}), Model{"n", std::nullopt, {"model.shop.a"}, {}}});
  cl::ColumnLineageError missing{cl::ColumnLineageErrorKind::ColumnNotFound, "column 'q': gone", {}, {}};
  // With c.id reading a.id, this closes the loop the walk has to leave.
  w.put("model.shop.a", {{"id", T::Direct, {{"c", "id", {}}}}});
  // The same error is put on b and c, so taking over b's as well would make three errors instead
  // of two.
  w.put("model.shop.b", {{"k", T::Direct, {{"x", "y", {}}}}}, {missing});
  w.put("model.shop.c", {{"id", T::Direct, {{"a", "id", {}}}}}, {missing});
  auto r = w.downstream("a", "id");
  // b matches nothing, so its column error is not taken over; c's is, once; n is not compiled.
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].what, "column 'q': gone");
  EXPECT_EQ(r.errors[1].kind, cl::ColumnLineageErrorKind::NoCompiledCode);
  // The cycle a -> c -> a ends when (a, id) repeats on the path.
  ASSERT_EQ(r.impacted_columns.size(), 1u);
  // Only c is listed: the start column is not reported as impacted by itself.
  EXPECT_EQ(r.impacted_columns[0].unique_id, "model.shop.c");
}

TEST(DownstreamWalk, ALadderOfFortyDiamondsIsCutWithAWarning) {
  // Each rung doubles the distinct paths: 2^40 of them without the cap.
  std::vector<Model> models{m("r0")};
  // Rung i adds 2^(i-1) paths to each of l and k and 2^i to r, 2^(i+1) records in all. Eleven
  // rungs make 8188 and the twelfth would pass 10000, so forty lie far beyond the cap.
  for (int i = 1; i <= 40; ++i) {
    std::string prev = "r" + std::to_string(i - 1);
    models.push_back(m("l" + std::to_string(i), {prev}));
    models.push_back(m("k" + std::to_string(i), {prev}));
    models.push_back(m("r" + std::to_string(i), {"l" + std::to_string(i), "k" + std::to_string(i)}));
  }
  Walks w(models);
  for (int i = 1; i <= 40; ++i) {
    std::string prev = "r" + std::to_string(i - 1);
    w.put("model.shop.l" + std::to_string(i), {{"x", T::Direct, {{prev, "x", {}}}}});
    w.put("model.shop.k" + std::to_string(i), {{"x", T::Direct, {{prev, "x", {}}}}});
    w.put("model.shop.r" + std::to_string(i),
          {{"x", T::Direct, {{"k" + std::to_string(i), "x", {}}, {"l" + std::to_string(i), "x", {}}}}});
  }
  // The warning is the thing under test, so quiet mode must be off before the walk, whatever ran
  // earlier in this process.
  tovek_core::set_quiet(false);
  ::testing::internal::CaptureStderr();
  auto r = w.downstream("r0", "x");
  // Ends the capture, so it has to follow the walk and come before the checks, whose messages
  // print err.
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.impacted_columns.size(), cl::kMaxImpactPaths);
  // The match stops at the opening bracket, leaving the place of the cut unpinned. The number is
  // written out here while the size check uses the constant, so a new cap means looking at this
  // text too.
  EXPECT_NE(err.find("Warning: column downstream of r0.x was cut after 10000 paths (at "), std::string::npos) << err;
}

}  // namespace
