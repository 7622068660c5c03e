#include "tovek_core/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

namespace tovek_core {

namespace detail {
// In small_blocks.cpp: advises the range the program's small blocks are cut from.
void prefer_huge_pages_for_small_blocks();
// Called by small_blocks.cpp as a thread asks for its first small block.
void thread_takes_first_block();
// In small_blocks.cpp: the chunks threads take next are cut from the next whole huge page on.
void cut_small_blocks_from_next_huge_page();
}  // namespace detail

namespace {

constexpr std::size_t kReserve = std::size_t{512} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// glibc's largest mmap threshold: blocks up to this size (a graph's node vector, a cache file's
// text) then come from the reserved heap instead of fresh 4 KiB-page mappings of their own.
constexpr int kMmapThreshold = 32 << 20;
constexpr int kDefaultTopPad = 128 << 10;

// glibc keeps the heap of every arena but the main one in a reservation of this size, aligned to
// its size (twice the largest mmap threshold).
constexpr std::uintptr_t kArenaHeapSpan = std::uintptr_t{64} << 20;
// How much of a worker's heap is opened at once. Opened page by page as glibc does, no huge page
// lies wholly inside the writable part when it is first touched, and a huge page is only given
// for a wholly writable one.
constexpr std::size_t kThreadHeapAhead = std::size_t{16} << 20;
// glibc's block header: a block's memory starts this far after the block.
constexpr std::uintptr_t kChunkHeader = 2 * sizeof(std::size_t);

// Never freed; volatile, since a compiler may otherwise drop an allocation nothing reads.
void* volatile skipped_stretch = nullptr;

// The main heap's range once it is advised; thread heaps are advised only then, since they rely
// on the same thresholds (no trimming, no mmap of blocks below 32 MiB).
std::atomic<std::uintptr_t> main_heap_begin{0};

std::atomic<bool> thread_heaps_on_huge_pages{true};
std::atomic<bool> thread_heaps_from_first_block{false};

// The never-freed blocks of the worker heaps, reachable so that leak checkers stay quiet.
constexpr std::size_t kSkippedSlots = 512;
std::atomic<void*> skipped_heads[kSkippedSlots];
std::atomic<std::size_t> skipped_count{0};

// Opens a malloc arena's writable part by `bytes` in one step and gives the block back to the
// arena's free top (freed memory stays, no trimming); where the top began, 0 if the heap refused.
// volatile: a compiler may drop an unused malloc/free pair.
std::uintptr_t open_arena_ahead(std::size_t bytes) {
  void* volatile ahead = std::malloc(bytes);
  if (ahead == nullptr) return 0;
  const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(ahead) - kChunkHeader;
  std::free(ahead);
  return top;
}

}  // namespace

void prefer_huge_pages_for_heap() {
  // Under a limit on address space the reserve would eat into what the command may map.
  struct rlimit as {};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) return;
  // Freed memory stays with the process: returning it and growing again would land outside the
  // advised range, and a command is short-lived.
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TOP_PAD, static_cast<int>(kReserve));
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Larger than all free memory of the heap together, so no free block can serve it and the heap
  // grows now, by the pad. (volatile: a compiler may drop an unused malloc/free pair.)
  const struct mallinfo2 info = mallinfo2();
  std::size_t probe_size = info.fordblks + (std::size_t{1} << 20);
  if (probe_size >= static_cast<std::size_t>(kMmapThreshold)) probe_size = kMmapThreshold - 1;
  void* volatile probe = std::malloc(probe_size);
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const auto probe_at = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  // Later growth goes back to small steps: under strict overcommit accounting a large pad on
  // every growth could make an allocation fail that would otherwise succeed.
  mallopt(M_TOP_PAD, kDefaultTopPad);
  if (before == static_cast<std::uintptr_t>(-1) || after <= before) return;
  const std::uintptr_t start = (before + kHugePage - 1) & ~(kHugePage - 1);
  if (start >= after) return;
  madvise(reinterpret_cast<void*>(start), after - start, MADV_HUGEPAGE);
  // Below the first whole huge page, and in the one where the probe's end was written before the
  // advice, pages stay 4 KiB: the blocks allocated first would fault there page by page. A block
  // that is never freed takes up that stretch (its pages are never touched), so allocation goes
  // on at the first huge page nothing has touched.
  const std::uintptr_t untouched = (probe_at + probe_size + 64 + kHugePage - 1) & ~(kHugePage - 1);
  if (probe_at != 0 && untouched + kHugePage < after) {
    skipped_stretch = std::malloc(untouched - probe_at - 2 * sizeof(std::size_t));
  }
  main_heap_begin.store(before, std::memory_order_release);
  // The small blocks, most of what a graph touches, are cut from a range of their own.
  detail::prefer_huge_pages_for_small_blocks();
}

void set_thread_heaps_on_huge_pages(bool on) {
  thread_heaps_on_huge_pages.store(on, std::memory_order_relaxed);
}

void set_thread_heaps_on_huge_pages_from_first_block(bool on) {
  thread_heaps_from_first_block.store(on, std::memory_order_relaxed);
  if (on && main_heap_begin.load(std::memory_order_acquire) != 0)
    detail::cut_small_blocks_from_next_huge_page();
}

void detail::thread_takes_first_block() {
  if (thread_heaps_from_first_block.load(std::memory_order_relaxed))
    prefer_huge_pages_for_thread_heap();
}

void prefer_huge_pages_for_thread_heap() {
  thread_local bool done = false;
  if (done) return;
  // Not marked done: a thread asking again once the heaps are on huge pages again takes them.
  if (!thread_heaps_on_huge_pages.load(std::memory_order_relaxed)) return;
  done = true;
  const std::uintptr_t main_begin = main_heap_begin.load(std::memory_order_acquire);
  if (main_begin == 0) return;
  void* volatile probe = std::malloc(64);
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  if (at == 0) return;
  // The main arena's blocks lie in the program break, which is advised already.
  if (at >= main_begin && at < reinterpret_cast<std::uintptr_t>(sbrk(0))) return;
  const std::uintptr_t heap = at & ~(kArenaHeapSpan - 1);
  // The reservation is partly inaccessible still; the advice holds for it as it is opened.
  madvise(reinterpret_cast<void*>(heap), kArenaHeapSpan, MADV_HUGEPAGE);
  // Opened in one step, before anything touches the next huge page: one is given only for a
  // wholly writable range, and once a page of it is touched it stays in 4 KiB pages. A block
  // this large comes from the arena's free top, which it tells the start of; given back, it
  // rejoins the top, and the writable part keeps its size.
  const std::uintptr_t top = open_arena_ahead(kThreadHeapAhead);
  if (top == 0) return;
  // The top's own huge page holds the thread's blocks so far, touched in 4 KiB pages before the
  // advice (the arena's header and the thread's first blocks, or all that the thread built while
  // its heap stayed off huge pages): a block that is never freed (nor touched) takes up the rest
  // of it, so that allocation goes on at the next huge page.
  const std::uintptr_t next_huge = (top + kHugePage - 1) & ~(kHugePage - 1);
  constexpr std::uintptr_t kSlack = 4096;
  if ((top & ~(kArenaHeapSpan - 1)) == heap && top + 2 * kSlack < next_huge) {
    // Ends a little short of it, so that the top's header stays in the huge page that is in 4 KiB
    // pages already: a block spans its size and a size field, rounded up to 16 bytes.
    void* skipped = std::malloc(next_huge - kSlack - top - sizeof(std::size_t));
    const std::size_t slot = skipped_count.fetch_add(1, std::memory_order_relaxed);
    if (slot < kSkippedSlots) skipped_heads[slot].store(skipped, std::memory_order_relaxed);
  }
}

void enter_thread_heap(std::size_t bytes) {
  // volatile: a compiler may drop writes to a block that is freed unread.
  char* volatile block = static_cast<char*>(std::malloc(bytes));
  if (block == nullptr) return;
  for (std::size_t at = 0; at < bytes; at += 4096) block[at] = 0;
  std::free(block);
}

void open_thread_heap_ahead(std::size_t bytes) {
  thread_local bool opened = false;
  if (opened || !one_shot_process()) return;
  opened = true;
  (void)open_arena_ahead(bytes);
}

namespace {

std::atomic<bool> one_shot_flag{false};

}  // namespace

void set_one_shot_process(bool on) { one_shot_flag.store(on, std::memory_order_relaxed); }

bool one_shot_process() { return one_shot_flag.load(std::memory_order_relaxed); }

void detail::hold_until_exit(std::shared_ptr<void> value) {
  static std::mutex lock;
  // Never destroyed, so nothing held is freed at exit; reachable, so leak checkers stay quiet.
  static auto* held = new std::vector<std::shared_ptr<void>>();
  std::lock_guard<std::mutex> guard(lock);
  held->push_back(std::move(value));
}

}  // namespace tovek_core
