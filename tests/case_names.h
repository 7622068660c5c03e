// Names for the cases of parameterised tests. Without one, GoogleTest numbers the cases and test
// lists print each case's raw bytes (pointers among them) beside the number; a name made of the
// case's index and a short label from its own text says which case failed and stays the same from
// run to run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test_names {

// The index, then the label's runs of letters and digits joined by '_' and cut after about
// `max_label` characters: only [A-Za-z0-9_], as GoogleTest requires, and unique by the index.
inline std::string case_name(std::size_t index, std::string_view label, std::size_t max_label = 40) {
  std::string out = std::to_string(index);
  const std::size_t limit = out.size() + 1 + max_label;
  bool gap = true;
  for (const char c : label) {
    const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!word) {
      gap = true;
      continue;
    }
    if (out.size() + (gap ? 2 : 1) > limit) break;
    if (gap) out += '_';
    gap = false;
    out += c;
  }
  return out;
}

// The part of a reader error text before its position (" at line ..."), the case's own message.
inline std::string_view without_position(std::string_view error) {
  return error.substr(0, error.find(" at line "));
}

}  // namespace test_names
