// Typed scalars: null, booleans, numbers in a range, strings, optional strings and unit variants,
// and the "invalid type" error that names what was found instead.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/reader_internal.h"

namespace json {

using reader_detail::is_digit;

namespace {

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::UInt: return msg::unexpected_u64(n.u);
    case Number::Kind::Int: return msg::unexpected_i64(n.i);
    case Number::Kind::Float: return msg::unexpected_f64(n.f);
  }
  return {};
}

}  // namespace

// The cursor is at the first byte of a value of the wrong kind: consume it when it is a scalar
// (its own syntax errors come first) and report what was found.
bool Reader::invalid_type_here(std::string_view expected) {
  // The cast keeps bytes from 0x80 up from turning negative. At the end of input c is 0, which no
  // case matches, so the default branch reports ExpectedSomeValue.
  const int c = cur_ < end_ ? static_cast<unsigned char>(*cur_) : 0;
  std::string found;
  Number n;
  std::string_view s;
  switch (c) {
    case 'n':
      ++cur_;
      // The whole literal has to parse before it can be named in a type error: for "nul]" the
      // failure from parse_ident stands and no "invalid type" is reported.
      if (!parse_ident("ull", 3)) return false;
      found = msg::kUnexpectedNull;
      break;
    case 't':
      ++cur_;
      if (!parse_ident("rue", 3)) return false;
      found = msg::unexpected_bool(true);
      break;
    case 'f':
      ++cur_;
      if (!parse_ident("alse", 4)) return false;
      found = msg::unexpected_bool(false);
      break;
    case '-':
      // parse_number learns the sign from its first argument, so the minus is stepped over here
      // and the cursor stands on what follows it.
      ++cur_;
      if (!parse_number(true, n)) return false;
      found = describe_number(n);
      break;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      if (!parse_number(false, n)) return false;
      found = describe_number(n);
      break;
    case '"':
      ++cur_;
      if (!parse_string(s)) return false;
      found = msg::unexpected_string(s);
      break;
    // Containers are named by their opening bracket alone; the cursor stays on it and nothing
    // inside is parsed.
    case '[': found = msg::kUnexpectedSeq; break;
    case '{': found = msg::kUnexpectedMap; break;
    default: return fail_peek(ErrorCode::ExpectedSomeValue);
  }
  return fail_data(msg::invalid_type(found, expected));
}

// skip_ws yields the next byte without consuming it, or a negative number at the end of input. The
// readers below share this opening: stop if an earlier failure is pending, tell end of input from
// a wrong kind, and only then move the cursor.
bool Reader::read_null() {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != 'n') return invalid_type_here(expect::kUnit);
  ++cur_;
  return parse_ident("ull", 3);
}

bool Reader::read_bool(bool& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c == 't') {
    ++cur_;
    // Written before the rest of the word is checked, so out means something only when the call
    // returns true.
    out = true;
    return parse_ident("rue", 3);
  }
  if (c == 'f') {
    ++cur_;
    out = false;
    return parse_ident("alse", 4);
  }
  return invalid_type_here(expect::kBool);
}

bool Reader::read_number(Number& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c == '-') {
    ++cur_;
    return parse_number(true, out);
  }
  if (is_digit(c)) return parse_number(false, out);
  return invalid_type_here(expect::kF64);
}

// Splits failures in two: an integer outside the range is an invalid value, while a Float is an
// invalid type, even if its value is whole. With max at UINT32_MAX, a UInt of 4294967296 fails the
// first test and out is left alone.
bool Reader::number_as_u64(const Number& n, uint64_t max, std::string_view expected, uint64_t& out) {
  switch (n.kind) {
    case Number::Kind::UInt:
      if (n.u > max) return fail_data(msg::invalid_value(msg::unexpected_u64(n.u), expected));
      out = n.u;
      return true;
    case Number::Kind::Int: return fail_data(msg::invalid_value(msg::unexpected_i64(n.i), expected));
    case Number::Kind::Float: return fail_data(msg::invalid_type(msg::unexpected_f64(n.f), expected));
  }
  return false;
}

bool Reader::read_u64(uint64_t& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '-' && !is_digit(c)) return invalid_type_here(expect::kU64);
  Number n;
  if (c == '-') ++cur_;
  // c still holds the first byte after the cursor has moved, so it can supply the sign.
  if (!parse_number(c == '-', n)) return false;
  return number_as_u64(n, UINT64_MAX, expect::kU64, out);
}

bool Reader::read_u32(uint32_t& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '-' && !is_digit(c)) return invalid_type_here(expect::kU32);
  Number n;
  if (c == '-') ++cur_;
  if (!parse_number(c == '-', n)) return false;
  // The number is range-checked at 64 bits before it is narrowed, so the cast below can't drop
  // high bits and out changes only on success.
  uint64_t v = 0;
  if (!number_as_u64(n, UINT32_MAX, expect::kU32, v)) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

bool Reader::read_i64(int64_t& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '-' && !is_digit(c)) return invalid_type_here(expect::kI64);
  Number n;
  if (c == '-') ++cur_;
  if (!parse_number(c == '-', n)) return false;
  switch (n.kind) {
    case Number::Kind::UInt:
      // Anything above INT64_MAX, such as 9223372036854775808, is refused here, so the cast that
      // follows keeps the value.
      if (n.u > static_cast<uint64_t>(INT64_MAX))
        return fail_data(msg::invalid_value(msg::unexpected_u64(n.u), expect::kI64));
      out = static_cast<int64_t>(n.u);
      return true;
    case Number::Kind::Int: out = n.i; return true;
    case Number::Kind::Float: return fail_data(msg::invalid_type(msg::unexpected_f64(n.f), expect::kI64));
  }
  return false;
}

bool Reader::read_f64(double& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '-' && !is_digit(c)) return invalid_type_here(expect::kF64);
  Number n;
  if (c == '-') ++cur_;
  if (!parse_number(c == '-', n)) return false;
  // Integers are accepted as doubles, but above 2^53 they may be rounded: 9007199254740993 becomes
  // 9007199254740992.
  out = n.kind == Number::Kind::UInt  ? static_cast<double>(n.u)
        : n.kind == Number::Kind::Int ? static_cast<double>(n.i)
                                      : n.f;
  return true;
}

bool Reader::read_string_view(std::string_view& out) {
  if (failed_) return false;
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  if (c != '"') return invalid_type_here(expect::kString);
  ++cur_;
  return parse_string(out);
}

bool Reader::read_string(std::string& out) {
  std::string_view s;
  if (!read_string_view(s)) return false;
  out.assign(s.data(), s.size());
  return true;
}

// Elements are appended without clearing out first, and those read before a failure stay in it.
bool Reader::read_string_array(std::vector<std::string>& out, std::string_view expected) {
  if (!begin_array(expected)) return false;
  std::string_view s;
  while (next_element()) {
    if (!read_string_view(s)) return false;
    out.emplace_back(s);
  }
  // next_element returns false both at the closing bracket and on an error; failed_ tells the two
  // apart.
  return !failed_;
}

bool Reader::read_null_if_present(bool& is_null) {
  if (failed_) return false;
  is_null = false;
  // End of input also counts as "not null" and returns true, leaving it to the read that follows
  // to report the missing value.
  if (skip_ws() != 'n') return true;
  ++cur_;
  is_null = true;
  return parse_ident("ull", 3);
}

// A null empties out, a string replaces it, and a failure leaves it as it was.
bool Reader::read_optional_string(std::optional<std::string>& out) {
  bool is_null = false;
  if (!read_null_if_present(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  std::string_view s;
  if (!read_string_view(s)) return false;
  out.emplace(s);
  return true;
}

// Accepts a variant either as a plain string or as an object with one key whose value is null. In
// the object form index is set before the null and the closing brace are checked, so use it only
// when the call returns true.
bool Reader::read_unit_variant(std::span<const std::string_view> names, size_t& index) {
  if (failed_) return false;
  auto match = [&](std::string_view s) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == s) {
        index = i;
        return true;
      }
    }
    return fail_data(msg::unknown_variant(s, names));
  };
  const int c = skip_ws();
  if (c < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  std::string_view s;
  if (c == '"') {
    ++cur_;
    return parse_string(s) && match(s);
  }
  if (c != '{') return fail_peek(ErrorCode::ExpectedSomeValue);
  // {"Name": null}
  if (!enter('{')) return false;
  const int k = skip_ws();
  if (k < 0) return fail_peek(ErrorCode::EofWhileParsingValue);
  // For an empty object the byte here is the closing brace, which invalid_type_here reports as
  // ExpectedSomeValue.
  if (k != '"') return invalid_type_here(expect::kVariant);
  ++cur_;
  // The name is matched before its payload is read, so an unknown variant is reported ahead of a
  // bad value.
  if (!parse_string(s) || !match(s)) return false;
  const int colon = skip_ws();
  if (colon != ':') return fail_peek(colon < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedColon);
  ++cur_;
  if (!read_null()) return false;
  const int close = skip_ws();
  if (close < 0) return fail_here(ErrorCode::EofWhileParsingObject);
  // Only one member is allowed, so a comma fails here too.
  if (close != '}') return fail_here(ErrorCode::ExpectedSomeValue);
  ++cur_;
  // Pairs with the enter above and is reached only once the closing brace has been consumed.
  leave();
  return true;
}

}  // namespace json
