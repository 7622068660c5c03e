// Small operations on names that the lineage tracer, the resolver and the schemas share: sets
// of folded column names, lists of source names, and (column name, type) lists turned into
// column maps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quilm_sql/analysis/ordered_map.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/scope.h"
#include "quilm_sql/walk/function_ref.h"

namespace quilm_sql::analysis {

// A column reference the lineage tracer collects from an expression.
struct SimpleColumnRef {
  std::optional<expressions::Identifier> table;
  std::string name;
};

using NameSet = std::unordered_set<std::string>;
using SourceColumnPairs = std::vector<std::pair<std::string, std::string>>;

// Adds the lower-cased column name (for every dialect, Snowflake included); the qualifier plays
// no part.
void insert_lowercase_column_name(NameSet& set, SimpleColumnRef reference);
// Adds the column name folded by the dialect rule (upper case for Snowflake, else lower).
void insert_normalized_column_name(NameSet& set, std::optional<DialectType> dialect,
                                   SimpleColumnRef reference);
// The names, in order, that are not virtual sources (UNNEST, LATERAL, LATERAL VIEW) of the
// scope; lookups are exact. Names that are no source at all stay.
std::vector<std::string> retain_non_virtual_sources(std::vector<std::string> source_names,
                                                    const Scope& scope);
// Appends (source, column) for each column name, in order.
void append_source_column_pairs(SourceColumnPairs& pairs, std::string_view source_name,
                                std::vector<std::string> column_names);

// The column references of one expression, as the lineage tracer collects them (without
// entering nested queries), with the dialect to fold qualifiers by.
using CollectColumnRefs =
    walk::FunctionRef<std::vector<SimpleColumnRef>(const Expression&, std::optional<DialectType>)>;

// For each element that is an IN predicate, the references of its left operand, lower-cased.
void collect_in_operand_column_names(const std::vector<Expression>& expressions, NameSet& set,
                                     CollectColumnRefs collect);
// The references of each expression, lower-cased.
void collect_list_column_names(const std::vector<Expression>& expressions, NameSet& set,
                               CollectColumnRefs collect);
// The references of each expression of the lists, folded by the dialect rule.
void collect_lists_column_names(std::initializer_list<const std::vector<Expression>*> lists,
                                std::optional<DialectType> dialect, NameSet& set,
                                CollectColumnRefs collect);
// Every Column node below each expression of the lists, nested queries included, folded by the
// dialect rule.
void collect_traversed_column_names(std::initializer_list<const std::vector<Expression>*> lists,
                                    std::optional<DialectType> dialect, NameSet& set);

// (the i-th name, the i-th type) while both lists have an element.
void zip_names_with_types(const std::vector<expressions::Identifier>& names,
                          const std::vector<DataType>& types, std::vector<OutputColumn>& out);
// The columns found in exactly one table, with that table.
void unique_tables_by_column(OrderedMap<std::vector<std::string>> tables_by_column,
                             OrderedMap<std::string>& out);
// Column maps keyed by the dialect-cased name when `normalize` is set, else by the name as is.
void insert_column_types(const std::vector<OutputColumn>& pairs, bool normalize,
                         std::optional<DialectType> dialect, OrderedMap<ColumnInfo>& columns);
void column_names_of_pairs(const std::vector<OutputColumn>& pairs, bool normalize,
                           std::optional<DialectType> dialect, std::vector<std::string>& out);
void insert_dialect_cased_column_types(const std::vector<OutputColumn>& pairs,
                                       std::optional<DialectType> dialect,
                                       OrderedMap<DataType>& columns);

}  // namespace quilm_sql::analysis
