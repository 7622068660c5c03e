// Tracing every output column of every model of a manifest: the compiled SQL of each model, with
// a schema of the columns its manifest lists for the nodes it depends on. Shared by the corpus
// test and bench_lineage.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quilm_sql/analysis/lineage.h"
#include "quilm_sql/analysis/schema.h"
#include "quilm_sql/analysis/walk_in_scope.h"
#include "quilm_sql/dialects/dialect.h"
#include "quilm_sql/walk/dfs_iter.h"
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
                                               const qa::Schema* schema, DialectType dialect) {
  quilm_sql::expressions::Expression copy = tree;
  quilm_sql::lineage::expand_cte_stars(copy, schema, dialect);
  std::vector<std::string> out;
  for (std::string& n : qa::get_output_column_names(copy, dialect))
    if (n != "*") out.push_back(std::move(n));
  return out;
}

// Leaves of traced columns: all of them, and those that name a CTE, a derived table or an alias
// of the statement instead of a relation (a table-kind leaf whose name is no real table read in
// the statement's FROM clauses, or a CTE or derived-table leaf that names its CTE or table).
struct LeafTally {
  std::size_t leaves = 0;
  std::size_t inner_names = 0;
  std::vector<std::string> samples;  // a few of them, for the test's output
};

inline std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The names of the relations a statement reads: every table reference that is no CTE of it.
inline std::set<std::string> real_table_names(const quilm_sql::expressions::Expression& tree) {
  namespace qe = quilm_sql::expressions;
  std::set<std::string> ctes;
  std::vector<const qe::TableRef*> tables;
  quilm_sql::walk::DfsIter it(tree);
  while (const qe::Expression* e = it.next()) {
    const qe::Opt<qe::With>* with = nullptr;
    if (e->is(qe::Kind::Select)) with = &e->as<qe::Select>().with;
    else if (e->is(qe::Kind::Union)) with = &e->as<qe::Union>().with;
    else if (e->is(qe::Kind::Intersect)) with = &e->as<qe::Intersect>().with;
    else if (e->is(qe::Kind::Except)) with = &e->as<qe::Except>().with;
    if (with && *with)
      for (const qe::Cte& c : (*with)->ctes) ctes.insert(lower_ascii(c.alias.name));
    if (e->is(qe::Kind::Table)) tables.push_back(&e->as<qe::TableRef>());
  }
  std::set<std::string> out;
  for (const qe::TableRef* t : tables) {
    if (!t->schema && !t->catalog && ctes.count(lower_ascii(t->name.name))) continue;
    std::string name;
    if (t->catalog) name = t->catalog->name + ".";
    if (t->schema) name += t->schema->name + ".";
    out.insert(lower_ascii(name + t->name.name));
  }
  return out;
}

inline void count_leaves(const quilm_sql::lineage::LineageNode& root,
                         const std::set<std::string>& real_tables, const std::string& where,
                         LeafTally& tally) {
  using quilm_sql::lineage::SourceKind;
  std::vector<const quilm_sql::lineage::LineageNode*> stack{&root};
  while (!stack.empty()) {
    const auto* n = stack.back();
    stack.pop_back();
    if (!n->downstream.empty()) {
      for (const auto& c : n->downstream) stack.push_back(&c);
      continue;
    }
    ++tally.leaves;
    bool inner = false;
    // A call that reads stored data (read_parquet('f.parquet')) is a relation named by its text.
    if (n->source_kind == SourceKind::Table)
      inner = !real_tables.count(lower_ascii(n->source_name)) &&
              n->source_name.find('(') == std::string::npos;
    else if (n->source_kind == SourceKind::Cte || n->source_kind == SourceKind::DerivedTable)
      inner = !n->source_name.empty();
    if (!inner) continue;
    ++tally.inner_names;
    if (tally.samples.size() < 8)
      tally.samples.push_back(where + " -> " + n->name + " <" +
                              std::string(quilm_sql::lineage::source_kind_name(n->source_kind)) +
                              ":" + n->source_name + ">");
  }
}

// Traces every output column of one model: with its schema first when it has one, falling back
// to the schema-less trace as the commands do. With `leaves`, the traced trees' leaves are
// counted too. With `prepared`, the model is made ready (qualified, typed, given its scopes) once
// for all of its columns, with the schema and without it, as column lineage of a model traces
// them; otherwise each column is traced by the entry points that do it all for that column.
inline void trace_model(const ModelSql& m, DialectType dialect, Tally& tally,
                        LeafTally* leaves = nullptr, bool prepared = false) {
  using Traced = base::Result<quilm_sql::lineage::LineageNode, quilm_sql::Error>;
  using Prepared = base::Result<quilm_sql::lineage::PreparedLineage, quilm_sql::Error>;
  ++tally.models;
  auto tree = quilm_sql::parse_one(m.sql, dialect);
  if (!tree) {
    ++tally.unparsed_models;
    return;
  }
  const qa::Schema* schema = m.schema.is_empty() ? nullptr : &m.schema;
  std::optional<Prepared> ready[2];  // without, with the schema
  auto trace = [&](const std::string& column, const qa::Schema* with) -> Traced {
    if (!prepared)
      return with ? quilm_sql::lineage::lineage_with_schema(column, *tree, *with, dialect)
                  : quilm_sql::lineage::lineage(column, *tree, dialect);
    std::optional<Prepared>& p = ready[with != nullptr];
    if (!p) p.emplace(quilm_sql::lineage::prepare_lineage(*tree, with, dialect));
    if (!p->ok()) return base::err(p->error());
    return (*p)->trace(column);
  };
  for (const std::string& column : output_columns(*tree, schema, dialect)) {
    ++tally.columns;
    std::optional<Traced> r;
    if (schema) r.emplace(trace(column, schema));
    if (!r || (!r->ok() && r->error().kind() != quilm_sql::Error::Kind::ColumnResolution))
      r.emplace(trace(column, nullptr));
    Outcome o = r->ok() ? Outcome::Traced : classify(r->error());
    ++tally.outcomes[o];
    if (leaves && r->ok()) count_leaves(**r, real_table_names(*tree), m.unique_id + "." + column, *leaves);
    if (o == Outcome::OtherError)
      tally.unexpected.push_back(m.unique_id + "." + column + ": " + r->error().to_string());
  }
}

inline std::vector<std::filesystem::path> manifest_paths(const std::filesystem::path& corpus) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const char* folder : {"manifests", "catalog-manifests"})
    for (const auto& d : std::filesystem::directory_iterator(corpus / folder, ec))
      if (std::filesystem::exists(d.path() / "manifest.json")) out.push_back(d.path() / "manifest.json");
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace lineage_corpus
