// Stand-ins for readers that other statement families provide, until they land. Each either
// does what the caller needs in the forms it cannot meet, or gives up through PendingReader.
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/pending.h"

namespace quilm_sql::parser {

std::optional<qe::OnCluster> Parser::parse_on_cluster() {
  if (is(DialectType::ClickHouse) && check(TokenType::On) && check_next_identifier_word("CLUSTER"))
    pending_reader();
  return std::nullopt;
}

std::string Parser::expect_string() {
  if (check(TokenType::String) || check(TokenType::DollarString)) return advance_text();
  pending_reader();
}

std::optional<qe::Expression> Parser::parse_id_var() {
  if (at_end()) return std::nullopt;
  TokenType k = peek().token_type;
  if (k != TokenType::Identifier && k != TokenType::Var) pending_reader();
  qe::Identifier id;
  id.name = advance_text();
  return qe::Expression::make(qe::Kind::Identifier, std::move(id));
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

std::uint64_t Parser::expect_non_negative_integer(std::string_view) { pending_reader(); }

}  // namespace quilm_sql::parser
