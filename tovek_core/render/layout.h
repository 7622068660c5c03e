// Layered placement of a lineage graph for the drawings that place boxes themselves (ASCII and
// SVG): each node gets a layer by the longest path from the nodes without predecessors and a
// position in its layer chosen by barycenter sweeps that reduce crossings. Coordinates are the
// renderers' business.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tovek_core/graph/types.h"

namespace tovek_core::render {

struct LayoutPosition {
  std::size_t layer = 0;
  std::size_t position = 0;
  friend bool operator==(const LayoutPosition&, const LayoutPosition&) = default;
};

struct Layout {
  // Layer 0 first; within a layer, the order after the sweeps.
  std::vector<std::vector<graph::NodeIndex>> layers;
  // Indexed by node index; empty for vacant slots, one entry for every present node.
  std::vector<std::optional<LayoutPosition>> positions;
  std::size_t num_layers = 0;
  std::size_t max_width = 0;

  std::optional<LayoutPosition> position_of(graph::NodeIndex n) const {
    return n < positions.size() ? positions[n] : std::nullopt;
  }
};

// Never fails: a graph with a cycle gets one node per layer, in node index order. Before the
// sweeps, a layer holds its nodes in node index order, so the same graph always gets the same
// layout.
Layout sugiyama_layout(const graph::LineageGraph& g);

// Stable-sorts `layer` by the mean position in `fixed` of each node's neighbours along
// `direction` (Incoming: predecessors, Outgoing: successors); parallel edges count once each,
// neighbours outside `fixed` are ignored, and nodes without any go last in their current order.
void sort_by_barycenter(const graph::LineageGraph& g, std::vector<graph::NodeIndex>& layer,
                        const std::vector<graph::NodeIndex>& fixed, graph::Dir direction);

}  // namespace tovek_core::render
