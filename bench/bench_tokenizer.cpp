// Tokenizer throughput over the SQL corpus (TPC-H/TPC-DS queries and compiled dbt models),
// each file in the dialect of its folder. Reported as MB/s of SQL text, next to a baseline
// pass that only reads the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/dialects/dialect.h"

namespace {

namespace fs = std::filesystem;
using quilm_sql::dialects::Dialect;
using quilm_sql::dialects::DialectType;

struct SqlFile {
  DialectType dialect;
  std::string text;
};

struct Corpus {
  std::vector<SqlFile> files;
  std::size_t bytes = 0;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    fs::path root = fs::path(TOVEK_CORPUS_DIR) / "sql";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return out;
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
      if (e.is_regular_file() && e.path().extension() == ".sql") paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      auto folder = p.parent_path().filename().string();
      auto d = quilm_sql::dialects::dialect_from_name(folder);
      if (!d) continue;
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      out.bytes += ss.str().size();
      out.files.push_back({*d, ss.str()});
    }
    std::fprintf(stderr, "corpus: %zu files, %zu bytes from %s\n", out.files.size(), out.bytes,
                 root.c_str());
    return out;
  }();
  return c;
}

void set_rate(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

bool have_corpus(benchmark::State& state) {
  if (!corpus().files.empty()) return true;
  state.SkipWithError("SQL corpus not found (TOVEK_CORPUS_DIR/sql)");
  return false;
}

// The baseline: one pass over the same bytes that only counts line feeds.
void BM_ReadBytesBaseline(benchmark::State& state) {
  if (!have_corpus(state)) return;
  for (auto _ : state) {
    std::size_t lines = 0;
    for (const auto& f : corpus().files) lines += std::count(f.text.begin(), f.text.end(), '\n');
    benchmark::DoNotOptimize(lines);
  }
  set_rate(state, corpus().bytes);
}
BENCHMARK(BM_ReadBytesBaseline)->Unit(benchmark::kMillisecond);

// The parse entry's front: size check, shared copy, parser tokens with statistics.
void BM_TokenizeForParser(benchmark::State& state) {
  if (!have_corpus(state)) return;
  std::size_t tokens = 0;
  for (auto _ : state) {
    tokens = 0;
    for (const auto& f : corpus().files) {
      auto r = Dialect::get(f.dialect).prepare_parse(f.text);
      if (r) tokens += r->tokens.size();
      benchmark::DoNotOptimize(r);
    }
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  set_rate(state, corpus().bytes);
}
BENCHMARK(BM_TokenizeForParser)->Unit(benchmark::kMillisecond);

// Tokens with owned texts, as the parser gets when it tokenizes a piece again.
void BM_TokenizeOwned(benchmark::State& state) {
  if (!have_corpus(state)) return;
  for (auto _ : state) {
    for (const auto& f : corpus().files) {
      auto r = Dialect::get(f.dialect).tokenizer().tokenize(f.text);
      benchmark::DoNotOptimize(r);
    }
  }
  set_rate(state, corpus().bytes);
}
BENCHMARK(BM_TokenizeOwned)->Unit(benchmark::kMillisecond);

// The same files forced onto the character path by one leading non-ASCII comment.
void BM_TokenizeCharPath(benchmark::State& state) {
  if (!have_corpus(state)) return;
  std::vector<SqlFile> files;
  std::size_t bytes = 0;
  for (const auto& f : corpus().files) {
    files.push_back({f.dialect, "-- \xc3\xa9\n" + f.text});
    bytes += files.back().text.size();
  }
  for (auto _ : state) {
    for (const auto& f : files) {
      auto r = Dialect::get(f.dialect).prepare_parse(f.text);
      benchmark::DoNotOptimize(r);
    }
  }
  set_rate(state, bytes);
}
BENCHMARK(BM_TokenizeCharPath)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
