/*
 * Turns values into text in three ways: compact JSON, the plain string form, and the wording used
 * in record errors. The JSON writer walks sequences and mappings recursively, appending to one
 * shared string. The plain form writes most scalars itself and falls back on that writer for the
 * other kinds, while the error wording names a container without looking inside it. All three take
 * float digits from one helper, so a finite float is never shown with an exponent.
 */
#include "tovek_core/project/value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "tovek_core/diagnostics.h"

namespace tovek_core::project {

Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

// Equality also compares which alternative is held, so a 5 made here must be stored unsigned to
// equal a 5 made from a uint64_t. As a result as_int() throws for a value built from 5 and works
// only for negative ones.
Value::Value(int64_t i) {
  if (i >= 0) {
    v_ = static_cast<uint64_t>(i);
  } else {
    v_ = i;
  }
}

// The returned pointer refers into this value's own map, so it must not outlive the value or the
// entry.
const Value* Value::member(std::string_view key) const {
  const auto* m = std::get_if<Mapping>(&v_);
  if (m == nullptr) return nullptr;
  auto it = m->find(key);
  return it == m->end() ? nullptr : &it->second;
}

namespace {

// Shortest text that reads back as the same double, never with an exponent.
std::string float_digits(double d) {
  // Fixed notation can run past 300 characters for the largest and smallest doubles, which is why
  // the buffer is this big.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string out(buf, r.ptr);
  return out;
}

void append_float_json(std::string& out, double d) {
  if (!std::isfinite(d)) {
    // JSON has no spelling for these; null is what a JSON writer gives them.
    out += "null";
    return;
  }
  std::string s = float_digits(d);
  if (s.find('.') == std::string::npos) s += ".0";
  out += s;
}

// Depth is bounded by the YAML reader's nesting limit for every value it produced.
void append_json(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Value::Kind::UInt: out += std::to_string(v.as_uint()); break;
    case Value::Kind::Int: out += std::to_string(v.as_int()); break;
    case Value::Kind::Float: append_float_json(out, v.as_float()); break;
    case Value::Kind::Text:
      out += '"';
      out += escape_json_text(v.as_text());
      out += '"';
      break;
    case Value::Kind::Sequence: {
      out += '[';
      bool first = true;
      for (const Value& item : v.as_sequence()) {
        if (!first) out += ',';
        first = false;
        append_json(out, item);
      }
      out += ']';
      break;
    }
    case Value::Kind::Mapping: {
      out += '{';
      bool first = true;
      // The map iterates in key order, so equal mappings give identical text.
      for (const auto& [k, item] : v.as_mapping()) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += escape_json_text(k);
        out += "\":";
        append_json(out, item);
      }
      out += '}';
      break;
    }
  }
}

// Debug-style quoting of a text inside a record error, as in string "a\"b".
std::string quote_text(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string to_compact_json(const Value& value) {
  std::string out;
  append_json(out, value);
  return out;
}

std::optional<int64_t> parse_decimal_i64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view digits = text;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Accumulate as a negative number so that the most negative value fits.
  int64_t acc = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char c : digits) {
    int d = c - '0';
    // Tests the step before taking it, because signed overflow is undefined. With acc at
    // -922337203685477580, a digit 8 gives a bound equal to acc and lands exactly on the minimum;
    // a digit 9 gives a bound ending in 579, so the text is rejected.
    if (acc < (kMin + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (negative) return acc;
  // The minimum has no positive counterpart, so "9223372036854775808" without a minus is out of
  // range.
  if (acc == kMin) return std::nullopt;
  return -acc;
}

std::string yaml_value_to_string(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Text: {
      // "+5" becomes "5" and "-0" becomes "0", while "1.0" is no whole integer and stays as
      // written.
      if (auto n = parse_decimal_i64(value.as_text())) return std::to_string(*n);
      return value.as_text();
    }
    case Value::Kind::UInt: return std::to_string(value.as_uint());
    case Value::Kind::Int: return std::to_string(value.as_int());
    case Value::Kind::Float: {
      double d = value.as_float();
      if (std::isfinite(d) && std::trunc(d) == d) {
        constexpr double kTop = 9223372036854775808.0;  // 2^63
        // The range is tested before the cast, which is undefined for a double outside int64_t.
        // 2^63 itself is already too large, hence >=, but -2^63 fits and passes through to the
        // cast.
        if (d >= kTop) return std::to_string(std::numeric_limits<int64_t>::max());
        if (d < -kTop) return std::to_string(std::numeric_limits<int64_t>::min());
        return std::to_string(static_cast<int64_t>(d));
      }
      // Infinities and NaN come out as "null" here.
      if (!std::isfinite(d)) return to_compact_json(value);
      return float_digits(d);
    }
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Sequence:
    case Value::Kind::Mapping:
      return to_compact_json(value);
  }
  return {};
}

std::string describe_unexpected(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::UInt: return "integer `" + std::to_string(value.as_uint()) + "`";
    case Value::Kind::Int: return "integer `" + std::to_string(value.as_int()) + "`";
    case Value::Kind::Float: {
      std::string s = float_digits(value.as_float());
      if (s.find('.') == std::string::npos) s += ".0";
      return "floating point `" + s + "`";
    }
    case Value::Kind::Text: return "string " + quote_text(value.as_text());
    case Value::Kind::Sequence: return "sequence";
    case Value::Kind::Mapping: return "map";
  }
  return {};
}

}  // namespace tovek_core::project
