#include "tovek_core/render/svg.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/utf8.h"
#include "tovek_core/render/layout.h"

namespace tovek_core::render {

namespace {

using graph::LineageGraph;
using graph::NodeIndex;

constexpr double kRowPitch = 100;
constexpr double kMargin = 40;
// The narrowest box; a layer whose longest label needs more gets wider boxes, and the layers
// after it move right so the gap between columns stays the same.
constexpr double kMinBoxWidth = 160;
constexpr double kColumnGap = 60;
constexpr double kBoxHeight = 40;
constexpr double kNodeFontSize = 12;  // the box widths are estimated for it
constexpr double kLabelPadding = 12;  // on each side of the widest label of a layer
constexpr double kMinCanvasWidth = 1180;
constexpr double kEmptyCanvasHeight = 100;
constexpr double kLegendPitch = 110;
constexpr double kLegendFromBottom = 30;

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kDefinitions =
    "  <defs>\n"
    "    <marker id=\"arrowhead\" markerWidth=\"10\" markerHeight=\"7\" refX=\"10\" refY=\"3.5\" "
    "orient=\"auto\">\n"
    "      <polygon points=\"0 0, 10 3.5, 0 7\" fill=\"#555\" />\n"
    "    </marker>\n"
    "  </defs>\n"
    "  <rect width=\"100%\" height=\"100%\" fill=\"#1a1a2e\" />\n";

// One row per EdgeType, in declaration order.
constexpr std::array<std::string_view, graph::kEdgeTypeCount> kEdgeStyles{
    "stroke:#555;stroke-width:1.5",
    "stroke:#555;stroke-width:1.5;stroke-dasharray:5,3",
    "stroke:#555;stroke-width:1;stroke-dasharray:2,2",
    "stroke:#555;stroke-width:2.5",
};

std::string_view text_color(graph::NodeType t) {
  return t == graph::NodeType::Phantom ? "#000000" : "#ffffff";
}

// Advance widths in thousandths of an em of the characters from the space to the tilde: for
// each, the larger of Helvetica's (Arial's are the same) and DejaVu Sans's, the font that
// "sans-serif" comes to on many Linux systems that have neither named family. A browser that
// draws a label in any of them therefore never needs more room than this estimate.
constexpr std::array<std::uint16_t, 95> kAsciiAdvance{
    318, 401, 460, 838, 637, 951, 780, 275, 391, 391, 500, 838, 318, 361, 318, 337,   // space to /
    637, 637, 637, 637, 637, 637, 637, 637, 637, 637, 337, 337, 838, 838, 838, 556,   // 0-9 :;<=>?
    1015, 685, 687, 722, 771, 667, 611, 778, 752, 295, 500, 667, 558, 863, 749, 788,  // @A-O
    667, 788, 722, 667, 611, 732, 685, 989, 686, 667, 686, 391, 337, 391, 838, 556,   // P-Z [\]^_
    500, 613, 635, 550, 635, 616, 353, 635, 634, 278, 278, 580, 278, 975, 634, 612,   // `a-o
    635, 635, 412, 521, 393, 634, 592, 818, 592, 592, 525, 637, 337, 637, 838,        // p-z {|}~
};
// Characters outside that table: an em for those of two UTF-8 bytes (Latin, Greek, Cyrillic,
// Hebrew, Arabic), a quarter more for the rest, where CJK and symbols take a full em and emoji
// more; control characters and bytes that are not UTF-8 count as wide too.
constexpr unsigned kTwoByteAdvance = 1000;
constexpr unsigned kOtherAdvance = 1250;

// An upper bound of the width in pixels of `text` drawn in the node font.
double label_width(std::string_view text) {
  unsigned long long thousandths = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = base::utf8_sequence_length(text, i);
    if (c >= 0x20 && c < 0x7F)
      thousandths += kAsciiAdvance[c - 0x20];
    else if (n == 2)
      thousandths += kTwoByteAdvance;
    else
      thousandths += kOtherAdvance;
    i += n == 0 ? 1 : n;
  }
  return std::ceil(static_cast<double>(thousandths) * kNodeFontSize / 1000);
}

// The left side and the box width of each layer's column, and the canvas width they make. With
// every label within the narrowest box, column L starts at 40 + 220·L.
struct Columns {
  std::vector<double> x;
  std::vector<double> width;
  double canvas_width = kMinCanvasWidth;
};

Columns columns_of(const LineageGraph& g, const Layout& layout) {
  Columns c;
  double next_x = kMargin;
  for (const std::vector<NodeIndex>& layer : layout.layers) {
    double width = kMinBoxWidth;
    for (NodeIndex n : layer)
      width = std::max(width, label_width(display_text(g[n])) + 2 * kLabelPadding);
    c.x.push_back(next_x);
    c.width.push_back(width);
    next_x += width + kColumnGap;
  }
  if (!layout.layers.empty()) c.canvas_width = std::max(next_x + kMargin, kMinCanvasWidth);
  return c;
}

}  // namespace

std::string svg_number(double v) {
  std::array<char, 400> buf{};  // fixed notation of the largest double needs 309 digits
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  std::string s(buf.data(), res.ptr);
  if (s == "-0") s = "0";
  return s;
}

void render_svg_to_writer(Out& out, const LineageGraph& g) {
  Layout layout = sugiyama_layout(g);
  const Columns columns = columns_of(g, layout);
  const auto num = svg_number;
  double width = columns.canvas_width;
  double height = layout.max_width == 0
                      ? kEmptyCanvasHeight
                      : kRowPitch * static_cast<double>(layout.max_width) + 2 * kMargin;

  out.write(fmt::format("<svg xmlns=\"{}\" viewBox=\"0 0 {} {}\" width=\"{}\" height=\"{}\">\n",
                        kSvgNamespace, num(width), num(height), num(width), num(height)));
  out.write(kDefinitions);

  bool ok = out.ok();
  g.for_each_edge([&](const LineageGraph::EdgeRef& e) {
    if (!ok) return;
    auto from = layout.position_of(e.source);
    auto to = layout.position_of(e.target);
    if (!from || !to) return;
    double x1 = columns.x[from->layer] + columns.width[from->layer];
    double y1 = kRowPitch * static_cast<double>(from->position) + kMargin + kBoxHeight / 2;
    double x2 = columns.x[to->layer];
    double y2 = kRowPitch * static_cast<double>(to->position) + kMargin + kBoxHeight / 2;
    double c1x = x1 + (x2 - x1) * 0.4;
    double c2x = x1 + (x2 - x1) * 0.6;
    ok = out.write(
        fmt::format("  <path d=\"M{},{} C{},{} {},{} {},{}\" fill=\"none\" style=\"{}\" "
                    "marker-end=\"url(#arrowhead)\" data-source=\"{}\" data-target=\"{}\" />\n",
                    num(x1), num(y1), num(c1x), num(y1), num(c2x), num(y2), num(x2), num(y2),
                    kEdgeStyles[static_cast<std::size_t>(e.weight.edge_type)],
                    xml_escape(g[e.source].unique_id), xml_escape(g[e.target].unique_id)));
  });
  if (!ok) return;

  for (NodeIndex n : g.node_indices()) {
    auto pos = layout.position_of(n);
    if (!pos) continue;
    const graph::NodeData& node = g[n];
    double x = columns.x[pos->layer];
    double box_width = columns.width[pos->layer];
    double y = kMargin + kRowPitch * static_cast<double>(pos->position);
    out.write(fmt::format("  <g data-id=\"{}\" class=\"node\">\n", xml_escape(node.unique_id)));
    out.write(fmt::format(
        "    <rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" rx=\"8\" fill=\"{}\" />\n", num(x),
        num(y), num(box_width), num(kBoxHeight), kind_colors(node.node_type).fill));
    out.write(
        fmt::format("    <text x=\"{}\" y=\"{}\" text-anchor=\"middle\" "
                    "dominant-baseline=\"central\" fill=\"{}\" "
                    "font-family=\"Helvetica,Arial,sans-serif\" font-size=\"{}\">{}</text>\n",
                    num(x + box_width / 2), num(y + kBoxHeight / 2), text_color(node.node_type),
                    num(kNodeFontSize), xml_escape(display_text(node))));
    if (!out.write("  </g>\n")) return;
  }

  double legend_y = height - kLegendFromBottom;
  for (std::size_t k = 0; k < graph::kNodeTypeCount; ++k) {
    auto kind = static_cast<graph::NodeType>(k);
    double x = kMargin + kLegendPitch * static_cast<double>(k);
    out.write(fmt::format(
        "  <rect x=\"{}\" y=\"{}\" width=\"12\" height=\"12\" rx=\"2\" fill=\"{}\" />\n", num(x),
        num(legend_y), kind_colors(kind).fill));
    out.write(fmt::format(
        "  <text x=\"{}\" y=\"{}\" fill=\"#ccc\" font-family=\"Helvetica,Arial,sans-serif\" "
        "font-size=\"10\">{}</text>\n",
        num(x + 16), num(legend_y + 10), node_type_name(kind)));
  }
  out.write("</svg>\n");
}

void render_svg(const LineageGraph& g) {
  render_to_stdout([&](Out& out) { render_svg_to_writer(out, g); });
}

std::string render_svg_to_string(const LineageGraph& g) {
  std::string s;
  Out out = Out::to_string(&s);
  render_svg_to_writer(out, g);
  return s;
}

}  // namespace tovek_core::render
