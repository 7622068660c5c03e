// The path flavour of the child walk: every visit carries the exact route from the node's record
// to the child.
#include <fmt/format.h>

#include "quilm_sql/walk/walk_engine.h"

namespace quilm_sql::walk {

std::string path_text(const ChildPath& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ", ";
    if (path[i].is_field()) {
      out += path[i].field;
    } else {
      out += fmt::format("{}", path[i].index);
    }
  }
  out += ']';
  return out;
}

void for_each_child_with_path(const Expression& node, ChildPath& path, ChildVisitor visit) {
  auto e = detail::make_engine(detail::TrackedPath{path},
                               [visit](const Expression& child, const detail::TrackedPath& p) {
                                 visit(child, p.path);
                               });
  detail::walk_node<const Expression>(node, e);
}

}  // namespace quilm_sql::walk
