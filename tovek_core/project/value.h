// The untyped value that every YAML document of a project is first read into: null, boolean,
// number, text, sequence, or a mapping with text keys held in ascending byte order. The project's
// vars are kept in this form. A value read from YAML remembers where it started so that record
// errors can point at it; the position plays no part in equality. Copy, comparison and
// destruction recurse on nesting, which the YAML reader bounds by its depth limit (aliases
// included); values built in code should stay as shallow.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovek_core::project {

// 1-based line and column of a value in its document; 0 when unknown (values made in code).
struct Position {
  int line = 0;
  int column = 0;
  bool known() const { return line > 0; }
};

class Value {
 public:
  enum class Kind : uint8_t { Null, Bool, UInt, Int, Float, Text, Sequence, Mapping };
  using Sequence = std::vector<Value>;
  using Mapping = std::map<std::string, Value, std::less<>>;

  Value() = default;
  // Defined out of line: inlined moves of the recursive variant set off false
  // "may be used uninitialized" warnings in GCC 12 at every caller.
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();
  explicit Value(std::nullptr_t) {}
  explicit Value(bool b) : v_(b) {}
  // Non-negative integers are always held unsigned, negative ones signed.
  explicit Value(uint64_t u) : v_(u) {}
  explicit Value(int64_t i);
  explicit Value(int i) : Value(static_cast<int64_t>(i)) {}
  explicit Value(double d) : v_(d) {}
  explicit Value(std::string s) : v_(std::move(s)) {}
  explicit Value(const char* s) : v_(std::string(s)) {}
  explicit Value(Sequence s) : v_(std::move(s)) {}
  explicit Value(Mapping m) : v_(std::move(m)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const {
    return kind() == Kind::UInt || kind() == Kind::Int || kind() == Kind::Float;
  }
  bool is_text() const { return kind() == Kind::Text; }
  bool is_sequence() const { return kind() == Kind::Sequence; }
  bool is_mapping() const { return kind() == Kind::Mapping; }

  bool as_bool() const { return std::get<bool>(v_); }
  uint64_t as_uint() const { return std::get<uint64_t>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  const std::string& as_text() const { return std::get<std::string>(v_); }
  const Sequence& as_sequence() const { return std::get<Sequence>(v_); }
  Sequence& as_sequence() { return std::get<Sequence>(v_); }
  const Mapping& as_mapping() const { return std::get<Mapping>(v_); }
  Mapping& as_mapping() { return std::get<Mapping>(v_); }

  // The text when this is a text, else none.
  const std::string* text_if() const { return std::get_if<std::string>(&v_); }
  // The member `key` when this is a mapping holding it, else none.
  const Value* member(std::string_view key) const;

  Position position() const { return pos_; }
  void set_position(Position p) { pos_ = p; }

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Sequence, Mapping> v_;
  Position pos_;
};

// Compact JSON text of a value (no spaces): null, true, 1, -2, 1.5, "a", [1,2], {"k":"v"}.
// A float with no fractional part keeps a ".0" so it still reads back as a float.
std::string to_compact_json(const Value& value);

// The text form used for model versions: a text holding a whole decimal integer in signed 64-bit
// range becomes its canonical digits ("007" -> "7"), other texts stay; numbers in decimal (a float
// without fraction as an integer, saturating); null, booleans, sequences and mappings as compact
// JSON.
std::string yaml_value_to_string(const Value& value);

// The integer a text stands for when it is an optional sign followed by ASCII digits only and fits
// a signed 64-bit integer.
std::optional<int64_t> parse_decimal_i64(std::string_view text);

// How a record error names the value it met: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_unexpected(const Value& value);

}  // namespace tovek_core::project
