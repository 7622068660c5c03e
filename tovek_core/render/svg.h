// A self-contained SVG image of the lineage graph on a dark background: layers as columns,
// rounded boxes coloured by kind (each layer's as wide as its longest label needs, so no label
// leaves its box), curved arrows styled by edge kind, a legend of all kinds.
// Node groups and edge paths carry their ids as data attributes for the HTML page's script.
#pragma once

#include <string>

#include "tovek_core/graph/types.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

void render_svg_to_writer(Out& out, const graph::LineageGraph& g);
void render_svg(const graph::LineageGraph& g);
std::string render_svg_to_string(const graph::LineageGraph& g);

// Shortest decimal text that reads back as `v`, never with an exponent; whole numbers have no
// fraction ("120", "3.5").
std::string svg_number(double v);

}  // namespace tovek_core::render
