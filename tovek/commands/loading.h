// Steps every graph command shares: settling the project directory, finding manifest.json,
// loading the lineage graph from the project or the manifest (through the manifest graph
// cache), and turning file-path inputs into node names.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/uio.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tovek/cli/value_lists.h"
#include "tovek_core/error.h"
#include "tovek_core/graph/types.h"
#include "tovek_core/project/dbt_project.h"

namespace tovek::commands {

using tovek_core::Failure;
using tovek_core::Result;
namespace fs = std::filesystem;

struct LoadedGraph {
  tovek_core::graph::LineageGraph graph;
  std::optional<tovek_core::project::DbtProject> project;  // sql mode only
};

struct LoadOptions {
  fs::path project_dir;
  cli::DataSource source = cli::DataSource::Sql;
  std::optional<fs::path> manifest_path;
  std::optional<fs::path> cache_dir;
  bool no_cache = false;
  bool refresh_cache = false;
};

// Starts the worker pool on a thread of its own while the caller goes on finding and reading
// files: the pool's first use in a process loads libraries and starts a thread per core,
// milliseconds the first parallel work would otherwise wait for. Each thread of the pool asks for
// its heap on huge pages (prefer_huge_pages_for_thread_heap) as it joins. With `ready_bytes`,
// each also enters that much of its heap's memory then, for work that builds at least as much on
// every thread: fresh memory can take milliseconds a megabyte to come in, which the first
// parallel work would otherwise wait for thread by thread. Joined when destroyed.
class WorkerPoolStart {
 public:
  explicit WorkerPoolStart(std::size_t ready_bytes = 0);
  WorkerPoolStart(const WorkerPoolStart&) = delete;
  WorkerPoolStart& operator=(const WorkerPoolStart&) = delete;
  ~WorkerPoolStart();

 private:
  void make_ready(int threads, std::size_t ready_bytes);

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  int waiting_for_ = 0;  // the pool's threads not yet ready
  std::atomic<bool> stopping_{false};  // set while holding lock_
};

// The canonical project directory, or the path as given when it cannot be made canonical.
fs::path project_dir_or_given(const fs::path& project_dir);
// The canonical project directory, or "cannot resolve project directory '{}': {}".
Result<fs::path> canonical_project_dir(const fs::path& project_dir);
// "--manifest-path cannot be used with --source sql; ..." when both are given.
Result<void> check_source(cli::DataSource source, const std::optional<fs::path>& manifest_path);

Result<fs::path> resolve_manifest_path(const std::optional<fs::path>& manifest_path,
                                       const fs::path& project_dir);
Result<LoadedGraph> load_graph(const LoadOptions& o);

Result<tovek_core::project::ResolvedPaths> resolve_project_for_inputs(
    cli::DataSource source, const fs::path& project_dir,
    const std::optional<tovek_core::project::DbtProject>& project);
Result<std::vector<std::string>> resolve_path_inputs(std::vector<std::string> names,
                                                     const LoadedGraph& loaded,
                                                     cli::DataSource source,
                                                     const fs::path& project_dir);

// The folders that file paths among the names are tried against (tovek_core::input's
// input_base_dirs), or none when no name is to be read as a path; "failed to determine current
// working directory: {}" when there are such names and the current folder is unknown.
Result<std::optional<std::vector<fs::path>>> input_base_dirs(const std::vector<std::string>& names,
                                                              const fs::path& project_dir);

// The positional names first, then the lines of standard input.
std::vector<std::string> collect_model_inputs(const std::vector<std::string>& positional);

void warn_sql_mode_test_ids(cli::DataSource source, bool has_tests);
bool has_test_nodes(const tovek_core::graph::LineageGraph& g);
bool has_test_nodes(const tovek_core::graph::LineageGraph& g,
                    const std::vector<tovek_core::graph::NodeIndex>& nodes);

std::map<std::string, std::string> load_sql_contents(cli::DataSource source,
                                                     const fs::path& project_dir,
                                                     const std::optional<fs::path>& manifest_path,
                                                     const tovek_core::graph::LineageGraph& g);
// The same for `nodes` of `g` only.
std::map<std::string, std::string> load_sql_contents(
    cli::DataSource source, const fs::path& project_dir,
    const std::optional<fs::path>& manifest_path, const tovek_core::graph::LineageGraph& g,
    const std::vector<tovek_core::graph::NodeIndex>& nodes);

// Node types from --node-type, warning about the names that are not known kinds.
std::vector<std::string> node_types_with_warnings(
    const std::optional<std::vector<std::string>>& requested);

// The front end's own JSON documents: indented on a terminal, then a line feed; a failed write
// other than a closed pipe is the command's error.
Result<void> write_json_document(const std::string& text);
// The same for a compact array, written element by element as the elements are added (each
// already written as JSON), so that the first ones go out while later ones are still being made.
// After a failed write, or once the reader has closed the pipe, nothing more is written.
class CompactJsonArrayOut {
 public:
  // Writes the elements after those added before.
  void add(std::span<const std::string_view> items);
  // Whether anything more added would still be written.
  bool open() const { return !closed_ && error_.empty(); }
  // Closes the array; the first failed write's error.
  Result<void> finish();

 private:
  void write(std::vector<iovec>& pieces);

  bool started_ = false;
  bool closed_ = false;  // the reader has gone
  std::string error_;
};

}  // namespace tovek::commands
