// The program's operator new and delete: small blocks are kept per thread for the next request of
// their size instead of going back to the general heap.
//
// A parse or a project load makes thousands of small heap blocks (names longer than a string's
// in-place buffer, the lists of tree records, map nodes) and frees them together once the result
// is dropped. glibc's per-thread cache holds only seven blocks of a size, so past the first few
// every request takes the heap's general path, and a run of frees sorts and merges blocks that
// are asked for again a moment later: together that cost as much as building the tree. Here each
// thread keeps lists of freed blocks by size class (16 bytes apart, up to 136 bytes), bounded in
// bytes per class; what is beyond the bound, larger or freed after the thread's lists were
// emptied at its end goes to malloc and free as before. Every block still comes from malloc and a
// block freed on another thread joins that thread's lists, so memory stays valid across threads.
//
// Builds with a sanitizer keep the runtime's own operator new, so that every use after free and
// every leak is still caught.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "tovek_core/sanitized_heap.h"

#ifndef TOVEK_SANITIZED_HEAP

namespace {

// Classes follow the heap's own block sizes: glibc gives a request n a chunk of n plus an
// 8-byte header rounded up to 16, so class c holds the blocks of c * 16 - 8 usable bytes, which
// take exactly the chunk glibc would give any request of the class. Rounding requests up by
// more would make every small block larger than the heap's own, and a tree or graph built of
// them spread over more cache lines.
constexpr std::size_t kGranule = 16;
constexpr std::size_t kHeader = 8;
// About up to the size below which glibc keeps freed blocks apart, last in first out, as these
// lists do, plus the one class above it that holds 128-byte requests (a list of eight 16-byte
// records, the commonest heap block of a parse past that size). Larger blocks are merged with
// their free neighbours there and handed out again in address order; lists of them scattered
// what was built next (the column lineage of a cached model, copied out of the cache, took
// longer although it ran fewer instructions).
constexpr std::size_t kClasses = 9;
constexpr std::size_t kLargest = kClasses * kGranule - kHeader;  // 136 bytes

constexpr std::size_t class_of(std::size_t size) {
  return (size + kHeader + kGranule - 1) / kGranule;
}
constexpr std::size_t class_bytes(std::size_t c) { return c * kGranule - kHeader; }
// Freed blocks a thread keeps of one class; the rest go back to the heap.
constexpr std::size_t kCachedBytesPerClass = std::size_t{128} << 10;

struct FreeBlock {
  FreeBlock* next;
};

// Zero at thread start and trivially destructible, so reaching it needs no guard. Class c holds
// blocks of at least class_bytes(c) bytes (slot 0 is unused); room[c] is how many more it may
// take, zero until the thread's first free arms the end-of-thread flush and after that flush.
struct Cache {
  FreeBlock* head[kClasses + 1];
  std::uint32_t room[kClasses + 1];
  bool armed;   // the end-of-thread flush is registered
  bool closed;  // the thread is ending: its lists are emptied and stay empty
};

thread_local Cache cache __attribute__((tls_model("initial-exec")));

constexpr std::uint32_t limit_of(std::size_t c) {
  return static_cast<std::uint32_t>(kCachedBytesPerClass / (c * kGranule));
}

// Gives the blocks of the ending thread back to the heap.
struct Flush {
  ~Flush() {
    Cache& k = cache;
    k.closed = true;
    for (std::size_t c = 1; c <= kClasses; ++c) {
      while (FreeBlock* b = k.head[c]) {
        k.head[c] = b->next;
        std::free(b);
      }
      k.room[c] = 0;
    }
  }
};

[[gnu::noinline]] void* allocate_from_heap(std::size_t size) {
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void keep_or_free(void* p, std::size_t c) noexcept;

// Keeps a block of class c (1 to kClasses) for the thread's next request of that class.
inline void keep(void* p, std::size_t c) noexcept {
  Cache& k = cache;
  if (k.room[c] == 0) return keep_or_free(p, c);
  auto* b = static_cast<FreeBlock*>(p);
  b->next = k.head[c];
  k.head[c] = b;
  --k.room[c];
}

// A block of class c whose list has no room: on the thread's first free the lists are opened
// (and their flush at thread end registered) and the block kept; otherwise it goes to the heap.
[[gnu::noinline]] void keep_or_free(void* p, std::size_t c) noexcept {
  Cache& k = cache;
  if (k.armed || k.closed) return std::free(p);
  thread_local Flush flush;
  (void)&flush;
  k.armed = true;
  for (std::size_t i = 1; i <= kClasses; ++i) k.room[i] = limit_of(i);
  keep(p, c);
}

}  // namespace

void* operator new(std::size_t size) {
  if (size <= kLargest) {
    const std::size_t c = class_of(size);
    Cache& k = cache;
    if (FreeBlock* b = k.head[c]) {
      k.head[c] = b->next;
      ++k.room[c];
      return b;
    }
    // A whole class, so that the block can serve any request of its class once freed.
    size = class_bytes(c);
  }
  return allocate_from_heap(size);
}

void operator delete(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
  if (size <= kLargest) return keep(p, class_of(size));
  std::free(p);
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The block's usable size is at least its class's, whoever allocated it.
  const std::size_t c = (malloc_usable_size(p) + kHeader) / kGranule;
  if (c - 1 < kClasses) return keep(p, c);
  std::free(p);
}

#endif  // TOVEK_SANITIZED_HEAP
