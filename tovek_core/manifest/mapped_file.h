// A whole file made readable as bytes without copying it into fresh memory: mapped when the
// system allows, read otherwise. Large manifests are read this way, since touching new pages
// one at a time is what a plain read of 100 MB costs most.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovek_core::manifest {

class MappedFile {
 public:
  // The error is the system's message, "{description} (os error {code})".
  static base::Result<MappedFile, std::string> open(const std::filesystem::path& path);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return map_ ? std::string_view(static_cast<const char*>(map_), size_) : read_; }
  // Gives the memory back early (after hashing and parsing).
  void release();

 private:
  MappedFile() = default;
  void* map_ = nullptr;
  std::size_t size_ = 0;
  std::string read_;
};

}  // namespace tovek_core::manifest
