// SHA-256 (FIPS 180-4), the hash dbt records of each project file's content in the manifest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovek_core::manifest {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// The digest written as 64 hexadecimal digits (either case); none for any other text.
std::optional<Sha256Digest> parse_sha256_hex(std::string_view hex);

}  // namespace tovek_core::manifest
