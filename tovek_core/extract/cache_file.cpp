/*
 * Turns extraction records and whole cache files into JSON text and back. Writing runs top down
 * through helpers that each emit one object; for a whole cache file the texts are checked as UTF-8
 * before any output is built. Reading mirrors this: a helper for each object loops over its keys,
 * passes each known value to the matching reader and returns false at the first failure, so the
 * parsing functions give none instead of a half-filled record. Key names are spelled out on both
 * sides and must change together.
 */
#include "tovek_core/extract/cache_file.h"

#include "json/reader.h"
#include "json/writer.h"
#include "tovek_core/project/yaml.h"

namespace tovek_core::extract {

namespace {

constexpr std::string_view kInvalidUtf8 = "text is not valid UTF-8";

// ---- writing

void write_ref(json::Writer& w, const RefCall& r) {
  // A ref to orders without package or version becomes
  // {"package":null,"name":"orders","version":null}: absent texts keep their key.
  w.begin_object();
  w.key("package");
  w.optional_string(r.package);
  w.key("name");
  w.string(r.name);
  w.key("version");
  w.optional_string(r.version);
  w.end_object();
}

void write_source(json::Writer& w, const SourceCall& s) {
  w.begin_object();
  w.key("source_name");
  w.string(s.source_name);
  w.key("table_name");
  w.string(s.table_name);
  w.end_object();
}

// Serves both extraction_to_json and the "extraction" value of a cache entry, so read_extraction
// can read either. Empty lists are still written, because the reader refuses an object lacking
// refs, sources or config.
void write_extraction(json::Writer& w, const JinjaExtraction& e) {
  w.begin_object();
  w.key("refs");
  w.begin_array();
  for (const RefCall& r : e.refs) write_ref(w, r);
  w.end_array();
  w.key("sources");
  w.begin_array();
  for (const SourceCall& s : e.sources) write_source(w, s);
  w.end_array();
  w.key("config");
  w.begin_object();
  w.key("materialized");
  w.optional_string(e.config.materialized);
  w.key("tags");
  w.begin_array();
  for (const std::string& t : e.config.tags) w.string(t);
  w.end_array();
  w.end_object();
  w.end_object();
}

bool valid(const std::string& s) { return !project::find_invalid_utf8(s, nullptr); }
// An absent text is written as null and has no bytes to check.
bool valid(const std::optional<std::string>& s) { return !s || valid(*s); }

// Has to cover each text write_extraction emits; a string field added there but not here would
// slip past the check in serialize_extraction_cache_file.
bool valid(const JinjaExtraction& e) {
  for (const RefCall& r : e.refs) {
    if (!valid(r.package) || !valid(r.name) || !valid(r.version)) return false;
  }
  for (const SourceCall& s : e.sources) {
    if (!valid(s.source_name) || !valid(s.table_name)) return false;
  }
  if (!valid(e.config.materialized)) return false;
  for (const std::string& t : e.config.tags) {
    if (!valid(t)) return false;
  }
  return true;
}

// ---- reading

// Tracks which listed keys of one object were met, to refuse a repeat and find a missing one.
template <std::size_t N>
struct Seen {
  // Indexed by the numbers given to first, which the readers use again in their missing-key
  // checks; N must be greater than the largest of them.
  bool flags[N] = {};
  // True when the key is new; otherwise fails the reader with a duplicate-field error.
  bool first(json::Reader& r, std::size_t i, std::string_view name) {
    if (flags[i]) return r.fail_duplicate_field(name);
    flags[i] = true;
    return true;
  }
};

bool read_string_array(json::Reader& r, std::vector<std::string>& out) {
  if (!r.begin_array()) return false;
  while (r.next_element()) {
    std::string s;
    if (!r.read_string(s)) return false;
    out.push_back(std::move(s));
  }
  // The loop also ends when the reader fails, so reaching this point does not prove the array was
  // complete.
  return !r.failed();
}

bool read_ref(json::Reader& r, RefCall& out) {
  if (!r.begin_object()) return false;
  Seen<3> seen;
  std::string_view key;
  while (r.next_key(key)) {
    bool ok;
    // The order around && matters: a repeated key fails before its value is read, so it cannot
    // overwrite the first one.
    if (key == "package") ok = seen.first(r, 0, "package") && r.read_optional_string(out.package);
    else if (key == "name") ok = seen.first(r, 1, "name") && r.read_string(out.name);
    else if (key == "version")
      ok = seen.first(r, 2, "version") && r.read_optional_string(out.version);
    else ok = r.skip_value();
    if (!ok) return false;
  }
  if (r.failed()) return false;
  // Only name is required; a missing package or version leaves that field of `out` as it was.
  if (!seen.flags[1]) return r.fail_missing_field("name");
  return true;
}

bool read_source(json::Reader& r, SourceCall& out) {
  if (!r.begin_object()) return false;
  Seen<2> seen;
  std::string_view key;
  while (r.next_key(key)) {
    bool ok;
    if (key == "source_name")
      ok = seen.first(r, 0, "source_name") && r.read_string(out.source_name);
    else if (key == "table_name")
      ok = seen.first(r, 1, "table_name") && r.read_string(out.table_name);
    else ok = r.skip_value();
    if (!ok) return false;
  }
  if (r.failed()) return false;
  // An object lacking both keys is reported as missing source_name, the first one checked.
  if (!seen.flags[0]) return r.fail_missing_field("source_name");
  if (!seen.flags[1]) return r.fail_missing_field("table_name");
  return true;
}

bool read_config(json::Reader& r, SqlConfig& out) {
  if (!r.begin_object()) return false;
  Seen<2> seen;
  std::string_view key;
  while (r.next_key(key)) {
    bool ok;
    if (key == "materialized") {
      ok = seen.first(r, 0, "materialized") && r.read_optional_string(out.materialized);
    } else if (key == "tags") {
      ok = seen.first(r, 1, "tags") && read_string_array(r, out.tags);
    } else {
      // The value of an unknown key still has to be consumed before the next key can be read.
      ok = r.skip_value();
    }
    if (!ok) return false;
  }
  if (r.failed()) return false;
  // materialized may be left out but tags may not, even when there are none: {} is refused,
  // {"tags":[]} is accepted.
  if (!seen.flags[1]) return r.fail_missing_field("tags");
  return true;
}

bool read_extraction(json::Reader& r, JinjaExtraction& out) {
  if (!r.begin_object()) return false;
  Seen<3> seen;
  std::string_view key;
  while (r.next_key(key)) {
    bool ok;
    if (key == "refs") {
      ok = seen.first(r, 0, "refs") && r.begin_array();
      while (ok && r.next_element()) {
        // The element is added first and filled in place, so a failed read leaves a partial one in
        // `out`, which the parsing functions then discard.
        out.refs.emplace_back();
        ok = read_ref(r, out.refs.back());
      }
    } else if (key == "sources") {
      ok = seen.first(r, 1, "sources") && r.begin_array();
      while (ok && r.next_element()) {
        out.sources.emplace_back();
        ok = read_source(r, out.sources.back());
      }
    } else if (key == "config") {
      ok = seen.first(r, 2, "config") && read_config(r, out.config);
    } else {
      ok = r.skip_value();
    }
    // `ok` stays true when next_element itself fails, so the reader's own state is asked as well.
    if (!ok || r.failed()) return false;
  }
  if (r.failed()) return false;
  if (!seen.flags[0]) return r.fail_missing_field("refs");
  if (!seen.flags[1]) return r.fail_missing_field("sources");
  if (!seen.flags[2]) return r.fail_missing_field("config");
  return true;
}

bool read_entry(json::Reader& r, CacheEntry& out) {
  if (!r.begin_object()) return false;
  Seen<3> seen;
  std::string_view key;
  while (r.next_key(key)) {
    bool ok;
    if (key == "mtime_secs") ok = seen.first(r, 0, "mtime_secs") && r.read_u64(out.mtime_secs);
    else if (key == "file_size") ok = seen.first(r, 1, "file_size") && r.read_u64(out.file_size);
    else if (key == "extraction")
      ok = seen.first(r, 2, "extraction") && read_extraction(r, out.extraction);
    else ok = r.skip_value();
    if (!ok) return false;
  }
  if (r.failed()) return false;
  if (!seen.flags[0]) return r.fail_missing_field("mtime_secs");
  if (!seen.flags[1]) return r.fail_missing_field("file_size");
  if (!seen.flags[2]) return r.fail_missing_field("extraction");
  return true;
}

bool read_cache_file(json::Reader& r, ExtractionCacheFile& out) {
  if (!r.begin_object()) return false;
  Seen<4> seen;
  std::string_view key;
  while (r.next_key(key)) {
    bool ok;
    if (key == "version") {
      ok = seen.first(r, 0, "version") && r.read_string(out.version);
    } else if (key == "macro_prefix_hash") {
      ok = seen.first(r, 1, "macro_prefix_hash") && r.read_u64(out.macro_prefix_hash);
    } else if (key == "vars_hash") {
      ok = seen.first(r, 2, "vars_hash") && r.read_u64(out.vars_hash);
    } else if (key == "entries") {
      ok = seen.first(r, 3, "entries") && r.begin_object();
      std::string_view path;
      while (ok && r.next_key(path)) {
        // The key may live in the reader's scratch buffer, which the entry's strings reuse.
        std::string owned(path);
        // A fresh entry for each path, stored only once it has been read completely.
        CacheEntry entry;
        ok = read_entry(r, entry);
        // Unlike a repeated field name, a repeated path is accepted and the later entry wins:
        // "a.sql" with file_size 10 and then 20 keeps 20.
        if (ok) out.entries.insert_or_assign(std::move(owned), std::move(entry));
      }
    } else {
      ok = r.skip_value();
    }
    if (!ok || r.failed()) return false;
  }
  if (r.failed()) return false;
  // version and vars_hash are not required: without them the file still parses and both fields
  // keep their initial values. Nothing is compared here; that is left to the caller.
  if (!seen.flags[1]) return r.fail_missing_field("macro_prefix_hash");
  if (!seen.flags[3]) return r.fail_missing_field("entries");
  return true;
}

}  // namespace

std::string extraction_to_json(const JinjaExtraction& extraction) {
  std::string out;
  json::Writer w(out, json::Style::Compact);
  write_extraction(w, extraction);
  return out;
}

std::optional<JinjaExtraction> extraction_from_json(std::string_view text) {
  json::Reader r(text);
  JinjaExtraction e;
  // finish is reached only after a successful read and must succeed too, else the record is
  // dropped.
  if (!read_extraction(r, e) || !r.finish()) return std::nullopt;
  return e;
}

base::Result<std::string, std::string> serialize_extraction_cache_file(
    const ExtractionCacheFile& file) {
  // One invalid text refuses the whole file. All entries are checked before writing starts, so no
  // partial JSON is built; hashes, times and sizes are numbers and need no check.
  if (!valid(file.version)) return base::err(std::string(kInvalidUtf8));
  for (const auto& [key, entry] : file.entries) {
    if (!valid(key) || !valid(entry.extraction)) return base::err(std::string(kInvalidUtf8));
  }
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.begin_object();
  w.key("version");
  w.string(file.version);
  w.key("macro_prefix_hash");
  w.u64(file.macro_prefix_hash);
  w.key("vars_hash");
  w.u64(file.vars_hash);
  w.key("entries");
  w.begin_object();
  for (const auto& [key, entry] : file.entries) {
    w.key(key);
    // Each entry must carry all three keys, since read_entry requires them.
    w.begin_object();
    w.key("mtime_secs");
    w.u64(entry.mtime_secs);
    w.key("file_size");
    w.u64(entry.file_size);
    w.key("extraction");
    write_extraction(w, entry.extraction);
    w.end_object();
  }
  w.end_object();
  w.end_object();
  return out;
}

std::optional<ExtractionCacheFile> parse_extraction_cache_file(std::string_view text) {
  json::Reader r(text);
  ExtractionCacheFile file;
  if (!read_cache_file(r, file) || !r.finish()) return std::nullopt;
  return file;
}

}  // namespace tovek_core::extract
