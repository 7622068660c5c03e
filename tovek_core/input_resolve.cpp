#include "tovek_core/input_resolve.h"

#include <fmt/format.h>

#include <array>
#include <set>

#include "tovek_core/diagnostics.h"
#include "tovek_core/error.h"
#include "tovek_core/input.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/project/schema.h"

namespace tovek_core::input {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoNodeWarning = "no node found for file {}, skipping.";
constexpr std::string_view kReadWarning = "could not read {}: {}";

// Bare file names with these extensions are never node names.
constexpr std::array<std::string_view, 30> kIgnoredExtensions{
    "c",   "h",   "md",  "py",  "js",  "ts",  "sh",   "rs",   "go",   "rb",
    "kt",  "txt", "csv", "cfg", "ini", "rst", "xml",  "htm",  "bat",  "cpp",
    "hpp", "log", "env", "json", "toml", "lock", "html", "java", "swift", "gitignore"};

bool has_separator(const std::string& s) {
  return s.find('/') != std::string::npos || s.find('\\') != std::string::npos;
}

// The usual rule: the text after the last dot of the final component, unless that dot is its
// first character.
std::optional<std::string> extension_of(const std::string& input) {
  fs::path p(input);
  std::string name = p.filename().native();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

// Component-wise prefix test.
bool starts_with_path(const fs::path& p, const fs::path& prefix) {
  auto a = p.begin();
  for (auto b = prefix.begin(); b != prefix.end(); ++b, ++a) {
    if (b->empty() && std::next(b) == prefix.end()) break;  // a trailing separator
    if (a == p.end() || *a != *b) return false;
  }
  return true;
}

bool inside_project_dirs(const fs::path& canonical, const project::ResolvedPaths& paths) {
  fs::path c = canonicalize_lenient(canonical);
  for (const auto* list : {&paths.model_paths, &paths.seed_paths, &paths.snapshot_paths,
                           &paths.test_paths, &paths.analysis_paths})
    for (const fs::path& dir : *list)
      if (starts_with_path(c, dir)) return true;
  return false;
}

std::string slash_text(const fs::path& p) {
  std::string s;
  for (const auto& comp : p) {
    if (!s.empty() && s.back() != '/') s += '/';
    s += to_valid_utf8(comp.native());
  }
  return s;
}

// The label of the node whose file the canonical path is, if any.
std::optional<std::string> label_of_file(const fs::path& canonical,
                                         const graph::LineageGraph& graph,
                                         const fs::path& project_dir) {
  fs::path c = canonicalize_lenient(canonical);
  fs::path root = canonicalize_lenient(project_dir);
  if (!starts_with_path(c, root)) return std::nullopt;
  std::string rel = slash_text(c.lexically_relative(root));
  for (graph::NodeIndex n : graph.node_indices()) {
    const auto& node = graph[n];
    if (node.file_path && slash_text(*node.file_path) == rel) return node.label;
  }
  return std::nullopt;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

// The canonical file a path input names, when it lies in the project's directories: the first
// candidate that exists, else (a deleted file) the first in the directories that `wanted`
// accepts, else the first in the directories whose folder still exists (deleting a file leaves
// its folder, while a root-relative path taken from inside a model folder names none), else the
// first in the directories at all.
template <class Wanted>
std::optional<fs::path> locate_input_file(const std::string& input,
                                          const std::vector<fs::path>& base_dirs,
                                          const project::ResolvedPaths& paths, Wanted&& wanted) {
  std::vector<fs::path> candidates;
  if (fs::path(input).is_absolute() || base_dirs.empty()) {
    candidates.push_back(canonicalize_lenient(input));
  } else {
    for (const fs::path& base : base_dirs) candidates.push_back(canonicalize_lenient(base / input));
  }
  for (const fs::path& c : candidates)
    if (path_exists(c)) {
      if (!inside_project_dirs(c, paths)) return std::nullopt;
      return c;
    }
  for (const fs::path& c : candidates)
    if (inside_project_dirs(c, paths) && wanted(c)) return c;
  for (const fs::path& c : candidates)
    if (inside_project_dirs(c, paths) && path_exists(c.parent_path())) return c;
  for (const fs::path& c : candidates)
    if (inside_project_dirs(c, paths)) return c;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> resolve_stdin_inputs(const std::vector<std::string>& inputs,
                                              const graph::LineageGraph& graph,
                                              const project::ResolvedPaths& paths,
                                              const fs::path& project_dir,
                                              const std::vector<fs::path>& base_dirs) {
  std::vector<std::string> result;
  std::set<std::string> seen;
  auto add = [&](const std::string& name) {
    if (seen.insert(name).second) result.push_back(name);
  };
  for (const std::string& input : inputs) {
    std::optional<std::string> ext = extension_of(input);
    bool is_sql = ext && *ext == "sql";
    bool is_yaml = ext && (*ext == "yml" || *ext == "yaml");
    if (!is_sql && !is_yaml) {
      // A file of the repository that no node is made of (README.md, a Makefile), or a folder.
      if (has_separator(input) || names_existing_file(input, base_dirs)) continue;
      bool ignored = false;
      for (auto e : kIgnoredExtensions) ignored = ignored || (ext && e == *ext);
      if (!ignored) add(input);
      continue;
    }
    auto located = locate_input_file(input, base_dirs, paths, [&](const fs::path& c) {
      return !is_sql || label_of_file(c, graph, project_dir).has_value();
    });
    if (!located) continue;
    const fs::path& canonical = *located;
    if (is_sql) {
      if (auto label = label_of_file(canonical, graph, project_dir)) add(*label);
      else warn(fmt::format(fmt::runtime(kNoNodeWarning), display_path(canonical)));
      continue;
    }
    auto bytes = manifest::read_file_bytes(canonical);
    if (!bytes.ok() || !is_valid_utf8(*bytes)) {
      warn(fmt::format(
          fmt::runtime(kReadWarning), display_path(canonical),
          bytes.ok() ? std::string("stream did not contain valid UTF-8") : bytes.error()));
      continue;
    }
    auto schema = project::parse_schema_file(*bytes, &canonical);
    if (!schema.ok()) {
      // The reason with its line and column, as the build's own warning for the file gives it.
      warn(fmt::format(project::kCouldNotParseWarning, display_path(canonical),
                       schema.error().to_string()));
      continue;
    }
    for (const auto& src : schema->sources)
      for (const auto& t : src.tables) add(src.name + "." + t.name);
    for (const auto& m : schema->models) add(m.name);
    for (const auto& s : schema->semantic_models) add("semantic_model." + s.name);
    for (const auto& m : schema->metrics) add("metric." + m.name);
    for (const auto& q : schema->saved_queries) add("saved_query." + q.name);
  }
  return result;
}

}  // namespace tovek_core::input
