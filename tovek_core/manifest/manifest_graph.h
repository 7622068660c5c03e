// The lineage graph built from a parsed manifest.json.
#pragma once

#include "tovek_core/graph/types.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::manifest {

// One node per entry of the six maps, one edge per dependency that names a known node (by its
// manifest id or its normalized id); unknown dependencies are skipped silently.
Result<graph::LineageGraph> build_graph_from_parsed_manifest(const Manifest& m);

// The same graph straight from the manifest's bytes, without keeping the parsed manifest: each
// record becomes its node as soon as it is read. Errors are load_manifest_from_bytes's.
Result<graph::LineageGraph> build_graph_from_manifest_bytes(std::string_view bytes,
                                                            const std::filesystem::path& path);

}  // namespace tovek_core::manifest
