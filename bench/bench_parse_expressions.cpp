// Parse throughput of expression-heavy SQL: the select-list items of the corpus's compiled SQL,
// each parsed as an expression statement in the dialect of its folder. Reported in MB/s beside
// the tokenizer's throughput over the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/dialects/dialect.h"
#include "select_items.h"

namespace {

namespace fs = std::filesystem;
using quilm_sql::dialects::Dialect;
using quilm_sql::dialects::DialectType;
using quilm_sql::tokens::TokenType;

struct Item {
  DialectType dialect;
  std::string text;
};

struct Items {
  std::vector<Item> items;
  std::size_t bytes = 0;
  std::size_t skipped = 0;  // items the parser does not read yet
};

// Every select item of `sql`; the ones the parser does not read yet are counted, not kept.
void collect_select_items(DialectType dialect, const std::string& sql, Items& out) {
  bench_support::for_each_select_item(dialect, sql, [&](std::string text) {
    if (quilm_sql::parse_one(text, dialect)) {
      out.bytes += text.size();
      out.items.push_back({dialect, std::move(text)});
    } else {
      ++out.skipped;
    }
  });
}

const Items& items() {
  static const Items c = [] {
    Items out;
    fs::path root = fs::path(TOVEK_CORPUS_DIR) / "sql";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return out;
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
      if (e.is_regular_file() && e.path().extension() == ".sql") paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      auto d = quilm_sql::dialects::dialect_from_name(p.parent_path().filename().string());
      if (!d) continue;
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      collect_select_items(*d, ss.str(), out);
    }
    std::fprintf(stderr, "select items: %zu parsed (%zu bytes), %zu not read yet\n",
                 out.items.size(), out.bytes, out.skipped);
    return out;
  }();
  return c;
}

bool have_items(benchmark::State& state) {
  if (!items().items.empty()) return true;
  state.SkipWithError("SQL corpus not found (TOVEK_CORPUS_DIR/sql)");
  return false;
}

void set_rate(benchmark::State& state) {
  double bytes = static_cast<double>(items().bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * items().bytes));
  state.counters["MB/s"] =
      benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The baseline: the tokenizer's share of the parse (size check, shared copy, tokens).
void BM_TokenizeSelectItems(benchmark::State& state) {
  if (!have_items(state)) return;
  for (auto _ : state) {
    for (const auto& item : items().items) {
      auto r = Dialect::get(item.dialect).prepare_parse(item.text);
      benchmark::DoNotOptimize(r);
    }
  }
  set_rate(state);
}
BENCHMARK(BM_TokenizeSelectItems)->Unit(benchmark::kMillisecond);

// The whole parse: tokens, the guard's token check, the expression statement, the tree check.
void BM_ParseSelectItems(benchmark::State& state) {
  if (!have_items(state)) return;
  for (auto _ : state) {
    for (const auto& item : items().items) {
      auto r = Dialect::get(item.dialect).parse(item.text);
      benchmark::DoNotOptimize(r);
    }
  }
  set_rate(state);
}
BENCHMARK(BM_ParseSelectItems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
