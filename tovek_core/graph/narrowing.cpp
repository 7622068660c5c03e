// Node-type filter, search and collapse: the steps that follow subgraph selection.
#include <fmt/format.h>
#include <re2/re2.h>

#include <array>

#include "tovek_core/diagnostics.h"
#include "tovek_core/graph/filter.h"
#include "tovek_core/graph/node_kinds.h"

namespace tovek_core::graph::filter {

namespace {

// Both texts go through fmt::runtime, so a placeholder without a matching argument shows up as an
// exception when the message is built, not as a compile error.
constexpr std::string_view kUnknownNodeType = "unknown node type '{}'. Known types: {}";
constexpr std::string_view kPreserveMissing = "preserve index {} not found in graph, skipping";

bool is_known_kind_name(std::string_view name) {
  for (std::string_view known : kKnownNodeKindNames)
    if (equals_ascii_ci(known, name)) return true;
  return false;
}

// A match anywhere in the text is enough; a pattern that must cover the whole text has to bring
// its own anchors.
bool pattern_finds(const re2::RE2& re, std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

}  // namespace

// An absent request becomes the known kinds, which leave out phantom. A present but empty list is
// passed on as it is, and the filters below take an empty list to mean no filtering, so phantom
// nodes then stay.
std::vector<std::string> resolve_node_types(
    const std::optional<std::vector<std::string>>& requested) {
  if (requested) return *requested;
  return {kKnownNodeKindNames.begin(), kKnownNodeKindNames.end()};
}

// Unknown names come back in the order given, duplicates included. "phantom" counts as unknown
// because the list compared against stops before it.
std::vector<std::string> validate_node_type_names(const std::vector<std::string>& names) {
  std::vector<std::string> unknown;
  for (const auto& name : names)
    if (!is_known_kind_name(name)) unknown.push_back(name);
  return unknown;
}

std::string unknown_node_type_message(std::string_view name) {
  return fmt::format(fmt::runtime(kUnknownNodeType), name, fmt::join(kKnownNodeKindNames, ", "));
}

std::vector<NodeIndex> output_node_type_indices(const LineageGraph& graph,
                                                const std::vector<std::string>& names) {
  std::vector<NodeIndex> kept = graph.node_indices();
  if (names.empty()) return kept;
  // One answer per kind rather than a name comparison per node.
  std::array<bool, kNodeTypeCount> wanted{};
  // This compares against all kind names, phantom included, unlike the validation above. A name
  // that matches no kind sets nothing, so a list of unknown names alone keeps no node.
  for (std::size_t k = 0; k < kNodeTypeCount; ++k)
    for (const auto& name : names)
      if (equals_ascii_ci(kNodeKindNames[k], name)) wanted[k] = true;
  // Erasing in place leaves the kept indices in ascending order.
  std::erase_if(kept, [&](NodeIndex n) {
    return !wanted[static_cast<std::size_t>(graph[n].node_type)];
  });
  return kept;
}

LineageGraph filter_output_node_types(const LineageGraph& graph,
                                      const std::vector<std::string>& names, bool transitive) {
  if (names.empty()) return graph;
  const std::vector<NodeIndex> kept = output_node_type_indices(graph, names);
  // Every kind is asked for by default: no set of every node for that.
  if (keeps_whole_graph(graph, kept.size())) return graph;
  const NodeSet keep(kept.begin(), kept.end());
  return transitive ? build_subgraph(graph, keep) : build_induced_subgraph(graph, keep);
}

// A node stays when each pattern is found in its label or its description, and different patterns
// may match in different fields. With patterns "orders" and "daily", a node labelled "orders"
// whose description mentions "daily" is kept. The result follows the order of `nodes`. The
// pointers are dereferenced unchecked, so none may be null.
std::vector<NodeIndex> search_node_indices(const LineageGraph& graph,
                                           const std::vector<NodeIndex>& nodes,
                                           const std::vector<const re2::RE2*>& patterns) {
  if (patterns.empty()) return nodes;
  std::vector<NodeIndex> kept;
  for (NodeIndex n : nodes) {
    const NodeData& d = graph[n];
    bool all = true;
    for (const re2::RE2* re : patterns) {
      if (pattern_finds(*re, d.label)) continue;
      if (d.description && pattern_finds(*re, *d.description)) continue;
      all = false;
      break;
    }
    if (all) kept.push_back(n);
  }
  return kept;
}

LineageGraph filter_by_search(const LineageGraph& graph,
                              const std::vector<const re2::RE2*>& patterns) {
  if (patterns.empty()) return graph;
  const std::vector<NodeIndex> kept = search_node_indices(graph, graph.node_indices(), patterns);
  if (keeps_whole_graph(graph, kept.size())) return graph;
  return build_induced_subgraph(graph, NodeSet(kept.begin(), kept.end()));
}

// Keeps the anchor nodes of the chosen mode plus the preserved ones and hands that set to
// build_subgraph. For a chain a -> b -> c, Endpoints anchors a and c, and b stays only if it is in
// `preserve`.
LineageGraph collapse_intermediate(const LineageGraph& graph, CollapseMode mode,
                                   const NodeSet& preserve) {
  NodeSet keep;
  for (NodeIndex n : graph.node_indices()) {
    bool anchor = false;
    switch (mode) {
      case CollapseMode::Endpoints:
        // A node without any edges meets both conditions and is kept too.
        anchor = graph.in_degree(n) == 0 || graph.out_degree(n) == 0;
        break;
      case CollapseMode::Focal:
        anchor = graph[n].node_type == NodeType::Source || graph[n].node_type == NodeType::Exposure;
        break;
    }
    if (anchor) keep.insert(keep.end(), n);
  }
  // An index that is vacant or beyond the graph's bound never enters the set; it costs a warning
  // at most, and the collapse goes on.
  for (NodeIndex n : preserve) {
    if (graph.contains_node(n)) {
      keep.insert(n);
    } else if (!is_quiet()) {
      warn(fmt::format(fmt::runtime(kPreserveMissing), n));
    }
  }
  return build_subgraph(graph, keep);
}

}  // namespace tovek_core::graph::filter
