// The JSON form of impact reports: keys in the records' declaration order, `file_path` and
// `sql_content` left out when absent, severities as their lower-case words. Pretty output indents
// by two spaces; compact output has no white space at all.
#pragma once

#include <string>
#include <vector>

#include "tovek_core/graph/impact.h"

namespace tovek_core::graph::impact {

// One report as a JSON object, without a trailing line feed.
std::string impact_report_json(const ImpactReport& report, bool pretty);
// Several reports as one JSON array (an array of one for a single report), without a line feed.
std::string impact_reports_json(const std::vector<ImpactReport>& reports, bool pretty);

}  // namespace tovek_core::graph::impact
