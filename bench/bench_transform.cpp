// Throughput of the transform walker's identity walk over hand-built trees, in nodes per second,
// next to two baselines over the same trees in the same run: the depth-first traversal (reads
// every node) and a deep copy (touches every node and allocates it again). Each walk's output
// is the next iteration's input, so nothing is copied inside the timed loop.
//
// Over the parsed SQL corpus, the identity walk is measured beside the parse of the same files
// (nodes and bytes of SQL per second for both): a rewrite pass should cost less than the parse
// that built its tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/transform/transform.h"
#include "quilm_sql/walk/dfs_iter.h"

namespace {

namespace qe = quilm_sql::expressions;
namespace tf = quilm_sql::transform;
using qe::Expression;
using qe::Kind;

Expression col(const std::string& name) { return Expression::column(name); }

Expression binary(Kind k, Expression l, Expression r) {
  qe::BinaryOp op;
  op.left = std::move(l);
  op.right = std::move(r);
  return Expression::make(k, std::move(op));
}

Expression upper(Expression x) {
  qe::UnaryFunc f;
  f.this_ = std::move(x);
  return Expression::make(Kind::Upper, std::move(f));
}

Expression table(const std::string& name) {
  qe::TableRef t;
  t.name = qe::make_identifier(name);
  return Expression::make(Kind::Table, std::move(t));
}

// A reporting query of the kind dbt models compile to: a CTE, a join, a select list of
// expressions and CASEs, a WHERE chain, GROUP BY and ORDER BY.
Expression report_query(int columns) {
  qe::Select inner;
  for (int i = 0; i < columns; ++i) inner.expressions.push_back(col("c" + std::to_string(i)));
  qe::From inner_from;
  inner_from.expressions.push_back(table("raw"));
  inner.from = std::move(inner_from);

  qe::Select s;
  for (int i = 0; i < columns; ++i) {
    std::string n = std::to_string(i);
    if (i % 3 == 0) {
      qe::Case c;
      c.whens.emplace_back(binary(Kind::Gt, col("a" + n), Expression::number(i)), upper(col("b" + n)));
      c.else_ = col("d" + n);
      s.expressions.push_back(Expression::make(Kind::Case, std::move(c)));
    } else {
      qe::Cast c;
      c.this_ = binary(Kind::Add, col("a" + n), upper(col("b" + n)));
      c.to = qe::DataType{qe::DataType_Int{}};
      s.expressions.push_back(Expression::make(Kind::Cast, std::move(c)));
    }
  }
  qe::From from;
  from.expressions.push_back(table("cte"));
  s.from = std::move(from);
  qe::Join j;
  j.this_ = table("dim");
  j.on = binary(Kind::Eq, col("k1"), col("k2"));
  s.joins.push_back(std::move(j));
  Expression where = binary(Kind::Eq, col("w0"), Expression::number(0));
  for (int i = 1; i < columns; ++i) {
    where = binary(Kind::And, std::move(where),
                   binary(Kind::Eq, col("w" + std::to_string(i)), Expression::number(i)));
  }
  s.where_clause = qe::Where{std::move(where)};
  qe::GroupBy g;
  for (int i = 0; i < columns / 4; ++i) g.expressions.push_back(col("g" + std::to_string(i)));
  s.group_by = std::move(g);
  qe::OrderBy o;
  qe::Ordered item;
  item.this_ = col("o");
  o.expressions.push_back(std::move(item));
  s.order_by = std::move(o);
  qe::Cte cte;
  cte.alias = qe::make_identifier("cte");
  cte.this_ = Expression::make(Kind::Select, std::move(inner));
  qe::With w;
  w.ctes.push_back(std::move(cte));
  s.with = std::move(w);
  return Expression::make(Kind::Select, std::move(s));
}

Expression plus_chain(int depth) {
  Expression e = col("x");
  for (int i = 0; i < depth; ++i) e = binary(Kind::Add, std::move(e), col("y"));
  return e;
}

std::size_t count_nodes(const Expression& root) {
  std::size_t n = 0;
  quilm_sql::walk::DfsIter it(root);
  while (it.next() != nullptr) ++n;
  return n;
}

Expression shape(int which) { return which == 0 ? report_query(40) : plus_chain(100'000); }
const char* shape_name(int which) { return which == 0 ? "report query" : "100k-deep + chain"; }

void set_rate(benchmark::State& state, std::size_t nodes) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
  state.SetLabel(shape_name(static_cast<int>(state.range(0))));
}

void BM_IdentityWalk(benchmark::State& state) {
  Expression tree = shape(static_cast<int>(state.range(0)));
  std::size_t nodes = count_nodes(tree);
  auto identity = [](Expression e) -> tf::TransformResult { return e; };
  for (auto _ : state) {
    auto r = tf::transform_recursive_inner(std::move(tree), identity);
    if (!r.ok()) {
      state.SkipWithError("walk failed");
      return;
    }
    tree = std::move(r).value();
  }
  set_rate(state, nodes);
}

void BM_DfsTraversal(benchmark::State& state) {
  Expression tree = shape(static_cast<int>(state.range(0)));
  std::size_t nodes = count_nodes(tree);
  for (auto _ : state) benchmark::DoNotOptimize(count_nodes(tree));
  set_rate(state, nodes);
}

void BM_DeepCopy(benchmark::State& state) {
  Expression tree = shape(static_cast<int>(state.range(0)));
  std::size_t nodes = count_nodes(tree);
  for (auto _ : state) {
    Expression copy = tree;
    benchmark::DoNotOptimize(copy);
  }
  set_rate(state, nodes);
}

// Every corpus file that parses in its folder's dialect, with its trees.
struct ParsedFile {
  quilm_sql::dialects::DialectType dialect;
  std::string sql;
  std::vector<Expression> trees;
};

struct ParsedCorpus {
  std::vector<ParsedFile> files;
  std::size_t bytes = 0;
  std::size_t nodes = 0;
};

// Never destroyed: trees released by a static destructor at exit would use the release stack of
// a thread whose thread-local storage is already gone.
const ParsedCorpus& parsed_corpus() {
  static const ParsedCorpus& corpus = *new ParsedCorpus([] {
    namespace fs = std::filesystem;
    namespace d = quilm_sql::dialects;
    ParsedCorpus c;
    fs::path root = fs::path(TOVEK_CORPUS_DIR) / "sql";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return c;
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
      if (e.is_regular_file() && e.path().extension() == ".sql") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      auto dialect = d::dialect_from_name(p.parent_path().filename().string());
      if (!dialect) continue;
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      auto trees = d::Dialect::get(*dialect).parse(ss.str());
      if (!trees.ok()) continue;
      for (const auto& t : *trees) c.nodes += count_nodes(t);
      c.bytes += ss.str().size();
      c.files.push_back({*dialect, ss.str(), std::move(trees).value()});
    }
    return c;
  }());
  return corpus;
}

void set_corpus_rates(benchmark::State& state, const ParsedCorpus& c) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.nodes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes));
  state.counters["files"] = static_cast<double>(c.files.size());
  state.counters["nodes"] = static_cast<double>(c.nodes);
}

void BM_ParseCorpus(benchmark::State& state) {
  const ParsedCorpus& c = parsed_corpus();
  if (c.files.empty()) {
    state.SkipWithError("SQL corpus not found (TOVEK_CORPUS_DIR/sql)");
    return;
  }
  for (auto _ : state) {
    for (const auto& f : c.files) {
      auto r = quilm_sql::dialects::Dialect::get(f.dialect).parse(f.sql);
      benchmark::DoNotOptimize(r);
    }
  }
  set_corpus_rates(state, c);
}

void BM_IdentityWalkCorpus(benchmark::State& state) {
  const ParsedCorpus& c = parsed_corpus();
  if (c.files.empty()) {
    state.SkipWithError("SQL corpus not found (TOVEK_CORPUS_DIR/sql)");
    return;
  }
  // Walked trees go back into their slots, so the timed loop copies nothing.
  std::vector<Expression> trees;
  for (const auto& f : c.files) trees.insert(trees.end(), f.trees.begin(), f.trees.end());
  auto identity = [](Expression e) -> tf::TransformResult { return e; };
  for (auto _ : state) {
    for (auto& t : trees) {
      auto r = tf::transform_recursive_inner(std::move(t), identity);
      if (!r.ok()) {
        state.SkipWithError("walk failed");
        return;
      }
      t = std::move(r).value();
    }
  }
  set_corpus_rates(state, c);
}

BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentityWalkCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentityWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DfsTraversal)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
