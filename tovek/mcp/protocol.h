// The JSON-RPC side of the MCP server: one input line in, at most one reply line out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "json/writer.h"
#include "tovek/mcp/server.h"

namespace tovek::mcp {

struct JsonRpcError {
  int32_t code = 0;
  std::string message;
};

using MethodResult = base::Result<json::Value, JsonRpcError>;

// The reply to one line (line feed and carriage return already removed), written compact and
// followed by a line feed; nothing for a blank line or a notification. Returns whether a reply
// was written.
bool answer_line(McpServer& server, std::string_view line, json::Sink& out);

// The parse-error reply (id null) to a line that was too long to be read.
void write_parse_error(json::Sink& out, std::string_view description);

// The answer to initialize: the offered version when it sorts at or before ours, else ours.
std::string negotiated_protocol_version(const json::Value& params);

// True when the text holds only Unicode white space (or nothing). The text must be valid UTF-8.
bool is_blank_line(std::string_view line);

}  // namespace tovek::mcp
