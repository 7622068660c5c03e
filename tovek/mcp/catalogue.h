// The six tools the MCP server offers, as tools/list describes them to a client.
#pragma once

#include "json/value.h"

namespace tovek::mcp {

// A JSON array of six tool objects {name, description, inputSchema}, built anew on each call.
json::Value mcp_tool_definitions();

}  // namespace tovek::mcp
