// Long queries (many CTEs, joins, select items, set-operation branches) are read by loops, not
// one recursion per item: they parse on a small thread stack, and a chain deeper than the
// guard allows ends with the guard's tree-depth error instead of a crash.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"
#include "tests/support/small_stack.h"

namespace sql_parser_test {
namespace {

namespace qe = quilm_sql::expressions;

// Runs `fn` on a thread with 256 KiB of an optimised build's stack.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_support::scaled_stack(256 * 1024));
  pthread_t th;
  auto trampoline = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&th, &attr, trampoline, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(LongQueries, ListsOfTenThousandParseOnASmallStack) {
  std::string ctes = "WITH c0 AS (SELECT 1 AS x)";
  for (int i = 1; i < 10000; ++i)
    ctes += ", c" + std::to_string(i) + " AS (SELECT x FROM c" + std::to_string(i - 1) + ")";
  ctes += " SELECT x FROM c9999";
  std::string joins = "SELECT t0.a FROM t0";
  for (int i = 1; i < 10000; ++i)
    joins += " JOIN t" + std::to_string(i) + " ON t" + std::to_string(i) + ".a = t0.a";
  std::string items = "SELECT c0";
  for (int i = 1; i < 100000; ++i) items += ", c" + std::to_string(i);
  items += " FROM t";
  on_small_stack([&] {
    auto with = quilm_sql::parse_one(ctes, quilm_sql::dialects::DialectType::Generic);
    ASSERT_TRUE(with.ok()) << with.error().message();
    EXPECT_EQ(with->as<qe::Select>().with->ctes.size(), 10000u);
    auto joined = quilm_sql::parse_one(joins, quilm_sql::dialects::DialectType::Snowflake);
    ASSERT_TRUE(joined.ok()) << joined.error().message();
    EXPECT_EQ(joined->as<qe::Select>().joins.size(), 9999u);
    auto wide = quilm_sql::parse_one(items, quilm_sql::dialects::DialectType::BigQuery);
    ASSERT_TRUE(wide.ok()) << wide.error().message();
    EXPECT_EQ(wide->as<qe::Select>().expressions.size(), 100000u);
  });
}

std::string chain(std::string_view op, int branches) {
  std::string sql = "SELECT t0.x FROM t0";
  for (int i = 1; i < branches; ++i) {
    const std::string t = "t" + std::to_string(i);
    sql += " " + std::string(op) + " SELECT " + t + ".x FROM " + t;
  }
  return sql;
}

// The two operands of a set operation, or nulls for any other node.
std::pair<const qe::Expression*, const qe::Expression*> set_operands(const qe::Expression& e) {
  if (const auto* u = e.get_if<qe::Union>()) return {&u->left, &u->right};
  if (const auto* i = e.get_if<qe::Intersect>()) return {&i->left, &i->right};
  if (const auto* x = e.get_if<qe::Except>()) return {&x->left, &x->right};
  return {nullptr, nullptr};
}

// The depth of the set-operation nodes above the branches. The walks here keep their own stack:
// a left-deep chain is as deep as it is long, deeper than the small stack holds these frames.
std::size_t set_depth(const qe::Expression& e) {
  std::size_t deepest = 0;
  std::vector<std::pair<const qe::Expression*, std::size_t>> pending{{&e, 0}};
  while (!pending.empty()) {
    const auto [node, above] = pending.back();
    pending.pop_back();
    const auto [l, r] = set_operands(*node);
    if (l == nullptr) {
      deepest = std::max(deepest, above);
      continue;
    }
    pending.emplace_back(r, above + 1);
    pending.emplace_back(l, above + 1);
  }
  return deepest;
}

// The table each branch reads, left to right.
void branch_tables(const qe::Expression& e, std::vector<std::string>& out) {
  std::vector<const qe::Expression*> pending{&e};
  while (!pending.empty()) {
    const qe::Expression* node = pending.back();
    pending.pop_back();
    if (const auto* s = node->get_if<qe::Select>()) {
      out.push_back(s->from->expressions.front().as<qe::TableRef>().name.name);
      continue;
    }
    const auto [l, r] = set_operands(*node);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(node->get_if<qe::Except>(), nullptr);
    pending.push_back(r);
    pending.push_back(l);
  }
}

std::vector<std::string> tables(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("t" + std::to_string(i));
  return out;
}

// Thousands of branches of one associative operator become a balanced tree over the same
// branches in the same order; a chain of a few hundred keeps the left-deep tree its text reads
// as, and so does every chain that EXCEPT or a change of modifier breaks.
TEST(LongQueries, LongChainsOfOneSetOperatorAreBalanced) {
  on_small_stack([&] {
    struct Row {
      const char* op;
      int branches;
      std::size_t depth;
    };
    const Row rows[] = {
        {"UNION ALL", 5, 4},         {"UNION ALL", 256, 255},  {"UNION ALL", 257, 9},
        {"UNION ALL", 10000, 14},    {"UNION", 10000, 14},     {"UNION DISTINCT", 1000, 10},
        {"INTERSECT", 1000, 10},     {"INTERSECT ALL", 1000, 10},
    };
    for (const Row& row : rows) {
      auto r = quilm_sql::parse_one(chain(row.op, row.branches),
                                    quilm_sql::dialects::DialectType::BigQuery);
      ASSERT_TRUE(r.ok()) << row.op << " " << row.branches << ": " << r.error().message();
      EXPECT_EQ(set_depth(*r), row.depth) << row.op << " " << row.branches;
      std::vector<std::string> seen;
      branch_tables(*r, seen);
      EXPECT_EQ(seen, tables(row.branches)) << row.op << " " << row.branches;
    }
    // The whole chain's ORDER BY and LIMIT stay on its top node.
    auto limited = quilm_sql::parse_one(chain("UNION ALL", 300) + " ORDER BY x LIMIT 3",
                                        quilm_sql::dialects::DialectType::Generic);
    ASSERT_TRUE(limited.ok()) << limited.error().message();
    EXPECT_TRUE(limited->as<qe::Union>().order_by.has_value());
    EXPECT_TRUE(limited->as<qe::Union>().limit.has_value());
    EXPECT_EQ(set_depth(*limited), 9u);
    // A long run keeps its balanced form under a link that differs from it, and a long run
    // after it is balanced in turn with the first run's tree as its first branch.
    std::string two_runs = chain("UNION ALL", 1000);
    for (int i = 1000; i < 2000; ++i)
      two_runs += " UNION SELECT t" + std::to_string(i) + ".x FROM t" + std::to_string(i);
    struct Runs {
      std::string sql;
      int branches;
      std::size_t depth;
      std::size_t left_depth;
    };
    const Runs runs[] = {
        {chain("UNION ALL", 1000) + " UNION SELECT t1000.x FROM t1000", 1001, 11, 10},
        {two_runs, 2000, 20, 19},
    };
    for (const auto& [sql, count, depth, left_depth] : runs) {
      auto r = quilm_sql::parse_one(sql, quilm_sql::dialects::DialectType::Generic);
      ASSERT_TRUE(r.ok()) << count << ": " << r.error().message();
      EXPECT_FALSE(r->as<qe::Union>().all) << count;
      EXPECT_EQ(set_depth(*r), depth) << count;
      EXPECT_EQ(set_depth(r->as<qe::Union>().left), left_depth) << count;
      std::vector<std::string> seen;
      branch_tables(*r, seen);
      EXPECT_EQ(seen, tables(count)) << count;
    }
    // Short chains read exactly as before: left-deep, each link with its own modifier.
    auto mixed = quilm_sql::parse_one("SELECT 1 UNION ALL SELECT 2 UNION SELECT 3",
                                      quilm_sql::dialects::DialectType::Generic);
    ASSERT_TRUE(mixed.ok());
    EXPECT_FALSE(mixed->as<qe::Union>().all);
    EXPECT_TRUE(mixed->as<qe::Union>().left.as<qe::Union>().all);
  });
}

TEST(LongQueries, ChainsThatCannotBeRegroupedStopAtTheTreeDepthLimit) {
  std::string alternating_text = "SELECT 0";
  for (int i = 1; i < 10000; ++i)
    alternating_text += (i % 2 ? " UNION ALL SELECT " : " UNION SELECT ") + std::to_string(i);
  const std::string alternating = alternating_text;
  const std::string excepts = chain("EXCEPT", 10000);
  on_small_stack([&] {
    for (const std::string* sql : {&alternating, &excepts}) {
      auto r = quilm_sql::parse_one(*sql, quilm_sql::dialects::DialectType::Generic);
      ASSERT_FALSE(r.ok());
      EXPECT_NE(std::string(r.error().message()).find(quilm_sql::guard::kAstDepthExceeded),
                std::string::npos)
          << r.error().message();
    }
  });
}

// Star expansion and lineage walk a balanced chain's branches like a left-deep one.
TEST(LongQueries, LineageOverABalancedChainReachesEveryBranch) {
  std::string stars = "WITH c AS (SELECT x, y FROM t) SELECT * FROM c";
  std::string explicit_columns = "WITH c AS (SELECT x, y FROM t) SELECT c.x, c.y FROM c";
  for (int i = 1; i < 300; ++i) {
    stars += " UNION ALL SELECT * FROM c";
    explicit_columns += " UNION ALL SELECT c.x, c.y FROM c";
  }
  auto expanded = quilm_sql::parse_one(stars, quilm_sql::dialects::DialectType::Generic);
  auto expected = quilm_sql::parse_one(explicit_columns, quilm_sql::dialects::DialectType::Generic);
  ASSERT_TRUE(expanded.ok() && expected.ok());
  quilm_sql::lineage::expand_cte_stars(*expanded, nullptr,
                                       quilm_sql::dialects::DialectType::Generic);
  EXPECT_EQ(qe::display_text(*expanded), qe::display_text(*expected));

  auto query = quilm_sql::parse_one(chain("UNION ALL", 300), quilm_sql::dialects::DialectType::Generic);
  ASSERT_TRUE(query.ok());
  auto traced = quilm_sql::lineage::lineage("x", *query, quilm_sql::dialects::DialectType::Generic);
  ASSERT_TRUE(traced.ok());
  std::vector<std::string> sources;
  std::vector<const quilm_sql::lineage::LineageNode*> stack{&*traced};
  while (!stack.empty()) {
    const auto* n = stack.back();
    stack.pop_back();
    if (n->downstream.empty()) sources.push_back(n->source_name);
    for (auto it = n->downstream.rbegin(); it != n->downstream.rend(); ++it) stack.push_back(&*it);
  }
  EXPECT_EQ(sources, tables(300));
}

// The token scan's bracket-depth limit or the parser's tree-depth counter ends them.
TEST(LongQueries, NestedParenthesesAndSubqueriesEndWithAGuardDepthError) {
  std::string parens(100000, '(');
  parens = parens + "SELECT 1" + std::string(100000, ')');
  std::string subqueries;
  for (int i = 0; i < 20000; ++i) subqueries += "SELECT * FROM (";
  subqueries += "SELECT 1" + std::string(20000, ')');
  on_small_stack([&] {
    for (const std::string* sql : {&parens, &subqueries}) {
      auto r = quilm_sql::parse_one(*sql, quilm_sql::dialects::DialectType::Generic);
      ASSERT_FALSE(r.ok());
      std::string m(r.error().message());
      EXPECT_TRUE(m.find(quilm_sql::guard::kNestingDepthExceeded) != std::string::npos ||
                  m.find(quilm_sql::guard::kAstDepthExceeded) != std::string::npos)
          << m;
    }
  });
}

}  // namespace
}  // namespace sql_parser_test
