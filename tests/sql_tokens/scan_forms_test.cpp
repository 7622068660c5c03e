// Token forms read by the scan step: operators, variables, strings and escapes, quoted
// identifiers, numbers, words and prefixed literals, dollar forms and hint comments.
#include <gtest/gtest.h>

#include "tests/case_names.h"
#include "tests/sql_tokens/token_helpers.h"

namespace sql_tokens_test {
namespace {

using D = DialectType;
using namespace std::literals;

// Feeds tables of dialect, text and expected tokens through both tokenizer drivers, and compares
// the results as one line of text. That form shows a token's kind and stored text but drops its
// position, so the plain tests after the tables check spans and error fields directly. In a span,
// start and end are zero-based offsets, while line and column are one-based and give the place
// just after the token. Several texts appear under more than one dialect to pin where the dialects
// differ.
class ScanForms : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ScanForms, TokensAndTextsAgreeOnBothDrivers) {
  const TokenCase& c = GetParam();
  // A failed scan is shown as "error: ..." too, so a row can expect an error just as it expects
  // tokens.
  EXPECT_EQ(lex_show(c.sql, c.dialect), c.expected);
  EXPECT_EQ(lex_show_parser(c.sql, c.dialect), c.expected);
}

// The dialect and the tokens a case expects name it; its source text is mostly punctuation.
std::string scan_case_name(const ::testing::TestParamInfo<TokenCase>& info) {
  std::string label(quilm_sql::dialects::dialect_name(info.param.dialect));
  label.append(" ").append(info.param.expected);
  // Expected texts hold punctuation, newlines and even NUL characters, while GoogleTest accepts
  // just letters, digits and underscores in a parameter name, so the label can't be used directly.
  return test_names::case_name(info.index, label);
}

INSTANTIATE_TEST_SUITE_P(Operators, ScanForms, ::testing::Values(
    TokenCase{D::Generic, "a<=>b", "Var(a) NullsafeEq(<=>) Var(b)"},
    TokenCase{D::Generic, "a<=b a<>b a!=b a^=b", "Var(a) Lte(<=) Var(b) Var(a) Neq(<>) Var(b) Var(a) Neq(!=) Var(b) Var(a) Neq(^=) Var(b)"},
    TokenCase{D::Generic, "x::int", "Var(x) DColon(::) Var(int)"},
    TokenCase{D::Generic, "x::$y", "Var(x) DColonDollar(::$) Var(y)"},
    TokenCase{D::Generic, "a !~~*", "Var(a) NotILike(!~~*)"},
    TokenCase{D::Generic, "j#>>p j#>p j#-p", "Var(j) DHashArrow(#>>) Var(p) Var(j) HashArrow(#>) Var(p) Var(j) HashDash(#-) Var(p)"},
    TokenCase{D::Generic, "a->>b a->b a=>b", "Var(a) DArrow(->>) Var(b) Var(a) Arrow(->) Var(b) Var(a) FArrow(=>) Var(b)"},
    TokenCase{D::Generic, "a-|-b a||/b a||b |/ |>", "Var(a) Adjacent(-|-) Var(b) Var(a) DPipeSlash(||/) Var(b) Var(a) DPipe(||) Var(b) PipeSlash(|/) PipeGt(|>)"},
    TokenCase{D::Generic, "~~~ ~~* ~~ ~* !~ !~~ !~*", "Glob(~~~) ILike(~~*) Like(~~) IRLike(~*) NotRLike(!~) NotLike(!~~) NotIRLike(!~*)"},
    TokenCase{D::Generic, "<@ @> @? ?| ?& ?? ?:: !:>", "LtAt(<@) AtGt(@>) AtQMark(@?) QMarkPipe(?|) QMarkAmp(?&) DQMark(?\?) QDColon(?::) NColonGt(!:>)"},
    TokenCase{D::Generic, "a := b .: ** && &< &> << >> >= == :>", "Var(a) ColonEq(:=) Var(b) DotColon(.:) DStar(**) DAmp(&&) AmpLt(&<) AmpGt(&>) LtLt(<<) GtGt(>>) Gte(>=) Eq(==) ColonGt(:>)"},
    TokenCase{D::Generic, "( ) [ ] { } , ; + * / % & | ^ ~ < > = ! : ?", "LParen(() RParen()) LBracket([) RBracket(]) LBrace({) RBrace(}) Comma(,) Semicolon(;) Plus(+) Star(*) Slash(/) Percent(%) Amp(&) Pipe(|) Caret(^) Tilde(~) Lt(<) Gt(>) Eq(=) Exclamation(!) Colon(:) Parameter(?)"}),
    scan_case_name);

// A "#" joins a following word and may also sit inside one, unless it begins an operator: "a#b" is
// one Var, but "a#>b" is split at "#>". With no word after it, "#", "@" or "$" is a token of its
// own.
INSTANTIATE_TEST_SUITE_P(Variables, ScanForms, ::testing::Values(
    TokenCase{D::Generic, "#tmp ##tmp @v", "Var(#tmp) Var(##tmp) Var(@v)"},
    TokenCase{D::Generic, "@@x", "AtAt(@@) Var(x)"},
    TokenCase{D::Generic, "# @ $", "Hash(#) DAt(@) Dollar($)"},
    TokenCase{D::Generic, "a#b a#>b", "Var(a#b) Var(a) HashArrow(#>) Var(b)"},
    TokenCase{D::Generic, "#a#>b", "Var(#a) HashArrow(#>) Var(b)"}),
    scan_case_name);

INSTANTIATE_TEST_SUITE_P(Strings, ScanForms, ::testing::Values(
    TokenCase{D::Generic, "'abc'", "String(abc)"},
    TokenCase{D::Generic, "'it''s'", "String(it's)"},
    TokenCase{D::Generic, "'a\\'", "String(a\\)"},
    TokenCase{D::Generic, "''", "String()"},
    TokenCase{D::MySQL, "'a\\nb'", "String(a\nb)"},
    TokenCase{D::BigQuery, "'a\\qb' '\\x41' '\\x4'", "String(a\\qb) String(A) String(\\x4)"},
    TokenCase{D::BigQuery, "'\\x4g'", "String(\\x4g)"},
    TokenCase{D::BigQuery, "'\\0\\Z\\a\\b\\f\\r\\t\\v\\%\\_\\\"'", "String(\0\x1a\a\b\f\r\t\v%_\")"sv},
    TokenCase{D::MySQL, "'\\q\\%'", "String(q%)"},
    TokenCase{D::Snowflake, "'\\101\\0\\8\\x41\\u00e9\\ud800\\q'", "String(A\0008A\xc3\xa9ud800q)"sv},
    TokenCase{D::Snowflake, "'\\777'", "String(777)"},
    TokenCase{D::BigQuery, "'''a'b'''", "TripleSingleQuotedString(a'b)"},
    TokenCase{D::Generic, "\"\"\"x\"\"\"", "TripleDoubleQuotedString(x)"},
    TokenCase{D::ClickHouse, "'abc\\'", "String(abc\\)"},
    TokenCase{D::ClickHouse, "'a\\'b'", "String(a'b)"},
    TokenCase{D::ClickHouse, "'abc", "String(abc)"},
    TokenCase{D::MySQL, "\"a\"\"b\" \"c\\td\"", "String(a\"b) String(c\td)"}),
    scan_case_name);

// A doubled closing quote stands for one such character. Generic also lets a backslash escape a
// backtick, whereas in TSQL brackets the backslash is plain text and the next "]" closes the name.
// A quoted keyword stays an identifier.
INSTANTIATE_TEST_SUITE_P(QuotedIdentifiers, ScanForms, ::testing::Values(
    TokenCase{D::TSQL, "[a]]b]", "QuotedIdentifier(a]b)"},
    TokenCase{D::Generic, "\"a\"\"b\" `c``d`", "QuotedIdentifier(a\"b) QuotedIdentifier(c`d)"},
    TokenCase{D::Generic, "`a\\`b`", "QuotedIdentifier(a`b)"},
    TokenCase{D::TSQL, "[a\\]", "QuotedIdentifier(a\\)"},
    TokenCase{D::Generic, "\"My Col\"", "QuotedIdentifier(My Col)"},
    TokenCase{D::Generic, "\"select\"", "QuotedIdentifier(select)"}),
    scan_case_name);

// A dot directly after a word is a separator, so "t.5" gives Dot and Number(5), while ".5" after a
// space or parenthesis is one number. An underscore joins digits when it stands alone between
// them: DuckDB drops it from the text, Generic keeps it, and "1__0" is split. Hive turns a type
// suffix into a cast, 10L into "10::BIGINT", but one more letter, as in 10Lx, makes the whole word
// an Identifier. "0xFF" is two tokens, a HexString or a HexNumber depending on the dialect.
INSTANTIATE_TEST_SUITE_P(Numbers, ScanForms, ::testing::Values(
    TokenCase{D::Generic, "1.5e-3 1e 1. 42", "Number(1.5e-3) Number(1e) Number(1.) Number(42)"},
    TokenCase{D::Generic, "1..2", "Number(1) Dot(.) Dot(.) Number(2)"},
    TokenCase{D::Generic, "(.5) x .5e2", "LParen(() Number(.5) RParen()) Var(x) Number(.5e2)"},
    TokenCase{D::Generic, "t.5", "Var(t) Dot(.) Number(5)"},
    TokenCase{D::Generic, "t.1", "Var(t) Dot(.) Number(1)"},
    TokenCase{D::Generic, "0xFF", "Number(0) Var(xFF)"},
    TokenCase{D::SQLite, "0xFF", "HexString(FF)"},
    TokenCase{D::BigQuery, "0xFF", "HexNumber(FF)"},
    TokenCase{D::SQLite, "0x1.8p3 0x1.8 0xAp-2", "Number(0x1.8p3) Number(0x1.8) Number(0xAp-2)"},
    TokenCase{D::SQLite, "0xg", "Number(0) Var(xg)"},
    TokenCase{D::MySQL, "0xg", "Identifier(0xg)"},
    TokenCase{D::DuckDB, "1_000 1_a", "Number(1000) Number(1) Var(_a)"},
    TokenCase{D::Generic, "1_000 1__0", "Number(1_000) Number(1) Var(__0)"},
    TokenCase{D::Hive, "10L 10l 10Lx 1.5BD 2S 3Y 4D 5F", "Number(10::BIGINT) Number(10::BIGINT) Identifier(10Lx) Number(1.5::DECIMAL) Number(2::SMALLINT) Number(3::TINYINT) Number(4::DOUBLE) Number(5::FLOAT)"},
    TokenCase{D::Hive, "1BDx", "Identifier(1BDx)"},
    TokenCase{D::Hive, "1abc 1e5x", "Identifier(1abc) Identifier(1e5x)"},
    TokenCase{D::ClickHouse, "0x1_F", "HexNumber(1F)"}),
    scan_case_name);

// In a Generic raw string a backslash keeps the next quote from closing it, though both characters
// stay in the text. Spark closes at that quote, so in r'a\'b' the last quote opens a new string
// that has no end. An EscapeString keeps its prefix letter, a colon and the undecoded body. A
// prefix counts just in dialects that know it: Generic reads u'x' as a Var and a String, and b'01'
// is bits there but bytes in BigQuery.
INSTANTIATE_TEST_SUITE_P(Words, ScanForms, ::testing::Values(
    TokenCase{D::Generic, "select my_col FROM", "Select(select) Var(my_col) From(FROM)"},
    TokenCase{D::Generic, "not= NOT =", "Neq(not=) Not(NOT) Eq(=)"},
    TokenCase{D::Generic, "r'a\\'b'", "RawString(a\\'b)"},
    TokenCase{D::Spark, "r'a\\'b'", "error: Tokenization error at line 1, column 8: Unterminated string"},
    TokenCase{D::Spark, "r'a\\' b", "RawString(a\\) Var(b)"},
    TokenCase{D::Generic, "r'''it's''' r'''a''''", "RawString(it's) RawString(a')"},
    TokenCase{D::Generic, "R\"x\"", "RawString(x)"},
    TokenCase{D::Generic, "E'a\\nb' e'x'", "EscapeString(E:a\\nb) EscapeString(e:x)"},
    TokenCase{D::MySQL, "e\"a\\\"b\"", "EscapeString(e:a\\\"b)"},
    TokenCase{D::Generic, "b'01' B'1'", "BitString(01) BitString(1)"},
    TokenCase{D::BigQuery, "b'01' b\"\\x41\"", "ByteString(01) ByteString(A)"},
    TokenCase{D::Generic, "N'abc' X'0F'", "NationalString(abc) HexString(0F)"},
    TokenCase{D::MySQL, "n\"x\"", "NationalString(x)"},
    TokenCase{D::Generic, "U&'d\\0061t'", "UnicodeString(d\\0061t)"},
    TokenCase{D::Generic, "u'x'", "Var(u) String(x)"},
    TokenCase{D::Generic, "b\"x\"", "Var(b) QuotedIdentifier(x)"},
    TokenCase{D::Generic, "cast(x AS date)", "Cast(cast) LParen(() Var(x) As(AS) Date(date) RParen())"}),
    scan_case_name);

// A tagged dollar string stores its tag, a NUL and the body as one text, hence the sv suffix on
// that row. Without a closing tag the scan falls back to a lone Dollar, but an unclosed "$$" takes
// the rest of the input. In ClickHouse "$" belongs to the word.
INSTANTIATE_TEST_SUITE_P(DollarAndHints, ScanForms, ::testing::Values(
    TokenCase{D::Generic, "$$a$b$$", "DollarString(a$b)"},
    TokenCase{D::Generic, "$$abc", "DollarString(abc)"},
    TokenCase{D::Generic, "$$", "DollarString()"},
    TokenCase{D::Generic, "$fn$ select 1 $fn$", "DollarString(fn\0 select 1 )"sv},
    TokenCase{D::Generic, "$fn$ never", "Dollar($) Var(fn$) Var(never)"},
    TokenCase{D::Generic, "$1 $12abc", "Parameter(1) Parameter(12) Var(abc)"},
    TokenCase{D::ClickHouse, "$1 $name $", "Var($1) Var($name) Var($)"},
    TokenCase{D::Generic, "$name", "Dollar($) Var(name)"},
    TokenCase{D::Generic, "/*+ INDEX(t) */ /*+*/", "Hint(INDEX(t)) Hint()"},
    TokenCase{D::Generic, "/*+ abc", "error: Tokenization error at line 1, column 8: Unterminated hint comment"}),
    scan_case_name);

TEST(ScanErrors, UnterminatedFormsReportTheEndOfInput) {
  struct ErrorCase {
    D dialect;
    std::string_view sql;
    // The bare message, without the position that to_string puts in front.
    std::string_view message;
  };
  const ErrorCase cases[] = {
      {D::Generic, "'abc", "Unterminated string"},
      {D::MySQL, "\"abc", "Unterminated double-quoted string"},
      {D::BigQuery, "'''abc''", "Unterminated triple-quoted string"},
      {D::TSQL, "[abc", "Unterminated identifier"},
      {D::Generic, "\"", "Unterminated identifier"},
      {D::Generic, "r'abc", "Unterminated raw string"},
      {D::Generic, "r'''ab''", "Unterminated raw triple-quoted string"},
      {D::Generic, "b'01", "Unterminated string"},
      {D::MySQL, "x\"01", "Unterminated double-quoted string"},
      {D::Generic, "/*+ x", "Unterminated hint comment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = lex(std::string("x\n") + std::string(c.sql), c.dialect);
    ASSERT_FALSE(r.ok());
    const auto* e = r.error().get_if<quilm_sql::Error::Tokenize>();
    // get_if gives null for another kind of error, so this has to stop the test before the fields
    // are read.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->message, c.message);
    EXPECT_EQ(e->line, 2u);
    // One past the last character: "'abc" has four characters, so the column is 5 and the end
    // offset is 4 + 2 = 6.
    EXPECT_EQ(e->column, c.sql.size() + 1);
    EXPECT_EQ(e->start, 2u);
    EXPECT_EQ(e->end, c.sql.size() + 2);
  }
}

TEST(ScanErrors, UnexpectedCharacterIsReportedAfterIt) {
  auto r = lex("SELECT \\");
  ASSERT_FALSE(r.ok());
  // The backslash is the eighth character, and the column is the one after it, 9. The offsets
  // below still enclose just that character, from 7 to 8.
  EXPECT_EQ(r.error().to_string(),
            "Tokenization error at line 1, column 9: Unexpected character: '\\'");
  const auto* e = r.error().located();
  EXPECT_EQ(e->start, 7u);
  EXPECT_EQ(e->end, 8u);
}

TEST(ScanSpans, PositionsAreThoseAfterTheToken) {
  auto r = lex("SELECT 1");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 2u);
  // The fields are start, end, line and column: "1" begins at offset 7 and ends at 8, which is
  // column 9.
  EXPECT_EQ((*r)[1].span, (quilm_sql::tokens::Span{7, 8, 1, 9}));
  auto ab = lex("ab");
  EXPECT_EQ((*ab)[0].span, (quilm_sql::tokens::Span{0, 2, 1, 3}));
}

TEST(ScanSpans, PositionsPastThirtyTwoBitsReadAsTheLargestInsteadOfWrapping) {
  using quilm_sql::tokens::Span;
  // Cut to 32 bits this would become 5, a believable but wrong position.
  const std::size_t past = (std::size_t{1} << 32) + 5;
  EXPECT_EQ(Span::at(3, past, past, 7), (Span{3, UINT32_MAX, UINT32_MAX, 7}));
  // The largest value itself is stored as it is.
  EXPECT_EQ(Span::at(UINT32_MAX, UINT32_MAX, 1, 1), (Span{UINT32_MAX, UINT32_MAX, 1, 1}));
}

TEST(ScanSpans, StringsOverLinesMoveLineAndColumnOnBothPaths) {
  // Fast path (no doubled quote), then the character loop (doubled quote).
  for (std::string_view sql : {"'a\nbc' x", "'a\nb''c' x"}) {
    SCOPED_TRACE(sql);
    auto r = lex(sql);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].span.line, 2u);
    EXPECT_EQ((*r)[0].span.column, sql.size() - 4);
    EXPECT_EQ((*r)[1].span,
              quilm_sql::tokens::Span::at(sql.size() - 1, sql.size(), 2, sql.size() - 2));
  }
}

TEST(ScanSpans, HexFallbackColumnIsThatOfTheX) {
  auto r = lex("0xg", D::SQLite);
  ASSERT_TRUE(r.ok());
  // With no hex digit after "0x", the number ends after the zero, and the word must start again at
  // the x, not behind it.
  EXPECT_EQ((*r)[0].span, (quilm_sql::tokens::Span{0, 1, 1, 2}));
  EXPECT_EQ((*r)[1].span, (quilm_sql::tokens::Span{1, 3, 1, 4}));
}

TEST(ScanSpans, FailedTaggedDollarStringRestoresThePosition) {
  auto r = lex("$fn$ never");
  ASSERT_TRUE(r.ok());
  // The search for a closing "$fn$" runs ahead through the text, so its moves must be undone
  // before the single "$" becomes a token.
  EXPECT_EQ((*r)[0].span, (quilm_sql::tokens::Span{0, 1, 1, 2}));
}

TEST(ScanWords, LongWordsAreNeverKeywords) {
  std::string word(129, 'a');
  // The word must also come back whole, with its text uncut.
  EXPECT_EQ(lex_show(word), "Var(" + word + ")");
}

TEST(ScanDollar, TaggedStringSplitsIntoTagAndBody) {
  auto r = lex("$fn$ select 1 $fn$");
  ASSERT_TRUE(r.ok());
  // The delimiters are gone from the token's text, but the spaces around the body belong to it.
  auto [tag, body] = quilm_sql::tokens::parse_dollar_string_token((*r)[0].text);
  EXPECT_EQ(tag, "fn");
  EXPECT_EQ(body, " select 1 ");
}

}  // namespace
}  // namespace sql_tokens_test
