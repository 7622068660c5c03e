// The field-by-field copy of the records, shared by copy.cpp (the driver) and the units that
// instantiate it a group of records each (type_groups.h). Include it only there.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast/type_groups.h"

namespace quilm_sql::expressions::copy_impl {

// Child nodes still to copy: each source with the Null placeholder its copy goes into.
using Pending = std::vector<std::pair<const Expression*, Expression*>>;

// Copies a record or tagged enumeration `s` into the default value `d`. Out of line, in the
// unit of the type's group: a record nested in many others is compiled once.
template <class T>
void copy_type(Pending& st, const T& s, T& d);

template <class T>
void cp(Pending& st, const T& s, T& d);

// Whether copying `s` into `d` changes nothing: both are an absent optional, an empty list or a
// node without payload of the same kind. Most fields of a record are such (comments, spans,
// optional clauses), so the test is made in the record's own loop instead of a call per field.
template <class T>
[[gnu::always_inline]] inline bool nothing_to_copy(const T& s, const T& d) {
  if constexpr (std::is_same_v<T, Expression>) {
    return detail::NodeAccess::payload(s) == nullptr &&
           detail::NodeAccess::payload(d) == nullptr && s.kind() == d.kind();
  } else if constexpr (reflect::IsOptional<T>::value || reflect::IsOptBox<T>::value) {
    return !s && !d;
  } else if constexpr (reflect::IsVector<T>::value) {
    return s.empty() && d.empty();
  } else {
    return false;
  }
}

template <class R>
void cp_fields(Pending& st, const R& s, R& d) {
  reflect::Record<R>::all2(s, d, [&](const auto& x, auto& y) {
    if (!nothing_to_copy(x, y)) cp(st, x, y);
    return true;
  });
}

template <class T>
void cp(Pending& st, const T& s, T& d) {
  if constexpr (std::is_same_v<T, Expression>) {
    st.emplace_back(&s, &d);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> ||
                       std::is_enum_v<T> || std::is_same_v<T, Span>) {
    d = s;
  } else if constexpr (reflect::IsOptional<T>::value) {
    if (s) {
      d.emplace();
      cp(st, *s, *d);
    } else {
      d.reset();
    }
  } else if constexpr (reflect::IsOptBox<T>::value) {
    if (s) {
      d.emplace({});
      cp(st, *s, *d);
    } else {
      d.reset();
    }
  } else if constexpr (reflect::IsBox<T>::value) {
    if (s.has_value()) {
      cp(st, *s, *d);
    } else {
      d = s;  // empty, like its source
    }
  } else if constexpr (reflect::IsVector<T>::value) {
    d.clear();
    d.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) cp(st, s[i], d[i]);
  } else if constexpr (reflect::IsPair<T>::value) {
    cp(st, s.first, d.first);
    cp(st, s.second, d.second);
  } else if constexpr (reflect::IsTuple<T>::value) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (cp(st, std::get<I>(s), std::get<I>(d)), ...);
    }(std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (reflect::Record<T>::is || reflect::Tagged<T>::is) {
    copy_type(st, s, d);
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without copy");
  }
}

template <class T>
void copy_type(Pending& st, const T& s, T& d) {
  if constexpr (reflect::Tagged<T>::is) {
    s.v.visit([&](const auto& x) {
      using A = std::decay_t<decltype(x)>;
      cp_fields(st, x, d.v.template emplace<A>());
    });
  } else {
    cp_fields(st, s, d);
  }
}

// A new copy of a kind's payload `s`, or null for a payload without fields.
template <class P>
void* copy_payload(Pending& st, const void* s) {
  if constexpr (std::is_empty_v<P>) {
    return nullptr;
  } else {
    auto* d = new P;  // every field at its declared start: no clearing of the block first
    if constexpr (std::is_same_v<P, Expression>) {
      st.emplace_back(static_cast<const Expression*>(s), d);
    } else {
      copy_type(st, *static_cast<const P*>(s), *d);
    }
    return d;
  }
}

#define QS_RECORD_ENTRY(T)                                         \
  extern template void copy_type(Pending&, const T&, T&);          \
  extern template void* copy_payload<T>(Pending&, const void*);
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
#define QS_VARIANT_ENTRY(E, V)
QS_ALL_TYPES
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY

}  // namespace quilm_sql::expressions::copy_impl

#ifdef QS_GROUP_ROWS
namespace quilm_sql::expressions::copy_impl {
#define QS_RECORD_ENTRY(T)                          \
  template void copy_type(Pending&, const T&, T&);  \
  template void* copy_payload<T>(Pending&, const void*);
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
#define QS_VARIANT_ENTRY(E, V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace quilm_sql::expressions::copy_impl
#endif
