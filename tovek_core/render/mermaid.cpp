/*
 * Writes a lineage graph as Mermaid flowchart text in a fixed sequence: header, node definitions
 * (flat or inside subgraphs), edges, then a style class per kind that occurs and the assignment of
 * nodes to those classes. Identifiers are made once, before the first node line, and the node,
 * edge and class lines read them from the same table, so they agree. Results of single writes are
 * ignored: Out drops what follows a failure, and the stdout form reports it once at the end.
 */
#include "tovek_core/render/mermaid.h"

#include <fmt/format.h>

#include <array>

#include "tovek_core/render/graph_order.h"

namespace tovek_core::render {

namespace {

using graph::LineageGraph;
using graph::NodeIndex;
using graph::NodeType;

struct Shape {
  std::string_view open;
  std::string_view close;
};

// Indexed by the NodeType value, so the rows of node_types.def must stand in the enum's order. The
// macro keeps just the two delimiters of each row.
constexpr std::array<Shape, graph::kNodeTypeCount> kShapes{{
#define TOVEK_NODE_TYPE(e, serial, kind, prefix, fill, font, font_hex, color, bold, dimmed, open, \
                        close)                                                                 \
  {open, close},
#include "tovek_core/graph/node_types.def"
#undef TOVEK_NODE_TYPE
}};

// One arrow per EdgeType: ref solid, source and test dotted, exposure thick.
constexpr std::array<std::string_view, graph::kEdgeTypeCount> kArrows{"-->", "-.->", "-.->", "==>"};

std::string class_style(NodeType t) {
  const KindColors& c = kind_colors(t);
  return fmt::format("fill:{},stroke:#333,color:{}", c.fill, c.font_hex);
}

}  // namespace

std::string mermaid_node_id(std::string_view unique_id) {
  // Mermaid reads quotes, brackets, "#", "&", blanks and the like in an identifier as syntax.
  return sanitize_identifier(unique_id, "_-");
}

std::string mermaid_node_definition(const graph::NodeData& node, const std::string& id,
                                    bool show_columns) {
  std::string label = mermaid_escape(node.label);
  if (show_columns && !node.columns.empty()) {
    std::string cols;
    for (std::size_t i = 0; i < node.columns.size(); ++i) {
      if (i) cols += ", ";
      cols += node.columns[i];
    }
    // Label and column list are escaped separately and the separator is added between them
    // unescaped, so its line breaks still work as breaks.
    label += "<br/>---<br/>";
    label += mermaid_escape(cols);
  }
  const Shape& s = kShapes[static_cast<std::size_t>(node.node_type)];
  std::string def = id;
  def += s.open;
  def += label;
  def += s.close;
  return def;
}

void render_mermaid_to_writer(Out& out, const LineageGraph& g, std::optional<GroupBy> group_by,
                              Direction direction, bool show_columns) {
  out.write(fmt::format("flowchart {}\n", direction_display(direction)));
  if (g.node_count() == 0) return;

  std::vector<NodeIndex> nodes = nodes_by_unique_id(g);
  // Ids that would collide after the "." replacement are told apart by a suffix, in sorted order.
  UniqueIds unique;
  // Indexed by node index, hence sized by the index bound: vacant slots can make it larger than
  // the node count, and their entries stay empty.
  std::vector<std::string> ids(g.node_bound());
  for (NodeIndex n : nodes) ids[n] = unique.get(g[n].unique_id, mermaid_node_id(g[n].unique_id));

  auto node_line = [&](NodeIndex n, std::string_view indent) {
    out.write(fmt::format("{}{}\n", indent, mermaid_node_definition(g[n], ids[n], show_columns)));
  };
  if (!group_by) {
    for (NodeIndex n : nodes) node_line(n, "    ");
  } else {
    for (const NodeGroup& group : node_groups(g, nodes, *group_by)) {
      out.write(fmt::format("    subgraph {}[\"{}\"]\n", group.id, mermaid_escape(group.label)));
      for (NodeIndex n : group.members) node_line(n, "        ");
      out.write("    end\n");
    }
  }

  out.write("\n");
  for (const EdgeRecord& e : sorted_edges(g, ids)) {
    std::string label(edge_type_name(e.edge_type));
    // The quotes are needed here because Mermaid would read bare parentheses in an edge label as
    // syntax.
    if (e.collapsed_through) label = fmt::format("\"{} (via {})\"", label, *e.collapsed_through);
    out.write(fmt::format("    {} {}|{}| {}\n", ids[e.source],
                          kArrows[static_cast<std::size_t>(e.edge_type)], label, ids[e.target]));
  }

  out.write("\n");
  // Kinds are collected first, so that each one in use gets a single classDef, in enum order,
  // however many nodes share it.
  std::array<bool, graph::kNodeTypeCount> present{};
  for (NodeIndex n : nodes) present[static_cast<std::size_t>(g[n].node_type)] = true;
  for (std::size_t k = 0; k < graph::kNodeTypeCount; ++k) {
    if (!present[k]) continue;
    auto kind = static_cast<NodeType>(k);
    out.write(fmt::format("    classDef {} {}\n", node_type_name(kind), class_style(kind)));
  }
  for (NodeIndex n : nodes)
    out.write(fmt::format("    class {} {}\n", ids[n], node_type_name(g[n].node_type)));
}

void render_mermaid(const LineageGraph& g, std::optional<GroupBy> group_by, Direction direction,
                    bool show_columns) {
  render_to_stdout(
      [&](Out& out) { render_mermaid_to_writer(out, g, group_by, direction, show_columns); });
}

}  // namespace tovek_core::render
