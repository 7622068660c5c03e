// column upstream over every model of every corpus manifest: no column is answered with an empty
// source list. A column that `column upstream` lists was traced, and a traced column names where
// its value comes from: at least one source, or a literal (a source whose table is empty) for a
// value computed from constants alone; a column that cannot be traced is an error record, never
// an entry without sources. (That every final source is a relation the statement reads, and no
// alias of a FROM item, is ColumnFinalSourcesCorpus's.)
//
// The test prints the columns with an empty list by the shape of the SQL that gives them, with
// samples (TOVEK_SHOW_FAILURES=1 lists them all). Shapes known to give one today are listed in
// kKnownShapes, each with the fault it stands for: a column is taken for one of them when the
// model's SQL, or that of a model upstream of it that has such columns too, holds the shape. A
// known shape that is no longer seen is printed, never failed on, so that mending its fault does
// not break the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../sql_analysis/equivalence_rewrites.h"
#include "corpus_upstream.h"
#include "json/reader.h"
#include "manifest_builder.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "tovek_core/manifest/manifest.h"

namespace answer_shape {

namespace fs = std::filesystem;
namespace qe = quilm_sql::expressions;
namespace mf = tovek_core::manifest;
using quilm_sql::dialects::DialectType;

// ---- Shapes of SQL --------------------------------------------------------------------------

bool holds_a_column(const qe::Expression& e) {
  quilm_sql::walk::DfsIter it(e);
  while (const qe::Expression* n = it.next())
    if (n->is(qe::Kind::Column)) return true;
  return false;
}

// A FROM item whose rows come from constants alone: a table function, UNNEST or array of
// arguments holding no column (a spine of dates, `unnest(array[1, 2, 3])`, ClickHouse's `array
// join ['7d', '30d'] as lbl`).
bool from_item_of_constants(const qe::Expression& statement, DialectType) {
  for (const qe::Expression* item : equivalence::from_items(statement))
    if (!item->is(qe::Kind::Table) && !item->is(qe::Kind::Subquery) && !holds_a_column(*item))
      return true;
  return false;
}

// ---- Known shapes ---------------------------------------------------------------------------

struct KnownShape {
  const char* name;
  bool (*holds)(const qe::Expression& statement, DialectType dialect);
  const char* fault;
};

const KnownShape kKnownShapes[] = {
    {"a FROM item of constant arguments", from_item_of_constants,
     "the columns of a table function, UNNEST or ARRAY JOIN whose arguments hold no column (a "
     "spine) are answered with no source instead of the literal, and so is every column computed "
     "from them"},
};

// ---- The run --------------------------------------------------------------------------------

struct Model {
  const mf::ManifestNode* node = nullptr;
  std::optional<qe::Expression> statement;  // nothing: the SQL does not parse
  bool has_empty = false;                   // some column of it is answered with no source
};

struct Empty {
  std::string manifest;
  std::string column;  // "<model>.<column>"
  const KnownShape* known = nullptr;
  std::string where;  // the model whose SQL holds the known shape
};

// The known shape that stands for an empty answer of `model`: held by its own SQL, or else by
// the SQL of a model upstream of it (through depends_on) that has empty answers too.
std::pair<const KnownShape*, std::string> known_shape(
    const std::string& model, std::map<std::string, Model>& models, DialectType dialect) {
  std::vector<std::string> stack{model};
  std::set<std::string> seen{model};
  while (!stack.empty()) {
    std::string name = stack.back();
    stack.pop_back();
    auto m = models.find(name);
    if (m == models.end()) continue;
    if (name == model || m->second.has_empty) {
      if (m->second.statement)
        for (const KnownShape& k : kKnownShapes)
          if (k.holds(*m->second.statement, dialect)) return {&k, name};
    }
    for (const std::string& id : m->second.node->depends_on.nodes) {
      std::size_t dot = id.rfind('.');
      std::string upstream = dot == std::string::npos ? id : id.substr(dot + 1);
      if (id.starts_with("model.") && seen.insert(upstream).second) stack.push_back(upstream);
    }
  }
  return {nullptr, ""};
}

TEST(ColumnAnswerShapeCorpus, NoColumnIsAnsweredWithAnEmptySourceList) {
  std::vector<fs::path> manifests = cl_test::corpus_manifest_dirs();
  if (manifests.empty()) GTEST_SKIP() << "corpus not found under " << TOVEK_CORPUS_DIR;

  std::size_t columns = 0, model_count = 0;
  std::vector<Empty> empties;
  for (const fs::path& dir : manifests) {
    const std::string name = dir.filename().string();
    auto manifest = mf::load_manifest(dir / "manifest.json");
    ASSERT_TRUE(manifest.ok()) << name;
    DialectType dialect = DialectType::Generic;
    if (manifest->metadata.adapter_type)
      dialect = quilm_sql::dialects::dialect_from_name(*manifest->metadata.adapter_type)
                    .value_or(DialectType::Generic);
    std::vector<std::string> ids;
    std::map<std::string, Model> models;  // by name, as the records name them
    for (const auto& [id, n] : manifest->nodes) {
      if (n.resource_type != "model" || !n.compiled_code || (n.language && *n.language == "python"))
        continue;
      ids.push_back(id);
      models[n.name].node = &n;
    }
    if (ids.empty()) continue;
    model_count += ids.size();
    const cl_test::UpstreamRun& run = cl_test::upstream_of_models(dir / "manifest.json", ids);
    ASSERT_TRUE(run.failure.empty()) << name << ": " << run.failure;

    std::vector<std::pair<std::string, std::string>> found;  // (model, column)
    for (const json::Value& rec : run.records.as_array()) {
      const std::string& model = rec.find("model")->as_string();
      for (const json::Value& col : rec.find("columns")->as_array()) {
        ++columns;
        if (col.find("sources")->size() != 0) continue;
        found.emplace_back(model, col.find("column")->as_string());
        if (auto m = models.find(model); m != models.end()) m->second.has_empty = true;
      }
    }
    for (auto& [model_name, m] : models) {
      if (!m.has_empty) continue;
      if (auto tree = quilm_sql::parse_one(*m.node->compiled_code, dialect))
        m.statement = std::move(*tree);
    }
    for (const auto& [model, column] : found) {
      auto [known, where] = known_shape(model, models, dialect);
      empties.push_back({name, model + "." + column, known, where});
    }
  }

  const bool all = std::getenv("TOVEK_SHOW_FAILURES") != nullptr;
  std::map<const KnownShape*, std::vector<const Empty*>> by_shape;
  for (const Empty& e : empties) by_shape[e.known].push_back(&e);
  std::printf("[empty sources] %zu models, %zu columns answered, %zu with an empty source list "
              "(%zu of a known shape)\n",
              model_count, columns, empties.size(),
              empties.size() - (by_shape.count(nullptr) ? by_shape[nullptr].size() : 0));
  for (const auto& [shape, list] : by_shape) {
    std::printf("  %5zu  %s\n", list.size(), shape ? shape->name : "of no known shape");
    std::size_t shown = 0;
    for (const Empty* e : list)
      if (all || shown++ < 12)
        std::printf("      %s: %s%s\n", e->manifest.c_str(), e->column.c_str(),
                    e->where.empty() || e->column.starts_with(e->where + ".")
                        ? ""
                        : (" (the shape is in " + e->where + ")").c_str());
  }
  for (const KnownShape& k : kKnownShapes)
    if (!by_shape.count(&k))
      std::printf("known shape no longer seen: %s (%s)\n", k.name, k.fault);
  std::size_t reported = 0, unexplained = 0;
  for (const Empty& e : empties) {
    if (e.known) continue;
    ++unexplained;
    if (reported++ < 20)
      ADD_FAILURE() << e.manifest << ": " << e.column << " is answered with no source";
  }
  EXPECT_EQ(unexplained, 0u) << "columns answered with an empty source list";
}

// The shapes themselves, on the forms the dialects write.
TEST(ColumnAnswerShapeCorpus, TheKnownShapesAreTheFromItemsOfConstants) {
  constexpr DialectType BQ = DialectType::BigQuery, TR = DialectType::Trino,
                        CH = DialectType::ClickHouse, PG = DialectType::PostgreSQL,
                        SF = DialectType::Snowflake, SP = DialectType::Spark;
  struct Case {
    DialectType dialect;
    const char* sql;
    bool of_constants;
  };
  const Case cases[] = {
      {BQ, "select d from unnest(generate_date_array(date '2021-01-01', date '2021-12-31')) as d",
       true},
      {TR, "select d from unnest(sequence(date '2020-01-01', date '2020-01-31', interval '1' day)) "
           "as t(d)",
       true},
      {TR, "select x from unnest(array[1, 2, 3]) as t(x)", true},
      {CH, "select lbl, v from base array join ['7d', '30d'] as lbl, [a, b] as v", true},
      {PG, "select g from generate_series(1, 10) g", true},
      {SF, "select seq4() as n from table(generator(rowcount => 5))", true},
      {SP, "select x from db.t lateral view explode(array(1, 2)) e as x", true},
      {PG, "with s as (select 1 as x) select x from s", false},
      {BQ, "select d from db.t, unnest(t.days) as d", false},
      {CH, "select v from base array join [a, b] as v", false},
      {SF, "select f.value from db.t, lateral flatten(input => t.items) f", false},
      {PG, "select e from db.t cross join lateral jsonb_array_elements(t.body) as e", false},
      {PG, "select a from db.t join (select 1 as a) q on true", false},
  };
  for (const Case& c : cases) {
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << c.sql;
    EXPECT_EQ(from_item_of_constants(*tree, c.dialect), c.of_constants) << c.sql;
  }
}

}  // namespace answer_shape
