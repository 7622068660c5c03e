/*
 * Turns configured limits into parse errors, treating an absent limit as unlimited. Input size is
 * judged on the raw text, while token count and nesting are judged either from a filled TokenScan
 * or by a fresh pass over the tokens. Both token checks test the count first, then nesting, and
 * return the first failure with the span of the token that crossed the limit.
 */
#include "quilm_sql/guard.h"

#include <fmt/format.h>

namespace quilm_sql::guard {

namespace {

constexpr std::string_view kLimitText = "{}: value {} exceeds configured limit {}";

Span token_span_at(const std::vector<tokens::ParserToken>& tokens, std::size_t index) {
  if (index < tokens.size()) return tokens[index].span;
  if (!tokens.empty()) return tokens.back().span;
  return Span{};
}

}  // namespace

// With these values ClickHouse calls may nest as deep as plain parentheses, 512. A call's '(' also
// counts as a parenthesis, so there the plain limit is the one reported.
ParseLimits default_parse_limits(dialects::DialectType dialect) {
  bool clickhouse = dialect == dialects::DialectType::ClickHouse;
  ParseLimits l;
  l.max_input_bytes = kMaxInputBytes;
  l.max_tokens = kMaxTokens;
  l.max_ast_nodes = kMaxAstNodes;
  l.max_ast_depth = clickhouse ? kClickHouseMaxAstDepth : kMaxAstDepth;
  l.max_nesting_depth = kMaxNestingDepth;
  l.max_function_nesting_depth =
      clickhouse ? kClickHouseMaxFunctionNestingDepth : kMaxFunctionNestingDepth;
  return l;
}

Error limit_error(std::string_view code, std::size_t value, std::size_t limit, const Span& at) {
  return Error::parse(fmt::format(fmt::runtime(kLimitText), code, value, limit), at.line,
                      at.column, at.start, at.end);
}

base::Result<void, Error> check_input_size(std::string_view sql, const ParseLimits& limits) {
  // The limit is inclusive, and a present limit of 0 still applies: it rejects any non-empty
  // input.
  if (limits.max_input_bytes && sql.size() > *limits.max_input_bytes)
    return base::err(limit_error(kInputTooLarge, sql.size(), *limits.max_input_bytes));
  return {};
}

base::Result<void, Error> token_limit_error(const std::vector<tokens::ParserToken>& tokens,
                                            const TokenScan& scan, const ParseLimits& limits) {
  if (limits.max_tokens && scan.token_count > *limits.max_tokens)
    return base::err(limit_error(kTokenBudgetExceeded, scan.token_count, *limits.max_tokens,
                                 token_span_at(tokens, *limits.max_tokens)));
  const auto& f_limit = limits.max_function_nesting_depth;
  // Call only once function_spans is known to hold more than *f_limit entries, since it
  // dereferences the limit and indexes by it.
  auto function_error = [&] {
    std::size_t f = *f_limit;
    return limit_error(kFunctionNestingDepthExceeded, f + 1, f, scan.function_spans[f]);
  };
  if (limits.max_nesting_depth && scan.paren_spans.size() > *limits.max_nesting_depth) {
    // Entry n is the first '(' to reach depth n + 1. With a limit of 2 and parentheses five deep,
    // the error reports 3 at the third '(', not 5.
    std::size_t n = *limits.max_nesting_depth;
    // Strict comparison leaves a tie to the plain error.
    if (f_limit && scan.function_spans.size() > *f_limit &&
        scan.function_spans[*f_limit].start < scan.paren_spans[n].start)
      return base::err(function_error());
    return base::err(limit_error(kNestingDepthExceeded, n + 1, n, scan.paren_spans[n]));
  }
  if (f_limit && scan.function_spans.size() > *f_limit) return base::err(function_error());
  return {};
}

base::Result<void, Error> enforce_token_limits(const std::vector<tokens::ParserToken>& tokens,
                                               const ParseLimits& limits) {
  if (limits.max_tokens && tokens.size() > *limits.max_tokens)
    return base::err(limit_error(kTokenBudgetExceeded, tokens.size(), *limits.max_tokens,
                                 tokens[*limits.max_tokens].span));
  if (!limits.max_nesting_depth && !limits.max_function_nesting_depth) return {};
  // The same bookkeeping as TokenScan::observe, failing at the first '(' past a limit.
  TokenScan scan;
  for (const auto& t : tokens) {
    if (t.token_type == TokenType::LParen) {
      // Read before observe, which overwrites previous_kind with LParen.
      bool call = scan.previous_kind && is_call_name_kind(*scan.previous_kind);
      std::size_t depth = scan.paren_depth + 1;
      if (limits.max_nesting_depth && depth > *limits.max_nesting_depth)
        return base::err(
            limit_error(kNestingDepthExceeded, depth, *limits.max_nesting_depth, t.span));
      if (call && limits.max_function_nesting_depth &&
          scan.function_depth + 1 > *limits.max_function_nesting_depth)
        return base::err(limit_error(kFunctionNestingDepthExceeded, scan.function_depth + 1,
                                     *limits.max_function_nesting_depth, t.span));
    }
    // Runs after the checks, so the depths above exclude the current '(' and need the + 1.
    scan.observe(t.token_type, t.span);
  }
  return {};
}

}  // namespace quilm_sql::guard
