// Small readings and builders of nodes that several analysis passes share.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::analysis {

// The node with its `Paren` wrappers removed.
inline const expressions::Expression& skip_parens(const expressions::Expression& e) {
  const expressions::Expression* at = &e;
  while (at->is(expressions::Kind::Paren)) at = &at->as<expressions::Paren>().this_;
  return *at;
}
inline expressions::Expression& skip_parens(expressions::Expression& e) {
  return const_cast<expressions::Expression&>(
      skip_parens(static_cast<const expressions::Expression&>(e)));
}

// The children of the two shapes most expressions are built of, an alias without a list of
// column types (its expression) and an operator of two operands (its left, then its right), put
// in `out` in walk order: how many, 0 for a node of any other shape. A walk that lists every
// node's children through the kind's table of fields takes these without it. `Node` is
// `Expression` or `const Expression`.
template <class Node>
inline std::size_t common_children(Node& node, Node* (&out)[2]) noexcept {
  if (auto* alias = node.template get_if<expressions::Alias>()) {
    if (!alias->column_types.empty()) return 0;
    out[0] = &alias->this_;
    return 1;
  }
  if (auto* op = node.template get_if<expressions::BinaryOp>()) {
    out[0] = &op->left;
    out[1] = &op->right;
    return 2;
  }
  return 0;
}

// COALESCE(t1.column, t2.column, ...): the value of a join column that several of `tables` hold.
inline expressions::Expression coalesce_of(const std::vector<std::string>& tables,
                                           const std::string& column) {
  expressions::VarArgFunc args;
  for (const auto& table : tables)
    args.expressions.push_back(expressions::Expression::qualified_column(table, column));
  return expressions::Expression::make(expressions::Kind::Coalesce, std::move(args));
}

// `e AS name`. The record is filled where the node holds it: a record made beside it and moved
// in would be built, moved and destroyed for every item a select list names.
inline expressions::Expression aliased(expressions::Expression e, std::string name) {
  expressions::Expression out(expressions::Kind::Alias);
  auto& alias = out.as<expressions::Alias>();
  alias.this_ = std::move(e);
  alias.alias.name = std::move(name);
  return out;
}

// The names of the columns an OPENJSON ... WITH (...) list makes, in order; none without one.
inline std::vector<std::string> openjson_columns(const expressions::Expression& e) {
  std::vector<std::string> out;
  if (!e.is(expressions::Kind::OpenJSON)) return out;
  for (const auto& def : e.as<expressions::OpenJSON>().expressions) {
    if (!def.is(expressions::Kind::OpenJSONColumnDef)) continue;
    const auto& name = def.as<expressions::OpenJSONColumnDef>().this_;
    if (name.is(expressions::Kind::Identifier))
      out.push_back(name.as<expressions::Identifier>().name);
    else if (name.is(expressions::Kind::Column))
      out.push_back(name.as<expressions::Column>().name.name);
  }
  return out;
}

// Whether `e` is a query: a SELECT, a set operation or a subquery around one.
inline bool is_query_or_subquery(const expressions::Expression& e) {
  using expressions::Kind;
  return e.is(Kind::Select) || e.is(Kind::Union) || e.is(Kind::Intersect) ||
         e.is(Kind::Except) || e.is(Kind::Subquery);
}

// The WITH slot of a query that can own one (a SELECT or a set operation); none for other nodes.
inline const expressions::Opt<expressions::With>* query_with(const expressions::Expression& e) {
  using expressions::Kind;
  switch (e.kind()) {
    case Kind::Select:
      return &e.as<expressions::Select>().with;
    case Kind::Union:
      return &e.as<expressions::Union>().with;
    case Kind::Intersect:
      return &e.as<expressions::Intersect>().with;
    case Kind::Except:
      return &e.as<expressions::Except>().with;
    default:
      return nullptr;
  }
}
inline expressions::Opt<expressions::With>* query_with(expressions::Expression& e) {
  return const_cast<expressions::Opt<expressions::With>*>(
      query_with(static_cast<const expressions::Expression&>(e)));
}

}  // namespace quilm_sql::analysis
