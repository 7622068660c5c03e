#include <fmt/format.h>

#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/internal.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::column_lineage {

namespace {

constexpr std::string_view kModelNotFound = "model '{}' not found in manifest";
constexpr std::string_view kModelNotFoundHint =
    "Run `tovek check-manifest` to verify the manifest is up to date, then `tovek list --source manifest` "
    "to see available models (pass the same --project-dir/--manifest-path if you specified them)";
constexpr std::string_view kNoCompiledCode = "model '{}' has no compiled_code";
constexpr std::string_view kNoCompiledCodeWhy = "compiled SQL is required for column lineage analysis";
constexpr std::string_view kNoCompiledCodeHint =
    "Run `dbt compile` first; use `tovek check-manifest` to verify the manifest is up to date";

ModelColumnLineage failed_model(std::string model, ColumnLineageError error, std::uint64_t total = 0) {
  ModelColumnLineage out;
  out.model = std::move(model);
  out.total_columns = total;
  out.errors.push_back(std::move(error));
  return out;
}

}  // namespace

ModelColumnLineage model_not_found_result(std::string_view model_name) {
  return failed_model(std::string(model_name),
                      {ColumnLineageErrorKind::ModelNotFound, fmt::format(kModelNotFound, model_name),
                       std::nullopt, std::string(kModelNotFoundHint)});
}

ModelColumnLineage compute_column_lineage_with_manifest_path(const manifest::Manifest& manifest,
                                                             std::string_view model_name, DialectType dialect,
                                                             const std::optional<std::filesystem::path>& manifest_path,
                                                             ColumnLineageCache& cache) {
  const manifest::ManifestNode* node = find_model_by_name(manifest, model_name);
  if (!node) return model_not_found_result(model_name);
  if (!node->compiled_code)
    return failed_model(node->name, {ColumnLineageErrorKind::NoCompiledCode, fmt::format(kNoCompiledCode, node->name),
                                     std::string(kNoCompiledCodeWhy), std::string(kNoCompiledCodeHint)});
  std::uint64_t hash = walk_with_visited_set(manifest, *node);
  if (const ModelColumnLineage* hit = cache.get(model_name, *node->compiled_code, dialect, manifest_path, hash))
    return *hit;
  ModelColumnLineage out;
  out.model = node->name;
  return out;
}

}  // namespace tovek_core::column_lineage

namespace tovek_core::column_lineage {

std::optional<std::pair<std::vector<ColumnSource>, TransformationType>> trace_upstream_column(
    const manifest::Manifest&, std::string_view, std::string_view, DialectType) {
  return std::nullopt;
}

}  // namespace tovek_core::column_lineage
