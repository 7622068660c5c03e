// The kinds of SQL tokens, one fixed 16-bit number each, listed once in token_type.def.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quilm_sql::tokens {

enum class TokenType : std::uint16_t {
#define QS_TOKEN(name) name,
#include "quilm_sql/tokens/token_type.def"
#undef QS_TOKEN
};

inline constexpr std::size_t kTokenTypeCount = static_cast<std::size_t>(TokenType::Eof) + 1;

// Boundaries of the runs of kinds that callers test by number.
inline constexpr TokenType kFirstLayoutKind = TokenType::Space;
inline constexpr TokenType kLastLayoutKind = TokenType::LineComment;
inline constexpr TokenType kFirstDataTypeKind = TokenType::Bit;
inline constexpr TokenType kLastDataTypeKind = TokenType::Void;
inline constexpr TokenType kFirstKeywordKind = TokenType::Add;
inline constexpr TokenType kLastKeywordKind = TokenType::Restart;

constexpr std::uint16_t token_number(TokenType t) { return static_cast<std::uint16_t>(t); }

// Space, Break, BlockComment and LineComment.
constexpr bool is_layout_kind(TokenType t) {
  return token_number(t) >= token_number(kFirstLayoutKind) &&
         token_number(t) <= token_number(kLastLayoutKind);
}

// The kind's name, which is also its debug text ("Comma", "Eof").
std::string_view token_type_name(TokenType t);

}  // namespace quilm_sql::tokens
