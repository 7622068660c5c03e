// References to nodes: resolution of ref() and source() calls, the phantom nodes that stand in
// for targets that do not exist, and the edges of SQL files and YAML snapshot relations.
#include <tbb/parallel_for.h>

#include <optional>

#include <fmt/format.h>

#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/text_util.h"
#include "tovek_core/graph/builder.h"
#include "tovek_core/graph/builder_state.h"
#include "tovek_core/heap.h"
#include "tovek_core/project/text_file.h"

namespace tovek_core::graph::builder {

namespace fs = std::filesystem;

namespace {

std::string wrap_as_expression(std::string_view text) { return fmt::format("{{{{ {} }}}}", text); }

void add_edge(BuildState& st, NodeIndex from, NodeIndex to, EdgeType type) {
  st.graph.add_edge(from, to, EdgeData{type, std::nullopt});
}

std::string ref_id(const BuildState& st, std::string_view name,
                   const std::optional<std::string>& version) {
  return version ? fmt::format("model.{}.v{}", name, *version) : ref_target_id(st, name);
}

// The node a ref() call names when it exists: the id ref_id gives, looked up with one reused
// text instead of a new one for each kind tried.
std::optional<NodeIndex> lookup_ref(const BuildState& st, std::string_view name,
                                    const std::optional<std::string>& version,
                                    std::string& id) {
  if (version) {
    id.assign("model.").append(name).append(".v").append(*version);
    return st.lookup(id);
  }
  for (std::string_view kind : {"model", "seed", "snapshot"}) {
    id.assign(kind).append(".").append(name);
    if (auto found = st.lookup(id)) return found;
  }
  return std::nullopt;
}

// The nodes a file's calls name where they exist, looked up ahead: one per ref() call, then one
// per source() call.
using FoundCalls = std::vector<std::optional<NodeIndex>>;

FoundCalls find_calls(const BuildState& st, const extract::RefsAndSources& calls) {
  FoundCalls found;
  found.reserve(calls.refs.size() + calls.sources.size());
  std::string id;
  for (const extract::RefCall& r : calls.refs)
    found.push_back(lookup_ref(st, r.name, r.version, id));
  for (const extract::SourceCall& s : calls.sources) {
    id.assign("source.").append(s.source_name).append(".").append(s.table_name);
    found.push_back(st.lookup(id));
  }
  return found;
}

// The file's path is shown only in the warning of a call that finds nothing, so it is made
// only then. A call found ahead stays found (nodes are only added); one that was not is
// resolved here, in file order, so that its phantom and warning come where they always did.
void add_file_edges(BuildState& st, NodeIndex target, const extract::RefsAndSources& calls,
                    const FoundCalls& found, const fs::path& path, bool is_test) {
  std::optional<std::string> shown;
  auto where = [&]() -> std::string_view {
    if (!shown) shown = display_path(path);
    return *shown;
  };
  std::size_t k = 0;
  for (const extract::RefCall& r : calls.refs) {
    std::optional<NodeIndex> from = found[k++];
    if (!from) from = resolve_ref(st, r.name, r.version, where());
    add_edge(st, *from, target, is_test ? EdgeType::Test : EdgeType::Ref);
  }
  for (const extract::SourceCall& s : calls.sources) {
    std::optional<NodeIndex> from = found[k++];
    if (!from) from = resolve_source(st, s.source_name, s.table_name, where());
    add_edge(st, *from, target, is_test ? EdgeType::Test : EdgeType::Source);
  }
}

// The id of the node of a SQL file of `kind` ("model", "snapshot", "test").
std::string sql_file_id(const BuildState& st, std::string_view kind, const std::string& stem) {
  if (kind == "model") {
    if (auto v = st.version_files.find(stem); v != st.version_files.end())
      return v->second.versioned_id;
  }
  std::string id;
  id.reserve(kind.size() + 1 + stem.size());
  id.append(kind).append(".").append(stem);
  return id;
}

// The model files' nodes and what their calls find, looked up in parallel: nothing is added
// to the graph while they are, and a model file's node always exists by now.
struct ModelFileCalls {
  std::optional<NodeIndex> target;
  const extract::RefsAndSources* calls = nullptr;  // none when the file could not be read
  FoundCalls found;
};

std::vector<ModelFileCalls> find_model_file_calls(const BuildState& st,
                                                  const std::vector<fs::path>& paths) {
  std::vector<ModelFileCalls> out(paths.size());
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t i) {
    prefer_huge_pages_for_thread_heap();
    out[i].target = st.lookup(sql_file_id(st, "model", file_stem(paths[i])));
    if (out[i].target && i < st.model_file_refs.size() && st.model_file_refs[i]) {
      out[i].calls = &*st.model_file_refs[i];
      out[i].found = find_calls(st, *out[i].calls);
    }
  });
  return out;
}

}  // namespace

std::string ref_target_id(const BuildState& st, std::string_view name) {
  std::string id;
  if (lookup_ref(st, name, std::nullopt, id)) return id;
  return fmt::format("model.{}", name);
}

NodeIndex resolve_ref(BuildState& st, std::string_view name,
                      const std::optional<std::string>& version, std::string_view referring_path) {
  std::string id = ref_id(st, name, version);
  if (auto found = st.lookup(id)) return *found;
  std::string display = version ? fmt::format("{}.v{}", name, *version) : std::string(name);
  warn(fmt::format(kUnresolvedRefWarning, display, referring_path));
  return st.add_node(make_node(std::move(id), std::move(display), NodeType::Phantom));
}

NodeIndex resolve_source(BuildState& st, std::string_view source_name,
                         std::string_view table_name, std::string_view referring_path) {
  std::string id = fmt::format("source.{}.{}", source_name, table_name);
  if (auto found = st.lookup(id)) return *found;
  warn(fmt::format(kUnresolvedSourceWarning, source_name, table_name, referring_path));
  return st.add_node(make_node(std::move(id), fmt::format("{}.{}", source_name, table_name),
                               NodeType::Phantom));
}

std::optional<RefText> parse_ref_text(const BuildState& st, std::string_view text) {
  std::string_view t = extract::trim_unicode(text);
  if (t.size() < 4 || t.substr(0, 4) != "ref(") return std::nullopt;
  std::vector<extract::RefCall> refs =
      extract::extract_refs(wrap_as_expression(t), st.bare_renderer);
  if (refs.empty() || refs.front().package) return std::nullopt;
  return RefText{std::move(refs.front().name), std::move(refs.front().version)};
}

std::optional<RelationText> parse_relation_text(const BuildState& st, std::string_view text) {
  // Only a text that spells the name can call source(): the others are not rendered for it.
  if (text.find("source") != std::string_view::npos) {
    std::string wrapped = wrap_as_expression(extract::trim_unicode(text));
    std::vector<extract::SourceCall> sources =
        extract::extract_sources(wrapped, st.bare_renderer);
    if (!sources.empty()) {
      return SourceText{std::move(sources.front().source_name),
                        std::move(sources.front().table_name)};
    }
  }
  if (auto ref = parse_ref_text(st, text)) return std::move(*ref);
  return std::nullopt;
}

NodeIndex resolve_relation(BuildState& st, const RelationText& relation,
                           std::string_view referring_path) {
  if (const auto* s = std::get_if<SourceText>(&relation))
    return resolve_source(st, s->source_name, s->table_name, referring_path);
  const RefText& r = std::get<RefText>(relation);
  return resolve_ref(st, r.name, r.version, referring_path);
}

void add_yaml_snapshot_edges(BuildState& st) {
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::SnapshotDefinition& s : f.schema.snapshots) {
      std::string id = fmt::format("snapshot.{}", s.name);
      // Only the definition that made the node links it, once.
      if (st.yaml_snapshot_ids.erase(id) == 0) continue;
      NodeIndex target = *st.lookup(id);
      if (!s.relation) continue;
      auto relation = parse_relation_text(st, *s.relation);
      if (!relation) continue;
      NodeIndex from = resolve_relation(st, *relation, f.rel_path);
      add_edge(st, from, target,
               std::holds_alternative<SourceText>(*relation) ? EdgeType::Source : EdgeType::Ref);
    }
  }
}

Result<void> add_sql_file_edges(BuildState& st, const project::DiscoveredFiles& files) {
  struct Group {
    const std::vector<fs::path>* paths;
    std::string_view kind;
  };
  const Group groups[] = {{&files.model_files, "model"},
                          {&files.snapshot_files, "snapshot"},
                          {&files.test_files, "test"}};
  std::vector<ModelFileCalls> model_calls = find_model_file_calls(st, files.model_files);
  for (const Group& g : groups) {
    const bool is_test = g.kind == "test";
    const bool is_model = g.kind == "model";
    for (std::size_t i = 0; i < g.paths->size(); ++i) {
      const fs::path& path = (*g.paths)[i];
      if (is_model) {
        const ModelFileCalls& m = model_calls[i];
        if (!m.target) continue;
        if (m.calls != nullptr) {
          add_file_edges(st, *m.target, *m.calls, m.found, path, false);
          continue;
        }
      }
      std::string stem = file_stem(path);
      std::string id = sql_file_id(st, g.kind, stem);
      if (is_test)
        st.add_node(make_node(id, stem, NodeType::Test, relative_path(path, st.project_dir)));
      auto target = st.lookup(id);
      if (!target) continue;
      auto text = project::read_text_file(path);
      if (!text)
        return base::err(Failure(OrvaneError::file_read_error(path, text.error().message)));
      extract::RefsAndSources calls = extract::extract_refs_and_sources(*text, st.model_renderer);
      add_file_edges(st, *target, calls, find_calls(st, calls), path, is_test);
    }
  }
  release_at_exit(std::move(model_calls));
  return {};
}

}  // namespace tovek_core::graph::builder
