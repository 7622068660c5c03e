#include "tovek_core/graph/impact.h"

#include <algorithm>
#include <array>

#include "tovek_core/error.h"
#include "tovek_core/graph/node_kinds.h"

namespace tovek_core::graph::impact {

namespace {

constexpr std::array<std::string_view, 4> kSeverityNames{"low", "medium", "high", "critical"};
constexpr std::string_view kMartMarker = "mart";

Severity rate(const NodeData& d) {
  switch (d.node_type) {
    case NodeType::Exposure: return Severity::Critical;
    case NodeType::Test: return Severity::Low;
    case NodeType::Model:
      if (d.materialization &&
          (*d.materialization == "table" || *d.materialization == "incremental"))
        return Severity::High;
      if (d.file_path && display_path(*d.file_path).find(kMartMarker) != std::string::npos)
        return Severity::High;
      return Severity::Medium;
    default: return Severity::Medium;
  }
}

// Enumerates simple paths from `root` depth first, as a stack of partial paths would, each
// extended by its targets in edge order and the last pushed taken first; a path stops at an
// exposure of the list. It records at most kMaxExposurePaths per exposure and ends once every
// exposure has that many.
//
// Without pruning this follows every simple path, which is exponential on diamond-dense graphs.
// A node is therefore only entered while it can still reach an exposure that is short of paths
// ("alive"). Counts only grow, so a node that is not alive can never lead to a recorded path and
// skipping it leaves the recorded paths and their order unchanged. Liveness is kept
// decrementally: each node counts its out-edges to alive targets, and when an exposure fills up
// the loss is propagated upstream once per node.
class ExposurePathSearch {
 public:
  ExposurePathSearch(const LineageGraph& graph, NodeIndex root,
                     const std::vector<NodeIndex>& region, const std::vector<NodeIndex>& exposures)
      : g_(graph),
        root_(root),
        slot_(graph.node_bound(), kNoIndex),
        in_region_(graph.node_bound(), 0),
        alive_(graph.node_bound(), 0),
        live_out_(graph.node_bound(), 0),
        on_path_(graph.node_bound(), 0) {
    for (NodeIndex n : region) in_region_[n] = 1;
    for (std::size_t i = 0; i < exposures.size(); ++i)
      slot_[exposures[i]] = static_cast<NodeIndex>(i);
    counts_.assign(exposures.size(), 0);
    open_ = exposures.size();
    init_alive(exposures);
  }

  std::vector<ExposurePath> run(bool& truncated) {
    std::vector<ExposurePath> out;
    truncated = false;
    if (!alive_[root_]) return out;
    struct Frame {
      NodeIndex node;
      std::size_t next;  // edges still to try, taken from the back
    };
    std::vector<Frame> stack;
    std::vector<NodeIndex> path;
    auto enter = [&](NodeIndex n) {
      stack.push_back({n, g_.edges_directed(n, Dir::Outgoing).size()});
      path.push_back(n);
      on_path_[n] = 1;
    };
    enter(root_);
    while (!stack.empty() && open_ > 0) {
      Frame& f = stack.back();
      if (f.next == 0) {
        on_path_[f.node] = 0;
        path.pop_back();
        stack.pop_back();
        continue;
      }
      const EdgeIndex e = g_.edges_directed(f.node, Dir::Outgoing)[--f.next];
      const NodeIndex t = g_.edge_endpoints(e).second;
      if (on_path_[t]) continue;
      if (slot_[t] != kNoIndex) {
        std::size_t& c = counts_[slot_[t]];
        if (c < kMaxExposurePaths) {
          ++c;
          ExposurePath p;
          p.exposure = g_[t].label;
          p.path.reserve(path.size() + 1);
          for (NodeIndex n : path) p.path.push_back(g_[n].label);
          p.path.push_back(g_[t].label);
          out.push_back(std::move(p));
          if (c == kMaxExposurePaths) {
            truncated = true;
            close(t);
          }
        }
        continue;
      }
      if (alive_[t]) enter(t);
    }
    return out;
  }

 private:
  // Alive: a region node, not itself a listed exposure, with an edge to an open exposure or to an
  // alive node. Found by walking upstream from every exposure without passing through another.
  void init_alive(const std::vector<NodeIndex>& exposures) {
    std::vector<NodeIndex> work;
    auto mark = [&](NodeIndex from) {
      for (EdgeIndex e : g_.edges_directed(from, Dir::Incoming)) {
        NodeIndex p = g_.edge_endpoints(e).first;
        if (!in_region_[p] || slot_[p] != kNoIndex || alive_[p]) continue;
        alive_[p] = 1;
        work.push_back(p);
      }
    };
    for (NodeIndex x : exposures) mark(x);
    while (!work.empty()) {
      NodeIndex n = work.back();
      work.pop_back();
      mark(n);
    }
    for (std::size_t n = 0; n < alive_.size(); ++n) {
      if (!alive_[n]) continue;
      for (EdgeIndex e : g_.edges_directed(static_cast<NodeIndex>(n), Dir::Outgoing))
        if (target_alive(g_.edge_endpoints(e).second)) ++live_out_[n];
    }
    // Every exposure starts open and so alive as a target.
  }

  bool target_alive(NodeIndex t) const {
    return slot_[t] != kNoIndex ? counts_[slot_[t]] < kMaxExposurePaths : alive_[t] != 0;
  }

  // The exposure `x` has all its paths: every edge into it stops counting.
  void close(NodeIndex x) {
    --open_;
    std::vector<NodeIndex> work{x};
    while (!work.empty()) {
      NodeIndex n = work.back();
      work.pop_back();
      for (EdgeIndex e : g_.edges_directed(n, Dir::Incoming)) {
        NodeIndex p = g_.edge_endpoints(e).first;
        if (!alive_[p]) continue;
        if (--live_out_[p] == 0) {
          alive_[p] = 0;
          work.push_back(p);
        }
      }
    }
  }

  const LineageGraph& g_;
  NodeIndex root_;
  std::vector<NodeIndex> slot_;  // position in the exposure list, or kNoIndex
  std::vector<char> in_region_;
  std::vector<char> alive_;
  std::vector<std::uint32_t> live_out_;
  std::vector<char> on_path_;
  std::vector<std::size_t> counts_;
  std::size_t open_ = 0;
};

}  // namespace

std::string_view severity_name(Severity s) { return kSeverityNames[static_cast<std::size_t>(s)]; }

std::optional<ImpactReport> compute_impact(const LineageGraph& graph, NodeIndex node) {
  if (!graph.contains_node(node)) return std::nullopt;
  ImpactReport report;
  report.source_model = graph[node].label;

  std::vector<char> visited(graph.node_bound(), 0);
  visited[node] = 1;
  std::vector<std::pair<NodeIndex, std::uint64_t>> queue{{node, 0}};
  std::vector<NodeIndex> region{node};
  std::vector<NodeIndex> exposures;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const auto [n, d] = queue[head];
    for (EdgeIndex e : graph.edges_directed(n, Dir::Outgoing)) {
      const NodeIndex t = graph.edge_endpoints(e).second;
      if (visited[t]) continue;
      visited[t] = 1;
      region.push_back(t);
      const NodeData& data = graph[t];
      ImpactedNode item;
      item.unique_id = data.unique_id;
      item.label = data.label;
      item.node_type = std::string(node_kind_name(data.node_type));
      if (data.file_path) item.file_path = to_valid_utf8(data.file_path->generic_string());
      item.severity = rate(data);
      item.distance = d + 1;
      switch (data.node_type) {
        case NodeType::Exposure:
          exposures.push_back(t);
          ++report.affected_exposures;
          break;
        case NodeType::Test: ++report.affected_tests; break;
        case NodeType::Model: ++report.affected_models; break;
        default: break;
      }
      report.overall_severity = std::max(report.overall_severity, item.severity);
      report.impacted_nodes.push_back(std::move(item));
      queue.emplace_back(t, d + 1);
    }
  }

  if (!exposures.empty()) {
    ExposurePathSearch search(graph, node, region, exposures);
    report.exposure_paths = search.run(report.exposure_paths_truncated);
    std::stable_sort(report.exposure_paths.begin(), report.exposure_paths.end(),
                     [](const ExposurePath& a, const ExposurePath& b) {
                       if (a.exposure != b.exposure) return a.exposure < b.exposure;
                       return a.path < b.path;
                     });
  }

  std::stable_sort(report.impacted_nodes.begin(), report.impacted_nodes.end(),
                   [](const ImpactedNode& a, const ImpactedNode& b) {
                     if (a.severity != b.severity) return a.severity > b.severity;
                     return a.distance < b.distance;
                   });
  return report;
}

}  // namespace tovek_core::graph::impact
