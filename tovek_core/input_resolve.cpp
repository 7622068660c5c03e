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

}  // namespace

std::vector<std::string> resolve_stdin_inputs(const std::vector<std::string>& inputs,
                                              const graph::LineageGraph& graph,
                                              const project::ResolvedPaths& paths,
                                              const fs::path& project_dir,
                                              const fs::path& base_dir) {
  std::vector<std::string> result;
  std::set<std::string> seen;
  auto add = [&](const std::string& name) {
    if (seen.insert(name).second) result.push_back(name);
  };
  for (const std::string& input : inputs) {
    std::optional<std::string> ext = extension_of(input);
    if (!ext) {
      if (!has_separator(input)) add(input);
      continue;
    }
    bool is_sql = *ext == "sql";
    bool is_yaml = *ext == "yml" || *ext == "yaml";
    if (!is_sql && !is_yaml) {
      if (has_separator(input)) continue;
      bool ignored = false;
      for (auto e : kIgnoredExtensions) ignored = ignored || e == *ext;
      if (!ignored) add(input);
      continue;
    }
    fs::path file = fs::path(input).is_absolute() ? fs::path(input) : base_dir / input;
    fs::path canonical = canonicalize_lenient(file);
    if (!inside_project_dirs(canonical, paths)) continue;
    if (is_sql) {
      fs::path c = canonicalize_lenient(canonical);
      fs::path root = canonicalize_lenient(project_dir);
      bool found = false;
      if (starts_with_path(c, root)) {
        std::string rel = slash_text(c.lexically_relative(root));
        for (graph::NodeIndex n : graph.node_indices()) {
          const auto& node = graph[n];
          if (node.file_path && slash_text(*node.file_path) == rel) {
            add(node.label);
            found = true;
            break;
          }
        }
      }
      if (!found) warn(fmt::format(fmt::runtime(kNoNodeWarning), display_path(canonical)));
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
