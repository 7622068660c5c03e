/*
 * Combines what a Jinja render recorded with a scan of the raw SQL when that render failed. The
 * other functions all end up in complete_extraction, so the fallback is decided in one place.
 */
#include "tovek_core/extract/entry.h"

#include "tovek_core/extract/regex.h"

namespace tovek_core::extract {

JinjaExtraction complete_extraction(std::string_view model_sql, JinjaRender rendered) {
  if (rendered.success) return std::move(rendered.extraction);
  // The macro prefix and vars play no part here: only the model's own text is scanned.
  merge_into(rendered.extraction, extract_by_regex(model_sql));
  // A returned member is not moved implicitly; without std::move its lists would be copied.
  return std::move(rendered.extraction);
}

JinjaExtraction extract_all(std::string_view model_sql, const JinjaRenderer& render) {
  // Calling an empty std::function would throw, hence the test.
  return complete_extraction(model_sql, render ? render(model_sql) : JinjaRender{});
}

RefsAndSources extract_refs_and_sources(std::string_view model_sql, const JinjaRenderer& render) {
  JinjaExtraction e = extract_all(model_sql, render);
  return RefsAndSources{std::move(e.refs), std::move(e.sources)};
}

std::vector<RefCall> extract_refs(std::string_view sql, const JinjaRenderer& render) {
  return extract_all(sql, render).refs;
}

// Does its own render; extract_refs_and_sources gets both lists from one.
std::vector<SourceCall> extract_sources(std::string_view sql, const JinjaRenderer& render) {
  return extract_all(sql, render).sources;
}

}  // namespace tovek_core::extract
