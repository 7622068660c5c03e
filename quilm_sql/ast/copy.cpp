// Deep copy of a subtree. Each node's record is copied field by field with its child nodes left
// as Null placeholders, which are queued on a heap stack and filled in later; the copy never
// nests calls per tree level. Placeholders sit in already-sized containers, so their addresses
// stay valid until they are filled.
#include <vector>

#include "quilm_sql/ast/reflect.h"

namespace quilm_sql::expressions {
namespace {

using Pending = std::vector<std::pair<const Expression*, Expression*>>;

template <class T>
void cp(Pending& st, const T& s, T& d);

template <class R>
void cp_record(Pending& st, const R& s, R& d) {
  reflect::Record<R>::all2(s, d, [&](const auto& x, auto& y) {
    cp(st, x, y);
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
  } else if constexpr (reflect::Record<T>::is) {
    cp_record(st, s, d);
  } else if constexpr (reflect::Tagged<T>::is) {
    s.v.visit([&](const auto& x) {
      using A = std::decay_t<decltype(x)>;
      cp_record(st, x, d.v.template emplace<A>());
    });
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without copy");
  }
}

template <class P>
void* cp_payload(Pending& st, const void* s) {
  if constexpr (std::is_empty_v<P>) {
    return nullptr;
  } else {
    auto* d = new P();
    if constexpr (std::is_same_v<P, Expression>) {
      st.emplace_back(static_cast<const Expression*>(s), d);
    } else {
      cp(st, *static_cast<const P*>(s), *d);
    }
    return d;
  }
}

void drain(Pending& st) {
  while (!st.empty()) {
    auto [s, d] = st.back();
    st.pop_back();
    const void* ps = detail::NodeAccess::payload(*s);
    void* pd = nullptr;
    switch (s->kind()) {
#define QS_KIND(name, snake, payload)         \
  case Kind::name:                            \
    pd = ps ? cp_payload<payload>(st, ps) : nullptr; \
    break;
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
    }
    detail::NodeAccess::set(*d, s->kind(), pd);
  }
}

}  // namespace

Expression::Expression(const Expression& other) {
  Pending st;
  st.emplace_back(&other, this);
  drain(st);
}

Expression& Expression::operator=(const Expression& other) {
  if (this != &other) {
    Expression tmp(other);
    swap(tmp);
  }
  return *this;
}

}  // namespace quilm_sql::expressions
