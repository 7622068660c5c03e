#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tovek_core/input.h"

namespace fs = std::filesystem;
using tovek_core::input::canonicalize_lenient;

TEST(CanonicalizeLenient, ExistingAndMissingParts) {
  fs::path root = fs::temp_directory_path() / ("tovek_canon_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "d");
  fs::path real = fs::canonical(root);
  EXPECT_EQ(canonicalize_lenient(root / "d"), real / "d");
  EXPECT_EQ(canonicalize_lenient(root / "d" / "missing.sql"), real / "d" / "missing.sql");
  EXPECT_EQ(canonicalize_lenient(root / "d" / "x" / "f.sql"), real / "d" / "x" / "f.sql");
  // ".." in the missing part is dropped, not applied.
  EXPECT_EQ(canonicalize_lenient(root / "d" / "x" / ".." / "y"), real / "d" / "x" / "y");
  // A symbolic link in the existing part is resolved.
  fs::create_directory_symlink(root / "d", root / "link");
  EXPECT_EQ(canonicalize_lenient(root / "link" / "new"), real / "d" / "new");
  // Nothing exists: unchanged, relative stays relative; empty stays empty.
  EXPECT_EQ(canonicalize_lenient("no_such_dir_xyz/a.sql"), fs::path("no_such_dir_xyz/a.sql"));
  EXPECT_EQ(canonicalize_lenient(""), fs::path(""));
  fs::remove_all(root);
}
