// The lineage graph as a Graphviz DOT digraph.
#pragma once

#include <optional>

#include "tovek_core/graph/types.h"
#include "tovek_core/options.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

void render_dot(const graph::LineageGraph& g, std::optional<GroupBy> group_by, Direction direction);
void render_dot_to_writer(Out& out, const graph::LineageGraph& g, std::optional<GroupBy> group_by,
                          Direction direction);

}  // namespace tovek_core::render
