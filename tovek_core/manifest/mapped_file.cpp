/*
 * Opens a file and hands out its whole content as one byte range, backed by a memory mapping or,
 * failing that, by a string. A non-null map_ marks the mapped case. Moves hand the mapping over so
 * that one object alone unmaps it, and views taken from bytes() must not outlive that.
 */
#include "tovek_core/manifest/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::manifest {

base::Result<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::err(extract::os_error_text(errno));
  struct stat st {};
  MappedFile f;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // mmap refuses a length of zero, hence the size test above.
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) {
      ::close(fd);
      f.map_ = p;
      f.size_ = static_cast<std::size_t>(st.st_size);
      return f;
    }
  }
  ::close(fd);
  // Not mappable (a pipe, an empty or special file): read it.
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return base::err(std::move(bytes).error());
  f.read_ = std::move(*bytes);
  return f;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : map_(other.map_), size_(other.size_), read_(std::move(other.read_)) {
  // Otherwise both destructors would unmap the same range.
  other.map_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    map_ = other.map_;
    size_ = other.size_;
    read_ = std::move(other.read_);
    other.map_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
  if (map_) ::munmap(map_, size_);
  map_ = nullptr;
  size_ = 0;
  // Swapping gives up the string's capacity, which clear() may keep.
  std::string().swap(read_);
}

}  // namespace tovek_core::manifest
