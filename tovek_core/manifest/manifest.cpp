#include "tovek_core/manifest/manifest.h"

#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <thread>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "json/reader.h"
#include "tovek_core/heap.h"
#include "tovek_core/manifest/file_bytes.h"
#include "tovek_core/manifest/pool_task.h"

namespace tovek_core::manifest {

namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::RecordSpec;

bool read_string_list(Reader& r, std::vector<std::string>& out) {
  if (!r.begin_array()) return false;
  while (r.next_element()) {
    out.emplace_back();
    if (!r.read_string(out.back())) return false;
  }
  return !r.failed();
}

constexpr std::array<Field, 2> kDependsOnFields{
    {{"nodes", Presence::Defaulted}, {"macros", Presence::Defaulted}}};
// The array form needs the nodes alone, as before the macros were read.
constexpr RecordSpec kDependsOnSpec{"struct DependsOn", kDependsOnFields, 1};

// Of a node's macros, the filling macro alone is kept: a model is compiled by dozens, which
// nothing else asks for.
bool read_kept_macros(Reader& r, std::vector<std::string>& out) {
  if (!r.begin_array()) return false;
  std::string_view id;
  while (r.next_element()) {
    if (!r.read_string_view(id)) return false;
    if (id.ends_with(kFillingMacroName) &&
        (id.size() == kFillingMacroName.size() ||
         id[id.size() - kFillingMacroName.size() - 1] == '.'))
      out.emplace_back(id);
  }
  return !r.failed();
}

// The macros are read only with `macros` set: no one else asks for them. Another value than a
// list is passed over, as before they were read, rather than failing the manifest over them.
bool read_depends_on(Reader& r, DependsOn& d, bool macros = false) {
  return json::read_record(r, kDependsOnSpec, [&](std::size_t i) {
    if (i == 0) return read_string_list(r, d.nodes);
    if (!macros || r.peek() != json::Peek::Array) return r.skip_value();
    return read_kept_macros(r, d.macros);
  });
}

constexpr std::array<Field, 2> kConfigFields{{{"materialized", Presence::Optional},
                                              {"tags", Presence::Defaulted}}};
constexpr RecordSpec kConfigSpec{"struct ManifestConfig", kConfigFields};

bool read_config(Reader& r, ManifestConfig& c) {
  return json::read_record(r, kConfigSpec, [&](std::size_t i) {
    return i == 0 ? r.read_optional_string(c.materialized) : read_string_list(r, c.tags);
  });
}

constexpr std::array<Field, 1> kColumnFields{{{"name", Presence::Required}}};
constexpr RecordSpec kColumnSpec{"struct ManifestColumn", kColumnFields};

// The columns are gathered first, and the node's map is made once at their number: grown column
// by column, a map of n columns took room for up to 2n, and the smaller rooms it outgrew besides,
// all of it fresh memory (a large project's columns are most of its nodes' records by number).
bool read_columns(Reader& r, ColumnMap& out, bool keep_names = true) {
  if (!r.begin_object()) return false;
  thread_local std::vector<std::pair<std::string, ManifestColumn>> read;
  read.clear();
  std::string_view key;
  while (r.next_key(key)) {
    std::string name(key);
    ManifestColumn col;
    std::string_view checked;
    if (!json::read_record(r, kColumnSpec, [&](std::size_t) {
          return keep_names ? r.read_string(col.name) : r.read_string_view(checked);
        }))
      return false;
    read.emplace_back(std::move(name), std::move(col));
  }
  if (r.failed()) return false;
  out.reserve(read.size());
  for (auto& [name, col] : read) out.put(std::move(name), std::move(col));
  return true;
}

// Reads an id-keyed map of records with `read_one`, handing each to `take` (id, record).
template <class T, class F, class Take>
bool read_id_map(Reader& r, F&& read_one, Take&& take) {
  if (!r.begin_object()) return false;
  std::string_view key;
  while (r.next_key(key)) {
    std::string id(key);
    T value{};
    if (!read_one(value)) return false;
    take(std::move(id), std::move(value));
  }
  return !r.failed();
}

// Manifests before schema v7 hold the compiled SQL under `compiled_sql`; it stands in when
// `compiled_code` is absent.
constexpr std::array<Field, 18> kNodeFields{{
    {"unique_id", Presence::Required},
    {"name", Presence::Required},
    {"resource_type", Presence::Required},
    {"depends_on", Presence::Defaulted},
    {"config", Presence::Defaulted},
    {"description", Presence::Optional},
    {"path", Presence::Optional},
    {"original_file_path", Presence::Optional},
    {"columns", Presence::Defaulted},
    {"compiled_code", Presence::Optional},
    {"database", Presence::Optional},
    {"schema", Presence::Optional},
    {"alias", Presence::Optional},
    {"compiled_sql", Presence::Optional},
    {"version", Presence::Optional},
    {"latest_version", Presence::Optional},
    {"language", Presence::Optional},
    {"checksum", Presence::Optional},
}};
constexpr RecordSpec kNodeSpec{"struct ManifestNode", kNodeFields, 12};

// Checks the value as read_optional_string would, without keeping it.
bool check_optional_string(Reader& r) {
  bool is_null = false;
  if (!r.read_null_if_present(is_null)) return false;
  std::string_view ignored;
  return is_null || r.read_string_view(ignored);
}

// A version is written as a string or a number; its text is kept. Other values, which no dbt
// writes, are passed over rather than failing the manifest over a field lineage can do without.
bool read_version(Reader& r, std::optional<std::string>& out) {
  switch (r.peek()) {
    case json::Peek::String: return r.read_optional_string(out);
    case json::Peek::Number: {
      json::Number n;
      if (!r.read_number(n)) return false;
      switch (n.kind) {
        case json::Number::Kind::UInt: out = std::to_string(n.u); break;
        case json::Number::Kind::Int: out = std::to_string(n.i); break;
        case json::Number::Kind::Float: out = fmt::format("{}", n.f); break;
      }
      return true;
    }
    default: return r.skip_value();
  }
}

// The language is a string; anything else is passed over, as for a version.
bool read_language(Reader& r, std::optional<std::string>& out) {
  if (r.peek() == json::Peek::String) return r.read_optional_string(out);
  return r.skip_value();
}

// dbt's checksum record, {"name": "sha256", "checksum": "<hex>"}: only a sha256 is kept. Any other
// shape is passed over rather than failing the manifest over a field lineage does without.
bool read_checksum(Reader& r, std::optional<Sha256Digest>& out) {
  if (r.peek() != json::Peek::Object) return r.skip_value();
  if (!r.begin_object()) return false;
  std::string_view key, text;
  bool is_sha256 = false;
  std::optional<Sha256Digest> digest;
  while (r.next_key(key)) {
    const bool is_name = key == "name";
    if ((is_name || key == "checksum") && r.peek() == json::Peek::String) {
      // Looked at at once: an escaped text lives only until the next key is read.
      if (!r.read_string_view(text)) return false;
      if (is_name) is_sha256 = text == "sha256";
      else digest = parse_sha256_hex(text);
    } else if (!r.skip_value()) {
      return false;
    }
  }
  if (r.failed()) return false;
  if (is_sha256) out = digest;
  return true;
}

bool read_node(Reader& r, ManifestNode& n, const ManifestReadOptions& options) {
  const bool keep = !options.graph_fields_only;
  std::string_view checked;
  bool compiled_code_seen = false;
  return json::read_record(r, kNodeSpec, [&](std::size_t i) {
    switch (i) {
      case 0: return keep ? r.read_string(n.unique_id) : r.read_string_view(checked);
      case 1: return r.read_string(n.name);
      case 2: return r.read_string(n.resource_type);
      case 3: return read_depends_on(r, n.depends_on, keep);
      case 4: return read_config(r, n.config);
      case 5: return r.read_optional_string(n.description);
      case 6: return r.read_optional_string(n.path);
      case 7: return r.read_optional_string(n.original_file_path);
      case 8: return read_columns(r, n.columns, keep);
      case 9: {
        if (!keep) return check_optional_string(r);
        std::optional<std::string> code;
        if (!r.read_optional_string(code)) return false;
        compiled_code_seen = code.has_value();
        if (code) n.compiled_code = std::move(code);
        return true;
      }
      case 10: return keep ? r.read_optional_string(n.database) : check_optional_string(r);
      case 11: return keep ? r.read_optional_string(n.schema) : check_optional_string(r);
      case 12: return keep ? r.read_optional_string(n.alias) : check_optional_string(r);
      // The graph labels a model's versions by them.
      case 14: return read_version(r, n.version);
      case 15: return read_version(r, n.latest_version);
      case 16: return keep ? read_language(r, n.language) : r.skip_value();
      case 17: return read_checksum(r, n.file_sha256);
      default: {
        if (!keep) return check_optional_string(r);
        std::optional<std::string> sql;
        if (!r.read_optional_string(sql)) return false;
        // Read in either key order: compiled_code, when present, wins.
        if (sql && !compiled_code_seen) n.compiled_code = std::move(sql);
        return true;
      }
    }
  });
}

constexpr std::array<Field, 11> kSourceFields{{
    {"unique_id", Presence::Required},
    {"name", Presence::Required},
    {"source_name", Presence::Required},
    {"resource_type", Presence::Defaulted},
    {"description", Presence::Optional},
    {"path", Presence::Optional},
    {"original_file_path", Presence::Optional},
    {"columns", Presence::Defaulted},
    {"database", Presence::Optional},
    {"schema", Presence::Optional},
    {"identifier", Presence::Optional},
}};
constexpr RecordSpec kSourceSpec{"struct ManifestSource", kSourceFields};

bool read_source(Reader& r, ManifestSource& s) {
  return json::read_record(r, kSourceSpec, [&](std::size_t i) {
    switch (i) {
      case 0: return r.read_string(s.unique_id);
      case 1: return r.read_string(s.name);
      case 2: return r.read_string(s.source_name);
      case 3: return r.read_string(s.resource_type);
      case 4: return r.read_optional_string(s.description);
      case 5: return r.read_optional_string(s.path);
      case 6: return r.read_optional_string(s.original_file_path);
      case 7: return read_columns(r, s.columns);
      case 8: return r.read_optional_string(s.database);
      case 9: return r.read_optional_string(s.schema);
      default: return r.read_optional_string(s.identifier);
    }
  });
}

constexpr std::array<Field, 2> kOwnerFields{
    {{"name", Presence::Optional}, {"email", Presence::Optional}}};
constexpr RecordSpec kOwnerSpec{"struct ManifestExposureOwner", kOwnerFields};

constexpr std::array<Field, 9> kExposureFields{{
    {"unique_id", Presence::Required},
    {"name", Presence::Required},
    {"depends_on", Presence::Defaulted},
    {"description", Presence::Optional},
    {"label", Presence::Optional},
    {"type", Presence::Optional},
    {"url", Presence::Optional},
    {"maturity", Presence::Optional},
    {"owner", Presence::Optional},
}};
constexpr RecordSpec kExposureSpec{"struct ManifestExposure", kExposureFields};

bool read_exposure(Reader& r, ManifestExposure& e) {
  return json::read_record(r, kExposureSpec, [&](std::size_t i) {
    switch (i) {
      case 0: return r.read_string(e.unique_id);
      case 1: return r.read_string(e.name);
      case 2: return read_depends_on(r, e.depends_on);
      case 3: return r.read_optional_string(e.description);
      case 4: return r.read_optional_string(e.label);
      case 5: return r.read_optional_string(e.type);
      case 6: return r.read_optional_string(e.url);
      case 7: return r.read_optional_string(e.maturity);
      default: {
        bool is_null = false;
        if (!r.read_null_if_present(is_null)) return false;
        if (is_null) return true;
        e.owner.emplace();
        return json::read_record(r, kOwnerSpec, [&](std::size_t k) {
          return r.read_optional_string(k == 0 ? e.owner->name : e.owner->email);
        });
      }
    }
  });
}

constexpr std::array<Field, 7> kSemanticFields{{
    {"unique_id", Presence::Required},
    {"name", Presence::Required},
    {"label", Presence::Optional},
    {"depends_on", Presence::Defaulted},
    {"description", Presence::Optional},
    {"path", Presence::Optional},
    {"original_file_path", Presence::Optional},
}};
constexpr RecordSpec kSemanticModelSpec{"struct ManifestSemanticModel", kSemanticFields};
constexpr RecordSpec kMetricSpec{"struct ManifestMetric", kSemanticFields};
constexpr RecordSpec kSavedQuerySpec{"struct ManifestSavedQuery", kSemanticFields};

bool read_semantic(Reader& r, const RecordSpec& spec, ManifestSemanticNode& n) {
  return json::read_record(r, spec, [&](std::size_t i) {
    switch (i) {
      case 0: return r.read_string(n.unique_id);
      case 1: return r.read_string(n.name);
      case 2: return r.read_optional_string(n.label);
      case 3: return read_depends_on(r, n.depends_on);
      case 4: return r.read_optional_string(n.description);
      case 5: return r.read_optional_string(n.path);
      default: return r.read_optional_string(n.original_file_path);
    }
  });
}

constexpr std::array<Field, 2> kMetadataFields{{{"project_name", Presence::Optional},
                                                {"adapter_type", Presence::Optional}}};
constexpr RecordSpec kMetadataSpec{"struct ManifestMetadata", kMetadataFields};

constexpr std::array<Field, 7> kManifestFields{{
    {"metadata", Presence::Defaulted},
    {"nodes", Presence::Defaulted},
    {"sources", Presence::Defaulted},
    {"exposures", Presence::Defaulted},
    {"semantic_models", Presence::Defaulted},
    {"metrics", Presence::Defaulted},
    {"saved_queries", Presence::Defaulted},
}};
constexpr RecordSpec kManifestSpec{"struct Manifest", kManifestFields};

// Where another thread may start reading the nodes map: just past the closing brace of a value
// that is followed by the key of a node ("model.", "test.", ...), searched from `from` on. The
// guess can be wrong, for instance inside a node's own settings: another thread's work is used
// only when the reading before it arrives at this very place between two entries of the map.
std::size_t find_split(std::string_view bytes, std::size_t from) {
  static constexpr std::string_view kNodeKinds[] = {"model.",         "test.",     "seed.",
                                                    "snapshot.",      "analysis.", "operation.",
                                                    "sql_operation.", "unit_test."};
  constexpr std::size_t kWindow = std::size_t{4} << 20;
  auto ws = [&](std::size_t i) {
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\t'))
      ++i;
    return i;
  };
  const std::size_t to = std::min(bytes.size(), from + kWindow);
  for (std::size_t at = bytes.find('}', from); at != std::string_view::npos && at < to;
       at = bytes.find('}', at + 1)) {
    std::size_t i = ws(at + 1);
    if (i >= bytes.size() || bytes[i] != ',') continue;
    i = ws(i + 1);
    if (i >= bytes.size() || bytes[i] != '"') continue;
    const std::string_view rest = bytes.substr(i + 1);
    for (std::string_view kind : kNodeKinds)
      if (rest.substr(0, kind.size()) == kind) return at + 1;
  }
  return std::string_view::npos;
}

// Where the other threads start, ascending: `count` stretches of about equal size. The nodes map
// comes first and is most of a large manifest; the thread that reads from the start also reads
// everything after the map, which it mostly skips.
std::vector<std::size_t> find_splits(std::string_view bytes, std::size_t count) {
  std::vector<std::size_t> splits;
  for (std::size_t k = 1; k < count; ++k) {
    const std::size_t from = std::max(bytes.size() / count * k, splits.empty() ? 0 : splits.back());
    const std::size_t s = find_split(bytes, from);
    if (s != std::string_view::npos && (splits.empty() || s > splits.back())) splits.push_back(s);
  }
  return splits;
}

// About what the stretches of the nodes map a worker reads build: its heap is opened by this much
// at its first stretch (open_thread_heap_ahead), where it grew by hundreds of steps.
constexpr std::size_t kWorkerHeapAhead = std::size_t{2} << 20;

// How many nodes read in one pass tell about how many the map holds.
constexpr std::size_t kNodesToJudgeBy = 64;

// The nodes map read on several threads (see ManifestSink). This thread reads from the start;
// stretch k is read by another thread from splits[k] until it arrives at splits[k + 1] between
// two entries, or at the end of the map. A stretch is used once the reading before it (this
// thread's, or the stretches used before) has arrived at its start between two entries; one that
// failed or is not reached so is dropped, and this thread reads that part itself.
bool read_nodes_split(Reader& r, std::string_view bytes, const std::vector<std::size_t>& splits,
                      ManifestSink& sink, const ManifestReadOptions& options) {
  if (!r.begin_object()) return false;
  enum class Ended { Failed, AtNextSplit, AtMapEnd };
  struct Stretch {
    Ended how = Ended::Failed;
    std::size_t end = 0;  // where it stopped: the next split, or just past the map's closing brace
  };
  const std::size_t count = splits.size();
  sink.prepare_beside(count);
  const std::thread::id reading_thread = std::this_thread::get_id();
  auto read_stretch = [&](std::size_t k) -> Stretch {
    // Inside the document object and the nodes map, just past an entry.
    if (std::this_thread::get_id() != reading_thread) open_thread_heap_ahead(kWorkerHeapAhead);
    Reader rb = Reader::resumed_in_object(bytes, splits[k], 2);
    std::size_t stop = k + 1 < count ? splits[k + 1] : std::string_view::npos;
    std::string_view key;
    while (true) {
      if (rb.offset() == stop) return {Ended::AtNextSplit, stop};
      // Past the next split without meeting it between two entries: that one was no boundary,
      // and this stretch reads on to the end of the map.
      if (rb.offset() > stop) stop = std::string_view::npos;
      if (!rb.next_key(key)) break;
      std::string id(key);
      if (ManifestNode* place = sink.node_place_beside(k, id)) {
        // A node cut short stays in the stretch, which is then dropped as a whole.
        if (!read_node(rb, *place, options)) return {};
        continue;
      }
      ManifestNode n{};
      if (!read_node(rb, n, options)) return {};
      sink.node_beside(k, std::move(id), std::move(n));
    }
    if (rb.failed()) return {};
    return {Ended::AtMapEnd, rb.offset()};
  };
  // A stretch no worker has begun when this thread arrives at it is read here, then adopted as a
  // worker's would be.
  std::deque<PoolTask<Stretch>> stretches(count);
  TaskGroupWaited pool;
  for (std::size_t k = 0; k < count; ++k)
    stretches[k].start(pool.group(), [&read_stretch, k] { return read_stretch(k); });
  std::size_t next = 0;  // the first stretch neither used nor dropped
  std::size_t read_here = 0;  // nodes this thread read
  const std::size_t start = r.offset();
  bool judged = false;  // room for the nodes was made
  std::size_t helped = count;  // the stretches from here on were offered to this thread
  auto drop_rest = [&] {
    for (; next < stretches.size(); ++next) {
      stretches[next].forgo();
      sink.drop_beside(next);
    }
  };
  std::string_view key;
  while (true) {
    while (next < stretches.size() && r.offset() > splits[next]) {
      stretches[next].forgo();  // passed: its start was no boundary between entries
      sink.drop_beside(next++);
    }
    if (next < stretches.size() && r.offset() == splits[next]) {
      // The stretches are of about the size of this thread's, read by now; a quarter more room
      // covers most unevenness, and where it does not the map grows as it would have.
      if (next == 0 && !judged) sink.expect_nodes((count + 1) * read_here / 4 * 5);
      judged = true;
      // While a worker still reads the stretch due here, this thread reads the last ones that no
      // worker has begun (the workers take them from the first) rather than wait: the workers
      // join one by one as the pool comes up, and a worker that shares its core with other work
      // falls behind. The ones read here are ready when this thread arrives at them.
      while (helped > next + 1 && !stretches[next].done()) stretches[--helped].run_here();
      const Stretch& st = stretches[next].get();
      if (st.how == Ended::Failed) {
        sink.drop_beside(next++);
      } else {
        sink.adopt_beside(next++);
        if (st.how == Ended::AtMapEnd) {
          drop_rest();
          r.continue_after_object(st.end);
          return true;
        }
        r.continue_at(st.end);  // the next stretch's start, where the loop takes it up
        continue;
      }
    }
    if (!r.next_key(key)) break;
    std::string id(key);
    ManifestNode n{};
    if (!read_node(r, n, options)) {
      drop_rest();
      return false;
    }
    sink.node(std::move(id), std::move(n));
    // Judged by the first nodes, as in one pass: room made only once this thread's stretch is
    // read would move every node read by then, and the map grows step by step before it.
    if (++read_here == kNodesToJudgeBy && !judged && r.offset() < splits[0]) {
      sink.expect_nodes(read_here * (count + 1) * (splits[0] - start) / (r.offset() - start) / 4 * 5);
      judged = true;
    }
  }
  drop_rest();
  return !r.failed();
}

// One member of the document object: field `i` of kManifestSpec, its records handed to `sink`.
bool read_manifest_field(Reader& r, std::size_t i, ManifestSink& sink,
                         const ManifestReadOptions& options, const std::vector<std::size_t>* splits) {
    switch (i) {
      case 0: {
        ManifestMetadata meta;
        if (!json::read_record(r, kMetadataSpec, [&](std::size_t k) {
              return r.read_optional_string(k == 0 ? meta.project_name : meta.adapter_type);
            }))
          return false;
        sink.metadata(std::move(meta));
        return true;
      }
      case 1: {
        if (splits && !splits->empty())
          return read_nodes_split(r, r.input(), *splits, sink, options);
        // The first nodes tell about how many there are, judged by the rest of the document (what
        // follows the map is mostly smaller than it), a quarter over.
        const std::size_t start = r.offset();
        std::size_t read = 0;
        return read_id_map<ManifestNode>(
            r, [&](ManifestNode& n) { return read_node(r, n, options); },
            [&](std::string id, ManifestNode&& n) {
              sink.node(std::move(id), std::move(n));
              if (++read == kNodesToJudgeBy)
                sink.expect_nodes(read * (r.input().size() - start) / (r.offset() - start) / 4 * 5);
            });
      }
      case 2:
        return read_id_map<ManifestSource>(
            r, [&](ManifestSource& s) { return read_source(r, s); },
            [&](std::string id, ManifestSource&& s) { sink.source(std::move(id), std::move(s)); });
      case 3:
        return read_id_map<ManifestExposure>(
            r, [&](ManifestExposure& e) { return read_exposure(r, e); },
            [&](std::string id, ManifestExposure&& e) {
              sink.exposure(std::move(id), std::move(e));
            });
      case 4:
        return read_id_map<ManifestSemanticNode>(
            r, [&](ManifestSemanticNode& n) { return read_semantic(r, kSemanticModelSpec, n); },
            [&](std::string id, ManifestSemanticNode&& n) {
              sink.semantic_model(std::move(id), std::move(n));
            });
      case 5:
        return read_id_map<ManifestSemanticNode>(
            r, [&](ManifestSemanticNode& n) { return read_semantic(r, kMetricSpec, n); },
            [&](std::string id, ManifestSemanticNode&& n) {
              sink.metric(std::move(id), std::move(n));
            });
      default:
        return read_id_map<ManifestSemanticNode>(
            r, [&](ManifestSemanticNode& n) { return read_semantic(r, kSavedQuerySpec, n); },
            [&](std::string id, ManifestSemanticNode&& n) {
              sink.saved_query(std::move(id), std::move(n));
            });
    }
}

// The records of the members that follow the nodes map, read on another thread while this one
// reads the map: kept in the order met, and handed to the sink once the map is read.
struct RecordedSink : ManifestSink {
  using Value = std::variant<ManifestMetadata, ManifestSource, ManifestExposure, ManifestSemanticNode>;
  enum class Kind { Metadata, Source, Exposure, SemanticModel, Metric, SavedQuery };
  struct Record {
    Kind kind;
    std::string id;
    Value value;
  };
  void metadata(ManifestMetadata meta) override {
    records.push_back({Kind::Metadata, {}, std::move(meta)});
  }
  // The nodes map met a second time, which the document's reading fails on.
  void node(std::string, ManifestNode&&) override { met_nodes = true; }
  void source(std::string id, ManifestSource&& s) override {
    records.push_back({Kind::Source, std::move(id), std::move(s)});
  }
  void exposure(std::string id, ManifestExposure&& e) override {
    records.push_back({Kind::Exposure, std::move(id), std::move(e)});
  }
  void semantic_model(std::string id, ManifestSemanticNode&& n) override {
    records.push_back({Kind::SemanticModel, std::move(id), std::move(n)});
  }
  void metric(std::string id, ManifestSemanticNode&& n) override {
    records.push_back({Kind::Metric, std::move(id), std::move(n)});
  }
  void saved_query(std::string id, ManifestSemanticNode&& n) override {
    records.push_back({Kind::SavedQuery, std::move(id), std::move(n)});
  }

  void hand_to(ManifestSink& sink) {
    for (Record& rec : records) {
      switch (rec.kind) {
        case Kind::Metadata: sink.metadata(std::get<ManifestMetadata>(std::move(rec.value))); break;
        case Kind::Source:
          sink.source(std::move(rec.id), std::get<ManifestSource>(std::move(rec.value)));
          break;
        case Kind::Exposure:
          sink.exposure(std::move(rec.id), std::get<ManifestExposure>(std::move(rec.value)));
          break;
        case Kind::SemanticModel:
          sink.semantic_model(std::move(rec.id),
                              std::get<ManifestSemanticNode>(std::move(rec.value)));
          break;
        case Kind::Metric:
          sink.metric(std::move(rec.id), std::get<ManifestSemanticNode>(std::move(rec.value)));
          break;
        case Kind::SavedQuery:
          sink.saved_query(std::move(rec.id), std::get<ManifestSemanticNode>(std::move(rec.value)));
          break;
      }
    }
    records.clear();
  }

  std::vector<Record> records;
  bool met_nodes = false;
};

// What the other thread read after the nodes map. Usable only when it read every member up to the
// document's closing brace without a fault, none of them read before the map as well.
struct AfterNodes {
  bool ok = false;
  std::size_t start = std::string_view::npos;  // just past the nodes map's closing brace
  std::size_t close = 0;                       // where the document's closing brace stands
  std::uint64_t seen = 0;                      // the kManifestSpec fields it read
  RecordedSink records;
};

bool json_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first place in [from, end) where `key` (two bytes or more) lies whole, or null. The search
// for where the nodes map ends goes over the members after it, a megabyte or more, before any
// other thread has work: sixteen bytes are tested at a time for the key's first two, which a
// document holds far less often than memmem's shifts assume of text in general.
const char* find_text(const char* from, const char* end, std::string_view key) {
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(key[0]);
  const __m128i second = _mm_set1_epi8(key[1]);
  for (; end - from >= static_cast<std::ptrdiff_t>(16 + key.size()); from += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
    for (; mask != 0; mask &= mask - 1) {
      const char* at = from + __builtin_ctz(mask);
      if (std::memcmp(at, key.data(), key.size()) == 0) return at;
    }
  }
#endif
  if (from >= end) return nullptr;
  const void* hit = ::memmem(from, static_cast<std::size_t>(end - from), key.data(), key.size());
  return static_cast<const char*>(hit);
}

// Just past the closing brace of the nodes map, guessed from the member dbt writes next: the key
// "sources" with an object for its value, after a comma that follows a closing brace. The last
// such key that starts in [from, to); npos when there is none. A key of a node's own settings can
// fit as well: then the reading of the map arrives elsewhere, and the guess goes unused.
std::size_t find_nodes_end(std::string_view bytes, std::size_t from,
                           std::size_t to = std::string_view::npos) {
  static constexpr std::string_view kKey = "\"sources\"";
  const char* base = bytes.data();
  to = std::min(to, bytes.size());
  std::size_t found = std::string_view::npos;
  while (from < to) {
    const std::size_t end = std::min(bytes.size(), to + kKey.size() - 1);
    const char* hit = find_text(base + from, base + end, kKey);
    if (!hit) break;
    const std::size_t at = static_cast<std::size_t>(hit - base);
    from = at + 1;
    std::size_t i = at + kKey.size();
    while (i < bytes.size() && json_space(bytes[i])) ++i;
    if (i >= bytes.size() || bytes[i] != ':') continue;
    ++i;
    while (i < bytes.size() && json_space(bytes[i])) ++i;
    if (i >= bytes.size() || bytes[i] != '{') continue;
    std::size_t j = at;
    while (j > 0 && json_space(bytes[j - 1])) --j;
    if (j == 0 || bytes[j - 1] != ',') continue;
    --j;
    while (j > 0 && json_space(bytes[j - 1])) --j;
    if (j == 0 || bytes[j - 1] != '}') continue;
    found = j;
  }
  return found;
}

// find_nodes_end over the whole document, searched piece by piece from its end: what follows the
// nodes map (sources, macros, the parent and child maps) is a small part of a large manifest and
// holds no such key, so the place is found within a few pieces, on this thread, without waiting
// for workers to take up pieces of a search that mostly goes over the map.
std::size_t find_last_nodes_end(std::string_view bytes) {
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  for (std::size_t to = bytes.size(); to > 0;) {
    const std::size_t from = to > kPiece ? to - kPiece : 0;
    const std::size_t at = find_nodes_end(bytes, from, to);
    if (at != std::string_view::npos) return at;
    to = from;
  }
  return std::string_view::npos;
}

// Reads the document's members after the nodes map, from `start` (as found by find_nodes_end) up
// to its closing brace, as the reading thread would once past the map.
AfterNodes read_after_nodes(std::string_view bytes, std::size_t start,
                            const ManifestReadOptions& options) {
  AfterNodes out;
  out.start = start;
  Reader r = Reader::resumed_in_object(bytes, out.start, 1);
  std::string_view key;
  const std::size_t n = kManifestSpec.fields.size();
  while (r.next_key(key)) {
    std::size_t i = 0;
    while (i < n && kManifestSpec.fields[i].name != key) ++i;
    if (i == n) {
      if (!r.skip_value()) return out;
      continue;
    }
    if (out.seen & (std::uint64_t{1} << i)) return out;
    out.seen |= std::uint64_t{1} << i;
    if (!read_manifest_field(r, i, out.records, options, nullptr) || out.records.met_nodes)
      return out;
  }
  if (r.failed()) return out;
  out.close = r.offset() - 1;
  out.ok = true;
  return out;
}

// Every member of the document is optional, so that the members read after the nodes map on
// another thread need no check of what is missing once they are taken.
constexpr bool all_defaulted(const RecordSpec& spec) {
  for (const Field& f : spec.fields)
    if (f.presence != Presence::Defaulted) return false;
  return true;
}
static_assert(all_defaulted(kManifestSpec));

bool read_manifest(Reader& r, ManifestSink& sink, const ManifestReadOptions& options,
                   const std::vector<std::size_t>* splits, PoolTask<AfterNodes>* after_nodes) {
  std::uint64_t seen = 0;
  return json::read_record(r, kManifestSpec, [&](std::size_t i) {
    seen |= std::uint64_t{1} << i;
    if (!read_manifest_field(r, i, sink, options, splits)) return false;
    if (i != 1 || !after_nodes || !after_nodes->started()) return true;
    // Past the nodes map: the members after it were read beside, when the guess of where it ends
    // was right, so the reading goes on at the document's closing brace. Not yet begun by a
    // worker, they are read here in the same way.
    AfterNodes& rest = after_nodes->get();
    if (!rest.ok || rest.start != r.offset() || (rest.seen & seen) != 0) return true;
    rest.records.hand_to(sink);
    r.continue_at(rest.close);
    return true;
  });
}

// Each stretch of the nodes map read beside takes at least this much of it: its nodes are handed
// over on the reading thread one by one, and a stretch is looked for from the place its reading
// starts.
constexpr std::size_t kStretchBytes = std::size_t{128} << 10;
// Two stretches per core the process may use, up to this many. With one a thread, the reading
// waited for whichever stretch's thread had started last (on a busy machine, a whole stretch's
// time); with smaller ones, threads done early take the rest, and the reading thread, which also
// adopts the others' nodes, is through its own stretch sooner.
constexpr std::size_t kStretchesPerCore = 2;
constexpr std::size_t kMostStretches = 32;

// Keeps every record in the six maps.
struct KeepAll : SplitNodesSink<ManifestNode> {
  explicit KeepAll(Manifest& m) : m(m) {}
  void metadata(ManifestMetadata meta) override { m.metadata = std::move(meta); }
  ManifestNode node_value(const std::string&, ManifestNode&& n) override {
    return ManifestNode(std::move(n));
  }
  void keep_node(std::string id, ManifestNode&& n) override {
    m.nodes.put(std::move(id), std::move(n));
  }
  // Straight into the map, without the move to a value in between (a node's record is large).
  void node(std::string id, ManifestNode&& n) override { keep_node(std::move(id), std::move(n)); }
  // Made once, the room spares moving every node read so far each time the map outgrows it.
  void reserve_nodes(std::size_t nodes) override { m.nodes.reserve(nodes); }
  void source(std::string id, ManifestSource&& s) override {
    m.sources.put(std::move(id), std::move(s));
  }
  void exposure(std::string id, ManifestExposure&& e) override {
    m.exposures.put(std::move(id), std::move(e));
  }
  void semantic_model(std::string id, ManifestSemanticNode&& n) override {
    m.semantic_models.put(std::move(id), std::move(n));
  }
  void metric(std::string id, ManifestSemanticNode&& n) override {
    m.metrics.put(std::move(id), std::move(n));
  }
  void saved_query(std::string id, ManifestSemanticNode&& n) override {
    m.saved_queries.put(std::move(id), std::move(n));
  }
  Manifest& m;
};

std::vector<std::string_view> split_dots(std::string_view id) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = id.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(id.substr(start));
      return parts;
    }
    parts.push_back(id.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

base::Result<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  auto file = FileBytes::read(path);
  if (!file.ok()) return base::err(std::move(file).error());
  return std::string(file->bytes());
}

std::string normalize_unique_id(std::string_view id, std::string_view resource_type) {
  std::vector<std::string_view> p = split_dots(id);
  std::string out;
  if (resource_type == "test") {
    if (p.size() < 3) return std::string(id);
    out.append(p[0]).append(".").append(p[2]);
    return out;
  }
  if (resource_type == "source") {
    if (p.size() < 4) return std::string(id);
    out.append(p[0]).append(".").append(p[2]).append(".").append(p[3]);
    return out;
  }
  if (p.size() < 3) return std::string(id);
  out.append(p[0]);
  for (std::size_t i = 2; i < p.size(); ++i) out.append(".").append(p[i]);
  return out;
}

std::string_view unique_id_package(std::string_view id) {
  const std::size_t dot = id.find('.');
  if (dot == std::string_view::npos) return {};
  const std::size_t end = id.find('.', dot + 1);
  return id.substr(dot + 1, end == std::string_view::npos ? end : end - dot - 1);
}

std::string slash_separated(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

Result<void> read_manifest_records(std::string_view bytes, const std::filesystem::path& path,
                                   ManifestSink& sink, ManifestReadOptions options) {
  // Manifests nest only a few levels, but their free-form parts (meta, config) are skipped, and
  // skipping has no depth limit; the limit guards what is built.
  const auto cores = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const bool beside = sink.takes_nodes_beside() && cores > 1 && bytes.size() >= 2 * kStretchBytes;
  // The nodes map's stretches are shared out over the map only: after it come members of about
  // its size that are mostly skipped (the macros), read beside as a whole.
  const std::size_t nodes_end = beside ? find_last_nodes_end(bytes) : std::string_view::npos;
  const std::string_view nodes_part =
      nodes_end == std::string_view::npos ? bytes : bytes.substr(0, nodes_end);
  const std::size_t stretches =
      std::min({cores * kStretchesPerCore, nodes_part.size() / kStretchBytes, kMostStretches});
  std::vector<std::size_t> splits;
  if (beside && stretches > 1) splits = find_splits(nodes_part, stretches);
  // The members after the nodes map (sources, macros, ...) are read on the worker pool meanwhile:
  // the thread that reads from the start would otherwise read them alone once past the map.
  PoolTask<AfterNodes> after_nodes;
  TaskGroupWaited pool;
  if (nodes_end != std::string_view::npos)
    after_nodes.start(pool.group(), [bytes, nodes_end, &options] {
      return read_after_nodes(bytes, nodes_end, options);
    });
  auto r = json::read_document(bytes, [&](Reader& rd) {
    return read_manifest(rd, sink, options, &splits, &after_nodes);
  });
  // Not needed after a fault before the map's end.
  if (after_nodes.started()) after_nodes.forgo();
  if (!r.ok()) return base::err(Failure(OrvaneError::artifact_parse_error(path, r.error().text())));
  return {};
}

Result<Manifest> load_manifest_from_bytes(std::string_view bytes, const std::filesystem::path& path,
                                          ManifestReadOptions options) {
  Manifest m;
  KeepAll keep(m);
  auto r = read_manifest_records(bytes, path, keep, options);
  if (!r.ok()) return base::err(std::move(r).error());
  return m;
}

namespace {

// The file's records, parsed by `parse` from its bytes: mapped where that is possible, and read
// when not, or when the file changed while its mapped bytes were parsed (what was parsed is then
// dropped). Errors carry the path.
template <class Parse>
Result<Manifest> parse_manifest_file(const std::filesystem::path& path, Parse&& parse) {
  // With more than one thread, the nodes map is read in stretches side by side (as
  // read_manifest_records decides), and each thread enters the pages it reads.
  const MappedFile::Pages pages = tbb::this_task_arena::max_concurrency() > 1
                                      ? MappedFile::Pages::AsRead
                                      : MappedFile::Pages::AtOnce;
  if (std::optional<MappedFile> mapped = MappedFile::map(path, pages)) {
    Result<Manifest> m = parse(mapped->bytes());
    if (mapped->unchanged()) {
      // Unmapping it with the workers alive makes every core they ran on drop its pages from
      // its translation cache, a millisecond for a large manifest; the end of a one-shot process
      // drops the mapping without that.
      release_at_exit(std::move(*mapped));
      return m;
    }
  }
  auto file = FileBytes::read(path);
  if (!file.ok()) return base::err(Failure(OrvaneError::file_read_error(path, file.error())));
  return parse(file->bytes());
}

}  // namespace

Result<Manifest> load_manifest(const std::filesystem::path& path, ManifestReadOptions options) {
  return parse_manifest_file(path, [&](std::string_view bytes) {
    return load_manifest_from_bytes(bytes, path, options);
  });
}

Result<Manifest> load_manifest(const std::filesystem::path& path, ManifestReadOptions options,
                               const std::function<void(std::string_view)>& also) {
  return parse_manifest_file(path, [&](std::string_view bytes) {
    PoolTask<bool> beside;
    TaskGroupWaited pool;
    beside.start(pool.group(), [&also, bytes] {
      also(bytes);
      return true;
    });
    auto m = load_manifest_from_bytes(bytes, path, options);
    beside.get();
    return m;
  });
}

std::set<std::pair<std::string, std::string>> Manifest::collect_package_file_paths() const {
  std::set<std::pair<std::string, std::string>> out;
  auto add = [&](std::string_view id, const std::optional<std::string>& original,
                 const std::optional<std::string>& path) {
    const std::optional<std::string>& file = original ? original : path;
    // An id of two parts (hand-written manifests) names no package: the root's.
    std::string_view package = std::count(id.begin(), id.end(), '.') >= 2 ? unique_id_package(id)
                                                                           : std::string_view();
    if (file) out.emplace(std::string(package), slash_separated(*file));
  };
  for (const auto& [id, n] : nodes) add(id, n.original_file_path, n.path);
  for (const auto& [id, s] : sources) add(id, s.original_file_path, s.path);
  for (const auto& [id, s] : semantic_models) add(id, s.original_file_path, s.path);
  for (const auto& [id, s] : metrics) add(id, s.original_file_path, s.path);
  for (const auto& [id, s] : saved_queries) add(id, s.original_file_path, s.path);
  return out;
}

std::set<std::string> Manifest::collect_file_paths() const {
  std::set<std::string> out;
  for (auto& [package, path] : collect_package_file_paths()) out.insert(path);
  return out;
}

std::map<std::string, std::string> Manifest::collect_sql_contents() const {
  std::map<std::string, std::string> out;
  for (const auto& [id, n] : nodes)
    if (n.compiled_code) out[normalize_unique_id(id, n.resource_type)] = *n.compiled_code;
  return out;
}

}  // namespace tovek_core::manifest
