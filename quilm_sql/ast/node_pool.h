// Memory for tree records. A parse builds thousands of small records and a dropped tree frees
// them all at once; the general heap sorts and merges every freed block of more than a few dozen
// bytes, which cost as much as building the records, and hands out blocks scattered over memory
// once a large tree has been freed.
//
// Records are cut in order from 64 KiB chunks instead, each thread from its own open chunk, so a
// tree lies in memory in about the order it is built and read. A chunk counts its blocks still
// out and goes back when the last of them is freed: a freed block is not reused before that.
// A thread keeps up to kCachedBytesPerThread of dead chunks for its next records and gives them
// back when it ends. Every block can be freed on any thread, so a tree stays movable and
// destructible on its own; a long-lived record keeps its whole chunk. In builds with
// AddressSanitizer every block goes straight to the heap, so that a use after free is still
// caught.
#pragma once

#include <cstddef>

namespace quilm_sql::expressions::node_pool {

inline constexpr std::size_t kGranule = 16;
// Large enough for every statement record (a query's is about 1.5 KB, a CREATE TABLE's about
// 4 KB): the general heap's path for blocks that size costs more than a small one's.
inline constexpr std::size_t kLargestPooled = 4096;
inline constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
// Dead chunks beyond this go back to the heap.
inline constexpr std::size_t kCachedBytesPerThread = std::size_t{4} << 20;

void* allocate(std::size_t size);
void deallocate(void* block, std::size_t size) noexcept;
// As `count` calls of deallocate for pooled blocks of one chunk, `block` among them: a
// tree's release counts its frees per chunk and hands each run over at once.
void deallocate_in_chunk(void* block, std::size_t count) noexcept;

// Chunks taken from the heap and not given back, over all threads (0 in sanitized builds).
std::size_t chunks_in_use() noexcept;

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
