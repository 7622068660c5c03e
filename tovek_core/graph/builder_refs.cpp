// References to nodes: resolution of ref() and source() calls, the phantom nodes that stand in
// for targets that do not exist, and the edges of SQL files and YAML snapshot relations.
#include <optional>

#include <fmt/format.h>

#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/text_util.h"
#include "tovek_core/graph/builder.h"
#include "tovek_core/graph/builder_state.h"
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

// The file's path is shown only in the warning of a call that finds nothing, so it is made
// only then.
void add_file_edges(BuildState& st, NodeIndex target, const extract::RefsAndSources& calls,
                    const fs::path& path, bool is_test) {
  std::optional<std::string> shown;
  auto where = [&]() -> std::string_view {
    if (!shown) shown = display_path(path);
    return *shown;
  };
  std::string id;
  for (const extract::RefCall& r : calls.refs) {
    std::optional<NodeIndex> from = lookup_ref(st, r.name, r.version, id);
    if (!from) from = resolve_ref(st, r.name, r.version, where());
    add_edge(st, *from, target, is_test ? EdgeType::Test : EdgeType::Ref);
  }
  for (const extract::SourceCall& s : calls.sources) {
    id.assign("source.").append(s.source_name).append(".").append(s.table_name);
    std::optional<NodeIndex> from = st.lookup(id);
    if (!from) from = resolve_source(st, s.source_name, s.table_name, where());
    add_edge(st, *from, target, is_test ? EdgeType::Test : EdgeType::Source);
  }
}

}  // namespace

std::string ref_target_id(const BuildState& st, std::string_view name) {
  for (std::string_view kind : {"model", "seed", "snapshot"}) {
    std::string id = fmt::format("{}.{}", kind, name);
    if (st.lookup(id)) return id;
  }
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

void add_yaml_snapshot_edges(BuildState& st) {
  for (const ReadSchemaFile& f : st.schema_files) {
    for (const project::SnapshotDefinition& s : f.schema.snapshots) {
      std::string id = fmt::format("snapshot.{}", s.name);
      // Only the definition that made the node links it, once.
      if (st.yaml_snapshot_ids.erase(id) == 0) continue;
      NodeIndex target = *st.lookup(id);
      if (!s.relation) continue;
      std::string wrapped = wrap_as_expression(extract::trim_unicode(*s.relation));
      std::vector<extract::SourceCall> sources =
          extract::extract_sources(wrapped, st.bare_renderer);
      if (!sources.empty()) {
        NodeIndex from =
            resolve_source(st, sources.front().source_name, sources.front().table_name, f.rel_path);
        add_edge(st, from, target, EdgeType::Source);
        continue;
      }
      if (auto ref = parse_ref_text(st, *s.relation)) {
        NodeIndex from = resolve_ref(st, ref->name, ref->version, f.rel_path);
        add_edge(st, from, target, EdgeType::Ref);
      }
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
  for (const Group& g : groups) {
    const bool is_test = g.kind == "test";
    for (const fs::path& path : *g.paths) {
      std::string stem = file_stem(path);
      std::string id;
      id.reserve(g.kind.size() + 1 + stem.size());
      id.append(g.kind).append(".").append(stem);
      if (is_test) {
        st.add_node(make_node(id, stem, NodeType::Test, relative_path(path, st.project_dir)));
      } else if (g.kind == "model") {
        if (auto v = st.version_files.find(stem); v != st.version_files.end())
          id = v->second.versioned_id;
      }
      auto target = st.lookup(id);
      if (!target) continue;

      if (auto known = st.file_refs.find(path.native()); known != st.file_refs.end()) {
        add_file_edges(st, *target, known->second, path, is_test);
        continue;
      }
      auto text = project::read_text_file(path);
      if (!text)
        return base::err(Failure(OrvaneError::file_read_error(path, text.error().message)));
      extract::RefsAndSources calls = extract::extract_refs_and_sources(*text, st.model_renderer);
      add_file_edges(st, *target, calls, path, is_test);
    }
  }
  return {};
}

}  // namespace tovek_core::graph::builder
