/*
 * Classifies characters, upper-cases them and converts between UTF-8 and char32_t. ASCII is mostly
 * answered by direct comparison, everything else by binary search in the included tables.
 * Upper-casing, trimming and debug quoting all step through their text with next_utf8, which
 * checks neither bounds nor byte form, so the text has to be valid UTF-8 before it reaches them.
 */
#include "quilm_sql/tokens/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "base/utf8.h"

namespace quilm_sql::tokens::unicode {

namespace {

struct CodeRange {
  std::uint32_t lo;
  std::uint32_t hi;
};
// Covers lo, lo + stride and so on up to hi, each mapped by adding delta. With lo 0x101, hi 0x105,
// stride 2 and delta -1, 0x103 becomes 0x102, while 0x102 is not part of the run.
struct UpperRun {
  std::uint32_t lo;
  std::uint32_t hi;
  std::uint32_t stride;
  std::int32_t delta;
};
struct UpperSpecial {
  std::uint32_t from;
  std::array<std::uint32_t, 3> to;  // zero-padded
};

#include "quilm_sql/tokens/unicode_tables.inc"

// Needs a table sorted by lo whose ranges do not overlap: the search finds the first range
// starting after c, so the range before it is the only one that can hold c.
template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t c) {
  auto cp = static_cast<std::uint32_t>(c);
  auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                             [](std::uint32_t v, const CodeRange& r) { return v < r.lo; });
  // c lies below the first range; stepping back from here would leave the array.
  if (it == std::begin(table)) return false;
  --it;
  return cp <= it->hi;
}

}  // namespace

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61, while '@' becomes 0x60
  // and '[' becomes 0x7B, both just outside the letters.
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return in_ranges(kAlphabetic, c);
}
bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(kNumeric, c);
}
bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return in_ranges(kWhiteSpace, c);
}
bool is_grapheme_extend(char32_t c) { return c >= 0x300 && in_ranges(kGraphemeExtend, c); }
bool is_printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  return in_ranges(kPrintable, c);
}

void append_upper(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    return;
  }
  auto cp = static_cast<std::uint32_t>(c);
  // Specials are searched before the runs, because a run can yield just one character and a full
  // mapping may need up to three, as ß gives SS.
  auto sp = std::lower_bound(std::begin(kUpperSpecials), std::end(kUpperSpecials), cp,
                             [](const UpperSpecial& s, std::uint32_t v) { return s.from < v; });
  if (sp != std::end(kUpperSpecials) && sp->from == cp) {
    for (auto t : sp->to)
      if (t != 0) append_utf8(out, static_cast<char32_t>(t));
    return;
  }
  auto it = std::upper_bound(std::begin(kUpperRuns), std::end(kUpperRuns), cp,
                             [](std::uint32_t v, const UpperRun& r) { return v < r.lo; });
  if (it != std::begin(kUpperRuns)) {
    --it;
    if (cp <= it->hi && (cp - it->lo) % it->stride == 0) {
      // The sum is taken in 64 signed bits, so a negative delta does not wrap.
      append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta));
      return;
    }
  }
  append_utf8(out, c);
}

std::string to_upper(std::string_view text) {
  std::string out;
  // A first guess only; a mapping can take more bytes than its source, and the string then grows.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_upper(out, next_utf8(text, i));
  return out;
}

std::optional<std::size_t> find_invalid_utf8(std::string_view text) { return base::find_invalid_utf8(text); }

void append_utf8(std::string& out, char32_t c) { base::append_utf8(out, c); }

char32_t next_utf8(std::string_view text, std::size_t& i) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // Keeps the payload bits of the lead byte. For E2 82 AC, len is 3 and the mask 0x0F, leaving 2;
  // the two continuation bytes then give 0x82 and 0x20AC.
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return c;
}

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // A character takes at least one byte, so the byte count is enough room and the vector never
  // reallocates.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_utf8(text, i));
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t j = b;
    if (!is_white_space(next_utf8(text, j))) break;
    b = j;
  }
  std::size_t e = text.size();
  while (e > b) {
    // Backs up over continuation bytes (10xxxxxx) to the lead byte of the last character, so that
    // it is decoded and cut as a whole.
    std::size_t s = e - 1;
    while (s > b && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
    std::size_t j = s;
    if (!is_white_space(next_utf8(text, j))) break;
    e = s;
  }
  return text.substr(b, e - b);
}

void append_debug_quoted(std::string& out, std::string_view text, char quote) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back(quote);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t from = i;
    char32_t c = next_utf8(text, i);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c == static_cast<char32_t>(quote)) {
      out.push_back('\\');
      out.push_back(quote);
    } else if (is_grapheme_extend(c) || !is_printable(c)) {
      out += "\\u{";
      // Eight digits hold any 32-bit value. They are produced lowest first and written back in
      // reverse: U+200B fills b, 0, 0, 2 and prints as 200b.
      char buf[8];
      int n = 0;
      auto v = static_cast<std::uint32_t>(c);
      do {
        buf[n++] = kHex[v & 0xF];
        v >>= 4;
      } while (v != 0);
      while (n > 0) out.push_back(buf[--n]);
      out.push_back('}');
    } else {
      out.append(text.substr(from, i - from));
    }
  }
  out.push_back(quote);
}

}  // namespace quilm_sql::tokens::unicode
