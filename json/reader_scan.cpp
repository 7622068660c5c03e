// Lexemes: literal words, numbers and strings with their escapes, read into values or only
// checked and skipped over.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"
#include "json/reader.h"
#include "json/reader_internal.h"

namespace json {

using reader_detail::is_digit;
using reader_detail::kStop;
using reader_detail::scan_plain;

namespace {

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

// Copies plain bytes from p to dst until a stop byte (see kStop), the end of the input, or the end
// of the room at dst; both advance past what was copied. Sixteen bytes are stored at a time
// before they are looked at, so that an escaped text is scanned and copied in one pass.
inline void copy_plain(const char*& p, const char* end, char*& dst, const char* limit) {
#if defined(__SSE2__)
  while (end - p >= 16 && limit - dst >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    const int mask = reader_detail::stop_mask(v);
    if (mask != 0) {
      const int n = __builtin_ctz(static_cast<unsigned>(mask));
      p += n;
      dst += n;
      return;
    }
    p += 16;
    dst += 16;
  }
#endif
  while (p < end && dst < limit && !kStop.stop[static_cast<unsigned char>(*p)]) *dst++ = *p++;
}

// copy_plain, also decoding the one-letter escapes it meets (see kUnescape): a long text of code
// has one every few dozen bytes, and each taken here goes straight on to the next sixteen bytes.
// Stops as copy_plain does, or at an escape of another kind (or cut off by the end of the input),
// which is left for the caller.
inline void copy_plain_escaped(const char*& p, const char* end, char*& dst, const char* limit) {
#if defined(__SSE2__)
  while (end - p >= 16 && limit - dst >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
    const int mask = reader_detail::stop_mask(v);
    if (mask == 0) {
      p += 16;
      dst += 16;
      continue;
    }
    const int n = __builtin_ctz(static_cast<unsigned>(mask));
    p += n;
    dst += n;
    // Room for the one byte: sixteen were free at dst before it moved on by fewer.
    const char e = *p == '\\' && end - p >= 2 ? kUnescape.out[static_cast<unsigned char>(p[1])] : 0;
    if (e == 0) return;
    *dst++ = e;
    p += 2;
  }
#endif
  copy_plain(p, end, dst, limit);
}

// The first byte at or after p that is a stop byte (see kStop) other than the start of a
// one-letter escape, which is passed over with its letter: the one-letter escapes of a skipped
// text are all valid, and are stepped over here without ending the scan.
inline const char* skip_plain_escaped(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    unsigned mask =
        static_cast<unsigned>(reader_detail::stop_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    while (true) {
      if (mask == 0) {
        p += 16;
        break;
      }
      const unsigned i = static_cast<unsigned>(__builtin_ctz(mask));
      const char* at = p + i;
      if (*at != '\\' || end - at < 2 || kUnescape.out[static_cast<unsigned char>(at[1])] == 0)
        return at;
      // The escape's letter can be the next block's first byte.
      if (i >= 14) {
        p = at + 2;
        break;
      }
      mask &= ~0u << (i + 2);
    }
  }
#endif
  return reader_detail::scan_plain(p, end);
}

inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

}  // namespace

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

// The rest of a string whose first scan stopped at `cur_` on something other than its closing
// quote: a backslash, a non-ASCII byte, a control character or the end of the input. `start` is
// just after the opening quote. Once an escape is met, the text is decoded into the scratch
// buffer, used as raw room: its size is its capacity, and the text is the view handed out.
bool Reader::parse_string_rest(const char* start, std::string_view& out) {
  bool bad_utf8 = false;
  // Plain bytes and valid UTF-8 up to the first escape: the text is a view of the input.
  for (;;) {
    if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingString);
    const unsigned char c = static_cast<unsigned char>(*cur_);
    if (c == '"') {
      out = std::string_view(start, static_cast<size_t>(cur_ - start));
      ++cur_;
      // Invalid UTF-8 is reported once the whole string is read, after its closing quote.
      if (bad_utf8) return fail_here(ErrorCode::InvalidUnicodeCodePoint);
      return true;
    }
    if (c == '\\') break;
    if (c >= 0x80) {
      const size_t n = base::utf8_sequence_length(std::string_view(cur_, static_cast<size_t>(end_ - cur_)), 0);
      if (n == 0) {
        bad_utf8 = true;
        ++cur_;
      } else {
        cur_ += n;
      }
      cur_ = scan_plain(cur_, end_);
      continue;
    }
    ++cur_;
    return fail_here(ErrorCode::ControlCharacterWhileParsingString);
  }
  // Decoding: the text so far is copied, then every later plain run as it is scanned. A decoded
  // text is never longer than its source, which bounds what each step needs of room.
  const size_t head = static_cast<size_t>(cur_ - start);
  if (scratch_.size() < head + 64) scratch_.resize(std::max(head + 64, 2 * scratch_.size()));
  char* dst = scratch_.data();
  const char* limit = dst + scratch_.size();
  std::memcpy(dst, start, head);
  dst += head;
  // At least `n` bytes of room at dst, the buffer grown when short.
  auto room = [&](size_t n) {
    if (static_cast<size_t>(limit - dst) >= n) return;
    const size_t used = static_cast<size_t>(dst - scratch_.data());
    scratch_.resize(std::max(used + n + 64, 2 * scratch_.size()));
    dst = scratch_.data() + used;
    limit = scratch_.data() + scratch_.size();
  };
  for (;;) {
    if (cur_ == end_) return fail_here(ErrorCode::EofWhileParsingString);
    const unsigned char c = static_cast<unsigned char>(*cur_);
    if (c == '"') {
      out = std::string_view(scratch_.data(), static_cast<size_t>(dst - scratch_.data()));
      ++cur_;
      if (bad_utf8) return fail_here(ErrorCode::InvalidUnicodeCodePoint);
      return true;
    }
    if (c == '\\') {
      room(4);
      const char e = cur_ + 1 < end_ ? kUnescape.out[static_cast<unsigned char>(cur_[1])] : 0;
      if (e != 0) {
        *dst++ = e;
        cur_ += 2;
      } else {
        // \u escapes, bad escapes and an escape cut off by the end of the input.
        ++cur_;
        std::string decoded;
        if (!parse_escape(decoded)) return false;
        room(decoded.size());
        std::memcpy(dst, decoded.data(), decoded.size());
        dst += decoded.size();
      }
    } else if (c >= 0x80) {
      const size_t n = base::utf8_sequence_length(std::string_view(cur_, static_cast<size_t>(end_ - cur_)), 0);
      const size_t take = n == 0 ? 1 : n;
      if (n == 0) bad_utf8 = true;
      room(take);
      std::memcpy(dst, cur_, take);
      dst += take;
      cur_ += take;
    } else if (c < 0x20) {
      ++cur_;
      return fail_here(ErrorCode::ControlCharacterWhileParsingString);
    }
    // The plain run that follows, until its stop byte; the room is grown as the run needs it.
    for (;;) {
      room(16);
      copy_plain_escaped(cur_, end_, dst, limit);
      if (cur_ == end_ || kStop.stop[static_cast<unsigned char>(*cur_)]) break;
    }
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
    cur_ = skip_plain_escaped(cur_, end_);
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

}  // namespace json
