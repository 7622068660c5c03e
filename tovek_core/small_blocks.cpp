// The program's operator new and delete: small blocks are cut per thread from large chunks, one
// after the other in the order they are asked for, and freed ones are kept per thread for the
// next request of their size instead of going back to the general heap.
//
// A parse or a project load makes hundreds of thousands of small heap blocks (names longer than a
// string's in-place buffer, the lists of tree records, map nodes), and a one-shot command leaves
// most of them for the process's end, so most requests are for fresh memory. The heap's general
// path costs well over a hundred instructions a block; cutting the next block off the thread's
// chunk costs a few. Blocks are laid out as the heap lays out blocks cut from its top chunk:
// mixed sizes side by side in address order, each with an 8-byte header before it, so a tree
// built in one go stays as dense as before.
//
// glibc's per-thread cache holds only seven freed blocks of a size, so past the first few every
// request took the heap's general path, and a run of frees sorted and merged blocks that are asked
// for again a moment later. Here each thread keeps lists of freed blocks by size class (16 bytes
// apart, up to 264 bytes), bounded in bytes per class. What is beyond the bound goes back: a block
// of the heap to free, a cut block to a pool of its class that every thread takes from before it
// cuts fresh memory, so that a long-running server reuses what it frees; a pooled block of one
// size is cut into blocks of a smaller one when those are asked for. Larger blocks go to malloc
// and free as before. A block freed on another thread joins that thread's lists; the cut memory
// is never unmapped, so it stays valid whichever thread holds it.
//
// Builds with a sanitizer keep the runtime's own operator new, so that every use after free and
// every leak is still caught.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "tovek_core/sanitized_heap.h"

namespace tovek_core::detail {
void prefer_huge_pages_for_small_blocks();
void thread_takes_first_block();
void cut_small_blocks_from_next_huge_page();
}  // namespace tovek_core::detail

#ifdef TOVEK_SANITIZED_HEAP

void tovek_core::detail::prefer_huge_pages_for_small_blocks() {}
void tovek_core::detail::cut_small_blocks_from_next_huge_page() {}

#else

namespace {

// Classes follow the heap's own block sizes: glibc gives a request n a chunk of n plus an
// 8-byte header rounded up to 16, so class c holds the blocks of c * 16 - 8 usable bytes, which
// take exactly the chunk glibc would give any request of the class. Rounding requests up by
// more would make every small block larger than the heap's own, and a tree or graph built of
// them spread over more cache lines.
constexpr std::size_t kGranule = 16;
constexpr std::size_t kHeader = 8;
// Up to 264 bytes: the requests of a project's run between 136 bytes and that (mostly of 160 and
// 224 bytes) are twice as many as all the larger ones together. Larger blocks are fewer, and the
// heap merges them with their free neighbours and hands them out again in address order; lists
// of them scattered what was built next (the column lineage of a cached model, copied out of the
// cache, took longer although it ran fewer instructions), and classes up to 488 bytes saved
// little more.
constexpr std::size_t kClasses = 17;
constexpr std::size_t kLargest = kClasses * kGranule - kHeader;  // 264 bytes

constexpr std::size_t class_of(std::size_t size) {
  return (size + kHeader + kGranule - 1) / kGranule;
}
constexpr std::size_t class_bytes(std::size_t c) { return c * kGranule - kHeader; }
// Freed blocks a thread keeps of one class; the rest go back to the heap or the pool. About 1 MiB
// for all classes: the pools share what is beyond it among the threads, which on fifteen cores
// kept less memory idle at the peak for the same instructions as twice this.
constexpr std::size_t kCachedBytesPerClass = std::size_t{64} << 10;
// Cut blocks beyond a thread's bound go to the pool this many at a time, and a thread takes up
// to this many from it at once.
constexpr std::uint32_t kPoolBatch = 64;

struct FreeBlock {
  FreeBlock* next;
};

// The address range blocks are cut from: reserved once, made writable as it is handed out, never
// given back. A block lies in it exactly when it was cut, which is how a delete tells the cut
// blocks from the heap's (malloc_usable_size must never see a cut one).
constexpr std::size_t kRegionBytes = std::size_t{32} << 30;
constexpr std::size_t kRegionHugePage = std::size_t{2} << 20;
// Writable in steps this large (each a system call); a thread takes chunks of kChunkBytes.
constexpr std::size_t kCommitStep = std::size_t{32} << 20;
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
// The rest of an ended thread's chunk is handed to the next thread that needs one, if as large.
constexpr std::size_t kSmallestSpare = std::size_t{4} << 10;

// The allocator's shared words sit on cache lines of their own: a word read at every request
// of every thread beside one that some thread writes is fetched anew after every such write.
constexpr std::size_t kCacheLine = 64;

// Written once, read at every delete.
struct alignas(kCacheLine) RegionBounds {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::size_t> bytes{0};  // zero until reserved
};
constinit RegionBounds region;

inline bool is_cut(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) - region.begin.load(std::memory_order_relaxed) <
         region.bytes.load(std::memory_order_relaxed);
}

// A cut block's class, written in its header when it was cut.
inline std::size_t class_of_cut(const void* p) {
  return *reinterpret_cast<const std::uint64_t*>(static_cast<const char*>(p) - kHeader);
}

// The rest of a chunk of an ended thread, written at its own start.
struct SpareStretch {
  SpareStretch* next;
  char* end;
};

struct alignas(kCacheLine) CutRegion {
  std::mutex lock;
  bool tried = false;         // the reservation was attempted
  bool exhausted = false;     // nothing more can be made writable
  bool huge = false;          // advised for transparent huge pages
  char* huge_from = nullptr;  // where the advice starts, once advised and reserved
  char* next = nullptr;       // first byte not handed to a thread yet
  char* writable = nullptr;
  char* end = nullptr;
  SpareStretch* spares = nullptr;
};

constinit CutRegion cut_region;

void advise_cut_huge(char* from, char* to) {
  if (to > from) madvise(from, static_cast<std::size_t>(to - from), MADV_HUGEPAGE);
}

// Under cut_region.lock. Address space only: nothing is committed before it is made writable.
void reserve_region() {
  cut_region.tried = true;
  // Under a limit on address space the reserve would eat into what the command may map.
  struct rlimit as {};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) return;
  void* at = mmap(nullptr, kRegionBytes + kRegionHugePage, PROT_NONE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) return;
  // Starts on a huge page, so that every whole step of it can be one.
  const auto raw = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t begin = (raw + kRegionHugePage - 1) & ~(std::uintptr_t{kRegionHugePage} - 1);
  cut_region.next = cut_region.writable = reinterpret_cast<char*>(begin);
  cut_region.end = cut_region.next + kRegionBytes;
  if (cut_region.huge) {
    advise_cut_huge(cut_region.next, cut_region.end);
    cut_region.huge_from = cut_region.next;
  }
  region.begin.store(begin, std::memory_order_relaxed);
  region.bytes.store(kRegionBytes, std::memory_order_relaxed);
}

// A fresh stretch [*from, *to) for the calling thread; false when the region cannot give one.
bool take_cut_chunk(char** from, char** to) {
  std::lock_guard<std::mutex> guard(cut_region.lock);
  if (SpareStretch* s = cut_region.spares) {
    cut_region.spares = s->next;
    *from = reinterpret_cast<char*>(s);
    *to = s->end;
    return true;
  }
  if (!cut_region.tried) reserve_region();
  if (cut_region.end == nullptr || cut_region.exhausted) return false;
  if (static_cast<std::size_t>(cut_region.end - cut_region.next) < kChunkBytes) {
    cut_region.exhausted = true;
    return false;
  }
  if (cut_region.writable < cut_region.next + kChunkBytes) {
    // Fails under strict commit accounting when memory is short: blocks then come from the heap.
    if (mprotect(cut_region.writable, kCommitStep, PROT_READ | PROT_WRITE) != 0) {
      cut_region.exhausted = true;
      return false;
    }
    cut_region.writable += kCommitStep;
  }
  *from = cut_region.next;
  *to = cut_region.next + kChunkBytes;
  cut_region.next += kChunkBytes;
  return true;
}

void give_spare(char* from, char* to) {
  // Kept on a 16-byte boundary, as a chunk starts.
  from = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(from) + kGranule - 1) &
                                 ~(std::uintptr_t{kGranule} - 1));
  if (to - from < static_cast<std::ptrdiff_t>(kSmallestSpare)) return;
  std::lock_guard<std::mutex> guard(cut_region.lock);
  auto* s = reinterpret_cast<SpareStretch*>(from);
  s->next = cut_region.spares;
  s->end = to;
  cut_region.spares = s;
}

// Cut blocks that threads gave back beyond their bounds, by class.
struct alignas(kCacheLine) CutPool {
  std::mutex lock;
  FreeBlock* head = nullptr;
};
constinit CutPool cut_pools[kClasses + 1];
// Bit c set while pool c may hold blocks: read before every cut, written only as a pool empties
// or fills, so it stays in every core's cache.
struct alignas(kCacheLine) FilledPools {
  std::atomic<std::uint32_t> bits{0};
};
constinit FilledPools filled_pools;

void give_to_pool(std::size_t c, FreeBlock* first, FreeBlock* last) noexcept {
  std::lock_guard<std::mutex> guard(cut_pools[c].lock);
  last->next = cut_pools[c].head;
  cut_pools[c].head = first;
  const std::uint32_t bit = std::uint32_t{1} << c;
  if ((filled_pools.bits.load(std::memory_order_relaxed) & bit) == 0)
    filled_pools.bits.fetch_or(bit, std::memory_order_relaxed);
}

// Zero at thread start and trivially destructible, so reaching it needs no guard. Class c holds
// blocks of at least class_bytes(c) bytes (slot 0 is unused); room[c] is how many more it may
// take, zero until the thread's first free or chunk arms the end-of-thread flush and after that
// flush. [cut, cut_end) is what is left of the thread's chunk; cut points at the next block's
// header. spill[c] gathers cut blocks beyond the bound for the pool, spill_count[c] of them.
struct ThreadBlocks {
  FreeBlock* head[kClasses + 1];
  std::uint32_t room[kClasses + 1];
  char* cut;
  char* cut_end;
  FreeBlock* spill[kClasses + 1];
  FreeBlock* spill_last[kClasses + 1];
  std::uint32_t spill_count[kClasses + 1];
  bool armed;   // the end-of-thread flush is registered
  bool closed;  // the thread is ending: its lists are emptied and stay empty
};

thread_local ThreadBlocks thread_blocks __attribute__((tls_model("initial-exec")));

constexpr std::uint32_t limit_of(std::size_t c) {
  return static_cast<std::uint32_t>(kCachedBytesPerClass / (c * kGranule));
}

void give_spill(ThreadBlocks& k, std::size_t c) noexcept {
  if (k.spill[c] == nullptr) return;
  give_to_pool(c, k.spill[c], k.spill_last[c]);
  k.spill[c] = k.spill_last[c] = nullptr;
  k.spill_count[c] = 0;
}

// Gives the blocks of the ending thread back: the heap's to the heap, the cut ones to the pools.
struct FlushBlocks {
  ~FlushBlocks() {
    ThreadBlocks& k = thread_blocks;
    k.closed = true;
    for (std::size_t c = 1; c <= kClasses; ++c) {
      FreeBlock* first = nullptr;
      FreeBlock* last = nullptr;
      while (FreeBlock* b = k.head[c]) {
        k.head[c] = b->next;
        if (!is_cut(b)) {
          std::free(b);
          continue;
        }
        b->next = first;
        if (first == nullptr) last = b;
        first = b;
      }
      if (first != nullptr) give_to_pool(c, first, last);
      give_spill(k, c);
      k.room[c] = 0;
    }
    char* from = k.cut;
    char* to = k.cut_end;
    k.cut = k.cut_end = nullptr;
    if (from != nullptr) give_spare(from, to);
  }
};

void arm_blocks(ThreadBlocks& k) noexcept {
  thread_local FlushBlocks flush;
  (void)&flush;
  k.armed = true;
  tovek_core::detail::thread_takes_first_block();
  for (std::size_t i = 1; i <= kClasses; ++i) k.room[i] = limit_of(i);
}

[[gnu::noinline]] void* allocate_from_heap(std::size_t size) {
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// Up to kPoolBatch blocks of pool c, linked; null when it has none.
FreeBlock* take_from_pool(std::size_t c) noexcept {
  std::lock_guard<std::mutex> guard(cut_pools[c].lock);
  FreeBlock* taken = cut_pools[c].head;
  FreeBlock* last = taken;
  for (std::uint32_t n = 1; last != nullptr && last->next != nullptr && n < kPoolBatch; ++n)
    last = last->next;
  if (last != nullptr) {
    cut_pools[c].head = last->next;
    last->next = nullptr;
  }
  if (cut_pools[c].head == nullptr)
    filled_pools.bits.fetch_and(~(std::uint32_t{1} << c), std::memory_order_relaxed);
  return taken;
}

// Pools of class c or larger that may hold blocks.
inline std::uint32_t pools_from(std::size_t c) {
  return filled_pools.bits.load(std::memory_order_relaxed) >> c << c;
}

// A block of class c for a thread whose list of c is empty, when a pool may serve it or the
// thread's chunk has no room for one: from the pools, the chunk, a new chunk, or the heap when
// none of them can give one. Blocks of a larger class are cut into blocks of c, each header
// telling the true size, so that memory freed as one size serves requests of another, as the
// heap's merged blocks would.
[[gnu::noinline]] void* allocate_slow(std::size_t c) {
  ThreadBlocks& k = thread_blocks;
  if (k.closed) return allocate_from_heap(class_bytes(c));
  if (!k.armed) arm_blocks(k);
  for (std::uint32_t filled = pools_from(c); filled != 0; filled &= filled - 1) {
    const auto from_class = static_cast<std::size_t>(__builtin_ctz(filled));
    FreeBlock* taken = take_from_pool(from_class);
    if (taken == nullptr) continue;
    // The rest joins the thread's list, counted against its bound.
    std::uint32_t added = 0;
    if (from_class == c) {
      for (FreeBlock* b = taken->next; b != nullptr; b = b->next) ++added;
      k.head[c] = taken->next;
    } else {
      const std::size_t piece_span = c * kGranule;
      for (FreeBlock* b = taken; b != nullptr;) {
        FreeBlock* next = b->next;
        char* at = reinterpret_cast<char*>(b) - kHeader;
        const std::size_t bytes = class_of_cut(b) * kGranule;
        const std::size_t pieces = bytes / piece_span;
        for (std::size_t i = 0; i < pieces; ++i) {
          // The last piece keeps what is left over.
          const std::size_t piece = i + 1 < pieces ? piece_span : bytes - i * piece_span;
          *reinterpret_cast<std::uint64_t*>(at) = piece / kGranule;
          auto* q = reinterpret_cast<FreeBlock*>(at + kHeader);
          q->next = k.head[c];
          k.head[c] = q;
          ++added;
          at += piece;
        }
        b = next;
      }
      taken = k.head[c];
      k.head[c] = taken->next;
      --added;
    }
    k.room[c] = k.room[c] > added ? k.room[c] - added : 0;
    return taken;
  }
  // The pools were emptied by other threads meanwhile: the chunk may still have room.
  const std::size_t span = c * kGranule;
  if (static_cast<std::size_t>(k.cut_end - k.cut) >= span) {
    char* at = k.cut;
    k.cut = at + span;
    *reinterpret_cast<std::uint64_t*>(at) = c;
    return at + kHeader;
  }
  char* from = nullptr;
  char* to = nullptr;
  if (!take_cut_chunk(&from, &to)) return allocate_from_heap(class_bytes(c));
  // The first header sits 8 bytes into the chunk, so that every block starts on 16 bytes.
  k.cut = from + kHeader;
  k.cut_end = to;
  char* at = k.cut;
  k.cut = at + span;
  *reinterpret_cast<std::uint64_t*>(at) = c;
  return at + kHeader;
}

void keep_or_give(void* p, std::size_t c) noexcept;

// Keeps a block of class c (1 to kClasses) for the thread's next request of that class.
inline void keep_block(void* p, std::size_t c) noexcept {
  ThreadBlocks& k = thread_blocks;
  if (k.room[c] == 0) return keep_or_give(p, c);
  auto* b = static_cast<FreeBlock*>(p);
  b->next = k.head[c];
  k.head[c] = b;
  --k.room[c];
}

// A block of class c whose list has no room: on the thread's first free the lists are opened
// (and their flush at thread end registered) and the block kept; otherwise a cut block goes to
// the pool (gathered in batches while the thread runs) and the heap's to the heap.
[[gnu::noinline]] void keep_or_give(void* p, std::size_t c) noexcept {
  ThreadBlocks& k = thread_blocks;
  if (!k.armed && !k.closed) {
    arm_blocks(k);
    return keep_block(p, c);
  }
  if (!is_cut(p)) return std::free(p);
  auto* b = static_cast<FreeBlock*>(p);
  b->next = k.spill[c];
  if (k.spill[c] == nullptr) k.spill_last[c] = b;
  k.spill[c] = b;
  if (++k.spill_count[c] >= kPoolBatch || k.closed) give_spill(k, c);
}

}  // namespace

void tovek_core::detail::prefer_huge_pages_for_small_blocks() {
  std::lock_guard<std::mutex> guard(cut_region.lock);
  if (cut_region.huge) return;
  cut_region.huge = true;
  // What is handed out already was touched in 4 KiB pages; the advice holds from the next whole
  // huge page on.
  if (cut_region.end != nullptr) {
    const auto next = reinterpret_cast<std::uintptr_t>(cut_region.next);
    cut_region.huge_from = reinterpret_cast<char*>((next + kRegionHugePage - 1) &
                                                   ~(std::uintptr_t{kRegionHugePage} - 1));
    advise_cut_huge(cut_region.huge_from, cut_region.end);
  }
}

void tovek_core::detail::cut_small_blocks_from_next_huge_page() {
  std::lock_guard<std::mutex> guard(cut_region.lock);
  // The rest of the stretch cut before the advice, whose huge page the first chunks were cut
  // from in 4 KiB pages, is left unused (address space only): the next chunk is the advised
  // range's first. It starts no further than the writable part's end, which is on a huge page.
  if (cut_region.huge_from != nullptr && cut_region.next < cut_region.huge_from)
    cut_region.next = cut_region.huge_from;
}

void* operator new(std::size_t size) {
  if (size <= kLargest) {
    const std::size_t c = class_of(size);
    ThreadBlocks& k = thread_blocks;
    if (FreeBlock* b = k.head[c]) {
      k.head[c] = b->next;
      ++k.room[c];
      return b;
    }
    // Cut from the chunk unless a pool holds blocks that can serve the class, to reuse first.
    char* at = k.cut;
    const std::size_t span = c * kGranule;
    if (static_cast<std::size_t>(k.cut_end - at) >= span && pools_from(c) == 0) {
      k.cut = at + span;
      // The class, for the unsized delete.
      *reinterpret_cast<std::uint64_t*>(at) = c;
      return at + kHeader;
    }
    return allocate_slow(c);
  }
  return allocate_from_heap(size);
}

void operator delete(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
  if (size <= kLargest) return keep_block(p, class_of(size));
  // A cut block never reaches free, whatever size a caller gives it back with.
  if (is_cut(p)) return keep_block(p, class_of_cut(p));
  std::free(p);
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  if (is_cut(p)) return keep_block(p, class_of_cut(p));
  // The block's usable size is at least its class's, whoever allocated it.
  const std::size_t c = (malloc_usable_size(p) + kHeader) / kGranule;
  if (c - 1 < kClasses) return keep_block(p, c);
  std::free(p);
}

#endif  // TOVEK_SANITIZED_HEAP
