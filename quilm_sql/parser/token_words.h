// The token tests that readers all over the grammar ask: whether a token's kind can be a name,
// and whether the token some places ahead spells a given word. Inline: the readers ask them for
// nearly every token they look at.
#pragma once

#include <cstddef>
#include <string_view>

#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

// A name token written without quotes (an Identifier or a Var).
inline bool is_name_kind(TokenType t) { return t == TokenType::Identifier || t == TokenType::Var; }
// A name token, with or without quotes: one load of a table, as the readers ask it of nearly
// every token they look at.
inline constexpr KindSet kNameLikeKinds =
    kind_set({TokenType::Identifier, TokenType::Var, TokenType::QuotedIdentifier});
inline bool is_name_like_kind(TokenType t) { return kNameLikeKinds[static_cast<std::size_t>(t)]; }

// The token `offset` places ahead is a word (not of a string-like kind) spelling `word`, ASCII
// case ignored; false past the end.
inline bool word_at(const Parser& p, std::size_t offset, std::string_view word) {
  const ParserToken* t = p.peek_at(offset);
  // The text first: it fails on the length alone for nearly every token.
  return t != nullptr && equals_ignore_case(t->text(), word) && !is_string_like(t->token_type);
}

// The token `offset` places ahead is an unquoted name spelling `word`, ASCII case ignored.
inline bool name_word_at(const Parser& p, std::size_t offset, std::string_view word) {
  const ParserToken* t = p.peek_at(offset);
  return t != nullptr && is_name_kind(t->token_type) && equals_ignore_case(t->text(), word);
}

}  // namespace quilm_sql::parser
