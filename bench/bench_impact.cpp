// Impact analysis over a synthetic 5,000-node graph dense with diamonds: layers of models where
// every node feeds two nodes of the next layer, so the number of paths grows exponentially with
// depth. Exposures hang off some layers, many of them with fewer than ten paths, so the path
// search cannot stop early and has to rely on pruning. Baseline: the plain downstream walk of
// the same graph.
#include <benchmark/benchmark.h>

#include <string>

#include "tovek_core/graph/filter.h"
#include "tovek_core/graph/impact.h"

using namespace tovek_core::graph;

namespace {

constexpr int kWidth = 50;
constexpr int kLayers = 99;  // 4,950 models plus 36 exposures

LineageGraph diamond_graph() {
  LineageGraph g;
  auto node = [&](std::string id, NodeType t) {
    NodeData d;
    d.label = id;
    d.unique_id = (t == NodeType::Exposure ? "exposure." : "model.") + id;
    d.node_type = t;
    d.materialization = "view";
    d.file_path = "models/layer/" + id + ".sql";
    return g.add_node(std::move(d));
  };
  std::vector<NodeIndex> prev;
  for (int layer = 0; layer < kLayers; ++layer) {
    std::vector<NodeIndex> cur;
    for (int i = 0; i < kWidth; ++i)
      cur.push_back(node("m" + std::to_string(layer) + "_" + std::to_string(i), NodeType::Model));
    for (int i = 0; !prev.empty() && i < kWidth; ++i) {
      g.add_edge(prev[i], cur[i], EdgeData{});
      g.add_edge(prev[i], cur[(i + 1) % kWidth], EdgeData{});
    }
    // On every fourth layer an exposure that the first model reaches by one path only; on every
    // eighth another one reached by very many.
    if (layer % 4 == 3) {
      NodeIndex x = node("x" + std::to_string(layer), NodeType::Exposure);
      g.add_edge(cur[layer % kWidth], x, EdgeData{EdgeType::Exposure, {}});
    }
    if (layer % 8 == 5) {
      NodeIndex x = node("y" + std::to_string(layer), NodeType::Exposure);
      g.add_edge(cur[layer / 2], x, EdgeData{EdgeType::Exposure, {}});
    }
    prev = std::move(cur);
  }
  return g;
}

const LineageGraph& graph() {
  static const LineageGraph g = diamond_graph();
  return g;
}

void BM_ComputeImpact(benchmark::State& state) {
  const LineageGraph& g = graph();
  std::size_t paths = 0;
  for (auto _ : state) {
    auto r = impact::compute_impact(g, 0);
    paths = r->exposure_paths.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["nodes"] = static_cast<double>(g.node_count());
  state.counters["paths"] = static_cast<double>(paths);
}
BENCHMARK(BM_ComputeImpact)->Unit(benchmark::kMillisecond);

void BM_DownstreamWalkBaseline(benchmark::State& state) {
  const LineageGraph& g = graph();
  for (auto _ : state) {
    filter::NodeSet keep;
    filter::bfs_collect(g, 0, filter::WalkDirection::Downstream, std::nullopt, keep);
    benchmark::DoNotOptimize(keep);
  }
}
BENCHMARK(BM_DownstreamWalkBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
