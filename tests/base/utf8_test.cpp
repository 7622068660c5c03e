#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace {

// One checker serves the JSON-free readers (SQL text, YAML, cache files, manifests): the edges of
// well-formed UTF-8, also behind ASCII runs that are skipped eight bytes at a time.
TEST(Utf8, FirstInvalidByteAcrossTheEdgesOfWellFormedSequences) {
  struct Case {
    std::string text;
    std::optional<std::size_t> first_invalid;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain ascii, longer than eight bytes", std::nullopt},
      {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF", std::nullopt},
      {"\xC0\x80", 0},                     // overlong two-byte form
      {"\xC1\xBF", 0},
      {"\xE0\x9F\xBF", 0},                 // overlong three-byte form
      {"\xED\xA0\x80", 0},                 // a UTF-16 surrogate
      {"\xF0\x8F\xBF\xBF", 0},             // overlong four-byte form
      {"\xF4\x90\x80\x80", 0},             // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\x80", 0},                         // a continuation byte alone
      {"abc\xE2\x82", 3},                  // cut short at the end
      {"abc\xE2\x28\xA1", 3},              // a bad continuation byte
      {"0123456789abcdef\xFF", 16},        // behind two skipped runs
      {"01234567\xC3\xA9" "89abcdefgh\xFE", 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::find_invalid_utf8(c.text), c.first_invalid) << c.text;
    EXPECT_EQ(base::is_valid_utf8(c.text), !c.first_invalid.has_value()) << c.text;
  }
  EXPECT_EQ(base::utf8_sequence_length("\xF0\x9F\x98\x80", 0), 4u);
  EXPECT_EQ(base::utf8_sequence_length("a\xC3\xA9", 1), 2u);
  EXPECT_EQ(base::utf8_sequence_length("\xC3", 0), 0u);
}

// The ASCII test reads words of 32 and 8 bytes, then single bytes: a byte of 0x80 or more at any
// place of any length, around each of those widths, is seen, and no byte past the view is read.
TEST(Utf8, IsAsciiSeesAHighByteAtEveryPlaceOfEveryLength) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string text(n, 'a');
    EXPECT_TRUE(base::is_ascii(text)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (char high : {'\x80', '\xFF'}) {
        text[at] = high;
        EXPECT_FALSE(base::is_ascii(text)) << n << " at " << at;
      }
      text[at] = '\x7F';
      EXPECT_TRUE(base::is_ascii(text)) << n << " at " << at;
      text[at] = 'a';
    }
    // Only the view's own bytes are read, not those of the string around it.
    const std::string around = std::string(n, 'a') + "\xC3\xA9";
    EXPECT_TRUE(base::is_ascii(std::string_view(around).substr(0, n))) << n;
    if (n > 0) {
      const std::string before = "\xC3" + std::string(n, 'a');
      EXPECT_TRUE(base::is_ascii(std::string_view(before).substr(1))) << n;
    }
  }
}

}  // namespace
