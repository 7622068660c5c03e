// A self-contained HTML page around the SVG drawing: pan and zoom, search by name or id, and a
// side panel with a clicked node's details and neighbours. Everything it needs is embedded; it
// loads nothing from the network.
#pragma once

#include <string>

#include "tovek_core/graph/types.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

// {"nodes":[...],"edges":[...]}, compact, nodes and edges in index order.
std::string build_html_json(const graph::LineageGraph& g);

std::string render_html_to_string(const graph::LineageGraph& g);
// Writes the whole page in one write.
void render_html_to_writer(Out& out, const graph::LineageGraph& g);
void render_html(const graph::LineageGraph& g);

}  // namespace tovek_core::render
