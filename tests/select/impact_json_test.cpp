// The impact report's JSON form.
#include <gtest/gtest.h>

#include "tests/select/fixture.h"
#include "tovek_core/graph/impact_json.h"

using namespace select_test;
using namespace tovek_core::graph::impact;

// Checks the exact text of the impact report's JSON in both styles, so a changed key order, escape
// or indent fails a test. Each test builds a tiny graph, runs compute_impact on it and passes the
// reports to the writer. Optional keys appear only where the node has a value: the exposure has
// neither file_path nor sql_content, while model.b has both.
TEST(ImpactJson, CompactKeysInOrderAndOptionalKeysLeftOut) {
  LineageGraph g;
  g.add_node(make_node({"model.a", "a"}));
  g.add_node(make_node({"model.b", "b", NodeType::Model, "models/marts/b.sql"}));
  g.add_node(make_node({"exposure.x", "x \"board\"", NodeType::Exposure}));
  g.add_edge(0, 1, EdgeData{});
  g.add_edge(1, 2, EdgeData{});
  // The result is dereferenced unchecked, which is valid because node 0 exists in the graph.
  ImpactReport r = *compute_impact(g, 0);
  // compute_impact leaves sql_content unset, so the test fills it in by hand. Index 1 is model.b,
  // because the critical exposure sorts ahead of the high model although it is farther away.
  r.impacted_nodes[1].sql_content = "select 1\n";
  EXPECT_EQ(impact_reports_json({r}, json::Style::Compact),
            R"([{"source_model":"a","overall_severity":"critical","affected_models":1,"affected_tests":0,)"
            R"("affected_exposures":1,"exposure_paths":[{"exposure":"x \"board\"","path":["a","b","x \"board\""]}],)"
            R"("exposure_paths_truncated":false,"impacted_nodes":[)"
            R"({"unique_id":"exposure.x","label":"x \"board\"","node_type":"exposure","severity":"critical","distance":2},)"
            R"({"unique_id":"model.b","label":"b","node_type":"model","file_path":"models/marts/b.sql",)"
            R"("severity":"high","distance":1,"sql_content":"select 1\n"}]}])");
  // No reports still give a JSON array, not null or empty text.
  EXPECT_EQ(impact_reports_json({}, json::Style::Compact), "[]");
}

TEST(ImpactJson, PrettyIndentsByTwoSpaces) {
  LineageGraph g;
  g.add_node(make_node({"model.a", "a"}));
  g.add_node(make_node({"test.t", "t", NodeType::Test}));
  g.add_edge(0, 1, EdgeData{});
  const ImpactReport r = *compute_impact(g, 0);
  // Node 1 has no outgoing edge, so its report covers the form of empty lists: they print as [] on
  // one line even in the indented style.
  const ImpactReport leaf = *compute_impact(g, 1);
  EXPECT_EQ(impact_reports_json({r, leaf}, json::Style::Indented), R"([
  {
    "source_model": "a",
    "overall_severity": "low",
    "affected_models": 0,
    "affected_tests": 1,
    "affected_exposures": 0,
    "exposure_paths": [],
    "exposure_paths_truncated": false,
    "impacted_nodes": [
      {
        "unique_id": "test.t",
        "label": "t",
        "node_type": "test",
        "severity": "low",
        "distance": 1
      }
    ]
  },
  {
    "source_model": "t",
    "overall_severity": "low",
    "affected_models": 0,
    "affected_tests": 0,
    "affected_exposures": 0,
    "exposure_paths": [],
    "exposure_paths_truncated": false,
    "impacted_nodes": []
  }
])");
  // The single-report function writes the bare object, without the array that impact_reports_json
  // puts around its reports.
  EXPECT_EQ(impact_report_json(leaf, json::Style::Compact),
            R"({"source_model":"t","overall_severity":"low","affected_models":0,"affected_tests":0,)"
            R"("affected_exposures":0,"exposure_paths":[],"exposure_paths_truncated":false,"impacted_nodes":[]})");
}
