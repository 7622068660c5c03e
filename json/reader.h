// The strict JSON reader: a pull cursor over a byte buffer that reads typed records and untyped
// values in one pass, with exact error texts located by line and column.
//
// Cursor operations return true on success. On failure they return false and the reader holds the
// error (error()); it then stays failed and every later operation returns false. Typical use:
//
//   json::Reader r(bytes);
//   if (!r.begin_object()) return r.take_error();
//   std::string_view key;
//   while (r.next_key(key)) {
//     if (key == "name") { if (!r.read_string(name)) return r.take_error(); }
//     else if (!r.skip_value()) return r.take_error();
//   }
//   if (r.failed() || !r.finish()) return r.take_error();
//
// Positions follow one rule: an error about the byte the reader is looking at points at that byte
// (its 1-based column); an error found after consuming a value (a type mismatch, a missing field,
// an out-of-range number) points at the last byte consumed. Columns count bytes.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/result.h"
#include "json/error.h"
#include "json/value.h"

namespace json {

struct ReadOptions {
  // Arrays and objects nested this many levels deep are refused with "recursion limit exceeded";
  // 0 removes the limit (the reader itself never recurses). Skipped values are not counted.
  uint32_t max_depth = 128;
};

// A parsed number: exact unsigned or negative integer, else a double.
struct Number {
  enum class Kind : uint8_t { UInt, Int, Float };
  Kind kind = Kind::UInt;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// What the next value is, from its first byte (nothing is consumed).
enum class Peek : uint8_t { Null, Bool, Number, String, Array, Object, End, Other };

class Reader {
 public:
  explicit Reader(std::string_view input, ReadOptions options = {});

  // ---- state
  bool failed() const { return failed_; }
  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }
  size_t offset() const { return static_cast<size_t>(cur_ - begin_); }
  std::string_view input() const { return std::string_view(begin_, static_cast<size_t>(end_ - begin_)); }
  // Line and column of a byte offset (column = bytes since the start of its line).
  void position_of(size_t offset, uint64_t& line, uint64_t& column) const;

  // ---- looking ahead (skips white space: space, tab, line feed, carriage return)
  Peek peek();

  // ---- scalars. A value of another kind fails with "invalid type: {found}, expected {what}".
  bool read_null();                                   // expects unit
  bool read_bool(bool& out);                          // expects a boolean
  bool read_u64(uint64_t& out);                       // exact; negative -> invalid value
  bool read_u32(uint32_t& out);
  bool read_i64(int64_t& out);
  bool read_f64(double& out);                         // any number
  bool read_number(Number& out);
  bool read_string(std::string& out);                 // expects a string
  // The string without copying when it has no escapes; otherwise it lives in the reader's scratch
  // buffer, valid until the next string or key is read.
  bool read_string_view(std::string_view& out);
  // An array of strings, appended to `out`.
  bool read_string_array(std::vector<std::string>& out, std::string_view expected = expect::kSeq);
  // Null gives nothing, otherwise a string.
  bool read_optional_string(std::optional<std::string>& out);
  // When the next value is null, consumes it and sets is_null; otherwise consumes nothing.
  bool read_null_if_present(bool& is_null);
  // A unit enumeration value: a string naming one of `names`, or an object {"Name": null}.
  // Sets `index` to the position of the name in `names`; other texts fail with "unknown variant".
  bool read_unit_variant(std::span<const std::string_view> names, size_t& index);

  // ---- containers
  // Begins an array / object; any other value fails with an invalid type expecting `expected`.
  bool begin_array(std::string_view expected = expect::kSeq);
  // True when another element follows (the cursor is then at it); false at the closing bracket,
  // which is consumed, or on failure (check failed()).
  bool next_element();
  // Ends an array before its closing bracket was met: fails when more elements follow.
  bool end_array();
  bool begin_object(std::string_view expected = expect::kMap);
  // True with the member's key when a member follows (the colon is consumed and the cursor is at
  // its value); false at the closing brace, which is consumed, or on failure (check failed()).
  // The key points into the input, or into the scratch buffer when it had escapes.
  bool next_key(std::string_view& key);
  // Ends an object before its closing brace was met: fails when more members follow.
  bool end_object();
  // For typed records: begins an object or a positional array; `is_array` tells which.
  bool begin_record(std::string_view expected, bool& is_array);

  // ---- reading one object on two threads
  // A reader of `input` standing at `offset` inside `depth` open objects, the innermost just
  // past one of its members (so a comma or its closing brace comes next): another thread reads
  // the rest of that object's members with it. Errors are located in the whole input.
  static Reader resumed_in_object(std::string_view input, size_t offset, size_t depth, ReadOptions options = {});
  // The members of the innermost open object from the cursor up to its closing brace were read
  // by such a reader, which ended at `offset`, just past that brace: continue from there.
  void continue_after_object(size_t offset);
  // Such a reader read the members of the innermost open object from the cursor up to `offset`,
  // just past one of them: continue from there, inside the same object.
  void continue_at(size_t offset);

  // ---- whole values
  // Skips one well-formed value without building it (no depth limit, no number range check).
  bool skip_value();
  // Reads one value into a Value, iteratively.
  bool read_value(Value& out);
  // After the top-level value: only white space may follow.
  bool finish();

  // ---- data errors, located where the reader stands (after what it consumed)
  bool fail_data(std::string message);
  bool fail_missing_field(std::string_view field);
  // "duplicate field" located at the end of the key just read (before its colon).
  bool fail_duplicate_field(std::string_view field);
  // Consumes the value at the cursor when it is a scalar and fails with an invalid type naming it.
  bool fail_invalid_type(std::string_view expected);

 private:
  bool fail_at(size_t offset, ErrorCode code, std::string message);
  bool fail_here(ErrorCode code);   // at the current offset
  bool fail_peek(ErrorCode code);   // at the byte being looked at
  int skip_ws();                    // next byte after white space, or -1 at the end
  bool next_key_rest(std::string_view& key);
  bool parse_ident(const char* rest, size_t n);
  bool parse_number(bool negative, Number& out);
  bool parse_string(std::string_view& out);
  bool parse_string_rest(const char* start, std::string_view& out);
  bool ignore_string();
  bool skip_value_rest();
  bool ignore_number();
  bool parse_escape(std::string& out);
  bool parse_unicode_escape(std::string& out);
  bool decode_hex4(uint32_t& out);
  bool enter(char bracket);         // depth check and push of a container frame
  void leave();
  bool invalid_type_here(std::string_view expected);
  bool number_as_u64(const Number& n, uint64_t max, std::string_view expected, uint64_t& out);

  const char* begin_;
  const char* cur_;
  const char* end_;
  ReadOptions options_;
  bool failed_ = false;
  Error error_;
  std::string scratch_;
  // One entry per open container: whether its first element or member is still to come.
  std::vector<uint8_t> first_;
  std::vector<char> skip_stack_;  // kept between skips to avoid allocating per value
  size_t depth_ = 0;
  size_t key_end_ = 0;  // offset after the last key (and the white space after it)
};

namespace reader_detail {
#if defined(__SSE2__)
// One bit for each of the sixteen bytes that is a quote, a backslash, below 0x20 or above 0x7F:
// the bytes that end a run of plain string bytes.
inline int stop_mask(__m128i v) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i bslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  // Signed compare: bytes from 0x80 up are negative, so one test catches controls and non-ASCII.
  const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, bslash)),
                                 _mm_cmplt_epi8(v, space));
  return _mm_movemask_epi8(m);
}
#endif
}  // namespace reader_detail

// Every cursor step starts here, so it is inline wherever the reader is used.
inline int Reader::skip_ws() {
  while (cur_ < end_) {
    const char c = *cur_;
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++cur_;
      continue;
    }
    return static_cast<unsigned char>(c);
  }
  return -1;
}

// Nearly every key of a manifest is written as `,"key":` or `, "key":` (or without the comma first
// in its object), its text plain and under sixteen bytes: those are read here, where a record's
// loop meets one at every member, by one sixteen-byte test, as is a closing brace right at the
// cursor; every other form (an indented document's keys among them), and every error, is read by
// next_key_rest.
[[gnu::always_inline]] inline bool Reader::next_key(std::string_view& key) {
#if defined(__SSE2__)
  const char* p = cur_;
  if (!failed_ && p < end_ && *p == '}') {
    ++cur_;
    leave();
    return false;
  }
  // Room for the comma and a space, the quote, the key's sixteen bytes tested and its closing
  // quote and colon.
  if (!failed_ && end_ - p >= 20) {
    uint8_t& first = first_.back();
    const bool comma = *p == ',';
    const char* q = p + (comma ? 1 : 0);
    if (*q == ' ') ++q;
    if (comma == (first == 0) && *q == '"') {
      const unsigned mask = static_cast<unsigned>(
          reader_detail::stop_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1))));
      if (mask != 0) {
        const unsigned n = static_cast<unsigned>(__builtin_ctz(mask));
        if (q[1 + n] == '"' && q[2 + n] == ':') {
          first = 0;
          key = std::string_view(q + 1, n);
          key_end_ = static_cast<size_t>(q + 2 + n - begin_);
          cur_ = q + 3 + n;
          return true;
        }
      }
    }
  }
#endif
  return next_key_rest(key);
}

// Most values a record passes over are strings, nulls and empty containers (a column's
// description, data type, meta and tags): those are skipped here without the general walk.
[[gnu::always_inline]] inline bool Reader::skip_value() {
  if (failed_) return false;
  const int c = skip_ws();
  if (c == '"') {
    ++cur_;
    return ignore_string();
  }
  if (end_ - cur_ >= 2) {
    if ((c == '{' && cur_[1] == '}') || (c == '[' && cur_[1] == ']')) {
      cur_ += 2;
      return true;
    }
    if (c == 'n' && end_ - cur_ >= 4 && std::memcmp(cur_, "null", 4) == 0) {
      cur_ += 4;
      return true;
    }
  }
  return skip_value_rest();
}

// ---- typed records

enum class Presence : uint8_t {
  Required,   // an absent key fails with "missing field `{}`"
  Optional,   // absent key (and, by the field's own reader, null) gives absent
  Defaulted,  // absent key gives the empty value
};

struct Field {
  std::string_view name;
  Presence presence = Presence::Required;
};

struct RecordSpec {
  constexpr RecordSpec(std::string_view expected_text, std::span<const Field> record_fields,
                       size_t min_leading = SIZE_MAX)
      : expected(expected_text), fields(record_fields), min_elements(min_leading) {
    for (size_t i = 0; i < fields.size() && i < 64; ++i)
      by_length[length_slot(fields[i].name.size())] |= uint64_t{1} << i;
  }

  std::string_view expected;       // "struct NodeData": the expectation of type errors
  std::span<const Field> fields;   // in declaration order; at most 64
  // The positional array form (always accepted, as for every record): how many leading elements it
  // needs; later ones may be missing at its end. SIZE_MAX means all fields.
  size_t min_elements = SIZE_MAX;

  // The fields whose names have each length, as bits by position (the last slot holds that
  // length and longer): a key is compared only with the fields of its length. A manifest's node
  // has dozens of keys, most of them no field, against eighteen fields.
  static constexpr size_t kLengthSlots = 33;
  static constexpr size_t length_slot(size_t length) {
    return length < kLengthSlots - 1 ? length : kLengthSlots - 1;
  }
  uint64_t by_length[kLengthSlots] = {};
};

// Reads one record. `read_field(index)` reads the value of field `index` from the cursor and
// returns false on failure. Object form: keys matched exactly, unknown keys skipped, a listed key
// twice fails with "duplicate field", then missing required fields fail in declaration order.
// Array form: the field values in declaration order.
template <class F>
bool read_record(Reader& r, const RecordSpec& spec, F&& read_field);

// The expectation of the array form: "struct NodeData with 10 elements".
std::string record_elements_expectation(const RecordSpec& spec);

// ---- whole documents

// Parses text holding exactly one JSON value (white space around it allowed).
base::Result<Value, Error> parse(std::string_view text, ReadOptions options = {});

// Runs `read(reader)` (which reads the top-level value and returns false on failure), then checks
// that nothing but white space follows.
template <class F>
base::Result<void, Error> read_document(std::string_view text, F&& read, ReadOptions options = {}) {
  Reader r(text, options);
  if (!read(r) || !r.finish()) {
    if (!r.failed()) r.fail_data("reader stopped without an error");
    return base::err(r.take_error());
  }
  return {};
}

// ---- implementation of read_record

// Whether `key` names `field` (which is never empty): the length and the first byte rule out
// nearly every other field of a record before the bytes are compared. Names of up to sixteen
// bytes, nearly all of them, are compared here as two words that overlap where the name is
// shorter than both, rather than by a call for a few bytes; and the compare is made in place in
// each record's loop, where the compiler would otherwise call it too.
[[gnu::always_inline]] inline bool field_is(std::string_view field, std::string_view key) {
  const size_t n = key.size();
  if (field.size() != n || field[0] != key[0]) return false;
  const char* a = field.data();
  const char* b = key.data();
  auto same = [&](size_t at, auto word) {
    decltype(word) x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x == y;
  };
  if (n >= 8 && n <= 16) return same(0, uint64_t{}) && same(n - 8, uint64_t{});
  if (n >= 4 && n < 8) return same(0, uint32_t{}) && same(n - 4, uint32_t{});
  if (n < 4) return n == 1 || same(n - 2, uint16_t{});
  return std::memcmp(a, b, n) == 0;
}

template <class F>
bool read_record(Reader& r, const RecordSpec& spec, F&& read_field) {
  bool is_array = false;
  if (!r.begin_record(spec.expected, is_array)) return false;
  const size_t n = spec.fields.size();
  assert(n <= 64 && "a record has at most 64 fields");
  if (is_array) {
    const size_t min = spec.min_elements > n ? n : spec.min_elements;
    for (size_t i = 0; i < n; ++i) {
      if (!r.next_element()) {
        if (r.failed()) return false;
        if (i < min) return r.fail_data(msg::invalid_length(i, record_elements_expectation(spec)));
        return true;
      }
      if (!read_field(i)) return false;
    }
    return r.end_array();
  }
  uint64_t seen = 0;
  std::string_view key;
  while (r.next_key(key)) {
    size_t i = n;
    for (uint64_t m = spec.by_length[RecordSpec::length_slot(key.size())]; m != 0; m &= m - 1) {
      const size_t f = static_cast<size_t>(std::countr_zero(m));
      if (field_is(spec.fields[f].name, key)) {
        i = f;
        break;
      }
    }
    if (i == n) {
      if (!r.skip_value()) return false;
      continue;
    }
    if (seen & (uint64_t{1} << i)) return r.fail_duplicate_field(spec.fields[i].name);
    seen |= uint64_t{1} << i;
    if (!read_field(i)) return false;
  }
  if (r.failed()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!(seen & (uint64_t{1} << i)) && spec.fields[i].presence == Presence::Required)
      return r.fail_missing_field(spec.fields[i].name);
  }
  return true;
}

}  // namespace json
