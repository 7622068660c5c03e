// Small readers and builders shared by the session, access, transaction and administration
// statement files; included only by those .cpp files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {
// The type text a DECLARE item keeps: the SQL spelling of the common types, the single-line debug
// text of the others.
std::string declare_data_type_to_sql(const qe::DataType& type);
}  // namespace quilm_sql::parser

namespace quilm_sql::parser::session_messages {
inline constexpr std::string_view kFailedDeclare = "Failed to parse DECLARE statement";
inline constexpr std::string_view kFailedForce = "Failed to parse FORCE statement";
inline constexpr std::string_view kSessionAuthorizationValue =
    "Expected user name or DEFAULT after SET SESSION AUTHORIZATION";
inline constexpr std::string_view kIdentityInsertOnOff =
    "Expected ON or OFF after SET IDENTITY_INSERT table";
inline constexpr std::string_view kDescribeKeyword = "Expected DESCRIBE, DESC, or EXPLAIN";
inline constexpr std::string_view kExpectedEndWord = "Expected END {}";
inline constexpr std::string_view kExpressionAfterFor = "Expected expression after FOR";
inline constexpr std::string_view kLockingClause = "Expected LOCKING clause";
inline constexpr std::string_view kExpectedFlashback = "Expected FLASHBACK";
inline constexpr std::string_view kOptionAfterGrant = "Expected OPTION after GRANT in REVOKE";
inline constexpr std::string_view kIsInComment = "Expected IS in COMMENT ON statement";
}  // namespace quilm_sql::parser::session_messages

namespace quilm_sql::parser::session {

// The current token is an `Identifier` or `Var` spelling `word` (ASCII case ignored).
inline bool name_word(const Parser& p, std::string_view word) {
  return !p.at_end() && is_name_kind(p.peek().token_type) && equals_ignore_case(p.peek_text(), word);
}

// A `Number` token as a number literal; a type suffix after "::" inside the token's text makes it
// a TRY_CAST to that type.
qe::Expression number_with_suffix(std::string text);
inline std::optional<qe::Expression> parse_number(Parser& p) {
  if (!p.check(TokenType::Number)) return std::nullopt;
  return number_with_suffix(p.advance_text());
}

// The statement as parsed, or the failure message of the statement family when the reader found
// no statement.
inline qe::Expression or_fail(Parser& p, std::optional<qe::Expression> e, std::string_view message) {
  if (!e) p.fail(std::string(message));
  return std::move(*e);
}

}  // namespace quilm_sql::parser::session
