// ClickHouse's ON CLUSTER clause, the one reader every DDL statement calls.
#include <string>

#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/shared_messages.h"

namespace quilm_sql::parser {

// Consumes nothing unless the dialect is ClickHouse and the next two tokens are ON and an unquoted
// CLUSTER, so callers can try it where the clause is optional. After those two words a name is
// required, and anything else fails.
std::optional<qe::OnCluster> Parser::parse_on_cluster() {
  if (!is(DialectType::ClickHouse)) return std::nullopt;
  const ParserToken* next = peek_at(1);
  if (!check(TokenType::On) || next == nullptr || is_string_like(next->token_type) ||
      !equals_ignore_case(next->text(), "CLUSTER"))
    return std::nullopt;
  skip();
  skip();
  qe::OnCluster clause;
  // Strings are tested first because parse_id_var takes them too and would make 'c1' a quoted
  // identifier, not a literal.
  if (check(TokenType::String)) {
    clause.this_ =
        qe::Expression::make(qe::Kind::Literal, qe::Literal(qe::Literal_String{expect_string()}));
  } else if (std::optional<qe::Expression> name = parse_id_var()) {
    clause.this_ = std::move(*name);
  } else if (check_nonreserved_keyword()) {
    qe::Identifier id;
    id.name = advance_text();
    clause.this_ = qe::Expression::make(qe::Kind::Identifier, std::move(id));
  } else {
    fail(std::string(messages::kExpectedClusterName));
  }
  return clause;
}

}  // namespace quilm_sql::parser
