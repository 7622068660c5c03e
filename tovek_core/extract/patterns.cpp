/*
 * Compiles patterns with one shared set of options and replaces their matches with literal text.
 * Both sides work in bytes, so a match position is directly an offset into the std::string being
 * rewritten.
 */
#include "tovek_core/extract/patterns.h"

#include <cstdio>
#include <cstdlib>

namespace tovek_core::extract {

namespace {

// Latin-1 makes every byte one character. RE2's own logging is off because compile_fixed_pattern
// prints the error itself before aborting.
RE2::Options fixed_options() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

}  // namespace

std::unique_ptr<const RE2> compile_fixed_pattern(std::string_view pattern) {
  auto re = std::make_unique<const RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                        fixed_options());
  if (!re->ok()) {
    std::fprintf(stderr, "internal error: pattern %.*s does not compile: %s\n",
                 static_cast<int>(pattern.size()), pattern.data(), re->error().c_str());
    std::abort();
  }
  return re;
}

void replace_all(std::string& text, const RE2& re, std::string_view replacement) {
  // A hand loop rather than RE2::GlobalReplace, whose rewrite string treats backslashes
  // specially; the replacements here are literal texts.
  re2::StringPiece input(text);
  // Points into `text`, which must therefore stay unmodified until the loop is done; the result
  // grows in `out`.
  re2::StringPiece match;
  std::string out;
  std::size_t pos = 0;
  bool changed = false;
  while (pos <= text.size() &&
         re.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    auto start = static_cast<std::size_t>(match.data() - text.data());
    auto end = start + match.size();
    if (!changed) {
      out.reserve(text.size());
      changed = true;
    }
    out.append(text, pos, start - pos);
    out.append(replacement);
    pos = end > start ? end : end + 1;
    // An empty match consumes nothing, so the byte after it is copied here and stepped over;
    // otherwise the loop would never advance. Replacing x* by "-" in "ab" gives "-a-b-".
    if (end == start && start < text.size()) out += text[start];
  }
  if (!changed) return;
  if (pos < text.size()) out.append(text, pos, std::string::npos);
  text = std::move(out);
}

}  // namespace tovek_core::extract
