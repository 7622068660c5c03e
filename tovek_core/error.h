// The core library's own closed set of failures, and the general failure value above it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovek_core {

// Display form of a path: bytes that are not valid UTF-8 become U+FFFD, so showing never fails.
std::string display_path(const std::filesystem::path& p);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

class OrvaneError {
 public:
  // Codes are the declaration order.
  enum class Kind {
    ProjectNotFound,
    FileReadError,
    YamlParseError,
    ModelNotFound,
    CycleDetected,
    DuplicateModel,
    ArtifactParseError,
  };

  static OrvaneError project_not_found(std::filesystem::path dir);
  // `source` is the message of the underlying I/O error.
  static OrvaneError file_read_error(std::filesystem::path path, std::string source);
  static OrvaneError yaml_parse_error(std::filesystem::path path, std::string source);
  static OrvaneError model_not_found(std::string name);
  static OrvaneError cycle_detected();
  static OrvaneError duplicate_model(std::string name, std::filesystem::path path1,
                                     std::filesystem::path path2);
  static OrvaneError artifact_parse_error(std::filesystem::path path, std::string source);

  Kind kind() const { return kind_; }
  std::string message() const;
  // The wrapped error's message, for the three variants that wrap one.
  std::optional<std::string> cause() const;
  std::string debug() const;

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& path2() const { return path2_; }
  const std::string& name() const { return text_; }

 private:
  OrvaneError(Kind k, std::filesystem::path path = {}, std::string text = {},
              std::filesystem::path path2 = {})
      : kind_(k), path_(std::move(path)), path2_(std::move(path2)), text_(std::move(text)) {}
  Kind kind_;
  std::filesystem::path path_;   // ProjectNotFound's dir, or `path` / `path1`
  std::filesystem::path path2_;  // DuplicateModel's `path2`
  // ModelNotFound's name, DuplicateModel's name, or the source message
  std::string text_;
};

// The general error value of the system: an outermost message with the chain of its causes
// (outermost first). Only `message` is shown in a diagnostic; the chain is for debugging.
struct Failure {
  std::string message;
  std::vector<std::string> causes;
  std::optional<OrvaneError::Kind> root;  // set when the chain started as an OrvaneError

  Failure() = default;
  explicit Failure(std::string msg) : message(std::move(msg)) {}
  Failure(const OrvaneError& e);  // NOLINT: converting on purpose, like `?` on a core error

  // Wraps this failure under a new outer message.
  Failure context(std::string outer) &&;
  // "message: cause: cause"
  std::string chain() const;
};

template <class T>
using Result = base::Result<T, Failure>;

}  // namespace tovek_core
