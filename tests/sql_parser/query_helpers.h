// Parsing one query in a dialect for the query-grammar tables: the tree's single-line debug
// text with every field at its empty value left out, so a table of whole queries stays
// readable, or the parse error's message.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "quilm_sql/ast/expression.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "tests/sql_parser/expression_helpers.h"

namespace sql_parser_test {

// Drops `name: []`, `name: None`, `name: false` fields, and writes a plain unquoted identifier
// `Identifier { name: "x" }` as `"x"`. Texts inside string literals are left alone.
inline std::string compact(std::string s) {
  std::string out;
  out.reserve(s.size());
  auto is_ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '"') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      out.append(s, i, j + 1 - i);
      i = j + 1;
      continue;
    }
    // A field starts after "{ " or ", ".
    bool field_start = i >= 2 && ((s[i - 2] == '{' && s[i - 1] == ' ') ||
                                  (s[i - 2] == ',' && s[i - 1] == ' '));
    if (field_start && is_ident(s[i])) {
      std::size_t j = i;
      while (j < s.size() && is_ident(s[j])) ++j;
      for (std::string_view empty : {": []", ": None", ": false"}) {
        if (s.compare(j, empty.size(), empty) != 0) continue;
        std::size_t end = j + empty.size();
        if (end < s.size() && s[end] != ',' && s[end] != ' ') continue;
        // Remove the field and its separator.
        if (end + 1 < s.size() && s[end] == ',') {
          i = end + 2;
        } else {
          if (out.size() >= 2 && out.compare(out.size() - 2, 2, ", ") == 0) out.resize(out.size() - 2);
          i = end;
        }
        goto next;
      }
    }
    out += s[i++];
  next:;
  }
  const std::string head = "Identifier { name: \"";
  for (std::size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    std::size_t q = out.find('"', at + head.size());
    if (q == std::string::npos || out.compare(q, 3, "\" }") != 0) continue;
    out.replace(at, q + 3 - at, out.substr(at + head.size() - 1, q - at - head.size() + 2));
  }
  for (std::size_t at = out.find("{  }"); at != std::string::npos; at = out.find("{  }", at))
    out.replace(at, 4, "{}");
  return out;
}

// The compact debug text of the one statement of `sql`, or "error: " and the message.
inline std::string query(std::string_view sql, DialectType dialect = DialectType::Generic) {
  auto r = quilm_sql::parse_one(sql, dialect);
  if (!r) return "error: " + std::string(r.error().message());
  return compact(shorten(quilm_sql::expressions::debug_text(*r)));
}

// One row of a query table: the dialect's name, the SQL, the expected `query` text.
struct QueryCase {
  std::string_view dialect;
  std::string_view sql;
  std::string_view expected;
};

inline void expect_query_cases(const QueryCase* begin, const QueryCase* end) {
  for (const QueryCase* c = begin; c != end; ++c) {
    auto dialect = quilm_sql::dialects::dialect_from_name(c->dialect);
    ASSERT_TRUE(dialect.has_value()) << c->dialect;
    EXPECT_EQ(query(c->sql, *dialect), c->expected) << c->dialect << ": " << c->sql;
  }
}

}  // namespace sql_parser_test
