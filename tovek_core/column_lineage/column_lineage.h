// Column lineage of dbt models from the compiled SQL in manifest.json: where each output column
// of a model comes from (one model, or followed across upstream models) and which downstream
// columns depend on a column. Nothing here fails as a whole: problems become ColumnLineageError
// records inside the results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/dialects/dialect_type.h"
#include "tovek_core/column_lineage/cache.h"
#include "tovek_core/column_lineage/types.h"

namespace tovek_core::manifest {
struct Manifest;
struct ManifestNode;
}  // namespace tovek_core::manifest

namespace tovek_core::column_lineage {

using quilm_sql::dialects::DialectType;

// The lineage of one model's output columns inside its own SQL. `model_name` is a unique id or
// a model name; the cache is asked and filled under that text.
ModelColumnLineage compute_column_lineage_with_manifest_path(
    const manifest::Manifest& manifest, std::string_view model_name, DialectType dialect,
    const std::optional<std::filesystem::path>& manifest_path, ColumnLineageCache& cache);

// The same, with every source that names an upstream model followed into that model, so each
// source names its furthest origin and the models it flowed through.
ModelColumnLineage compute_cross_model_column_lineage_with_manifest_path(
    const manifest::Manifest& manifest, std::string_view model_name, DialectType dialect,
    const std::optional<std::filesystem::path>& manifest_path, ColumnLineageCache& cache);

// Works out on the worker pool, ahead of the calls above for these models, the single-model
// lineage of the models they reach upstream that the cache cannot give. Changes no result and
// no cache entry: each is used only when a call asks for it.
void precompute_column_lineage(const manifest::Manifest& manifest,
                               const std::vector<std::string>& models, DialectType dialect,
                               const std::optional<std::filesystem::path>& manifest_path,
                               ColumnLineageCache& cache);

// The cross-model lineage of each of `models`, in their order: what the call above gives for
// each of them in turn with the one cache, worked out for the whole project at once on the
// worker pool. `manifest_file_fingerprint`, of the bytes the manifest was read from, keys the
// answers kept beside the cache in place of the fingerprint of the manifest's records.
std::vector<ModelColumnLineage> compute_project_column_lineage(
    const manifest::Manifest& manifest, const std::vector<std::string>& models,
    DialectType dialect, const std::optional<std::filesystem::path>& manifest_path,
    ColumnLineageCache& cache,
    std::optional<std::uint64_t> manifest_file_fingerprint = std::nullopt);

// A model by exact unique id, else the models whose id ends with "." + name (the smallest id
// when several, with a warning).
const manifest::ManifestNode* find_model_by_name(const manifest::Manifest& manifest,
                                                 std::string_view name);

// The hash of the model's declared columns, compiled SQL and dependencies, recursively upstream:
// a cached result is reused only while it is unchanged.
std::uint64_t walk_with_visited_set(const manifest::Manifest& manifest,
                                    const manifest::ManifestNode& node);

// "{db}.{schema}.{identifier}", "{schema}.{identifier}" or the identifier alone; an empty
// database or schema counts as none.
std::string qualified_relation_name(const std::optional<std::string>& database,
                                    const std::optional<std::string>& schema,
                                    std::string_view identifier);

// Whether two column names are one column as the dialect folds unquoted names.
bool same_column_name(std::string_view a, std::string_view b, DialectType dialect);

// The output columns among `columns` that a column name typed by the user means: the column of
// exactly that name when there is one, else every column whose name folds to the same name in
// the dialect (on Snowflake `APP_ID` finds `app_id`), as the names of YAML and SQL are compared.
std::vector<std::string> columns_named(const std::vector<std::string>& columns,
                                       std::string_view given, DialectType dialect);

// The error of a column the user asked for that the model's output does not have.
inline constexpr std::string_view kColumnNotInOutput = "column '{}': not found in model output";
ColumnLineageError column_not_in_output(std::string_view column);

// ---- downstream impact

struct ImpactedColumn {
  std::string unique_id;
  std::string model;
  std::string column;
  TransformationType transformation = TransformationType::Direct;
  std::vector<LineageHop> model_path;  // first downstream hop first; the last is this column
  friend bool operator==(const ImpactedColumn&, const ImpactedColumn&) = default;
  friend auto operator<=>(const ImpactedColumn&, const ImpactedColumn&) = default;
};

struct ColumnImpactResult {
  std::string model;
  std::string column;
  std::vector<ImpactedColumn> impacted_columns;
  std::vector<ColumnLineageError> errors;
  // The model each of `errors` belongs to, in the same order: a downstream model's record was
  // met on that model's lineage, not on `model`'s.
  std::vector<std::string> error_models;
};

// The paths kept per analysed column; a diamond-dense project would otherwise need exponential
// time and memory. Past it the walk stops and the result says so in a warning.
inline constexpr std::size_t kMaxImpactPaths = 10000;

ColumnImpactResult compute_column_impact_with_manifest_path(
    const manifest::Manifest& manifest, std::string_view model_name, std::string_view column,
    DialectType dialect, const std::optional<std::filesystem::path>& manifest_path,
    ColumnLineageCache& cache);

void write_json(json::Writer& w, const ImpactedColumn& c);
void write_json(json::Writer& w, const ColumnImpactResult& r);

}  // namespace tovek_core::column_lineage
