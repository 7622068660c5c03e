// The project load (discovery, dbt_project.yml and every schema file read into records) and the
// whole `tovek list` process, on a synthetic project of 2,000 models and 300 schema files shaped
// like real ones (descriptions, configs, columns with generic tests and their arguments, sources).
// Baselines measured in the same run: reading the raw bytes of the same YAML files, and reading
// every file of the project. Printed at the end as ratios against the targets: the warm run
// (extraction cache hit) at most 1.5x the read-all baseline and at most 0.25x the cold run (cache
// missing). The warm run against the read-all baseline is also timed in alternating rounds, each
// keeping its best: the list runs on every core and the baseline on one, so a burst of load on
// the host between the two benchmarks above moves their ratio far more than either changes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tovek_core/diagnostics.h"
#include "tovek_core/project/dbt_project.h"
#include "tovek_core/project/discovery.h"
#include "tovek_core/project/schema.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tovek_core;

constexpr int kModels = 2000;
constexpr int kSchemaFiles = 300;

std::string model_name(int i) { return "model_" + std::to_string(i); }

std::string model_sql(int i) {
  std::string s;
  s += "{{ config(materialized='" + std::string(i % 3 ? "view" : "incremental") +
       "', tags=['synthetic', 'group_" + std::to_string(i % 10) + "']) }}\n";
  s += "with base as (\n    select * from ";
  s += i < 50 ? "{{ source('raw_" + std::to_string(i / 5) + "', 'table_" + std::to_string(i) + "') }}"
              : "{{ ref('" + model_name(i - 1 - i % 7) + "') }}";
  s += "\n),\njoined as (\n    select b.id, b.customer_id, coalesce(o.amount, 0) as amount,\n"
       "        b.status, b.created_at\n    from base b\n    left join ";
  s += i < 2 ? "{{ source('raw_0', 'table_" + std::to_string(i + 2) + "') }}"
             : "{{ ref('" + model_name(i / 2) + "') }}";
  s += " o on o.id = b.id\n)\n";
  s += "select id, customer_id, amount, status, created_at,\n"
       "    '{{ var(\"region\", \"eu\") }}' as region\nfrom joined\n";
  s += "{% if is_incremental() %}\nwhere created_at > (select max(created_at) from {{ this }})\n"
       "{% endif %}\n";
  return s;
}

std::string model_yaml(int i) {
  std::string n = std::to_string(i);
  std::string s;
  s += "  - name: " + model_name(i) + "\n";
  s += "    description: >\n      Order lines of model " + n +
       ", one row per line, deduplicated on the natural key\n"
       "      and joined to the customer it belongs to.\n";
  s += "    config:\n      materialized: " + std::string(i % 3 ? "view" : "table") +
       "\n      tags: ['finance', 'daily', 'group_" + std::to_string(i % 10) + "']\n";
  s += "    meta:\n      owner: \"team-" + std::to_string(i % 7) +
       "@example.com\"\n      contains_pii: " + (i % 5 ? "false" : "true") + "\n";
  s += "    columns:\n";
  s += "      - name: id\n        description: \"Primary key of the order line\"\n"
       "        data_tests:\n          - unique\n          - not_null\n";
  s += "      - name: customer_id\n        description: The customer who placed the order\n"
       "        data_tests:\n          - not_null\n          - relationships:\n"
       "              to: ref('" + model_name(i / 2 + 1) + "')\n              field: id\n";
  s += "      - name: amount\n        description: Amount in cents, never negative\n"
       "        data_tests:\n          - dbt_utils.accepted_range:\n"
       "              min_value: 0\n              inclusive: true\n";
  s += "      - name: status\n        data_tests:\n          - accepted_values:\n"
       "              values: ['placed', 'shipped', 'completed', 'returned', 'return_pending']\n";
  s += "      - name: created_at\n        description: 'When the order was placed (UTC)'\n";
  if (i % 4 == 0) {
    s += "    versions:\n      - v: 1\n      - v: 2\n        columns:\n"
         "          - include: all\n            exclude: [status]\n    latest_version: 2\n";
  }
  return s;
}

std::string schema_file(int k) {
  std::string s = "version: 2\n\n";
  if (k < 10) {
    s += "sources:\n  - name: raw_" + std::to_string(k) + "\n    description: Raw tables\n"
         "    tables:\n";
    for (int t = k * 5; t < k * 5 + 5; ++t) {
      s += "      - name: table_" + std::to_string(t) + "\n        columns:\n"
           "          - name: id\n            data_tests: [unique, not_null]\n";
    }
    s += "\n";
  }
  s += "models:\n";
  for (int i = k; i < kModels; i += kSchemaFiles) s += model_yaml(i);
  return s;
}

struct Project {
  fs::path dir;

  Project() {
    char tmpl[] = "/tmp/tovek_bench_project_load_XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    auto write = [this](const fs::path& rel, const std::string& text) {
      fs::create_directories((dir / rel).parent_path());
      std::ofstream(dir / rel, std::ios::binary) << text;
    };
    write("dbt_project.yml",
          "name: synthetic\nversion: '1.0.0'\nconfig-version: 2\nprofile: synthetic\n"
          "model-paths: [\"models\"]\nvars:\n  region: us\n  start_date: '2024-01-01'\n"
          "models:\n  synthetic:\n    staging:\n      +materialized: view\n");
    write("macros/util.sql", "{% macro cents(c) %}({{ c }} / 100){% endmacro %}\n");
    for (int i = 0; i < kModels; ++i) {
      write("models/group_" + std::to_string(i % kSchemaFiles % 30) + "/" + model_name(i) + ".sql",
            model_sql(i));
    }
    for (int k = 0; k < kSchemaFiles; ++k) {
      write("models/group_" + std::to_string(k % 30) + "/_schema_" + std::to_string(k) + ".yml",
            schema_file(k));
    }
  }
  ~Project() {
    if (std::getenv("TOVEK_BENCH_KEEP") == nullptr) fs::remove_all(dir);
  }
};

Project& project_fixture() {
  static Project p;
  return p;
}

std::size_t read_bytes(const fs::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) std::abort();
  char buf[65536];
  std::size_t total = 0;
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) total += n;
  std::fclose(f);
  return total;
}

project::DiscoveredFiles discover(const fs::path& dir) {
  auto p = project::DbtProject::load(dir);
  if (!p) std::abort();
  return project::discover_files(p->resolve_paths(dir));
}

// Discovery and the raw bytes of dbt_project.yml and every schema file.
void BM_YamlReadBaseline(benchmark::State& state) {
  Project& p = project_fixture();
  for (auto _ : state) {
    auto files = discover(p.dir);
    std::size_t bytes = read_bytes(p.dir / "dbt_project.yml");
    for (const fs::path& f : files.yaml_files) bytes += read_bytes(f);
    benchmark::DoNotOptimize(bytes);
  }
}

// Discovery, dbt_project.yml and every schema file read into records.
void BM_ProjectLoad(benchmark::State& state) {
  Project& p = project_fixture();
  for (auto _ : state) {
    auto files = discover(p.dir);
    auto reads = project::read_schema_files(files.yaml_files);
    for (const auto& r : reads) {
      if (!r.result) state.SkipWithError("a schema file failed");
    }
    benchmark::DoNotOptimize(reads.data());
  }
  state.counters["schema_files"] = kSchemaFiles;
}

// Discovery and the raw bytes of every file of the project.
void read_all_files(const fs::path& dir) {
  auto files = discover(dir);
  std::size_t bytes = read_bytes(dir / "dbt_project.yml");
  for (const auto* list : {&files.model_files, &files.yaml_files, &files.seed_files,
                           &files.snapshot_files, &files.test_files, &files.macro_files}) {
    for (const fs::path& f : *list) bytes += read_bytes(f);
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_ReadAllBaseline(benchmark::State& state) {
  Project& p = project_fixture();
  for (auto _ : state) read_all_files(p.dir);
}

// One `tovek list` of the project, its output thrown away; false when it did not succeed.
bool list_once(const fs::path& dir) {
  std::string project = dir.string();
  char* argv[] = {const_cast<char*>(TOVEK_BINARY), const_cast<char*>("list"),
                  const_cast<char*>("-p"), project.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = 0;
  const bool ok = posix_spawn(&pid, TOVEK_BINARY, &actions, nullptr, argv, environ) == 0 &&
                  waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

void run_list(benchmark::State& state, const fs::path& dir) {
  if (!list_once(dir)) state.SkipWithError("tovek list failed");
}

// The whole `tovek list` process with its extraction cache missing.
void BM_ListCold(benchmark::State& state) {
  Project& p = project_fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(p.dir / ".tovek_cache");
    state.ResumeTiming();
    run_list(state, p.dir);
  }
}

// The whole `tovek list` process finding every model in its extraction cache.
void BM_ListWarm(benchmark::State& state) {
  Project& p = project_fixture();
  run_list(state, p.dir);
  for (auto _ : state) run_list(state, p.dir);
}

// Seconds per pass of `fn`, the best of three runs of at least `seconds` each.
template <class F>
double best_seconds_per_pass(F&& fn, double seconds) {
  using Clock = std::chrono::steady_clock;
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    int passes = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      fn();
      ++passes;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    const double per = elapsed / passes;
    if (run == 0 || per < best) best = per;
  }
  return best;
}

// The warm list against the read-all baseline, in five alternating rounds.
void alternating_warm_ratio() {
  Project& p = project_fixture();
  auto read_all = [&] { read_all_files(p.dir); };
  bool failed = false;
  auto warm_list = [&] { failed = !list_once(p.dir) || failed; };
  warm_list();  // fills the extraction cache
  double best_read = 0, best_list = 0;
  for (int round = 0; round < 5; ++round) {
    const double read = best_seconds_per_pass(read_all, 0.3);
    const double list = best_seconds_per_pass(warm_list, 0.3);
    if (round == 0 || read < best_read) best_read = read;
    if (round == 0 || list < best_list) best_list = list;
  }
  if (failed) {
    std::printf("warm list, alternating rounds: tovek list failed\n");
    return;
  }
  std::printf("warm list / read-all baseline, best of 5 alternating rounds: %.2f  (%.1f ms / "
              "%.1f ms, target <= 1.5)\n",
              best_list / best_read, best_list * 1e3, best_read * 1e3);
}

BENCHMARK(BM_YamlReadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAllBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ListWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps the wall time of each run by benchmark name, for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    auto ratio = [&](const char* what, const std::string& a, const std::string& b,
                     const char* target) {
      auto ia = find(a), ib = find(b);
      if (ia < 0 || ib <= 0) return;
      std::printf("%-40s %6.2f  (target %s)\n", what, ia / ib, target);
    };
    std::printf("\n");
    ratio("project load / YAML read baseline", "BM_ProjectLoad", "BM_YamlReadBaseline", "none");
    ratio("warm list / read-all baseline", "BM_ListWarm", "BM_ReadAllBaseline", "<= 1.5");
    ratio("warm list / cold list", "BM_ListWarm", "BM_ListCold", "<= 0.25");
  }

 private:
  double find(const std::string& prefix) const {
    for (const auto& [name, t] : seconds_) {
      if (name.rfind(prefix, 0) == 0) return t;
    }
    return -1;
  }
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  set_quiet(true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  alternating_warm_ratio();
  benchmark::Shutdown();
  return 0;
}
