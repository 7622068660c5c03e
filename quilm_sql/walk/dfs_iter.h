// Depth-first traversal of a syntax tree in pre-order: every node before its descendants, the
// children of a node in walk order. The pending nodes live on the iterator's own stack, so a
// tree of any depth costs no call-stack depth. The tree must not change while the iterator is
// in use.
#pragma once

#include <vector>

#include "quilm_sql/ast/expression.h"

namespace quilm_sql::walk {

class DfsIter {
 public:
  explicit DfsIter(const expressions::Expression& root) { stack_.push_back(&root); }

  // The next node, or null once every node has been yielded.
  const expressions::Expression* next();

 private:
  std::vector<const expressions::Expression*> stack_;
};

}  // namespace quilm_sql::walk
