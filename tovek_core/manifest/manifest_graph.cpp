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
std::optional<std::string> non_blank(const std::optional<std::string>& s) {
  if (!s || input::trim_unicode_whitespace(*s).empty()) return std::nullopt;
  return s;
}

std::optional<std::filesystem::path> file_of(const std::optional<std::string>& original,
                                             const std::optional<std::string>& path) {
  if (original) return std::filesystem::path(*original);
  if (path) return std::filesystem::path(*path);
  return std::nullopt;
}

std::vector<std::string> sorted_columns(const ColumnMap& cols) {
  std::vector<std::string> names;
  names.reserve(cols.size());
  for (const auto& [name, col] : cols) names.push_back(name);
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

}  // namespace

Result<LineageGraph> build_graph_from_parsed_manifest(const Manifest& m) {
  LineageGraph g;
  const std::size_t node_total = m.sources.size() + m.nodes.size() + m.exposures.size() +
                                 m.semantic_models.size() + m.metrics.size() + m.saved_queries.size();
  {
    std::size_t deps = 0;
    for (const auto& [key, node] : m.nodes) deps += node.depends_on.nodes.size();
    for (const auto& [key, e] : m.exposures) deps += e.depends_on.nodes.size();
    g.reserve(node_total, deps);  // dependencies bound the edges from above
  }
  IdIndex lookup(2 * node_total);
  // The normalized ids the index points into; reserved once, so they never move.
  std::vector<std::string> normalized;
  normalized.reserve(node_total);
  auto add = [&](const std::string& key, NodeData n) {
    normalized.push_back(n.unique_id);
    NodeIndex idx = g.add_node(std::move(n));
    lookup.assign(key, idx);
    lookup.assign(normalized.back(), idx);
  };

  for (const auto& [key, s] : m.sources) {
    NodeData n;
    n.unique_id = normalize_unique_id(key, "source");
    n.label = s.source_name + "." + s.name;
    n.node_type = NodeType::Source;
    n.file_path = file_of(s.original_file_path, s.path);
    n.description = non_blank(s.description);
    n.columns = sorted_columns(s.columns);
    add(key, std::move(n));
  }
  for (const auto& [key, node] : m.nodes) {
    NodeData n;
    n.unique_id = normalize_unique_id(key, node.resource_type);
    n.label = node.name;
    n.node_type = node_kind(node.resource_type);
    n.file_path = file_of(node.original_file_path, node.path);
    n.description = non_blank(node.description);
    n.materialization = node.config.materialized;
    n.tags = node.config.tags;
    n.columns = sorted_columns(node.columns);
    add(key, std::move(n));
  }
  for (const auto& [key, e] : m.exposures) {
    NodeData n;
    n.unique_id = normalize_unique_id(key, "exposure");
    n.label = e.name;
    n.node_type = NodeType::Exposure;
    n.description = non_blank(e.description);
    graph::ExposureInfo info;
    info.label = non_blank(e.label);
    info.exposure_type = non_blank(e.type);
    info.url = non_blank(e.url);
    info.maturity = non_blank(e.maturity);
    if (e.owner) info.owner = graph::OwnerInfo{non_blank(e.owner->name), non_blank(e.owner->email)};
    n.exposure = std::move(info);
    add(key, std::move(n));
  }
  struct SemanticMap {
    const IdMap<ManifestSemanticNode>* map;
    std::string_view resource_type;
    NodeType kind;
  };
  const SemanticMap semantic[] = {
      {&m.semantic_models, "semantic_model", NodeType::SemanticModel},
      {&m.metrics, "metric", NodeType::Metric},
      {&m.saved_queries, "saved_query", NodeType::SavedQuery},
  };
  for (const SemanticMap& sm : semantic) {
    for (const auto& [key, s] : *sm.map) {
      NodeData n;
      n.unique_id = normalize_unique_id(key, sm.resource_type);
      n.label = s.label ? *s.label : s.name;
      n.node_type = sm.kind;
      n.file_path = file_of(s.original_file_path, s.path);
      n.description = non_blank(s.description);
      add(key, std::move(n));
    }
  }

  auto connect = [&](const std::string& key, const DependsOn& deps, std::optional<EdgeType> fixed) {
    auto self = lookup.find(key);
    if (!self) return;
    for (const std::string& dep : deps.nodes) {
      auto it = lookup.find(dep);
      if (!it) continue;
      EdgeType t = fixed ? *fixed : edge_kind_by_dependency(dep);
      g.add_edge(*it, *self, graph::EdgeData{t, std::nullopt});
    }
  };
  for (const auto& [key, node] : m.nodes) {
    auto self = lookup.find(key);
    bool is_test = self && g[*self].node_type == NodeType::Test;
    connect(key, node.depends_on, is_test ? std::optional<EdgeType>(EdgeType::Test) : std::nullopt);
  }
  for (const auto& [key, e] : m.exposures) connect(key, e.depends_on, EdgeType::Exposure);
  for (const SemanticMap& sm : semantic)
    for (const auto& [key, s] : *sm.map) connect(key, s.depends_on, std::nullopt);
  return g;
}

}  // namespace tovek_core::manifest
