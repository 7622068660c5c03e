// A whole file read into memory of its own, for large manifests. The file is read, not mapped:
// a mapped file that another process truncates while it is being parsed (dbt rewriting
// manifest.json) kills the reader with SIGBUS, where a read only sees other bytes, which the
// fingerprint check then catches. The memory is one anonymous mapping that asks for huge pages,
// since faulting in a hundred megabytes one 4 KiB page at a time is what such a read costs most.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovek_core::manifest {

class FileBytes {
 public:
  // The error is the system's message, "{description} (os error {code})".
  static base::Result<FileBytes, std::string> read(const std::filesystem::path& path);
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  // Followed by a NUL byte, for readers that stop at one.
  std::string_view bytes() const { return std::string_view(data_, size_); }
  // Gives the memory back early (after hashing and parsing).
  void release();

 private:
  FileBytes() = default;
  char* data_ = nullptr;
  std::size_t size_ = 0;      // bytes read
  std::size_t capacity_ = 0;  // bytes mapped
};

}  // namespace tovek_core::manifest
