// column upstream over every model of the shared corpus, its answers judged against dbt's
// catalog.json (written by `dbt docs generate` from the warehouse: which relation has which
// columns). Every origin (table, column) of every traced column is judged once:
// - right: its table is a relation of the project (a model, seed, snapshot or source, by name,
//   alias, identifier or [database.]schema.identifier, quotes removed and case folded) and, where
//   the catalog lists that relation, its column is one of the catalog's columns;
// - wrong: a table named by a bare word that is no relation of the project (a CTE the trace
//   stopped at, a misnamed table), or a column the catalog does not list;
// - not judged: literals (no table), qualified names outside the project, file paths.
// Also: no model with compiled SQL, of a manifest of any schema version, is reported as having
// none.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "../cli/run_tovek.h"
#include "manifest_builder.h"
#include "json/reader.h"

namespace fs = std::filesystem;
using cli_test::RunOptions;
using cli_test::RunResult;
using cli_test::run_tovek;

namespace {

constexpr double kOverallThreshold = 0.99;
constexpr double kManifestThreshold = 0.97;
constexpr std::size_t kMinJudgedForManifest = 100;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Relation and column names as the judge compares them: quotes and backticks removed, lower case.
// The corpus's dialects (PostgreSQL, BigQuery, Snowflake, Redshift, DuckDB, Spark) all treat the
// unquoted names of these projects case-insensitively.
std::string fold(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '`' || c == '[' || c == ']') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

struct Relation {
  bool is_model = false;
  const std::set<std::string>* catalog_columns = nullptr;  // null: the catalog does not list it
};

struct Project {
  std::multimap<std::string, Relation> relations;  // folded name -> relation
  std::map<std::string, std::set<std::string>> catalog;  // unique id -> folded column names
  std::vector<std::string> compiled_models;               // unique ids of models with SQL
};

void add_names(Project& p, const Relation& r, const std::string* database, const std::string* schema,
               const std::vector<const std::string*>& identifiers) {
  std::set<std::string> keys;
  for (const std::string* id : identifiers) {
    if (!id || id->empty()) continue;
    keys.insert(fold(*id));
    if (schema) {
      keys.insert(fold(*schema + "." + *id));
      if (database) keys.insert(fold(*database + "." + *schema + "." + *id));
    }
  }
  for (const auto& k : keys) p.relations.emplace(k, r);
}

Project load_project(const json::Value& manifest, const json::Value* catalog) {
  Project p;
  if (catalog) {
    for (const char* section : {"nodes", "sources"}) {
      const json::Value* entries = catalog->find(section);
      if (!entries || !entries->is_object()) continue;
      for (const auto& [id, entry] : entries->as_object()) {
        std::set<std::string>& cols = p.catalog[id];
        if (const json::Value* c = entry.find("columns"); c && c->is_object())
          for (const auto& [name, col] : c->as_object()) cols.insert(fold(name));
      }
    }
  }
  auto catalog_of = [&](const std::string& id) -> const std::set<std::string>* {
    auto found = p.catalog.find(id);
    return found == p.catalog.end() ? nullptr : &found->second;
  };
  if (const json::Value* nodes = manifest.find("nodes"); nodes && nodes->is_object()) {
    for (const auto& [id, n] : nodes->as_object()) {
      const std::string* type = string_member(n, "resource_type");
      if (!type || (*type != "model" && *type != "seed" && *type != "snapshot")) continue;
      Relation r{*type == "model", catalog_of(id)};
      add_names(p, r, string_member(n, "database"), string_member(n, "schema"),
                {string_member(n, "name"), string_member(n, "alias")});
      // A Python model's compiled code is Python, not SQL.
      const std::string* language = string_member(n, "language");
      if (*type == "model" && !(language && *language == "python") &&
          (string_member(n, "compiled_code") || string_member(n, "compiled_sql")))
        p.compiled_models.push_back(id);
    }
  }
  if (const json::Value* sources = manifest.find("sources"); sources && sources->is_object()) {
    for (const auto& [id, s] : sources->as_object()) {
      Relation r{false, catalog_of(id)};
      add_names(p, r, string_member(s, "database"), string_member(s, "schema"),
                {string_member(s, "name"), string_member(s, "identifier")});
    }
  }
  return p;
}

struct Figures {
  std::size_t right = 0, judged = 0;
  std::size_t columns_with_tables = 0, columns_at_origin = 0;
  std::vector<std::string> wrong_samples;
};

void judge(const Project& p, const json::Value& records, Figures& f) {
  for (const auto& rec : records.as_array()) {
    const std::string& model = rec.find("model")->as_string();
    for (const auto& col : rec.find("columns")->as_array()) {
      bool any_table = false, at_model = false;
      // Each origin of a column counts once, however many paths reach it: a deep project would
      // otherwise weigh by its path counts.
      std::set<std::pair<std::string, std::string>> origins;
      for (const auto& src : col.find("sources")->as_array()) {
        const std::string& table = src.find("table")->as_string();
        const std::string& column = src.find("column")->as_string();
        if (table.empty() || table.find('/') != std::string::npos) continue;
        if (!origins.emplace(table, column).second) continue;
        any_table = true;
        auto [lo, hi] = p.relations.equal_range(fold(table));
        if (lo == hi) {
          if (table.find('.') != std::string::npos) continue;  // outside the project
          ++f.judged;
          if (f.wrong_samples.size() < 400)
            f.wrong_samples.push_back(model + "." + col.find("column")->as_string() + " <- " +
                                      table + "." + column + " (no relation)");
          continue;
        }
        ++f.judged;
        bool listed = false, has_column = false;
        for (auto it = lo; it != hi; ++it) {
          if (it->second.is_model) at_model = true;
          if (!it->second.catalog_columns) continue;
          listed = true;
          if (it->second.catalog_columns->count(fold(column))) has_column = true;
        }
        if (!listed || has_column) {
          ++f.right;
        } else if (f.wrong_samples.size() < 400) {
          f.wrong_samples.push_back(model + "." + col.find("column")->as_string() + " <- " +
                                    table + "." + column + " (not in the catalog)");
        }
      }
      if (!any_table) continue;
      ++f.columns_with_tables;
      if (!at_model) ++f.columns_at_origin;
    }
  }
}

double share(std::size_t a, std::size_t b) { return b == 0 ? 1.0 : static_cast<double>(a) / b; }

TEST(ColumnCatalogCorpus, EveryModelsUpstreamAgreesWithTheCatalog) {
  std::vector<fs::path> manifests = cl_test::corpus_manifest_dirs();
  if (manifests.empty()) GTEST_SKIP() << "corpus not found under " << TOVEK_CORPUS_DIR;
  const bool verbose = std::getenv("TOVEK_CATALOG_VERBOSE") != nullptr;

  std::size_t right = 0, judged = 0;
  for (const auto& m : manifests) {
    const std::string name = m.filename().string();
    auto manifest = json::parse(read_file(m / "manifest.json"));
    ASSERT_TRUE(manifest.ok()) << name;
    std::optional<json::Value> catalog;
    if (fs::exists(m / "catalog.json")) {
      auto c = json::parse(read_file(m / "catalog.json"));
      ASSERT_TRUE(c.ok()) << name;
      catalog = std::move(*c);
    }
    Project p = load_project(*manifest, catalog ? &*catalog : nullptr);
    if (p.compiled_models.empty()) continue;
    std::string names;
    for (const auto& id : p.compiled_models) names += id + "\n";
    RunOptions o;
    o.args = {"column", "upstream", "--manifest-path", (m / "manifest.json").string(), "--no-cache",
              "-q"};
    o.stdin_text = names;
    RunResult r = run_tovek(o);
    ASSERT_TRUE(r.code == 0 || r.code == 1) << name << " exit " << r.code << "\n" << r.err;
    auto records = json::parse(r.out);
    ASSERT_TRUE(records.ok()) << name;
    // Every model that has compiled SQL, under either key, is read with it.
    for (const auto& rec : records->as_array()) {
      const json::Value* errors = rec.find("errors");
      if (!errors) continue;
      for (const auto& e : errors->as_array()) {
        EXPECT_NE(e.find("kind")->as_string(), "no_compiled_code")
            << name << ": " << e.find("what")->as_string();
      }
    }
    if (!catalog) continue;

    Figures f;
    judge(p, *records, f);
    right += f.right;
    judged += f.judged;
    std::printf("[catalog] %s: right %zu/%zu (%.4f); columns traced to a raw table, source or seed "
                "%zu/%zu (%.4f)\n",
                name.c_str(), f.right, f.judged, share(f.right, f.judged), f.columns_at_origin,
                f.columns_with_tables, share(f.columns_at_origin, f.columns_with_tables));
    if (verbose)
      for (const auto& w : f.wrong_samples) std::printf("  wrong: %s\n", w.c_str());
    if (f.judged >= kMinJudgedForManifest) {
      EXPECT_GE(share(f.right, f.judged), kManifestThreshold) << name;
    }
  }
  std::printf("[catalog] all: right %zu/%zu (%.4f)\n", right, judged, share(right, judged));
  EXPECT_GE(share(right, judged), kOverallThreshold);
}

}  // namespace
