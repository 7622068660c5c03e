// Case folding of names for comparison. Lists handed out keep the names' own case; only the
// comparisons of the schema, the resolver and column qualification fold.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii_words.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::analysis {

// Full Unicode case mappings of the whole text (one character may become several: "ß"
// upper-cases to "SS", "İ" lower-cases to "i̇"). Bytes that are not valid UTF-8 are kept.
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);

// The dialect rule for column names: upper case for Snowflake, lower case for every other
// dialect and without one.
std::string dialect_case(std::string_view text, std::optional<dialects::DialectType> dialect);

namespace detail {

// Whether some byte of the text is past ASCII or a letter from `from` to `to`: eight bytes at a
// time. Every name a query compares is asked this, and nearly every one folds to itself, so the
// test is read where it is asked, without a call.
inline bool needs_fold(std::string_view text, char from, char to) noexcept {
  using base::ascii_words::bytes_within;
  using base::ascii_words::kHigh;
  auto word_needs = [&](std::uint64_t w) {
    return ((w & kHigh) | bytes_within(w & ~kHigh, from, to)) != 0;
  };
  const char* at = text.data();
  const std::size_t size = text.size();
  auto load8 = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  auto load4 = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return static_cast<std::uint64_t>(w);
  };
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 <= size; i += 8)
      if (word_needs(load8(at + i))) return true;
    // The last eight bytes, some read again.
    return size % 8 != 0 && word_needs(load8(at + size - 8));
  }
  // Fewer than eight: the first four and the last four, overlapping; under four, the bytes one
  // by one, the rest of the word zero (a zero byte needs nothing).
  if (size >= 4) return word_needs(load4(at) | (load4(at + size - 4) << 32));
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < size; ++i)
    w |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return word_needs(w);
}

// The text folded (upper case where `upper`) into `buffer`, for a text that needs it.
std::string_view fold_into(std::string_view text, bool upper, std::string& buffer);

}  // namespace detail

// The same without a copy where folding changes nothing (ASCII text with no letter of the case
// folded away): `text` itself then, else the folded text, held in `buffer`.
inline std::string_view dialect_case_view(std::string_view text,
                                          std::optional<dialects::DialectType> dialect,
                                          std::string& buffer) {
  const bool upper = dialect == dialects::DialectType::Snowflake;
  if (!detail::needs_fold(text, upper ? 'a' : 'A', upper ? 'z' : 'Z')) return text;
  return detail::fold_into(text, upper, buffer);
}

// Whether a name written `used` (quoted or not) names what was declared `declared`, as the
// dialect resolves names: ClickHouse compares them as written; DuckDB, BigQuery, the Spark and
// MySQL families, T-SQL, SQLite and Trino ignore case, quoted or not; every other dialect folds
// an unquoted name (to upper case in Snowflake and Oracle, to lower case elsewhere) and keeps a
// quoted one as written.
bool same_declared_name(std::string_view declared, bool declared_quoted, std::string_view used,
                        bool used_quoted, std::optional<dialects::DialectType> dialect);

// Equality ignoring the case of the ASCII letters A to Z only.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

// FNV-1a of a name with its ASCII letters lowered and any other byte as it is: names equal but
// for the case of ASCII letters hash alike (names that differ in a non-ASCII letter's case
// need not, and are told apart by whatever compares them after).
inline std::uint64_t ascii_folded_hash(std::string_view name) noexcept {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return h;
}

}  // namespace quilm_sql::analysis
