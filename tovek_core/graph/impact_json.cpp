#include "tovek_core/graph/impact_json.h"

namespace tovek_core::graph::impact {

void write_impact_report(json::Writer& w, const ImpactReport& r) {
  w.begin_object();
  w.key("source_model");
  w.string(r.source_model);
  w.key("overall_severity");
  w.string(severity_name(r.overall_severity));
  w.key("affected_models");
  w.u64(r.affected_models);
  w.key("affected_tests");
  w.u64(r.affected_tests);
  w.key("affected_exposures");
  w.u64(r.affected_exposures);
  w.key("exposure_paths");
  w.begin_array();
  for (const auto& p : r.exposure_paths) {
    w.begin_object();
    w.key("exposure");
    w.string(p.exposure);
    w.key("path");
    w.begin_array();
    for (const auto& label : p.path) w.string(label);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("exposure_paths_truncated");
  w.boolean(r.exposure_paths_truncated);
  w.key("impacted_nodes");
  w.begin_array();
  for (const auto& n : r.impacted_nodes) {
    w.begin_object();
    w.key("unique_id");
    w.string(n.unique_id);
    w.key("label");
    w.string(n.label);
    w.key("node_type");
    w.string(n.node_type);
    if (n.file_path) {
      w.key("file_path");
      w.string(*n.file_path);
    }
    w.key("severity");
    w.string(severity_name(n.severity));
    w.key("distance");
    w.u64(n.distance);
    if (n.sql_content) {
      w.key("sql_content");
      w.string(*n.sql_content);
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

std::string impact_report_json(const ImpactReport& report, json::Style style) {
  std::string out;
  json::Writer w(out, style);
  write_impact_report(w, report);
  return out;
}

std::string impact_reports_json(const std::vector<ImpactReport>& reports, json::Style style) {
  std::string out;
  json::Writer w(out, style);
  w.begin_array();
  for (const auto& r : reports) write_impact_report(w, r);
  w.end_array();
  return out;
}

}  // namespace tovek_core::graph::impact
