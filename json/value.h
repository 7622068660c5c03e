// An untyped JSON value: null, boolean, number (unsigned and negative integers kept exact, other
// numbers as doubles), string, array, object. Objects keep their members in document order with
// unique keys (a repeated key read from text keeps its first place and takes the last value).
// Copy, comparison and destruction do not recurse on nesting depth, so values of any depth are safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

class Value {
 public:
  // UInt holds every non-negative integer, Int only negative ones, so equal numbers compare equal.
  enum class Kind : uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

  Value() noexcept : kind_(Kind::Null), u_(0) {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : kind_(Kind::Bool), b_(b) {}
  Value(int v) noexcept { set_signed(v); }
  Value(long v) noexcept { set_signed(v); }
  Value(long long v) noexcept { set_signed(v); }
  Value(unsigned v) noexcept : kind_(Kind::UInt), u_(v) {}
  Value(unsigned long v) noexcept : kind_(Kind::UInt), u_(v) {}
  Value(unsigned long long v) noexcept : kind_(Kind::UInt), u_(v) {}
  Value(double v) noexcept : kind_(Kind::Float), f_(v) {}
  Value(std::string s) : kind_(Kind::String) { new (&s_) std::string(std::move(s)); }
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(const char* s) : Value(std::string(s)) {}
  Value(json::Array a) : kind_(Kind::Array) { new (&a_) json::Array(std::move(a)); }
  Value(json::Object o) : kind_(Kind::Object) { new (&o_) json::Object(std::move(o)); }

  static Value array() { return Value(json::Array{}); }
  static Value object() { return Value(json::Object{}); }

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::UInt || kind_ == Kind::Int || kind_ == Kind::Float; }
  bool is_u64() const { return kind_ == Kind::UInt; }
  bool is_i64() const { return kind_ == Kind::Int || (kind_ == Kind::UInt && u_ <= INT64_MAX); }
  bool is_f64() const { return kind_ == Kind::Float; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  // Accessors: the kind must match (checked by assert).
  bool as_bool() const;
  uint64_t as_u64() const;
  int64_t as_i64() const;  // UInt up to INT64_MAX or Int
  double as_f64() const;   // any number, converted
  const std::string& as_string() const;
  std::string& as_string();
  const json::Array& as_array() const;
  json::Array& as_array();
  const json::Object& as_object() const;
  json::Object& as_object();

  // Object lookup: the member's value, or null when this is not an object or has no such key.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets a member of an object: replaces the value of an existing key, else appends.
  Value& set(std::string key, Value v);
  // Appends to an array.
  Value& push_back(Value v);
  // Number of elements or members; 0 for scalars.
  size_t size() const;

  // Sorts the members of every object in the tree in ascending byte order of their keys.
  void sort_keys();

  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  void set_signed(long long v) noexcept {
    if (v < 0) {
      kind_ = Kind::Int;
      i_ = v;
    } else {
      kind_ = Kind::UInt;
      u_ = static_cast<uint64_t>(v);
    }
  }
  void destroy() noexcept;
  void copy_from(const Value& other);
  void move_from(Value&& other) noexcept;

  Kind kind_;
  union {
    bool b_;
    uint64_t u_;
    int64_t i_;
    double f_;
    std::string s_;
    json::Array a_;
    json::Object o_;
  };
};

// Description of a value for invalid-type messages: null, boolean `true`, integer `5`,
// floating point `1.5`, string "abc", sequence, map.
std::string describe_unexpected(const Value& v);

}  // namespace json
