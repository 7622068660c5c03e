// Small readers and node builders shared by the MERGE, COPY / PUT / LOAD / EXPORT and TRUNCATE
// readers. Included only by those files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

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

// A `Var` token whose text begins with @ (a stage written as one word).
inline bool is_at_word(const ParserToken& t) {
  return t.token_type == TokenType::Var && !t.text().empty() && t.text()[0] == '@';
}

// The shared name reader's identifier (Parser::parse_id_var) as an `Identifier` record.
std::optional<qe::Identifier> id_var(Parser& p);
// A variable token as a `Var`, a placeholder as its node; nothing for any other token.
std::optional<qe::Expression> read_var(Parser& p);

}  // namespace quilm_sql::parser::load_support
