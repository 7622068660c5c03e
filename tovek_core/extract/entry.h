// The front door for reading dependencies out of model SQL: the Jinja render first, and the
// regular-expression pass over the raw text only when a render failed, merged after what the
// renders recorded. Never fails, never prints, safe to call from any thread.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "tovek_core/extract/records.h"

namespace tovek_core::extract {

// What rendering one model as Jinja gave: the calls recorded (also those recorded before a
// failure) and whether both renders (is_incremental() false, then true) ran to the end.
struct JinjaRender {
  JinjaExtraction extraction;
  bool success = false;
};

// Renders one model text with the project's macro prefix and vars already bound in by the
// caller. An empty renderer counts as a render that failed having recorded nothing.
using JinjaRenderer = std::function<JinjaRender(std::string_view model_sql)>;

// The rendered result unchanged when the render succeeded; otherwise the render's records
// followed by the regular-expression pass's new ones (merge rule of merge_into).
JinjaExtraction complete_extraction(std::string_view model_sql, JinjaRender rendered);

// Renders `model_sql` with `render` and completes the result as above.
JinjaExtraction extract_all(std::string_view model_sql, const JinjaRenderer& render);

struct RefsAndSources {
  std::vector<RefCall> refs;
  std::vector<SourceCall> sources;
};

// extract_all without the config.
RefsAndSources extract_refs_and_sources(std::string_view model_sql, const JinjaRenderer& render);
std::vector<RefCall> extract_refs(std::string_view sql, const JinjaRenderer& render);
std::vector<SourceCall> extract_sources(std::string_view sql, const JinjaRenderer& render);

}  // namespace tovek_core::extract
