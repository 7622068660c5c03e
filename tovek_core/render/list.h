// Node lists: the list command's kind/label lines (or JSON array) and the graph command's plain
// labels.
#pragma once

#include "tovek_core/graph/types.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

void render_list_plain_to_writer(Out& out, const graph::LineageGraph& g);
void render_plain_to_writer(Out& out, const graph::LineageGraph& g);
void render_plain(const graph::LineageGraph& g);

}  // namespace tovek_core::render
