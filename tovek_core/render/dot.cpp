#include "tovek_core/render/dot.h"

#include <fmt/format.h>

#include <array>
#include <map>

#include "tovek_core/render/graph_order.h"

namespace tovek_core::render {

namespace {

using graph::LineageGraph;
using graph::NodeIndex;

struct EdgeStyle {
  std::string_view plain;
  std::string_view collapsed;
};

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
  out.write("digraph orvane {\n");
  out.write(fmt::format("  rankdir={};\n", direction_display(direction)));
  out.write("  node [shape=box, style=filled, fontname=\"Helvetica\"];\n\n");

  std::vector<NodeIndex> nodes = nodes_by_unique_id(g);
  if (!group_by) {
    for (NodeIndex n : nodes) write_node_statement(out, g[n], "  ");
  } else if (*group_by == GroupBy::NodeType) {
    for (std::size_t k = 0; k < graph::kNodeTypeCount; ++k) {
      auto kind = static_cast<graph::NodeType>(k);
      bool any = false;
      for (NodeIndex n : nodes) {
        if (g[n].node_type != kind) continue;
        if (!any) {
          std::string_view name = node_type_name(kind);
          out.write(fmt::format("  subgraph cluster_{} {{\n    label=\"{}\";\n    style=rounded;\n"
                                "    color=\"{}\";\n\n",
                                name, capitalize_first(name), kind_colors(kind).fill));
          any = true;
        }
        write_node_statement(out, g[n], "    ");
      }
      if (any) out.write("  }\n");
    }
  } else {
    std::map<std::string, std::vector<NodeIndex>> groups;
    for (NodeIndex n : nodes) groups[directory_group_key(g[n])].push_back(n);
    UniqueIds ids;
    for (const auto& [key, members] : groups) {
      out.write(fmt::format("  subgraph cluster_{} {{\n    label=\"{}\";\n    style=rounded;\n\n",
                            ids.get(key, sanitize_group_id(key)), dot_escape(key)));
      for (NodeIndex n : members) write_node_statement(out, g[n], "    ");
      out.write("  }\n");
    }
  }

  out.write("\n");
  std::vector<std::string> ids(g.node_bound());
  for (NodeIndex n : nodes) ids[n] = g[n].unique_id;
  for (const EdgeRecord& e : sorted_edges(g, ids)) {
    const EdgeStyle& st = kEdgeStyles[static_cast<std::size_t>(e.edge_type)];
    std::string label(edge_type_name(e.edge_type));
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
