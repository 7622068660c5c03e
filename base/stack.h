// The machine stack left to the calling thread, for the recursive readers: each stops with its own
// depth error while enough stack remains to unwind, whatever the thread's stack size and however
// large a build (a sanitizer's, say) makes the frames.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace base {

// The stack a recursion leaves free below it: the room to fail and unwind.
inline constexpr std::uintptr_t kStackReserve = 64 * 1024;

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
