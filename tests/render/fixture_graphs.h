// Small graphs shared by the renderer tests.
#pragma once

#include <string>

#include "../support/render_fixture.h"

namespace render_fixtures {

using namespace tovek_core::graph;

using render_support::node;

// Every node kind and edge kind, a collapsed edge, parallel edges and texts that need escaping.
inline LineageGraph every_kind_graph() {
  // Renderer tests compare this graph with golden files, and the order of adding sets the node
  // numbers, so a new, moved or changed node or edge can alter those files. The JSON test takes
  // `g[0]` to be the source.
  LineageGraph g;
  NodeIndex src = g.add_node(node("source.raw.orders", "raw.orders", NodeType::Source, "models/sources.yml"));
  NodeIndex stg = g.add_node(node("model.stg_orders", "stg_orders", NodeType::Model, "models/staging/stg_orders.sql"));
  // This is the one node with columns, a materialization and tags. Its description holds quotes
  // and angle brackets.
  g[stg].columns = {"id", "amount"};
  g[stg].description = "Staged \"orders\" <raw>";
  g[stg].materialization = "view";
  g[stg].tags = {"daily"};
  NodeIndex seed = g.add_node(node("seed.countries", "countries", NodeType::Seed, "seeds/countries.csv"));
  NodeIndex snap = g.add_node(node("snapshot.orders_snap", "orders_snap", NodeType::Snapshot, "snapshots/orders_snap.sql"));
  NodeIndex fct = g.add_node(node("model.fct_orders", "fct_orders", NodeType::Model, "models/marts/fct_orders.sql"));
  NodeIndex test = g.add_node(node("test.fct_orders.not_null_id", "not_null_fct_orders_id", NodeType::Test, "models/marts/schema.yml"));
  // The label holds `#`, which starts an entity code in Mermaid text.
  NodeIndex exp = g.add_node(node("exposure.dash", "dash#1", NodeType::Exposure, "models/exposures.yml"));
  ExposureInfo info;
  info.label = "Orders dashboard";
  info.exposure_type = "dashboard";
  info.owner = OwnerInfo{std::string("Ana"), std::nullopt};
  g[exp].exposure = info;
  NodeIndex sem = g.add_node(node("semantic_model.orders", "orders", NodeType::SemanticModel, "models/sem.yml"));
  NodeIndex met = g.add_node(node("metric.revenue", "revenue", NodeType::Metric, "models/sem.yml"));
  NodeIndex sq = g.add_node(node("saved_query.weekly", "weekly", NodeType::SavedQuery, "models/sem.yml"));
  // No file path is given, so grouping by directory also meets a node without one.
  NodeIndex ph = g.add_node(node("model.ghost", "ghost", NodeType::Phantom));
  // A quote and a backslash stand in both id and label, and the path has no directory part.
  NodeIndex odd = g.add_node(node("model.we\"ird\\name", "we\"ird\\name", NodeType::Model, "top.sql"));
  g.add_edge(src, stg, {EdgeType::Source, std::nullopt});
  g.add_edge(stg, fct, {EdgeType::Ref, std::nullopt});
  g.add_edge(seed, fct, {EdgeType::Ref, std::nullopt});
  // A number in the second field marks a collapsed edge, here and on the last edge below;
  // `nullopt` marks an ordinary one.
  g.add_edge(snap, fct, {EdgeType::Ref, 2});
  g.add_edge(fct, test, {EdgeType::Test, std::nullopt});
  g.add_edge(fct, exp, {EdgeType::Exposure, std::nullopt});
  g.add_edge(fct, sem, {EdgeType::Ref, std::nullopt});
  g.add_edge(sem, met, {EdgeType::Ref, std::nullopt});
  g.add_edge(met, sq, {EdgeType::Ref, std::nullopt});
  // This edge and the next are the parallel pair; removing one as a repeat would lose that case.
  g.add_edge(ph, odd, {EdgeType::Ref, std::nullopt});
  g.add_edge(ph, odd, {EdgeType::Ref, std::nullopt});
  g.add_edge(src, fct, {EdgeType::Source, 1});
  return g;
}

// A chain a -> b -> c of models in one directory.
inline LineageGraph chain_graph() {
  // Ids, labels and paths sort in the order the nodes are added, so sorted output and graph order
  // agree here.
  LineageGraph g;
  NodeIndex a = g.add_node(node("model.a", "a", NodeType::Model, "models/a.sql"));
  NodeIndex b = g.add_node(node("model.b", "b", NodeType::Model, "models/b.sql"));
  NodeIndex c = g.add_node(node("model.c", "c", NodeType::Model, "models/c.sql"));
  g.add_edge(a, b, {EdgeType::Ref, std::nullopt});
  g.add_edge(b, c, {EdgeType::Ref, std::nullopt});
  return g;
}

// Compares with tests/fixtures/render/<name>.
inline void expect_golden(const std::string& name, const std::string& actual) {
  // Fixes the directory, so callers pass the file name alone, extension included.
  render_support::expect_golden_in("render", name, actual);
}

}  // namespace render_fixtures
