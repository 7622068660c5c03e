// The layout events of the debug text, shared by debug_text.cpp (the driver and the layout
// writer) and the units that instantiate the events of a group of records each
// (type_groups.h). Include it only there.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "quilm_sql/ast/debug_value.h"
#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast/type_groups.h"

namespace quilm_sql::expressions::debug_impl {

// One step of the layout, in a flat list that stands for nested text. `type` tells which union
// member may be read. Texts are borrowed: `text` points into the printed value or at a constant
// name, with its length in `len`, so the value must stay alive and unchanged until the events are
// written.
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
// One byte of type, three of padding, four of `len` and the eight-byte union: a wider union member
// stops the build here.
static_assert(sizeof(Event) == 16);

// Appends events to a list the caller owns, which must outlive this object. Nothing is written out
// here.
class Events {
 public:
  explicit Events(std::vector<Event>& out) : out_(out) {}
  void text(Event::Type t, std::string_view s) {
    Event e{t};
    e.len = static_cast<std::uint32_t>(s.size());
    e.text = s.data();
    out_.push_back(e);
  }
  // For events whose type says everything; the union is zeroed so that it holds a set value.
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
  // The node is recorded by address and not descended into, so the nesting of emit calls ends at a
  // child node however deep the tree is.
  void child(const Expression* node) {
    Event e{Event::Child};
    e.child = node;
    out_.push_back(e);
  }

 private:
  std::vector<Event>& out_;
};

// The events of a record or tagged enumeration. Out of line, in the unit of the type's group:
// a record nested in many others is compiled once.
template <class T>
void emit_type(Events& o, const T& v);

// Declared ahead, as emit and emit_record call each other through nested records.
template <class T>
void emit(Events& o, const T& v);

template <class R>
void emit_record(Events& o, const R& r) {
  using M = reflect::Record<R>;
  // A record without fields is its bare name whatever its declared style, so no empty brackets are
  // opened.
  if constexpr (M::style == reflect::Style::Unit || M::count == 0) {
    o.text(Event::Bare, M::name);
  } else if constexpr (M::style == reflect::Style::Tuple) {
    o.text(Event::OpenTuple, M::name);
    M::fields(r, [&](std::string_view, const auto& f, auto) { emit(o, f); });
    o.mark(Event::CloseTuple);
  } else {
    o.text(Event::OpenRecord, M::name);
    M::fields(r, [&](std::string_view name, const auto& f, auto attrs) {
      // An absent field marked kSpelling is dropped together with its name, while other absent
      // optionals still show as None. The mark is tested at compile time, so `!f` need only
      // compile for the marked fields.
      if constexpr ((decltype(attrs)::value & kSpelling) != 0)
        if (!f) return;
      o.text(Event::Field, name);
      emit(o, f);
    });
    o.mark(Event::CloseRecord);
  }
}

// The shape is chosen at compile time and the first match wins, so the order of the branches
// counts: bool and char32_t are integral types too, and placed after the integer branches they
// would come out as numbers.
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
      // An optional holding 5 gives OpenTuple "Some", Int 5, CloseTuple.
      o.text(Event::OpenTuple, "Some");
      emit(o, *v);
      o.mark(Event::CloseTuple);
    }
  } else if constexpr (reflect::IsBox<T>::value) {
    // A box leaves no trace: its content is shown as if the field held it directly.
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
    // The comma fold runs left to right, which keeps the elements in order.
    std::apply([&](const auto&... x) { (emit(o, x), ...); }, v);
    o.mark(Event::ClosePair);
  } else if constexpr (std::is_same_v<T, Span>) {
    // Spelled out by hand with the same events a record of four fields would give.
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
  } else if constexpr (reflect::Record<T>::is || reflect::Tagged<T>::is) {
    emit_type(o, v);
  } else if constexpr (reflect::Plain<T>::is) {
    // The enumerator's value is the index into `names`, so the table must follow the enumerators'
    // order, counted from 0.
    o.text(Event::Bare, reflect::Plain<T>::names[static_cast<std::size_t>(v)]);
  } else {
    // Depends on T, so it fires only when a type no branch handles is instantiated.
    static_assert(reflect::kDependentFalse<T>, "field shape without debug text");
  }
}

template <class T>
void emit_type(Events& o, const T& v) {
  if constexpr (reflect::Tagged<T>::is) {
    // Only the alternative now held is shown, under its own record name; the enumeration's name is
    // not added.
    v.v.visit([&](const auto& alt) { emit_record(o, alt); });
  } else {
    emit_record(o, v);
  }
}

// Writes the events of `seed`, expanding child nodes on the way (debug_text.cpp).
bool drive(bool pretty, const TextSink& sink, std::vector<Event> seed);

// Lays out the value down to its child nodes, then hands the events to drive, which expands those
// nodes. The events point into `value`, which the reference keeps reachable for the whole call.
template <class T>
bool write_value(const T& value, bool pretty, const TextSink& sink) {
  std::vector<Event> run;
  Events o(run);
  emit(o, value);
  return drive(pretty, sink, std::move(run));
}

// The events of a kind's payload.
template <class P>
void emit_payload(Events& o, const void* payload) {
  if constexpr (std::is_same_v<P, Expression>) {
    o.child(static_cast<const Expression*>(payload));
  } else if constexpr (std::is_empty_v<P>) {
    // The pointer is not read here: a payload without fields is stored as null.
    o.text(Event::Bare, reflect::Record<P>::name);
  } else {
    // The cast is unchecked, so the caller must pair the payload with the function made for its
    // kind.
    emit_type(o, *static_cast<const P*>(payload));
  }
}

// Keeps the including units from instantiating these templates again; the definitions come from
// the unit that compiles the type's group.
#define QS_RECORD_ENTRY(T)                              \
  extern template void emit_type(Events&, const T&);    \
  extern template void emit_payload<T>(Events&, const void*);
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
// Alternatives need no entry, as they are emitted inside their enumeration's emit_type.
#define QS_VARIANT_ENTRY(E, V)
QS_ALL_TYPES
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY

}  // namespace quilm_sql::expressions::debug_impl

#ifdef QS_GROUP_ROWS
namespace quilm_sql::expressions {
namespace debug_impl {
// The definitions promised above, for the types of the group QS_GROUP_ROWS names. A type in no
// compiled group would fail at link time.
#define QS_RECORD_ENTRY(T)                     \
  template void emit_type(Events&, const T&);  \
  template void emit_payload<T>(Events&, const void*);
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
#define QS_VARIANT_ENTRY(E, V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace debug_impl

// The debug text of each type that debug_value.h declares.
namespace detail {
// Ordinary overloads, so a caller needs only their declarations and not the templates.
#define QS_RECORD_ENTRY(T)                                                  \
  bool write_debug_value(const T& value, bool pretty, const TextSink& sink) { \
    return debug_impl::write_value(value, pretty, sink);                  \
  }
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
// Here an alternative does get an entry, under the pasted name: E and V become the type E_V, which
// can then be printed on its own.
#define QS_VARIANT_ENTRY(E, V) QS_RECORD_ENTRY(E##_##V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace detail
}  // namespace quilm_sql::expressions
#endif
