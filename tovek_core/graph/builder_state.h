// What one graph build shares between its steps: the graph with its id index, the renderers of
// model SQL, the model-file maps and the schema files read. Internal to the builder.
#pragma once

#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tovek_core/error.h"
#include "tovek_core/extract/cache.h"
#include "tovek_core/extract/entry.h"
#include "tovek_core/extract/records.h"
#include "tovek_core/graph/types.h"
#include "tovek_core/project/discovery.h"
#include "tovek_core/project/schema.h"
#include "tovek_core/project/value.h"

namespace tovek_core::graph::builder {

// A node with the fields that every build step sets; the rest stay empty.
inline NodeData make_node(std::string unique_id, std::string label, NodeType type,
                          std::optional<std::filesystem::path> file_path = std::nullopt,
                          std::optional<std::string> description = std::nullopt) {
  NodeData n;
  n.unique_id = std::move(unique_id);
  n.label = std::move(label);
  n.node_type = type;
  n.file_path = std::move(file_path);
  n.description = std::move(description);
  return n;
}

// A model's data from the schema files.
struct YamlModelMeta {
  std::optional<std::string> description;
  std::vector<std::string> columns;
  std::vector<std::string> tags;  // sorted, without duplicates
  std::optional<std::string> materialization;
};

// What the extraction of one model file gave.
struct ModelFileExtraction {
  std::filesystem::path path;  // as discovered
  std::string model_name;      // the file stem
  std::vector<std::string> columns;
  std::optional<extract::JinjaExtraction> extraction;  // absent when the file could not be read
  bool from_cache = false;
};

struct VersionFile {
  std::string versioned_id;
  std::string model_name;
};

struct ReadSchemaFile {
  project::SchemaFile schema;
  std::string rel_path;  // relative to the project directory, as text
};

struct BuildState {
  BuildState(const std::filesystem::path& dir, const project::Value::Mapping& v)
      : project_dir(dir), vars(v) {}

  const std::filesystem::path& project_dir;
  const project::Value::Mapping& vars;

  LineageGraph graph;
  // Looked up by views of ids without a copy of each.
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  // Unique id to the node added last under it; earlier nodes of the same id stay in the graph.
  // The generic tests of the schema files are left out when none of their ids is taken.
  std::unordered_map<std::string, NodeIndex, IdHash, std::equal_to<>> ids;

  std::string macro_prefix;
  extract::JinjaRenderer model_renderer;  // with the macro prefix and the vars
  extract::JinjaRenderer bare_renderer;   // neither prefix nor vars: for texts of schema files

  // Ordered maps: walking them decides node order, and output must not depend on hashing.
  std::map<std::string, YamlModelMeta, std::less<>> yaml_models;
  std::map<std::string, VersionFile, std::less<>> version_files;     // by file stem
  std::map<std::string, std::string, std::less<>> latest_versions;   // unversioned id -> latest id
  // The ref() and source() calls of each discovered model file, by its place in the list of
  // model files; none for a file that could not be read.
  std::vector<std::optional<extract::RefsAndSources>> model_file_refs;

  std::vector<ReadSchemaFile> schema_files;  // in schema file order
  std::set<std::string, std::less<>> yaml_snapshot_ids;

  NodeIndex add_node(NodeData node);
  std::optional<NodeIndex> lookup(std::string_view id) const;
  std::string rel_path_text(const std::filesystem::path& p) const;
};

// The path with the project directory taken off its front (compared component by component),
// else the path as it is.
std::filesystem::path relative_path(const std::filesystem::path& path,
                                    const std::filesystem::path& project_dir);
// The file name without its last extension; "unknown" without a file name or for invalid UTF-8.
std::string file_stem(const std::filesystem::path& path);
// Component-wise, each component byte-wise: "a/b.yml" before "a.yml".
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// Sorted (stable, byte-wise), equal neighbours removed.
void sort_dedup(std::vector<std::string>& v);

// Models: registering schema models, the per-file extraction, model nodes, latest-version aliases.
// A schema model's data as its model node takes it. Reads only the model's record.
YamlModelMeta schema_model_meta(const project::ModelDefinition& model);
// `meta` is schema_model_meta(model).
void register_schema_model(BuildState& st, const project::ModelDefinition& model,
                           YamlModelMeta meta);
// Whether the node of this model file takes its columns from the file's select list: when no
// schema model with columns stands for it.
bool uses_select_columns(const BuildState& st, const std::filesystem::path& path);
// `hit` is the file's valid cache entry, if any. `need_columns` false: a cache hit does not read
// the file, since nothing would use its columns.
ModelFileExtraction extract_model_file(const std::filesystem::path& path,
                                       const extract::JinjaExtraction* hit,
                                       const extract::JinjaRenderer& renderer, bool need_columns);
// The valid cache entry of each file, if any (a file status each), looked up in parallel.
std::vector<const extract::JinjaExtraction*> cache_hits(
    const std::vector<std::filesystem::path>& files, const std::filesystem::path& project_dir,
    const extract::ExtractionCache& cache);
// `hits` as cache_hits gives them.
std::vector<ModelFileExtraction> extract_model_files(
    const BuildState& st, const std::vector<std::filesystem::path>& files,
    const std::vector<const extract::JinjaExtraction*>& hits);
void add_model_nodes(BuildState& st, std::vector<ModelFileExtraction>& extractions,
                     extract::ExtractionCache& cache);
void add_latest_version_aliases(BuildState& st);

// References.
std::string ref_target_id(const BuildState& st, std::string_view name);
NodeIndex resolve_ref(BuildState& st, std::string_view name,
                      const std::optional<std::string>& version, std::string_view referring_path);
NodeIndex resolve_source(BuildState& st, std::string_view source_name,
                         std::string_view table_name, std::string_view referring_path);
struct RefText {
  std::string name;
  std::optional<std::string> version;
};
std::optional<RefText> parse_ref_text(const BuildState& st, std::string_view text);
struct SourceText {
  std::string source_name;
  std::string table_name;
};
// A relation a schema file names in a text: a source('a', 'b') call anywhere in it, else a
// ref(...) as parse_ref_text reads it. Reads only the renderer, so any thread may call it.
using RelationText = std::variant<SourceText, RefText>;
std::optional<RelationText> parse_relation_text(const BuildState& st, std::string_view text);
NodeIndex resolve_relation(BuildState& st, const RelationText& relation,
                           std::string_view referring_path);

void add_yaml_snapshot_edges(BuildState& st);
Result<void> add_sql_file_edges(BuildState& st, const project::DiscoveredFiles& files);

// Resources declared in schema files.
// Nodes the schema files' tests and resources may add, counted before adding them so that the
// graph's slots are sized once: node slots are large, and each growth moves every node.
std::size_t schema_node_estimate(const BuildState& st);
void add_exposures(BuildState& st);
void add_schema_tests(BuildState& st);
void add_semantic_models(BuildState& st,
                         std::map<std::string, std::string, std::less<>>& measure_owners);
void add_metrics(BuildState& st,
                 const std::map<std::string, std::string, std::less<>>& measure_owners);
void add_saved_queries(BuildState& st);

}  // namespace tovek_core::graph::builder
