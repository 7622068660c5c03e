#include "tovek_core/render/list.h"

#include <algorithm>
#include <tuple>

namespace tovek_core::render {

void render_list_plain_to_writer(Out& out, const graph::LineageGraph& g) {
  std::vector<std::pair<std::string_view, std::string_view>> rows;
  for (graph::NodeIndex n : g.node_indices())
    rows.emplace_back(node_type_name(g[n].node_type), g[n].label);
  std::stable_sort(rows.begin(), rows.end());
  for (const auto& [kind, label] : rows) {
    std::string line(kind);
    line += '\t';
    line += label;
    line += '\n';
    if (!out.write(line)) return;
  }
}

void render_plain_to_writer(Out& out, const graph::LineageGraph& g) {
  for (graph::NodeIndex n : g.node_indices()) {
    std::string line = g[n].label;
    line += '\n';
    if (!out.write(line)) return;
  }
}

void render_plain(const graph::LineageGraph& g) {
  render_to_stdout([&](Out& out) { render_plain_to_writer(out, g); });
}

}  // namespace tovek_core::render
