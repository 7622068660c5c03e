#include "tovek_core/graph/impact_json.h"

#include <charconv>

#include "tovek_core/diagnostics.h"

namespace tovek_core::graph::impact {

namespace {

// Streams JSON into a string. Containers are opened and closed explicitly; the emitter tracks
// only whether the current container has had a member yet, so depth costs no recursion.
class Emitter {
 public:
  explicit Emitter(bool pretty) : pretty_(pretty) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(std::string_view k) {
    member();
    string_body(k);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
  }
  void string(std::string_view s) {
    value_start();
    string_body(s);
  }
  void number(std::uint64_t v) {
    value_start();
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
  }
  void boolean(bool v) {
    value_start();
    out_ += v ? "true" : "false";
  }

  std::string take() { return std::move(out_); }

 private:
  void open(char c) {
    value_start();
    out_ += c;
    has_member_.push_back(false);
  }
  void close(char c) {
    const bool had = has_member_.back();
    has_member_.pop_back();
    if (had) newline();
    out_ += c;
  }
  // Separator and indentation before a member of the current container.
  void member() {
    if (has_member_.empty()) return;
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
    newline();
  }
  void value_start() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    member();
  }
  void newline() {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(2 * has_member_.size(), ' ');
  }
  void string_body(std::string_view s) {
    out_ += '"';
    out_ += escape_json_text(s);
    out_ += '"';
  }

  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> has_member_;
  std::string out_;
};

void write_report(Emitter& w, const ImpactReport& r) {
  w.begin_object();
  w.key("source_model");
  w.string(r.source_model);
  w.key("overall_severity");
  w.string(severity_name(r.overall_severity));
  w.key("affected_models");
  w.number(r.affected_models);
  w.key("affected_tests");
  w.number(r.affected_tests);
  w.key("affected_exposures");
  w.number(r.affected_exposures);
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
    w.number(n.distance);
    if (n.sql_content) {
      w.key("sql_content");
      w.string(*n.sql_content);
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace

std::string impact_report_json(const ImpactReport& report, bool pretty) {
  Emitter w(pretty);
  write_report(w, report);
  return w.take();
}

std::string impact_reports_json(const std::vector<ImpactReport>& reports, bool pretty) {
  Emitter w(pretty);
  w.begin_array();
  for (const auto& r : reports) write_report(w, r);
  w.end_array();
  return w.take();
}

}  // namespace tovek_core::graph::impact
