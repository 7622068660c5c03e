// The JSON form of impact reports: keys in the records' declaration order, `file_path` and
// `sql_content` left out when absent, severities as their lower-case words.
#pragma once

#include <string>
#include <vector>

#include "json/writer.h"
#include "tovek_core/graph/impact.h"

namespace tovek_core::graph::impact {

// One report as a JSON object, through the caller's writer (a renderer's sink, an MCP result).
void write_impact_report(json::Writer& w, const ImpactReport& report);

// One report as a JSON object, without a trailing line feed.
std::string impact_report_json(const ImpactReport& report, json::Style style);
// Several reports as one JSON array (an array of one for a single report), without a line feed.
std::string impact_reports_json(const std::vector<ImpactReport>& reports, json::Style style);

}  // namespace tovek_core::graph::impact
