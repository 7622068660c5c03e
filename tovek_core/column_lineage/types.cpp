#include "tovek_core/column_lineage/types.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>

#include "json/reader.h"
#include "json/writer.h"

namespace tovek_core::column_lineage {

namespace {

constexpr std::array<std::string_view, 6> kTransformationNames = {
    "direct", "aggregation", "expression", "cast", "conditional", "unknown"};
constexpr std::array<std::string_view, 5> kErrorKindNames = {
    "model_not_found", "no_compiled_code", "column_inference_failed", "parse_failure",
    "column_not_found"};

// Reads a string that must be one of `names` exactly (case included).
template <std::size_t N>
bool read_enum_text(json::Reader& r, const std::array<std::string_view, N>& names,
                    std::size_t& index) {
  std::string_view text;
  if (!r.read_string_view(text)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) {
      index = i;
      return true;
    }
  }
  return r.fail_data(json::msg::unknown_variant(text, std::span<const std::string_view>(names)));
}

bool read_transformation(json::Reader& r, TransformationType& out) {
  std::size_t i = 0;
  if (!read_enum_text(r, kTransformationNames, i)) return false;
  out = static_cast<TransformationType>(i);
  return true;
}

// Walks the members of one object: `read(index)` reads the value of the known key `index`;
// unknown keys are skipped, a known key seen twice fails, then the first missing required key
// fails.
template <std::size_t N, class F>
bool read_object(json::Reader& r, const std::array<std::string_view, N>& keys,
                 const std::array<bool, N>& required, F&& read) {
  if (!r.begin_object()) return false;
  std::array<bool, N> seen{};
  std::string_view key;
  while (r.next_key(key)) {
    std::size_t i = 0;
    while (i < N && keys[i] != key) ++i;
    if (i == N) {
      if (!r.skip_value()) return false;
      continue;
    }
    if (seen[i]) return r.fail_duplicate_field(keys[i]);
    seen[i] = true;
    if (!read(i)) return false;
  }
  if (r.failed()) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (required[i] && !seen[i]) return r.fail_missing_field(keys[i]);
  return true;
}

template <class T>
bool read_list(json::Reader& r, std::vector<T>& out) {
  out.clear();
  if (!r.begin_array()) return false;
  while (r.next_element()) {
    out.emplace_back();
    if (!read_json(r, out.back())) return false;
  }
  return !r.failed();
}

bool read_hop(json::Reader& r, LineageHop& hop) {
  if (!r.begin_array()) return false;
  if (!r.next_element())
    return r.failed() ? false : r.fail_data("invalid length 0, expected a hop of 3 elements");
  if (!r.read_string(hop.model)) return false;
  if (!r.next_element())
    return r.failed() ? false : r.fail_data("invalid length 1, expected a hop of 3 elements");
  if (!r.read_string(hop.column)) return false;
  if (!r.next_element())
    return r.failed() ? false : r.fail_data("invalid length 2, expected a hop of 3 elements");
  if (!read_transformation(r, hop.transformation)) return false;
  return r.end_array();
}

}  // namespace

std::string_view transformation_name(TransformationType t) {
  return kTransformationNames[static_cast<std::size_t>(t)];
}

std::string_view error_kind_name(ColumnLineageErrorKind k) {
  return kErrorKindNames[static_cast<std::size_t>(k)];
}

void append_unique_error(std::vector<ColumnLineageError>& errors, const ColumnLineageError& error) {
  if (std::find(errors.begin(), errors.end(), error) == errors.end()) errors.push_back(error);
}

void write_json(json::Writer& w, const LineageHop& hop) {
  w.begin_array();
  w.string(hop.model);
  w.string(hop.column);
  w.string(transformation_name(hop.transformation));
  w.end_array();
}

void write_json(json::Writer& w, const ColumnSource& s) {
  w.begin_object();
  w.key("table");
  w.string(s.table);
  w.key("column");
  w.string(s.column);
  if (!s.model_path.empty()) {
    w.key("model_path");
    w.begin_array();
    for (const auto& hop : s.model_path) write_json(w, hop);
    w.end_array();
  }
  w.end_object();
}

void write_json(json::Writer& w, const ColumnLineageEntry& e) {
  w.begin_object();
  w.key("column");
  w.string(e.column);
  w.key("transformation");
  w.string(transformation_name(e.transformation));
  w.key("sources");
  w.begin_array();
  for (const auto& s : e.sources) write_json(w, s);
  w.end_array();
  w.end_object();
}

void write_json(json::Writer& w, const ColumnLineageError& e) {
  w.begin_object();
  w.key("kind");
  w.string(error_kind_name(e.kind));
  w.key("what");
  w.string(e.what);
  if (e.why) {
    w.key("why");
    w.string(*e.why);
  }
  if (e.hint) {
    w.key("hint");
    w.string(*e.hint);
  }
  w.end_object();
}

void write_json(json::Writer& w, const ModelColumnLineage& m) {
  w.begin_object();
  w.key("model");
  w.string(m.model);
  w.key("traced_columns");
  w.u64(m.traced_columns);
  w.key("total_columns");
  w.u64(m.total_columns);
  w.key("columns");
  w.begin_array();
  for (const auto& e : m.columns) write_json(w, e);
  w.end_array();
  w.key("errors");
  w.begin_array();
  for (const auto& e : m.errors) write_json(w, e);
  w.end_array();
  w.end_object();
}

namespace {

// The compact form, byte for byte what json::Writer writes in its compact style, straight into
// the text: a whole project's answers are tens of megabytes of short strings, where the writer's
// bookkeeping for every value costs more than the bytes.
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

// Writes at the end of a text, which it grows in large steps and cuts to what was written when
// done: growing a std::string by each short piece costs more than the piece.
class Appender {
 public:
  // `expected`: how much will be written, at most when nothing needs an escape; the text is
  // grown by that much at once.
  Appender(std::string& out, std::size_t expected) : out_(out), at_(out.size()) {
    out_.resize(at_ + expected);
  }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  ~Appender() { out_.resize(at_); }

  void put(std::string_view text) { std::memcpy(room(text.size()), text.data(), text.size()), at_ += text.size(); }
  void put(char c) {
    *room(1) = c;
    ++at_;
  }
  void string(std::string_view s) {
    if (!all_plain(s)) return escaped(s);
    char* p = room(s.size() + 2);
    *p = '"';
    std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    at_ += s.size() + 2;
  }
  void number(std::uint64_t v) {
    char* p = room(24);
    at_ += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
  }

 private:
  // Whether no byte of the text needs an escape. Eight bytes are looked at in one step: the
  // answers are mostly names, every byte of which is looked at. A word with a byte below 0x20,
  // a quote or a backslash is told by the lowest such byte, which no other byte can hide.
  static bool all_plain(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t x = 0;
      std::memcpy(&x, p, 8);
      const std::uint64_t quote = x ^ (kOnes * static_cast<unsigned char>('"'));
      const std::uint64_t backslash = x ^ (kOnes * static_cast<unsigned char>('\\'));
      if ((((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) |
           ((backslash - kOnes) & ~backslash)) &
          kHighs)
        return false;
    }
    for (; n > 0; ++p, --n)
      if (!kPlain.plain[static_cast<unsigned char>(*p)]) return false;
    return true;
  }
  char* room(std::size_t n) {
    if (out_.size() - at_ < n) out_.resize(std::max(out_.size() + out_.size() / 2, at_ + n + 64));
    return out_.data() + at_;
  }
  void escaped(std::string_view s) {
    out_.resize(at_);
    json::append_escaped(out_, s);
    at_ = out_.size();
  }
  std::string& out_;
  std::size_t at_;
};

using namespace std::string_view_literals;

void put_compact(Appender& out, const ColumnSource& s) {
  out.put("{\"table\":"sv);
  out.string(s.table);
  out.put(",\"column\":"sv);
  out.string(s.column);
  if (!s.model_path.empty()) {
    out.put(",\"model_path\":["sv);
    for (std::size_t i = 0; i < s.model_path.size(); ++i) {
      const LineageHop& hop = s.model_path[i];
      out.put(i ? ",["sv : "["sv);
      out.string(hop.model);
      out.put(',');
      out.string(hop.column);
      out.put(',');
      out.string(transformation_name(hop.transformation));
      out.put(']');
    }
    out.put(']');
  }
  out.put('}');
}

void put_compact(Appender& out, const ColumnLineageError& e) {
  out.put("{\"kind\":"sv);
  out.string(error_kind_name(e.kind));
  out.put(",\"what\":"sv);
  out.string(e.what);
  if (e.why) {
    out.put(",\"why\":"sv);
    out.string(*e.why);
  }
  if (e.hint) {
    out.put(",\"hint\":"sv);
    out.string(*e.hint);
  }
  out.put('}');
}

// What append_compact_json writes of `m` when no string needs an escape: the text is grown by
// this once, and written in place (grown larger only for escapes), so that no memory is touched
// beyond what the answer takes.
std::size_t plain_compact_size(const ModelColumnLineage& m) {
  // The keys, brackets, quotes and separators of each record, a separator before each but the
  // first counted for all; numbers at their longest.
  std::size_t n = 72 + m.model.size() + 2 * 20;
  for (const ColumnLineageEntry& e : m.columns) {
    n += 47 + e.column.size() + transformation_name(e.transformation).size();
    for (const ColumnSource& src : e.sources) {
      n += 25 + src.table.size() + src.column.size();
      if (!src.model_path.empty()) n += 16;
      for (const LineageHop& hop : src.model_path)
        n += 11 + hop.model.size() + hop.column.size() +
             transformation_name(hop.transformation).size();
    }
  }
  for (const ColumnLineageError& e : m.errors) {
    n += 22 + e.what.size() + error_kind_name(e.kind).size();
    if (e.why) n += 9 + e.why->size();
    if (e.hint) n += 10 + e.hint->size();
  }
  return n;
}

}  // namespace

void append_compact_json(std::string& text, const ModelColumnLineage& m) {
  Appender out(text, plain_compact_size(m));
  out.put("{\"model\":"sv);
  out.string(m.model);
  out.put(",\"traced_columns\":"sv);
  out.number(m.traced_columns);
  out.put(",\"total_columns\":"sv);
  out.number(m.total_columns);
  out.put(",\"columns\":["sv);
  for (std::size_t i = 0; i < m.columns.size(); ++i) {
    const ColumnLineageEntry& e = m.columns[i];
    out.put(i ? ",{\"column\":"sv : "{\"column\":"sv);
    out.string(e.column);
    out.put(",\"transformation\":"sv);
    out.string(transformation_name(e.transformation));
    out.put(",\"sources\":["sv);
    for (std::size_t k = 0; k < e.sources.size(); ++k) {
      if (k) out.put(',');
      put_compact(out, e.sources[k]);
    }
    out.put("]}"sv);
  }
  out.put("],\"errors\":["sv);
  for (std::size_t i = 0; i < m.errors.size(); ++i) {
    if (i) out.put(',');
    put_compact(out, m.errors[i]);
  }
  out.put("]}"sv);
}

bool read_json(json::Reader& r, ColumnSource& out) {
  static constexpr std::array<std::string_view, 3> keys = {"table", "column", "model_path"};
  static constexpr std::array<bool, 3> required = {true, true, false};
  out = {};
  return read_object(r, keys, required, [&](std::size_t i) {
    switch (i) {
      case 0: return r.read_string(out.table);
      case 1: return r.read_string(out.column);
      default: {
        if (!r.begin_array()) return false;
        while (r.next_element()) {
          out.model_path.emplace_back();
          if (!read_hop(r, out.model_path.back())) return false;
        }
        return !r.failed();
      }
    }
  });
}

bool read_json(json::Reader& r, ColumnLineageEntry& out) {
  static constexpr std::array<std::string_view, 3> keys = {"column", "transformation", "sources"};
  static constexpr std::array<bool, 3> required = {true, true, true};
  out = {};
  return read_object(r, keys, required, [&](std::size_t i) {
    switch (i) {
      case 0: return r.read_string(out.column);
      case 1: return read_transformation(r, out.transformation);
      default: return read_list(r, out.sources);
    }
  });
}

bool read_json(json::Reader& r, ColumnLineageError& out) {
  static constexpr std::array<std::string_view, 4> keys = {"kind", "what", "why", "hint"};
  static constexpr std::array<bool, 4> required = {true, true, false, false};
  out = {};
  return read_object(r, keys, required, [&](std::size_t i) {
    switch (i) {
      case 0: {
        std::size_t k = 0;
        if (!read_enum_text(r, kErrorKindNames, k)) return false;
        out.kind = static_cast<ColumnLineageErrorKind>(k);
        return true;
      }
      case 1: return r.read_string(out.what);
      case 2: return r.read_optional_string(out.why);
      default: return r.read_optional_string(out.hint);
    }
  });
}

bool read_json(json::Reader& r, ModelColumnLineage& out) {
  static constexpr std::array<std::string_view, 5> keys = {"model", "traced_columns",
                                                           "total_columns", "columns", "errors"};
  static constexpr std::array<bool, 5> required = {true, true, true, true, false};
  out = {};
  return read_object(r, keys, required, [&](std::size_t i) {
    switch (i) {
      case 0: return r.read_string(out.model);
      case 1: return r.read_u64(out.traced_columns);
      case 2: return r.read_u64(out.total_columns);
      case 3: return read_list(r, out.columns);
      default: return read_list(r, out.errors);
    }
  });
}

base::Result<ModelColumnLineage, json::Error> parse_model_column_lineage(std::string_view text) {
  ModelColumnLineage out;
  auto done = json::read_document(text, [&](json::Reader& r) { return read_json(r, out); });
  if (!done.ok()) return base::err(std::move(done).error());
  return out;
}

std::string to_json_text(const ModelColumnLineage& m) {
  std::string out;
  json::Writer w(out);
  write_json(w, m);
  return out;
}

}  // namespace tovek_core::column_lineage
