// Reading one YAML document into the untyped value model.
//
// Plain scalars are typed by the YAML 1.2 core schema only: null, true/false, integers (decimal,
// 0o octal, 0x hex) and floats; everything else, `yes`, `on` and `2024_orders` included, stays
// text. A float that is not finite is kept as the text ".nan", ".inf" or "-.inf". `<<` merge keys
// are applied. A key repeated within one mapping is not an error: the first one met in the
// document is warned about once and the last value wins. Limits on input size, nesting depth and
// alias expansion make a hostile file an error rather than a hang or a crash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tovek_core/project/value.h"

namespace tovek_core::project {

// An error of the YAML reader or of a record read from YAML. `message` is the bare description
// ("missing field `name`"); `path` names the place in the document ("models[0].columns[1]"),
// empty at the top; line and column are 1-based, 0 when unknown.
struct YamlError {
  std::string message;
  std::string path;
  int line = 0;
  int column = 0;

  // "{path}: {message} at line {line} column {column}", the parts present.
  std::string to_string() const;
};

struct YamlLimits {
  std::size_t max_input_bytes = 64u << 20;
  int max_depth = 128;
  // Values produced by alias expansion, over the whole document.
  std::size_t max_alias_nodes = 1'000'000;
};

inline constexpr std::string_view kDuplicateKeyWarning =
    "duplicate YAML key '{}' in {} (using last value)";

// Reads `text` as exactly one YAML document. A document without content reads as an empty
// mapping. `display_name` is used only in the duplicate-key warning, which is printed at once, or
// appended to `held_warnings` when given (a reader on a worker thread leaves the printing to the
// caller, which keeps the files' order). Text that is not valid UTF-8 is an error located at the
// first bad byte.
base::Result<Value, YamlError> parse_yaml_document(
    std::string_view text, std::string_view display_name, const YamlLimits& limits = {},
    std::vector<std::string>* held_warnings = nullptr);

// The position of the first byte that is not part of valid UTF-8, if any.
struct Utf8Fault {
  std::size_t offset = 0;
  int line = 0;
  int column = 0;
};
bool find_invalid_utf8(std::string_view text, Utf8Fault* fault);

}  // namespace tovek_core::project
