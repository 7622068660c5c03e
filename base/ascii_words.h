// Tests and folds of eight bytes at once, for the ASCII names that most identifiers are.
#pragma once

#include <cstdint>

namespace base::ascii_words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// Of a word of bytes below 0x80, the top bit of each byte from `from` to `to`: adding 0x80 - from
// to a byte sets its top bit exactly when it is `from` or past it, with no carry into the next.
constexpr std::uint64_t bytes_within(std::uint64_t low, char from, char to) noexcept {
  return (low + kOnes * static_cast<std::uint64_t>(0x80 - from)) &
         ~(low + kOnes * static_cast<std::uint64_t>(0x80 - to - 1)) & kHigh;
}

// Whether a byte of the word is `c`.
constexpr bool has_byte(std::uint64_t word, char c) noexcept {
  const std::uint64_t v = word ^ (kOnes * static_cast<unsigned char>(c));
  return ((v - kOnes) & ~v & kHigh) != 0;
}

// The word with its bytes 'A' to 'Z' lowered and every other byte as it is.
constexpr std::uint64_t ascii_lowered(std::uint64_t w) noexcept {
  return w | ((bytes_within(w & ~kHigh, 'A', 'Z') & ~w) >> 2);
}

}  // namespace base::ascii_words
