// The guard: limits on input size, token count, parenthesis and call nesting (and, with the
// tree's child walk, tree size and depth), and the token statistics the tokenizer records for
// it while it pushes tokens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "quilm_sql/error.h"
#include "quilm_sql/tokens/span.h"
#include "quilm_sql/tokens/token.h"
#include "quilm_sql/tokens/token_type.h"

namespace quilm_sql::guard {

using tokens::Span;
using tokens::TokenType;

// A '(' right after a token of one of these kinds opens a call.
inline constexpr TokenType kCallNameKinds[] = {
    TokenType::Identifier,       TokenType::QuotedIdentifier, TokenType::Var,
    TokenType::CurrentDate,      TokenType::CurrentDateTime,  TokenType::CurrentTime,
    TokenType::CurrentTimestamp, TokenType::CurrentUser,      TokenType::Index,
    TokenType::Insert,           TokenType::Left,             TokenType::Replace,
    TokenType::Right,            TokenType::Row,              TokenType::If,
};

// One bit a kind: a test of a few instructions where the switch over the kinds was a chain of
// comparisons.
inline constexpr auto kCallNameKindBits = [] {
  std::array<std::uint64_t, (tokens::kTokenTypeCount + 63) / 64> bits{};
  for (TokenType t : kCallNameKinds)
    bits[tokens::token_number(t) / 64] |= std::uint64_t{1} << (tokens::token_number(t) % 64);
  return bits;
}();

constexpr bool is_call_name_kind(TokenType t) {
  return (kCallNameKindBits[tokens::token_number(t) / 64] >> (tokens::token_number(t) % 64)) & 1;
}

// Whether each open '(' opened a call, innermost last: one bit a level, the first 64 levels in
// a word of their own and any deeper ones in a list. Nearly every query nests only a few levels,
// and a list of its own cost each parse a heap block.
class CallStack {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  bool back() const {
    const std::size_t top = size_ - 1;
    return top < kInline ? ((bits_ >> top) & 1) != 0 : deep_.back() != 0;
  }
  void push_back(bool call) {
    if (size_ < kInline) [[likely]]
      bits_ |= std::uint64_t{call} << size_;
    else
      push_deep(call);
    ++size_;
  }
  void pop_back() {
    const std::size_t top = --size_;
    if (top < kInline)
      bits_ &= ~(std::uint64_t{1} << top);  // a cleared bit keeps equal stacks equal
    else
      deep_.pop_back();
  }

  friend bool operator==(const CallStack&, const CallStack&) = default;

 private:
  static constexpr std::size_t kInline = 64;
  // Out of line: the list's growth would take the registers of the loops that push.
  [[gnu::noinline]] void push_deep(bool call) { deep_.push_back(call); }

  std::uint64_t bits_ = 0;  // bit i: level i + 1
  std::size_t size_ = 0;
  std::vector<std::uint8_t> deep_;  // levels past the first kInline
};

// Token statistics recorded while tokens are pushed, so the token check needs no second pass.
// A span is kept only the first time a depth is reached: the lists grow with the deepest
// nesting, not with the number of parentheses.
struct TokenScan {
  std::vector<Span> paren_spans;     // [i]: first '(' that reached depth i + 1
  std::vector<Span> function_spans;  // [i]: first call '(' that reached call depth i + 1
  CallStack paren_is_function;       // whether each open '(' opened a call
  std::size_t token_count = 0;
  std::size_t paren_depth = 0;
  std::size_t function_depth = 0;
  std::optional<TokenType> previous_kind;

  // Runs once per token: all but parentheses take the short way.
  [[gnu::always_inline]] void observe(TokenType kind, const Span& span) {
    ++token_count;
    if (tokens::is_layout_kind(kind)) return;
    if (kind == TokenType::RParen || kind == TokenType::LParen)
      observe_paren(kind, span);
    else
      previous_kind = kind;
  }

  // The same statistics from a producer that reports only its parentheses, each with the kind
  // of the last token before it that is not layout (the tokenizer reads it off its list), and
  // then its token count and that kind for the whole list: words, the bulk of the tokens, then
  // cost nothing here.
  [[gnu::always_inline]] void observe_paren_after(TokenType kind, const Span& span,
                                                  std::optional<TokenType> before) {
    previous_kind = before;
    observe_paren(kind, span);
  }
  // The two halves of observe_paren_after for a producer that tells them apart: a ')' needs
  // neither the kind before it nor its span.
  [[gnu::always_inline]] void observe_open_paren_after(std::optional<TokenType> before,
                                                       const Span& span) {
    previous_kind = before;
    open_paren(span);
  }
  [[gnu::always_inline]] void observe_close_paren() { close_paren(); }
  void finish(std::size_t count, std::optional<TokenType> last) {
    token_count = count;
    previous_kind = last;
  }

  friend bool operator==(const TokenScan&, const TokenScan&) = default;

 private:
  // Inline in the producers' loops; only a depth reached for the first time leaves them.
  [[gnu::always_inline]] void observe_paren(TokenType kind, const Span& span) {
    if (kind == TokenType::RParen)
      close_paren();
    else if (kind == TokenType::LParen)
      open_paren(span);
    else
      previous_kind = kind;
  }
  [[gnu::always_inline]] void close_paren() {
    if (paren_depth > 0) --paren_depth;
    if (!paren_is_function.empty()) {
      bool was_call = paren_is_function.back();
      paren_is_function.pop_back();
      if (was_call && function_depth > 0) --function_depth;
    }
    previous_kind = TokenType::RParen;
  }
  [[gnu::always_inline]] void open_paren(const Span& span) {
    ++paren_depth;
    if (paren_spans.size() < paren_depth) [[unlikely]]
      new_depth(paren_spans, span);
    bool call = previous_kind && is_call_name_kind(*previous_kind);
    paren_is_function.push_back(call);
    if (call) {
      ++function_depth;
      if (function_spans.size() < function_depth) [[unlikely]]
        new_depth(function_spans, span);
    }
    previous_kind = TokenType::LParen;
  }
  // The first list block holds the depths of nearly every query at once. The span comes by
  // value, in registers: a reference would give the callers a stack frame for it.
  [[gnu::noinline]] static void new_depth(std::vector<Span>& spans, Span span) {
    if (spans.capacity() == 0) spans.reserve(8);
    spans.push_back(span);
  }
};

// The six limits a parser carries; absent means unlimited.
struct ParseLimits {
  std::optional<std::size_t> max_input_bytes;
  std::optional<std::size_t> max_tokens;
  std::optional<std::size_t> max_ast_nodes;
  std::optional<std::size_t> max_ast_depth;
  std::optional<std::size_t> max_nesting_depth;
  std::optional<std::size_t> max_function_nesting_depth;

  friend bool operator==(const ParseLimits&, const ParseLimits&) = default;
};

inline constexpr std::size_t kMaxInputBytes = 16'777'216;
inline constexpr std::size_t kMaxTokens = 1'000'000;
inline constexpr std::size_t kMaxAstNodes = 1'000'000;
inline constexpr std::size_t kMaxAstDepth = 512;
inline constexpr std::size_t kClickHouseMaxAstDepth = 4'096;
inline constexpr std::size_t kMaxNestingDepth = 512;
inline constexpr std::size_t kMaxFunctionNestingDepth = 64;
inline constexpr std::size_t kClickHouseMaxFunctionNestingDepth = 512;

// The limits the parse entry applies: all six present, ClickHouse allowing deeper trees and
// calls.
ParseLimits default_parse_limits(dialects::DialectType dialect);

// Codes that name the limit in a guard error's message.
inline constexpr std::string_view kInputTooLarge = "E_GUARD_INPUT_TOO_LARGE";
inline constexpr std::string_view kTokenBudgetExceeded = "E_GUARD_TOKEN_BUDGET_EXCEEDED";
inline constexpr std::string_view kAstBudgetExceeded = "E_GUARD_AST_BUDGET_EXCEEDED";
inline constexpr std::string_view kAstDepthExceeded = "E_GUARD_AST_DEPTH_EXCEEDED";
inline constexpr std::string_view kNestingDepthExceeded = "E_GUARD_NESTING_DEPTH_EXCEEDED";
inline constexpr std::string_view kFunctionNestingDepthExceeded =
    "E_GUARD_FUNCTION_NESTING_DEPTH_EXCEEDED";

// Error::Parse "{code}: value {value} exceeds configured limit {limit}" at `at` (all 0 for
// limits that belong to no token).
Error limit_error(std::string_view code, std::size_t value, std::size_t limit,
                  const Span& at = Span{});

// The input-size check of the parse entry: fails for more than max_input_bytes bytes.
base::Result<void, Error> check_input_size(std::string_view sql, const ParseLimits& limits);

// The token check from statistics recorded by the tokenizer. Of two nesting failures the one
// whose '(' comes first is reported, the plain one when both fall on the same parenthesis.
base::Result<void, Error> token_limit_error(const std::vector<tokens::ParserToken>& tokens,
                                            const TokenScan& scan, const ParseLimits& limits);

// The same check by one pass over the tokens, for a parser that holds no TokenScan.
base::Result<void, Error> enforce_token_limits(const std::vector<tokens::ParserToken>& tokens,
                                               const ParseLimits& limits);

}  // namespace quilm_sql::guard
