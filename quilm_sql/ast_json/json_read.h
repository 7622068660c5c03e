// Reads the JSON form of the SQL syntax tree (json_form.h) back into a tree.
//
// The reader is derived from the same tables as the writer: records' members are matched by
// their printed names, a member the writer leaves out (omissions.def) gets the value it was left
// out for (absent, empty, false, true or 0), and enumerations are read in their tagging style
// (enum_styles.def). What the writer writes for a tree reads back to a tree equal to it.
//
// The reader is strict about what it accepts: an unknown node kind, record member or variant, a
// member given twice, a missing member that is never left out, a number out of its field's range
// and anything after a node's single member all fail, with the position of the JSON reader.
// Reading never recurses along the tree, so a document of any depth reads on a small stack.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/error.h"
#include "json/reader.h"
#include "quilm_sql/ast/records.h"

namespace quilm_sql::ast_json {

using expressions::Expression;

// Texts of the reader's own errors (the JSON reader's texts are its own).
inline constexpr std::string_view kUnknownNodeKindText = "unknown node kind `{}`";
inline constexpr std::string_view kEmptyNodeText = "a node object holds its kind, found none";
inline constexpr std::string_view kNodeExtraMemberText =
    "a node object holds one member, found `{}` after it";
inline constexpr std::string_view kExtraMemberText = "unexpected field `{}` of `{}`";
inline constexpr std::string_view kUnknownMemberText = "unknown field `{}` of `{}`";
inline constexpr std::string_view kUnknownVariantText = "unknown variant `{}` of `{}`";
inline constexpr std::string_view kMissingTagText = "missing field `{}` of `{}`";
inline constexpr std::string_view kNotOneCharacterText = "expected one character, found {}";
inline constexpr std::string_view kOutOfRangeText = "integer `{}` out of range for {}";

// One node from the reader's current place (a document, an array element or after a key).
// Returns false on failure, the error then being the reader's. The reader's depth limit applies:
// a reader for trees of any depth is made with ReadOptions{.max_depth = 0}.
bool read_expression_json(json::Reader& reader, Expression& out);

// The tagged form of write_expression_json_tagged: `tag_key` with a string, then the node's
// own member; the string goes to `tag_value`.
bool read_expression_json_tagged(json::Reader& reader, std::string_view tag_key,
                                 std::string& tag_value, Expression& out);

// A whole document of one node: nothing but white space may follow it. No depth limit.
base::Result<Expression, json::Error> read_expression_json(std::string_view text);

// On failure these leave `out` as far as it was read; the callers below make it a default value
// again where it is kept, so the reset is compiled only where it is used.
namespace detail {
#define QS_JSON_READ_DECL(T) bool read_value_json(json::Reader& reader, expressions::T& out);
QS_DEFINITION_ORDER(QS_JSON_READ_DECL, QS_JSON_READ_DECL)
#define QS_JSON_READ_PLAIN_DECL(E, attrs) QS_JSON_READ_DECL(E)
QS_PLAIN_ENUMS(QS_JSON_READ_PLAIN_DECL)
QS_JSON_READ_DECL(Span)
#undef QS_JSON_READ_PLAIN_DECL
#undef QS_JSON_READ_DECL
}  // namespace detail

// Any record or enumeration of the tree in the form write_value_json writes it, from the
// reader's current place. On failure `out` is a default value again.
template <class T>
bool read_value_json(json::Reader& reader, T& out) {
  if (detail::read_value_json(reader, out)) return true;
  out = T();
  return false;
}

// A whole document of one such value. No depth limit.
template <class T>
base::Result<T, json::Error> read_value_json(std::string_view text) {
  json::Reader reader(text, json::ReadOptions{0});
  T out{};
  if (!detail::read_value_json(reader, out) || !reader.finish()) return base::err(reader.take_error());
  return out;
}

}  // namespace quilm_sql::ast_json
