// Words a dialect does not reserve are names wherever a name may stand: the alias of a FROM item,
// a CTE's name, a column; and a schema-qualified call takes a window like any other call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/walk/dfs_iter.h"
#include "tests/sql_parser/query_helpers.h"

namespace sql_parser_test {
namespace {

namespace qe = quilm_sql::expressions;
using quilm_sql::dialects::DialectType;

const DialectType kMainDialects[] = {DialectType::PostgreSQL, DialectType::Redshift,
                                     DialectType::BigQuery,   DialectType::Snowflake,
                                     DialectType::DuckDB,     DialectType::Databricks,
                                     DialectType::Generic};

// Words real models use as names that the tokenizer reads as keywords of their own.
const char* const kWords[] = {"first", "last", "proc", "both", "key", "comment", "cache",
                              "leading", "trailing", "percent", "system", "seed", "block",
                              "view", "sequence", "temporary", "format", "filter", "next"};

// The aliases of the table references of a tree, in walk order.
std::vector<std::string> table_aliases(const qe::Expression& tree) {
  std::vector<std::string> out;
  quilm_sql::walk::DfsIter it(tree);
  while (const qe::Expression* e = it.next())
    if (e->is(qe::Kind::Table) && e->as<qe::TableRef>().alias)
      out.push_back(e->as<qe::TableRef>().alias->name);
  return out;
}

std::vector<std::string> cte_names(const qe::Expression& tree) {
  std::vector<std::string> out;
  if (tree.is(qe::Kind::Select) && tree.as<qe::Select>().with)
    for (const qe::Cte& c : tree.as<qe::Select>().with->ctes) out.push_back(c.alias.name);
  return out;
}

TEST(KeywordNames, UnreservedWordsNameTablesCtesAndColumns) {
  for (DialectType d : kMainDialects) {
    const std::string dialect(quilm_sql::dialects::dialect_name(d));
    for (const std::string w : kWords) {
      // A table alias, bare and before a join, a WHERE, a GROUP BY and a closing parenthesis.
      for (const std::string& sql :
           {"select " + w + ".a from claims " + w,
            "select " + w + ".a from claims " + w + " join u on u.id = " + w + ".id",
            "select " + w + ".a from claims " + w + " where " + w + ".b > 1",
            "select " + w + ".a, count(*) from claims " + w + " group by 1",
            "select * from (select x.a from claims " + w + ", t x) q"}) {
        auto tree = quilm_sql::parse_one(sql, d);
        ASSERT_TRUE(tree.ok()) << dialect << ": " << sql << ": " << tree.error().to_string();
        std::vector<std::string> aliases = table_aliases(*tree);
        ASSERT_FALSE(aliases.empty()) << dialect << ": " << sql;
        EXPECT_EQ(aliases.front(), w) << dialect << ": " << sql;
      }
      // A CTE's name, read again as a table.
      {
        std::string sql = "with " + w + " as (select 1 as a) select a from " + w;
        auto tree = quilm_sql::parse_one(sql, d);
        ASSERT_TRUE(tree.ok()) << dialect << ": " << sql << ": " << tree.error().to_string();
        EXPECT_EQ(cte_names(*tree), std::vector<std::string>{w}) << dialect << ": " << sql;
      }
      // A column, bare and qualified.
      {
        std::string sql = "select t." + w + ", " + w + " as x from t";
        auto tree = quilm_sql::parse_one(sql, d);
        EXPECT_TRUE(tree.ok()) << dialect << ": " << sql << ": " << tree.error().to_string();
      }
    }
  }
}

// The dialects of the corpus's projects.
const DialectType kWarehouseDialects[] = {
    DialectType::PostgreSQL, DialectType::Redshift,   DialectType::BigQuery,
    DialectType::Snowflake,  DialectType::DuckDB,     DialectType::Databricks,
    DialectType::ClickHouse, DialectType::TSQL,       DialectType::Fabric,
    DialectType::Trino,      DialectType::Spark,      DialectType::Generic};

// Keywords the warehouses take for column names that real models use bare, some of them also
// the head of a typed literal (`interval '1' day`, `date '2020-01-01'`).
const char* const kColumnWords[] = {
    "interval", "date",  "time",   "timestamp", "year",     "month",   "day",   "hour",
    "minute",   "second", "week",  "quarter",   "key",      "value",   "type",  "status",
    "level",    "language", "comment", "name",  "format",   "filter",  "range", "rows",
    "first",    "last",  "position", "sample",  "system",   "percent", "index", "replace",
    "settings"};

// The column names the tree holds, in walk order.
std::vector<std::string> column_names(const qe::Expression& tree) {
  std::vector<std::string> out;
  quilm_sql::walk::DfsIter it(tree);
  while (const qe::Expression* e = it.next())
    if (e->is(qe::Kind::Column)) out.push_back(e->as<qe::Column>().name.name);
  return out;
}

// Each word is a column bare in the select list, under an operator, in a call, in CASE, WHERE,
// GROUP BY and ORDER BY: a column the lineage follows, never a literal, a word or nothing.
TEST(KeywordNames, KeywordsWrittenAsBareColumnsAreColumns) {
  for (DialectType d : kWarehouseDialects) {
    const std::string dialect(quilm_sql::dialects::dialect_name(d));
    for (const std::string w : kColumnWords) {
      const struct {
        std::string sql;
        std::size_t count;  // how many times the word is read as a column
      } shapes[] = {
          {"select k, " + w + ", gap from t", 1},
          {"select " + w + " + 1 as e, " + w + " * 60 as f, " + w + " - gap as g from t", 3},
          {"select coalesce(" + w + ", gap) as e, max(" + w + ") as f from t", 2},
          {"select case when " + w + " is null then gap else " + w + " end as e from t", 2},
          {"select k from t where " + w + " = 1 and " + w + " is not null", 2},
          {"select " + w + ", count(*) from t group by " + w + " order by " + w + " desc", 3},
      };
      for (const auto& [sql, count] : shapes) {
        auto tree = quilm_sql::parse_one(sql, d);
        if (!tree.ok()) {
          ADD_FAILURE() << dialect << ": " << sql << ": " << tree.error().to_string();
          continue;
        }
        std::size_t seen = 0;
        for (const std::string& c : column_names(*tree)) seen += c == w;
        EXPECT_EQ(seen, count) << dialect << ": " << sql;
      }
    }
  }
}

// The typed literals those words head stay literals, beside the same word as a column.
TEST(KeywordNames, TypedLiteralsBesideKeywordColumnsStayLiterals) {
  const struct {
    DialectType dialect;
    const char* sql;
    const char* columns;  // the columns the tree holds, in walk order
  } cases[] = {
      {DialectType::PostgreSQL, "select interval, interval '1' day from t", "interval"},
      {DialectType::PostgreSQL, "select interval + interval '1 day' from t", "interval"},
      {DialectType::Snowflake, "select interval * 2, ts + interval '2 hours' from t", "interval ts"},
      {DialectType::ClickHouse, "select interval, now() - interval 3 day from t", "interval"},
      {DialectType::BigQuery, "select date, date '2020-01-01', timestamp '2020-01-01 00:00:00' from t",
       "date"},
      {DialectType::DuckDB, "select time, time '10:00', date > date '2020-01-01' from t",
       "time date"},
      {DialectType::Databricks, "select interval, interval 1 day, interval '1' hour from t",
       "interval"},
  };
  for (const auto& c : cases) {
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << c.sql << ": " << tree.error().to_string();
    std::string got;
    for (const std::string& n : column_names(*tree)) got += (got.empty() ? "" : " ") + n;
    EXPECT_EQ(got, c.columns) << c.sql;
  }
}

TEST(KeywordNames, WordsThatOpenAClauseStayClauses) {
  // After a FROM item these keywords still start what they start: no alias is taken.
  const struct {
    DialectType dialect;
    const char* sql;
  } cases[] = {
      {DialectType::PostgreSQL, "select a from t left join u on t.id = u.id"},
      {DialectType::PostgreSQL, "select a from t full join u on t.id = u.id"},
      {DialectType::Snowflake, "select a from t limit 10"},
      {DialectType::PostgreSQL, "select a from t offset 5"},
      {DialectType::DuckDB, "select a from t window w as (partition by a)"},
      {DialectType::Databricks, "select a from t anti join u on t.id = u.id"},
      {DialectType::BigQuery, "select a from t for system_time as of '2020-01-01'"},
      {DialectType::Generic, "select a from t natural join u"},
  };
  for (const auto& c : cases) {
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << c.sql << ": " << tree.error().to_string();
    EXPECT_TRUE(table_aliases(*tree).empty()) << c.sql;
  }
}

TEST(KeywordNames, SchemaQualifiedCallsTakeAWindow) {
  const struct {
    DialectType dialect;
    const char* sql;
  } cases[] = {
      {DialectType::PostgreSQL, "select s.f(x) over (partition by y) as r from t"},
      {DialectType::Snowflake, "select db.s.f(x) over (partition by y order by z) as r from t"},
      {DialectType::Snowflake,
       "select * from table(db.s.f(a, b) over (partition by k order by t))"},
      {DialectType::Redshift, "select s.f(x) over () as r from t"},
      {DialectType::Databricks, "select db.s.f(x) over w as r from t window w as (order by y)"},
  };
  for (const auto& c : cases) {
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << c.sql << ": " << tree.error().to_string();
    bool windowed = false;
    quilm_sql::walk::DfsIter it(*tree);
    while (const qe::Expression* e = it.next())
      if (e->is(qe::Kind::Window) || e->is(qe::Kind::WindowFunction) || e->is(qe::Kind::Filter))
        windowed = true;
    EXPECT_TRUE(windowed) << c.sql;
  }
}

// FILTER (WHERE ...) after a schema-qualified aggregate wraps the call in a Filter, and a window
// may follow it; the shape is read from the first select item down.
TEST(KeywordNames, SchemaQualifiedAggregatesTakeAFilter) {
  const struct {
    DialectType dialect;
    const char* sql;
    const char* shape;
  } cases[] = {
      {DialectType::PostgreSQL, "select s.f(x) filter (where y > 1) as r from t",
       "Filter MethodCall"},
      {DialectType::DuckDB, "select s.f(x) filter (where y > 1) over (partition by z) as r from t",
       "WindowFunction Filter MethodCall"},
      {DialectType::Snowflake, "select db.s.f(x) filter (where y) as r from t", "Filter MethodCall"},
  };
  for (const auto& c : cases) {
    auto tree = quilm_sql::parse_one(c.sql, c.dialect);
    ASSERT_TRUE(tree.ok()) << c.sql << ": " << tree.error().to_string();
    const qe::Expression* e = &tree->as<qe::Select>().expressions.front();
    if (e->is(qe::Kind::Alias)) e = &e->as<qe::Alias>().this_;
    std::string shape;
    auto add = [&](const char* kind) { shape += shape.empty() ? kind : std::string(" ") + kind; };
    for (;;) {
      if (e->is(qe::Kind::WindowFunction)) {
        add("WindowFunction");
        e = &e->as<qe::WindowFunction>().this_;
      } else if (e->is(qe::Kind::Filter)) {
        add("Filter");
        e = &e->as<qe::Filter>().this_;
      } else {
        if (e->is(qe::Kind::MethodCall)) add("MethodCall");
        break;
      }
    }
    EXPECT_EQ(shape, c.shape) << c.sql;
  }
}

}  // namespace
}  // namespace sql_parser_test
