// Until the shared ON CLUSTER, option-list and RETURNING / OUTPUT readers land: TRUNCATE reads
// no ON CLUSTER, EXPORT DATA reads its OPTIONS as plain expressions, MERGE reads no RETURNING.
#include "quilm_sql/parser/parser_impl.h"
namespace quilm_sql::parser {
std::optional<qe::OnCluster> Parser::pending_on_cluster() { return std::nullopt; }
std::vector<qe::Expression> Parser::pending_options_list() {
  expect(TokenType::LParen);
  std::vector<qe::Expression> out;
  while (!check(TokenType::RParen)) { out.push_back(parse_expression()); if (!match(TokenType::Comma)) break; }
  expect(TokenType::RParen);
  return out;
}
std::optional<qe::Expression> Parser::parse_merge_returning() { return std::nullopt; }
}
