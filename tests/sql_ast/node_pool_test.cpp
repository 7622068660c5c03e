// Tree records are cut from per-thread chunks that go back when their last record is freed:
// trees stay independent of the thread that built them and of each other once their memory is
// reused, and the memory of freed trees goes back whichever threads built and freed them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quilm_sql/ast/node_pool.h"
#include "quilm_sql/ast/records.h"
#include "tests/sql_walks/trees.h"

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;
namespace pool = quilm_sql::expressions::node_pool;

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

// Sanitized builds give every record to the heap and hold no chunk.
bool pooled() {
  Expression probe = chain(2, "p");
  return pool::chunks_in_use() > 0;
}

TEST(NodePool, ChunksGoBackOnceTheThreadsThatBuiltAndFreedTheTreesEnd) {
  if (!pooled()) GTEST_SKIP() << "records come from the heap in this build";
  // A list of nodes is cut from the pool too: this thread's own, made before the count.
  std::vector<Expression> trees;
  trees.reserve(24);
  const std::size_t before = pool::chunks_in_use();
  std::thread builder([&trees] {
    for (int i = 0; i < 24; ++i) trees.push_back(chain(2000, "b"));
  });
  builder.join();
  // The builder has ended; its trees, and the chunk it was cutting from, are still out.
  EXPECT_GT(pool::chunks_in_use(), before + 2 * pool::kCachedBytesPerThread / pool::kChunkBytes);
  for (const Expression& t : trees) ASSERT_EQ(t, trees.front());
  std::thread releaser([&trees] { trees.clear(); });
  releaser.join();
  EXPECT_EQ(pool::chunks_in_use(), before);
}

// A release takes records apart field by field and gives their blocks back by the chunk: every
// shape of field (lists and pairs of nodes, optional clauses, data types in boxes and in inferred
// types, enumerations) must give back each of its records exactly once.
TEST(NodePool, ReleasedTreesOfEveryShapeGiveBackEveryBlock) {
  if (!pooled()) GTEST_SKIP() << "records come from the heap in this build";
  const std::size_t before = pool::chunks_in_use();
  std::thread worker([] {
    std::vector<Expression> trees;
    for (int round = 0; round < 300; ++round)
      for (Expression& e : walk_trees::sample_trees()) trees.push_back(std::move(e));
    std::vector<Expression> copies = trees;
    EXPECT_EQ(copies, trees);
    for (std::size_t i = 0; i < trees.size(); i += 2) trees[i] = Expression();
    copies.clear();
  });
  worker.join();
  // The worker's trees were freed, in both orders, before it ended.
  EXPECT_EQ(pool::chunks_in_use(), before);
}

TEST(NodePool, FreedTreesGiveTheirChunksBackWhileOneRecordAmongThemLives) {
  if (!pooled()) GTEST_SKIP() << "records come from the heap in this build";
  const std::size_t before = pool::chunks_in_use();
  Expression kept;
  {
    std::vector<Expression> trees;
    for (int i = 0; i < 24; ++i) {
      trees.push_back(chain(2000, "t"));
      if (i == 11) kept = chain(3, "keep");
    }
    EXPECT_GT(pool::chunks_in_use(), before + 2 * pool::kCachedBytesPerThread / pool::kChunkBytes);
  }
  // What this thread keeps for its next records, its open chunk and the one the kept tree is in.
  EXPECT_LE(pool::chunks_in_use(), before + pool::kCachedBytesPerThread / pool::kChunkBytes + 2);
  EXPECT_EQ(kept, chain(3, "keep"));
}

TEST(NodePool, TreesHandedBetweenThreadsAreFreedExactlyOnce) {
  if (!pooled()) GTEST_SKIP() << "records come from the heap in this build";
  const std::size_t before = pool::chunks_in_use();
  const std::string expected = qe::debug_text(chain(300, "s"));
  std::mutex lock;
  std::vector<Expression> shared;
  std::vector<std::thread> workers;
  std::vector<int> mismatches(8, 0);
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&, w] {
      for (int round = 0; round < 40; ++round) {
        Expression mine = chain(300, "s");
        Expression theirs;
        {
          std::lock_guard<std::mutex> hold(lock);
          shared.push_back(std::move(mine));
          if (shared.size() > 4) {
            theirs = std::move(shared.front());
            shared.erase(shared.begin());
          }
        }
        if (theirs.is(Kind::And) && qe::debug_text(theirs) != expected) ++mismatches[w];
      }
    });
  for (std::thread& w : workers) w.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
  for (const Expression& e : shared) EXPECT_EQ(qe::debug_text(e), expected);
  shared.clear();
  // Every worker has ended; the trees freed here went to this thread's kept chunks, if any.
  EXPECT_LE(pool::chunks_in_use(), before + pool::kCachedBytesPerThread / pool::kChunkBytes + 2);
}

}  // namespace
