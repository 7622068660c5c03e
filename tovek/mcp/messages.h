// Every text the MCP server sends or prints of its own: JSON-RPC error messages, tool failure
// texts and the start-up banner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovek::mcp {

// ---- JSON-RPC error codes
inline constexpr int32_t kParseError = -32700;
inline constexpr int32_t kInvalidRequest = -32600;
inline constexpr int32_t kMethodNotFound = -32601;
inline constexpr int32_t kInvalidParams = -32602;

// ---- JSON-RPC error messages
inline constexpr std::string_view kParseErrorFmt = "parse error: {}";
// A line is read whole before it is parsed; one longer than this is answered without being kept.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;
inline constexpr std::string_view kLineTooLong = "line longer than 67108864 bytes";
inline constexpr std::string_view kLineNotUtf8 = "line is not valid UTF-8";
inline constexpr std::string_view kBadIdKind =
    "invalid request: id must be a string, number, or null";
inline constexpr std::string_view kInvalidRequestFmt = "invalid request: {}";
inline constexpr std::string_view kBadVersion = "invalid JSON-RPC version";
inline constexpr std::string_view kMethodNotFoundFmt = "method not found: {}";
inline constexpr std::string_view kToolNameNotString = "tools/call params.name must be a string";
inline constexpr std::string_view kUnknownToolFmt = "unknown tool: {}";

// ---- protocol
inline constexpr std::string_view kJsonRpcVersion = "2.0";
inline constexpr std::string_view kProtocolVersion = "2025-06-18";
inline constexpr std::string_view kServerName = "tovek";

// ---- argument failures ({} is the argument's name)
inline constexpr std::string_view kArgRequiredString =
    "argument '{}' is required and must be a string";
inline constexpr std::string_view kArgNotDepth = "argument '{}' must be a non-negative integer";
inline constexpr std::string_view kArgOutOfRange = "argument '{}' value is out of range";
inline constexpr std::string_view kArgRequiredArray =
    "argument '{}' is required and must be a non-empty array of strings";
inline constexpr std::string_view kArgAtLeastOne =
    "argument '{}' must contain at least one element";
inline constexpr std::string_view kArgOnlyStrings = "argument '{}' must contain only strings";
inline constexpr std::string_view kNodeTypesNotArray = "argument 'node_types' must be an array";
inline constexpr std::string_view kNodeTypesUnknownFmt =
    "argument 'node_types' contains unknown value: '{}'";
inline constexpr std::string_view kQueryNotString = "argument 'query' must be a string";

// ---- tool failures
inline constexpr std::string_view kModelNotFoundFmt = "model not found: {}";
inline constexpr std::string_view kCycleDetected = "cycle detected in lineage graph";
inline constexpr std::string_view kBadDirection = "direction must be 'upstream' or 'downstream'";

// ---- start-up banner, on standard error
inline constexpr std::string_view kBannerReady = "tovek MCP server ready\n";
inline constexpr std::string_view kBannerProjectFmt = "  project:  {}\n";
inline constexpr std::string_view kBannerManifestFmt = "  manifest: {}\n";
inline constexpr std::string_view kBannerDialectFmt = "  dialect:  {}\n";
inline constexpr std::string_view kBannerNodesFmt = "  nodes:    {}\n";

}  // namespace tovek::mcp
