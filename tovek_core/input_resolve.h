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
// Plain names pass through; paths that cannot be matched are skipped (some with a warning), and
// so is an input naming an existing file, whatever its extension. A relative path is taken
// against the first of `base_dirs` (input_base_dirs) under which it exists; one that exists
// under none (a deleted file) against the first under which it is a project file.
std::vector<std::string> resolve_stdin_inputs(const std::vector<std::string>& inputs,
                                              const graph::LineageGraph& graph,
                                              const project::ResolvedPaths& paths,
                                              const std::filesystem::path& project_dir,
                                              const std::vector<std::filesystem::path>& base_dirs);

}  // namespace tovek_core::input
