// Finished column lineage of models kept between runs in column_lineage_cache.json, keyed by the
// model text the caller asked with and checked against everything the result depends on: the
// compiled SQL, the dialect, the manifest file's time and size and the manifest columns hash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quilm_sql/dialects/dialect_type.h"
#include "tovek_core/column_lineage/types.h"

namespace tovek_core::manifest {
struct Manifest;
}  // namespace tovek_core::manifest

namespace tovek_core::column_lineage {

class CommandMemo;

inline constexpr std::string_view kColumnLineageCacheFileName = "column_lineage_cache.json";

// The dialect's enumeration member name ("PostgreSQL"), the form the cache file stores.
std::string_view dialect_member_name(quilm_sql::dialects::DialectType d);

struct ManifestStat {
  std::uint64_t mtime_secs = 0;
  std::uint32_t mtime_nanos = 0;
  std::uint64_t size_bytes = 0;
  friend bool operator==(const ManifestStat&, const ManifestStat&) = default;
};
// Modification time and size of a file, following symbolic links; none when unreadable or
// before the Unix epoch.
std::optional<ManifestStat> manifest_stat(const std::filesystem::path& path);

struct ColumnLineageCacheEntry {
  std::uint64_t compiled_code_hash = 0;
  std::string dialect;
  std::uint64_t manifest_columns_hash = 0;
  std::uint64_t manifest_mtime_secs = 0;
  std::uint32_t manifest_mtime_nanos = 0;
  std::uint64_t manifest_size_bytes = 0;
  ModelColumnLineage lineage;
  friend bool operator==(const ColumnLineageCacheEntry&, const ColumnLineageCacheEntry&) = default;
};

class ColumnLineageCache {
 public:
  // A cache bound to its file, holding the file's entries when it is usable (right version,
  // well-formed), else empty; never prints.
  static ColumnLineageCache load(const std::filesystem::path& project_dir,
                                 const std::optional<std::filesystem::path>& cache_dir);
  // Bound to the same file, empty, nothing read.
  static ColumnLineageCache fresh(const std::filesystem::path& project_dir,
                                  const std::optional<std::filesystem::path>& cache_dir);
  // No file: entries live in memory for this process only.
  static ColumnLineageCache disabled();
  // No cache at all, for a command run once over its models: nothing is looked up or kept, so no
  // model's manifest columns hash is worked out and no answer is copied into it.
  static ColumnLineageCache off();

  const ModelColumnLineage* get(std::string_view model_key, std::string_view compiled_code,
                                quilm_sql::dialects::DialectType dialect,
                                const std::optional<std::filesystem::path>& manifest_path,
                                std::optional<std::uint64_t> manifest_columns_hash) const;
  void insert(std::string model_key, std::string_view compiled_code,
              quilm_sql::dialects::DialectType dialect, std::uint64_t manifest_columns_hash,
              const std::optional<std::filesystem::path>& manifest_path,
              ModelColumnLineage lineage);
  // The manifest stat of `manifest_path` taken once, now, and used by every get and insert with
  // that path until the hold ends, instead of a metadata call per model: the calls of one
  // command over a whole project all check against the manifest as the command found it.
  class HeldManifestStat {
   public:
    explicit HeldManifestStat(ColumnLineageCache& cache) : cache_(&cache) {}
    HeldManifestStat(const HeldManifestStat&) = delete;
    HeldManifestStat& operator=(const HeldManifestStat&) = delete;
    ~HeldManifestStat() { cache_->held_stat_.reset(); }

   private:
    ColumnLineageCache* cache_;
  };
  [[nodiscard]] HeldManifestStat hold_manifest_stat(
      const std::optional<std::filesystem::path>& manifest_path);

  // Whether get and insert do anything: false for off().
  bool keeps_entries() const { return keeps_entries_; }
  // Writes the file when bound to one and changed; problems are warnings.
  void save() const;

  // The manifest columns hash of a model, remembered for the rest of the command: every model's
  // hash walks everything upstream of it, so tracing all models of a long chain would otherwise
  // walk the chain once per model and call. Valid while `manifest` lives unchanged; a call with
  // another manifest object forgets what was remembered.
  std::optional<std::uint64_t> remembered_hash(const void* manifest, const void* node) const;
  void remember_hash(const void* manifest, const void* node, std::uint64_t hash);

  // What the calls of this command have learnt about `manifest` (command_memo.h); a call with
  // another manifest object or dialect starts afresh.
  CommandMemo& command_memo(const manifest::Manifest& manifest,
                            quilm_sql::dialects::DialectType dialect);

  const std::string& version() const { return version_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }
  const std::map<std::string, ColumnLineageCacheEntry>& entries() const { return entries_; }
  bool dirty() const { return dirty_; }

 private:
  std::string version_;
  std::optional<std::filesystem::path> path_;
  std::map<std::string, ColumnLineageCacheEntry> entries_;
  bool dirty_ = false;
  bool keeps_entries_ = true;
  const void* hash_manifest_ = nullptr;
  std::map<const void*, std::uint64_t> hashes_;
  std::shared_ptr<CommandMemo> memo_;
  struct HeldStat {
    std::string path;
    std::optional<ManifestStat> stat;
  };
  std::optional<HeldStat> held_stat_;

  std::optional<ManifestStat> stat_of(const std::filesystem::path& manifest_path) const;
};

// The file's whole text for a version and entries (compact), and its reader; any failure to
// read rejects the whole text.
std::string serialize_cache_file(std::string_view version,
                                 const std::map<std::string, ColumnLineageCacheEntry>& entries);
struct CacheFileContent {
  std::optional<std::string> version;
  std::map<std::string, ColumnLineageCacheEntry> entries;
};
std::optional<CacheFileContent> parse_cache_file(std::string_view text);

}  // namespace tovek_core::column_lineage
