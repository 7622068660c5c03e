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

namespace {

constexpr std::size_t kReserve = std::size_t{512} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// glibc's largest mmap threshold: blocks up to this size (a graph's node vector, a cache file's
// text) then come from the reserved heap instead of fresh 4 KiB-page mappings of their own.
constexpr int kMmapThreshold = 32 << 20;
constexpr int kDefaultTopPad = 128 << 10;

// Never freed; volatile, since a compiler may otherwise drop an allocation nothing reads.
void* volatile skipped_stretch = nullptr;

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
