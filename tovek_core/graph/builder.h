// The lineage graph of a dbt project built from its own files ("sql" mode): schema YAML files,
// model, snapshot and test SQL, seeds and macros. No dbt installation is needed; model SQL is
// read through the extraction entry points and the extraction cache.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "tovek_core/error.h"
#include "tovek_core/graph/types.h"
#include "tovek_core/options.h"
#include "tovek_core/project/discovery.h"
#include "tovek_core/project/value.h"

namespace tovek_core::graph::builder {

// Warnings of graph building (printed by the warning rule: nothing when quiet).
inline constexpr std::string_view kMacroReadWarning = "could not read macro file {}: {}";
inline constexpr std::string_view kDuplicateModelWarning = "duplicate model name '{}' in {} and {}";
inline constexpr std::string_view kUnresolvedRefWarning = "unresolved ref '{}' in {}";
inline constexpr std::string_view kUnresolvedSourceWarning = "unresolved source '{}.{}' in {}";
inline constexpr std::string_view kDuplicateMeasureWarning =
    "measure '{}' defined in both semantic_model '{}' and '{}'; linking metrics to '{}'";
inline constexpr std::string_view kUnresolvedMetricFromMetricWarning =
    "unresolved metric ref '{}' from metric '{}'";
inline constexpr std::string_view kUnresolvedMetricInSavedQueryWarning =
    "unresolved metric ref '{}' in saved_query '{}'";

// Builds the whole graph. `cache_dir` overrides where the extraction cache lives; `CacheUse::Off`
// neither reads nor writes it; `CacheUse::Refresh` starts from an empty cache (and rewrites the
// file when anything was extracted). `vars` are the project's vars, seen by every Jinja render.
//
// A schema file that cannot be read or parsed is skipped with a warning. The only error is a
// snapshot, test or model SQL file that cannot be read when its references are needed
// (OrvaneError::FileReadError); the cache is then left unsaved.
Result<LineageGraph> build_graph(const std::filesystem::path& project_dir,
                                 const project::DiscoveredFiles& files,
                                 const std::optional<std::filesystem::path>& cache_dir,
                                 CacheUse cache_use, const project::Value::Mapping& vars);

}  // namespace tovek_core::graph::builder
