#include "tovek_core/column_lineage/types.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Writes at the end of a text grown at once by what the writing takes when no string needs an
// escape (plain_compact_size), so that no piece checks the room left: each piece is written in
// place, and only an escape, which writes more than it was counted for, grows the text by the
// difference. The text is cut to what was written when done.
// Everything is inlined into the one function that writes a record, and nothing but the text's
// bytes is stored through the cursor, so that the cursor stays in a register.
// What closes a hop after its column: the comma, the transformation's quoted name and the
// bracket, eight to fifteen bytes, kept in sixteen. A project's answers have hundreds of
// thousands of hops, and a hop's name is one of six known texts that need no escape.
struct HopEnd {
  std::array<char, 16> bytes{};
  std::size_t size = 0;
};
constexpr std::array<HopEnd, kTransformationNames.size()> kHopEnds = [] {
  std::array<HopEnd, kTransformationNames.size()> ends{};
  for (std::size_t i = 0; i < ends.size(); ++i) {
    std::size_t n = 0;
    for (char c : std::string_view(",\"")) ends[i].bytes[n++] = c;
    for (char c : kTransformationNames[i]) ends[i].bytes[n++] = c;
    for (char c : std::string_view("\"]")) ends[i].bytes[n++] = c;
    ends[i].size = n;
  }
  return ends;
}();
static_assert(std::all_of(kHopEnds.begin(), kHopEnds.end(),
                          [](const HopEnd& e) { return e.size >= 8 && e.size <= 16; }));

// `Text` is a std::string or a CompactText.
template <class Text>
class Appender {
 public:
  Appender(Text& out, std::size_t plain) : out_(&out) {
    const std::size_t at = out.size();
    out.resize(at + plain);
    p_ = out.data() + at;
  }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  ~Appender() { out_->resize(static_cast<std::size_t>(p_ - out_->data())); }

  // A key or separator: of a size known where it is written, copied by a few moves.
  template <std::size_t N>
  [[gnu::always_inline]] void put(const char (&text)[N]) {
    std::memcpy(p_, text, N - 1);
    p_ += N - 1;
  }
  [[gnu::always_inline]] void put(char c) { *p_++ = c; }
  // Inlined where it is called: a whole project's answers are hundreds of thousands of short
  // strings, and a call for each cost as much as copying it.
  [[gnu::always_inline]] void string(std::string_view s) {
    *p_ = '"';
    if (!copy_plain(p_ + 1, s.data(), s.size())) [[unlikely]] {
      p_ = escaped(*out_, p_, s);
      return;
    }
    p_[s.size() + 1] = '"';
    p_ += s.size() + 2;
  }
  [[gnu::always_inline]] void number(std::uint64_t v) { p_ = std::to_chars(p_, p_ + 20, v).ptr; }
  // Its first and last eight bytes, which overlap or meet.
  [[gnu::always_inline]] void hop_end(TransformationType t) {
    const HopEnd& end = kHopEnds[static_cast<std::size_t>(t)];
    std::memcpy(p_, end.bytes.data(), 8);
    std::memcpy(p_ + end.size - 8, end.bytes.data() + end.size - 8, 8);
    p_ += end.size;
  }

 private:
#if defined(__SSE2__)
  // One bit for each of the sixteen bytes of `v` that needs an escape: below 0x20 (its minimum
  // with 0x1f is itself), a quote or a backslash.
  [[gnu::always_inline]] static int needs_escape(__m128i v) {
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return _mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(quote, backslash)));
  }
  // Copies the `n` bytes at `p` to `d`; whether none needs an escape. Every byte is looked at in
  // steps of sixteen, a shorter text as two overlapping halves (or, below four bytes, its first,
  // middle and last), so that nothing is read or written outside the two texts.
  [[gnu::always_inline]] static bool copy_plain(char* d, const char* p, std::size_t n) {
    if (n >= 16) {
      int bad = 0;
      for (std::size_t i = 0; i + 16 < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        bad |= needs_escape(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
      }
      const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), last);
      return (bad | needs_escape(last)) == 0;
    }
    if (n >= 8) {
      std::uint64_t low, high;
      std::memcpy(&low, p, 8);
      std::memcpy(&high, p + n - 8, 8);
      std::memcpy(d, &low, 8);
      std::memcpy(d + n - 8, &high, 8);
      return needs_escape(_mm_set_epi64x(static_cast<long long>(high),
                                         static_cast<long long>(low))) == 0;
    }
    if (n >= 4) {
      std::uint32_t low, high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      std::memcpy(d, &low, 4);
      std::memcpy(d + n - 4, &high, 4);
      const auto both = static_cast<long long>(low | std::uint64_t{high} << 32);
      return (needs_escape(_mm_set_epi64x(0, both)) & 0xff) == 0;
    }
    if (n == 0) return true;
    const unsigned char first = static_cast<unsigned char>(p[0]);
    const unsigned char middle = static_cast<unsigned char>(p[n / 2]);
    const unsigned char last = static_cast<unsigned char>(p[n - 1]);
    d[0] = static_cast<char>(first);
    d[n / 2] = static_cast<char>(middle);
    d[n - 1] = static_cast<char>(last);
    return (needs_escape(_mm_cvtsi32_si128(static_cast<int>(first | middle << 8 | last << 16))) &
            0x7) == 0;
  }
#else
  static bool copy_plain(char* d, const char* p, std::size_t n) {
    std::memcpy(d, p, n);
    return std::none_of(p, p + n, [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
    });
  }
#endif
  // Writes `s` escaped, with its quotes, at `p` in `out`, which ends where what is counted ends;
  // grows `out` by what the escapes add and gives the place after the string. Not inlined, and
  // given no Appender, so that the cursor need not be kept in memory for it.
  [[gnu::noinline]] static char* escaped(Text& out, char* p, std::string_view s) {
    const std::size_t at = static_cast<std::size_t>(p - out.data());
    const std::size_t rest = out.size() - at - (s.size() + 2);
    std::string text;
    json::append_escaped(text, s);
    out.resize(at + text.size() + rest);
    std::memcpy(out.data() + at, text.data(), text.size());
    return out.data() + at + text.size();
  }

  Text* out_;
  char* p_;
};

template <class Out>
[[gnu::always_inline]] inline void put_compact(Out& out, const ColumnSource& s) {
  out.put("{\"table\":");
  out.string(s.table);
  out.put(",\"column\":");
  out.string(s.column);
  if (!s.model_path.empty()) {
    out.put(",\"model_path\":[");
    // Bounds held apart from the vector: stores through the text's bytes may alias anything,
    // and its size would be read again after each.
    const LineageHop* const first = s.model_path.data();
    const LineageHop* const end = first + s.model_path.size();
    for (const LineageHop* hop = first; hop != end; ++hop) {
      if (hop != first) out.put(',');
      out.put('[');
      out.string(hop->model);
      out.put(',');
      out.string(hop->column);
      out.hop_end(hop->transformation);
    }
    out.put(']');
  }
  out.put('}');
}

template <class Out>
[[gnu::always_inline]] inline void put_compact(Out& out, const ColumnLineageError& e) {
  out.put("{\"kind\":");
  out.string(error_kind_name(e.kind));
  out.put(",\"what\":");
  out.string(e.what);
  if (e.why) {
    out.put(",\"why\":");
    out.string(*e.why);
  }
  if (e.hint) {
    out.put(",\"hint\":");
    out.string(*e.hint);
  }
  out.put('}');
}

template <class Out>
[[gnu::always_inline]] inline void put_compact(Out& out, const ModelColumnLineage& m) {
  out.put("{\"model\":");
  out.string(m.model);
  out.put(",\"traced_columns\":");
  out.number(m.traced_columns);
  out.put(",\"total_columns\":");
  out.number(m.total_columns);
  out.put(",\"columns\":[");
  for (std::size_t i = 0; i < m.columns.size(); ++i) {
    const ColumnLineageEntry& e = m.columns[i];
    if (i) out.put(',');
    out.put("{\"column\":");
    out.string(e.column);
    out.put(",\"transformation\":");
    out.string(transformation_name(e.transformation));
    out.put(",\"sources\":[");
    for (std::size_t k = 0; k < e.sources.size(); ++k) {
      if (k) out.put(',');
      put_compact(out, e.sources[k]);
    }
    out.put("]}");
  }
  out.put("],\"errors\":[");
  for (std::size_t i = 0; i < m.errors.size(); ++i) {
    if (i) out.put(',');
    put_compact(out, m.errors[i]);
  }
  out.put("]}");
}

// What an Appender writes of a record when no string needs an escape, counted by the same calls.
class PlainSize {
 public:
  template <std::size_t N>
  [[gnu::always_inline]] void put(const char (&)[N]) {
    n_ += N - 1;
  }
  [[gnu::always_inline]] void put(char) { ++n_; }
  [[gnu::always_inline]] void string(std::string_view s) { n_ += s.size() + 2; }
  [[gnu::always_inline]] void number(std::uint64_t v) {
    char digits[20];
    n_ += static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
  }
  [[gnu::always_inline]] void hop_end(TransformationType t) {
    n_ += kHopEnds[static_cast<std::size_t>(t)].size;
  }
  std::size_t size() const { return n_; }

 private:
  std::size_t n_ = 0;
};

}  // namespace

std::size_t plain_compact_size(const ModelColumnLineage& m) {
  PlainSize size;
  put_compact(size, m);
  return size.size();
}

void append_compact_json(std::string& text, const ModelColumnLineage& m) {
  Appender out(text, plain_compact_size(m));
  put_compact(out, m);
}

namespace {

// `plain`: the sum of plain_compact_size of each of `ms`.
template <class Text>
void append_compact_elements(Text& text, std::span<const ModelColumnLineage> ms,
                             std::size_t plain) {
  Appender out(text, plain + (ms.empty() ? 0 : ms.size() - 1));
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (i) out.put(',');
    put_compact(out, ms[i]);
  }
}

}  // namespace

void append_compact_json(std::string& text, std::span<const ModelColumnLineage> ms) {
  std::size_t plain = 0;
  for (const ModelColumnLineage& m : ms) plain += plain_compact_size(m);
  append_compact_elements(text, ms, plain);
}

void append_compact_json(CompactText& text, std::span<const ModelColumnLineage> ms,
                         std::size_t plain) {
  append_compact_elements(text, ms, plain);
}

void CompactText::grow(std::size_t size) {
  // At least doubled, so that a text grown piece by piece is copied a bounded number of times.
  const std::size_t capacity = std::max(size, 2 * capacity_);
  if (size_ == 0) {
    // Nothing to keep: freed first, the old room can be part of the new one (at the heap's top).
    owned_.reset();
    owned_ = std::make_unique_for_overwrite<char[]>(capacity);
  } else {
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(bigger.get(), data_, size_);
    owned_ = std::move(bigger);
  }
  data_ = owned_.get();
  capacity_ = capacity;
}

void append_compact_string(CompactText& text, std::string_view s) {
  Appender out(text, s.size() + 2);
  out.string(s);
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
