// Helpers shared by the project-loading tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <string>

#include "tovek_core/diagnostics.h"

namespace tovek_core::project {

// Collects what is written to standard error while it lives.
class StderrCapture {
 public:
  // Googletest allows one stderr capture at a time, so two of these must not overlap.
  StderrCapture() { testing::internal::CaptureStderr(); }
  ~StderrCapture() {
    // Ends a capture that no one took, so that standard error is restored for later tests.
    if (!taken_) (void)testing::internal::GetCapturedStderr();
  }
  std::string take() {
    // Fetching the text also ends the capture, so the destructor must not fetch it again.
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

class QuietScope {
 public:
  // The old setting is read in the initializer, before the body changes it, so nested scopes
  // unwind correctly.
  explicit QuietScope(bool q) : old_(is_quiet()) { set_quiet(q); }
  ~QuietScope() { set_quiet(old_); }

 private:
  bool old_;
};

class JsonFormatScope {
 public:
  explicit JsonFormatScope(bool j) : old_(is_error_format_json()) { set_error_format_json(j); }
  ~JsonFormatScope() { set_error_format_json(old_); }

 private:
  bool old_;
};

inline std::filesystem::path fixture_project(const char* name) {
  return std::filesystem::path(TOVEK_FIXTURES_DIR) / "projects" / name;
}

// A fresh directory under the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X's in place, so the template must be a writable string, which
    // then holds the real name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tovek_project_XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // Lets removal work after a test has taken permissions away from the top directory; the
    // error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

  void write(const std::filesystem::path& rel, std::string_view text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tovek_core::project

#include <fstream>
inline void tovek_core::project::TempDir::write(const std::filesystem::path& rel,
                                                std::string_view text) const {
  // rel has to be relative, because joining an absolute path would discard path_.
  std::filesystem::path p = path_ / rel;
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps the bytes exactly as given, line ends included.
  std::ofstream out(p, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
