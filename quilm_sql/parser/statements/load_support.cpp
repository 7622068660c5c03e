// Readers shared by the MERGE, COPY / PUT / LOAD / EXPORT and TRUNCATE readers.
#include "quilm_sql/parser/statements/load_support.h"

namespace quilm_sql::parser::load_support {

std::optional<qe::Identifier> id_var(Parser& p) {
  std::optional<qe::Expression> name = p.parse_id_var();
  if (!name) return std::nullopt;
  return std::move(*name->get_if<qe::Identifier>());
}

std::optional<qe::Expression> read_var(Parser& p) {
  if (p.check(TokenType::Var)) return var_node(p.advance_text());
  return p.parse_placeholder();
}

}  // namespace quilm_sql::parser::load_support
