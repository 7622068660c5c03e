/*
 * Turns one input line into at most one JSON-RPC reply. A line passes through the UTF-8 check, the
 * blank test, JSON parsing, the id check and read_jsonrpc_request before dispatch runs its method.
 * Each stage that fails writes its own error and ends the line, so their order decides which error
 * a client sees. Replies and errors alike go through write_response, which writes to the sink but
 * leaves flushing to the caller.
 */
#include "tovek/mcp/protocol.h"

#include <fmt/format.h>

#include <optional>

#include "base/utf8.h"
#include "json/reader.h"
#include "tovek/mcp/catalogue.h"
#include "tovek/mcp/messages.h"
#include "tovek/mcp/request.h"
#include "tovek/mcp/tools.h"
#include "tovek_core/version.h"

namespace tovek::mcp {

namespace {

using json::Value;

// U+200B lies just past the 2000 to 200A range and is not counted as space, so a line holding only
// that character goes on to the JSON parser.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Requires n to be the length utf8_sequence_length gave at i, since the bytes are read without a
// bounds check. Bytes E2 80 89 give 0x2000 | 0 | 9 = U+2009, which is_unicode_space accepts.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
  auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
  };
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Writes {"jsonrpc":"2.0","id":...,"result"|"error":...} and a line feed.
void write_response(json::Sink& out, const std::optional<Value>& id, const MethodResult& outcome) {
  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  w.key("jsonrpc");
  w.string(kJsonRpcVersion);
  w.key("id");
  // The id key is written even when no id could be read, as null.
  if (id) w.value(*id);
  else w.null();
  if (outcome.ok()) {
    w.key("result");
    // Sorted keys make the text of a result independent of the order in which a handler set its
    // members.
    w.value(outcome.value(), /*sort_keys=*/true);
  } else {
    w.key("error");
    w.begin_object();
    w.key("code");
    w.i64(outcome.error().code);
    w.key("message");
    w.string(outcome.error().message);
    w.end_object();
  }
  w.end_object();
  // The line feed ends the message for the client, so it is left out when the writer has failed.
  if (w.ok()) out.write("\n");
}

void write_error(json::Sink& out, const std::optional<Value>& id, int32_t code,
                 std::string message) {
  write_response(out, id, base::err(JsonRpcError{code, std::move(message)}));
}

Value initialize_result(const Value& params) {
  Value tools = Value::object();
  tools.set("listChanged", false);
  Value capabilities = Value::object();
  capabilities.set("tools", std::move(tools));
  Value info = Value::object();
  info.set("name", kServerName);
  info.set("version", tovek_core::kVersion);
  Value r = Value::object();
  r.set("capabilities", std::move(capabilities));
  r.set("protocolVersion", negotiated_protocol_version(params));
  r.set("serverInfo", std::move(info));
  return r;
}

// An unknown method is a JSON-RPC error, while a failing tool comes back from handle_tools_call as
// an ordinary result. The server is passed as mutable because a tool call may fill the column
// lineage cache.
MethodResult dispatch(McpServer& server, const JsonRpcRequest& request) {
  const std::string& m = request.method;
  if (m == "ping") return Value::object();
  if (m == "initialize") return initialize_result(request.params);
  if (m == "tools/list") {
    Value r = Value::object();
    r.set("tools", mcp_tool_definitions());
    return r;
  }
  if (m == "tools/call") return handle_tools_call(request.params, server);
  return base::err(JsonRpcError{kMethodNotFound, fmt::format(fmt::runtime(kMethodNotFoundFmt), m)});
}

}  // namespace

bool is_blank_line(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = base::utf8_sequence_length(line, i);
    // Zero means no valid sequence starts here; returning also keeps the loop from standing still.
    if (n == 0) return false;
    if (!is_unicode_space(decode_at(line, i, n))) return false;
    i += n;
  }
  return true;
}

std::string negotiated_protocol_version(const Value& params) {
  const Value* offered = params.find("protocolVersion");
  if (!offered || !offered->is_string()) return std::string(kProtocolVersion);
  const std::string& v = offered->as_string();
  // A plain byte-wise string comparison: an offered version that sorts after ours is answered with
  // ours, and any string that sorts before it is echoed unchanged, whether or not it names a known
  // version.
  return v <= kProtocolVersion ? v : std::string(kProtocolVersion);
}

void write_parse_error(json::Sink& out, std::string_view description) {
  write_error(out, std::nullopt, kParseError,
              fmt::format(fmt::runtime(kParseErrorFmt), description));
}

bool answer_line(McpServer& server, std::string_view line, json::Sink& out) {
  // Must come first, because is_blank_line and the parser work on valid UTF-8.
  if (!base::is_valid_utf8(line)) {
    write_parse_error(out, kLineNotUtf8);
    return true;
  }
  if (is_blank_line(line)) return false;
  auto parsed = json::parse(line);
  if (!parsed.ok()) {
    write_parse_error(out, parsed.error().text());
    return true;
  }
  Value message = std::move(*parsed);

  // The id is copied out before the message is moved into read_jsonrpc_request, so that an error
  // in the other members can still carry it. An explicit null id counts as present and gets a
  // reply. An array message has no members, so its id stays absent.
  std::optional<Value> id;
  if (const Value* raw_id = message.find("id")) {
    if (raw_id->is_bool() || raw_id->is_array() || raw_id->is_object()) {
      write_error(out, std::nullopt, kInvalidRequest, std::string(kBadIdKind));
      return true;
    }
    id = *raw_id;
  }

  // Checked before the notification test, so a malformed message without an id is still answered,
  // with a null id.
  auto request = read_jsonrpc_request(std::move(message));
  if (!request.ok()) {
    write_error(out, id, kInvalidRequest,
                fmt::format(fmt::runtime(kInvalidRequestFmt), request.error()));
    return true;
  }
  if (!id) return false;  // a notification: neither run nor checked
  request->id = std::move(id);
  if (request->jsonrpc != kJsonRpcVersion) {
    write_error(out, request->id, kInvalidRequest, std::string(kBadVersion));
    return true;
  }
  write_response(out, request->id, dispatch(server, *request));
  return true;
}

}  // namespace tovek::mcp
