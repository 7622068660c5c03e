#include "tovek_core/render/list.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <string_view>

namespace tovek_core::render {

namespace {

constexpr std::size_t kKinds = graph::kNodeTypeCount;
// Rows a task reads or formats: large enough that a task's cost outweighs handing it out.
constexpr std::size_t kRowsPerTask = 1024;

// Each kind's place among the kind names in byte order, so that rows are grouped by kind without
// comparing kind names.
std::array<std::size_t, kKinds> kind_ranks() {
  std::array<std::size_t, kKinds> by_name{};
  std::iota(by_name.begin(), by_name.end(), std::size_t{0});
  std::stable_sort(by_name.begin(), by_name.end(), [](std::size_t a, std::size_t b) {
    return node_type_name(static_cast<graph::NodeType>(a)) <
           node_type_name(static_cast<graph::NodeType>(b));
  });
  std::array<std::size_t, kKinds> rank{};
  for (std::size_t i = 0; i < kKinds; ++i) rank[by_name[i]] = i;
  return rank;
}

}  // namespace

std::vector<graph::NodeIndex> list_order(const graph::LineageGraph& g,
                                         const std::vector<graph::NodeIndex>& nodes) {
  static const std::array<std::size_t, kKinds> rank = kind_ranks();
  // Two kinds never share a name, so a stable bucketing by kind rank followed by a sort on label
  // within each bucket gives the order of a stable sort on (kind name, label).
  // A label's first bytes are kept in its key, zero-padded: most comparisons end there, without
  // reaching into the nodes' records, which lie far apart. Bytes compared unsigned, as a
  // string's compare does; a zero pad orders a shorter label first, and where a label holds a
  // zero byte itself, equal prefixes fall back to the whole labels.
  constexpr std::size_t kPrefix = 24;
  struct Key {
    std::array<unsigned char, kPrefix> prefix;
    std::string_view label;
    std::size_t position;
  };
  // The nodes' records are read once, in parallel.
  std::vector<std::size_t> node_rank(nodes.size());
  std::vector<std::string_view> labels(nodes.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nodes.size(), kRowsPerTask),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        const graph::NodeData& n = g[nodes[i]];
                        node_rank[i] = rank[static_cast<std::size_t>(n.node_type)];
                        labels[i] = n.label;
                      }
                    });
  std::array<std::size_t, kKinds + 1> start{};
  for (std::size_t r : node_rank) ++start[r + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<Key> keys(nodes.size());
  std::vector<std::size_t> slot(nodes.size());
  std::array<std::size_t, kKinds + 1> fill = start;
  for (std::size_t i = 0; i < nodes.size(); ++i) slot[i] = fill[node_rank[i]]++;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nodes.size(), kRowsPerTask),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        Key& k = keys[slot[i]];
                        k.prefix.fill(0);
                        std::memcpy(k.prefix.data(), labels[i].data(),
                                    std::min(kPrefix, labels[i].size()));
                        k.label = labels[i];
                        k.position = i;
                      }
                    });
  // Positions are distinct, so this total order is the stable one.
  auto before = [](const Key& a, const Key& b) {
    if (int c = std::memcmp(a.prefix.data(), b.prefix.data(), kPrefix); c != 0) return c < 0;
    if (int c = a.label.compare(b.label); c != 0) return c < 0;
    return a.position < b.position;
  };
  // The order is total, so sorting in parallel gives the same rows; the tests of a large project
  // are tens of thousands of labels with long common prefixes.
  for (std::size_t k = 0; k < kKinds; ++k)
    tbb::parallel_sort(keys.begin() + static_cast<std::ptrdiff_t>(start[k]),
                       keys.begin() + static_cast<std::ptrdiff_t>(start[k + 1]), before);
  std::vector<graph::NodeIndex> order(nodes.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = nodes[keys[i].position];
  return order;
}

void render_list_plain_to_writer(Out& out, const graph::LineageGraph& g) {
  render_list_plain_to_writer(out, g, g.node_indices());
}

void render_list_plain_to_writer(Out& out, const graph::LineageGraph& g,
                                 const std::vector<graph::NodeIndex>& nodes) {
  // Rows are formatted in parallel, a block of them to a text, and written in order.
  const std::vector<graph::NodeIndex> order = list_order(g, nodes);
  std::vector<std::string> blocks((order.size() + kRowsPerTask - 1) / kRowsPerTask);
  tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
    std::string& text = blocks[b];
    const std::size_t end = std::min(order.size(), (b + 1) * kRowsPerTask);
    for (std::size_t i = b * kRowsPerTask; i < end; ++i) {
      const graph::NodeData& n = g[order[i]];
      text += node_type_name(n.node_type);
      text += '\t';
      text += n.label;
      text += '\n';
    }
  });
  for (const std::string& text : blocks)
    if (!out.write(text)) return;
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
