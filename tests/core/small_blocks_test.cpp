// The program's operator new and delete keep freed small blocks per thread and hand them out
// again: a block must always be as large as the request it serves, whether it came back by a
// sized or an unsized delete, on this thread or another, and whatever the lists' bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "tovek_core/sanitized_heap.h"

namespace {

struct Block {
  unsigned char* at;
  std::size_t size;
  unsigned char fill;
};

Block take(std::size_t size, unsigned char fill) {
  auto* at = static_cast<unsigned char*>(::operator new(size));
  std::fill(at, at + size, fill);
  return {at, size, fill};
}

// Sized when the compiler declares the sized delete (clang only with -fsized-deallocation).
void sized_delete(void* p, std::size_t size) {
#if defined(__cpp_sized_deallocation)
  ::operator delete(p, size);
#else
  (void)size;
  ::operator delete(p);
#endif
}

void give_back(const Block& b, bool sized) {
  if (sized)
    sized_delete(b.at, b.size);
  else
    ::operator delete(b.at);
}

// Every live block still holds its own bytes, and no two of them overlap.
void expect_intact(std::vector<Block> live) {
  for (const Block& b : live) {
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.at) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
    for (std::size_t i = 0; i < b.size; ++i) ASSERT_EQ(b.at[i], b.fill) << "size " << b.size;
  }
  std::sort(live.begin(), live.end(), [](const Block& a, const Block& b) { return a.at < b.at; });
  for (std::size_t i = 1; i < live.size(); ++i)
    ASSERT_LE(live[i - 1].at + live[i - 1].size, live[i].at);
}

TEST(SmallBlocks, ReusedBlocksServeEverySizeAroundEveryClass) {
  // Sizes across every class edge and past the largest class, freed by both deletes in turn, then
  // asked for again one byte larger within the same class and one byte smaller.
  std::vector<Block> live;
  std::vector<Block> freed;
  unsigned char fill = 1;
  for (std::size_t size = 0; size <= 1100; ++size) {
    for (int copy = 0; copy < 3; ++copy) live.push_back(take(size, fill++));
  }
  for (std::size_t i = 0; i < live.size(); i += 2) freed.push_back(live[i]);
  std::vector<Block> kept;
  for (std::size_t i = 1; i < live.size(); i += 2) kept.push_back(live[i]);
  for (std::size_t i = 0; i < freed.size(); ++i) give_back(freed[i], i % 2 == 0);
  for (const Block& f : freed) {
    // Classes end 8 bytes short of a multiple of 16, as the heap's own blocks do.
    const std::size_t size = (f.size + 8) % 16 == 0 ? f.size : f.size + 1;
    kept.push_back(take(size, fill++));
    kept.push_back(take(f.size > 0 ? f.size - 1 : 0, fill++));
  }
  expect_intact(kept);
  for (std::size_t i = 0; i < kept.size(); ++i) give_back(kept[i], i % 3 != 0);
}

TEST(SmallBlocks, ManyMoreFreedBlocksThanTheListsKeep) {
  // Far past the bound of one class: the surplus goes back to the heap, and what is asked for
  // afterwards is still distinct, whole memory.
  std::vector<Block> blocks;
  for (int i = 0; i < 40000; ++i) blocks.push_back(take(24, static_cast<unsigned char>(i)));
  for (std::size_t i = 0; i < blocks.size(); ++i) give_back(blocks[i], i % 2 == 0);
  blocks.clear();
  for (int i = 0; i < 40000; ++i) blocks.push_back(take(32, static_cast<unsigned char>(i + 7)));
  expect_intact(blocks);
  for (const Block& b : blocks) give_back(b, true);
}

TEST(SmallBlocks, BlocksCrossThreadsAndOutliveTheirThreads) {
  // Made on one thread, freed on a second that then ends (its lists go back to the heap), then
  // made again on a third and here: each thread's lists hand out only whole blocks.
  std::vector<Block> made;
  std::thread maker([&] {
    for (int i = 0; i < 5000; ++i) made.push_back(take(16 + i % 200, static_cast<unsigned char>(i)));
  });
  maker.join();
  std::thread freer([&] {
    for (std::size_t i = 0; i < made.size(); ++i) give_back(made[i], i % 2 == 1);
    // Freed on this thread after some of its own blocks came and went.
    std::vector<Block> own;
    for (int i = 0; i < 3000; ++i) own.push_back(take(16 + i % 200, 9));
    expect_intact(own);
    for (const Block& b : own) give_back(b, false);
  });
  freer.join();
  std::vector<Block> again;
  std::thread third([&] {
    for (int i = 0; i < 5000; ++i) again.push_back(take(16 + i % 200, static_cast<unsigned char>(i)));
  });
  third.join();
  for (int i = 0; i < 5000; ++i) again.push_back(take(16 + i % 200, static_cast<unsigned char>(i + 1)));
  expect_intact(again);
  for (const Block& b : again) give_back(b, true);
}

// Start addresses of `count` blocks of `size` bytes made on a thread of their own.
std::vector<unsigned char*> made_on_a_thread(int count, std::size_t size, unsigned char fill) {
  std::vector<unsigned char*> made;
  std::thread maker([&] {
    for (int i = 0; i < count; ++i) made.push_back(take(size, fill).at);
  });
  maker.join();
  return made;
}

TEST(SmallBlocks, MemoryFreedBeyondAThreadsListsServesLaterRequests) {
#ifdef TOVEK_SANITIZED_HEAP
  GTEST_SKIP() << "the sanitizer's heap holds freed memory back to catch uses after free";
#endif
  // A server's workers build, another thread drops what they built, then the workers build again:
  // what was freed, far more than one thread's lists keep, must serve the second round instead of
  // fresh memory, whichever thread asks, and also when the second round asks for smaller blocks.
  // (Sizes of their own: blocks other tests freed of the same or a nearer size are taken first.)
  struct Case {
    std::size_t first;
    std::size_t second;
  };
  std::vector<std::pair<unsigned char*, std::size_t>> freed;  // by every case so far
  for (const Case& c : {Case{136, 56}, Case{120, 72}, Case{88, 88}, Case{8, 8}, Case{264, 264}}) {
    std::vector<unsigned char*> first = made_on_a_thread(30000, c.first, 3);
    std::thread freer([&] {
      for (std::size_t i = 0; i < first.size(); ++i) give_back({first[i], c.first, 3}, i % 2 == 0);
    });
    freer.join();
    for (unsigned char* p : first) freed.emplace_back(p, c.first);
    std::sort(freed.begin(), freed.end());
    std::vector<unsigned char*> second = made_on_a_thread(30000, c.second, 4);
    std::size_t reused = 0;
    for (unsigned char* p : second) {
      auto after = std::upper_bound(freed.begin(), freed.end(), std::make_pair(p, ~std::size_t{0}));
      reused += after != freed.begin() && p < after[-1].first + after[-1].second;
    }
    EXPECT_GE(reused, second.size() * 9 / 10) << c.first << " then " << c.second;
    std::vector<Block> live;
    for (unsigned char* p : second) live.push_back({p, c.second, 4});
    expect_intact(live);
    for (std::size_t i = 0; i < live.size(); ++i) give_back(live[i], i % 3 != 0);
    for (unsigned char* p : second) freed.emplace_back(p, c.second);
  }
}

TEST(SmallBlocks, ShortLivedThreadsReuseWhatEndedThreadsLeft) {
#ifdef TOVEK_SANITIZED_HEAP
  GTEST_SKIP() << "the sanitizer's heap keeps each size in a range of its own";
#endif
  // Each of many threads in turn makes a few blocks and keeps them (they are freed here later),
  // as a pool of short-lived workers does: what one ending thread had not used of its memory
  // serves the next, so the blocks of all of them stay close together.
  std::vector<Block> kept;
  for (int t = 0; t < 400; ++t) {
    std::thread worker([&] {
      for (int i = 0; i < 4; ++i) kept.push_back(take(24 + 16 * i, static_cast<unsigned char>(t)));
    });
    worker.join();
  }
  expect_intact(kept);
  auto [low, high] = std::minmax_element(kept.begin(), kept.end(),
                                         [](const Block& a, const Block& b) { return a.at < b.at; });
  EXPECT_LT(static_cast<std::size_t>(high->at - low->at), std::size_t{64} << 20);
  for (const Block& b : kept) give_back(b, false);
}

int handler_calls = 0;

// Requests no heap can serve, the second so large that adding a block header to it wraps
// around; kept in a volatile so that the call is not dropped.
void ask_too_much(std::size_t size = static_cast<std::size_t>(-1) / 2) {
  void* volatile p = ::operator new(size);
  ::operator delete(p);
}

TEST(SmallBlocks, FailedRequestsThrowAfterTheNewHandler) {
#ifdef TOVEK_SANITIZED_HEAP
  GTEST_SKIP() << "this build keeps the sanitizer's operator new, which ends the program on a "
                  "request no heap can serve instead of throwing";
#endif
  // Not a constant, so that the compiler does not flag the size it can see.
  volatile std::size_t huge_with_header = static_cast<std::size_t>(-1) - 8;
  EXPECT_THROW(ask_too_much(), std::bad_alloc);
  EXPECT_THROW(ask_too_much(huge_with_header), std::bad_alloc);
  std::new_handler before = std::set_new_handler([] {
    ++handler_calls;
    std::set_new_handler(nullptr);
  });
  EXPECT_THROW(ask_too_much(), std::bad_alloc);
  EXPECT_EQ(handler_calls, 1);
  std::set_new_handler(before);
  // Empty requests still get distinct blocks.
  void* a = ::operator new(0);
  void* b = ::operator new(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  sized_delete(a, 0);
  ::operator delete(b);
}

}  // namespace
