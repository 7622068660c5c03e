// The mutable flavour of the child walk, and child take and restore built on it: both visit the
// same places in the same order, so the k-th node taken out is the one the k-th place gets back.
#include <cstdio>
#include <cstdlib>

#include "quilm_sql/walk/walk_engine.h"

namespace quilm_sql::walk {

void for_each_child_place(Expression& node, FunctionRef<void(Expression&)> place) {
  auto e = detail::make_engine(detail::NoPath{},
                               [place](Expression& child, detail::NoPath) { place(child); });
  detail::walk_node<Expression>(node, e);
}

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
