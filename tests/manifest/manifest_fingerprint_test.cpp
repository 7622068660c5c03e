#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "tovek_core/fnv.h"
#include "tovek_core/manifest/manifest_cache.h"

namespace fs = std::filesystem;
using namespace tovek_core;
using namespace tovek_core::manifest;

namespace {

// The hash is taken while reading in pieces (through a ring of buffers filled by a second
// thread); it must equal the hash of the whole file at once, also when the file fills the ring
// exactly, goes round it several times, or ends inside a piece.
TEST(ManifestFingerprint, HashAndSizeMatchTheWholeFile) {
  const fs::path dir = fs::temp_directory_path() / ("tovek_fp_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200003}, kPiece,
                           4 * kPiece, 4 * kPiece + 1, 9 * kPiece + 12345}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    const fs::path file = dir / "manifest.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
    auto fp = manifest_fingerprint(file);
    ASSERT_TRUE(fp.has_value()) << size;
    EXPECT_EQ(fp->content_hash, fnv1a64(bytes)) << size;
    EXPECT_EQ(fp->file_size, size);
  }
  EXPECT_FALSE(manifest_fingerprint(dir / "missing.json").has_value());
  EXPECT_FALSE(manifest_fingerprint(dir).has_value()) << "a directory cannot be read";
  // A caller that no longer needs the result stops it: no fingerprint, and no hang.
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(manifest_fingerprint(dir / "manifest.json", &stop).has_value());
  fs::remove_all(dir);
}

}  // namespace
