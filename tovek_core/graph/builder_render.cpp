#include "tovek_core/graph/builder_render.h"

#include <memory>

#include "tovek_core/extract/jinja/dbt.h"

namespace tovek_core::graph::builder {

std::string make_macro_prefix(const std::vector<std::string>& macro_texts) {
  return extract::jinja::build_macro_prefix(macro_texts);
}

extract::JinjaRenderer make_model_renderer(const std::string& macro_prefix,
                                           const project::Value::Mapping& vars) {
  // The prefix is compiled once and shared read-only by the renders of every model.
  return extract::jinja::make_renderer(
      std::make_shared<const extract::jinja::CompiledPrefix>(macro_prefix),
      std::make_shared<const project::Value::Mapping>(vars));
}

}  // namespace tovek_core::graph::builder
