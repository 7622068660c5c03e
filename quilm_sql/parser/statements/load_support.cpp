// Readers shared by the MERGE, COPY / PUT / LOAD / EXPORT and TRUNCATE readers.
#include "quilm_sql/parser/statements/load_support.h"

#include "quilm_sql/parser/expression_support.h"

namespace quilm_sql::parser::load_support {

std::optional<qe::Identifier> read_id_var(Parser& p) {
  if (p.at_end() || p.split_half) return std::nullopt;
  TokenType t = p.peek().token_type;
  if (t != TokenType::Identifier && t != TokenType::QuotedIdentifier && t != TokenType::String &&
      t != TokenType::Var)
    return std::nullopt;
  bool quoted = t == TokenType::QuotedIdentifier || t == TokenType::String;
  return make_identifier(p.advance_text(), quoted);
}

std::optional<qe::Expression> read_var(Parser& p) {
  if (p.check(TokenType::Var)) return var_node(p.advance_text());
  return p.parse_placeholder();
}

}  // namespace quilm_sql::parser::load_support
