/*
 * Turns single calls or a whole Value into JSON text, passed on piece by piece through put and
 * put_char, which append to a string or hand it to a Sink. Separators depend on two pieces of
 * state: has_items_, a stack with one flag per open container, and after_key_, which tells the
 * next value that its key has already written the comma. Values therefore go through before_value
 * ahead of their own text, and each begin call must be matched by its end call. Escaping and
 * double formatting need none of that state.
 */
#include "json/writer.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace json {

namespace {

// Escape of each byte: 0 for none, else the letter after the backslash ('u' for \u00xx).
struct EscapeTable {
  char esc[256];
  constexpr EscapeTable() : esc() {
    for (int c = 0; c < 0x20; ++c) esc[c] = 'u';
    constexpr char kPairs[][2] = {{'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'},
                                  {'\r', 'r'}, {'"', '"'},  {'\\', '\\'}};
    // Runs after the loop above, so control bytes with a short form replace their 'u': 0x0A is
    // first marked 'u', then 'n'.
    for (const auto& p : kPairs) esc[static_cast<unsigned char>(p[0])] = p[1];
  }
};
constexpr EscapeTable kEscape;
constexpr char kHex[] = "0123456789abcdef";

// Passes on plain stretches whole and breaks them only at bytes that need an escape. The input a"b
// reaches put as five pieces: the opening quote, a, \", b and the closing quote. Empty input gives
// just the two quotes.
template <class Put>
void escape_into(std::string_view s, Put&& put) {
  put(std::string_view("\"", 1));
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    const char e = kEscape.esc[static_cast<unsigned char>(s[i])];
    if (e == 0) continue;
    if (i > run) put(s.substr(run, i - run));
    if (e == 'u') {
      const auto b = static_cast<unsigned char>(s[i]);
      const char buf[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      put(std::string_view(buf, 6));
    } else {
      const char buf[2] = {'\\', e};
      put(std::string_view(buf, 2));
    }
    run = i + 1;
  }
  if (s.size() > run) put(s.substr(run));
  put(std::string_view("\"", 1));
}

}  // namespace

// Takes the shortest digits from to_chars, then lays them out again around the decimal point. The
// text gets no terminating NUL, so the caller must use the returned length.
size_t format_f64(double v, char* buf) {
  if (!std::isfinite(v)) {
    std::memcpy(buf, "null", 4);
    return 4;
  }
  char* out = buf;
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss, so -0.0
  // comes out as "-0.0".
  if (std::signbit(v)) {
    *out++ = '-';
    v = -v;
  }
  if (v == 0) {
    std::memcpy(out, "0.0", 3);
    return static_cast<size_t>(out - buf) + 3;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]XX.
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci - 1, v, std::chars_format::scientific);
  *r.ptr = '\0';
  char digits[20];
  int length = 0;
  const char* p = sci;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[length++] = *p;
  // p stands on the 'e'; atoi takes the signed exponent after it and stops at the NUL written
  // above.
  const int exp10 = std::atoi(p + 1);  // value = d.ddd * 10^exp10
  const int kk = exp10 + 1;            // 10^(kk-1) <= value < 10^kk
  // For 12.34 the scientific text is 1.234e+01, so digits is 1234, length 4, exp10 1, kk 2 and k
  // -2. A k of 0 or more means a whole number.
  const int k = kk - length;           // value = digits * 10^k
  auto write_exponent = [&](int e) {
    if (e < 0) {
      *out++ = '-';
      e = -e;
    }
    const auto er = std::to_chars(out, out + 8, e);
    out = er.ptr;
  };
  // The bound on kk lets 1e15 (kk 16) print as 1000000000000000.0, while 1e16 (kk 17) falls
  // through to the exponent form.
  if (k >= 0 && kk <= 16) {
    // 1234e7 -> 12340000000.0
    std::memcpy(out, digits, static_cast<size_t>(length));
    out += length;
    for (int i = length; i < kk; ++i) *out++ = '0';
    *out++ = '.';
    *out++ = '0';
  } else if (kk > 0 && kk <= 16) {
    // 1234e-2 -> 12.34
    std::memcpy(out, digits, static_cast<size_t>(kk));
    out += kk;
    *out++ = '.';
    std::memcpy(out, digits + kk, static_cast<size_t>(length - kk));
    out += length - kk;
  } else if (kk > -5 && kk <= 0) {
    // 1234e-6 -> 0.001234
    *out++ = '0';
    *out++ = '.';
    // For 0.001234 kk is -2, so two zeros go between the point and the digits.
    for (int i = kk; i < 0; ++i) *out++ = '0';
    std::memcpy(out, digits, static_cast<size_t>(length));
    out += length;
  } else if (length == 1) {
    // 1e30
    *out++ = digits[0];
    *out++ = 'e';
    write_exponent(kk - 1);
  } else {
    // 1234e30 -> 1.234e33
    *out++ = digits[0];
    *out++ = '.';
    std::memcpy(out, digits + 1, static_cast<size_t>(length - 1));
    out += length - 1;
    *out++ = 'e';
    write_exponent(kk - 1);
  }
  return static_cast<size_t>(out - buf);
}

std::string format_f64(double v) {
  char buf[40];
  return std::string(buf, format_f64(v, buf));
}

void append_escaped(std::string& out, std::string_view s) {
  escape_into(s, [&out](std::string_view piece) { out.append(piece); });
}

Writer::Writer(std::string& out, Style style) : str_(&out), style_(style) {}
Writer::Writer(Sink& sink, Style style) : sink_(&sink), style_(style) {}

void Writer::put(std::string_view s) {
  if (str_ != nullptr) {
    str_->append(s);
  } else if (ok_) {
    ok_ = sink_->write(s);
  }
}

void Writer::put_char(char c) {
  if (str_ != nullptr) {
    str_->push_back(c);
  } else if (ok_) {
    ok_ = sink_->write(std::string_view(&c, 1));
  }
}

void Writer::newline_indent() {
  put_char('\n');
  static constexpr char kSpaces[] = "                                                                ";
  // The depth is the number of containers open at the time of the call: two open ones give four
  // spaces.
  size_t n = has_items_.size() * 2;
  while (n > 0) {
    const size_t k = std::min(n, sizeof kSpaces - 1);
    put(std::string_view(kSpaces, k));
    n -= k;
  }
}

// Everything a value needs before it: nothing after a key; a comma and, indented, a line break
// inside an array.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no container and so gets no separator.
  if (has_items_.empty()) return;
  if (has_items_.back()) put_char(',');
  has_items_.back() = 1;
  if (style_ == Style::Indented) newline_indent();
}

void Writer::begin_object() {
  before_value();
  put_char('{');
  has_items_.push_back(0);
}

void Writer::key(std::string_view k) {
  assert(!has_items_.empty() && "a key belongs inside an object");
  // The key writes the comma and line break for the whole member; after_key_ then stops the value
  // from adding its own.
  if (has_items_.back()) put_char(',');
  has_items_.back() = 1;
  if (style_ == Style::Indented) newline_indent();
  escape_into(k, [this](std::string_view piece) { put(piece); });
  if (style_ == Style::Indented) put(": ");
  else put_char(':');
  after_key_ = true;
}

void Writer::end_object() {
  // The flag is read before the pop discards it, and the pop comes before the line break so that
  // the closing brace is indented like its opener.
  const bool items = has_items_.back() != 0;
  has_items_.pop_back();
  if (items && style_ == Style::Indented) newline_indent();
  put_char('}');
}

void Writer::begin_array() {
  before_value();
  put_char('[');
  has_items_.push_back(0);
}

void Writer::end_array() {
  const bool items = has_items_.back() != 0;
  has_items_.pop_back();
  if (items && style_ == Style::Indented) newline_indent();
  put_char(']');
}

void Writer::string(std::string_view s) {
  before_value();
  escape_into(s, [this](std::string_view piece) { put(piece); });
}

void Writer::u64(uint64_t v) {
  before_value();
  // The largest uint64_t has 20 decimal digits, so to_chars cannot run out of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  put(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void Writer::i64(int64_t v) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  put(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void Writer::f64(double v) {
  before_value();
  char buf[40];
  put(std::string_view(buf, format_f64(v, buf)));
}

void Writer::boolean(bool v) {
  before_value();
  put(v ? std::string_view("true") : std::string_view("false"));
}

void Writer::null() {
  before_value();
  put("null");
}

void Writer::optional_string(const std::optional<std::string>& s) {
  if (s) string(*s);
  else null();
}

// The text goes out exactly as given: it is neither parsed nor escaped, and the indented style
// does not reindent its inner lines.
void Writer::raw_value(std::string_view json_text) {
  before_value();
  put(json_text);
}

// Uses an explicit stack instead of recursion: write_one writes a scalar at once, but only opens a
// container and pushes a frame, which the loop below advances one child at a time. Frames point
// into `root`, which must not change meanwhile.
void Writer::value(const Value& root, bool sort_keys) {
  // One frame per open container; for objects, `order` is the member order to write.
  struct Frame {
    const Value* v;
    size_t next;
    std::vector<uint32_t> order;
  };
  std::vector<Frame> stack;
  auto write_one = [&](const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Null: null(); break;
      case Value::Kind::Bool: boolean(v.as_bool()); break;
      case Value::Kind::UInt: u64(v.as_u64()); break;
      case Value::Kind::Int: i64(v.as_i64()); break;
      case Value::Kind::Float: f64(v.as_f64()); break;
      case Value::Kind::String: string(v.as_string()); break;
      case Value::Kind::Array:
        begin_array();
        stack.push_back({&v, 0, {}});
        break;
      case Value::Kind::Object: {
        begin_object();
        Frame f{&v, 0, {}};
        if (sort_keys) {
          const Object& o = v.as_object();
          f.order.resize(o.size());
          for (size_t i = 0; i < o.size(); ++i) f.order[i] = static_cast<uint32_t>(i);
          std::stable_sort(f.order.begin(), f.order.end(),
                           [&o](uint32_t a, uint32_t b) { return o[a].first < o[b].first; });
        }
        stack.push_back(std::move(f));
        break;
      }
    }
  };
  write_one(root);
  // After a failed sink write the walk ends early and leaves the open containers unclosed.
  while (!stack.empty() && ok_) {
    Frame& f = stack.back();
    if (f.v->is_array()) {
      const Array& a = f.v->as_array();
      if (f.next == a.size()) {
        stack.pop_back();
        end_array();
        continue;
      }
      // `next` advances before write_one runs, because a nested container pushes a frame, which
      // may reallocate the stack and leave `f` dangling.
      write_one(a[f.next++]);
    } else {
      const Object& o = f.v->as_object();
      if (f.next == o.size()) {
        stack.pop_back();
        end_object();
        continue;
      }
      // `order` is filled only when sorting was asked for; otherwise document order applies.
      const size_t i = f.order.empty() ? f.next : f.order[f.next];
      ++f.next;
      key(o[i].first);
      write_one(o[i].second);
    }
  }
}

std::string to_string(const Value& v, Style style, bool sort_keys) {
  std::string out;
  Writer w(out, style);
  w.value(v, sort_keys);
  return out;
}

}  // namespace json
