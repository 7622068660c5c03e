// Runs column qualification on SQL text against a small schema and prints the result as SQL.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "quilm_sql/analysis/qualify_columns.h"
#include "quilm_sql/analysis/scope_tree.h"
#include "quilm_sql/parser/data_types.h"
#include "sql_text.h"

namespace analysis_harness {

using quilm_sql::analysis::MappingSchema;
using quilm_sql::analysis::OutputColumn;
using quilm_sql::analysis::QualifyColumnsOptions;

// A statement and the text qualified() gives for it.
struct QualifyCase {
  const char* sql;
  const char* want;
};

// Tables given as {name, {columns...}}, every column INT.
inline MappingSchema schema_of(
    std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> tables) {
  MappingSchema schema;
  for (const auto& [name, columns] : tables) {
    std::vector<OutputColumn> list;
    for (const char* c : columns) list.push_back({c, quilm_sql::parser::data_type_from_name("INT")});
    EXPECT_TRUE(schema.add_table(name, list, std::nullopt).ok());
  }
  return schema;
}

inline QualifyColumnsOptions all_on() {
  QualifyColumnsOptions o;
  o.resolve_alias_references = true;
  o.expand_star_projections = true;
  o.allow_unresolved_columns = true;
  return o;
}

inline QualifyColumnsOptions strict() {
  QualifyColumnsOptions o = all_on();
  o.allow_unresolved_columns = false;
  return o;
}

// The qualified statement as SQL text, or "error: " and the error's message.
inline std::string qualified(std::string_view text, const MappingSchema& schema,
                             const QualifyColumnsOptions& options = all_on(),
                             DialectType dialect = DialectType::Generic) {
  auto result = quilm_sql::analysis::qualify_columns(parse(text, dialect), schema, options);
  if (!result) return "error: " + result.error().message();
  return sql(*result);
}

// The source names of every scope of `root`'s built tree, and the names each correlated scope
// reads from the scopes around it: what statement_source_names and enclosing_source_names
// answer, read off the tree itself.
inline std::pair<quilm_sql::analysis::SourceNames, quilm_sql::analysis::SourceNames>
tree_source_names(const quilm_sql::analysis::Scope& root) {
  using quilm_sql::analysis::Scope;
  std::pair<quilm_sql::analysis::SourceNames, quilm_sql::analysis::SourceNames> out;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::pair<const Scope*, std::size_t>> met{{&root, kNone}};
  for (std::size_t i = 0; i < met.size(); ++i) {
    const Scope* scope = met[i].first;
    for (const auto& entry : scope->sources) out.first.insert(entry.first);
    if (scope->can_be_correlated)
      for (std::size_t k = met[i].second; k != kNone; k = met[k].second) {
        for (const auto& entry : met[k].first->sources) out.second.insert(entry.first);
        if (!met[k].first->can_be_correlated) break;
      }
    for (const auto* list : {&scope->subquery_scopes, &scope->derived_table_scopes,
                             &scope->cte_scopes, &scope->set_operation_scopes})
      for (const auto& child : *list) met.emplace_back(&child, i);
  }
  return out;
}

inline std::string sorted_names(const quilm_sql::analysis::SourceNames& names) {
  std::vector<std::string> list(names.begin(), names.end());
  std::sort(list.begin(), list.end());
  std::string out;
  for (const auto& n : list) out += (out.empty() ? "" : ",") + n;
  return out;
}

}  // namespace analysis_harness
