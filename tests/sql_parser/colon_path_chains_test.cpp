// Semi-structured paths in the two dialects whose `value:key` is their own: every base, the
// constants included, followed by every chain of steps (`:key`, a quoted key, `[n]`, `['k']`,
// `.field`, `::type`), written tight and spaced out. Each parses, its tree holds still when
// parsed again and through its JSON form, the spaced text gives the same tree, and the column it
// makes comes from the base's column (from none over a constant).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/dialects/dialect.h"
#include "tests/sql_statements/round_trip.h"

namespace sql_parser_test {
namespace {

using quilm_sql::dialects::DialectType;
namespace lineage = quilm_sql::lineage;

struct Base {
  const char* text;
  bool is_cast;  // ends in `::type`, after which a dotted word is the type's own name
  bool is_name;  // a column name or a constant, after which `.field` would be no field
  const char* leaves;  // of the column the path makes
};

// The bases over the column arr of db.raw.t (aliased e), and the constants, whose paths read
// no column.
const Base kBases[] = {
    {"arr", false, true, "db.raw.t|arr"},
    {"e.arr", false, true, "db.raw.t|arr"},
    {"f(arr)", false, false, "db.raw.t|arr"},
    {"s.f(arr)", false, false, "db.raw.t|arr"},
    {"(arr)", false, false, "db.raw.t|arr"},
    {"arr[1]", false, false, "db.raw.t|arr"},
    {"arr::variant", true, false, "db.raw.t|arr"},
    {"cast(arr as variant)", false, false, "db.raw.t|arr"},
    {"null", false, true, "|v"},
    {"true", false, true, "|v"},
    {"'s'", false, true, "|v"},
    {"1", false, true, "|v"},
};

enum Step { kKey, kQuotedKey, kIndex, kStringIndex, kField, kCast, kStepCount };

// A step as written tight and spaced out; the quoted key is each dialect's own quoting.
std::string step_text(Step s, DialectType d, bool spaced) {
  const char* quoted = d == DialectType::Databricks ? "`Key`" : "\"Key\"";
  switch (s) {
    case kKey: return spaced ? " : k" : ":k";
    case kQuotedKey: return std::string(spaced ? " : " : ":") + quoted;
    case kIndex: return spaced ? " [ 0 ]" : "[0]";
    case kStringIndex: return spaced ? " [ 'k' ]" : "['k']";
    case kField: return spaced ? " . f" : ".f";
    case kCast: return spaced ? " :: variant" : "::variant";
    case kStepCount: break;
  }
  return "";
}

// Every chain of one to three steps that can follow the base: `.field` reads a field of a value,
// so it never comes straight after a column name (it would name a column) nor after `::type`
// (it would name the type).
std::vector<std::vector<Step>> chains_after(const Base& base) {
  std::vector<std::vector<Step>> out;
  std::vector<std::vector<Step>> frontier{{}};
  for (int length = 1; length <= 3; ++length) {
    std::vector<std::vector<Step>> next;
    for (const std::vector<Step>& chain : frontier) {
      const bool after_cast = chain.empty() ? base.is_cast : chain.back() == kCast;
      const bool after_name = chain.empty() && base.is_name;
      for (int s = 0; s < kStepCount; ++s) {
        if (s == kField && (after_cast || after_name)) continue;
        std::vector<Step> longer = chain;
        longer.push_back(static_cast<Step>(s));
        next.push_back(longer);
      }
    }
    out.insert(out.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  return out;
}

std::string statement(const Base& base, const std::vector<Step>& chain, DialectType d,
                      bool spaced) {
  std::string e = base.text;
  for (Step s : chain) e += step_text(s, d, spaced);
  return "select " + e + " as v from db.raw.t e";
}

// The leaves of the column's lineage, "source|column; ...".
std::string leaves(const quilm_sql::expressions::Expression& tree, DialectType d) {
  auto r = lineage::lineage("v", tree, d);
  if (!r) return "error: " + r.error().to_string();
  std::string out;
  std::vector<const lineage::LineageNode*> stack{&*r};
  while (!stack.empty()) {
    const lineage::LineageNode* n = stack.back();
    stack.pop_back();
    if (!n->downstream.empty()) {
      for (auto it = n->downstream.rbegin(); it != n->downstream.rend(); ++it)
        stack.push_back(&*it);
      continue;
    }
    if (!out.empty()) out += "; ";
    out += n->source_name + "|" + lineage::node_name_parts(*n).column;
  }
  return out;
}

TEST(ColonPathChains, EveryBaseAndChainParsesHoldsStillAndTracesToTheBase) {
  int rows = 0;
  for (DialectType d : {DialectType::Snowflake, DialectType::Databricks}) {
    for (const Base& base : kBases) {
      for (const std::vector<Step>& chain : chains_after(base)) {
        const std::string tight = statement(base, chain, d, false);
        const std::string spaced = statement(base, chain, d, true);
        SCOPED_TRACE(std::string(quilm_sql::dialects::dialect_name(d)) + ": " + tight);
        ++rows;
        auto tree = quilm_sql::parse_one(tight, d);
        ASSERT_TRUE(tree.ok()) << tree.error().to_string();
        EXPECT_EQ(sql_statements_test::round_trip_fault(tight, d), "");
        // Spans differ with the spacing; the JSON form leaves them out.
        auto spaced_tree = quilm_sql::parse_one(spaced, d);
        ASSERT_TRUE(spaced_tree.ok()) << spaced << ": " << spaced_tree.error().to_string();
        EXPECT_EQ(quilm_sql::ast_json::expression_json(*spaced_tree),
                  quilm_sql::ast_json::expression_json(*tree))
            << spaced;
        EXPECT_EQ(leaves(*tree, d), base.leaves);
      }
    }
  }
  EXPECT_GT(rows, 3000);
}

}  // namespace
}  // namespace sql_parser_test
