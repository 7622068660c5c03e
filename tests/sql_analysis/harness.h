// Parsing and printing helpers shared by the analysis tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"

namespace analysis_harness {

namespace qe = quilm_sql::expressions;
using quilm_sql::dialects::DialectType;
using qe::Expression;
using qe::Kind;

// A failed parse is recorded without stopping the test, since ADD_FAILURE is non-fatal: the caller
// goes on with a default-built Expression.
inline Expression parse(std::string_view sql, DialectType dialect = DialectType::Generic) {
  auto parsed = quilm_sql::parse_one(sql, dialect);
  if (!parsed) {
    ADD_FAILURE() << "parse failed: " << sql;
    return Expression();
  }
  return std::move(parsed).value();
}

// The result refers into the tree, so keep the parsed Expression in a variable that outlives it.
inline const qe::Select& select_of(const Expression& e) { return e.as<qe::Select>(); }

// Empty items keep their separators: {"a", "", "b"} gives "a,,b", an empty list "".
inline std::string join(const std::vector<std::string>& list, std::string_view sep = ",") {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += sep;
    out += list[i];
  }
  return out;
}

}  // namespace analysis_harness
