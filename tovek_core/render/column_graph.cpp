/*
 * Turns column lineage and column impact results into text, DOT and Mermaid. The plain forms walk
 * the results directly and keep their order. The graph forms first flatten them into a
 * ColumnGraph, through upstream_graph or downstream_graph, so that one DOT writer and one Mermaid
 * writer serve both directions. Each writer numbers the nodes with ColumnNumbering before writing
 * anything, and every edge end must already be among those nodes. The functions without a writer
 * argument wrap their counterparts in render_to_stdout.
 */
#include "tovek_core/render/column_graph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace tovek_core::render {

namespace {

using cl::TransformationType;

constexpr std::string_view kArrow = "\u2192";
constexpr std::string_view kLiteralTable = "(literal)";
constexpr std::string_view kGrey = "#D5D8DC";
constexpr std::string_view kModelNotRegistered =
    "model must be registered before calling indexed_node_id";
constexpr std::string_view kColumnNotRegistered =
    "column must be registered before calling indexed_node_id";

// Unknown leaves the switch and shares the grey that write_dot_column_graph gives to columns
// without a recorded type.
std::string_view fill_colour(TransformationType t) {
  switch (t) {
    case TransformationType::Direct: return "#AED6F1";
    case TransformationType::Aggregation: return "#FAD7A0";
    case TransformationType::Expression: return "#A9DFBF";
    case TransformationType::Cast: return "#D7BDE2";
    case TransformationType::Conditional: return "#F9E79F";
    case TransformationType::Unknown: break;
  }
  return kGrey;
}

// Ends the process, so callers need no return path after it. The explicit precision is needed
// because a string_view need not end in a zero byte.
[[noreturn]] void internal_error(std::string_view message) {
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx: a two-byte
// letter adds 1, not 2.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The name filled with blanks to `width` characters (the width itself counts bytes).
std::string padded(std::string_view name, std::size_t width) {
  std::string out(name);
  std::size_t n = char_count(name);
  if (n < width) out.append(width - n, ' ');
  return out;
}

// A direct hop carries no suffix; any other kind is named in brackets, so the reader sees where a
// value was changed.
std::string hop_text(const cl::LineageHop& hop) {
  if (hop.transformation == TransformationType::Direct)
    return fmt::format("{}.{}", hop.model, hop.column);
  return fmt::format("{}.{} [{}]", hop.model, hop.column,
                     cl::transformation_name(hop.transformation));
}

// An empty model name stands for literals. The result may be a view into `model`, so the argument
// must outlive it.
std::string_view cluster_label(const std::string& model) {
  return model.empty() ? kLiteralTable : model;
}

// Collects nodes, types and edges for both graph writers. The sorted containers merge a column
// reached by several routes into one node, while edges are appended as met and may repeat; the
// writers drop the duplicates.
struct ColumnGraph {
  ColumnNodes nodes;
  ColumnNodeTypes types;
  std::vector<ColumnEdge> edges;

  void add(const std::string& model, const std::string& column) { nodes[model].insert(column); }
  // emplace leaves an existing entry alone, so the first type recorded for a column wins and the
  // order of the calls decides its fill colour.
  void type(const std::string& model, const std::string& column, TransformationType t) {
    types.emplace(std::make_pair(model, column), t);
  }
  struct Link {
    std::string model, column;
    std::optional<TransformationType> label;
  };
  // Links run from source to result. All of them are registered as nodes before any edge is added,
  // which keeps the rule that edge ends are known to the numbering. An edge takes the label of the
  // link it leads to, so the label of the first link is never read: links A, B (cast), C (direct)
  // give A to B labelled as a cast and B to C labelled as direct.
  void chain(const std::vector<Link>& links) {
    for (const auto& l : links) add(l.model, l.column);
    for (std::size_t i = 1; i < links.size(); ++i) {
      const Link& a = links[i - 1];
      const Link& b = links[i];
      edges.push_back({a.model, a.column, b.model, b.column,
                       b.label ? std::string(cl::transformation_name(*b.label)) : std::string()});
    }
  }
};

// Draws each source's route in the direction of the data. The stored path starts at the hop
// nearest the model, so it is walked backwards: source t.x with path [p, q] for column m.c becomes
// t.x, q, p, m.c. A source column gets a type only if it also occurs as a hop or as a lineage
// column.
ColumnGraph upstream_graph(const std::vector<cl::ModelColumnLineage>& lineages) {
  ColumnGraph g;
  for (const auto& lineage : lineages) {
    const std::string& m = lineage.model;
    // Creates the model's entry even when it has no columns, so that it still appears as an empty
    // cluster.
    g.nodes[m];
    for (const auto& entry : lineage.columns) {
      g.add(m, entry.column);
      g.type(m, entry.column, entry.transformation);
      for (const auto& s : entry.sources) {
        std::vector<ColumnGraph::Link> links;
        links.push_back({s.table, s.column, std::nullopt});
        for (auto it = s.model_path.rbegin(); it != s.model_path.rend(); ++it) {
          links.push_back({it->model, it->column, it->transformation});
          g.type(it->model, it->column, it->transformation);
        }
        links.push_back({m, entry.column, entry.transformation});
        g.chain(links);
      }
    }
  }
  return g;
}

// Here the path already runs away from the starting column, so the hops are taken in stored order,
// the reverse of upstream_graph. The starting column is added first and remains as a lone node
// when nothing is impacted; it has no type unless some path passes through it.
ColumnGraph downstream_graph(const std::vector<cl::ColumnImpactResult>& results) {
  ColumnGraph g;
  for (const auto& r : results) {
    g.add(r.model, r.column);
    for (const auto& c : r.impacted_columns) {
      // Without a path there is no edge to draw, and the impacted column gets no node from this
      // entry.
      if (c.model_path.empty()) continue;
      std::vector<ColumnGraph::Link> links;
      links.push_back({r.model, r.column, std::nullopt});
      for (const auto& hop : c.model_path) {
        links.push_back({hop.model, hop.column, hop.transformation});
        g.type(hop.model, hop.column, hop.transformation);
      }
      g.chain(links);
    }
  }
  return g;
}

void write_mermaid(Out& out, const ColumnGraph& g) {
  ColumnNumbering numbering(g.nodes);
  out.write("flowchart LR\n");
  for (const auto& [model, columns] : g.nodes) {
    out.write(fmt::format("  subgraph sg{}[\"{}\"]\n", numbering.models.at(model),
                          mermaid_escape(cluster_label(model))));
    for (const auto& column : columns)
      out.write(fmt::format("    {}[\"{}\"]\n", indexed_node_id(numbering, model, column),
                            mermaid_escape(column)));
    out.write("  end\n");
  }
  out.write("\n");
  // Duplicates are recognised by the finished line, so edges with the same ends but different
  // labels both stay. Edges keep the order in which they were collected, unlike the sorted DOT
  // output.
  std::set<std::string> written;
  for (const auto& e : g.edges) {
    std::string line =
        fmt::format("  {} -->|\"{}\"|{}", indexed_node_id(numbering, e.from_model, e.from_column),
                    e.label, indexed_node_id(numbering, e.to_model, e.to_column));
    if (!written.insert(line).second) continue;
    line += '\n';
    out.write(line);
  }
}

}  // namespace

// Numbers follow the sorted order of the containers, and column numbers restart at 0 in each
// model. With models a {x, y} and b {x}, a.y becomes (0, 1) and b.x becomes (1, 0). The same nodes
// therefore give the same ids whatever order they were found in, but adding a name can shift the
// ids after it.
ColumnNumbering::ColumnNumbering(const ColumnNodes& nodes) {
  std::size_t mi = 0;
  for (const auto& [model, cols] : nodes) {
    models.emplace(model, mi++);
    std::size_t ci = 0;
    for (const auto& c : cols) columns.emplace(std::make_pair(model, c), ci++);
  }
}

std::string indexed_node_id(const ColumnNumbering& numbering, const std::string& model,
                            const std::string& column) {
  auto m = numbering.models.find(model);
  if (m == numbering.models.end()) internal_error(kModelNotRegistered);
  auto c = numbering.columns.find(std::make_pair(model, column));
  if (c == numbering.columns.end()) internal_error(kColumnNotRegistered);
  return fmt::format("n{}_{}", m->second, c->second);
}

std::string format_source(const std::string& table, const std::string& column,
                          const std::vector<cl::LineageHop>& model_path) {
  std::string text =
      fmt::format("{}.{}", table.empty() ? kLiteralTable : std::string_view(table), column);
  // Walks back from the last hop so the text reads from the source towards the model: path [b.y,
  // a.x] after t.c gives t.c, a.x, b.y when both hops are direct.
  for (auto it = model_path.rbegin(); it != model_path.rend(); ++it) {
    text += fmt::format(" {} ", kArrow);
    text += hop_text(*it);
  }
  return text;
}

// `node_types` may be null, which leaves every node grey. Both ends of each edge must occur in
// `nodes`, since the lookups by at() throw for a name that was not numbered.
void write_dot_column_graph(Out& out, const ColumnNodes& nodes, const ColumnNodeTypes* node_types,
                            const std::vector<ColumnEdge>& edges) {
  ColumnNumbering numbering(nodes);
  out.write("digraph column_lineage {\n");
  out.write("  compound=true;\n");
  // Graphviz's older ranking fails ("trouble in init_rank") on some graphs of many clusters.
  out.write("  newrank=true;\n");
  out.write("  node [shape=box, style=filled, fontname=\"Helvetica\"];\n");
  out.write("\n");
  for (const auto& [model, columns] : nodes) {
    out.write(fmt::format("  subgraph cluster_{} {{\n", numbering.models.at(model)));
    out.write(fmt::format("    label=\"{}\";\n", dot_escape(cluster_label(model))));
    out.write("    style=rounded;\n");
    out.write("\n");
    for (const auto& column : columns) {
      std::string_view colour = kGrey;
      if (node_types) {
        auto t = node_types->find(std::make_pair(model, column));
        if (t != node_types->end()) colour = fill_colour(t->second);
      }
      out.write(fmt::format("    \"{}\" [label=\"{}\", fillcolor=\"{}\"];\n",
                            indexed_node_id(numbering, model, column), dot_escape(column), colour));
    }
    out.write("  }\n");
  }
  out.write("\n");
  using Numbered = std::tuple<std::size_t, std::size_t, std::size_t, std::size_t, std::string>;
  std::vector<Numbered> numbered;
  numbered.reserve(edges.size());
  for (const auto& e : edges) {
    numbered.emplace_back(numbering.models.at(e.from_model),
                          numbering.columns.at(std::make_pair(e.from_model, e.from_column)),
                          numbering.models.at(e.to_model),
                          numbering.columns.at(std::make_pair(e.to_model, e.to_column)),
                          dot_escape(e.label));
  }
  // Sorting brings equal edges together, which std::unique needs in order to drop them. The tuples
  // compare numerically, so model 2 comes before model 10, where sorted text would reverse them;
  // the label decides last and keeps edges that differ only in it.
  std::sort(numbered.begin(), numbered.end());
  numbered.erase(std::unique(numbered.begin(), numbered.end()), numbered.end());
  for (const auto& [fm, fc, tm, tc, label] : numbered)
    out.write(fmt::format("  \"n{}_{}\" -> \"n{}_{}\" [label=\"{}\"];\n", fm, fc, tm, tc, label));
  out.write("}\n");
}

void render_column_graph_plain_to_writer(Out& out,
                                         const std::vector<cl::ModelColumnLineage>& lineages) {
  bool first = true;
  for (const auto& lineage : lineages) {
    if (!first) out.write("\n");
    first = false;
    out.write(fmt::format("{} ({}/{} columns traced)\n", lineage.model, lineage.traced_columns,
                          lineage.total_columns));
    std::size_t width = 0;
    // Names are aligned within one model only; the width starts again at 0 for the next.
    for (const auto& e : lineage.columns) width = std::max(width, e.column.size());
    std::string indent(width + 7, ' ');
    for (const auto& e : lineage.columns) {
      std::string_view kind = cl::transformation_name(e.transformation);
      // A column without sources still gets a line, so an untraced column is visible in the
      // listing.
      if (e.sources.empty()) {
        out.write(fmt::format("  {}  (no sources)\n", padded(e.column, width)));
        continue;
      }
      // Only the first source shares a line with the column name and the arrow; each further one
      // gets a line of its own.
      for (std::size_t i = 0; i < e.sources.size(); ++i) {
        const auto& s = e.sources[i];
        std::string src = format_source(s.table, s.column, s.model_path);
        if (i == 0)
          out.write(fmt::format("  {}  {}  {} ({})\n", padded(e.column, width), kArrow, src, kind));
        else
          out.write(fmt::format("{}  {} ({})\n", indent, src, kind));
      }
    }
  }
}

void render_column_graph_dot_to_writer(Out& out,
                                       const std::vector<cl::ModelColumnLineage>& lineages) {
  ColumnGraph g = upstream_graph(lineages);
  write_dot_column_graph(out, g.nodes, &g.types, g.edges);
}

void render_column_graph_mermaid_to_writer(Out& out,
                                           const std::vector<cl::ModelColumnLineage>& lineages) {
  write_mermaid(out, upstream_graph(lineages));
}

void render_column_impact_plain_to_writer(Out& out,
                                          const std::vector<cl::ColumnImpactResult>& results) {
  bool first = true;
  for (const auto& r : results) {
    if (!first) out.write("\n");
    first = false;
    std::size_t n = r.impacted_columns.size();
    out.write(
        fmt::format("{}.{} ({} impacted column{})\n", r.model, r.column, n, n == 1 ? "" : "s"));
    std::size_t width = 0;
    for (const auto& c : r.impacted_columns) width = std::max(width, c.column.size());
    for (const auto& c : r.impacted_columns) {
      std::string route;
      // The route names the hops in between and leaves out the last one: a direct hop a.x followed
      // by b.y adds ", via a.x". A path of one hop or none adds nothing.
      if (c.model_path.size() >= 2) {
        std::vector<std::string> hops;
        for (std::size_t i = 0; i + 1 < c.model_path.size(); ++i)
          hops.push_back(hop_text(c.model_path[i]));
        route = fmt::format(", via {}", fmt::join(hops, fmt::format(" {} ", kArrow)));
      }
      out.write(fmt::format("  {}  {}  {} ({}{})\n", padded(c.column, width), kArrow, c.model,
                            cl::transformation_name(c.transformation), route));
    }
  }
}

void render_column_impact_dot_to_writer(Out& out,
                                        const std::vector<cl::ColumnImpactResult>& results) {
  ColumnGraph g = downstream_graph(results);
  write_dot_column_graph(out, g.nodes, &g.types, g.edges);
}

void render_column_impact_mermaid_to_writer(Out& out,
                                            const std::vector<cl::ColumnImpactResult>& results) {
  write_mermaid(out, downstream_graph(results));
}

void render_column_graph_plain(const std::vector<cl::ModelColumnLineage>& l) {
  render_to_stdout([&](Out& out) { render_column_graph_plain_to_writer(out, l); });
}
void render_column_graph_dot(const std::vector<cl::ModelColumnLineage>& l) {
  render_to_stdout([&](Out& out) { render_column_graph_dot_to_writer(out, l); });
}
void render_column_graph_mermaid(const std::vector<cl::ModelColumnLineage>& l) {
  render_to_stdout([&](Out& out) { render_column_graph_mermaid_to_writer(out, l); });
}
void render_column_impact_plain(const std::vector<cl::ColumnImpactResult>& r) {
  render_to_stdout([&](Out& out) { render_column_impact_plain_to_writer(out, r); });
}
void render_column_impact_dot(const std::vector<cl::ColumnImpactResult>& r) {
  render_to_stdout([&](Out& out) { render_column_impact_dot_to_writer(out, r); });
}
void render_column_impact_mermaid(const std::vector<cl::ColumnImpactResult>& r) {
  render_to_stdout([&](Out& out) { render_column_impact_mermaid_to_writer(out, r); });
}

}  // namespace tovek_core::render
