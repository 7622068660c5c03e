// Over every model of every manifest of the shared corpus: the sources that column lineage gives
// each column of a model within its own SQL (before they are followed into upstream models) are
// the leaves of the engine's own trace of that compiled SQL, with the schema column lineage builds
// for the model. The model level's star handling and
// the engine's star expansion read one rule; a model-level answer the engine does not give, or a
// column the engine traces that the model level refuses, is a disagreement.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/column_lineage/lineage_schema.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest.h"
#include "manifest_builder.h"

namespace fs = std::filesystem;
namespace cl = tovek_core::column_lineage;
namespace lineage = quilm_sql::lineage;
using quilm_sql::dialects::DialectType;
using cl_test::Model;
using cl_test::Source;

namespace {

using Origins = std::set<std::pair<std::string, std::string>>;

// A leaf of the engine's tree as a (table, column) pair: the column is the name's column part,
// the table the leaf's source name, else the name's qualifier. Leaves of kind virtual (a value made
// inside the query, such as an UNNEST element) name no column of any table.
void engine_leaves(const lineage::LineageNode& node, Origins& out) {
  if (!node.downstream.empty()) {
    for (const auto& child : node.downstream) engine_leaves(child, out);
    return;
  }
  if (node.source_kind == lineage::SourceKind::Virtual) return;
  lineage::NodeNameParts parts = lineage::node_name_parts(node);
  std::string table = !node.source_name.empty() || !parts.table ? node.source_name : *parts.table;
  out.emplace(std::move(table), std::move(parts.column));
}

// What the engine answers for one column with the schema column lineage builds: the stars over
// CTEs expanded over the relations whose columns are completely known, and traced with the
// schema. A column-resolution error is the answer when the schema proves the column missing or
// finds it ambiguous; any other failure, and a column the YAML lists do not name, is traced
// again without the schema.
std::optional<Origins> engine_trace(const quilm_sql::expressions::Expression& statement,
                                    const quilm_sql::analysis::MappingSchema* schema,
                                    const quilm_sql::analysis::MappingSchema* expansion,
                                    bool proves_missing, const std::string& column,
                                    DialectType dialect) {
  quilm_sql::expressions::Expression tree = statement;
  std::optional<base::Result<lineage::LineageNode, quilm_sql::Error>> traced;
  if (schema) {
    lineage::expand_cte_stars(tree, expansion, dialect);
    traced.emplace(lineage::lineage_with_schema(column, tree, *schema, dialect, false));
    if (!traced->ok()) {
      const quilm_sql::Error& e = traced->error();
      const auto* r = e.get_if<quilm_sql::Error::ColumnResolution>();
      bool settled = r && (proves_missing || r->reason == quilm_sql::ColumnResolutionReason::Ambiguous);
      if (!settled) traced.emplace(lineage::lineage(column, tree, dialect, false));
    } else if (const auto& gap = (*traced)->incomplete;
               gap && !proves_missing &&
               gap->reason != quilm_sql::ColumnResolutionReason::Ambiguous) {
      // A set-operation branch the schema left unanswered: the trace without it is taken when
      // it answers every branch.
      auto without = lineage::lineage(column, tree, dialect, false);
      if (without.ok() && !without->incomplete) traced.emplace(std::move(without));
    }
  } else {
    traced.emplace(lineage::lineage(column, tree, dialect, false));
  }
  if (!traced->ok()) return std::nullopt;
  Origins out;
  engine_leaves(**traced, out);
  return out;
}

std::string text(const Origins& o) {
  std::string s;
  for (const auto& [t, c] : o) s += (s.empty() ? "" : ", ") + (t.empty() ? "" : t + ".") + c;
  return "[" + s + "]";
}

// A model-level source with no table is a value the query makes itself (a literal, a constant
// CTE column, a table function's column); the engine names the CTE, derived table or function
// alias where that value is made. Such a source agrees with an engine leaf of the same column.
bool agree(const Origins& model_level, const Origins& engine) {
  if (model_level == engine) return true;
  std::multiset<std::string> made_here, engine_rest;
  for (const auto& o : model_level)
    if (!engine.count(o)) {
      if (!o.first.empty()) return false;
      made_here.insert(o.second);
    }
  for (const auto& o : engine)
    if (!model_level.count(o)) engine_rest.insert(o.second);
  return made_here == engine_rest;
}

// Warnings off for one test, as they were after it.
struct Quiet {
  bool was = tovek_core::is_quiet();
  Quiet() { tovek_core::set_quiet(true); }
  ~Quiet() { tovek_core::set_quiet(was); }
};

struct Comparison {
  std::size_t columns = 0;
  std::vector<std::string> disagreements;
};

// Every model of the manifest that has compiled SQL, each of its columns compared.
Comparison compare_models(const tovek_core::manifest::Manifest& manifest, DialectType dialect) {
  Comparison out;
  auto cache = cl::ColumnLineageCache::disabled();
  cl::CommandMemo memo(manifest, dialect);
  for (const auto& [id, node] : manifest.nodes) {
    if (node.resource_type != "model" || !node.compiled_code) continue;
    cl::ModelColumnLineage own =
        cl::compute_column_lineage_with_manifest_path(manifest, id, dialect, std::nullopt, cache);
    auto parsed = quilm_sql::parse_one(*node.compiled_code, dialect);
    if (!parsed.ok()) continue;
    // The statement as column lineage reads it: the CTEs that inline ephemeral models read as
    // those models' relations.
    cl::inline_ephemeral_models(*parsed, manifest, node);
    auto schema = cl::build_lineage_schema(manifest, node, dialect, &memo);
    auto expansion = cl::build_star_expansion_schema(manifest, node, memo);
    bool proves_missing = cl::upstream_columns_complete(manifest, node, memo);
    for (const auto& entry : own.columns) {
      Origins model_level;
      for (const auto& s : entry.sources) model_level.emplace(s.table, s.column);
      auto engine = engine_trace(*parsed, schema.get(), expansion.get(), proves_missing, entry.column, dialect);
      ++out.columns;
      if (engine && agree(model_level, *engine)) continue;
      out.disagreements.push_back(node.name + "." + entry.column + ": model level " +
                                  text(model_level) + ", engine " +
                                  (engine ? text(*engine) : std::string("fails")));
    }
    // A column the model level could not trace, which the engine traces. A column answered in
    // part (a set-operation branch that could not answer) has its answer compared above.
    std::set<std::string> answered;
    for (const auto& entry : own.columns) answered.insert(entry.column);
    for (const auto& e : own.errors) {
      if (e.kind != cl::ColumnLineageErrorKind::ColumnNotFound) continue;
      std::size_t open = e.what.find('\''), close = e.what.find('\'', open + 1);
      if (open == std::string::npos || close == std::string::npos) continue;
      std::string column = e.what.substr(open + 1, close - open - 1);
      if (answered.count(column)) continue;
      auto engine = engine_trace(*parsed, schema.get(), expansion.get(), proves_missing, column, dialect);
      ++out.columns;
      if (!engine) continue;
      out.disagreements.push_back(node.name + "." + column + ": model level \"" + e.what +
                                  "\", engine " + text(*engine));
    }
  }
  return out;
}

TEST(ColumnEngineAgreement, OwnSqlSourcesAreTheEnginesLeaves) {
  std::vector<fs::path> manifests = cl_test::corpus_manifest_dirs();
  if (manifests.empty()) GTEST_SKIP() << "corpus not found under " << TOVEK_CORPUS_DIR;
  Quiet quiet;

  std::size_t compared = 0, disagreements = 0;
  for (const auto& path : manifests) {
    const std::string name = path.filename().string();
    auto loaded = tovek_core::manifest::load_manifest(path / "manifest.json");
    ASSERT_TRUE(loaded.ok()) << name;
    DialectType dialect = DialectType::Generic;
    if (loaded->metadata.adapter_type)
      if (auto d = quilm_sql::dialects::dialect_from_name(*loaded->metadata.adapter_type)) dialect = *d;
    Comparison c = compare_models(*loaded, dialect);
    compared += c.columns;
    disagreements += c.disagreements.size();
    std::printf("[agreement] %s: %zu of %zu columns disagree\n", name.c_str(), c.disagreements.size(),
                c.columns);
    for (std::size_t i = 0; i < c.disagreements.size() && i < 20; ++i)
      std::printf("  %s\n", c.disagreements[i].c_str());
  }
  std::printf("[agreement] all: %zu of %zu columns disagree\n", disagreements, compared);
  EXPECT_EQ(disagreements, 0u);
}

// Star shapes where the model level once refused columns the engine traced.
struct StarShape {
  const char* name;
  std::vector<Model> models;
  std::vector<Source> sources;
  DialectType dialect;
};

// How GoogleTest shows a case in its lists and messages.
void PrintTo(const StarShape& c, std::ostream* os) { *os << c.name; }

class StarShapes : public ::testing::TestWithParam<StarShape> {};

TEST_P(StarShapes, ModelLevelAndEngineAgree) {
  Quiet quiet;
  const StarShape& c = GetParam();
  auto manifest = cl_test::parse_manifest(cl_test::manifest_json(c.models, c.sources));
  Comparison r = compare_models(manifest, c.dialect);
  EXPECT_GT(r.columns, 0u);
  std::string all;
  for (const auto& d : r.disagreements) all += d + "\n";
  EXPECT_TRUE(r.disagreements.empty()) << all;
}

const Source kRaw{"raw", "t", {"id", "g"}, std::nullopt, std::string("raw")};

const StarShape kShapes[] = {
    {"union_of_cte_stars_in_a_derived_table",
     {Model{"m",
            "with a as (select e from db.s.t1), b as (select e from db.s.t2) "
            "select p.e as x from (select * from a union all select * from b) p",
            {}, {}}},
     {},
     DialectType::PostgreSQL},
    // A CTE with a WITH of its own, whose inner CTE is named like a column of the star beside it.
    {"cte_with_its_own_with_over_an_upper_case_model",
     {Model{"stations", "select station_id, city from raw.stations", {"source.shop.raw.stations"},
            {"STATION_ID", "CITY"}},
      Model{"m",
            "with station_data as (select * from stations), "
            "enriched as (with city as (select city_id, city_name from raw.cities) "
            "select st.*, c.city_name from station_data as st inner join city as c on st.city = c.city_id) "
            "select u.station_id, u.city, u.city_name from (select * from enriched union all select * from enriched) u",
            {"model.shop.stations", "source.shop.raw.cities"}, {}}},
     {Source{"raw", "stations", {"station_id", "city"}, std::nullopt, std::string("raw")},
      Source{"raw", "cities", {"city_id", "city_name"}, std::nullopt, std::string("raw")}},
     DialectType::Snowflake},
    {"star_over_a_derived_table_of_a_cte",
     {Model{"m", "with c as (select id, g from raw.t) select * from (select * from c) q", {kRaw.id()}, {}}},
     {kRaw},
     DialectType::DuckDB},
    {"derived_star_over_a_model_with_known_columns",
     {Model{"up", "select id, g from raw.t", {kRaw.id()}, {}},
      Model{"m", "select q.id from (select * from up) q", {"model.shop.up"}, {}}},
     {kRaw},
     DialectType::DuckDB},
    // The model's WITH stands inside a derived table: the stars over its CTEs are spelled out
    // all the same, and the star around it reads them.
    {"stars_over_ctes_of_a_with_inside_a_derived_table",
     {Model{"up", "select id, g from raw.t", {kRaw.id()}, {}},
      Model{"m",
            "select * from (with a as (select id from up), b as (select * from a union all "
            "select g from raw.t) select * from b) as q",
            {"model.shop.up", kRaw.id()}, {}}},
     {kRaw},
     DialectType::BigQuery},
    {"star_over_a_cte_known_in_part",
     {Model{"m",
            "with j as (select s.*, 1 as x from raw.mystery s), b as (select * from j) "
            "select x from b",
            {}, {}}},
     {},
     DialectType::PostgreSQL},
    {"two_unaliased_derived_tables",
     {Model{"m", "select id, k from (select id from raw.t), (select g as k from raw.t)",
            {kRaw.id()}, {}}},
     {kRaw},
     DialectType::DuckDB},
};

INSTANTIATE_TEST_SUITE_P(Cases, StarShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
