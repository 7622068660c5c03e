// Compile-time field lists of every record, variant struct and enumeration, generated from the
// tables. The generic operations (debug text, equality, copy, destruction, walks) are templates
// over these; include this header only in the few .cpp files that instantiate them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quilm_sql/ast/records.h"

namespace quilm_sql::expressions::reflect {

enum class Style { Unit, Tuple, Struct };

constexpr std::string_view field_name(std::string_view cxx_name, unsigned attrs) {
  return (attrs & kKeyword) != 0 ? cxx_name.substr(0, cxx_name.size() - 1) : cxx_name;
}

// The child walks take every field but `inferred_type` and those marked kUnwalked.
constexpr bool walked_field(std::string_view cxx_name, unsigned attrs) {
  return (attrs & kUnwalked) == 0 && cxx_name != "inferred_type";
}

// Record<T>: records and the variant structs of tagged enumerations.
//   name, style, count
//   fields(r, f):     f(printed_name, r.field, attrs) for every field in order; attrs is a
//                     std::integral_constant of the field's FieldAttr flags
//   walked_fields(r, f): as fields, for the fields that the child walks take
//   all2(a, b, f):    f(a.field, b.field) for every field in order while f returns true
template <class T>
struct Record {
  static constexpr bool is = false;
};

#define QS_REFLECT_COUNT(shape, name, attrs) +1
#define QS_REFLECT_VISIT(shape, name, attrs) \
  f(field_name(#name, attrs), r.name, std::integral_constant<unsigned, (attrs)>{});
#define QS_REFLECT_ALL2(shape, name, attrs) &&f(a.name, b.name)
#define QS_REFLECT_WALKED(shape, name, attrs) \
  if constexpr (walked_field(#name, attrs)) f(field_name(#name, attrs), r.name);
#define QS_REFLECT_BODY(FIELDS)                               \
  static constexpr bool is = true;                            \
  static constexpr std::size_t count = 0 FIELDS(QS_REFLECT_COUNT); \
  template <class S, class Fn>                                \
  static void fields([[maybe_unused]] S& r, [[maybe_unused]] Fn&& f) { \
    FIELDS(QS_REFLECT_VISIT)                                  \
  }                                                           \
  template <class S, class Fn>                                \
  static void walked_fields([[maybe_unused]] S& r, [[maybe_unused]] Fn&& f) { \
    FIELDS(QS_REFLECT_WALKED)                                 \
  }                                                           \
  template <class A, class B, class Fn>                       \
  static bool all2([[maybe_unused]] A& a, [[maybe_unused]] B& b, [[maybe_unused]] Fn&& f) { \
    return true FIELDS(QS_REFLECT_ALL2);                      \
  }

#define QS_REFLECT_RECORD(R)                          \
  template <>                                         \
  struct Record<R> {                                  \
    static constexpr std::string_view name = #R;      \
    static constexpr Style style = Style::Struct;     \
    QS_REFLECT_BODY(QS_FIELDS_##R)                    \
  };
#define QS_REFLECT_NOTHING(E)
QS_DEFINITION_ORDER(QS_REFLECT_RECORD, QS_REFLECT_NOTHING)

#define QS_STYLE_UNIT Style::Unit
#define QS_STYLE_TUPLE Style::Tuple
#define QS_STYLE_STRUCT Style::Struct
#define QS_REFLECT_VARIANT(E, V, S)                   \
  template <>                                         \
  struct Record<E##_##V> {                            \
    static constexpr std::string_view name = #V;      \
    static constexpr Style style = QS_STYLE_##S;      \
    QS_REFLECT_BODY(QS_VFIELDS_##E##_##V)             \
  };
#define QS_REFLECT_TAGGED_VARIANTS(E, attrs) QS_VARIANTS_##E(QS_REFLECT_VARIANT)
QS_TAGGED_ENUMS(QS_REFLECT_TAGGED_VARIANTS)

// Tagged<T>: tagged enumerations (a struct holding `Variant v`).
template <class T>
struct Tagged {
  static constexpr bool is = false;
};
#define QS_REFLECT_TAGGED(E, attrs)  \
  template <>                        \
  struct Tagged<E> {                 \
    static constexpr bool is = true; \
  };
QS_TAGGED_ENUMS(QS_REFLECT_TAGGED)

// Plain<T>: enumerations without payloads; names[i] is the name of the i-th variant.
template <class T>
struct Plain {
  static constexpr bool is = false;
};
#define QS_REFLECT_PLAIN_NAME(E, V) #V,
#define QS_REFLECT_PLAIN(E, attrs)                                               \
  template <>                                                                    \
  struct Plain<E> {                                                              \
    static constexpr bool is = true;                                             \
    static constexpr std::string_view names[] = {QS_PLAIN_##E(QS_REFLECT_PLAIN_NAME)}; \
  };
QS_PLAIN_ENUMS(QS_REFLECT_PLAIN)

#undef QS_REFLECT_PLAIN
#undef QS_REFLECT_PLAIN_NAME
#undef QS_REFLECT_TAGGED
#undef QS_REFLECT_TAGGED_VARIANTS
#undef QS_REFLECT_VARIANT
#undef QS_STYLE_UNIT
#undef QS_STYLE_TUPLE
#undef QS_STYLE_STRUCT
#undef QS_REFLECT_NOTHING
#undef QS_REFLECT_RECORD
#undef QS_REFLECT_BODY
#undef QS_REFLECT_WALKED
#undef QS_REFLECT_ALL2
#undef QS_REFLECT_VISIT
#undef QS_REFLECT_COUNT

// Shape traits of the field types.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<Opt<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
// Read and built like a vector of texts by the generic visitors.
template <>
struct IsVector<TextList> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};
template <class T>
struct IsBox : std::false_type {};
template <class T>
struct IsBox<Box<T>> : std::true_type {};
template <class T>
struct IsOptBox : std::false_type {};
template <class T>
struct IsOptBox<OptBox<T>> : std::true_type {};

template <class T>
inline constexpr bool kDependentFalse = false;

}  // namespace quilm_sql::expressions::reflect
