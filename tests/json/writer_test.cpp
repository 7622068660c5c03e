// The streaming writer: escaping, number forms, the two styles, and a failing sink.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace {

std::string escaped(std::string_view s) {
  std::string out;
  // The surrounding quotes are added here too, which is why an empty input gives two quote
  // characters.
  json::append_escaped(out, s);
  return out;
}

TEST(Writer, EscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(escaped("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(escaped("a\tb"), R"("a\tb")");
  EXPECT_EQ(escaped("\b\f\n\r"), R"("\b\f\n\r")");
  // The length is passed explicitly because the text starts with a zero byte; a view made from the
  // bare literal would end there and be empty.
  EXPECT_EQ(escaped(std::string_view("\x00\x01\x1b\x1f", 4)), R"("\u0000\u0001\u001b\u001f")");
  EXPECT_EQ(escaped("/\x7f\xc3\xa9<"), "\"/\x7f\xc3\xa9<\"");
  EXPECT_EQ(escaped(""), "\"\"");
}

TEST(Writer, NumberForms) {
  struct Case {
    double v;
    const char* text;
  };
  // The table pins where the notation changes: 1e15 is written in full but 1e16 with an exponent,
  // and 0.00001 in full but 0.000001 as 1e-6. Whole numbers keep a decimal point, so they read
  // back as doubles, and NaN and infinity, which JSON cannot express, become null.
  const Case cases[] = {
      {0.0, "0.0"},       {-0.0, "-0.0"},         {1.0, "1.0"},          {2.5, "2.5"},
      {-2.5, "-2.5"},     {0.1, "0.1"},           {1e15, "1000000000000000.0"},
      {1e16, "1e16"},     {1.5e16, "1.5e16"},     {123456.789, "123456.789"},
      {0.0001, "0.0001"}, {0.00001, "0.00001"}, {0.000001, "1e-6"},      {1.5e-7, "1.5e-7"},   {1e300, "1e300"},
      {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::format_f64(c.v), c.text) << c.text;
  // Every written double reads back as the same double.
  for (double v : {0.1, 1.0 / 3, 2.0 / 3e10, 123e-300, 9007199254740993.0, 4.35, 1e23}) {
    auto r = json::parse(json::format_f64(v));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->as_f64(), v);
  }
  std::string out;
  json::Writer w(out);
  w.begin_array();
  w.u64(0);
  w.u64(UINT64_MAX);
  w.i64(-5);
  w.i64(INT64_MIN);
  w.boolean(true);
  w.null();
  w.end_array();
  EXPECT_EQ(out, "[0,18446744073709551615,-5,-9223372036854775808,true,null]");
}

// Both styles and the failing sink are tested with this one sequence of calls. It makes no calls
// for commas or line breaks, so the writer has to place them itself, and it includes an empty
// array, an empty object and a missing string.
void write_sample(json::Writer& w) {
  w.begin_object();
  w.key("column");
  w.begin_object();
  w.key("name");
  w.begin_object();
  w.key("name");
  w.string("a");
  w.key("quoted");
  w.boolean(false);
  w.key("trailing_comments");
  w.begin_array();
  w.end_array();
  w.end_object();
  w.key("table");
  // An absent string is written as null; the key before it already needs a value.
  w.optional_string(std::nullopt);
  w.key("list");
  w.begin_array();
  w.u64(1);
  w.begin_object();
  w.end_object();
  w.end_array();
  w.end_object();
  w.end_object();
}

TEST(Writer, CompactAndIndentedStyles) {
  std::string compact;
  json::Writer c(compact);
  write_sample(c);
  EXPECT_EQ(compact,
            R"({"column":{"name":{"name":"a","quoted":false,"trailing_comments":[]},"table":null,"list":[1,{}]}})");
  std::string indented;
  json::Writer i(indented, json::Style::Indented);
  write_sample(i);
  EXPECT_EQ(indented,
            "{\n"
            "  \"column\": {\n"
            "    \"name\": {\n"
            "      \"name\": \"a\",\n"
            "      \"quoted\": false,\n"
            "      \"trailing_comments\": []\n"
            "    },\n"
            "    \"table\": null,\n"
            "    \"list\": [\n"
            "      1,\n"
            "      {}\n"
            "    ]\n"
            "  }\n"
            "}");
  std::string empty;
  json::Writer e(empty, json::Style::Indented);
  e.begin_object();
  e.end_object();
  EXPECT_EQ(empty, "{}");
}

// A sink that accepts a fixed number of bytes and then fails.
class ShortSink : public json::Sink {
 public:
  explicit ShortSink(size_t limit) : limit_(limit) {}
  // A piece is taken whole or refused whole, so the collected text ends at a piece boundary. A
  // refusal is not remembered: a later piece short enough to fit would still be accepted.
  bool write(std::string_view text) override {
    if (out.size() + text.size() > limit_) return false;
    out.append(text);
    return true;
  }
  std::string out;

 private:
  size_t limit_;
};

TEST(Writer, StopsAtTheFirstFailedWrite) {
  // The 18 bytes are exactly the length of the expected text: 10 up to the first colon, 1 for the
  // brace and 7 for the name key with its colon. The next opening brace is the first write to
  // fail.
  ShortSink sink(18);
  json::Writer w(sink);
  write_sample(w);
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(sink.out, "{\"column\":{\"name\":");
}

}  // namespace
