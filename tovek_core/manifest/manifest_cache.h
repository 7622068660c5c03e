// The graph last built from a manifest.json, kept between runs in manifest_graph_cache.json so
// an unchanged manifest is not parsed again.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tovek_core/graph/types.h"

namespace tovek_core::manifest {

inline constexpr std::string_view kManifestCacheFileName = "manifest_graph_cache.json";

struct ManifestFingerprint {
  std::uint64_t mtime_secs = 0;
  std::uint32_t mtime_nanos = 0;
  std::uint64_t file_size = 0;
  std::uint64_t content_hash = 0;
  friend bool operator==(const ManifestFingerprint&, const ManifestFingerprint&) = default;
};

// The canonical path as text (the path as given when it cannot be made canonical).
std::string manifest_identity(const std::filesystem::path& path);
// Metadata taken before the bytes are read, FNV-1a 64 of the bytes; none on any failure, or
// when `stop` is set while the bytes are read (a caller that no longer needs the result).
std::optional<ManifestFingerprint> manifest_fingerprint(const std::filesystem::path& path,
                                                        const std::atomic<bool>* stop = nullptr);

// True when the manifest still has the modification time and size of `expected` and holds
// exactly `bytes`, the bytes `expected` is formed from: then its fingerprint now is `expected`
// (the content hash of `expected` is not looked at).
// Comparing bytes gives what taking the fingerprint again and comparing it would, at a tenth of
// the cost (the hash is the slow part); a hash collision between other bytes is a change here.
bool manifest_unchanged(const std::filesystem::path& path, std::string_view bytes,
                        const ManifestFingerprint& expected);

// Metadata (modification time, size) of a file, following symbolic links.
struct FileMeta {
  std::uint64_t mtime_secs = 0;
  std::uint32_t mtime_nanos = 0;
  std::uint64_t size = 0;
};
std::optional<FileMeta> file_meta(const std::filesystem::path& path);

struct ManifestCacheEntry {
  std::string manifest_identity;
  ManifestFingerprint fingerprint;
  graph::LineageGraph graph;
};

class ManifestGraphCache {
 public:
  static ManifestGraphCache load(const std::filesystem::path& project_dir,
                                 const std::optional<std::filesystem::path>& cache_dir);
  // False when the first bytes of the cache file already show that a load would give no hit for
  // `manifest_path` as it is now (no file, another version, no entry, another manifest,
  // modification time or size); then `fresh` serves as well as `load`, without reading a graph
  // of thousands of nodes only to miss. True when a hit is possible or the head is not the form
  // this system writes.
  static bool file_may_hit(const std::filesystem::path& project_dir,
                           const std::optional<std::filesystem::path>& cache_dir,
                           const std::filesystem::path& manifest_path);
  static ManifestGraphCache fresh(const std::filesystem::path& project_dir,
                                  const std::optional<std::filesystem::path>& cache_dir);
  // Caching switched off: no entry, never reads or writes a file.
  static ManifestGraphCache disabled();

  const graph::LineageGraph* get(const std::filesystem::path& manifest_path) const;
  // False when a hit is already ruled out without reading the manifest: no entry, another
  // manifest, or another modification time or size than the entry's.
  bool may_hit(const std::filesystem::path& manifest_path) const;
  // As get, but hands the cached graph over instead of copying it; the cache keeps no entry.
  std::optional<graph::LineageGraph> take(const std::filesystem::path& manifest_path);
  // As take, with the manifest's fingerprint taken by the caller just before (for example while
  // this cache was being loaded); none is a miss.
  std::optional<graph::LineageGraph> take(const std::filesystem::path& manifest_path,
                                          const std::optional<ManifestFingerprint>& now);
  // Stores the graph (pass it moved to spare the copy) when the manifest still has `expected`.
  bool insert_if_fingerprint_matches(const std::filesystem::path& manifest_path,
                                     graph::LineageGraph graph,
                                     const ManifestFingerprint& expected);
  // As above, with the manifest's fingerprint `now` taken by the caller after it read the bytes.
  // The graph is moved in only when stored: after a refusal the caller still has it.
  bool insert_if_unchanged(const std::filesystem::path& manifest_path, graph::LineageGraph&& graph,
                           const ManifestFingerprint& expected,
                           const std::optional<ManifestFingerprint>& now);
  void save() const;
  // Hands the stored graph back (after a save); the cache keeps no entry.
  std::optional<graph::LineageGraph> release_graph();

  const std::optional<std::filesystem::path>& cache_path() const { return cache_path_; }

 private:
  bool matches(const std::filesystem::path& manifest_path,
               const std::optional<ManifestFingerprint>& now) const;
  std::optional<ManifestCacheEntry> entry_;
  std::optional<std::filesystem::path> cache_path_;
  bool dirty_ = false;
};

}  // namespace tovek_core::manifest
