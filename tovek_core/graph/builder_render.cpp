#include "tovek_core/graph/builder_render.h"

namespace tovek_core::graph::builder {

// The Jinja engine is not wired in yet: the prefix is every macro file followed by a line feed
// (what the engine's prefix is when every file compiles), and the renderer is empty, which the
// entry points take as a failed render, so the regular-expression pass reads every model.
std::string make_macro_prefix(const std::vector<std::string>& macro_texts) {
  std::string prefix;
  for (const std::string& t : macro_texts) {
    prefix += t;
    prefix += '\n';
  }
  return prefix;
}

extract::JinjaRenderer make_model_renderer(const std::string& /*macro_prefix*/,
                                           const project::Value::Mapping& /*vars*/) {
  return {};
}

}  // namespace tovek_core::graph::builder
