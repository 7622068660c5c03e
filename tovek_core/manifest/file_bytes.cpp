#include "tovek_core/manifest/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tovek_core/extract/cache_dir.h"

namespace tovek_core::manifest {

namespace {

constexpr std::size_t kMinCapacity = std::size_t{1} << 16;

char* map_anonymous(std::size_t capacity) {
  void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  ::madvise(p, capacity, MADV_HUGEPAGE);  // a hint; ignored where huge pages are off
  return static_cast<char*>(p);
}

}  // namespace

base::Result<FileBytes, std::string> FileBytes::read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::err(extract::os_error_text(errno));
  struct stat st {};
  std::size_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    expected = static_cast<std::size_t>(st.st_size);
  FileBytes f;
  // One byte more than the size, so that reaching the end of an unchanged file needs no growth.
  f.capacity_ = std::max(kMinCapacity, expected + 1);
  f.data_ = map_anonymous(f.capacity_);
  if (!f.data_) {
    ::close(fd);
    f.capacity_ = 0;
    return base::err(extract::os_error_text(ENOMEM));
  }
  while (true) {
    if (f.size_ == f.capacity_) {
      // The file grew while read (or is not a regular file): move to a mapping twice as large.
      const std::size_t bigger = f.capacity_ * 2;
      char* p = map_anonymous(bigger);
      if (!p) {
        ::close(fd);
        return base::err(extract::os_error_text(ENOMEM));
      }
      std::memcpy(p, f.data_, f.size_);
      ::munmap(f.data_, f.capacity_);
      f.data_ = p;
      f.capacity_ = bigger;
    }
    ssize_t n = ::read(fd, f.data_ + f.size_, f.capacity_ - f.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return base::err(extract::os_error_text(code));
    }
    if (n == 0) break;
    f.size_ += static_cast<std::size_t>(n);
  }
  ::close(fd);
  f.data_[f.size_] = '\0';  // the loop grows the mapping before it is full, so this byte exists
  return f;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  return *this;
}

FileBytes::~FileBytes() { release(); }

void FileBytes::release() {
  if (data_) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

}  // namespace tovek_core::manifest
