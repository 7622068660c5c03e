// Reading YAML into the untyped value: scalar typing, merge keys, duplicate keys, limits and
// located errors.
#include <gtest/gtest.h>

#include <string>

#include "tests/project/project_test_util.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/project/yaml.h"

namespace tovek_core::project {
namespace {

// ASSERT macros cannot be used in a function that returns a value, so a failed read is recorded, a
// null value is returned and the caller's checks go on.
Value yaml_ok(std::string_view text) {
  auto r = parse_yaml_document(text, "doc.yml");
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? std::move(r).value() : Value();
}

// The mirror of `yaml_ok`: a read that wrongly succeeds records a failure and gives a default
// error.
YamlError yaml_err(std::string_view text, const YamlLimits& limits = {}) {
  auto r = parse_yaml_document(text, "doc.yml", limits);
  EXPECT_FALSE(r.ok());
  return r.ok() ? YamlError{} : std::move(r).error();
}

struct ScalarCase {
  const char* yaml;
  Value expected;
};

TEST(YamlScalars, PlainScalarsFollowTheCoreSchemaOnly) {
  // Integers from zero up are stored unsigned and negative ones signed. 18446744073709551615 is
  // the largest unsigned 64-bit value; one more becomes a float. `1e999` overflows a double and,
  // like the written infinities and NaN, is held as text. The lowest signed value is written as a
  // subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
  const ScalarCase cases[] = {
      {"~", Value()},
      {"null", Value()},
      {"NULL", Value()},
      {"", Value()},
      {"true", Value(true)},
      {"False", Value(false)},
      {"yes", Value("yes")},
      {"on", Value("on")},
      {"off", Value("off")},
      {"y", Value("y")},
      {"42", Value(uint64_t{42})},
      {"+12", Value(uint64_t{12})},
      {"-7", Value(int64_t{-7})},
      {"0o17", Value(uint64_t{15})},
      {"0x1F", Value(uint64_t{31})},
      {"18446744073709551615", Value(uint64_t{18446744073709551615u})},
      {"-9223372036854775808", Value(int64_t{-9223372036854775807 - 1})},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"2024_orders", Value("2024_orders")},
      {"1_000", Value("1_000")},
      {"2.5", Value(2.5)},
      {".5", Value(0.5)},
      {"1.", Value(1.0)},
      {"1e3", Value(1000.0)},
      {"-1.5E-1", Value(-0.15)},
      {"1e999", Value(".inf")},
      {".inf", Value(".inf")},
      {"-.Inf", Value("-.inf")},
      {".NaN", Value(".nan")},
      {"0x", Value("0x")},
      {"1.2.3", Value("1.2.3")},
      {"2024-01-01", Value("2024-01-01")},
      {"'42'", Value("42")},
      {"\"true\"", Value("true")},
      {"!!str 42", Value("42")},
      {"''", Value("")},
  };
  for (const auto& c : cases) {
    // The scalar is read under a key because a document that is just a null reads as an empty
    // mapping, which would hide the null.
    Value doc = yaml_ok(std::string("k: ") + c.yaml);
    const Value* got = doc.member("k");
    ASSERT_NE(got, nullptr) << c.yaml;
    EXPECT_EQ(*got, c.expected) << "scalar: " << c.yaml << " got " << to_compact_json(*got);
  }
}

TEST(YamlDocument, EmptyDocumentsReadAsEmptyMapping) {
  for (const char* text : {"", "# only a comment\n", "~\n", "---\n", "null"}) {
    StderrCapture err;
    Value v = yaml_ok(text);
    EXPECT_TRUE(v.is_mapping()) << text;
    EXPECT_TRUE(v.as_mapping().empty()) << text;
    EXPECT_EQ(err.take(), "") << text;
  }
}

TEST(YamlDocument, KeysAreTextInByteOrderAndPositionsAreOneBased) {
  Value v = yaml_ok("b: 1\na:\n  - x\n  - {y: 2}\n1: one\n");
  ASSERT_TRUE(v.is_mapping());
  std::string keys;
  for (const auto& [k, item] : v.as_mapping()) keys += k + ",";
  // The integer key `1` becomes the text "1" and sorts first: byte 0x31 comes before 0x61 and
  // 0x62.
  EXPECT_EQ(keys, "1,a,b,");
  const Value& a = *v.member("a");
  EXPECT_EQ(a.position().line, 3);
  EXPECT_EQ(a.position().column, 3);
  EXPECT_EQ(to_compact_json(v), R"({"1":"one","a":["x",{"y":2}],"b":1})");

  // Windows line endings read the same, quoted texts included.
  Value crlf = yaml_ok("a: 'x'\r\nb:\r\n  - \"caf\xC3\xA9\"\r\n  - 2\r\n");
  EXPECT_EQ(to_compact_json(crlf), R"({"a":"x","b":["café",2]})");
  EXPECT_EQ(crlf.member("b")->position().line, 3);
}

TEST(YamlDocument, MergeKeysFillOnlyKeysNotWritten) {
  Value v = yaml_ok(
      "base: &base {a: 1, b: 2}\n"
      "other: &other {b: 20, c: 30}\n"
      "one:\n  <<: *base\n  b: 3\n"
      "many:\n  <<: [*base, *other]\n  d: 4\n"
      "quoted:\n  '<<': text\n");
  EXPECT_EQ(to_compact_json(*v.member("one")), R"({"a":1,"b":3})");
  // `b` is in both merged mappings; the earlier one in the list wins, so it is 2 and not 20.
  EXPECT_EQ(to_compact_json(*v.member("many")), R"({"a":1,"b":2,"c":30,"d":4})");
  // A plain `<<` merges; a quoted one is an ordinary key.
  EXPECT_EQ(to_compact_json(*v.member("quoted")), R"({"<<":"text"})");

  YamlError e = yaml_err("a:\n  <<: 5\n");
  EXPECT_NE(e.message.find("merge key"), std::string::npos) << e.to_string();
  EXPECT_EQ(e.line, 2);
}

TEST(YamlDocument, RepeatedKeyWarnsOnceNamingFirstKeyAndLastValueWins) {
  StderrCapture err;
  Value v = yaml_ok(
      "models:\n  - name: a\nmodels:\n  - name: b\n"
      "outer:\n  inner: 1\n  inner: 2\n  other: 1\n  other: 2\n");
  EXPECT_EQ(to_compact_json(*v.member("models")), R"([{"name":"b"}])");
  EXPECT_EQ(to_compact_json(*v.member("outer")), R"({"inner":2,"other":2})");
  // `models`, `inner` and `other` are all repeated, but the document gives one warning, for the
  // first repeat met.
  EXPECT_EQ(err.take(), "Warning: duplicate YAML key 'models' in doc.yml (using last value)\n");
}

TEST(YamlDocument, RepeatedKeyWarningHonoursQuietAndJsonForm) {
  {
    QuietScope quiet(true);
    StderrCapture err;
    Value v = yaml_ok("a: 1\na: 2\n");
    EXPECT_EQ(*v.member("a"), Value(uint64_t{2}));
    EXPECT_EQ(err.take(), "");
  }
  {
    JsonFormatScope json(true);
    StderrCapture err;
    (void)yaml_ok("a: 1\na: 2\n");
    EXPECT_EQ(err.take(),
              "{\"level\":\"warning\",\"what\":\"duplicate YAML key 'a' in doc.yml (using last "
              "value)\",\"why\":null,\"hint\":null}\n");
  }
}

TEST(YamlErrors, SyntaxErrorsCarryLineAndColumn) {
  YamlError e = yaml_err("a: 1\nb: [1, 2\nc: 3\n");
  EXPECT_GT(e.line, 1) << e.to_string();
  EXPECT_GT(e.column, 0);
  EXPECT_NE(e.to_string().find(" at line "), std::string::npos);

  YamlError two = yaml_err("a: 1\n---\nb: 2\n");
  EXPECT_NE(two.message.find("more than one document"), std::string::npos);
  EXPECT_EQ(two.line, 2);

  YamlError alias = yaml_err("a: *nowhere\n");
  EXPECT_EQ(alias.line, 1);

  // A file cut off inside a quoted text is an error, not a shorter value.
  for (const char* cut : {"a: 1\nb: 'it''s\n", "a: 1\nb: \"say \\\" more\n"}) {
    YamlError q = yaml_err(cut);
    EXPECT_EQ(q.line, 2) << cut;
    EXPECT_EQ(q.column, 4) << cut;
  }
  // The byte order mark is a literal of its own because the `a` after it would be read as one more
  // hex digit of the last escape. The lone quote in the block text under `c` opens nothing.
  Value closed = yaml_ok("\xEF\xBB\xBF" "a: 'it''s'\nb: \"caf\xC3\xA9 \\\"q\\\"\"\nc: |\n  'open\n");
  EXPECT_EQ(to_compact_json(closed), R"({"a":"it's","b":"café \"q\"","c":"'open\n"})");
}

TEST(YamlErrors, AliasBombIsAnErrorNotAHang) {
  // Fully expanded, `j` would hold 10^10 items, so the read has to stop at the limit instead of
  // building the value first.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  for (char c = 'b'; c <= 'j'; ++c) {
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + prev;
    bomb += "]\n";
    prev = c;
  }
  YamlError e = yaml_err(bomb);
  EXPECT_NE(e.message.find("alias expansion limit"), std::string::npos) << e.to_string();
  EXPECT_GT(e.line, 1);

  // Ordinary anchors stay well inside the limit.
  Value ok = yaml_ok("d: &d {x: 1}\nl: [*d, *d, *d]\n");
  EXPECT_EQ(to_compact_json(*ok.member("l")), R"([{"x":1},{"x":1},{"x":1}])");
}

TEST(YamlErrors, DeepNestingReportsWhereItHappens) {
  // Block mappings: the failing level is on its own line.
  std::string block;
  for (int i = 0; i < 200; ++i) block += std::string(i * 2, ' ') + "k:\n";
  block += std::string(400, ' ') + "v\n";
  YamlError e = yaml_err(block);
  EXPECT_NE(e.message.find("recursion limit"), std::string::npos) << e.to_string();
  EXPECT_EQ(e.line, 129) << e.to_string();
  EXPECT_EQ(e.column, 128 * 2 + 1);

  // Flow sequences on one line: the column of the first bracket over the limit.
  std::string flow = "x: " + std::string(5000, '[') + std::string(5000, ']') + "\n";
  YamlError f = yaml_err(flow);
  EXPECT_EQ(f.line, 1) << f.to_string();
  EXPECT_EQ(f.column, 4 + 127);

  // An alias cannot be used to build nesting past the limit either.
  YamlLimits small;
  small.max_depth = 4;
  // In `a` the outer mapping and three lists make four levels, just within the limit. In `b` the
  // alias stands under three levels and brings three more, six in total.
  YamlError a = yaml_err("a: &a [[[1]]]\nb: [[*a]]\n", small);
  EXPECT_NE(a.message.find("recursion limit"), std::string::npos) << a.to_string();
  EXPECT_EQ(a.line, 2);
}

TEST(YamlErrors, InvalidUtf8IsLocatedAtTheBadByte) {
  YamlError e = yaml_err("a: 1\nb: caf\xc3\xa9 \xff\n");
  EXPECT_NE(e.message.find("UTF-8"), std::string::npos);
  EXPECT_EQ(e.line, 2);
  EXPECT_EQ(e.column, 9);
  // In order: an overlong form of U+0000, a surrogate (U+D800), a value above U+10FFFF, and a
  // three-byte sequence cut short.
  for (const char* bad : {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_TRUE(find_invalid_utf8(bad, nullptr)) << bad;
  }
  EXPECT_FALSE(find_invalid_utf8("\xe2\x82\xac \xf0\x9f\x98\x80", nullptr));
}

TEST(YamlErrors, InputSizeLimit) {
  YamlLimits small;
  small.max_input_bytes = 8;
  // The text is valid YAML of 13 bytes, so its size alone makes the read fail.
  YamlError e = yaml_err("a: 123456789\n", small);
  EXPECT_NE(e.message.find("exceeds the limit"), std::string::npos);
}

TEST(YamlValueText, TextFormOfValues) {
  struct Case {
    Value v;
    const char* text;
  };
  Value::Sequence seq{Value(uint64_t{1}), Value(uint64_t{2})};
  // Text that reads as an integer is put in its shortest form ("007" gives "7"), but text too
  // large for 64 bits, with a leading space or with a sign alone is kept as it is. A float with no
  // fraction prints as an integer, and 1e300 is held to the largest signed 64-bit value.
  const Case cases[] = {
      {Value("007"), "7"},       {Value("-0"), "0"},        {Value("+5"), "5"},
      {Value(uint64_t{2}), "2"}, {Value("2"), "2"},         {Value("beta"), "beta"},
      {Value(1.5), "1.5"},       {Value(2.0), "2"},         {Value(1e300), "9223372036854775807"},
      {Value(true), "true"},     {Value(), "null"},         {Value(seq), "[1,2]"},
      {Value(".inf"), ".inf"},   {Value(" 1"), " 1"},       {Value("-"), "-"},
      {Value("99999999999999999999"), "99999999999999999999"},
      {Value(int64_t{-3}), "-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_value_to_string(c.v), c.text) << c.text;
}

}  // namespace
}  // namespace tovek_core::project
