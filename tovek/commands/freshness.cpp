#include "tovek/commands/freshness.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "tovek/commands/loading.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest_cache.h"
#include "tovek_core/project/discovery.h"
#include "tovek_core/render/output.h"

namespace tovek::commands {

namespace {

constexpr std::string_view kCannotParseManifest =
    "cannot parse manifest.json for deleted-file check: {}";

bool newer(const tovek_core::manifest::FileMeta& f, const tovek_core::manifest::FileMeta& m) {
  return f.mtime_secs > m.mtime_secs ||
         (f.mtime_secs == m.mtime_secs && f.mtime_nanos > m.mtime_nanos);
}

}  // namespace

std::vector<fs::path> all_discovered_files(const tovek_core::project::DbtProject& project,
                                           const fs::path& project_dir) {
  auto files = tovek_core::project::discover_files(project.resolve_paths(project_dir));
  std::vector<fs::path> all;
  for (const auto* list : {&files.model_files, &files.seed_files, &files.snapshot_files,
                           &files.test_files, &files.yaml_files, &files.macro_files})
    all.insert(all.end(), list->begin(), list->end());
  return all;
}

fs::path relative_to_project(const fs::path& path, const fs::path& project_dir) {
  auto p = path.begin();
  for (auto d = project_dir.begin(); d != project_dir.end(); ++d, ++p) {
    if (d->empty() && std::next(d) == project_dir.end()) break;
    if (p == path.end() || *p != *d) return path;
  }
  fs::path rel;
  for (; p != path.end(); ++p) rel /= *p;
  return rel;
}

std::vector<std::string> find_deleted_manifest_files(const tovek_core::manifest::Manifest& m,
                                                     const fs::path& project_dir) {
  std::vector<std::string> out;
  for (const std::string& p : m.collect_file_paths()) {
    struct stat st {};
    if (::stat((project_dir / p).c_str(), &st) != 0) out.push_back(p);
  }
  return out;  // already ascending: the set is ordered
}

namespace {

// The stale files of the project, against the manifest file's own time; `path` is set to the
// manifest's resolved path. Absent when there is no manifest file to compare with.
std::optional<tovek_core::ManifestFreshness> stale_part(
    const fs::path& project_dir, const std::optional<fs::path>& manifest_path,
    const tovek_core::project::DbtProject& project, fs::path& path) {
  auto resolved = resolve_manifest_path(manifest_path, project_dir);
  if (!resolved.ok()) return std::nullopt;
  path = std::move(*resolved);
  auto manifest_meta = tovek_core::manifest::file_meta(path);
  if (!manifest_meta) return std::nullopt;
  tovek_core::ManifestFreshness f;
  for (const fs::path& file : all_discovered_files(project, project_dir)) {
    auto meta = tovek_core::manifest::file_meta(file);
    if (!meta || !newer(*meta, *manifest_meta)) continue;
    f.stale_files.push_back(tovek_core::render::path_text(relative_to_project(file, project_dir)));
  }
  std::sort(f.stale_files.begin(), f.stale_files.end());
  return f;
}

tovek_core::ManifestFreshness with_deleted_files(tovek_core::ManifestFreshness f,
                                                 const tovek_core::manifest::Manifest& parsed,
                                                 const fs::path& project_dir) {
  f.deleted_files = find_deleted_manifest_files(parsed, project_dir);
  f.found = true;
  f.stale_file_count = f.stale_files.size();
  f.deleted_file_count = f.deleted_files.size();
  f.is_stale = f.stale_file_count != 0 || f.deleted_file_count != 0;
  return f;
}

}  // namespace

std::optional<tovek_core::ManifestFreshness> manifest_freshness(
    const fs::path& project_dir, const std::optional<fs::path>& manifest_path,
    const tovek_core::project::DbtProject& project,
    const tovek_core::Result<tovek_core::manifest::Manifest>* parsed) {
  fs::path path;
  auto f = stale_part(project_dir, manifest_path, project, path);
  if (!f) return tovek_core::ManifestFreshness{};
  // Only file paths are needed: the compiled SQL of every node is not kept.
  tovek_core::Result<tovek_core::manifest::Manifest> own = base::err(tovek_core::Failure());
  if (!parsed) {
    own = tovek_core::manifest::load_manifest(
        path, tovek_core::manifest::ManifestReadOptions{.graph_fields_only = true});
    parsed = &own;
  }
  if (!parsed->ok()) {
    tovek_core::warn(fmt::format(fmt::runtime(kCannotParseManifest), parsed->error().message));
    return std::nullopt;
  }
  return with_deleted_files(std::move(*f), **parsed, project_dir);
}

tovek_core::ManifestFreshness manifest_freshness(const fs::path& project_dir,
                                                 const fs::path& manifest_path,
                                                 const tovek_core::project::DbtProject& project,
                                                 const tovek_core::manifest::Manifest& parsed) {
  fs::path path;
  auto f = stale_part(project_dir, manifest_path, project, path);
  if (!f) return {};
  return with_deleted_files(std::move(*f), parsed, project_dir);
}

}  // namespace tovek::commands
