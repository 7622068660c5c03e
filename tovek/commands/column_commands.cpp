#include "tovek/commands/column_commands.h"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <unordered_set>

#include "json/writer.h"
#include "tovek/commands/loading.h"
#include "tovek_core/column_lineage/cache.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/graph/filter.h"
#include "tovek_core/heap.h"
#include "tovek_core/input.h"
#include "tovek_core/input_resolve.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/manifest_graph.h"
#include "tovek_core/manifest/pool_task.h"
#include "tovek_core/render/column_graph.h"
#include "tovek_core/render/output.h"
#include "tovek_core/side_thread.h"

namespace tovek::commands {

namespace {

namespace cl = tovek_core::column_lineage;
namespace render = tovek_core::render;
using quilm_sql::dialects::DialectType;
using tovek_core::manifest::Manifest;

constexpr std::string_view kNoModelNames =
    "no model names provided (specify as arguments or via stdin)";
constexpr std::string_view kNoColumns = "no columns specified (use --column)";
constexpr std::string_view kUpstreamErrors = "column lineage analysis completed with errors";
constexpr std::string_view kDownstreamErrors = "column downstream analysis completed with errors";
// A warning for a model's record: the model, then the record's message.
constexpr std::string_view kModelRecord = "model '{}': {}";
constexpr std::string_view kNoAdapterType =
    "manifest does not specify an adapter_type; use --dialect to specify the SQL dialect (e.g. "
    "--dialect bigquery)";
constexpr std::string_view kEmptyAdapterType =
    "manifest adapter_type is empty; use --dialect to specify the SQL dialect (e.g. --dialect "
    "bigquery)";
constexpr std::string_view kUnknownAdapterType =
    "manifest adapter_type '{}' has no matching SQL dialect; use --dialect to specify one "
    "explicitly (e.g. "
    "--dialect postgres)";

Failure failure(std::string_view text) { return Failure(std::string(text)); }

struct ManifestStart {
  fs::path manifest_path;
  Manifest manifest;
  DialectType dialect = DialectType::Generic;
  // Of the file's bytes, when asked for.
  std::optional<std::uint64_t> fingerprint;
};

// `fingerprint`: the command may take answers kept for the manifest, which the file's bytes are
// hashed for while they are parsed.
Result<ManifestStart> load_for_columns(const std::optional<fs::path>& manifest_path,
                                       const fs::path& project_dir,
                                       std::optional<DialectType> dialect,
                                       bool fingerprint = false) {
  // Reading only a manifest, the column commands have no `--source sql` to offer in their hints.
  tovek_core::set_sql_source_offered(false);
  ManifestStart s;
  auto path = resolve_manifest_path(manifest_path, project_dir);
  if (!path.ok()) return base::propagate(std::move(path));
  s.manifest_path = std::move(*path);
  auto m = fingerprint ? tovek_core::manifest::load_manifest(
                             s.manifest_path, {},
                             [&s](std::string_view bytes) {
                               s.fingerprint = cl::manifest_file_fingerprint(bytes);
                             })
                       : tovek_core::manifest::load_manifest(s.manifest_path);
  if (!m.ok()) return base::propagate(std::move(m));
  s.manifest = std::move(*m);
  auto d = resolve_dialect(dialect, s.manifest);
  if (!d.ok()) return base::propagate(std::move(d));
  s.dialect = *d;
  return s;
}

// `once`: the command asks for each model's lineage once, so with no cache file nothing needs to
// be kept for a second ask.
cl::ColumnLineageCache open_cache(const fs::path& project_dir,
                                  const std::optional<fs::path>& cache_dir, bool no_cache,
                                  bool refresh_cache, bool once) {
  if (no_cache) return once ? cl::ColumnLineageCache::off() : cl::ColumnLineageCache::disabled();
  if (refresh_cache) return cl::ColumnLineageCache::fresh(project_dir, cache_dir);
  return cl::ColumnLineageCache::load(project_dir, cache_dir);
}

// The names typed or piped in, file paths replaced by the models they belong to.
Result<std::vector<std::string>> resolve_column_inputs(std::vector<std::string> inputs,
                                                       const Manifest& manifest,
                                                       const fs::path& project_dir) {
  auto bases = input_base_dirs(inputs, project_dir);
  if (!bases.ok()) return base::propagate(std::move(bases));
  if (!*bases) return inputs;
  auto graph = tovek_core::manifest::build_graph_from_parsed_manifest(manifest);
  if (!graph.ok()) return base::propagate(std::move(graph));
  auto paths = resolve_project_for_inputs(cli::DataSource::Manifest, project_dir, std::nullopt);
  if (!paths.ok()) return base::propagate(std::move(paths));
  std::set<std::string> typed(inputs.begin(), inputs.end());
  std::vector<std::string> resolved =
      tovek_core::input::resolve_stdin_inputs(inputs, *graph, *paths, project_dir, **bases);
  std::set<std::string> model_names;
  for (const auto& [id, node] : manifest.nodes)
    if (node.resource_type == "model") model_names.insert(node.name);
  std::vector<std::string> out;
  for (auto& name : resolved) {
    if (typed.count(name) || model_names.count(name) ||
        tovek_core::graph::filter::try_resolve_node_quiet(*graph, name))
      out.push_back(std::move(name));
  }
  return out;
}

// The part of `what` between "column '" and the next "'", when it has that shape.
std::optional<std::string_view> quoted_column(std::string_view what) {
  constexpr std::string_view prefix = "column '";
  if (what.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::size_t end = what.find('\'', prefix.size());
  if (end == std::string_view::npos) return std::nullopt;
  return what.substr(prefix.size(), end - prefix.size());
}

// The output names of a model's result: its traced columns and the columns its errors name.
std::vector<std::string> output_names(const cl::ModelColumnLineage& m) {
  std::vector<std::string> names;
  for (const auto& e : m.columns) names.push_back(e.column);
  for (const auto& e : m.errors)
    if (e.kind == cl::ColumnLineageErrorKind::ColumnNotFound)
      if (auto name = quoted_column(e.what)) names.emplace_back(*name);
  return names;
}

// Keeps the columns the user asked for. A name typed by the user means the output column of that
// name as the dialect folds unquoted names (`APP_ID` is `app_id` on Snowflake), as downstream
// impact already matches it.
void apply_column_filter(cl::ModelColumnLineage& m, const std::set<std::string>& filter,
                         DialectType dialect) {
  if (filter.empty()) return;
  const std::vector<std::string> names = output_names(m);
  std::set<std::string> wanted;
  for (const auto& given : filter)
    for (auto& name : cl::columns_named(names, given, dialect)) wanted.insert(std::move(name));
  std::erase_if(m.columns,
                [&](const cl::ColumnLineageEntry& e) { return !wanted.count(e.column); });
  if (m.total_columns == 0) return;
  std::erase_if(m.errors, [&](const cl::ColumnLineageError& e) {
    if (e.kind != cl::ColumnLineageErrorKind::ColumnNotFound) return false;
    auto name = quoted_column(e.what);
    return name && !wanted.count(std::string(*name));
  });
  m.traced_columns = m.columns.size();
  m.total_columns = filter.size();
  bool only_column_errors =
      std::all_of(m.errors.begin(), m.errors.end(), [](const cl::ColumnLineageError& e) {
        return e.kind == cl::ColumnLineageErrorKind::ColumnNotFound;
      });
  if (!only_column_errors) return;
  for (const auto& given : filter) {
    if (!cl::columns_named(names, given, dialect).empty()) continue;
    m.errors.push_back(cl::column_not_in_output(given));
  }
}

// A record of a column does not say whose column it is; the other records name their model.
void warn_error(const cl::ColumnLineageError& e, const std::string& model) {
  if (e.kind != cl::ColumnLineageErrorKind::ColumnNotFound) return tovek_core::warn(e.what);
  tovek_core::warn(fmt::format(kModelRecord, model, e.what));
}

// Each error's message as a warning that names its model; whether there was any. Quiet, no
// warning is written, so none is worded: a whole project has tens of thousands of records.
bool warn_errors(const std::vector<cl::ModelColumnLineage>& results) {
  bool any = false;
  const bool quiet = tovek_core::is_quiet();
  for (const auto& r : results) {
    if (!quiet)
      for (const auto& e : r.errors) warn_error(e, r.model);
    any = any || !r.errors.empty();
  }
  return any;
}

bool warn_errors(const std::vector<cl::ColumnImpactResult>& results) {
  bool any = false;
  for (const auto& r : results) {
    for (std::size_t i = 0; i < r.errors.size(); ++i)
      warn_error(r.errors[i], i < r.error_models.size() ? r.error_models[i] : r.model);
    any = any || !r.errors.empty();
  }
  return any;
}

// The elements of the compact array in batches, each made as one piece of work into a text of
// its own: batch b holds the elements from first[b] to first[b + 1].
struct Batches {
  std::vector<std::size_t> first{0};
  std::size_t size() const { return first.size() - 1; }
};

// About the text of one batch of models. A project's models write from a few hundred bytes to
// hundreds of kilobytes each: in batches of as many models, the one of the largest models was
// made by one worker long after the others had made all theirs, which stayed held until it was
// written. Batches of about this much text keep the workers even and the texts held few.
constexpr std::size_t kBatchBytes = std::size_t{64} << 10;
// Impact results in one batch: a command has a few.
constexpr std::size_t kImpactsPerBatch = 32;

// About what a model's element takes, read from its columns and sources only: most of an element
// is its sources' hops, which a batch's work reads (to count its text, then to write it) while
// they are still in the cache from each other; read here for every model first, they were read
// from memory twice.
std::size_t rough_compact_size(const cl::ModelColumnLineage& m) {
  constexpr std::size_t kHop = 64, kSource = 32, kColumn = 48, kModel = 80;
  std::size_t bytes = kModel + m.model.size();
  for (const cl::ColumnLineageEntry& e : m.columns) {
    bytes += kColumn + e.column.size();
    for (const cl::ColumnSource& s : e.sources)
      bytes += kSource + s.table.size() + s.column.size() + kHop * s.model_path.size();
  }
  return bytes;
}

Batches batches_of(std::span<const cl::ModelColumnLineage> rs) {
  // On the workers: a whole project's sources are megabytes to read.
  std::vector<std::size_t> sizes(rs.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rs.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i)
                        sizes[i] = rough_compact_size(rs[i]);
                    });
  Batches out;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < rs.size(); ++i) {
    bytes += sizes[i];
    if (bytes >= kBatchBytes || i + 1 == rs.size()) {
      out.first.push_back(i + 1);
      bytes = 0;
    }
  }
  return out;
}
Batches batches_of(std::span<const cl::ColumnImpactResult> rs) {
  Batches out;
  for (std::size_t end = 0; end < rs.size();) {
    end = std::min(end + kImpactsPerBatch, rs.size());
    out.first.push_back(end);
  }
  return out;
}

// Elements of the compact array, a comma between each and the next, into a text taken from
// `spare`. A whole project's lineage is tens of megabytes of them, made without setting the bytes
// of their texts first; a command's impact results are a few, made by the JSON writer.
template <class Spare>
void append_compact_elements(cl::CompactText& out, Spare& spare,
                             std::span<const cl::ModelColumnLineage> rs) {
  std::size_t plain = 0;
  for (const cl::ModelColumnLineage& m : rs) plain += cl::plain_compact_size(m);
  out = spare.take(plain + rs.size());
  cl::append_compact_json(out, rs, plain);
}
template <class Spare>
void append_compact_elements(std::string& out, Spare& spare,
                             std::span<const cl::ColumnImpactResult> rs) {
  out = spare.take(0);
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (i) out.push_back(',');
    json::Writer w(out, json::Style::Compact);
    cl::write_json(w, rs[i]);
  }
}

template <class Element>
struct CompactElements {
  using Text = std::string;
};
template <>
struct CompactElements<cl::ModelColumnLineage> {
  using Text = cl::CompactText;
};

std::string_view text_view(const std::string& text) { return text; }
std::string_view text_view(const cl::CompactText& text) { return text.view(); }

// The texts of batches already written, emptied, for later batches to be made in: the memory a
// text has touched costs nothing to fill again, and fresh memory costs its first touch of every
// page. Batches are made on several workers while the texts are written on one thread.
template <class Text>
class SpareTexts {
 public:
  // The spare text with the least room that holds `bytes`, else the one with the most (which
  // grows the least), else a new one.
  Text take(std::size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (spare_.empty()) return Text();
    std::size_t best = 0;
    for (std::size_t i = 1; i < spare_.size(); ++i) {
      const std::size_t room = spare_[i].capacity();
      const std::size_t best_room = spare_[best].capacity();
      if (best_room < bytes ? room > best_room : room >= bytes && room < best_room) best = i;
    }
    Text text = std::move(spare_[best]);
    if (best + 1 != spare_.size()) spare_[best] = std::move(spare_.back());
    spare_.pop_back();
    return text;
  }
  void give(Text text) {
    text.clear();
    std::lock_guard<std::mutex> guard(lock_);
    spare_.push_back(std::move(text));
  }

 private:
  std::mutex lock_;
  std::vector<Text> spare_;
};

// About the most text written in one system call.
constexpr std::size_t kBytesPerWrite = std::size_t{1} << 20;
// The least written in one system call, but for the last of the array.
constexpr std::size_t kLeastWrite = std::size_t{256} << 10;

// Writes the texts of batches in order, as soon as at least kLeastWrite of them (or the last) are
// made with all before them, by the thread that made the last of those: that thread writes them
// together with the texts after them made by then, up to about kBytesPerWrite in one system
// call, while the others go on making theirs. No thread waits for another to make or write a
// text, and a text is handed back for a later batch as soon as it is written, so few are held at
// once. A file takes the tens of megabytes of a whole project in less time written a megabyte at
// a time than a batch at a time (on one core, a call for each batch took a tenth of the time the
// output took); in far larger steps, a write now and then took several times as long.
template <class Text>
class WrittenInOrder {
 public:
  WrittenInOrder(std::vector<Text>& texts, SpareTexts<Text>& spare)
      : texts_(texts), spare_(spare), made_(texts.size(), false) {}

  // Whether a text made now would still be written.
  bool open() const { return open_.load(std::memory_order_relaxed); }

  // Batch b's text is made (or left unmade once the output is closed).
  void made(std::size_t b) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      made_[b] = true;
      if (writing_) return;
      writing_ = true;
    }
    for (;;) {
      std::size_t end = next_;
      {
        std::lock_guard<std::mutex> guard(lock_);
        std::size_t bytes = 0;
        for (; end < made_.size() && made_[end] && bytes < kBytesPerWrite; ++end)
          bytes += texts_[end].size();
        if (end == next_ || (bytes < kLeastWrite && end < made_.size())) {
          writing_ = false;
          return;
        }
      }
      views_.clear();
      for (std::size_t i = next_; i < end; ++i) views_.push_back(text_view(texts_[i]));
      out_.add(views_);
      if (!out_.open()) open_.store(false, std::memory_order_relaxed);
      // Written: the system has its own copy of the bytes.
      for (; next_ < end; ++next_) spare_.give(std::move(texts_[next_]));
    }
  }

  Result<void> finish() { return out_.finish(); }

 private:
  std::vector<Text>& texts_;
  SpareTexts<Text>& spare_;
  std::mutex lock_;
  std::vector<bool> made_;  // under lock_
  bool writing_ = false;    // under lock_: a thread is writing
  // Only for the thread writing.
  std::size_t next_ = 0;
  std::vector<std::string_view> views_;
  CompactJsonArrayOut out_;
  std::atomic<bool> open_{true};
};

// A compact element reads the same wherever it stands: the elements of a whole project are made
// on the worker pool a batch at a time, each batch into a text of its own (its elements joined by
// commas, as in the array), and written in order as they are made. This thread makes the
// batches in order that no worker has begun.
template <class Results>
Result<void> write_compact_results(const Results& results) {
  using Element = typename Results::value_type;
  using Text = typename CompactElements<Element>::Text;
  const Batches cut = batches_of(std::span<const Element>(results));
  const std::size_t batches = cut.size();
  std::vector<Text> texts(batches);
  SpareTexts<Text> spare;
  WrittenInOrder<Text> written(texts, spare);
  const std::unique_ptr<std::atomic<bool>[]> begun = std::make_unique<std::atomic<bool>[]>(batches);
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto make = [&](std::size_t b) {
    if (begun[b].exchange(true, std::memory_order_acq_rel)) return;
    if (written.open()) {
      const std::size_t first = cut.first[b];
      const std::size_t count = cut.first[b + 1] - first;
      Text text;
      append_compact_elements(text, spare, std::span<const Element>(results).subspan(first, count));
      texts[b] = std::move(text);
    }
    written.made(b);
  };
  {
    tovek_core::manifest::TaskGroupWaited pool;
    for (std::size_t b = 0; b < batches; ++b)
      pool.group().run([&make, &failure_lock, &failure, b] {
        try {
          make(b);
        } catch (...) {
          std::lock_guard<std::mutex> guard(failure_lock);
          if (!failure) failure = std::current_exception();
        }
      });
    try {
      for (std::size_t b = 0; b < batches; ++b) make(b);
    } catch (...) {
      std::lock_guard<std::mutex> guard(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  tovek_core::release_at_exit(std::move(texts));
  return written.finish();
}

template <class Results>
Result<void> write_json_results(const Results& results) {
  const json::Style style = render::stdout_json_style();
  if (style == json::Style::Compact) return write_compact_results(results);
  std::string text;
  json::Writer w(text, style);
  w.begin_array();
  for (const auto& r : results) cl::write_json(w, r);
  w.end_array();
  return write_json_document(text);
}

// What a command has worked out, left for the process's end to reclaim: the answers, the
// parsed and traced models behind them and the manifest are freed block by block otherwise, on
// one thread, after all the work is done.
template <class Results>
void release_answers(Results results, cl::ColumnLineageCache cache, ManifestStart start) {
  tovek_core::release_at_exit(std::move(results));
  tovek_core::release_at_exit(std::move(cache));
  tovek_core::release_at_exit(std::move(start));
}

// Writes the cache files on a thread of their own while the answers are written out: each file
// is on disk before it replaces the old one, and waiting for that is most of the time saving
// takes, which needs nothing of the output. wait() passes on what saving threw.
class SaveBeside {
 public:
  explicit SaveBeside(const cl::ColumnLineageCache& cache) {
    if (cache.has_unsaved()) saving_.emplace([&cache] { cache.save(); });
  }
  void wait() {
    if (saving_) saving_->wait();
  }

 private:
  std::optional<tovek_core::SideThread> saving_;
};

// Writes the answers in the format asked for while the cache files are saved beside them.
template <class Results>
Result<void> write_saving_cache(const Results& results, cli::ColumnOutputFormat output,
                                const cl::ColumnLineageCache& cache,
                                void (*plain)(const Results&), void (*mermaid)(const Results&),
                                void (*dot)(const Results&)) {
  SaveBeside saving(cache);
  switch (output) {
    case cli::ColumnOutputFormat::Json:
      if (auto w = write_json_results(results); !w.ok()) return w;
      break;
    case cli::ColumnOutputFormat::Plain: plain(results); break;
    case cli::ColumnOutputFormat::Mermaid: mermaid(results); break;
    case cli::ColumnOutputFormat::Dot: dot(results); break;
  }
  saving.wait();
  return {};
}

// A worker's heap grows by what it parses and traces, tens of times the SQL text: below about
// this much SQL for each worker, its heap on huge pages is mostly memory never used. From it on,
// the 4 KiB pages' faults cost more than the few megabytes of huge pages left unused.
constexpr std::size_t kHugePageSqlPerWorker = std::size_t{32} << 10;

// Whether the workers answering `models` models of the manifest each build enough for their heaps
// to be worth putting on huge pages. The models' SQL is taken as the manifest's average model's
// times their count: the names are resolved to models only by the lineage work.
bool workers_build_megabytes(const Manifest& manifest, std::size_t models) {
  std::size_t sql = 0;
  std::size_t count = 0;
  for (const auto& [id, node] : manifest.nodes) {
    if (node.resource_type != "model") continue;
    ++count;
    if (node.compiled_code) sql += node.compiled_code->size();
  }
  if (count == 0) return false;
  const auto workers =
      static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  return sql / count * std::min(models, count) >= kHugePageSqlPerWorker * workers;
}

// The names in the order given, each once. Looked up by views of the names, which stay in place
// until the first of each is moved out: a whole project is thousands of names, each copied into a
// tree otherwise.
std::vector<std::string> without_repeats(std::vector<std::string> names) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(names.size());
  std::vector<bool> first(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) first[i] = seen.insert(names[i]).second;
  std::vector<std::string> out;
  out.reserve(seen.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (first[i]) out.push_back(std::move(names[i]));
  return out;
}

// The models a command asks for, each once, and how much its workers will build for them.
struct AskedNames {
  std::vector<std::string> models;
  bool workers_build_megabytes = false;
};

Result<AskedNames> asked_names(std::vector<std::string> inputs, const Manifest& manifest,
                               const fs::path& project_dir) {
  auto names = resolve_column_inputs(std::move(inputs), manifest, project_dir);
  if (!names.ok()) return base::propagate(std::move(names));
  if (names->empty()) return base::err(failure(kNoModelNames));
  AskedNames out;
  out.models = without_repeats(std::move(*names));
  out.workers_build_megabytes = workers_build_megabytes(manifest, out.models.size());
  return out;
}

}  // namespace

Result<DialectType> resolve_dialect(std::optional<DialectType> dialect_option,
                                    const Manifest& manifest) {
  if (dialect_option) return *dialect_option;
  if (!manifest.metadata.adapter_type) return base::err(failure(kNoAdapterType));
  std::string trimmed = tovek_core::input::trim_unicode_whitespace(*manifest.metadata.adapter_type);
  if (trimmed.empty()) return base::err(failure(kEmptyAdapterType));
  auto d = quilm_sql::dialects::dialect_from_name(trimmed);
  if (!d) return base::err(Failure(fmt::format(kUnknownAdapterType, trimmed)));
  return *d;
}

Result<void> run_column_upstream(cli::ColumnGraphArgs a) {
  tovek_core::set_quiet(a.quiet);
  fs::path project_dir = project_dir_or_given(a.project_dir);
  // The worker pool starts while the names are read, and the manifest is read on it: its threads
  // come up one by one, and the names take about as long to read. Its threads' heaps go on huge
  // pages while the manifest is read where the file holds 2 MiB or more for each worker (its
  // readers build about two fifths of what they read, and the same threads then build the
  // lineage), and after it is read once the manifest shows how much each will build. There each
  // also enters the first 2 MiB of its heap as it comes up, about what it builds as it reads. The
  // manifest is looked for where dbt writes it by default.
  constexpr std::uintmax_t kHugePageManifestPerWorker = std::uintmax_t{2} << 20;
  std::error_code size_error;
  const std::uintmax_t manifest_bytes = fs::file_size(
      a.manifest_path ? *a.manifest_path : project_dir / "target" / "manifest.json", size_error);
  const bool readers_on_huge_pages =
      !size_error &&
      manifest_bytes / kHugePageManifestPerWorker >=
          static_cast<std::uintmax_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  tovek_core::set_thread_heaps_on_huge_pages(readers_on_huge_pages);
  tovek_core::set_thread_heaps_on_huge_pages_from_first_block(readers_on_huge_pages);
  std::vector<std::string> inputs;
  auto start = [&]() -> Result<ManifestStart> {
    WorkerPoolStart pool(readers_on_huge_pages ? kHugePageManifestPerWorker : 0);
    inputs = collect_model_inputs(a.model);
    if (inputs.empty()) return base::err(failure(kNoModelNames));
    return load_for_columns(a.manifest_path, project_dir, a.dialect, !a.no_cache);
  }();
  tovek_core::set_thread_heaps_on_huge_pages_from_first_block(false);
  if (!start.ok()) return base::propagate(std::move(start));
  // The memo's tables need the manifest alone: this thread makes them while a worker resolves
  // the names and drops their repeats, about a millisecond for a whole project in which the pool
  // would otherwise wait. Not where a cache read from its file may hold the answers of all the
  // models asked for, which need no memo, nor on one core, with no worker to resolve them.
  std::shared_ptr<cl::CommandMemo> memo;
  auto asked = [&]() -> Result<AskedNames> {
    if ((!a.no_cache && !a.refresh_cache) || tbb::this_task_arena::max_concurrency() <= 1)
      return asked_names(std::move(inputs), start->manifest, project_dir);
    tovek_core::manifest::PoolTask<std::optional<Result<AskedNames>>> resolving;
    tovek_core::manifest::TaskGroupWaited pool;
    resolving.start(pool.group(), [&] {
      return std::optional(asked_names(std::move(inputs), start->manifest, project_dir));
    });
    memo = std::make_shared<cl::CommandMemo>(start->manifest, start->dialect);
    return std::move(*resolving.get());
  }();
  if (!asked.ok()) return base::propagate(std::move(asked));
  const std::vector<std::string>& models = asked->models;
  cl::ColumnLineageCache cache =
      open_cache(project_dir, a.cache_dir, a.no_cache, a.refresh_cache, true);
  if (memo) cache.use_command_memo(std::move(memo));
  std::set<std::string> filter(a.column.begin(), a.column.end());
  std::optional<fs::path> manifest_path = start->manifest_path;
  tovek_core::set_thread_heaps_on_huge_pages(asked->workers_build_megabytes);
  std::vector<cl::ModelColumnLineage> results = cl::compute_project_column_lineage(
      start->manifest, models, start->dialect, manifest_path, cache, start->fingerprint);
  for (auto& result : results) apply_column_filter(result, filter, start->dialect);
  bool had_errors = warn_errors(results);
  if (auto w = write_saving_cache(results, a.output, cache, render::render_column_graph_plain,
                                  render::render_column_graph_mermaid,
                                  render::render_column_graph_dot);
      !w.ok())
    return w;
  release_answers(std::move(results), std::move(cache), std::move(*start));
  if (had_errors) return base::err(failure(kUpstreamErrors));
  return {};
}

Result<void> run_column_downstream(cli::ColumnImpactArgs a) {
  tovek_core::set_quiet(a.quiet);
  if (a.column.empty()) return base::err(failure(kNoColumns));
  fs::path project_dir = project_dir_or_given(a.project_dir);
  auto start = load_for_columns(a.manifest_path, project_dir, a.dialect);
  if (!start.ok()) return base::propagate(std::move(start));
  cl::ColumnLineageCache cache =
      open_cache(project_dir, a.cache_dir, a.no_cache, a.refresh_cache, false);
  std::optional<fs::path> manifest_path = start->manifest_path;
  std::vector<cl::ColumnImpactResult> results;
  for (const auto& column : a.column)
    results.push_back(cl::compute_column_impact_with_manifest_path(
        start->manifest, a.model, column, start->dialect, manifest_path, cache));
  bool had_errors = warn_errors(results);
  if (auto w = write_saving_cache(results, a.output, cache, render::render_column_impact_plain,
                                  render::render_column_impact_mermaid,
                                  render::render_column_impact_dot);
      !w.ok())
    return w;
  release_answers(std::move(results), std::move(cache), std::move(*start));
  if (had_errors) return base::err(failure(kDownstreamErrors));
  return {};
}

}  // namespace tovek::commands
