/*
 * Builds the core errors, renders them as text, and widens them into the general failure that
 * carries a chain of causes. An OrvaneError stores its kind and raw parts, and its texts are
 * composed anew at each request. Converting it to a Failure fixes the message as a string, copies
 * a wrapped error's text into the causes and remembers the kind. Each added context then pushes
 * the former message down into the causes. Paths pass through a UTF-8 repair before they enter a
 * text.
 */
#include "tovek_core/error.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace tovek_core {

namespace {

// The placeholders are filled by position in message(). These texts are passed through
// fmt::runtime, which leaves out the check at build time: one placeholder more than there are
// arguments throws when the message is made.
constexpr std::string_view kProjectNotFound = "dbt project not found: no dbt_project.yml in {}";
constexpr std::string_view kFileReadError = "failed to read file {}: {}";
constexpr std::string_view kYamlParseError = "failed to parse YAML in {}: {}";
constexpr std::string_view kModelNotFound = "model not found: {}";
constexpr std::string_view kCycleDetected = "cycle detected in lineage graph";
constexpr std::string_view kDuplicateModel = "duplicate model name '{}' found in {} and {}";
constexpr std::string_view kArtifactParseError = "failed to parse artifact {}: {}";

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  // A starting size, not a limit: each replaced byte becomes three, so the result can be longer
  // than the input.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = base::utf8_sequence_length(bytes, i);
    if (n == 0) {
      // These three bytes are U+FFFD in UTF-8. A length of 0 marks a byte that starts no valid
      // sequence, and stepping over just that byte keeps the loop moving and lets the next one be
      // judged afresh: "a", 0xFF, "b" gives "a", U+FFFD, "b".
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) { return base::is_valid_utf8(bytes); }

// For showing only: two different paths can come out as the same text, so the result cannot be
// relied on to open the file.
std::string display_path(const std::filesystem::path& p) { return to_valid_utf8(p.native()); }

OrvaneError OrvaneError::project_not_found(std::filesystem::path dir) {
  return OrvaneError(Kind::ProjectNotFound, std::move(dir));
}
OrvaneError OrvaneError::file_read_error(std::filesystem::path path, std::string source) {
  return OrvaneError(Kind::FileReadError, std::move(path), std::move(source));
}
OrvaneError OrvaneError::yaml_parse_error(std::filesystem::path path, std::string source) {
  return OrvaneError(Kind::YamlParseError, std::move(path), std::move(source));
}
OrvaneError OrvaneError::model_not_found(std::string name) {
  return OrvaneError(Kind::ModelNotFound, {}, std::move(name));
}
OrvaneError OrvaneError::cycle_detected() { return OrvaneError(Kind::CycleDetected); }
OrvaneError OrvaneError::duplicate_model(std::string name, std::filesystem::path path1,
                                         std::filesystem::path path2) {
  // The constructor takes the text between the two paths, so the name goes second here although it
  // is this function's first parameter.
  return OrvaneError(Kind::DuplicateModel, std::move(path1), std::move(name), std::move(path2));
}
OrvaneError OrvaneError::artifact_parse_error(std::filesystem::path path, std::string source) {
  return OrvaneError(Kind::ArtifactParseError, std::move(path), std::move(source));
}

// The switch names each kind and has no default, which lets a compiler warn when a new kind is
// added without its text. The empty return after it serves a value outside the enumeration.
std::string OrvaneError::message() const {
  switch (kind_) {
    case Kind::ProjectNotFound:
      return fmt::format(fmt::runtime(kProjectNotFound), display_path(path_));
    case Kind::FileReadError:
      return fmt::format(fmt::runtime(kFileReadError), display_path(path_), text_);
    case Kind::YamlParseError:
      return fmt::format(fmt::runtime(kYamlParseError), display_path(path_), text_);
    case Kind::ModelNotFound:
      return fmt::format(fmt::runtime(kModelNotFound), text_);
    case Kind::CycleDetected:
      return std::string(kCycleDetected);
    case Kind::DuplicateModel:
      return fmt::format(fmt::runtime(kDuplicateModel), text_, display_path(path_),
                         display_path(path2_));
    case Kind::ArtifactParseError:
      return fmt::format(fmt::runtime(kArtifactParseError), display_path(path_), text_);
  }
  return {};
}

std::optional<std::string> OrvaneError::cause() const {
  switch (kind_) {
    case Kind::FileReadError:
    case Kind::YamlParseError:
    case Kind::ArtifactParseError:
      // The text is a wrapped message for these three kinds alone. For ModelNotFound and
      // DuplicateModel the same field holds a model name, which must not be reported as a cause.
      return text_;
    default:
      return std::nullopt;
  }
}

// Shows the kind and its fields for debugging. Doubled braces in the formats print as single ones,
// and the helper puts quotes around a value without changing its content.
std::string OrvaneError::debug() const {
  auto q = [](const std::string& s) { return fmt::format("\"{}\"", s); };
  switch (kind_) {
    case Kind::ProjectNotFound:
      return fmt::format("ProjectNotFound({})", q(display_path(path_)));
    case Kind::FileReadError:
      return fmt::format("FileReadError {{ path: {}, source: {} }}", q(display_path(path_)),
                         q(text_));
    case Kind::YamlParseError:
      return fmt::format("YamlParseError {{ path: {}, source: {} }}", q(display_path(path_)),
                         q(text_));
    case Kind::ModelNotFound:
      return fmt::format("ModelNotFound({})", q(text_));
    case Kind::CycleDetected:
      return "CycleDetected";
    case Kind::DuplicateModel:
      return fmt::format("DuplicateModel {{ name: {}, path1: {}, path2: {} }}", q(text_),
                         q(display_path(path_)), q(display_path(path2_)));
    case Kind::ArtifactParseError:
      return fmt::format("ArtifactParseError {{ path: {}, source: {} }}", q(display_path(path_)),
                         q(text_));
  }
  return {};
}

// For the kinds that wrap an error, its text ends up both inside the message and as the first
// cause.
Failure::Failure(const OrvaneError& e) : message(e.message()), root(e.kind()) {
  if (auto c = e.cause()) causes.push_back(*c);
}

Failure Failure::context(std::string outer) && {
  // The old message must be moved into the causes before the new one overwrites it. It goes to the
  // front because causes run from the outermost inwards: message "b" with cause "c", given context
  // "a", becomes "a" with causes "b" and "c", and chain() yields "a: b: c". The root kind stays as
  // it was.
  causes.insert(causes.begin(), std::move(message));
  message = std::move(outer);
  return std::move(*this);
}

std::string Failure::chain() const {
  std::string s = message;
  for (const auto& c : causes) {
    s += ": ";
    s += c;
  }
  return s;
}

}  // namespace tovek_core
