// Process-wide heap setup for a short-lived command that builds large graphs.
#pragma once

namespace tovek_core {

// Reserves the main heap in one large step and asks the kernel to back it with transparent huge
// pages where it offers them on request. A graph of tens of thousands of nodes touches tens of
// megabytes of fresh memory; on 4 KiB pages every one of those pages is a fault, and on virtual
// machines a fault can cost several microseconds. Harmless where huge pages are off: the reserve
// is address space only, and nothing is committed before it is used. Call once, early in main.
void prefer_huge_pages_for_heap();

}  // namespace tovek_core
