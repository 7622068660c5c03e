// Escaping of names for the text formats the renderers write. Each target is a table of rows
// (character -> replacement) walked by one routine in a single pass, so a replacement is never
// escaped again.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tovek_core::render {

struct EscapeRow {
  char c;
  std::string_view replacement;
};

// `text` with every character of `rows` replaced; `unlisted`, when given, writes each other
// character instead of copying it.
std::string escape_by_rows(std::string_view text, std::span<const EscapeRow> rows,
                           void (*unlisted)(std::string& out, char c) = nullptr);

// Inside a double-quoted DOT string.
std::string dot_escape(std::string_view text);
// Inside a double-quoted Mermaid label: entity codes, and line breaks and tabs as blanks so that
// a label stays on its definition's line. The ampersand is copied.
std::string mermaid_escape(std::string_view text);
// XML and HTML text and attribute values.
std::string xml_escape(std::string_view text);

}  // namespace tovek_core::render
