// column upstream over every model of the shared corpus, its answers judged against dbt's
// catalog.json (written by `dbt docs generate` from the warehouse: which relation has which
// columns). Every origin (table, column) of every traced column is judged once:
// - right: its table is a relation of the project (a model, seed, snapshot or source, by name,
//   alias, identifier or [database.]schema.identifier, quotes removed and case folded) and, where
//   the catalog lists that relation, its column is one of the catalog's columns or a pseudo-column
//   the warehouse gives every row of such a relation (Snowflake's METADATA$FILENAME of an external
//   table), which no catalog lists;
// - wrong: a table named by a bare word that is no relation of the project (a CTE the trace
//   stopped at, a misnamed table), or a column the catalog does not list;
// - not judged: literals (no table), qualified names outside the project, file paths.
// Recall: of the columns the catalog lists for each model with compiled SQL, the share that gets
// an answer reaching past the project's models (at least one source, none of them a model). A
// model is never a final source: an upstream model that cannot answer for a column makes that
// column an error, not an answer naming the model.
// Also: no model with compiled SQL, of a manifest of any schema version, is reported as having
// none; and the error records of the run, a model's own by kind and those that only echo an
// upstream model's, are printed per manifest beside their counts before, each total under its cap.
// An echoed record names an upstream column that is incomplete in that model's own answer, and is
// given once per column and upstream column.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "corpus_upstream.h"
#include "manifest_builder.h"
#include "json/reader.h"

namespace fs = std::filesystem;

namespace {

constexpr double kOverallThreshold = 0.99;
constexpr double kManifestThreshold = 0.97;
constexpr std::size_t kMinJudgedForManifest = 100;
// Recall over every manifest with a catalog may not fall back under this.
constexpr double kOverallRecallFloor = 0.80;

// The recall of each manifest before column lineage learnt the shapes of the enlarged corpus
// (paths after a subscript, set-returning and table functions in FROM, lateral subqueries,
// ClickHouse forms), printed beside today's. The empty name is the whole corpus.
std::string recall_before(const std::string& manifest) {
  static const std::map<std::string, std::pair<int, int>> kBefore = {
      {"fivetran_hubspot_postgres_v12", {1674, 1674}},
      {"fivetran_jira_bigquery_v8", {460, 480}},
      {"fivetran_shopify_postgres_v12", {2158, 2208}},
      {"fivetran_stripe_bigquery_v12", {1340, 1590}},
      {"fivetran_zendesk_bigquery_v12", {1006, 1012}},
      {"flipside_ethereum_snowflake_v4", {839, 863}},
      {"nba_monte_carlo_duckdb_v12", {373, 474}},
      {"openlineage_spark_thrift_v4", {20, 20}},
      {"tuva_redshift_v3", {175, 175}},
      {"absayi_dew_subscription_analytics_snowflake_v12", {247, 247}},
      {"andreabozzo_mini_lakehouse_didattico_duckdb_v11", {104, 104}},
      {"brooklyn_data_dbt_artifacts_snowflake_v5", {296, 296}},
      {"cagov_caldata_ddrc_pipelines_snowflake_v12", {148, 148}},
      {"calogica_dbt_expectations_postgres_v7", {45, 45}},
      {"chrisadan_leap_duckdb_v12", {54, 54}},
      {"coderxio_sagerx_postgres_v12", {757, 791}},
      {"countingwhatcounts_wmcsrp_2_postgres_v12", {3314, 3316}},
      {"cpaanalytics_dbt_sage_intacct_postgres_v11", {580, 580}},
      {"dhruvalpatel_dhruval_capstone_project_bigquery_v12", {126, 126}},
      {"edwinweber_dbt_duckdb_demo_public_duckdb_v12", {761, 1595}},
      {"fivetran_dbt_fivetran_log_redshift_v4", {143, 147}},
      {"fivetran_dbt_xero_redshift_v12", {301, 315}},
      {"flipsidecrypto_solana_models_snowflake_v6", {896, 967}},
      {"flipsidecrypto_thorchain_models_snowflake_v6", {1550, 1551}},
      {"green_hive_dbt_hive_postgres_v12", {56, 56}},
      {"incubateur_ademe_quefairedemesobjets_postgres_v12", {1141, 1354}},
      {"jaldamiz_nycbs_containerized_duckdb_v12", {234, 242}},
      {"jcnok_crm_system_postgres_v12", {46, 52}},
      {"k12_analytics_engineering_dbt_bigquery_v4", {746, 1114}},
      {"matts52_dbt_ml_inline_preprocessing_duckdb_v12", {77, 77}},
      {"metricsdao_terra_dbt_snowflake_v7", {374, 890}},
      {"mp321_sf_data_warehouse_duckdb_v12", {315, 315}},
      {"msshawnp_cinderhaven_data_platform_postgres_v12", {672, 672}},
      {"nelson_lefebvre_alberta_energy_bi_duckdb_v12", {81, 81}},
      {"sahilbhange_snowflake_dbt_stack_snowflake_v12", {216, 216}},
      {"sebastian_saverino_letterboxd_elt_pipeline_postgres_v12", {61, 61}},
      {"snowplow_dbt_snowplow_web_bigquery_v1", {973, 1330}},
      {"", {22359, 25238}},
  };
  auto found = kBefore.find(manifest);
  if (found == kBefore.end()) return "";
  char text[64];
  std::snprintf(text, sizeof text, " (before %d/%d)", found->second.first, found->second.second);
  return text;
}

// The error records of a run over every model with compiled SQL (not empty) are of two kinds. A
// model's own records say what its SQL leaves unanswered. An echoed record only passes on that a
// column read from an upstream model is incomplete there or has no lineage there; it names that
// model and column, and the upstream model has its own record for them (or does not list them).
// Own records are counted by kind and capped at their total before: a fault that turns an answer
// into a record must be paid for by a fix elsewhere. Echoed records follow the upstream ones
// model after model, so they have a cap of their own. The counts before were measured while a
// column read from an upstream column answered in part was still taken for complete. A manifest
// not listed had none; the empty name is the whole corpus.
using ErrorCounts = std::map<std::string, std::size_t>;  // kind -> records
struct ErrorRecords {
  ErrorCounts own;
  std::size_t echoed = 0;
};
const ErrorRecords& errors_before(const std::string& manifest) {
  static const std::map<std::string, ErrorRecords> kBefore = {
      {"databricks_dbt_factory_databricks_v12", {{{"column_not_found", 61}}, 160}},
      {"fivetran_hubspot_postgres_v12", {{{"column_not_found", 5}}, 0}},
      {"fivetran_shopify_postgres_v12", {{{"column_not_found", 4}}, 1}},
      {"fivetran_stripe_bigquery_v12",
       {{{"column_inference_failed", 2}, {"column_not_found", 4}}, 0}},
      {"fivetran_zendesk_bigquery_v12", {{{"column_not_found", 10}}, 3}},
      {"flipside_ethereum_snowflake_v4",
       {{{"column_inference_failed", 3}, {"column_not_found", 3}}, 2}},
      {"gnosischain_clickhouse_v12", {{{"column_not_found", 456}, {"parse_failure", 1}}, 0}},
      {"nba_monte_carlo_duckdb_v12",
       {{{"column_inference_failed", 4}, {"column_not_found", 1}}, 169}},
      {"openlineage_duckdb_v12", {{{"column_not_found", 2}}, 0}},
      {"openlineage_postgres_jaffle_run_v12", {{{"column_not_found", 1}}, 0}},
      {"openlineage_snowflake_jaffle_run_v12",
       {{{"column_not_found", 1}, {"parse_failure", 1}}, 0}},
      {"openlineage_snowflake_large_v12", {{{"column_not_found", 1}}, 0}},
      {"openlineage_snowflake_v2", {{{"column_not_found", 1}}, 0}},
      {"openlineage_spark_thrift_v4", {{{"column_not_found", 1}}, 0}},
      {"schema_v10_jaffle_shop", {{{"column_not_found", 5}}, 0}},
      {"schema_v2_jaffle_shop", {{{"column_not_found", 4}}, 0}},
      {"schema_v3_jaffle_shop", {{{"column_not_found", 4}}, 0}},
      {"schema_v5_jaffle_shop", {{{"column_not_found", 4}}, 0}},
      {"schema_v6_jaffle_shop", {{{"column_not_found", 1}}, 0}},
      {"schema_v7_jaffle_shop", {{{"column_not_found", 1}}, 0}},
      {"schema_v8_jaffle_shop", {{{"column_not_found", 1}}, 0}},
      {"schema_v8_jaffle_shop_at_1_4_3", {{{"column_not_found", 1}}, 0}},
      {"schema_v9_jaffle_shop_at_1_5rc1", {{{"column_not_found", 2}}, 0}},
      {"coderxio_sagerx_postgres_v12",
       {{{"column_inference_failed", 3}, {"column_not_found", 9}}, 0}},
      {"cpaanalytics_dbt_sage_intacct_postgres_v11", {{{"column_not_found", 1}}, 0}},
      {"dhruvalpatel_dhruval_capstone_project_bigquery_v12", {{{"column_not_found", 2}}, 1}},
      {"edwinweber_dbt_duckdb_demo_public_duckdb_v12",
       {{{"column_inference_failed", 1}, {"column_not_found", 80}}, 484}},
      {"fivetran_dbt_fivetran_log_redshift_v4", {{{"column_not_found", 2}}, 0}},
      {"flipsidecrypto_solana_models_snowflake_v6", {{}, 1}},
      {"flipsidecrypto_thorchain_models_snowflake_v6", {{{"column_not_found", 2}}, 0}},
      {"incubateur_ademe_quefairedemesobjets_postgres_v12",
       {{{"column_inference_failed", 15}, {"column_not_found", 20}}, 9}},
      {"jcnok_crm_system_postgres_v12", {{{"column_inference_failed", 1}}, 0}},
      {"k12_analytics_engineering_dbt_bigquery_v4",
       {{{"column_not_found", 17}, {"parse_failure", 1}}, 2}},
      {"metricsdao_terra_dbt_snowflake_v7",
       {{{"column_inference_failed", 37}, {"column_not_found", 9}}, 0}},
      {"snowplow_dbt_snowplow_web_bigquery_v1", {{{"column_inference_failed", 4}}, 0}},
      {"",
       {{{"column_inference_failed", 70}, {"column_not_found", 716}, {"parse_failure", 3}}, 832}},
  };
  static const ErrorRecords kNone;
  auto found = kBefore.find(manifest);
  return found == kBefore.end() ? kNone : found->second;
}
// The echoed records over the whole corpus once a column read from an upstream column answered in
// part is answered in part, with its record, in every model that reads it (1,118 when that landed),
// held at what the fixes made since leave, so that none of them comes undone unnoticed.
constexpr std::size_t kEchoedRecordsCap = 489;
// The corpus's own records (789 before), held likewise at what the fixes since leave.
constexpr std::size_t kOwnRecordsCap = 720;

// The text of an echoed record, as column lineage writes it:
// "column 'c': upstream model 'm' has no lineage for column 'u'".
constexpr std::string_view kRecordColumnStart = "column '";
constexpr std::string_view kEchoedUpstreamModel = "': upstream model '";
constexpr std::string_view kEchoedUpstreamColumn = "' has no lineage for column '";

struct Echo {
  std::string column, upstream_model, upstream_column;
};

// The echo a record of `model` is, if it is one. A model that reads only its own relation is
// told so with the same text, naming itself: that is a record of its own.
std::optional<Echo> echo_of(std::string_view what, std::string_view model) {
  if (what.substr(0, kRecordColumnStart.size()) != kRecordColumnStart) return std::nullopt;
  std::size_t m = what.find(kEchoedUpstreamModel);
  if (m == std::string_view::npos) return std::nullopt;
  std::size_t c = what.find(kEchoedUpstreamColumn, m + kEchoedUpstreamModel.size());
  if (c == std::string_view::npos || what.back() != '\'') return std::nullopt;
  Echo e;
  e.column = what.substr(kRecordColumnStart.size(), m - kRecordColumnStart.size());
  e.upstream_model = what.substr(m + kEchoedUpstreamModel.size(),
                                 c - m - kEchoedUpstreamModel.size());
  std::size_t u = c + kEchoedUpstreamColumn.size();
  e.upstream_column = what.substr(u, what.size() - 1 - u);
  if (e.upstream_model == model) return std::nullopt;
  return e;
}

std::size_t total(const ErrorCounts& c) {
  std::size_t n = 0;
  for (const auto& [kind, count] : c) n += count;
  return n;
}

std::string error_counts_text(const ErrorCounts& c) {
  std::string out = std::to_string(total(c));
  std::string kinds;
  for (const auto& [kind, count] : c)
    kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
  return kinds.empty() ? out : out + " (" + kinds + ")";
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

// What makes an echoed record wrong, empty when nothing does: the upstream model's answer lists
// the column with no record of its own for it, so it is complete there.
std::string complete_upstream_column(const std::map<std::string, const json::Value*>& by_model,
                                     const Echo& echo) {
  auto upstream = by_model.find(echo.upstream_model);
  if (upstream == by_model.end()) return "";
  const std::string column = fold(echo.upstream_column);
  bool listed = false;
  for (const auto& col : upstream->second->find("columns")->as_array())
    if (fold(col.find("column")->as_string()) == column) listed = true;
  if (!listed) return "";
  if (const json::Value* errors = upstream->second->find("errors"))
    for (const auto& e : errors->as_array()) {
      std::string_view what = e.find("what")->as_string();
      if (what.substr(0, kRecordColumnStart.size()) != kRecordColumnStart) continue;
      std::size_t end = what.find("': ", kRecordColumnStart.size());
      if (end != std::string_view::npos &&
          fold(what.substr(kRecordColumnStart.size(), end - kRecordColumnStart.size())) == column)
        return "";
    }
  return "the upstream model answers the column with no record for it";
}

struct Relation {
  bool is_model = false;
  const std::set<std::string>* catalog_columns = nullptr;  // null: the catalog does not list it
};

struct Project {
  std::multimap<std::string, Relation> relations;  // folded name -> relation
  std::map<std::string, std::set<std::string>> catalog;  // unique id -> folded column names
  std::vector<std::string> compiled_models;               // unique ids of models with SQL
  std::set<std::string> empty_sql;  // names of models whose compiled SQL is empty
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
          (string_member(n, "compiled_code") || string_member(n, "compiled_sql"))) {
        p.compiled_models.push_back(id);
        const std::string* sql = string_member(n, "compiled_code");
        if (!sql) sql = string_member(n, "compiled_sql");
        if (sql->empty()) p.empty_sql.insert(*string_member(n, "name"));
      }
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
  std::size_t catalog_columns = 0, answered = 0;
  std::vector<std::string> wrong_samples;
  std::vector<std::string> model_final;  // answers naming a model of the project as a final source
};

// True when every relation of the project that `table` names is a model.
bool names_a_model(const Project& p, const std::string& table) {
  auto [lo, hi] = p.relations.equal_range(fold(table));
  if (lo == hi) return false;
  for (auto it = lo; it != hi; ++it)
    if (!it->second.is_model) return false;
  return true;
}

void judge_recall(const Project& p, const json::Value& manifest, const json::Value& records,
                  Figures& f) {
  std::map<std::string, const json::Value*> by_model;
  for (const auto& rec : records.as_array()) by_model[rec.find("model")->as_string()] = &rec;
  const json::Value* nodes = manifest.find("nodes");
  for (const auto& id : p.compiled_models) {
    auto listed = p.catalog.find(id);
    if (listed == p.catalog.end()) continue;
    const std::string* name = string_member(*nodes->find(id), "name");
    auto rec = name ? by_model.find(*name) : by_model.end();
    std::map<std::string, const json::Value*> answers;
    if (rec != by_model.end())
      for (const auto& col : rec->second->find("columns")->as_array())
        answers[fold(col.find("column")->as_string())] = &col;
    for (const auto& column : listed->second) {
      ++f.catalog_columns;
      auto a = answers.find(column);
      if (a == answers.end()) continue;
      const auto& sources = a->second->find("sources")->as_array();
      bool past_models = !sources.empty();
      for (const auto& src : sources) {
        const std::string& table = src.find("table")->as_string();
        if (table.empty() || !names_a_model(p, table)) continue;
        past_models = false;
        f.model_final.push_back(*name + "." + column + " <- " + table + "." +
                                src.find("column")->as_string());
      }
      if (past_models) ++f.answered;
    }
  }
}

// Snowflake's pseudo-columns of the rows of staged files, external tables and streams: real
// columns of the relation that the catalog never lists.
bool pseudo_column(const std::string& folded) {
  static const std::set<std::string> kPseudo = {
      "metadata$filename",          "metadata$file_row_number",
      "metadata$file_content_key",  "metadata$file_last_modified",
      "metadata$start_scan_time",   "metadata$action",
      "metadata$isupdate",          "metadata$row_id"};
  return kPseudo.count(folded) != 0;
}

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
          if (it->second.catalog_columns->count(fold(column)) || pseudo_column(fold(column)))
            has_column = true;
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

  std::size_t right = 0, judged = 0, catalog_columns = 0, answered = 0;
  ErrorRecords all_errors;
  for (const auto& m : manifests) {
    const std::string name = m.filename().string();
    auto manifest = json::parse(cl_test::read_file(m / "manifest.json"));
    ASSERT_TRUE(manifest.ok()) << name;
    std::optional<json::Value> catalog;
    if (fs::exists(m / "catalog.json")) {
      auto c = json::parse(cl_test::read_file(m / "catalog.json"));
      ASSERT_TRUE(c.ok()) << name;
      catalog = std::move(*c);
    }
    Project p = load_project(*manifest, catalog ? &*catalog : nullptr);
    if (p.compiled_models.empty()) continue;
    const cl_test::UpstreamRun& run = cl_test::upstream_of_models(m / "manifest.json",
                                                                  p.compiled_models);
    ASSERT_TRUE(run.failure.empty()) << name << ": " << run.failure;
    const json::Value* records = &run.records;
    // Every model that has compiled SQL, under either key, is read with it.
    ErrorRecords errors_now;
    std::map<std::string, const json::Value*> by_model;
    for (const auto& rec : records->as_array()) by_model[rec.find("model")->as_string()] = &rec;
    std::set<std::array<std::string, 4>> echoes;
    std::vector<std::string> echo_faults;
    for (const auto& rec : records->as_array()) {
      const json::Value* errors = rec.find("errors");
      if (!errors) continue;
      const std::string& model = rec.find("model")->as_string();
      // The counts before were taken over the models with SQL that is not empty.
      bool counted = !p.empty_sql.count(model);
      for (const auto& e : errors->as_array()) {
        const std::string& kind = e.find("kind")->as_string();
        const std::string& what = e.find("what")->as_string();
        EXPECT_NE(kind, "no_compiled_code") << name << ": " << what;
        std::optional<Echo> echo = echo_of(what, model);
        if (!echo) {
          if (counted) ++errors_now.own[kind];
          continue;
        }
        if (counted) ++errors_now.echoed;
        if (!echoes
                 .insert({model, fold(echo->column), echo->upstream_model,
                          fold(echo->upstream_column)})
                 .second)
          echo_faults.push_back(model + ": " + what + " (given again)");
        if (std::string fault = complete_upstream_column(by_model, *echo); !fault.empty())
          echo_faults.push_back(model + ": " + what + " (" + fault + ")");
      }
    }
    std::string faults;
    for (std::size_t i = 0; i < echo_faults.size() && i < 20; ++i) faults += "\n  " + echo_faults[i];
    EXPECT_TRUE(echo_faults.empty())
        << name << ": " << echo_faults.size() << " echoed records are wrong" << faults;
    for (const auto& [kind, count] : errors_now.own) all_errors.own[kind] += count;
    all_errors.echoed += errors_now.echoed;
    std::printf("[errors] %s: own %s (before %s); echoed %zu (before %zu)\n", name.c_str(),
                error_counts_text(errors_now.own).c_str(),
                error_counts_text(errors_before(name).own).c_str(), errors_now.echoed,
                errors_before(name).echoed);
    if (!catalog) continue;

    Figures f;
    judge(p, *records, f);
    judge_recall(p, *manifest, *records, f);
    right += f.right;
    judged += f.judged;
    catalog_columns += f.catalog_columns;
    answered += f.answered;
    std::printf("[catalog] %s: right %zu/%zu (%.4f); columns traced to a raw table, source or seed "
                "%zu/%zu (%.4f); catalog columns answered %zu/%zu (%.4f)%s\n",
                name.c_str(), f.right, f.judged, share(f.right, f.judged), f.columns_at_origin,
                f.columns_with_tables, share(f.columns_at_origin, f.columns_with_tables),
                f.answered, f.catalog_columns, share(f.answered, f.catalog_columns),
                recall_before(name).c_str());
    if (verbose)
      for (const auto& w : f.wrong_samples) std::printf("  wrong: %s\n", w.c_str());
    if (f.judged >= kMinJudgedForManifest) {
      EXPECT_GE(share(f.right, f.judged), kManifestThreshold) << name;
    }
    std::string model_final;
    for (std::size_t i = 0; i < f.model_final.size() && i < 20; ++i)
      model_final += "\n  " + f.model_final[i];
    EXPECT_TRUE(f.model_final.empty())
        << name << ": " << f.model_final.size() << " answers name a model as a final source"
        << model_final;
  }
  std::printf("[catalog] all: right %zu/%zu (%.4f); catalog columns answered %zu/%zu (%.4f)%s\n",
              right, judged, share(right, judged), answered, catalog_columns,
              share(answered, catalog_columns), recall_before("").c_str());
  std::printf("[errors] all: own %s (before %s); echoed %zu (before %zu)\n",
              error_counts_text(all_errors.own).c_str(),
              error_counts_text(errors_before("").own).c_str(), all_errors.echoed,
              errors_before("").echoed);
  EXPECT_LE(total(all_errors.own), kOwnRecordsCap) << "own error records of a run over every model";
  EXPECT_LE(all_errors.echoed, kEchoedRecordsCap)
      << "echoed error records of a run over every model";
  EXPECT_GE(share(right, judged), kOverallThreshold);
  EXPECT_GE(share(answered, catalog_columns), kOverallRecallFloor);
}

}  // namespace
