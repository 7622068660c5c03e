/*
 * Turns a dbt project's discovered files into one lineage graph, through a BuildState that holds
 * the graph, the id-to-node map and the schema records. Schema files, macros and cached
 * extractions are read in parallel, but their records enter the state in file order on one thread,
 * which keeps node order and warnings repeatable. Nodes come before edges: sources, models,
 * version aliases, seeds and snapshots are added first, so that a reference becomes a phantom only
 * when its target really has no node. The cache is saved and the graph moved out at the end.
 */
#include "tovek_core/graph/builder.h"

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "tovek_core/diagnostics.h"
#include "tovek_core/graph/builder_render.h"
#include "tovek_core/graph/builder_state.h"
#include "tovek_core/heap.h"
#include "tovek_core/project/path_components.h"
#include "tovek_core/project/text_file.h"

namespace tovek_core::graph::builder {

namespace fs = std::filesystem;

namespace {

// Gives a view into the caller's text, so that text must outlive it: "model.orders.v2" yields
// "orders.v2", and an id without the prefix comes back whole.
std::string_view strip_model_prefix(std::string_view id) {
  constexpr std::string_view kPrefix = "model.";
  if (id.substr(0, kPrefix.size()) == kPrefix) id.remove_prefix(kPrefix.size());
  return id;
}

void add_source_nodes(BuildState& st, const ReadSchemaFile& f) {
  for (const project::SourceDefinition& src : f.schema.sources) {
    for (const project::SourceTable& table : src.tables) {
      st.add_node(make_node(fmt::format("source.{}.{}", src.name, table.name),
                            fmt::format("{}.{}", src.name, table.name), NodeType::Source,
                            fs::path(f.rel_path),
                            table.description ? table.description : src.description));
    }
  }
}

// The schema files, read and turned into records in parallel, in component order.
struct SchemaReads {
  // The three lists are parallel: index i means the same file in each, which register_schema_pass
  // relies on.
  std::vector<fs::path> paths;
  std::vector<project::SchemaFileRead> reads;
  std::vector<std::vector<YamlModelMeta>> metas;  // of each file's models
};

SchemaReads read_schema_pass(const std::vector<fs::path>& yaml_files) {
  SchemaReads r;
  r.paths = yaml_files;
  std::stable_sort(r.paths.begin(), r.paths.end(), path_less);
  r.reads = project::read_schema_files(r.paths);
  r.metas.resize(r.reads.size());
  tbb::parallel_for(std::size_t{0}, r.reads.size(), [&](std::size_t i) {
    prefer_huge_pages_for_thread_heap();
    // A file that failed to read keeps an empty slot, so the later indices still match.
    if (!r.reads[i].result) return;
    for (const project::ModelDefinition& m : r.reads[i].result.value().models)
      r.metas[i].push_back(schema_model_meta(m));
  });
  return r;
}

// The records of the schema files enter the build in file order, with their warnings.
void register_schema_pass(BuildState& st, SchemaReads& r) {
  for (std::size_t i = 0; i < r.paths.size(); ++i) {
    const fs::path& path = r.paths[i];
    // Printed even when the file failed, ahead of its own failure warning.
    for (const std::string& w : r.reads[i].warnings) warn(w);
    auto& read = r.reads[i].result;
    if (!read) {
      warn(fmt::format(project::kCouldNotParseWarning, display_path(path), read.error().message));
      continue;
    }
    ReadSchemaFile f{std::move(read).value(), st.rel_path_text(path)};
    add_source_nodes(st, f);
    // The metas were built by walking the same models in the same order, so m picks the matching
    // one; each is moved out and can be used only once.
    for (std::size_t m = 0; m < f.schema.models.size(); ++m)
      register_schema_model(st, f.schema.models[m], std::move(r.metas[i][m]));
    // Comes last because it moves f away, and the two steps above still read it.
    st.schema_files.push_back(std::move(f));
  }
}

void add_seed_and_snapshot_file_nodes(BuildState& st, const project::DiscoveredFiles& files) {
  auto add = [&st](const fs::path& p, NodeType type, std::string_view kind) {
    std::string stem = file_stem(p);
    st.add_node(make_node(fmt::format("{}.{}", kind, stem), stem, type,
                          relative_path(p, st.project_dir)));
  };
  for (const fs::path& p : files.seed_files) add(p, NodeType::Seed, "seed");
  for (const fs::path& p : files.snapshot_files) add(p, NodeType::Snapshot, "snapshot");
}

void add_yaml_snapshot_nodes(BuildState& st) {
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::SnapshotDefinition& s : f.schema.snapshots) {
      std::string id = fmt::format("snapshot.{}", s.name);
      // A snapshot file of the same name, or an earlier YAML definition, keeps the id. This works
      // only because the file nodes are added before this runs.
      if (st.lookup(id)) continue;
      st.add_node(make_node(id, s.name, NodeType::Snapshot, fs::path(f.rel_path), s.description));
      // Remembers which nodes came from YAML; add_yaml_snapshot_edges links only these and erases
      // each id once used.
      st.yaml_snapshot_ids.insert(std::move(id));
    }
  }
}

}  // namespace

NodeIndex BuildState::add_node(NodeData node) {
  // Copied before the node is moved into the graph on the next line.
  std::string id = node.unique_id;
  NodeIndex i = graph.add_node(std::move(node));
  // An id added twice ends up pointing at the newer node, so callers that want the first to win
  // must look it up beforehand.
  ids.insert_or_assign(std::move(id), i);
  return i;
}

std::optional<NodeIndex> BuildState::lookup(std::string_view id) const {
  auto it = ids.find(id);
  if (it == ids.end()) return std::nullopt;
  return it->second;
}

std::string BuildState::rel_path_text(const fs::path& p) const {
  return display_path(relative_path(p, project_dir));
}

fs::path relative_path(const fs::path& path, const fs::path& project_dir) {
  std::optional<fs::path> rest = project::strip_path_prefix(path, project_dir);
  // A path outside the project directory is returned unchanged.
  return rest ? std::move(*rest) : path;
}

std::string file_stem(const fs::path& path) {
  // Read off the text as fs::path's filename() and stem() read it, without building the paths
  // they build: this runs for every model file, several times.
  const std::string& text = path.native();
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole text is the name.
  const std::string_view name = std::string_view(text).substr(text.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") return "unknown";
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "stg.orders.sql" gives "stg.orders". A leading dot starts no
  // extension, so ".sql" stays ".sql".
  const std::string_view stem =
      dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  if (!is_valid_utf8(stem)) return "unknown";
  return std::string(stem);
}

bool path_less(const fs::path& a, const fs::path& b) { return project::path_components_less(a, b); }

void sort_dedup(std::vector<std::string>& v) {
  // unique drops only neighbouring duplicates, hence the sort first.
  std::stable_sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Lets an unversioned ref reach the latest version: with latest "model.orders.v2", the id
// "model.orders" is entered for that same node, without a second one. Must run after the model
// nodes exist, or every latest version would become a phantom, and before edges are resolved.
void add_latest_version_aliases(BuildState& st) {
  for (const auto& [unversioned, latest] : st.latest_versions) {
    NodeIndex target;
    if (auto found = st.lookup(latest)) {
      target = *found;
    } else {
      target = st.add_node(
          make_node(latest, std::string(strip_model_prefix(latest)), NodeType::Phantom));
    }
    // A model that already owns the unversioned id keeps it.
    if (st.lookup(unversioned)) continue;
    st.ids.insert_or_assign(unversioned, target);
    st.graph[target].aliases.push_back(unversioned);
  }
}

Result<LineageGraph> build_graph(const fs::path& project_dir, const project::DiscoveredFiles& files,
                                 const std::optional<fs::path>& cache_dir, CacheUse cache_use,
                                 const project::Value::Mapping& vars) {
  // On the heap, so that a one-shot process can leave it to the exit instead of freeing it.
  auto state = std::make_unique<BuildState>(project_dir, vars);
  BuildState& st = *state;

  // The macros, the renderers and the cache file (which needs the macro prefix and the vars)
  // are read while the schema files are, which need none of them. The macro files' warnings
  // are held until then and come first, as the macros are read first.
  std::vector<std::string> macro_warnings;
  auto read_macros = [&] {
    std::vector<std::string> macro_texts;
    for (const fs::path& p : files.macro_files) {
      auto text = project::read_text_file(p);
      if (!text) {
        macro_warnings.push_back(
            fmt::format(kMacroReadWarning, display_path(p), text.error().message));
        // An unreadable macro file is left out of the prefix and the build goes on.
        continue;
      }
      macro_texts.push_back(std::move(text).value());
    }
    st.macro_prefix = make_macro_prefix(macro_texts);
    st.model_renderer = make_model_renderer(st.macro_prefix, vars);
    // Has neither macros nor vars; the ref and source texts taken from YAML are rendered with it.
    st.bare_renderer = make_model_renderer(std::string(), project::Value::Mapping{});
  };
  auto open_cache = [&] {
    switch (cache_use) {
      case CacheUse::Off: return extract::ExtractionCache::disabled();
      case CacheUse::Refresh:
        return extract::ExtractionCache::fresh(project_dir, st.macro_prefix, vars, cache_dir);
      case CacheUse::Use: break;
    }
    return extract::ExtractionCache::load(project_dir, st.macro_prefix, vars, cache_dir);
  };
  std::optional<extract::ExtractionCache> opened;
  tbb::task_group opening;
  opening.run([&] {
    prefer_huge_pages_for_thread_heap();
    read_macros();
    opened.emplace(open_cache());
  });
  // Runs beside the task that fills st, so it is given only the file list and never touches st.
  SchemaReads schema_reads = read_schema_pass(files.yaml_files);
  // Until this returns, the macro warnings, the renderers and `opened` may still be being written.
  opening.wait();
  for (const std::string& w : macro_warnings) warn(w);
  extract::ExtractionCache& cache = *opened;
  // The model files' cache entries are checked (a file status each) while the schema records
  // enter the build, which only the main thread does.
  std::vector<const extract::JinjaExtraction*> hits;
  tbb::task_group looking;
  // Reads only the file list and the cache, so st can be changed meanwhile.
  looking.run([&] { hits = cache_hits(files.model_files, project_dir, cache); });
  register_schema_pass(st, schema_reads);
  looking.wait();
  release_at_exit(std::move(schema_reads));
  st.graph.reserve(st.graph.node_count() + files.model_files.size() + files.seed_files.size() +
                       files.snapshot_files.size() + files.test_files.size() +
                       schema_node_estimate(st),
                   0);
  st.ids.reserve(st.graph.node_count() + files.model_files.size() + files.seed_files.size() +
                 files.snapshot_files.size() + files.test_files.size() +
                 schema_node_estimate(st));

  std::vector<ModelFileExtraction> extractions =
      extract_model_files(st, files.model_files, hits);
  // Takes the extractions apart: columns, refs and sources are moved out, and newly extracted
  // files are entered in the cache.
  add_model_nodes(st, extractions, cache);
  // Freed string by string otherwise: a one-shot process leaves them to its exit.
  release_at_exit(std::move(extractions));
  add_latest_version_aliases(st);

  add_seed_and_snapshot_file_nodes(st, files);
  add_yaml_snapshot_nodes(st);

  add_yaml_snapshot_edges(st);
  if (auto r = add_sql_file_edges(st, files); !r) return base::propagate(std::move(r));

  add_exposures(st);
  add_schema_tests(st);
  std::map<std::string, std::string, std::less<>> measure_owners;
  add_semantic_models(st, measure_owners);
  add_metrics(st, measure_owners);
  add_saved_queries(st);

  cache.save();
  // Moved out before the state is handed over below, since the graph is a member of it.
  LineageGraph graph = std::move(st.graph);
  release_at_exit(std::move(opened));
  release_at_exit(std::move(state));
  return graph;
}

}  // namespace tovek_core::graph::builder
