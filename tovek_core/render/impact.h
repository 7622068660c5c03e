// Impact reports as a coloured text report per model (and, with the JSON writer, as one array).
#pragma once

#include "tovek_core/graph/impact.h"
#include "tovek_core/render/output.h"

namespace tovek_core::render {

void render_impact_text_to_writer(Out& out, const graph::impact::ImpactReport& report);
void render_impact_text(const graph::impact::ImpactReport& report);

}  // namespace tovek_core::render
