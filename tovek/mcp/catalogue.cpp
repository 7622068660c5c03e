#include "tovek/mcp/catalogue.h"

#include <string_view>

#include "tovek_core/graph/node_kinds.h"

namespace tovek::mcp {

namespace {

using json::Value;

constexpr std::string_view kSummaryDescription =
    "Return a summary of the loaded dbt project: node counts by type, total edge count, and whether "
    "manifest.json reflects the latest project source files (SQL models, YAML schemas, seeds, and macros).";
constexpr std::string_view kListNodesDescription =
    "Search and list nodes in the dbt DAG. Returns lightweight metadata (name, type, description, tags, "
    "file path) without SQL content. Use find_nodes to retrieve full details for specific nodes.";
constexpr std::string_view kListQueryDescription =
    "Case-insensitive substring filter applied to node name, description, tags, and file path. Returns "
    "all nodes when omitted.";
constexpr std::string_view kListTypesDescription = "Node types to include. Defaults to all types when omitted.";
constexpr std::string_view kFindNodesDescription =
    "Look up one or more dbt nodes by name or unique ID. Returns full details including compiled SQL, "
    "column list, description, tags, file path, and materialization.";
constexpr std::string_view kFindNamesDescription =
    "Node names (e.g. 'orders') or dbt unique IDs (e.g. 'model.my_project.orders', "
    "'source.my_project.raw.orders') to look up.";
constexpr std::string_view kFindTypesDescription =
    "Restrict results to these node types. Nodes whose type does not match are reported in not_found.";
constexpr std::string_view kLineageDescription =
    "Return the lineage subgraph around a set of models as nodes and directed edges. Use upstream_depth "
    "and downstream_depth to control traversal depth.";
constexpr std::string_view kLineageModelsDescription =
    "Names or unique IDs of the models to centre the lineage on. At least one is required.";
constexpr std::string_view kUpstreamDepthDescription = "Number of hops to traverse toward sources. Default: 1.";
constexpr std::string_view kDownstreamDepthDescription =
    "Number of hops to traverse toward exposures and consumers. Default: 1.";
constexpr std::string_view kImpactDescription =
    "Analyse the downstream impact of changing a model: returns all downstream nodes with their distance "
    "and a severity score based on node type and materialization.";
constexpr std::string_view kImpactModelDescription =
    "Name or unique ID of the model whose downstream impact to analyse.";
constexpr std::string_view kColumnLineageDescription =
    "Trace the lineage of a single column across upstream or downstream models, following "
    "transformations. Requires compiled SQL in manifest.json.";
constexpr std::string_view kColumnModelDescription = "Name or unique ID of the model containing the column.";
constexpr std::string_view kColumnColumnDescription = "Column name to trace.";
constexpr std::string_view kColumnDirectionDescription =
    "'upstream' traces where the column's value originates; 'downstream' traces models and columns "
    "that derive from it.";

Value texts(std::initializer_list<std::string_view> items) {
  Value a = Value::array();
  for (std::string_view s : items) a.push_back(Value(s));
  return a;
}

Value string_arg(std::string_view description) {
  Value v = Value::object();
  v.set("type", "string");
  v.set("description", description);
  return v;
}

Value string_items() {
  Value items = Value::object();
  items.set("type", "string");
  return items;
}

Value node_types_arg(std::string_view description) {
  Value items = string_items();
  Value names = Value::array();
  for (std::string_view n : tovek_core::graph::kKnownNodeKindNames) names.push_back(Value(n));
  items.set("enum", std::move(names));
  Value v = Value::object();
  v.set("type", "array");
  v.set("items", std::move(items));
  v.set("description", description);
  return v;
}

Value name_list_arg(std::string_view description) {
  Value v = Value::object();
  v.set("type", "array");
  v.set("items", string_items());
  v.set("minItems", 1);
  v.set("description", description);
  return v;
}

Value depth_arg(std::string_view description) {
  Value v = Value::object();
  v.set("type", "integer");
  v.set("minimum", 0);
  v.set("default", 1);
  v.set("description", description);
  return v;
}

Value tool(std::string_view name, std::string_view description, Value properties, Value required) {
  Value schema = Value::object();
  schema.set("type", "object");
  schema.set("properties", std::move(properties));
  if (!required.is_null()) schema.set("required", std::move(required));
  schema.set("additionalProperties", false);
  Value t = Value::object();
  t.set("name", name);
  t.set("description", description);
  t.set("inputSchema", std::move(schema));
  return t;
}

}  // namespace

json::Value mcp_tool_definitions() {
  Value tools = Value::array();
  tools.push_back(tool("get_project_summary", kSummaryDescription, Value::object(), Value()));

  Value list = Value::object();
  list.set("query", string_arg(kListQueryDescription));
  list.set("node_types", node_types_arg(kListTypesDescription));
  tools.push_back(tool("list_nodes", kListNodesDescription, std::move(list), Value()));

  Value find = Value::object();
  find.set("names", name_list_arg(kFindNamesDescription));
  find.set("node_types", node_types_arg(kFindTypesDescription));
  tools.push_back(tool("find_nodes", kFindNodesDescription, std::move(find), texts({"names"})));

  Value lineage = Value::object();
  lineage.set("models", name_list_arg(kLineageModelsDescription));
  lineage.set("upstream_depth", depth_arg(kUpstreamDepthDescription));
  lineage.set("downstream_depth", depth_arg(kDownstreamDepthDescription));
  tools.push_back(tool("get_lineage", kLineageDescription, std::move(lineage), texts({"models"})));

  Value impact = Value::object();
  impact.set("model", string_arg(kImpactModelDescription));
  tools.push_back(tool("get_impact", kImpactDescription, std::move(impact), texts({"model"})));

  Value column = Value::object();
  column.set("model", string_arg(kColumnModelDescription));
  column.set("column", string_arg(kColumnColumnDescription));
  Value direction = string_arg(kColumnDirectionDescription);
  direction.set("enum", texts({"upstream", "downstream"}));
  column.set("direction", std::move(direction));
  tools.push_back(tool("get_column_lineage", kColumnLineageDescription, std::move(column),
                       texts({"model", "column", "direction"})));
  return tools;
}

}  // namespace tovek::mcp
