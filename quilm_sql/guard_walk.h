// The guard's tree check: node count and depth of parsed statements, by an explicit stack.
//
// Written over the tree through a small traits type, so the check lives with the other limits
// while the tree and its child walk are defined elsewhere:
//
//   struct Traits {
//     // For a node whose operator chains flatly (an And or Or without comments): a kind id
//     // and its left and right children; else nullopt.
//     std::optional<guard::FlatChain<Node>> flat_chain(const Node&) const;
//     // Appends each direct child, in declared field order, at `depth`.
//     void push_children(const Node&, std::vector<guard::WalkEntry<Node>>&, std::size_t depth) const;
//   };
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "quilm_sql/error.h"
#include "quilm_sql/guard.h"

namespace quilm_sql::guard {

template <class Node>
struct FlatChain {
  int kind = 0;
  const Node* left = nullptr;
  const Node* right = nullptr;
};

template <class Node>
struct WalkEntry {
  const Node* node;
  std::size_t depth;
};

struct WalkResult {
  std::size_t nodes = 0;
  std::size_t max_depth = 0;
};

// Visits the statements in pre-order, first child first. A chain of one flat operator stays
// at one depth however long it is; its operands sit one level below. Stops as soon as a
// checked limit is passed, so a failing count is the limit plus one and a failing depth the
// first depth past the limit.
template <class Node, class Traits>
WalkResult walk_ast(std::span<const Node> statements, bool check_nodes, std::size_t node_limit,
                    bool check_depth, std::size_t depth_limit, const Traits& traits) {
  WalkResult r;
  if (statements.empty()) return r;
  std::vector<WalkEntry<Node>> stack;
  stack.reserve(statements.size());
  for (std::size_t i = statements.size(); i > 0; --i) stack.push_back({&statements[i - 1], 0});
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    ++r.nodes;
    r.max_depth = std::max(r.max_depth, depth);
    if ((check_nodes && r.nodes > node_limit) || (check_depth && r.max_depth > depth_limit))
      return r;
    if (auto chain = traits.flat_chain(*node)) {
      // `d` copies the binding: clang 14 cannot capture a structured binding.
      auto depth_of = [&, d = depth](const Node* child) {
        auto c = traits.flat_chain(*child);
        return c && c->kind == chain->kind ? d : d + 1;
      };
      stack.push_back({chain->right, depth_of(chain->right)});
      stack.push_back({chain->left, depth_of(chain->left)});
      continue;
    }
    std::size_t first = stack.size();
    traits.push_children(*node, stack, depth + 1);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  return r;
}

// Whether the statements have at most `node_limit` nodes and no depth past `depth_limit`, by the
// depths and the chain rule of walk_ast but in no set order: the answer depends only on the
// totals. Cheaper than walk_ast because a node without children is counted where its parent
// lists it and never stacked, and the limits are tested once per listed parent: the children of
// one parent share a depth, and the count only grows. Which limit is reported when both are
// passed depends on the pre-order, so an error is walk_ast's to find. Beside flat_chain the
// traits give
//   bool has_children(const Node&) const;  // false when the node can have no child
//   void for_each_child(const Node&, Fn&& fn) const;  // fn(const Node&) per direct child
// and may give `void prefetch(const Node&) const`, which starts reading a node's record.
// `stack` is working space; what it holds before and after means nothing.
template <class Node, class Traits>
bool within_ast_limits(std::span<const Node> statements, std::size_t node_limit,
                       std::size_t depth_limit, const Traits& traits,
                       std::vector<WalkEntry<Node>>& stack) {
  // The stack is used in place up to its size, which only grows: a push is a compare and a
  // store, and a call clears nothing.
  if (stack.size() < 64) stack.resize(64);
  // Called for every node: kept in line in the traits' listing of children.
  struct Reach {
    const Traits& traits;
    std::vector<WalkEntry<Node>>& stack;
    WalkEntry<Node>* top;
    WalkEntry<Node>* end;
    std::size_t nodes = 0;
    std::size_t depth = 0;  // of the nodes being reached

    [[gnu::always_inline]] void operator()(const Node& n) {
      ++nodes;
      if (traits.has_children(n)) {
        // A tree larger than the caches waits on memory once per record it reads; fetching a
        // stacked record when it is stacked overlaps that wait with the walk of its siblings.
        if constexpr (requires { traits.prefetch(n); }) traits.prefetch(n);
        if (top == end) grow();
        *top++ = {&n, depth};
      }
    }
    [[gnu::noinline]] void grow() {
      std::size_t used = static_cast<std::size_t>(top - stack.data());
      stack.resize(2 * stack.size());
      top = stack.data() + used;
      end = stack.data() + stack.size();
    }
  } reach{traits, stack, stack.data(), stack.data() + stack.size()};
  std::size_t& nodes = reach.nodes;
  std::size_t& depth = reach.depth;
  for (const Node& s : statements) reach(s);
  if (nodes > node_limit) return false;
  while (reach.top != stack.data()) {
    const WalkEntry<Node> parent = *--reach.top;
    if (auto chain = traits.flat_chain(*parent.node)) {
      for (const Node* child : {chain->left, chain->right}) {
        auto c = traits.flat_chain(*child);
        depth = c && c->kind == chain->kind ? parent.depth : parent.depth + 1;
        if (depth > depth_limit) return false;
        reach(*child);
      }
    } else {
      const std::size_t before = nodes;
      depth = parent.depth + 1;
      traits.for_each_child(*parent.node, reach);
      if (depth > depth_limit && nodes != before) return false;
    }
    if (nodes > node_limit) return false;
  }
  return true;
}

// The tree check after parsing: E_GUARD_AST_BUDGET_EXCEEDED or E_GUARD_AST_DEPTH_EXCEEDED,
// without a position.
template <class Node, class Traits>
base::Result<void, Error> enforce_ast(std::span<const Node> statements, const ParseLimits& limits,
                                      const Traits& traits) {
  const auto& depth = limits.max_ast_depth;
  WalkResult r;
  if (limits.max_ast_nodes) {
    r = walk_ast(statements, true, *limits.max_ast_nodes, depth.has_value(), depth.value_or(0),
                 traits);
    if (r.nodes > *limits.max_ast_nodes)
      return base::err(limit_error(kAstBudgetExceeded, r.nodes, *limits.max_ast_nodes));
  } else if (depth) {
    r = walk_ast(statements, false, 0, true, *depth, traits);
  } else {
    return {};
  }
  if (depth && r.max_depth > *depth)
    return base::err(limit_error(kAstDepthExceeded, r.max_depth, *depth));
  return {};
}

}  // namespace quilm_sql::guard
