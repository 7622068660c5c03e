#include "tovek_core/manifest/manifest_cache.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include <limits>
#include <system_error>
#include <thread>

#include "json/reader.h"
#include "json/writer.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/error.h"
#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/fnv.h"
#include "tovek_core/graph/types_json.h"
#include "tovek_core/manifest/file_bytes.h"
#include "tovek_core/manifest/manifest.h"

namespace tovek_core::manifest {

namespace {

// Rises whenever the graph built from the same manifest changes.
constexpr std::string_view kManifestGraphCacheRevision = "2";

const std::string& manifest_graph_cache_version() {
  static const std::string version = extract::cache_version(kManifestGraphCacheRevision);
  return version;
}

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

ssize_t read_some(int fd, char* buf, std::size_t size) {
  ssize_t n;
  do n = ::read(fd, buf, size);
  while (n < 0 && errno == EINTR);
  return n;
}

constexpr std::size_t kBuffers = 4;
constexpr std::size_t kBufferSize = std::size_t{256} << 10;  // a few of them stay in the L2 cache

// An anonymous mapping of at least `size` bytes, 2 MiB aligned and advised for huge pages.
struct RingMemory {
  static constexpr std::size_t kHuge = std::size_t{2} << 20;
  explicit RingMemory(std::size_t size) : length(((size + kHuge - 1) / kHuge) * kHuge + kHuge) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base = static_cast<char*>(p);
    const auto at = reinterpret_cast<std::uintptr_t>(base);
    data = base + ((kHuge - at % kHuge) % kHuge);
    ::madvise(data, length - kHuge, MADV_HUGEPAGE);
  }
  ~RingMemory() {
    if (base) ::munmap(base, length);
  }
  RingMemory(const RingMemory&) = delete;
  RingMemory& operator=(const RingMemory&) = delete;
  std::size_t length;
  char* base = nullptr;
  char* data = nullptr;
};

std::optional<std::uint64_t> hash_file_in_turn(int fd, const std::atomic<bool>* stop) {
  std::vector<char> buf(kBufferSize);
  std::uint64_t hash = kFnvOffsetBasis;
  while (true) {
    const ssize_t n = read_some(fd, buf.data(), buf.size());
    if (n < 0 || (stop && stop->load(std::memory_order_relaxed))) return std::nullopt;
    if (n == 0) return hash;
    hash = fnv1a64_update(hash, std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
}

// FNV-1a 64 of everything read from `fd`; none on a read error or when `stop` is set.
//
// The file is read through a few small buffers, not into one copy of it: a manifest can be
// hundreds of megabytes, and holding it whole only to hash it would double the peak memory of a
// cache check. (It is read, not mapped: a mapped file truncated meanwhile would end the process
// with SIGBUS.) The hash is a chain of multiplications that one core works through at under a
// gigabyte a second, while copying the bytes out of the kernel costs another seventh of that;
// so a second thread reads the next buffers while this one hashes.
std::optional<std::uint64_t> hash_file(int fd, const std::atomic<bool>* stop) {
  // One huge page where the system offers them: the buffers are written once per read, and a
  // thread's first megabyte of fresh 4 KiB pages costs more faults than the ring saves.
  RingMemory ring(kBuffers * kBufferSize);
  char* const data = ring.data;
  if (!data) return hash_file_in_turn(fd, stop);
  std::array<ssize_t, kBuffers> length{};
  std::atomic<std::uint64_t> filled{0};    // buffers handed to the hasher
  std::atomic<std::uint64_t> consumed{0};  // buffers handed back to the reader
  std::atomic<bool> quit{false};           // the hasher is done, early or not

  auto read_ahead = [&] {
    for (std::uint64_t k = 0;; ++k) {
      while (true) {
        if (quit.load(std::memory_order_acquire)) return;
        const std::uint64_t c = consumed.load(std::memory_order_acquire);
        if (k - c < kBuffers) break;
        consumed.wait(c, std::memory_order_acquire);
      }
      const ssize_t n = read_some(fd, data + (k % kBuffers) * kBufferSize, kBufferSize);
      length[k % kBuffers] = n;
      filled.store(k + 1, std::memory_order_release);
      filled.notify_one();
      if (n <= 0) return;  // the end, or an error
    }
  };
  std::optional<std::thread> reader;
  try {
    reader.emplace(read_ahead);
  } catch (const std::system_error&) {
    return hash_file_in_turn(fd, stop);
  }

  std::uint64_t hash = kFnvOffsetBasis;
  bool ok = false;
  for (std::uint64_t k = 0;; ++k) {
    while (true) {
      const std::uint64_t f = filled.load(std::memory_order_acquire);
      if (f > k) break;
      filled.wait(f, std::memory_order_acquire);
    }
    const ssize_t n = length[k % kBuffers];
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (stop && stop->load(std::memory_order_relaxed)) break;
    hash = fnv1a64_update(hash, std::string_view(data + (k % kBuffers) * kBufferSize,
                                                 static_cast<std::size_t>(n)));
    consumed.store(k + 1, std::memory_order_release);
    consumed.notify_one();
  }
  quit.store(true, std::memory_order_release);
  consumed.fetch_add(1, std::memory_order_release);  // wakes a reader waiting for a buffer
  consumed.notify_one();
  reader->join();
  if (!ok) return std::nullopt;
  return hash;
}

}  // namespace

std::optional<FileMeta> file_meta(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return FileMeta{static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(st.st_mtim.tv_nsec),
                  static_cast<std::uint64_t>(st.st_size)};
}

std::string manifest_identity(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path c = std::filesystem::canonical(path, ec);
  return display_path(ec ? path : c);
}

std::optional<ManifestFingerprint> manifest_fingerprint(const std::filesystem::path& path,
                                                        const std::atomic<bool>* stop) {
  auto meta = file_meta(path);
  if (!meta) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto hash = hash_file(fd, stop);
  ::close(fd);
  if (!hash) return std::nullopt;
  return ManifestFingerprint{meta->mtime_secs, meta->mtime_nanos, meta->size, *hash};
}

bool manifest_unchanged(const std::filesystem::path& path, std::string_view bytes,
                        const ManifestFingerprint& expected) {
  auto meta = file_meta(path);
  if (!meta || meta->mtime_secs != expected.mtime_secs ||
      meta->mtime_nanos != expected.mtime_nanos || meta->size != expected.file_size)
    return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buf(kBufferSize);
  std::size_t at = 0;
  bool same = true;
  while (same) {
    const ssize_t n = read_some(fd, buf.data(), buf.size());
    if (n < 0) {
      same = false;
      break;
    }
    if (n == 0) break;
    const auto len = static_cast<std::size_t>(n);
    same = len <= bytes.size() - at && std::memcmp(buf.data(), bytes.data() + at, len) == 0;
    at += len;
  }
  ::close(fd);
  return same && at == bytes.size();
}

ManifestGraphCache ManifestGraphCache::fresh(
    const std::filesystem::path& project_dir,
    const std::optional<std::filesystem::path>& cache_dir) {
  ManifestGraphCache c;
  c.cache_path_ = cache_file_path(project_dir, cache_dir);
  return c;
}

ManifestGraphCache ManifestGraphCache::disabled() { return ManifestGraphCache{}; }

ManifestGraphCache ManifestGraphCache::load(const std::filesystem::path& project_dir,
                                            const std::optional<std::filesystem::path>& cache_dir) {
  ManifestGraphCache c = fresh(project_dir, cache_dir);
  auto file = FileBytes::read(*c.cache_path_);
  if (!file.ok() || !is_valid_utf8(file->bytes())) return c;
  std::string version;
  std::optional<ManifestCacheEntry> entry;
  auto r = json::read_document(file->bytes(), [&](Reader& rd) {
    return json::read_record(rd, kFileSpec, [&](std::size_t i) {
      if (i == 0) return rd.read_string(version);
      bool is_null = false;
      if (!rd.read_null_if_present(is_null)) return false;
      if (is_null) return true;
      entry.emplace();
      return read_entry(rd, *entry);
    });
  });
  if (r.ok() && version == manifest_graph_cache_version()) c.entry_ = std::move(entry);
  return c;
}

bool ManifestGraphCache::may_hit(const std::filesystem::path& manifest_path) const {
  if (!entry_) return false;
  auto meta = file_meta(manifest_path);
  if (!meta || meta->mtime_secs != entry_->fingerprint.mtime_secs ||
      meta->mtime_nanos != entry_->fingerprint.mtime_nanos ||
      meta->size != entry_->fingerprint.file_size)
    return false;
  return manifest_identity(manifest_path) == entry_->manifest_identity;
}

// A fingerprint is taken only when the metadata leaves a hit possible: hashing a manifest whose
// modification time or size already differs could only confirm the miss.
namespace {

// What the head of a cache file tells about a hit, read from its first bytes only.
enum class HeadSays { CannotHit, MayHit };

HeadSays read_head(const std::filesystem::path& cache_path,
                   const std::filesystem::path& manifest_path) {
  constexpr std::size_t kHead = std::size_t{64} << 10;
  int fd = ::open(cache_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HeadSays::CannotHit;  // no file: no entry
  std::string head(kHead, '\0');
  ssize_t n;
  do n = ::pread(fd, head.data(), head.size(), 0);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return HeadSays::MayHit;  // let the full load decide
  head.resize(static_cast<std::size_t>(n));
  // The file as this system writes it: {"version":..,"entry":{"manifest_identity":..,
  // "mtime_secs":..,"mtime_nanos":..,"file_size":..,...}}. Anything else, or a head cut off
  // before these, is left to the full load.
  Reader r(head);
  std::string_view key;
  std::string version, identity;
  std::uint64_t secs = 0, size = 0;
  std::uint32_t nanos = 0;
  if (!r.begin_object() || !r.next_key(key) || key != "version" || !r.read_string(version))
    return HeadSays::MayHit;
  if (version != manifest_graph_cache_version()) return HeadSays::CannotHit;
  if (!r.next_key(key) || key != "entry") return HeadSays::MayHit;
  bool is_null = false;
  if (!r.read_null_if_present(is_null)) return HeadSays::MayHit;
  if (is_null) return HeadSays::CannotHit;
  if (!r.begin_object() || !r.next_key(key) || key != "manifest_identity" ||
      !r.read_string(identity) || !r.next_key(key) || key != "mtime_secs" || !r.read_u64(secs) ||
      !r.next_key(key) || key != "mtime_nanos" || !r.read_u32(nanos) || !r.next_key(key) ||
      key != "file_size" || !r.read_u64(size))
    return HeadSays::MayHit;
  auto meta = file_meta(manifest_path);
  if (!meta) return HeadSays::CannotHit;  // no fingerprint: get would miss
  if (meta->mtime_secs != secs || meta->mtime_nanos != nanos || meta->size != size)
    return HeadSays::CannotHit;
  if (manifest_identity(manifest_path) != identity) return HeadSays::CannotHit;
  return HeadSays::MayHit;
}

}  // namespace

bool ManifestGraphCache::file_may_hit(const std::filesystem::path& project_dir,
                                      const std::optional<std::filesystem::path>& cache_dir,
                                      const std::filesystem::path& manifest_path) {
  return read_head(cache_file_path(project_dir, cache_dir), manifest_path) == HeadSays::MayHit;
}

const graph::LineageGraph* ManifestGraphCache::get(
    const std::filesystem::path& manifest_path) const {
  if (!may_hit(manifest_path)) return nullptr;
  return matches(manifest_path, manifest_fingerprint(manifest_path)) ? &entry_->graph : nullptr;
}

bool ManifestGraphCache::matches(const std::filesystem::path& manifest_path,
                                 const std::optional<ManifestFingerprint>& now) const {
  if (!entry_ || !now) return false;
  if (manifest_identity(manifest_path) != entry_->manifest_identity) return false;
  return *now == entry_->fingerprint;
}

std::optional<graph::LineageGraph> ManifestGraphCache::take(
    const std::filesystem::path& manifest_path) {
  if (!may_hit(manifest_path)) return std::nullopt;
  return take(manifest_path, manifest_fingerprint(manifest_path));
}

std::optional<graph::LineageGraph> ManifestGraphCache::take(
    const std::filesystem::path& manifest_path, const std::optional<ManifestFingerprint>& now) {
  if (!matches(manifest_path, now)) return std::nullopt;
  return release_graph();
}

std::optional<graph::LineageGraph> ManifestGraphCache::release_graph() {
  if (!entry_) return std::nullopt;
  std::optional<graph::LineageGraph> g(std::move(entry_->graph));
  entry_.reset();
  return g;
}

bool ManifestGraphCache::insert_if_fingerprint_matches(const std::filesystem::path& manifest_path,
                                                       graph::LineageGraph graph,
                                                       const ManifestFingerprint& expected) {
  return insert_if_unchanged(manifest_path, std::move(graph), expected,
                             manifest_fingerprint(manifest_path));
}

bool ManifestGraphCache::insert_if_unchanged(const std::filesystem::path& manifest_path,
                                             graph::LineageGraph&& graph,
                                             const ManifestFingerprint& expected,
                                             const std::optional<ManifestFingerprint>& now) {
  if (!now || !(*now == expected)) return false;
  entry_ = ManifestCacheEntry{manifest_identity(manifest_path), *now, std::move(graph)};
  dirty_ = true;
  return true;
}

void ManifestGraphCache::save() const {
  if (!cache_path_ || !dirty_) return;
  if (!extract::prepare_cache_directory(cache_path_->parent_path())) return;
  std::string text;
  // Room for a typical node and edge up front: growing a text of megabytes by doubling copies it
  // and touches twice the memory.
  if (entry_)
    text.reserve(512 * entry_->graph.node_count() + 64 * entry_->graph.edge_count() + 4096);
  json::Writer w(text);
  w.begin_object();
  w.key("version");
  w.string(manifest_graph_cache_version());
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
