// The traversal flavour of the child walk (references appended to the caller's list, no path),
// and which kinds can hold children at all.
#include "quilm_sql/walk/child_lister.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/node_shapes.h"

namespace quilm_sql::walk {

void append_children(const Expression& node, std::vector<const Expression*>& out) {
  detail::AppendPlace<const Expression> add{out};
  detail::list_node_children<const Expression>(node, add);
}

bool kind_can_have_children(Kind kind) noexcept {
  return node_shapes::kCanHaveChildren[static_cast<std::size_t>(kind)];
}

}  // namespace quilm_sql::walk
