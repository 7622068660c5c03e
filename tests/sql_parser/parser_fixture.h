// Builds parsers over SQL text for the tests of the parser's internal readers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/parser/parser_impl.h"

namespace sql_parser_test {

using quilm_sql::Error;
using quilm_sql::dialects::DialectType;
using quilm_sql::parser::ParseFailure;
using quilm_sql::parser::Parser;
using quilm_sql::tokens::TokenType;
namespace qe = quilm_sql::expressions;

inline Parser parser_for(std::string_view sql, DialectType dialect = DialectType::Generic) {
  auto input = quilm_sql::dialects::Dialect::get(dialect).prepare_parse(sql);
  EXPECT_TRUE(input.ok()) << sql;
  return Parser(std::move(*input));
}

// The message of the parse error `f` throws, or "no error".
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const ParseFailure& failure) {
    return std::string(failure.error.message());
  }
  return "no error";
}

// The single statement's debug text, or "error: <message>".
inline std::string parsed(std::string_view sql, DialectType dialect = DialectType::Generic) {
  auto r = quilm_sql::parse_one(sql, dialect);
  if (!r) return "error: " + std::string(r.error().message());
  return qe::debug_text(*r);
}

}  // namespace sql_parser_test
