// Errors of the JSON reader: a fixed set of syntax errors and the data errors of typed records, each
// with the line and column where reading stopped. The texts are part of the system's interface (they
// reach users inside "parse error: ..." and "failed to parse artifact ...").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace json {

enum class ErrorCode : uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
  // A record-level error (missing field, invalid type, ...) whose text is in `Error::message`.
  Data,
};

// The fixed text of a syntax error code ("EOF while parsing a value", ...); empty for Data.
std::string_view error_code_text(ErrorCode code);

struct Error {
  ErrorCode code = ErrorCode::Data;
  std::string message;  // the description, without position
  uint64_t line = 0;    // 1-based; 0 when the error carries no position (errors about a Value)
  uint64_t column = 0;  // bytes since the start of the line up to where reading stopped

  // "{message} at line {line} column {column}", or the bare message when there is no position.
  std::string text() const;
};

// Builders of the data-error descriptions, shared by the located reader and by readers of Values.
namespace msg {
std::string missing_field(std::string_view field);        // missing field `x`
std::string duplicate_field(std::string_view field);      // duplicate field `x`
std::string unknown_field(std::string_view field, std::span<const std::string_view> expected);
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
// invalid type: {unexpected}, expected {expected}
std::string invalid_type(std::string_view unexpected, std::string_view expected);
// invalid value: {unexpected}, expected {expected}
std::string invalid_value(std::string_view unexpected, std::string_view expected);
// invalid length {len}, expected {expected}
std::string invalid_length(uint64_t len, std::string_view expected);

// Descriptions of the value met, the first placeholder of invalid type / invalid value.
std::string unexpected_string(std::string_view s);  // string "a\"b" (quoted, escaped)
std::string unexpected_u64(uint64_t v);             // integer `5`
std::string unexpected_i64(int64_t v);              // integer `-5`
std::string unexpected_f64(double v);               // floating point `1.5`
std::string unexpected_bool(bool v);                // boolean `true`
inline constexpr std::string_view kUnexpectedNull = "null";
inline constexpr std::string_view kUnexpectedSeq = "sequence";
inline constexpr std::string_view kUnexpectedMap = "map";
}  // namespace msg

// Expectation texts of the standard kinds.
namespace expect {
inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kBool = "a boolean";
inline constexpr std::string_view kSeq = "a sequence";
inline constexpr std::string_view kMap = "a map";
inline constexpr std::string_view kUnit = "unit";
inline constexpr std::string_view kU64 = "u64";
inline constexpr std::string_view kU32 = "u32";
inline constexpr std::string_view kI64 = "i64";
inline constexpr std::string_view kF64 = "f64";
inline constexpr std::string_view kVariant = "variant identifier";
inline constexpr std::string_view kFewerInArray = "fewer elements in array";
}  // namespace expect

}  // namespace json
