/*
 * Turns impact reports into JSON by pushing keys and values through a json::Writer.
 * write_impact_report alone fixes the shape of a report object; the two string functions each set
 * up a writer over a local string and call it, once for a single report or once per report inside
 * an array. Two small helpers write a key together with its value, so the pair cannot be split.
 */
#include "tovek_core/graph/impact_json.h"

namespace tovek_core::graph::impact {

namespace {

void text_field(json::Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}

void count_field(json::Writer& w, std::string_view key, std::uint64_t value) {
  w.key(key);
  w.u64(value);
}

}  // namespace

void write_impact_report(json::Writer& w, const ImpactReport& r) {
  w.begin_object();
  text_field(w, "source_model", r.source_model);
  text_field(w, "overall_severity", severity_name(r.overall_severity));
  count_field(w, "affected_models", r.affected_models);
  count_field(w, "affected_tests", r.affected_tests);
  count_field(w, "affected_exposures", r.affected_exposures);
  w.key("exposure_paths");
  w.begin_array();
  for (const auto& p : r.exposure_paths) {
    w.begin_object();
    text_field(w, "exposure", p.exposure);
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
    text_field(w, "unique_id", n.unique_id);
    text_field(w, "label", n.label);
    text_field(w, "node_type", n.node_type);
    // An absent value drops the key instead of writing null, while a present but empty string
    // still gets its key.
    if (n.file_path) text_field(w, "file_path", *n.file_path);
    text_field(w, "severity", severity_name(n.severity));
    count_field(w, "distance", n.distance);
    if (n.sql_content) text_field(w, "sql_content", *n.sql_content);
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
  // With no reports the loop adds nothing and the result is an empty array.
  w.begin_array();
  for (const auto& r : reports) write_impact_report(w, r);
  w.end_array();
  return out;
}

}  // namespace tovek_core::graph::impact
