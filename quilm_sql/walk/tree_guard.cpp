#include "quilm_sql/walk/tree_guard.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/walk/child_lister.h"
#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/node_shapes.h"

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

namespace {

using node_shapes::kCanHaveChildren;

// The guard's view for the quick check: children handed to the caller as the record is read.
struct QuickTraits {
  static bool has_children(const qe::Expression& node) {
    return qe::detail::NodeAccess::payload(node) != nullptr &&
           kCanHaveChildren[static_cast<std::size_t>(node.kind())];
  }
  static void prefetch(const qe::Expression& node) {
    __builtin_prefetch(qe::detail::NodeAccess::payload(node));
  }
  // As TreeGuardTraits::flat_chain, read in line.
  static std::optional<guard::FlatChain<qe::Expression>> flat_chain(const qe::Expression& node) {
    if (!node.is(qe::Kind::And) && !node.is(qe::Kind::Or)) return std::nullopt;
    const auto& op = *static_cast<const qe::BinaryOp*>(qe::detail::NodeAccess::payload(node));
    if (!op.left_comments.empty() || !op.operator_comments.empty() ||
        !op.trailing_comments.empty())
      return std::nullopt;
    return guard::FlatChain<qe::Expression>{static_cast<int>(node.kind()), &op.left, &op.right};
  }
  // Called only for a node with children, whose payload is there.
  template <class Fn>
  static void for_each_child(const qe::Expression& node, Fn& fn) {
    detail::list_children_known<const qe::Expression>(node, fn);
  }
};

}  // namespace

bool within_ast_limits(std::span<const qe::Expression> statements,
                       const guard::ParseLimits& limits) {
  constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
  thread_local std::vector<guard::WalkEntry<qe::Expression>> stack;
  bool within = guard::within_ast_limits(statements, limits.max_ast_nodes.value_or(kUnlimited),
                                         limits.max_ast_depth.value_or(kUnlimited),
                                         QuickTraits{}, stack);
  if (stack.capacity() > (std::size_t{1} << 16)) {
    stack.clear();
    stack.shrink_to_fit();  // keep no large block after a huge tree
  }
  return within;
}

base::Result<void, Error> enforce_ast(std::span<const qe::Expression> statements,
                                      const guard::ParseLimits& limits) {
  if (!limits.max_ast_nodes && !limits.max_ast_depth) return {};
  // Nearly every parse stays within the limits: the quick check proves that, and only a tree
  // past a limit is walked again in pre-order for the error.
  if (within_ast_limits(statements, limits)) return {};
  return guard::enforce_ast(statements, limits, TreeGuardTraits{});
}

}  // namespace quilm_sql::walk
