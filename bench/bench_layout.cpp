// Layered layout of synthetic lineage graphs: a 5,000-node layered DAG with fan-in, and a long
// chain. Baseline: the graph's own topological sort over the same graph, the layout's first step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "tovek_core/graph/types.h"
#include "tovek_core/render/layout.h"

namespace {

using namespace tovek_core;
using graph::NodeIndex;

// `nodes` models in layers of `width`, each taking refs from up to three nodes of the layer above
// (picked by a fixed linear congruential sequence, so every run builds the same graph).
graph::LineageGraph layered_dag(std::uint32_t nodes, std::uint32_t width) {
  graph::LineageGraph g;
  for (std::uint32_t i = 0; i < nodes; ++i) {
    graph::NodeData d;
    d.unique_id = "model.m" + std::to_string(i);
    d.label = "m" + std::to_string(i);
    g.add_node(std::move(d));
  }
  std::uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  for (std::uint32_t i = width; i < nodes; ++i) {
    std::uint32_t layer_start = (i / width - 1) * width;
    for (int k = 0; k < 3; ++k) g.add_edge(layer_start + next() % width, i, {});
  }
  return g;
}

graph::LineageGraph chain(std::uint32_t nodes) {
  graph::LineageGraph g;
  for (std::uint32_t i = 0; i < nodes; ++i) {
    graph::NodeData d;
    d.unique_id = "model.m" + std::to_string(i);
    g.add_node(std::move(d));
    if (i > 0) g.add_edge(i - 1, i, {});
  }
  return g;
}

void BM_Layout_Dag5000(benchmark::State& state) {
  graph::LineageGraph g = layered_dag(5000, static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(render::sugiyama_layout(g));
}
BENCHMARK(BM_Layout_Dag5000)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_Toposort_Dag5000(benchmark::State& state) {
  graph::LineageGraph g = layered_dag(5000, static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(g.toposort());
}
BENCHMARK(BM_Toposort_Dag5000)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_Layout_Chain(benchmark::State& state) {
  graph::LineageGraph g = chain(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(render::sugiyama_layout(g));
}
BENCHMARK(BM_Layout_Chain)->Arg(5000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
