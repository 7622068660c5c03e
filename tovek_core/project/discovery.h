// Listing the files of a dbt project that the system reads. Nothing is read from the files; the
// walk never fails: missing directories and unreadable entries contribute nothing.
#pragma once

#include <filesystem>
#include <vector>

#include "tovek_core/project/dbt_project.h"

namespace tovek_core::project {

struct DiscoveredFiles {
  std::vector<std::filesystem::path> model_files;     // model dirs, then analysis dirs
  std::vector<std::filesystem::path> seed_files;      // CSV under seed dirs
  std::vector<std::filesystem::path> snapshot_files;  // SQL under snapshot dirs
  std::vector<std::filesystem::path> test_files;      // SQL under test dirs
  std::vector<std::filesystem::path> yaml_files;      // model, seed, snapshot, test, analysis dirs
  std::vector<std::filesystem::path> macro_files;     // SQL under macro dirs
};

struct DirFiles {
  std::vector<std::filesystem::path> sql_files;
  std::vector<std::filesystem::path> yaml_files;
};

// The SQL and YAML files of one tree, depth first in the file system's listing order. The root is
// followed when it is a symbolic link; links below it are neither followed nor collected. A root
// that is a regular file is classified alone.
DirFiles discover_in_dir(const std::filesystem::path& dir);

DiscoveredFiles discover_files(const ResolvedPaths& paths);

}  // namespace tovek_core::project
