#include "quilm_sql/analysis/naming.h"
#include "quilm_sql/analysis/output_names.h"
#include "quilm_sql/analysis/walk_in_scope.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace {

using namespace quilm_sql::analysis;
using namespace analysis_harness;

std::string show(const std::optional<std::string>& name) { return name ? *name : "-"; }

// One row per projection form; one column per naming rule, in the order the header declares
// them: resolver, output columns, typed outputs, output naming (at index 2), lineage star
// expansion, lineage tracer, pivot values.
std::string names_of(const Expression& item, DialectType dialect = DialectType::Generic) {
  return join({show(resolver_projection_name(item, dialect)),
               show(output_column_name(item, dialect)), show(typed_output_name(item)),
               show(alias_output_name(item, 2, dialect)),
               show(projection_output_name(item, dialect)), show(output_name(item, dialect)),
               show(pivot_value_name(item))},
              " | ");
}

Expression item(std::string_view expr, DialectType dialect = DialectType::Generic) {
  return parse("SELECT " + std::string(expr), dialect).as<qe::Select>().expressions.front();
}

TEST(Naming, ProjectionRulesSideBySide) {
  qe::Aliases aliases;
  aliases.this_ = Expression::column("a");
  qe::Identifier p;
  p.name = "p";
  aliases.expressions.push_back(Expression::make(Kind::Identifier, p));
  qe::Annotated annotated;
  annotated.this_ = Expression::column("a");
  qe::Identifier bare;
  bare.name = "i";

  const std::pair<Expression, const char*> rows[] = {
      {item("a"), "a | a | a | a | a | a | a"},
      {item("t.b"), "b | b | b | b | b | b | b"},
      {item("*"), "* | * | - | - | * | * | -"},
      {item("a AS x"), "x | x | x | - | x | x | x"},
      {item("a + 1"), "- | - | - | _col_2 | - | - | -"},
      {item("'lit'"), "- | - | - | _col_2 | - | - | lit"},
      {Expression::make(Kind::Identifier, bare), "i | i | i | i | i | i | i"},
      {Expression::make(Kind::Aliases, aliases), "- | p | - | _col_2 | - | - | -"},
      {Expression::make(Kind::Annotated, annotated), "a | a | a | a | a | a | -"},
  };
  for (const auto& [e, want] : rows) EXPECT_EQ(names_of(e), want) << qe::debug_text(e);
}

// PostgreSQL and Redshift name an unaliased cast after what it casts and a function call after
// the function, Spark and Databricks a cast of a column after the column, DuckDB every
// expression by its text; the other dialects leave such items unnamed. Type annotation reads
// qualified queries, whose items are named by then, as no dialect in particular.
TEST(Naming, DefaultNamesOfUnaliasedItems) {
  struct Row {
    DialectType dialect;
    const char* item;
    const char* want;
  };
  const Row rows[] = {
      {DialectType::PostgreSQL, "cost::float", "cost | cost | - | cost | cost | cost | -"},
      {DialectType::PostgreSQL, "CAST(t.cost AS INT)", "cost | cost | - | cost | cost | cost | -"},
      {DialectType::PostgreSQL, "(a)::int::text", "a | a | - | a | a | a | -"},
      {DialectType::PostgreSQL, "COALESCE(a, b)",
       "coalesce | coalesce | - | coalesce | coalesce | coalesce | -"},
      {DialectType::PostgreSQL, "coalesce(a, b)::int",
       "coalesce | coalesce | - | coalesce | coalesce | coalesce | -"},
      {DialectType::PostgreSQL, "sum(cost)", "sum | sum | - | sum | sum | sum | -"},
      {DialectType::PostgreSQL, "count(*)", "count | count | - | count | count | count | -"},
      {DialectType::PostgreSQL, "upper(a)", "upper | upper | - | upper | upper | upper | -"},
      {DialectType::PostgreSQL, "DATE_TRUNC('day', d)",
       "date_trunc | date_trunc | - | date_trunc | date_trunc | date_trunc | -"},
      {DialectType::Redshift, "nvl(a, b)", "nvl | nvl | - | nvl | nvl | nvl | -"},
      {DialectType::Redshift, "cost::float", "cost | cost | - | cost | cost | cost | -"},
      {DialectType::PostgreSQL, "a + 1", "- | - | - | _col_2 | - | - | -"},
      {DialectType::PostgreSQL, "1::int", "- | - | - | _col_2 | - | - | -"},
      {DialectType::Snowflake, "cost::float", "- | - | - | _col_2 | - | - | -"},
      {DialectType::Databricks, "cost::float", "cost | cost | - | cost | cost | cost | -"},
      {DialectType::Spark, "CAST(t.cost AS DOUBLE)", "cost | cost | - | cost | cost | cost | -"},
      {DialectType::Databricks, "upper(a)", "- | - | - | _col_2 | - | - | -"},
      // DuckDB names an expression by its printed text.
      {DialectType::DuckDB, "coalesce(a, b)",
       "COALESCE(a, b) | COALESCE(a, b) | - | COALESCE(a, b) | COALESCE(a, b) | COALESCE(a, b) | -"},
      // A parenthesised column is the column, in every dialect.
      {DialectType::Snowflake, "(t.sch)", "sch | sch | sch | sch | sch | sch | -"},
      {DialectType::BigQuery, "((sch))", "sch | sch | sch | sch | sch | sch | -"},
  };
  for (const Row& r : rows) {
    Expression e = item(r.item, r.dialect);
    EXPECT_EQ(names_of(e, r.dialect), r.want) << r.item;
  }
}

// One row per FROM item; columns: the scope tree's key, column qualification's name, and the
// PIVOT source name of the item written under a PIVOT without alias.
// ClickHouse names an item `x.y` whose x names no FROM item of its query, nor of one around it,
// by the whole reference, and reads a longer name `x.y.z` as the column "y.z" of x; a table's
// name, its alias and a derived table's alias are FROM names, an ARRAY JOIN's element is none.
TEST(Naming, ClickHouseDottedNames) {
  struct Row {
    const char* sql;
    const char* names;  // the output names of the outermost query, then of the first inner one
  };
  const Row rows[] = {
      {"SELECT o.id, orders.shop, items.sku FROM db.raw.orders AS o ARRAY JOIN items",
       "id,shop,items.sku"},
      {"SELECT it.sku, d.x FROM (SELECT 1 AS x) AS d LEFT ARRAY JOIN items AS it", "it.sku,x"},
      {"SELECT ev.item.price, t.ev FROM t", "ev.item.price,ev"},
      {"SELECT items.sku AS s, (SELECT o.x FROM u) AS y FROM orders AS o", "s,y;x"},
  };
  for (const Row& r : rows) {
    Expression e = parse(r.sql, DialectType::ClickHouse);
    read_clickhouse_dotted_names(e);
    std::string got = join(get_output_column_names(e, DialectType::ClickHouse));
    const auto& items = e.as<qe::Select>().expressions;
    for (const Expression& i : items)
      if (i.is(Kind::Alias) && i.as<qe::Alias>().this_.is(Kind::Subquery))
        got += ";" + join(get_output_column_names(i.as<qe::Alias>().this_, DialectType::ClickHouse));
    EXPECT_EQ(got, r.names) << r.sql;
  }
  // The column `x.y.z` of x, as a FROM item naming it so would hold it.
  Expression longer = parse("SELECT ev.item.price * 2 FROM c", DialectType::ClickHouse);
  read_clickhouse_dotted_names(longer);
  const auto& mul = longer.as<qe::Select>().expressions.front().as<qe::BinaryOp>();
  ASSERT_TRUE(mul.left.is(Kind::Column));
  EXPECT_EQ(mul.left.as<qe::Column>().table->name, "ev");
  EXPECT_EQ(mul.left.as<qe::Column>().name.name, "item.price");
  // The FROM names of a query nested in a clause are its own: once it is read, a dotted name
  // beside it sees those of the queries around it alone, whichever of the two is read first.
  for (const char* sql :
       {"SELECT 1 FROM t WHERE ev.item.price > 1 AND (SELECT count() FROM ev) > 0",
        "SELECT 1 FROM t WHERE (SELECT count() FROM ev) > 0 AND ev.item.price > 1"}) {
    Expression beside = parse(sql, DialectType::ClickHouse);
    read_clickhouse_dotted_names(beside);
    const auto& both = beside.as<qe::Select>().where_clause->this_.as<qe::BinaryOp>();
    const Expression& compared = both.left.is(Kind::Gt) &&
                                         both.left.as<qe::BinaryOp>().left.is(Kind::Subquery)
                                     ? both.right
                                     : both.left;
    const Expression& dotted = compared.as<qe::BinaryOp>().left;
    ASSERT_TRUE(dotted.is(Kind::Column)) << sql;
    EXPECT_EQ(dotted.as<qe::Column>().name.name, "item.price") << sql;
  }
}

TEST(Naming, FromItemRulesSideBySide) {
  struct Row {
    const char* from;
    const char* want;
  };
  const Row rows[] = {
      {"t", "t | t | t"},
      {"s.t AS x", "x | x | x"},
      {"(SELECT 1)", " | - | _0"},
      {"(SELECT 1) AS d", "d | d | d"},
      {"UNNEST(arr) AS u", "u | - | _0"},
      {"UNNEST(arr)", "- | - | _0"},
      {"(t)", "t | - | t"},
  };
  for (const auto& row : rows) {
    Expression e = parse(std::string("SELECT 1 FROM ") + row.from, DialectType::BigQuery);
    const Expression& from = e.as<qe::Select>().from->expressions.front();
    std::string got = join({show(scope_source_key(from)), show(source_alias_or_name(from)),
                            pivot_source_name(nullptr, from)},
                           " | ");
    EXPECT_EQ(got, row.want) << row.from;
  }
  qe::Identifier alias;
  alias.name = "p";
  EXPECT_EQ(pivot_source_name(&alias, Expression::column("ignored")), "p");
}

}  // namespace

namespace {

// The first FROM item of a SELECT over a PIVOT.
const qe::Pivot& pivot_of(const Expression& select) {
  return select.as<qe::Select>().from->expressions.front().as<qe::Pivot>();
}

}  // namespace

// The columns a PIVOT makes, as each dialect names them, one row per dialect and pivot form.
TEST(Naming, PivotMadeColumnsByDialect) {
  struct Row {
    DialectType dialect;
    const char* pivot;  // what follows PIVOT
    const char* want;
  };
  const Row rows[] = {
      {DialectType::Snowflake, "(SUM(v) FOR k IN ('A', 'B'))", "'A' 'B'"},
      {DialectType::Snowflake, "(SUM(v) FOR k IN (1, 2))", "1 2"},
      {DialectType::DuckDB, "(SUM(v) FOR k IN ('A', 'B'))", "A B"},
      {DialectType::DuckDB, "(SUM(v) AS total FOR k IN ('A', 'B'))", "A_total B_total"},
      {DialectType::DuckDB, "(SUM(v), count(*) FOR k IN ('A'))", "A_sum(v) A_count_star()"},
      {DialectType::DuckDB, "(SUM(v) AS s, max(v) FOR k IN ('A'))", "A_s A_max(v)"},
      {DialectType::DuckDB, "(SUM(v) FOR k IN (NULL, true, 2, 'B' AS b))", "NULL true 2 b"},
      {DialectType::DuckDB, "(SUM(v) FOR k IN ('A', 'B') j IN ('x', 'y'))", "A_x A_y B_x B_y"},
      {DialectType::DuckDB, "(SUM(v) FOR k IN ('a', 'A', 'a_1'))", "a A_1 a_1_1"},
      {DialectType::BigQuery, "(SUM(v) FOR k IN ('A', 'B'))", "A B"},
      {DialectType::BigQuery, "(SUM(v) AS total FOR k IN ('A', 'B'))", "total_A total_B"},
      {DialectType::BigQuery, "(SUM(v) AS s, COUNT(v) AS n FOR k IN ('A'))", "s_A n_A"},
      {DialectType::Databricks, "(SUM(v) AS total FOR k IN ('A', 'B'))", "A B"},
      {DialectType::Databricks, "(SUM(v) AS s, COUNT(v) AS n FOR k IN ('A'))", "A_s A_n"},
      {DialectType::Spark, "(SUM(v) AS total FOR k IN ('A' AS a))", "a"},
  };
  for (const Row& r : rows) {
    Expression select = parse(std::string("SELECT * FROM t PIVOT ") + r.pivot, r.dialect);
    std::vector<std::string> names = pivot_made_columns(pivot_of(select), r.dialect);
    EXPECT_EQ(join(names, " "), r.want) << r.pivot;
  }
}

// DuckDB's names for a repeated output name. Most lists repeat none and are told so without a
// copy of any name, by lengths and by a case-blind comparison of the names of one length; a name
// with a byte past ASCII is compared in full wherever that byte lies, and a long list by hashes.
TEST(Naming, DuckDbRepeatedNames) {
  using Names = std::vector<std::optional<std::string>>;
  auto renamed = [](const Names& names) {
    std::vector<std::optional<std::string_view>> views;
    for (const auto& n : names) views.push_back(n ? std::optional<std::string_view>(*n) : std::nullopt);
    std::vector<std::string> shown;
    for (const auto& r : duckdb_repeated_names(views)) shown.push_back(r ? *r : "-");
    return join(shown, " ");
  };
  const std::string x64(64, 'x');
  const std::string upper64(64, 'X');
  struct Row {
    Names names;
    std::string want;
  };
  const Row rows[] = {
      {{"a", "b", "c"}, "- - -"},
      {{"id", "ID", "Id"}, "- ID_1 Id_2"},
      {{"ab", "cd", "ab"}, "- - ab_1"},
      {{"ab", "abc", "ABC"}, "- - ABC_1"},
      {{"a", std::nullopt, "A"}, "- - A_1"},
      {{"a", "A", "a_1"}, "- A_1 a_1_1"},
      // Past 63 bytes the lengths share one mark: the sizes still tell them apart.
      {{x64, upper64}, "- " + upper64 + "_1"},
      {{std::string(70, 'y'), std::string(71, 'y')}, "- -"},
  };
  for (const Row& r : rows) EXPECT_EQ(renamed(r.names), r.want) << r.want;
  // Equal but for the case of a letter past ASCII, at every place a short name's last bytes are
  // read from.
  for (std::size_t n = 0; n < 12; ++n) {
    const std::string prefix(n, 'q');
    EXPECT_EQ(renamed({prefix + "\xC3\x84", prefix + "\xC3\xA4"}), "- " + prefix + "\xC3\xA4_1")
        << n;
  }
  Names many;
  for (int i = 0; i < 30; ++i) many.push_back("c" + std::to_string(i));
  many.push_back("C7");
  EXPECT_EQ(renamed(many).substr(renamed(many).rfind(' ') + 1), "C7_1");
  many.back() = "c30";
  EXPECT_EQ(renamed(many).substr(renamed(many).rfind(' ') + 1), "-");
}
