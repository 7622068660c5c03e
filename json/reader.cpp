#include "json/reader.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "base/utf8.h"
#endif

namespace json {

namespace {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Bytes that end a run of plain string bytes: quote, backslash, controls, and non-ASCII (which must
// be checked as UTF-8).
struct StopTable {
  bool stop[256];
  constexpr StopTable() : stop() {
    for (int c = 0; c < 256; ++c) stop[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  }
};
constexpr StopTable kStop;

// The byte that a one-letter escape stands for, or 0 for letters that are not such escapes.
struct UnescapeTable {
  char out[256];
  constexpr UnescapeTable() : out() {
    constexpr char kPairs[][2] = {{'"', '"'}, {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                                  {'f', '\f'}, {'n', '\n'},   {'r', '\r'}, {'t', '\t'}};
    for (const auto& p : kPairs) out[static_cast<unsigned char>(p[0])] = p[1];
  }
};
constexpr UnescapeTable kUnescape;

// First byte at or after p that is a quote, a backslash, below 0x20 or above 0x7F.
inline const char* scan_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i bslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed compare: bytes from 0x80 up are negative, so one test catches controls and non-ASCII.
    const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, bslash)),
                                   _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(m);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !kStop.stop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::UInt: return msg::unexpected_u64(n.u);
    case Number::Kind::Int: return msg::unexpected_i64(n.i);
    case Number::Kind::Float: return msg::unexpected_f64(n.f);
  }
  return {};
}

// Whether a decimal text that failed to convert for range overflowed (rather than underflowed):
// the position of its first significant digit plus its exponent.
bool decimal_overflows(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  int64_t magnitude = 0;
  bool seen_digit = false;
  bool after_point = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      after_point = true;
      continue;
    }
    if (!seen_digit && *p == '0') {
      if (after_point) --magnitude;
      continue;
    }
    seen_digit = true;
    if (!after_point) ++magnitude;
  }
  if (!seen_digit) return false;
  int64_t exp = 0;
  bool neg = false;
  if (p < end) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    for (; p < end; ++p) {
      exp = exp * 10 + (*p - '0');
      if (exp > 100000000) break;
    }
  }
  return magnitude + (neg ? -exp : exp) > 0;
}

Value number_value(const Number& n) {
  switch (n.kind) {
    case Number::Kind::UInt: return Value(static_cast<unsigned long long>(n.u));
    case Number::Kind::Int: return Value(static_cast<long long>(n.i));
    case Number::Kind::Float: return Value(n.f);
  }
  return Value();
}

}  // namespace

Reader::Reader(std::string_view input, ReadOptions options)
    : begin_(input.data()), cur_(input.data()), end_(input.data() + input.size()), options_(options) {}

Reader Reader::resumed_in_object(std::string_view input, size_t offset, size_t depth, ReadOptions options) {
  Reader r(input, options);
  r.cur_ = r.begin_ + std::min(offset, input.size());
  r.depth_ = depth;
  r.first_.assign(depth, 0);
  return r;
}

void Reader::continue_after_object(size_t offset) {
  assert(!first_.empty() && "continue_after_object outside an object");
  cur_ = begin_ + std::min(offset, static_cast<size_t>(end_ - begin_));
  leave();
}

void Reader::continue_at(size_t offset) {
  assert(!first_.empty() && "continue_at outside an object");
  cur_ = begin_ + std::min(offset, static_cast<size_t>(end_ - begin_));
  first_.back() = 0;
}

void Reader::position_of(size_t off, uint64_t& line, uint64_t& column) const {
  const char* at = begin_ + std::min(off, static_cast<size_t>(end_ - begin_));
  size_t start_of_line = 0;
  line = 1;
  for (const char* p = begin_; p < at; ++p) {
    if (*p == '\n') {
      ++line;
      start_of_line = static_cast<size_t>(p - begin_) + 1;
    }
  }
  column = static_cast<size_t>(at - begin_) - start_of_line;
}

bool Reader::fail_at(size_t off, ErrorCode code, std::string message) {
  if (failed_) return false;
  failed_ = true;
  error_.code = code;
  error_.message = std::move(message);
  position_of(off, error_.line, error_.column);
  return false;
}

bool Reader::fail_here(ErrorCode code) { return fail_at(offset(), code, std::string(error_code_text(code))); }

bool Reader::fail_peek(ErrorCode code) {
  return fail_at(std::min(offset() + 1, static_cast<size_t>(end_ - begin_)), code,
                 std::string(error_code_text(code)));
}

bool Reader::fail_data(std::string message) { return fail_at(offset(), ErrorCode::Data, std::move(message)); }

bool Reader::fail_missing_field(std::string_view field) { return fail_data(msg::missing_field(field)); }

bool Reader::fail_duplicate_field(std::string_view field) {
  return fail_at(key_end_, ErrorCode::Data, msg::duplicate_field(field));
}

bool Reader::fail_invalid_type(std::string_view expected) {
  if (failed_) return false;
  if (skip_ws() < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  return invalid_type_here(expected);
}

inline int Reader::skip_ws() {
  while (cur_ < end_) {
    const char c = *cur_;
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++cur_;
      continue;
    }
    return static_cast<unsigned char>(c);
  }
  return -1;
}

Peek Reader::peek() {
  if (failed_) return Peek::Other;
  switch (skip_ws()) {
    case -1: return Peek::End;
    case 'n': return Peek::Null;
    case 't':
    case 'f': return Peek::Bool;
    case '"': return Peek::String;
    case '[': return Peek::Array;
    case '{': return Peek::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Peek::Number;
    default: return Peek::Other;
  }
}

bool Reader::parse_ident(const char* rest, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingValue);
    if (*cur_++ != rest[i]) return fail_here(ErrorCode::ExpectedSomeIdent);
  }
  return true;
}

// The cursor is at the first digit (after the sign when negative).
bool Reader::parse_number(bool negative, Number& out) {
  const char* start = negative ? cur_ - 1 : cur_;
  if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingValue);
  const unsigned char c = static_cast<unsigned char>(*cur_++);
  uint64_t sig = 0;
  bool is_float = false;
  if (c == '0') {
    if (cur_ < end_ && is_digit(*cur_)) return fail_peek(ErrorCode::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    sig = c - '0';
    while (cur_ < end_ && is_digit(*cur_)) {
      const unsigned d = static_cast<unsigned>(*cur_ - '0');
      if (sig > (UINT64_MAX - d) / 10) {
        // Too long for an integer: the text is read as a double.
        is_float = true;
        while (cur_ < end_ && is_digit(*cur_)) ++cur_;
        break;
      }
      sig = sig * 10 + d;
      ++cur_;
    }
  } else {
    return fail_here(ErrorCode::InvalidNumber);
  }
  if (cur_ < end_ && *cur_ == '.') {
    ++cur_;
    const char* digits = cur_;
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
    if (cur_ == digits)
      return fail_peek(cur_ < end_ ? ErrorCode::InvalidNumber : ErrorCode::EofWhileParsingValue);
    is_float = true;
  }
  if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) {
    ++cur_;
    if (cur_ < end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
    if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingValue);
    if (!is_digit(*cur_++)) return fail_here(ErrorCode::InvalidNumber);
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
    is_float = true;
  }
  if (!is_float) {
    if (!negative) {
      out.kind = Number::Kind::UInt;
      out.u = sig;
      return true;
    }
    if (sig != 0 && sig <= uint64_t{1} << 63) {
      out.kind = Number::Kind::Int;
      out.i = static_cast<int64_t>(0 - sig);
      return true;
    }
    // -0 and integers below the signed range are doubles.
    out.kind = Number::Kind::Float;
    out.f = -static_cast<double>(sig);
    return true;
  }
  double v = 0;
  const auto r = std::from_chars(start, cur_, v);
  if (r.ec == std::errc::result_out_of_range) {
    if (decimal_overflows(start, cur_)) return fail_here(ErrorCode::NumberOutOfRange);
    v = negative ? -0.0 : 0.0;
  }
  out.kind = Number::Kind::Float;
  out.f = v;
  return true;
}

// The cursor is just after the opening quote.
bool Reader::parse_string(std::string_view& out) {
  const char* start = cur_;
  bool copied = false;
  bool bad_utf8 = false;
  for (;;) {
    cur_ = scan_plain(cur_, end_);
    if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingString);
    const unsigned char c = static_cast<unsigned char>(*cur_);
    if (c == '"') {
      if (!copied) {
        out = std::string_view(start, static_cast<size_t>(cur_ - start));
      } else {
        scratch_.append(start, cur_);
        out = scratch_;
      }
      ++cur_;
      // Invalid UTF-8 is reported once the whole string is read, after its closing quote.
      if (bad_utf8) return fail_here(ErrorCode::InvalidUnicodeCodePoint);
      return true;
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.clear();
        copied = true;
      }
      scratch_.append(start, cur_);
      if (cur_ + 1 < end_) {
        const char e = kUnescape.out[static_cast<unsigned char>(cur_[1])];
        if (e != 0) {
          scratch_.push_back(e);
          cur_ += 2;
          start = cur_;
          continue;
        }
      }
      ++cur_;
      if (!parse_escape(scratch_)) return false;
      start = cur_;
      continue;
    }
    if (c >= 0x80) {
      const size_t n = base::utf8_sequence_length(std::string_view(cur_, static_cast<size_t>(end_ - cur_)), 0);
      if (n == 0) {
        bad_utf8 = true;
        ++cur_;
      } else {
        cur_ += n;
      }
      continue;
    }
    ++cur_;
    return fail_here(ErrorCode::ControlCharacterWhileParsingString);
  }
}

bool Reader::decode_hex4(uint32_t& out) {
  if (end_ - cur_ < 4) {
    cur_ = end_;
    return fail_here(ErrorCode::EofWhileParsingString);
  }
  const auto* s = reinterpret_cast<const unsigned char*>(cur_);
  const int a = hex_value(s[0]), b = hex_value(s[1]), c = hex_value(s[2]), d = hex_value(s[3]);
  cur_ += 4;
  if ((a | b | c | d) < 0) return fail_here(ErrorCode::InvalidEscape);
  out = static_cast<uint32_t>((a << 12) | (b << 8) | (c << 4) | d);
  return true;
}

// The cursor is just after the backslash.
bool Reader::parse_escape(std::string& out) {
  if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingString);
  switch (*cur_++) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': return parse_unicode_escape(out);
    default: return fail_here(ErrorCode::InvalidEscape);
  }
}

bool Reader::parse_unicode_escape(std::string& out) {
  uint32_t n = 0;
  if (!decode_hex4(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail_here(ErrorCode::LoneLeadingSurrogateInHexEscape);
  if (n < 0xD800 || n > 0xDBFF) {
    base::append_utf8(out, n);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingString);
  if (*cur_++ != '\\') return fail_here(ErrorCode::UnexpectedEndOfHexEscape);
  if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingString);
  if (*cur_++ != 'u') return fail_here(ErrorCode::UnexpectedEndOfHexEscape);
  uint32_t n2 = 0;
  if (!decode_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(ErrorCode::LoneLeadingSurrogateInHexEscape);
  base::append_utf8(out, 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00));
  return true;
}

// Skipping a string checks its escapes and control characters but not its UTF-8 or surrogates,
// and reports a control character at the byte before it.
bool Reader::ignore_string() {
  for (;;) {
    cur_ = scan_plain(cur_, end_);
    if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingString);
    const unsigned char c = static_cast<unsigned char>(*cur_);
    if (c == '"') {
      ++cur_;
      return true;
    }
    if (c == '\\') {
      ++cur_;
      if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingString);
      switch (*cur_++) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u': {
          uint32_t n = 0;
          if (!decode_hex4(n)) return false;
          break;
        }
        default: return fail_here(ErrorCode::InvalidEscape);
      }
      continue;
    }
    if (c >= 0x80) {
      ++cur_;
      while (cur_ < end_ && static_cast<unsigned char>(*cur_) >= 0x80) ++cur_;
      continue;
    }
    return fail_here(ErrorCode::ControlCharacterWhileParsingString);
  }
}

// Skipping a number checks its grammar only. The cursor is at its first digit (after any sign).
bool Reader::ignore_number() {
  if (cur_ == end_) return fail_here(ErrorCode::InvalidNumber);
  const char c = *cur_;
  if (c == '0') {
    ++cur_;
    if (cur_ < end_ && is_digit(*cur_)) return fail_peek(ErrorCode::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    ++cur_;
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
  } else {
    ++cur_;
    return fail_here(ErrorCode::InvalidNumber);
  }
  if (cur_ < end_ && *cur_ == '.') {
    ++cur_;
    const char* digits = cur_;
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
    if (cur_ == digits) return fail_peek(ErrorCode::InvalidNumber);
  }
  if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) {
    ++cur_;
    if (cur_ < end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
    if (cur_ == end_) return fail_here(ErrorCode::InvalidNumber);
    if (!is_digit(*cur_++)) return fail_here(ErrorCode::InvalidNumber);
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
  }
  return true;
}

bool Reader::enter(char /*bracket*/) {
  if (options_.max_depth != 0 && depth_ + 1 >= options_.max_depth)
    return fail_peek(ErrorCode::RecursionLimitExceeded);
  ++depth_;
  ++cur_;
  first_.push_back(1);
  return true;
}

void Reader::leave() {
  --depth_;
  first_.pop_back();
}

// The cursor is at the first byte of a value of the wrong kind: consume it when it is a scalar
// (its own syntax errors come first) and report what was found.
bool Reader::invalid_type_here(std::string_view expected) {
  const int c = cur_ < end_ ? static_cast<unsigned char>(*cur_) : 0;
  std::string found;
  Number n;
  std::string_view s;
  switch (c) {
    case 'n':
      ++cur_;
      if (!parse_ident("ull", 3)) return false;
      found = msg::kUnexpectedNull;
      break;
    case 't':
      ++cur_;
      if (!parse_ident("rue", 3)) return false;
      found = msg::unexpected_bool(true);
      break;
    case 'f':
      ++cur_;
      if (!parse_ident("alse", 4)) return false;
      found = msg::unexpected_bool(false);
      break;
    case '-':
      ++cur_;
      if (!parse_number(true, n)) return false;
      found = describe_number(n);
      break;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      if (!parse_number(false, n)) return false;
      found = describe_number(n);
      break;
    case '"':
      ++cur_;
      if (!parse_string(s)) return false;
      found = msg::unexpected_string(s);
      break;
    case '[': found = msg::kUnexpectedSeq; break;
    case '{': found = msg::kUnexpectedMap; break;
    default: return fail_peek(ErrorCode::ExpectedSomeValue);
  }
  return fail_data(msg::invalid_type(found, expected));
}

bool Reader::read_null() {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != 'n') return invalid_type_here(expect::kUnit);
  ++cur_;
  return parse_ident("ull", 3);
}

bool Reader::read_bool(bool& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c == 't') {
    ++cur_;
    out = true;
    return parse_ident("rue", 3);
  }
  if (c == 'f') {
    ++cur_;
    out = false;
    return parse_ident("alse", 4);
  }
  return invalid_type_here(expect::kBool);
}

bool Reader::read_number(Number& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c == '-') {
    ++cur_;
    return parse_number(true, out);
  }
  if (is_digit(c)) return parse_number(false, out);
  return invalid_type_here(expect::kF64);
}

bool Reader::number_as_u64(const Number& n, uint64_t max, std::string_view expected, uint64_t& out) {
  switch (n.kind) {
    case Number::Kind::UInt:
      if (n.u > max) return fail_data(msg::invalid_value(msg::unexpected_u64(n.u), expected));
      out = n.u;
      return true;
    case Number::Kind::Int: return fail_data(msg::invalid_value(msg::unexpected_i64(n.i), expected));
    case Number::Kind::Float: return fail_data(msg::invalid_type(msg::unexpected_f64(n.f), expected));
  }
  return false;
}

bool Reader::read_u64(uint64_t& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '-' && !is_digit(c)) return invalid_type_here(expect::kU64);
  Number n;
  if (c == '-') ++cur_;
  if (!parse_number(c == '-', n)) return false;
  return number_as_u64(n, UINT64_MAX, expect::kU64, out);
}

bool Reader::read_u32(uint32_t& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '-' && !is_digit(c)) return invalid_type_here(expect::kU32);
  Number n;
  if (c == '-') ++cur_;
  if (!parse_number(c == '-', n)) return false;
  uint64_t v = 0;
  if (!number_as_u64(n, UINT32_MAX, expect::kU32, v)) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

bool Reader::read_i64(int64_t& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '-' && !is_digit(c)) return invalid_type_here(expect::kI64);
  Number n;
  if (c == '-') ++cur_;
  if (!parse_number(c == '-', n)) return false;
  switch (n.kind) {
    case Number::Kind::UInt:
      if (n.u > static_cast<uint64_t>(INT64_MAX))
        return fail_data(msg::invalid_value(msg::unexpected_u64(n.u), expect::kI64));
      out = static_cast<int64_t>(n.u);
      return true;
    case Number::Kind::Int: out = n.i; return true;
    case Number::Kind::Float: return fail_data(msg::invalid_type(msg::unexpected_f64(n.f), expect::kI64));
  }
  return false;
}

bool Reader::read_f64(double& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '-' && !is_digit(c)) return invalid_type_here(expect::kF64);
  Number n;
  if (c == '-') ++cur_;
  if (!parse_number(c == '-', n)) return false;
  out = n.kind == Number::Kind::UInt  ? static_cast<double>(n.u)
        : n.kind == Number::Kind::Int ? static_cast<double>(n.i)
                                      : n.f;
  return true;
}

bool Reader::read_string_view(std::string_view& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '"') return invalid_type_here(expect::kString);
  ++cur_;
  return parse_string(out);
}

bool Reader::read_string(std::string& out) {
  std::string_view s;
  if (!read_string_view(s)) return false;
  out.assign(s.data(), s.size());
  return true;
}

bool Reader::read_string_array(std::vector<std::string>& out, std::string_view expected) {
  if (!begin_array(expected)) return false;
  std::string_view s;
  while (next_element()) {
    if (!read_string_view(s)) return false;
    out.emplace_back(s);
  }
  return !failed_;
}

bool Reader::read_null_if_present(bool& is_null) {
  if (failed_) return false;
  is_null = false;
  if (skip_ws() != 'n') return true;
  ++cur_;
  is_null = true;
  return parse_ident("ull", 3);
}

bool Reader::read_optional_string(std::optional<std::string>& out) {
  bool is_null = false;
  if (!read_null_if_present(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  std::string_view s;
  if (!read_string_view(s)) return false;
  out.emplace(s);
  return true;
}

bool Reader::read_unit_variant(std::span<const std::string_view> names, size_t& index) {
  if (failed_) return false;
  auto match = [&](std::string_view s) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == s) {
        index = i;
        return true;
      }
    }
    return fail_data(msg::unknown_variant(s, names));
  };
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  std::string_view s;
  if (c == '"') {
    ++cur_;
    return parse_string(s) && match(s);
  }
  if (c != '{') return fail_peek(ErrorCode::ExpectedSomeValue);
  // {"Name": null}
  if (!enter('{')) return false;
  const int k = skip_ws();
  if (k < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (k != '"') return invalid_type_here(expect::kVariant);
  ++cur_;
  if (!parse_string(s) || !match(s)) return false;
  const int colon = skip_ws();
  if (colon != ':') return fail_peek(colon < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedColon);
  ++cur_;
  if (!read_null()) return false;
  const int close = skip_ws();
  if (close < 0) return fail_here(ErrorCode::EofWhileParsingObject);
  if (close != '}') return fail_here(ErrorCode::ExpectedSomeValue);
  ++cur_;
  leave();
  return true;
}

bool Reader::begin_array(std::string_view expected) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '[') return invalid_type_here(expected);
  return enter('[');
}

bool Reader::next_element() {
  if (failed_) return false;
  int c = skip_ws();
  if (c == ']') {
    ++cur_;
    leave();
    return false;
  }
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingList);
  assert(!first_.empty() && "next_element outside an array");
  uint8_t& first = first_.back();
  if (first) {
    first = 0;
    return true;
  }
  if (c != ',') return fail_peek(ErrorCode::ExpectedListCommaOrEnd);
  ++cur_;
  c = skip_ws();
  if (c == ']') return fail_peek(ErrorCode::TrailingComma);
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  return true;
}

bool Reader::end_array() {
  if (failed_) return false;
  const int c = skip_ws();
  if (c == ']') {
    ++cur_;
    leave();
    return true;
  }
  if (c == ',') {
    ++cur_;
    return fail_peek(skip_ws() == ']' ? ErrorCode::TrailingComma : ErrorCode::TrailingCharacters);
  }
  return fail_peek(c < 0 ? ErrorCode::EofWhileParsingList : ErrorCode::ExpectedListCommaOrEnd);
}

bool Reader::begin_object(std::string_view expected) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '{') return invalid_type_here(expected);
  return enter('{');
}

bool Reader::next_key(std::string_view& key) {
  if (failed_) return false;
  int c = skip_ws();
  if (c == '}') {
    ++cur_;
    leave();
    return false;
  }
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingObject);
  assert(!first_.empty() && "next_key outside an object");
  uint8_t& first = first_.back();
  if (first) {
    first = 0;
  } else if (c == ',') {
    ++cur_;
    c = skip_ws();
  } else {
    return fail_peek(ErrorCode::ExpectedObjectCommaOrEnd);
  }
  if (c != '"') {
    if (c == '}') return fail_peek(ErrorCode::TrailingComma);
    return fail_peek(c < 0 ? ErrorCode::EofWhileParsingValue : ErrorCode::KeyMustBeAString);
  }
  ++cur_;
  if (!parse_string(key)) return false;
  c = skip_ws();
  key_end_ = offset();
  if (c == ':') {
    ++cur_;
    return true;
  }
  return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedColon);
}

bool Reader::end_object() {
  if (failed_) return false;
  const int c = skip_ws();
  if (c == '}') {
    ++cur_;
    leave();
    return true;
  }
  if (c == ',') return fail_peek(ErrorCode::TrailingComma);
  return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedObjectCommaOrEnd);
}

bool Reader::begin_record(std::string_view expected, bool& is_array) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c == '[') {
    is_array = true;
    return enter('[');
  }
  if (c == '{') {
    is_array = false;
    return enter('{');
  }
  return invalid_type_here(expected);
}

bool Reader::skip_value() {
  if (failed_) return false;
  // Open containers below the innermost one; the innermost is `frame`.
  std::vector<char>& stack = skip_stack_;
  stack.clear();
  for (;;) {
    int c = skip_ws();
    if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
    char frame = 0;
    bool opened = false;
    switch (c) {
      case 'n': ++cur_; if (!parse_ident("ull", 3)) return false; break;
      case 't': ++cur_; if (!parse_ident("rue", 3)) return false; break;
      case 'f': ++cur_; if (!parse_ident("alse", 4)) return false; break;
      case '"': ++cur_; if (!ignore_string()) return false; break;
      case '-': ++cur_; if (!ignore_number()) return false; break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!ignore_number()) return false;
        break;
      case '[':
      case '{':
        ++cur_;
        frame = static_cast<char>(c);
        opened = true;
        break;
      default: return fail_peek(ErrorCode::ExpectedSomeValue);
    }
    bool accept_comma = true;
    if (opened) {
      accept_comma = false;
    } else {
      if (stack.empty()) return true;
      frame = stack.back();
      stack.pop_back();
    }
    for (;;) {
      c = skip_ws();
      if (c == ',' && accept_comma) {
        ++cur_;
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++cur_;
        if (stack.empty()) return true;
        frame = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (c < 0)
        return fail_peek(frame == '[' ? ErrorCode::EofWhileParsingList : ErrorCode::EofWhileParsingObject);
      if (accept_comma)
        return fail_peek(frame == '[' ? ErrorCode::ExpectedListCommaOrEnd : ErrorCode::ExpectedObjectCommaOrEnd);
      break;
    }
    if (frame == '{') {
      c = skip_ws();
      if (c != '"') return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::KeyMustBeAString);
      ++cur_;
      if (!ignore_string()) return false;
      c = skip_ws();
      if (c != ':') return fail_peek(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedColon);
      ++cur_;
    }
    stack.push_back(frame);
  }
}

bool Reader::read_value(Value& out) {
  if (failed_) return false;
  // Open containers, innermost last. Large objects get a key index so repeated keys stay cheap.
  struct Frame {
    Value* v;
    std::unique_ptr<std::unordered_map<std::string, size_t>> index;
  };
  constexpr size_t kIndexFrom = 16;
  std::vector<Frame> stack;
  Value* target = &out;
  for (;;) {
    const int c = skip_ws();
    if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
    switch (c) {
      case 'n': ++cur_; if (!parse_ident("ull", 3)) return false; *target = Value(); break;
      case 't': ++cur_; if (!parse_ident("rue", 3)) return false; *target = Value(true); break;
      case 'f': ++cur_; if (!parse_ident("alse", 4)) return false; *target = Value(false); break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        Number n;
        const bool neg = c == '-';
        if (neg) ++cur_;
        if (!parse_number(neg, n)) return false;
        *target = number_value(n);
        break;
      }
      case '"': {
        ++cur_;
        std::string_view s;
        if (!parse_string(s)) return false;
        *target = Value(std::string(s));
        break;
      }
      case '[':
        if (!enter('[')) return false;
        *target = Value::array();
        stack.push_back({target, nullptr});
        break;
      case '{':
        if (!enter('{')) return false;
        *target = Value::object();
        stack.push_back({target, nullptr});
        break;
      default: return fail_peek(ErrorCode::ExpectedSomeValue);
    }
    // Find the place of the next value, closing finished containers.
    for (;;) {
      if (stack.empty()) return true;
      Frame& top = stack.back();
      if (top.v->is_array()) {
        if (next_element()) {
          Array& a = top.v->as_array();
          a.emplace_back();
          target = &a.back();
          break;
        }
      } else {
        std::string_view key;
        if (next_key(key)) {
          Object& o = top.v->as_object();
          // A repeated key keeps its first place and takes the last value.
          size_t found = o.size();
          if (top.index) {
            auto it = top.index->find(std::string(key));
            if (it != top.index->end()) found = it->second;
          } else {
            for (size_t i = 0; i < o.size(); ++i) {
              if (o[i].first == key) {
                found = i;
                break;
              }
            }
          }
          if (found < o.size()) {
            o[found].second = Value();
            target = &o[found].second;
          } else {
            o.emplace_back(std::string(key), Value());
            if (top.index) {
              top.index->emplace(o.back().first, o.size() - 1);
            } else if (o.size() >= kIndexFrom) {
              top.index = std::make_unique<std::unordered_map<std::string, size_t>>();
              for (size_t i = 0; i < o.size(); ++i) top.index->emplace(o[i].first, i);
            }
            target = &o.back().second;
          }
          break;
        }
      }
      if (failed_) return false;
      stack.pop_back();
    }
  }
}

bool Reader::finish() {
  if (failed_) return false;
  if (skip_ws() >= 0) return fail_peek(ErrorCode::TrailingCharacters);
  return true;
}

std::string record_elements_expectation(const RecordSpec& spec) {
  const size_t n = spec.fields.size();
  return std::string(spec.expected) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

base::Result<Value, Error> parse(std::string_view text, ReadOptions options) {
  Reader r(text, options);
  Value v;
  if (!r.read_value(v) || !r.finish()) return base::err(r.take_error());
  return v;
}

}  // namespace json
