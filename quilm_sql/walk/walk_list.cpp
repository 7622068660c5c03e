// The traversal flavour of the child walk (references appended to the caller's list, no path),
// and which kinds can hold children at all.
#include <array>
#include <tuple>

#include "quilm_sql/ast/field_shapes.h"
#include "quilm_sql/walk/walk_engine.h"

namespace quilm_sql::walk {

void append_children(const Expression& node, std::vector<const Expression*>& out) {
  auto e = detail::make_engine(detail::NoPath{}, [&out](const Expression& child, detail::NoPath) {
    out.push_back(&child);
  });
  detail::walk_node<const Expression>(node, e);
}

}  // namespace quilm_sql::walk

// Which kinds can hold a node in the fields that the walks take, from the field tables.
namespace quilm_sql::walk::node_shapes {

using namespace quilm_sql::expressions;

template <class P>
constexpr bool kind_holds() {
  if constexpr (std::is_empty_v<P>) {
    return false;
  } else {
    return field_shapes::holds_node<field_shapes::WalkedFields, false, P>();
  }
}

constexpr std::array<bool, kKindCount> kCanHaveChildren = {
#define QS_KIND(name, snake, payload) kind_holds<payload>(),
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};

}  // namespace quilm_sql::walk::node_shapes

namespace quilm_sql::walk {

bool kind_can_have_children(Kind kind) noexcept {
  return node_shapes::kCanHaveChildren[static_cast<std::size_t>(kind)];
}

}  // namespace quilm_sql::walk
