// Whether manifest.json is behind the project it describes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tovek_core/freshness.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/project/dbt_project.h"

namespace tovek_core::manifest {
struct FileMeta;
}

namespace tovek::commands {

// Absent when the project's files cannot be discovered or the manifest exists but cannot be
// parsed (then with a warning); `found` false when there is no manifest to compare with.
// `parsed` is the manifest's parse when the caller has it already (read with any options: only
// its file paths and file digests are looked at).
std::optional<tovek_core::ManifestFreshness> manifest_freshness(
    const std::filesystem::path& project_dir,
    const std::optional<std::filesystem::path>& manifest_path,
    const tovek_core::project::DbtProject& project,
    const tovek_core::Result<tovek_core::manifest::Manifest>* parsed = nullptr);

// The same for a manifest that the caller keeps parsed in memory (the MCP server, which asks at
// every summary): only the project's files are looked at on disk, beside the manifest file's time.
tovek_core::ManifestFreshness manifest_freshness(const std::filesystem::path& project_dir,
                                                 const std::filesystem::path& manifest_path,
                                                 const tovek_core::project::DbtProject& project,
                                                 const tovek_core::manifest::Manifest& parsed);

// Files the manifest references that no longer exist, sorted, with "/" separators: a manifest
// written on Windows separates with "\\", which names the same file. The root project's files
// are looked for under the project directory and shown as the manifest writes them; an installed
// package's under its folder in the packages install path, and shown with that folder in front
// ("dbt_packages/utils/macros/x.sql"). A package that is not installed has none of its files
// counted: where they would be cannot be told.
std::vector<std::string> find_deleted_manifest_files(const tovek_core::manifest::Manifest& m,
                                                     const std::filesystem::path& project_dir,
                                                     const tovek_core::project::DbtProject& project);

// The package whose files are the project's own: the manifest's project name, else the project
// file's (manifests before dbt wrote the name).
const std::string& root_package(const tovek_core::manifest::Manifest& m,
                                const tovek_core::project::DbtProject& project);

// Whether a file's modification time is strictly later than the manifest's.
bool newer_than(const tovek_core::manifest::FileMeta& file,
                const tovek_core::manifest::FileMeta& manifest);

// Of project files newer than the manifest by modification time, those changed since: all but the
// ones whose content has the sha256 the manifest records for them. A clone or checkout writes
// every file after the manifest without changing any. Files the manifest records no sha256 for
// (schema files, macros, generic tests, large seeds) stay newer. Only these files are read.
std::vector<std::filesystem::path> changed_since_manifest(
    std::vector<std::filesystem::path> newer_by_time, const std::filesystem::path& project_dir,
    const tovek_core::manifest::Manifest& m, const tovek_core::project::DbtProject& project);

// Every file discovery lists, in list order.
std::vector<std::filesystem::path> all_discovered_files(
    const tovek_core::project::DbtProject& project, const std::filesystem::path& project_dir);

// `path` with the project directory stripped from its front (the whole path otherwise).
std::filesystem::path relative_to_project(const std::filesystem::path& path,
                                          const std::filesystem::path& project_dir);

}  // namespace tovek::commands
