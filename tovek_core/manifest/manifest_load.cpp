#include "tovek_core/manifest/manifest_load.h"

#include <fmt/format.h>

#include <future>
#include <system_error>
#include <utility>

#include "tovek_core/diagnostics.h"
#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/fnv.h"
#include "tovek_core/manifest/file_bytes.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/manifest/manifest_cache.h"
#include "tovek_core/manifest/manifest_graph.h"

namespace tovek_core::manifest {

namespace {

constexpr std::string_view kManifestChanged =
    "manifest changed after read/parse; skipping manifest graph cache write for {}";
constexpr std::string_view kNoFingerprint =
    "could not compute manifest fingerprint; skipping manifest graph cache write for {}";

// Runs `f` on a thread of its own; the result is waited for with get(). When no thread can be
// started it runs at once on the calling thread, which changes only the timing.
template <class F>
auto beside(F&& f) {
  try {
    return std::async(std::launch::async, std::forward<F>(f));
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::forward<F>(f));
  }
}

}  // namespace

Result<graph::LineageGraph> load_manifest_graph(
    const std::filesystem::path& manifest_path, const std::filesystem::path& project_dir,
    const std::optional<std::filesystem::path>& cache_dir, CacheUse use) {
  // A refresh starts without entry, as does the usual miss (dbt wrote the manifest again),
  // which shows in the head of the cache file: then neither the stored graph nor the manifest's
  // hash is needed.
  ManifestGraphCache cache = use == CacheUse::Off
                                 ? ManifestGraphCache::disabled()
                                 : ManifestGraphCache::fresh(project_dir, cache_dir);
  if (use == CacheUse::Use) {
    if (ManifestGraphCache::file_may_hit(project_dir, cache_dir, manifest_path)) {
      // Hashing the manifest takes longer than loading the cache file, and neither needs the
      // other. Should the loaded entry rule a hit out after all, the hashing stops.
      std::atomic<bool> stop{false};
      auto now =
          beside([&manifest_path, &stop] { return manifest_fingerprint(manifest_path, &stop); });
      cache = ManifestGraphCache::load(project_dir, cache_dir);
      if (!cache.may_hit(manifest_path)) stop = true;
      if (auto hit = cache.take(manifest_path, now.get())) return std::move(*hit);
    }
  }

  // Taken before the bytes are read. A file that cannot be read fails below, with the read's
  // message; metadata missing otherwise (a modification time before 1970) only means no
  // fingerprint, so the graph is built but not cached.
  const std::optional<FileMeta> meta = file_meta(manifest_path);
  const bool caching = use != CacheUse::Off;
  std::optional<ManifestFingerprint> expected;
  std::optional<ManifestFingerprint> now_fp;
  Result<graph::LineageGraph> built = graph::LineageGraph{};
  {
    auto bytes = FileBytes::read(manifest_path);
    if (!bytes.ok())
      return base::err(Failure(OrvaneError::file_read_error(manifest_path, bytes.error())));
    const std::string_view data = bytes->bytes();
    std::future<std::uint64_t> hash;
    std::future<bool> unchanged;
    const bool fingerprinting = caching && meta;
    if (fingerprinting) {
      // The whole file is in memory now, so from here on a change of the file is a change after
      // the read, which comparing the file with these bytes catches. Hashing the bytes takes
      // about as long as building the graph from them.
      hash = beside([data] { return fnv1a64(data); });
      unchanged = beside([&manifest_path, data, &meta] {
        return manifest_unchanged(
            manifest_path, data,
            ManifestFingerprint{meta->mtime_secs, meta->mtime_nanos, meta->size, 0});
      });
    }
    built = build_graph_from_manifest_bytes(data, manifest_path);
    if (fingerprinting)
      expected = ManifestFingerprint{meta->mtime_secs, meta->mtime_nanos, meta->size, hash.get()};
    const bool same = unchanged.valid() && unchanged.get();
    if (!built.ok()) return built;
    if (same) now_fp = expected;
  }
  if (!caching) return built;
  if (!expected) {
    warn(fmt::format(fmt::runtime(kNoFingerprint), display_path(manifest_path)));
    return built;
  }
  if (!cache.insert_if_unchanged(manifest_path, std::move(*built), *expected, now_fp)) {
    warn(fmt::format(fmt::runtime(kManifestChanged), display_path(manifest_path)));
    return built;
  }
  cache.save();
  return std::move(*cache.release_graph());
}

}  // namespace tovek_core::manifest
