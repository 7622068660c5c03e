// Shell-style globs over names and paths, run as anchored RE2 patterns.
//
// Matching is case-sensitive and byte-exact. "*" and "?" never match "/", so a separator has to be
// written literally; "**" crosses separators ("a/**/b" also matches "a/b"). "[...]" classes
// ("[!...]" or "[^...]" negated; a negated class never matches "/"), "{x,y}" alternatives (which
// may nest) and "\" escaping the next character work as in common shells. The glob must match the
// whole text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tovek_core::graph::glob {

// The anchored regular expression for a glob, or nothing when the glob is malformed (an unclosed
// class or brace, a trailing backslash).
std::optional<std::string> glob_to_regex(std::string_view glob);

class Glob {
 public:
  // Nothing when the glob is malformed or its expression does not compile (invalid UTF-8).
  static std::optional<Glob> compile(std::string_view glob);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  Glob() = default;
  std::string text_;
  // Shared so selectors holding a glob stay cheap to copy; RE2 is safe to use from many threads.
  std::shared_ptr<const re2::RE2> re_;
};

}  // namespace tovek_core::graph::glob
