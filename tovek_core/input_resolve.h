// Turns file paths given as inputs (a changed model's SQL file, a schema YAML file) into the
// names of the graph's nodes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tovek_core/graph/types.h"
#include "tovek_core/project/dbt_project.h"

namespace tovek_core::input {

// The node names the inputs stand for, without duplicates, in order of first appearance.
// Plain names pass through; paths that cannot be matched are skipped (some with a warning).
std::vector<std::string> resolve_stdin_inputs(const std::vector<std::string>& inputs,
                                              const graph::LineageGraph& graph,
                                              const project::ResolvedPaths& paths,
                                              const std::filesystem::path& project_dir,
                                              const std::filesystem::path& base_dir);

}  // namespace tovek_core::input
