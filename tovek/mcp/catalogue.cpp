/*
 * Turns one constant table of tools into the JSON array a client is given, so a tool's name, text
 * and input schema are stated in one row. mcp_tool_definitions walks the table, tool makes an
 * object of each row, and arg_schema makes a property schema of each argument row. The schemas
 * only describe the arguments and check nothing, so a changed row must be matched in the function
 * that reads them. Each call builds fresh values and no state is kept between calls.
 */
#include "tovek/mcp/catalogue.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "tovek_core/graph/node_kinds.h"

namespace tovek::mcp {

namespace {

using json::Value;

// What an argument's schema says beyond its description.
enum class ArgShape {
  Text,       // a string
  // Unlike Names, this shape sets no minItems, so an empty array fits its schema.
  NodeTypes,  // an array of known node type names
  Names,      // a non-empty array of strings
  Depth,      // a count of hops, 1 when omitted
  Direction,  // "upstream" or "downstream"
};

struct ArgRow {
  std::string_view name;
  ArgShape shape;
  bool required;
  std::string_view description;
};

// An initializer_list does not own its elements. The arrays behind args last here because kTools
// has static storage and is initialised in place; a row copied from a temporary would be left
// pointing at a dead array.
struct ToolRow {
  std::string_view name;
  std::string_view description;
  std::initializer_list<ArgRow> args;
};

// The tools in the order tools/list gives them; each schema's properties and required list
// follow the order of its argument rows.
const ToolRow kTools[] = {
    {"get_project_summary",
     "Return a summary of the loaded dbt project: node counts by type, total edge count, and "
     "whether manifest.json reflects the latest project source files (SQL models, YAML schemas, "
     "seeds, and macros).",
     {}},
    {"list_nodes",
     "Search and list nodes in the dbt DAG. Returns lightweight metadata (name, type, "
     "description, tags, file path) without SQL content. Use find_nodes to retrieve full details "
     "for specific nodes.",
     {
         {"query", ArgShape::Text, false,
          "Case-insensitive substring filter applied to node name, description, tags, and file "
          "path. Returns all nodes when omitted."},
         {"node_types", ArgShape::NodeTypes, false,
          "Node types to include. Defaults to all types when omitted."},
     }},
    {"find_nodes",
     "Look up one or more dbt nodes by name or unique ID. Returns full details including compiled "
     "SQL, column list, description, tags, file path, and materialization.",
     {
         {"names", ArgShape::Names, true,
          "Node names (e.g. 'orders') or dbt unique IDs (e.g. 'model.my_project.orders', "
          "'source.my_project.raw.orders') to look up."},
         {"node_types", ArgShape::NodeTypes, false,
          "Restrict results to these node types. Nodes whose type does not match are reported in "
          "not_found."},
     }},
    {"get_lineage",
     "Return the lineage subgraph around a set of models as nodes and directed edges. Use "
     "upstream_depth and downstream_depth to control traversal depth.",
     {
         {"models", ArgShape::Names, true,
          "Names or unique IDs of the models to centre the lineage on. At least one is required."},
         {"upstream_depth", ArgShape::Depth, false,
          "Number of hops to traverse toward sources. Default: 1."},
         {"downstream_depth", ArgShape::Depth, false,
          "Number of hops to traverse toward exposures and consumers. Default: 1."},
     }},
    {"get_impact",
     "Analyse the downstream impact of changing a model: returns all downstream nodes with their "
     "distance and a severity score based on node type and materialization.",
     {
         {"model", ArgShape::Text, true,
          "Name or unique ID of the model whose downstream impact to analyse."},
     }},
    {"get_column_lineage",
     "Trace the lineage of a single column across upstream or downstream models, following "
     "transformations. Requires compiled SQL in manifest.json.",
     {
         {"model", ArgShape::Text, true, "Name or unique ID of the model containing the column."},
         {"column", ArgShape::Text, true, "Column name to trace."},
         {"direction", ArgShape::Direction, true,
          "'upstream' traces where the column's value originates; 'downstream' traces models and "
          "columns that derive from it."},
     }},
};

Value texts(std::initializer_list<std::string_view> items) {
  Value a = Value::array();
  for (std::string_view s : items) a.push_back(Value(s));
  return a;
}

Value string_items() {
  Value items = Value::object();
  items.set("type", "string");
  return items;
}

// The shape decides the type and its limits, then the description follows. A Depth row, for
// example, gives type integer, minimum 0, default 1 and its description. The switch has no default
// case, so a new shape needs a case of its own or its schema has no type.
Value arg_schema(const ArgRow& arg) {
  Value v = Value::object();
  switch (arg.shape) {
    case ArgShape::Text:
    case ArgShape::Direction: v.set("type", "string"); break;
    case ArgShape::NodeTypes: {
      // The enum belongs to the items, not to the array: each element has to be one of the names,
      // while the array itself may hold several.
      Value items = string_items();
      Value names = Value::array();
      // The names are read from the graph library's own list, so a kind added there appears in the
      // schema without a change here.
      for (std::string_view n : tovek_core::graph::kKnownNodeKindNames) names.push_back(Value(n));
      items.set("enum", std::move(names));
      v.set("type", "array");
      v.set("items", std::move(items));
      break;
    }
    case ArgShape::Names:
      v.set("type", "array");
      v.set("items", string_items());
      v.set("minItems", 1);
      break;
    case ArgShape::Depth:
      v.set("type", "integer");
      v.set("minimum", 0);
      v.set("default", 1);
      break;
  }
  v.set("description", arg.description);
  // Direction shares the string case with Text, and its two permitted values are added only here,
  // after the description.
  if (arg.shape == ArgShape::Direction) v.set("enum", texts({"upstream", "downstream"}));
  return v;
}

Value tool(const ToolRow& row) {
  Value properties = Value::object();
  Value required = Value::array();
  for (const ArgRow& arg : row.args) {
    // An argument is entered under properties whether or not it is required; only the required
    // ones are also named in the second list.
    properties.set(std::string(arg.name), arg_schema(arg));
    if (arg.required) required.push_back(Value(arg.name));
  }
  Value schema = Value::object();
  schema.set("type", "object");
  schema.set("properties", std::move(properties));
  // The key is left out when no argument is required, as for get_project_summary and list_nodes.
  // An empty properties object is still written.
  if (required.size() != 0) schema.set("required", std::move(required));
  schema.set("additionalProperties", false);
  Value t = Value::object();
  t.set("name", row.name);
  t.set("description", row.description);
  t.set("inputSchema", std::move(schema));
  return t;
}

}  // namespace

json::Value mcp_tool_definitions() {
  Value tools = Value::array();
  for (const ToolRow& row : kTools) tools.push_back(tool(row));
  return tools;
}

}  // namespace tovek::mcp
