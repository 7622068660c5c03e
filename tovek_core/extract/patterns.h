// Compiling the fixed regular expressions of the extraction: once per process, shared read-only
// by every thread afterwards.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovek_core::extract {

// Compiles a pattern of our own for byte-wise matching (every non-ASCII byte is a character of
// its own, so text that is not valid UTF-8 still matches the ASCII structure around it). A
// pattern that does not compile is a programming error and stops the process.
std::unique_ptr<const RE2> compile_fixed_pattern(std::string_view pattern);

// Replaces every match, left to right and without overlap, by the literal `replacement`.
void replace_all(std::string& text, const RE2& re, std::string_view replacement);

}  // namespace tovek_core::extract
