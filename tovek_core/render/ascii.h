// The default drawing of the graph command for a terminal: the layers of the layered layout as
// columns of bracketed boxes coloured by kind, then the list of every edge and a colour legend.
// Connections are carried by the edge list; no lines are drawn between boxes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tovek_core/graph/types.h"
#include "tovek_core/render/layout.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

// Width in bytes of the drawing's box rows (styling codes not counted).
std::size_t ascii_graph_width(const graph::LineageGraph& g, const Layout& layout);

// The warning text when the drawing is wider than a known, non-zero terminal width.
std::optional<std::string> ascii_width_warning(std::size_t graph_width,
                                               std::optional<std::size_t> terminal_width);

// Columns of the terminal on standard output; none when it is not a terminal.
std::optional<std::size_t> stdout_terminal_width();

// Warns (on standard error, unless quiet) when the drawing is wider than `terminal_width`,
// then writes the drawing.
void render_ascii_to_writer(Out& out, const graph::LineageGraph& g,
                            std::optional<std::size_t> terminal_width);
void render_ascii(const graph::LineageGraph& g);

}  // namespace tovek_core::render
