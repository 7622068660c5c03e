// Deep inputs on a small thread stack: long runs of prefix operators, nested CASE, LAMBDA and
// types and long interval sums end with the guard's tree-depth error, never a crash. Nested
// types matter most: every tree operation recurses into a DataType, so the parser's cap on type
// nesting is what keeps the rest of the engine safe.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>

#include "quilm_sql/dialects/dialect.h"
#include "tests/support/small_stack.h"

namespace sql_parser_test {
namespace {

using quilm_sql::dialects::DialectType;

// 256 KiB of an optimised build's frames.
constexpr std::size_t kSmallStack = stack_support::scaled_stack(256 * 1024);
constexpr int kRepeat = 100000;

std::string repeat(std::string_view piece, int n) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The parse's error message (or "parsed"), computed on a thread with `stack` bytes of stack.
std::string parse_on_small_stack(const std::string& sql, DialectType dialect,
                                 std::size_t stack = kSmallStack) {
  struct Job {
    const std::string* sql;
    DialectType dialect;
    std::string result;
  } job{&sql, dialect, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    auto r = quilm_sql::parse_one(*j->sql, j->dialect);
    j->result = r ? std::string("parsed") : std::string(r.error().message());
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.result;
}

struct DeepCase {
  const char* name;
  std::string sql;
};

TEST(DeepInputs, EndWithTheTreeDepthErrorOnASmallStack) {
  const DeepCase cases[] = {
      {"minus signs", repeat("- ", kRepeat) + "1"},
      {"NOTs", repeat("NOT ", kRepeat) + "a"},
      {"LAMBDA bodies", repeat("LAMBDA x : ", kRepeat) + "1"},
      {"nested CASE", repeat("CASE WHEN a THEN ", kRepeat) + "1" + repeat(" END", kRepeat)},
      {"interval sums", "INTERVAL '1' DAY" + repeat(" '2' HOUR", kRepeat)},
      {"ARRAY<ARRAY<...>> types",
       "CAST(x AS " + repeat("ARRAY<", kRepeat) + "INT" + repeat(">", kRepeat) + ")"},
      {"types after ::", "x::" + repeat("ARRAY<", kRepeat) + "INT" + repeat(">", kRepeat)},
      {"bracket arrays", repeat("[", kRepeat) + "1" + repeat("]", kRepeat)},
  };
  // Where the stack test falls within a recursion step depends on the stack's size; a step
  // larger than the room kept below it crashes at some of these sizes only.
  for (std::size_t extra = 0; extra < 32 * 1024; extra += 4 * 1024) {
    for (const DeepCase& c : cases) {
      const std::string message =
          parse_on_small_stack(c.sql, DialectType::Generic, kSmallStack + extra);
      EXPECT_NE(message.find("E_GUARD_AST_DEPTH_EXCEEDED"), std::string::npos)
          << c.name << ", stack + " << extra << ": " << message;
    }
  }
}

// Queries nest through statements: derived tables, CTE bodies and IN subqueries. The token
// guard admits up to 512 open parentheses, far more than a small stack holds of these levels in
// an optimised build (a sanitized build's scaled stack may hold them all): the parse ends with
// the depth error or succeeds, and never overflows the stack.
TEST(DeepInputs, NestedQueriesEndWithTheTreeDepthErrorOnASmallStack) {
  constexpr int kLevels = 500;
  const DeepCase cases[] = {
      {"derived tables", repeat("SELECT * FROM (", kLevels) + "SELECT 1" + repeat(") AS t", kLevels)},
      {"CTE bodies", repeat("WITH c AS (", kLevels) + "SELECT 1" + repeat(") SELECT * FROM c", kLevels)},
      {"IN subqueries", repeat("SELECT a FROM t WHERE a IN (", kLevels) + "SELECT 1" + repeat(")", kLevels)},
      {"set operation operands", repeat("(SELECT 1 UNION ALL ", kLevels) + "SELECT 2" + repeat(")", kLevels)},
  };
  for (const DeepCase& c : cases) {
    const std::string message = parse_on_small_stack(c.sql, DialectType::Generic);
    EXPECT_TRUE(message.find("E_GUARD_AST_DEPTH_EXCEEDED") != std::string::npos ||
                (base::kAddressSanitized && message == "parsed"))
        << c.name << ": " << message;
  }
}

// On a 256 KiB stack the room left, not the configured depth, ends a nested CASE first (about
// ninety levels); seventy-five levels, far beyond real SQL, parse.
TEST(DeepInputs, NestingBelowTheLimitStillParses) {
  const std::string sql = repeat("CASE WHEN a THEN ", 75) + "1" + repeat(" END", 75);
  EXPECT_EQ(parse_on_small_stack(sql, DialectType::Generic), "parsed");
  const std::string type = "CAST(x AS " + repeat("ARRAY<", 100) + "INT" + repeat(">", 100) + ")";
  EXPECT_EQ(parse_on_small_stack(type, DialectType::Generic), "parsed");
}

}  // namespace
}  // namespace sql_parser_test
