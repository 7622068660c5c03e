// The file of a whole project's column lineage answers kept beside the cache: whatever reads
// writes back to bytes that read as the same answers. The input's last eight bytes are replaced
// by the checksum of the bytes before them, so that mutations reach the reading behind it rather
// than stopping at the checksum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tovek_core/column_lineage/cache.h"
#include "tovek_core/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace cl = tovek_core::column_lineage;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= 8) {
    std::uint64_t sum = cl::project_answers_checksum(std::string_view(bytes).substr(0, size - 8));
    for (std::size_t i = 0; i < 8; ++i) bytes[size - 8 + i] = static_cast<char>((sum >> (8 * i)) & 0xff);
  }
  if (auto answers = cl::parse_project_answers(bytes, tovek_core::kVersion)) {
    const std::string again = cl::serialize_project_answers(tovek_core::kVersion, *answers);
    auto back = cl::parse_project_answers(again, tovek_core::kVersion, &*answers);
    if (!back || !(*back == *answers)) std::abort();
  }
  return 0;
}
