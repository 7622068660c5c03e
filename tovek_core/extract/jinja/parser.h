// Parses template source into a program, under the nesting limit.
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"
#include "tovek_core/extract/jinja/ast.h"
#include "tovek_core/extract/jinja/engine.h"

namespace tovek_core::extract::jinja {

base::Result<std::shared_ptr<Program>, Error> parse(std::string_view source, const Limits& limits);

// Stack bytes used between `base` (an address taken near the entry point) and the caller.
inline size_t stack_used(const char* base) {
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  return base > here ? static_cast<size_t>(base - here) : static_cast<size_t>(here - base);
}

}  // namespace tovek_core::extract::jinja
