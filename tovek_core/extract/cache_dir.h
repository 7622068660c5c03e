// Where the result caches live and how their directory is prepared. The extraction cache, the
// manifest graph cache and the column lineage cache all save through these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tovek_core/version.h"

namespace tovek_core::extract {

inline constexpr std::string_view kDefaultCacheDirName = ".tovek_cache";
inline constexpr std::string_view kGitignoreName = ".gitignore";
inline constexpr std::string_view kGitignoreText = "# Automatically created by tovek\n*\n";
// The version text a cache file is written with and must carry to be used: the system's version,
// "+" and the cache's own revision. A revision rises when what a cache stores for the same input
// changes, so that the files written before are not reused.
std::string cache_version(std::string_view revision);

// `cache_dir` when given, else ".tovek_cache" inside the project directory.
std::filesystem::path cache_directory(const std::filesystem::path& project_dir,
                                      const std::optional<std::filesystem::path>& cache_dir);

// Creates `dir` with its missing parents and writes its .gitignore when there is none (an
// existing one is never rewritten). Failures are warnings; returns false only when the directory
// could not be created, in which case no cache file should be written.
bool prepare_cache_directory(const std::filesystem::path& dir);

// Writes a whole file atomically: the bytes go to a temporary file in the same directory, which
// is synced and then renamed over `path`, so a reader sees the old file or the new one whole,
// never a part. On failure `path` is untouched, the temporary file is removed, and the result is
// the system's error text, "{description} (os error {code})".
std::optional<std::string> write_whole_file(const std::filesystem::path& path,
                                            std::string_view bytes);

// "{description} (os error {code})", the form every cache warning shows a system error in.
std::string os_error_text(int code);

// Modification second and size of a file (following symbolic links); none when the metadata
// cannot be read or the time lies before the Unix epoch.
struct FileStamp {
  std::uint64_t mtime_secs = 0;
  std::uint64_t file_size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace tovek_core::extract
