// Fixed sets of token kinds the grammar tests by kind alone: the keyword set, the reserved
// keywords, the type tokens, the functions written without parentheses, and the tokens that
// begin a postfix step after an operand.
#pragma once

#include <array>
#include <cstddef>

#include "quilm_sql/tokens/token_type.h"

namespace quilm_sql::parser {

bool is_keyword_kind(tokens::TokenType t);
// Keywords that never serve as names; ClickHouse reserves fewer.
bool is_reserved_keyword(tokens::TokenType t, bool clickhouse);
// Kinds that name a data type (TYPE_TOKENS).
bool is_type_token(tokens::TokenType t);
// CURRENT_DATE and the other functions that may be written without parentheses
// (NO_PAREN_FUNCTIONS).
bool is_no_paren_function(tokens::TokenType t);

// The fourteen kinds whose text is content, never a word (is_string_like in parser_impl.h).
inline constexpr auto kStringLikeKinds = [] {
  using tokens::TokenType;
  std::array<bool, tokens::kTokenTypeCount> t{};
  for (TokenType k :
       {TokenType::String, TokenType::DollarString, TokenType::TripleDoubleQuotedString,
        TokenType::TripleSingleQuotedString, TokenType::QuotedIdentifier, TokenType::BitString,
        TokenType::HexString, TokenType::ByteString, TokenType::NationalString,
        TokenType::EscapeString, TokenType::RawString, TokenType::HeredocString,
        TokenType::HeredocStringAlternative, TokenType::UnicodeString})
    t[static_cast<std::size_t>(k)] = true;
  return t;
}();

// The tokens that begin a step of Parser::parse_postfix_operators: `(+)` and Teradata's
// `(FORMAT`, `!`, a colon path, and the double-colon casts.
inline constexpr auto kPostfixStarts = [] {
  using tokens::TokenType;
  std::array<bool, tokens::kTokenTypeCount> t{};
  for (TokenType k : {TokenType::LParen, TokenType::Exclamation, TokenType::Colon,
                      TokenType::DColon, TokenType::DColonDollar, TokenType::DColonPercent,
                      TokenType::DColonQMark})
    t[static_cast<std::size_t>(k)] = true;
  return t;
}();

// The tokens that begin a step of Parser::parse_json_path_ops (its switch, the double-colon
// casts and ClickHouse's `[]`).
inline constexpr auto kJsonPathStarts = [] {
  using tokens::TokenType;
  std::array<bool, tokens::kTokenTypeCount> t{};
  for (TokenType k :
       {TokenType::ColonGt, TokenType::NColonGt, TokenType::QDColon, TokenType::DotColon,
        TokenType::Dot, TokenType::LBracket, TokenType::Collate, TokenType::Arrow,
        TokenType::DArrow, TokenType::HashArrow, TokenType::DHashArrow, TokenType::LParen,
        TokenType::Filter, TokenType::Over, TokenType::DColon, TokenType::DColonDollar,
        TokenType::DColonPercent, TokenType::DColonQMark})
    t[static_cast<std::size_t>(k)] = true;
  return t;
}();

}  // namespace quilm_sql::parser
