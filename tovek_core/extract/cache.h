// The extraction cache: the JinjaExtraction of every model file kept between runs in
// "extraction_cache.json", so that only changed model files are rendered again. The whole file
// counts only for this version, these macros and these vars; one entry only while its file keeps
// the same modification second and size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tovek_core/extract/records.h"
#include "tovek_core/project/value.h"

namespace tovek_core::extract {

inline constexpr std::string_view kExtractionCacheFileName = "extraction_cache.json";

struct CacheEntry {
  std::uint64_t mtime_secs = 0;
  std::uint64_t file_size = 0;
  JinjaExtraction extraction;
  friend bool operator==(const CacheEntry&, const CacheEntry&) = default;
};

// The whole cache file. Entries are kept sorted by key so that the file's bytes depend only on
// its content.
struct ExtractionCacheFile {
  std::string version;
  std::uint64_t macro_prefix_hash = 0;
  std::uint64_t vars_hash = 0;
  std::map<std::string, CacheEntry> entries;
  friend bool operator==(const ExtractionCacheFile&, const ExtractionCacheFile&) = default;
};

// The fingerprint of the project's vars: 0 without vars; otherwise FNV-1a 64 of one line
// "name=<compact JSON of the value>\n" per variable, names in byte order.
std::uint64_t vars_hash(const project::Value::Mapping& vars);

// The key of a model file: its path with the project directory taken off its front (compared
// component by component), else the whole path; as text with invalid UTF-8 replaced.
std::string cache_key(const std::filesystem::path& file_path,
                      const std::filesystem::path& project_dir);

class ExtractionCache {
 public:
  // The entries of the cache file when it is usable (same version, macro prefix and vars),
  // else none. Never fails and reports nothing.
  static ExtractionCache load(const std::filesystem::path& project_dir,
                              std::string_view macro_prefix, const project::Value::Mapping& vars,
                              const std::optional<std::filesystem::path>& cache_dir);
  // The same cache without reading the file, so that a refresh rebuilds it.
  static ExtractionCache fresh(const std::filesystem::path& project_dir,
                               std::string_view macro_prefix, const project::Value::Mapping& vars,
                               const std::optional<std::filesystem::path>& cache_dir);
  // Caching switched off: no file, finds nothing, never writes.
  static ExtractionCache disabled();

  // The stored extraction of the file when its modification second and size are unchanged.
  // Only reads: safe to call from several threads while nothing is inserted. The pointer stays
  // valid until the entry of that same file is replaced.
  const JinjaExtraction* get(const std::filesystem::path& file_path,
                             const std::filesystem::path& project_dir) const;
  // Stores a copy with the file's current stamp; nothing when the file has no stamp.
  void insert(const std::filesystem::path& file_path, const std::filesystem::path& project_dir,
              const JinjaExtraction& extraction);
  // Writes the whole file when something was inserted. Problems are warnings.
  void save() const;

  const std::optional<std::filesystem::path>& cache_path() const { return cache_path_; }
  const ExtractionCacheFile& content() const { return file_; }
  bool dirty() const { return dirty_; }

 private:
  ExtractionCache() = default;
  static ExtractionCache make(const std::filesystem::path& project_dir,
                              std::string_view macro_prefix, const project::Value::Mapping& vars,
                              const std::optional<std::filesystem::path>& cache_dir);

  std::optional<std::filesystem::path> cache_path_;
  ExtractionCacheFile file_;
  bool dirty_ = false;
};

}  // namespace tovek_core::extract
