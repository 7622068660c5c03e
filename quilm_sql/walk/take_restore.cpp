// The mutable flavour of the child walk, and child take and restore built on it: both visit the
// same places in the same order, so the k-th node taken out is the one the k-th place gets back.
#include <cstdio>
#include <cstdlib>

#include "quilm_sql/walk/child_lister.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::walk {

void for_each_child_place(Expression& node, FunctionRef<void(Expression&)> place) {
  auto visit = [place](Expression& child) { place(child); };
  detail::list_node_children<Expression>(node, visit);
}

namespace detail {
// The bound stated in the header checks that the table has a row per kind.
constexpr AppendFn<Expression> kAppendChildPlaces[] = {
#define QS_KIND(name, snake, payload) append_for<expressions::payload, Expression>(),
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
}  // namespace detail

void take_children(Expression& node, std::vector<Expression>& out) {
  for_each_child_place(node, [&out](Expression& place) {
    out.push_back(std::move(place));  // a moved-from node is Null
  });
}

void restore_children(Expression& node, std::span<Expression>& children) {
  for_each_child_place(node, [&children](Expression& place) {
    if (children.empty()) {
      std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(kChildCountMismatch.size()),
                   kChildCountMismatch.data());
      std::abort();
    }
    place = std::move(children.front());
    children = children.subspan(1);
  });
}

}  // namespace quilm_sql::walk
