/*
 * Checks the plain and JSON node lists, the project summary and the impact report against golden
 * files, exact text or an order worked out in the test. Output is collected by a writer onto a
 * local string. Two list tests also check `list_order`, which returns node numbers, beside the
 * rendered rows, so sorting and rendering are held to the same order. The impact test changes the
 * shared colour setting and resets it at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "fixture_graphs.h"
#include "tovek_core/render/impact.h"
#include "tovek_core/render/json_output.h"
#include "tovek_core/render/list.h"
#include "tovek_core/render/summary.h"

using namespace tovek_core;
using namespace tovek_core::render;

TEST(ListOutput, PlainListSortsByKindThenLabel) {
  std::string s;
  Out out = Out::to_string(&s);
  render_list_plain_to_writer(out, render_fixtures::every_kind_graph());
  render_fixtures::expect_golden("every_kind.list", s);
  std::string p;
  Out plain = Out::to_string(&p);
  render_plain_to_writer(plain, render_fixtures::chain_graph());
  EXPECT_EQ(p, "a\nb\nc\n");
}

// The list of some nodes of a graph is the list of the graph holding only those nodes: kinds in
// name order (not code order), labels in byte order, equal rows in their graph order.
TEST(ListOutput, NodesOfALargerGraphListAsTheirOwnGraph) {
  using namespace tovek_core::graph;
  using render_support::node;
  LineageGraph g;
  g.add_node(node("test.b2", "b", NodeType::Test, "models/s.yml"));
  g.add_node(node("model.z", "z", NodeType::Model, "models/z.sql"));
  g.add_node(node("phantom.a", "a", NodeType::Phantom, ""));
  g.add_node(node("test.b1", "b", NodeType::Test, "models/s.yml"));
  g.add_node(node("exposure.m", "model_x", NodeType::Exposure, "models/e.yml"));
  g.add_node(node("model.Z", "Z", NodeType::Model, "models/Z.sql"));
  g.add_node(node("test.a", "a\\x", NodeType::Test, "models/s.yml"));
  g.add_node(node("model.zz", "zz", NodeType::Model, "models/zz.sql"));
  // Node 2, the phantom, is left out, so from there on positions in `kept` differ from node
  // numbers.
  const std::vector<NodeIndex> kept = {0, 1, 3, 4, 5, 6, 7};
  LineageGraph alone;
  for (NodeIndex n : kept) alone.add_node(g[n]);

  // Takes either a graph with a node list or a graph alone, so both forms of the call run through
  // the same code.
  auto plain = [](auto&&... args) {
    std::string s;
    Out out = Out::to_string(&s);
    render_list_plain_to_writer(out, args...);
    return s;
  };
  // Kinds sort by name: exposure, model, test. `Z` (0x5A) comes before `z` (0x7A), and the
  // backslash is printed unchanged.
  EXPECT_EQ(plain(g, kept), "exposure\tmodel_x\nmodel\tZ\nmodel\tz\nmodel\tzz\ntest\ta\\x\n"
                            "test\tb\ntest\tb\n");
  EXPECT_EQ(plain(g, kept), plain(alone));
  std::vector<NodeIndex> order = list_order(g, kept);
  // These are node numbers in `g`, not positions in `kept`. Nodes 0 and 3 are equal in kind and
  // label, so 0 stays first although its id, `test.b2`, sorts after `test.b1`.
  EXPECT_EQ(order, (std::vector<NodeIndex>{4, 5, 1, 7, 6, 0, 3}));
  EXPECT_EQ(list_order(g, {}), std::vector<NodeIndex>{});

  auto json = [](auto&&... args) {
    std::string s;
    Out out = Out::to_string(&s);
    render_list_json_to_writer(out, args..., *resolve_list_fields(std::nullopt, true), nullptr,
                               json::Style::Compact);
    return s;
  };
  EXPECT_EQ(json(g, kept), json(alone));
  const std::string doc = json(g, kept);
  EXPECT_LT(doc.find("\"test.b2\""), doc.find("\"test.b1\""));
}

// A list of thousands of rows (read, sorted and formatted in parallel blocks) is the stable
// sort on (kind name, label), equal rows in graph order.
TEST(ListOutput, ThousandsOfRowsInTheOrderOfAStableSort) {
  using namespace tovek_core::graph;
  using render_support::node;
  const NodeType kinds[] = {NodeType::Test, NodeType::Model, NodeType::Source, NodeType::Seed};
  LineageGraph g;
  struct Row {
    std::string kind, label;
    std::size_t at;
  };
  std::vector<Row> rows;
  // A fixed start and unsigned arithmetic, which wraps at 32 bits, give the same rows on each run.
  // Kind, label form and number are taken from different bits of `x`.
  std::uint32_t x = 7;
  for (std::size_t i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    const NodeType k = kinds[(x >> 8) % 4];
    // Many equal labels; long ones alike in their first two dozen bytes; zero bytes in some.
    const std::string num = std::to_string((x >> 12) % 900);
    // The explicit length 2 keeps the zero byte, which would otherwise end the text at `z`. These
    // labels sort before the plain `z` ones, so a comparison that stops at a zero byte would give
    // a wrong order.
    const std::string forms[] = {"n" + num, "accepted_values_model_orders_" + num + "_status",
                                 std::string("z\0", 2) + num, "z" + num};
    const std::string label = forms[(x >> 4) % 4];
    g.add_node(node("id." + std::to_string(i), label, k, ""));
    rows.push_back({std::string(node_type_name(k)), label, i});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::tie(a.kind, a.label) < std::tie(b.kind, b.label);
  });
  std::string expected;
  for (const Row& r : rows) expected += r.kind + "\t" + r.label + "\n";
  std::string s;
  Out out = Out::to_string(&s);
  render_list_plain_to_writer(out, g);
  EXPECT_EQ(s, expected);
  std::vector<NodeIndex> order = list_order(g, g.node_indices());
  for (std::size_t i = 0; i < rows.size(); ++i)
    ASSERT_EQ(order[i], static_cast<NodeIndex>(rows[i].at)) << i;
}

TEST(SummaryOutput, TextForms) {
  ProjectSummary s;
  s.project_name = "shop";
  s.source_mode = "sql";
  s.node_counts = count_nodes(render_fixtures::every_kind_graph());
  s.edge_count = 12;
  s.vars_count = 2;
  ManifestFreshness m;
  m.found = true;
  m.is_stale = true;
  m.stale_files = {"models/a.sql", "models/b.sql", "models/c.sql", "models/d.sql",
                   "models/e.sql", "models/f.sql", "models/g.sql"};
  m.stale_file_count = 7;
  m.deleted_files = {"models/gone.sql"};
  m.deleted_file_count = 1;
  s.manifest_status = m;
  std::string text;
  Out out = Out::to_string(&text);
  render_summary_text_to_writer(out, s);
  render_fixtures::expect_golden("summary_stale.txt", text);

  // Kinds with a count of 0 get no line, and the unset variable count and manifest status add none
  // either, but `Edges` is printed even at 0.
  ProjectSummary bare;
  bare.project_name = "p";
  bare.source_mode = "manifest";
  bare.node_counts.model = 1;
  bare.node_counts.total = 1;
  bare.edge_count = 0;
  std::string t2;
  Out out2 = Out::to_string(&t2);
  render_summary_text_to_writer(out2, bare);
  EXPECT_EQ(t2,
            "Project: p\nSource:  manifest\n\nNodes:\n  model        1\n  total        1\nEdges:         0\n");
}


TEST(ImpactOutput, TextReportWithColoursOff) {
  using namespace tovek_core::graph::impact;
  // Colour codes in the output would break the exact comparisons. The setting outlives the report,
  // so the last line of the test resets it for the tests that follow.
  set_colors_override(false);
  ImpactReport r;
  r.source_model = "stg_orders";
  r.overall_severity = Severity::Critical;
  r.affected_models = 2;
  r.affected_tests = 1;
  r.affected_exposures = 1;
  r.exposure_paths = {{"dash", {"stg_orders", "fct_orders", "dash"}}};
  r.exposure_paths_truncated = true;
  // The dashboard has neither file path nor SQL, while the model's SQL has a CR LF and a final
  // line break, so the report is rendered with missing fields and with both kinds of line end.
  r.impacted_nodes = {
      {"exposure.dash", "dash", "exposure", std::nullopt, Severity::Critical, 2, std::nullopt},
      {"model.fct_orders", "fct_orders", "model", "models/fct_orders.sql", Severity::Medium, 1,
       "select 1\r\nfrom x\n"},
  };
  std::string s;
  Out out = Out::to_string(&s);
  render_impact_text_to_writer(out, r);
  render_fixtures::expect_golden("impact_report.txt", s);

  // With just a name set, the severity is LOW and the counts are 0; the summary block is still
  // printed.
  ImpactReport empty;
  empty.source_model = "leaf";
  std::string e;
  Out out2 = Out::to_string(&e);
  render_impact_text_to_writer(out2, empty);
  EXPECT_EQ(e, "\nImpact Analysis: leaf\n" + std::string(50, '=') +
                   "\nOverall Severity: LOW\n\nSummary:\n  Affected models:    0\n  Affected tests:     0\n"
                   "  Affected exposures: 0\n\n\n");
  set_colors_override(std::nullopt);
}
