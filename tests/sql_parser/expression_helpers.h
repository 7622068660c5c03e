// Parsing one expression statement in a dialect, for the expression-grammar tables: the tree's
// single-line debug text, shortened so a table stays readable, or the parse error's message.
#pragma once

#include <string>
#include <string_view>

#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect.h"

namespace sql_parser_test {

using quilm_sql::dialects::DialectType;

// The debug text with the parts every node repeats taken out: a plain unqualified column is
// written as its name, and empty comment lists and absent inferred types are dropped.
// One row of an expression table: the text, its dialect and the tree it must parse to.
struct Case {
  DialectType dialect;
  const char* sql;
  const char* tree;
};

inline std::string shorten(std::string s) {
  auto replace_all = [&](std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  };
  replace_all(", left_comments: [], operator_comments: [], trailing_comments: []", "");
  replace_all(", inferred_type: None", "");
  constexpr std::string_view head = "Column(Column { name: Identifier { name: \"";
  constexpr std::string_view tail =
      "\", quoted: false, trailing_comments: [], span: None }, table: None, join_mark: false, "
      "trailing_comments: [], span: None })";
  for (std::size_t at = s.find(head); at != std::string::npos; at = s.find(head, at + 1)) {
    std::size_t name_end = s.find('"', at + head.size());
    if (name_end == std::string::npos) break;
    if (s.compare(name_end, tail.size(), tail) != 0) continue;
    std::string name = s.substr(at + head.size(), name_end - at - head.size());
    s.replace(at, name_end + tail.size() - at, name);
  }
  return s;
}

// The shortened debug text of the one statement of `sql`, or "error: " and the message.
inline std::string tree(std::string_view sql, DialectType dialect = DialectType::Generic) {
  auto r = quilm_sql::parse_one(sql, dialect);
  if (!r) return "error: " + std::string(r.error().message());
  return shorten(quilm_sql::expressions::debug_text(*r));
}

}  // namespace sql_parser_test
