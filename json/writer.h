// The streaming JSON writer: compact or indented by two spaces, to a string or to a sink.
//
// Strings are escaped minimally: `"` and `\`, \b \t \n \f \r, other bytes below 0x20 as \u00xx with
// lower-case hex; everything else (/, 0x7F, UTF-8) is written as it is. Integers are exact decimal.
// Doubles are written in their shortest round-trip form, with ".0" for whole numbers below 1e16 and
// an exponent outside [1e-5, 1e16) ("1e16", "1.5e-7"); non-finite doubles are written as null.
//
// Indented style: every member and element on a line of its own, ": " after keys, a closing bracket
// on its own line at the indentation of its opener, "{}" and "[]" for empty containers.
//
//   json::Writer w(out);
//   w.begin_object();
//   w.key("name"); w.string("orders");
//   w.key("tags"); w.begin_array(); w.string("a"); w.end_array();
//   w.end_object();
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace json {

enum class Style : uint8_t { Compact, Indented };

// Destination of written text. write() returns false on failure; the writer then stops writing.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::string_view text) = 0;
};

// A sink over a C stream (standard output, a file); a failed fwrite fails the sink.
class FileSink : public Sink {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  bool write(std::string_view text) override {
    return std::fwrite(text.data(), 1, text.size(), f_) == text.size();
  }

 private:
  std::FILE* f_;
};

class Writer {
 public:
  explicit Writer(std::string& out, Style style = Style::Compact);
  explicit Writer(Sink& sink, Style style = Style::Compact);

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  void string(std::string_view s);
  void u64(uint64_t v);
  void i64(int64_t v);
  void f64(double v);
  void boolean(bool v);
  void null();
  void optional_string(const std::optional<std::string>& s);  // null when absent
  // A whole Value, iteratively. With sort_keys, object members go in ascending byte order of keys.
  void value(const Value& v, bool sort_keys = false);
  // Text that is already JSON, written as one value.
  void raw_value(std::string_view json_text);

  // False once a write to the sink failed; nothing more is written after that.
  bool ok() const { return ok_; }

 private:
  void put(std::string_view s);
  void put_char(char c);
  void before_value();
  void newline_indent();

  std::string* str_ = nullptr;
  Sink* sink_ = nullptr;
  Style style_;
  bool ok_ = true;
  bool after_key_ = false;
  // One entry per open container: whether it has received a member or element yet.
  std::vector<uint8_t> has_items_;
};

// Appends `s` as a quoted, escaped JSON string.
void append_escaped(std::string& out, std::string_view s);
// The writer's form of a double (see above); "null" when not finite.
std::string format_f64(double v);
// Formats into buf (at least 32 bytes), returns the length.
size_t format_f64(double v, char* buf);

// A value as JSON text.
std::string to_string(const Value& v, Style style = Style::Compact, bool sort_keys = false);

}  // namespace json
