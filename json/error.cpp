/*
 * Turns what went wrong while reading JSON into message text. A syntax error takes its wording
 * from a table indexed by its code, while a data error is assembled by the msg builders. Those
 * work in two steps: an unexpected_ function describes the value met, and invalid_type or
 * invalid_value sets that description beside what was expected, as in "invalid type: integer `5`,
 * expected a string". Error::text then adds the position, when there is one. String values are
 * decoded and escaped on the way, so that control characters or broken UTF-8 in the input do not
 * reach the message raw.
 */
#include "json/error.h"

#include <array>
#include <charconv>
#include <string>

#include "base/utf8.h"
#include "json/writer.h"

namespace json {

namespace {

// Indexed by ErrorCode.
constexpr std::array<std::string_view, 21> kCodeTexts = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
    "",
};

constexpr std::string_view kAtLine = " at line ";
constexpr std::string_view kColumn = " column ";

// One name gives `a`, two give `a` or `b`, three give one of `a`, `b`, `c`. An empty list would
// give an empty text, so the callers handle that case first.
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 2) {
    out.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
    return out;
  }
  if (names.size() > 2) out.append("one of ");
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append("`").append(names[i]).append("`");
  }
  return out;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i. Invalid bytes give
// U+FFFD and advance by one.
uint32_t next_code_point(std::string_view s, size_t& i) {
  // The caller must ensure that i is less than s.size().
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte sets the length. A continuation byte (0x80 to 0xBF) cannot start a sequence and
  // gets 0, and a sequence cut off by the end of the text is treated as invalid in the same way.
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
  uint32_t cp = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read again on its
      // own: C3 41 gives U+FFFD and then "A".
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Characters that a quoted text in a message shows as \u{..}: those that extend the previous
// character (combining marks, variation selectors, ...) and those that are not printable
// (controls, format characters, private use, line and paragraph separators, spaces other than
// U+0020, noncharacters).
struct Range {
  uint32_t lo, hi;
};
// Both ends of each range are inclusive.
constexpr Range kEscapedRanges[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0300, 0x036F},
    {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0600, 0x0605},   {0x0610, 0x061A},
    {0x061C, 0x061C},   {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DD},
    {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x070F, 0x070F},
    {0x0711, 0x0711},   {0x0730, 0x074A},   {0x0900, 0x0902},   {0x093A, 0x093A},
    {0x093C, 0x093C},   {0x0941, 0x0948},   {0x094D, 0x094D},   {0x0951, 0x0957},
    {0x1680, 0x1680},   {0x180B, 0x180F},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x20D0, 0x20F0},   {0x2CEF, 0x2CF1},   {0x2DE0, 0x2DFF},   {0x302A, 0x302F},
    {0x3000, 0x3000},   {0x3099, 0x309A},   {0xE000, 0xF8FF},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD}, {0x1D165, 0x1D169}, {0x1D16D, 0x1D172}, {0x1D173, 0x1D182},
    {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
};

// Printable ASCII, the common case, is answered without scanning the table.
bool shown_escaped(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return false;
  for (const Range& r : kEscapedRanges)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

}  // namespace

// The cast makes the enum's order part of the contract: a code added or moved in ErrorCode needs
// the same change in kCodeTexts, or later codes get the wrong text.
std::string_view error_code_text(ErrorCode code) { return kCodeTexts[static_cast<size_t>(code)]; }

std::string Error::text() const {
  if (line == 0) return message;
  std::string out = message;
  out.append(kAtLine).append(std::to_string(line)).append(kColumn).append(std::to_string(column));
  return out;
}

namespace msg {

std::string missing_field(std::string_view field) {
  return std::string("missing field `").append(field).append("`");
}

std::string duplicate_field(std::string_view field) {
  return std::string("duplicate field `").append(field).append("`");
}

// With the fields a and b, an unknown x gives: unknown field `x`, expected `a` or `b`.
std::string unknown_field(std::string_view field, std::span<const std::string_view> expected) {
  std::string out = std::string("unknown field `").append(field).append("`, ");
  if (expected.empty()) return out.append("there are no fields");
  return out.append("expected ").append(one_of(expected));
}

std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  std::string out = std::string("unknown variant `").append(variant).append("`, ");
  if (expected.empty()) return out.append("there are no variants");
  return out.append("expected ").append(one_of(expected));
}

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return std::string("invalid type: ").append(unexpected).append(", expected ").append(expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return std::string("invalid value: ").append(unexpected).append(", expected ").append(expected);
}

std::string invalid_length(uint64_t len, std::string_view expected) {
  return std::string("invalid length ").append(std::to_string(len)).append(", expected ").append(expected);
}

std::string unexpected_string(std::string_view s) {
  std::string out = "string \"";
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const uint32_t cp = next_code_point(s, i);
    switch (cp) {
      case 0: out.append("\\0"); break;
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      case '\n': out.append("\\n"); break;
      case '\\': out.append("\\\\"); break;
      case '"': out.append("\\\""); break;
      default:
        if (shown_escaped(cp)) {
          char buf[8];
          auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
          out.append("\\u{").append(buf, r.ptr).append("}");
        } else if (cp == 0xFFFD && !(i - start == 3)) {
          // An invalid byte decodes to U+FFFD but advances by one, whereas a real U+FFFD takes
          // three bytes. Writing the replacement character here keeps the bad byte out of the
          // message.
          base::append_utf8(out, cp);
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string unexpected_u64(uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string unexpected_i64(int64_t v) { return "integer `" + std::to_string(v) + "`"; }

std::string unexpected_f64(double v) {
  std::string out = "floating point `";
  // NaN is the one value that differs from itself. With both infinities caught below as well,
  // format_f64 receives only finite numbers.
  if (v != v) {
    out.append("NaN");
  } else if (v == 1.0 / 0.0) {
    out.append("inf");
  } else if (v == -1.0 / 0.0) {
    out.append("-inf");
  } else {
    out.append(format_f64(v));
  }
  return out.append("`");
}

std::string unexpected_bool(bool v) { return v ? "boolean `true`" : "boolean `false`"; }

}  // namespace msg

}  // namespace json
