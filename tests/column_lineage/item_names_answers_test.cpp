// The names of select items without an alias, from the one table of them: for every dialect of
// the table and every kind of item, `tovek column upstream` gives a model selecting one such item
// the name the table's rule gives it (or no column, where the rule gives no name), and a model
// downstream reading that name finds the item's sources through it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../cli/run_tovek.h"
#include "json/reader.h"
#include "pinned_upstream.h"
#include "quilm_sql/analysis/item_names.h"
#include "quilm_sql/dialects/dialect.h"

namespace item_names_answers_test {

namespace qa = quilm_sql::analysis;
namespace qe = quilm_sql::expressions;
using cli_test::RunResult;
using cl_test::Model;
using cl_test::Source;
using cl_test::model_reading;
using cl_test::raw;
using cl_test::upstream_output;
using quilm_sql::dialects::DialectType;
using Origins = std::set<std::pair<std::string, std::string>>;

const std::vector<Source> kSources{raw("t", {"k", "s"})};

// One item of each kind, read from `db.raw.t as t`; the name each rule gives it; the sources a
// column of that name has. DuckDB prints the item as its catalog shows it.
struct KindSample {
  qa::ItemKind kind;
  const char* item;
  const char* function;     // CalledFunction
  const char* duckdb_text;  // Text
  Origins sources;
};

const Origins kK{{"db.raw.t", "k"}};
const KindSample kSamples[] = {
    {qa::ItemKind::Column, "k", "", "", kK},
    {qa::ItemKind::QualifiedColumn, "t.k", "", "", kK},
    {qa::ItemKind::FieldPath, "t.s.f", "", "", {{"db.raw.t", "s"}}},
    {qa::ItemKind::FieldOfValue, "(lower(k)).f", "", "(lower(k)).f", kK},
    {qa::ItemKind::CastOfColumn, "cast(k as varchar)", "", "CAST(k AS VARCHAR)", kK},
    {qa::ItemKind::ParenthesisedColumn, "(k)", "", "", kK},
    {qa::ItemKind::Call, "lower(k)", "lower", "lower(k)", kK},
    {qa::ItemKind::Constant, "1", "", "1", {{"", "1"}}},
    {qa::ItemKind::Other, "(2 + 3)", "", "(2 + 3)", {{"", "(2 + 3)"}}},
};

std::string sample_item(const KindSample& sample, DialectType dialect) {
  // BigQuery has no VARCHAR.
  if (sample.kind == qa::ItemKind::CastOfColumn && dialect == DialectType::BigQuery)
    return "cast(k as string)";
  return sample.item;
}

std::optional<std::string> expected_name(const KindSample& sample, qa::ItemName rule) {
  switch (rule) {
    case qa::ItemName::None: return std::nullopt;
    case qa::ItemName::ColumnName: return std::string("k");
    case qa::ItemName::FieldName: return std::string("f");
    case qa::ItemName::CalledFunction: return std::string(sample.function);
    case qa::ItemName::Text: return std::string(sample.duckdb_text);
  }
  return std::nullopt;
}

// The name quoted as the dialect quotes identifiers.
std::string quoted(const std::string& name, DialectType dialect) {
  const auto& quotes = quilm_sql::dialects::Dialect::get(dialect).config()->identifier_quotes;
  for (char32_t open : {U'"', U'`', U'['})
    if (auto q = quotes.find(open); q != quotes.end())
      return static_cast<char>(open) + name + static_cast<char>(q->second);
  return name;
}

const json::Value* model_answer(const json::Value& out, const std::string& model) {
  for (const json::Value& m : out.as_array())
    if (m.find("model")->as_string() == model) return &m;
  return nullptr;
}

TEST(ItemNames, EveryDialectAndKindGivesTheTablesNameAndANameReadDownstreamResolves) {
  for (const qa::DialectItemNames& row : qa::item_naming_table()) {
    const DialectType dialect = row.dialect;
    const std::string adapter(quilm_sql::dialects::dialect_name(dialect));
    SCOPED_TRACE(adapter);
    std::vector<Model> models;
    std::vector<std::string> targets;
    std::vector<std::optional<std::string>> names;
    for (std::size_t i = 0; i < std::size(kSamples); ++i) {
      const KindSample& sample = kSamples[i];
      const std::string item = sample_item(sample, dialect);
      // The sample is an item of its kind as the dialect reads it.
      auto parsed = quilm_sql::parse_one("select " + item + " from db.raw.t as t", dialect);
      ASSERT_TRUE(parsed.ok()) << item;
      EXPECT_EQ(qa::item_kind(parsed->as<qe::Select>().expressions.front()), sample.kind) << item;
      const std::string m = "m" + std::to_string(i);
      models.push_back(model_reading(m.c_str(), "select " + item + " from db.raw.t as t", kSources,
                                     models));
      targets.push_back(m);
      names.push_back(expected_name(sample, row.names[static_cast<std::size_t>(sample.kind)]));
      if (!names.back()) continue;
      const std::string r = "r" + std::to_string(i);
      models.push_back(model_reading(
          r.c_str(), "select " + quoted(*names.back(), dialect) + " as c from db.s." + m,
          kSources, models));
      targets.push_back(r);
    }
    RunResult run = upstream_output("item_names_" + adapter, models, kSources, adapter.c_str(),
                                    targets);
    auto out = json::parse(run.out);
    ASSERT_TRUE(out.ok()) << run.out << run.err;
    for (std::size_t i = 0; i < std::size(kSamples); ++i) {
      const KindSample& sample = kSamples[i];
      SCOPED_TRACE(sample.item);
      const json::Value* m = model_answer(*out, "m" + std::to_string(i));
      ASSERT_NE(m, nullptr);
      const auto& columns = m->find("columns")->as_array();
      if (!names[i]) {
        EXPECT_TRUE(columns.empty());
        continue;
      }
      ASSERT_EQ(columns.size(), 1u) << run.out;
      EXPECT_EQ(columns.front().find("column")->as_string(), *names[i]);
      const json::Value* r = model_answer(*out, "r" + std::to_string(i));
      ASSERT_NE(r, nullptr);
      EXPECT_TRUE(r->find("errors")->as_array().empty()) << run.out;
      Origins origins;
      for (const json::Value& c : r->find("columns")->as_array())
        for (const json::Value& s : c.find("sources")->as_array())
          origins.emplace(s.find("table")->as_string(), s.find("column")->as_string());
      // A value of no table is named after the column that reads it.
      Origins expected = sample.sources;
      if (expected.begin()->first.empty()) expected = {{"", *names[i]}};
      EXPECT_EQ(origins, expected) << run.out;
    }
  }
}

}  // namespace item_names_answers_test
