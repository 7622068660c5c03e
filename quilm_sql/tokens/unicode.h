// Unicode character classes and UTF-8 helpers for the tokenizer and the tree's text forms.
// The class tables are our own compact range tables (Unicode 14.0).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilm_sql::tokens::unicode {

bool is_alphabetic(char32_t c);     // the Alphabetic property
bool is_numeric(char32_t c);        // general category Nd, Nl or No
bool is_white_space(char32_t c);    // the White_Space property
bool is_grapheme_extend(char32_t c);
// False for general categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, except U+0020.
bool is_printable(char32_t c);

// ASCII letters and digits, or Alphabetic, or Numeric.
inline bool is_alphanumeric(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  }
  return c >= 0xAA && (is_alphabetic(c) || is_numeric(c));
}

// The full upper-case mapping of c appended to out as UTF-8 (one to three characters).
void append_upper(std::string& out, char32_t c);
// The whole text upper-cased by the full mapping. Expects valid UTF-8.
std::string to_upper(std::string_view text);

// Offset of the first byte that does not begin a valid UTF-8 sequence (overlong forms,
// surrogates and values past U+10FFFF are invalid), or nothing when the text is valid.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);
// Decodes valid UTF-8 into scalar values.
std::vector<char32_t> decode_utf8(std::string_view text);
// Decodes the one character that starts at text[i] of valid UTF-8 and advances i past it.
char32_t next_utf8(std::string_view text, std::size_t& i);
void append_utf8(std::string& out, char32_t c);
// Number of bytes of c in UTF-8.
constexpr std::size_t utf8_length(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Trims White_Space characters at both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// Appends text between `quote` characters with the escapes of the structured debug text:
// \" or \' for the quote in use, \\, \t, \r, \n, \0, and \u{hex} for Grapheme_Extend and
// unprintable characters.
void append_debug_quoted(std::string& out, std::string_view text, char quote = '"');

}  // namespace quilm_sql::tokens::unicode
