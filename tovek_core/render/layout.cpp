#include "tovek_core/render/layout.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace tovek_core::render {

namespace {

using graph::Dir;
using graph::LineageGraph;
using graph::NodeIndex;

constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();
// Sends a node without neighbours in the fixed layer after every node that has some.
constexpr double kNoBarycenter = std::numeric_limits<double>::max();

// Position of each node of the fixed layer, indexed by node index. Kept across the sweeps of
// one layout so that each sweep step costs the two layers' edges, not the whole graph.
class Sorter {
 public:
  explicit Sorter(const LineageGraph& g) : g_(g), slot_(g.node_bound(), kAbsent) {}

  void sort(std::vector<NodeIndex>& layer, const std::vector<NodeIndex>& fixed, Dir direction) {
    for (std::size_t i = 0; i < fixed.size(); ++i) slot_[fixed[i]] = static_cast<std::uint32_t>(i);
    keyed_.clear();
    keyed_.reserve(layer.size());
    for (NodeIndex n : layer) {
      std::uint64_t sum = 0;
      std::uint64_t count = 0;
      for (graph::EdgeIndex e : g_.edges_directed(n, direction)) {
        auto [source, target] = g_.edge_endpoints(e);
        std::uint32_t p = slot_[direction == Dir::Incoming ? source : target];
        if (p == kAbsent) continue;
        sum += p;
        ++count;
      }
      double bary =
          count == 0 ? kNoBarycenter : static_cast<double>(sum) / static_cast<double>(count);
      keyed_.emplace_back(bary, n);
    }
    std::stable_sort(keyed_.begin(), keyed_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i] = keyed_[i].second;
    for (NodeIndex n : fixed) slot_[n] = kAbsent;
  }

 private:
  const LineageGraph& g_;
  std::vector<std::uint32_t> slot_;
  std::vector<std::pair<double, NodeIndex>> keyed_;
};

// Longest-path layer of every present node, or, when the graph has a cycle, the node's rank in
// index order so that each node gets its own layer.
std::vector<std::size_t> assign_layers(const LineageGraph& g) {
  std::vector<std::size_t> layer(g.node_bound(), 0);
  if (auto order = g.toposort()) {
    for (NodeIndex n : *order) {
      std::size_t l = 0;
      for (graph::EdgeIndex e : g.edges_directed(n, Dir::Incoming))
        l = std::max(l, layer[g.edge_endpoints(e).first] + 1);
      layer[n] = l;
    }
  } else {
    std::size_t next = 0;
    for (NodeIndex n : g.node_indices()) layer[n] = next++;
  }
  return layer;
}

}  // namespace

void sort_by_barycenter(const LineageGraph& g, std::vector<NodeIndex>& layer,
                        const std::vector<NodeIndex>& fixed, Dir direction) {
  Sorter(g).sort(layer, fixed, direction);
}

Layout sugiyama_layout(const LineageGraph& g) {
  Layout out;
  out.positions.assign(g.node_bound(), std::nullopt);
  if (g.node_count() == 0) return out;

  std::vector<std::size_t> layer_of = assign_layers(g);
  std::vector<NodeIndex> present = g.node_indices();
  std::size_t count = 0;
  for (NodeIndex n : present) count = std::max(count, layer_of[n] + 1);
  std::vector<std::vector<NodeIndex>> layers(count);
  for (NodeIndex n : present) layers[layer_of[n]].push_back(n);
  std::erase_if(layers, [](const auto& l) { return l.empty(); });

  if (layers.size() >= 2) {
    Sorter sorter(g);
    for (int iteration = 0; iteration < 3; ++iteration) {
      for (std::size_t l = 1; l < layers.size(); ++l)
        sorter.sort(layers[l], layers[l - 1], Dir::Incoming);
      for (std::size_t l = layers.size() - 1; l-- > 0;)
        sorter.sort(layers[l], layers[l + 1], Dir::Outgoing);
    }
  }

  for (std::size_t i = 0; i < layers.size(); ++i) {
    for (std::size_t j = 0; j < layers[i].size(); ++j)
      out.positions[layers[i][j]] = LayoutPosition{i, j};
    out.max_width = std::max(out.max_width, layers[i].size());
  }
  out.num_layers = layers.size();
  out.layers = std::move(layers);
  return out;
}

}  // namespace tovek_core::render
