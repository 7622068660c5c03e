#include "tovek_core/manifest/file_bytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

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

// ---- the guard of mapped files' pages

// A range of mapped file pages that read as zeros once the file no longer reaches them. A slot is
// free while `end` is 0; it is filled before the file is mapped and emptied after it is unmapped.
struct GuardSlot {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> hit{false};
};
// Files mapped at the same time; past this many, a file is read.
constexpr int kGuardSlots = 16;
GuardSlot guard_slots[kGuardSlots];
struct sigaction handler_before {};
std::uintptr_t page_size = 4096;

// The range slot `slot` guards, read as one: false when the slot is free, or was given back and
// taken again while it was read (which would pair one file's end with another's start). Safe in
// a signal handler.
bool guarded_range(const GuardSlot& slot, std::uintptr_t& begin, std::uintptr_t& end) {
  end = slot.end.load(std::memory_order_acquire);
  begin = slot.begin.load(std::memory_order_acquire);
  return end != 0 && slot.end.load(std::memory_order_acquire) == end;
}

// A fault in a guarded range maps zeros over the rest of the range and returns, so that the
// access is made again and reads them. mmap is a plain system call here, safe in a handler. Any
// other fault goes to the handler there was before, or ends the process as it would have.
void on_sigbus(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardSlot& slot : guard_slots) {
    std::uintptr_t begin = 0, end = 0;
    if (!guarded_range(slot, begin, end) || at < begin || at >= end) continue;
    const std::uintptr_t page = at & ~(page_size - 1);
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    slot.hit.store(true, std::memory_order_release);
    return;
  }
  if (handler_before.sa_flags & SA_SIGINFO) {
    if (handler_before.sa_sigaction) {
      handler_before.sa_sigaction(sig, info, context);
      return;
    }
  } else if (handler_before.sa_handler != SIG_DFL && handler_before.sa_handler != SIG_IGN) {
    handler_before.sa_handler(sig);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);  // the access faults again, and the process ends
}

bool guard_installed() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size > 0) page_size = static_cast<std::uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGBUS, &action, &handler_before) == 0;
  });
  return installed;
}

int take_guard_slot(std::uintptr_t begin, std::uintptr_t end) {
  for (int i = 0; i < kGuardSlots; ++i) {
    bool free = false;
    if (!guard_slots[i].taken.compare_exchange_strong(free, true)) continue;
    GuardSlot& slot = guard_slots[i];
    slot.hit.store(false);
    slot.begin.store(begin, std::memory_order_release);
    slot.end.store(end, std::memory_order_release);
    return i;
  }
  return -1;
}

void give_back_guard_slot(int i) {
  guard_slots[i].end.store(0, std::memory_order_release);
  guard_slots[i].begin.store(0, std::memory_order_release);
  guard_slots[i].taken.store(false);
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::optional<MappedFile> MappedFile::map(const std::filesystem::path& path, Pages pages) {
  if (!guard_installed()) return std::nullopt;
  MappedFile f;
  f.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd_ < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(f.fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::size_t>(st.st_size) < kMinSize)
    return std::nullopt;
  // A file written in the last moments is read: a rewrite of the same size within one tick of
  // the file system's clock leaves its times as they were, and the bytes parsed and those the
  // caller hashes could then be of two versions of it. Past that, any later write moves them.
  timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 ||
      now.tv_sec - st.st_mtim.tv_sec < kSettledSeconds)
    return std::nullopt;
  f.size_ = static_cast<std::size_t>(st.st_size);
  f.mtime_ = st.st_mtim;
  f.ctime_ = st.st_ctim;
  const std::size_t file_span = (f.size_ + page_size - 1) & ~(page_size - 1);
  // Room for the file's pages and one page more, which stays zeros: the NUL after the bytes
  // when the file ends at a page's end.
  void* room = ::mmap(nullptr, file_span + page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return std::nullopt;
  f.data_ = static_cast<char*>(room);
  f.span_ = file_span + page_size;
  const auto begin = reinterpret_cast<std::uintptr_t>(room);
  f.guard_ = take_guard_slot(begin, begin + file_span);
  if (f.guard_ < 0) return std::nullopt;
  const int populate = pages == Pages::AtOnce ? MAP_POPULATE : 0;
  if (::mmap(room, file_span, PROT_READ, MAP_PRIVATE | MAP_FIXED | populate, f.fd_, 0) ==
      MAP_FAILED)
    return std::nullopt;
  return f;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(other.fd_),
      data_(other.data_),
      size_(other.size_),
      span_(other.span_),
      guard_(other.guard_),
      mtime_(other.mtime_),
      ctime_(other.ctime_) {
  other.fd_ = -1;
  other.data_ = nullptr;
  other.guard_ = -1;
  other.size_ = other.span_ = 0;
}

MappedFile::~MappedFile() {
  // The range is unguarded before it is unmapped: once unmapped, another file may be mapped
  // there, and a fault of that file must not be answered by this slot's range.
  if (guard_ >= 0) give_back_guard_slot(guard_);
  if (data_) ::munmap(data_, span_);
  if (fd_ >= 0) ::close(fd_);
}

bool MappedFile::unchanged() const {
  if (guard_ < 0 || guard_slots[guard_].hit.load(std::memory_order_acquire)) return false;
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && static_cast<std::size_t>(st.st_size) == size_ &&
         same_time(st.st_mtim, mtime_) && same_time(st.st_ctim, ctime_);
}

void drop_mapped_pages_before_exit() noexcept {
  // In pieces of whole page tables (2 MiB of pages each), so that no two threads share one.
  constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;
  struct Piece {
    std::uintptr_t begin, end;
  };
  try {
    std::vector<Piece> pieces;
    for (const GuardSlot& slot : guard_slots) {
      std::uintptr_t at = 0, end = 0;
      if (!guarded_range(slot, at, end)) continue;
      while (at < end) {
        const std::uintptr_t next = std::min(end, (at + kPiece) & ~(kPiece - 1));
        pieces.push_back({at, next});
        at = next;
      }
    }
    // Asked only with pieces to drop: a command that mapped no file need not start the pool.
    if (pieces.empty() || tbb::this_task_arena::max_concurrency() <= 1) return;
    tbb::parallel_for(std::size_t{0}, pieces.size(), [&pieces](std::size_t i) {
      ::madvise(reinterpret_cast<void*>(pieces[i].begin), pieces[i].end - pieces[i].begin,
                MADV_DONTNEED);
    });
  } catch (...) {
    // Nothing dropped ahead (no memory for the list, no thread to run it on): the end of the
    // process drops the pages as it would have.
  }
}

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
