// Runs column qualification on SQL text against a small schema and prints the result as SQL.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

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

}  // namespace analysis_harness
