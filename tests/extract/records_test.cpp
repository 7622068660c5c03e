/*
 * Tests the records that the extractors share: how version texts are brought to one form, how one
 * extraction is merged into another, and how an extraction is printed. Merging depends on order:
 * the left side keeps what it has, duplicates included, and the right side adds what is not yet
 * there. Whole vectors are compared, so a changed order or a lost duplicate is noticed.
 */
#include "tovek_core/extract/records.h"

#include <gtest/gtest.h>

namespace tovek_core::extract {
namespace {

// Takes the name first, while `RefCall` itself is initialised as package, name, version.
RefCall ref(std::string name, std::optional<std::string> pkg = std::nullopt,
            std::optional<std::string> version = std::nullopt) {
  return RefCall{std::move(pkg), std::move(name), std::move(version)};
}

// A text that reads as a signed 64-bit integer loses its plus sign and leading zeros, so `-007`
// becomes `-7` and `-0` becomes `0`. The rows one step beyond either end of that range come back
// unchanged, as do those with a space or a second sign. Length alone does not decide: 32 zeros and
// a 1 still give `1`.
TEST(VersionNormalisation, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2", "2"},       {"002", "2"},     {"+2", "2"},       {"-0", "0"},      {"+0", "0"},
      {"-007", "-7"},   {"+", "+"},       {"-", "-"},        {"", ""},         {"1.0", "1.0"},
      {"beta", "beta"}, {"+-5", "+-5"},   {" 2", " 2"},      {"2 ", "2 "},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"000000000000000000000000000000001", "1"},
      {"99999999999999999999999", "99999999999999999999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_version(c.in), c.out) << "input: " << c.in;
}

TEST(Merge, RefsAndSourcesAppendOnlyNewOnesInOrder) {
  JinjaExtraction a;
  a.refs = {ref("a"), ref("a")};  // duplicates already in A stay
  a.sources = {{"raw", "x"}};
  JinjaExtraction b;
  // Equality covers all three fields, so `a` with a package or a version is new although plain `a`
  // is present. The second `b` is dropped because the first was added moments before.
  b.refs = {ref("b"), ref("a"), ref("b"), ref("a", "pkg"), ref("a", std::nullopt, "2")};
  b.sources = {{"raw", "x"}, {"raw", "y"}, {"raw", "y"}};
  merge_into(a, std::move(b));
  EXPECT_EQ(a.refs, (std::vector<RefCall>{ref("a"), ref("a"), ref("b"), ref("a", "pkg"),
                                          ref("a", std::nullopt, "2")}));
  EXPECT_EQ(a.sources, (std::vector<SourceCall>{{"raw", "x"}, {"raw", "y"}}));
}

TEST(Merge, LongListsMergeLikeShortOnes) {
  // Past the size where membership goes through a set, the result must not change.
  JinjaExtraction a;
  for (int i = 0; i < 100; i += 2) a.refs.push_back(ref("m" + std::to_string(i)));
  a.refs.push_back(ref("m0"));
  a.refs.push_back(ref("", std::string("")));  // an empty package is not an absent one
  JinjaExtraction b;
  // Yields `m0` to `m74`, then `m0` to `m24` again. The left side holds the even numbers up to 98,
  // so the 37 odd ones from 1 to 73 are new, and their repeats must not be added.
  for (int i = 0; i < 100; ++i) b.refs.push_back(ref("m" + std::to_string(i % 75)));
  b.refs.push_back(ref(""));
  b.refs.push_back(ref("", std::string("")));
  std::vector<RefCall> want = a.refs;
  for (int i = 1; i < 75; i += 2) want.push_back(ref("m" + std::to_string(i)));
  want.push_back(ref(""));
  merge_into(a, std::move(b));
  EXPECT_EQ(a.refs, want);
}

// The two fields are decided separately: the third row takes `view` from the left and the tag `x`
// from the right. In the second row the left list is not empty, so `x` and `y` are both ignored.
TEST(Merge, ConfigTakesFirstPresentValueAndNeverMixesTags) {
  struct Case {
    SqlConfig a, b, want;
  } cases[] = {
      {{std::nullopt, {}}, {"table", {"x"}}, {"table", {"x"}}},
      {{"view", {"a"}}, {"table", {"x", "y"}}, {"view", {"a"}}},
      {{"view", {}}, {std::nullopt, {"x"}}, {"view", {"x"}}},
      {{std::nullopt, {"a"}}, {std::nullopt, {}}, {std::nullopt, {"a"}}},
  };
  for (const Case& c : cases) {
    JinjaExtraction a{{}, {}, c.a};
    merge_into(a, JinjaExtraction{{}, {}, c.b});
    EXPECT_EQ(a.config, c.want) << debug_text(c.a) << " <- " << debug_text(c.b);
  }
}

TEST(DebugText, NamesRecordsAndFieldsInOrder) {
  JinjaExtraction e{{ref("o\"x", "p", "2")}, {{"raw", "t"}}, {std::nullopt, {"a"}}};
  EXPECT_EQ(debug_text(e),
            "JinjaExtraction { refs: [RefCall { package: Some(\"p\"), name: \"o\\\"x\", "
            "version: Some(\"2\") }], sources: [SourceCall { source_name: \"raw\", table_name: "
            "\"t\" }], config: SqlConfig { materialized: None, tags: [\"a\"] } }");
}

}  // namespace
}  // namespace tovek_core::extract
