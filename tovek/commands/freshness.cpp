#include "tovek/commands/freshness.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "tovek/commands/loading.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest_cache.h"
#include "tovek_core/manifest/sha256.h"
#include "tovek_core/project/discovery.h"
#include "tovek_core/project/text_file.h"
#include "tovek_core/project/yaml.h"
#include "tovek_core/render/output.h"

namespace tovek::commands {

namespace {

constexpr std::string_view kCannotParseManifest =
    "cannot parse manifest.json for deleted-file check: {}";

using Digests = std::vector<tovek_core::manifest::Sha256Digest>;

// The digests the manifest records of the project's own files, by path relative to the project
// with "/" separators. Nodes of installed packages are left out: their paths are relative to the
// package, and a project file copied from one must not pass for a file the manifest knows.
std::map<std::string, Digests, std::less<>> recorded_digests(
    const tovek_core::manifest::Manifest& m, std::string_view root) {
  std::map<std::string, Digests, std::less<>> out;
  for (const auto& [id, n] : m.nodes)
    if (n.file_sha256 && n.original_file_path && tovek_core::manifest::unique_id_package(id) == root)
      out[tovek_core::manifest::slash_separated(*n.original_file_path)].push_back(*n.file_sha256);
  return out;
}

// dbt records the digest of the file's text with the white space around it stripped; older
// versions recorded that of the bytes as they are. Either shows the content unchanged.
bool has_recorded_digest(std::string_view bytes, const Digests& recorded) {
  constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";
  std::string_view stripped = bytes;
  stripped.remove_prefix(std::min(stripped.find_first_not_of(kWhiteSpace), stripped.size()));
  stripped.remove_suffix(stripped.size() - (stripped.find_last_not_of(kWhiteSpace) + 1));
  const auto whole = tovek_core::manifest::sha256(bytes);
  const auto trimmed =
      stripped.size() == bytes.size() ? whole : tovek_core::manifest::sha256(stripped);
  return std::any_of(recorded.begin(), recorded.end(),
                     [&](const auto& d) { return d == whole || d == trimmed; });
}

}  // namespace

const std::string& root_package(const tovek_core::manifest::Manifest& m,
                                const tovek_core::project::DbtProject& project) {
  const auto& named = m.metadata.project_name;
  return named && !named->empty() ? *named : project.name;
}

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

namespace {

// The folders of the installed packages, found by the name each one's dbt_project.yml gives: a
// package's folder is named after its repository or its `name`, and the two differ at times.
// Read the first time a package is asked for, once per check.
class InstalledPackages {
 public:
  InstalledPackages(const fs::path& project_dir, const tovek_core::project::DbtProject& project)
      : shown_(project.packages_install_path),
        dir_(project_dir / project.packages_install_path) {}

  // The folder holding `package`'s files as the deleted list shows it (the install path as the
  // project file writes it, then the folder); absent when the package is not installed.
  std::optional<fs::path> folder(const std::string& package) {
    if (!scanned_) scan();
    auto by_name = folders_.find(package);
    if (by_name != folders_.end()) return shown_ / by_name->second;
    std::error_code ec;
    if (!package.empty() && fs::is_directory(dir_ / package, ec)) return shown_ / package;
    return std::nullopt;
  }

 private:
  void scan() {
    scanned_ = true;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec))
      if (std::error_code dir_ec; it->is_directory(dir_ec)) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());  // the first folder of a name wins, in any listing
    for (const fs::path& entry : entries) {
      auto text = tovek_core::project::read_text_file(entry / tovek_core::project::kProjectFileName);
      if (!text) continue;
      std::vector<std::string> held;  // a package's own duplicate keys are no concern here
      auto doc = tovek_core::project::parse_yaml_document(*text, "", {}, &held);
      if (!doc) continue;
      const auto* name = doc->is_mapping() ? doc->member("name") : nullptr;
      if (name && name->is_text()) folders_.emplace(name->as_text(), entry.filename());
    }
  }

  fs::path shown_;
  fs::path dir_;
  bool scanned_ = false;
  std::map<std::string, fs::path, std::less<>> folders_;
};

}  // namespace

std::vector<std::string> find_deleted_manifest_files(
    const tovek_core::manifest::Manifest& m, const fs::path& project_dir,
    const tovek_core::project::DbtProject& project) {
  const std::string& root = root_package(m, project);
  InstalledPackages installed(project_dir, project);
  std::set<std::string> out;
  for (const auto& [package, p] : m.collect_package_file_paths()) {
    std::string shown = p;
    if (!package.empty() && package != root) {
      // A package's paths are relative to its own root; not installed, nothing can be told.
      std::optional<fs::path> folder = installed.folder(package);
      if (!folder) continue;
      shown = tovek_core::render::path_text(*folder / p);
    }
    struct stat st {};
    if (::stat((project_dir / shown).c_str(), &st) != 0) out.insert(std::move(shown));
  }
  return {out.begin(), out.end()};
}

bool newer_than(const tovek_core::manifest::FileMeta& f,
                const tovek_core::manifest::FileMeta& m) {
  return f.mtime_secs > m.mtime_secs ||
         (f.mtime_secs == m.mtime_secs && f.mtime_nanos > m.mtime_nanos);
}

std::vector<fs::path> changed_since_manifest(std::vector<fs::path> newer_by_time,
                                             const fs::path& project_dir,
                                             const tovek_core::manifest::Manifest& m,
                                             const tovek_core::project::DbtProject& project) {
  if (newer_by_time.empty()) return newer_by_time;
  const auto recorded = recorded_digests(m, root_package(m, project));
  std::erase_if(newer_by_time, [&](const fs::path& file) {
    auto digests =
        recorded.find(tovek_core::render::path_text(relative_to_project(file, project_dir)));
    if (digests == recorded.end()) return false;
    auto bytes = tovek_core::manifest::read_file_bytes(file);
    return bytes.ok() && has_recorded_digest(*bytes, digests->second);
  });
  return newer_by_time;
}

namespace {

// The project's files newer than the manifest file by modification time; `path` is set to the
// manifest's resolved path. Absent when there is no manifest file to compare with.
std::optional<std::vector<fs::path>> newer_by_time(const fs::path& project_dir,
                                                   const std::optional<fs::path>& manifest_path,
                                                   const tovek_core::project::DbtProject& project,
                                                   fs::path& path) {
  auto resolved = resolve_manifest_path(manifest_path, project_dir);
  if (!resolved.ok()) return std::nullopt;
  path = std::move(*resolved);
  auto manifest_meta = tovek_core::manifest::file_meta(path);
  if (!manifest_meta) return std::nullopt;
  std::vector<fs::path> newer;
  for (fs::path& file : all_discovered_files(project, project_dir)) {
    auto meta = tovek_core::manifest::file_meta(file);
    if (meta && newer_than(*meta, *manifest_meta)) newer.push_back(std::move(file));
  }
  return newer;
}

tovek_core::ManifestFreshness freshness_record(std::vector<fs::path> newer,
                                               const tovek_core::manifest::Manifest& parsed,
                                               const fs::path& project_dir,
                                               const tovek_core::project::DbtProject& project) {
  tovek_core::ManifestFreshness f;
  for (const fs::path& file :
       changed_since_manifest(std::move(newer), project_dir, parsed, project))
    f.stale_files.push_back(tovek_core::render::path_text(relative_to_project(file, project_dir)));
  std::sort(f.stale_files.begin(), f.stale_files.end());
  f.deleted_files = find_deleted_manifest_files(parsed, project_dir, project);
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
  auto newer = newer_by_time(project_dir, manifest_path, project, path);
  if (!newer) return tovek_core::ManifestFreshness{};
  // Only file paths and digests are needed: the compiled SQL of every node is not kept.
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
  return freshness_record(std::move(*newer), **parsed, project_dir, project);
}

tovek_core::ManifestFreshness manifest_freshness(const fs::path& project_dir,
                                                 const fs::path& manifest_path,
                                                 const tovek_core::project::DbtProject& project,
                                                 const tovek_core::manifest::Manifest& parsed) {
  fs::path path;
  auto newer = newer_by_time(project_dir, manifest_path, project, path);
  if (!newer) return {};
  return freshness_record(std::move(*newer), parsed, project_dir, project);
}

}  // namespace tovek::commands
