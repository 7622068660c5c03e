// Token kinds, the keyword table, token texts and the Unicode classes behind the scanner.
#include <gtest/gtest.h>

#include "quilm_sql/tokens/keywords.h"
#include "quilm_sql/tokens/token.h"
#include "quilm_sql/tokens/unicode.h"

namespace sql_tokens_test {
namespace {

using quilm_sql::tokens::TokenType;
namespace uc = quilm_sql::tokens::unicode;

// Pins the tables and helpers under the scanner by calling them directly, without a tokenizer or a
// dialect. Kind numbers, names and the keyword count are written out as literals, so a change to
// the enum or the table shows up here. The later tests cover how token texts are split and
// compared, and how characters are classified, upper-cased, decoded and quoted.
TEST(TokenKinds, NumbersAndNamesAreFixed) {
  EXPECT_EQ(quilm_sql::tokens::kTokenTypeCount, 534u);
  EXPECT_EQ(quilm_sql::tokens::token_type_name(static_cast<TokenType>(6)), "Comma");
  EXPECT_EQ(quilm_sql::tokens::token_type_name(static_cast<TokenType>(533)), "Eof");
  // Samples are spread over the range because a kind inserted in the middle would shift the
  // numbers of those after it.
  const std::pair<TokenType, int> fixed[] = {
      {TokenType::Space, 75},     {TokenType::LineComment, 78}, {TokenType::String, 79},
      {TokenType::Var, 94},       {TokenType::Bit, 105},        {TokenType::Void, 225},
      {TokenType::Add, 226},      {TokenType::Except, 283},     {TokenType::RLike, 401},
      {TokenType::Select, 406},   {TokenType::Group, 494},      {TokenType::Restart, 532},
  };
  for (auto [t, n] : fixed) EXPECT_EQ(quilm_sql::tokens::token_number(t), n);
  EXPECT_TRUE(quilm_sql::tokens::is_layout_kind(TokenType::Break));
  EXPECT_FALSE(quilm_sql::tokens::is_layout_kind(TokenType::String));
}

TEST(KeywordTable, EntriesAndTheRenamedKeys) {
  const auto& k = quilm_sql::tokens::keyword_table();
  EXPECT_EQ(k.size(), 240u);
  // Several words may share a kind, as MINUS and EXCEPT do, so a kind alone doesn't tell which
  // word was written.
  const std::pair<std::string_view, TokenType> cases[] = {
      {"FIRST", TokenType::First},         {"SELECT", TokenType::Select},
      {"MINUS", TokenType::Except},        {"EXCEPT", TokenType::Except},
      {"REGEXP", TokenType::RLike},        {"GROUP", TokenType::Group},
      {"ORDER", TokenType::Order},         {"PRIMARY", TokenType::PrimaryKey},
      {"STRAIGHT_JOIN", TokenType::StraightJoin}, {"AUTOINCREMENT", TokenType::AutoIncrement},
      {"MATCH_RECOGNIZE", TokenType::MatchRecognize}, {"ENDIF", TokenType::End},
      {"TEMP", TokenType::Temporary},      {"PROC", TokenType::Procedure},
      {"EXEC", TokenType::Execute},        {"WAREHOUSE", TokenType::Warehouse},
      {"DATE", TokenType::Date},           {"ENUM", TokenType::Enum},
  };
  for (auto [key, kind] : cases) {
    auto it = k.find(key);
    // Must stop the test on a missing key, since the next line dereferences the iterator.
    ASSERT_NE(it, k.end()) << key;
    EXPECT_EQ(it->second, kind) << key;
  }
  // Keys are matched exactly and stored in upper case, so "select" is absent and a word has to be
  // upper-cased before the lookup.
  for (std::string_view absent : {"select", "INT", "VARCHAR", "QUALIFIED"})
    EXPECT_EQ(k.find(absent), k.end()) << absent;
}

TEST(TokenTexts, DollarStringSplit) {
  using quilm_sql::tokens::parse_dollar_string_token;
  using namespace std::literals;
  // Without the sv suffix the view would end at the NUL and hold just "fn".
  auto [tag, body] = parse_dollar_string_token("fn\0select 1"sv);
  EXPECT_EQ(tag, "fn");
  EXPECT_EQ(body, "select 1");
  auto [no_tag, whole] = parse_dollar_string_token("select 1");
  // With no NUL there is no tag, which differs from the empty tag that a leading NUL gives below.
  EXPECT_EQ(no_tag, std::nullopt);
  EXPECT_EQ(whole, "select 1");
  auto [empty_tag, rest] = parse_dollar_string_token("\0a\0b"sv);
  EXPECT_EQ(empty_tag, "");
  // The first NUL alone separates; later ones stay in the body.
  EXPECT_EQ(rest, "a\0b"sv);
}

TEST(TokenTexts, SourceRangesAndOwnedTextCompareByContent) {
  using quilm_sql::tokens::ParserTokenText;
  auto src = std::make_shared<const std::string>("SELECT 1");
  // An empty range is allowed as long as it lies on a character boundary.
  EXPECT_EQ(ParserTokenText::from_source(src, 3, 3).view(), "");
  auto range = ParserTokenText::from_source(src, 0, 6);
  EXPECT_EQ(range.view(), "SELECT");
  EXPECT_EQ(range.to_string(), "SELECT");
  // Equality looks at the characters, not at whether the text is owned or a range of the source.
  EXPECT_EQ(range, ParserTokenText::owned("SELECT"));
}

TEST(TokenTextsDeathTest, RangesOffACharacterBoundaryStopTheProcess) {
  using quilm_sql::tokens::ParserTokenText;
  auto src = std::make_shared<const std::string>("é");
  // "é" takes bytes 0 and 1, so offset 1 falls inside it. The next case has its start after its
  // end. Both must end the process with this message, which is why they run as death tests.
  EXPECT_DEATH((void)ParserTokenText::from_source(src, 1, 2), "token text range");
  EXPECT_DEATH((void)ParserTokenText::from_source(src, 2, 1), "token text range");
}

TEST(UnicodeClasses, PropertiesUsedByTheScanner) {
  EXPECT_TRUE(uc::is_alphabetic(U'é'));
  EXPECT_TRUE(uc::is_alphabetic(U'名'));
  EXPECT_TRUE(uc::is_alphabetic(0x345));  // a combining mark that is Alphabetic
  EXPECT_FALSE(uc::is_alphabetic(U'€'));
  EXPECT_TRUE(uc::is_numeric(0x663));
  EXPECT_TRUE(uc::is_numeric(U'²'));
  EXPECT_TRUE(uc::is_numeric(U'Ⅻ'));  // Nl
  EXPECT_FALSE(uc::is_numeric(U'a'));
  EXPECT_TRUE(uc::is_white_space(0x3000));
  EXPECT_TRUE(uc::is_white_space(0x85));
  // The zero width space is not White_Space in Unicode, despite its name.
  EXPECT_FALSE(uc::is_white_space(0x200B));
  EXPECT_TRUE(uc::is_grapheme_extend(0x301));
  EXPECT_FALSE(uc::is_grapheme_extend(U'a'));
  EXPECT_FALSE(uc::is_printable(0x7F));
  // The no-break space does not count as printable, unlike the plain space below.
  EXPECT_FALSE(uc::is_printable(0xA0));
  EXPECT_FALSE(uc::is_printable(0x200D));
  EXPECT_TRUE(uc::is_printable(U'日'));
  EXPECT_TRUE(uc::is_printable(U' '));
  EXPECT_FALSE(uc::is_alphanumeric(0xA9));
  EXPECT_TRUE(uc::is_alphanumeric(0xAA));
}

TEST(UnicodeClasses, FullUpperCaseMapping) {
  EXPECT_EQ(uc::to_upper("count"), "COUNT");
  // One character can become several, so the result may hold more characters than the input, as
  // "ß" to "SS" shows.
  EXPECT_EQ(uc::to_upper("straße"), "STRASSE");
  EXPECT_EQ(uc::to_upper("ǆ ŉ ā ω"), "Ǆ ʼN Ā Ω");
  EXPECT_EQ(uc::to_upper("ﬃ"), "FFI");
}

TEST(UnicodeClasses, Utf8Validation) {
  EXPECT_EQ(uc::find_invalid_utf8("abc é 日 😀"), std::nullopt);
  // The result is the byte offset where the bad sequence starts: here a stray continuation byte at
  // 2, then an overlong form at 0 and a cut-off four-byte character at 1.
  EXPECT_EQ(uc::find_invalid_utf8("ab\x80"), 2u);
  EXPECT_EQ(uc::find_invalid_utf8("\xe0\x80\x80"), 0u);
  EXPECT_EQ(uc::find_invalid_utf8("a\xf0\x9f\x98"), 1u);
  EXPECT_EQ(uc::decode_utf8("a😀"), (std::vector<char32_t>{U'a', 0x1F600}));
  // The ideographic and no-break spaces are trimmed as well, while the space between x and y
  // stays.
  EXPECT_EQ(uc::trim_white_space("\u3000 x y\u00a0\n"), "x y");
}

TEST(UnicodeClasses, DebugQuoting) {
  std::string out;
  uc::append_debug_quoted(out, "a\"\\\t\u0301é\x7f");
  EXPECT_EQ(out, "\"a\\\"\\\\\\t\\u{301}é\\u{7f}\"");
  // The function appends, so the earlier text has to be cleared first.
  out.clear();
  // Just the quote character in use is escaped: with a single quote chosen, the double quote stays
  // plain.
  uc::append_debug_quoted(out, "'\"", '\'');
  EXPECT_EQ(out, "'\\'\"'");
}

}  // namespace
}  // namespace sql_tokens_test
