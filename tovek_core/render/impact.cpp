/*
 * Prints one impact report as styled text: a title, the overall severity, counts, exposure paths
 * and the affected nodes with their SQL. Text flows straight to the output in that order, and the
 * path and node sections vanish with their headings when empty. Severity words take their colour
 * from one shared mapping, both in the overall line and in the node list.
 */
#include "tovek_core/render/impact.h"

#include <fmt/format.h>

namespace tovek_core::render {

namespace {

using graph::impact::ImpactReport;
using graph::impact::Severity;

// Column width that severity words are padded to in the node list; longer words stay as they are.
constexpr std::size_t kSeverityWidth = 8;

Color severity_color(Severity s) {
  switch (s) {
    case Severity::Low: return Color::Green;
    case Severity::Medium: return Color::Yellow;
    case Severity::High: return Color::Red;
    case Severity::Critical: return Color::BrightRed;
  }
  // Reached only for a value outside the four enumerators; the switch has no default.
  return Color::None;
}

// Changes ASCII letters only, independent of locale; other bytes pass through.
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

}  // namespace

void render_impact_text_to_writer(Out& out, const ImpactReport& r) {
  out.write("\n");
  out.write(styled(fmt::format("Impact Analysis: {}", r.source_model), {Color::None, true, false}));
  out.write("\n");
  out.write(std::string(50, '='));
  out.write("\n");
  out.write(fmt::format("Overall Severity: {}\n",
                        styled(upper(severity_name(r.overall_severity)),
                               {severity_color(r.overall_severity), true, false})));
  out.write("\n");
  out.write(styled("Summary:", {Color::None, true, false}));
  out.write(fmt::format(
      "\n  Affected models:    {}\n  Affected tests:     {}\n  Affected exposures: {}\n\n",
      r.affected_models, r.affected_tests, r.affected_exposures));
  if (!r.exposure_paths.empty()) {
    out.write(styled("Exposure Paths:", {Color::None, true, false}));
    out.write("\n");
    for (const auto& p : r.exposure_paths)
      out.write(fmt::format("  {}\n", fmt::join(p.path, " -> ")));
    if (r.exposure_paths_truncated)
      out.write(fmt::format("  {} Use `tovek graph {}` to see the full lineage.\n",
                            styled("(truncated)", {Color::None, false, true}), r.source_model));
    out.write("\n");
  }
  if (!r.impacted_nodes.empty()) {
    out.write(styled("Impacted Nodes:", {Color::None, true, false}));
    out.write("\n");
    for (const auto& n : r.impacted_nodes) {
      std::string word(severity_name(n.severity));
      // Padding comes before styling, so anything styled() adds does not count towards the width.
      // A four-letter word gets four spaces; the test keeps the unsigned subtraction from
      // wrapping.
      word.append(word.size() < kSeverityWidth ? kSeverityWidth - word.size() : 0, ' ');
      std::string sev = styled(word, {severity_color(n.severity), false, false});
      if (n.file_path)
        out.write(fmt::format("  [{}] {} ({}, distance: {}) [{}]\n", sev, n.label, n.node_type,
                              n.distance, *n.file_path));
      else
        out.write(
            fmt::format("  [{}] {} ({}, distance: {})\n", sev, n.label, n.node_type, n.distance));
      if (n.sql_content) {
        out.write(fmt::format("    {}\n", styled("--- SQL ---", {Color::None, false, true})));
        std::string_view sql = *n.sql_content;
        std::size_t pos = 0;
        // Prints each line indented. For "a\r\nb\n" it prints "a", then "b", and stops with pos at
        // 5, the size, so a final line feed adds no blank line. Empty SQL leaves just the two
        // markers.
        while (pos < sql.size()) {
          std::size_t nl = sql.find('\n', pos);
          std::string_view line =
              sql.substr(pos, nl == std::string_view::npos ? sql.size() - pos : nl - pos);
          // A carriage return is dropped only as part of a line ending; one at the end of
          // unterminated text is kept.
          if (nl != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
          out.write(fmt::format("    {}\n", line));
          if (nl == std::string_view::npos) break;
          pos = nl + 1;
        }
        out.write(fmt::format("    {}\n", styled("----------", {Color::None, false, true})));
      }
    }
  }
  out.write("\n");
}

void render_impact_text(const ImpactReport& report) {
  render_to_stdout([&](Out& out) { render_impact_text_to_writer(out, report); });
}

}  // namespace tovek_core::render
