// The source text of each top-level item between a SELECT and its FROM, at any nesting of
// parentheses (so the select lists of CTEs and subqueries count too), for the benchmarks that
// parse select items on their own.
#pragma once

#include <cstddef>
#include <string>

#include "quilm_sql/dialects/dialect.h"

namespace bench_support {

// Calls `each(text)` for every item, in source order.
template <class Each>
void for_each_select_item(quilm_sql::dialects::DialectType dialect, const std::string& sql,
                          Each&& each) {
  using quilm_sql::tokens::TokenType;
  auto prepared = quilm_sql::dialects::Dialect::get(dialect).prepare_parse(sql);
  if (!prepared) return;
  const auto& tokens = prepared->tokens;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].token_type != TokenType::Select) continue;
    std::size_t depth = 0;
    std::size_t start = i + 1;
    for (std::size_t j = i + 1; j < tokens.size(); ++j) {
      TokenType t = tokens[j].token_type;
      if (t == TokenType::LParen) ++depth;
      if (t == TokenType::RParen) {
        if (depth == 0) break;
        --depth;
      }
      bool end = depth == 0 && (t == TokenType::From || t == TokenType::Semicolon);
      if ((depth == 0 && t == TokenType::Comma) || end || j + 1 == tokens.size()) {
        std::size_t last = (end || t == TokenType::Comma) ? j : j + 1;
        if (last > start)
          each(sql.substr(tokens[start].span.start,
                          tokens[last - 1].span.end - tokens[start].span.start));
        start = j + 1;
        if (end) break;
      }
    }
  }
}

}  // namespace bench_support
