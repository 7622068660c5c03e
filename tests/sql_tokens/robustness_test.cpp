// Whole-input checks: real compiled SQL tokenizes in its dialect, and arbitrary text never
// breaks the scanner's invariants on either driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "quilm_sql/tokens/unicode.h"
#include "tests/sql_tokens/token_helpers.h"

namespace sql_tokens_test {
namespace {

namespace fs = std::filesystem;
using D = DialectType;

// Tokenizes whole inputs: first the .sql files of a corpus, then random strings glued together
// from kPieces. The corpus test takes the dialect from the name of a file's directory and skips
// itself if the corpus is not there. The random test feeds the same string to the owned and the
// parser driver and requires the same outcome, error or tokens from both. check_spans looks at the
// owned list alone, and the later span comparison extends its result to the parser's list.
TEST(Corpus, EveryFileTokenizesInItsDialect) {
  fs::path root = fs::path(TOVEK_CORPUS_DIR) / "sql";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) GTEST_SKIP() << "SQL corpus not found at " << root;
  std::size_t files = 0;
  // With the error_code overload, a root that can't be opened gives an empty loop instead of an
  // exception, and the file count at the end then fails the test.
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (!e.is_regular_file() || e.path().extension() != ".sql") continue;
    auto d = quilm_sql::dialects::dialect_from_name(e.path().parent_path().filename().string());
    if (!d) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    auto r = Dialect::get(*d).prepare_parse(ss.str());
    // The streamed error is evaluated when the expectation fails, so it is not read from a
    // successful result.
    EXPECT_TRUE(r.ok()) << e.path() << ": " << r.error().to_string();
    if (r) {
      EXPECT_FALSE(r->tokens.empty()) << e.path();
      EXPECT_EQ(r->scan.token_count, r->tokens.size());
    }
    ++files;
  }
  EXPECT_GT(files, 100u);
}

// Characters that open, close or continue the forms the scanner knows.
constexpr std::string_view kPieces[] = {
    "'", "\"", "`", "[", "]", "\\", "$", "$$", "#", "@", "/", "*", "-", "+", "/*", "*/", "/*+",
    "--", "//", "\n", " ", "\r", "\t", ".", "0", "1", "x", "e", "r", "b", "n", "u&", "L", "_",
    "a", "SELECT", "FORMAT", "INSERT", "(", ")", ":", "=", "<", ">", "!", "~", "|", "&", "?",
    "é", "‘", "’", "“", "”", "−", "⁄", "€", "\u3000", ";",
};

// All positions of one token list, against the number of positions of the input.
void check_spans(const std::vector<quilm_sql::tokens::Token>& tokens, std::size_t size) {
  // Starts may repeat but must not go backwards.
  std::size_t previous_start = 0;
  for (const auto& t : tokens) {
    EXPECT_LE(t.span.start, t.span.end);
    EXPECT_LE(t.span.end, size);
    EXPECT_GE(t.span.start, previous_start);
    EXPECT_GE(t.span.line, 1u);
    EXPECT_GE(t.span.column, 1u);
    previous_start = t.span.start;
  }
}

TEST(Robustness, RandomTextKeepsInvariantsInEveryDialect) {
  // A fixed seed repeats the same texts on each run with the same standard library.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  // Length zero is included, so empty input is tried too.
  std::uniform_int_distribution<int> length(0, 24);
  for (std::size_t di = 0; di < quilm_sql::dialects::kDialectCount; ++di) {
    auto d = static_cast<D>(di);
    const auto& tokenizer = Dialect::get(d).tokenizer();
    for (int round = 0; round < 300; ++round) {
      std::string sql;
      for (int k = length(rng); k > 0; --k) sql += kPieces[piece(rng)];
      SCOPED_TRACE(std::string(quilm_sql::dialects::dialect_name(d)) + ": " + sql);
      auto owned = tokenizer.tokenize(sql);
      auto parser = tokenizer.tokenize_for_parser(std::make_shared<const std::string>(sql));
      // This must be an assertion: the code below checks one result and then reads both.
      ASSERT_EQ(owned.ok(), parser.ok());
      if (!owned.ok()) {
        EXPECT_EQ(owned.error(), parser.error());
        continue;
      }
      // Spans count characters, not bytes: a lone "é" is two bytes but one position.
      std::size_t positions = quilm_sql::tokens::unicode::decode_utf8(sql).size();
      check_spans(*owned, positions);
      // Stops here on different sizes, as the loop indexes both lists with one counter.
      ASSERT_EQ(owned->size(), parser->tokens.size());
      EXPECT_EQ(parser->scan.token_count, parser->tokens.size());
      for (std::size_t i = 0; i < owned->size(); ++i) {
        const auto& a = (*owned)[i];
        const auto& b = parser->tokens[i];
        EXPECT_EQ(a.token_type, b.token_type);
        EXPECT_EQ(a.text, b.text());
        EXPECT_EQ(a.span, b.span);
        EXPECT_EQ(a.comments, b.comments);
        EXPECT_EQ(a.trailing_comments, b.trailing_comments);
      }
    }
  }
}

}  // namespace
}  // namespace sql_tokens_test
