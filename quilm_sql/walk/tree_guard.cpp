#include "quilm_sql/walk/tree_guard.h"

#include "quilm_sql/ast/records.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::walk {

namespace qe = quilm_sql::expressions;

std::optional<guard::FlatChain<qe::Expression>> TreeGuardTraits::flat_chain(
    const qe::Expression& node) const {
  if (!node.is(qe::Kind::And) && !node.is(qe::Kind::Or)) return std::nullopt;
  const auto& op = node.as<qe::BinaryOp>();
  if (!op.left_comments.empty() || !op.operator_comments.empty() ||
      !op.trailing_comments.empty())
    return std::nullopt;
  return guard::FlatChain<qe::Expression>{static_cast<int>(node.kind()), &op.left, &op.right};
}

void TreeGuardTraits::push_children(const qe::Expression& node,
                                    std::vector<guard::WalkEntry<qe::Expression>>& stack,
                                    std::size_t depth) const {
  scratch_.clear();
  append_children(node, scratch_);
  for (const qe::Expression* child : scratch_) stack.push_back({child, depth});
}

guard::WalkResult walk_ast(std::span<const qe::Expression> statements, bool check_nodes,
                           std::size_t node_limit, bool check_depth, std::size_t depth_limit) {
  return guard::walk_ast(statements, check_nodes, node_limit, check_depth, depth_limit,
                         TreeGuardTraits{});
}

base::Result<void, Error> enforce_ast(std::span<const qe::Expression> statements,
                                      const guard::ParseLimits& limits) {
  return guard::enforce_ast(statements, limits, TreeGuardTraits{});
}

}  // namespace quilm_sql::walk
