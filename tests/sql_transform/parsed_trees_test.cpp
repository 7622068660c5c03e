// The walker over trees the parser builds: the identity rewrite gives back every parsed corpus
// file unchanged, and the deepest trees the guard lets through are walked on a small stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"
#include "tests/sql_transform/harness.h"
#include "tests/support/small_stack.h"

namespace {

using namespace transform_harness;
namespace fs = std::filesystem;
namespace d = quilm_sql::dialects;

const auto identity = [](Expression e) -> TransformResult { return e; };

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TransformParsed, IdentityGivesBackEveryParsedCorpusFile) {
  const fs::path root = fs::path(TOVEK_CORPUS_DIR) / "sql";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) GTEST_SKIP() << "SQL corpus not found at " << root;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (e.is_regular_file() && e.path().extension() == ".sql") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::size_t parsed = 0, statements = 0, calls = 0;
  for (const fs::path& file : files) {
    auto dialect = d::dialect_from_name(file.parent_path().filename().string());
    if (!dialect) continue;
    auto trees = d::Dialect::get(*dialect).parse(read_file(file));
    if (!trees.ok()) continue;
    ++parsed;
    for (const Expression& tree : *trees) {
      ++statements;
      auto counting = [&calls](Expression e) -> TransformResult {
        ++calls;
        return e;
      };
      auto walked = tf::transform_recursive_inner(Expression(tree), counting);
      ASSERT_TRUE(walked.ok()) << file << ": " << walked.error().to_string();
      EXPECT_TRUE(walked.value() == tree) << file;
    }
  }
  std::printf("identity walk: %zu of %zu files parsed, %zu statements, %zu rewrite calls\n", parsed,
              files.size(), statements, calls);
  // Most of the corpus parses; a drop here means the parser regressed, not the walker.
  EXPECT_GT(parsed, files.size() / 2);
}

// On 256 KiB of an optimised build's stack.
void on_scaled_small_stack(std::function<void()> body) {
  on_stack(stack_support::scaled_stack(256 * 1024), std::move(body));
}

// The parse of `sql` on the stack an optimised build's main thread has: a sanitized build's
// frames for the deepest nesting the guard admits take more than its main thread holds.
auto parse_on_main_sized_stack(d::DialectType dialect, const std::string& sql) {
  std::optional<decltype(d::Dialect::get(dialect).parse(sql))> trees;
  on_stack(stack_support::scaled_stack(8 << 20),
           [&] { trees.emplace(d::Dialect::get(dialect).parse(sql)); });
  return std::move(*trees);
}

std::string repeat(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

struct DeepForm {
  const char* name;
  std::function<std::string(std::size_t)> sql;
};

const DeepForm kDeepForms[] = {
    {"+ chain", [](std::size_t n) { return "SELECT 1" + repeat(" + x", n); }},
    {"parentheses", [](std::size_t n) { return "SELECT " + repeat("(", n) + "1" + repeat(")", n); }},
    {"function calls", [](std::size_t n) { return "SELECT " + repeat("upper(", n) + "x" + repeat(")", n); }},
    {"subqueries",
     [](std::size_t n) { return repeat("SELECT * FROM (", n) + "SELECT 1" + repeat(") AS s", n); }},
    {"CASE", [](std::size_t n) { return "SELECT " + repeat("CASE WHEN a THEN ", n) + "1" + repeat(" END", n); }},
    {"NOT", [](std::size_t n) { return "SELECT " + repeat("NOT ", n) + "a"; }},
    {"CAST", [](std::size_t n) { return "SELECT " + repeat("CAST(", n) + "x" + repeat(" AS INT)", n); }},
};

// The largest n below `cap` for which the form parses (parsing is refused from some n on).
std::size_t deepest_parsing(const DeepForm& form, d::DialectType dialect, std::size_t cap) {
  auto parses = [&](std::size_t n) { return parse_on_main_sized_stack(dialect, form.sql(n)).ok(); };
  if (!parses(1)) return 0;
  std::size_t lo = 1, hi = cap;  // parses(lo), and hi is either refused or the cap
  if (parses(hi)) return hi;
  while (hi - lo > 1) {
    std::size_t mid = lo + (hi - lo) / 2;
    (parses(mid) ? lo : hi) = mid;
  }
  return lo;
}

TEST(TransformParsed, DeepestTreesTheGuardAdmitsWalkOnASmallStack) {
  for (d::DialectType dialect : {d::DialectType::Generic, d::DialectType::ClickHouse}) {
    for (const DeepForm& form : kDeepForms) {
      SCOPED_TRACE(std::string(d::dialect_name(dialect)) + ", " + form.name);
      const std::size_t n = deepest_parsing(form, dialect, 20'000);
      ASSERT_GT(n, 1u) << "the form does not parse";
      ASSERT_LT(n, 20'000u) << "the guard did not refuse the form";
      auto trees = parse_on_main_sized_stack(dialect, form.sql(n));
      ASSERT_TRUE(trees.ok());
      std::vector<Expression> expected = *trees;
      std::vector<Expression> walked;
      std::string failure;
      on_scaled_small_stack([&] {
        for (Expression& tree : *trees) {
          auto r = tf::transform_recursive_inner(std::move(tree), identity);
          if (!r.ok()) {
            failure = r.error().to_string();
            return;
          }
          walked.push_back(std::move(r).value());
        }
        // Compared and released on the small stack as well.
        if (!(walked == expected)) failure = "the walked tree differs";
        walked.clear();
        trees->clear();
      });
      EXPECT_EQ(failure, "");
    }
  }
}

// An OR chain is rebuilt balanced and never reaches the depth limit: its longest form the other
// limits admit is walked instead.
TEST(TransformParsed, HundredThousandTermOrChainOnASmallStack) {
  auto trees = d::Dialect::get(d::DialectType::Generic).parse("SELECT a" + repeat(" OR a", 99'999) + " FROM t");
  ASSERT_TRUE(trees.ok()) << trees.error().to_string();
  ASSERT_EQ(trees->size(), 1u);
  const Expression expected = trees->front();
  std::string failure;
  on_scaled_small_stack([&] {
    std::size_t calls = 0;
    auto counting = [&calls](Expression e) -> TransformResult {
      ++calls;
      return e;
    };
    auto r = tf::transform_recursive_inner(std::move(trees->front()), counting);
    if (!r.ok()) failure = r.error().to_string();
    else if (!(r.value() == expected)) failure = "the walked tree differs";
    // 100,000 columns, 99,999 ORs, and the select, its FROM and table around them.
    else if (calls < 199'999) failure = "only " + std::to_string(calls) + " rewrite calls";
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
