// The manifest graph cache file, read as a run reads it (its head first, then the whole file);
// a graph that loads writes back to a file that loads the same graph.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/targets/fuzz_dir.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/graph/types_json.h"
#include "tovek_core/manifest/manifest_cache.h"

namespace {

std::string graph_text(const tovek_core::graph::LineageGraph& g) {
  std::string text;
  json::Writer w(text);
  if (!tovek_core::graph::write_graph_json(w, g)) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tovek_core::set_quiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace m = tovek_core::manifest;
  const auto& dir = fuzz::scratch_dir();
  fuzz::write_scratch_file(dir / m::kManifestCacheFileName,
                           std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<std::filesystem::path> cache_dir = dir;
  (void)m::ManifestGraphCache::file_may_hit(dir, cache_dir, dir / "manifest.json");
  auto cache = m::ManifestGraphCache::load(dir, cache_dir);
  auto graph = cache.release_graph();
  if (!graph) return 0;
  std::string text = graph_text(*graph);
  tovek_core::graph::LineageGraph again;
  json::Reader r(text);
  if (!tovek_core::graph::read_graph_json(r, again) || !r.finish()) std::abort();
  if (graph_text(again) != text) std::abort();
  return 0;
}
