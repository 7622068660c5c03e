#include "tovek_core/manifest/manifest_cache.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/error.h"
#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/fnv.h"
#include "tovek_core/graph/types_json.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::manifest {

namespace {

constexpr std::string_view kSerializeWarning = "could not serialize manifest graph cache: {}";
constexpr std::string_view kWriteWarning = "could not write cache file {}: {}";

using json::Field;
using json::Presence;
using json::Reader;
using json::RecordSpec;

constexpr std::array<Field, 6> kEntryFields{{
    {"manifest_identity", Presence::Defaulted},
    {"mtime_secs", Presence::Required},
    {"mtime_nanos", Presence::Defaulted},
    {"file_size", Presence::Required},
    {"content_hash", Presence::Defaulted},
    {"graph", Presence::Required},
}};
constexpr RecordSpec kEntrySpec{"struct ManifestCacheEntry", kEntryFields};

constexpr std::array<Field, 2> kFileFields{{{"version", Presence::Defaulted},
                                            {"entry", Presence::Defaulted}}};
constexpr RecordSpec kFileSpec{"struct ManifestCacheFile", kFileFields};

bool read_entry(Reader& r, ManifestCacheEntry& e) {
  return json::read_record(r, kEntrySpec, [&](std::size_t i) {
    switch (i) {
      case 0: return r.read_string(e.manifest_identity);
      case 1: return r.read_u64(e.fingerprint.mtime_secs);
      case 2: return r.read_u32(e.fingerprint.mtime_nanos);
      case 3: return r.read_u64(e.fingerprint.file_size);
      case 4: return r.read_u64(e.fingerprint.content_hash);
      default: return graph::read_graph_json(r, e.graph);
    }
  });
}

std::filesystem::path cache_file_path(const std::filesystem::path& project_dir,
                                      const std::optional<std::filesystem::path>& cache_dir) {
  return extract::cache_directory(project_dir, cache_dir) / kManifestCacheFileName;
}

}  // namespace

std::optional<FileMeta> file_meta(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return FileMeta{static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_size)};
}

std::string manifest_identity(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path c = std::filesystem::canonical(path, ec);
  return display_path(ec ? path : c);
}

std::optional<ManifestFingerprint> manifest_fingerprint(const std::filesystem::path& path) {
  auto meta = file_meta(path);
  if (!meta) return std::nullopt;
  // Hashed while reading through one small buffer: a manifest can be hundreds of megabytes, and
  // holding a whole copy only to hash it would double the peak memory of a cache check.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::uint64_t hash = kFnvOffsetBasis;
  std::vector<char> buf(std::size_t{1} << 16);
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    hash = fnv1a64_update(hash, std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return ManifestFingerprint{meta->mtime_secs, meta->mtime_nanos, meta->size, hash};
}

ManifestGraphCache ManifestGraphCache::fresh(const std::filesystem::path& project_dir,
                                             const std::optional<std::filesystem::path>& cache_dir) {
  ManifestGraphCache c;
  c.cache_path_ = cache_file_path(project_dir, cache_dir);
  return c;
}

ManifestGraphCache ManifestGraphCache::disabled() { return ManifestGraphCache{}; }

ManifestGraphCache ManifestGraphCache::load(const std::filesystem::path& project_dir,
                                            const std::optional<std::filesystem::path>& cache_dir) {
  ManifestGraphCache c = fresh(project_dir, cache_dir);
  auto bytes = read_file_bytes(*c.cache_path_);
  if (!bytes.ok() || !is_valid_utf8(*bytes)) return c;
  std::string version;
  std::optional<ManifestCacheEntry> entry;
  auto r = json::read_document(*bytes, [&](Reader& rd) {
    return json::read_record(rd, kFileSpec, [&](std::size_t i) {
      if (i == 0) return rd.read_string(version);
      bool is_null = false;
      if (!rd.read_null_if_present(is_null)) return false;
      if (is_null) return true;
      entry.emplace();
      return read_entry(rd, *entry);
    });
  });
  if (r.ok() && version == extract::kCacheVersion) c.entry_ = std::move(entry);
  return c;
}

const graph::LineageGraph* ManifestGraphCache::get(const std::filesystem::path& manifest_path) const {
  if (!entry_) return nullptr;
  auto fp = manifest_fingerprint(manifest_path);
  if (!fp) return nullptr;
  if (manifest_identity(manifest_path) != entry_->manifest_identity) return nullptr;
  if (!(*fp == entry_->fingerprint)) return nullptr;
  return &entry_->graph;
}

std::optional<graph::LineageGraph> ManifestGraphCache::take(const std::filesystem::path& manifest_path) {
  if (!get(manifest_path)) return std::nullopt;
  std::optional<graph::LineageGraph> g(std::move(entry_->graph));
  entry_.reset();
  return g;
}

bool ManifestGraphCache::insert_if_fingerprint_matches(const std::filesystem::path& manifest_path,
                                                       const graph::LineageGraph& graph,
                                                       const ManifestFingerprint& expected) {
  auto now = manifest_fingerprint(manifest_path);
  if (!now || !(*now == expected)) return false;
  entry_ = ManifestCacheEntry{manifest_identity(manifest_path), *now, graph};
  dirty_ = true;
  return true;
}

void ManifestGraphCache::save() const {
  if (!cache_path_ || !dirty_) return;
  if (!extract::prepare_cache_directory(cache_path_->parent_path())) return;
  std::string text;
  json::Writer w(text);
  w.begin_object();
  w.key("version");
  w.string(extract::kCacheVersion);
  w.key("entry");
  if (!entry_) {
    w.null();
  } else {
    const ManifestCacheEntry& e = *entry_;
    w.begin_object();
    w.key("manifest_identity");
    w.string(e.manifest_identity);
    w.key("mtime_secs");
    w.u64(e.fingerprint.mtime_secs);
    w.key("mtime_nanos");
    w.u64(e.fingerprint.mtime_nanos);
    w.key("file_size");
    w.u64(e.fingerprint.file_size);
    w.key("content_hash");
    w.u64(e.fingerprint.content_hash);
    w.key("graph");
    if (!graph::write_graph_json(w, e.graph)) {
      warn(fmt::format(fmt::runtime(kSerializeWarning), "path contains invalid UTF-8"));
      return;
    }
    w.end_object();
  }
  w.end_object();
  if (auto err = extract::write_whole_file(*cache_path_, text))
    warn(fmt::format(fmt::runtime(kWriteWarning), display_path(*cache_path_), *err));
}

}  // namespace tovek_core::manifest
