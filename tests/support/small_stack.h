// The stack sizes of the small-stack tests. Each test names the stack an optimised build's frames
// need for the depth it proves; a sanitized build, whose frames are several times larger, runs
// the same depth on a stack as many times larger, so the test still proves what it says there.
#pragma once

#include <algorithm>
#include <cstddef>

#include "base/stack.h"

namespace stack_support {

// AddressSanitizer's frames take about 8 (expression levels) to 34 (data types) times an
// optimised build's stack; the tests' depths leave room enough for 32.
inline constexpr std::size_t kFrameGrowth = base::kAddressSanitized ? 32 : 1;

// AddressSanitizer skips cleaning a thread's stack up for a throw when the stack is larger than
// 64 MiB, and then reports false overflows on it: no scaled stack grows past this.
inline constexpr std::size_t kLargestScaledStack = std::size_t{32} << 20;

// The stack of this build that holds what `optimised_bytes` hold in an optimised build (up to
// kLargestScaledStack).
constexpr std::size_t scaled_stack(std::size_t optimised_bytes) {
  return std::max(optimised_bytes, std::min(optimised_bytes * kFrameGrowth, kLargestScaledStack));
}

}  // namespace stack_support
