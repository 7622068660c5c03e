/*
 * Folds column names into sets, filters and pairs source names, and turns lists of names and types
 * into column maps. The collectors get column references either from a callback the caller
 * supplies or from a depth-first walk, and add the folded names to the caller's set. No state is
 * kept between calls, and what the output containers already hold stays unless a keyed insert
 * replaces it. Two foldings are in use, so a set must be searched with names folded the same way
 * as those put in.
 */
#include "quilm_sql/analysis/name_sets.h"

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/walk/dfs_iter.h"

namespace quilm_sql::analysis {

namespace qe = expressions;

void insert_lowercase_column_name(NameSet& set, SimpleColumnRef reference) {
  set.insert(lowercase(reference.name));
}

void insert_normalized_column_name(NameSet& set, std::optional<DialectType> dialect,
                                   SimpleColumnRef reference) {
  set.insert(dialect_case(reference.name, dialect));
}

std::vector<std::string> retain_non_virtual_sources(std::vector<std::string> source_names,
                                                    const Scope& scope) {
  if (scope.sources.empty()) return source_names;
  // Compacts in place: with `v` virtual, [a, v, b] keeps `a` in slot 0, moves `b` to slot 1 and is
  // cut to two names.
  std::size_t kept = 0;
  for (auto& name : source_names) {
    const SourceInfo* info = scope.sources.find(name);
    if (info != nullptr && info->kind == SourceKind::Virtual) continue;
    // Until a name is dropped, each one is already in its slot, and moving a string onto itself
    // could lose its text.
    if (&source_names[kept] != &name) source_names[kept] = std::move(name);
    ++kept;
  }
  source_names.resize(kept);
  return source_names;
}

void append_source_column_pairs(SourceColumnPairs& pairs, std::string_view source_name,
                                std::vector<std::string> column_names) {
  pairs.reserve(pairs.size() + column_names.size());
  for (auto& column : column_names) pairs.emplace_back(std::string(source_name), std::move(column));
}

void collect_in_operand_column_names(const std::vector<Expression>& expressions, NameSet& set,
                                     CollectColumnRefs collect) {
  for (const auto& e : expressions) {
    if (!e.is(qe::Kind::In)) continue;
    // Only the left operand is read, so columns among the listed values add nothing to the set.
    for (auto& ref : collect(e.as<qe::In>().this_, std::nullopt))
      insert_lowercase_column_name(set, std::move(ref));
  }
}

void collect_list_column_names(const std::vector<Expression>& expressions, NameSet& set,
                               CollectColumnRefs collect) {
  for (const auto& e : expressions)
    for (auto& ref : collect(e, std::nullopt)) insert_lowercase_column_name(set, std::move(ref));
}

void collect_lists_column_names(std::initializer_list<const std::vector<Expression>*> lists,
                                std::optional<DialectType> dialect, NameSet& set,
                                CollectColumnRefs collect) {
  // The list pointers are dereferenced without a check, so none may be null.
  for (const auto* list : lists)
    for (const auto& e : *list)
      for (auto& ref : collect(e, dialect))
        insert_normalized_column_name(set, dialect, std::move(ref));
}

void collect_traversed_column_names(std::initializer_list<const std::vector<Expression>*> lists,
                                    std::optional<DialectType> dialect, NameSet& set) {
  for (const auto* list : lists) {
    for (const auto& e : *list) {
      walk::DfsIter it(e);
      while (const Expression* node = it.next())
        if (node->is(qe::Kind::Column))
          set.insert(dialect_case(node->as<qe::Column>().name.name, dialect));
    }
  }
}

void zip_names_with_types(const std::vector<qe::Identifier>& names,
                          const std::vector<DataType>& types, std::vector<OutputColumn>& out) {
  // Three names and two types append two columns; the third name is dropped.
  for (std::size_t i = 0; i < names.size() && i < types.size(); ++i)
    out.push_back({names[i].name, types[i]});
}

void unique_tables_by_column(OrderedMap<std::vector<std::string>> tables_by_column,
                             OrderedMap<std::string>& out) {
  // With id in [a, b] and x in [a], only x -> a is written, replacing an entry `out` already has
  // for x.
  for (auto& [column, tables] : tables_by_column)
    if (tables.size() == 1) out.insert_or_assign(column, std::move(tables.front()));
}

void insert_column_types(const std::vector<OutputColumn>& pairs, bool normalize,
                         std::optional<DialectType> dialect, OrderedMap<ColumnInfo>& columns) {
  // A later pair wins: where folding makes `A` and `a` the same key, one entry is left, with the
  // second type.
  for (const auto& pair : pairs)
    columns.insert_or_assign(normalize ? dialect_case(pair.name, dialect) : pair.name,
                             ColumnInfo{pair.type});
}

void column_names_of_pairs(const std::vector<OutputColumn>& pairs, bool normalize,
                           std::optional<DialectType> dialect, std::vector<std::string>& out) {
  // Unlike the maps, the list keeps duplicates and stays parallel to `pairs`.
  for (const auto& pair : pairs)
    out.push_back(normalize ? dialect_case(pair.name, dialect) : pair.name);
}

void insert_dialect_cased_column_types(const std::vector<OutputColumn>& pairs,
                                       std::optional<DialectType> dialect,
                                       OrderedMap<DataType>& columns) {
  for (const auto& pair : pairs) columns.insert_or_assign(dialect_case(pair.name, dialect), pair.type);
}

}  // namespace quilm_sql::analysis
