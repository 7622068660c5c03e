/*
 * Counts a graph's nodes by kind and prints a project summary as aligned text. The text form reads
 * a filled ProjectSummary and never touches the graph, so count_nodes or an equivalent has to
 * supply the counts beforehand. Kinds with no nodes and a zero vars count are left out, and the
 * manifest part appears only when a status is present.
 */
#include "tovek_core/render/summary.h"

#include <fmt/format.h>

namespace tovek_core::render {

namespace {

constexpr std::size_t kFileListShown = 5;

// Left-aligned in a field of `width` characters (kind names are ASCII).
std::string pad_right(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Prints nothing for an empty list. Seven files give five lines and "... and 2 more"; exactly five
// give no closing line.
void write_file_list(Out& out, std::string_view label, const std::vector<std::string>& files) {
  if (files.empty()) return;
  out.write(fmt::format("  {}:\n", label));
  for (std::size_t i = 0; i < files.size() && i < kFileListShown; ++i)
    out.write(fmt::format("  - {}\n", files[i]));
  if (files.size() > kFileListShown)
    out.write(fmt::format("  ... and {} more\n", files.size() - kFileListShown));
}

}  // namespace

std::uint64_t& NodeCounts::of(graph::NodeType t) {
  // The order must follow the NodeType enum, whose value picks the entry; a new kind needs its
  // field at the matching place.
  std::uint64_t* fields[] = {&model, &source, &seed, &snapshot, &test, &exposure,
                             &semantic_model, &metric, &saved_query, &phantom};
  return *fields[static_cast<std::size_t>(t)];
}

std::uint64_t NodeCounts::of(graph::NodeType t) const {
  // Casting const away is harmless here: the other overload only selects a field, and its value is
  // returned as a copy.
  return const_cast<NodeCounts*>(this)->of(t);
}

NodeCounts count_nodes(const graph::LineageGraph& g) {
  NodeCounts c;
  for (graph::NodeIndex n : g.node_indices()) {
    ++c.of(g[n].node_type);
    ++c.total;
  }
  return c;
}

void render_summary_text_to_writer(Out& out, const ProjectSummary& s) {
  out.write(fmt::format("Project: {}\nSource:  {}\n\nNodes:\n", s.project_name, s.source_mode));
  // Phantom is the last kind, so declaration order prints it after the nine known kinds.
  for (std::size_t k = 0; k < graph::kNodeTypeCount; ++k) {
    auto kind = static_cast<graph::NodeType>(k);
    std::uint64_t n = s.node_counts.of(kind);
    // Two blanks, a field of 12 and one more blank put the number after 15 characters, the same
    // width as the padded "Edges:" and "Vars:" labels. A longer name is not cut but pushes its
    // number right.
    if (n != 0) out.write(fmt::format("  {} {}\n", pad_right(node_type_name(kind), 12), n));
  }
  out.write(fmt::format("  {} {}\n", pad_right("total", 12), s.node_counts.total));
  out.write(fmt::format("Edges:         {}\n", s.edge_count));
  if (s.vars_count != 0) out.write(fmt::format("Vars:          {}\n", s.vars_count));
  if (!s.manifest_status) return;
  const ManifestFreshness& m = *s.manifest_status;
  out.write("\n");
  if (!m.found) {
    out.write("Manifest:      not found\n");
  } else if (!m.is_stale) {
    out.write("Manifest:      up-to-date\n");
  } else {
    // The parts are joined by a comma only when both occur: one newer and two deleted files give
    // "1 file newer, 2 deleted".
    std::string reasons;
    if (m.stale_file_count != 0)
      reasons =
          fmt::format("{} file{} newer", m.stale_file_count, m.stale_file_count == 1 ? "" : "s");
    if (m.deleted_file_count != 0) {
      if (!reasons.empty()) reasons += ", ";
      reasons += fmt::format("{} deleted", m.deleted_file_count);
    }
    out.write(fmt::format("Manifest:      stale ({})\n", reasons));
    write_file_list(out, "newer", m.stale_files);
    write_file_list(out, "deleted", m.deleted_files);
  }
}

void render_summary_text_stdout(const ProjectSummary& s) {
  render_to_stdout([&](Out& out) { render_summary_text_to_writer(out, s); });
}

}  // namespace tovek_core::render
