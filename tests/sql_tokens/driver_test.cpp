// The driver loop: white space, comments and where they attach, raw data after
// INSERT ... FORMAT, and the statistics recorded for the parser.
#include <gtest/gtest.h>

#include "tests/sql_tokens/token_helpers.h"

namespace sql_tokens_test {
namespace {

using D = DialectType;
using quilm_sql::tokens::TokenType;
using Strings = std::vector<std::string>;

struct CommentCase {
  D dialect;
  std::string_view sql;
  std::size_t token;  // index of the token the comments belong to
  Strings leading;
  Strings trailing;
};

TEST(DriverComments, AttachToTheNeighbouringToken) {
  const CommentCase cases[] = {
      {D::Generic, "SELECT a -- note\nFROM t", 1, {}, {" note"}},
      {D::Generic, "SELECT a\n-- note\nFROM t", 2, {" note"}, {}},
      {D::BigQuery, "SELECT a\n# note \nFROM t", 1, {}, {"note"}},
      {D::BigQuery, "SELECT a\n# note\nFROM t", 2, {}, {}},
      {D::Generic, "SELECT a /* x */ /* y */ FROM t", 1, {}, {"/* x */", "/* y */"}},
      {D::Generic, "/* c */ SELECT 1", 0, {"/* c */"}, {}},
      {D::Generic, "SELECT 1 -- end", 1, {}, {" end"}},
      {D::Generic, "SELECT 1 --", 1, {}, {""}},
      {D::Generic, "SELECT 1 -- a\r\n", 1, {}, {" a\r"}},
      {D::Generic, "SELECT 1\n/* a */ -- b\n", 1, {}, {"/* a */", " b"}},
      {D::Generic, "/* a /* b */ c */ SELECT 1", 0, {"/* a /* b */ c */"}, {}},
      {D::Snowflake, "a // b\nc", 0, {}, {" b"}},
      {D::ClickHouse, "a // b\nc", 0, {}, {"b"}},
      {D::Generic, "x -- a\n-- b\ny", 1, {" b"}, {}},
      // A lone `*` or `/` inside a block comment, or the two next to its ends, close nothing;
      // where comments nest, each opener inside needs its own close.
      {D::Generic, "/**/ 1", 0, {"/**/"}, {}},
      {D::Generic, "/*/ a * b / c **/ 1", 0, {"/*/ a * b / c **/"}, {}},
      {D::Snowflake, "/*/ a * b / c **/ 1", 0, {"/*/ a * b / c **/"}, {}},
      {D::Generic, "/* a /* b /**/ c */ d */ 1", 0, {"/* a /* b /**/ c */ d */"}, {}},
      {D::Snowflake, "/* a /* b */ 1", 0, {"/* a /* b */"}, {}},
      {D::Generic, "1 /* a /* b */", 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = lex(c.sql, c.dialect);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    ASSERT_LT(c.token, r->size());
    EXPECT_EQ((*r)[c.token].comments, c.leading);
    EXPECT_EQ((*r)[c.token].trailing_comments, c.trailing);
  }
}

TEST(DriverComments, NestingFollowsTheDialect) {
  EXPECT_EQ(lex_show("/* a /* b */ c */ SELECT 1"), "Select(SELECT) Number(1)");
  EXPECT_EQ(lex_show("/* a /* b */ c */ SELECT 1", D::Snowflake),
            "Var(c) Star(*) Slash(/) Select(SELECT) Number(1)");
}

TEST(DriverComments, UnclosedBlockCommentIsDroppedWithoutError) {
  auto r = lex("SELECT a /* x");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(show(*r), "Select(SELECT) Var(a)");
  EXPECT_TRUE((*r)[1].trailing_comments.empty());
}

TEST(DriverComments, CommentsWithoutTokensAreDropped) {
  auto r = lex("-- only\n/* comments */");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  auto p = Dialect::get(D::Generic).prepare_parse("-- only");
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->tokens.empty());
  EXPECT_EQ(p->scan, quilm_sql::guard::TokenScan{});
}

TEST(DriverComments, CommentsAtTheEndGoToTheLastToken) {
  auto r = lex("SELECT 1\n-- a\n/* b */");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[1].trailing_comments, (Strings{" a", "/* b */"}));
}

TEST(DriverComments, SlashSlashAfterAColonOrSlashIsNoComment) {
  EXPECT_EQ(lex_show("x://y", D::Snowflake), "Var(x) Colon(:) Slash(/) Slash(/) Var(y)");
  EXPECT_EQ(lex_show("x: //y", D::Snowflake), "Var(x) Colon(:) Slash(/) Slash(/) Var(y)");
  EXPECT_EQ(lex_show("a // b", D::Snowflake), "Var(a)");
  EXPECT_EQ(lex_show("a // b", D::Generic), "Var(a) Slash(/) Slash(/) Var(b)");
  EXPECT_EQ(lex_show("// b\nc", D::Snowflake), "Var(c)");
}

TEST(DriverSpace, UnicodeSpacesAreSkippedButFormFeedIsNot) {
  EXPECT_EQ(lex_show("a\u00a0b\u3000c\ufeffd\u2003e"), "Var(a) Var(b) Var(c) Var(d) Var(e)");
  auto r = lex("a\fb");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Unexpected character: '\f'");
}

TEST(DriverRawData, InsertFormatReadsRowsUpToABlankLine) {
  auto r = lex("INSERT INTO t FORMAT CSV\n1,2\n3,4\n\nSELECT 1", D::ClickHouse);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(show(*r),
            "Insert(INSERT) Into(INTO) Var(t) Format(FORMAT) Var(CSV) Var(1,2\n3,4) "
            "Select(SELECT) Number(1)");
  const auto& raw = (*r)[5];
  EXPECT_EQ(raw.span.start, raw.span.end);
  EXPECT_EQ(raw.span.start, 33u);  // on the second line feed
  EXPECT_EQ(raw.span.line, 4u);
}

TEST(DriverRawData, ValuesAndOtherDialectsTokenizeTheRows) {
  EXPECT_EQ(lex_show("INSERT INTO t FORMAT Values (1)", D::ClickHouse),
            "Insert(INSERT) Into(INTO) Var(t) Format(FORMAT) Values(Values) LParen(() Number(1) "
            "RParen())");
  EXPECT_EQ(lex_show("INSERT INTO t FORMAT CSV\n1", D::Generic),
            "Insert(INSERT) Into(INTO) Var(t) Format(FORMAT) Var(CSV) Number(1)");
  EXPECT_EQ(lex_show("INSERT INTO t FORMAT CSV\n  \n", D::ClickHouse),
            "Insert(INSERT) Into(INTO) Var(t) Format(FORMAT) Var(CSV)");
}

TEST(DriverParserTokens, AsciiTextsAreRangesOfTheSharedSource) {
  auto src = std::make_shared<const std::string>("SELECT 'it''s', \"c\" FROM t");
  auto r = Dialect::get(D::Generic).tokenizer().tokenize_for_parser(src);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->tokens.size(), 6u);
  EXPECT_TRUE(r->tokens[0].text_value.is_source());
  EXPECT_EQ(r->tokens[0].text_value.source()->source.get(), src.get());
  EXPECT_FALSE(r->tokens[1].text_value.is_source());  // decoded: built text
  EXPECT_EQ(r->tokens[1].text(), "it's");
  EXPECT_EQ(r->tokens[3].text(), "c");
  EXPECT_EQ(r->scan.token_count, 6u);
  // Tokens keep the source alive after the caller lets go of it.
  auto first = r->tokens[0];
  src.reset();
  r = base::err(quilm_sql::Error{});
  EXPECT_EQ(first.text(), "SELECT");
}

// The parser driver reads plain words, one-character punctuation and operators, plain integers
// and blank runs in its loop, stopping on the NUL after the text, and leaves every other form to
// the scan step: at each edge of that split both drivers must give the same tokens, texts,
// positions and comments, and the guard's statistics must be those of every token observed.
// Each text is also read after a comment holding a character outside ASCII, which sends the
// whole text down the character path, where the same split holds with positions counted in
// characters; the last texts hold such characters among the tokens themselves.
TEST(DriverParserTokens, WordsAndPunctuationMatchTheOwnedDriver) {
  struct WordCase {
    D dialect;
    std::string sql;
  };
  const WordCase cases[] = {
      {D::Generic, "a"},                             // a word that ends the input
      {D::Generic, "select x_1, y$2 from t;"},      // keywords, names, punctuation
      {D::Generic, "_a, (b)\n  [c] {d}"},           // '_' lead, brackets, a line break
      {D::PostgreSQL, "e'x\\n' E'y' b'01' x'ff' n'z'"},  // prefixes before a quote
      {D::BigQuery, "r'a' r\"b\" b\"c\" rb'd'"},
      {D::PostgreSQL, "U&'d\\0061' u &x"},          // U& and a lone u before &
      {D::Generic, "a NOT= b not =c"},              // NOT= and NOT before a spaced =
      {D::Generic, "a=b, c= d"},                    // words right before '='
      {D::MySQL, "a#b a#-b a#>c"},                  // '#' inside a word, and after one
      {D::Generic, "d@x @y a\"q\""},
      {D::Generic, "SELECT -- c\nx /* d */ y"},     // comments on fast-read words
      {D::Generic, "k" + std::string(200, 'w')},    // longer than any keyword
      // Keywords of each length around the eight-byte loads, in any case, and near-misses.
      {D::Generic, "as order OrDeR between BETWEENX localtimestamp current_timestamp"},
      {D::Generic, "current_timestamP CURRENT_TIMESTAMPS current_timestam x"},
      {D::Generic, "select"},                       // a keyword that ends the input
      // Plain integers and the forms a later byte makes of them.
      {D::Generic, "1 22,333) 4"},
      {D::Generic, "1.5 1. 1..5 1e3 1E-2 1x 0x1F 1_000 7$ 8@ 9#"},
      {D::ClickHouse, "0x1F 1_000 1abc 2e5x"},
      {D::Hive, "1L 2S 3Y 4BD 5D 6l"},              // number suffixes
      {D::Generic, "12"},                           // a number that ends the input
      // One-character operators and the longer ones they may start.
      {D::Generic, "a.b a. b .5 a.5 x::int a:b c=d e==f g=>h i<j k<=l m<>n o>p q>=r"},
      {D::PostgreSQL, "a->b c->>d e#>f g@>h i<@j k||l m|/n o~p q!~r s?t u?|v w&&x y^z"},
      {D::Generic, "*, **, .:, :=, !, ~, ^, |, &, ?, ="},
      {D::Generic, "a."},                           // an operator that ends the input
      // Blank runs of every length, tabs and carriage returns among the spaces.
      {D::Generic, "a b  c   d\te \t f\r\ng\n" + std::string(17, ' ') + "h\n\t i" +
                       std::string(9, ' ')},
      {D::Generic, std::string(3, ' ') + "a" + std::string(8, ' ')},
      // Quoted names and strings read by the table skip, also at the end of the input.
      {D::PostgreSQL, "\"a b\" \"c\nd\" \"e\"\"f\" \"g\\h\" 'i\nj' 'k''l'"},
      {D::BigQuery, "`a` `b\\`c` `d\ne`"},
      {D::PostgreSQL, "\"unclosed"},
      // The loop reads a quoted name or string whose body needs no decoding; a doubled or
      // triple quote, a line feed, a NUL or an escaping backslash leaves it to the scan step.
      {D::PostgreSQL, "\"\" \"\"x '' ''x \"a\\\"b\" 'c\\' -- n\n\"d\" 'e'"},
      {D::PostgreSQL, "\"x\""},                      // a quoted name that ends the input
      {D::PostgreSQL, "'y'"},                        // a string that ends the input
      {D::PostgreSQL, std::string("\"a\0b\" 'c\0d'", 11)},
      {D::Generic, "'a\\'b' 'c\\\\d' \"e\\\"f\" `g`"},  // backslash escapes
      {D::BigQuery, "'''a''' \"\"\"b\"\"\" '' \"\" `h\\` `i`"},
      {D::MySQL, "`a``b` `c` 'd\\'e' \"f\""},
      {D::TSQL, "[a b] \"c\" 'd'"},
      {D::PostgreSQL, "'unclosed"},
      {D::Generic, std::string("a\0b", 3)},       // a NUL inside the text
      // Calls and parentheses nested past the 64 levels the guard keeps in a word.
      {D::Generic, [] {
         std::string sql;
         for (int i = 0; i < 40; ++i) sql += "f(";
         for (int i = 0; i < 30; ++i) sql += i % 2 ? "(" : "g(";
         sql += "x";
         for (int i = 0; i < 70; ++i) sql += ")";
         return sql + " h((1)) (k(2))";
       }()},
      // Words, numbers, operators and quoted forms next to characters outside ASCII.
      {D::Generic, "caf\u00e9 na\u00efve_x x\u00e9y \u00e9 1\u00e9 2 \u00e9 a.\u00e9 -\u00e9 \u00e9("},
      {D::Generic, "'\u00e9' 'a\u00e9''b' \"\u00e9\" 'x' 'a\u00e9\\'b'"},
      {D::BigQuery, "`\u00e9` `a\u00e9` r'\u00e9' '''\u00e9'''"},
      {D::TSQL, "[\u00e9] N'\u00e9' [x]"},
      {D::MySQL, "\u00e9#b \u00e9#-b a#\u00e9"},
      {D::ClickHouse, "SELECT \u00e9, x AS \u00e9, toString(\u00e9) -- \u00e9\n, 1"},
      // Blanks outside ASCII, typographic quotes and signs.
      {D::Generic, "x\u00a0y\u3000 z\u2003\u00a0  w\ufeff v"},
      {D::Generic, "a \u2019b\u2019 \u201cc\u201d d\u2044e f\u2212g"},
  };
  for (const WordCase& c : cases) {
    for (const std::string& sql : {c.sql, "/* \u00e9 */ " + c.sql}) {
      SCOPED_TRACE(sql);
      auto owned = lex(sql, c.dialect);
      auto src = std::make_shared<const std::string>(sql);
      auto parser = Dialect::get(c.dialect).tokenizer().tokenize_for_parser(src);
      ASSERT_EQ(owned.ok(), parser.ok());
      if (!owned.ok()) {
        EXPECT_EQ(owned.error(), parser.error());
        continue;
      }
      ASSERT_EQ(owned->size(), parser->tokens.size());
      for (std::size_t i = 0; i < owned->size(); ++i) {
        const auto& o = (*owned)[i];
        const auto& p = parser->tokens[i];
        EXPECT_EQ(o.token_type, p.token_type) << i;
        EXPECT_EQ(o.text, p.text()) << i;
        EXPECT_EQ(o.span, p.span) << i;
        EXPECT_EQ(o.comments, Strings(p.comments.begin(), p.comments.end())) << i;
        EXPECT_EQ(o.trailing_comments,
                  Strings(p.trailing_comments.begin(), p.trailing_comments.end()))
            << i;
      }
      quilm_sql::guard::TokenScan observed;
      for (const auto& t : parser->tokens) observed.observe(t.token_type, t.span);
      EXPECT_EQ(observed, parser->scan);
    }
  }
}

// Every dialect's keywords, in any case, read as the kinds its table gives them, and the words
// one letter away from a keyword (the last or first letter changed, one more or one fewer)
// read as the table says of their own spelling: a name, or the keyword they happen to spell.
// Checked on the owned driver and on both parser paths, the character path led by a comment
// that holds a character outside ASCII.
TEST(DriverKeywords, EveryDialectsWordsReadAsItsTableSays) {
  auto upper = [](std::string w) {
    for (char& c : w)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return w;
  };
  auto plain_word = [](std::string_view w) {
    if (w.empty() || !((w[0] >= 'A' && w[0] <= 'Z') || w[0] == '_')) return false;
    for (char c : w)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
  };
  for (std::size_t d = 0; d < quilm_sql::dialects::kDialectNames.size(); ++d) {
    const auto dialect = static_cast<D>(d);
    const auto& keywords = Dialect::get(dialect).config()->keywords;
    std::vector<std::string> words;
    for (const auto& entry : keywords) {
      const std::string& k = entry.first;
      if (!plain_word(k)) continue;
      std::string lower = k, mixed = k;
      for (std::size_t i = 0; i < k.size(); ++i) {
        if (k[i] >= 'A' && k[i] <= 'Z') {
          lower[i] = static_cast<char>(k[i] + 32);
          if (i % 2 == 1) mixed[i] = lower[i];
        }
      }
      words.insert(words.end(), {k, lower, mixed, k + "s", "x" + lower, k + "_1"});
      if (k.size() > 1) words.push_back(k.substr(0, k.size() - 1));
      if (k.size() > 1) words.push_back(k.substr(1));
      words.push_back(k.substr(0, k.size() - 1) + (k.back() == 'Q' ? "Z" : "Q"));
      words.push_back((k[0] == 'Q' ? "Z" : "Q") + k.substr(1));
    }
    std::string sql;
    for (const std::string& w : words) sql += w + (sql.size() % 3 == 0 ? ",\n" : ", ");
    SCOPED_TRACE(quilm_sql::dialects::dialect_name(dialect));
    auto owned = lex(sql, dialect);
    ASSERT_TRUE(owned.ok());
    ASSERT_EQ(owned->size(), 2 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto& t = (*owned)[2 * i];
      auto it = keywords.find(upper(words[i]));
      EXPECT_EQ(t.text, words[i]);
      EXPECT_EQ(t.token_type, it == keywords.end() ? TokenType::Var : it->second) << words[i];
    }
    for (const std::string& text : {sql, "/* \u00e9 */ " + sql}) {
      auto parser = Dialect::get(dialect).tokenizer().tokenize_for_parser(
          std::make_shared<const std::string>(text));
      ASSERT_TRUE(parser.ok());
      ASSERT_EQ(parser->tokens.size(), owned->size());
      for (std::size_t i = 0; i < owned->size(); ++i)
        EXPECT_EQ(parser->tokens[i].token_type, (*owned)[i].token_type) << (*owned)[i].text;
    }
  }
}

// Spans of a non-ASCII input count characters, while a word's text is still the range of the
// shared source at its byte offsets, and so is a string's body without escapes.
TEST(DriverParserTokens, NonAsciiInputCountsCharactersAndCutsWordsFromTheSource) {
  auto src = std::make_shared<const std::string>("SELECT 'é', ñame, x, 'it''s ü'");
  auto r = Dialect::get(D::Generic).tokenizer().tokenize_for_parser(src);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->tokens.size(), 8u);
  EXPECT_EQ(r->tokens[1].text(), "é");
  EXPECT_FALSE(r->tokens[7].text_value.is_source());  // decoded: built text
  EXPECT_EQ(r->tokens[7].text(), "it's ü");
  struct Word {
    std::size_t token, byte, character;
    const char* text;
  };
  for (const Word& w : {Word{0, 0, 0, "SELECT"}, Word{3, 13, 12, "ñame"}, Word{5, 20, 18, "x"}}) {
    const auto& t = r->tokens[w.token];
    EXPECT_EQ(t.text(), w.text) << w.token;
    ASSERT_TRUE(t.text_value.is_source()) << w.token;
    EXPECT_EQ(t.text_value.source()->source.get(), src.get());
    EXPECT_EQ(t.text_value.source()->start, w.byte) << w.token;
    EXPECT_EQ(t.span.start, w.character) << w.token;
  }
  // The texts of the character path agree with those the owned tokens give.
  auto owned = Dialect::get(D::Generic).tokenizer().tokenize(*src);
  ASSERT_TRUE(owned.ok());
  ASSERT_EQ(owned->size(), r->tokens.size());
  for (std::size_t i = 0; i < owned->size(); ++i)
    EXPECT_EQ((*owned)[i].text, r->tokens[i].text()) << i;
}

// A non-ASCII character inside a string sends the whole input down the character path; every
// other token (keywords short and long, names, numbers, operators) reads as on the byte path,
// where the same input has an ASCII character there instead, at the same positions.
TEST(DriverParserTokens, CharacterPathReadsWordsAsTheBytePathDoes) {
  const std::pair<D, std::string_view> cases[] = {
      {D::Generic, "select distinct a.b, 'X' as c from t where x between 1 and 2.5"},
      {D::DuckDB, "SELECT current_timestamp, 'X' || s, arrayjoin, t.x::integer FROM tbl"},
      {D::ClickHouse, "SELECT toStartOfMonth(d) AS m, 'X', countIf(x > 1) FROM t GROUP BY m"},
      {D::Snowflake, "select 'X' as a, b from t qualify row_number() over (order by b) = 1"},
  };
  for (const auto& [dialect, sql] : cases) {
    std::string ascii(sql);
    std::string wide(sql);
    const std::size_t at = wide.find('X');
    wide.replace(at, 1, "\xc3\xa9");
    auto narrow_tokens = Dialect::get(dialect).tokenizer().tokenize_for_parser(
        std::make_shared<const std::string>(ascii));
    auto wide_tokens = Dialect::get(dialect).tokenizer().tokenize_for_parser(
        std::make_shared<const std::string>(wide));
    ASSERT_TRUE(narrow_tokens.ok() && wide_tokens.ok()) << sql;
    ASSERT_EQ(narrow_tokens->tokens.size(), wide_tokens->tokens.size()) << sql;
    for (std::size_t i = 0; i < wide_tokens->tokens.size(); ++i) {
      const auto& n = narrow_tokens->tokens[i];
      const auto& w = wide_tokens->tokens[i];
      EXPECT_EQ(n.token_type, w.token_type) << sql << " #" << i;
      // One character in place of one: the positions, counted in characters, are the same.
      EXPECT_TRUE(n.span == w.span) << sql << " #" << i;
      if (n.text() != "X") {
        EXPECT_EQ(n.text(), w.text()) << sql << " #" << i;
      }
    }
  }
}

TEST(DriverInput, InvalidUtf8IsRejectedBeforeAnyScan) {
  for (std::string_view sql : {"SELECT '\xff'", "SELECT \xc3", "\xed\xa0\x80", "\xc0\xaf",
                               "\xf4\x90\x80\x80"}) {
    auto r = lex(sql);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), quilm_sql::Error::Kind::InvalidInput);
  }
  auto r = lex("SELECT 'a' \xfe");
  EXPECT_EQ(r.error().to_string(), "Invalid input: SQL text is not valid UTF-8 (byte offset 11)");
}

TEST(DriverInput, EmptyInputGivesNoTokens) {
  auto r = lex("");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
}

}  // namespace
}  // namespace sql_tokens_test
