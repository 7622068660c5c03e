// Small readers and node builders shared by the MERGE, COPY / PUT / LOAD / EXPORT and TRUNCATE
// readers. Included only by those files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/typed_functions.h"

namespace quilm_sql::parser::load_support {

// A reader's optional result as a record's optional field.
template <class T>
qe::Opt<T> opt_of(std::optional<T> value) {
  if (value) return std::move(*value);
  return std::nullopt;
}

// A placeholder with no index (`?` or a parameter marker kept unnumbered).
inline qe::Expression placeholder_node() {
  return qe::Expression::make(qe::Kind::Placeholder, qe::Placeholder{});
}

// The token `offset` places ahead is a word (no string or quoted kind) spelling `word`.
inline bool word_ahead(const Parser& p, std::size_t offset, std::string_view word) {
  const ParserToken* t = p.peek_at(offset);
  return t != nullptr && !is_string_like(t->token_type) && equals_ignore_case(t->text(), word);
}

// The token `offset` places ahead is an `Identifier` or `Var` spelling `word`.
inline bool name_word_ahead(const Parser& p, std::size_t offset, std::string_view word) {
  const ParserToken* t = p.peek_at(offset);
  return t != nullptr &&
         (t->token_type == TokenType::Identifier || t->token_type == TokenType::Var) &&
         equals_ignore_case(t->text(), word);
}

// A `Var` token whose text begins with @ (a stage written as one word).
inline bool is_at_word(const ParserToken& t) {
  return t.token_type == TokenType::Var && !t.text().empty() && t.text()[0] == '@';
}

// The shared name reader's identifier (Parser::parse_id_var) as an `Identifier` record.
std::optional<qe::Identifier> id_var(Parser& p);
// A variable token as a `Var`, a placeholder as its node; nothing for any other token.
std::optional<qe::Expression> read_var(Parser& p);

}  // namespace quilm_sql::parser::load_support
