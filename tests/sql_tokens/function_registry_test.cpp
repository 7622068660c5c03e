// Lookups in the function registry.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quilm_sql/function_registry.h"

namespace sql_tokens_test {
namespace {

namespace fr = quilm_sql::function_registry;

// The two lookups treat case differently: "Count" is found as an aggregate, but "current_date" is
// not found as niladic. A caller of the exact test has to pass the upper-case form.
TEST(FunctionRegistry, AggregateTestUpperCasesAndNiladicTestIsExact) {
  EXPECT_TRUE(fr::is_aggregate_function("count"));
  EXPECT_TRUE(fr::is_aggregate_function("Count"));
  EXPECT_TRUE(fr::is_aggregate_function("COUNT"));
  EXPECT_TRUE(fr::is_aggregate_function("first_value"));
  EXPECT_FALSE(fr::is_aggregate_function("coalesce"));
  EXPECT_FALSE(fr::is_aggregate_function("CURRENT_DATE"));
  EXPECT_TRUE(fr::is_niladic_function("CURRENT_DATE"));
  EXPECT_FALSE(fr::is_niladic_function("current_date"));
  EXPECT_FALSE(fr::is_niladic_function("COUNT"));
}

// The word test must answer as the exact test does on the word's ASCII upper-case form.
TEST(FunctionRegistry, NiladicWordTestMatchesTheExactTestInAnyCase) {
  // Works on its own copy, so the word under test keeps its case. Only a to z change; the two
  // non-ASCII bytes after "pi" in the list below pass through as they are.
  auto upper = [](std::string w) {
    for (char& c : w)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return w;
  };
  std::vector<std::string> words = {"", "x", "now_", "nox", "sysdatetim", "sysdatetimes",
                                    "current_datf", "pi\xc3\xa9", "P", "PIX", "ss_item_sk0"};
  // Each name goes in as stored, in lower case, and in lower case with its first character
  // restored: CURRENT_DATE, current_date, Current_date. Writing w[0] relies on no table name being
  // empty.
  for (std::string_view n : fr::niladic_names()) {
    std::string w(n);
    words.push_back(w);
    for (char& c : w)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    words.push_back(w);
    w[0] = n[0];
    words.push_back(w);
  }
  // Aggregate names serve as further real words on which both tests must agree.
  for (std::string_view n : fr::aggregate_names()) words.emplace_back(n);
  for (const std::string& w : words)
    EXPECT_EQ(fr::is_niladic_word(w), fr::is_niladic_function(upper(w))) << w;
  // The loop proves only that the two tests agree, which they would also do if both refused every
  // word. These two fixed answers rule that out.
  EXPECT_TRUE(fr::is_niladic_word("Current_Timestamp"));
  EXPECT_FALSE(fr::is_niladic_word("current_timestamps"));
}

TEST(FunctionRegistry, NameClassesMergeTheTwoTables) {
  // The table sizes are pinned, so adding or removing a name means changing the count here too.
  EXPECT_EQ(fr::niladic_names().size(), 22u);
  EXPECT_EQ(fr::aggregate_names().size(), 81u);
  const auto* pi = fr::function_spec("PI");
  // Stops the test on a null result, since the next lines read through the pointer.
  ASSERT_NE(pi, nullptr);
  EXPECT_TRUE(pi->niladic);
  EXPECT_FALSE(pi->aggregate);
  EXPECT_EQ(fr::typed_function_spec("PI")->kind, fr::TypedFunctionKind::Custom);
  EXPECT_EQ(fr::parser_dispatch_behavior("CURRENT_ROLE"), 3);
}

TEST(FunctionRegistry, DispatchTables) {
  EXPECT_EQ(fr::typed_dispatch_group("TRANSLATE"), fr::TypedDispatchGroup::Translate);
  EXPECT_EQ(fr::parser_dispatch_behavior("TRANSLATE"), 11);
  EXPECT_EQ(fr::typed_function_spec("TRANSLATE")->kind, fr::TypedFunctionKind::Custom);
  EXPECT_EQ(fr::typed_dispatch_group("FIRST_VALUE"), fr::TypedDispatchGroup::Window);
  EXPECT_TRUE(fr::is_aggregate_function("LAST_VALUE"));
  EXPECT_EQ(fr::typed_dispatch_group("JSON_TABLE"), fr::TypedDispatchGroup::Json);
  EXPECT_EQ(fr::typed_dispatch_group("COUNT"), fr::TypedDispatchGroup::Aggregate);
  // The dispatch lookup is exact in case: "COUNT" has a group and "count" has none, although
  // is_aggregate_function accepts both.
  EXPECT_EQ(fr::typed_dispatch_group("count"), std::nullopt);
  // Behavior 0 is a real entry and differs from nullopt, which means the name is not in the table.
  // Callers must test for presence, not for a nonzero value.
  EXPECT_EQ(fr::parser_dispatch_behavior("TRY_TO_DATE"), 0);
  EXPECT_EQ(fr::parser_dispatch_behavior("SKEW"), 10);
  EXPECT_EQ(fr::parser_dispatch_behavior("NOPE"), std::nullopt);
}

TEST(FunctionRegistry, CanonicalNamesAndAliases) {
  // Aliases map to one canonical name, and a canonical name maps to itself. An unknown name comes
  // back unchanged, and so does "len", because the match is exact in case.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"LEN", "LENGTH"},         {"CHAR_LENGTH", "LENGTH"}, {"CHARACTER_LENGTH", "LENGTH"},
      {"TEXTLEN", "LENGTH"},     {"LENGTH", "LENGTH"},      {"IIF", "IF"},
      {"IFF", "IF"},             {"DATE_ADD", "DATEADD"},   {"TIMEADD", "DATEADD"},
      {"TIMESTAMPADD", "DATEADD"}, {"TRYCAST", "TRY_CAST"}, {"COUNTIF", "COUNT_IF"},
      {"EVERY", "BOOL_AND"},     {"TRY_CONVERT", "CONVERT"}, {"UPPER", "UPPER"},
      {"MY_UDF", "MY_UDF"},      {"len", "len"},
  };
  for (const auto& [name, canonical] : cases)
    EXPECT_EQ(fr::canonical_typed_function_name(name), canonical) << name;
  ASSERT_NE(fr::typed_function_spec("SUBSTRING"), nullptr);
  EXPECT_EQ(fr::typed_function_spec("SUBSTR"), nullptr);
  EXPECT_EQ(fr::typed_function_spec("IF")->kind, fr::TypedFunctionKind::Conditional);
  // The four are LEN, CHAR_LENGTH, CHARACTER_LENGTH and TEXTLEN, as in the rows above.
  EXPECT_EQ(fr::typed_function_spec("LENGTH")->aliases.size(), 4u);
}

// Every name of the tables is found, and a name that differs from one only where a search's hash
// does not look (the middle of a long name) or only in case is not: the full comparison decides.
TEST(FunctionRegistry, EveryTableNameIsFoundAndLookAlikesAreNot) {
  for (const auto& spec : fr::typed_function_specs()) {
    // Compares addresses, so the lookup must return the table's own entry and not a copy. Two
    // entries sharing a name would fail here, as one lookup can return only one of them.
    EXPECT_EQ(fr::typed_function_spec(spec.name), &spec) << spec.name;
    EXPECT_EQ(fr::canonical_typed_function_name(spec.name), spec.name);
    for (auto a : spec.aliases) EXPECT_EQ(fr::canonical_typed_function_name(a), spec.name) << a;
  }
  for (std::string_view n : fr::niladic_names()) EXPECT_NE(fr::function_spec(n), nullptr) << n;
  for (std::string_view n : fr::aggregate_names()) {
    ASSERT_NE(fr::function_spec(n), nullptr) << n;
    EXPECT_TRUE(fr::function_spec(n)->aggregate) << n;
  }
  // Confirms that the names imitated below are really in the tables; otherwise their look-alikes
  // would be missed for a trivial reason.
  ASSERT_NE(fr::typed_function_spec("JSON_EXTRACT_SCALAR"), nullptr);
  ASSERT_NE(fr::function_spec("CURRENT_TIMESTAMP"), nullptr);
  // The first two keep the length of the real name and change only its middle. The others are cut
  // short, extended, in another case, empty, or a single letter.
  const std::string_view look_alikes[] = {"JSON_EXTZZZT_SCALAR", "CURRENT_TIMXSTAMP",
                                          "CURRENT_TIMEST", "JSON_EXTRACT_SCALARS", "Json_Table",
                                          "", "C"};
  for (std::string_view n : look_alikes) {
    EXPECT_EQ(fr::typed_function_spec(n), nullptr) << n;
    // A miss here gives back the name itself, while the other lookups report it as null or
    // nullopt.
    EXPECT_EQ(fr::canonical_typed_function_name(n), n);
    EXPECT_EQ(fr::typed_dispatch_group(n), std::nullopt) << n;
    EXPECT_EQ(fr::parser_dispatch_behavior(n), std::nullopt) << n;
    EXPECT_EQ(fr::function_spec(n), nullptr) << n;
  }
}

TEST(FunctionRegistry, TypedSpecsHoldDistinctNames) {
  std::set<std::string_view> names;
  // Aliases are also counted apart from the set, because the set silently drops duplicates.
  std::size_t aliases = 0;
  for (const auto& spec : fr::typed_function_specs()) {
    names.insert(spec.name);
    for (auto a : spec.aliases) names.insert(a);
    aliases += spec.aliases.size();
  }
  EXPECT_EQ(fr::typed_function_specs().size(), 172u);
  EXPECT_EQ(aliases, 40u);
  // 172 names plus 40 aliases make 212, so no alias repeats another alias or equals a canonical
  // name.
  EXPECT_EQ(names.size(), 212u);
}

}  // namespace
}  // namespace sql_tokens_test
