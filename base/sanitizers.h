// Whether this build is instrumented by AddressSanitizer, for code that must act otherwise there:
// its frames are several times larger, and a pool of its own would hide a use after free.
#pragma once

namespace base {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif

}  // namespace base
