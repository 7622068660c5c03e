// The JSON form of one statement as `tovek debug parse-sql --format json` prints it, for case
// tables that pin a statement to its JSON, or a failure to its message and position:
//
//   statement_json("SELECT 1", D::MySQL)            the whole document
//   json_at("SELECT /*+ X */ 1", D::MySQL, "select/hint")   one member of it, compact
//
// A failed parse gives "error: " and the error's display text, which names its line and column.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/dialects/dialect.h"

namespace sql_parser_test {

inline std::string statement_json(std::string_view sql, quilm_sql::dialects::DialectType dialect) {
  auto r = quilm_sql::parse_one(sql, dialect);
  if (!r) return "error: " + r.error().to_string();
  return quilm_sql::ast_json::expression_json(*r, json::Style::Compact);
}

// The member at `path` (keys, or array indexes, separated by '/') of the statement's JSON form;
// "missing: <key>" when a step finds nothing.
inline std::string json_at(std::string_view sql, quilm_sql::dialects::DialectType dialect,
                           std::string_view path) {
  std::string text = statement_json(sql, dialect);
  if (text.starts_with("error: ")) return text;
  auto doc = json::parse(text);
  if (!doc.ok()) return "unreadable JSON: " + text;
  const json::Value* at = &*doc;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view key = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    const json::Value* next = nullptr;
    if (at->is_array()) {
      std::size_t i = 0;
      for (char c : key) i = i * 10 + static_cast<std::size_t>(c - '0');
      if (i < at->as_array().size()) next = &at->as_array()[i];
    } else {
      next = at->find(key);
    }
    if (next == nullptr) return "missing: " + std::string(key);
    at = next;
  }
  return json::to_string(*at);
}

// A row of a case table: the statement's member at `path` is `json` (as json_at gives it).
struct PinCase {
  quilm_sql::dialects::DialectType dialect;
  std::string_view sql;
  std::string_view path;
  std::string_view json;
};

inline void expect_pins(std::span<const PinCase> cases) {
  for (const PinCase& c : cases) EXPECT_EQ(json_at(c.sql, c.dialect, c.path), c.json) << c.sql;
}

}  // namespace sql_parser_test
