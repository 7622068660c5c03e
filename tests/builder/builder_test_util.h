// Helpers of the graph-building tests: throw-away projects, a build call and node lookups.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tovek_core/diagnostics.h"
#include "tovek_core/graph/builder.h"
#include "tovek_core/project/dbt_project.h"
#include "tovek_core/project/discovery.h"

namespace tovek_core::graph::builder {

// A temporary project directory that lives as long as the object. Paths taken from it are dead
// once it is destroyed, so a build has to finish while it is in scope.
class ProjectDir {
 public:
  // mkdtemp replaces the six X's inside tmpl itself, so path_ may be set only after the call. The
  // minimal dbt_project.yml makes the directory loadable; a test can replace it through write().
  ProjectDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovek_builder_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp";
    path_ = tmpl;
    write("dbt_project.yml", "name: demo\n");
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~ProjectDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Creates missing parent directories and replaces an existing file. Binary mode stores the bytes
  // as given, which lets tests write text that is not UTF-8.
  void write(const std::filesystem::path& rel, std::string_view text) const {
    std::filesystem::path p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

 private:
  std::filesystem::path path_;
};

// The outcome of a build together with what it printed to stderr, so a test can check both.
struct Built {
  Result<LineageGraph> graph;
  std::string warnings;
};

// Capture starts after loading and discovery, so warnings holds just what build_graph printed.
// When the project does not load, the caller gets an error Result and empty warnings.
inline Built build_project(const std::filesystem::path& dir, bool no_cache = true,
                           std::optional<std::filesystem::path> cache_dir = std::nullopt) {
  auto project = project::DbtProject::load(dir);
  EXPECT_TRUE(project.ok());
  if (!project) return {base::err(Failure("no project")), {}};
  auto files = project::discover_files(project->resolve_paths(dir));
  testing::internal::CaptureStderr();
  auto g = build_graph(dir, files, cache_dir,
                       no_cache ? tovek_core::CacheUse::Off : tovek_core::CacheUse::Use,
                       project->vars);
  std::string err = testing::internal::GetCapturedStderr();
  return {std::move(g), std::move(err)};
}

// Every node carrying the id, in index order.
inline std::vector<NodeIndex> nodes_with_id(const LineageGraph& g, std::string_view id) {
  std::vector<NodeIndex> out;
  for (NodeIndex i : g.node_indices())
    if (g[i].unique_id == id) out.push_back(i);
  return out;
}

// Of several nodes sharing an id, the last made is returned; nullptr means there is none. The
// pointer reaches into the graph and must not outlive it.
inline const NodeData* node(const LineageGraph& g, std::string_view id) {
  auto all = nodes_with_id(g, id);
  return all.empty() ? nullptr : &g[all.back()];
}

// "from -> to (Type)" for every edge, in edge order.
inline std::vector<std::string> edge_texts(const LineageGraph& g) {
  std::vector<std::string> out;
  g.for_each_edge([&](const LineageGraph::EdgeRef& e) {
    out.push_back(g[e.source].unique_id + " -> " + g[e.target].unique_id + " (" +
                  std::string(edge_type_serial_name(e.weight.edge_type)) + ")");
  });
  return out;
}

// Counts occurrences, so a line holding the needle twice counts twice. The search resumes one byte
// after each match.
inline std::size_t count_lines_with(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + 1))
    ++n;
  return n;
}

}  // namespace tovek_core::graph::builder
