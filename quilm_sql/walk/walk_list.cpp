// The traversal flavour of the child walk (references appended to the caller's list, no path),
// and which kinds can hold children at all.
#include <array>
#include <tuple>

#include "quilm_sql/ast/field_shapes.h"
#include "quilm_sql/walk/node_shapes.h"
#include "quilm_sql/walk/walk_engine.h"

namespace quilm_sql::walk {

void append_children(const Expression& node, std::vector<const Expression*>& out) {
  // Most nodes of a tree are columns, literals and names: their records hold no expression.
  if (!kind_can_have_children(node.kind())) return;
  auto e = detail::make_engine(detail::NoPath{}, [&out](const Expression& child, detail::NoPath) {
    out.push_back(&child);
  });
  detail::walk_node<const Expression>(node, e);
}

bool kind_can_have_children(Kind kind) noexcept {
  return node_shapes::kCanHaveChildren[static_cast<std::size_t>(kind)];
}

}  // namespace quilm_sql::walk
