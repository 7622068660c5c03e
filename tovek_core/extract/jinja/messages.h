// Texts of the engine's limit and support errors.
#pragma once

#include <string_view>

namespace tovek_core::extract::jinja {

// Holds the wording of the engine's limit and support errors as fmt patterns, where {} marks a
// value the caller supplies. The number and order of the placeholders form a contract with the
// fmt::format calls that use them, so a reworded text must keep both.
inline constexpr std::string_view kNestingTooDeep = "template nesting too deep (limit {})";
inline constexpr std::string_view kStackExhausted = "template nesting too deep for the stack";
inline constexpr std::string_view kCallDepth = "macro calls nested too deep (limit {})";
inline constexpr std::string_view kMacroCalls = "too many macro calls (limit {})";
// Takes the item count first and the limit second: 5000 items against a limit of 1000 read
// "range() too large: 5000 items (limit 1000)".
inline constexpr std::string_view kRangeTooLarge = "range() too large: {} items (limit {})";
inline constexpr std::string_view kLoopIterations = "too many loop iterations (limit {})";
inline constexpr std::string_view kOutputTooLarge = "output too large (limit {} bytes)";
inline constexpr std::string_view kBuiltTooMuch = "render built too much text (limit {} bytes)";
inline constexpr std::string_view kTooMuchWork = "render took too much work (limit {} units)";
inline constexpr std::string_view kContainerTooLarge = "container too large (limit {} items)";
inline constexpr std::string_view kValueTooDeep = "value nesting too deep (limit {})";
inline constexpr std::string_view kNoLoader = "'{}' needs a template loader, and there is none";
inline constexpr std::string_view kUnsupportedTag = "unsupported tag '{}'";
// Callers fill in a short phrase, such as "sort(key=...)" or a quoted format spec.
inline constexpr std::string_view kUnsupportedFeature = "unsupported: {}";
inline constexpr std::string_view kUnknownFilter = "no filter named '{}'";
inline constexpr std::string_view kUnknownTest = "no test named '{}'";
inline constexpr std::string_view kUndefinedCall = "'{}' is undefined";

}  // namespace tovek_core::extract::jinja
