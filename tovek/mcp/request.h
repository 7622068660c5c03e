// One JSON-RPC message as the MCP server reads it, and the list-argument reader its tools share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace tovek::mcp {

struct JsonRpcRequest {
  std::string jsonrpc;
  std::string method;
  json::Value params;  // null when the message has none
  // Never read from the message by read_jsonrpc_request: the server takes it from the raw
  // object's "id" member beforehand. Absent marks a notification.
  std::optional<json::Value> id;
};

// Reads an object (members "jsonrpc", "method", "params"; every other member, "id" included,
// is ignored) or a positional array [jsonrpc, method, params?]. The error is the description
// that the server wraps in "invalid request: {}".
base::Result<JsonRpcRequest, std::string> read_jsonrpc_request(json::Value message);

// The texts of a list argument's elements, in order; the first element that is not a string
// fails with "argument '{}' must contain only strings".
base::Result<std::vector<std::string>, std::string> string_array_arg(
    std::string_view name, std::span<const json::Value> elements);

}  // namespace tovek::mcp
