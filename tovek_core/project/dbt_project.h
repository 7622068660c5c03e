// The project file, dbt_project.yml: the project's name, its six directory lists (with dbt's
// defaults) and its vars. Other keys of the file are ignored.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "tovek_core/error.h"
#include "tovek_core/project/value.h"
#include "tovek_core/project/yaml.h"

namespace tovek_core::project {

inline constexpr std::string_view kProjectFileName = "dbt_project.yml";
inline constexpr std::string_view kFailedToParse = "Failed to parse {}";
// Where `dbt deps` installs the project's packages when the file does not say.
inline constexpr std::string_view kDefaultPackagesInstallPath = "dbt_packages";
// Where dbt writes its artifacts (manifest.json among them) when the file does not say.
inline constexpr std::string_view kDefaultTargetPath = "target";

std::vector<std::string> default_model_paths();
std::vector<std::string> default_seed_paths();
std::vector<std::string> default_snapshot_paths();
std::vector<std::string> default_test_paths();
std::vector<std::string> default_macro_paths();
std::vector<std::string> default_analysis_paths();

// The six directory lists as absolute paths, one entry per configured entry, duplicates kept.
struct ResolvedPaths {
  std::vector<std::filesystem::path> model_paths;
  std::vector<std::filesystem::path> seed_paths;
  std::vector<std::filesystem::path> snapshot_paths;
  std::vector<std::filesystem::path> test_paths;
  std::vector<std::filesystem::path> macro_paths;
  std::vector<std::filesystem::path> analysis_paths;

  // What resolve_paths gives for a project file that names none of the lists.
  static ResolvedPaths default_for(const std::filesystem::path& project_dir);
};

struct DbtProject {
  std::string name;                          // "name", required
  std::vector<std::string> model_paths;      // "model-paths"
  std::vector<std::string> seed_paths;       // "seed-paths"
  std::vector<std::string> snapshot_paths;   // "snapshot-paths"
  std::vector<std::string> test_paths;       // "test-paths"
  std::vector<std::string> macro_paths;      // "macro-paths"
  std::vector<std::string> analysis_paths;   // "analysis-paths"
  Value::Mapping vars;                       // "vars", any YAML values
  // "packages-install-path": a text, else the default. Only the freshness check reads it, to find
  // the files of installed packages; a value of another kind is left to dbt to refuse.
  std::string packages_install_path = std::string(kDefaultPackagesInstallPath);

  // Reads project_dir/dbt_project.yml. Fails with ProjectNotFound when the file's metadata cannot
  // be read, FileReadError when it cannot be read as UTF-8 text, and "Failed to parse {}" (with the
  // YAML or record error as cause) otherwise.
  static base::Result<DbtProject, Failure> load(const std::filesystem::path& project_dir);

  // Each entry joined with project_dir and made canonical leniently (missing tails kept).
  ResolvedPaths resolve_paths(const std::filesystem::path& project_dir) const;
};

// The "target-path" of project_dir/dbt_project.yml (relative to project_dir, as dbt takes it), or
// the default when the file is missing,
// cannot be read or parsed, or does not set it as a text. Prints nothing: the commands that need
// the project's other settings load the file themselves and report its faults there.
std::string read_target_path(const std::filesystem::path& project_dir);

// Reads a DbtProject from an already parsed document (exposed for callers holding the value).
base::Result<DbtProject, YamlError> dbt_project_from_value(const Value& value);

}  // namespace tovek_core::project
