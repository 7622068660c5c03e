// Process-wide heap setup for a short-lived command that builds large graphs.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace tovek_core {

// Reserves the main heap in one large step and asks the kernel to back it with transparent huge
// pages where it offers them on request. A graph of tens of thousands of nodes touches tens of
// megabytes of fresh memory; on 4 KiB pages every one of those pages is a fault, and on virtual
// machines a fault can cost several microseconds. Harmless where huge pages are off: the reserve
// is address space only, and nothing is committed before it is used. Call once, early in main.
void prefer_huge_pages_for_heap();

// The same for the heap of the calling thread when it is a worker with a malloc arena of its own,
// once per thread; nothing unless prefer_huge_pages_for_heap took effect. Workers that read the
// schema files and the cache touch megabytes each, and their arenas grow page by page, so every
// page of theirs is a fault otherwise. Cheap to call again: call it first in a parallel job.
void prefer_huge_pages_for_thread_heap();

// Whether prefer_huge_pages_for_thread_heap advises the heaps of the threads that call it from now
// on (on until turned off). A worker's heap on huge pages takes whole 2 MiB pages: worth it where
// each worker builds megabytes, mostly memory never used where each builds less, as on a dozen
// workers sharing a small project.
void set_thread_heaps_on_huge_pages(bool on);

// Whether a thread also puts its heap on huge pages (as prefer_huge_pages_for_thread_heap) at its
// first small block, without asking: for work handed to the worker pool by code that does not ask,
// as the reading of a large manifest is, whose readers otherwise build their first megabytes in
// 4 KiB pages. Turning it on also has the small blocks cut from the next whole huge page on,
// leaving the rest of the one the first blocks were cut from, in 4 KiB pages, unused. Off until
// set.
void set_thread_heaps_on_huge_pages_from_first_block(bool on);

// Opens the calling thread's heap by about `bytes` at once, once per thread, in a one-shot process
// (whose heap keeps what is freed and takes a block of that size from the thread's arena rather
// than from a mapping of its own). A worker's malloc arena is made writable as it grows, page by
// page, each step a change of the address space that the page faults of every other thread wait
// for: for a thread about to build megabytes, one step instead of hundreds.
void open_thread_heap_ahead(std::size_t bytes);

// Writes to the first `bytes` of the calling thread's heap page by page (a page of a huge one
// comes in whole) and gives them back to the heap, which keeps them for what the thread builds
// next: fresh memory can take milliseconds a megabyte to come in, which a thread about to build
// that much would otherwise wait for in its first work.
void enter_thread_heap(std::size_t bytes);

// Whether this process runs one command and then ends (every command but the MCP server). Off
// until set, so that libraries, tests and benchmarks that build many graphs free each one.
void set_one_shot_process(bool one_shot);
bool one_shot_process();

namespace detail {
void hold_until_exit(std::shared_ptr<void> value);
}  // namespace detail

// In a one-shot process, `value` is kept alive until the process ends and left for the system to
// reclaim then: a graph of tens of thousands of nodes is freed string by string otherwise, which
// costs about as much as building it. Elsewhere `value` is destroyed here.
template <class T>
void release_at_exit(T value) {
  if (one_shot_process()) detail::hold_until_exit(std::make_shared<T>(std::move(value)));
}

}  // namespace tovek_core
