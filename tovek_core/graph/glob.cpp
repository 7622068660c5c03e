#include "tovek_core/graph/glob.h"

#include <re2/re2.h>

namespace tovek_core::graph::glob {

namespace {

// Appends one literal byte, escaped so RE2 reads it as itself outside a class.
void append_literal(std::string& out, char c) {
  const auto u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
      c == '/' || u >= 0x80) {
    out += c;
  } else if (c == '\0') {
    out += "\\x00";
  } else {
    out += '\\';
    out += c;
  }
}

// Appends one literal byte inside a class.
void append_class_literal(std::string& out, char c) {
  if (c == '\\' || c == ']' || c == '[' || c == '^' || c == '-') {
    out += '\\';
    out += c;
  } else if (c == '\0') {
    out += "\\x00";
  } else {
    out += c;
  }
}

// Translates the class that starts at glob[i] == '['; returns the index just past its ']' or
// nothing when it is not closed.
std::optional<std::size_t> translate_class(std::string_view glob, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  bool negated = false;
  if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) {
    negated = true;
    ++j;
  }
  std::string body;
  bool first = true;
  while (true) {
    if (j >= glob.size()) return std::nullopt;
    char c = glob[j];
    if (c == ']' && !first) break;
    first = false;
    if (c == '\\') {
      if (j + 1 >= glob.size()) return std::nullopt;
      c = glob[++j];
    }
    // A range "a-z": the "-" is literal when it is the last member.
    if (j + 2 < glob.size() && glob[j + 1] == '-' && glob[j + 2] != ']') {
      char hi = glob[j + 2];
      std::size_t next = j + 3;
      if (hi == '\\') {
        if (j + 3 >= glob.size()) return std::nullopt;
        hi = glob[j + 3];
        next = j + 4;
      }
      // A reversed range matches nothing, as in shells; RE2 would reject it.
      if (static_cast<unsigned char>(hi) >= static_cast<unsigned char>(c)) {
        append_class_literal(body, c);
        body += '-';
        append_class_literal(body, hi);
      }
      j = next;
      continue;
    }
    append_class_literal(body, c);
    ++j;
  }
  if (negated) {
    out += "[^/";
    out += body;
    out += ']';
  } else if (body.empty()) {
    out += "[^\\x00-\\x{10FFFF}]";  // only reversed ranges: matches nothing
  } else {
    out += '[';
    out += body;
    out += ']';
  }
  return j + 1;
}

}  // namespace

std::optional<std::string> glob_to_regex(std::string_view glob) {
  std::string out = "(?s)";
  int brace_depth = 0;
  std::size_t i = 0;
  while (i < glob.size()) {
    char c = glob[i];
    switch (c) {
      case '*': {
        if (i + 1 < glob.size() && glob[i + 1] == '*') {
          std::size_t end = i + 2;
          while (end < glob.size() && glob[end] == '*') ++end;
          const bool at_component_start = i == 0 || glob[i - 1] == '/';
          // "**/" at a component start also matches no directory at all.
          if (at_component_start && end < glob.size() && glob[end] == '/') {
            out += "(?:.*/)?";
            i = end + 1;
          } else {
            out += ".*";
            i = end;
          }
        } else {
          out += "[^/]*";
          ++i;
        }
        break;
      }
      case '?':
        out += "[^/]";
        ++i;
        break;
      case '[': {
        auto next = translate_class(glob, i, out);
        if (!next) return std::nullopt;
        i = *next;
        break;
      }
      case '{':
        ++brace_depth;
        out += "(?:";
        ++i;
        break;
      case '}':
        if (brace_depth > 0) {
          --brace_depth;
          out += ')';
        } else {
          append_literal(out, c);
        }
        ++i;
        break;
      case ',':
        if (brace_depth > 0) out += '|';
        else append_literal(out, c);
        ++i;
        break;
      case '\\':
        if (i + 1 >= glob.size()) return std::nullopt;
        append_literal(out, glob[i + 1]);
        i += 2;
        break;
      default:
        append_literal(out, c);
        ++i;
        break;
    }
  }
  if (brace_depth != 0) return std::nullopt;
  return out;
}

std::optional<Glob> Glob::compile(std::string_view glob) {
  auto expr = glob_to_regex(glob);
  if (!expr) return std::nullopt;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(true);
  auto re = std::make_shared<const RE2>(*expr, options);
  if (!re->ok()) return std::nullopt;
  Glob g;
  g.text_ = std::string(glob);
  g.re_ = std::move(re);
  return g;
}

bool Glob::matches(std::string_view text) const {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

}  // namespace tovek_core::graph::glob
