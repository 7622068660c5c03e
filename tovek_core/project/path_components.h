// Paths compared component by component, as the project's files are keyed, sorted and shown
// relative to the project directory. The walk reads the components a path already holds, so
// neither a comparison nor a prefix test allocates.
#pragma once

#include <filesystem>
#include <optional>

namespace tovek_core::project {

// The components of a path as they count here: without the empty one after a trailing separator
// and without "." except at the very start ("./models" does not begin with "models").
class PathComponents {
 public:
  explicit PathComponents(const std::filesystem::path& p) : it_(p.begin()), end_(p.end()) {
    skip();
  }
  bool done() const { return it_ == end_; }
  const std::filesystem::path& operator*() const { return *it_; }
  void next() {
    ++it_;
    first_ = false;
    skip();
  }

 private:
  void skip() {
    while (it_ != end_ && (it_->empty() || (!first_ && it_->native() == "."))) {
      ++it_;
      first_ = false;
    }
  }
  std::filesystem::path::iterator it_, end_;
  bool first_ = true;
};

// `path` without the leading components of `dir`, or none when `dir` is not a prefix of it.
std::optional<std::filesystem::path> strip_path_prefix(const std::filesystem::path& path,
                                                       const std::filesystem::path& dir);

// Component-wise: a root before "." before ".." before names, names byte-wise; a prefix first.
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tovek_core::project
