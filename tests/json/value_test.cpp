// The untyped value: reading, exact numbers, repeated keys, round trips, and depth that must not
// cost native stack in reading, copying, comparing, writing or destruction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

// A failed parse is recorded but does not stop the caller, since ASSERT macros cannot return from
// a non-void function. The test then goes on with a default value, so its later checks may fail as
// well.
json::Value parse_ok(std::string_view text, json::ReadOptions options = {}) {
  auto r = json::parse(text, options);
  EXPECT_TRUE(r.ok()) << r.error().text();
  return r.ok() ? std::move(r).value() : json::Value();
}

TEST(Value, NumbersKeepTheirExactKind) {
  // The integers sit on both sides of each limit. 18446744073709551615 is the largest unsigned
  // 64-bit value and -9223372036854775808 the smallest signed one; one step beyond either, the
  // number is kept as a double instead of wrapping or failing.
  json::Value v = parse_ok("[0, 18446744073709551615, -1, -9223372036854775808, -9223372036854775809, -0, 1.5,"
                           " 1e2, 18446744073709551616]");
  const json::Array& a = v.as_array();
  ASSERT_EQ(a.size(), 9u);
  EXPECT_TRUE(a[0].is_u64());
  EXPECT_EQ(a[1].as_u64(), UINT64_MAX);
  EXPECT_EQ(a[2].kind(), json::Value::Kind::Int);
  EXPECT_EQ(a[3].as_i64(), INT64_MIN);
  EXPECT_TRUE(a[4].is_f64());
  EXPECT_TRUE(a[5].is_f64());  // -0 stays a negative zero double
  EXPECT_TRUE(std::signbit(a[5].as_f64()));
  EXPECT_EQ(a[6].as_f64(), 1.5);
  EXPECT_TRUE(a[7].is_f64());
  EXPECT_EQ(a[8].as_f64(), 18446744073709551616.0);
  EXPECT_EQ(json::Value(5), json::Value(5u));  // a non-negative signed integer is unsigned
}

TEST(Value, ObjectsKeepDocumentOrderAndLastValueOfRepeatedKey) {
  json::Value v = parse_ok(R"({"b":1,"a":2,"b":3})");
  ASSERT_EQ(v.size(), 2u);
  // The repeated key keeps its first place but takes its last value: b stays at index 0 while its
  // 1 becomes 3.
  EXPECT_EQ(v.as_object()[0].first, "b");
  EXPECT_EQ(v.find("b")->as_u64(), 3u);
  EXPECT_EQ(json::to_string(v), R"({"b":3,"a":2})");
  EXPECT_EQ(json::to_string(v, json::Style::Compact, true), R"({"a":2,"b":3})");
  // Beyond the size where the reader indexes keys.
  std::string big = "{";
  // The loop writes k0 to k39 and leaves a trailing comma, which the repeated k3 then needs. The
  // reader meets 41 members and must keep 40.
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k3\":\"again\"}";
  json::Value b = parse_ok(big);
  EXPECT_EQ(b.size(), 40u);
  EXPECT_EQ(b.find("k3")->as_string(), "again");
  EXPECT_EQ(b.as_object()[3].first, "k3");
}

TEST(Value, RoundTripsThroughTheWriter) {
  const std::string text =
      R"({"s":"a\"b\\c\n\u001b\u00e9\ud83d\ude00","n":null,"t":true,"f":false,"u":18446744073709551615,)"
      R"("i":-42,"d":2.5,"e":1e-7,"a":[[],{},[1,[2,[3]]]],"o":{"x":{"y":{}}}})";
  json::Value v = parse_ok(text);
  EXPECT_EQ(v.find("s")->as_string(), "a\"b\\c\n\x1b\xc3\xa9\xf0\x9f\x98\x80");
  const std::string compact = json::to_string(v);
  EXPECT_EQ(compact,
            "{\"s\":\"a\\\"b\\\\c\\n\\u001b\xc3\xa9\xf0\x9f\x98\x80\",\"n\":null,\"t\":true,\"f\":false,"
            "\"u\":18446744073709551615,\"i\":-42,\"d\":2.5,\"e\":1e-7,\"a\":[[],{},[1,[2,[3]]]],"
            "\"o\":{\"x\":{\"y\":{}}}}");
  EXPECT_EQ(parse_ok(compact), v);
  EXPECT_EQ(parse_ok(json::to_string(v, json::Style::Indented)), v);
  json::Value copy = v;
  EXPECT_EQ(copy, v);
  // This turns [1,[2,[3]]] into [2,[2,[3]]] in the copy alone. If the two values shared their
  // arrays, they would still compare equal.
  copy.find("a")->as_array()[2].as_array()[0] = json::Value(2);
  EXPECT_NE(copy, v);
}

TEST(Value, DescribesItselfForTypeErrors) {
  EXPECT_EQ(json::describe_unexpected(parse_ok("null")), "null");
  EXPECT_EQ(json::describe_unexpected(parse_ok("false")), "boolean `false`");
  EXPECT_EQ(json::describe_unexpected(parse_ok("7")), "integer `7`");
  EXPECT_EQ(json::describe_unexpected(parse_ok("-7")), "integer `-7`");
  EXPECT_EQ(json::describe_unexpected(parse_ok("7.0")), "floating point `7.0`");
  EXPECT_EQ(json::describe_unexpected(parse_ok("\"a b\"")), "string \"a b\"");
  EXPECT_EQ(json::describe_unexpected(parse_ok("[]")), "sequence");
  EXPECT_EQ(json::describe_unexpected(parse_ok("{}")), "map");
}

constexpr size_t kDeep = 1000000;

TEST(Value, MillionDeepArrayIsRefusedByTheDefaultLimit) {
  const std::string text = std::string(kDeep, '[') + std::string(kDeep, ']');
  auto r = json::parse(text);
  ASSERT_FALSE(r.ok());
  // The text is a single line of brackets, so column 128, counted from 1, is the 128th opening
  // bracket: 127 levels are accepted and the next one is refused.
  EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 128");
}

// Without the depth limit, a million levels are read, copied, compared, written and destroyed on a
// worker thread's small stack.
TEST(Value, MillionDeepArrayWithoutLimitNeedsNoStack) {
  const std::string text = std::string(kDeep, '[') + std::string(kDeep, ']');
  // A failed ASSERT inside the lambda leaves only the lambda. The flag is set as its last step, so
  // the check after the join shows whether the worker got through everything.
  bool done = false;
  std::thread worker([&] {
    json::ReadOptions unlimited;
    // Zero means no limit here, not a limit of no levels.
    unlimited.max_depth = 0;
    auto r = json::parse(text, unlimited);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The values are locals of the lambda, so they are also destroyed on the worker's stack when
    // it returns.
    json::Value copy = *r;
    EXPECT_TRUE(copy == *r);
    EXPECT_EQ(json::to_string(copy), text);
    // The indented form grows with the square of the depth, so a shallower tree shows it.
    auto shallow = json::parse(std::string(2000, '[') + std::string(2000, ']'), unlimited);
    ASSERT_TRUE(shallow.ok());
    EXPECT_EQ(parse_ok(json::to_string(*shallow, json::Style::Indented), unlimited), *shallow);
    json::Value nested = json::Value::object();
    json::Value* at = &nested;
    // set returns a reference to the stored member, and the pointer moves down to it, giving
    // 200000 nested objects. An outer object is not changed again once the pointer has left it, so
    // the pointer stays valid. sort_keys must then handle that depth too.
    for (int i = 0; i < 200000; ++i) at = &at->set("k", json::Value::object());
    nested.sort_keys();
    done = true;
  });
  worker.join();
  EXPECT_TRUE(done);
}

TEST(Value, ReaderReadsValueInsideTypedDocument) {
  json::Reader r(R"({"vars":{"a":[1,"x"]},"other":1})");
  ASSERT_TRUE(r.begin_object());
  std::string_view key;
  json::Value vars;
  // Each turn has to consume exactly one value, read or skipped, before the next key is asked for.
  // The loop ends on a false result, so failed() is checked afterwards to tell a normal end from
  // an error.
  while (r.next_key(key)) {
    if (key == "vars") ASSERT_TRUE(r.read_value(vars));
    else ASSERT_TRUE(r.skip_value());
  }
  ASSERT_FALSE(r.failed());
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(json::to_string(vars), R"({"a":[1,"x"]})");
}

}  // namespace
