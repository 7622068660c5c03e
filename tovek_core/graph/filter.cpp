/*
 * Picks part of a lineage graph by node names, hop limits and selectors, and builds a new graph
 * from it. The filter first refuses a cyclic graph, then fills one ordered node set: names are
 * resolved to focus nodes and walked both ways, or without names the whole graph is taken, and
 * selectors then thin the set. That set goes to one of two builders, which share the copying step;
 * the transitive one also bridges paths that ran through dropped nodes. Node indices of the result
 * differ from those of the input, so the two must not be mixed.
 */
#include "tovek_core/graph/filter.h"

#include <algorithm>
#include <fmt/format.h>

#include "tovek_core/diagnostics.h"

namespace tovek_core::graph::filter {

namespace {

constexpr std::string_view kAmbiguousName =
    "'{}' matched multiple nodes: {}. Using the first match.";
constexpr std::string_view kSkipping = "{}, skipping.";
constexpr std::string_view kModelPrefix = "model.";
constexpr std::string_view kTagPrefix = "tag:";
constexpr std::string_view kPathPrefix = "path:";

bool has_glob_chars(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

// A text with glob characters that does not compile as a glob is no error: it falls through and is
// matched literally, as a prefix or as the exact text.
SelectorPattern make_pattern(std::string text, bool literal_is_prefix) {
  if (has_glob_chars(text)) {
    if (auto g = glob::Glob::compile(text)) {
      SelectorPattern p;
      p.kind = SelectorPattern::Kind::Glob;
      p.text = std::move(text);
      p.glob = std::move(g);
      return p;
    }
  }
  return literal_is_prefix ? SelectorPattern::prefix(std::move(text))
                           : SelectorPattern::exact(std::move(text));
}

// Unicode White_Space: the ASCII ones, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point encoded by the UTF-8 bytes s[0..n), or a value that is no white space when the
// bytes are not a plain 1- to 3-byte sequence (every white-space character fits in three).
char32_t decode(std::string_view s) {
  // The step through unsigned char matters where char is signed: a byte such as 0xC2 would
  // otherwise widen to a huge value and fail the mask tests.
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (s.size() == 1 && b(0) < 0x80) return b(0);
  if (s.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80)
    return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (s.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80)
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return 0xFFFF;
}

// Works on whole UTF-8 characters, since cutting single bytes could split one. At the front the
// lead byte gives the length; at the back continuation bytes are counted first. For "a" followed
// by C2 A0, n grows to 2, the pair decodes to U+00A0 and both bytes go.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const auto lead = static_cast<unsigned char>(s.front());
    const std::size_t n = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                                                  : 4;
    // A sequence cut short by the end of the text stops the trimming, which also keeps the prefix
    // removal within bounds.
    if (n > s.size() || !is_white_space(decode(s.substr(0, n)))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    std::size_t n = 1;
    // Stops at 3 bytes, so the tail of a 4-byte character is seen as three continuation bytes,
    // decodes to no white space and is kept.
    while (n < 3 && n < s.size() && (static_cast<unsigned char>(s[s.size() - n]) & 0xC0) == 0x80)
      ++n;
    if (!is_white_space(decode(s.substr(s.size() - n)))) break;
    s.remove_suffix(n);
  }
  return s;
}

// Aliases that start with "model." are tried with and without it, so the alias "model.orders"
// answers to both "orders" and "model.orders".
bool name_selector_matches(const NodeData& node, const SelectorPattern& p) {
  if (p.matches(node.label) || p.matches(node.unique_id)) return true;
  for (const auto& alias : node.aliases) {
    if (p.matches(alias)) return true;
    if (alias.starts_with(kModelPrefix) &&
        p.matches(std::string_view(alias).substr(kModelPrefix.size())))
      return true;
  }
  return false;
}

// Maps each input index to its result index (kNoIndex when not kept) and copies the kept nodes
// and the edges between them. The slots are sized first: node slots are large, and growing them
// step by step would move every node already copied.
LineageGraph copy_kept(const LineageGraph& graph, const NodeSet& keep,
                       std::vector<NodeIndex>& map) {
  // Sized by the index bound and not the node count, because indices of the input may have gaps.
  map.assign(graph.node_bound(), kNoIndex);
  NodeIndex next = 0;
  // Numbers are given in set order, and the nodes must be added below in that same order for the
  // map to hold: keeping {2, 5, 7} maps them to 0, 1 and 2.
  for (NodeIndex n : keep) map[n] = next++;
  auto kept = [&](const LineageGraph::EdgeRef& e) {
    return map[e.source] != kNoIndex && map[e.target] != kNoIndex;
  };
  std::size_t edges = 0;
  graph.for_each_edge([&](const LineageGraph::EdgeRef& e) { edges += kept(e) ? 1 : 0; });
  LineageGraph out;
  out.reserve(keep.size(), edges);
  for (NodeIndex n : keep) out.add_node(graph[n]);
  graph.for_each_edge([&](const LineageGraph::EdgeRef& e) {
    if (kept(e)) out.add_edge(map[e.source], map[e.target], e.weight);
  });
  return out;
}

}  // namespace

// ---- Selectors --------------------------------------------------------------------------------

SelectorPattern SelectorPattern::exact(std::string text) {
  SelectorPattern p;
  p.kind = Kind::Exact;
  p.text = std::move(text);
  return p;
}

SelectorPattern SelectorPattern::prefix(std::string text) {
  SelectorPattern p;
  p.kind = Kind::Prefix;
  p.text = std::move(text);
  return p;
}

bool SelectorPattern::matches(std::string_view candidate) const {
  switch (kind) {
    case Kind::Exact: return candidate == text;
    case Kind::Prefix: return candidate.starts_with(text);
    // Relies on the glob being set whenever the kind is Glob; make_pattern sets the two together.
    case Kind::Glob: return glob->matches(candidate);
  }
  return false;
}

std::vector<Selector> parse_selectors(std::string_view text) {
  std::vector<Selector> out;
  std::size_t start = 0;
  // With <= an empty text or a trailing comma gives one more, empty term, which is skipped. The
  // loop ends because start is then one past the size.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view term = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (term.empty()) continue;
    Selector s;
    s.term = std::string(term);
    if (term.starts_with(kTagPrefix)) {
      s.kind = Selector::Kind::Tag;
      // What follows the colon is not trimmed again, so "tag: x" looks for a tag that begins with
      // a space.
      s.pattern = make_pattern(std::string(term.substr(kTagPrefix.size())), false);
    } else if (term.starts_with(kPathPrefix)) {
      s.kind = Selector::Kind::Path;
      // A literal path is a prefix: "path:models/a" takes "models/a/x.sql" and also
      // "models/ab.sql".
      s.pattern = make_pattern(std::string(term.substr(kPathPrefix.size())), true);
    } else {
      s.kind = Selector::Kind::Name;
      s.pattern = make_pattern(std::string(term), false);
    }
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

bool matches_selector(const NodeData& node, const Selector& s) {
  switch (s.kind) {
    case Selector::Kind::Tag:
      for (const auto& tag : node.tags)
        if (s.pattern.matches(tag)) return true;
      return false;
    case Selector::Kind::Path:
      // A node without a file path matches no path selector, whatever the pattern.
      return node.file_path && s.pattern.matches(display_path(*node.file_path));
    case Selector::Kind::Name: return name_selector_matches(node, s.pattern);
  }
  return false;
}

}  // namespace

// One matching selector is enough. An empty list matches nothing, so a caller that means "no
// restriction" must test for emptiness first, as the filter does.
bool matches_selectors(const NodeData& node, const std::vector<Selector>& selectors) {
  for (const Selector& s : selectors)
    if (matches_selector(node, s)) return true;
  return false;
}

std::vector<std::string> unmatched_selector_terms(const LineageGraph& graph,
                                                  const std::vector<Selector>& selectors) {
  // One pass over the nodes serves all selectors, and it stops as soon as each has found a node.
  // The terms come back in the order given, with their "tag:" or "path:" prefix.
  std::vector<bool> matched(selectors.size(), false);
  std::size_t left = selectors.size();
  for (NodeIndex n : graph.node_indices()) {
    for (std::size_t i = 0; i < selectors.size() && left > 0; ++i) {
      if (matched[i] || !matches_selector(graph[n], selectors[i])) continue;
      matched[i] = true;
      --left;
    }
    if (left == 0) break;
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < selectors.size(); ++i)
    if (!matched[i]) out.push_back(selectors[i].term);
  return out;
}

// ---- Names ------------------------------------------------------------------------------------

NameMatch match_node_name(const LineageGraph& graph, std::string_view name) {
  // Two passes, so that an exact label, id or alias anywhere in the graph wins over an id that
  // merely ends in the name. The first exact hit in index order is final and is not reported as
  // ambiguous.
  const std::string model_form = std::string(kModelPrefix) + std::string(name);
  const std::vector<NodeIndex> nodes = graph.node_indices();
  for (NodeIndex n : nodes) {
    const NodeData& d = graph[n];
    bool hit = d.label == name || d.unique_id == name;
    for (std::size_t i = 0; !hit && i < d.aliases.size(); ++i)
      hit = d.aliases[i] == name || d.aliases[i] == model_form;
    if (hit) return NameMatch{NameMatch::Kind::Found, n, {}};
  }
  // The dot makes the name match whole trailing parts of an id: "orders" finds "source.raw.orders"
  // but not "model.big_orders".
  const std::string suffix = "." + std::string(name);
  NameMatch m;
  for (NodeIndex n : nodes) {
    const NodeData& d = graph[n];
    // Phantoms are left out of this pass only; the exact pass above can still return one.
    if (d.node_type == NodeType::Phantom || !d.unique_id.ends_with(suffix)) continue;
    // The first match is remembered even if more follow, since callers use it when the name is
    // ambiguous.
    if (m.index == kNoIndex) m.index = n;
    m.candidates.push_back(d.unique_id);
  }
  if (m.candidates.empty()) return NameMatch{};
  if (m.candidates.size() == 1) return NameMatch{NameMatch::Kind::Found, m.index, {}};
  m.kind = NameMatch::Kind::Ambiguous;
  return m;
}

// Ambiguity is a warning and still gives a node; only a name without a match is an error.
GraphResult<NodeIndex> resolve_node_by_name(const LineageGraph& graph, std::string_view name) {
  NameMatch m = match_node_name(graph, name);
  switch (m.kind) {
    case NameMatch::Kind::Found: return m.index;
    case NameMatch::Kind::Ambiguous:
      if (!is_quiet())
        warn(fmt::format(fmt::runtime(kAmbiguousName), name, fmt::join(m.candidates, ", ")));
      return m.index;
    case NameMatch::Kind::NotFound: break;
  }
  return base::err(OrvaneError::model_not_found(std::string(name)));
}

std::optional<NodeIndex> try_resolve_node(const LineageGraph& graph, std::string_view name) {
  auto r = resolve_node_by_name(graph, name);
  if (r.ok()) return *r;
  if (!is_quiet()) warn(fmt::format(fmt::runtime(kSkipping), r.error().message()));
  return std::nullopt;
}

// Gives the same node as try_resolve_node but prints no warning, not even for an ambiguous name.
std::optional<NodeIndex> try_resolve_node_quiet(const LineageGraph& graph, std::string_view name) {
  NameMatch m = match_node_name(graph, name);
  if (m.kind == NameMatch::Kind::NotFound) return std::nullopt;
  return m.index;
}

// ---- Selection --------------------------------------------------------------------------------

void bfs_collect(const LineageGraph& graph, NodeIndex start, WalkDirection direction,
                 std::optional<std::size_t> limit, NodeSet& keep) {
  const Dir dir = direction == WalkDirection::Upstream ? Dir::Incoming : Dir::Outgoing;
  // The walk has its own visited marks instead of consulting the kept set: a node kept by an
  // earlier walk must still be expanded, or what lies beyond it would be lost. The start itself is
  // not added to the set; the caller does that.
  std::vector<char> visited(graph.node_bound(), 0);
  visited[start] = 1;
  std::vector<std::pair<NodeIndex, std::size_t>> queue{{start, 0}};
  for (std::size_t head = 0; head < queue.size(); ++head) {
    // The entry is copied out, since appending to the queue below may move its storage.
    const auto [n, depth] = queue[head];
    // No limit means the walk runs to the end. With a limit of 1 the start (depth 0) is expanded
    // and its neighbours (depth 1) are kept but not expanded; a limit of 0 adds nothing.
    if (limit && depth >= *limit) continue;
    for (EdgeIndex e : graph.edges_directed(n, dir)) {
      auto [src, dst] = graph.edge_endpoints(e);
      NodeIndex t = dir == Dir::Incoming ? src : dst;
      if (visited[t]) continue;
      visited[t] = 1;
      keep.insert(t);
      queue.emplace_back(t, depth + 1);
    }
  }
}

// Equal counts are not enough: the bounds must match too, so a graph with unused slots is copied
// and renumbered without gaps.
bool keeps_whole_graph(const LineageGraph& graph, std::size_t kept) {
  return kept == graph.node_count() && graph.node_bound() == graph.node_count() &&
         graph.edge_bound() == graph.edge_count();
}

LineageGraph build_induced_subgraph(const LineageGraph& graph, const NodeSet& keep) {
  if (keeps_whole_graph(graph, keep.size())) return graph;
  std::vector<NodeIndex> map;
  return copy_kept(graph, keep, map);
}

LineageGraph build_subgraph(const LineageGraph& graph, const NodeSet& keep) {
  // Nothing removed, so nothing to bridge.
  if (keeps_whole_graph(graph, keep.size())) return graph;
  std::vector<NodeIndex> map;
  LineageGraph out = copy_kept(graph, keep, map);

  // Per-walk visited and direct sets as stamps, so no set is cleared between kept nodes.
  std::vector<std::uint32_t> visited(graph.node_bound(), 0);
  // Marks kept nodes that already have an edge from the current one, real or bridged, so that no
  // bridge doubles it.
  std::vector<std::uint32_t> direct(graph.node_bound(), 0);
  // Raised before each walk, so the zeros the vectors start with never count as marked.
  std::uint32_t stamp = 0;
  // A dropped node reached from the current kept node: how many dropped nodes the path has passed,
  // this one included, and the greatest edge type along it.
  struct Entry {
    std::uint64_t count;
    NodeIndex node;
    EdgeType type;
  };
  std::vector<Entry> queue;
  for (NodeIndex e : keep) {
    ++stamp;
    const auto& out_edges = graph.edges_directed(e, Dir::Outgoing);
    queue.clear();
    // Real edges to kept nodes are marked before the search starts, so a detour through dropped
    // nodes adds no second edge beside them.
    for (EdgeIndex ei : out_edges) {
      NodeIndex t = graph.edge_endpoints(ei).second;
      if (map[t] != kNoIndex) direct[t] = stamp;
    }
    for (EdgeIndex ei : out_edges) {
      NodeIndex t = graph.edge_endpoints(ei).second;
      if (map[t] != kNoIndex || visited[t] == stamp) continue;
      visited[t] = stamp;
      queue.push_back({1, t, graph.edge_weight(ei).edge_type});
    }
    // Breadth first, so a bridge carries the smallest count. For a -> x -> y -> b with x and y
    // dropped, x is queued with 1 and y with 2, and the edge a -> b gets 2; a further edge x -> b
    // would make it 1.
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const Entry cur = queue[head];
      for (EdgeIndex ei : graph.edges_directed(cur.node, Dir::Outgoing)) {
        NodeIndex t = graph.edge_endpoints(ei).second;
        const EdgeType w = std::max(cur.type, graph.edge_weight(ei).edge_type);
        // A kept node ends the path and is not queued: paths going on from it are covered by its
        // own walk.
        if (map[t] != kNoIndex) {
          if (direct[t] == stamp) continue;
          direct[t] = stamp;
          out.add_edge(map[e], map[t], EdgeData{w, cur.count});
        } else if (visited[t] != stamp) {
          visited[t] = stamp;
          queue.push_back({cur.count + 1, t, w});
        }
      }
    }
  }
  return out;
}

GraphResult<LineageGraph> filter_graph(const LineageGraph& graph,
                                       const std::vector<std::string>& names,
                                       std::optional<std::size_t> upstream,
                                       std::optional<std::size_t> downstream,
                                       const std::vector<Selector>& selectors, bool transitive) {
  auto cut = filter_graph_unless_whole(graph, names, upstream, downstream, selectors, transitive);
  if (!cut) return base::err(std::move(cut).error());
  // An empty optional means nothing was cut, and here the whole graph is copied for the caller.
  if (!*cut) return graph;
  return std::move(**cut);
}

GraphResult<std::optional<LineageGraph>> filter_graph_unless_whole(
    const LineageGraph& graph, const std::vector<std::string>& names,
    std::optional<std::size_t> upstream, std::optional<std::size_t> downstream,
    const std::vector<Selector>& selectors, bool transitive) {
  // Checked before anything else, so a cyclic graph is an error even when no filter is given.
  if (graph.is_cyclic()) return base::err(OrvaneError::cycle_detected());
  if (names.empty() && selectors.empty() && keeps_whole_graph(graph, graph.node_count()))
    return std::optional<LineageGraph>();

  NodeSet keep;
  if (!names.empty()) {
    for (const std::string& name : names) {
      // A name that does not resolve is warned about and skipped; the call fails only when none of
      // them does.
      auto n = try_resolve_node(graph, name);
      if (!n) continue;
      keep.insert(*n);
      bfs_collect(graph, *n, WalkDirection::Upstream, upstream, keep);
      // Both walks start at the focus node with their own limits, so other children of its
      // ancestors are not drawn in.
      bfs_collect(graph, *n, WalkDirection::Downstream, downstream, keep);
    }
    if (keep.empty())
      return base::err(OrvaneError::model_not_found(fmt::format("{}", fmt::join(names, ", "))));
  } else {
    for (NodeIndex n : graph.node_indices()) keep.insert(keep.end(), n);
  }

  // With names this intersects the focus neighbourhood with the matches; without, it keeps the
  // matches of the whole graph.
  if (!selectors.empty())
    std::erase_if(keep, [&](NodeIndex n) { return !matches_selectors(graph[n], selectors); });

  // If the selectors removed every node, the result is an empty graph and not an error.
  return transitive ? build_subgraph(graph, keep) : build_induced_subgraph(graph, keep);
}

}  // namespace tovek_core::graph::filter
