/*
 * Hands Unicode and dialect casing to the analysis helpers, and itself adds an ASCII shortcut for
 * comparing names, an ASCII lower-casing loop and the joining of dotted names.
 */
#include "quilm_sql/analysis/lineage_names.h"

#include "quilm_sql/analysis/case_fold.h"

namespace quilm_sql::lineage {

std::string lower_text(std::string_view text) { return analysis::lowercase(text); }

std::string upper_text(std::string_view text) { return analysis::uppercase(text); }

std::string dialect_case(std::string_view text, dialects::DialectType dialect) {
  return analysis::dialect_case(text, dialect);
}

bool same_in_dialect_case(std::string_view a, std::string_view b, dialects::DialectType dialect) {
  // Both names must be ASCII: the Kelvin sign U+212A lower-cases to plain k, so a mixed pair can
  // still match and needs the full folding below.
  if (is_ascii_name(a) && is_ascii_name(b)) return analysis::ascii_iequals(a, b);
  return dialect_case(a, dialect) == dialect_case(b, dialect);
}

bool ascii_iequals(std::string_view a, std::string_view b) { return analysis::ascii_iequals(a, b); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Bytes from 0x80 up fall outside the range, so UTF-8 sequences pass through unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return out;
}

std::string dotted_name(std::string_view table, std::string_view column) {
  std::string out;
  // Sized for both parts and the dot, so "t" and "id" reserve 4.
  out.reserve(table.size() + 1 + column.size());
  out += table;
  out += '.';
  out += column;
  return out;
}

}  // namespace quilm_sql::lineage
