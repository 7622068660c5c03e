// Throughput of the transform walker's identity walk over hand-built trees, in nodes per second,
// next to two baselines over the same trees in the same run: the depth-first traversal (reads
// every node) and a deep copy (touches every node and allocates it again). Each walk's output
// is the next iteration's input, so nothing is copied inside the timed loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quilm_sql/ast/records.h"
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

BENCHMARK(BM_IdentityWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DfsTraversal)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
