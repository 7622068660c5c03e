// Untyped JSON values: any bytes either parse or fail with an error; what parses writes back to
// text that parses to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Unlimited depth too: the reader and the value's destruction must not recurse.
  for (uint32_t depth : {128u, 0u}) {
    auto parsed = json::parse(text, json::ReadOptions{.max_depth = depth});
    if (!parsed.ok()) continue;
    for (auto style : {json::Style::Compact, json::Style::Indented}) {
      std::string again = json::to_string(*parsed, style);
      auto reparsed = json::parse(again, json::ReadOptions{.max_depth = 0});
      if (!reparsed.ok() || !(*reparsed == *parsed)) std::abort();
    }
  }
  json::Reader skipper(text);
  if (skipper.skip_value()) (void)skipper.finish();
  return 0;
}
