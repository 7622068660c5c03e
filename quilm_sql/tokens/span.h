// Position of a token in the SQL input; also the type of the optional `span` fields of tree nodes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilm_sql::tokens {

// Byte offsets when the whole input is ASCII, character (Unicode scalar) indices otherwise.
// `line` and `column` are 1-based and describe the scanning position just after the token.
// Held in 32 bits: a span sits in every token and most tree records, and the parse's input is
// capped far below 4 GiB; a position past that range reads as the largest one.
struct Span {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  static constexpr std::uint32_t position(std::size_t at) {
    return at > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(at);
  }
  static constexpr Span at(std::size_t start, std::size_t end, std::size_t line,
                           std::size_t column) {
    return Span{position(start), position(end), position(line), position(column)};
  }

  friend bool operator==(const Span&, const Span&) = default;
};

}  // namespace quilm_sql::tokens
