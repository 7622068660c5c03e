#include "tovek_core/extract/cache_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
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

std::string cache_version(std::string_view revision) {
  return fmt::format("{}+{}", kVersion, revision);
}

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

namespace {

// Temporary files are named "<target>.<pid>-<n>.tmp" beside their target: a run killed between
// creating one and renaming it leaves it behind, and the next write into that folder by another
// process removes it.
constexpr std::string_view kTempSuffix = ".tmp";

std::string temp_name(const std::filesystem::path& target, unsigned n) {
  return fmt::format("{}.{}-{}{}", target.filename().string(), ::getpid(), n, kTempSuffix);
}

// The writer's process id of a temporary file's name, or 0 for any other name.
long temp_writer(std::string_view name) {
  if (name.size() <= kTempSuffix.size() ||
      name.substr(name.size() - kTempSuffix.size()) != kTempSuffix)
    return 0;
  name.remove_suffix(kTempSuffix.size());
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view tag = name.substr(dot + 1);
  const auto dash = tag.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == tag.size() ||
      tag.find_first_not_of("0123456789") != dash ||
      tag.substr(dash + 1).find_first_not_of("0123456789") != std::string_view::npos || dash > 9) {
    return 0;
  }
  return std::strtol(std::string(tag.substr(0, dash)).c_str(), nullptr, 10);
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Removes the temporary files that writers no longer running left in `dir`.
void remove_stale_temps(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir.empty() ? std::filesystem::path(".") : dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const long pid = temp_writer(entry.path().filename().native());
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace

std::optional<std::string> write_whole_file(const std::filesystem::path& path,
                                            std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp;
  int fd = -1;
  while (fd < 0) {
    temp = path;
    temp.replace_filename(temp_name(path, counter.fetch_add(1, std::memory_order_relaxed)));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return os_error_text(errno);
  }
  auto fail = [&](int code) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return os_error_text(code);
  };
  if (!write_all(fd, bytes)) return fail(errno);
  // On disk before the rename, so that a crash of the machine cannot leave the target empty.
  if (::fsync(fd) != 0) return fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  remove_stale_temps(path.parent_path());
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
