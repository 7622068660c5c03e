// Pieces of the JSON reader that its .cpp files share; included by them only.
#pragma once

#include "json/reader.h"

namespace json {
namespace reader_detail {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace reader_detail

// Every cursor step starts here, so each of the reader's files has it inline.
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

}  // namespace json
