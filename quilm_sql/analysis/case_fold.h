// Case folding of names for comparison. Lists handed out keep the names' own case; only the
// comparisons of the schema, the resolver and column qualification fold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::analysis {

// Full Unicode case mappings of the whole text (one character may become several: "ß"
// upper-cases to "SS", "İ" lower-cases to "i̇"). Bytes that are not valid UTF-8 are kept.
std::string lowercase(std::string_view text);
std::string uppercase(std::string_view text);

// The dialect rule for column names: upper case for Snowflake, lower case for every other
// dialect and without one.
std::string dialect_case(std::string_view text, std::optional<dialects::DialectType> dialect);
// The same without a copy where folding changes nothing (ASCII text with no letter of the case
// folded away): `text` itself then, else the folded text, held in `buffer`.
std::string_view dialect_case_view(std::string_view text,
                                   std::optional<dialects::DialectType> dialect,
                                   std::string& buffer);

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
