#include <gtest/gtest.h>

#include "fixture_graphs.h"
#include "tovek_core/render/impact.h"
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
  set_colors_override(false);
  ImpactReport r;
  r.source_model = "stg_orders";
  r.overall_severity = Severity::Critical;
  r.affected_models = 2;
  r.affected_tests = 1;
  r.affected_exposures = 1;
  r.exposure_paths = {{"dash", {"stg_orders", "fct_orders", "dash"}}};
  r.exposure_paths_truncated = true;
  r.impacted_nodes = {
      {"exposure.dash", "dash", "exposure", std::nullopt, Severity::Critical, 2, std::nullopt},
      {"model.fct_orders", "fct_orders", "model", "models/fct_orders.sql", Severity::Medium, 1,
       "select 1\r\nfrom x\n"},
  };
  std::string s;
  Out out = Out::to_string(&s);
  render_impact_text_to_writer(out, r);
  render_fixtures::expect_golden("impact_report.txt", s);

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
