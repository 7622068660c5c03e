// Stand-ins for readers that other statement families provide, until they land. Each either
// does what the caller needs in the forms it cannot meet, or gives up through PendingReader.
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/pending.h"

namespace quilm_sql::parser {

std::optional<qe::OnCluster> Parser::parse_on_cluster() {
  const ParserToken* next = peek_at(1);
  if (is(DialectType::ClickHouse) && check(TokenType::On) && next != nullptr &&
      equals_ignore_case(next->text(), "CLUSTER"))
    pending_reader();
  return std::nullopt;
}

std::vector<qe::Expression> Parser::parse_options_list() {
  if (check(TokenType::LParen) && check_next(TokenType::RParen)) {
    position += 2;
    return {};
  }
  if (!check(TokenType::LParen)) return {};
  pending_reader();
}

std::optional<qe::Expression> Parser::parse_wrapped_id_vars() { pending_reader(); }

std::optional<qe::Expression> Parser::parse_wrapped_options() { pending_reader(); }

}  // namespace quilm_sql::parser
