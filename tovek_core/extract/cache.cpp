/*
 * Keeps extraction results between runs, loading them from one file and writing them back if
 * anything was added. A cache starts with the version and the hashes of the current macros and
 * vars; stored entries are taken over only if all three agree. After that each lookup compares the
 * model file's present stamp with the stored one. Inserting marks the cache as changed, and a
 * later save writes all entries, so a run without inserts leaves the file alone. An unset cache
 * path is what marks caching as switched off.
 */
#include "tovek_core/extract/cache.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "tovek_core/diagnostics.h"
#include "tovek_core/error.h"
#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/extract/cache_file.h"
#include "tovek_core/fnv.h"
#include "tovek_core/project/path_components.h"
#include "tovek_core/project/text_file.h"

namespace tovek_core::extract {

namespace {

// Rises whenever the extraction of the same model text gives other records.
constexpr std::string_view kExtractionCacheRevision = "1";

constexpr std::string_view kSerializeWarning = "could not serialize cache: {}";
constexpr std::string_view kWriteWarning = "could not write cache file {}: {}";

}  // namespace

std::uint64_t vars_hash(const project::Value::Mapping& vars) {
  if (vars.empty()) return 0;
  // The mapping already holds its names in byte order.
  std::uint64_t h = kFnvOffsetBasis;
  for (const auto& [name, value] : vars) {
    // The separators keep name and value apart: without "=", the name "a" with 12 and the name
    // "a1" with 2 would both feed "a12" into the hash.
    h = fnv1a64_update(h, name);
    h = fnv1a64_update(h, "=");
    // The JSON form also keeps types apart, as the text "1" has quotes and the number 1 has none.
    h = fnv1a64_update(h, project::to_compact_json(value));
    h = fnv1a64_update(h, "\n");
  }
  return h;
}

// For project /p, the file /p/models/a.sql gets the key models/a.sql. Both get and insert build
// their keys here, so they must be given the same project directory to meet at the same entry.
std::string cache_key(const std::filesystem::path& file_path,
                      const std::filesystem::path& project_dir) {
  std::optional<std::filesystem::path> rest = project::strip_path_prefix(file_path, project_dir);
  return to_valid_utf8(rest ? rest->native() : file_path.native());
}

ExtractionCache ExtractionCache::make(const std::filesystem::path& project_dir,
                                      std::string_view macro_prefix,
                                      const project::Value::Mapping& vars,
                                      const std::optional<std::filesystem::path>& cache_dir) {
  ExtractionCache c;
  c.cache_path_ = cache_directory(project_dir, cache_dir) / kExtractionCacheFileName;
  c.file_.version = cache_version(kExtractionCacheRevision);
  c.file_.macro_prefix_hash = fnv1a64(macro_prefix);
  c.file_.vars_hash = vars_hash(vars);
  return c;
}

// The file on disk stays untouched until something is inserted and saved; that save then replaces
// the old entries.
ExtractionCache ExtractionCache::fresh(const std::filesystem::path& project_dir,
                                       std::string_view macro_prefix,
                                       const project::Value::Mapping& vars,
                                       const std::optional<std::filesystem::path>& cache_dir) {
  return make(project_dir, macro_prefix, vars, cache_dir);
}

ExtractionCache ExtractionCache::load(const std::filesystem::path& project_dir,
                                      std::string_view macro_prefix,
                                      const project::Value::Mapping& vars,
                                      const std::optional<std::filesystem::path>& cache_dir) {
  ExtractionCache c = make(project_dir, macro_prefix, vars, cache_dir);
  auto text = project::read_text_file(*c.cache_path_);
  // An unreadable file gives an empty cache that still has its path, so this run can fill it and
  // save it.
  if (!text.ok()) return c;
  std::optional<ExtractionCacheFile> stored = parse_extraction_cache_file(*text);
  // One difference drops all stored entries, since any of them may depend on the version, the
  // macros or the vars.
  if (!stored || stored->version != c.file_.version ||
      stored->macro_prefix_hash != c.file_.macro_prefix_hash ||
      stored->vars_hash != c.file_.vars_hash) {
    return c;
  }
  // The other fields were just found equal, so the entries are all that is left to take. The cache
  // is not marked as changed by loading.
  c.file_.entries = std::move(stored->entries);
  return c;
}

ExtractionCache ExtractionCache::disabled() { return ExtractionCache(); }

const JinjaExtraction* ExtractionCache::get(const std::filesystem::path& file_path,
                                            const std::filesystem::path& project_dir) const {
  // Ends the lookup early for an empty or switched-off cache, before a key is built or the file's
  // stamp is read.
  if (file_.entries.empty()) return nullptr;
  auto it = file_.entries.find(cache_key(file_path, project_dir));
  if (it == file_.entries.end()) return nullptr;
  std::optional<FileStamp> stamp = file_stamp(file_path);
  if (!stamp || stamp->mtime_secs != it->second.mtime_secs ||
      stamp->file_size != it->second.file_size) {
    return nullptr;
  }
  // Points into the map, whose elements stay in place when other keys are inserted.
  return &it->second.extraction;
}

void ExtractionCache::insert(const std::filesystem::path& file_path,
                             const std::filesystem::path& project_dir,
                             const JinjaExtraction& extraction) {
  if (!cache_path_) return;  // caching switched off: nothing is ever found
  std::optional<FileStamp> stamp = file_stamp(file_path);
  if (!stamp) return;
  // Replaces an existing entry for the same key, so a changed file does not leave its old record
  // behind. The map is altered without a lock, so inserts must not overlap with other calls on
  // this cache.
  file_.entries.insert_or_assign(cache_key(file_path, project_dir),
                                 CacheEntry{stamp->mtime_secs, stamp->file_size, extraction});
  dirty_ = true;
}

void ExtractionCache::save() const {
  // The mark is not reset, as this method is const: a second save after an insert writes the file
  // again.
  if (!cache_path_ || !dirty_) return;
  if (!prepare_cache_directory(cache_path_->parent_path())) return;
  // Covers the entries loaded earlier as well as the new ones, so files not looked up in this run
  // keep theirs.
  auto bytes = serialize_extraction_cache_file(file_);
  if (!bytes.ok()) {
    warn(fmt::format(kSerializeWarning, bytes.error()));
    return;
  }
  if (auto failure = write_whole_file(*cache_path_, *bytes)) {
    warn(fmt::format(kWriteWarning, display_path(*cache_path_), *failure));
  }
}

}  // namespace tovek_core::extract
