// Whole files in memory, for large manifests. FileBytes reads a file into memory of its own: its
// bytes stay those read whatever then happens to the file (dbt rewriting manifest.json), which
// the fingerprint check of the graph cache relies on when it compares the file with them. The
// memory is one anonymous mapping that asks for huge pages, since faulting in a hundred megabytes
// one 4 KiB page at a time is what such a read costs most. MappedFile maps a file instead, for a
// reader that reads it again should it change meanwhile.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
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

// A large regular file's bytes where the system's page cache holds them, mapped rather than read:
// a read copies them into fresh memory, and faulting that in costs more than parsing the bytes
// does (on a virtual machine many times more). A mapped file can change under its reader (dbt
// writing manifest.json again), and a page the file no longer reaches would end the process with
// SIGBUS: such a page reads as zeros instead, and unchanged() tells afterwards whether the bytes
// read were the file's throughout. Whoever keeps anything of them copies it before the mapping
// goes, and reads the file (FileBytes::read) when it changed.
class MappedFile {
 public:
  // Files below this size are read: mapping one costs about as much.
  static constexpr std::size_t kMinSize = std::size_t{1} << 20;
  // Files last modified less than this long ago (whole seconds of the clock) are read: the
  // coarsest file system clocks tick once a second.
  static constexpr long kSettledSeconds = 2;

  // How the file's pages come into the process. AtOnce: in one call as the file is mapped, which
  // costs a little less than a fault for each stretch of pages, for a file one thread reads.
  // AsRead: each as it is first read, by the thread that reads it, for a file several threads
  // read side by side: entering all the pages first keeps the mapping thread from reading for
  // milliseconds while the others wait for their parts to be found, and entering each part on its
  // reader's thread (MADV_POPULATE_READ) holds up the other threads' calls for memory meanwhile.
  enum class Pages { AtOnce, AsRead };

  // None when the file is not mapped: not a regular file of kMinSize bytes or more, modified
  // within kSettledSeconds, not opened, or refused by the system; reading it reports what is
  // wrong with it.
  static std::optional<MappedFile> map(const std::filesystem::path& path,
                                       Pages pages = Pages::AtOnce);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Followed by a NUL byte, as FileBytes's are.
  std::string_view bytes() const { return std::string_view(data_, size_); }
  // Whether the file is as it was mapped: no page of it vanished, and its size and its times of
  // change are those it had before it was mapped. A write moves the times on: the file was last
  // written long enough before the mapping for any later write to fall in a later tick of the
  // file system's clock.
  bool unchanged() const;

 private:
  MappedFile() = default;
  int fd_ = -1;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t span_ = 0;  // bytes mapped: the file's pages and a page of zeros after them
  int guard_ = -1;        // the guard slot that covers the file's pages
  timespec mtime_{};
  timespec ctime_{};
};

// For a process about to end: gives back the pages of every file mapped now (MappedFile), a piece
// of them on each thread of the worker pool. The end of the process would drop them all on one
// thread, which for a large manifest takes milliseconds. The files stay mapped, and whatever read
// them afterwards would find the file's bytes again. Nothing where the pool has one thread.
void drop_mapped_pages_before_exit() noexcept;

}  // namespace tovek_core::manifest
