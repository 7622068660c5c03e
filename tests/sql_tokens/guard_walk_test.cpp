// The guard's tree check over a small stand-in tree.
#include <gtest/gtest.h>

#include <memory>

#include "quilm_sql/guard_walk.h"

namespace sql_tokens_test {
namespace {

namespace guard = quilm_sql::guard;

// Runs the guard's tree-limit functions over hand-built Node trees, with Traits telling them which
// nodes fold into a flat chain and what children the others have. Tests build trees with leaf, op
// and chain_of_plain, then read raw totals from walk_ast, an error text through check, or a yes or
// no from within_ast_limits. Statement roots count as depth 0, and a limit is passed when a value
// is greater than it, not equal to it. Stack entries and flat chains point into the tree, so it
// must stay unchanged during a walk.
struct Node {
  int kind = 0;  // 1 = And, 2 = Or, 0 = anything else
  bool comments = false;
  std::vector<Node> children;
};

struct Traits {
  std::optional<guard::FlatChain<Node>> flat_chain(const Node& n) const {
    // Both operands must be present and the node free of comments, or it is treated as an ordinary
    // node whose children sit one level deeper.
    if ((n.kind == 1 || n.kind == 2) && !n.comments && n.children.size() == 2)
      return guard::FlatChain<Node>{n.kind, &n.children[0], &n.children[1]};
    return std::nullopt;
  }
  // The depth is stored as given, so the caller must pass the depth of the children, not that of
  // n.
  void push_children(const Node& n, std::vector<guard::WalkEntry<Node>>& stack,
                     std::size_t depth) const {
    for (const auto& c : n.children) stack.push_back({&c, depth});
  }
};

Node leaf() { return Node{}; }
// Operands are taken by value and moved in, so a caller that moves its tree can wrap it repeatedly
// without copying the subtree.
Node op(int kind, Node l, Node r, bool comments = false) {
  Node n{kind, comments, {}};
  n.children.push_back(std::move(l));
  n.children.push_back(std::move(r));
  return n;
}
// A node `levels` deep below its root through plain one-child nodes; built from the bottom.
Node chain_of_plain(std::size_t levels) {
  Node n = leaf();
  for (std::size_t i = 0; i < levels; ++i) {
    Node p;
    p.children.push_back(std::move(n));
    n = std::move(p);
  }
  return n;
}

// An empty optional switches that limit off; zero is a real limit that a single node already
// passes.
guard::ParseLimits limits(std::optional<std::size_t> nodes, std::optional<std::size_t> depth) {
  guard::ParseLimits l;
  l.max_ast_nodes = nodes;
  l.max_ast_depth = depth;
  return l;
}

std::string check(const std::vector<Node>& statements, const guard::ParseLimits& l) {
  auto r = guard::enforce_ast(std::span<const Node>(statements), l, Traits{});
  return r ? "ok" : r.error().to_string();
}

TEST(GuardTreeCheck, DepthPastTheLimit) {
  std::vector<Node> ok;
  ok.push_back(chain_of_plain(512));
  // The deepest node sits exactly at 512 and passes; one more level gives the 513 in the error
  // below.
  EXPECT_EQ(check(ok, limits(1'000'000, 512)), "ok");
  std::vector<Node> deep;
  deep.push_back(chain_of_plain(513));
  EXPECT_EQ(check(deep, limits(1'000'000, 512)),
            "Parse error at line 0, column 0: E_GUARD_AST_DEPTH_EXCEEDED: value 513 exceeds "
            "configured limit 512");
  EXPECT_EQ(check(deep, limits(std::nullopt, 4096)), "ok");
}

TEST(GuardTreeCheck, FlatOperatorChainsStayAtOneDepth) {
  Node n = leaf();
  // The old tree becomes the left operand and a new leaf the right one, so each round adds two
  // nodes: 1 + 2 * 10,000 = 20,001. The operators nest 10,000 deep, yet fold to one level.
  for (int i = 0; i < 10'000; ++i) n = op(1, std::move(n), leaf());
  std::vector<Node> s;
  s.push_back(std::move(n));
  // With both flags false the limits are ignored and the walk returns full totals.
  auto r = guard::walk_ast(std::span<const Node>(s), false, 0, false, 0, Traits{});
  EXPECT_EQ(r.max_depth, 1u);
  EXPECT_EQ(r.nodes, 20'001u);
  EXPECT_EQ(check(s, limits(1'000'000, 512)), "ok");
  // Iterative teardown of the stand-in chain is not the point here; free it level by level.
  while (!s[0].children.empty()) {
    // The child is moved to a local first because it lives inside the node being overwritten. The
    // assignment then frees just a moved-from node and a leaf, so destructors don't recurse down
    // the chain.
    Node left = std::move(s[0].children[0]);
    s[0] = std::move(left);
  }
}

TEST(GuardTreeCheck, CommentsOrAnotherOperatorAddALevel) {
  std::vector<Node> s;
  // The root is at depth 0, the Or and the commented And at 1, and their leaves at 2.
  s.push_back(op(1, op(2, leaf(), leaf()), op(1, leaf(), leaf(), true)));
  auto r = guard::walk_ast(std::span<const Node>(s), false, 0, false, 0, Traits{});
  EXPECT_EQ(r.max_depth, 2u);
  EXPECT_EQ(r.nodes, 7u);
}

TEST(GuardTreeCheck, NodeBudgetStopsAtTheLimitPlusOne) {
  // Five single-node statements share one budget, so nodes add up across statements.
  std::vector<Node> s(5, leaf());
  EXPECT_EQ(check(s, limits(5, 512)), "ok");
  EXPECT_EQ(check(s, limits(4, 512)),
            "Parse error at line 0, column 0: E_GUARD_AST_BUDGET_EXCEEDED: value 5 exceeds "
            "configured limit 4");
  EXPECT_EQ(check({}, limits(0, 0)), "ok");
  EXPECT_EQ(check(s, limits(std::nullopt, std::nullopt)), "ok");
}

TEST(GuardTreeCheck, WhicheverLimitStopsTheWalkFirstIsReported) {
  std::vector<Node> s;
  s.push_back(chain_of_plain(3));  // 4 nodes, depth 3
  EXPECT_EQ(check(s, limits(10, 1)),
            "Parse error at line 0, column 0: E_GUARD_AST_DEPTH_EXCEEDED: value 2 exceeds "
            "configured limit 1");
  EXPECT_EQ(check(s, limits(1, 2)),
            "Parse error at line 0, column 0: E_GUARD_AST_BUDGET_EXCEEDED: value 2 exceeds "
            "configured limit 1");
  // Both passed on the same node: the count is tested first.
  EXPECT_EQ(check(s, limits(2, 1)),
            "Parse error at line 0, column 0: E_GUARD_AST_BUDGET_EXCEEDED: value 3 exceeds "
            "configured limit 2");
}

// The quick check must say "within" exactly when the pre-order walk finds no limit passed.
struct QuickTraits : Traits {
  // flat_chain is inherited, so the quick check folds the same operators as the walk.
  bool has_children(const Node& n) const { return !n.children.empty(); }
  template <class Fn>
  void for_each_child(const Node& n, Fn&& fn) const {
    for (const auto& c : n.children) fn(c);
  }
};

TEST(GuardTreeCheck, QuickCheckAgreesWithTheWalk) {
  std::vector<Node> trees;
  trees.push_back(chain_of_plain(6));
  trees.push_back(op(1, op(1, chain_of_plain(2), leaf()), op(2, leaf(), chain_of_plain(1))));
  trees.push_back(op(1, op(1, leaf(), chain_of_plain(3), true), leaf()));
  Node wide;
  for (int i = 0; i < 6; ++i) wide.children.push_back(i % 2 ? chain_of_plain(1) : leaf());
  trees.push_back(std::move(wide));
  // One stack serves all the calls, including those that give up early, so leftovers from one call
  // would show up as a wrong answer in a later one.
  std::vector<guard::WalkEntry<Node>> stack;
  for (const Node& tree : trees) {
    std::vector<Node> s{tree};
    auto all = guard::walk_ast(std::span<const Node>(s), false, 0, false, 0, Traits{});
    // Limits run from zero to one past the tree's own totals, covering both sides of each edge.
    for (std::size_t nodes = 0; nodes <= all.nodes + 1; ++nodes) {
      for (std::size_t depth = 0; depth <= all.max_depth + 1; ++depth) {
        auto r = guard::walk_ast(std::span<const Node>(s), true, nodes, true, depth, Traits{});
        // A walk stopped by a limit returns a total above that limit, so this comparison tells
        // whether it was stopped.
        bool walk_within = r.nodes <= nodes && r.max_depth <= depth;
        EXPECT_EQ(guard::within_ast_limits(std::span<const Node>(s), nodes, depth, QuickTraits{},
                                           stack),
                  walk_within)
            << "limits " << nodes << " nodes, depth " << depth;
      }
    }
    EXPECT_TRUE(guard::within_ast_limits(std::span<const Node>(s), all.nodes, all.max_depth,
                                         QuickTraits{}, stack));
  }
}

}  // namespace
}  // namespace sql_tokens_test
