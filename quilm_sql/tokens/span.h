// Position of a token in the SQL input; also the type of the optional `span` fields of tree nodes.
#pragma once

#include <cstddef>

namespace quilm_sql::tokens {

// Byte offsets when the whole input is ASCII, character (Unicode scalar) indices otherwise.
// `line` and `column` are 1-based and describe the scanning position just after the token.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t line = 0;
  std::size_t column = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

}  // namespace quilm_sql::tokens
