// The tokenizer settings of one dialect. One scanner serves every dialect; everything that
// differs between them is held here.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quilm_sql/tokens/keywords.h"
#include "quilm_sql/tokens/token_type.h"

namespace quilm_sql::tokens {

struct TokenizerConfig {
  // Characters that escape the next character in quoted strings; holding the backslash turns
  // backslash escapes on.
  std::vector<char32_t> escape_chars;
  // Characters that form a recognised escape sequence after a backslash; empty selects the
  // fixed escape table.
  std::vector<char32_t> escape_sequence_chars;
  KeywordMap keywords;
  std::unordered_map<char32_t, TokenType> single_char_tokens;
  // Opening delimiter of a string literal to its closer. The scanner asks only about "'''",
  // three double quotes and one double quote.
  TextMap<std::string> string_quotes;
  // Opening character of a quoted identifier to its closing character.
  std::unordered_map<char32_t, char32_t> identifier_quotes;
  // Comment opener to closer (none: to the end of the line). Only "//" is consulted; "--" and
  // "/*" are always comments.
  TextMap<std::optional<std::string>> comment_markers;
  // Suffix allowed right after a number (upper case) to a type name: "L" -> "BIGINT".
  TextMap<std::string> number_suffixes;

  bool nested_comments = true;
  bool b_strings_are_bytes = false;
  bool digit_leading_identifiers = false;
  bool hex_0x_literals = false;
  bool hex_0x_is_number = false;
  bool raw_backslash_quote = true;
  bool hash_comments = false;
  bool dollar_vars = false;
  bool insert_format_raw_data = false;
  bool underscore_digit_separators = false;
  bool trailing_backslash_literal = false;
  bool unterminated_strings_allowed = false;
  // Characters from U+0080 on other than spaces may start and continue a name, as in
  // PostgreSQL, whose names take any non-ASCII byte (amount_£); otherwise only letters and
  // digits do.
  bool non_ascii_identifiers = false;
  // "//" is one operator, integer division (DuckDB), read as the word operator DIV is.
  bool slash_slash_division = false;

  // The defaults: copies of the five shared default tables (each built once per process)
  // and an empty suffix map.
  static TokenizerConfig defaults();

  friend bool operator==(const TokenizerConfig&, const TokenizerConfig&) = default;
};

// The shared default tables that defaults() copies.
const std::unordered_map<char32_t, TokenType>& default_single_char_tokens();
const TextMap<std::string>& default_string_quotes();
const std::unordered_map<char32_t, char32_t>& default_identifier_quotes();
const TextMap<std::optional<std::string>>& default_comment_markers();

}  // namespace quilm_sql::tokens
