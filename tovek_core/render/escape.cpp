/*
 * Replaces the characters that have a meaning in DOT, Mermaid or XML, with one row table per
 * format and a shared loop.
 */
#include "tovek_core/render/escape.h"

namespace tovek_core::render {

namespace {

constexpr EscapeRow kDotRows[] = {
    {'\\', "\\\\"}, {'"', "\\\""}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"},
};

// The number sign needs a row because it opens an entity code: a name containing "#lt;" would
// otherwise be shown as "<".
constexpr EscapeRow kMermaidRows[] = {
    {'"', "#quot;"}, {'#', "#num;"}, {'<', "#lt;"}, {'>', "#gt;"},
    {'\n', " "},     {'\r', " "},    {'\t', " "},
};

constexpr EscapeRow kXmlRows[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"},
};

}  // namespace

std::string escape_by_rows(std::string_view text, std::span<const EscapeRow> rows,
                           void (*unlisted)(std::string& out, char c)) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const EscapeRow* row = nullptr;
    // The first matching row wins. Comparison is by byte, and as the tables here list only ASCII,
    // multi-byte UTF-8 characters pass through whole.
    for (const EscapeRow& r : rows) {
      if (r.c == c) {
        row = &r;
        break;
      }
    }
    if (row) {
      out += row->replacement;
    } else if (unlisted) {
      unlisted(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

std::string dot_escape(std::string_view text) { return escape_by_rows(text, kDotRows); }
std::string mermaid_escape(std::string_view text) { return escape_by_rows(text, kMermaidRows); }
std::string xml_escape(std::string_view text) { return escape_by_rows(text, kXmlRows); }

}  // namespace tovek_core::render
