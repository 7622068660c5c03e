// Reading a whole project file as UTF-8 text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace tovek_core::project {

inline constexpr std::string_view kInvalidUtf8Message = "stream did not contain valid UTF-8";

// Why a read failed: the system's error (code set, message its text), or bytes that are not valid
// UTF-8 (code empty, message kInvalidUtf8Message).
struct ReadFailure {
  std::error_code code;
  std::string message;
};

// The whole file as text. A directory, a missing or unreadable file and a file that is not valid
// UTF-8 all fail.
base::Result<std::string, ReadFailure> read_text_file(const std::filesystem::path& path);

}  // namespace tovek_core::project
