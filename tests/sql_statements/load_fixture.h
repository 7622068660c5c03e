// Helpers of the MERGE / COPY / PUT / LOAD / EXPORT / TRUNCATE tests: a statement's JSON form
// read back as a value, and the compact text of the value at a JSON pointer inside it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/dialects/dialect_type.h"
#include "tests/sql_statements/round_trip.h"

namespace sql_statements_test {

using D = quilm_sql::dialects::DialectType;

// The compact JSON text of the value at `pointer` ("/merge/on"), or "<missing>".
inline std::string json_at(const json::Value& root, std::string_view pointer) {
  const json::Value* v = &root;
  std::size_t i = 0;
  while (i < pointer.size()) {
    ++i;  // the '/'
    std::size_t end = pointer.find('/', i);
    if (end == std::string_view::npos) end = pointer.size();
    std::string_view key = pointer.substr(i, end - i);
    i = end;
    if (v->is_array()) {
      std::size_t n = 0;
      for (char c : key) n = n * 10 + static_cast<std::size_t>(c - '0');
      if (n >= v->as_array().size()) return "<missing>";
      v = &v->as_array()[n];
    } else if (v->is_object()) {
      v = v->find(key);
      if (v == nullptr) return "<missing>";
    } else {
      return "<missing>";
    }
  }
  return json::to_string(*v);
}

// One statement and the values its tree must hold: (JSON pointer, compact JSON text).
struct FieldCase {
  D dialect;
  std::string_view sql;
  std::vector<std::pair<std::string_view, std::string_view>> fields;
};

// One statement that must fail: the exact message and where.
struct FailureCase {
  D dialect;
  std::string_view sql;
  std::string_view message;
  std::size_t line;
  std::size_t column;
};

// Parses the single statement of each case, checks its fields and its round trip (debug text,
// JSON form read back, identity walk).
inline void check_fields(const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.sql));
    auto parsed = quilm_sql::dialects::Dialect::get(c.dialect).parse(c.sql);
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    ASSERT_EQ(parsed->size(), 1u);
    auto value = json::parse(quilm_sql::ast_json::expression_json(parsed->front()));
    ASSERT_TRUE(value);
    for (const auto& [pointer, want] : c.fields) EXPECT_EQ(json_at(*value, pointer), want) << pointer;
    EXPECT_EQ(round_trip_fault(c.sql, c.dialect), "");
  }
}

inline void check_failures(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(std::string(c.sql));
    auto parsed = quilm_sql::dialects::Dialect::get(c.dialect).parse(c.sql);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), c.message);
    const quilm_sql::Error::Located* at = parsed.error().located();
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->line, c.line);
    EXPECT_EQ(at->column, c.column);
  }
}

}  // namespace sql_statements_test
