// One TiDB table option (SHARD_ROW_ID_BITS, PRE_SPLIT_REGIONS, AUTO_RANDOM_BASE, PLACEMENT
// POLICY, TTL, TTL_ENABLE, TTL_JOB_INTERVAL), written plainly or read from the text of an
// executable comment by a parser of its own.
#include <fmt/format.h>

#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/definition_messages.h"

namespace quilm_sql::parser {

namespace {

// `label` = ON | OFF, the value a string or a word.
bool read_on_off(Parser& p, std::string_view label) {
  // At the end of the input the second reader is called, so a missing value is reported there.
  // Both forms are then compared in upper case, so `'on'` and `ON` give the same result.
  std::string text = !p.at_end() && p.peek().token_type == TokenType::String
                         ? p.advance_text()
                         : p.expect_identifier_or_keyword_text();
  std::string upper = ascii_upper(text);
  if (upper == "ON") return true;
  if (upper != "OFF") p.fail(fmt::format(fmt::runtime(messages::kTidbOnOff), label));
  return false;
}

}  // namespace

std::optional<qe::TiDBTableOption> Parser::parse_tidb_table_option(bool executable_comment) {
  if (at_end()) return std::nullopt;
  const TokenType k = peek().token_type;
  // A quoted name or a reserved keyword never starts an option here. Returning before anything is
  // consumed lets the caller try another reader on the same token.
  if (k != TokenType::Identifier && k != TokenType::Var) return std::nullopt;
  const std::string word = ascii_upper(peek().text());
  auto optional_eq = [this] { match(TokenType::Eq); };
  qe::TiDBTableOption option;
  option.executable_comment = executable_comment;
  if (word == "SHARD_ROW_ID_BITS" || word == "PRE_SPLIT_REGIONS" || word == "AUTO_RANDOM_BASE") {
    skip();
    optional_eq();
    // The upper-cased option word also serves as the label for the number, and the same word then
    // selects the record that holds it.
    const std::uint64_t n = expect_non_negative_integer(word);
    if (word == "SHARD_ROW_ID_BITS")
      option.kind = qe::TiDBTableOptionKind(qe::TiDBTableOptionKind_ShardRowIdBits{n});
    else if (word == "PRE_SPLIT_REGIONS")
      option.kind = qe::TiDBTableOptionKind(qe::TiDBTableOptionKind_PreSplitRegions{n});
    else
      option.kind = qe::TiDBTableOptionKind(qe::TiDBTableOptionKind_AutoRandomBase{n});
    return option;
  }
  if (word == "PLACEMENT") {
    const ParserToken* next = peek_at(1);
    // POLICY is checked by looking ahead, so a PLACEMENT followed by something else is left
    // unconsumed. Both words are passed together once they are known.
    if (next == nullptr ||
        (next->token_type != TokenType::Identifier && next->token_type != TokenType::Var) ||
        !equals_ignore_case(next->text(), "POLICY"))
      return std::nullopt;
    position += 2;
    qe::TiDBTableOptionKind_PlacementPolicy placement;
    // `SET DEFAULT` and `= DEFAULT` both leave `policy` empty, which is how the default is
    // represented; `= p1` stores the name p1.
    if (match(TokenType::Set)) {
      optional_eq();
      expect(TokenType::Default);
    } else {
      optional_eq();
      if (!match(TokenType::Default)) placement.policy = expect_identifier_or_keyword();
    }
    option.kind = qe::TiDBTableOptionKind(std::move(placement));
    return option;
  }
  if (word == "TTL_ENABLE") {
    skip();
    optional_eq();
    option.kind = qe::TiDBTableOptionKind(qe::TiDBTableOptionKind_TtlEnable{read_on_off(*this, "TTL_ENABLE")});
    return option;
  }
  if (word == "TTL_JOB_INTERVAL") {
    skip();
    optional_eq();
    option.kind = qe::TiDBTableOptionKind(qe::TiDBTableOptionKind_TtlJobInterval{expect_string()});
    return option;
  }
  // The words are compared whole, so TTL does not also catch TTL_ENABLE or TTL_JOB_INTERVAL.
  if (word == "TTL") {
    skip();
    optional_eq();
    qe::TiDBTableOptionKind_Ttl ttl;
    // The value has the fixed form column, plus, interval, as in `TTL = created_at + INTERVAL 3
    // MONTH`. It is read piece by piece so that column and interval land in separate fields
    // instead of one sum expression.
    ttl.column = expect_identifier_or_keyword();
    expect(TokenType::Plus);
    qe::Expression interval = parse_primary();
    // parse_primary accepts other operands too, such as a plain number. The kind must be checked
    // before the node is opened as an Interval on the next line.
    if (!interval.is(qe::Kind::Interval)) fail(std::string(messages::kTidbTtlInterval));
    ttl.interval = std::move(interval.as<qe::Interval>());
    // A TTL_ENABLE directly after the interval belongs to this option. Without it `enabled` stays
    // unset, which differs from an explicit OFF.
    if (match_identifier_word("TTL_ENABLE")) {
      optional_eq();
      ttl.enabled = qe::Opt<bool>(read_on_off(*this, "TTL_ENABLE"));
    }
    option.kind = qe::TiDBTableOptionKind(std::move(ttl));
    return option;
  }
  return std::nullopt;
}

}  // namespace quilm_sql::parser
