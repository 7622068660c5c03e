/*
 * Compares a project's discovered files with its manifest.json and reports whether the manifest is
 * stale. Modification data gives a first, cheap selection of files, and the loaded manifest then
 * decides through changed_since_manifest which of those count. Files that cannot be read are stale
 * as well, and files the manifest refers to but that are not found are listed separately. The
 * result goes out as JSON or text, and a stale manifest ends the process with status 1.
 */
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "json/writer.h"
#include "tovek/commands/freshness.h"
#include "tovek/commands/graph_commands.h"
#include "tovek/commands/loading.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/manifest/manifest_cache.h"
#include "tovek_core/render/output.h"

namespace tovek::commands {

namespace {

constexpr std::string_view kCannotReadManifest = "cannot read manifest.json at {}: {}";
constexpr std::string_view kCannotReadMetadata = "cannot read metadata for {}: {}";

// Component by component, each compared by its bytes.
bool path_less(const fs::path& a, const fs::path& b) {
  // Comparing whole strings would put "a-b.sql" before "a/b.sql", since '-' sorts below '/'. By
  // component, "a" comes before "a-b.sql", so a directory's files stay together.
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

// With 1 stale and 2 deleted this gives "1 file newer, 2 deleted". A zero count leaves its part
// out, so two zeros give an empty string; the caller asks only when the manifest is stale.
std::string plural_reasons(std::size_t stale, std::size_t deleted) {
  std::string reasons;
  if (stale) reasons = fmt::format("{} file{} newer", stale, stale == 1 ? "" : "s");
  if (deleted) {
    if (!reasons.empty()) reasons += ", ";
    reasons += fmt::format("{} deleted", deleted);
  }
  return reasons;
}

}  // namespace

Result<void> run_check_manifest(cli::CheckManifestArgs a) {
  using tovek_core::display_path;
  tovek_core::set_quiet(a.quiet);
  // Reading only a manifest, the command has no `--source sql` to offer in its hints.
  tovek_core::set_sql_source_offered(false);
  auto project_dir = canonical_project_dir(a.project_dir);
  if (!project_dir.ok()) return base::propagate(std::move(project_dir));
  auto path = resolve_manifest_path(a.manifest_path, *project_dir);
  if (!path.ok()) return base::propagate(std::move(path));
  auto manifest_meta = tovek_core::manifest::file_meta(*path);
  if (!manifest_meta)
    return base::err(Failure(fmt::format(fmt::runtime(kCannotReadManifest), display_path(*path),
                                         tovek_core::extract::os_error_text(errno))));
  auto project = tovek_core::project::DbtProject::load(*project_dir);
  if (!project.ok()) return base::propagate(std::move(project));

  // `stale` holds project-relative paths ready for the report, while `newer` holds paths as
  // discovered, candidates until the manifest has been loaded.
  std::vector<fs::path> stale, newer;
  for (fs::path& file : all_discovered_files(*project, *project_dir)) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
      tovek_core::warn(fmt::format(fmt::runtime(kCannotReadMetadata), display_path(file),
                                   tovek_core::extract::os_error_text(errno)));
      // A file whose state is unknown counts against the manifest: one failed stat is enough for
      // exit status 1, even when quiet.
      stale.push_back(relative_to_project(file, *project_dir));
      continue;
    }
    auto meta = tovek_core::manifest::file_meta(file);
    if (meta && newer_than(*meta, *manifest_meta)) newer.push_back(std::move(file));
  }
  // Only file paths and digests are needed: the compiled SQL of every node is not kept.
  auto m = tovek_core::manifest::load_manifest(
      *path, tovek_core::manifest::ManifestReadOptions{.graph_fields_only = true});
  if (!m.ok()) return base::propagate(std::move(m));
  for (const fs::path& file : changed_since_manifest(std::move(newer), *project_dir, *m, *project))
    stale.push_back(relative_to_project(file, *project_dir));
  // The list joins unreadable files with changed ones, so it is sorted to keep the report
  // independent of which check found a file.
  std::sort(stale.begin(), stale.end(), path_less);
  std::vector<std::string> deleted = find_deleted_manifest_files(*m, *project_dir, *project);
  bool is_stale = !stale.empty() || !deleted.empty();

  if (a.output == cli::ReportFormat::Json) {
    std::string text;
    json::Writer w(text, tovek_core::render::stdout_json_style());
    // Generic over the list because `stale` holds paths and `deleted` holds strings.
    auto files = [&](std::string_view count_key, std::string_view list_key, const auto& list) {
      w.key(count_key);
      w.u64(list.size());
      w.key(list_key);
      w.begin_array();
      for (const auto& f : list) w.string(tovek_core::render::path_text(f));
      w.end_array();
    };
    w.begin_object();
    files("deleted_file_count", "deleted_files", deleted);
    w.key("is_stale");
    w.boolean(is_stale);
    w.key("manifest_path");
    w.string(display_path(*path));
    files("stale_file_count", "stale_files", stale);
    w.end_object();
    // The JSON is written even when quiet; a failed write returns here, before the stale exit
    // status is reached.
    if (auto r = write_json_document(text); !r.ok()) return r;
  } else if (!a.quiet) {
    std::string text;
    if (!is_stale) {
      text = "manifest.json is up-to-date\n";
    } else {
      text = fmt::format("manifest.json is stale ({}):\n",
                         plural_reasons(stale.size(), deleted.size()));
      if (!stale.empty()) {
        text += "Files newer than manifest:\n";
        for (const auto& s : stale) text += fmt::format("  {}\n", display_path(s));
      }
      if (!deleted.empty()) {
        text += "Files referenced in manifest but not found:\n";
        for (const auto& d : deleted) text += fmt::format("  {}\n", d);
      }
    }
    tovek_core::render::render_to_stdout([&](tovek_core::render::Out& out) { out.write(text); });
  }
  // Comes after the report is written, since exit does not return to the caller. Staleness is thus
  // a status of its own, not a Failure, and under quiet text output it is the only sign of the
  // result.
  if (is_stale) std::exit(1);
  return {};
}

}  // namespace tovek::commands
