#include "quilm_sql/ast/node_pool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QS_POOL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QS_POOL_PASS_THROUGH 1
#endif
#endif

namespace quilm_sql::expressions::node_pool {

#ifdef QS_POOL_PASS_THROUGH

void* allocate(std::size_t size) { return ::operator new(size); }
void deallocate(void* block, std::size_t) noexcept { ::operator delete(block); }

#else

namespace {

constexpr std::size_t kClasses = kLargestPooled / kGranule;

struct FreeBlock {
  FreeBlock* next;
};

// Plain data, so that reaching it costs no thread-local set-up check.
struct Cache {
  FreeBlock* heads[kClasses];
  std::size_t cached_bytes;
  bool drain_registered;
  bool closed;  // the thread is ending: blocks go back to the heap
};

thread_local Cache cache{};

// Returns the thread's cached blocks when the thread ends; set up by the first block cached.
struct Drain {
  void arm() {}
  ~Drain() {
    for (FreeBlock*& head : cache.heads) {
      while (head != nullptr) {
        FreeBlock* b = head;
        head = b->next;
        ::operator delete(b);
      }
    }
    cache.cached_bytes = 0;
    cache.closed = true;
  }
};

thread_local Drain drain;

// Class c holds blocks of (c + 1) * kGranule bytes.
constexpr std::size_t class_of(std::size_t size) { return (size - 1) / kGranule; }

}  // namespace

void* allocate(std::size_t size) {
  if (size == 0 || size > kLargestPooled) return ::operator new(size);
  std::size_t c = class_of(size);
  Cache& k = cache;
  if (FreeBlock* b = k.heads[c]) {
    k.heads[c] = b->next;
    // A freed tree leaves its blocks scattered over more memory than the caches hold, and each
    // pop reads the block it hands out: fetching the next one now overlaps that miss with the
    // record's construction instead of stalling the following allocation of this size.
    __builtin_prefetch(b->next, 1);
    k.cached_bytes -= (c + 1) * kGranule;
    return b;
  }
  return ::operator new((c + 1) * kGranule);
}

void deallocate(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size == 0 || size > kLargestPooled) {
    ::operator delete(block);
    return;
  }
  std::size_t c = class_of(size);
  std::size_t bytes = (c + 1) * kGranule;
  Cache& k = cache;
  if (k.cached_bytes + bytes > kCachedBytesPerThread || k.closed) {
    ::operator delete(block);
    return;
  }
  if (!k.drain_registered) {
    k.drain_registered = true;
    drain.arm();
  }
  auto* b = static_cast<FreeBlock*>(block);
  b->next = k.heads[c];
  k.heads[c] = b;
  k.cached_bytes += bytes;
}

#endif

}  // namespace quilm_sql::expressions::node_pool
