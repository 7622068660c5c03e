/*
 * Answers table and column lookups from a local map of tables, and turns to a parent schema, when
 * there is one, for what the map lacks. Names are normalized on the way in and again at lookup, so
 * both sides must use the same dialect and flags to meet. A table held locally hides the parent's
 * table of that name in lookups that name it, columns included. Adding a table changes the local
 * map alone.
 */
#include "quilm_sql/analysis/scoped_schema.h"

#include <unordered_set>

namespace quilm_sql::analysis {

// The third argument is true for table names and false for column names; the normalized_view calls
// below pass the same flags, or their keys would miss what add_table stored.
std::string ScopedSchema::normalize_table(std::string_view table) const {
  return normalize_name(table, dialect_, true, true);
}
std::string ScopedSchema::normalize_column(std::string_view column) const {
  return normalize_name(column, dialect_, false, true);
}

std::optional<DialectType> ScopedSchema::dialect() const {
  if (dialect_) return dialect_;
  if (parent_ != nullptr) return parent_->dialect();
  return std::nullopt;
}

SchemaResult<void> ScopedSchema::add_table(std::string_view table,
                                           const std::vector<OutputColumn>& columns,
                                           std::optional<DialectType> /*dialect*/) {
  OrderedMap<ColumnInfo> map;
  map.reserve(columns.size());
  // Two columns whose names normalize alike share one entry, and the later type wins.
  for (const auto& column : columns)
    map.insert_or_assign(normalize_column(column.name), ColumnInfo{column.type});
  // Adding a table again replaces its whole column map; the old columns are not merged in.
  tables_.insert_or_assign(normalize_table(table), std::move(map));
  return {};
}

SchemaResult<std::vector<std::string>> ScopedSchema::column_names(std::string_view table) const {
  std::string key = normalize_table(table);
  if (const auto* own = tables_.find(key)) {
    std::vector<std::string> names;
    names.reserve(own->size());
    // These are the normalized keys, not the spellings given to add_table.
    for (const auto& entry : *own) names.push_back(entry.first);
    return names;
  }
  if (parent_ != nullptr) return parent_->column_names(key);
  return base::err(SchemaError::table_not_found(std::move(key)));
}

std::vector<std::string> ScopedSchema::local_tables_with_column(std::string_view column) const {
  // Declared outside the loop because the key may view into it.
  std::string buffer;
  std::string_view key = normalized_view(column, dialect_, false, true, buffer);
  std::vector<std::string> names;
  for (const auto& [name, columns] : tables_)
    if (columns.contains(key)) names.push_back(name);
  return names;
}

SchemaResult<DataType> ScopedSchema::get_column_type(std::string_view table,
                                                     std::string_view column) const {
  // Without a table name, the column itself must pick one. With local orders(id, total) and
  // users(id), "total" resolves through orders, while "id" fails as ambiguous with "orders,
  // users". The parent is asked only when no local table has the column.
  if (table.empty()) {
    std::vector<std::string> holders = local_tables_with_column(column);
    if (holders.empty()) {
      if (parent_ != nullptr) return parent_->get_column_type(table, column);
      return base::err(SchemaError::column_not_found(std::string(), std::string(column)));
    }
    if (holders.size() == 1) return get_column_type(holders.front(), column);
    std::string matches;
    for (std::size_t i = 0; i < holders.size(); ++i) {
      if (i > 0) matches += ", ";
      matches += holders[i];
    }
    return base::err(SchemaError::ambiguous_table(std::string(), std::move(matches)));
  }
  std::string table_buffer;
  std::string column_buffer;
  if (const auto* own = tables_.find(normalized_view(table, dialect_, true, true, table_buffer))) {
    if (const ColumnInfo* info = own->find(normalized_view(column, dialect_, false, true, column_buffer)))
      return info->data_type;
    // The search ends here even if the parent has a table of this name with the column.
    return base::err(SchemaError::column_not_found(std::string(table), std::string(column)));
  }
  if (parent_ != nullptr) return parent_->get_column_type(table, column);
  return base::err(SchemaError::column_not_found(std::string(table), std::string(column)));
}

std::vector<std::optional<DataType>> ScopedSchema::column_types(
    std::string_view table, const std::vector<std::string>& names) const {
  // As get_column_type of each name: an empty table name looks among the tables by column.
  if (table.empty()) return Schema::column_types(table, names);
  std::string buffer;
  if (const auto* own = tables_.find(normalized_view(table, dialect_, true, true, buffer))) {
    // Slot i answers names[i], and a column not found stays nullopt. The buffer can be reused for
    // column names since the table lookup is done.
    std::vector<std::optional<DataType>> types(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      if (const ColumnInfo* info = own->find(normalized_view(names[i], dialect_, false, true, buffer)))
        types[i] = info->data_type;
    return types;
  }
  if (parent_ != nullptr) return parent_->column_types(table, names);
  return std::vector<std::optional<DataType>>(names.size());
}

bool ScopedSchema::has_column(std::string_view table, std::string_view column) const {
  // Any error counts as false, so an unqualified column that two local tables hold gives false
  // too.
  return get_column_type(table, column).ok();
}

std::vector<std::string_view> ScopedSchema::supported_table_args() const {
  return {"this", "db", "catalog"};
}

bool ScopedSchema::is_empty() const {
  if (!tables_.empty()) return false;
  if (parent_ != nullptr) return parent_->is_empty();
  return true;
}

std::size_t ScopedSchema::depth() const {
  if (parent_ == nullptr) return 1;
  // A layer adds no level of its own: a parent of depth 3 gives 3, not 4.
  return std::max<std::size_t>(1, parent_->depth());
}

std::vector<std::string> ScopedSchema::find_tables_for_column(std::string_view column) const {
  std::vector<std::string> names = local_tables_with_column(column);
  if (parent_ != nullptr)
    for (auto& name : parent_->find_tables_for_column(column)) names.push_back(std::move(name));
  // Keeps the first of equal names, local ones leading: local a, b and parent b, c give a, b, c.
  std::unordered_set<std::string> seen;
  std::vector<std::string> unique;
  for (auto& name : names)
    if (seen.insert(name).second) unique.push_back(std::move(name));
  return unique;
}

}  // namespace quilm_sql::analysis
