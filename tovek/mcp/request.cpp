/*
 * Turns a parsed JSON value into a JsonRpcRequest, or into a text saying what is wrong with it.
 * Strings are moved out of the message, which the function owns, and the checks run in a fixed
 * order so that a message with several faults gives a predictable error. The version text and the
 * method name are not judged here; answer_line and dispatch do that.
 */
#include "tovek/mcp/request.h"

#include <fmt/format.h>

#include "json/error.h"
#include "tovek/mcp/messages.h"

namespace tovek::mcp {

namespace {

constexpr std::string_view kRequestStruct = "struct JsonRpcRequest";
constexpr std::string_view kRequestArrayForm = "struct JsonRpcRequest with 3 elements";

// Leaves v with a moved-from string on success, so each element or member is taken once.
base::Result<std::string, std::string> take_string(json::Value& v) {
  if (!v.is_string())
    return base::err(json::msg::invalid_type(json::describe_unexpected(v), json::expect::kString));
  return std::move(v.as_string());
}

}  // namespace

base::Result<JsonRpcRequest, std::string> read_jsonrpc_request(json::Value message) {
  JsonRpcRequest r;
  if (message.is_array()) {
    json::Array& a = message.as_array();
    // The length is tested before a[0] and a[1] are touched. An array that is too long is refused
    // only after both have proved to be strings: [1, "ping", {}, {}] reports the type of the first
    // element, not the length.
    if (a.size() < 2) return base::err(json::msg::invalid_length(a.size(), kRequestArrayForm));
    auto jsonrpc = take_string(a[0]);
    if (!jsonrpc.ok()) return base::propagate(std::move(jsonrpc));
    auto method = take_string(a[1]);
    if (!method.ok()) return base::propagate(std::move(method));
    if (a.size() > 3)
      return base::err(json::msg::invalid_length(a.size(), json::expect::kFewerInArray));
    r.jsonrpc = std::move(*jsonrpc);
    r.method = std::move(*method);
    // With two elements params stays null, as it does for an object without that member. Its kind
    // is never checked here.
    if (a.size() == 3) r.params = std::move(a[2]);
    return r;
  }
  if (!message.is_object())
    return base::err(json::msg::invalid_type(json::describe_unexpected(message), kRequestStruct));
  // The three names in ascending byte order, which is the order in which a member's failure is
  // found; checks for missing members come after all of them.
  json::Value* jsonrpc = message.find("jsonrpc");
  json::Value* method = message.find("method");
  json::Value* params = message.find("params");
  if (jsonrpc) {
    auto s = take_string(*jsonrpc);
    if (!s.ok()) return base::propagate(std::move(s));
    r.jsonrpc = std::move(*s);
  }
  if (method) {
    auto s = take_string(*method);
    if (!s.ok()) return base::propagate(std::move(s));
    r.method = std::move(*s);
  }
  if (!jsonrpc) return base::err(json::msg::missing_field("jsonrpc"));
  if (!method) return base::err(json::msg::missing_field("method"));
  if (params) r.params = std::move(*params);
  return r;
}

base::Result<std::vector<std::string>, std::string> string_array_arg(
    std::string_view name, std::span<const json::Value> elements) {
  std::vector<std::string> out;
  out.reserve(elements.size());
  for (const json::Value& e : elements) {
    // One bad element fails the whole list; the strings gathered before it are dropped.
    if (!e.is_string()) return base::err(fmt::format(fmt::runtime(kArgOnlyStrings), name));
    out.push_back(e.as_string());
  }
  return out;
}

}  // namespace tovek::mcp
