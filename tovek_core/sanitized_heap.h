// Whether this build keeps a sanitizer's own operator new (TOVEK_SANITIZED_HEAP defined) instead
// of the program's small-block heap: the sanitizer's catches every use after free and every leak.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVEK_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TOVEK_SANITIZED_HEAP 1
#endif
#endif
