// Memory for tree records. A parse builds thousands of small records and a dropped tree frees
// them all at once; the general heap sorts and merges every freed block of more than a few dozen
// bytes, which cost as much as building the records. Freed record blocks are kept instead, per
// thread and per 16-byte size class, and handed out again by the next records of their size.
//
// Every block is an ordinary operator-new block, so a record allocated on one thread may be
// freed on any other and a tree stays movable and destructible on its own. A thread keeps at
// most kCachedBytesPerThread of freed blocks; the rest go back to the heap, and a thread's blocks
// go back when it ends. In builds with AddressSanitizer every block goes straight to the heap,
// so that a use after free is still caught.
#pragma once

#include <cstddef>

namespace quilm_sql::expressions::node_pool {

inline constexpr std::size_t kGranule = 16;
// Large enough for every statement record (a query's is about 1.5 KB, a CREATE TABLE's about
// 4 KB): the general heap's path for blocks that size costs more than a small one's.
inline constexpr std::size_t kLargestPooled = 4096;
// Blocks freed beyond this go back to the heap. More is not faster: a large tree's freed blocks
// sit scattered in the lists, and the parses after it build their trees over them with less
// locality than the heap's merged free space gives (a 32 MiB cache slowed every later parse).
inline constexpr std::size_t kCachedBytesPerThread = std::size_t{4} << 20;

void* allocate(std::size_t size);
void deallocate(void* block, std::size_t size) noexcept;

}  // namespace quilm_sql::expressions::node_pool

// Gives a record type the pool as its operator new and delete (records.h puts it in every
// record and tagged enumeration; a record is never polymorphic, so the size delete receives is
// the size it was allocated with).
#define QS_POOLED_RECORD                                                        \
  static void* operator new(std::size_t size) {                                 \
    return ::quilm_sql::expressions::node_pool::allocate(size);                \
  }                                                                             \
  static void operator delete(void* block, std::size_t size) noexcept {         \
    ::quilm_sql::expressions::node_pool::deallocate(block, size);              \
  }
