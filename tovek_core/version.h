// The system's version text: shown by --version and stamped into every cache file, so a cache
// written by another version is never used.
#pragma once

#include <string_view>

namespace tovek_core {

inline constexpr std::string_view kVersion = "0.2.4-rc.2";

}  // namespace tovek_core
