// Where a worker's heap goes on once it is put on huge pages: the huge page its blocks so far lie
// in stays in 4 KiB pages, so allocation must go on at the next one, however much the thread built
// before it asked, and also for a thread that never asks itself when the heaps are put on huge
// pages from each thread's first small block, whose small blocks then start a huge page of their
// own too. Each case runs in a process of its own, since the heap's setup holds for the whole
// process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "tovek_core/heap.h"
#include "tovek_core/sanitized_heap.h"

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// The advice leaves at most this much of the last touched huge page to be used first.
constexpr std::uintptr_t kSlack = 4096;

enum class Asks { AfterBuilding, Never };

// Exits 0 when the thread's next block lies at most kSlack before a huge page's start (and its
// first small block, where it asks for one, at most kSlack after one).
[[noreturn]] void place_next_block(Asks asks) {
  tovek_core::prefer_huge_pages_for_heap();
  std::uintptr_t next = 0;
  std::uintptr_t small = 0;
  std::thread worker([&] {
    std::vector<void*> kept;
    if (asks == Asks::AfterBuilding) {
      // Past its first huge page while its heap stays off huge pages, then asked.
      tovek_core::set_thread_heaps_on_huge_pages(false);
      for (int i = 0; i < 3 * 1024; ++i) kept.push_back(std::malloc(1000));
      tovek_core::set_thread_heaps_on_huge_pages(true);
      tovek_core::prefer_huge_pages_for_thread_heap();
    } else {
      tovek_core::set_thread_heaps_on_huge_pages_from_first_block(true);
      kept.push_back(::operator new(16));
      small = reinterpret_cast<std::uintptr_t>(kept.back());
    }
    next = reinterpret_cast<std::uintptr_t>(std::malloc(1000));
  });
  worker.join();
  const std::uintptr_t to_boundary = (kHugePage - next % kHugePage) % kHugePage;
  if (to_boundary > kSlack) {
    std::fprintf(stderr, "next block %zu bytes before a huge page\n",
                 static_cast<std::size_t>(to_boundary));
    std::_Exit(1);
  }
  if (small % kHugePage > kSlack) {
    std::fprintf(stderr, "first small block %zu bytes into a huge page\n",
                 static_cast<std::size_t>(small % kHugePage));
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(HeapTest, WorkerHeapGoesOnAtTheNextHugePage) {
#ifdef TOVEK_SANITIZED_HEAP
  GTEST_SKIP() << "the sanitizer's heap lays out blocks its own way";
#endif
  struct rlimit as {};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    GTEST_SKIP() << "the heap is not reserved under a limit on address space";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    Asks asks;
  };
  for (const Case& c : {Case{"asks after building megabytes", Asks::AfterBuilding},
                        Case{"never asks, from its first small block", Asks::Never}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(place_next_block(c.asks), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
