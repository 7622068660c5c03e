/*
 * Draws a lineage graph as text, from the layered layout to the legend. render_ascii asks for the
 * terminal width and passes it to render_ascii_to_writer, which measures the columns once and uses
 * those widths for the warning, the column starts and the centring. Measuring and drawing both go
 * through box_text, so they agree on the size of a box. Sizes are bytes of unstyled text. A failed
 * write of a box row or an edge ends the drawing there.
 */
#include "tovek_core/render/ascii.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "tovek_core/diagnostics.h"

namespace tovek_core::render {

namespace {

using graph::LineageGraph;
using graph::NodeIndex;

constexpr std::string_view kEmptyGraph = "(empty graph \u2014 no nodes to display)\n";
constexpr std::string_view kWidthWarning =
    "graph width ({}) exceeds terminal width ({}). Consider using --output dot or filtering with "
    "-u/-d.";
constexpr std::string_view kEdgesHeading = "Edges:";
constexpr std::string_view kLegendHeading = "Legend:";
constexpr std::size_t kColumnGap = 4;

// The rows are expanded from the node type table and node_style indexes them by enum value, so the
// table must keep the order of NodeType.
constexpr std::array<Style, graph::kNodeTypeCount> kNodeStyles{{
#define TOVEK_NODE_TYPE(e, serial, kind, prefix, fill, font, font_hex, color, bold, dimmed, ...) \
  {Color::color, bold, dimmed},
#include "tovek_core/graph/node_types.def"
#undef TOVEK_NODE_TYPE
}};

// One row per EdgeType, in declaration order.
constexpr std::array<std::string_view, graph::kEdgeTypeCount> kArrows{
    "\u2500\u2500ref\u2500\u2500>", "\u2500\u2500src\u2500\u2500>", "\u2500\u2500test\u2500>",
    "\u2500\u2500exp\u2500\u2500>"};

Style node_style(graph::NodeType t) { return kNodeStyles[static_cast<std::size_t>(t)]; }

std::string box_text(const graph::NodeData& node) { return "[ " + display_text(node) + " ]"; }

std::vector<std::size_t> column_widths(const LineageGraph& g, const Layout& layout) {
  std::vector<std::size_t> widths;
  widths.reserve(layout.layers.size());
  for (const auto& layer : layout.layers) {
    std::size_t w = 0;
    for (NodeIndex n : layer) w = std::max(w, box_text(g[n]).size());
    widths.push_back(w);
  }
  return widths;
}

// Gaps lie only between columns: widths 10 and 6 give 16 + 4 = 20. Without the early return, the
// unsigned size minus one would wrap for an empty list.
std::size_t total_width(const std::vector<std::size_t>& widths) {
  if (widths.empty()) return 0;
  std::size_t sum = 0;
  for (std::size_t w : widths) sum += w;
  return sum + kColumnGap * (widths.size() - 1);
}

void trim_trailing_whitespace(std::string& line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
}

}  // namespace

std::size_t ascii_graph_width(const LineageGraph& g, const Layout& layout) {
  return total_width(column_widths(g, layout));
}

std::optional<std::string> ascii_width_warning(std::size_t graph_width,
                                               std::optional<std::size_t> terminal_width) {
  // A width of 0 counts as unknown, since the size query can succeed and still report no columns.
  // A drawing exactly as wide as the terminal gives no warning.
  if (!terminal_width || *terminal_width == 0 || graph_width <= *terminal_width)
    return std::nullopt;
  return fmt::format(fmt::runtime(kWidthWarning), graph_width, *terminal_width);
}

std::optional<std::size_t> stdout_terminal_width() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return static_cast<std::size_t>(ws.ws_col);
}

void render_ascii_to_writer(Out& out, const LineageGraph& g,
                            std::optional<std::size_t> terminal_width) {
  if (g.node_count() == 0) {
    out.write(kEmptyGraph);
    return;
  }
  Layout layout = sugiyama_layout(g);
  std::vector<std::size_t> widths = column_widths(g, layout);
  if (auto message = ascii_width_warning(total_width(widths), terminal_width)) warn(*message);

  // Each column begins after the previous one and a gap: widths 10 and 6 give starts 0 and 14.
  std::vector<std::size_t> starts(widths.size(), 0);
  for (std::size_t i = 1; i < widths.size(); ++i)
    starts[i] = starts[i - 1] + widths[i - 1] + kColumnGap;

  std::string line;
  for (std::size_t row = 0; row < layout.max_width; ++row) {
    line.clear();
    std::size_t length = 0;  // bytes of visible text, styling codes excluded
    auto pad_to = [&](std::size_t target) {
      if (target > length) {
        line.append(target - length, ' ');
        length = target;
      }
    };
    for (std::size_t i = 0; i < layout.layers.size(); ++i) {
      pad_to(starts[i]);
      const auto& layer = layout.layers[i];
      if (row < layer.size()) {
        const graph::NodeData& node = g[layer[row]];
        std::string box = box_text(node);
        // An odd blank goes to the right: a box of 8 in a column of 11 gets 1 before it and 2
        // after. The subtraction cannot wrap, because the column width is the maximum over this
        // layer's boxes.
        std::size_t left = (widths[i] - box.size()) / 2;
        line.append(left, ' ');
        line += styled(box, node_style(node.node_type));
        // Counts the plain box, not what styled appended; otherwise colour codes would pull the
        // following columns to the left.
        length += left + box.size();
        pad_to(starts[i] + widths[i]);
      } else {
        line.append(widths[i], ' ');
        length += widths[i];
      }
    }
    trim_trailing_whitespace(line);
    line += '\n';
    if (!out.write(line)) return;
  }

  out.write("\n");
  out.write(styled(kEdgesHeading, Style{Color::None, true, false}));
  out.write("\n");
  bool ok = true;
  g.for_each_edge([&](const LineageGraph::EdgeRef& e) {
    // The callback returns nothing that could stop the traversal, so the edges after a failed
    // write are skipped one by one.
    if (!ok) return;
    const graph::NodeData& source = g[e.source];
    const graph::NodeData& target = g[e.target];
    ok = out.write(fmt::format("  {} {} {}\n",
                               styled(display_text(source), node_style(source.node_type)),
                               kArrows[static_cast<std::size_t>(e.weight.edge_type)],
                               styled(display_text(target), node_style(target.node_type))));
  });
  if (!ok) return;

  out.write("\n");
  out.write(styled(kLegendHeading, Style{Color::None, true, false}));
  out.write("\n ");
  for (std::size_t k = 0; k < graph::kNodeTypeCount; ++k) {
    auto kind = static_cast<graph::NodeType>(k);
    // The legend shows Phantom dimmed and uncoloured instead of using its row in the style table.
    Style style =
        kind == graph::NodeType::Phantom ? Style{Color::None, false, true} : node_style(kind);
    out.write(" ");
    out.write(styled(node_type_name(kind), style));
  }
  out.write("\n");
}

void render_ascii(const LineageGraph& g) {
  std::optional<std::size_t> width = g.node_count() == 0 ? std::nullopt : stdout_terminal_width();
  render_to_stdout([&](Out& out) { render_ascii_to_writer(out, g, width); });
}

}  // namespace tovek_core::render
