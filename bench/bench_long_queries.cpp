// Long generated queries: UNION ALL branches, CTEs, joins and select items at the sizes that
// must parse (10,000 / 10,000 / 10,000 / 100,000) and at ten times those sizes. The timed part
// of an iteration is the parse from text (tokenizing, the statements and the tree check); the
// text is built before the loop, and the tree is destroyed after the clock stops and timed on
// its own. Linear time shows as the same time per item at both sizes: the `ns_per_item` counter,
// and the table printed at the end with the 10x/1x ratios of the best and the mean iteration.
//
// The heap is set up as the tovek program sets it up, and every benchmark warms up first, so
// that both sizes can run on memory the process already holds. Where an iteration still touches
// fresh memory (`faults_per_item`: minor page faults), its mean rises with the kernel's cost of
// a first touch, which is a property of the machine and not of the parse; the best iteration
// shows the parse itself.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/program_heap_main.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"
#include "quilm_sql/parser/parser.h"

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

// Per shape and size multiplier, over every iteration run (the warm-up's too): the totals and
// the fastest iteration, whose parse is the one least disturbed by page faults and load.
struct Figures {
  int items = 0;
  double iterations = 0;
  double parse_seconds = 0;
  double best_parse_seconds = 0;
  double destroy_seconds = 0;
  double faults = 0;
  double per_item(double total) const { return total / (iterations * items); }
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
  Figures& f = figures()[shape][factor];
  f.items = n;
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
    const double parse = seconds_between(start, parsed);
    parse_seconds += parse;
    destroy_seconds += seconds_between(parsed, destroyed);
    if (f.iterations == 0 || parse < f.best_parse_seconds) f.best_parse_seconds = parse;
    f.iterations += 1;
    state.SetIterationTime(parse);
  }
  f.parse_seconds += parse_seconds;
  f.destroy_seconds += destroy_seconds;
  f.faults += static_cast<double>(faults);
  const double per_item = 1.0 / (static_cast<double>(state.iterations()) * n);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sql.size()));
  state.counters["items"] = n;
  state.counters["ns_per_item"] = parse_seconds * 1e9 * per_item;
  state.counters["destroy_ns_per_item"] = destroy_seconds * 1e9 * per_item;
  state.counters["faults_per_item"] = static_cast<double>(faults) * per_item;
}

void BM_UnionAllBranches(benchmark::State& s) { run(s, "UNION ALL branches", union_all, 10000); }
void BM_Ctes(benchmark::State& s) { run(s, "CTEs", ctes, 10000); }
void BM_Joins(benchmark::State& s) { run(s, "joins", joins, 10000); }
void BM_SelectItems(benchmark::State& s) { run(s, "select items", select_items, 100000); }

#define LONG_QUERY_BENCHMARK(fn) \
  BENCHMARK(fn)                   \
      ->Arg(1)                     \
      ->Arg(10)                    \
      ->UseManualTime()            \
      ->MinWarmUpTime(0.2)         \
      ->Repetitions(3)             \
      ->ReportAggregatesOnly(true) \
      ->Unit(benchmark::kMillisecond)
LONG_QUERY_BENCHMARK(BM_UnionAllBranches);
LONG_QUERY_BENCHMARK(BM_Ctes);
LONG_QUERY_BENCHMARK(BM_Joins);
LONG_QUERY_BENCHMARK(BM_SelectItems);

void print_ratios() {
  if (figures().empty()) return;
  std::printf("\nper item, nanoseconds (linear when a 10x/1x ratio is about 1.0)\n");
  std::printf("%-19s %8s %8s %8s %6s %8s %8s %6s %8s %8s %7s %7s\n", "shape", "items", "best",
              "10x best", "ratio", "mean", "10x mean", "ratio", "destroy", "10x", "faults",
              "10x");
  for (const auto& [shape, sizes] : figures()) {
    auto one = sizes.find(1);
    auto ten = sizes.find(10);
    if (one == sizes.end() || ten == sizes.end()) continue;
    const Figures& a = one->second;
    const Figures& b = ten->second;
    if (a.iterations == 0 || b.iterations == 0) continue;
    const double best_a = a.best_parse_seconds * 1e9 / a.items;
    const double best_b = b.best_parse_seconds * 1e9 / b.items;
    const double mean_a = a.per_item(a.parse_seconds) * 1e9;
    const double mean_b = b.per_item(b.parse_seconds) * 1e9;
    std::printf("%-19s %8d %8.1f %8.1f %5.2fx %8.1f %8.1f %5.2fx %8.1f %8.1f %7.3f %7.3f\n",
                shape.c_str(), a.items, best_a, best_b, best_b / best_a, mean_a, mean_b,
                mean_b / mean_a, a.per_item(a.destroy_seconds) * 1e9,
                b.per_item(b.destroy_seconds) * 1e9, a.per_item(a.faults), b.per_item(b.faults));
  }
}

}  // namespace

int main(int argc, char** argv) { return bench::run_on_program_heap(argc, argv, print_ratios); }
