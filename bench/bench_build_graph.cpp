// build_graph over a synthetic 2,000-model project with sources, a schema file with tests and
// versions, seeds and singular tests. Cold runs start from an empty extraction cache (every model
// rendered, the file written); warm runs load the cache and find every model. The baseline is
// discovery alone, which every build pays before it starts.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tovek_core/diagnostics.h"
#include "tovek_core/graph/builder.h"
#include "tovek_core/project/dbt_project.h"
#include "tovek_core/project/discovery.h"

namespace {

namespace fs = std::filesystem;
using namespace tovek_core;

// Writes a synthetic project to a temporary folder once, then times discovery and three kinds of
// graph build against that same folder. The files and vars found while the fixture is made are
// passed to every build, so the build timings leave discovery out. The three build benchmarks
// differ in the CacheUse they pass, and the warm one also needs an untimed build first to fill the
// cache.
constexpr int kModels = 2000;

std::string model_text(int i) {
  std::string n = std::to_string(i);
  std::string s;
  // Multiples of 3 are incremental and the rest views, so about a third of the models make use of
  // the is_incremental() block at the end.
  s += "{{ config(materialized='" + std::string(i % 3 ? "view" : "incremental") +
       "', tags=['synthetic', 'group_" + std::to_string(i % 10) + "']) }}\n";
  s += "with base as (\n    select * from ";
  // The first 50 models read the 50 tables that the schema file declares. Later ones share a
  // parent in runs of seven: 50 % 7 is 1, so model_50 reads model_48, as do model_49 to model_55,
  // while model_56 reads model_55.
  s += i < 50 ? "{{ source('raw', 'table_" + n + "') }}"
              : "{{ ref('model_" + std::to_string(i - 1 - i % 7) + "') }}";
  s += "\n),\njoined as (\n    select b.id, b.customer_id, coalesce(o.amount, 0) as amount\n"
       "    from base b\n    left join {{ ref('model_" + std::to_string(i / 2) +
       "') }} o on o.id = b.id\n)\n";
  // The project file sets region to us, so 'eu' is only the fallback argument.
  s += "select id, customer_id, amount, '{{ var(\"region\", \"eu\") }}' as region\nfrom joined\n";
  s += "{% if is_incremental() %}\nwhere id > (select max(id) from {{ this }})\n{% endif %}\n";
  return s;
}

struct Project {
  fs::path dir;
  project::DiscoveredFiles files;
  project::Value::Mapping vars;

  Project() {
    // A writable array, since mkdtemp puts the name it chose in place of the X's.
    char tmpl[] = "/tmp/tovek_bench_build_graph_XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    // The stream is a temporary, closed at the end of its statement, so each file is flushed
    // before the project is loaded below.
    auto write = [this](const fs::path& rel, const std::string& text) {
      fs::create_directories((dir / rel).parent_path());
      std::ofstream(dir / rel, std::ios::binary) << text;
    };
    write("dbt_project.yml", "name: synthetic\nvars:\n  region: us\n");
    write("macros/util.sql", "{% macro cents(c) %}({{ c }} / 100){% endmacro %}\n");
    std::string yml = "sources:\n  - name: raw\n    tables:\n";
    for (int i = 0; i < 50; ++i) yml += "      - name: table_" + std::to_string(i) + "\n";
    yml += "models:\n";
    // Every fourth model is documented: 500 entries with two column tests each, 1,000 tests in
    // all.
    for (int i = 0; i < kModels; i += 4) {
      yml += "  - name: model_" + std::to_string(i) + "\n    description: model " +
             std::to_string(i) + "\n    columns:\n      - name: id\n        tests: [unique, not_null]\n";
    }
    write("models/schema.yml", yml);
    for (int i = 0; i < kModels; ++i)
      write("models/staging/model_" + std::to_string(i) + ".sql", model_text(i));
    for (int i = 0; i < 20; ++i)
      write("seeds/seed_" + std::to_string(i) + ".csv", "id\n1\n");
    // The tests name model_0, model_50 and so on to model_950, so kModels must stay above 950 for
    // each ref to have its model.
    for (int i = 0; i < 20; ++i)
      write("tests/assert_" + std::to_string(i) + ".sql",
            "select * from {{ ref('model_" + std::to_string(i * 50) + "') }} where id is null\n");
    auto p = project::DbtProject::load(dir);
    if (!p) std::abort();
    files = project::discover_files(p->resolve_paths(dir));
    vars = p->vars;
  }
  ~Project() { fs::remove_all(dir); }
};

// Built on the first call, which each benchmark makes ahead of its timed loop, and removed from
// disk at normal exit.
Project& project_fixture() {
  static Project p;
  return p;
}

// Counters are assigned, not summed, so they show the graph of the last iteration.
void report(benchmark::State& state, const graph::LineageGraph& g) {
  state.counters["nodes"] = static_cast<double>(g.node_count());
  state.counters["edges"] = static_cast<double>(g.edge_count());
}

void BM_DiscoveryBaseline(benchmark::State& state) {
  Project& p = project_fixture();
  for (auto _ : state) {
    auto loaded = project::DbtProject::load(p.dir);
    auto files = project::discover_files(loaded->resolve_paths(p.dir));
    benchmark::DoNotOptimize(files.model_files.data());
  }
}

void BM_BuildGraphColdCache(benchmark::State& state) {
  Project& p = project_fixture();
  for (auto _ : state) {
    auto g = graph::builder::build_graph(p.dir, p.files, std::nullopt,
                                         tovek_core::CacheUse::Refresh, p.vars);
    if (!g) state.SkipWithError("build failed");
    else report(state, *g);
  }
}

// The build ahead of the loop writes the cache; without it the first timed iteration could find no
// models there.
void BM_BuildGraphWarmCache(benchmark::State& state) {
  Project& p = project_fixture();
  (void)graph::builder::build_graph(p.dir, p.files, std::nullopt,
                                         tovek_core::CacheUse::Refresh, p.vars);
  for (auto _ : state) {
    auto g = graph::builder::build_graph(p.dir, p.files, std::nullopt,
                                         tovek_core::CacheUse::Use, p.vars);
    if (!g) state.SkipWithError("build failed");
    else report(state, *g);
  }
}

void BM_BuildGraphNoCache(benchmark::State& state) {
  Project& p = project_fixture();
  for (auto _ : state) {
    auto g = graph::builder::build_graph(p.dir, p.files, std::nullopt,
                                         tovek_core::CacheUse::Off, p.vars);
    if (!g) state.SkipWithError("build failed");
    else report(state, *g);
  }
}

// Wall-clock time, because time spent waiting on files does not count as CPU time.
BENCHMARK(BM_DiscoveryBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildGraphColdCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildGraphWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildGraphNoCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  set_quiet(true);
  benchmark::Initialize(&argc, argv);
  // Initialize has taken the flags it knows out of argv, so whatever is left here is a mistyped or
  // unknown argument.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
