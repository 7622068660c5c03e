#include "tovek_core/column_lineage/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/error.h"
#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/fnv.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/version.h"

namespace tovek_core::column_lineage {

namespace fs = std::filesystem;
using quilm_sql::dialects::DialectType;

namespace {

constexpr std::string_view kCreateDirWarning = "could not create cache directory: {}";
constexpr std::string_view kWriteWarning = "could not write cache file {}: {}";

constexpr std::array<std::string_view, quilm_sql::dialects::kDialectCount> kDialectMemberNames = {
    "Generic",     "PostgreSQL", "MySQL",       "BigQuery",   "Snowflake", "DuckDB",  "SQLite",
    "Hive",        "Spark",      "Trino",       "Presto",     "Redshift",  "TSQL",    "Oracle",
    "ClickHouse",  "Databricks", "Athena",      "Teradata",   "Doris",     "StarRocks",
    "Materialize", "RisingWave", "SingleStore", "CockroachDB", "TiDB",     "Druid",   "Solr",
    "Tableau",     "Dune",       "Fabric",      "Drill",      "Dremio",    "Exasol",  "DataFusion",
};

fs::path cache_file_path(const fs::path& project_dir, const std::optional<fs::path>& cache_dir) {
  return extract::cache_directory(project_dir, cache_dir) / kColumnLineageCacheFileName;
}

bool read_entry(json::Reader& r, ColumnLineageCacheEntry& e) {
  static constexpr std::array<std::string_view, 7> keys = {
      "compiled_code_hash",  "dialect",        "manifest_columns_hash", "manifest_mtime_secs",
      "manifest_mtime_nanos", "manifest_size_bytes", "lineage"};
  if (!r.begin_object()) return false;
  std::array<bool, 7> seen{};
  std::string_view key;
  while (r.next_key(key)) {
    std::size_t i = 0;
    while (i < keys.size() && keys[i] != key) ++i;
    if (i == keys.size()) {
      if (!r.skip_value()) return false;
      continue;
    }
    if (seen[i]) return r.fail_duplicate_field(keys[i]);
    seen[i] = true;
    bool ok = false;
    switch (i) {
      case 0: ok = r.read_u64(e.compiled_code_hash); break;
      case 1: ok = r.read_string(e.dialect); break;
      case 2: ok = r.read_u64(e.manifest_columns_hash); break;
      case 3: ok = r.read_u64(e.manifest_mtime_secs); break;
      case 4: ok = r.read_u32(e.manifest_mtime_nanos); break;
      case 5: ok = r.read_u64(e.manifest_size_bytes); break;
      default: ok = read_json(r, e.lineage); break;
    }
    if (!ok) return false;
  }
  if (r.failed()) return false;
  for (std::size_t i : {0u, 1u, 6u})
    if (!seen[i]) return r.fail_missing_field(keys[i]);
  return true;
}

bool read_file_object(json::Reader& r, CacheFileContent& out) {
  if (!r.begin_object()) return false;
  bool seen_version = false, seen_entries = false;
  std::string_view key;
  while (r.next_key(key)) {
    if (key == "version") {
      if (seen_version) return r.fail_duplicate_field("version");
      seen_version = true;
      std::string v;
      if (!r.read_string(v)) return false;
      out.version = std::move(v);
    } else if (key == "entries") {
      if (seen_entries) return r.fail_duplicate_field("entries");
      seen_entries = true;
      if (!r.begin_object()) return false;
      std::string_view model;
      auto& entries = out.entries;
      while (r.next_key(model)) {
        // A file this cache wrote lists its models in ascending order: each goes to the end of
        // the map without a search, and cannot repeat one before it.
        ColumnLineageCacheEntry* e = nullptr;
        if (entries.empty() || entries.rbegin()->first < model) {
          e = &entries.emplace_hint(entries.end(), std::string(model), ColumnLineageCacheEntry{})
                   ->second;
        } else {
          auto [at, fresh] = entries.try_emplace(std::string(model));
          if (!fresh) return r.fail_duplicate_field(at->first);
          e = &at->second;
        }
        if (!read_entry(r, *e)) return false;
      }
      if (r.failed()) return false;
    } else if (!r.skip_value()) {
      return false;
    }
  }
  if (r.failed()) return false;
  if (!seen_entries) return r.fail_missing_field("entries");
  return true;
}

// Writes the whole file beside its target and renames it over the target, so that a reader
// never sees half a file and a failed write leaves the previous cache intact.
std::optional<std::string> write_replacing(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp += fmt::format(".tmp.{}", static_cast<long>(::getpid()));
  if (auto failure = extract::write_whole_file(tmp, bytes)) {
    ::unlink(tmp.c_str());
    return failure;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return extract::os_error_text(e);
  }
  return std::nullopt;
}

}  // namespace

std::string_view dialect_member_name(DialectType d) {
  return kDialectMemberNames[static_cast<std::size_t>(d)];
}

std::optional<ManifestStat> manifest_stat(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return ManifestStat{static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                      static_cast<std::uint32_t>(st.st_mtim.tv_nsec),
                      static_cast<std::uint64_t>(st.st_size)};
}

std::string serialize_cache_file(std::string_view version,
                                 const std::map<std::string, ColumnLineageCacheEntry>& entries) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("version");
  w.string(version);
  w.key("entries");
  w.begin_object();
  for (const auto& [model, e] : entries) {
    w.key(model);
    w.begin_object();
    w.key("compiled_code_hash");
    w.u64(e.compiled_code_hash);
    w.key("dialect");
    w.string(e.dialect);
    w.key("manifest_columns_hash");
    w.u64(e.manifest_columns_hash);
    w.key("manifest_mtime_secs");
    w.u64(e.manifest_mtime_secs);
    w.key("manifest_mtime_nanos");
    w.u64(e.manifest_mtime_nanos);
    w.key("manifest_size_bytes");
    w.u64(e.manifest_size_bytes);
    w.key("lineage");
    write_json(w, e.lineage);
    w.end_object();
  }
  w.end_object();
  w.end_object();
  return out;
}

std::optional<CacheFileContent> parse_cache_file(std::string_view text) {
  CacheFileContent out;
  auto done = json::read_document(text, [&](json::Reader& r) { return read_file_object(r, out); });
  if (!done.ok()) return std::nullopt;
  return out;
}

ColumnLineageCache ColumnLineageCache::fresh(const fs::path& project_dir,
                                             const std::optional<fs::path>& cache_dir) {
  ColumnLineageCache c;
  c.version_ = std::string(kVersion);
  c.path_ = cache_file_path(project_dir, cache_dir);
  return c;
}

ColumnLineageCache ColumnLineageCache::load(const fs::path& project_dir,
                                            const std::optional<fs::path>& cache_dir) {
  ColumnLineageCache c = fresh(project_dir, cache_dir);
  auto bytes = manifest::read_file_bytes(*c.path_);
  if (!bytes.ok() || !base::is_valid_utf8(*bytes)) return c;
  auto content = parse_cache_file(*bytes);
  if (!content || content->version != kVersion) return c;
  c.entries_ = std::move(content->entries);
  return c;
}

ColumnLineageCache ColumnLineageCache::disabled() { return ColumnLineageCache{}; }

ColumnLineageCache ColumnLineageCache::off() {
  ColumnLineageCache c;
  c.keeps_entries_ = false;
  return c;
}

const ModelColumnLineage* ColumnLineageCache::get(
    std::string_view model_key, std::string_view compiled_code, DialectType dialect,
    const std::optional<fs::path>& manifest_path,
    std::optional<std::uint64_t> manifest_columns_hash) const {
  if (!keeps_entries_) return nullptr;
  auto it = entries_.find(std::string(model_key));
  if (it == entries_.end()) return nullptr;
  const ColumnLineageCacheEntry& e = it->second;
  if (fnv1a64(compiled_code) != e.compiled_code_hash) return nullptr;
  if (dialect_member_name(dialect) != e.dialect) return nullptr;
  if (manifest_path) {
    if (auto st = stat_of(*manifest_path)) {
      if (st->mtime_secs != e.manifest_mtime_secs || st->mtime_nanos != e.manifest_mtime_nanos ||
          st->size_bytes != e.manifest_size_bytes)
        return nullptr;
    }
  }
  if (!manifest_columns_hash || *manifest_columns_hash != e.manifest_columns_hash) return nullptr;
  return &e.lineage;
}

void ColumnLineageCache::insert(std::string model_key, std::string_view compiled_code,
                                DialectType dialect, std::uint64_t manifest_columns_hash,
                                const std::optional<fs::path>& manifest_path,
                                ModelColumnLineage lineage) {
  if (!keeps_entries_) return;
  ManifestStat st;
  if (manifest_path)
    if (auto s = stat_of(*manifest_path)) st = *s;
  ColumnLineageCacheEntry e{fnv1a64(compiled_code), std::string(dialect_member_name(dialect)),
                            manifest_columns_hash, st.mtime_secs, st.mtime_nanos, st.size_bytes,
                            std::move(lineage)};
  entries_.insert_or_assign(std::move(model_key), std::move(e));
  dirty_ = true;
}

ColumnLineageCache::HeldManifestStat ColumnLineageCache::hold_manifest_stat(
    const std::optional<fs::path>& manifest_path) {
  held_stat_.reset();
  if (manifest_path) held_stat_ = HeldStat{manifest_path->native(), manifest_stat(*manifest_path)};
  return HeldManifestStat(*this);
}

std::optional<ManifestStat> ColumnLineageCache::stat_of(const fs::path& manifest_path) const {
  if (held_stat_ && held_stat_->path == manifest_path.native()) return held_stat_->stat;
  return manifest_stat(manifest_path);
}

std::optional<std::uint64_t> ColumnLineageCache::remembered_hash(const void* manifest,
                                                                 const void* node) const {
  if (manifest != hash_manifest_) return std::nullopt;
  auto it = hashes_.find(node);
  if (it == hashes_.end()) return std::nullopt;
  return it->second;
}

void ColumnLineageCache::remember_hash(const void* manifest, const void* node, std::uint64_t hash) {
  if (manifest != hash_manifest_) {
    hashes_.clear();
    hash_manifest_ = manifest;
  }
  hashes_[node] = hash;
}

CommandMemo& ColumnLineageCache::command_memo(const manifest::Manifest& manifest,
                                              DialectType dialect) {
  if (!memo_ || !memo_->made_for(manifest, dialect))
    memo_ = std::make_shared<CommandMemo>(manifest, dialect);
  return *memo_;
}

void ColumnLineageCache::save() const {
  if (!path_ || !dirty_) return;
  fs::path dir = path_->parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
      warn(fmt::format(kCreateDirWarning, display_path(dir)));
      return;
    }
    fs::path gitignore = dir / extract::kGitignoreName;
    struct stat st {};
    if (::stat(gitignore.c_str(), &st) != 0) {
      if (auto failure = extract::write_whole_file(gitignore, extract::kGitignoreText))
        warn(fmt::format("could not create {}: {}", display_path(gitignore), *failure));
    }
  }
  // Serialising into memory cannot fail, so "could not serialize column lineage cache" has no
  // case here.
  std::string bytes = serialize_cache_file(version_, entries_);
  if (auto failure = write_replacing(*path_, bytes))
    warn(fmt::format(kWriteWarning, display_path(*path_), *failure));
}

}  // namespace tovek_core::column_lineage
