// Finished column lineage of models kept between runs in column_lineage_cache.json, keyed by the
// model text the caller asked with and checked against everything the result depends on: the
// compiled SQL, the dialect, the manifest file's time and size and the manifest columns hash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quilm_sql/dialects/dialect_type.h"
#include "tovek_core/column_lineage/types.h"

namespace tovek_core::manifest {
struct Manifest;
}  // namespace tovek_core::manifest

namespace tovek_core::column_lineage {

class CommandMemo;

inline constexpr std::string_view kColumnLineageCacheFileName = "column_lineage_cache.json";
// The finished answers of the last whole project asked for, beside the cache file.
inline constexpr std::string_view kProjectAnswersFileName = "column_lineage_answers.bin";
// The layout of that file, written into it: a file of another layout is ignored.
inline constexpr std::uint64_t kProjectAnswersFormat = 3;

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

// A fingerprint of everything of a manifest's nodes and sources (their order included), which
// is all that column lineage reads of it: equal fingerprints, the same answers.
std::uint64_t manifest_fingerprint(const manifest::Manifest& manifest);
// A fingerprint of the bytes of a manifest file, for a manifest read from them: the same bytes,
// the same manifest. Taken as the file is read, it spares hashing the manifest's records after.
std::uint64_t manifest_file_fingerprint(std::string_view bytes);

// The cross-model answers of a whole project's models, by the model text they were asked by,
// for one dialect and one manifest (by its fingerprint).
struct ProjectAnswers {
  std::string dialect;
  std::uint64_t manifest_fingerprint = 0;
  std::map<std::string, ModelColumnLineage> answers;
  friend bool operator==(const ProjectAnswers&, const ProjectAnswers&) = default;
};
// The file's bytes: a binary form that reads back many times faster than the JSON one, each
// text stored once and named by its number, and a checksum of all of it at the end.
std::string serialize_project_answers(std::string_view version, const ProjectAnswers& answers);
// The checksum that ends such a file, of all the bytes before it (little-endian, 8 bytes).
std::uint64_t project_answers_checksum(std::string_view bytes);
// Nothing unless the whole file reads, with this version and kProjectAnswersFormat, its checksum
// matching, and, when `wanted` is given, for its dialect and manifest fingerprint (the answers of
// a file for another are not read).
std::optional<ProjectAnswers> parse_project_answers(std::string_view bytes,
                                                    std::string_view version,
                                                    const ProjectAnswers* wanted = nullptr);

// The entries of a cache, read from its file at the first look (a run whose whole project is
// answered beside the cache never needs them); a file that does not read gives none, as if it
// had been read at once. A copy holds the entries read.
class CacheEntries {
 public:
  using Map = std::map<std::string, ColumnLineageCacheEntry>;
  CacheEntries() = default;
  explicit CacheEntries(std::filesystem::path file);
  CacheEntries(const CacheEntries& other) : map_(other.map()) {}
  CacheEntries& operator=(const CacheEntries& other);
  CacheEntries(CacheEntries&&) noexcept = default;
  CacheEntries& operator=(CacheEntries&&) noexcept = default;
  ~CacheEntries() = default;
  // Safe to call from several threads at once.
  const Map& map() const;
  Map& map() {
    std::as_const(*this).map();
    return map_;
  }

 private:
  mutable Map map_;
  std::filesystem::path file_;
  std::unique_ptr<std::once_flag> once_;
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
  // The same with the compiled SQL given by its hash (compiled_code_hash), for a caller that
  // has it already: a whole project's SQL is megabytes, hashed once for the manifest columns
  // hashes.
  const ModelColumnLineage* get_by_code_hash(
      std::string_view model_key, std::uint64_t compiled_code_hash,
      quilm_sql::dialects::DialectType dialect,
      const std::optional<std::filesystem::path>& manifest_path,
      std::optional<std::uint64_t> manifest_columns_hash) const;
  void insert_by_code_hash(std::string model_key, std::uint64_t compiled_code_hash,
                           quilm_sql::dialects::DialectType dialect,
                           std::uint64_t manifest_columns_hash,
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

  // The answers of a whole project kept beside the cache file: a run asking for models whose
  // answers are all there for this dialect and manifest takes them (each model's answer is the
  // same whichever models are asked with it) and works nothing out. Only a cache bound to a file
  // keeps them; they are read from it at the first ask.
  bool keeps_project_answers() const { return path_.has_value(); }
  // The answer of each of `models` in order, when all are kept; those handed out are forgotten.
  std::optional<std::vector<ModelColumnLineage>> take_project_answers(
      const std::vector<std::string>& models, quilm_sql::dialects::DialectType dialect,
      std::uint64_t manifest_fingerprint);
  // Keeps the answers of `models` whose `answered[i]` is set (an answer that no state of the run
  // shaped and no lookup warned about); answers of another dialect or manifest are dropped.
  void keep_project_answers(const std::vector<std::string>& models,
                            const std::vector<ModelColumnLineage>& answers,
                            const std::vector<bool>& answered,
                            quilm_sql::dialects::DialectType dialect,
                            std::uint64_t manifest_fingerprint);
  const std::optional<ProjectAnswers>& project_answers() const { return project_answers_; }

  // Whether get and insert do anything: false for off().
  bool keeps_entries() const { return keeps_entries_; }
  // Writes the file when bound to one and changed; problems are warnings.
  void save() const;
  // Whether save() would write anything.
  bool has_unsaved() const { return path_ && (dirty_ || (project_answers_dirty_ && project_answers_)); }

  // The manifest columns hash of a model, remembered for the rest of the command: every model's
  // hash walks everything upstream of it, so tracing all models of a long chain would otherwise
  // walk the chain once per model and call. Valid while `manifest` lives unchanged; a call with
  // another manifest object forgets what was remembered.
  std::optional<std::uint64_t> remembered_hash(const void* manifest, const void* node) const;
  void remember_hash(const void* manifest, const void* node, std::uint64_t hash,
                     std::optional<std::uint64_t> compiled_code_hash = std::nullopt);
  // The hash of the model's compiled SQL, when it was remembered with its manifest columns hash.
  std::optional<std::uint64_t> remembered_code_hash(const void* manifest, const void* node) const;

  // What the calls of this command have learnt about `manifest` (command_memo.h); a call with
  // another manifest object or dialect starts afresh.
  CommandMemo& command_memo(const manifest::Manifest& manifest,
                            quilm_sql::dialects::DialectType dialect);
  // Takes a memo made ahead, which command_memo gives while it was made for the manifest and
  // dialect asked about.
  void use_command_memo(std::shared_ptr<CommandMemo> memo) { memo_ = std::move(memo); }

  const std::string& version() const { return version_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }
  const std::map<std::string, ColumnLineageCacheEntry>& entries() const { return entries_.map(); }
  bool dirty() const { return dirty_; }

 private:
  std::string version_;
  std::optional<std::filesystem::path> path_;
  CacheEntries entries_;
  bool dirty_ = false;
  bool keeps_entries_ = true;
  const void* hash_manifest_ = nullptr;
  struct RememberedHashes {
    std::uint64_t manifest_columns = 0;
    std::optional<std::uint64_t> compiled_code;
  };
  std::map<const void*, RememberedHashes> hashes_;
  // The hashes remembered for the node of that manifest; none for another manifest.
  const RememberedHashes* remembered(const void* manifest, const void* node) const;
  std::shared_ptr<CommandMemo> memo_;
  struct HeldStat {
    std::string path;
    std::optional<ManifestStat> stat;
  };
  std::optional<HeldStat> held_stat_;
  // Read from the file at the first ask (load() only); rewritten by save when changed.
  bool read_project_answers_ = false;
  bool project_answers_dirty_ = false;
  // Some answers were handed out and forgotten: what is left is never written.
  bool forgot_project_answers_ = false;
  std::optional<ProjectAnswers> project_answers_;

  void read_project_answers_file(std::string_view dialect, std::uint64_t manifest_fingerprint);

  std::optional<ManifestStat> stat_of(const std::filesystem::path& manifest_path) const;
  // The entry kept for the model, unchecked; none when the cache keeps no entries.
  const ColumnLineageCacheEntry* entry_of(std::string_view model_key) const;
  // The entry when it was made with this SQL, dialect, manifest file and columns hash.
  const ModelColumnLineage* checked(const ColumnLineageCacheEntry& entry,
                                    std::uint64_t compiled_code_hash,
                                    quilm_sql::dialects::DialectType dialect,
                                    const std::optional<std::filesystem::path>& manifest_path,
                                    std::optional<std::uint64_t> manifest_columns_hash) const;
};

// The file's whole text for a version and entries (compact), and its reader; any failure to
// read rejects the whole text.
CompactText serialize_cache_file(std::string_view version,
                                 const std::map<std::string, ColumnLineageCacheEntry>& entries);
struct CacheFileContent {
  std::optional<std::string> version;
  std::map<std::string, ColumnLineageCacheEntry> entries;
};
std::optional<CacheFileContent> parse_cache_file(std::string_view text);

}  // namespace tovek_core::column_lineage
