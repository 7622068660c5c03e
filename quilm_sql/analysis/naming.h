// The names the engine gives projections and FROM items. Several passes name the same thing by
// slightly different rules (a star, an Aliases node, an item of no name are treated differently
// by each); the rules stay separate on purpose and live side by side here so that their
// differences are visible in one place and pinned by one test. An item without an alias is named
// by the one table of item_names.h in all of them. Every projection rule looks through the
// Annotated wrappers a comment around an item leaves: a comment never renames a column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::analysis {

using expressions::Expression;

// ---- Output name of a projection ----------------------------------------------------------

// The node inside any number of Annotated wrappers. In line: it is asked of nearly every item
// every pass reads, and most have none.
inline const Expression& skip_annotated(const Expression& e) {
  const Expression* at = &e;
  while (at->is(expressions::Kind::Annotated)) at = &at->as<expressions::Annotated>().this_;
  return *at;
}
inline Expression& skip_annotated(Expression& e) {
  return const_cast<Expression&>(skip_annotated(static_cast<const Expression&>(e)));
}

// DuckDB's and ClickHouse's COLUMNS(<lambda or pattern>) in a select list: the columns of the
// FROM items whose names pass the chooser, which only the running query tells. It is named "*"
// like a star that is never spelled out: a name the query does not show may come through it.
bool is_columns_selector(const Expression& item);

// The resolver's select-list names: a star (bare or qualified) or COLUMNS(...) "*", an Alias its alias, an
// Identifier its name, a Column its column name; anything else the name its dialect gives it
// (unaliased_item_name, item_names.h).
std::optional<std::string> resolver_projection_name(const Expression& item,
                                                    std::optional<dialects::DialectType> dialect);
// get_output_column_names, per item: as the resolver, plus an Aliases node's first Identifier.
std::optional<std::string> output_column_name(const Expression& item,
                                              std::optional<dialects::DialectType> dialect);
// Type annotation's output columns: an Identifier, a Column, an Alias, another item as no
// dialect in particular names it; a star gives none. It reads qualified queries, whose other
// items qualification has named already.
std::optional<std::string> typed_output_name(const Expression& item);
// Output naming of column qualification for the projection at 0-based `index`: a Column or an
// Identifier its name, any other expression the name its dialect gives it, else
// "_col_{index}"; a star or an Alias is kept as it is (none).
std::optional<std::string> alias_output_name(const Expression& item, std::size_t index,
                                             std::optional<dialects::DialectType> dialect);
// The lineage star expansion's recorded column names: as the resolver.
std::optional<std::string> projection_output_name(const Expression& item,
                                                  std::optional<dialects::DialectType> dialect);
// The lineage tracer's name of the item producing a column: as the resolver.
std::optional<std::string> output_name(const Expression& item,
                                       std::optional<dialects::DialectType> dialect);
// The value-naming rule of PIVOT IN-list values and UNPIVOT INTO names: a Tuple by its first
// element, an Alias by its alias, a Var by its text, a literal by its text, an Identifier by
// its name, a Column by its column name, a PivotAlias by its alias expression.
std::optional<std::string> pivot_value_name(const Expression& item);
// The columns a PIVOT makes, in order: for each IN-list value, one per aggregation, named as
// the dialect names them. Snowflake names a string value by its literal, quotes included
// ('A'); BigQuery puts an aggregation's alias before the value (total_A), Spark and Databricks
// leave the alias of a lone aggregation out (A), the others put it after the value (A_total);
// several aggregations without aliases add each one's name after the value.
std::vector<std::string> pivot_made_columns(const expressions::Pivot& pivot,
                                            std::optional<dialects::DialectType> dialect);

// DuckDB's statements `PIVOT t ON c IN (...) [USING aggregates] [GROUP BY g]` and `UNPIVOT t
// ON columns [INTO NAME n VALUE v]` read as the queries they stand for, `SELECT * FROM t PIVOT
// (aggregates FOR c IN (...) GROUP BY g)` (count(*) without USING) and `SELECT * FROM t UNPIVOT
// (v FOR n IN (columns))` (n "name" and v "value" unless given), so that they are named and traced
// as the clauses are. False, and nothing changed, for any other node and for a PIVOT whose columns
// come from the data (an ON column without its IN list, no ON at all).
bool is_pivot_statement(const Expression& e);
bool read_pivot_statement(Expression& e);

// ClickHouse names a select item written as a dotted name whose first part names none of the
// FROM items of its query, nor of a query around it (`items.sku`: field sku of a tuple or
// Nested column items, an ARRAY JOIN's element among them), by the whole name, "items.sku", and
// a query over it reads the column by that name. `from_names` are the names the FROM items of
// the query and those around it are known by (from_item_names). None for any other item.
std::optional<std::string> clickhouse_dotted_name(const Expression& item,
                                                  const std::vector<std::string>& from_names);
// The names a SELECT's FROM items and joined relations are known by, an ARRAY JOIN's aside (it
// joins a column's elements, no relation): a table's alias and its name, another item's alias.
void append_from_item_names(const expressions::Select& select, std::vector<std::string>& out);
// Reads a ClickHouse statement's dotted names as ClickHouse does, for every pass after: in each
// query, a select item without an alias that clickhouse_dotted_name names takes that name as its
// alias, and a longer name `x.y.z` whose x names no FROM item becomes the column "y.z" of x (a
// field's field of the column x, or the column "x.y.z" of a FROM item that names it so).
void read_clickhouse_dotted_names(Expression& statement);

// ---- Columns of a VALUES list -------------------------------------------------------------

// The name the dialect gives the column at 0-based `index` of a VALUES list that no column list
// names: DuckDB col0, col1, ...; PostgreSQL and SQLite column1, ...; Snowflake COLUMN1, ...;
// Spark and Databricks col1, ...; MySQL column_0, .... None in the other dialects, whose rule is
// not known here.
std::optional<std::string> values_column_name(std::size_t index,
                                              std::optional<dialects::DialectType> dialect);
// The columns of a VALUES list in order: `listed` names the first (a column list written after
// the alias of the derived table or FROM item it is), the list's own column list when there is
// none, then values_column_name names the rest of its first row's. None when a column is left
// without a name.
std::optional<std::vector<std::string>> values_output_names(
    const expressions::Values& values, const std::vector<expressions::Identifier>& listed,
    std::optional<dialects::DialectType> dialect);

// ---- A bare name beside an alias of the select list ----------------------------------------

// How a dialect reads a bare name of a select item that an alias of the same list bears.
enum class LateralAliases : std::uint8_t {
  // An alias of an earlier item is read only where no FROM item has a column of the name:
  // DuckDB, Snowflake, Spark and Databricks bind the FROM column first.
  AfterFromColumns,
  // An alias of an earlier item is read, a FROM column of its name or not: the reading kept for
  // the dialects whose binding is not known here.
  BeforeFromColumns,
  // No alias of the list is read in the list: the name is a FROM column, an alias beside it or
  // not (PostgreSQL, BigQuery, Trino, SQL Server, Oracle, MySQL and the like, which have no
  // lateral aliases).
  Never,
  // An alias of any item, before it or after, is read and shadows a FROM column (ClickHouse).
  Anywhere,
};
LateralAliases lateral_aliases(std::optional<dialects::DialectType> dialect);

// ---- Name of a FROM item ------------------------------------------------------------------

// The key under which the scope tree registers a FROM item: a Table its alias or name, a
// Subquery its alias or the empty text, an Alias its alias, a PIVOT/UNPIVOT its
// pivot_source_name, an UNNEST or LATERAL its alias, a LATERAL VIEW its table alias or first
// column alias; none for items that register nothing.
std::optional<std::string> scope_source_key(const Expression& item);
// The name of a PIVOT or UNPIVOT source: the pivot's own alias; else, through Parens, the
// source Table's alias or name or the source Subquery's alias; else "_0".
std::string pivot_source_name(const expressions::Identifier* pivot_alias, const Expression& source);
// The name under which column qualification knows a FROM item or joined table: a Table its
// alias or last name part, a Subquery its alias, a PIVOT/UNPIVOT as pivot_source_name; none
// for anything else.
std::optional<std::string> source_alias_or_name(const Expression& item);
// The name a LATERAL item is known by: its alias; without one, a FLATTEN is known by the
// function's name (Snowflake reads `VALUE` of `, LATERAL FLATTEN(input => x)` unqualified), and
// any other lateral by none.
std::optional<std::string> lateral_source_name(const expressions::Lateral& lateral);
// Snowflake's FLATTEN as a FROM item: `FLATTEN(...)` or `TABLE(FLATTEN(...))`. Its columns are
// the six it always has (SEQ, KEY, PATH, INDEX, VALUE, THIS).
bool is_flatten_call(const Expression& e);

}  // namespace quilm_sql::analysis
