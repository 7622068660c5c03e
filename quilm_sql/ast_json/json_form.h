// The JSON form of the SQL syntax tree: every node is an object of one member, keyed by the node
// kind's snake-case name and holding its payload; records are objects of their fields in
// declaration order, some members left out when they hold nothing (omissions.def); enumerations
// are strings or tagged objects (enum_styles.def).
//
// The form is streamed through a json::Writer, compact or indented, so a caller can embed nodes
// in a document of its own. Writing never recurses along the tree: any depth is safe on a small
// stack. The only failure is a failed write of the writer's sink; the text written up to it stays
// written and nothing follows it.
#pragma once

#include <string>
#include <string_view>

#include "json/writer.h"
#include "quilm_sql/ast/records.h"

namespace quilm_sql::ast_json {

using expressions::Expression;

// Writes `node` as one JSON value at the writer's current place (a document, an array element or
// after a key). Returns writer.ok().
bool write_expression_json(const Expression& node, json::Writer& writer);

// The tagged form: an object whose first member is `tag_key` with the string `tag_value`, then the
// node's own single member (its kind's key and payload). Nodes inside the payload are plain.
bool write_expression_json_tagged(const Expression& node, std::string_view tag_key,
                                  std::string_view tag_value, json::Writer& writer);

// A whole document of one node into a sink; nothing before or after it (no newline).
bool write_expression_json(const Expression& node, json::Sink& sink, json::Style style);

// The document as a string.
std::string expression_json(const Expression& node, json::Style style = json::Style::Compact);

namespace detail {
#define QS_JSON_VALUE_DECL(T) bool write_value_json(const expressions::T& value, json::Writer& writer);
QS_DEFINITION_ORDER(QS_JSON_VALUE_DECL, QS_JSON_VALUE_DECL)
#define QS_JSON_PLAIN_DECL(E, attrs) QS_JSON_VALUE_DECL(E)
QS_PLAIN_ENUMS(QS_JSON_PLAIN_DECL)
QS_JSON_VALUE_DECL(Span)
#undef QS_JSON_PLAIN_DECL
#undef QS_JSON_VALUE_DECL
}  // namespace detail

// Any record or enumeration of the tree in the form it has as a member of another record (an
// empty record is `{}` here; only a node's payload is written `null`).
template <class T>
bool write_value_json(const T& value, json::Writer& writer) {
  return detail::write_value_json(value, writer);
}

template <class T>
std::string value_json(const T& value, json::Style style = json::Style::Compact) {
  std::string out;
  json::Writer w(out, style);
  detail::write_value_json(value, w);
  return out;
}

}  // namespace quilm_sql::ast_json
