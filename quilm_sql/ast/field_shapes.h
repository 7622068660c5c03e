// What the records' field tables give at compile time: each record's fields as a list of shapes
// and as an in-line visit, over every field (what a release must free) or over the fields the
// walks take; and whether a value of a shape can hold a node somewhere in them.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "quilm_sql/ast/reflect.h"

namespace quilm_sql::expressions::field_shapes {

namespace rf = reflect;

// A shape that holds nothing: a field the walks do not take, and the head of each list below.
struct Leaf {};
template <class... T>
struct TypeList {};

// The fields of a record or of a tagged enum's variant struct, as a TypeList of their shapes.
template <class R>
struct AllFields;
template <class R>
struct WalkedFields;  // a field the walks do not take is a Leaf

#define QS_FS_ALL_FIELD(shape, name, attrs) , shape
#define QS_FS_WALKED_FIELD(shape, name, attrs) \
  , std::conditional_t<rf::walked_field(#name, attrs), shape, Leaf>
#define QS_FS_LISTS(R, FIELDS)                                   \
  template <>                                                    \
  struct AllFields<R> {                                          \
    using type = TypeList<Leaf FIELDS(QS_FS_ALL_FIELD)>;         \
  };                                                             \
  template <>                                                    \
  struct WalkedFields<R> {                                       \
    using type = TypeList<Leaf FIELDS(QS_FS_WALKED_FIELD)>;      \
  };

// Fields<R>::all(v, r) hands every field of a record or variant struct `r` (const or not) to
// `v.value` in declared order; Fields<R>::walked those the walks take. Listed in line from the
// tables: a visitor over them costs no lookup of field names at run time.
template <class R>
struct Fields;

#define QS_FS_VISIT_ALL(shape, name, attrs) v.value(r.name);
#define QS_FS_VISIT_WALKED(shape, name, attrs) \
  if constexpr (rf::walked_field(#name, attrs)) v.value(r.name);
#define QS_FS_VISITS(R, FIELDS)                                               \
  template <>                                                                 \
  struct Fields<R> {                                                          \
    template <class V, class Rec>                                             \
    [[gnu::always_inline]] static void all([[maybe_unused]] V& v,             \
                                           [[maybe_unused]] Rec& r) {         \
      FIELDS(QS_FS_VISIT_ALL)                                                 \
    }                                                                         \
    template <class V, class Rec>                                             \
    [[gnu::always_inline]] static void walked([[maybe_unused]] V& v,          \
                                              [[maybe_unused]] Rec& r) {      \
      FIELDS(QS_FS_VISIT_WALKED)                                              \
    }                                                                         \
  };
// Both the type lists above and the visits, from one pass over the tables.
#define QS_FS_DEFINE(R, FIELDS) QS_FS_LISTS(R, FIELDS) QS_FS_VISITS(R, FIELDS)
#define QS_FS_RECORD(R) QS_FS_DEFINE(R, QS_FIELDS_##R)
#define QS_FS_NOTHING(E)
#define QS_FS_VARIANT(E, V, S) QS_FS_DEFINE(E##_##V, QS_VFIELDS_##E##_##V)
#define QS_FS_TAGGED(E, attrs) QS_VARIANTS_##E(QS_FS_VARIANT)
QS_DEFINITION_ORDER(QS_FS_RECORD, QS_FS_NOTHING)
QS_TAGGED_ENUMS(QS_FS_TAGGED)
#undef QS_FS_TAGGED
#undef QS_FS_VARIANT
#undef QS_FS_NOTHING
#undef QS_FS_RECORD
#undef QS_FS_DEFINE
#undef QS_FS_VISITS
#undef QS_FS_VISIT_WALKED
#undef QS_FS_VISIT_ALL
#undef QS_FS_LISTS
#undef QS_FS_WALKED_FIELD
#undef QS_FS_ALL_FIELD

template <class T>
struct Boxed;
template <class T>
struct Boxed<Box<T>> {
  using type = T;
};
template <class T>
struct Boxed<OptBox<T>> {
  using type = T;
};

// Data types nest themselves through boxes, so records count down this budget; no chain of
// records inside one node is deeper.
inline constexpr int kNestingBudget = 16;

template <template <class> class Fields, bool kPastBudget, class T, int D = kNestingBudget>
constexpr bool holds_node();

template <template <class> class Fields, bool kPastBudget, int D, class... T>
constexpr bool any_holds(TypeList<T...>) {
  return (holds_node<Fields, kPastBudget, T, D>() || ...);
}
template <template <class> class Fields, bool kPastBudget, int D, class... T>
constexpr bool any_alternative_holds(Variant<T...>*) {
  return (any_holds<Fields, kPastBudget, D>(typename Fields<T>::type{}) || ...);
}

// Whether a value of shape T can hold a node in the fields that Fields lists. Past the nesting
// budget the answer is kPastBudget: true where a wrong no would lose nodes.
template <template <class> class Fields, bool kPastBudget, class T, int D>
constexpr bool holds_node() {
  if constexpr (std::is_same_v<T, Expression>) {
    return true;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, TextList> ||
                       std::is_trivially_destructible_v<T>) {
    return false;  // a node makes its holder non-trivially destructible
  } else if constexpr (rf::IsOptional<T>::value || rf::IsVector<T>::value) {
    return holds_node<Fields, kPastBudget, typename T::value_type, D>();
  } else if constexpr (rf::IsBox<T>::value || rf::IsOptBox<T>::value) {
    return holds_node<Fields, kPastBudget, typename Boxed<T>::type, D>();
  } else if constexpr (rf::IsPair<T>::value) {
    return holds_node<Fields, kPastBudget, typename T::first_type, D>() ||
           holds_node<Fields, kPastBudget, typename T::second_type, D>();
  } else if constexpr (rf::IsTuple<T>::value) {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (holds_node<Fields, kPastBudget, std::tuple_element_t<I, T>, D>() || ...);
    }(std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (D == 0) {
    return kPastBudget;
  } else if constexpr (rf::Record<T>::is) {
    return any_holds<Fields, kPastBudget, D - 1>(typename Fields<T>::type{});
  } else if constexpr (rf::Tagged<T>::is) {
    return any_alternative_holds<Fields, kPastBudget, D - 1>(
        static_cast<typename T::Variant*>(nullptr));
  } else {
    static_assert(rf::kDependentFalse<T>, "field shape without a field list");
    return true;
  }
}

}  // namespace quilm_sql::expressions::field_shapes
