// The guard's token statistics and its limits on input size, token count and nesting.
#include <gtest/gtest.h>

#include <thread>

#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/guard.h"
#include "quilm_sql/parser/parser.h"

namespace sql_tokens_test {
namespace {

using quilm_sql::dialects::Dialect;
using quilm_sql::dialects::DialectType;
using quilm_sql::dialects::ParseInput;
using quilm_sql::guard::ParseLimits;
using quilm_sql::guard::TokenScan;
using quilm_sql::tokens::Span;
using D = DialectType;

// Tokenizes without parsing, which lets the tests below pass unbalanced or meaningless SQL. The
// check is an EXPECT because gtest's ASSERT macros need a function that returns void.
ParseInput prepare(std::string_view sql, D d = D::Generic) {
  auto r = Dialect::get(d).prepare_parse(sql);
  EXPECT_TRUE(r.ok()) << r.error().to_string();
  return std::move(r).value();
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Both token checks, which must agree.
std::string check(const ParseInput& in) {
  // The first check uses the scan recorded while the input was prepared; the second gets no scan
  // and has to work from the tokens. Both results convert to true when the limits hold.
  auto recorded = quilm_sql::guard::token_limit_error(in.tokens, in.scan, in.limits);
  auto walked = quilm_sql::guard::enforce_token_limits(in.tokens, in.limits);
  std::string a = recorded ? "ok" : recorded.error().to_string();
  std::string b = walked ? "ok" : walked.error().to_string();
  EXPECT_EQ(a, b);
  return a;
}

TEST(TokenScan, CountsParenthesesAndCalls) {
  struct Case {
    std::string_view sql;
    std::size_t parens, calls;
  };
  // The expected numbers are greatest depths, not totals: "(a)(b)" has two pairs but depth 1. CAST
  // and EXISTS raise only the parenthesis depth, while COALESCE and quoted names count as calls.
  const Case cases[] = {
      {"f(g(x))", 2, 2},         {"(f(x))", 2, 1},          {"CAST(x AS INT)", 1, 0},
      {"EXISTS(SELECT 1)", 1, 0}, {"COALESCE(a, b)", 1, 1},  {"(a)(b)", 1, 0},
      {")(", 1, 0},              {"IF(x) LEFT(y) ROW(z)", 1, 1}, {"\"q\"(1) `b`(2)", 1, 1},
      {"(((x)))((y))", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto in = prepare(c.sql);
    EXPECT_EQ(in.scan.paren_spans.size(), c.parens);
    EXPECT_EQ(in.scan.function_spans.size(), c.calls);
    EXPECT_EQ(in.scan.token_count, in.tokens.size());
  }
}

// A close with nothing open must not take the depths below zero or pop an empty stack, yet it is
// still recorded as the previous kind.
TEST(TokenScan, UnmatchedCloseLeavesDepthsAtZero) {
  TokenScan s;
  s.observe(quilm_sql::tokens::TokenType::RParen, Span{});
  EXPECT_EQ(s.paren_depth, 0u);
  EXPECT_EQ(s.function_depth, 0u);
  EXPECT_TRUE(s.paren_is_function.empty());
  EXPECT_EQ(s.previous_kind, quilm_sql::tokens::TokenType::RParen);
}

// The first 64 levels live in a word and deeper ones in a list: across that edge the stack
// must read back what was pushed, and stacks of the same levels must compare equal however they
// got there.
TEST(TokenScan, CallStackKeepsEveryLevelAcrossItsInlineWord) {
  quilm_sql::guard::CallStack stack;
  std::vector<bool> model;
  // Levels count from 0, so 63 is the last one in the word and 64 the first in the list. Both are
  // true, with false at 62 and 65, so a level lost or shifted at the edge shows up.
  auto pattern = [](std::size_t i) { return i % 3 == 0 || i == 63 || i == 64; };
  for (std::size_t i = 0; i < 70; ++i) {
    stack.push_back(pattern(i));
    model.push_back(pattern(i));
    ASSERT_EQ(stack.size(), model.size());
    ASSERT_EQ(stack.back(), model.back()) << i;
  }
  // Pops all 70 levels, comparing the top before each pop, so the way back from the list into the
  // word is checked as well.
  while (!model.empty()) {
    ASSERT_EQ(stack.back(), model.back()) << model.size();
    stack.pop_back();
    model.pop_back();
    ASSERT_EQ(stack.size(), model.size());
  }
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(stack, quilm_sql::guard::CallStack{});
  // The popped true must leave no trace: after false is pushed at the same level, the stack has to
  // equal one that never held true.
  stack.push_back(true);
  stack.pop_back();
  stack.push_back(false);
  quilm_sql::guard::CallStack fresh;
  fresh.push_back(false);
  EXPECT_EQ(stack, fresh);
}

TEST(TokenScan, LayoutKindsAreCountedButKeepThePreviousKind) {
  TokenScan s;
  s.observe(quilm_sql::tokens::TokenType::Var, Span{});
  // The space is counted but does not replace Var as the previous kind, so the parenthesis after
  // it still opens a call.
  s.observe(quilm_sql::tokens::TokenType::Space, Span{});
  s.observe(quilm_sql::tokens::TokenType::LParen, Span{1, 2, 1, 3});
  EXPECT_EQ(s.token_count, 3u);
  EXPECT_EQ(s.function_spans.size(), 1u);
}

TEST(TokenScan, FirstParenthesisToReachEachDepthIsKept) {
  // The parenthesis at offset 0 reaches depth 1 first, so the one at offset 4 is not recorded; the
  // one at offset 5 is the first at depth 2.
  auto in = prepare("(a) ((b))");
  ASSERT_EQ(in.scan.paren_spans.size(), 2u);
  EXPECT_EQ(in.scan.paren_spans[0].start, 0u);
  EXPECT_EQ(in.scan.paren_spans[1].start, 5u);
}

TEST(GuardLimits, DefaultsFollowTheDialect) {
  auto g = quilm_sql::guard::default_parse_limits(D::Generic);
  EXPECT_EQ(g.max_input_bytes, 16'777'216u);
  EXPECT_EQ(g.max_tokens, 1'000'000u);
  EXPECT_EQ(g.max_ast_nodes, 1'000'000u);
  EXPECT_EQ(g.max_ast_depth, 512u);
  EXPECT_EQ(g.max_nesting_depth, 512u);
  EXPECT_EQ(g.max_function_nesting_depth, 64u);
  // Of the limits checked here, ClickHouse allows deeper trees and deeper calls, 512 against 64.
  auto c = quilm_sql::guard::default_parse_limits(D::ClickHouse);
  EXPECT_EQ(c.max_ast_depth, 4'096u);
  EXPECT_EQ(c.max_function_nesting_depth, 512u);
}

TEST(GuardLimits, ParenthesisNesting) {
  EXPECT_EQ(check(prepare(repeat("(", 512) + "1" + repeat(")", 512))), "ok");
  auto in = prepare("\n" + repeat("(", 513) + "1");
  EXPECT_EQ(check(in),
            "Parse error at line 2, column 514: E_GUARD_NESTING_DEPTH_EXCEEDED: value 513 "
            "exceeds configured limit 512");
  auto e = quilm_sql::guard::token_limit_error(in.tokens, in.scan, in.limits);
  EXPECT_EQ(e.error().located()->start, 513u);
  EXPECT_EQ(e.error().located()->end, 514u);
}

TEST(GuardLimits, CallNesting) {
  EXPECT_EQ(check(prepare(repeat("f(", 64) + "1" + repeat(")", 64))), "ok");
  // Each "f(" takes two columns, so the 65th parenthesis is in column 130 and the error gives 131,
  // just past it.
  EXPECT_EQ(check(prepare(repeat("f(", 65) + "1")),
            "Parse error at line 1, column 131: E_GUARD_FUNCTION_NESTING_DEPTH_EXCEEDED: value 65 "
            "exceeds configured limit 64");
  EXPECT_EQ(check(prepare(repeat("f(", 512) + "1", D::ClickHouse)), "ok");
  // Both limits are 512 here, so the 513th parenthesis breaks both at once, and the parenthesis
  // limit is the one reported.
  EXPECT_EQ(check(prepare(repeat("f(", 513) + "1", D::ClickHouse)),
            "Parse error at line 1, column 1027: E_GUARD_NESTING_DEPTH_EXCEEDED: value 513 "
            "exceeds configured limit 512");
  // Keyword calls raise only the parenthesis depth.
  EXPECT_EQ(check(prepare(repeat("CAST(", 100) + repeat("EXISTS(", 100))), "ok");
  EXPECT_NE(check(prepare(repeat("COALESCE(", 65)))
                .find("E_GUARD_FUNCTION_NESTING_DEPTH_EXCEEDED: value 65 exceeds configured limit 64"),
            std::string::npos);
}

TEST(GuardLimits, EarlierOfTwoNestingFailuresIsReported) {
  ParseLimits limits;
  limits.max_nesting_depth = 3;
  limits.max_function_nesting_depth = 1;
  // Call depth 2 comes at column 4, before parenthesis depth 4 at column 6, so the call limit is
  // reported, at column 5.
  auto calls_first = prepare("f(g(((x");
  calls_first.limits = limits;
  EXPECT_EQ(check(calls_first),
            "Parse error at line 1, column 5: E_GUARD_FUNCTION_NESTING_DEPTH_EXCEEDED: value 2 "
            "exceeds configured limit 1");
  // Here the fourth parenthesis, at column 4, breaks its limit before the second call opens at
  // column 8.
  auto parens_first = prepare("((((f(g(x");
  parens_first.limits = limits;
  EXPECT_EQ(check(parens_first),
            "Parse error at line 1, column 5: E_GUARD_NESTING_DEPTH_EXCEEDED: value 4 exceeds "
            "configured limit 3");
}

TEST(GuardLimits, TokenBudget) {
  auto ok = prepare(repeat("x ", 1'000'000));
  EXPECT_EQ(check(ok), "ok");
  // The value is the total, 1000002, but the position belongs to the first token over the limit:
  // token 1000001 sits in column 2000001, and the error gives the column after it.
  auto over = prepare(repeat("x ", 1'000'002));
  EXPECT_EQ(check(over),
            "Parse error at line 1, column 2000002: E_GUARD_TOKEN_BUDGET_EXCEEDED: value 1000002 "
            "exceeds configured limit 1000000");
}

TEST(GuardLimits, InputSize) {
  // Spaces fill the input to exactly the limit, which still passes; one more byte fails. The
  // expected error has no position, only the message.
  std::string sql(16'777'216, ' ');
  EXPECT_TRUE(Dialect::get(D::Generic).prepare_parse(sql).ok());
  sql.push_back(' ');
  auto r = Dialect::get(D::Generic).prepare_parse(sql);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), quilm_sql::Error::parse("E_GUARD_INPUT_TOO_LARGE: value 16777217 exceeds "
                                               "configured limit 16777216"));
}

TEST(GuardLimits, AbsentLimitsCheckNothing) {
  // 600 nested calls exceed both default depths, 512 and 64, so "ok" shows that a default-built
  // ParseLimits sets no bound on them.
  auto in = prepare(repeat("f(", 600));
  in.limits = ParseLimits{};
  EXPECT_EQ(check(in), "ok");
}

TEST(ParseEntry, PreparedInputCarriesLimitsDialectAndSource) {
  auto in = prepare("SELECT 1", D::ClickHouse);
  EXPECT_EQ(in.dialect, D::ClickHouse);
  EXPECT_EQ(in.limits, quilm_sql::guard::default_parse_limits(D::ClickHouse));
  EXPECT_EQ(*in.source, "SELECT 1");
  // Two tokens for two words: the list carries no extra end marker.
  EXPECT_EQ(in.tokens.size(), 2u);
  EXPECT_EQ(quilm_sql::dialects::expected_one_statement(0).to_string(),
            "Parse error at line 0, column 0: Expected 1 statement, found 0");
}

// Parses on a thread reuse the text buffer of the parses before them: an input still held,
// here or on another thread, must keep its own text.
TEST(ParseEntry, HeldInputsKeepTheirTextWhileLaterParsesRun) {
  // Takes the input by value and moves it into the parser, so each input is used up by one call. A
  // failed parse, or a result of more or less than one statement, gives "error".
  auto statement_text = [](ParseInput in) {
    auto r = quilm_sql::parser::parse(std::move(in));
    return r.ok() && r->size() == 1 ? quilm_sql::expressions::debug_text(r->front())
                                    : std::string("error");
  };
  const std::string first = statement_text(prepare("SELECT a1 FROM t1"));
  ParseInput held = prepare("SELECT a1 FROM t1");
  ParseInput moved = prepare("SELECT a1 FROM t1");
  std::string on_thread;
  // The input is moved into the closure, and mutable lets the body move it out again for the
  // parse.
  std::thread worker([&, in = std::move(moved)]() mutable {
    // These longer texts run on the worker while it still holds its input, so a shared buffer
    // would overwrite that input's text.
    for (int i = 0; i < 100; ++i) (void)prepare(std::string(200, ' ') + "SELECT zz FROM yy");
    on_thread = statement_text(std::move(in));
  });
  for (int i = 0; i < 100; ++i) {
    // Finding "a1" here would mean that text from an earlier input had leaked into this parse.
    EXPECT_EQ(statement_text(prepare("SELECT b2, c3 FROM t2 WHERE x")).find("a1"),
              std::string::npos);
  }
  // The join must come before on_thread is read, since the worker writes it without a lock.
  worker.join();
  EXPECT_EQ(*held.source, "SELECT a1 FROM t1");
  EXPECT_EQ(held.tokens[1].text(), "a1");
  EXPECT_EQ(statement_text(std::move(held)), first);
  EXPECT_EQ(on_thread, first);
}

// A parse hands its token list back for the thread's next tokenization: the next list must hold
// its own tokens only, after a longer text's and while an earlier input is still held.
TEST(ParseEntry, ReusedTokenListsHoldOnlyTheirOwnTokens) {
  // Copies kinds and spans out, so the snapshot stays valid whatever later happens to the token
  // list.
  auto kinds_and_spans = [](const auto& tokens) {
    std::vector<std::pair<quilm_sql::tokens::TokenType, Span>> out;
    for (const auto& t : tokens) out.emplace_back(t.token_type, t.span);
    return out;
  };
  ParseInput held = prepare("SELECT h FROM held");
  const auto held_before = kinds_and_spans(held.tokens);
  // Builds a list of 6004 tokens, far longer than those below, so any entries left over from it
  // would stand out.
  ASSERT_TRUE(quilm_sql::parser::parse(prepare("SELECT c0" + repeat(", c1", 3000) + " FROM t")).ok());
  for (const char* text : {"SELECT a FROM b", "SELECT 1", "SELECT x, y FROM z WHERE x > 1"}) {
    ParseInput in = prepare(text);
    // Tokenizing the same text directly gives the reference list for the prepared one.
    auto owned = Dialect::get(D::Generic).tokenizer().tokenize(text);
    ASSERT_TRUE(owned.ok());
    EXPECT_EQ(kinds_and_spans(in.tokens), kinds_and_spans(*owned)) << text;
    // Parsing uses up the input, which hands its list back before the next round prepares a new
    // one.
    ASSERT_TRUE(quilm_sql::parser::parse(std::move(in)).ok()) << text;
  }
  EXPECT_EQ(kinds_and_spans(held.tokens), held_before);
  auto r = quilm_sql::parser::parse(std::move(held));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(quilm_sql::expressions::debug_text(r->front()).find("c1"), std::string::npos);
}

TEST(ParseEntry, TokenizerErrorsPassThroughUnchanged) {
  auto r = Dialect::get(D::Generic).prepare_parse("SELECT 'x");
  ASSERT_FALSE(r.ok());
  // The span runs from the opening quote at offset 7 to the end of the text at 9, and column 10
  // lies just past the last character.
  EXPECT_EQ(r.error(), quilm_sql::Error::tokenize("Unterminated string", 1, 10, 7, 9));
}

}  // namespace
}  // namespace sql_tokens_test
