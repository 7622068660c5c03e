// The schema of one query during type annotation: the typed output columns of its CTEs, FROM
// tables, derived tables and table functions, layered over the schema of the enclosing query
// (or the caller's schema for the outermost one).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quilm_sql/analysis/ordered_map.h"
#include "quilm_sql/analysis/schema.h"

namespace quilm_sql::analysis {

class ScopedSchema final : public Schema {
 public:
  // `parent` (may be null) is borrowed for the whole life of this schema.
  ScopedSchema(const Schema* parent, std::optional<DialectType> dialect)
      : parent_(parent), dialect_(dialect) {}

  std::optional<DialectType> dialect() const override;
  // Always succeeds; the dialect argument is ignored (this schema's own dialect folds).
  SchemaResult<void> add_table(std::string_view table, const std::vector<OutputColumn>& columns,
                               std::optional<DialectType> dialect) override;
  // Own tables list their columns in the order they were added.
  SchemaResult<std::vector<std::string>> column_names(std::string_view table) const override;
  // An empty table name looks for the column among the own tables first.
  SchemaResult<DataType> get_column_type(std::string_view table,
                                         std::string_view column) const override;
  bool has_column(std::string_view table, std::string_view column) const override;
  std::vector<std::optional<DataType>> column_types(
      std::string_view table, const std::vector<std::string>& names) const override;
  std::vector<std::string_view> supported_table_args() const override;
  bool is_empty() const override;
  std::size_t depth() const override;
  std::vector<std::string> find_tables_for_column(std::string_view column) const override;

  // The own tables (not the parent's) holding the column, in the order they were added.
  std::vector<std::string> local_tables_with_column(std::string_view column) const;

 private:
  std::string normalize_table(std::string_view table) const;
  std::string normalize_column(std::string_view column) const;

  OrderedMap<OrderedMap<ColumnInfo>> tables_;
  const Schema* parent_;
  std::optional<DialectType> dialect_;
};

}  // namespace quilm_sql::analysis
