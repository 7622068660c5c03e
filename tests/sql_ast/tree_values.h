// Values of every node kind and every tagged enumeration for the whole-tree tests: payloads
// built as defaults, and payloads filled with something in every field. The per-type parts are
// compiled one unit per group of records (quilm_sql/ast/type_groups.h; the units are generated
// by tests/CMakeLists.txt), not in the test files that use them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "quilm_sql/ast/records.h"
#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast/type_groups.h"
#include "quilm_sql/ast_json/json_form.h"
#include "quilm_sql/ast_json/json_read.h"

namespace sql_ast_test {

namespace qe = quilm_sql::expressions;

// A node of kind `k` built from a default payload by Expression::make (no payload for the
// kinds whose record has no fields).
qe::Expression default_node_of(qe::Kind k);

// A node of `kind` whose payload is filled as Filler fills it.
qe::Expression filled_node(qe::Kind kind, bool inner_absent);

// Checks that every variant of the tagged enumeration E, filled, writes, reads back equal and
// writes the same bytes again.
template <class E>
void check_every_variant();

// Fills a value with something in every field: flags set, numbers and texts that are not empty
// or zero, one element in every list, every optional present, a plain enumeration's last value,
// and the tagged enumerations' variants in turn. Nesting stops after a few records (a data type
// holds data types). With `inner_absent`, an optional that holds an optional holds an absent one:
// the case the writer must keep apart from the outer one being absent.
struct Filler {
  bool inner_absent = false;
  unsigned depth = 0;
  unsigned turn = 0;
  static constexpr unsigned kMaxDepth = 3;

  template <class T>
  void fill(T& v);

  // Makes the variant hold its alternative number `n` (modulo their count), filled.
  template <class... Ts>
  void pick(qe::Variant<Ts...>& var, std::size_t n) {
    std::size_t i = n % sizeof...(Ts);
    std::size_t k = 0;
    ((k++ == i ? (void)fill(var.template emplace<Ts>()) : (void)0), ...);
  }
};

// Fills a record or tagged enumeration; out of line, in the unit of the type's group.
template <class T>
void fill_type(Filler& f, T& v);

template <class T>
void Filler::fill(T& v) {
  namespace reflect = qe::reflect;
  if constexpr (std::is_same_v<T, qe::Expression>) {
    v = qe::Expression::column("c\"é" + std::to_string(turn++));
  } else if constexpr (std::is_same_v<T, std::string>) {
    v = "t\"\\\n\u00e9" + std::to_string(turn++);
  } else if constexpr (std::is_same_v<T, bool>) {
    v = true;
  } else if constexpr (std::is_same_v<T, char32_t>) {
    v = U'\u00e9';
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    v = -7;
  } else if constexpr (std::is_integral_v<T>) {
    v = 4000000000u;
  } else if constexpr (reflect::IsOptional<T>::value) {
    v.emplace();
    using Inner = typename T::value_type;
    if constexpr (reflect::IsOptional<Inner>::value || reflect::IsOptBox<Inner>::value) {
      if (inner_absent) return;
    }
    fill(*v);
  } else if constexpr (reflect::IsOptBox<T>::value) {
    if (depth < kMaxDepth) fill(v.emplace({}));
  } else if constexpr (reflect::IsBox<T>::value) {
    if (depth < kMaxDepth) fill(*v);
  } else if constexpr (std::is_same_v<T, qe::TextList>) {
    v.push_back("-- note " + std::to_string(turn++));
  } else if constexpr (reflect::IsVector<T>::value) {
    v.emplace_back();
    fill(v.back());
  } else if constexpr (reflect::IsPair<T>::value) {
    fill(v.first);
    fill(v.second);
  } else if constexpr (reflect::IsTuple<T>::value) {
    std::apply([&](auto&... x) { (fill(x), ...); }, v);
  } else if constexpr (std::is_same_v<T, qe::Span>) {
    v = qe::Span{1, 2, 3, 4};
  } else if constexpr (reflect::Record<T>::is || reflect::Tagged<T>::is) {
    fill_type(*this, v);
  } else if constexpr (reflect::Plain<T>::is) {
    v = static_cast<T>(std::size(reflect::Plain<T>::names) - 1);
  } else {
    static_assert(reflect::kDependentFalse<T>, "shape without a filler");
  }
}

template <class T>
void fill_type(Filler& f, T& v) {
  if constexpr (qe::reflect::Tagged<T>::is) {
    f.pick(v.v, f.turn++);
  } else {
    if (f.depth >= Filler::kMaxDepth) return;
    ++f.depth;
    qe::reflect::Record<T>::fields(v, [&](std::string_view, auto& x, auto) { f.fill(x); });
    --f.depth;
  }
}

template <class E>
void check_every_variant() {
  namespace aj = quilm_sql::ast_json;
  std::size_t count = 0;
  [&]<class... Ts>(qe::Variant<Ts...>*) { count = sizeof...(Ts); }(
      static_cast<typename E::Variant*>(nullptr));
  for (std::size_t i = 0; i < count; ++i) {
    E value;
    Filler filler;
    filler.pick(value.v, i);
    const std::string text = aj::value_json(value);
    auto back = aj::read_value_json<E>(text);
    ASSERT_TRUE(back.ok()) << back.error().text() << "\n" << text;
    EXPECT_TRUE(*back == value) << text;
    EXPECT_EQ(aj::value_json(*back), text);
  }
}

template <class P>
qe::Expression default_node(qe::Kind k) {
  if constexpr (std::is_empty_v<P>) {
    return qe::Expression(k);
  } else {
    return qe::Expression::make(k, P{});
  }
}

template <class P>
void fill_payload(qe::Expression& node, Filler& filler) {
  if constexpr (!std::is_empty_v<P>) filler.fill(node.as<P>());
}

#define QS_RECORD_ENTRY(T)                                           \
  extern template void fill_type(Filler&, qe::T&);                   \
  extern template qe::Expression default_node<qe::T>(qe::Kind);      \
  extern template void fill_payload<qe::T>(qe::Expression&, Filler&);
#define QS_TAGGED_ENTRY(T) \
  QS_RECORD_ENTRY(T)       \
  extern template void check_every_variant<qe::T>();
#define QS_VARIANT_ENTRY(E, V)
QS_ALL_TYPES
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY

}  // namespace sql_ast_test

#ifdef QS_GROUP_ROWS
namespace sql_ast_test {
#define QS_RECORD_ENTRY(T)                                    \
  template void fill_type(Filler&, qe::T&);                   \
  template qe::Expression default_node<qe::T>(qe::Kind);      \
  template void fill_payload<qe::T>(qe::Expression&, Filler&);
#define QS_TAGGED_ENTRY(T) \
  QS_RECORD_ENTRY(T)       \
  template void check_every_variant<qe::T>();
#define QS_VARIANT_ENTRY(E, V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace sql_ast_test
#endif
