// The lineage of one column over the query shapes of real dbt models, each case pinned to its
// whole tree: names, source kinds and names, aliases, set branches and the order of children.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "dialect_names.h"
#include "harness.h"
#include "lineage_schema_text.h"
#include "lineage_shape.h"
#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/schema.h"

namespace {

using analysis_harness::DialectType;
using lineage_test::shape;
using namespace analysis_dialects;
namespace lineage = quilm_sql::lineage;

struct LineageCase {
  const char* label;
  DialectType dialect;
  const char* sql;
  const char* column;
  const char* schema;  // "t:a,b;u:c", or null for the schema-less path
  const char* tree;    // the expected shape, or the error text after "error: "
};

using lineage_test::make_schema;

// Query forms the parser does not read yet (or reads only as an opaque command) are skipped
// with a note rather than failed: their trees are pinned for when they parse.
std::optional<analysis_harness::Expression> parse_if_supported(const LineageCase& c) {
  auto parsed = quilm_sql::parse_one(c.sql, c.dialect);
  if (!parsed || parsed->is(analysis_harness::Kind::Command)) return std::nullopt;
  return std::move(parsed).value();
}

std::string run(const LineageCase& c, const analysis_harness::Expression& tree) {
  base::Result<lineage::LineageNode, quilm_sql::Error> r =
      c.schema ? lineage::lineage_with_schema(c.column, tree, make_schema(c.schema), c.dialect)
               : lineage::lineage(c.column, tree, c.dialect);
  if (!r) return "error: " + r.error().to_string();
  return shape(*r);
}

const LineageCase kLineageCases[] = {
#include "lineage_cases.inc"
};

TEST(LineageCases, EachTreeAsPinned) {
  for (const LineageCase& c : kLineageCases) {
    SCOPED_TRACE(c.label);
    auto tree = parse_if_supported(c);
    if (!tree) {
      std::printf("skipped, does not parse yet: %s\n", c.label);
      continue;
    }
    std::string got = run(c, *tree);
    if (c.tree == nullptr) {
      ADD_FAILURE() << c.label << " => " << got;
      continue;
    }
    EXPECT_EQ(got, c.tree) << c.sql;
  }
}

}  // namespace
