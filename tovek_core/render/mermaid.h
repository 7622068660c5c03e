// The lineage graph as a Mermaid flowchart.
#pragma once

#include <optional>

#include "tovek_core/graph/types.h"
#include "tovek_core/options.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

void render_mermaid(const graph::LineageGraph& g, std::optional<GroupBy> group_by,
                    Direction direction, bool show_columns);
void render_mermaid_to_writer(Out& out, const graph::LineageGraph& g,
                              std::optional<GroupBy> group_by, Direction direction,
                              bool show_columns);
// The node's definition with the given identifier, e.g. `model_a["a"]`.
std::string mermaid_node_definition(const graph::NodeData& node, const std::string& id,
                                    bool show_columns);
// unique_id with every character other than an ASCII letter, a digit, "_" and "-" replaced by
// "_" (a "." included).
std::string mermaid_node_id(std::string_view unique_id);

}  // namespace tovek_core::render
