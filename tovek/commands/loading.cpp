/*
 * Settles where a project and its manifest are, builds the lineage graph from them, and carries
 * finished JSON to standard output. load_graph takes one of two routes: in sql mode it loads the
 * project, discovers its files and builds from those while a WorkerPoolStart warms the thread
 * pool; otherwise it finds a manifest and loads the graph from that. The LoadedGraph it returns
 * then feeds the steps that turn path inputs into names and gather SQL text. Failures mostly
 * travel back as Result values, while problems with single files or type names are only warned
 * about.
 */
#include "tovek/commands/loading.h"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/graph/builder.h"
#include "tovek_core/graph/filter.h"
#include "tovek_core/input.h"
#include "tovek_core/input_resolve.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/manifest_load.h"
#include "tovek_core/project/discovery.h"
#include "tovek_core/render/output.h"
#include "tovek_core/heap.h"

namespace tovek::commands {

namespace {

using tovek_core::OrvaneError;
using tovek_core::display_path;
using tovek_core::warn;
namespace manifest = tovek_core::manifest;

// The texts with {} are formatted through fmt::runtime, so a placeholder without an argument shows
// up as an exception when the message is made, not as a compile error. This one and kCouldNotRead
// take two arguments; those handed to msg take one.
constexpr std::string_view kCannotResolveProjectDir = "cannot resolve project directory '{}': {}";
constexpr std::string_view kManifestPathWithSql =
    "--manifest-path cannot be used with --source sql; did you mean --source manifest?";
constexpr std::string_view kNoManifestInDir =
    "No manifest.json found at {}. Expected target/manifest.json in the directory.";
constexpr std::string_view kManifestPathMissing = "Manifest path does not exist: {}";
constexpr std::string_view kNoManifestDefault =
    "No manifest.json found at {}. Use --manifest-path or run `dbt compile` first.";
constexpr std::string_view kNoProjectInSqlMode =
    "internal error: DbtProject not available in sql mode for path resolution";
constexpr std::string_view kNoCwd = "failed to determine current working directory: {}";
constexpr std::string_view kSqlModeTestIds =
    "sql mode infers generic tests from YAML declarations; test IDs are tovek-specific and do not "
    "match dbt's naming. Use --source manifest for exact dependency resolution";
constexpr std::string_view kCouldNotRead = "could not read {}: {}";
constexpr std::string_view kManifestFileName = "manifest.json";

// Follows symlinks and accepts a directory as well as a file. A status that cannot be determined
// counts as absent, and the error code overload keeps the lookup from throwing.
bool metadata_readable(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec));
}

Failure msg(std::string_view fmt_text, const std::string& arg) {
  return Failure(fmt::format(fmt::runtime(fmt_text), arg));
}

}  // namespace

WorkerPoolStart::WorkerPoolStart(std::size_t ready_bytes) {
  // On one core the pool has no thread of its own to start, and a thread starting it would only
  // take turns with the caller.
  const int threads = tbb::this_task_arena::max_concurrency();
  if (threads <= 1) return;
  try {
    // Started in the constructor's body, when lock_, changed_ and the counters exist, although
    // thread_ is declared before them. Started from the initializer list, it could use them before
    // they were constructed.
    thread_ = std::thread([this, threads, ready_bytes] {
      if (ready_bytes == 0) {
        // Far more jobs than threads, so that there is work for the pool's threads to come up for.
        // Which thread runs which job is left to the scheduler, so one thread may make the call
        // many times.
        tbb::parallel_for(0, 256, [](int) { tovek_core::prefer_huge_pages_for_thread_heap(); });
      } else {
        make_ready(threads, ready_bytes);
      }
    });
  } catch (const std::system_error&) {
    // No thread to spare: the pool starts at its first use instead.
  }
}

void WorkerPoolStart::make_ready(int threads, std::size_t ready_bytes) {
  // One job for each of the pool's threads, one of which this thread takes and holds while the
  // others are handed out: finished at once here, they would all be done before the first of
  // the pool's threads came up. A thread of the pool that comes to a second job finds itself
  // ready already. Once the owner is destroyed, the jobs left make nothing ready: it waits for
  // this thread to end, and a thread that came up too late for its work has no need of them.
  const std::thread::id starter = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // With 8 threads there are 8 jobs of one index each: this thread holds one, and the count
    // starts at 7 for the others. It must be set before the loop below, since a job may count down
    // as soon as it is handed out.
    waiting_for_ = threads - 1;
  }
  tbb::parallel_for(
      tbb::blocked_range<int>(0, threads, 1),
      [&](const tbb::blocked_range<int>&) {
        if (std::this_thread::get_id() == starter) {
          std::unique_lock<std::mutex> guard(lock_);
          // Ends when the other jobs have all counted down or the destructor has set stopping_.
          // Without the second condition, destruction would hang whenever the pool's threads were
          // slow to take their jobs.
          changed_.wait(guard, [this] { return waiting_for_ <= 0 || stopping_; });
          return;
        }
        // Lasts as long as the thread, not the object: a pool thread readied here is not readied
        // again by a later WorkerPoolStart, whatever its ready_bytes.
        thread_local bool ready = false;
        // Relaxed order is enough, since the flag only decides whether to skip optional work and
        // guards no other data. The heap work stays outside the lock so that threads can do it
        // side by side.
        if (!ready && !stopping_.load(std::memory_order_relaxed)) {
          ready = true;
          tovek_core::prefer_huge_pages_for_thread_heap();
          tovek_core::enter_thread_heap(ready_bytes);
        }
        // Counted even when the job skipped its work; otherwise the count would never reach 0 and
        // the starter would keep waiting.
        std::lock_guard<std::mutex> guard(lock_);
        if (--waiting_for_ == 0) changed_.notify_all();
      },
      tbb::simple_partitioner());
}

WorkerPoolStart::~WorkerPoolStart() {
  // Nothing to stop when the constructor returned early on one core or could not create the
  // thread.
  if (!thread_.joinable()) return;
  {
    // Taking the lock keeps the wake-up from being lost: the starter cannot be between testing its
    // condition and going to sleep while stopping_ changes.
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The thread uses this object's members through `this`, so it must end before they are
  // destroyed.
  thread_.join();
}

fs::path project_dir_or_given(const fs::path& project_dir) {
  std::error_code ec;
  fs::path c = fs::canonical(project_dir, ec);
  return ec ? project_dir : c;
}

Result<fs::path> canonical_project_dir(const fs::path& project_dir) {
  std::error_code ec;
  fs::path c = fs::canonical(project_dir, ec);
  if (ec)
    return base::err(
        Failure(fmt::format(fmt::runtime(kCannotResolveProjectDir), display_path(project_dir),
                            tovek_core::extract::os_error_text(ec.value()))));
  return c;
}

// Only the explicit pairing is refused. Manifest mode without a path passes, and
// resolve_manifest_path then looks in the project.
Result<void> check_source(cli::DataSource source, const std::optional<fs::path>& manifest_path) {
  if (manifest_path && source == cli::DataSource::Sql)
    return base::err(Failure(std::string(kManifestPathWithSql)));
  return {};
}

// A directory given as manifest_path is searched under the default target folder, without reading
// any target-path setting; any other existing path is taken as it is, whatever its name. Only when
// no path is given is the project's own target-path used.
Result<fs::path> resolve_manifest_path(const std::optional<fs::path>& manifest_path,
                                       const fs::path& project_dir) {
  // Not looked at afterwards: a path whose type cannot be read is simply not a directory, and goes
  // on to the existence check below.
  std::error_code ec;
  if (manifest_path && fs::is_directory(*manifest_path, ec)) {
    fs::path candidate =
        *manifest_path / tovek_core::project::kDefaultTargetPath / kManifestFileName;
    if (!metadata_readable(candidate))
      return base::err(msg(kNoManifestInDir, display_path(candidate)));
    return candidate;
  }
  if (manifest_path) {
    if (!metadata_readable(*manifest_path))
      return base::err(msg(kManifestPathMissing, display_path(*manifest_path)));
    return *manifest_path;
  }
  // Where dbt writes it: the project's target-path, relative to the project directory.
  fs::path candidate =
      project_dir / tovek_core::project::read_target_path(project_dir) / kManifestFileName;
  if (!metadata_readable(candidate))
    return base::err(msg(kNoManifestDefault, display_path(candidate)));
  return candidate;
}

Result<LoadedGraph> load_graph(const LoadOptions& o) {
  // no_cache wins when both flags are set.
  const tovek_core::CacheUse use = o.no_cache        ? tovek_core::CacheUse::Off
                                   : o.refresh_cache ? tovek_core::CacheUse::Refresh
                                                     : tovek_core::CacheUse::Use;
  if (o.source == cli::DataSource::Sql) {
    // Started before the project is loaded so that the warm-up overlaps the file discovery. It
    // lives to the end of this block, so each return from it, failures included, waits for the
    // starting thread.
    WorkerPoolStart pool;
    auto project = tovek_core::project::DbtProject::load(o.project_dir);
    if (!project.ok()) return base::propagate(std::move(project));
    auto paths = project->resolve_paths(o.project_dir);
    auto files = tovek_core::project::discover_files(paths);
    auto g = tovek_core::graph::builder::build_graph(o.project_dir, files, o.cache_dir, use,
                                                      project->vars);
    if (!g.ok()) return base::propagate(std::move(g));
    // The project is moved only here, after build_graph has read its vars.
    return LoadedGraph{std::move(*g), std::move(*project)};
  }

  auto path = resolve_manifest_path(o.manifest_path, o.project_dir);
  if (!path.ok()) return base::propagate(std::move(path));
  auto g = manifest::load_manifest_graph(*path, o.project_dir, o.cache_dir, use);
  if (!g.ok()) return base::propagate(std::move(g));
  return LoadedGraph{std::move(*g), std::nullopt};
}

// Prefers the project already loaded with the graph. Without one, sql mode is an internal error,
// because load_graph fills it in for that mode, while manifest mode loads the project now. A
// missing project is acceptable there and gives the default paths, but any other load failure is
// passed on.
Result<tovek_core::project::ResolvedPaths> resolve_project_for_inputs(
    cli::DataSource source, const fs::path& project_dir,
    const std::optional<tovek_core::project::DbtProject>& project) {
  if (project) return project->resolve_paths(project_dir);
  if (source == cli::DataSource::Sql) return base::err(Failure(std::string(kNoProjectInSqlMode)));
  auto loaded = tovek_core::project::DbtProject::load(project_dir);
  if (loaded.ok()) return loaded->resolve_paths(project_dir);
  if (loaded.error().root == OrvaneError::Kind::ProjectNotFound)
    return tovek_core::project::ResolvedPaths::default_for(project_dir);
  return base::propagate(std::move(loaded));
}

Result<std::vector<std::string>> resolve_path_inputs(std::vector<std::string> names,
                                                     const LoadedGraph& loaded,
                                                     cli::DataSource source,
                                                     const fs::path& project_dir) {
  auto bases = input_base_dirs(names, project_dir);
  if (!bases.ok()) return base::propagate(std::move(bases));
  // No name is to be read as a path, so the names go back unchanged and the project is not loaded,
  // which could fail for no purpose.
  if (!*bases) return names;
  auto paths = resolve_project_for_inputs(source, project_dir, loaded.project);
  if (!paths.ok()) return base::propagate(std::move(paths));
  return tovek_core::input::resolve_stdin_inputs(names, loaded.graph, *paths, project_dir, **bases);
}

Result<std::optional<std::vector<fs::path>>> input_base_dirs(const std::vector<std::string>& names,
                                                              const fs::path& project_dir) {
  namespace input = tovek_core::input;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // Without a current folder only the project's own folders could hold an existing file.
  std::vector<fs::path> bases = input::input_base_dirs(ec ? project_dir : cwd, project_dir);
  // Tested before the error from current_path is reported, so that plain node names still work
  // when the current folder cannot be determined.
  if (!input::has_path_input(names, bases)) return std::optional<std::vector<fs::path>>();
  if (ec) return base::err(msg(kNoCwd, tovek_core::extract::os_error_text(ec.value())));
  return std::optional(std::move(bases));
}

std::vector<std::string> collect_model_inputs(const std::vector<std::string>& positional) {
  std::vector<std::string> names = positional;
  for (auto& line : tovek_core::input::read_stdin_lines()) names.push_back(std::move(line));
  return names;
}

bool has_test_nodes(const tovek_core::graph::LineageGraph& g) {
  return has_test_nodes(g, g.node_indices());
}

// Stops at the first test node; an empty list gives false.
bool has_test_nodes(const tovek_core::graph::LineageGraph& g,
                    const std::vector<tovek_core::graph::NodeIndex>& nodes) {
  for (auto n : nodes)
    if (g[n].node_type == tovek_core::graph::NodeType::Test) return true;
  return false;
}

void warn_sql_mode_test_ids(cli::DataSource source, bool has_tests) {
  if (source == cli::DataSource::Sql && has_tests) warn(kSqlModeTestIds);
}

std::map<std::string, std::string> load_sql_contents(cli::DataSource source,
                                                     const fs::path& project_dir,
                                                     const std::optional<fs::path>& manifest_path,
                                                     const tovek_core::graph::LineageGraph& g) {
  return load_sql_contents(source, project_dir, manifest_path, g, g.node_indices());
}

// In manifest mode the texts come from the manifest itself, without consulting `g` or `nodes`, and
// a manifest that cannot be found or loaded gives an empty map without a warning. Otherwise the
// nodes' files are read from disk, and one that cannot be read is warned about and left out.
std::map<std::string, std::string> load_sql_contents(
    cli::DataSource source, const fs::path& project_dir,
    const std::optional<fs::path>& manifest_path, const tovek_core::graph::LineageGraph& g,
    const std::vector<tovek_core::graph::NodeIndex>& nodes) {
  if (source == cli::DataSource::Manifest) {
    auto path = resolve_manifest_path(manifest_path, project_dir);
    if (!path.ok()) return {};
    auto m = manifest::load_manifest(*path);
    if (!m.ok()) return {};
    return m->collect_sql_contents();
  }
  std::map<std::string, std::string> out;
  for (auto n : nodes) {
    const auto& node = g[n];
    if (!node.file_path) continue;
    std::string ext = node.file_path->extension().native();
    // Makes the comparison ignore case, so Orders.SQL is read too. The cast to unsigned char
    // matters because tolower is undefined for negative values other than EOF.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".sql") continue;
    fs::path file = project_dir / *node.file_path;
    auto bytes = manifest::read_file_bytes(file);
    // Invalid text is turned into a read error so that it shares the warning and skip below.
    if (bytes.ok() && !tovek_core::is_valid_utf8(*bytes))
      bytes = base::err(std::string("stream did not contain valid UTF-8"));
    if (!bytes.ok()) {
      warn(fmt::format(fmt::runtime(kCouldNotRead), display_path(file), bytes.error()));
      continue;
    }
    out[node.unique_id] = std::move(*bytes);
  }
  return out;
}

// Unknown names are warned about but stay in the returned list.
std::vector<std::string> node_types_with_warnings(
    const std::optional<std::vector<std::string>>& requested) {
  namespace filter = tovek_core::graph::filter;
  std::vector<std::string> types = filter::resolve_node_types(requested);
  for (const auto& bad : filter::validate_node_type_names(types))
    warn(filter::unknown_node_type_message(bad));
  return types;
}

namespace {

// A closed pipe counts as success, since a reader such as `head` may stop early on purpose.
Result<void> end_json_document(tovek_core::render::Out& out) {
  out.write("\n");
  auto err = out.finish();
  if (err && err->kind != tovek_core::render::OutputError::Kind::BrokenPipe)
    return base::err(Failure(err->display()));
  return {};
}

}  // namespace

Result<void> write_json_document(const std::string& text) {
  tovek_core::render::Out out = tovek_core::render::Out::to_fd(STDOUT_FILENO);
  out.write(text);
  return end_json_document(out);
}

// The pieces point into the caller's strings, which must stay alive until this returns. Adding a
// and b and then c sends `[a,b` followed by `,c`; started_ carries the choice of separator from
// one call to the next. An empty span writes nothing and leaves the array unopened.
void CompactJsonArrayOut::add(std::span<const std::string_view> items) {
  // The elements go out as they are, each between its separators, a batch of them to each
  // system call: the answers of a whole project are tens of megabytes, and copying them into a
  // buffer first costs as much as the writing.
  static constexpr std::string_view kOpen = "[", kComma = ",";
  if (!open()) return;
  std::vector<iovec> pieces;
  pieces.reserve(2 * items.size() + 1);
  auto put = [&](std::string_view text) {
    // iovec has no const form; writev only reads through the pointer.
    if (!text.empty()) pieces.push_back({const_cast<char*>(text.data()), text.size()});
  };
  for (const std::string_view item : items) {
    put(started_ ? kComma : kOpen);
    started_ = true;
    put(item);
  }
  write(pieces);
}

Result<void> CompactJsonArrayOut::finish() {
  static constexpr std::string_view kOpenClose = "[]\n", kClose = "]\n";
  // With no elements added the opening bracket has not gone out yet, so both are written here.
  const std::string_view end = started_ ? kClose : kOpenClose;
  std::vector<iovec> pieces{{const_cast<char*>(end.data()), end.size()}};
  write(pieces);
  // A closed pipe leaves error_ empty and so ends as success.
  if (!error_.empty()) return base::err(Failure(error_));
  return {};
}

// Uses up `pieces` as it goes, changing the entry where a write stopped short. For lengths 1, 10
// and 1, a writev that returns 5 covers the first piece and 4 bytes of the second, so the next
// call starts at that piece with 6 bytes left.
void CompactJsonArrayOut::write(std::vector<iovec>& pieces) {
  constexpr std::size_t kBatch = 1024;  // IOV_MAX on the systems this runs on
  std::size_t at = 0;
  while (open() && at < pieces.size()) {
    // 2500 pieces go out as batches of 1024, 1024 and 452 when each write is complete.
    const int count = static_cast<int>(std::min(kBatch, pieces.size() - at));
    ssize_t n = ::writev(STDOUT_FILENO, pieces.data() + at, count);
    if (n < 0) {
      // Interrupted before anything was written, so the same batch is tried again.
      if (errno == EINTR) continue;
      // Kept at once, because later library calls may change errno.
      const int code = errno;
      // Seen only where SIGPIPE does not end the process first, as its default action does.
      if (code == EPIPE) {
        closed_ = true;
        return;
      }
      error_ = tovek_core::render::OutputError{tovek_core::render::OutputError::Kind::Other, code,
                                               std::strerror(code)}
                   .display();
      return;
    }
    // Past the pieces written whole; the rest of one written in part is written next.
    auto left = static_cast<std::size_t>(n);
    while (at < pieces.size() && left >= pieces[at].iov_len) left -= pieces[at++].iov_len;
    if (left > 0) {
      pieces[at].iov_base = static_cast<char*>(pieces[at].iov_base) + left;
      pieces[at].iov_len -= left;
    }
  }
}

}  // namespace tovek::commands
