// The guard's tree check over the syntax tree: node count and depth of parsed statements, by the
// guard's explicit-stack walk, listing children with the tree's child walk. A chain of one
// comment-free AND (or OR) stays at one depth however long it is.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "quilm_sql/ast/expression.h"
#include "quilm_sql/error.h"
#include "quilm_sql/guard.h"
#include "quilm_sql/guard_walk.h"

namespace quilm_sql::walk {

// The guard's view of the tree.
class TreeGuardTraits {
 public:
  // An And or Or node whose three comment lists are empty, with its two operands.
  std::optional<guard::FlatChain<expressions::Expression>> flat_chain(
      const expressions::Expression& node) const;
  void push_children(const expressions::Expression& node,
                     std::vector<guard::WalkEntry<expressions::Expression>>& stack,
                     std::size_t depth) const;

 private:
  mutable std::vector<const expressions::Expression*> scratch_;
};

// The counting walk: (node count, maximum depth), stopping as soon as a checked limit is passed.
guard::WalkResult walk_ast(std::span<const expressions::Expression> statements, bool check_nodes,
                           std::size_t node_limit, bool check_depth, std::size_t depth_limit);

// Whether the statements stay within the node budget and the depth limit (each when set), by the
// counts of walk_ast: the quick check that enforce_ast makes first. It lists children by a walk
// of its own, in line, and does not tell which limit is passed.
bool within_ast_limits(std::span<const expressions::Expression> statements,
                       const guard::ParseLimits& limits);

// E_GUARD_AST_BUDGET_EXCEEDED or E_GUARD_AST_DEPTH_EXCEEDED, without a position.
base::Result<void, Error> enforce_ast(std::span<const expressions::Expression> statements,
                                      const guard::ParseLimits& limits);

}  // namespace quilm_sql::walk
