// Structured debug text of the syntax tree.
//
// Every value is first turned into a flat run of layout events; a child node inside a record
// becomes one `Child` event that the driver expands later. The driver keeps one event run per
// open node on a heap stack, so printing needs no call depth proportional to the tree's depth.
// The layout writer turns the events into the single-line or the indented multi-line form.
#include <algorithm>
#include <iterator>
#include <charconv>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "quilm_sql/ast/debug_impl.h"

namespace quilm_sql::expressions {
namespace {

using debug_impl::Event;
using debug_impl::Events;

using EmitPayload = void (*)(Events&, const void*);

constexpr EmitPayload kEmitPayload[] = {
#define QS_KIND(name, snake, payload) &debug_impl::emit_payload<payload>,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
static_assert(std::size(kEmitPayload) == kKindCount);

void node_events(const Expression& node, std::vector<Event>& out) {
  out.clear();
  Events o(out);
  o.text(Event::OpenTuple, node.name());
  kEmitPayload[static_cast<std::size_t>(node.kind())](o, detail::NodeAccess::payload(node));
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

}  // namespace

// Expands child nodes from a heap stack of event runs, one run per open node.
bool debug_impl::drive(bool pretty, const TextSink& sink, std::vector<Event> seed) {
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

bool write_debug_text(const Expression& node, bool pretty, const TextSink& sink) {
  std::vector<Event> run;
  node_events(node, run);
  return debug_impl::drive(pretty, sink, std::move(run));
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

// The debug text of the leaf values that debug_value.h declares; the records' are in their
// groups' units.
namespace detail {
#define QS_DEBUG_VALUE_DEF(T)                                                 \
  bool write_debug_value(const T& value, bool pretty, const TextSink& sink) { \
    return debug_impl::write_value(value, pretty, sink);                      \
  }
#define QS_DEBUG_PLAIN_DEF(E, attrs) QS_DEBUG_VALUE_DEF(E)
QS_PLAIN_ENUMS(QS_DEBUG_PLAIN_DEF)
QS_DEBUG_VALUE_DEF(Span)
#undef QS_DEBUG_PLAIN_DEF
#undef QS_DEBUG_VALUE_DEF
}  // namespace detail

}  // namespace quilm_sql::expressions
