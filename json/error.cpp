#include "json/error.h"

#include <array>
#include <charconv>
#include <string>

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
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  uint32_t cp = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Characters that a debug-quoted text shows as \u{..}: controls, and the invisible format and
// separator characters.
bool shown_escaped(uint32_t cp, bool first) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD) return true;
  if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
      (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFB) ||
      (cp >= 0xE0000 && cp <= 0xE0FFF))
    return true;
  // A combining mark cannot be shown at the start of a text.
  if (first && cp >= 0x300 && cp <= 0x36F) return true;
  return false;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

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
  bool first = true;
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
        if (shown_escaped(cp, first)) {
          char buf[8];
          auto r = std::to_chars(buf, buf + sizeof buf, cp, 16);
          out.append("\\u{").append(buf, r.ptr).append("}");
        } else if (cp == 0xFFFD && !(i - start == 3)) {
          append_utf8(out, cp);
        } else {
          out.append(s.substr(start, i - start));
        }
    }
    first = false;
  }
  out.push_back('"');
  return out;
}

std::string unexpected_u64(uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string unexpected_i64(int64_t v) { return "integer `" + std::to_string(v) + "`"; }

std::string unexpected_f64(double v) {
  std::string out = "floating point `";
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
