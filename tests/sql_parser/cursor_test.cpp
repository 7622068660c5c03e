// The token cursor: end-of-input behaviour, expectations and their message, keyword sets, word
// matching and the `>>` split.
#include <gtest/gtest.h>

#include "quilm_sql/parser/token_sets.h"
#include "tests/sql_parser/parser_fixture.h"

namespace sql_parser_test {
namespace {

using D = DialectType;

// Steps the parser's token cursor by hand over short inputs and checks where it stands, what it
// reads and how it fails. A test moves a Parser with skip, advance or one of the match and expect
// calls, then looks at `position`, the current token or the message that error_of returns. Checks
// leave the cursor in place, while matches consume on success, so the order of the lines within a
// test matters. Each test makes its own parsers, and nothing carries over between tests.
TEST(Cursor, EndOfInputKeepsHandingOutTheLastToken) {
  Parser p = parser_for("a b");
  p.skip();
  p.skip();
  ASSERT_TRUE(p.at_end());
  EXPECT_EQ(p.peek_text(), "b");
  EXPECT_EQ(p.advance().text, "b");
  EXPECT_EQ(p.advance().text, "b");
  // Two tokens were read, so 2 is one past the last index. Further advances return `b` again
  // without moving it, which means a loop that waits for a token has to test at_end as well.
  EXPECT_EQ(p.position, 2u);
  EXPECT_EQ(p.advance_text(), "b");
  EXPECT_EQ(p.advance_text(), "b");
  EXPECT_FALSE(p.check(TokenType::Var));
}

TEST(Cursor, ExpectNamesExpectedFoundTextAndContext) {
  Parser p = parser_for("a x b");
  p.skip();
  EXPECT_EQ(error_of([&] { p.expect(TokenType::Comma); }),
            "Expected Comma, got Var ('x') near [a x b]");
  EXPECT_EQ(p.position, 1u) << "nothing consumed";
  Parser q = parser_for("f(a");
  q.skip();
  q.skip();
  q.skip();
  EXPECT_EQ(error_of([&] { q.expect(TokenType::RParen); }),
            "Expected RParen, got end of input ('') near [f(a]");
}

TEST(Cursor, ExpectContextIsThreeTokensEachSideOnOneLine) {
  Parser p = parser_for("a1 a2 a3 a4 a5 a6 a7 a8 a9");
  for (int i = 0; i < 4; ++i) p.skip();
  // Four skips put the cursor on a5, so the window runs from a2 to a8 and drops a1 and a9.
  EXPECT_EQ(error_of([&] { p.expect(TokenType::Comma); }),
            "Expected Comma, got Var ('a5') near [a2 a3 a4 a5 a6 a7 a8]");
  Parser q = parser_for("a\n  b c");
  q.skip();
  // The line break turns into one blank and the two blanks of indentation stay, which makes three
  // between `a` and `b`.
  EXPECT_EQ(error_of([&] { q.expect(TokenType::Comma); }),
            "Expected Comma, got Var ('b') near [a   b c]");
}

TEST(Cursor, ErrorsCarryTheCurrentTokensPosition) {
  Parser p = parser_for("a ,");
  p.skip();
  try {
    p.expect(TokenType::Var);
    FAIL();
  } catch (const ParseFailure& f) {
    const auto* at = f.error.located();
    ASSERT_NE(at, nullptr);
    // Offsets count from 0 with the end one past the token, so the comma in `a ,` spans 2 to 3;
    // lines count from 1.
    EXPECT_EQ(at->start, 2u);
    EXPECT_EQ(at->end, 3u);
    EXPECT_EQ(at->line, 1u);
  }
}

TEST(Cursor, ClickHouseSuppliesAMissingFinalParenthesis) {
  Parser p = parser_for("x", D::ClickHouse);
  p.skip();
  auto t = p.expect(TokenType::RParen);
  EXPECT_EQ(t.text, ")");
  // The supplied parenthesis stands for no source text, so its span is the default one and must
  // not be used to locate anything.
  EXPECT_EQ(t.span, quilm_sql::tokens::Span{});
  Parser q = parser_for("x", D::PostgreSQL);
  q.skip();
  EXPECT_NE(error_of([&] { q.expect(TokenType::RParen); }), "no error");
}

TEST(Cursor, KeywordSets) {
  using quilm_sql::parser::is_keyword_kind;
  EXPECT_TRUE(is_keyword_kind(TokenType::From));
  EXPECT_TRUE(is_keyword_kind(TokenType::Restart));
  for (TokenType t : {TokenType::Using, TokenType::CurrentDate, TokenType::UTinyInt, TokenType::Eof,
                      TokenType::Var, TokenType::Identifier})
    EXPECT_FALSE(Parser::is_keyword_type(t)) << quilm_sql::tokens::token_type_name(t);
  struct Case {
    std::string_view sql;
    D dialect;
    bool nonreserved;
  };
  // JOIN appears twice because its answer depends on the dialect: reserved in Generic, free to use
  // as a name in ClickHouse. The token kind alone does not settle it.
  const Case cases[] = {
      {"TABLE", D::Generic, true},    {"VALUES", D::Generic, true}, {"RLIKE", D::MySQL, true},
      {"SELECT", D::Generic, false},  {"FROM", D::ClickHouse, false},
      {"JOIN", D::Generic, false},    {"JOIN", D::ClickHouse, true}, {"x", D::Generic, false},
  };
  for (const Case& c : cases) {
    Parser p = parser_for(c.sql, c.dialect);
    EXPECT_EQ(p.check_nonreserved_keyword(), c.nonreserved) << c.sql;
  }
}

TEST(Cursor, TypeTokensAndNoParenthesisFunctions) {
  using quilm_sql::parser::is_no_paren_function;
  using quilm_sql::parser::is_type_token;
  for (TokenType t : {TokenType::Null, TokenType::Interval, TokenType::UTinyInt,
                      TokenType::FixedString, TokenType::SimpleAggregateFunction})
    EXPECT_TRUE(is_type_token(t));
  EXPECT_FALSE(is_type_token(TokenType::Identifier));
  EXPECT_FALSE(is_type_token(TokenType::Var));
  EXPECT_TRUE(is_no_paren_function(TokenType::CurrentDate));
  EXPECT_TRUE(is_no_paren_function(TokenType::SessionUser));
  EXPECT_FALSE(is_no_paren_function(TokenType::Cast));
}

TEST(Cursor, WordMatching) {
  Parser p = parser_for("select 'SELECT' rows 10");
  EXPECT_TRUE(p.check_word("SELECT"));
  EXPECT_FALSE(p.check_identifier_word("SELECT")) << "a keyword token is no identifier word";
  p.skip();
  EXPECT_FALSE(p.check_word("SELECT")) << "string-like kinds never match a word";
  p.skip();
  EXPECT_FALSE(p.check_word("ROW")) << "lengths differ";
  p.skip();
  EXPECT_TRUE(p.match_word("10"));

  Parser q = parser_for("NULL ON EMPTY");
  // The match is all or nothing: NULL and ON fit, EMPTY does not, and the cursor is back at 0 for
  // the caller to try another reading.
  EXPECT_FALSE(q.match_words({"NULL", "ON", "NULL"}));
  EXPECT_EQ(q.position, 0u);
  Parser r = parser_for("null on null x");
  EXPECT_TRUE(r.match_words({"NULL", "ON", "NULL"}));
  EXPECT_EQ(r.position, 3u);
  Parser s = parser_for("even");
  EXPECT_TRUE(s.match_any_word({"ALL", "EVEN", "AUTO"}));
  EXPECT_TRUE(s.at_end());
  Parser t = parser_for("scalar \"scalar\"");
  EXPECT_TRUE(t.check_identifier_word("SCALAR"));
  t.skip();
  EXPECT_FALSE(t.check_identifier_word("SCALAR"));
}

TEST(Cursor, DashWordTouchesTheDash) {
  EXPECT_TRUE(parser_for("-x").check_dash_word());
  // One blank between the dash and the word still counts as touching; the two blanks in the next
  // case do not.
  EXPECT_TRUE(parser_for("- 1").check_dash_word());
  EXPECT_FALSE(parser_for("-  1").check_dash_word());
  EXPECT_FALSE(parser_for("-").check_dash_word());
}

TEST(Cursor, SplitShiftIsRolledBackWithTheMark) {
  Parser p = parser_for("a >> b");
  p.skip();
  auto before = p.save();
  // Takes the first half of `>>` and leaves the cursor on the same token with split_half set, so
  // an inner and an outer type list can each close on one `>`. A rollback that forgot the flag
  // would make the whole `>>` read as a single `>`.
  EXPECT_TRUE(p.match_closing_angle());
  EXPECT_TRUE(p.split_half);
  EXPECT_TRUE(p.check(TokenType::Gt)) << "the second half reads as >";
  EXPECT_FALSE(p.check(TokenType::GtGt));
  p.restore(before);
  EXPECT_FALSE(p.split_half);
  EXPECT_TRUE(p.check(TokenType::GtGt));
  EXPECT_TRUE(p.match_closing_angle());
  EXPECT_EQ(p.advance().token_type, TokenType::Gt);
  EXPECT_EQ(p.peek_text(), "b");
}

TEST(Cursor, ExpectNumber) {
  Parser p = parser_for("- 5");
  EXPECT_EQ(p.expect_number(), -5);
  EXPECT_TRUE(p.at_end());
  Parser q = parser_for("-x");
  EXPECT_EQ(error_of([&] { q.expect_number(); }), "Expected number");
  // A failed expect_number does not rewind past the sign, so a caller that wants to try something
  // else must save the position first.
  EXPECT_EQ(q.position, 1u) << "the dash stays consumed";
  EXPECT_EQ(error_of([&] { parser_for("1.5").expect_number(); }), "Invalid number: 1.5");
  EXPECT_EQ(error_of([&] { parser_for("99999999999999999999").expect_number(); }),
            "Invalid number: 99999999999999999999");
  // The largest 64-bit value is still accepted; the 20-digit number above is an error and does not
  // wrap around.
  EXPECT_EQ(parser_for("9223372036854775807").expect_number(), INT64_MAX);
}

}  // namespace
}  // namespace sql_parser_test
