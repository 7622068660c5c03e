#include "quilm_sql/walk/dfs_iter.h"

#include <algorithm>

#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::walk {

const Expression* DfsIter::next() {
  if (stack_.empty()) return nullptr;
  const Expression* node = stack_.back();
  stack_.pop_back();
  std::size_t first = stack_.size();
  append_children(*node, stack_);
  // The children were appended first to last; reversed, the first child is taken next.
  if (stack_.size() - first > 1)
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  return node;
}

}  // namespace quilm_sql::walk
