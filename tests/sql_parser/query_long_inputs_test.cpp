// Long queries (many CTEs, joins, select items, set-operation branches) are read by loops, not
// one recursion per item: they parse on a small thread stack, and a chain deeper than the
// guard allows ends with the guard's tree-depth error instead of a crash.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"

namespace sql_parser_test {
namespace {

namespace qe = quilm_sql::expressions;

// Runs `fn` on a thread with a 256 KiB stack.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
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

TEST(LongQueries, SetOperationChainsStopAtTheTreeDepthLimit) {
  std::string shallow = "SELECT 0";
  for (int i = 1; i < 200; ++i) shallow += " UNION ALL SELECT " + std::to_string(i);
  std::string deep = "SELECT 0";
  for (int i = 1; i < 10000; ++i) deep += " UNION ALL SELECT " + std::to_string(i);
  on_small_stack([&] {
    auto ok = quilm_sql::parse_one(shallow, quilm_sql::dialects::DialectType::Generic);
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    EXPECT_TRUE(ok->is(qe::Kind::Union));
    auto r = quilm_sql::parse_one(deep, quilm_sql::dialects::DialectType::Generic);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(std::string(r.error().message()).find(quilm_sql::guard::kAstDepthExceeded),
              std::string::npos)
        << r.error().message();
  });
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
