// Node lists: the list command's kind/label lines (or JSON array) and the graph command's plain
// labels.
#pragma once

#include <vector>

#include "tovek_core/graph/types.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

// `nodes` (indices of `g`) ordered by kind name, then label; equal pairs keep their order in
// `nodes`.
std::vector<graph::NodeIndex> list_order(const graph::LineageGraph& g,
                                         const std::vector<graph::NodeIndex>& nodes);

void render_list_plain_to_writer(Out& out, const graph::LineageGraph& g);
// The lines for `nodes` of `g` only, as if the graph held no other node.
void render_list_plain_to_writer(Out& out, const graph::LineageGraph& g,
                                 const std::vector<graph::NodeIndex>& nodes);
void render_plain_to_writer(Out& out, const graph::LineageGraph& g);
void render_plain(const graph::LineageGraph& g);

}  // namespace tovek_core::render
