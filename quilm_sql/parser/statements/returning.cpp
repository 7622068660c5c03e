// RETURNING and OUTPUT: the values a data-changing statement hands back.
#include <utility>

#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

// Returns nullopt without moving the cursor when RETURNING is absent, so a caller can simply go
// on. `RETURNING a, b INTO t` gives two expressions and sets `into`.
std::optional<qe::Expression> Parser::parse_returning() {
  if (!match(TokenType::Returning)) return std::nullopt;
  qe::Returning returning;
  returning.expressions = parse_expression_list();
  if (match(TokenType::Into)) {
    if (std::optional<qe::Expression> table = parse_table_parts()) returning.into = std::move(*table);
  }
  return qe::Expression::make(qe::Kind::Returning, std::move(returning));
}

// The cursor must already be past OUTPUT, as the word is not looked for here. At least one value
// is parsed.
qe::OutputClause Parser::parse_output_clause() {
  qe::OutputClause output;
  while (true) {
    qe::Expression value = parse_expression();
    if (match(TokenType::As)) {
      qe::Alias alias;
      alias.this_ = std::move(value);
      alias.alias = expect_identifier_or_keyword();
      value = qe::Expression::make(qe::Kind::Alias, std::move(alias));
    }
    output.columns.push_back(std::move(value));
    // INTO is tried only where no comma follows, so it closes the list.
    if (match(TokenType::Comma)) continue;
    if (match(TokenType::Into)) output.into_table = parse_expression();
    break;
  }
  return output;
}

}  // namespace quilm_sql::parser
