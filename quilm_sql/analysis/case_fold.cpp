/*
 * Folds the case of names and decides whether two spellings name the same thing under a dialect.
 * Both folding functions first try an eight-byte ASCII pass on a copy, and start again character
 * by character once a byte outside ASCII turns up. The dialect comparison tries the cheap answers
 * first, identical spelling and ASCII names that differ in more than case, and allocates folded
 * strings only for what remains. No state is kept between calls.
 */
#include "quilm_sql/analysis/case_fold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "base/ascii_words.h"
#include "base/utf8.h"
#include "quilm_sql/tokens/unicode.h"

namespace quilm_sql::analysis {

namespace {

using base::ascii_words::ascii_lowered;
using base::ascii_words::bytes_within;
using base::ascii_words::kHigh;

// A run covers lo, lo + stride, and so on up to hi, each code point mapping to itself plus delta.
// With lo 0x100 and stride 2, 0x102 belongs to the run and 0x101 does not.
struct LowerRun {
  std::uint32_t lo;
  std::uint32_t hi;
  std::uint32_t stride;
  std::int32_t delta;
};
// For characters whose lower case is not one code point at a fixed distance. Zero can serve as
// padding because append_lower handles U+0000 in its ASCII branch.
struct LowerSpecial {
  std::uint32_t from;
  std::array<std::uint32_t, 3> to;  // zero-padded
};

#include "quilm_sql/analysis/lower_case_tables.inc"

constexpr char32_t kCapitalSigma = 0x3A3;
constexpr char32_t kFinalSigma = 0x3C2;

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return;
  }
  auto cp = static_cast<std::uint32_t>(c);
  // The special mappings go first, since a match here must win over a run that also covers the
  // character.
  for (const auto& s : kLowerSpecials) {
    if (s.from != cp) continue;
    for (auto t : s.to)
      if (t != 0) base::append_utf8(out, static_cast<char32_t>(t));
    return;
  }
  // upper_bound finds the first run starting past cp, so the one before it is the only candidate.
  // This needs kLowerRuns sorted by lo, without overlaps.
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                             [](std::uint32_t v, const LowerRun& r) { return v < r.lo; });
  if (it != std::begin(kLowerRuns)) {
    --it;
    if (cp <= it->hi && (cp - it->lo) % it->stride == 0) {
      // The sum is taken in 64 signed bits because delta may be negative.
      base::append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta));
      return;
    }
  }
  base::append_utf8(out, c);
}

// Decodes the characters of the text; an invalid byte comes back as itself with `valid` false.
struct Decoded {
  char32_t c;
  bool valid;
  std::size_t start;
  std::size_t length;
};

// Needs i inside the text. An invalid byte reports length 1, so the callers' loops still move
// forward.
Decoded decode_at(std::string_view text, std::size_t i) {
  std::size_t n = base::utf8_sequence_length(text, i);
  if (n == 0) return {static_cast<unsigned char>(text[i]), false, i, 1};
  std::size_t j = i;
  char32_t c = tokens::unicode::next_utf8(text, j);
  return {c, true, i, n};
}

bool all_ascii(std::string_view text) noexcept {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Names are nearly always ASCII: those fold in one pass over a copy of the text, eight bytes at
// a time, which is left at the first byte outside ASCII (false) for the fold by characters.
// The letters from `from` to `to` differ from their other case in the bit 0x20 alone, which
// `lower` sets and clears otherwise.
bool fold_ascii_in_place(std::string& text, char from, char to, bool lower) noexcept {
  char* at = text.data();
  const std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, at + i, 8);
    if ((w & kHigh) != 0) return false;
    // The shift by two moves a byte's marker from 0x80 to 0x20, the case bit: 'A' is 0x41, and
    // 0x41 | 0x20 is 0x61, 'a'.
    const std::uint64_t flip = bytes_within(w, from, to) >> 2;
    w = lower ? (w | flip) : (w & ~flip);
    std::memcpy(at + i, &w, 8);
  }
  for (; i < size; ++i) {
    char& c = at[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c >= from && c <= to) c = static_cast<char>(lower ? c + 32 : c - 32);
  }
  return true;
}

}  // namespace

std::string lowercase(std::string_view text) {
  std::string out(text);
  if (fold_ascii_in_place(out, 'A', 'Z', true)) return out;
  // The failed pass may already have folded leading words of the copy, so the result is rebuilt
  // from the untouched text.
  out.clear();
  out.reserve(text.size());
  bool after_letter = false;
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    i += d.length;
    if (!d.valid) {
      out.push_back(text[d.start]);
      // An invalid byte ends the word, so a capital sigma right after it does not take the final
      // form.
      after_letter = false;
      continue;
    }
    // In "ΟΔΟΣ" the last sigma follows a letter and precedes none, giving "οδος" with the final
    // form. A sigma standing alone follows no letter and goes through append_lower.
    if (d.c == kCapitalSigma && after_letter) {
      // A capital sigma that ends a word takes the final form, as Greek spelling wants.
      bool letter_follows = false;
      if (i < text.size()) {
        Decoded next = decode_at(text, i);
        letter_follows = next.valid && tokens::unicode::is_alphabetic(next.c);
      }
      if (!letter_follows) {
        base::append_utf8(out, kFinalSigma);
        after_letter = true;
        continue;
      }
    }
    append_lower(out, d.c);
    after_letter = tokens::unicode::is_alphabetic(d.c);
  }
  return out;
}

std::string uppercase(std::string_view text) {
  std::string out(text);
  if (fold_ascii_in_place(out, 'a', 'z', false)) return out;
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    i += d.length;
    if (d.valid) {
      tokens::unicode::append_upper(out, d.c);
    } else {
      out.push_back(text[d.start]);
    }
  }
  return out;
}

std::string dialect_case(std::string_view text, std::optional<dialects::DialectType> dialect) {
  if (dialect == dialects::DialectType::Snowflake) return uppercase(text);
  return lowercase(text);
}

// The returned view points into buffer and lasts only until buffer changes. The folded string is
// complete before it is assigned, so text may itself view buffer, though that older view is stale
// afterwards.
std::string_view detail::fold_into(std::string_view text, bool upper, std::string& buffer) {
  buffer = upper ? uppercase(text) : lowercase(text);
  return buffer;
}

bool same_declared_name(std::string_view declared, bool declared_quoted, std::string_view used,
                        bool used_quoted, std::optional<dialects::DialectType> dialect) {
  using D = dialects::DialectType;
  if (declared == used) return true;
  // Two ASCII names that differ otherwise than in case never fold alike.
  if (all_ascii(declared) && all_ascii(used) && !ascii_iequals(declared, used)) return false;
  // Without a dialect, one quoted side is enough to demand the exact spelling, already ruled out
  // above.
  if (!dialect) return !declared_quoted && !used_quoted && lowercase(declared) == lowercase(used);
  switch (*dialect) {
    case D::ClickHouse:
      // Equal spellings have returned already, so what gets here differs as written.
      return false;
    case D::DuckDB: case D::BigQuery: case D::Spark: case D::Databricks: case D::Hive:
    case D::MySQL: case D::TiDB: case D::SingleStore: case D::Doris: case D::StarRocks:
    case D::TSQL: case D::Fabric: case D::SQLite: case D::Trino: case D::Presto: case D::Athena:
    case D::Dune:
      return lowercase(declared) == lowercase(used);
    default:
      break;
  }
  const bool upper = *dialect == D::Snowflake || *dialect == D::Oracle;
  auto folded = [upper](std::string_view name, bool quoted) {
    // With lower-case folding, an unquoted Foo becomes foo and matches a quoted "foo", but not a
    // quoted "FOO"; in Snowflake and Oracle it is the other way round.
    return quoted ? std::string(name) : upper ? uppercase(name) : lowercase(name);
  };
  return folded(declared, declared_quoted) == folded(used, used_quoted);
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  const std::size_t size = a.size();
  if (b.size() != size) return false;
  // Eight bytes at a time, the last eight read again where the size is no multiple of eight.
  if (size >= 8) {
    auto load8 = [](const char* p) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    };
    auto same = [&](std::size_t at) {
      const std::uint64_t x = load8(a.data() + at);
      const std::uint64_t y = load8(b.data() + at);
      return x == y || ascii_lowered(x) == ascii_lowered(y);
    };
    for (std::size_t i = 0; i + 8 <= size; i += 8)
      if (!same(i)) return false;
    // For 11 bytes the loop compares bytes 0 to 7 and this call bytes 3 to 10. The overlap is
    // harmless and spares a byte loop.
    return size % 8 == 0 || same(size - 8);
  }
  for (std::size_t i = 0; i < size; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace quilm_sql::analysis
