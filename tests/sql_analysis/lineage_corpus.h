// Tracing every output column of every model of a manifest: the compiled SQL of each model, with
// a schema of the columns its manifest lists for the nodes it depends on. Shared by the corpus
// test and bench_lineage.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/walk_in_scope.h"
#include "quilm_sql/dialects/dialect.h"
#include "tovek_core/manifest/manifest.h"

namespace lineage_corpus {

namespace qa = quilm_sql::analysis;
using quilm_sql::dialects::DialectType;

struct ModelSql {
  std::string unique_id;
  std::string sql;
  qa::MappingSchema schema;
};

struct ManifestModels {
  DialectType dialect = DialectType::Generic;
  std::vector<ModelSql> models;
};

inline std::string relation_name(const std::optional<std::string>& database,
                                 const std::optional<std::string>& schema,
                                 const std::string& name) {
  std::string out;
  if (database && !database->empty()) out += *database + ".";
  if (schema && !schema->empty()) out += *schema + ".";
  return out + name;
}

inline void add_columns(qa::MappingSchema& schema, const std::string& table,
                        const tovek_core::manifest::ColumnMap& columns) {
  if (columns.empty()) return;
  std::vector<qa::OutputColumn> cols;
  for (const auto& [name, column] : columns)
    cols.push_back({name, quilm_sql::expressions::DataType{
                              quilm_sql::expressions::DataType::Unknown{}}});
  (void)schema.add_table(table, cols, std::nullopt);
}

inline std::optional<ManifestModels> load_models(const std::filesystem::path& manifest_path) {
  auto manifest = tovek_core::manifest::load_manifest(manifest_path);
  if (!manifest) return std::nullopt;
  ManifestModels out;
  if (manifest->metadata.adapter_type)
    out.dialect = quilm_sql::dialects::dialect_from_name(*manifest->metadata.adapter_type)
                      .value_or(DialectType::Generic);
  for (const auto& [id, node] : manifest->nodes) {
    if (node.resource_type != "model" || !node.compiled_code) continue;
    ModelSql m;
    m.unique_id = id;
    m.sql = *node.compiled_code;
    for (const std::string& dep : node.depends_on.nodes) {
      if (const auto* up = manifest->nodes.find(dep))
        add_columns(m.schema, relation_name(up->database, up->schema, up->name), up->columns);
      else if (const auto* src = manifest->sources.find(dep))
        add_columns(m.schema,
                    relation_name(src->database, src->schema, src->identifier.value_or(src->name)),
                    src->columns);
    }
    out.models.push_back(std::move(m));
  }
  return out;
}

enum class Outcome { Traced, ResolutionError, InvalidInput, Internal, OtherError };

struct Tally {
  std::size_t models = 0;
  std::size_t unparsed_models = 0;
  std::size_t columns = 0;
  std::map<Outcome, std::size_t> outcomes;
  std::vector<std::string> unexpected;  // errors of no specified kind
};

inline Outcome classify(const quilm_sql::Error& e) {
  switch (e.kind()) {
    case quilm_sql::Error::Kind::ColumnResolution:
      return Outcome::ResolutionError;
    case quilm_sql::Error::Kind::InvalidInput:
      return Outcome::InvalidInput;
    case quilm_sql::Error::Kind::Internal:
      return Outcome::Internal;
    default:
      return Outcome::OtherError;
  }
}

// The output column names of a parsed model, as a caller learns them before tracing.
inline std::vector<std::string> output_columns(const quilm_sql::expressions::Expression& tree,
                                               const qa::Schema* schema) {
  quilm_sql::expressions::Expression copy = tree;
  quilm_sql::lineage::expand_cte_stars(copy, schema);
  std::vector<std::string> out;
  for (std::string& n : qa::get_output_column_names(copy))
    if (n != "*") out.push_back(std::move(n));
  return out;
}

// Traces every output column of one model: with its schema first when it has one, falling back
// to the schema-less trace as the commands do.
inline void trace_model(const ModelSql& m, DialectType dialect, Tally& tally) {
  ++tally.models;
  auto tree = quilm_sql::parse_one(m.sql, dialect);
  if (!tree) {
    ++tally.unparsed_models;
    return;
  }
  const qa::Schema* schema = m.schema.is_empty() ? nullptr : &m.schema;
  for (const std::string& column : output_columns(*tree, schema)) {
    ++tally.columns;
    std::optional<base::Result<quilm_sql::lineage::LineageNode, quilm_sql::Error>> r;
    if (schema) r.emplace(quilm_sql::lineage::lineage_with_schema(column, *tree, *schema, dialect));
    if (!r || (!r->ok() && r->error().kind() != quilm_sql::Error::Kind::ColumnResolution))
      r.emplace(quilm_sql::lineage::lineage(column, *tree, dialect));
    Outcome o = r->ok() ? Outcome::Traced : classify(r->error());
    ++tally.outcomes[o];
    if (o == Outcome::OtherError)
      tally.unexpected.push_back(m.unique_id + "." + column + ": " + r->error().to_string());
  }
}

inline std::vector<std::filesystem::path> manifest_paths(const std::filesystem::path& corpus) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& d : std::filesystem::directory_iterator(corpus / "manifests", ec))
    if (std::filesystem::exists(d.path() / "manifest.json")) out.push_back(d.path() / "manifest.json");
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace lineage_corpus
