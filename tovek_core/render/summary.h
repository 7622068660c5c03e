// Project summaries: node counts per kind, edges, vars and manifest freshness.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tovek_core/freshness.h"
#include "tovek_core/graph/types.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

struct NodeCounts {
  std::uint64_t model = 0, source = 0, seed = 0, snapshot = 0, test = 0, exposure = 0,
                semantic_model = 0, metric = 0, saved_query = 0, phantom = 0, total = 0;
  // The count of one kind, in NodeType order.
  std::uint64_t& of(graph::NodeType t);
  std::uint64_t of(graph::NodeType t) const;
};

// The project name a summary gives when the manifest does not name the project.
inline constexpr std::string_view kUnknownProject = "(unknown)";

struct ProjectSummary {
  std::string project_name;
  std::string source_mode;
  NodeCounts node_counts;
  std::uint64_t edge_count = 0;
  std::uint64_t vars_count = 0;
  std::optional<ManifestFreshness> manifest_status;
};

NodeCounts count_nodes(const graph::LineageGraph& g);
void render_summary_text_to_writer(Out& out, const ProjectSummary& s);
void render_summary_text_stdout(const ProjectSummary& s);

}  // namespace tovek_core::render
