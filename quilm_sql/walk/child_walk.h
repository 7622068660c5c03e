// The child walk of the SQL syntax tree: a node's direct child expressions, in the declared order
// of its record's fields, derived from the record tables. Every field but `inferred_type` and
// those marked kUnwalked (`DataDeletionProperty.on`) is taken; nested records, pairs, lists and
// the active variant of an enumeration are walked in place, so their children are children of
// the node that holds them. The two kinds that wrap one node (`braced_wildcard`, `return_stmt`)
// have it as their only child, reached without a path segment.
//
// The walk goes one level deep and never recurses along the tree: callers keep their own stacks.
// All flavours below visit the same places in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/ast/expression.h"
#include "quilm_sql/walk/function_ref.h"

namespace quilm_sql::walk {

using expressions::Expression;
using expressions::Kind;

// One step of a child path: a field's printed name, or a position in a list, pair or
// positional variant (counted from 0). Field names are program constants; nothing is owned.
struct ChildPathSegment {
  enum class Type : std::uint8_t { Field, Index };
  Type type = Type::Field;
  std::string_view field;
  std::size_t index = 0;

  static ChildPathSegment named(std::string_view name) { return {Type::Field, name, 0}; }
  static ChildPathSegment at(std::size_t i) { return {Type::Index, {}, i}; }
  bool is_field() const noexcept { return type == Type::Field; }

  friend bool operator==(const ChildPathSegment& a, const ChildPathSegment& b) {
    return a.type == b.type && (a.type == Type::Field ? a.field == b.field : a.index == b.index);
  }
};

using ChildPath = std::vector<ChildPathSegment>;

// "[where_clause, this]", "[whens, 0, 1]", "[]".
std::string path_text(const ChildPath& path);

using ChildVisitor = FunctionRef<void(const Expression&, const ChildPath&)>;

// Calls `visit` once per direct child of `node`, in walk order, with `path` extended by the
// segments that lead from the node's record to the child. `path` is back at its entry length
// when the call returns.
void for_each_child_with_path(const Expression& node, ChildPath& path, ChildVisitor visit);

namespace detail {
template <class Node>
using AppendFn = void (*)(Node& node, std::vector<Node*>& out);
// [kind]: the listing of a node of the kind into a list (walk_list.cpp, take_restore.cpp); null
// for the kinds that can have no children. The test and the call are made in the caller: the
// analysis lists the children of nearly every node it passes, most of them columns and
// literals with none, and a call to find that out, then another to list them, cost more than
// the listing of a small record.
extern const AppendFn<const Expression> kAppendChildren[expressions::kKindCount];
extern const AppendFn<Expression> kAppendChildPlaces[expressions::kKindCount];
}  // namespace detail

// Appends a reference to each direct child of `node` to `out`, in walk order (the traversal's
// flavour: no path, the list is appended to directly).
inline void append_children(const Expression& node, std::vector<const Expression*>& out) {
  if (auto list = detail::kAppendChildren[static_cast<std::size_t>(node.kind())]) list(node, out);
}

// The mutable flavour: calls `place` once per child place of `node`, in walk order.
void for_each_child_place(Expression& node, FunctionRef<void(Expression&)> place);

// Appends each child place of `node` to `out`, in walk order: the mutable flavour for a caller
// that keeps its own stack of places.
inline void append_child_places(Expression& node, std::vector<Expression*>& out) {
  if (auto list = detail::kAppendChildPlaces[static_cast<std::size_t>(node.kind())])
    list(node, out);
}

// Moves every direct child of `node` to the end of `out`, in walk order, leaving `Null` in each
// place; optional fields stay present, lists keep their lengths, variants stay.
void take_children(Expression& node, std::vector<Expression>& out);

// Fills the child places of `node`, in walk order, from the front of `children`, which is
// narrowed past what was consumed; what is left over is the caller's to report. Running out of
// children before the last place means a take and a restore disagree: a fatal internal error.
void restore_children(Expression& node, std::span<Expression>& children);

inline constexpr std::string_view kChildCountMismatch = "validated transform child count";

// Whether a node of `kind` can have children at all: false for the kinds without data and those
// whose record holds no expression anywhere (38 kinds).
bool kind_can_have_children(Kind kind) noexcept;

}  // namespace quilm_sql::walk
