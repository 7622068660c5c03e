// column upstream of every model of a synthetic 2,000-model manifest (CTE chains, joins,
// aggregates, casts, CASE), cold and with every model a cache hit, beside parsing the same SQL: the
// parse is the floor the tracing is measured against. A warm run takes the answers of the whole
// project kept beside the cache; another takes each model's entry of the cache. In process, and
// as the whole `tovek column upstream` process with the model names piped in (manifest load and
// JSON output included).
// Also a chain of models each computing two columns from both columns of the one before, whose
// path count doubles with each model: time and peak memory of the process that answers for its
// last model.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/program_heap_main.h"
#include "json/writer.h"
#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/column_lineage/cache.h"
#include "tovek_core/column_lineage/column_lineage.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest.h"

extern char** environ;

namespace {

namespace cl = tovek_core::column_lineage;
using quilm_sql::dialects::DialectType;

constexpr std::size_t kModels = 2000;

std::string model_name(std::size_t i) { return "m" + std::to_string(i); }

// Ten layers of 200 models; each model reads two models of the layer below (the first layer reads
// the two sources), as a project's staging, intermediate and mart layers do.
constexpr std::size_t kLayerWidth = 200;

std::vector<std::size_t> parents_of(std::size_t i) {
  std::size_t layer = i / kLayerWidth;
  if (layer == 0) return {};
  std::size_t base = (layer - 1) * kLayerWidth;
  std::size_t a = base + i % kLayerWidth;
  std::size_t b = base + (i * 7 + 3) % kLayerWidth;
  if (a == b) b = base + (b + 1 - base) % kLayerWidth;
  return {a, b};
}

std::string model_sql(std::size_t i) {
  auto parents = parents_of(i);
  std::string first = parents.empty() ? "raw.orders" : "analytics." + model_name(parents[0]);
  std::string second = parents.empty() ? "raw.customers" : "analytics." + model_name(parents[1]);
  return "with src as (select id, customer_id, amount, created_at from " + first +
         "),\nagg as (select customer_id, sum(amount) as total, count(*) as n, max(created_at) as last_at "
         "from src group by customer_id),\nranked as (select a.customer_id, a.total, a.n, a.last_at, "
         "cast(a.total as double) as total_d, a.n + 1 as rn, b.amount as other_amount from agg a join " +
         second +
         " b on a.customer_id = b.customer_id)\nselect customer_id as id, customer_id, total as amount, n, "
         "last_at as created_at, total_d, rn, other_amount, case when n > 1 then 'multi' else 'single' end "
         "as kind from ranked where rn = 1";
}

std::vector<std::string> deps_of(std::size_t i) {
  auto parents = parents_of(i);
  if (parents.empty()) return {"source.bench.raw.orders", "source.bench.raw.customers"};
  return {"model.bench." + model_name(parents[0]), "model.bench." + model_name(parents[1])};
}

// One source of schema raw, named `name`, with the given documented columns.
void write_raw_source(json::Writer& w, const std::string& name,
                      std::initializer_list<const char*> columns) {
  std::string id = "source.bench.raw." + name;
  w.key(id);
  w.begin_object();
  w.key("unique_id");
  w.string(id);
  w.key("name");
  w.string(name);
  w.key("source_name");
  w.string("raw");
  w.key("schema");
  w.string("raw");
  w.key("columns");
  w.begin_object();
  for (const char* c : columns) {
    w.key(c);
    w.begin_object();
    w.key("name");
    w.string(c);
    w.end_object();
  }
  w.end_object();
  w.end_object();
}

// Runs the tovek binary with `argv` (argv[0] first, null-terminated), standard input from
// `in` (or none), standard output to `out` and errors discarded; true when it exits 0. `usage`,
// when given, receives the child's resource use (its peak resident memory among it).
bool run_tovek(std::vector<char*>& argv, const char* in, const char* out, struct rusage* usage) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in != nullptr) posix_spawn_file_actions_addopen(&actions, 0, in, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = 0;
  struct rusage ignored {};
  bool ok = posix_spawn(&pid, TOVEK_BINARY, &actions, nullptr, argv.data(), environ) == 0 &&
            wait4(pid, &status, 0, usage != nullptr ? usage : &ignored) == pid && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

// One model node, in schema `schema` when given, reading `deps` (unique ids) with `sql`.
void write_model(json::Writer& w, const std::string& name, const char* schema,
                 const std::vector<std::string>& deps, const std::string& sql) {
  std::string id = "model.bench." + name;
  w.key(id);
  w.begin_object();
  w.key("unique_id");
  w.string(id);
  w.key("name");
  w.string(name);
  w.key("resource_type");
  w.string("model");
  if (schema != nullptr) {
    w.key("schema");
    w.string(schema);
  }
  w.key("depends_on");
  w.begin_object();
  w.key("nodes");
  w.begin_array();
  for (const auto& d : deps) w.string(d);
  w.end_array();
  w.end_object();
  w.key("compiled_code");
  w.string(sql);
  w.end_object();
}

// A DuckDB manifest whose nodes and sources the two functions write.
template <class Models, class Sources>
std::string duckdb_manifest(Models&& write_models, Sources&& write_sources) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("metadata");
  w.begin_object();
  w.key("adapter_type");
  w.string("duckdb");
  w.end_object();
  w.key("nodes");
  w.begin_object();
  write_models(w);
  w.end_object();
  w.key("sources");
  w.begin_object();
  write_sources(w);
  w.end_object();
  w.end_object();
  return out;
}

std::string synthetic_manifest() {
  return duckdb_manifest(
      [](json::Writer& w) {
        for (std::size_t i = 0; i < kModels; ++i)
          write_model(w, model_name(i), "analytics", deps_of(i), model_sql(i));
      },
      [](json::Writer& w) {
        for (const char* name : {"orders", "customers"})
          write_raw_source(w, name, {"id", "customer_id", "amount", "created_at"});
      });
}

const std::string& manifest_text() {
  static const std::string text = synthetic_manifest();
  return text;
}

const tovek_core::manifest::Manifest& manifest() {
  static const tovek_core::manifest::Manifest m = [] {
    auto parsed = tovek_core::manifest::load_manifest_from_bytes(manifest_text(), "manifest.json");
    if (!parsed.ok()) std::abort();
    return std::move(*parsed);
  }();
  return m;
}

std::size_t upstream_of_all(cl::ColumnLineageCache& cache) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kModels; ++i) names.push_back(model_name(i));
  std::size_t traced = 0;
  for (const auto& lineage :
       cl::compute_project_column_lineage(manifest(), names, DialectType::DuckDB, std::nullopt, cache))
    traced += lineage.traced_columns;
  return traced;
}

std::size_t parse_all() {
  std::size_t ok = 0;
  for (std::size_t i = 0; i < kModels; ++i) ok += quilm_sql::parse_one(model_sql(i), DialectType::DuckDB).ok();
  return ok;
}

// Milliseconds to parse the SQL of every model once, the floor each run is shown beside.
double parse_ms() {
  static const double ms = [] {
    parse_all();
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(parse_all());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }();
  return ms;
}

void BM_ParseSameSql(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t ok = parse_all();
    benchmark::DoNotOptimize(ok);
    state.counters["parsed"] = static_cast<double>(ok);
  }
}

void show_parse_floor(benchmark::State& state) { state.counters["parse_ms"] = parse_ms(); }

void BM_ColumnUpstreamCold(benchmark::State& state) {
  tovek_core::set_quiet(true);
  show_parse_floor(state);
  // The manifest is the fixture: generating and reading it is no part of the tracing timed.
  manifest();
  std::size_t traced = 0;
  for (auto _ : state) {
    cl::ColumnLineageCache cache = cl::ColumnLineageCache::disabled();
    traced = upstream_of_all(cache);
  }
  state.counters["traced_columns"] = static_cast<double>(traced);
}

void BM_ColumnUpstreamWarm(benchmark::State& state) {
  tovek_core::set_quiet(true);
  show_parse_floor(state);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tovek_bench_cl_" + std::to_string(::getpid()));
  {
    cl::ColumnLineageCache cache = cl::ColumnLineageCache::fresh(dir, std::nullopt);
    upstream_of_all(cache);
    cache.save();
  }
  for (auto _ : state) {
    cl::ColumnLineageCache cache = cl::ColumnLineageCache::load(dir, std::nullopt);
    benchmark::DoNotOptimize(upstream_of_all(cache));
  }
  std::filesystem::remove_all(dir);
}

// The cache file of every model, written once: reading it back, and writing it again (as a run
// that inserted anything does), apart from the tracing.
struct CacheFileFixture {
  std::filesystem::path dir;
  CacheFileFixture() {
    tovek_core::set_quiet(true);
    dir = std::filesystem::temp_directory_path() / ("tovek_bench_clf_" + std::to_string(::getpid()));
    cl::ColumnLineageCache cache = cl::ColumnLineageCache::fresh(dir, std::nullopt);
    upstream_of_all(cache);
    cache.save();
  }
  ~CacheFileFixture() { std::filesystem::remove_all(dir); }
};

CacheFileFixture& cache_file_fixture() {
  static CacheFileFixture f;
  return f;
}

void BM_LoadCacheFile(benchmark::State& state) {
  const auto& dir = cache_file_fixture().dir;
  std::size_t entries = 0;
  for (auto _ : state) {
    cl::ColumnLineageCache cache = cl::ColumnLineageCache::load(dir, std::nullopt);
    entries = cache.entries().size();
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_SaveCacheFile(benchmark::State& state) {
  const auto& dir = cache_file_fixture().dir;
  cl::ColumnLineageCache cache = cl::ColumnLineageCache::load(dir, std::nullopt);
  // One entry inserted again marks the cache changed, so that save writes the whole file.
  const auto& [key, entry] = *cache.entries().begin();
  cache.insert(key, *manifest().nodes.find("model.bench." + key)->compiled_code, DialectType::DuckDB,
               entry.manifest_columns_hash, std::nullopt, entry.lineage);
  for (auto _ : state) cache.save();
}

// As BM_ColumnUpstreamWarm with the answers of the whole project not kept (another set of models
// was asked for last): every model a hit of the cache's entries, its cross-model answer worked
// out from them.
void BM_ColumnUpstreamWarmEntries(benchmark::State& state) {
  tovek_core::set_quiet(true);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tovek_bench_cle_" + std::to_string(::getpid()));
  {
    cl::ColumnLineageCache cache = cl::ColumnLineageCache::fresh(dir, std::nullopt);
    upstream_of_all(cache);
    cache.save();
  }
  std::filesystem::remove(dir / ".tovek_cache" / cl::kProjectAnswersFileName);
  for (auto _ : state) {
    cl::ColumnLineageCache cache = cl::ColumnLineageCache::load(dir, std::nullopt);
    benchmark::DoNotOptimize(upstream_of_all(cache));
  }
  std::filesystem::remove_all(dir);
}

// A project folder holding the manifest and the list of its model names.
struct ProcessFixture {
  std::filesystem::path dir;
  ProcessFixture() {
    dir = std::filesystem::temp_directory_path() / ("tovek_bench_clp_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "manifest.json", std::ios::binary) << manifest_text();
    // Dated as a manifest dbt wrote a while before the command runs: one written a moment ago is
    // read rather than mapped.
    std::filesystem::last_write_time(
        dir / "manifest.json",
        std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    std::ofstream names(dir / "names.txt", std::ios::binary);
    for (std::size_t i = 0; i < kModels; ++i) names << model_name(i) << '\n';
  }
  ~ProcessFixture() { std::filesystem::remove_all(dir); }
};

ProcessFixture& process_fixture() {
  static ProcessFixture f;
  return f;
}

void run_column_upstream(benchmark::State& state, bool refresh) {
  const auto& dir = process_fixture().dir;
  std::string project = dir.string();
  std::string manifest_path = (dir / "manifest.json").string();
  std::string names = (dir / "names.txt").string();
  std::vector<char*> argv = {const_cast<char*>(TOVEK_BINARY), const_cast<char*>("column"),
                             const_cast<char*>("upstream"), const_cast<char*>("--manifest-path"),
                             manifest_path.data(), const_cast<char*>("-p"), project.data()};
  if (refresh) argv.push_back(const_cast<char*>("--refresh-cache"));
  argv.push_back(nullptr);
  if (!run_tovek(argv, names.c_str(), "/dev/null", nullptr))
    state.SkipWithError("tovek column upstream failed");
}

// The whole process, every model traced afresh and the cache file rewritten.
void BM_ProcessColumnUpstreamCold(benchmark::State& state) {
  show_parse_floor(state);
  for (auto _ : state) run_column_upstream(state, true);
}

// The whole process, every model a hit of the cache file the first run wrote.
void BM_ProcessColumnUpstreamWarm(benchmark::State& state) {
  show_parse_floor(state);
  run_column_upstream(state, true);
  for (auto _ : state) run_column_upstream(state, false);
}

// A chain `depth` models deep over raw.t (x, y); model i selects
// `a.x + a.y as x, a.x - a.y as y` from model i - 1: 2^(depth-1) paths lead from each column of
// the last model to each raw column.
std::string diamond_chain_manifest(int depth) {
  return duckdb_manifest(
      [depth](json::Writer& w) {
        for (int i = 1; i <= depth; ++i) {
          const std::string previous = "c" + std::to_string(i - 1);
          write_model(w, "c" + std::to_string(i), nullptr,
                      {i == 1 ? std::string("source.bench.raw.t") : "model.bench." + previous},
                      "select a.x + a.y as x, a.x - a.y as y from " +
                          (i == 1 ? std::string("raw.t") : previous) + " a");
        }
      },
      [](json::Writer& w) { write_raw_source(w, "t", {"x", "y"}); });
}

// `tovek column upstream` of the chain's last model, as a process: wall time per run, the
// process's peak resident memory and the size of its JSON answer.
void BM_ProcessColumnUpstreamDiamondChain(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("tovek_bench_chain_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string manifest_path = (dir / "manifest.json").string();
  std::string out_path = (dir / "out.json").string();
  std::ofstream(manifest_path, std::ios::binary) << diamond_chain_manifest(depth);
  std::string project = dir.string();
  std::string last = "c" + std::to_string(depth);
  std::vector<char*> argv = {const_cast<char*>(TOVEK_BINARY), const_cast<char*>("column"),
                             const_cast<char*>("upstream"),   last.data(),
                             const_cast<char*>("--manifest-path"), manifest_path.data(),
                             const_cast<char*>("-p"),        project.data(),
                             const_cast<char*>("--no-cache"), nullptr};
  long peak_kb = 0;
  for (auto _ : state) {
    struct rusage usage {};
    if (!run_tovek(argv, nullptr, out_path.c_str(), &usage))
      state.SkipWithError("tovek column upstream failed");
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
  }
  std::error_code ec;
  state.counters["peak_mb"] = static_cast<double>(peak_kb) / 1024.0;
  state.counters["json_kb"] = static_cast<double>(std::filesystem::file_size(out_path, ec)) / 1024.0;
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_ParseSameSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnUpstreamCold)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ColumnUpstreamWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColumnUpstreamWarmEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCacheFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCacheFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessColumnUpstreamCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ProcessColumnUpstreamWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
// Depth 20 is about a million paths per column; the shallower depths show how time and memory
// grow with the depth.
BENCHMARK(BM_ProcessColumnUpstreamDiamondChain)
    ->Arg(10)
    ->Arg(14)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::run_on_program_heap(argc, argv); }
