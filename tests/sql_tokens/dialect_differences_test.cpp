// The same SQL tokenized in ten dialects, showing where their settings differ: quotes,
// escapes, comments, operators, number forms, variables and keywords.
#include <gtest/gtest.h>

#include <array>

#include "tests/sql_tokens/token_helpers.h"

namespace sql_tokens_test {
namespace {

using D = DialectType;

// Generic comes first, then ten named dialects. The position here is the only link to a result in
// Row::expected, so a dialect moved or inserted in this list needs the same change in every row of
// kRows.
constexpr std::array<D, 11> kDialects = {
    D::Generic, D::PostgreSQL, D::MySQL, D::BigQuery, D::Snowflake, D::DuckDB,
    D::Redshift, D::Spark, D::Databricks, D::TSQL, D::ClickHouse,
};

// One SQL text with one expected listing per dialect. A row with too few listings still compiles:
// the rest become empty views, which then fail against the tokens lex_show prints.
struct Row {
  std::string_view sql;
  // In the order of kDialects.
  std::array<std::string_view, 11> expected;
};

// Results that several dialects share are named once. This pair is for double quotes, which
// enclose a name in some dialects and a string in others.
constexpr std::string_view kQI = "QuotedIdentifier(a)";
constexpr std::string_view kStr = "String(a)";
constexpr std::string_view kBrackets = "LBracket([) Var(a) RBracket(])";
// The C++ escape makes this a real tab character: the dialect decoded the backslash sequence.
// kBackslashT holds a backslash and the letter t, as the SQL wrote them.
constexpr std::string_view kTab = "String(a\tb)";
constexpr std::string_view kBackslashT = "String(a\\tb)";
// Here # starts a word, so #c is a name. Where # opens a comment, #c goes up to the line feed and
// y on the next line remains.
constexpr std::string_view kHashVar = "Var(x) Var(#c) Var(y)";
constexpr std::string_view kHashComment = "Var(x) Var(y)";
constexpr std::string_view kSlashes = "Var(a) Slash(/) Slash(/) Var(b)";
// The comment runs to the end of the input, so b is lost together with the slashes.
constexpr std::string_view kSlashComment = "Var(a)";
constexpr std::string_view kIntDiv = "Var(a) Div(//) Var(b)";
// The number ends after the 0, and x1F is then read as a name of its own.
constexpr std::string_view kZeroX = "Number(0) Var(x1F)";
constexpr std::string_view kNested = "Number(1)";
constexpr std::string_view kFlat = "Var(c) Star(*) Slash(/) Number(1)";

// Read a row by index into kDialects. For 10L, index 2 (MySQL) gives one Identifier, indexes 7 and
// 8 (Spark, Databricks) take the L as a BIGINT suffix, and index 9 (TSQL) splits it into a number
// and a name.
const Row kRows[] = {
    {"\"a\"", {kQI, kQI, kStr, kStr, kQI, kQI, kQI, kStr, kStr, kQI, kQI}},
    {"[a]", {kBrackets, kBrackets, kBrackets, kBrackets, kBrackets, kBrackets, kBrackets,
             kBrackets, kBrackets, kQI, kBrackets}},
    {"'a\\tb'", {kBackslashT, kBackslashT, kTab, kTab, kTab, kBackslashT, kBackslashT, kTab, kTab,
                 kBackslashT, kTab}},
    {"x #c\ny", {kHashVar, kHashVar, kHashVar, kHashComment, kHashVar, kHashVar, kHashVar,
                 kHashVar, kHashVar, kHashVar, kHashComment}},
    {"a // b", {kSlashes, kSlashes, kSlashes, kSlashComment, kSlashComment, kIntDiv, kSlashes,
                kSlashes, kSlashes, kSlashes, kSlashComment}},
    {"/* a /* b */ c */ 1", {kNested, kNested, kNested, kNested, kFlat, kNested, kFlat, kNested,
                             kNested, kNested, kNested}},
    {"0x1F", {kZeroX, kZeroX, "HexString(1F)", "HexNumber(1F)", kZeroX, kZeroX, kZeroX,
              "Identifier(0x1F)", "Identifier(0x1F)", "HexString(1F)", "HexNumber(1F)"}},
    {"1_000", {"Number(1_000)", "Number(1_000)", "Number(1_000)", "Number(1_000)",
               "Number(1_000)", "Number(1000)", "Number(1_000)", "Number(1_000)", "Number(1_000)",
               "Number(1_000)", "Number(1000)"}},
    {"10L", {"Number(10) Var(L)", "Number(10) Var(L)", "Identifier(10L)", "Number(10) Var(L)",
             "Number(10) Var(L)", "Number(10) Var(L)", "Number(10) Var(L)", "Number(10::BIGINT)",
             "Number(10::BIGINT)", "Number(10) Var(L)", "Identifier(10L)"}},
    {"$v", {"Dollar($) Var(v)", "Dollar($) Var(v)", "Dollar($) Var(v)", "Dollar($) Var(v)",
            "Dollar($) Var(v)", "Dollar($) Var(v)", "Dollar($) Var(v)", "Dollar($) Var(v)",
            "Dollar($) Var(v)", "Dollar($) Var(v)", "Var($v)"}},
    {"'''a'''", {"String('a')", "String('a')", "String('a')", "TripleSingleQuotedString(a)",
                 "String('a')", "String('a')", "String('a')", "String('a')", "String('a')",
                 "String('a')", "String('a')"}},
    {"EXEC", {"Execute(EXEC)", "Command(EXEC)", "Execute(EXEC)", "Execute(EXEC)", "Execute(EXEC)",
              "Execute(EXEC)", "Execute(EXEC)", "Execute(EXEC)", "Execute(EXEC)", "Execute(EXEC)",
              "Execute(EXEC)"}},
    {"XOR DIV", {"Var(XOR) Var(DIV)", "Var(XOR) Var(DIV)", "Xor(XOR) Var(DIV)",
                 "Var(XOR) Var(DIV)", "Var(XOR) Var(DIV)", "Var(XOR) Var(DIV)",
                 "Var(XOR) Var(DIV)", "Var(XOR) Div(DIV)", "Var(XOR) Div(DIV)",
                 "Var(XOR) Var(DIV)", "Var(XOR) Var(DIV)"}},
};

TEST(DialectDifferences, SameSqlInTenDialects) {
  for (const auto& row : kRows) {
    for (std::size_t i = 0; i < kDialects.size(); ++i) {
      // The trace names the dialect and the SQL, since a failed comparison alone would not tell
      // which cell of the table it came from.
      SCOPED_TRACE(std::string(quilm_sql::dialects::dialect_name(kDialects[i])) + ": " +
                   std::string(row.sql));
      EXPECT_EQ(lex_show(row.sql, kDialects[i]), row.expected[i]);
    }
  }
}

// Dialects outside the table whose settings change tokenizing.
TEST(DialectDifferences, OtherDialectsWithSettingsOfTheirOwn) {
  // These three read QUALIFY as a plain name, while Athena still has it as a keyword.
  EXPECT_EQ(lex_show("QUALIFY", D::Trino), "Var(QUALIFY)");
  EXPECT_EQ(lex_show("QUALIFY", D::Presto), "Var(QUALIFY)");
  EXPECT_EQ(lex_show("QUALIFY", D::Dune), "Var(QUALIFY)");
  EXPECT_EQ(lex_show("QUALIFY", D::Athena), "Qualify(QUALIFY)");
  // Teradata has no token for %, so the whole call fails with an error instead of skipping the
  // character.
  auto teradata = lex("SEL a % b", D::Teradata);
  ASSERT_FALSE(teradata.ok());
  EXPECT_EQ(teradata.error().message(), "Unexpected character: '%'");
  // Only the token type changes for such keywords; the text stays SEL and EQ as written.
  EXPECT_EQ(lex_show("SEL x EQ 1", D::Teradata), "Select(SEL) Var(x) Eq(EQ) Number(1)");
  for (D d : {D::SQLite, D::Fabric, D::Tableau, D::Exasol})
    EXPECT_EQ(lex_show("[a]", d), kQI) << quilm_sql::dialects::dialect_name(d);
  EXPECT_EQ(lex_show("\"a\" LARGEINT", D::StarRocks), "String(a) Int128(LARGEINT)");
  EXPECT_EQ(lex_show("\"a\"", D::Hive), kStr);
  // The SQL is r'a\'b'. The backslash keeps the second quote from ending the raw string, and both
  // characters stay in the text.
  EXPECT_EQ(lex_show("r'a\\'b'", D::Hive), "RawString(a\\'b)");
  EXPECT_EQ(lex_show("'a\\tb'", D::Athena), kTab);
}

}  // namespace
}  // namespace sql_tokens_test
