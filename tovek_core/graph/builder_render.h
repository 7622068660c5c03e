// How the builder renders model SQL: the macro prefix made from the project's macro files and
// the renderers handed to the extraction entry points.
#pragma once

#include <string>
#include <vector>

#include "tovek_core/extract/entry.h"
#include "tovek_core/project/value.h"

namespace tovek_core::graph::builder {

// The macro files' texts joined into the prefix placed before every model.
std::string make_macro_prefix(const std::vector<std::string>& macro_texts);

// A renderer with the prefix and the vars bound in; safe to call from many threads.
extract::JinjaRenderer make_model_renderer(const std::string& macro_prefix,
                                           const project::Value::Mapping& vars);

}  // namespace tovek_core::graph::builder
