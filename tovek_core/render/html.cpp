/*
 * Builds the interactive page by placing an SVG drawing and a JSON copy of the same graph between
 * three fixed pieces of HTML. The drawing is what the reader sees, while the JSON feeds the page's
 * script with details, neighbours and search. Both come from one graph, and the script pairs them
 * by unique id. The page is assembled completely in memory before anything is written.
 */
#include "tovek_core/render/html.h"

#include "json/writer.h"
#include "tovek_core/render/html_page.h"
#include "tovek_core/render/svg.h"

namespace tovek_core::render {

namespace {

using graph::LineageGraph;

void write_string_array(json::Writer& w, const std::vector<std::string>& items) {
  w.begin_array();
  for (const std::string& s : items) w.string(s);
  w.end_array();
}

// Inside a script element the data must never contain "</script>"; "<" only occurs inside JSON
// strings, where its escape reads back the same.
std::string escape_for_script(const std::string& json_text) {
  std::string out;
  out.reserve(json_text.size());
  for (char c : json_text) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string build_html_json(const LineageGraph& g) {
  std::string s;
  json::Writer w(s);
  w.begin_object();
  w.key("nodes");
  w.begin_array();
  for (graph::NodeIndex n : g.node_indices()) {
    const graph::NodeData& node = g[n];
    w.begin_object();
    w.key("unique_id");
    w.string(node.unique_id);
    w.key("label");
    w.string(node.label);
    w.key("node_type");
    w.string(node_type_name(node.node_type));
    w.key("file_path");
    // A missing path is still written, as null, so the key is present on each node.
    if (node.file_path)
      w.string(path_text(*node.file_path));
    else
      w.null();
    w.key("description");
    w.optional_string(node.description);
    w.key("materialization");
    w.optional_string(node.materialization);
    // Empty lists are left out because the script tests `if (node.tags)` and an empty array counts
    // as true there; it would show a bare "Tags:" line or "Columns (0):".
    if (!node.tags.empty()) {
      w.key("tags");
      write_string_array(w, node.tags);
    }
    if (!node.columns.empty()) {
      w.key("columns");
      write_string_array(w, node.columns);
    }
    w.end_object();
  }
  w.end_array();
  w.key("edges");
  w.begin_array();
  g.for_each_edge([&](const LineageGraph::EdgeRef& e) {
    w.begin_object();
    w.key("source");
    // Ends are written as unique ids, not indices, since the script looks neighbours up by id.
    w.string(g[e.source].unique_id);
    w.key("target");
    w.string(g[e.target].unique_id);
    w.key("edge_type");
    w.string(edge_type_name(e.weight.edge_type));
    if (e.weight.collapsed_through) {
      w.key("collapsed_through");
      w.u64(*e.weight.collapsed_through);
    }
    w.end_object();
  });
  w.end_array();
  w.end_object();
  return s;
}

std::string render_html_to_string(const LineageGraph& g) {
  std::string svg = render_svg_to_string(g);
  std::string data = escape_for_script(build_html_json(g));
  std::string page;
  // The five sizes add up to the exact page length, so the appends need no further growth.
  page.reserve(html_page::kBeforeSvg.size() + svg.size() + html_page::kBeforeData.size() +
               data.size() + html_page::kAfterData.size());
  page += html_page::kBeforeSvg;
  page += svg;
  page += html_page::kBeforeData;
  page += data;
  page += html_page::kAfterData;
  return page;
}

void render_html_to_writer(Out& out, const LineageGraph& g) { out.write(render_html_to_string(g)); }

void render_html(const LineageGraph& g) {
  render_to_stdout([&](Out& out) { render_html_to_writer(out, g); });
}

}  // namespace tovek_core::render
