/*
 * Pulls a whole file into memory with raw system calls, then checks the bytes as UTF-8, reporting
 * either kind of failure as a ReadFailure.
 */
#include "tovek_core/project/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tovek_core/project/yaml.h"

namespace tovek_core::project {

namespace {

ReadFailure from_errno(int e) {
  std::error_code code(e, std::system_category());
  return ReadFailure{code, code.message()};
}

}  // namespace

base::Result<std::string, ReadFailure> read_text_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::err(from_errno(errno));
  std::string out;
  struct stat st {};
  // The size is only a reservation hint; the loop below reads to end of file whatever fstat said.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int e = errno;  // a directory fails here with EISDIR
      ::close(fd);
      return base::err(from_errno(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Checked on the joined text, since a character may straddle two reads.
  if (find_invalid_utf8(out, nullptr)) {
    return base::err(ReadFailure{{}, std::string(kInvalidUtf8Message)});
  }
  return out;
}

}  // namespace tovek_core::project
