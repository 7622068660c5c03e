// tools/call: choosing the tool, reading its arguments, wrapping what it gives.
#include <fmt/format.h>

#include <clocale>
#include <cwctype>
#include <limits>

#include "base/utf8.h"
#include "json/writer.h"
#include "tovek/mcp/messages.h"
#include "tovek/mcp/request.h"
#include "tovek/mcp/tools.h"
#include "tovek_core/graph/filter.h"
#include "tovek_core/graph/node_kinds.h"

namespace tovek::mcp {

namespace {

using json::Value;
using tovek_core::graph::NodeType;

// The format is chosen at run time, so it must hold placeholders for a single argument only.
std::string with_name(std::string_view format, std::string_view name) {
  return fmt::format(fmt::runtime(format), name);
}

const Value* member(const Value& args, std::string_view name) { return args.find(name); }

}  // namespace

// Errors before a tool runs are returned as JSON-RPC errors; once one has run, its failure text is
// wrapped as {"error": text} in a result with isError true.
MethodResult handle_tools_call(const Value& params, McpServer& server) {
  const Value* name = params.find("name");
  if (!name || !name->is_string())
    return base::err(JsonRpcError{kInvalidParams, std::string(kToolNameNotString)});
  // Missing arguments are read as a null value, in which each lookup finds nothing, so a tool
  // without required arguments still runs. It is static so that args can refer to it.
  static const Value kNoArguments;
  const Value* found = params.find("arguments");
  const Value& args = found ? *found : kNoArguments;
  const std::string& tool = name->as_string();
  // A starting value only: each branch below either replaces it or returns.
  ToolResult<Value> outcome = base::err(std::string());
  if (tool == "get_project_summary") outcome = get_project_summary(args, server);
  else if (tool == "list_nodes") outcome = list_nodes(args, server);
  else if (tool == "find_nodes") outcome = find_nodes(args, server);
  else if (tool == "get_lineage") outcome = get_lineage(args, server);
  else if (tool == "get_impact") outcome = get_impact(args, server);
  else if (tool == "get_column_lineage") outcome = get_column_lineage(args, server);
  else return base::err(JsonRpcError{kInvalidParams, with_name(kUnknownToolFmt, tool)});
  if (outcome.ok()) return make_tool_result(std::move(*outcome), false);
  Value failure = Value::object();
  failure.set("error", std::move(outcome).error());
  return make_tool_result(std::move(failure), true);
}

// The same value is given twice, as indented text inside content and as structuredContent. The
// text has to be made first, because value is moved into the envelope at the end.
Value make_tool_result(Value value, bool is_error) {
  Value text = Value::object();
  text.set("type", "text");
  text.set("text", json::to_string(value, json::Style::Indented, /*sort_keys=*/true));
  Value content = Value::array();
  content.push_back(std::move(text));
  Value envelope = Value::object();
  envelope.set("content", std::move(content));
  envelope.set("isError", is_error);
  envelope.set("structuredContent", std::move(value));
  return envelope;
}

// ---- argument readers

ToolResult<std::string> require_string_arg(const Value& args, std::string_view name) {
  const Value* v = member(args, name);
  if (!v || !v->is_string()) return base::err(with_name(kArgRequiredString, name));
  return v->as_string();
}

// Absent and null both mean a depth of 1. Zero is accepted, while -1, 1.0 and "1" are refused.
ToolResult<std::size_t> depth_arg(const Value& args, std::string_view name) {
  const Value* v = member(args, name);
  if (!v || v->is_null()) return std::size_t{1};
  // Only integers written without sign, fraction or exponent are read as UInt.
  if (!v->is_u64()) return base::err(with_name(kArgNotDepth, name));
  const uint64_t n = v->as_u64();
  // Where size_t is as wide as uint64_t the test could never fail, so it is compiled only for
  // narrower targets, where the cast would otherwise cut the number short.
  if constexpr (std::numeric_limits<std::size_t>::max() < std::numeric_limits<uint64_t>::max()) {
    if (n > std::numeric_limits<std::size_t>::max())
      return base::err(with_name(kArgOutOfRange, name));
  }
  return static_cast<std::size_t>(n);
}

// Unlike the optional readers, this one treats null as an error, and an empty list too. The
// element check is left to the overload that takes a span.
ToolResult<std::vector<std::string>> string_array_arg(const Value& args, std::string_view name) {
  const Value* v = member(args, name);
  if (!v || !v->is_array()) return base::err(with_name(kArgRequiredArray, name));
  if (v->as_array().empty()) return base::err(with_name(kArgAtLeastOne, name));
  return string_array_arg(name, std::span<const Value>(v->as_array()));
}

// The two layers of the result differ: an error is a bad argument, while success with an empty
// optional means that no filter was given.
ToolResult<std::optional<NodeTypeSet>> parse_node_types_arg(const Value& args) {
  constexpr std::string_view kName = "node_types";
  const Value* v = member(args, kName);
  if (!v || v->is_null()) return std::optional<NodeTypeSet>();
  if (!v->is_array()) return base::err(std::string(kNodeTypesNotArray));
  NodeTypeSet set;
  for (const Value& e : v->as_array()) {
    if (!e.is_string()) return base::err(with_name(kArgOnlyStrings, kName));
    const auto& names = tovek_core::graph::kKnownNodeKindNames;
    std::size_t i = 0;
    while (i < names.size() && names[i] != e.as_string()) ++i;
    if (i == names.size()) return base::err(with_name(kNodeTypesUnknownFmt, e.as_string()));
    // The position in kKnownNodeKindNames is used as the enum value, so that table must keep the
    // order of NodeType. A name given twice lands in the set once.
    set.insert(static_cast<NodeType>(i));
  }
  return std::optional<NodeTypeSet>(std::move(set));
}

// ---- shared pieces

Value string_list_to_value(const std::vector<std::string>& list) {
  Value a = Value::array();
  for (const std::string& s : list) a.push_back(Value(s));
  return a;
}

// Absent optional fields are written as null rather than left out, so each record has the same
// keys. The path uses forward slashes on any platform.
Value node_to_json(const tovek_core::graph::NodeData& node) {
  auto optional = [](const std::optional<std::string>& s) { return s ? Value(*s) : Value(); };
  Value v = Value::object();
  v.set("description", optional(node.description));
  v.set("file_path", node.file_path ? Value(node.file_path->generic_string()) : Value());
  v.set("materialization", optional(node.materialization));
  v.set("name", node.label);
  v.set("node_type", tovek_core::graph::node_kind_name(node.node_type));
  v.set("tags", string_list_to_value(node.tags));
  v.set("unique_id", node.unique_id);
  return v;
}

// Tries the name as given first and rewrites it only if that fails, so an exact match in the graph
// wins. The result is the graph's own unique_id, whichever form the caller used.
std::optional<std::string> resolve_node_id(const tovek_core::graph::LineageGraph& graph,
                                           std::string_view name) {
  namespace filter = tovek_core::graph::filter;
  if (auto n = filter::try_resolve_node_quiet(graph, name)) return graph[*n].unique_id;
  std::vector<std::string_view> parts;
  // Splits at each dot and keeps empty parts; the views point into name. model.shop.orders gives
  // model, shop and orders.
  for (std::size_t start = 0;;) {
    std::size_t dot = name.find('.', start);
    parts.push_back(
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // With fewer than three parts there is no package to remove.
  if (parts.size() < 3) return std::nullopt;
  // A manifest id carries the package as its second part; the graph's ids leave it out.
  auto without_package = [&] {
    std::string id(parts[0]);
    for (std::size_t i = 2; i < parts.size(); ++i) {
      id += '.';
      id += parts[i];
    }
    return id;
  };
  std::string candidate;
  const std::string_view kind = parts[0];
  if (kind == "test") {
    // Only the third part is kept and whatever follows is dropped: test.shop.not_null_id.abc
    // becomes test.not_null_id.
    candidate = "test." + std::string(parts[2]);
  } else if (kind == "source") {
    // A source id with a package has four parts, as in source.shop.raw.orders, which becomes
    // source.raw.orders. Three parts are already the form without a package, and that was tried
    // above.
    if (parts.size() == 3) return std::nullopt;
    candidate = without_package();
  } else if (kind == "seed" || kind == "model" || kind == "snapshot" || kind == "exposure" ||
             kind == "saved_query" || kind == "semantic_model" || kind == "metric") {
    candidate = without_package();
  } else {
    return std::nullopt;
  }
  if (auto n = filter::try_resolve_node_quiet(graph, candidate)) return graph[*n].unique_id;
  return std::nullopt;
}

std::string unicode_lower(std::string_view text) {
  // Created once and kept for the life of the process. If the locale cannot be made, the null
  // handle is tested below and non-ASCII letters keep their case, apart from U+0130.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t n = base::utf8_sequence_length(text, i);
    // A byte that starts no valid sequence is copied unchanged and skipped alone, so malformed
    // text neither stops the loop nor loses bytes.
    if (n == 0) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The mask strips the length bits of the lead byte, then each following byte adds six bits.
    // For C3 89, 3 shifted by six is 0xC0, and adding 9 gives U+00C9, which is lowered to U+00E9
    // and written as C3 A9.
    char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    // Handled before towlower_l, which can return only one code point; the result is i followed by
    // the combining dot U+0307, three bytes in place of two.
    if (cp == 0x130) {  // the one full mapping that is longer than a single code point
      out += "i\xCC\x87";
      continue;
    }
    if (utf8) cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
    base::append_utf8(out, cp);
  }
  return out;
}

}  // namespace tovek::mcp
