// The traversal flavour of the child walk (references appended to the caller's list, no path),
// and which kinds can hold children at all.
#include "quilm_sql/walk/child_lister.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/node_shapes.h"

namespace quilm_sql::walk {

namespace detail {
// The bound stated in the header checks that the table has a row per kind.
constexpr AppendFn<const Expression> kAppendChildren[] = {
#define QS_KIND(name, snake, payload) append_for<expressions::payload, const Expression>(),
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
}  // namespace detail

bool kind_can_have_children(Kind kind) noexcept {
  return node_shapes::kCanHaveChildren[static_cast<std::size_t>(kind)];
}

}  // namespace quilm_sql::walk
