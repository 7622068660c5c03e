// tools/call: the six tools, the readers of their arguments, the node record several of them
// return, and the tool-result envelope. A tool's own failure is a result flagged as an error,
// never a JSON-RPC error.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "tovek/mcp/protocol.h"
#include "tovek/mcp/server.h"
#include "tovek_core/graph/types.h"

namespace tovek::mcp {

// A tool's value, or its failure text.
template <class T>
using ToolResult = base::Result<T, std::string>;

// Runs the tool that params.name names with params.arguments; JSON-RPC errors only for a
// missing, non-string or unknown tool name.
MethodResult handle_tools_call(const json::Value& params, McpServer& server);

// {"content": [{"text": value as indented JSON, "type": "text"}], "isError", "structuredContent"}.
json::Value make_tool_result(json::Value value, bool is_error);

// ---- argument readers (args may be any value: a non-object has no members)
ToolResult<std::string> require_string_arg(const json::Value& args, std::string_view name);
ToolResult<std::size_t> depth_arg(const json::Value& args, std::string_view name);
ToolResult<std::vector<std::string>> string_array_arg(const json::Value& args,
                                                      std::string_view name);
using NodeTypeSet = std::set<tovek_core::graph::NodeType>;
// Absent or null: no filter. An empty array is a filter that admits nothing.
ToolResult<std::optional<NodeTypeSet>> parse_node_types_arg(const json::Value& args);

// ---- shared pieces of the tools
json::Value node_to_json(const tovek_core::graph::NodeData& node);
// A name, a unique id, an alias, or a manifest-style unique id with its package part.
std::optional<std::string> resolve_node_id(const tovek_core::graph::LineageGraph& graph,
                                           std::string_view name);
json::Value string_list_to_value(const std::vector<std::string>& list);
// Full Unicode lower-case mapping of UTF-8 text.
std::string unicode_lower(std::string_view text);

// ---- the tools
ToolResult<json::Value> list_nodes(const json::Value& args, const McpServer& server);
ToolResult<json::Value> find_nodes(const json::Value& args, const McpServer& server);
ToolResult<json::Value> get_lineage(const json::Value& args, const McpServer& server);
ToolResult<json::Value> get_impact(const json::Value& args, const McpServer& server);
ToolResult<json::Value> get_project_summary(const json::Value& args, const McpServer& server);
ToolResult<json::Value> get_column_lineage(const json::Value& args, McpServer& server);

}  // namespace tovek::mcp
