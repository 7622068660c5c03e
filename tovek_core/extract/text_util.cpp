/*
 * Trims and splits UTF-8 text at Unicode white space without copying: results are views into the
 * caller's buffer and live only as long as it does. Trimming and word search both go through one
 * test that decodes a character and reports its length, and that counts a malformed byte as a
 * one-byte non-space, so scans always advance.
 */
#include "tovek_core/extract/text_util.h"

#include <cstdint>

namespace tovek_core::extract {

namespace {

bool is_space_code_point(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Decodes the well-formed UTF-8 sequence at text[pos]; returns 0 for an invalid one.
std::size_t decode(std::string_view text, std::size_t pos, std::uint32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t n;
  // Bounds for the second byte, narrowed below for four lead bytes: E0 and F0 exclude overlong
  // forms, ED excludes surrogates, F4 excludes values above U+10FFFF.
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c == 0xE0) { n = 3; lo = 0xA0; cp = c & 0x0F; }
  else if (c >= 0xE1 && c <= 0xEC) { n = 3; cp = c & 0x0F; }
  else if (c == 0xED) { n = 3; hi = 0x9F; cp = c & 0x0F; }
  else if (c >= 0xEE && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c == 0xF0) { n = 4; lo = 0x90; cp = c & 0x07; }
  else if (c >= 0xF1 && c <= 0xF3) { n = 4; cp = c & 0x07; }
  else if (c == 0xF4) { n = 4; hi = 0x8F; cp = c & 0x07; }
  else return 0;
  if (pos + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char d = b(k);
    if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return 0;
    // Each continuation byte adds six bits: E3 80 80 goes 0x3, 0xC0, 0x3000, the ideographic
    // space.
    cp = (cp << 6) | (d & 0x3F);
  }
  return n;
}

}  // namespace

// `pos` must be inside the text, since the first byte is read unchecked. `len` is set whatever the
// answer.
bool unicode_space_at(std::string_view text, std::size_t pos, std::size_t& len) {
  std::uint32_t cp = 0;
  std::size_t n = decode(text, pos, cp);
  len = n ? n : 1;
  return n && is_space_code_point(cp);
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t len = 0;
  while (!text.empty() && unicode_space_at(text, 0, len)) text.remove_prefix(len);
  while (!text.empty()) {
    // Step back to the first byte of the last character (at most three continuation bytes).
    std::size_t start = text.size() - 1;
    for (int k = 0; k < 3 && start > 0 &&
                    (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80;
         ++k) {
      --start;
    }
    // The character must end exactly at the end of the text. In C2 A0 A0 the no-break space covers
    // two of three bytes, so the stray last byte stops the trimming.
    if (!unicode_space_at(text, start, len) || start + len != text.size()) break;
    text.remove_suffix(len);
  }
  return text;
}

std::string_view last_word(std::string_view text) {
  std::size_t word_start = 0, word_end = 0;
  bool in_word = false;
  std::size_t i = 0, len = 0;
  while (i < text.size()) {
    bool space = unicode_space_at(text, i, len);
    if (!space) {
      if (!in_word) word_start = i;
      in_word = true;
      // Moves only on non-space characters, so trailing space is left out: " foo bar " ends with
      // the range 5 to 8, "bar". Blank text leaves both at 0 and gives an empty view.
      word_end = i + len;
    } else {
      in_word = false;
    }
    i += len;
  }
  return text.substr(word_start, word_end - word_start);
}

// Compares single bytes, so `c` should be ASCII. Every leading and trailing copy goes, not just
// one pair.
std::string_view trim_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

}  // namespace tovek_core::extract
