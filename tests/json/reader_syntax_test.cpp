// Syntax errors of the reader: exact texts and positions, for values read whole and for values
// skipped by a typed reader.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "tests/case_names.h"

namespace {

std::string parse_error(std::string_view text) {
  auto r = json::parse(text);
  if (r.ok()) return "ok";
  return r.error().text();
}

// The same text as the value of a key that a record does not list (skipped unread).
std::string skip_error(std::string_view text) {
  std::string doc = "{\"x\":";
  doc.append(text).append("}");
  json::Reader r(doc);
  std::string_view key;
  if (!r.begin_object()) return r.error().text();
  while (r.next_key(key)) {
    if (!r.skip_value()) return r.error().text();
  }
  if (r.failed() || !r.finish()) return r.error().text();
  return "ok";
}

struct SyntaxCase {
  const char* input;
  const char* error;
};

// How GoogleTest shows a case in its lists and messages.
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.input)); }

class ReaderSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(ReaderSyntax, ReportsExactTextAndPosition) {
  EXPECT_EQ(parse_error(GetParam().input), GetParam().error) << "input: " << GetParam().input;
}

// Keys with room after them are read by a shorter way than those near the end of the input: the
// same error, at the same place, whatever follows it; an input that ended inside a value fails
// still, as something else once what follows is read into it.
TEST_P(ReaderSyntax, ReportsTheSameWithRoomAfterTheError) {
  const std::string padded = std::string(GetParam().input) + std::string(24, ' ');
  const std::string_view error = GetParam().error;
  if (error.starts_with("EOF")) {
    EXPECT_NE(parse_error(padded), "ok") << "input: " << GetParam().input;
  } else {
    EXPECT_EQ(parse_error(padded), error) << "input: " << GetParam().input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, ReaderSyntax,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"   ", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"[", "EOF while parsing a list at line 1 column 1"},
        SyntaxCase{"[1", "EOF while parsing a list at line 1 column 2"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"[1,,2]", "expected value at line 1 column 4"},
        SyntaxCase{"[-]", "invalid number at line 1 column 3"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        SyntaxCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        SyntaxCase{"{\"a\":1,,}", "key must be a string at line 1 column 8"},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"[1] x", "trailing characters at line 1 column 5"},
        SyntaxCase{"[1]]", "trailing characters at line 1 column 4"},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"nulx", "expected ident at line 1 column 4"},
        SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"x", "expected value at line 1 column 1"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"\"a\\qb\"", "invalid escape at line 1 column 4"},
        SyntaxCase{"\"a\tb\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
        SyntaxCase{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        SyntaxCase{"\"\\u12x4\"", "invalid escape at line 1 column 7"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1.x", "invalid number at line 1 column 3"},
        SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"1ex", "invalid number at line 1 column 3"},
        SyntaxCase{"-", "EOF while parsing a value at line 1 column 1"},
        SyntaxCase{"-x", "invalid number at line 1 column 2"},
        SyntaxCase{"1e400", "number out of range at line 1 column 5"},
        SyntaxCase{"[-1.5e999]", "number out of range at line 1 column 9"},
        SyntaxCase{"+1", "expected value at line 1 column 1"},
        SyntaxCase{"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        SyntaxCase{"[\n", "EOF while parsing a list at line 2 column 0"},
        SyntaxCase{"\xef\xbb\xbf{}", "expected value at line 1 column 1"}),
    [](const ::testing::TestParamInfo<SyntaxCase>& param_info) {
      return test_names::case_name(param_info.index,
                                   test_names::without_position(param_info.param.error));
    });

TEST(ReaderSyntax, AcceptsEdgeForms) {
  for (const char* ok : {"0", "-0", "1e-400", "0e999999999999", "  [ ]  ", "{ }", "\"\\/\"", "\r\n\t1"}) {
    EXPECT_EQ(parse_error(ok), "ok") << ok;
  }
}

TEST(ReaderSyntax, RecursionLimitAt128Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(parse_error(ok), "ok");
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 130; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
}

// Skipped values follow their own grammar checks: no number range, no surrogate or UTF-8 check,
// no depth limit, and a trailing comma shows as a missing value or key.
TEST(ReaderSyntax, SkippedValues) {
  EXPECT_EQ(skip_error("1e400"), "ok");
  EXPECT_EQ(skip_error("\"\\udc00\xff\""), "ok");
  EXPECT_EQ(skip_error(std::string(5000, '[') + std::string(5000, ']')), "ok");
  EXPECT_EQ(skip_error("[1,]"), "expected value at line 1 column 9");
  EXPECT_EQ(skip_error("{\"a\":1,}"), "key must be a string at line 1 column 13");
  EXPECT_EQ(skip_error("[1 2]"), "expected `,` or `]` at line 1 column 9");
  EXPECT_EQ(skip_error("{\"a\" 1}"), "expected `:` at line 1 column 11");
  EXPECT_EQ(skip_error("\"a\tb\""),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7");
  EXPECT_EQ(skip_error("\"a\\qb\""), "invalid escape at line 1 column 9");
  EXPECT_EQ(skip_error("1."), "invalid number at line 1 column 8");
  EXPECT_EQ(skip_error("-"), "invalid number at line 1 column 7");
  EXPECT_EQ(skip_error("nul"), "expected ident at line 1 column 9");
  EXPECT_EQ(skip_error("[1"), "expected `,` or `]` at line 1 column 8");
  // Strings, nulls and empty containers take a shorter way; their neighbours the general one.
  for (const char* ok : {"{}", "[]", "null", " null", "{ }", "[ ]", "\"\"", "[null]", "{\"a\":{}}"})
    EXPECT_EQ(skip_error(ok), "ok") << ok;
  EXPECT_EQ(skip_error("nulx"), "expected ident at line 1 column 9");
  EXPECT_EQ(skip_error("nu"), "expected ident at line 1 column 8");
  EXPECT_EQ(skip_error("{]"), "key must be a string at line 1 column 7");
  EXPECT_EQ(skip_error("[}"), "expected value at line 1 column 7");
  // Strings and keys inside a skipped container: plain ones end at their quote, the others are
  // checked on from where the plain start of them ends.
  EXPECT_EQ(skip_error("{\"k\\u0041\":[\"a\\nb\",\"\\\"\"]}"), "ok");
  EXPECT_EQ(skip_error("[\"a\\qb\"]"), "invalid escape at line 1 column 10");
  EXPECT_EQ(skip_error("{\"a\\qb\":1}"), "invalid escape at line 1 column 10");
  EXPECT_EQ(skip_error("[\"a\tb\"]"),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8");
  EXPECT_EQ(skip_error("[\"abc"), "EOF while parsing a string at line 1 column 11");
}

// A string with escapes is decoded as it is scanned, into room that grows with it, or skipped in
// steps that pass over several escapes at once: escapes of every kind at every offset of a long
// text, around the reader's 16-byte steps and its growth.
TEST(ReaderSyntax, DecodesAndSkipsEscapedTextsOfAnyLength) {
  struct Piece {
    const char* source;
    const char* decoded;
  };
  const Piece pieces[] = {{"\\n", "\n"},          {"\\\"", "\""},     {"\\\\", "\\"},
                          {"\\/", "/"},            {"\\t", "\t"},        {"\\u00e9", "\xc3\xa9"},
                          {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"}, {"\xc3\xa9", "\xc3\xa9"},
                          {"\\u0041", "A"}};
  std::string source = "\"";
  std::string decoded;
  for (std::size_t i = 0; i < 400; ++i) {
    const std::string plain(i % 23, static_cast<char>('a' + i % 26));
    source += plain;
    decoded += plain;
    const Piece& p = pieces[i % std::size(pieces)];
    source += p.source;
    decoded += p.decoded;
    // Skipped, the text ends at its closing quote and not at an escaped one.
    EXPECT_EQ(skip_error(source + "\""), "ok") << "after " << i << " pieces";
    // Every prefix that ends on a whole piece reads as its text, escaped or not.
    if (i % 37 == 0 || i < 12) {
      const std::string text = source + "\"";
      json::Reader r(text);
      std::string out;
      ASSERT_TRUE(r.read_string(out)) << r.error().text();
      EXPECT_EQ(out, decoded) << "after " << i << " pieces";
    }
  }
  // Errors met after a long decoded stretch are placed as anywhere else: at the bad escape, at
  // the control character, after the closing quote for invalid UTF-8, at the end of the input.
  const std::string col = std::to_string(source.size() + 2);
  EXPECT_EQ(parse_error(source + "\\q\""), "invalid escape at line 1 column " + col);
  EXPECT_EQ(skip_error(source + "\\q\""),
            "invalid escape at line 1 column " + std::to_string(source.size() + 7));
  EXPECT_EQ(parse_error(source + "\t\""),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                std::to_string(source.size() + 1));
  EXPECT_EQ(parse_error(source + "\xff\""),
            "invalid unicode code point at line 1 column " + col);
  EXPECT_EQ(parse_error(source), "EOF while parsing a string at line 1 column " +
                                     std::to_string(source.size()));
}

// Every key between two others, of each length around the reader's sixteen-byte test, written
// plain, with an escape, with a non-ASCII letter, or with white space around it as a dbt manifest
// has or more: the keys read are the texts written, and the member after each is read as well.
TEST(ReaderSyntax, KeysOfAnyLengthAndSpacingReadAsWritten) {
  struct Form {
    const char* name;
    std::string (*written)(const std::string& key);
    std::string (*read)(const std::string& key);
  };
  const Form forms[] = {
      {"plain", [](const std::string& k) { return ",\"" + k + "\":"; },
       [](const std::string& k) { return k; }},
      {"escaped quote", [](const std::string& k) { return ",\"" + k + "\\\"\":"; },
       [](const std::string& k) { return k + "\""; }},
      {"non-ASCII", [](const std::string& k) { return ",\"" + k + "\xc3\xa9\":"; },
       [](const std::string& k) { return k + "\xc3\xa9"; }},
      {"spaced", [](const std::string& k) { return ", \"" + k + "\": "; },
       [](const std::string& k) { return k; }},
      {"spaced around", [](const std::string& k) { return " ,  \"" + k + "\" : "; },
       [](const std::string& k) { return k; }},
  };
  for (const Form& form : forms) {
    for (std::size_t n = 0; n <= 40; ++n) {
      const std::string key(n, 'k');
      const std::string doc = "{\"first\":1" + form.written(key) + "2,\"last\":\"" +
                              std::string(40, 'x') + "\"}";
      json::Reader r(doc);
      ASSERT_TRUE(r.begin_object());
      std::vector<std::string> keys;
      std::string_view k;
      while (r.next_key(k)) {
        keys.emplace_back(k);
        ASSERT_TRUE(r.skip_value()) << r.error().text();
      }
      ASSERT_FALSE(r.failed()) << form.name << " " << n << ": " << r.error().text();
      EXPECT_TRUE(r.finish());
      EXPECT_EQ(keys, (std::vector<std::string>{"first", form.read(key), "last"}))
          << form.name << ", " << n << " bytes";
    }
  }
  // A comma where the first key belongs, or none between two members, with room after either.
  const std::string pad = ",\"pad\":\"" + std::string(40, 'x') + "\"}";
  EXPECT_EQ(parse_error("{,\"a\":1" + pad), "key must be a string at line 1 column 2");
  EXPECT_EQ(parse_error("{\"a\":1\"b\":2" + pad), "expected `,` or `}` at line 1 column 7");
  EXPECT_EQ(parse_error("{\"a\":1,\"b\"2" + pad), "expected `:` at line 1 column 11");
}

TEST(ReaderSyntax, PositionCountsLinesAndBytes) {
  // Columns count bytes: the two-byte é moves the error by two.
  EXPECT_EQ(parse_error("[\"\xc3\xa9\" x]"), "expected `,` or `]` at line 1 column 7");
  EXPECT_EQ(parse_error("\n\n   @"), "expected value at line 3 column 4");
}

}  // namespace
