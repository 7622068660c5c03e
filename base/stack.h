// The machine stack left to the calling thread, for the recursive readers: each stops with its own
// depth error while enough stack remains to unwind, whatever the thread's stack size and however
// large a build (a sanitizer's, say) makes the frames.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "base/sanitizers.h"

namespace base {

// The stack a recursion leaves free below it: the room to fail and unwind. It must hold the
// largest step between two stack tests, the throw and the unwinding, several times over: the
// largest step is about 2 KiB in an optimised build and 32 KiB (a data type) with
// AddressSanitizer, whose redzones round every local and whose scopes keep their locals' slots
// to themselves (a recursion step takes about 8 times the stack of an optimised build for an
// expression level, about 34 times for a data type).
inline constexpr std::uintptr_t kStackReserve = (kAddressSanitized ? 256 : 64) * 1024;

// The lowest address of the calling thread's stack, found once per thread; 0 when unknown.
inline std::uintptr_t stack_low_end() {
  thread_local std::uintptr_t low = [] {
    pthread_attr_t attr;
    void* addr = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return reinterpret_cast<std::uintptr_t>(addr);
  }();
  return low;
}

// Whether less than kStackReserve bytes of the calling thread's stack remain.
inline bool stack_nearly_full() {
  const std::uintptr_t low = stack_low_end();
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return low != 0 && sp <= low + kStackReserve;
}

}  // namespace base
