/*
 * Writes the graph as DOT: header, nodes, then edges. Nodes are taken in the order of
 * nodes_by_unique_id, either flat or split into clusters by node_groups. Edges come last and at
 * top level, when the nodes already belong to their clusters. Statements refer to nodes by escaped
 * unique id, so nodes and edges must escape it the same way.
 */
#include "tovek_core/render/dot.h"

#include <fmt/format.h>

#include <array>

#include "tovek_core/render/graph_order.h"

namespace tovek_core::render {

namespace {

using graph::LineageGraph;
using graph::NodeIndex;

struct EdgeStyle {
  std::string_view plain;
  std::string_view collapsed;
};

// Rows are indexed by the EdgeType value and must keep its order. Each text is appended straight
// after the label attribute, hence the leading comma, and pairs of styles are quoted because DOT
// needs that for a value containing a comma.
constexpr std::array<EdgeStyle, graph::kEdgeTypeCount> kEdgeStyles{{
    {"", ", style=dashed"},
    {", style=dashed", ", style=\"dashed,bold\""},
    {", style=dotted", ", style=\"dotted,dashed\""},
    {", style=bold", ", style=\"bold,dashed\""},
}};

void write_node_statement(Out& out, const graph::NodeData& node, std::string_view indent) {
  const KindColors& c = kind_colors(node.node_type);
  out.write(fmt::format("{}\"{}\" [label=\"{}\", fillcolor=\"{}\", fontcolor=\"{}\"];\n", indent,
                        dot_escape(node.unique_id), dot_escape(display_text(node)), c.fill,
                        c.font));
}

}  // namespace

void render_dot_to_writer(Out& out, const LineageGraph& g, std::optional<GroupBy> group_by,
                          Direction direction) {
  out.write("digraph tovek {\n");
  out.write(fmt::format("  rankdir={};\n", direction_display(direction)));
  out.write("  node [shape=box, style=filled, fontname=\"Helvetica\"];\n\n");

  std::vector<NodeIndex> nodes = nodes_by_unique_id(g);
  if (!group_by) {
    for (NodeIndex n : nodes) write_node_statement(out, g[n], "  ");
  } else {
    for (const NodeGroup& group : node_groups(g, nodes, *group_by)) {
      out.write(fmt::format("  subgraph cluster_{} {{\n    label=\"{}\";\n    style=rounded;\n",
                            group.id, dot_escape(group.label)));
      // Only a group that has a kind gets a border colour, taken from that kind's fill; others
      // keep the Graphviz default.
      if (group.kind) out.write(fmt::format("    color=\"{}\";\n", kind_colors(*group.kind).fill));
      out.write("\n");
      for (NodeIndex n : group.members) write_node_statement(out, g[n], "    ");
      out.write("  }\n");
    }
  }

  out.write("\n");
  // Indexed by NodeIndex, so it is sized by the index bound and not by the number of nodes.
  std::vector<std::string> ids(g.node_bound());
  for (NodeIndex n : nodes) ids[n] = g[n].unique_id;
  for (const EdgeRecord& e : sorted_edges(g, ids)) {
    const EdgeStyle& st = kEdgeStyles[static_cast<std::size_t>(e.edge_type)];
    std::string label(edge_type_name(e.edge_type));
    // A collapsed edge is marked twice, by the "via" part of its label and by the second style
    // column.
    if (e.collapsed_through) label = fmt::format("{} (via {})", label, *e.collapsed_through);
    out.write(fmt::format("  \"{}\" -> \"{}\" [label=\"{}\"{}];\n", dot_escape(ids[e.source]),
                          dot_escape(ids[e.target]), label,
                          e.collapsed_through ? st.collapsed : st.plain));
  }
  out.write("}\n");
}

void render_dot(const LineageGraph& g, std::optional<GroupBy> group_by, Direction direction) {
  render_to_stdout([&](Out& out) { render_dot_to_writer(out, g, group_by, direction); });
}

}  // namespace tovek_core::render
