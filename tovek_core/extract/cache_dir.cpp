#include "tovek_core/extract/cache_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "tovek_core/diagnostics.h"
#include "tovek_core/error.h"

namespace tovek_core::extract {

namespace {

constexpr std::string_view kCreateDirWarning = "could not create cache directory: {}";
constexpr std::string_view kCreateFileWarning = "could not create {}: {}";

}  // namespace

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

std::filesystem::path cache_directory(const std::filesystem::path& project_dir,
                                      const std::optional<std::filesystem::path>& cache_dir) {
  if (cache_dir) return *cache_dir;
  return project_dir / kDefaultCacheDirName;
}

bool prepare_cache_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories reports no error for an existing directory, but does for an existing
  // file of that name, which cannot hold a cache either.
  if (ec || !std::filesystem::is_directory(dir)) {
    warn(fmt::format(kCreateDirWarning, display_path(dir)));
    return false;
  }
  std::filesystem::path gitignore = dir / kGitignoreName;
  struct stat st {};
  if (::stat(gitignore.c_str(), &st) != 0) {
    if (auto failure = write_whole_file(gitignore, kGitignoreText)) {
      warn(fmt::format(kCreateFileWarning, display_path(gitignore), *failure));
    }
  }
  return true;
}

std::optional<std::string> write_whole_file(const std::filesystem::path& path,
                                            std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error_text(errno);
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return os_error_text(e);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return os_error_text(errno);
  return std::nullopt;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                   static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace tovek_core::extract
