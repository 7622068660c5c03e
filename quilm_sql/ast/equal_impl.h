// Structural equality of the records, shared by equal.cpp (the driver) and the units that
// instantiate it a group of records each (type_groups.h). Include it only there.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast/type_groups.h"

namespace quilm_sql::expressions::equal_impl {

// Child node pairs still to compare.
using Pending = std::vector<std::pair<const Expression*, const Expression*>>;

// Compares two records or tagged enumerations, their child nodes queued on `st`. Out of line,
// in the unit of the type's group: a record nested in many others is compiled once.
template <class T>
bool equal_type(Pending& st, const T& a, const T& b);

template <class T>
bool eq(Pending& st, const T& a, const T& b);

template <class R>
bool eq_fields(Pending& st, const R& a, const R& b) {
  return reflect::Record<R>::all2(a, b, [&](const auto& x, const auto& y) { return eq(st, x, y); });
}

template <class T>
bool eq(Pending& st, const T& a, const T& b) {
  if constexpr (std::is_same_v<T, Expression>) {
    st.emplace_back(&a, &b);
    return true;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> ||
                       std::is_enum_v<T> || std::is_same_v<T, Span>) {
    return a == b;
  } else if constexpr (reflect::IsOptional<T>::value || reflect::IsOptBox<T>::value) {
    if (!a || !b) return !a && !b;
    return eq(st, *a, *b);
  } else if constexpr (reflect::IsBox<T>::value) {
    if (!a.has_value() || !b.has_value()) return !a.has_value() && !b.has_value();
    return eq(st, *a, *b);
  } else if constexpr (reflect::IsVector<T>::value) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!eq(st, a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (reflect::IsPair<T>::value) {
    return eq(st, a.first, b.first) && eq(st, a.second, b.second);
  } else if constexpr (reflect::IsTuple<T>::value) {
    return std::apply(
        [&](const auto&... x) {
          return std::apply([&](const auto&... y) { return (eq(st, x, y) && ...); }, b);
        },
        a);
  } else if constexpr (reflect::Record<T>::is || reflect::Tagged<T>::is) {
    return equal_type(st, a, b);
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without equality");
  }
}

template <class T>
bool equal_type(Pending& st, const T& a, const T& b) {
  if constexpr (reflect::Tagged<T>::is) {
    if (a.v.index() != b.v.index()) return false;
    return a.v.visit([&](const auto& x) {
      using A = std::decay_t<decltype(x)>;
      return eq_fields(st, x, b.v.template get<A>());
    });
  } else {
    return eq_fields(st, a, b);
  }
}

// Compares the child nodes queued on `st` and theirs, until all are compared or two differ
// (equal.cpp).
bool drain(Pending& st);

template <class T>
bool equal_value(const T& a, const T& b) {
  Pending st;
  return eq(st, a, b) && drain(st);
}

// Compares two payloads of one kind.
template <class P>
bool equal_payload(Pending& st, const void* a, const void* b) {
  if constexpr (std::is_same_v<P, Expression>) {
    st.emplace_back(static_cast<const Expression*>(a), static_cast<const Expression*>(b));
    return true;
  } else if constexpr (std::is_empty_v<P>) {
    return true;
  } else {
    return equal_type(st, *static_cast<const P*>(a), *static_cast<const P*>(b));
  }
}

#define QS_RECORD_ENTRY(T)                                             \
  extern template bool equal_type(Pending&, const T&, const T&);       \
  extern template bool equal_payload<T>(Pending&, const void*, const void*);
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
#define QS_VARIANT_ENTRY(E, V)
QS_ALL_TYPES
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY

}  // namespace quilm_sql::expressions::equal_impl

#ifdef QS_GROUP_ROWS
namespace quilm_sql::expressions {
namespace equal_impl {
#define QS_RECORD_ENTRY(T)                                      \
  template bool equal_type(Pending&, const T&, const T&);       \
  template bool equal_payload<T>(Pending&, const void*, const void*);
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
#define QS_VARIANT_ENTRY(E, V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace equal_impl

// The equality of each type that records.h declares.
#define QS_RECORD_ENTRY(T) \
  bool operator==(const T& a, const T& b) { return equal_impl::equal_value(a, b); }
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
#define QS_VARIANT_ENTRY(E, V) QS_RECORD_ENTRY(E##_##V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace quilm_sql::expressions
#endif
