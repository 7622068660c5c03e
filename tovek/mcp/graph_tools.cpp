// list_nodes, find_nodes and get_lineage: questions about the lineage graph built at start.
#include <algorithm>
#include <map>

#include "json/reader.h"
#include "tovek/mcp/messages.h"
#include "tovek/mcp/tools.h"
#include "tovek_core/graph/filter.h"
#include "tovek_core/render/json_output.h"

namespace tovek::mcp {

namespace {

using json::Value;
using tovek_core::graph::NodeData;
using tovek_core::graph::NodeType;

// No filter admits every type, whereas a filter that is present but empty admits none.
bool admitted(const std::optional<NodeTypeSet>& filter, NodeType t) {
  return !filter || filter->count(t) != 0;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The needle must already be lower case, since only the node's side is folded here: "ord" finds
// the label "Orders", but "Ord" would find nothing. An empty needle matches every node.
bool matches_needle(const NodeData& n, const std::string& needle) {
  if (contains(unicode_lower(n.label), needle)) return true;
  if (n.description && contains(unicode_lower(*n.description), needle)) return true;
  for (const std::string& tag : n.tags)
    if (contains(unicode_lower(tag), needle)) return true;
  // generic_string writes the path with forward slashes, so a query such as "models/staging" works
  // whatever separator the platform uses.
  return n.file_path && contains(unicode_lower(n.file_path->generic_string()), needle);
}

Value counted(std::vector<Value> records) {
  Value r = Value::object();
  // The size has to be taken before the next line moves the records away.
  r.set("count", static_cast<uint64_t>(records.size()));
  r.set("nodes", Value(json::Array(std::move(records))));
  return r;
}

// The JSON graph's node fields less the SQL text, which get_lineage never returns.
const tovek_core::render::FieldSet& lineage_fields() {
  // Built on the first call and shared by later ones; initialisation of a local static is safe
  // across threads.
  static const tovek_core::render::FieldSet fields = [] {
    tovek_core::render::FieldSet f;
    for (const std::string& name : tovek_core::render::kAllNodeFields)
      if (name != "sql_content") f.insert(name);
    return f;
  }();
  return fields;
}

}  // namespace

ToolResult<Value> list_nodes(const Value& args, const McpServer& server) {
  std::optional<std::string> needle;
  // A query of null counts as omitted, while any other non-string is an error.
  if (const Value* q = args.find("query"); q && !q->is_null()) {
    if (!q->is_string()) return base::err(std::string(kQueryNotString));
    needle = unicode_lower(q->as_string());
  }
  auto filter = parse_node_types_arg(args);
  if (!filter.ok()) return base::propagate(std::move(filter));

  const auto& g = server.graph;
  // Each row keeps a pointer to the label inside the server's graph, which is const here, so
  // sorting copies no strings.
  std::vector<std::pair<const std::string*, Value>> rows;
  for (auto n : g.node_indices()) {
    const NodeData& node = g[n];
    // Phantom nodes are left out even when the filter names their type.
    if (node.node_type == NodeType::Phantom || !admitted(*filter, node.node_type)) continue;
    if (needle && !matches_needle(node, *needle)) continue;
    rows.emplace_back(&node.label, node_to_json(node));
  }
  // Labels are compared byte by byte, so "Zeta" comes before "alpha". Nodes with equal labels keep
  // their order in the graph.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<Value> records;
  records.reserve(rows.size());
  for (auto& r : rows) records.push_back(std::move(r.second));
  return counted(std::move(records));
}

// Records follow the order of the names asked for, and a name given twice is answered twice.
ToolResult<Value> find_nodes(const Value& args, const McpServer& server) {
  auto names = string_array_arg(args, "names");
  if (!names.ok()) return base::propagate(std::move(names));
  auto filter = parse_node_types_arg(args);
  if (!filter.ok()) return base::propagate(std::move(filter));

  std::vector<Value> records;
  std::vector<std::string> not_found;
  for (const std::string& name : *names) {
    std::optional<std::string> id = resolve_node_id(server.graph, name);
    auto index =
        id ? tovek_core::graph::filter::try_resolve_node_quiet(server.graph, *id) : std::nullopt;
    // A name that resolves to a node of an excluded type is reported just like one that does not
    // resolve, so the caller sees every name either as a record or in not_found.
    if (!index || !admitted(*filter, server.graph[*index].node_type)) {
      not_found.push_back(name);
      continue;
    }
    const NodeData& node = server.graph[*index];
    Value record = node_to_json(node);
    record.set("columns", string_list_to_value(node.columns));
    const std::string* sql = nullptr;
    // Both dereferences rely on a rule of compiled_sql_keys: each key it holds must name a node in
    // the manifest that has compiled code. A node absent from the map gets a null compiled_sql.
    if (auto key = server.compiled_sql_keys.find(node.unique_id);
        key != server.compiled_sql_keys.end())
      sql = &*server.manifest.nodes.find(key->second)->compiled_code;
    record.set("compiled_sql", sql ? Value(*sql) : Value());
    records.push_back(std::move(record));
  }
  Value r = counted(std::move(records));
  r.set("not_found", string_list_to_value(not_found));
  return r;
}

ToolResult<Value> get_lineage(const Value& args, const McpServer& server) {
  auto models = string_array_arg(args, "models");
  if (!models.ok()) return base::propagate(std::move(models));
  auto upstream = depth_arg(args, "upstream_depth");
  if (!upstream.ok()) return base::propagate(std::move(upstream));
  auto downstream = depth_arg(args, "downstream_depth");
  if (!downstream.ok()) return base::propagate(std::move(downstream));

  std::vector<std::string> focus, not_found;
  for (const std::string& name : *models) {
    if (auto id = resolve_node_id(server.graph, name)) focus.push_back(std::move(*id));
    else not_found.push_back(name);
  }
  // When no name resolves the answer is an empty graph with the same three keys, not an error. If
  // only some resolve, the lineage is drawn around those and the rest are listed in not_found.
  if (focus.empty()) {
    Value r = Value::object();
    r.set("edges", Value::array());
    r.set("nodes", Value::array());
    r.set("not_found", string_list_to_value(not_found));
    return r;
  }
  auto sub = tovek_core::graph::filter::filter_graph(server.graph, focus, *upstream, *downstream,
                                                     {}, true);
  if (!sub.ok()) return base::err(sub.error().message());

  std::string text;
  {
    auto out = tovek_core::render::Out::to_string(&text);
    tovek_core::render::render_json_to_writer(out, *sub, nullptr, lineage_fields(),
                                              json::Style::Compact);
    // The text may be used only after finish has reported no failure, as a failed write could
    // leave the JSON incomplete.
    if (auto failure = out.finish()) return base::err(failure->display());
  }
  // The rendered graph is parsed back so that not_found can be set beside its own keys.
  auto doc = json::parse(text);
  if (!doc.ok()) return base::err(doc.error().text());
  doc->set("not_found", string_list_to_value(not_found));
  return std::move(*doc);
}

}  // namespace tovek::mcp
