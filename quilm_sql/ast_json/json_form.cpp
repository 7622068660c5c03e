// The JSON form of the syntax tree, derived from the record and enumeration tables.
//
// Each value is turned into a flat run of writer events. A child node (and a boxed nested data
// type) becomes one `Defer` event instead of being expanded in place; the driver keeps the events
// still to be written on one heap stack and expands a deferred value when it reaches it. So the
// call depth stays constant however deep the tree is, and the output still follows the tree in
// order, straight through the json::Writer.
#include "quilm_sql/ast_json/json_form.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast_json/policies.h"

namespace quilm_sql::ast_json {
namespace {

using namespace quilm_sql::expressions;  // the table macros name records unqualified
namespace reflect = quilm_sql::expressions::reflect;
using namespace policy;

// ---------------------------------------------------------------------------------------------
// Events.

class Emitter;
using Expand = void (*)(Emitter&, const void*);

struct Event {
  enum Op : std::uint8_t {
    BeginObject, EndObject, BeginArray, EndArray, Key, String, Char, U64, I64, Bool, Null, Defer,
  };
  struct Text {
    const char* data;
    std::size_t size;
  };
  struct Deferred {
    Expand fn;
    const void* p;
  };
  Op op;
  union {
    Text text;
    std::uint64_t u;
    std::int64_t i;
    char32_t c;
    bool b;
    Deferred defer;
  };
};

class Emitter {
 public:
  explicit Emitter(std::vector<Event>& out) : out_(out) {}
  void begin_object() { mark(Event::BeginObject); }
  void end_object() { mark(Event::EndObject); }
  void begin_array() { mark(Event::BeginArray); }
  void end_array() { mark(Event::EndArray); }
  void key(std::string_view k) { text(Event::Key, k); }
  void string(std::string_view s) { text(Event::String, s); }
  void chr(char32_t c) {
    Event e{Event::Char, {}};
    e.c = c;
    out_.push_back(e);
  }
  void u64(std::uint64_t v) {
    Event e{Event::U64, {}};
    e.u = v;
    out_.push_back(e);
  }
  void i64(std::int64_t v) {
    Event e{Event::I64, {}};
    e.i = v;
    out_.push_back(e);
  }
  void boolean(bool v) {
    Event e{Event::Bool, {}};
    e.b = v;
    out_.push_back(e);
  }
  void null() { mark(Event::Null); }
  void defer(Expand fn, const void* p) {
    Event e{Event::Defer, {}};
    e.defer.fn = fn;
    e.defer.p = p;
    out_.push_back(e);
  }

 private:
  void mark(Event::Op op) {
    Event e{op, {}};
    e.u = 0;
    out_.push_back(e);
  }
  void text(Event::Op op, std::string_view s) {
    Event e{op, {}};
    e.text.data = s.data();
    e.text.size = s.size();
    out_.push_back(e);
  }
  std::vector<Event>& out_;
};

// ---------------------------------------------------------------------------------------------
// Values.

// The members of every record and variant struct, without the braces around them; declared
// before the templates that call them.
#define QS_JSON_MEMBERS_DECL(R) void emit_members(Emitter& o, const R& r);
#define QS_JSON_NOTHING(E)
QS_DEFINITION_ORDER(QS_JSON_MEMBERS_DECL, QS_JSON_NOTHING)
#define QS_JSON_VARIANT_MEMBERS_DECL(E, V, S) QS_JSON_MEMBERS_DECL(E##_##V)
#define QS_JSON_TAGGED_MEMBERS_DECL(E, attrs) QS_VARIANTS_##E(QS_JSON_VARIANT_MEMBERS_DECL)
QS_TAGGED_ENUMS(QS_JSON_TAGGED_MEMBERS_DECL)
#undef QS_JSON_TAGGED_MEMBERS_DECL
#undef QS_JSON_VARIANT_MEMBERS_DECL

void emit_node(Emitter& o, const Expression& node, bool as_member);
void expand_node(Emitter& o, const void* p) {
  emit_node(o, *static_cast<const Expression*>(p), false);
}
// The node's key and payload as a member of an object that is already open (the tagged form).
void expand_node_member(Emitter& o, const void* p) {
  emit_node(o, *static_cast<const Expression*>(p), true);
}

template <class T>
void emit(Emitter& o, const T& v);

template <class T>
void expand_value(Emitter& o, const void* p) {
  emit(o, *static_cast<const T*>(p));
}

template <class E, class V>
void emit_variant(Emitter& o, const V& v);

template <class T>
void emit(Emitter& o, const T& v) {
  if constexpr (std::is_same_v<T, Expression>) {
    o.defer(&expand_node, &v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    o.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    o.boolean(v);
  } else if constexpr (std::is_same_v<T, char32_t>) {
    o.chr(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    o.i64(v);
  } else if constexpr (std::is_integral_v<T>) {
    o.u64(v);
  } else if constexpr (reflect::IsOptional<T>::value) {
    if (v) {
      emit(o, *v);
    } else {
      o.null();
    }
  } else if constexpr (reflect::IsOptBox<T>::value) {
    // Boxed values nest themselves (data types); deferring them keeps the call depth flat.
    if (v) {
      o.defer(&expand_value<std::decay_t<decltype(*v)>>, v.get());
    } else {
      o.null();
    }
  } else if constexpr (reflect::IsBox<T>::value) {
    o.defer(&expand_value<std::decay_t<decltype(*v)>>, &*v);
  } else if constexpr (reflect::IsVector<T>::value) {
    o.begin_array();
    for (const auto& x : v) emit(o, x);
    o.end_array();
  } else if constexpr (reflect::IsPair<T>::value) {
    o.begin_array();
    emit(o, v.first);
    emit(o, v.second);
    o.end_array();
  } else if constexpr (reflect::IsTuple<T>::value) {
    o.begin_array();
    std::apply([&](const auto&... x) { (emit(o, x), ...); }, v);
    o.end_array();
  } else if constexpr (std::is_same_v<T, Span>) {
    o.begin_object();
    o.key("start");
    o.u64(v.start);
    o.key("end");
    o.u64(v.end);
    o.key("line");
    o.u64(v.line);
    o.key("column");
    o.u64(v.column);
    o.end_object();
  } else if constexpr (reflect::Record<T>::is) {
    o.begin_object();
    emit_members(o, v);
    o.end_object();
  } else if constexpr (reflect::Tagged<T>::is) {
    v.v.visit([&](const auto& alt) { emit_variant<T>(o, alt); });
  } else if constexpr (reflect::Plain<T>::is) {
    o.string(plain_name(v));
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without a JSON form");
  }
}

// One member of a record, or nothing when its omission rule applies.
template <Omit P, class T>
void emit_member(Emitter& o, std::string_view key, const T& v) {
  static_assert(!NestedOptional<T>::value || P == Omit::Absent,
                "a nested optional member is left out when absent (omissions.def)");
  if constexpr (std::is_same_v<T, InferredType>) {
    static_assert(P == Omit::Never, "inferred types are left out when absent by their type");
    if (!v) return;
  } else if constexpr (P == Omit::Absent) {
    static_assert(reflect::IsOptional<T>::value || reflect::IsOptBox<T>::value,
                  "left out when absent: not an optional member");
    if (!v) return;
  } else if constexpr (P == Omit::Empty) {
    static_assert(reflect::IsVector<T>::value || std::is_same_v<T, std::string>,
                  "left out when empty: not a list or text");
    if (v.empty()) return;
  } else if constexpr (P == Omit::False) {
    static_assert(std::is_same_v<T, bool>, "left out when false: not a flag");
    if (!v) return;
  } else if constexpr (P == Omit::True) {
    static_assert(std::is_same_v<T, bool>, "left out when true: not a flag");
    if (v) return;
  } else if constexpr (P == Omit::Zero) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "left out when 0: not a number");
    if (v == 0) return;
  }
  o.key(key);
  emit(o, v);
}

// The data of a variant that has some: named fields as an object, one value as itself, several
// as an array.
template <class V>
void emit_content(Emitter& o, const V& v) {
  using M = reflect::Record<V>;
  if constexpr (M::style == reflect::Style::Struct) {
    o.begin_object();
    emit_members(o, v);
    o.end_object();
  } else if constexpr (M::count == 1) {
    emit(o, v._0);
  } else {
    o.begin_array();
    M::fields(v, [&](std::string_view, const auto& f, auto) { emit(o, f); });
    o.end_array();
  }
}

template <class E, class V>
void emit_variant(Emitter& o, const V& v) {
  using M = reflect::Record<V>;
  using S = TagStyle<E>;
  constexpr bool has_data = M::style != reflect::Style::Unit && M::count > 0;
  if constexpr (S::kind == Tagging::External) {
    if constexpr (!has_data) {
      o.string(M::name);
    } else {
      o.begin_object();
      o.key(M::name);
      emit_content(o, v);
      o.end_object();
    }
  } else if constexpr (S::kind == Tagging::Adjacent) {
    o.begin_object();
    o.key(S::tag);
    o.string(kVariantTag<V>.view());
    if constexpr (has_data) {
      o.key(S::content);
      emit_content(o, v);
    }
    o.end_object();
  } else {
    o.begin_object();
    o.key(S::tag);
    o.string(kVariantTag<V>.view());
    if constexpr (M::style == reflect::Style::Struct) {
      emit_members(o, v);
    } else if constexpr (M::style == reflect::Style::Tuple) {
      static_assert(M::count == 1, "an internally tagged variant holds one value");
      using F = std::decay_t<decltype(v._0)>;
      if constexpr (std::is_same_v<F, Expression>) {
        o.defer(&expand_node_member, &v._0);
      } else {
        static_assert(reflect::Record<F>::is, "an internally tagged variant holds a record or a node");
        emit_members(o, v._0);
      }
    }
    o.end_object();
  }
}

#define QS_JSON_FIELD(shape, name, attrs) \
  emit_member<kOmit<&Self::name>>(o, reflect::field_name(#name, attrs), r.name);
#define QS_JSON_MEMBERS_DEF(R)                                                         \
  void emit_members([[maybe_unused]] Emitter& o, [[maybe_unused]] const R& r) {        \
    using Self [[maybe_unused]] = R;                                                    \
    QS_FIELDS_##R(QS_JSON_FIELD)                                                       \
  }
QS_DEFINITION_ORDER(QS_JSON_MEMBERS_DEF, QS_JSON_NOTHING)
#define QS_JSON_VARIANT_MEMBERS_DEF(E, V, S)                                                 \
  [[maybe_unused]] void emit_members([[maybe_unused]] Emitter& o,       \
                                      [[maybe_unused]] const E##_##V& r) { \
    using Self [[maybe_unused]] = E##_##V;                                \
    QS_VFIELDS_##E##_##V(QS_JSON_FIELD)                                  \
  }
#define QS_JSON_TAGGED_MEMBERS_DEF(E, attrs) QS_VARIANTS_##E(QS_JSON_VARIANT_MEMBERS_DEF)
QS_TAGGED_ENUMS(QS_JSON_TAGGED_MEMBERS_DEF)
#undef QS_JSON_TAGGED_MEMBERS_DEF
#undef QS_JSON_VARIANT_MEMBERS_DEF
#undef QS_JSON_MEMBERS_DEF
#undef QS_JSON_NOTHING
#undef QS_JSON_FIELD

// ---------------------------------------------------------------------------------------------
// Nodes.

template <class P>
void emit_payload(Emitter& o, const void* p) {
  if constexpr (std::is_same_v<P, Expression>) {
    o.defer(&expand_node, p);
  } else if constexpr (std::is_empty_v<P>) {
    o.null();  // a payload record without fields
  } else {
    emit(o, *static_cast<const P*>(p));
  }
}

void emit_node(Emitter& o, const Expression& node, bool as_member) {
  if (!as_member) o.begin_object();
  o.key(node.variant_name());
  const void* p = expressions::detail::NodeAccess::payload(node);
  switch (node.kind()) {
#define QS_KIND(name, snake, payload) \
  case Kind::name:                    \
    emit_payload<payload>(o, p);      \
    break;
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
  }
  if (!as_member) o.end_object();
}

// ---------------------------------------------------------------------------------------------
// The driver.

// One character as the UTF-8 text of a string; a value that is no Unicode scalar value stands
// for U+FFFD so that the output stays valid JSON.
std::size_t encode_utf8(char32_t c, char* out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void apply(json::Writer& w, const Event& e) {
  switch (e.op) {
    case Event::BeginObject: w.begin_object(); break;
    case Event::EndObject: w.end_object(); break;
    case Event::BeginArray: w.begin_array(); break;
    case Event::EndArray: w.end_array(); break;
    case Event::Key: w.key(std::string_view(e.text.data, e.text.size)); break;
    case Event::String: w.string(std::string_view(e.text.data, e.text.size)); break;
    case Event::Char: {
      char buf[4];
      w.string(std::string_view(buf, encode_utf8(e.c, buf)));
      break;
    }
    case Event::U64: w.u64(e.u); break;
    case Event::I64: w.i64(e.i); break;
    case Event::Bool: w.boolean(e.b); break;
    case Event::Null: w.null(); break;
    case Event::Defer: break;  // expanded by the driver
  }
}

// Writes the events of `seed` in order, expanding deferred values where they stand. The stack
// holds the events still to be written, the next one on top.
bool drive(json::Writer& w, std::vector<Event> seed) {
  std::vector<Event> stack(seed.rbegin(), seed.rend());
  std::vector<Event> run;
  while (!stack.empty()) {
    const Event e = stack.back();
    stack.pop_back();
    if (e.op == Event::Defer) {
      run.clear();
      Emitter o(run);
      e.defer.fn(o, e.defer.p);
      stack.insert(stack.end(), run.rbegin(), run.rend());
      continue;
    }
    apply(w, e);
    if (!w.ok()) return false;
  }
  return w.ok();
}

template <class T>
bool write_erased(const T& value, json::Writer& w) {
  std::vector<Event> seed;
  Emitter o(seed);
  o.defer(&expand_value<T>, &value);
  return drive(w, std::move(seed));
}

}  // namespace

bool write_expression_json(const Expression& node, json::Writer& writer) {
  std::vector<Event> seed;
  Emitter o(seed);
  o.defer(&expand_node, &node);
  return drive(writer, std::move(seed));
}

bool write_expression_json_tagged(const Expression& node, std::string_view tag_key,
                                  std::string_view tag_value, json::Writer& writer) {
  std::vector<Event> seed;
  Emitter o(seed);
  o.begin_object();
  o.key(tag_key);
  o.string(tag_value);
  o.defer(&expand_node_member, &node);
  o.end_object();
  return drive(writer, std::move(seed));
}

bool write_expression_json(const Expression& node, json::Sink& sink, json::Style style) {
  json::Writer w(sink, style);
  return write_expression_json(node, w);
}

std::string expression_json(const Expression& node, json::Style style) {
  std::string out;
  json::Writer w(out, style);
  write_expression_json(node, w);
  return out;
}

namespace detail {
#define QS_JSON_VALUE_DEF(T)                                                        \
  bool write_value_json(const expressions::T& value, json::Writer& writer) {        \
    return write_erased(value, writer);                                             \
  }
QS_DEFINITION_ORDER(QS_JSON_VALUE_DEF, QS_JSON_VALUE_DEF)
#define QS_JSON_PLAIN_DEF(E, attrs) QS_JSON_VALUE_DEF(E)
QS_PLAIN_ENUMS(QS_JSON_PLAIN_DEF)
QS_JSON_VALUE_DEF(Span)
#undef QS_JSON_PLAIN_DEF
#undef QS_JSON_VALUE_DEF
}  // namespace detail

}  // namespace quilm_sql::ast_json
