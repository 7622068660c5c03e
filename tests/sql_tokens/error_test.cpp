// Text and debug forms of the engine error.
#include <gtest/gtest.h>

#include "quilm_sql/error.h"

namespace sql_tokens_test {
namespace {

using quilm_sql::ColumnResolutionReason;
using quilm_sql::ColumnResolutionTarget;
using quilm_sql::Error;

// Each row pairs an error with its whole to_string text, so wording, punctuation and spacing are
// all pinned.
TEST(EngineError, TextForms) {
  const std::pair<Error, std::string_view> cases[] = {
      {Error::tokenize("Unterminated string", 2, 5, 3, 7),
       "Tokenization error at line 2, column 5: Unterminated string"},
      {Error::parse("Expected 1 statement, found 2"),
       "Parse error at line 0, column 0: Expected 1 statement, found 2"},
      {Error::syntax("bad", 1, 12), "Syntax error at line 1, column 12: bad"},
      {Error::generate("g"), "Generation error: g"},
      {Error::unsupported("PIVOT", "sqlite"), "Unsupported: PIVOT is not supported in sqlite"},
      {Error::invalid_input("x"), "Invalid input: x"},
      {Error::internal("y"), "Internal error: y"},
      {Error::column_resolution(ColumnResolutionTarget::ordinal(3),
                                ColumnResolutionReason::Indeterminate),
       "Cannot resolve output ordinal 3: indeterminate because an output wildcard could not be "
       "expanded"},
      {Error::column_resolution(ColumnResolutionTarget::name("id"), ColumnResolutionReason::NotFound),
       "Cannot resolve column 'id': not found"},
      {Error::column_resolution(ColumnResolutionTarget::name("id"), ColumnResolutionReason::Ambiguous),
       "Cannot resolve column 'id': ambiguous"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.to_string(), text);
}

TEST(EngineError, VariantsKeepTheirOrder) {
  EXPECT_EQ(Error::tokenize("", 0, 0, 0, 0).kind(), Error::Kind::Tokenize);
  // The kinds are checked as integers, so adding or removing one ahead of Syntax (4) or Internal
  // (7) breaks these expectations.
  EXPECT_EQ(static_cast<int>(Error::internal("").kind()), 7);
  EXPECT_EQ(static_cast<int>(Error::syntax("").kind()), 4);
  EXPECT_EQ(quilm_sql::error_kind_name(Error::Kind::ColumnResolution), "ColumnResolution");
}

TEST(EngineError, DebugText) {
  // The message holds real quotes and a real newline, and the debug form writes them as escapes,
  // which keeps the result on one line. Unlike to_string, it also shows start 3 and end 4.
  EXPECT_EQ(Error::parse("a \"q\"\n", 1, 2, 3, 4).debug_text(),
            "Parse { message: \"a \\\"q\\\"\\n\", line: 1, column: 2, start: 3, end: 4 }");
  EXPECT_EQ(Error::internal("x").debug_text(), "Internal(\"x\")");
  EXPECT_EQ(Error::unsupported("f", "d").debug_text(), "Unsupported { feature: \"f\", dialect: \"d\" }");
  // The target prints as a nested group of its own, with a bare number for an ordinal and a quoted
  // string for a name.
  EXPECT_EQ(Error::column_resolution(ColumnResolutionTarget::ordinal(2),
                                     ColumnResolutionReason::Ambiguous)
                .debug_text(),
            "ColumnResolution { target: Ordinal { ordinal: 2 }, reason: Ambiguous }");
  EXPECT_EQ(Error::column_resolution(ColumnResolutionTarget::name("c"),
                                     ColumnResolutionReason::NotFound)
                .debug_text(),
            "ColumnResolution { target: Name { name: \"c\" }, reason: NotFound }");
}

TEST(EngineError, EqualityComparesVariantAndFields) {
  EXPECT_EQ(Error::parse("m", 1, 2, 3, 4), Error::parse("m", 1, 2, 3, 4));
  // Message and positions are the same, so the kind alone must make the two differ; the next check
  // changes only the end, 4 against 5.
  EXPECT_NE(Error::parse("m", 1, 2, 3, 4), Error::syntax("m", 1, 2, 3, 4));
  EXPECT_NE(Error::parse("m", 1, 2, 3, 4), Error::parse("m", 1, 2, 3, 5));
}

}  // namespace
}  // namespace sql_tokens_test
