/*
 * Hashes a byte string with SHA-256, and reads digests written in hex into the same 32-byte form
 * so that the two compare directly. Hashing passes full 64-byte blocks straight from the input to
 * compress, then pads the remainder in a local buffer and compresses that. Parsing goes through a
 * table built at compile time. Nothing is kept between calls.
 */
#include "tovek_core/manifest/sha256.h"

#include <bit>
#include <cstring>

namespace tovek_core::manifest {

namespace {

constexpr std::array<std::uint32_t, 64> kRound{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Folds one block into state in place, so blocks must come in message order, and block must have
// 64 readable bytes.
void compress(std::array<std::uint32_t, 8>& state, const unsigned char* block) {
  std::array<std::uint32_t, 64> w;
  // Words are read big-endian whatever the machine's own order: bytes 01 02 03 04 give 0x01020304.
  for (int i = 0; i < 16; ++i)
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 =
        std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  auto [a, b, c, d, e, f, g, h] = state;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                             ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const std::uint32_t t2 =
        (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> add{a, b, c, d, e, f, g, h};
  // The rounds ran on copies because their outcome is added to the state the block started from.
  for (int i = 0; i < 8; ++i) state[i] += add[i];
}

// The value of each hex digit of either case, -1 for every other byte: a manifest holds a digest
// of every file, each read by sixty-four look-ups.
struct HexDigits {
  std::int8_t value[256];
  constexpr HexDigits() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9'   ? static_cast<std::int8_t>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<std::int8_t>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<std::int8_t>(c - 'A' + 10)
                                        : std::int8_t{-1};
    }
  }
};
constexpr HexDigits kHexDigits;

// Where char is signed, bytes from 0x80 up would be negative indexes without the cast.
int hex_value(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  std::array<std::uint32_t, 8> state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Rounded down to full blocks: 150 bytes give 128, leaving a tail of 22.
  std::size_t whole = bytes.size() / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) compress(state, data + at);
  // The tail, the 0x80 marker and the length in bits fill one block, or two when fewer than nine
  // bytes are left after the tail.
  std::array<unsigned char, 128> last{};
  const std::size_t tail = bytes.size() - whole;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (tail) std::memcpy(last.data(), data + whole, tail);
  last[tail] = 0x80;
  // Nine is the marker plus eight length bytes: a tail of 55 just fits one block, 56 takes two.
  const std::size_t blocks = tail + 9 <= 64 ? 1 : 2;
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  // Filled from the block's end with the low byte first, so the length reads big-endian.
  for (int i = 0; i < 8; ++i)
    last[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (std::size_t k = 0; k < blocks; ++k) compress(state, last.data() + 64 * k);
  Sha256Digest out;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k)
      out[4 * i + k] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * k));
  return out;
}

std::optional<Sha256Digest> parse_sha256_hex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  Sha256Digest out;
  // Any byte not a digit shows as a negative value, checked once for all of them.
  int bad = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    // A digit sets only the low four bits, while -1 sets the sign bit, which no later OR clears.
    bad |= hi | lo;
    // "a3" gives 10 << 4 | 3 = 163; a bad pair leaves a meaningless byte, dropped with the whole
    // result below.
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (bad < 0) return std::nullopt;
  return out;
}

}  // namespace tovek_core::manifest
