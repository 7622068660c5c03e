/*
 * Writes graphs, node lists, impact reports and project summaries as JSON documents. A field set,
 * resolved beforehand from the options, decides which members each node object gets, and graph and
 * list output share the same node builder. The `_to_writer` functions take the output and style
 * from the caller, while their counterparts for standard output supply both. Each document is
 * streamed through a writer over the output and closed with a line feed.
 */
#include "tovek_core/render/json_output.h"

#include <fmt/format.h>

#include <algorithm>

#include "tovek_core/graph/impact_json.h"
#include "tovek_core/render/list.h"

namespace tovek_core::render {

namespace {

constexpr std::string_view kUnknownFields = "unknown JSON field(s): ";
constexpr std::string_view kAvailableFields = ". Available fields: ";

json::Value opt_string(const std::optional<std::string>& s) {
  return s ? json::Value(*s) : json::Value();
}

json::Value strings(const std::vector<std::string>& v) {
  json::Array a;
  a.reserve(v.size());
  for (const auto& s : v) a.emplace_back(s);
  return json::Value(std::move(a));
}

// Writes the finished document and its line feed, then reports a failed write.
void finish_document(Out& out) { out.write("\n"); }

}  // namespace

// These names must match the ones build_node_value tests for; a name added just here would be
// accepted but produce no member.
const std::vector<std::string> kAllNodeFields{
    "unique_id", "label", "node_type", "file_path", "description",
    "materialization", "tags", "columns", "sql_content", "exposure"};

base::Result<FieldSet, std::string> resolve_graph_fields(
    const std::optional<std::vector<std::string>>& json_fields, bool json_full) {
  // The full set wins over a list, whose names are then not checked at all.
  if (json_full) return FieldSet(kAllNodeFields.begin(), kAllNodeFields.end());
  // No list means these four defaults, whereas an empty list gives an empty set and thus node
  // objects without members.
  if (!json_fields) return FieldSet{"unique_id", "label", "node_type", "file_path"};
  // Collects all unknown names before failing, in the order given and with repeats. For "label"
  // and "foo" the error reads "unknown JSON field(s): foo. Available fields: unique_id, label,
  // ...". Repeated known names merge in the set.
  std::vector<std::string> unknown;
  for (const auto& f : *json_fields)
    if (std::find(kAllNodeFields.begin(), kAllNodeFields.end(), f) == kAllNodeFields.end())
      unknown.push_back(f);
  if (!unknown.empty()) {
    std::string msg(kUnknownFields);
    msg += fmt::to_string(fmt::join(unknown, ", "));
    msg += kAvailableFields;
    msg += fmt::to_string(fmt::join(kAllNodeFields, ", "));
    return base::err(std::move(msg));
  }
  return FieldSet(json_fields->begin(), json_fields->end());
}

// A requested field is set even when the node has no value for it, so readers can tell "no value"
// from "not requested". `sql` may be null.
json::Value build_node_value(const graph::NodeData& n, const FieldSet& fields,
                             const SqlContents* sql) {
  json::Value obj = json::Value::object();
  auto want = [&](const char* f) { return fields.count(f) != 0; };
  if (want("unique_id")) obj.set("unique_id", n.unique_id);
  if (want("label")) obj.set("label", n.label);
  if (want("node_type")) obj.set("node_type", std::string(node_type_name(n.node_type)));
  if (want("file_path"))
    obj.set("file_path", n.file_path ? json::Value(path_text(*n.file_path)) : json::Value());
  if (want("description")) obj.set("description", opt_string(n.description));
  if (want("materialization")) obj.set("materialization", opt_string(n.materialization));
  if (want("tags")) obj.set("tags", strings(n.tags));
  if (want("columns")) obj.set("columns", strings(n.columns));
  // Both a null map and a map without this node's id leave the default value in place.
  if (want("sql_content")) {
    json::Value v;
    if (sql) {
      auto it = sql->find(n.unique_id);
      if (it != sql->end()) v = json::Value(it->second);
    }
    obj.set("sql_content", std::move(v));
  }
  if (want("exposure")) {
    json::Value v;
    if (n.exposure) {
      const graph::ExposureInfo& e = *n.exposure;
      // Members of this object and of `owner` are set in ascending key order by hand, so keep that
      // order when adding one.
      v = json::Value::object();
      v.set("label", opt_string(e.label));
      v.set("maturity", opt_string(e.maturity));
      json::Value owner;
      if (e.owner) {
        owner = json::Value::object();
        owner.set("email", opt_string(e.owner->email));
        owner.set("name", opt_string(e.owner->name));
      }
      v.set("owner", std::move(owner));
      v.set("type", opt_string(e.exposure_type));
      v.set("url", opt_string(e.url));
    }
    obj.set("exposure", std::move(v));
  }
  obj.sort_keys();
  return obj;
}

void render_json_to_writer(Out& out, const graph::LineageGraph& g, const SqlContents* sql,
                           const FieldSet& fields, json::Style style) {
  // The id is kept beside each value because the sort needs it even when "unique_id" is not among
  // the fields. The pointers refer into `g`, which must stay unchanged until writing ends.
  std::vector<std::pair<const std::string*, json::Value>> nodes;
  for (graph::NodeIndex n : g.node_indices())
    nodes.emplace_back(&g[n].unique_id, build_node_value(g[n], fields, sql));
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const auto& a, const auto& b) { return *a.first < *b.first; });
  struct Edge {
    const std::string* source;
    const std::string* target;
    std::string_view type;
    std::optional<std::uint64_t> collapsed;
  };
  std::vector<Edge> edges;
  g.for_each_edge([&](const graph::LineageGraph::EdgeRef& e) {
    edges.push_back({&g[e.source].unique_id, &g[e.target].unique_id,
                     edge_type_name(e.weight.edge_type), e.weight.collapsed_through});
  });
  // Kinds compare by name here, not by enumerator value as in sorted_edges. The collapse count
  // takes no part, so edges differing just in it keep the graph's order.
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
    if (*a.source != *b.source) return *a.source < *b.source;
    if (*a.target != *b.target) return *a.target < *b.target;
    return a.type < b.type;
  });
  OutSink sink(out);
  json::Writer w(sink, style);
  w.begin_object();
  w.key("nodes");
  w.begin_array();
  for (const auto& [id, v] : nodes) w.value(v);
  w.end_array();
  w.key("edges");
  w.begin_array();
  for (const Edge& e : edges) {
    w.begin_object();
    w.key("source");
    w.string(*e.source);
    w.key("target");
    w.string(*e.target);
    w.key("edge_type");
    w.string(e.type);
    // The key is left out, not written as null, when the edge has no count.
    if (e.collapsed) {
      w.key("collapsed_through");
      w.u64(*e.collapsed);
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  finish_document(out);
}

void render_json(const graph::LineageGraph& g, const SqlContents* sql, const FieldSet& fields) {
  render_to_stdout(
      [&](Out& out) { render_json_to_writer(out, g, sql, fields, stdout_json_style()); });
}

void render_list_json_to_writer(Out& out, const graph::LineageGraph& g, const FieldSet& fields,
                                const SqlContents* sql, json::Style style) {
  render_list_json_to_writer(out, g, g.node_indices(), fields, sql, style);
}

void render_list_json_to_writer(Out& out, const graph::LineageGraph& g,
                                const std::vector<graph::NodeIndex>& nodes, const FieldSet& fields,
                                const SqlContents* sql, json::Style style) {
  OutSink sink(out);
  json::Writer w(sink, style);
  w.begin_array();
  // The order comes from list_order, not from the order of `nodes`.
  for (graph::NodeIndex n : list_order(g, nodes)) w.value(build_node_value(g[n], fields, sql));
  w.end_array();
  finish_document(out);
}

void render_list_json(const graph::LineageGraph& g, const FieldSet& fields,
                      const SqlContents* sql) {
  render_list_json(g, g.node_indices(), fields, sql);
}

void render_list_json(const graph::LineageGraph& g, const std::vector<graph::NodeIndex>& nodes,
                      const FieldSet& fields, const SqlContents* sql) {
  render_to_stdout([&](Out& out) {
    render_list_json_to_writer(out, g, nodes, fields, sql, stdout_json_style());
  });
}

// Always one array, even for a single report; no reports give an empty array.
void render_impact_json_to_writer(Out& out, const std::vector<graph::impact::ImpactReport>& reports,
                                  json::Style style) {
  OutSink sink(out);
  json::Writer w(sink, style);
  w.begin_array();
  for (const auto& r : reports) graph::impact::write_impact_report(w, r);
  w.end_array();
  finish_document(out);
}

void render_impact_json(const std::vector<graph::impact::ImpactReport>& reports) {
  render_to_stdout(
      [&](Out& out) { render_impact_json_to_writer(out, reports, stdout_json_style()); });
}

// Takes a writer instead of an output so the object can be nested in a larger document. It writes
// one complete value and no line feed; inside an object the caller writes the key first.
void write_freshness_json(json::Writer& w, const ManifestFreshness& f) {
  auto list = [&](const std::vector<std::string>& v) {
    w.begin_array();
    for (const auto& s : v) w.string(s);
    w.end_array();
  };
  w.begin_object();
  w.key("found");
  w.boolean(f.found);
  w.key("is_stale");
  w.boolean(f.is_stale);
  // The counts are fields of their own and are not computed from the lists written beside them.
  w.key("stale_file_count");
  w.u64(f.stale_file_count);
  w.key("stale_files");
  list(f.stale_files);
  w.key("deleted_file_count");
  w.u64(f.deleted_file_count);
  w.key("deleted_files");
  list(f.deleted_files);
  w.end_object();
}

void render_summary_json_to_writer(Out& out, const ProjectSummary& s, json::Style style) {
  OutSink sink(out);
  json::Writer w(sink, style);
  w.begin_object();
  w.key("project_name");
  w.string(s.project_name);
  w.key("source_mode");
  w.string(s.source_mode);
  w.key("node_counts");
  w.begin_object();
  // Each kind gets a key, including kinds whose count is zero, so the shape of the object does not
  // vary between projects. The order is that of the enumerators, with the total last.
  for (std::size_t k = 0; k < graph::kNodeTypeCount; ++k) {
    auto kind = static_cast<graph::NodeType>(k);
    w.key(node_type_name(kind));
    w.u64(s.node_counts.of(kind));
  }
  w.key("total");
  w.u64(s.node_counts.total);
  w.end_object();
  w.key("edge_count");
  w.u64(s.edge_count);
  w.key("vars_count");
  w.u64(s.vars_count);
  w.key("manifest_status");
  // The key is already written, so a value has to follow; null stands for a summary without a
  // manifest status.
  if (s.manifest_status) write_freshness_json(w, *s.manifest_status);
  else w.null();
  w.end_object();
  finish_document(out);
}

void render_summary_json_stdout(const ProjectSummary& s) {
  render_to_stdout([&](Out& out) { render_summary_json_to_writer(out, s, stdout_json_style()); });
}

}  // namespace tovek_core::render
