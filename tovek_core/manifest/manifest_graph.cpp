#include "tovek_core/manifest/manifest_graph.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "tovek_core/input.h"

namespace tovek_core::manifest {

namespace {

using graph::EdgeType;
using graph::LineageGraph;
using graph::NodeData;
using graph::NodeIndex;
using graph::NodeType;

// Present and holding something other than white space (Unicode's, so a text of only no-break
// spaces is blank too); copied as written.
// (Taken by value: a record read only for the graph hands its texts over.)
std::optional<std::string> non_blank(std::optional<std::string> s) {
  if (!s || input::trim_unicode_whitespace(*s).empty()) return std::nullopt;
  return s;
}

// Held "/"-separated whoever wrote the manifest, so that path selectors and file names on
// standard input find the nodes of a manifest written on Windows.
std::optional<std::filesystem::path> file_of(std::optional<std::string> original,
                                             std::optional<std::string> path) {
  std::optional<std::string>& chosen = original ? original : path;
  if (!chosen) return std::nullopt;
  return std::filesystem::path(slash_separated(std::move(*chosen)));
}

// The column names, ascending; taken out of the map, which the caller no longer needs.
std::vector<std::string> sorted_columns(ColumnMap&& cols) {
  std::vector<std::string> names;
  names.reserve(cols.size());
  for (auto& [name, col] : cols.entries()) names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  return names;
}

NodeType node_kind(std::string_view resource_type) {
  struct Row {
    std::string_view resource_type;
    NodeType kind;
  };
  static constexpr Row kRows[] = {
      {"seed", NodeType::Seed},         {"test", NodeType::Test},
      {"snapshot", NodeType::Snapshot}, {"analysis", NodeType::Model},
      {"exposure", NodeType::Exposure}, {"source", NodeType::Source},
  };
  for (const Row& r : kRows)
    if (r.resource_type == resource_type) return r.kind;
  return NodeType::Model;
}

EdgeType edge_kind_by_dependency(std::string_view dep) {
  if (dep.substr(0, 7) == "source.") return EdgeType::Source;
  if (dep.substr(0, 5) == "test.") return EdgeType::Test;
  return EdgeType::Ref;
}

// Unique id (as in the manifest, and normalized) -> node. Open addressing over one array: tens
// of thousands of ids are looked up once per dependency, and a node-per-entry hash map spends
// most of the graph's building time chasing pointers. A later id replaces an earlier one.
class IdIndex {
 public:
  explicit IdIndex(std::size_t keys) : slots_(std::bit_ceil(std::max<std::size_t>(16, 2 * keys))) {}
  // `key` must outlive the index.
  void assign(std::string_view key, NodeIndex node) {
    const std::size_t h = std::hash<std::string_view>{}(key);
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (!s.used) {
        s = Slot{h, key, node, true};
        return;
      }
      if (s.hash == h && s.key == key) {
        s.node = node;
        return;
      }
    }
  }
  std::optional<NodeIndex> find(std::string_view key) const {
    const std::size_t h = std::hash<std::string_view>{}(key);
    for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (!s.used) return std::nullopt;
      if (s.hash == h && s.key == key) return s.node;
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::string_view key;
    NodeIndex node = 0;
    bool used = false;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  std::vector<Slot> slots_;
};

// One node to be, with the dependencies its edges come from.
struct Part {
  NodeData value;
  std::vector<std::string> depends_on;
};

// The six maps as the graph's nodes, in the order they are added: sources, nodes, exposures,
// semantic models, metrics, saved queries.
struct Parts {
  IdMap<Part> sources, nodes, exposures, semantic_models, metrics, saved_queries;
};

// The node values of the records. Each takes its record as a copy or moved: a record read only
// for the graph hands its texts over instead of having them copied.
Part source_part(const std::string& key, ManifestSource s) {
  Part p;
  NodeData& n = p.value;
  n.unique_id = normalize_unique_id(key, "source");
  n.label = s.source_name + "." + s.name;
  n.node_type = NodeType::Source;
  n.file_path = file_of(std::move(s.original_file_path), std::move(s.path));
  n.description = non_blank(std::move(s.description));
  n.columns = sorted_columns(std::move(s.columns));
  return p;
}

Part node_part(const std::string& key, ManifestNode node) {
  Part p;
  NodeData& n = p.value;
  n.unique_id = normalize_unique_id(key, node.resource_type);
  // A version of a model is labelled as the project's files label it, "{name}.v{version}", so
  // that its versions can be told apart; the latest answers to the bare name as well, as a
  // reference without version reaches it.
  if (node.version) {
    if (node.latest_version == node.version)
      n.aliases.push_back("model." + node.name);
    n.label = std::move(node.name) + ".v" + *node.version;
  } else {
    n.label = std::move(node.name);
  }
  n.node_type = node_kind(node.resource_type);
  n.file_path = file_of(std::move(node.original_file_path), std::move(node.path));
  n.description = non_blank(std::move(node.description));
  n.materialization = std::move(node.config.materialized);
  n.tags = std::move(node.config.tags);
  n.columns = sorted_columns(std::move(node.columns));
  p.depends_on = std::move(node.depends_on.nodes);
  return p;
}

Part exposure_part(const std::string& key, ManifestExposure e) {
  Part p;
  NodeData& n = p.value;
  n.unique_id = normalize_unique_id(key, "exposure");
  n.label = std::move(e.name);
  n.node_type = NodeType::Exposure;
  n.description = non_blank(std::move(e.description));
  graph::ExposureInfo info;
  info.label = non_blank(std::move(e.label));
  info.exposure_type = non_blank(std::move(e.type));
  info.url = non_blank(std::move(e.url));
  info.maturity = non_blank(std::move(e.maturity));
  if (e.owner)
    info.owner =
        graph::OwnerInfo{non_blank(std::move(e.owner->name)), non_blank(std::move(e.owner->email))};
  n.exposure = std::move(info);
  p.depends_on = std::move(e.depends_on.nodes);
  return p;
}

Part semantic_part(const std::string& key, ManifestSemanticNode s, std::string_view resource_type,
                   NodeType kind) {
  Part p;
  NodeData& n = p.value;
  n.unique_id = normalize_unique_id(key, resource_type);
  n.label = s.label ? std::move(*s.label) : std::move(s.name);
  n.node_type = kind;
  n.file_path = file_of(std::move(s.original_file_path), std::move(s.path));
  n.description = non_blank(std::move(s.description));
  p.depends_on = std::move(s.depends_on.nodes);
  return p;
}

// Takes the records of a manifest being read straight into parts (a key seen again replaces the
// earlier part, as it replaces the earlier record in a manifest's maps).
struct PartsSink : SplitNodesSink<Part> {
  void metadata(ManifestMetadata) override {}
  // The threads that read a stretch of the nodes make their nodes' parts too.
  Part node_value(const std::string& id, ManifestNode&& n) override {
    return node_part(id, std::move(n));
  }
  void keep_node(std::string id, Part&& p) override {
    parts.nodes.put(std::move(id), std::move(p));
  }
  void source(std::string id, ManifestSource&& s) override {
    Part p = source_part(id, std::move(s));
    parts.sources.put(std::move(id), std::move(p));
  }
  void exposure(std::string id, ManifestExposure&& e) override {
    Part p = exposure_part(id, std::move(e));
    parts.exposures.put(std::move(id), std::move(p));
  }
  void semantic_model(std::string id, ManifestSemanticNode&& n) override {
    Part p = semantic_part(id, std::move(n), "semantic_model", NodeType::SemanticModel);
    parts.semantic_models.put(std::move(id), std::move(p));
  }
  void metric(std::string id, ManifestSemanticNode&& n) override {
    Part p = semantic_part(id, std::move(n), "metric", NodeType::Metric);
    parts.metrics.put(std::move(id), std::move(p));
  }
  void saved_query(std::string id, ManifestSemanticNode&& n) override {
    Part p = semantic_part(id, std::move(n), "saved_query", NodeType::SavedQuery);
    parts.saved_queries.put(std::move(id), std::move(p));
  }
  Parts parts;
};

LineageGraph assemble(Parts& parts) {
  IdMap<Part>* const in_order[] = {&parts.sources,   &parts.nodes,   &parts.exposures,
                                   &parts.semantic_models, &parts.metrics, &parts.saved_queries};
  std::size_t node_total = 0, deps = 0;
  for (const IdMap<Part>* map : in_order) {
    node_total += map->size();
    for (const auto& [key, p] : *map) deps += p.depends_on.size();
  }
  LineageGraph g;
  g.reserve(node_total, deps);  // dependencies bound the edges from above
  IdIndex lookup(2 * node_total);
  // The normalized ids the index points into; reserved once, so they never move.
  std::vector<std::string> normalized;
  normalized.reserve(node_total);
  for (IdMap<Part>* map : in_order) {
    for (auto& [key, p] : map->entries()) {
      normalized.push_back(p.value.unique_id);
      const NodeIndex idx = g.add_node(std::move(p.value));
      lookup.assign(key, idx);
      lookup.assign(normalized.back(), idx);
    }
  }

  auto connect = [&](const std::string& key, const std::vector<std::string>& depends_on,
                     std::optional<EdgeType> fixed) {
    auto self = lookup.find(key);
    if (!self) return;
    for (const std::string& dep : depends_on) {
      auto it = lookup.find(dep);
      if (!it) continue;
      EdgeType t = fixed ? *fixed : edge_kind_by_dependency(dep);
      g.add_edge(*it, *self, graph::EdgeData{t, std::nullopt});
    }
  };
  for (const auto& [key, p] : parts.nodes) {
    auto self = lookup.find(key);
    bool is_test = self && g[*self].node_type == NodeType::Test;
    connect(key, p.depends_on, is_test ? std::optional<EdgeType>(EdgeType::Test) : std::nullopt);
  }
  for (const auto& [key, p] : parts.exposures) connect(key, p.depends_on, EdgeType::Exposure);
  for (const IdMap<Part>* map : {&parts.semantic_models, &parts.metrics, &parts.saved_queries})
    for (const auto& [key, p] : *map) connect(key, p.depends_on, std::nullopt);
  return g;
}

}  // namespace

Result<LineageGraph> build_graph_from_parsed_manifest(const Manifest& m) {
  PartsSink sink;
  for (const auto& [key, s] : m.sources) sink.source(key, ManifestSource(s));
  for (const auto& [key, n] : m.nodes) sink.node(key, ManifestNode(n));
  for (const auto& [key, e] : m.exposures) sink.exposure(key, ManifestExposure(e));
  for (const auto& [key, n] : m.semantic_models) sink.semantic_model(key, ManifestSemanticNode(n));
  for (const auto& [key, n] : m.metrics) sink.metric(key, ManifestSemanticNode(n));
  for (const auto& [key, n] : m.saved_queries) sink.saved_query(key, ManifestSemanticNode(n));
  return assemble(sink.parts);
}

Result<LineageGraph> build_graph_from_manifest_bytes(std::string_view bytes,
                                                     const std::filesystem::path& path) {
  PartsSink sink;
  auto r = read_manifest_records(bytes, path, sink, ManifestReadOptions{.graph_fields_only = true});
  if (!r.ok()) return base::err(std::move(r).error());
  return assemble(sink.parts);
}

}  // namespace tovek_core::manifest
