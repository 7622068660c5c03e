// Long generated queries: UNION ALL branches, CTEs, joins and select items at the sizes that
// must parse (10,000 / 10,000 / 10,000 / 100,000) and at ten times those sizes. The timed part
// of an iteration is the parse from text (tokenizing, the statements and the tree check); the
// text is built before the loop, and the tree is destroyed after the clock stops and counted on
// its own. Linear time shows as the same time per item at both sizes: the `ns_per_item` counter,
// and the table printed at the end with the ratio of the two sizes.
//
// The heap is set up as the tovek program sets it up, and every benchmark warms up first, so
// that both sizes run on memory the process already holds: otherwise the larger size alone pays
// the kernel's first touch of hundreds of megabytes (see `faults_per_item`).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"
#include "quilm_sql/parser/parser.h"
#include "tovek_core/heap.h"

namespace {

using quilm_sql::dialects::DialectType;
using Clock = std::chrono::steady_clock;

std::string union_all(int n) {
  std::string sql = "SELECT a, b FROM t0";
  for (int i = 1; i < n; ++i) sql += " UNION ALL SELECT a, b FROM t" + std::to_string(i);
  return sql;
}

std::string ctes(int n) {
  std::string sql = "WITH c0 AS (SELECT 1 AS x)";
  for (int i = 1; i < n; ++i)
    sql += ", c" + std::to_string(i) + " AS (SELECT x FROM c" + std::to_string(i - 1) + ")";
  return sql + " SELECT x FROM c" + std::to_string(n - 1);
}

std::string joins(int n) {
  std::string sql = "SELECT t0.a FROM t0";
  for (int i = 1; i < n; ++i) {
    const std::string t = "t" + std::to_string(i);
    sql += " LEFT JOIN " + t + " ON " + t + ".a = t0.a";
  }
  return sql;
}

std::string select_items(int n) {
  std::string sql = "SELECT c0";
  for (int i = 1; i < n; ++i) sql += ", c" + std::to_string(i);
  return sql + " FROM t";
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Per item, in nanoseconds, of the last run of each shape and size multiplier.
struct Figures {
  int items = 0;
  double parse_ns = 0;
  double destroy_ns = 0;
  double faults = 0;
};
std::map<std::string, std::map<int, Figures>>& figures() {
  static std::map<std::string, std::map<int, Figures>> all;
  return all;
}

// range(0) is the size multiplier: 1 or 10.
void run(benchmark::State& state, const char* shape, std::string (*make)(int), int base) {
  const int factor = static_cast<int>(state.range(0));
  const int n = base * factor;
  const std::string sql = make(n);
  const auto dialect = quilm_sql::dialects::Dialect::get(DialectType::Generic);
  double parse_seconds = 0;
  double destroy_seconds = 0;
  long faults = 0;
  for (auto _ : state) {
    const long faults_before = minor_faults();
    const Clock::time_point start = Clock::now();
    auto input = dialect.prepare_parse(sql);
    if (!input) {
      state.SkipWithError(std::string(input.error().message()).c_str());
      return;
    }
    // The 10x sizes pass the default token and node budgets: those are raised by the same
    // factor, so the run measures the parser and not the guard's refusal.
    input->limits.max_tokens = quilm_sql::guard::kMaxTokens * static_cast<std::size_t>(factor);
    input->limits.max_ast_nodes = quilm_sql::guard::kMaxAstNodes * static_cast<std::size_t>(factor);
    auto trees = quilm_sql::parser::parse(std::move(*input));
    const Clock::time_point parsed = Clock::now();
    if (!trees) {
      state.SkipWithError(std::string(trees.error().message()).c_str());
      return;
    }
    benchmark::DoNotOptimize(trees);
    { auto doomed = std::move(*trees); }
    const Clock::time_point destroyed = Clock::now();
    faults += minor_faults() - faults_before;
    parse_seconds += seconds_between(start, parsed);
    destroy_seconds += seconds_between(parsed, destroyed);
    state.SetIterationTime(seconds_between(start, parsed));
  }
  const double runs = static_cast<double>(state.iterations());
  const double per_item = 1.0 / (runs * static_cast<double>(n));
  Figures f{n, parse_seconds * 1e9 * per_item, destroy_seconds * 1e9 * per_item,
            static_cast<double>(faults) * per_item};
  figures()[shape][factor] = f;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sql.size()));
  state.counters["items"] = n;
  state.counters["ns_per_item"] = f.parse_ns;
  state.counters["destroy_ns_per_item"] = f.destroy_ns;
  state.counters["faults_per_item"] = f.faults;
}

void BM_UnionAllBranches(benchmark::State& s) { run(s, "UNION ALL branches", union_all, 10000); }
void BM_Ctes(benchmark::State& s) { run(s, "CTEs", ctes, 10000); }
void BM_Joins(benchmark::State& s) { run(s, "joins", joins, 10000); }
void BM_SelectItems(benchmark::State& s) { run(s, "select items", select_items, 100000); }

#define LONG_QUERY_BENCHMARK(fn) \
  BENCHMARK(fn)->Arg(1)->Arg(10)->UseManualTime()->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond)
LONG_QUERY_BENCHMARK(BM_UnionAllBranches);
LONG_QUERY_BENCHMARK(BM_Ctes);
LONG_QUERY_BENCHMARK(BM_Joins);
LONG_QUERY_BENCHMARK(BM_SelectItems);

void print_ratios() {
  if (figures().empty()) return;
  std::printf("\nper item (linear when the ratio is about 1.0)\n");
  std::printf("%-20s %9s %12s %12s %7s %14s %14s\n", "shape", "items", "parse ns", "10x parse ns",
              "ratio", "destroy ns", "10x destroy ns");
  for (const auto& [shape, sizes] : figures()) {
    auto one = sizes.find(1);
    auto ten = sizes.find(10);
    if (one == sizes.end() || ten == sizes.end()) continue;
    std::printf("%-20s %9d %12.1f %12.1f %6.2fx %14.1f %14.1f\n", shape.c_str(), one->second.items,
                one->second.parse_ns, ten->second.parse_ns,
                ten->second.parse_ns / one->second.parse_ns, one->second.destroy_ns,
                ten->second.destroy_ns);
  }
}

}  // namespace

int main(int argc, char** argv) {
  tovek_core::prefer_huge_pages_for_heap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratios();
  return 0;
}
