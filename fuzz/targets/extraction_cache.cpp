// The extraction cache file: whatever reads as a cache file writes back to bytes that read as
// the same file, and one entry's record reads on its own too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tovek_core/extract/cache_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace e = tovek_core::extract;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto file = e::parse_extraction_cache_file(text)) {
    auto bytes = e::serialize_extraction_cache_file(*file);
    if (!bytes.ok()) std::abort();  // everything read was valid UTF-8
    auto again = e::parse_extraction_cache_file(*bytes);
    if (!again || !(*again == *file)) std::abort();
  }
  if (auto one = e::extraction_from_json(text)) {
    auto again = e::extraction_from_json(e::extraction_to_json(*one));
    if (!again || !(*again == *one)) std::abort();
  }
  return 0;
}
