// CREATE TABLE forms that real writers use beyond the common clause forms: the Spark family's
// OPTIONS and TBLPROPERTIES without `=` and SORTED BY with a direction, the Azure Synapse
// entries of T-SQL's WITH ( ... ), and ClickHouse's CLONE AS with an engine of its own; each
// against the dialects that keep the plain forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sql_statements/create_table_support.h"

namespace create_table_test {
namespace {

using D = DialectType;

std::string tree_or_error(std::string_view sql, DialectType dialect) {
  TableRead r = read_create_table(sql, dialect);
  if (!r.error.empty()) return "error: " + r.error;
  if (!r.node) return "no statement";
  return qe::debug_text(*r.node);
}

// An option written without `=` reads into the very tree of the same option written with it.
TEST(SparkOptionLists, ItemsWithoutEqualsReadAsTheEqualsForm) {
  struct Case {
    DialectType dialect;
    std::string_view bare;
    std::string_view with_equals;
  };
  const Case cases[] = {
      {D::Spark, "CREATE TABLE t (a INT) USING parquet OPTIONS (compression \"snappy\", 'path' '/x', a.b 1)",
       "CREATE TABLE t (a INT) USING parquet OPTIONS (compression = \"snappy\", 'path' = '/x', a.b = 1)"},
      // A bare item and an `=` item stay as the options list reads them, beside the bare pairs.
      {D::Databricks, "CREATE TABLE t USING org OPTIONS (url 'jdbc:x', dbtable = 'users', flag)",
       "CREATE TABLE t USING org OPTIONS (url = 'jdbc:x', dbtable = 'users', flag)"},
      {D::Hive, "CREATE TABLE t (a INT) STORED AS ORC TBLPROPERTIES (t 'test', 'k' 'v', 'n')",
       "CREATE TABLE t (a INT) STORED AS ORC TBLPROPERTIES (t = 'test', 'k' = 'v', 'n')"},
      {D::Spark, "CREATE TABLE t (a INT) USING parquet PARTITIONED BY (a) OPTIONS (a '1') COMMENT 'c'",
       "CREATE TABLE t (a INT) USING parquet PARTITIONED BY (a) OPTIONS (a = '1') COMMENT 'c'"},
  };
  for (const Case& c : cases) {
    const std::string bare = tree_or_error(c.bare, c.dialect);
    EXPECT_EQ(bare.rfind("error", 0), std::string::npos) << c.bare << "\n" << bare;
    EXPECT_EQ(bare, tree_or_error(c.with_equals, c.dialect)) << c.bare;
    sql_statements_test::expect_round_trip(c.bare, c.dialect);
  }
}

TEST(SparkOptionLists, OtherDialectsAndBrokenItemsStillFail) {
  struct Case {
    DialectType dialect;
    std::string_view sql;
    std::string_view error;
  };
  const Case cases[] = {
      {D::Generic, "CREATE TABLE t (a INT) USING parquet OPTIONS (a '1')",
       "Expected RParen, got String ('1') near [OPTIONS (a '1')]"},
      {D::Generic, "CREATE TABLE t (a INT) STORED AS ORC TBLPROPERTIES (t 'test')",
       "Expected RParen, got String ('test') near [TBLPROPERTIES (t 'test')]"},
      {D::Spark, "CREATE TABLE t (a INT) USING parquet OPTIONS (a '1' b)",
       "Expected RParen, got Var ('b') near [(a '1' b)]"},
      // A key is a name or a string: a number before a value is no key.
      {D::Spark, "CREATE TABLE t (a INT) USING parquet OPTIONS (1 '1')",
       "Expected RParen, got String ('1') near [OPTIONS (1 '1')]"},
  };
  for (const Case& c : cases) EXPECT_EQ(tree_or_error(c.sql, c.dialect), "error: " + std::string(c.error)) << c.sql;
}

// SORTED BY items: a direction makes an Ordered item; a plain item stays the expression.
TEST(SparkOptionLists, SortedByKeepsEachItemsDirection) {
  TableRead r = read_create_table(
      "CREATE TABLE t (a INT, b INT, c INT) USING parquet CLUSTERED BY (a) SORTED BY (b ASC, c DESC, a) INTO 2 BUCKETS",
      D::Spark);
  ASSERT_EQ(r.error, "");
  ASSERT_TRUE(r.consumed_all);
  const qe::CreateTable& t = r.node->as<qe::CreateTable>();
  ASSERT_EQ(t.properties.size(), 2u);
  const qe::ClusteredByProperty& c = t.properties[1].as<qe::ClusteredByProperty>();
  ASSERT_TRUE(c.sorted_by);
  std::vector<std::string> items;
  for (const qe::Expression& e : c.sorted_by->as<qe::Tuple>().expressions) {
    if (e.kind() != qe::Kind::Ordered) {
      items.push_back(sql_of(e));
      continue;
    }
    const qe::Ordered& o = e.as<qe::Ordered>();
    items.push_back(sql_of(o.this_) + (o.desc ? " DESC" : o.explicit_asc ? " ASC" : " ?"));
  }
  EXPECT_EQ(join(items), "b ASC, c DESC, a");
  expect_tree_round_trip(*r.node, "SORTED BY");
}

// T-SQL and Fabric: what dbt-synapse writes in WITH ( ... ), before a query or after the
// columns. Elsewhere the list keeps its `key = value` entries only.
TEST(SynapseTableOptions, EntriesWithoutValuesAndDistributionCalls) {
  struct Case {
    DialectType dialect;
    std::string_view sql;
    std::string_view expected;
  };
  const Case cases[] = {
      {D::TSQL, "CREATE TABLE dbo.t WITH (DISTRIBUTION = HASH(a), CLUSTERED COLUMNSTORE INDEX) AS SELECT 1 AS a",
       "dbo.t; as Select; with(DISTRIBUTION=HASH(a), CLUSTERED COLUMNSTORE INDEX=)"},
      {D::TSQL, "CREATE TABLE t (a INT, b INT) WITH (HEAP, DISTRIBUTION = ROUND_ROBIN)",
       "t; cols(a INT, b INT); with(HEAP=, DISTRIBUTION=ROUND_ROBIN)"},
      {D::Fabric, "CREATE TABLE t (a INT, b INT) WITH (CLUSTERED INDEX (a, b DESC), DISTRIBUTION = HASH(a, b))",
       "t; cols(a INT, b INT); with(CLUSTERED INDEX (a, b DESC)=, DISTRIBUTION=HASH(a, b))"},
      {D::TSQL, "CREATE TABLE t (a INT) WITH (PARTITION (a RANGE RIGHT FOR VALUES (1, 2)), HEAP,)",
       "t; cols(a INT); with(PARTITION (a RANGE RIGHT FOR VALUES(1, 2))=, HEAP=)"},
      {D::TSQL, "CREATE TABLE t (a INT) WITH (DISTRIBUTION = HASH(a)", "error: Expected RParen, got end of input ('') near [(a)]"},
      {D::Generic, "CREATE TABLE t (a INT) WITH (HEAP)", "error: Expected Eq, got RParen (')') near [WITH (HEAP)]"},
      {D::Generic, "CREATE TABLE t (a INT) WITH (DISTRIBUTION = HASH(a))",
       "error: Expected RParen, got LParen ('(') near [DISTRIBUTION = HASH(a))]"},
      {D::Generic, "CREATE TABLE t (a INT) WITH (cols = (a,b), n = 8)", "t; cols(a INT); with(cols=(a, b), n=8)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_table(c.sql, c.dialect), c.expected) << c.sql;
    expect_row_round_trip(c.sql, c.dialect, c.expected);
  }
}

TEST(ClickHouseClone, CloneAsTakesTheEngineOptionsAfterIt) {
  struct Case {
    std::string_view sql;
    std::string_view expected;
  };
  const Case cases[] = {
      {"CREATE TABLE c CLONE AS src", "c; clone src"},
      {"CREATE TABLE c CLONE AS db.src ENGINE=MergeTree PRIMARY KEY x", "c; clone db.src; props(EngineProperty, PrimaryKey)"},
      {"CREATE TABLE c CLONE AS src ENGINE=ReplicatedMergeTree('/t/{database}/c', 'r1') ORDER BY x SETTINGS a = 1",
       "c; clone src; props(EngineProperty, OrderBy, SettingsProperty)"},
      {"CREATE TABLE c CLONE AS src ENGINE =", "error: Expected engine name after ENGINE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_table(c.sql, D::ClickHouse), c.expected) << c.sql;
    expect_row_round_trip(c.sql, D::ClickHouse, c.expected);
  }
}

}  // namespace
}  // namespace create_table_test
