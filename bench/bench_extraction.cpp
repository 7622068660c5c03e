// Extraction of a synthetic 2,000-model project, as graph building runs it: per file a cache
// lookup, on a miss the read, the extraction and the select-list columns, on a hit the read and
// the columns only; inserts and the save on the calling thread afterwards. Cold runs start from an
// empty cache and write the file; warm runs load the file and find every model. The baseline is
// reading the same files.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tbb/parallel_for.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/cache.h"
#include "tovek_core/extract/columns.h"
#include "tovek_core/extract/entry.h"
#include "tovek_core/extract/jinja/dbt.h"
#include "tovek_core/extract/regex.h"
#include "tovek_core/project/text_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tovek_core;
using namespace tovek_core::extract;

// The number of files per build; it also bounds the render sample in the cold benchmark.
constexpr int kModels = 2000;

// Builds the text from the index alone, so a given i yields the same bytes in every run. The
// single-model benchmarks rely on this when they ask for model 777: 777 % 3 is 0, so it is
// incremental, and it carries the tag group_7.
std::string model_text(int i) {
  std::string n = std::to_string(i);
  std::string s;
  s += "{# model " + n + ": synthetic staging/mart model #}\n";
  s += "{{ config(materialized='" + std::string(i % 3 ? "view" : "incremental") +
       "', tags=['synthetic', 'group_" + std::to_string(i % 10) + "']) }}\n\n";
  s += "with base as (\n    select * from ";
  if (i < 50) {
    s += "{{ source('raw', 'table_" + n + "') }}";
  } else {
    // Seven neighbouring models share one parent: 777 to 783 all give 776, as i % 7 runs from 0 to
    // 6. From i = 50 on, the result is a lower index and never negative.
    s += "{{ ref('model_" + std::to_string(i - 1 - i % 7) + "') }}";
  }
  s += "\n),\n\njoined as (\n    select\n        b.id,\n        b.customer_id,\n"
       "        coalesce(o.amount, 0) as amount,\n        cast(b.created_at as date) as created_on\n"
       "    from base b\n    left join {{ ref('model_" +
       std::to_string(i / 2) + "') }} o on o.id = b.id\n)\n\n";
  s += "select\n    id,\n    customer_id,\n    amount,\n    created_on,\n"
       "    sum(amount) over (partition by customer_id order by created_on) as running_amount,\n"
       "    case when amount > 100 then 'large' else 'small' end as size_band,\n"
       "    '{{ var(\"region\", \"eu\") }}' as region\nfrom joined\n";
  // Appended to views as well as incremental models, so the conditional block is part of every
  // model's cost.
  s += "{% if is_incremental() %}\nwhere created_on > (select max(created_on) from {{ this }})\n"
       "{% endif %}\n";
  return s;
}

// Owns the temporary directory and deletes it when destroyed. Pass it by reference, since a copy's
// destructor would remove the same directory.
struct Project {
  fs::path dir;
  std::vector<fs::path> files;
  std::size_t bytes = 0;

  Project() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tovek_bench_extraction_XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    fs::create_directories(dir / "models" / "staging");
    for (int i = 0; i < kModels; ++i) {
      fs::path p = dir / "models" / "staging" / ("model_" + std::to_string(i) + ".sql");
      std::string text = model_text(i);
      bytes += text.size();
      // The temporary stream is flushed and closed at the end of this statement, before anything
      // reads the file. Binary mode keeps the size on disk equal to what was added to bytes.
      std::ofstream(p, std::ios::binary) << text;
      files.push_back(p);
    }
  }
  ~Project() { fs::remove_all(dir); }
};

// Created on the first call and removed at normal exit. The benchmarks call it ahead of their
// timed loops, so writing the files is not measured. They share one directory, including the cache
// file saved there.
Project& project() {
  static Project p;
  return p;
}

// A small macro file such as most projects carry, in front of every model.
constexpr std::string_view kMacros =
    "{% macro cents_to_dollars(col) %}({{ col }} / 100.0){% endmacro %}\n"
    "{% macro limit_in_dev() %}{% if target == 'dev' %}limit 100{% endif %}{% endmacro %}\n";

// Which extraction a cold run does: the project's Jinja renders (the real path), or the
// regular-expression pass alone (what a model whose render fails costs).
enum class Extractor { Jinja, RegexOnly };

// A null renderer selects the regular-expression pass. Otherwise the macros are compiled once here
// and the renderer is reused for each model. extract_project calls it from several threads at
// once, so it must allow concurrent calls.
JinjaRenderer renderer_for(Extractor x) {
  if (x == Extractor::RegexOnly) return nullptr;
  return jinja::make_renderer(std::make_shared<const jinja::CompiledPrefix>(std::string(kMacros)),
                              std::make_shared<const jinja::Vars>());
}

// One slot per file, written by a single task. An empty extraction means the file could not be
// read, and from_cache keeps hits from being inserted again.
struct FileResult {
  std::vector<std::string> columns;
  std::optional<JinjaExtraction> extraction;
  bool from_cache = false;
};

// One build's worth of extraction through `cache`.
std::size_t extract_project(ExtractionCache& cache, const JinjaRenderer& render) {
  Project& p = project();
  // Sized before the parallel loop, so tasks write to separate elements without a lock and the
  // vector never reallocates under them.
  std::vector<FileResult> results(p.files.size());
  tbb::parallel_for(std::size_t{0}, p.files.size(), [&](std::size_t i) {
    FileResult& r = results[i];
    // The hit is held by pointer until the file has been read, then copied. No insert may run
    // during this loop; they all wait until parallel_for has returned.
    const JinjaExtraction* hit = cache.get(p.files[i], p.dir);
    auto text = project::read_text_file(p.files[i]);
    // Leaves the extraction empty even after a hit, so the file is neither inserted nor counted.
    if (!text.ok()) return;
    r.columns = extract_select_columns(*text);
    if (hit) {
      r.extraction = *hit;
      r.from_cache = true;
    } else {
      r.extraction = extract_all(*text, render);
    }
  });
  // Counts misses that were extracted: 2000 when the cache starts empty and all files are
  // readable, 0 when every lookup hits.
  std::size_t extracted = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].extraction && !results[i].from_cache) {
      cache.insert(p.files[i], p.dir, *results[i].extraction);
      ++extracted;
    }
  }
  // Runs even when nothing was inserted, and falls inside the timed loops of the cold and warm
  // benchmarks.
  cache.save();
  return extracted;
}

// Uses the same parallel loop and reader as extract_project, so the difference in time is what
// lookup, extraction and saving add.
void BM_ReadFilesBaseline(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state) {
    std::vector<std::size_t> sizes(p.files.size());
    tbb::parallel_for(std::size_t{0}, p.files.size(), [&](std::size_t i) {
      auto text = project::read_text_file(p.files[i]);
      sizes[i] = text.ok() ? text->size() : 0;
    });
    benchmark::DoNotOptimize(sizes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}

void BM_ExtractionColdCache(benchmark::State& state) {
  Project& p = project();
  JinjaRenderer render = renderer_for(static_cast<Extractor>(state.range(0)));
  // Shows that the Jinja path really renders the synthetic models (no fallback).
  std::size_t failed_renders = 0;
  if (render) {
    // Samples 21 models, 0, 97, 194 and so on up to 1940. As 97 % 3 is 1, the sample covers both
    // views and incremental models. The regex-only run skips this and reports 0.
    for (int i = 0; i < kModels; i += 97) failed_renders += render(model_text(i)).success ? 0 : 1;
  }
  state.counters["failed_renders_sampled"] = static_cast<double>(failed_renders);
  std::size_t extracted = 0;
  for (auto _ : state) {
    // A new empty cache for each iteration; reusing one would turn every lookup after the first
    // pass into a hit.
    ExtractionCache cache = ExtractionCache::fresh(p.dir, kMacros, {}, std::nullopt);
    extracted = extract_project(cache, render);
  }
  state.counters["extracted"] = static_cast<double>(extracted);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}

void BM_ExtractionWarmCache(benchmark::State& state) {
  Project& p = project();
  {
    // Fills and saves the cache untimed, with the same arguments as the load in the loop. The
    // block ends this object's life, so the timed part gets its entries from the file.
    ExtractionCache cache = ExtractionCache::fresh(p.dir, kMacros, {}, std::nullopt);
    extract_project(cache, renderer_for(Extractor::Jinja));
  }
  std::size_t extracted = 0;
  for (auto _ : state) {
    ExtractionCache cache = ExtractionCache::load(p.dir, kMacros, {}, std::nullopt);
    // The renderer is built inside the loop, so compiling the macros counts here, whereas the cold
    // run builds it beforehand.
    extracted = extract_project(cache, renderer_for(Extractor::Jinja));
  }
  state.counters["extracted"] = static_cast<double>(extracted);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}

// Loading the warm cache file alone (2,000 entries).
void BM_CacheLoadOnly(benchmark::State& state) {
  Project& p = project();
  {
    ExtractionCache cache = ExtractionCache::fresh(p.dir, kMacros, {}, std::nullopt);
    extract_project(cache, renderer_for(Extractor::Jinja));
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    ExtractionCache cache = ExtractionCache::load(p.dir, kMacros, {}, std::nullopt);
    entries = cache.content().entries.size();
  }
  state.counters["entries"] = static_cast<double>(entries);
  // Throughput here is relative to the size of the cache file, not of the models.
  state.SetBytesProcessed(static_cast<int64_t>(
      state.iterations() * fs::file_size(p.dir / ".tovek_cache" / kExtractionCacheFileName)));
}

// Single-threaded costs of the two text passes over one model.
void BM_RegexPassOneModel(benchmark::State& state) {
  std::string text = model_text(777);
  for (auto _ : state) benchmark::DoNotOptimize(extract_by_regex(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SelectColumnsOneModel(benchmark::State& state) {
  std::string text = model_text(777);
  for (auto _ : state) benchmark::DoNotOptimize(extract_select_columns(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Wall time is needed because the work is spread over TBB threads, which the main thread's CPU
// time would miss.
BENCHMARK(BM_ReadFilesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the enum value, so regex_only:0 is the Jinja path and regex_only:1 the regex
// pass.
BENCHMARK(BM_ExtractionColdCache)
    ->ArgName("regex_only")
    ->Arg(static_cast<int>(Extractor::Jinja))
    ->Arg(static_cast<int>(Extractor::RegexOnly))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ExtractionWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheLoadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexPassOneModel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectColumnsOneModel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  set_quiet(true);
  benchmark::Initialize(&argc, argv);
  // An unknown flag ends the program before any benchmark has created the project directory.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
