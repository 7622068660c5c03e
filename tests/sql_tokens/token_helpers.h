// Helpers for the tokenizer tests: tokenize in a dialect and show tokens compactly.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/tokens/tokenizer.h"

namespace sql_tokens_test {

using quilm_sql::dialects::Dialect;
using quilm_sql::dialects::DialectType;

// "Kind(text) Kind(text) ..." or "error: <text form>".
inline std::string show(const std::vector<quilm_sql::tokens::Token>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += ' ';
    out += quilm_sql::tokens::token_type_name(t.token_type);
    out += '(';
    out += t.text;
    out += ')';
  }
  return out;
}

// A text in a dialect and the tokens it reads as, in show's form.
struct TokenCase {
  DialectType dialect;
  std::string_view sql;
  std::string_view expected;
};

inline void PrintTo(const TokenCase& c, std::ostream* os) {
  *os << quilm_sql::dialects::dialect_name(c.dialect) << ": " << c.sql;
}

inline base::Result<std::vector<quilm_sql::tokens::Token>, quilm_sql::Error> lex(
    std::string_view sql, DialectType d = DialectType::Generic) {
  return Dialect::get(d).tokenizer().tokenize(sql);
}

inline std::string lex_show(std::string_view sql, DialectType d = DialectType::Generic) {
  auto r = lex(sql, d);
  if (!r) return "error: " + r.error().to_string();
  return show(*r);
}

// The same through the parser driver, which must agree with the owned driver on every text.
inline std::string lex_show_parser(std::string_view sql, DialectType d = DialectType::Generic) {
  auto src = std::make_shared<const std::string>(sql);
  auto r = Dialect::get(d).tokenizer().tokenize_for_parser(src);
  if (!r) return "error: " + r.error().to_string();
  std::string out;
  for (const auto& t : r->tokens) {
    if (!out.empty()) out += ' ';
    out += quilm_sql::tokens::token_type_name(t.token_type);
    out += '(';
    out += t.text();
    out += ')';
  }
  return out;
}

}  // namespace sql_tokens_test
