// Fixture graphs and golden-file comparison for the drawing tests.
#pragma once

#include <string>
#include <vector>

#include "../support/render_fixture.h"

namespace render2_fixtures {

using namespace tovek_core::graph;

using render_support::node;
using render_support::read_file;

inline void ref(LineageGraph& g, NodeIndex a, NodeIndex b, EdgeType t = EdgeType::Ref) {
  g.add_edge(a, b, {t, std::nullopt});
}

// Models named by the given labels, ids "model.<label>".
inline std::vector<NodeIndex> models(LineageGraph& g, std::initializer_list<const char*> labels) {
  std::vector<NodeIndex> out;
  for (const char* l : labels) out.push_back(g.add_node(node(std::string("model.") + l, l)));
  return out;
}

inline LineageGraph chain() {
  LineageGraph g;
  auto n = models(g, {"a", "b", "c"});
  ref(g, n[0], n[1]);
  ref(g, n[1], n[2]);
  return g;
}

// A source feeding two models that meet again in a mart.
inline LineageGraph diamond() {
  LineageGraph g;
  NodeIndex src = g.add_node(node("source.raw.orders", "raw.orders", NodeType::Source));
  auto n = models(g, {"stg_orders", "stg_payments", "fct_orders"});
  ref(g, src, n[0], EdgeType::Source);
  ref(g, src, n[1], EdgeType::Source);
  ref(g, n[0], n[2]);
  ref(g, n[1], n[2]);
  return g;
}

// One model feeding six, the later ones added first so the sweeps have something to reorder.
inline LineageGraph fan_out() {
  LineageGraph g;
  auto n = models(g, {"leaf_f", "leaf_e", "root", "leaf_d", "leaf_c", "leaf_b", "leaf_a"});
  for (std::size_t i : {6u, 5u, 4u, 3u, 1u, 0u}) ref(g, n[2], n[i]);
  NodeIndex test = g.add_node(node("test.not_null_root", "not_null_root", NodeType::Test));
  ref(g, n[2], test, EdgeType::Test);
  NodeIndex exp = g.add_node(node("exposure.board", "board", NodeType::Exposure));
  ref(g, n[1], exp, EdgeType::Exposure);
  return g;
}

// a -> b -> c -> a, plus d hanging off c and a removed node leaving a hole.
inline LineageGraph cycle() {
  LineageGraph g;
  auto n = models(g, {"a", "gone", "b", "c", "d"});
  ref(g, n[0], n[2]);
  ref(g, n[2], n[3]);
  ref(g, n[3], n[0]);
  ref(g, n[3], n[4]);
  g.remove_node(n[1]);
  return g;
}

// Every node and edge kind, a collapsed edge, and texts that need escaping.
inline LineageGraph every_kind() {
  LineageGraph g;
  NodeIndex src = g.add_node(node("source.raw.orders", "raw.orders", NodeType::Source));
  NodeIndex stg = g.add_node(node("model.stg_orders", "stg_orders"));
  NodeIndex seed = g.add_node(node("seed.countries", "countries", NodeType::Seed));
  NodeIndex snap = g.add_node(node("snapshot.orders_snap", "orders_snap", NodeType::Snapshot));
  NodeIndex fct = g.add_node(node("model.fct_orders", "fct_<orders> & \"co\" 'x'"));
  NodeIndex test = g.add_node(node("test.not_null", "not_null", NodeType::Test));
  NodeIndex exp = g.add_node(node("exposure.dash", "dash", NodeType::Exposure));
  NodeIndex sem = g.add_node(node("semantic_model.orders", "orders", NodeType::SemanticModel));
  NodeIndex met = g.add_node(node("metric.revenue", "revenue", NodeType::Metric));
  NodeIndex sq = g.add_node(node("saved_query.weekly", "weekly", NodeType::SavedQuery));
  NodeIndex ph = g.add_node(node("model.ghost", "ghost", NodeType::Phantom));
  ref(g, src, stg, EdgeType::Source);
  ref(g, stg, fct);
  ref(g, seed, fct);
  g.add_edge(snap, fct, {EdgeType::Ref, 2});
  ref(g, fct, test, EdgeType::Test);
  ref(g, fct, exp, EdgeType::Exposure);
  ref(g, fct, sem);
  ref(g, sem, met);
  ref(g, met, sq);
  ref(g, ph, stg);
  return g;
}

struct Named {
  const char* name;
  LineageGraph (*make)();
};
inline const Named kGoldenGraphs[] = {
    {"empty", [] { return LineageGraph{}; }},
    {"chain", chain},
    {"diamond", diamond},
    {"fan_out", fan_out},
    {"cycle", cycle},
    {"every_kind", every_kind},
};

// Compares with tests/fixtures/render2/<name>.
inline void expect_golden(const std::string& name, const std::string& actual) {
  render_support::expect_golden_in("render2", name, actual);
}

}  // namespace render2_fixtures
