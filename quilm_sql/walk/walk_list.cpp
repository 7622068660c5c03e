// The traversal flavour of the child walk (references appended to the caller's list, no path),
// and which kinds can hold children at all.
#include <array>
#include <tuple>

#include "quilm_sql/walk/walk_engine.h"

namespace quilm_sql::walk {

void append_children(const Expression& node, std::vector<const Expression*>& out) {
  auto e = detail::make_engine(detail::NoPath{}, [&out](const Expression& child, detail::NoPath) {
    out.push_back(&child);
  });
  detail::walk_node<const Expression>(node, e);
}

}  // namespace quilm_sql::walk

// Whether a type can hold a node somewhere in the fields that the walks take, decided from the
// tables at compile time. Data types nest themselves, so records count down a nesting budget;
// no chain of records inside one node is deeper than it.
namespace quilm_sql::walk::node_shapes {

using namespace quilm_sql::expressions;  // the tables name their shapes relative to it
namespace rf = quilm_sql::expressions::reflect;

struct Leaf {};
template <class... T>
struct TypeList {};
template <class R>
struct WalkedShapes;

#define QS_WS_FIELD(shape, name, attrs) , std::conditional_t<rf::walked_field(#name, attrs), shape, Leaf>
#define QS_WS_RECORD(R)                                     \
  template <>                                               \
  struct WalkedShapes<R> {                                  \
    using type = TypeList<Leaf QS_FIELDS_##R(QS_WS_FIELD)>; \
  };
#define QS_WS_NOTHING(E)
#define QS_WS_VARIANT(E, V, S)                                      \
  template <>                                                       \
  struct WalkedShapes<E##_##V> {                                    \
    using type = TypeList<Leaf QS_VFIELDS_##E##_##V(QS_WS_FIELD)>;  \
  };
#define QS_WS_TAGGED(E, attrs) QS_VARIANTS_##E(QS_WS_VARIANT)
QS_DEFINITION_ORDER(QS_WS_RECORD, QS_WS_NOTHING)
QS_TAGGED_ENUMS(QS_WS_TAGGED)
#undef QS_WS_TAGGED
#undef QS_WS_VARIANT
#undef QS_WS_NOTHING
#undef QS_WS_RECORD
#undef QS_WS_FIELD

template <class T>
struct Inner;
template <class T>
struct Inner<Box<T>> {
  using type = T;
};
template <class T>
struct Inner<OptBox<T>> {
  using type = T;
};

inline constexpr int kNestingBudget = 16;

template <class T, int D>
constexpr bool holds();

template <int D, class... T>
constexpr bool any_holds(TypeList<T...>) {
  return (holds<T, D>() || ...);
}
template <int D, class... T>
constexpr bool any_alternative_holds(expressions::Variant<T...>*) {
  return (any_holds<D>(typename WalkedShapes<T>::type{}) || ...);
}

template <class T, int D>
constexpr bool holds() {
  if constexpr (std::is_same_v<T, Expression>) {
    return true;
  } else if constexpr (std::is_same_v<T, Leaf> || std::is_same_v<T, std::string> ||
                       std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, Span>) {
    return false;
  } else if constexpr (rf::IsOptional<T>::value || rf::IsVector<T>::value) {
    return holds<typename T::value_type, D>();
  } else if constexpr (rf::IsBox<T>::value || rf::IsOptBox<T>::value) {
    return holds<typename Inner<T>::type, D>();
  } else if constexpr (rf::IsPair<T>::value) {
    return holds<typename T::first_type, D>() || holds<typename T::second_type, D>();
  } else if constexpr (rf::IsTuple<T>::value) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (holds<std::tuple_element_t<I, T>, D>() || ...);
    }(std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (D == 0) {
    return false;
  } else if constexpr (rf::Record<T>::is) {
    return any_holds<D - 1>(typename WalkedShapes<T>::type{});
  } else if constexpr (rf::Tagged<T>::is) {
    return any_alternative_holds<D - 1>(static_cast<typename T::Variant*>(nullptr));
  } else {
    static_assert(rf::kDependentFalse<T>, "field shape without walk");
    return false;
  }
}

template <class P>
constexpr bool kind_holds() {
  if constexpr (std::is_empty_v<P>) {
    return false;
  } else {
    return holds<P, kNestingBudget>();
  }
}

constexpr std::array<bool, kKindCount> kCanHaveChildren = {
#define QS_KIND(name, snake, payload) kind_holds<payload>(),
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};

}  // namespace quilm_sql::walk::node_shapes

namespace quilm_sql::walk {

bool kind_can_have_children(Kind kind) noexcept {
  return node_shapes::kCanHaveChildren[static_cast<std::size_t>(kind)];
}

}  // namespace quilm_sql::walk
