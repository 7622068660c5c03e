// The round trip of one statement through every derived form of its tree, for the tables of the
// statement tests:
//
//   expect_round_trip("INSERT INTO t VALUES (1)", DialectType::Postgres);
//
// The statement must parse (as exactly one statement) and then
//   - its debug text (single-line and pretty) is the same when the text is parsed again, and for
//     a copy of the tree, which must equal the tree;
//   - its JSON form (what `tovek debug parse-sql --format json` prints) reads back to an equal
//     tree, which writes the same bytes again (compact and indented);
//   - the transform walker's identity walk gives back an equal tree.
// round_trip_fault() gives the first thing that does not hold as a text (empty when all hold),
// for tables that report their rows themselves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "json/writer.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/ast_json/json_read.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/transform/transform.h"

namespace sql_statements_test {

namespace round_trip_detail {

using quilm_sql::expressions::Expression;

inline std::string json_fault(const Expression& tree, json::Style style) {
  const std::string text = quilm_sql::ast_json::expression_json(tree, style);
  auto back = quilm_sql::ast_json::read_expression_json(text);
  const char* layout = style == json::Style::Compact ? "compact" : "indented";
  if (!back.ok()) {
    return std::string("the ") + layout + " JSON form does not read back: " + back.error().text() +
           "\n" + text;
  }
  if (!(*back == tree)) {
    return std::string("the ") + layout + " JSON form reads back to another tree:\n  " +
           quilm_sql::expressions::debug_text(*back) + "\nJSON: " + text;
  }
  const std::string again = quilm_sql::ast_json::expression_json(*back, style);
  if (again != text) {
    return std::string("the ") + layout + " JSON form read back writes other bytes:\n  " + text +
           "\n  " + again;
  }
  return "";
}

}  // namespace round_trip_detail

// The checks that need only the tree (copy, debug text of the copy, JSON form, identity walk).
inline std::string tree_round_trip_fault(const quilm_sql::expressions::Expression& tree) {
  namespace qe = quilm_sql::expressions;
  using round_trip_detail::json_fault;
  const std::string line = qe::debug_text(tree, false);
  const std::string pretty = qe::debug_text(tree, true);
  qe::Expression copy = tree;
  if (!(copy == tree)) return "a copy differs from the tree";
  if (qe::debug_text(copy, false) != line || qe::debug_text(copy, true) != pretty) {
    return "a copy has another debug text";
  }
  for (json::Style style : {json::Style::Compact, json::Style::Indented}) {
    if (std::string fault = json_fault(tree, style); !fault.empty()) return fault;
  }
  auto identity = [](qe::Expression e) -> quilm_sql::transform::TransformResult { return e; };
  auto walked = quilm_sql::transform::transform_recursive_inner(std::move(copy), identity);
  if (!walked.ok()) return "the identity walk fails: " + walked.error().to_string();
  if (!(walked.value() == tree)) {
    return "the identity walk gives another tree:\n  " + qe::debug_text(walked.value()) +
           "\n  " + line;
  }
  return "";
}

// Every check above on the one statement of `sql`; the empty text when all hold.
inline std::string round_trip_fault(std::string_view sql,
                                    quilm_sql::dialects::DialectType dialect) {
  namespace qe = quilm_sql::expressions;
  auto first = quilm_sql::parse_one(sql, dialect);
  if (!first.ok()) return "does not parse: " + first.error().to_string();
  auto second = quilm_sql::parse_one(sql, dialect);
  if (!second.ok()) return "does not parse the second time: " + second.error().to_string();
  const std::string line = qe::debug_text(*first, false);
  if (qe::debug_text(*second, false) != line) {
    return "another debug text when parsed again:\n  " + line + "\n  " +
           qe::debug_text(*second, false);
  }
  if (qe::debug_text(*second, true) != qe::debug_text(*first, true)) {
    return "another pretty debug text when parsed again";
  }
  if (!(*second == *first)) return "another tree when parsed again";
  return tree_round_trip_fault(*first);
}

// A gtest expectation over round_trip_fault, naming the statement and its dialect.
inline void expect_round_trip(std::string_view sql, quilm_sql::dialects::DialectType dialect) {
  const std::string fault = round_trip_fault(sql, dialect);
  EXPECT_EQ(fault, "") << "[" << quilm_sql::dialects::dialect_name(dialect) << "] " << sql;
}

}  // namespace sql_statements_test
