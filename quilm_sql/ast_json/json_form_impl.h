// The events of the tree's JSON form, shared by json_form.cpp (the driver) and the units that
// define the members of a group of records each (type_groups.h). Include it only there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast/type_groups.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/ast_json/policies.h"

namespace quilm_sql::ast_json::form_impl {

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
// before the templates that call them and defined in the unit of the type's group. Specialised
// for each: a call names the one it means, where a set of overloads would be weighed member by
// member at every call.
template <class R>
void emit_members(Emitter& o, const R& r);
#define QS_RECORD_ENTRY(R) \
  template <>              \
  void emit_members<R>(Emitter & o, const R& r);
#define QS_TAGGED_ENTRY(E)
#define QS_VARIANT_ENTRY(E, V) QS_RECORD_ENTRY(E##_##V)
QS_ALL_TYPES
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY

// A node as a value, and its key and payload as a member of an object that is already open
// (the tagged form) (json_form.cpp).
void expand_node(Emitter& o, const void* p);
void expand_node_member(Emitter& o, const void* p);

template <class T>
void emit(Emitter& o, const T& v);

template <class T>
void expand_value(Emitter& o, const void* p) {
  emit(o, *static_cast<const T*>(p));
}

template <class E, class V>
void emit_variant(Emitter& o, const V& v);

// A tagged enumeration's value; out of line, in the unit of its group.
template <class E>
void emit_tagged(Emitter& o, const E& e);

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
    // Boxed values (data types, which nest themselves, and rarely written clauses) are deferred,
    // which keeps the call depth flat.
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
    emit_tagged(o, v);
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

// Writes the events of `seed` in order, expanding deferred values where they stand
// (json_form.cpp).
bool drive(json::Writer& w, std::vector<Event> seed);

template <class T>
bool write_erased(const T& value, json::Writer& w) {
  std::vector<Event> seed;
  Emitter o(seed);
  o.defer(&expand_value<T>, &value);
  return drive(w, std::move(seed));
}

template <class E>
void emit_tagged(Emitter& o, const E& e) {
  e.v.visit([&](const auto& alt) { emit_variant<E>(o, alt); });
}

// The member of a node object: a kind's payload.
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

#define QS_RECORD_ENTRY(T) extern template void emit_payload<T>(Emitter&, const void*);
#define QS_TAGGED_ENTRY(T) \
  QS_RECORD_ENTRY(T)       \
  extern template void emit_tagged<T>(Emitter&, const T&);
#define QS_VARIANT_ENTRY(E, V)
QS_ALL_TYPES
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY

}  // namespace quilm_sql::ast_json::form_impl

#ifdef QS_GROUP_ROWS
namespace quilm_sql::ast_json {
namespace form_impl {
#define QS_JSON_FIELD(shape, name, attrs) \
  emit_member<kOmit<&Self::name>>(o, reflect::field_name(#name, attrs), r.name);
#define QS_RECORD_ENTRY(R)                                                       \
  template <>                                                                    \
  void emit_members<R>([[maybe_unused]] Emitter & o, [[maybe_unused]] const R& r) { \
    using Self [[maybe_unused]] = R;                                              \
    QS_FIELDS_##R(QS_JSON_FIELD)                                                 \
  }
#define QS_TAGGED_ENTRY(E)
#define QS_VARIANT_ENTRY(E, V)                                                    \
  template <>                                                                     \
  void emit_members<E##_##V>([[maybe_unused]] Emitter & o,                        \
                             [[maybe_unused]] const E##_##V& r) {                 \
    using Self [[maybe_unused]] = E##_##V;                                         \
    QS_VFIELDS_##E##_##V(QS_JSON_FIELD)                                           \
  }
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
#undef QS_JSON_FIELD
#define QS_RECORD_ENTRY(T) template void emit_payload<T>(Emitter&, const void*);
#define QS_TAGGED_ENTRY(T) \
  QS_RECORD_ENTRY(T)       \
  template void emit_tagged<T>(Emitter&, const T&);
#define QS_VARIANT_ENTRY(E, V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace form_impl

// The JSON form of each type that json_form.h declares.
namespace detail {
#define QS_RECORD_ENTRY(T)                                                          \
  bool write_value_json(const expressions::T& value, json::Writer& writer) {        \
    return form_impl::write_erased(value, writer);                                  \
  }
#define QS_TAGGED_ENTRY(E) QS_RECORD_ENTRY(E)
#define QS_VARIANT_ENTRY(E, V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace detail
}  // namespace quilm_sql::ast_json
#endif
