#include "tovek_core/render/svg.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "tovek_core/render/layout.h"

namespace tovek_core::render {

namespace {

using graph::LineageGraph;
using graph::NodeIndex;

constexpr double kColumnPitch = 220;
constexpr double kRowPitch = 100;
constexpr double kMargin = 40;
constexpr double kBoxWidth = 160;
constexpr double kBoxHeight = 40;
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
  const auto num = svg_number;
  double width = layout.num_layers == 0
                     ? kMinCanvasWidth
                     : std::max(kColumnPitch * static_cast<double>(layout.num_layers) + 2 * kMargin,
                                kMinCanvasWidth);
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
    double x1 = kColumnPitch * static_cast<double>(from->layer) + kMargin + kBoxWidth;
    double y1 = kRowPitch * static_cast<double>(from->position) + kMargin + kBoxHeight / 2;
    double x2 = kColumnPitch * static_cast<double>(to->layer) + kMargin;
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
    double x = kMargin + kColumnPitch * static_cast<double>(pos->layer);
    double y = kMargin + kRowPitch * static_cast<double>(pos->position);
    out.write(fmt::format("  <g data-id=\"{}\" class=\"node\">\n", xml_escape(node.unique_id)));
    out.write(fmt::format(
        "    <rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" rx=\"8\" fill=\"{}\" />\n", num(x),
        num(y), num(kBoxWidth), num(kBoxHeight), kind_colors(node.node_type).fill));
    out.write(
        fmt::format("    <text x=\"{}\" y=\"{}\" text-anchor=\"middle\" "
                    "dominant-baseline=\"central\" fill=\"{}\" "
                    "font-family=\"Helvetica,Arial,sans-serif\" font-size=\"12\">{}</text>\n",
                    num(x + kBoxWidth / 2), num(y + kBoxHeight / 2), text_color(node.node_type),
                    xml_escape(display_text(node))));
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
