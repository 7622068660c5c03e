// The guard's tree-size and tree-depth check over the child walk: exact messages, the flat
// AND/OR chain rule, and deep trees that must be rejected without deep recursion.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "quilm_sql/walk/tree_guard.h"
#include "tests/sql_walks/trees.h"

namespace {

using namespace walk_trees;
namespace w = quilm_sql::walk;
namespace g = quilm_sql::guard;

g::ParseLimits limits() { return g::default_parse_limits(quilm_sql::dialects::DialectType::Generic); }

// `n` nested NOT nodes around a column, built from the inside out.
Expression nested_nots(std::size_t n) {
  Expression e = col("x");
  for (std::size_t i = 0; i < n; ++i) e = unary(Kind::Not, std::move(e));
  return e;
}

Expression chain(Kind k, std::size_t terms, bool with_comments = false) {
  Expression e = col("t");
  for (std::size_t i = 1; i < terms; ++i) {
    e = binary(k, std::move(e), col("t"));
    if (with_comments) e.as<qe::BinaryOp>().trailing_comments = {"c"};
  }
  return e;
}

std::string check(const std::vector<Expression>& statements, const g::ParseLimits& l) {
  auto r = w::enforce_ast(statements, l);
  if (r.ok()) return "ok";
  const auto& e = r.error();
  const auto* parse = e.get_if<quilm_sql::error_variants::Parse>();
  EXPECT_NE(parse, nullptr);
  if (parse != nullptr) {
    EXPECT_EQ(parse->line, 0u);
    EXPECT_EQ(parse->column, 0u);
    EXPECT_EQ(parse->start, 0u);
    EXPECT_EQ(parse->end, 0u);
  }
  return std::string(e.message());
}

std::vector<Expression> one(Expression e) {
  std::vector<Expression> v;
  v.push_back(std::move(e));
  return v;
}

TEST(TreeGuard, DepthLimitAndItsMessage) {
  EXPECT_EQ(check(one(nested_nots(512)), limits()), "ok");
  EXPECT_EQ(check(one(nested_nots(513)), limits()),
            "E_GUARD_AST_DEPTH_EXCEEDED: value 513 exceeds configured limit 512");
  auto ch = g::default_parse_limits(quilm_sql::dialects::DialectType::ClickHouse);
  EXPECT_EQ(check(one(nested_nots(4096)), ch), "ok");
  EXPECT_EQ(check(one(nested_nots(4097)), ch),
            "E_GUARD_AST_DEPTH_EXCEEDED: value 4097 exceeds configured limit 4096");
}

TEST(TreeGuard, HundredThousandNestedNotsAreRejected) {
  EXPECT_EQ(check(one(nested_nots(100'000)), limits()),
            "E_GUARD_AST_DEPTH_EXCEEDED: value 513 exceeds configured limit 512");
}

TEST(TreeGuard, HundredThousandTermOrChainIsAccepted) {
  auto statements = one(chain(Kind::Or, 100'000));
  EXPECT_EQ(check(statements, limits()), "ok");
  auto r = w::walk_ast(statements, true, g::kMaxAstNodes, true, g::kMaxAstDepth);
  EXPECT_EQ(r.nodes, 199'999u);
  EXPECT_EQ(r.max_depth, 1u);  // the chain at depth 0, its operands one below
}

TEST(TreeGuard, ChainRule) {
  // Comments break the chain: each operator is a level of its own.
  EXPECT_EQ(check(one(chain(Kind::And, 600, true)), limits()),
            "E_GUARD_AST_DEPTH_EXCEEDED: value 513 exceeds configured limit 512");
  // An AND inside an OR chain is one level below it, then flat again.
  auto mixed = one(binary(Kind::Or, chain(Kind::And, 50), chain(Kind::Or, 50)));
  auto r = w::walk_ast(mixed, false, 0, false, 0);
  EXPECT_EQ(r.max_depth, 2u);
  // A NOT between two ANDs makes the inner one a new chain.
  auto broken = one(binary(Kind::And, col("a"), unary(Kind::Not, chain(Kind::And, 10))));
  EXPECT_EQ(w::walk_ast(broken, false, 0, false, 0).max_depth, 3u);
}

TEST(TreeGuard, NodeBudgetAndItsMessage) {
  g::ParseLimits l;
  l.max_ast_nodes = 10;
  EXPECT_EQ(check(one(nested_nots(9)), l), "ok");  // ten nodes
  EXPECT_EQ(check(one(nested_nots(10)), l),
            "E_GUARD_AST_BUDGET_EXCEEDED: value 11 exceeds configured limit 10");
  // Several statements count together, each starting at depth 0.
  std::vector<Expression> three;
  for (int i = 0; i < 3; ++i) three.push_back(nested_nots(3));
  EXPECT_EQ(check(three, l),
            "E_GUARD_AST_BUDGET_EXCEEDED: value 11 exceeds configured limit 10");
  EXPECT_EQ(w::walk_ast(three, false, 0, false, 0).max_depth, 3u);
}

TEST(TreeGuard, WhicheverLimitStopsTheWalkFirstIsReported) {
  g::ParseLimits l;
  l.max_ast_nodes = 5;
  l.max_ast_depth = 2;
  // Depth 3 is reached at the fourth node, before the budget runs out.
  EXPECT_EQ(check(one(nested_nots(10)), l),
            "E_GUARD_AST_DEPTH_EXCEEDED: value 3 exceeds configured limit 2");
  // A wide, flat tree passes the budget before any depth is too large.
  std::vector<Expression> args;
  for (int i = 0; i < 10; ++i) args.push_back(col("a"));
  EXPECT_EQ(check(one(func("f", std::move(args))), l),
            "E_GUARD_AST_BUDGET_EXCEEDED: value 6 exceeds configured limit 5");
  g::ParseLimits none;
  EXPECT_EQ(check(one(nested_nots(100'000)), none), "ok");
}

TEST(TreeGuard, ChildrenOfWalkedRecordsCount) {
  // inferred_type and DataDeletionProperty.on are not part of the tree the guard measures.
  g::ParseLimits l;
  l.max_ast_nodes = 1;
  qe::DataDeletionProperty d;
  d.on = nested_nots(5);
  EXPECT_EQ(check(one(Expression::make(Kind::DataDeletionProperty, std::move(d))), l), "ok");
  auto c = cast_expr();  // this, 4 options in `to`, the Null default: 7 nodes in all
  l.max_ast_nodes = 7;
  EXPECT_EQ(check(one(std::move(c)), l), "ok");
  l.max_ast_nodes = 6;
  EXPECT_EQ(check(one(cast_expr()), l),
            "E_GUARD_AST_BUDGET_EXCEEDED: value 7 exceeds configured limit 6");
}

// Worker threads have small stacks: the check and the release of deep trees must not need more.
TEST(TreeGuard, DeepTreesOnASmallStack) {
  struct Job {
    std::string deep;
    std::string chain;
  } job;
  auto run = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    j->deep = check(one(nested_nots(200'000)), limits());
    j->chain = check(one(chain(Kind::And, 200'000)), limits());
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, run, &job), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.deep, "E_GUARD_AST_DEPTH_EXCEEDED: value 513 exceeds configured limit 512");
  EXPECT_EQ(job.chain, "ok");
}

}  // namespace
