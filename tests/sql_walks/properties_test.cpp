// Properties over hand-built trees: every flavour of the walk sees the same places, take and
// restore round-trip, DfsIter is a pre-order walk, and the kinds without children have none.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "quilm_sql/walk/child_walk.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "quilm_sql/walk/tree_guard.h"
#include "tests/sql_walks/trees.h"

namespace {

using namespace walk_trees;
namespace w = quilm_sql::walk;
namespace g = quilm_sql::guard;

std::vector<const Expression*> path_walk_children(const Expression& e) {
  std::vector<const Expression*> out;
  w::ChildPath path;
  w::for_each_child_with_path(e, path,
                              [&](const Expression& c, const w::ChildPath&) { out.push_back(&c); });
  return out;
}

std::vector<const Expression*> listed_children(const Expression& e) {
  std::vector<const Expression*> out;
  w::append_children(e, out);
  return out;
}

// The listings append to a list that holds entries already: these start from one entry with
// room for one more, so that a node of two or more children grows the list partway through.
std::vector<const Expression*> appended_children(const Expression& e) {
  static const Expression sentinel;
  std::vector<const Expression*> out;
  out.reserve(2);
  out.push_back(&sentinel);
  w::append_children(e, out);
  EXPECT_EQ(out.front(), &sentinel);
  out.erase(out.begin());
  return out;
}

std::vector<const Expression*> appended_places(Expression& e) {
  Expression sentinel;
  std::vector<Expression*> out;
  out.reserve(2);
  out.push_back(&sentinel);
  w::append_child_places(e, out);
  EXPECT_EQ(out.front(), &sentinel);
  return {out.begin() + 1, out.end()};
}

std::vector<const Expression*> guard_children(const Expression& e) {
  std::vector<g::WalkEntry<Expression>> stack;
  w::TreeGuardTraits{}.push_children(e, stack, 7);
  std::vector<const Expression*> out;
  for (const auto& entry : stack) {
    EXPECT_EQ(entry.depth, 7u);
    out.push_back(entry.node);
  }
  return out;
}

std::vector<const Expression*> places(Expression& e) {
  std::vector<const Expression*> out;
  w::for_each_child_place(e, [&](Expression& c) { out.push_back(&c); });
  return out;
}

// Reference pre-order by plain recursion over the path walk; the trees here are shallow.
void preorder(const Expression& e, std::vector<const Expression*>& out) {
  out.push_back(&e);
  for (const Expression* c : path_walk_children(e)) preorder(*c, out);
}

TEST(WalkProperties, EveryFlavourVisitsTheSamePlaces) {
  auto trees = sample_trees();
  std::size_t nodes = 0;
  for (auto& tree : trees) {
    w::DfsIter it(tree);
    std::vector<Expression*> all;
    while (const Expression* n = it.next()) all.push_back(const_cast<Expression*>(n));
    for (Expression* n : all) {
      ++nodes;
      auto expected = path_walk_children(*n);
      EXPECT_EQ(listed_children(*n), expected) << n->name();
      EXPECT_EQ(appended_children(*n), expected) << n->name();
      EXPECT_EQ(appended_places(*n), expected) << n->name();
      EXPECT_EQ(guard_children(*n), expected) << n->name();
      EXPECT_EQ(places(*n), expected) << n->name();
    }
  }
  EXPECT_GT(nodes, 80u);
}

// The guard's quick check lists children by a walk of its own: at every limit around a tree's
// exact count and depth it must answer as the counting walk over the child walk does.
TEST(WalkProperties, QuickTreeCheckCountsAsTheWalk) {
  auto trees = sample_trees();
  trees.push_back(func("g", {}));
  std::vector<std::vector<Expression>> sets;
  for (auto& tree : trees) {
    sets.emplace_back();
    sets.back().push_back(tree);
  }
  sets.push_back(sample_trees());  // several statements count together
  for (const auto& statements : sets) {
    auto all = w::walk_ast(statements, false, 0, false, 0);
    for (std::size_t nodes = all.nodes - 1; nodes <= all.nodes + 1; ++nodes) {
      for (std::size_t depth = all.max_depth == 0 ? 0 : all.max_depth - 1;
           depth <= all.max_depth + 1; ++depth) {
        auto r = w::walk_ast(statements, true, nodes, true, depth);
        g::ParseLimits limits;
        limits.max_ast_nodes = nodes;
        limits.max_ast_depth = depth;
        EXPECT_EQ(w::within_ast_limits(statements, limits), r.nodes <= nodes && r.max_depth <= depth)
            << statements.front().name() << ": limits " << nodes << " nodes, depth " << depth;
      }
    }
  }
}

TEST(WalkProperties, TakeThenRestoreLeavesTheTreeAsItWas) {
  for (auto& tree : sample_trees()) {
    const Expression copy = tree;
    // Take and restore at every node of the tree, in pre-order.
    std::vector<Expression*> order;
    {
      w::DfsIter walk(tree);
      while (const Expression* n = walk.next()) order.push_back(const_cast<Expression*>(n));
    }
    for (Expression* n : order) {
      auto before = path_walk_children(*n);
      std::vector<Expression> taken;
      w::take_children(*n, taken);
      ASSERT_EQ(taken.size(), before.size());
      for (const Expression* place : path_walk_children(*n)) EXPECT_TRUE(place->is(Kind::Null));
      EXPECT_EQ(path_walk_children(*n).size(), before.size()) << "places keep their presence";
      std::span<Expression> rest(taken);
      w::restore_children(*n, rest);
      EXPECT_TRUE(rest.empty());
    }
    EXPECT_EQ(tree, copy);
  }
}

TEST(WalkProperties, TakenChildrenAreTheWalkedChildrenInOrder) {
  auto tree = select_expr();
  const Expression copy = tree;
  std::vector<Expression> taken;
  w::take_children(tree, taken);
  auto walked = path_walk_children(copy);
  ASSERT_EQ(taken.size(), walked.size());
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], *walked[i]) << i;

  // Restore accepts any node in any place and leaves surplus children to the caller.
  std::vector<Expression> replacement;
  for (std::size_t i = 0; i < taken.size() + 2; ++i) replacement.push_back(Expression::number(i));
  std::span<Expression> rest(replacement);
  w::restore_children(tree, rest);
  EXPECT_EQ(rest.size(), 2u);
  auto now = path_walk_children(tree);
  for (std::size_t i = 0; i < now.size(); ++i)
    EXPECT_EQ(*now[i], Expression::number(static_cast<std::int64_t>(i)));
}

TEST(WalkPropertiesDeathTest, RestoreWithTooFewChildrenIsFatal) {
  auto tree = func("f", {col("a"), col("b"), col("c")});
  std::vector<Expression> taken;
  w::take_children(tree, taken);
  taken.pop_back();
  std::span<Expression> rest(taken);
  EXPECT_DEATH(w::restore_children(tree, rest), "validated transform child count");
}

TEST(WalkProperties, DfsIterYieldsPreOrder) {
  for (const auto& tree : sample_trees()) {
    std::vector<const Expression*> expected;
    preorder(tree, expected);
    std::vector<const Expression*> got;
    w::DfsIter it(tree);
    while (const Expression* n = it.next()) got.push_back(n);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(it.next(), nullptr);
  }
}

TEST(WalkProperties, DfsIterOnDeepTrees) {
  // A million-level chain is walked without recursion along the tree.
  Expression e = col("x");
  for (int i = 0; i < 1'000'000; ++i) e = unary(Kind::Not, std::move(e));
  std::size_t n = 0;
  w::DfsIter it(e);
  while (it.next() != nullptr) ++n;
  EXPECT_EQ(n, 1'000'001u);
}

constexpr std::string_view kChildless[] = {
    "literal", "boolean", "null", "identifier", "column", "pseudocolumn", "current_date",
    "current_time", "current_timestamp", "current_timestamp_l_t_z", "row_number", "random", "pi",
    "session_user", "parameter", "placeholder", "sql_comment", "use", "uncache", "grant",
    "revoke", "drop_schema", "drop_namespace", "drop_database", "command", "raw",
    "column_position", "auto_increment_column_constraint", "comment_column_constraint",
    "credentials", "grant_principal", "cluster_by_columns_property", "rollup_property", "var",
    "analyze_delete", "time_unit", "interval_span", "j_s_o_n_path_root"};

TEST(WalkProperties, ExactlyThirtyEightKindsHaveNoChildren) {
  std::set<std::string_view> expected(std::begin(kChildless), std::end(kChildless));
  ASSERT_EQ(expected.size(), 38u);
  std::set<std::string_view> got;
  for (std::size_t i = 0; i < qe::kKindCount; ++i) {
    auto k = static_cast<Kind>(i);
    if (!w::kind_can_have_children(k)) got.insert(qe::kind_snake_name(k));
  }
  EXPECT_EQ(got, expected);
}

}  // namespace
