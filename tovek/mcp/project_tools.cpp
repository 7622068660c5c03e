// get_impact and get_project_summary: one model's downstream consequences, and the project as a
// whole with the manifest's freshness.
#include <fmt/format.h>

#include "json/reader.h"
#include "tovek/commands/freshness.h"
#include "tovek/mcp/messages.h"
#include "tovek/mcp/tools.h"
#include "tovek_core/graph/filter.h"
#include "tovek_core/graph/impact_json.h"
#include "tovek_core/project/dbt_project.h"
#include "tovek_core/render/summary.h"

namespace tovek::mcp {

namespace {

using json::Value;
using tovek_core::render::kUnknownProject;

// Gives the counts and the file lists in one object, which get_project_summary stores as
// manifest_status. The lists are present even when empty, so a client can read them without
// testing for the keys.
Value freshness_value(const tovek_core::ManifestFreshness& f) {
  Value v = Value::object();
  v.set("deleted_file_count", f.deleted_file_count);
  v.set("deleted_files", string_list_to_value(f.deleted_files));
  v.set("found", f.found);
  v.set("is_stale", f.is_stale);
  v.set("stale_file_count", f.stale_file_count);
  v.set("stale_files", string_list_to_value(f.stale_files));
  return v;
}

// Every kind is written even at zero, so the shape of node_counts does not depend on the project.
Value counts_value(const tovek_core::render::NodeCounts& c) {
  Value v = Value::object();
  v.set("exposure", c.exposure);
  v.set("metric", c.metric);
  v.set("model", c.model);
  v.set("phantom", c.phantom);
  v.set("saved_query", c.saved_query);
  v.set("seed", c.seed);
  v.set("semantic_model", c.semantic_model);
  v.set("snapshot", c.snapshot);
  v.set("source", c.source);
  v.set("test", c.test);
  v.set("total", c.total);
  return v;
}

}  // namespace

// Fails with text rather than a JSON-RPC error, and handle_tools_call turns that text into a
// result flagged as an error.
ToolResult<Value> get_impact(const Value& args, const McpServer& server) {
  auto model = require_string_arg(args, "model");
  if (!model.ok()) return base::propagate(std::move(model));
  // An id with a package part, such as model.shop.orders, becomes the graph's own model.orders
  // here. A name that does not resolve is passed on unchanged, so the lookup below fails and the
  // error quotes what the caller wrote.
  std::string id = resolve_node_id(server.graph, *model).value_or(*model);
  auto node = tovek_core::graph::filter::try_resolve_node_quiet(server.graph, id);
  std::optional<tovek_core::graph::impact::ImpactReport> report;
  if (node) report = tovek_core::graph::impact::compute_impact(server.graph, *node);
  if (!report) return base::err(fmt::format(fmt::runtime(kModelNotFoundFmt), *model));
  // The report is turned into JSON text and parsed back into a Value, because a tool returns a
  // Value and the impact code gives text.
  auto doc =
      json::parse(tovek_core::graph::impact::impact_report_json(*report, json::Style::Compact));
  if (!doc.ok()) return base::err(doc.error().text());
  return std::move(*doc);
}

ToolResult<Value> get_project_summary(const Value&, const McpServer& server) {
  // Stays null unless the project loads, so manifest_status is null when freshness is unknown and
  // the rest of the summary is still returned.
  Value status;
  // A project that cannot be loaded only leaves the freshness unknown. The files the manifest
  // references are those of the manifest the server loaded, not read again at every call.
  if (auto project = tovek_core::project::DbtProject::load(server.project_dir); project.ok())
    status = freshness_value(commands::manifest_freshness(server.project_dir, server.manifest_path,
                                                          *project, server.manifest));
  Value r = Value::object();
  r.set("edge_count", static_cast<uint64_t>(server.graph.edge_count()));
  r.set("manifest_status", std::move(status));
  // Counted again from the graph at each call; the graph does not change after start-up, so the
  // numbers differ from the banner's only in which kinds are shown.
  r.set("node_counts", counts_value(tovek_core::render::count_nodes(server.graph)));
  r.set("project_name",
        server.manifest.metadata.project_name.value_or(std::string(kUnknownProject)));
  r.set("source_mode", "manifest");
  r.set("vars_count", 0);
  return r;
}

}  // namespace tovek::mcp
