// The manifest's typed read: records straight from the bytes, the graph built from them, and
// the graph built while reading.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "tovek_core/diagnostics.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/manifest_graph.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tovek_core::set_quiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace m = tovek_core::manifest;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path path = "target/manifest.json";
  for (bool graph_only : {false, true}) {
    auto manifest = m::load_manifest_from_bytes(bytes, path, m::ManifestReadOptions{.graph_fields_only = graph_only});
    if (!manifest.ok()) continue;
    (void)manifest->collect_file_paths();
    (void)manifest->collect_sql_contents();
    (void)m::build_graph_from_parsed_manifest(*manifest);
  }
  (void)m::build_graph_from_manifest_bytes(bytes, path);
  return 0;
}
