#include "tovek_core/manifest/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "tovek_core/extract/cache_dir.h"

namespace tovek_core::manifest {

namespace {

constexpr std::size_t kMinCapacity = std::size_t{1} << 16;
// A large file is read in pieces of about this size side by side: copying it out of the page
// cache, and faulting in the memory it goes to, is most of the time a read takes.
constexpr std::size_t kPieceSize = std::size_t{4} << 20;

// Reads [0, size) of the file into `data` in pieces on the worker pool; false when any piece
// fails or comes short (the file shrank), and nothing of it may be taken.
bool read_pieces(int fd, char* data, std::size_t size) {
  const std::size_t pieces = std::min<std::size_t>(
      (size + kPieceSize - 1) / kPieceSize,
      static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency())) * 2);
  if (pieces < 2) return false;
  std::atomic<bool> whole{true};
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t k) {
    std::size_t at = size / pieces * k;
    const std::size_t end = k + 1 == pieces ? size : size / pieces * (k + 1);
    while (at < end && whole.load(std::memory_order_relaxed)) {
      ssize_t n = ::pread(fd, data + at, end - at, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        whole = false;
        return;
      }
      at += static_cast<std::size_t>(n);
    }
  });
  return whole.load();
}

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
  // A large file is read in pieces side by side. What a file that grew meanwhile holds beyond
  // them is read on below; one that shrank is read again from the start, where pread leaves the
  // file position.
  if (expected >= 2 * kPieceSize && read_pieces(fd, f.data_, expected) &&
      ::lseek(fd, static_cast<off_t>(expected), SEEK_SET) >= 0)
    f.size_ = expected;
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
