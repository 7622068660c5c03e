// The FROM side of one SELECT as the lineage module sees it: one record per FROM item that can
// be named (distinct from the scope's own source records), the names of single FROM items, and
// the synthetic column reference built over them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/analysis/expression_forms.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/dialects/dialect_type.h"

namespace quilm_sql::lineage {

struct SourceInfo {
  std::string name;             // the alias, else the table's own name, as written
  std::string normalized_name;  // the lookup key (a table's own name, lower-cased unless quoted)
  std::string qualified_name;   // catalog.schema.name for a table, else `name`
  bool quoted = false;
  // A PIVOT or UNPIVOT: named after its input, with columns of its own making.
  bool pivoted = false;
  // The PIVOT or UNPIVOT itself, borrowed from the SELECT the record was collected from.
  const expressions::Expression* pivot = nullptr;
  // The columns an UNNEST, an OPENJSON list or a table function makes, when its shape tells
  // them: no schema lists them.
  std::optional<std::vector<std::string>> made_columns;
  bool unnest = false;
  // A table of the FROM clause by its name: only such an item reads a CTE or a relation of the
  // schema. Any other item is known by its alias alone, whatever relation bears that name.
  bool table = false;
  bool schema_qualified = false;  // a table named with its schema or catalog: never a CTE
  // The column list written after a table's alias (`FROM t AS u(a, b)`): it renames the
  // relation's first columns.
  std::vector<std::string> column_list;
};

// The columns of a relation under a column list written after its name or alias: the list names
// the first, the relation's own names the rest. Only the list when the relation's columns are
// unknown or known in part (a "*" among them).
std::vector<std::string> renamed_by_column_list(const std::optional<std::vector<std::string>>& own,
                                                std::vector<std::string> list);

// The named sources of a SELECT: its FROM items, the items of its joins (semi and anti joins
// excepted) and its lateral views, in that order.
// `dialect` picks the record of a table function several dialects name alike.
std::vector<SourceInfo> collect_select_sources(
    const expressions::Select& select, std::optional<dialects::DialectType> dialect = std::nullopt);
// The same with a record for each derived table without an alias too, in its place, made by
// `unaliased` (called once per such table, in order).
std::vector<SourceInfo> collect_select_sources(const expressions::Select& select,
                                               std::optional<dialects::DialectType> dialect,
                                               const std::function<SourceInfo()>& unaliased);
std::optional<SourceInfo> source_info_of(
    const expressions::Expression& item,
    std::optional<dialects::DialectType> dialect = std::nullopt);
SourceInfo source_info_from_identifier(const expressions::Identifier& id);
std::string pivot_source_name(const expressions::Expression& pivoted,
                              const std::optional<std::string>& alias);
// The name a FROM item is known by, as written.
std::optional<std::string> from_item_name(const expressions::Expression& item);
std::optional<std::string> from_item_name(const expressions::LateralView& view);

// A FROM item's call of a function that reads stored data (read_parquet('f.parquet'),
// parquet_scan(...)): the relation its columns come from, named by the call's text. None for
// other calls (generate_series(1, 9) makes its values) and for arguments of other shapes.
std::optional<std::string> stored_data_relation(const expressions::Expression& call);
// The text of a call whose arguments are literals, names, lists and named options, which names
// the relation of data it reads (`db.fn.heights(123)`); none for arguments of other shapes.
std::optional<std::string> call_relation_text(const expressions::Expression& call);

// A Column named `name` (an unquoted identifier) with a copy of `qualifier` as its table.
expressions::Expression column_expression(std::string_view name,
                                          const std::optional<expressions::Identifier>& qualifier);

// A FROM item that is a query without an alias: `(SELECT ...)`, or a parenthesised set
// operation that some dialects read as a bare parenthesis around it.
bool is_unaliased_derived_table(const expressions::Expression& item);

// Joins that make no columns of their right side visible.
bool is_filtering_join(expressions::JoinKind kind);

// Joins that add no relation to the FROM items a star reads: the filtering ones, and ClickHouse's
// ARRAY JOIN, which unnests the row's own arrays in place under names a star never spells out.
bool joins_no_relation(expressions::JoinKind kind);

template <class T>
std::optional<T> std_opt(const expressions::Opt<T>& o) {
  if (o) return *o;
  return std::nullopt;
}

using analysis::skip_parens;

// A literal's text, without quotes.
std::string literal_value_text(const expressions::Literal& literal);

// "cat.sch.name" of the parts present.
std::string table_dotted_name(const expressions::TableRef& table);

}  // namespace quilm_sql::lineage
