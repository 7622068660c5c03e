// FNV-1a with 64-bit values: the content hash of all three caches.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovek_core {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Incremental form, for hashing a text made of several pieces without joining them.
constexpr std::uint64_t fnv1a64_update(std::uint64_t h, std::string_view bytes) {
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= kFnvPrime;
  }
  return h;
}

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  return fnv1a64_update(kFnvOffsetBasis, bytes);
}

}  // namespace tovek_core
