// Structural equality over every field, spans and comments included. Child nodes are compared
// from a heap stack of pending pairs, never by a nested call per tree level.
#include <vector>

#include "quilm_sql/ast/reflect.h"

namespace quilm_sql::expressions {
namespace {

using Pending = std::vector<std::pair<const Expression*, const Expression*>>;

template <class T>
bool eq(Pending& st, const T& a, const T& b);

template <class R>
bool eq_record(Pending& st, const R& a, const R& b) {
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
  } else if constexpr (reflect::Record<T>::is) {
    return eq_record(st, a, b);
  } else if constexpr (reflect::Tagged<T>::is) {
    if (a.v.index() != b.v.index()) return false;
    return a.v.visit([&](const auto& x) {
      using A = std::decay_t<decltype(x)>;
      return eq_record(st, x, b.v.template get<A>());
    });
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without equality");
  }
}

template <class P>
bool eq_payload(Pending& st, const void* a, const void* b) {
  if constexpr (std::is_same_v<P, Expression>) {
    st.emplace_back(static_cast<const Expression*>(a), static_cast<const Expression*>(b));
    return true;
  } else if constexpr (std::is_empty_v<P>) {
    return true;
  } else {
    return eq(st, *static_cast<const P*>(a), *static_cast<const P*>(b));
  }
}

bool drain(Pending& st) {
  while (!st.empty()) {
    auto [a, b] = st.back();
    st.pop_back();
    if (a == b) continue;
    if (a->kind() != b->kind()) return false;
    const void* pa = detail::NodeAccess::payload(*a);
    const void* pb = detail::NodeAccess::payload(*b);
    bool same = true;
    switch (a->kind()) {
#define QS_KIND(name, snake, payload)          \
  case Kind::name:                             \
    same = eq_payload<payload>(st, pa, pb);    \
    break;
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
    }
    if (!same) return false;
  }
  return true;
}

template <class T>
bool equal_value(const T& a, const T& b) {
  Pending st;
  return eq(st, a, b) && drain(st);
}

}  // namespace

bool operator==(const Expression& a, const Expression& b) { return equal_value(a, b); }

#define QS_EQ_DEF(T) \
  bool operator==(const T& a, const T& b) { return equal_value(a, b); }
QS_DEFINITION_ORDER(QS_EQ_DEF, QS_EQ_DEF)
#define QS_EQ_VARIANT_DEF(E, V, S) QS_EQ_DEF(E##_##V)
#define QS_EQ_TAGGED_DEF(E, attrs) QS_VARIANTS_##E(QS_EQ_VARIANT_DEF)
QS_TAGGED_ENUMS(QS_EQ_TAGGED_DEF)

}  // namespace quilm_sql::expressions
