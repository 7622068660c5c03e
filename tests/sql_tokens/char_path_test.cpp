// Input holding any non-ASCII character: positions count characters, letters and digits follow
// Unicode, and typographic quotes and signs have token forms of their own.
#include <gtest/gtest.h>

#include "tests/sql_tokens/token_helpers.h"

namespace sql_tokens_test {
namespace {

using D = DialectType;
using quilm_sql::tokens::Span;
using namespace std::literals;

TEST(CharPath, SpansAreCharacterIndices) {
  auto r = lex("SELECT 'é' AS x");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[1].text, "é");
  EXPECT_EQ((*r)[1].span, (Span{7, 10, 1, 11}));
  EXPECT_EQ((*r)[2].span.start, 11u);
  EXPECT_EQ((*r)[3].span, (Span{14, 15, 1, 16}));  // the byte offset of x would be 15
}

TEST(CharPath, OneNonAsciiCharacterAnywhereSwitchesTheWholeInput) {
  auto r = lex("a\n-- é\nbc");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[1].span, (Span{7, 9, 3, 3}));
  EXPECT_EQ((*r)[1].comments, std::vector<std::string>{" é"});
}

TEST(CharPath, FormsReadWithUnicodeClasses) {
  const TokenCase cases[] = {
      {D::Generic, "SELECT −1", "Select(SELECT) Dash(−) Number(1)"},
      {D::Generic, "a −> b", "Var(a) Dash(−) Gt(>) Var(b)"},
      {D::Generic, "a ⁄ b", "Var(a) Slash(⁄) Var(b)"},
      {D::Generic, "‘abc’", "String(abc)"},
      {D::Generic, "‘abc", "String(abc)"},
      {D::Generic, "’abc’", "String(abc)"},
      {D::Generic, "‘it's’", "String(it's)"},
      {D::Generic, "“col” “col\"", "QuotedIdentifier(col) QuotedIdentifier(col)"},
      {D::Generic, "“col", "QuotedIdentifier(col)"},
      {D::Generic, "naïve 名前 ＳＥＬＥＣＴ", "Var(naïve) Var(名前) Var(ＳＥＬＥＣＴ)"},
      {D::Generic, "select é", "Select(select) Var(é)"},
      {D::Generic, "٣ 1٣", "Var(٣) Number(1) Var(٣)"},
      {D::Generic, "é #a#>b", "Var(é) Var(#a#) Gt(>) Var(b)"},
      {D::Generic, "#tmp_é", "Var(#tmp_é)"},
      {D::MySQL, "é 1a#b 1é", "Var(é) Identifier(1a) Var(#b) Identifier(1é)"},
      {D::MySQL, "é 1²", "Var(é) Number(1) Var(²)"},
      {D::Generic, "$€$x$€$", "DollarString(€\0x)"sv},
      {D::Generic, "/*+\u3000index(t)\u3000*/", "Hint(index(t))"},
      {D::Hive, "é 10L 10Lé", "Var(é) Number(10::BIGINT) Identifier(10Lé)"},
      {D::Generic, "t.5 é.5 (.5 é", "Var(t) Dot(.) Number(5) Var(é) Dot(.) Number(5) LParen(() Number(.5) Var(é)"},
      {D::Generic, "'x\\n' é", "String(x\\n) Var(é)"},
      {D::BigQuery, "'\\xe9' é", "String(é) Var(é)"},
      {D::ClickHouse, "$é x", "Var($é) Var(x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string expected(c.expected);
    EXPECT_EQ(lex_show(c.sql, c.dialect), expected);
    EXPECT_EQ(lex_show_parser(c.sql, c.dialect), expected);
  }
}

// The offsets the character path hands the parser, and the positions of its spans, for
// characters of each width at every place around the runs of ASCII the decoding takes at once:
// each character's offset is where its lead byte lies, and a span counts characters.
TEST(CharPath, CharacterOffsetsAndSpansHoldAroundTheAsciiRuns) {
  for (std::string_view wide : {"\u00e9", "\u540d", "\U0001F600"}) {
    for (std::size_t k = 0; k < 40; ++k) {
      // A name of k letters, the wide character in a quoted string, and names after it that
      // run past the next sixteen bytes.
      std::string sql = std::string(k, 'a') + " '" + std::string(wide) + "' bcdefghij_klmnopq z";
      SCOPED_TRACE(sql);
      std::vector<std::uint32_t> starts;
      for (std::size_t i = 0; i < sql.size(); ++i)
        if ((static_cast<unsigned char>(sql[i]) & 0xC0) != 0x80)
          starts.push_back(static_cast<std::uint32_t>(i));
      starts.push_back(static_cast<std::uint32_t>(sql.size()));
      auto r = Dialect::get(D::Generic).tokenizer().tokenize_for_parser(
          std::make_shared<const std::string>(sql));
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r->char_starts, starts);
      const auto at = static_cast<std::uint32_t>(k + 1);
      const std::vector<std::pair<std::string_view, Span>> expected = {
          {"a", Span{0, static_cast<std::uint32_t>(k), 1, static_cast<std::uint32_t>(k + 1)}},
          {wide, Span{at, at + 3, 1, at + 4}},
          {"bcdefghij_klmnopq", Span{at + 4, at + 21, 1, at + 22}},
          {"z", Span{at + 22, at + 23, 1, at + 24}},
      };
      const std::size_t first = k == 0 ? 1 : 0;
      ASSERT_EQ(r->tokens.size(), expected.size() - first);
      for (std::size_t i = first; i < expected.size(); ++i) {
        const auto& t = r->tokens[i - first];
        if (i > 0) {
          EXPECT_EQ(t.text(), expected[i].first) << i;
        }
        EXPECT_EQ(t.span, expected[i].second) << i;
      }
    }
  }
}

TEST(CharPath, UnexpectedCharactersCountCharacters) {
  auto r = lex("SELECT €");
  ASSERT_FALSE(r.ok());
  const auto* e = r.error().located();
  EXPECT_EQ(e->message, "Unexpected character: '€'");
  EXPECT_EQ(Span::at(e->start, e->end, e->line, e->column), (Span{7, 8, 1, 9}));
  auto narrow = lex("a\u202fb");
  ASSERT_FALSE(narrow.ok());
  EXPECT_EQ(narrow.error().message(), "Unexpected character: '\u202f'");
}

TEST(CharPath, UnterminatedFormsReportCharacterPositions) {
  auto r = lex("é 'ab");
  ASSERT_FALSE(r.ok());
  const auto* e = r.error().located();
  EXPECT_EQ(e->message, "Unterminated string");
  EXPECT_EQ(Span::at(e->start, e->end, e->line, e->column), (Span{2, 5, 1, 6}));
}

}  // namespace
}  // namespace sql_tokens_test
