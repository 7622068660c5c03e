// Pieces of the JSON reader that its .cpp files share; included by them only.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/reader.h"

namespace json {
namespace reader_detail {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Bytes that end a run of plain string bytes: quote, backslash, controls, and non-ASCII (which must
// be checked as UTF-8).
struct StopTable {
  bool stop[256];
  constexpr StopTable() : stop() {
    for (int c = 0; c < 256; ++c) stop[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  }
};
inline constexpr StopTable kStop;

// First byte at or after p that is a quote, a backslash, below 0x20 or above 0x7F.
inline const char* scan_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const int mask = stop_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !kStop.stop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

}  // namespace reader_detail

// Keys and most strings have no escapes: they are views of the input, found by one scan. The
// cursor is just after the opening quote.
inline bool Reader::parse_string(std::string_view& out) {
  const char* start = cur_;
  const char* p = reader_detail::scan_plain(start, end_);
  if (p < end_ && *p == '"') [[likely]] {
    out = std::string_view(start, static_cast<size_t>(p - start));
    cur_ = p + 1;
    return true;
  }
  cur_ = p;
  return parse_string_rest(start, out);
}

}  // namespace json
