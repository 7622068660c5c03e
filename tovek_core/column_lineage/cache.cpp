#include "tovek_core/column_lineage/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include <tbb/parallel_for.h>

#include "base/utf8.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tovek_core/column_lineage/command_memo.h"
#include "tovek_core/diagnostics.h"
#include "tovek_core/error.h"
#include "tovek_core/extract/cache_dir.h"
#include "tovek_core/fnv.h"
#include "tovek_core/manifest/manifest.h"
#include "tovek_core/side_thread.h"
#include "tovek_core/version.h"

namespace tovek_core::column_lineage {

namespace fs = std::filesystem;
using quilm_sql::dialects::DialectType;

namespace {

// Out of line: hashed in the middle of moving an entry's parts about, the loop kept its value in
// one register more than it needs.
[[gnu::noinline]] std::uint64_t compiled_code_hash_of(std::string_view compiled_code) {
  return fnv1a64(compiled_code);
}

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

// A 64-bit hash of bytes that takes them eight at a time in four independent lanes, about ten
// times faster than FNV-1a, which takes one byte at a time and waits on each multiplication: the
// answers file and the manifest it is kept for are megabytes that a warm run hashes whole.
class WideHash {
 public:
  static std::uint64_t of(std::string_view bytes, std::uint64_t seed) {
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    std::uint64_t h;
    std::size_t i = 0;
    if (n >= 32) {
      std::uint64_t v[4] = {seed + kP1 + kP2, seed + kP2, seed, seed - kP1};
      for (; i + 32 <= n; i += 32)
        for (int lane = 0; lane < 4; ++lane) v[lane] = round(v[lane], word(p + i + 8 * lane));
      h = rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18);
      for (std::uint64_t lane : v) h = (h ^ round(0, lane)) * kP1 + kP4;
    } else {
      h = seed + kP5;
    }
    h += n;
    for (; i + 8 <= n; i += 8) h = mix(h, word(p + i));
    for (; i < n; ++i) h = rotl(h ^ (static_cast<unsigned char>(p[i]) * kP5), 11) * kP1;
    return finish(h);
  }
  // One step of eight bytes into a running hash, and the last steps that spread every bit of it.
  static std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    return rotl(h ^ round(0, v), 27) * kP1 + kP4;
  }
  static std::uint64_t finish(std::uint64_t h) {
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    return h ^ (h >> 32);
  }

 private:
  static constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ULL, kP2 = 0xC2B2AE3D27D4EB4FULL,
                                 kP3 = 0x165667B19E3779F9ULL, kP4 = 0x85EBCA77C2B2AE63ULL,
                                 kP5 = 0x27D4EB2F165667C5ULL;
  static std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
  // In the machine's byte order: a file of answers moved to a machine of the other order is
  // only worked out again.
  static std::uint64_t word(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
    return rotl(acc + input * kP2, 31) * kP1;
  }
};

// Each text is hashed many bytes at a time and only its hash and length are mixed in, one step
// each: the compiled SQL of every model is most of a manifest, and a hash of a byte at a time
// made a warm run's check of the manifest cost a third as much as reading its answers.
class Fingerprint {
 public:
  void text(std::string_view t) {
    number(t.size());
    number(WideHash::of(t, kTextSeed));
  }
  void optional_text(const std::optional<std::string>& t) {
    number(t ? 1 : 0);
    if (t) text(*t);
  }
  void texts(const std::vector<std::string>& ts) {
    number(ts.size());
    for (const auto& t : ts) text(t);
  }
  void columns(const manifest::ColumnMap& cs) {
    number(cs.size());
    for (const auto& [key, c] : cs) {
      text(key);
      text(c.name);
    }
  }
  void number(std::uint64_t n) { h_ = WideHash::mix(h_, n); }
  std::uint64_t value() const { return WideHash::finish(h_); }

 private:
  static constexpr std::uint64_t kTextSeed = 0x74657874ULL;
  std::uint64_t h_ = 0x6669656c6473ULL;
};

std::uint64_t node_fingerprint(const std::string& key, const manifest::ManifestNode& n) {
  Fingerprint f;
  f.text(key);
  f.text(n.unique_id);
  f.text(n.name);
  f.text(n.resource_type);
  f.texts(n.depends_on.nodes);
  f.texts(n.depends_on.macros);
  f.optional_text(n.config.materialized);
  f.texts(n.config.tags);
  f.optional_text(n.description);
  f.optional_text(n.path);
  f.optional_text(n.original_file_path);
  f.columns(n.columns);
  f.optional_text(n.compiled_code);
  f.optional_text(n.database);
  f.optional_text(n.schema);
  f.optional_text(n.alias);
  f.optional_text(n.version);
  f.optional_text(n.latest_version);
  f.optional_text(n.language);
  f.number(n.file_sha256 ? 1 : 0);
  if (n.file_sha256)
    f.text(std::string_view(reinterpret_cast<const char*>(n.file_sha256->data()),
                            n.file_sha256->size()));
  return f.value();
}

std::uint64_t source_fingerprint(const std::string& key, const manifest::ManifestSource& src) {
  Fingerprint f;
  f.text(key);
  f.text(src.unique_id);
  f.text(src.name);
  f.text(src.source_name);
  f.text(src.resource_type);
  f.optional_text(src.description);
  f.optional_text(src.path);
  f.optional_text(src.original_file_path);
  f.columns(src.columns);
  f.optional_text(src.database);
  f.optional_text(src.schema);
  f.optional_text(src.identifier);
  return f.value();
}

constexpr std::string_view kAnswersMagic = "tovek column answers\n";

// The seeds of the two uses, so that a file of answers never hashes as a manifest does.
constexpr std::uint64_t kChecksumSeed = 0x616e7377657273ULL;
constexpr std::uint64_t kManifestFileSeed = 0x6d616e6966657374ULL;

// Little-endian numbers and texts by their number in the file's table.
class AnswersWriter {
 public:
  void u8(std::uint8_t v) { body_le(v, 1); }
  void u32(std::uint32_t v) { body_le(v, 4); }
  void u64(std::uint64_t v) { body_le(v, 8); }
  void text(std::string_view t) { u32(id_of(t)); }
  void lineage(const ModelColumnLineage& m) {
    text(m.model);
    u64(m.traced_columns);
    u64(m.total_columns);
    u32(static_cast<std::uint32_t>(m.columns.size()));
    // A model's sources name the same few tables and models over and over, and a column most
    // often keeps its name upstream: each is first compared with the text it most likely is,
    // whose number is known, before it is looked up.
    Recent table, model;
    for (const auto& c : m.columns) {
      const std::uint32_t column = id_of(c.column);
      u32(column);
      u8(static_cast<std::uint8_t>(c.transformation));
      u32(static_cast<std::uint32_t>(c.sources.size()));
      for (const auto& src : c.sources) {
        u32(id_near(src.table, table));
        u32(same_text(src.column, c.column) ? column : id_of(src.column));
        u32(static_cast<std::uint32_t>(src.model_path.size()));
        for (const auto& hop : src.model_path) {
          u32(id_near(hop.model, model));
          u32(same_text(hop.column, c.column) ? column : id_of(hop.column));
          u8(static_cast<std::uint8_t>(hop.transformation));
        }
      }
    }
    u32(static_cast<std::uint32_t>(m.errors.size()));
    for (const auto& e : m.errors) {
      u8(static_cast<std::uint8_t>(e.kind));
      text(e.what);
      u8(static_cast<std::uint8_t>((e.why ? 1 : 0) | (e.hint ? 2 : 0)));
      if (e.why) text(*e.why);
      if (e.hint) text(*e.hint);
    }
  }
  // The header, the table of texts, the body, then the checksum of all before it.
  std::string finish(std::string_view version, const ProjectAnswers& answers) {
    std::size_t size = kAnswersMagic.size() + 8 + 4 + version.size() + 4 + answers.dialect.size() +
                       8 + 4 + at_ + 8;
    for (std::string_view t : table_) size += 4 + t.size();
    std::string out;
    out.reserve(size);
    out.append(kAnswersMagic);
    put_le(out, kProjectAnswersFormat, 8);
    put_text(out, version);
    put_text(out, answers.dialect);
    put_le(out, answers.manifest_fingerprint, 8);
    put_le(out, table_.size(), 4);
    for (std::string_view t : table_) put_text(out, t);
    out.append(body_.data(), at_);
    put_le(out, project_answers_checksum(out), 8);
    return out;
  }

 private:
  // In one append: a whole project's answers are millions of numbers, and byte by byte each
  // byte's append checked the room left.
  static void put_le(std::string& out, std::uint64_t v, int bytes) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    out.append(b, static_cast<std::size_t>(bytes));
  }
  static void put_text(std::string& out, std::string_view t) {
    put_le(out, t.size(), 4);
    out.append(t);
  }
  // The body is written in place: a whole project's answers are hundreds of thousands of
  // numbers and text numbers, and an append of each checked and grew the string apart. Eight
  // bytes are stored whatever the width, the next number written over those beyond it.
  void body_le(std::uint64_t v, std::size_t bytes) {
    if (body_.size() - at_ < 8)
      body_.resize(std::max(2 * body_.size(), at_ + (std::size_t{64} << 10)));
    char b[8];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(b, &v, 8);
    } else {
      for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
    std::memcpy(body_.data() + at_, b, 8);
    at_ += bytes;
  }
  // The last text of one kind written, and its number.
  struct Recent {
    std::string_view text;
    std::uint32_t id = kNoId;
  };
  static constexpr std::uint32_t kNoId = static_cast<std::uint32_t>(-1);
  std::uint32_t id_near(std::string_view t, Recent& recent) {
    if (recent.id != kNoId && same_text(recent.text, t)) return recent.id;
    recent = {t, id_of(t)};
    return recent.id;
  }
  // The text's number in the table, in the order texts are first met. A whole project's answers
  // name a few thousand texts a hundred thousand times over (models, columns, tables): they are
  // found by open addressing, each slot holding the text's hash beside its number, so that a
  // text is compared only with those of its own hash.
  std::uint32_t id_of(std::string_view t) {
    if (2 * (table_.size() + 1) > slots_.size()) grow();
    const std::uint64_t h = table_hash(t);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id == 0) {
        table_.push_back(t);
        s = {h, static_cast<std::uint32_t>(table_.size())};
        return s.id - 1;
      }
      if (s.hash == h && same_text(table_[s.id - 1], t)) return s.id - 1;
    }
  }
  // A text of up to sixteen bytes is two words, its first eight bytes and its last eight
  // (overlapping), or one below eight bytes: most texts are compared by those words rather than
  // by a call for each.
  static bool same_text(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    if (n < 8) return short_word(a) == short_word(b);
    return word_at(a.data()) == word_at(b.data()) &&
           word_at(a.data() + n - 8) == word_at(b.data() + n - 8);
  }
  static std::uint64_t word_at(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  // The bytes of a text shorter than eight in one word, first byte lowest, read without reading
  // past them: two overlapping halves, or below four bytes the first, middle and last.
  static std::uint64_t short_word(std::string_view t) {
    const std::size_t n = t.size();
    const char* p = t.data();
    std::uint64_t w = 0;
    if (n >= 4) {
      if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + n - 4, 4);
        return low | std::uint64_t{high} << (8 * (n - 4));
      }
      for (std::size_t i = 0; i < n; ++i)
        w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    } else if (n > 0) {
      w = std::uint64_t{static_cast<unsigned char>(p[0])} |
          std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)) |
          std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
    }
    return w;
  }
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(1024, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id == 0) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].id != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  // Every byte counts, eight at a time, the last word overlapping the one before it. Only this
  // process's table is found by it, so it need not be any file's hash.
  static std::uint64_t table_hash(std::string_view t) {
    const std::size_t n = t.size();
    std::uint64_t h = 0x7461626c65ULL ^ (n * 0x9E3779B185EBCA87ULL);
    auto take = [&h](std::uint64_t w) {
      h = (h ^ w) * 0xC2B2AE3D27D4EB4FULL;
      h ^= h >> 29;
    };
    std::uint64_t w = 0;
    if (n < 8) {
      take(short_word(t));
    } else {
      for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&w, t.data() + i, 8);
        take(w);
      }
      std::memcpy(&w, t.data() + n - 8, 8);
      take(w);
    }
    return h ^ (h >> 32);
  }
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t id = 0;  // the text's number plus one; 0 for an empty slot
  };
  std::string body_;
  std::size_t at_ = 0;  // the end of what is written of body_
  std::vector<Slot> slots_;
  std::vector<std::string_view> table_;
};

// Every read checks what is left, every count against the bytes left, every text number against
// the table and every kind against its enumeration: a damaged file fails, never reads past its
// end or makes more than it holds.
class AnswersReader {
 public:
  explicit AnswersReader(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == end_; }
  std::uint64_t le(int bytes) {
    if (!ok_ || end_ - at_ < bytes) return fail();
    std::uint64_t v = 0;
    // One load on a little-endian machine: a whole project's answers are hundreds of thousands
    // of numbers, and assembling each a byte at a time was a fifth of reading them.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, at_, static_cast<std::size_t>(bytes));
    } else {
      for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(at_[i])} << (8 * i);
    }
    at_ += bytes;
    return v;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(le(1)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
  std::uint64_t u64() { return le(8); }
  std::string_view raw_text() {
    std::uint64_t n = le(4);
    if (!ok_ || static_cast<std::uint64_t>(end_ - at_) < n) return fail(), std::string_view();
    std::string_view t(at_, n);
    at_ += n;
    return t;
  }
  // A count of records each at least `least` bytes long.
  std::size_t count(std::size_t least) {
    std::uint64_t n = le(4);
    if (ok_ && n > static_cast<std::uint64_t>(end_ - at_) / least) return fail();
    return static_cast<std::size_t>(n);
  }
  bool read_table() {
    std::size_t n = count(4);
    table_.reserve(n);
    for (std::size_t i = 0; ok_ && i < n; ++i) table_.push_back(raw_text());
    return ok_;
  }
  // Into the text's place: most texts fit in the string itself, and making each apart, moving
  // it in and destroying the husk cost more than the copy.
  void text(std::string& out) {
    std::uint32_t id = u32();
    if (!ok_ || id >= table_.size()) {
      fail();
      return;
    }
    out.assign(table_[id]);
  }
  void text(std::optional<std::string>& out) { text(out.emplace()); }
  std::string text() {
    std::string t;
    text(t);
    return t;
  }
  template <class E>
  E kind(std::uint8_t last) {
    std::uint8_t v = u8();
    if (v > last) fail();
    return static_cast<E>(v);
  }
  bool lineage(ModelColumnLineage& m) {
    constexpr auto kLastTransformation = static_cast<std::uint8_t>(TransformationType::Unknown);
    text(m.model);
    m.traced_columns = u64();
    m.total_columns = u64();
    m.columns.resize(count(9));
    for (auto& c : m.columns) {
      if (!ok_) return false;
      text(c.column);
      c.transformation = kind<TransformationType>(kLastTransformation);
      c.sources.resize(count(12));
      for (auto& src : c.sources) {
        if (!ok_) return false;
        text(src.table);
        text(src.column);
        src.model_path.resize(count(9));
        for (auto& hop : src.model_path) {
          if (!ok_) return false;
          text(hop.model);
          text(hop.column);
          hop.transformation = kind<TransformationType>(kLastTransformation);
        }
      }
    }
    m.errors.resize(count(6));
    for (auto& e : m.errors) {
      if (!ok_) return false;
      e.kind = kind<ColumnLineageErrorKind>(
          static_cast<std::uint8_t>(ColumnLineageErrorKind::ColumnNotFound));
      text(e.what);
      std::uint8_t present = u8();
      if (present > 3) {
        fail();
        return false;
      }
      if (present & 1) text(e.why);
      if (present & 2) text(e.hint);
    }
    return ok_;
  }

 private:
  std::uint64_t fail() {
    ok_ = false;
    at_ = end_;
    return 0;
  }
  const char* at_;
  const char* end_;
  bool ok_ = true;
  std::vector<std::string_view> table_;
};

}  // namespace

std::uint64_t manifest_fingerprint(const manifest::Manifest& manifest) {
  // Each record on its own, side by side: the compiled SQL is most of the bytes.
  const auto& nodes = manifest.nodes;
  const auto& sources = manifest.sources;
  std::vector<std::uint64_t> parts(nodes.size() + sources.size());
  auto node_at = nodes.begin();
  auto source_at = sources.begin();
  std::vector<const std::pair<std::string, manifest::ManifestNode>*> node_list;
  node_list.reserve(nodes.size());
  for (; node_at != nodes.end(); ++node_at) node_list.push_back(&*node_at);
  std::vector<const std::pair<std::string, manifest::ManifestSource>*> source_list;
  source_list.reserve(sources.size());
  for (; source_at != sources.end(); ++source_at) source_list.push_back(&*source_at);
  tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t i) {
    if (i < node_list.size()) parts[i] = node_fingerprint(node_list[i]->first, node_list[i]->second);
    else {
      const auto* s = source_list[i - node_list.size()];
      parts[i] = source_fingerprint(s->first, s->second);
    }
  });
  Fingerprint f;
  f.number(nodes.size());
  f.number(sources.size());
  for (std::uint64_t p : parts) f.number(p);
  return f.value();
}

std::uint64_t project_answers_checksum(std::string_view bytes) {
  return WideHash::of(bytes, kChecksumSeed);
}

std::uint64_t manifest_file_fingerprint(std::string_view bytes) {
  return WideHash::of(bytes, kManifestFileSeed);
}

std::string serialize_project_answers(std::string_view version, const ProjectAnswers& answers) {
  AnswersWriter w;
  w.u32(static_cast<std::uint32_t>(answers.answers.size()));
  for (const auto& [model, lineage] : answers.answers) {
    w.text(model);
    w.lineage(lineage);
  }
  return w.finish(version, answers);
}

std::optional<ProjectAnswers> parse_project_answers(std::string_view bytes,
                                                    std::string_view version,
                                                    const ProjectAnswers* wanted) {
  if (bytes.size() < kAnswersMagic.size() + 8 ||
      bytes.substr(0, kAnswersMagic.size()) != kAnswersMagic)
    return std::nullopt;
  AnswersReader r(bytes.substr(kAnswersMagic.size(), bytes.size() - 8 - kAnswersMagic.size()));
  ProjectAnswers out;
  if (r.u64() != kProjectAnswersFormat || r.raw_text() != version) return std::nullopt;
  out.dialect = std::string(r.raw_text());
  out.manifest_fingerprint = r.u64();
  if (!r.ok()) return std::nullopt;
  if (wanted &&
      (out.dialect != wanted->dialect || out.manifest_fingerprint != wanted->manifest_fingerprint))
    return std::nullopt;
  AnswersReader sum(bytes.substr(bytes.size() - 8));
  if (sum.u64() != project_answers_checksum(bytes.substr(0, bytes.size() - 8)))
    return std::nullopt;
  if (!r.read_table()) return std::nullopt;
  std::size_t n = r.count(4);
  auto& answers = out.answers;
  for (std::size_t i = 0; r.ok() && i < n; ++i) {
    // The file lists its models in ascending order, as written: each goes to the end of the map
    // after one comparison with the last, not a search; one out of order is found all the same,
    // and one already there is no file this cache wrote.
    const std::size_t before = answers.size();
    auto at = answers.try_emplace(answers.end(), r.text());
    if (answers.size() == before || !r.lineage(at->second)) return std::nullopt;
  }
  if (!r.ok() || !r.at_end()) return std::nullopt;
  return out;
}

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

namespace {

// One member of the file's "entries": the model, then its entry. Counted by EntrySize, written by
// EntryText, through the same calls.
template <class Out>
void put_cache_entry(Out& out, const std::string& model, const ColumnLineageCacheEntry& e) {
  out.string(model);
  out.put(":{\"compiled_code_hash\":");
  out.number(e.compiled_code_hash);
  out.put(",\"dialect\":");
  out.string(e.dialect);
  out.put(",\"manifest_columns_hash\":");
  out.number(e.manifest_columns_hash);
  out.put(",\"manifest_mtime_secs\":");
  out.number(e.manifest_mtime_secs);
  out.put(",\"manifest_mtime_nanos\":");
  out.number(e.manifest_mtime_nanos);
  out.put(",\"manifest_size_bytes\":");
  out.number(e.manifest_size_bytes);
  out.put(",\"lineage\":");
  out.lineage(e.lineage);
  out.put("}");
}

// What an entry's text takes when no string needs an escape, and of that its lineage's.
struct EntrySize {
  std::size_t bytes = 0;
  std::size_t lineage_bytes = 0;
  void put(std::string_view s) { bytes += s.size(); }
  void string(std::string_view s) { bytes += s.size() + 2; }
  void number(std::uint64_t v) {
    char digits[20];
    bytes += static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
  }
  void lineage(const ModelColumnLineage& m) {
    lineage_bytes = plain_compact_size(m);
    bytes += lineage_bytes;
  }
};

struct EntryText {
  CompactText& out;
  std::size_t lineage_bytes;  // as EntrySize counted them
  void put(std::string_view s) { out.append(s); }
  void string(std::string_view s) { append_compact_string(out, s); }
  void number(std::uint64_t v) {
    char digits[20];
    out.append({digits, static_cast<std::size_t>(
                            std::to_chars(digits, digits + sizeof digits, v).ptr - digits)});
  }
  void lineage(const ModelColumnLineage& m) {
    append_compact_json(out, std::span<const ModelColumnLineage>(&m, 1), lineage_bytes);
  }
};

// Entries whose text is made as one piece of work.
constexpr std::size_t kEntriesPerPiece = 64;

}  // namespace

CompactText serialize_cache_file(std::string_view version,
                                 const std::map<std::string, ColumnLineageCacheEntry>& entries) {
  // Written straight, in the compact form the writer would give it: a file of thousands of
  // entries has six numbers and a text in each, and the writer's bookkeeping for every member
  // cost more than its bytes. The entries' texts, tens of megabytes for a whole project, are made
  // a piece at a time side by side on the worker pool, each in its place in the file's text: what
  // each piece takes is counted first, as it is when no string needs an escape. Only when one
  // does (no project seen so far has one) is a piece made apart, and the pieces put together.
  using Entry = std::map<std::string, ColumnLineageCacheEntry>::value_type;
  std::vector<const Entry*> list;
  list.reserve(entries.size());
  for (const Entry& e : entries) list.push_back(&e);
  const std::size_t pieces = (list.size() + kEntriesPerPiece - 1) / kEntriesPerPiece;
  CompactText head;
  head.append("{\"version\":");
  append_compact_string(head, version);
  head.append(",\"entries\":{");
  // A piece's text: its entries, a comma before each but the file's first.
  std::vector<std::size_t> lineage_bytes(list.size());
  std::vector<std::size_t> at(pieces + 1);
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t p) {
    const std::size_t end = std::min(list.size(), (p + 1) * kEntriesPerPiece);
    std::size_t bytes = 0;
    for (std::size_t i = p * kEntriesPerPiece; i < end; ++i) {
      EntrySize size;
      put_cache_entry(size, list[i]->first, list[i]->second);
      lineage_bytes[i] = size.lineage_bytes;
      bytes += size.bytes + (i > 0);
    }
    at[p + 1] = bytes;
  });
  at[0] = head.size();
  for (std::size_t p = 0; p < pieces; ++p) at[p + 1] += at[p];
  CompactText out;
  out.resize(at[pieces] + 2);
  std::memcpy(out.data(), head.data(), head.size());
  std::memcpy(out.data() + at[pieces], "}}", 2);
  // The pieces that did not fit their place.
  std::vector<CompactText> apart(pieces);
  std::atomic<bool> any_apart{false};
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t p) {
    const std::size_t end = std::min(list.size(), (p + 1) * kEntriesPerPiece);
    char* const place = out.data() + at[p];
    CompactText piece = CompactText::in_place(place, at[p + 1] - at[p]);
    for (std::size_t i = p * kEntriesPerPiece; i < end; ++i) {
      if (i > 0) piece.append(",");
      EntryText text{piece, lineage_bytes[i]};
      put_cache_entry(text, list[i]->first, list[i]->second);
    }
    if (piece.data() != place || piece.size() != at[p + 1] - at[p]) {
      apart[p] = std::move(piece);
      any_apart.store(true, std::memory_order_relaxed);
    }
  });
  if (!any_apart.load(std::memory_order_relaxed)) return out;
  CompactText joined;
  joined.append(head.view());
  for (std::size_t p = 0; p < pieces; ++p)
    joined.append(apart[p].data() ? apart[p].view()
                                  : std::string_view(out.data() + at[p], at[p + 1] - at[p]));
  joined.append("}}");
  return joined;
}

std::optional<CacheFileContent> parse_cache_file(std::string_view text) {
  CacheFileContent out;
  auto done = json::read_document(text, [&](json::Reader& r) { return read_file_object(r, out); });
  if (!done.ok()) return std::nullopt;
  return out;
}

CacheEntries::CacheEntries(fs::path file)
    : file_(std::move(file)), once_(std::make_unique<std::once_flag>()) {}

CacheEntries& CacheEntries::operator=(const CacheEntries& other) {
  if (this != &other) {
    map_ = other.map();
    file_.clear();
    once_.reset();
  }
  return *this;
}

const CacheEntries::Map& CacheEntries::map() const {
  if (once_)
    std::call_once(*once_, [this] {
      auto bytes = manifest::read_file_bytes(file_);
      if (bytes.ok() && base::is_valid_utf8(*bytes))
        if (auto content = parse_cache_file(*bytes); content && content->version == kVersion)
          map_ = std::move(content->entries);
    });
  return map_;
}

ColumnLineageCache ColumnLineageCache::fresh(const fs::path& project_dir,
                                             const std::optional<fs::path>& cache_dir) {
  ColumnLineageCache c;
  c.version_ = std::string(kVersion);
  c.path_ = cache_file_path(project_dir, cache_dir);
  c.read_project_answers_ = true;
  return c;
}

ColumnLineageCache ColumnLineageCache::load(const fs::path& project_dir,
                                            const std::optional<fs::path>& cache_dir) {
  ColumnLineageCache c = fresh(project_dir, cache_dir);
  c.read_project_answers_ = false;
  c.entries_ = CacheEntries(*c.path_);
  return c;
}

ColumnLineageCache ColumnLineageCache::disabled() { return ColumnLineageCache{}; }

ColumnLineageCache ColumnLineageCache::off() {
  ColumnLineageCache c;
  c.keeps_entries_ = false;
  return c;
}

const ColumnLineageCacheEntry* ColumnLineageCache::entry_of(std::string_view model_key) const {
  if (!keeps_entries_) return nullptr;
  const auto& entries = entries_.map();
  auto it = entries.find(std::string(model_key));
  return it == entries.end() ? nullptr : &it->second;
}

// The SQL is hashed only once its model's entry is found: a cold cache finds none.
const ModelColumnLineage* ColumnLineageCache::get(
    std::string_view model_key, std::string_view compiled_code, DialectType dialect,
    const std::optional<fs::path>& manifest_path,
    std::optional<std::uint64_t> manifest_columns_hash) const {
  const ColumnLineageCacheEntry* e = entry_of(model_key);
  return e ? checked(*e, compiled_code_hash_of(compiled_code), dialect, manifest_path,
                     manifest_columns_hash)
           : nullptr;
}

const ModelColumnLineage* ColumnLineageCache::get_by_code_hash(
    std::string_view model_key, std::uint64_t compiled_code_hash, DialectType dialect,
    const std::optional<fs::path>& manifest_path,
    std::optional<std::uint64_t> manifest_columns_hash) const {
  const ColumnLineageCacheEntry* e = entry_of(model_key);
  return e ? checked(*e, compiled_code_hash, dialect, manifest_path, manifest_columns_hash)
           : nullptr;
}

const ModelColumnLineage* ColumnLineageCache::checked(
    const ColumnLineageCacheEntry& e, std::uint64_t compiled_code_hash, DialectType dialect,
    const std::optional<fs::path>& manifest_path,
    std::optional<std::uint64_t> manifest_columns_hash) const {
  if (compiled_code_hash != e.compiled_code_hash) return nullptr;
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
  insert_by_code_hash(std::move(model_key), compiled_code_hash_of(compiled_code), dialect,
                      manifest_columns_hash, manifest_path, std::move(lineage));
}

void ColumnLineageCache::insert_by_code_hash(std::string model_key,
                                             std::uint64_t compiled_code_hash, DialectType dialect,
                                             std::uint64_t manifest_columns_hash,
                                             const std::optional<fs::path>& manifest_path,
                                             ModelColumnLineage lineage) {
  if (!keeps_entries_) return;
  ManifestStat st;
  if (manifest_path)
    if (auto s = stat_of(*manifest_path)) st = *s;
  ColumnLineageCacheEntry e{compiled_code_hash, std::string(dialect_member_name(dialect)),
                            manifest_columns_hash, st.mtime_secs, st.mtime_nanos, st.size_bytes,
                            std::move(lineage)};
  entries_.map().insert_or_assign(std::move(model_key), std::move(e));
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

void ColumnLineageCache::read_project_answers_file(std::string_view dialect,
                                                   std::uint64_t manifest_fingerprint) {
  if (read_project_answers_) return;
  read_project_answers_ = true;
  if (!path_) return;
  auto bytes = manifest::read_file_bytes(path_->parent_path() / kProjectAnswersFileName);
  if (!bytes.ok()) return;
  ProjectAnswers wanted{std::string(dialect), manifest_fingerprint, {}};
  project_answers_ = parse_project_answers(*bytes, version_, &wanted);
}

std::optional<std::vector<ModelColumnLineage>> ColumnLineageCache::take_project_answers(
    const std::vector<std::string>& models, DialectType dialect,
    std::uint64_t manifest_fingerprint) {
  if (!keeps_project_answers()) return std::nullopt;
  read_project_answers_file(dialect_member_name(dialect), manifest_fingerprint);
  if (!project_answers_ || project_answers_->dialect != dialect_member_name(dialect) ||
      project_answers_->manifest_fingerprint != manifest_fingerprint)
    return std::nullopt;
  auto& kept = project_answers_->answers;
  const std::size_t n = models.size();
  std::vector<std::map<std::string, ModelColumnLineage>::iterator> found;
  found.reserve(n);
  for (const auto& model : models) {
    auto at = kept.find(model);
    if (at == kept.end()) return std::nullopt;
    found.push_back(at);
  }
  // The last place that asks for each answer, found by sorting the asks by the answer they
  // name (its place in memory), so that the asks of one answer lie side by side, in order.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  auto answer_at = [&](std::size_t i) -> const void* { return &found[i]->second; };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (answer_at(a) != answer_at(b)) return std::less<const void*>()(answer_at(a), answer_at(b));
    return a < b;
  });
  std::vector<bool> last_ask(n, false);
  for (std::size_t k = 0; k < n; ++k)
    if (k + 1 == n || answer_at(order[k + 1]) != answer_at(order[k])) last_ask[order[k]] = true;
  // Each answer is moved to the last place that asks for it and copied to any before; the file
  // keeps them all the same, as nothing marks the answers changed.
  std::vector<ModelColumnLineage> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!last_ask[i]) {
      out[i] = found[i]->second;
    } else {
      out[i] = std::move(found[i]->second);
      kept.erase(found[i]);
    }
  }
  // What is left may be less than the file holds: it is never written back.
  project_answers_dirty_ = false;
  forgot_project_answers_ = true;
  return out;
}

void ColumnLineageCache::keep_project_answers(const std::vector<std::string>& models,
                                              const std::vector<ModelColumnLineage>& answers,
                                              const std::vector<bool>& answered,
                                              DialectType dialect,
                                              std::uint64_t manifest_fingerprint) {
  if (!keeps_project_answers()) return;
  std::string_view name = dialect_member_name(dialect);
  read_project_answers_file(name, manifest_fingerprint);
  if (forgot_project_answers_ || !project_answers_ || project_answers_->dialect != name ||
      project_answers_->manifest_fingerprint != manifest_fingerprint) {
    project_answers_ = ProjectAnswers{std::string(name), manifest_fingerprint, {}};
    forgot_project_answers_ = false;
  }
  const std::size_t n = std::min({models.size(), answers.size(), answered.size()});
  // The places of the answers are found first, one model after another; the answers, a whole
  // project's worth of short strings, are then compared and copied side by side on the worker
  // pool. A model named twice is kept one answer after the other, the last one staying.
  struct Keep {
    ModelColumnLineage* kept;
    const ModelColumnLineage* answer;
    bool fresh;
  };
  std::vector<Keep> keeps;
  keeps.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!answered[i]) continue;
    auto [at, fresh] = project_answers_->answers.try_emplace(models[i]);
    keeps.push_back({&at->second, &answers[i], fresh});
  }
  std::vector<ModelColumnLineage*> places(keeps.size());
  for (std::size_t k = 0; k < keeps.size(); ++k) places[k] = keeps[k].kept;
  std::sort(places.begin(), places.end(), std::less<ModelColumnLineage*>());
  const bool repeats = std::adjacent_find(places.begin(), places.end()) != places.end();
  auto keep = [](const Keep& k) {
    if (!k.fresh && *k.kept == *k.answer) return false;
    *k.kept = *k.answer;
    return true;
  };
  if (repeats) {
    for (const Keep& k : keeps) project_answers_dirty_ |= keep(k);
    return;
  }
  std::atomic<bool> changed{false};
  tbb::parallel_for(std::size_t{0}, keeps.size(), [&](std::size_t k) {
    if (keep(keeps[k])) changed.store(true, std::memory_order_relaxed);
  });
  project_answers_dirty_ |= changed.load();
}

const ColumnLineageCache::RememberedHashes* ColumnLineageCache::remembered(
    const void* manifest, const void* node) const {
  if (manifest != hash_manifest_) return nullptr;
  auto it = hashes_.find(node);
  return it == hashes_.end() ? nullptr : &it->second;
}

std::optional<std::uint64_t> ColumnLineageCache::remembered_hash(const void* manifest,
                                                                 const void* node) const {
  const RememberedHashes* r = remembered(manifest, node);
  return r ? std::optional<std::uint64_t>(r->manifest_columns) : std::nullopt;
}

std::optional<std::uint64_t> ColumnLineageCache::remembered_code_hash(const void* manifest,
                                                                      const void* node) const {
  const RememberedHashes* r = remembered(manifest, node);
  return r ? r->compiled_code : std::nullopt;
}

void ColumnLineageCache::remember_hash(const void* manifest, const void* node, std::uint64_t hash,
                                       std::optional<std::uint64_t> compiled_code_hash) {
  if (manifest != hash_manifest_) {
    hashes_.clear();
    hash_manifest_ = manifest;
  }
  hashes_[node] = {hash, compiled_code_hash};
}

CommandMemo& ColumnLineageCache::command_memo(const manifest::Manifest& manifest,
                                              DialectType dialect) {
  if (!memo_ || !memo_->made_for(manifest, dialect))
    memo_ = std::make_shared<CommandMemo>(manifest, dialect);
  else
    memo_->drop_taken_precomputed_left();
  return *memo_;
}

void ColumnLineageCache::save() const {
  if (!has_unsaved()) return;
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
  // case here. The two files are written side by side: each is on disk before it replaces the
  // old one, and waiting for that is most of the time a write takes. Their warnings come in
  // this order all the same.
  const fs::path answers_path = path_->parent_path() / kProjectAnswersFileName;
  std::optional<std::string> answers_failure;
  auto write_answers = [&] {
    answers_failure = extract::write_whole_file(
        answers_path, serialize_project_answers(version_, *project_answers_));
  };
  std::optional<SideThread> answers;
  if (project_answers_dirty_ && project_answers_) {
    if (dirty_) answers.emplace(write_answers);
    else write_answers();
  }
  std::optional<std::string> entries_failure;
  if (dirty_) entries_failure =
        extract::write_whole_file(*path_, serialize_cache_file(version_, entries_.map()).view());
  if (answers) answers->wait();
  if (entries_failure) warn(fmt::format(kWriteWarning, display_path(*path_), *entries_failure));
  if (answers_failure) warn(fmt::format(kWriteWarning, display_path(answers_path), *answers_failure));
}

}  // namespace tovek_core::column_lineage
