#include "quilm_sql/ast/node_pool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "base/sanitizers.h"

namespace quilm_sql::expressions::node_pool {

namespace {

std::atomic<std::size_t> chunks_held{0};

}  // namespace

std::size_t chunks_in_use() noexcept { return chunks_held.load(std::memory_order_relaxed); }

namespace {

constexpr std::size_t kHeaderBytes = 64;
// Added to an open chunk's count, so that frees on other threads cannot bring it to zero before
// its thread has added what it handed out; far above the number of blocks a chunk holds.
constexpr std::size_t kOpenBias = std::size_t{1} << 48;
constexpr std::size_t kSpareChunks = kCachedBytesPerThread / kChunkBytes;

struct alignas(kHeaderBytes) Chunk {
  // Blocks handed out and not yet freed (plus kOpenBias while the chunk is open).
  std::atomic<std::size_t> outstanding;
  Chunk* next_spare;
};
static_assert(sizeof(Chunk) <= kHeaderBytes);
static_assert(kLargestPooled <= kChunkBytes - kHeaderBytes);

// Plain data, so that reaching it costs no thread-local set-up check.
struct Cache {
  char* next;  // the open chunk's first unused byte
  char* end;
  Chunk* open;
  std::size_t handed;  // blocks cut from the open chunk
  // Frees are counted here and taken off a chunk's count in one step when a free lands in
  // another chunk: a tree is freed in about the order it was built, and an atomic step per
  // block would order every later load behind it while the freed tree is read from memory.
  Chunk* freeing;
  std::size_t freed;
  Chunk* spares;  // dead chunks kept for this thread's next records
  std::size_t spare_count;
  bool drain_registered;
  bool closed;  // the thread is ending: nothing is kept or deferred any more
};

thread_local Cache cache{};

Chunk* chunk_of(void* block) {
  return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1));
}

void release_chunk(Chunk* c) noexcept {
  chunks_held.fetch_sub(1, std::memory_order_relaxed);
  std::free(c);
}

void chunk_died(Cache& k, Chunk* c) noexcept {
  if (!k.closed && k.spare_count < kSpareChunks) {
    c->next_spare = k.spares;
    k.spares = c;
    ++k.spare_count;
    return;
  }
  release_chunk(c);
}

void take_off(Cache& k, Chunk* c, std::size_t blocks) noexcept {
  if (c->outstanding.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) chunk_died(k, c);
}

void flush_frees(Cache& k) noexcept {
  Chunk* c = k.freeing;
  if (c == nullptr) return;
  std::size_t n = k.freed;
  k.freeing = nullptr;
  k.freed = 0;
  take_off(k, c, n);
}

// No block is cut from the open chunk any more: it dies with its last block.
void close_open_chunk(Cache& k) noexcept {
  Chunk* c = k.open;
  if (c == nullptr) return;
  k.open = nullptr;
  k.next = k.end = nullptr;
  std::size_t handed = k.handed;
  k.handed = 0;
  take_off(k, c, kOpenBias - handed);
}

// Gives a thread's chunks back when it ends; set up by the thread's first chunk or deferred free.
struct Drain {
  void arm() {}
  ~Drain() {
    Cache& k = cache;
    flush_frees(k);
    close_open_chunk(k);
    k.closed = true;
    while (Chunk* c = k.spares) {
      k.spares = c->next_spare;
      release_chunk(c);
    }
    k.spare_count = 0;
  }
};

thread_local Drain drain;

void register_drain(Cache& k) noexcept {
  if (k.drain_registered) return;
  k.drain_registered = true;
  drain.arm();
}

[[gnu::noinline]] void* open_chunk_for(Cache& k, std::size_t bytes) {
  close_open_chunk(k);
  Chunk* c = k.spares;
  if (c != nullptr) {
    k.spares = c->next_spare;
    --k.spare_count;
  } else {
    void* raw = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (raw == nullptr) throw std::bad_alloc();
    c = ::new (raw) Chunk{};
    chunks_held.fetch_add(1, std::memory_order_relaxed);
  }
  register_drain(k);
  c->outstanding.store(kOpenBias, std::memory_order_relaxed);
  char* first = reinterpret_cast<char*>(c) + kHeaderBytes;
  k.open = c;
  k.next = first + bytes;
  k.end = reinterpret_cast<char*>(c) + kChunkBytes;
  k.handed = 1;
  // A block allocated while the thread ends gets a chunk of its own, which no later allocation
  // of the ending thread would close.
  if (k.closed) close_open_chunk(k);
  return first;
}

[[gnu::noinline]] void defer_free(Cache& k, Chunk* c, std::size_t blocks) noexcept {
  flush_frees(k);
  if (k.closed) {
    take_off(k, c, blocks);
    return;
  }
  register_drain(k);
  k.freeing = c;
  k.freed = blocks;
}

}  // namespace

void* allocate(std::size_t size) {
  // Sanitized builds give every block to the heap, so that a use after free is still caught.
  if (base::kAddressSanitized || size == 0 || size > kLargestPooled) return ::operator new(size);
  std::size_t bytes = (size + kGranule - 1) & ~(kGranule - 1);
  Cache& k = cache;
  char* p = k.next;
  if (static_cast<std::size_t>(k.end - p) >= bytes) {
    k.next = p + bytes;
    ++k.handed;
    return p;
  }
  return open_chunk_for(k, bytes);
}

void deallocate(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (base::kAddressSanitized || size == 0 || size > kLargestPooled) {
    ::operator delete(block);
    return;
  }
  Chunk* c = chunk_of(block);
  Cache& k = cache;
  if (c == k.freeing) {
    ++k.freed;
    return;
  }
  defer_free(k, c, 1);
}

void deallocate_in_chunk(void* block, std::size_t count) noexcept {
  Chunk* c = chunk_of(block);
  Cache& k = cache;
  if (c == k.freeing) {
    k.freed += count;
    return;
  }
  defer_free(k, c, count);
}

}  // namespace quilm_sql::expressions::node_pool
