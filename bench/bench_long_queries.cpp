// Long generated queries: UNION ALL branches, CTEs, joins and select items at the sizes that
// must parse (10,000 / 10,000 / 10,000 / 100,000) and at ten times those sizes, tokenizing and
// parsing with the tree check. Linear time shows as the same time per item at both sizes (the
// `ns_per_item` counter).
#include <benchmark/benchmark.h>

#include <string>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"
#include "quilm_sql/parser/parser.h"

namespace {

using quilm_sql::dialects::DialectType;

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

// range(0) is the size multiplier: 1 or 10.
void run(benchmark::State& state, std::string (*make)(int), int base) {
  const int n = base * static_cast<int>(state.range(0));
  const std::string sql = make(n);
  const auto dialect = quilm_sql::dialects::Dialect::get(DialectType::Generic);
  for (auto _ : state) {
    auto input = dialect.prepare_parse(sql);
    if (!input) {
      state.SkipWithError(std::string(input.error().message()).c_str());
      return;
    }
    // The 10x sizes pass the default token and node budgets: those are raised by the same
    // factor, so the run measures the parser and not the guard's refusal.
    const std::size_t factor = static_cast<std::size_t>(state.range(0));
    input->limits.max_tokens = quilm_sql::guard::kMaxTokens * factor;
    input->limits.max_ast_nodes = quilm_sql::guard::kMaxAstNodes * factor;
    auto trees = quilm_sql::parser::parse(std::move(*input));
    if (!trees) {
      state.SkipWithError(std::string(trees.error().message()).c_str());
      return;
    }
    benchmark::DoNotOptimize(trees);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sql.size()));
  state.counters["items"] = n;
  state.counters["ns_per_item"] = benchmark::Counter(
      static_cast<double>(n) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_UnionAllBranches(benchmark::State& s) { run(s, union_all, 10000); }
void BM_Ctes(benchmark::State& s) { run(s, ctes, 10000); }
void BM_Joins(benchmark::State& s) { run(s, joins, 10000); }
void BM_SelectItems(benchmark::State& s) { run(s, select_items, 100000); }

BENCHMARK(BM_UnionAllBranches)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ctes)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Joins)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectItems)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
