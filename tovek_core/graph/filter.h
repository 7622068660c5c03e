// Cutting a smaller lineage graph out of a whole one: focus names with their upstream and
// downstream neighbourhoods, `--select` terms, node types, search patterns and collapsing of
// intermediate nodes; and turning a user's name into a node. Every function reads its input graph
// only and returns a new graph owned by the caller.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tovek_core/error.h"
#include "tovek_core/graph/glob.h"
#include "tovek_core/graph/types.h"
#include "tovek_core/options.h"

namespace re2 {
class RE2;
}

namespace tovek_core::graph::filter {

// A set of node indices of one graph. Ordered, so every graph built from it lists its nodes in
// ascending input index, the same way on every run.
using NodeSet = std::set<NodeIndex>;

template <class T>
using GraphResult = base::Result<T, OrvaneError>;

// ---- Selectors --------------------------------------------------------------------------------

struct SelectorPattern {
  enum class Kind { Exact, Prefix, Glob };
  Kind kind = Kind::Exact;
  std::string text;                // the pattern as written
  std::optional<glob::Glob> glob;  // set when kind is Glob

  static SelectorPattern exact(std::string text);
  static SelectorPattern prefix(std::string text);
  bool matches(std::string_view candidate) const;
};

struct Selector {
  enum class Kind { Tag, Path, Name };
  Kind kind = Kind::Name;
  SelectorPattern pattern;
  std::string term;  // the term as written, its prefix included
};

// Splits the select option at ",", drops empty terms and classifies each ("tag:", "path:",
// otherwise a name). Never fails: a glob that does not compile is taken as literal text.
std::vector<Selector> parse_selectors(std::string_view text);

// True when the node matches at least one selector; false for an empty list.
bool matches_selectors(const NodeData& node, const std::vector<Selector>& selectors);

// The terms of the selectors that no node of the graph matches, in their order.
std::vector<std::string> unmatched_selector_terms(const LineageGraph& graph,
                                                  const std::vector<Selector>& selectors);

// ---- Names ------------------------------------------------------------------------------------

struct NameMatch {
  enum class Kind { NotFound, Found, Ambiguous };
  Kind kind = Kind::NotFound;
  NodeIndex index = kNoIndex;           // Found: the node; Ambiguous: the first candidate
  std::vector<std::string> candidates;  // Ambiguous: every candidate's unique_id, in index order
};

// Exact label, id or alias (also "model." + name as an alias) of any node, the first in index
// order; failing that, every non-phantom node whose id ends with "." + name.
NameMatch match_node_name(const LineageGraph& graph, std::string_view name);

// Warns when the name is ambiguous and takes the first candidate; ModelNotFound when nothing
// matches.
GraphResult<NodeIndex> resolve_node_by_name(const LineageGraph& graph, std::string_view name);
// As resolve_node_by_name, but a missing name is warned about ("..., skipping.") and gives nothing.
std::optional<NodeIndex> try_resolve_node(const LineageGraph& graph, std::string_view name);
// Never prints; an ambiguous name gives its first candidate.
std::optional<NodeIndex> try_resolve_node_quiet(const LineageGraph& graph, std::string_view name);

// ---- Selection --------------------------------------------------------------------------------

enum class WalkDirection { Upstream, Downstream };

// Adds to `keep` every node reached from `start` within `limit` steps (absent: no limit). The
// start node itself is not added. Iterative breadth-first walk.
void bfs_collect(const LineageGraph& graph, NodeIndex start, WalkDirection direction,
                 std::optional<std::size_t> limit, NodeSet& keep);

// True when `kept` nodes are all of the graph's and it has no vacant slot: then the graph cut to
// them is the graph itself, with the same indices, and a copy of it (which shares its slots) is
// the result.
bool keeps_whole_graph(const LineageGraph& graph, std::size_t kept);

// The kept nodes (ascending input index becomes result index 0, 1, ...) and the input edges
// between them, in edge order. Every index of `keep` must name a node of `graph`.
LineageGraph build_induced_subgraph(const LineageGraph& graph, const NodeSet& keep);
// As build_induced_subgraph, then a bridging edge from each kept node to each kept node it reached
// only through removed nodes, with `collapsed_through` = the removed nodes on the shortest such
// path and `edge_type` = the greatest type along it.
LineageGraph build_subgraph(const LineageGraph& graph, const NodeSet& keep);

// CycleDetected when the graph has a cycle; ModelNotFound (all names joined by ", ") when names
// were given and none resolved. Unresolved names are warned about and skipped.
GraphResult<LineageGraph> filter_graph(const LineageGraph& graph,
                                       const std::vector<std::string>& names,
                                       std::optional<std::size_t> upstream,
                                       std::optional<std::size_t> downstream,
                                       const std::vector<Selector>& selectors, bool transitive);
// As filter_graph, but none when the result is the whole graph as it is (no names, no selectors,
// no vacant slot): a caller that only reads it uses `graph` itself instead of a copy.
GraphResult<std::optional<LineageGraph>> filter_graph_unless_whole(
    const LineageGraph& graph, const std::vector<std::string>& names,
    std::optional<std::size_t> upstream, std::optional<std::size_t> downstream,
    const std::vector<Selector>& selectors, bool transitive);

// ---- Node types, search, collapse -------------------------------------------------------------

// The requested list unchanged, or the nine known kind names.
std::vector<std::string> resolve_node_types(
    const std::optional<std::vector<std::string>>& requested);
// Copies of the names that are no known kind name (ASCII case-insensitive), in input order;
// "phantom" is among them.
std::vector<std::string> validate_node_type_names(const std::vector<std::string>& names);
// The warning text for one name returned by validate_node_type_names.
std::string unknown_node_type_message(std::string_view name);

// Keeps the nodes whose kind name equals one of `names` (ASCII case-insensitive), bridged when
// `transitive`. An empty list gives a plain copy with the same indices.
LineageGraph filter_output_node_types(const LineageGraph& graph,
                                      const std::vector<std::string>& names, bool transitive);
// The nodes that the unbridged filter_output_node_types keeps, as indices of `graph` in ascending
// order, for a caller that reads only nodes and so needs no copy of the graph. An empty list
// keeps every node.
std::vector<NodeIndex> output_node_type_indices(const LineageGraph& graph,
                                                const std::vector<std::string>& names);

// Keeps the nodes that every pattern finds in their label or, failing that, their description.
// An empty list gives a plain copy with the same indices.
LineageGraph filter_by_search(const LineageGraph& graph,
                              const std::vector<const re2::RE2*>& patterns);
// The same test over `nodes` of `graph`, keeping their order; no copy of the graph.
std::vector<NodeIndex> search_node_indices(const LineageGraph& graph,
                                           const std::vector<NodeIndex>& nodes,
                                           const std::vector<const re2::RE2*>& patterns);

// Keeps the anchors of `mode` and the nodes of `preserve`, bridging the rest. A preserve index that
// names no node is warned about and ignored.
LineageGraph collapse_intermediate(const LineageGraph& graph, CollapseMode mode,
                                   const NodeSet& preserve);

}  // namespace tovek_core::graph::filter
