// The lineage graph from a manifest.json through the manifest graph cache: served from the cache
// when the manifest is unchanged, otherwise read, parsed, built and stored.
#pragma once

#include <filesystem>
#include <optional>

#include "tovek_core/error.h"
#include "tovek_core/graph/types.h"
#include "tovek_core/options.h"

namespace tovek_core::manifest {

using tovek_core::CacheUse;

// Warns (and goes on without writing the cache) when the manifest changed while it was read or
// cannot be fingerprinted. The independent steps overlap on a second thread: the manifest's
// fingerprint with the loading of the cache file, hashing the bytes with parsing them, and the
// check that the file did not change with building the graph.
Result<graph::LineageGraph> load_manifest_graph(
    const std::filesystem::path& manifest_path, const std::filesystem::path& project_dir,
    const std::optional<std::filesystem::path>& cache_dir, CacheUse use);

}  // namespace tovek_core::manifest
