// Tree records come from per-thread lists of freed blocks: trees stay independent of the thread
// that built them and of each other once their blocks are reused.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quilm_sql/ast/records.h"

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;

namespace {

// `a0 AND a1 AND ... AND a<n-1>` with a literal beside each column, so that records of several
// sizes are taken.
Expression chain(int n, const std::string& prefix) {
  Expression e = Expression::column(prefix + "0");
  for (int i = 1; i < n; ++i) {
    qe::BinaryOp eq;
    eq.left = Expression::column(prefix + std::to_string(i));
    eq.right = Expression::number(i);
    qe::BinaryOp op;
    op.left = std::move(e);
    op.right = Expression::make(Kind::Eq, std::move(eq));
    e = Expression::make(Kind::And, std::move(op));
  }
  return e;
}

TEST(NodePool, TreesOutliveTheThreadThatBuiltThemAndDieOnAnother) {
  const std::string expected = qe::debug_text(chain(200, "c"));
  std::vector<Expression> built(8);
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < built.size(); ++t)
    workers.emplace_back([&built, t] {
      // Churn first, so that the tree handed over is made of blocks this thread freed before.
      for (int round = 0; round < 20; ++round) (void)chain(200, "x");
      built[t] = chain(200, "c");
    });
  for (std::thread& w : workers) w.join();
  for (const Expression& e : built) EXPECT_EQ(qe::debug_text(e), expected);

  // Released here, then their blocks handed out to trees built here and on new threads.
  built.clear();
  Expression again = chain(200, "c");
  EXPECT_EQ(qe::debug_text(again), expected);
  std::thread releaser([tree = std::move(again)]() mutable { tree = Expression(); });
  releaser.join();
}

TEST(NodePool, ReusedBlocksLeaveOtherTreesUntouched) {
  Expression kept = chain(50, "k");
  const std::string kept_text = qe::debug_text(kept);
  for (int round = 0; round < 50; ++round) {
    Expression copy = kept;
    Expression other = chain(60, "o");
    EXPECT_EQ(copy, kept);
    other = Expression();
    Expression moved = std::move(copy);
    EXPECT_EQ(qe::debug_text(moved), kept_text);
  }
  EXPECT_EQ(qe::debug_text(kept), kept_text);
}

}  // namespace
