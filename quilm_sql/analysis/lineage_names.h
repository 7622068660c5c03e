// Case rules of the lineage module: Unicode lower- and upper-casing, the dialect rule (Snowflake
// upper-cases, every other dialect lower-cases) and the ASCII-only comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::lineage {

// Full Unicode case mappings of the whole text.
std::string lower_text(std::string_view text);
std::string upper_text(std::string_view text);

// Snowflake: upper case; every other dialect: lower case.
std::string dialect_case(std::string_view text, dialects::DialectType dialect);
// dialect_case(a) == dialect_case(b), without folded copies for names of ASCII characters,
// whose folding changes only their letters' case.
bool same_in_dialect_case(std::string_view a, std::string_view b, dialects::DialectType dialect);

// Whether every byte of a name is below 0x80. Names are a few bytes to a few dozen, asked of
// once per item of every laid-out list and per name a trace compares: they are read in words,
// the last of which ends at the name's end and may overlap the one before, with no byte-by-byte
// tail.
inline bool is_ascii_name(std::string_view name) noexcept {
  const char* p = name.data();
  const std::size_t n = name.size();
  if (n >= 8) {
    std::uint64_t seen = 0;
    std::uint64_t w;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&w, p + i, 8);
      seen |= w;
    }
    std::memcpy(&w, p + n - 8, 8);
    return ((seen | w) & 0x8080808080808080ULL) == 0;
  }
  if (n >= 4) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    return ((first | last) & 0x80808080U) == 0;
  }
  unsigned seen = 0;
  for (std::size_t i = 0; i < n; ++i) seen |= static_cast<unsigned char>(p[i]);
  return seen < 0x80;
}

// Equal when only the letters A-Z and a-z differ in case.
bool ascii_iequals(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);

// "table.column", the name of a FROM item's column, made in one piece: every leaf a trace makes
// is named so.
std::string dotted_name(std::string_view table, std::string_view column);

}  // namespace quilm_sql::lineage
