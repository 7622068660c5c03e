// Structured debug text of the syntax tree.
//
// Every value is first turned into a flat run of layout events; a child node inside a record
// becomes one `Child` event that the driver expands later. The driver keeps one event run per
// open node on a heap stack, so printing needs no call depth proportional to the tree's depth.
// The layout writer turns the events into the single-line or the indented multi-line form.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "quilm_sql/ast/debug_value.h"
#include "quilm_sql/ast/reflect.h"

namespace quilm_sql::expressions {
namespace {

struct Event {
  enum Type : std::uint8_t {
    OpenRecord, Field, CloseRecord, OpenTuple, CloseTuple, OpenList, CloseList,
    OpenPair, ClosePair, Bare, Str, Chr, Int, UInt, Child,
  };
  Type type;
  std::uint32_t len = 0;
  union {
    const char* text;
    std::int64_t i;
    std::uint64_t u;
    char32_t c;
    const Expression* child;
  };
};
static_assert(sizeof(Event) == 16);

class Events {
 public:
  explicit Events(std::vector<Event>& out) : out_(out) {}
  void text(Event::Type t, std::string_view s) {
    Event e{t};
    e.len = static_cast<std::uint32_t>(s.size());
    e.text = s.data();
    out_.push_back(e);
  }
  void mark(Event::Type t) {
    Event e{t};
    e.u = 0;
    out_.push_back(e);
  }
  void integer(std::int64_t v) {
    Event e{Event::Int};
    e.i = v;
    out_.push_back(e);
  }
  void uinteger(std::uint64_t v) {
    Event e{Event::UInt};
    e.u = v;
    out_.push_back(e);
  }
  void chr(char32_t c) {
    Event e{Event::Chr};
    e.c = c;
    out_.push_back(e);
  }
  void child(const Expression* node) {
    Event e{Event::Child};
    e.child = node;
    out_.push_back(e);
  }

 private:
  std::vector<Event>& out_;
};

template <class T>
void emit(Events& o, const T& v);

template <class R>
void emit_record(Events& o, const R& r) {
  using M = reflect::Record<R>;
  if constexpr (M::style == reflect::Style::Unit || M::count == 0) {
    o.text(Event::Bare, M::name);
  } else if constexpr (M::style == reflect::Style::Tuple) {
    o.text(Event::OpenTuple, M::name);
    M::fields(r, [&](std::string_view, const auto& f, auto) { emit(o, f); });
    o.mark(Event::CloseTuple);
  } else {
    o.text(Event::OpenRecord, M::name);
    M::fields(r, [&](std::string_view name, const auto& f, auto) {
      o.text(Event::Field, name);
      emit(o, f);
    });
    o.mark(Event::CloseRecord);
  }
}

template <class T>
void emit(Events& o, const T& v) {
  if constexpr (std::is_same_v<T, Expression>) {
    o.child(&v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    o.text(Event::Str, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    o.text(Event::Bare, v ? "true" : "false");
  } else if constexpr (std::is_same_v<T, char32_t>) {
    o.chr(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    o.integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    o.uinteger(v);
  } else if constexpr (reflect::IsOptional<T>::value || reflect::IsOptBox<T>::value) {
    if (!v) {
      o.text(Event::Bare, "None");
    } else {
      o.text(Event::OpenTuple, "Some");
      emit(o, *v);
      o.mark(Event::CloseTuple);
    }
  } else if constexpr (reflect::IsBox<T>::value) {
    emit(o, *v);
  } else if constexpr (reflect::IsVector<T>::value) {
    o.mark(Event::OpenList);
    for (const auto& x : v) emit(o, x);
    o.mark(Event::CloseList);
  } else if constexpr (reflect::IsPair<T>::value) {
    o.mark(Event::OpenPair);
    emit(o, v.first);
    emit(o, v.second);
    o.mark(Event::ClosePair);
  } else if constexpr (reflect::IsTuple<T>::value) {
    o.mark(Event::OpenPair);
    std::apply([&](const auto&... x) { (emit(o, x), ...); }, v);
    o.mark(Event::ClosePair);
  } else if constexpr (std::is_same_v<T, Span>) {
    o.text(Event::OpenRecord, "Span");
    o.text(Event::Field, "start");
    o.uinteger(v.start);
    o.text(Event::Field, "end");
    o.uinteger(v.end);
    o.text(Event::Field, "line");
    o.uinteger(v.line);
    o.text(Event::Field, "column");
    o.uinteger(v.column);
    o.mark(Event::CloseRecord);
  } else if constexpr (reflect::Record<T>::is) {
    emit_record(o, v);
  } else if constexpr (reflect::Tagged<T>::is) {
    v.v.visit([&](const auto& alt) { emit_record(o, alt); });
  } else if constexpr (reflect::Plain<T>::is) {
    o.text(Event::Bare, reflect::Plain<T>::names[static_cast<std::size_t>(v)]);
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without debug text");
  }
}

template <class P>
void emit_payload(Events& o, const void* payload) {
  if constexpr (std::is_same_v<P, Expression>) {
    o.child(static_cast<const Expression*>(payload));
  } else if constexpr (std::is_empty_v<P>) {
    o.text(Event::Bare, reflect::Record<P>::name);
  } else {
    emit(o, *static_cast<const P*>(payload));
  }
}

void node_events(const Expression& node, std::vector<Event>& out) {
  out.clear();
  Events o(out);
  o.text(Event::OpenTuple, node.name());
  const void* p = detail::NodeAccess::payload(node);
  switch (node.kind()) {
#define QS_KIND(name, snake, payload) \
  case Kind::name:                    \
    emit_payload<payload>(o, p);      \
    break;
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
  }
  o.mark(Event::CloseTuple);
}

constexpr std::pair<char32_t, char32_t> kEscapeRanges[] = {
#include "quilm_sql/ast/unicode_escape_ranges.inc"
};

bool needs_unicode_escape(char32_t c) {
  const auto* it = std::upper_bound(std::begin(kEscapeRanges), std::end(kEscapeRanges), c,
                                    [](char32_t x, const auto& r) { return x < r.first; });
  if (it == std::begin(kEscapeRanges)) return false;
  --it;
  return c <= it->second;
}

// One character of a quoted text (quote '"') or character value (quote '\'').
void append_escaped(std::string& out, char32_t c, char quote) {
  switch (c) {
    case 0: out += "\\0"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (c == static_cast<char32_t>(quote)) {
    out += '\\';
    out += quote;
    return;
  }
  bool escape = c < 0x80 ? (c < 0x20 || c == 0x7F) : needs_unicode_escape(c);
  if (!escape) {
    base::append_utf8(out, c);
    return;
  }
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
  out += "\\u{";
  out.append(buf, r.ptr);
  out += '}';
}

// Decodes UTF-8; a malformed byte stands for U+FFFD so that the text still prints whole.
void append_quoted_text(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b >= 0x20 && b != 0x7F && b != '"' && b != '\\') {
        out += static_cast<char>(b);
      } else {
        append_escaped(out, b, '"');
      }
      ++i;
      continue;
    }
    int n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    char32_t c = n == 4 ? (b & 0x07) : n == 3 ? (b & 0x0F) : (b & 0x1F);
    bool ok = n != 0 && i + n <= s.size();
    for (int k = 1; ok && k < n; ++k) {
      unsigned char cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      append_escaped(out, 0xFFFD, '"');
      ++i;
      continue;
    }
    append_escaped(out, c, '"');
    i += n;
  }
  out += '"';
}

class LayoutWriter {
 public:
  LayoutWriter(bool pretty, const TextSink& sink) : pretty_(pretty), sink_(sink) {}

  bool failed() const { return failed_; }

  void handle(const Event& e) {
    switch (e.type) {
      case Event::OpenRecord:
        begin_value();
        put(std::string_view(e.text, e.len));
        put(pretty_ ? " {" : " { ");
        open_.push_back({0});
        break;
      case Event::Field:
        element_start();
        put(std::string_view(e.text, e.len));
        put(": ");
        break;
      case Event::CloseRecord:
        open_.pop_back();
        if (pretty_) {
          put("\n");
          indent();
          put("}");
        } else {
          put(" }");
        }
        end_value();
        break;
      case Event::OpenTuple:
        begin_value();
        put(std::string_view(e.text, e.len));
        put("(");
        open_.push_back({0});
        break;
      case Event::OpenList:
        begin_value();
        put("[");
        open_.push_back({0});
        break;
      case Event::OpenPair:
        begin_value();
        put("(");
        open_.push_back({0});
        break;
      case Event::CloseTuple:
      case Event::ClosePair:
      case Event::CloseList: {
        std::uint32_t count = open_.back().count;
        open_.pop_back();
        if (pretty_ && count > 0) {
          put("\n");
          indent();
        }
        put(e.type == Event::CloseList ? "]" : ")");
        end_value();
        break;
      }
      case Event::Bare:
        begin_value();
        put(std::string_view(e.text, e.len));
        end_value();
        break;
      case Event::Str:
        begin_value();
        append_quoted_text(buf_, std::string_view(e.text, e.len));
        maybe_flush();
        end_value();
        break;
      case Event::Chr:
        begin_value();
        buf_ += '\'';
        append_escaped(buf_, e.c, '\'');
        buf_ += '\'';
        end_value();
        break;
      case Event::Int:
      case Event::UInt: {
        begin_value();
        char buf[24];
        auto r = e.type == Event::Int ? std::to_chars(buf, buf + sizeof buf, e.i)
                                      : std::to_chars(buf, buf + sizeof buf, e.u);
        put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
        end_value();
        break;
      }
      case Event::Child:
        break;  // expanded by the driver
    }
  }

  bool finish() {
    flush();
    return !failed_;
  }

 private:
  struct Open {
    std::uint32_t count;
  };

  // A value that is an element of a tuple, list or pair starts a new element; a record field's
  // value was started by its Field event.
  void begin_value() {
    if (open_.empty() || field_pending_) {
      field_pending_ = false;
      return;
    }
    element_start();
    field_pending_ = false;
  }
  void element_start() {
    Open& o = open_.back();
    if (pretty_) {
      put("\n");
      indent();
    } else if (o.count > 0) {
      put(", ");
    }
    ++o.count;
    field_pending_ = true;
  }
  void end_value() {
    if (pretty_ && !open_.empty()) put(",");
  }
  void indent() {
    for (std::size_t i = 0; i < open_.size(); ++i) put("    ");
  }
  void put(std::string_view s) {
    buf_.append(s);
    maybe_flush();
  }
  void maybe_flush() {
    if (buf_.size() >= 1 << 16) flush();
  }
  void flush() {
    if (!failed_ && !buf_.empty() && !sink_(buf_)) failed_ = true;
    buf_.clear();
  }

  bool pretty_;
  const TextSink& sink_;
  std::string buf_;
  std::vector<Open> open_;
  bool field_pending_ = false;
  bool failed_ = false;
};

// Expands child nodes from a heap stack of event runs, one run per open node.
bool drive(bool pretty, const TextSink& sink, std::vector<Event> seed) {
  LayoutWriter w(pretty, sink);
  std::vector<std::vector<Event>> runs(1);
  std::vector<std::size_t> pos{0};
  runs[0] = std::move(seed);
  while (!pos.empty()) {
    std::size_t depth = pos.size() - 1;
    if (pos[depth] == runs[depth].size()) {
      pos.pop_back();
      continue;
    }
    const Event e = runs[depth][pos[depth]++];
    if (e.type == Event::Child) {
      if (runs.size() <= depth + 1) runs.emplace_back();
      node_events(*e.child, runs[depth + 1]);
      pos.push_back(0);
      continue;
    }
    w.handle(e);
    if (w.failed()) return false;
  }
  return w.finish();
}

}  // namespace

bool write_debug_text(const Expression& node, bool pretty, const TextSink& sink) {
  std::vector<Event> run;
  node_events(node, run);
  return drive(pretty, sink, std::move(run));
}

std::string debug_text(const Expression& node, bool pretty) {
  std::string out;
  write_debug_text(node, pretty, [&](std::string_view s) {
    out.append(s);
    return true;
  });
  return out;
}

std::ostream& operator<<(std::ostream& os, const Expression& node) {
  write_debug_text(node, false, [&](std::string_view s) {
    os.write(s.data(), static_cast<std::streamsize>(s.size()));
    return static_cast<bool>(os);
  });
  return os;
}

namespace detail {
#define QS_DEBUG_VALUE_DEF(T)                                                   \
  bool write_debug_value(const T& value, bool pretty, const TextSink& sink) {   \
    std::vector<Event> run;                                                     \
    Events o(run);                                                              \
    emit(o, value);                                                             \
    return drive(pretty, sink, std::move(run));                                 \
  }
QS_DEFINITION_ORDER(QS_DEBUG_VALUE_DEF, QS_DEBUG_VALUE_DEF)
#define QS_DEBUG_VARIANT_DEF(E, V, S) QS_DEBUG_VALUE_DEF(E##_##V)
#define QS_DEBUG_TAGGED_DEF(E, attrs) QS_VARIANTS_##E(QS_DEBUG_VARIANT_DEF)
QS_TAGGED_ENUMS(QS_DEBUG_TAGGED_DEF)
#define QS_DEBUG_PLAIN_DEF(E, attrs) QS_DEBUG_VALUE_DEF(E)
QS_PLAIN_ENUMS(QS_DEBUG_PLAIN_DEF)
QS_DEBUG_VALUE_DEF(Span)
#undef QS_DEBUG_PLAIN_DEF
#undef QS_DEBUG_TAGGED_DEF
#undef QS_DEBUG_VARIANT_DEF
#undef QS_DEBUG_VALUE_DEF
}  // namespace detail

}  // namespace quilm_sql::expressions
