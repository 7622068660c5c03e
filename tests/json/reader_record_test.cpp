// Typed records read through the field-table helper: key matching, skipped keys, duplicate and
// missing fields, type errors with their descriptions, enumerations and the positional form.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "tests/case_names.h"

namespace {

enum class Kind { Model, Source, Seed };
constexpr std::array<std::string_view, 3> kKindNames = {"Model", "Source", "Seed"};

struct Owner {
  std::optional<std::string> name;
  std::optional<std::string> email;
};

struct Node {
  std::string unique_id;
  Kind kind = Kind::Model;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  std::optional<Owner> owner;
  std::vector<std::string> aliases;
  std::optional<uint64_t> count;
};

constexpr json::Field kOwnerFields[] = {{"name", json::Presence::Optional},
                                        {"email", json::Presence::Optional}};
const json::RecordSpec kOwnerSpec{"struct Owner", kOwnerFields};

constexpr json::Field kNodeFields[] = {
    {"unique_id", json::Presence::Required}, {"kind", json::Presence::Required},
    {"description", json::Presence::Optional}, {"tags", json::Presence::Required},
    {"owner", json::Presence::Optional},       {"aliases", json::Presence::Defaulted},
    {"count", json::Presence::Optional}};
const json::RecordSpec kNodeSpec{"struct Node", kNodeFields, 5};

bool read_owner(json::Reader& r, Owner& o) {
  return json::read_record(r, kOwnerSpec, [&](size_t i) {
    return r.read_optional_string(i == 0 ? o.name : o.email);
  });
}

bool read_node(json::Reader& r, Node& n) {
  return json::read_record(r, kNodeSpec, [&](size_t i) {
    switch (i) {
      case 0: return r.read_string(n.unique_id);
      case 1: {
        size_t k = 0;
        if (!r.read_unit_variant(kKindNames, k)) return false;
        n.kind = static_cast<Kind>(k);
        return true;
      }
      case 2: return r.read_optional_string(n.description);
      case 3: return r.read_string_array(n.tags);
      case 4: {
        bool is_null = false;
        if (!r.read_null_if_present(is_null)) return false;
        if (is_null) return true;
        n.owner.emplace();
        return read_owner(r, *n.owner);
      }
      case 5: return r.read_string_array(n.aliases);
      default: {
        bool is_null = false;
        if (!r.read_null_if_present(is_null)) return false;
        if (is_null) return true;
        n.count.emplace();
        return r.read_u64(*n.count);
      }
    }
  });
}

base::Result<Node, json::Error> parse_node(std::string_view text) {
  Node n;
  auto r = json::read_document(text, [&](json::Reader& reader) { return read_node(reader, n); });
  if (!r.ok()) return base::err(r.error());
  return n;
}

std::string node_error(std::string_view text) {
  auto r = parse_node(text);
  return r.ok() ? "ok" : r.error().text();
}

struct RecordCase {
  const char* input;
  const char* error;
};

// How GoogleTest shows a case in its lists and messages.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.input)); }

class RecordErrors : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordErrors, ReportsExactTextAndPosition) {
  EXPECT_EQ(node_error(GetParam().input), GetParam().error) << "input: " << GetParam().input;
}

// Keys with room after them are read by a shorter way than those near the end of the input: the
// same error, duplicate and missing fields among them, at the same place, whatever follows it;
// an input that ended inside a value fails still, as something else once what follows is read
// into it.
TEST_P(RecordErrors, ReportsTheSameWithRoomAfterTheError) {
  const std::string padded = std::string(GetParam().input) + std::string(24, ' ');
  const std::string_view error = GetParam().error;
  if (error.starts_with("EOF")) {
    EXPECT_NE(node_error(padded), "ok") << "input: " << GetParam().input;
  } else {
    EXPECT_EQ(node_error(padded), error) << "input: " << GetParam().input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Typed, RecordErrors,
    ::testing::Values(
        RecordCase{R"({"unique_id":"a","kind":"Model"})", "missing field `tags` at line 1 column 32"},
        RecordCase{R"({"kind":"Model"})", "missing field `unique_id` at line 1 column 16"},
        RecordCase{R"({"Unique_id":"a","kind":"Model","tags":[]})",
                   "missing field `unique_id` at line 1 column 42"},
        RecordCase{R"({"unique_id":"a","unique_id":"b"})", "duplicate field `unique_id` at line 1 column 28"},
        RecordCase{R"({"unique_id":5})", "invalid type: integer `5`, expected a string at line 1 column 14"},
        RecordCase{R"({"unique_id":null})", "invalid type: null, expected a string at line 1 column 17"},
        RecordCase{R"({"unique_id":true})", "invalid type: boolean `true`, expected a string at line 1 column 17"},
        RecordCase{R"({"unique_id":-2.5})",
                   "invalid type: floating point `-2.5`, expected a string at line 1 column 17"},
        RecordCase{R"({"unique_id":[1]})", "invalid type: sequence, expected a string at line 1 column 13"},
        RecordCase{R"({"unique_id":{}})", "invalid type: map, expected a string at line 1 column 13"},
        RecordCase{R"({"unique_id":"a","kind":"Model","tags":"x"})",
                   "invalid type: string \"x\", expected a sequence at line 1 column 42"},
        RecordCase{R"({"tags":null})", "invalid type: null, expected a sequence at line 1 column 12"},
        RecordCase{R"({"tags":["a",3]})", "invalid type: integer `3`, expected a string at line 1 column 14"},
        RecordCase{R"({"kind":"model"})",
                   "unknown variant `model`, expected one of `Model`, `Source`, `Seed` at line 1 column 15"},
        RecordCase{R"({"kind":5})", "expected value at line 1 column 9"},
        RecordCase{R"({"kind":{"Seed":1}})", "invalid type: integer `1`, expected unit at line 1 column 17"},
        RecordCase{R"({"kind":{"Seed":null,}})", "expected value at line 1 column 20"},
        RecordCase{R"({"owner":"bob"})", "invalid type: string \"bob\", expected struct Owner at line 1 column 14"},
        RecordCase{R"({"owner":{"name":"a","name":"b"}})", "duplicate field `name` at line 1 column 27"},
        RecordCase{R"({"count":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
        RecordCase{R"({"count":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 12"},
        RecordCase{R"({"count":18446744073709551616})",
                   "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 29"},
        RecordCase{R"({"count":"7"})", "invalid type: string \"7\", expected u64 at line 1 column 12"},
        RecordCase{R"(["a","Model"])", "invalid length 2, expected struct Node with 7 elements at line 1 column 13"},
        RecordCase{R"(["a","Model",null,[],null,[],1,2])", "trailing characters at line 1 column 32"},
        RecordCase{R"(["a","Model",null,[],null,[],1,])", "trailing comma at line 1 column 32"},
        RecordCase{"5", "invalid type: integer `5`, expected struct Node at line 1 column 1"},
        RecordCase{R"("x\ty")", "invalid type: string \"x\\ty\", expected struct Node at line 1 column 6"},
        RecordCase{"null", "invalid type: null, expected struct Node at line 1 column 4"},
        RecordCase{R"({"unique_id":"a","kind":"Model","tags":[]} {})", "trailing characters at line 1 column 44"},
        RecordCase{"{\n  \"unique_id\": \"a\",\n  \"kind\": \"Model\"\n}",
                   "missing field `tags` at line 4 column 1"}),
    [](const ::testing::TestParamInfo<RecordCase>& param_info) {
      return test_names::case_name(param_info.index,
                                   test_names::without_position(param_info.param.error));
    });

TEST(RecordRead, ObjectFormSkipsUnknownKeysAndTakesNullAsAbsent) {
  auto n = parse_node(R"({"zzz":{"deep":[1,2,{"q":null}],"e":"\ud83d\ude00"},"unique_id":"a","kind":"Source",)"
                      R"("tags":["x","y"],"description":null,"owner":{},"count":18446744073709551615})");
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(n->unique_id, "a");
  EXPECT_EQ(n->kind, Kind::Source);
  EXPECT_FALSE(n->description.has_value());
  EXPECT_EQ(n->tags, (std::vector<std::string>{"x", "y"}));
  ASSERT_TRUE(n->owner.has_value());
  EXPECT_FALSE(n->owner->name.has_value());
  EXPECT_FALSE(n->owner->email.has_value());
  EXPECT_TRUE(n->aliases.empty());
  EXPECT_EQ(n->count, UINT64_MAX);
}

TEST(RecordRead, KeysAreMatchedAfterDecodingEscapes) {
  auto n = parse_node(R"({"unique\u005fid":"a\nb","kind":{"Seed":null},"tags":[]})");
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(n->unique_id, "a\nb");
  EXPECT_EQ(n->kind, Kind::Seed);
}

// A key names a field only when every one of its bytes matches, whatever the length: the
// compare takes names in words of several bytes, and a byte that differs anywhere in one counts.
TEST(RecordRead, KeyMatchesFieldOnlyWithEveryByteTheSame) {
  for (size_t n = 1; n <= 24; ++n) {
    std::string name;
    for (size_t i = 0; i < n; ++i) name.push_back(static_cast<char>('a' + i % 26));
    const json::Field fields[] = {{name, json::Presence::Optional}};
    const json::RecordSpec spec{"struct One", fields};
    // Whether reading {"<key>": 1} takes the value as the field.
    auto matches = [&](const std::string& key) {
      bool read = false;
      const std::string text = "{\"" + key + "\":1}";
      auto r = json::read_document(text, [&](json::Reader& reader) {
        return json::read_record(reader, spec, [&](size_t) {
          read = true;
          return reader.skip_value();
        });
      });
      EXPECT_TRUE(r.ok()) << key;
      return read;
    };
    EXPECT_TRUE(matches(name)) << name;
    for (size_t i = 0; i < n; ++i) {
      std::string other = name;
      other[i] = 'Z';
      EXPECT_FALSE(matches(other)) << other;
    }
    EXPECT_FALSE(matches(name + "a")) << name;
    if (n > 1) {
      EXPECT_FALSE(matches(name.substr(0, n - 1))) << name;
    }
  }
}

TEST(RecordRead, PositionalFormMayStopAfterItsRequiredElements) {
  auto n = parse_node(R"(["a","Source",null,["t"],{"name":"o"}])");
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(n->kind, Kind::Source);
  EXPECT_EQ(n->tags, std::vector<std::string>{"t"});
  ASSERT_TRUE(n->owner.has_value());
  EXPECT_EQ(n->owner->name, "o");
  auto full = parse_node(R"(["a","Model","d",[],null,["x"],3])");
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->aliases, std::vector<std::string>{"x"});
  EXPECT_EQ(full->count, 3u);
  auto owner = parse_node(R"({"unique_id":"a","kind":"Model","tags":[],"owner":["n"]})");
  EXPECT_EQ(owner.ok() ? "ok" : owner.error().text(),
            "invalid length 1, expected struct Owner with 2 elements at line 1 column 55");
}

TEST(RecordRead, ErrorMessageBuilders) {
  constexpr std::string_view two[] = {"a", "b"};
  constexpr std::string_view one[] = {"a"};
  EXPECT_EQ(json::msg::unknown_variant("x", two), "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(json::msg::unknown_variant("x", one), "unknown variant `x`, expected `a`");
  EXPECT_EQ(json::msg::unknown_variant("x", {}), "unknown variant `x`, there are no variants");
  EXPECT_EQ(json::msg::invalid_length(0, "struct JsonRpcRequest with 3 elements"),
            "invalid length 0, expected struct JsonRpcRequest with 3 elements");
  EXPECT_EQ(json::msg::unexpected_string("a\"b\\c\x01\n"), "string \"a\\\"b\\\\c\\u{1}\\n\"");
  EXPECT_EQ(json::msg::unexpected_string("e\xcc\x81 \xc3\xa9\xc2\xa0\xe2\x80\x8b"),
            "string \"e\\u{301} \xc3\xa9\\u{a0}\\u{200b}\"");
  EXPECT_EQ(json::msg::unexpected_f64(2.0), "floating point `2.0`");
  EXPECT_EQ(json::msg::unexpected_f64(1e300), "floating point `1e300`");
}

TEST(RecordRead, ReadU64IsExactAndU32Checked) {
  json::Reader r("[18446744073709551615, 9007199254740993, 4294967296]");
  ASSERT_TRUE(r.begin_array());
  uint64_t a = 0, b = 0;
  uint32_t c = 0;
  ASSERT_TRUE(r.next_element() && r.read_u64(a));
  ASSERT_TRUE(r.next_element() && r.read_u64(b));
  EXPECT_EQ(a, 18446744073709551615u);
  EXPECT_EQ(b, 9007199254740993u);
  ASSERT_TRUE(r.next_element());
  EXPECT_FALSE(r.read_u32(c));
  EXPECT_EQ(r.error().text(), "invalid value: integer `4294967296`, expected u32 at line 1 column 51");
  int64_t i = 0;
  json::Reader neg("-9223372036854775808");
  ASSERT_TRUE(neg.read_i64(i));
  EXPECT_EQ(i, INT64_MIN);
  json::Reader big("9223372036854775808");
  EXPECT_FALSE(big.read_i64(i));
  EXPECT_EQ(big.error().text(), "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
}

}  // namespace
