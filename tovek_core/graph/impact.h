// What a change to one node affects downstream: every dependent with its distance and severity,
// counts of affected models, tests and exposures, up to ten dependency paths to each affected
// exposure, and the worst severity overall. These records are the impact report that the impact
// command and the MCP server print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovek_core/graph/types.h"

namespace tovek_core::graph::impact {

// Codes are the declaration order; a greater code is worse.
enum class Severity : std::uint8_t { Low, Medium, High, Critical };

// "low", "medium", "high", "critical".
std::string_view severity_name(Severity s);

struct ImpactedNode {
  std::string unique_id;
  std::string label;
  std::string node_type;                 // the lower-case kind name
  std::optional<std::string> file_path;  // "/" separators, invalid UTF-8 replaced
  Severity severity = Severity::Low;
  std::uint64_t distance = 0;              // edges on a shortest path from the analysed node
  std::optional<std::string> sql_content;  // left empty here; a caller may fill it
  friend bool operator==(const ImpactedNode&, const ImpactedNode&) = default;
};

struct ExposurePath {
  std::string exposure;           // the exposure's label
  std::vector<std::string> path;  // labels from the analysed node to the exposure
  friend bool operator==(const ExposurePath&, const ExposurePath&) = default;
};

// Paths recorded per exposure at most.
inline constexpr std::size_t kMaxExposurePaths = 10;

struct ImpactReport {
  std::string source_model;
  Severity overall_severity = Severity::Low;
  std::uint64_t affected_models = 0;
  std::uint64_t affected_tests = 0;
  std::uint64_t affected_exposures = 0;
  std::vector<ExposurePath> exposure_paths;  // by exposure, then by path, byte-wise
  bool exposure_paths_truncated = false;     // some exposure reached kMaxExposurePaths
  std::vector<ImpactedNode> impacted_nodes;  // by severity (worst first), then distance; stable
  friend bool operator==(const ImpactReport&, const ImpactReport&) = default;
};

// The downstream impact of `node`; nothing only when `node` names no node of the graph.
std::optional<ImpactReport> compute_impact(const LineageGraph& graph, NodeIndex node);

}  // namespace tovek_core::graph::impact
