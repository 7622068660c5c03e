// Every message text of the parser, each once. Texts with "{}" are fmt format strings.
#pragma once

#include <string_view>

namespace quilm_sql::parser::messages {

// The slots are filled by position, so their order is part of the contract. Callers pass such
// texts through fmt::runtime, which means a slot added here is not checked at compile time: too
// few arguments then show up only when the error is raised.
inline constexpr std::string_view kExpectedGotNear = "Expected {}, got {} ('{}') near [{}]";
// Stands in for the token name when the input has run out, giving "Expected identifier, got end of
// input".
inline constexpr std::string_view kEndOfInput = "end of input";
inline constexpr std::string_view kUnexpectedEndOfInput = "Unexpected end of input";
inline constexpr std::string_view kUnexpectedToken = "Invalid expression / Unexpected token";
inline constexpr std::string_view kTokenListEmpty = "Token list should not be empty";
inline constexpr std::string_view kExpectedIdentifierGot = "Expected identifier, got {}";
inline constexpr std::string_view kExpectedNumber = "Expected number";
inline constexpr std::string_view kExpectedOrderingOperator = "Expected an operator after USING";
inline constexpr std::string_view kInvalidNumber = "Invalid number: {}";
// Used as plain text, never as a format string, where the lone brace would be an error.
inline constexpr std::string_view kExpectedCloseBraceParameter =
    "Expected } in ClickHouse query parameter";
inline constexpr std::string_view kExpectedParameterKind =
    "Expected parameter kind in ClickHouse query parameter";
inline constexpr std::string_view kUndropKind =
    "Expected TABLE, SCHEMA, DATABASE, or Snowflake object kind after UNDROP";
inline constexpr std::string_view kExpectedLParenAfterReplace = "Expected LParen after REPLACE";
inline constexpr std::string_view kExpectedAfterThen = "Expected expression after THEN";
inline constexpr std::string_view kExpectedAfterElse = "Expected expression after ELSE";
// Ends the query entry until SELECT, WITH, VALUES and parenthesised queries are read.
inline constexpr std::string_view kQueryNotSupported = "{} statements are not supported yet";
// The slot names the construct, as in "not parsed yet: MATCH_RECOGNIZE SUBSET".
inline constexpr std::string_view kNotYetParsed = "not parsed yet: {}";

}  // namespace quilm_sql::parser::messages
