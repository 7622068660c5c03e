// The field-by-field copy of the records, shared by copy.cpp (the driver) and the units that
// instantiate it a group of records each (type_groups.h). Include it only there.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quilm_sql/ast/field_shapes.h"
#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/ast/type_groups.h"

namespace quilm_sql::expressions::copy_impl {

// Child nodes still to copy: each source with the Null placeholder its copy goes into.
using Pending = std::vector<std::pair<const Expression*, Expression*>>;

// Whether a value of a type can own a node anywhere (`inferred_type` included). A value that
// cannot is copied by its own copy operations, which the compiler writes member by member.
template <class T>
inline constexpr bool kOwnsNodes =
    field_shapes::holds_node<field_shapes::AllFields, true, T>();

template <class... T>
constexpr bool owns_nodes_beside_inferred_type(field_shapes::TypeList<T...>) {
  return ((!std::is_same_v<T, InferredType> && kOwnsNodes<T>) || ...);
}
// A record whose only field that can own a node is its `inferred_type` (a column, a literal's
// leaves): while that is empty, as it nearly always is, the record is copied whole by its copy
// constructor, which builds each text and list in place instead of assigning it over a default.
template <class P>
inline constexpr bool kLeafBesideInferredType = [] {
  if constexpr (reflect::Record<P>::is && kOwnsNodes<P> &&
                requires(const P& p) { p.inferred_type; }) {
    return std::is_same_v<std::remove_cvref_t<decltype(std::declval<const P&>().inferred_type)>,
                          InferredType> &&
           !owns_nodes_beside_inferred_type(typename field_shapes::AllFields<P>::type{});
  } else {
    return false;
  }
}();

// How many tree levels a copy goes down by nested calls. A child below that depth waits in
// `deferred` and is copied from the driver's loop, so a tree of any depth copies on a small
// stack; the trees met in practice are far shallower, and their copy never waits.
inline constexpr int kNestedLevels = 48;

struct Copier {
  int depth = 0;
  Pending deferred;  // allocated only for a tree deeper than kNestedLevels
};

using CopyPayload = void* (*)(Copier&, const void*);
// [kind]: the copy of a payload of the kind (copy.cpp).
extern const CopyPayload kCopyPayload[kKindCount];

// Copies the node `s` into the Null placeholder `d`, at once or (below the nesting depth) later.
// A placeholder that waits sits in an already-sized container, so its address stays valid.
[[gnu::always_inline]] inline void copy_node(Copier& c, const Expression& s, Expression& d) {
  const void* ps = detail::NodeAccess::payload(s);
  if (ps == nullptr) {
    detail::NodeAccess::set(d, s.kind(), nullptr);
  } else if (c.depth < kNestedLevels) {
    ++c.depth;
    void* pd = kCopyPayload[static_cast<std::size_t>(s.kind())](c, ps);
    --c.depth;
    detail::NodeAccess::set(d, s.kind(), pd);
  } else {
    c.deferred.emplace_back(&s, &d);
  }
}

// Copies a record or tagged enumeration `s` into the default value `d`. Out of line, in the
// unit of the type's group: a record nested in many others is compiled once.
template <class T>
void copy_type(Copier& c, const T& s, T& d);

template <class T>
void cp(Copier& c, const T& s, T& d);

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
  } else if constexpr (reflect::IsVector<T>::value || std::is_same_v<T, std::string>) {
    return s.empty() && d.empty();
  } else {
    return false;
  }
}

template <class R>
void cp_fields(Copier& c, const R& s, R& d) {
  reflect::Record<R>::all2(s, d, [&](const auto& x, auto& y) {
    // A child node is copied in line: a call per child cost as much as the rest of its copy.
    if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Expression>) {
      copy_node(c, x, y);
    } else if (!nothing_to_copy(x, y)) {
      cp(c, x, y);
    }
    return true;
  });
}

template <class T>
void cp(Copier& c, const T& s, T& d) {
  if constexpr (std::is_same_v<T, Expression>) {
    copy_node(c, s, d);
  } else if constexpr (!kOwnsNodes<T>) {
    d = s;  // texts, spans, identifiers, lists of them: nothing below waits for a placeholder
  } else if constexpr (reflect::IsOptional<T>::value) {
    if (s) {
      d.emplace();
      cp(c, *s, *d);
    } else {
      d.reset();
    }
  } else if constexpr (reflect::IsOptBox<T>::value) {
    if (s) {
      d.emplace({});
      cp(c, *s, *d);
    } else {
      d.reset();
    }
  } else if constexpr (reflect::IsBox<T>::value) {
    if (s.has_value()) {
      cp(c, *s, *d);
    } else {
      d = s;  // empty, like its source
    }
  } else if constexpr (reflect::IsVector<T>::value) {
    // Sized once, then filled in order: a waiting placeholder keeps its address.
    d.clear();
    d.reserve(s.size());
    for (const auto& x : s) {
      if constexpr (std::is_same_v<typename T::value_type, Expression>) {
        copy_node(c, x, d.emplace_back());
      } else {
        cp(c, x, d.emplace_back());
      }
    }
  } else if constexpr (reflect::IsPair<T>::value) {
    cp(c, s.first, d.first);
    cp(c, s.second, d.second);
  } else if constexpr (reflect::IsTuple<T>::value) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (cp(c, std::get<I>(s), std::get<I>(d)), ...);
    }(std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (reflect::Record<T>::is || reflect::Tagged<T>::is) {
    copy_type(c, s, d);
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without copy");
  }
}

template <class T>
void copy_type(Copier& c, const T& s, T& d) {
  if constexpr (reflect::Tagged<T>::is) {
    s.v.visit([&](const auto& x) {
      using A = std::decay_t<decltype(x)>;
      cp_fields(c, x, d.v.template emplace<A>());
    });
  } else {
    cp_fields(c, s, d);
  }
}

// A new copy of a kind's payload `s`, or null for a payload without fields.
template <class P>
void* copy_payload(Copier& c, const void* s) {
  if constexpr (std::is_empty_v<P>) {
    return nullptr;
  } else if constexpr (std::is_same_v<P, Expression>) {
    auto* d = new P;
    copy_node(c, *static_cast<const P*>(s), *d);
    return d;
  } else if constexpr (!kOwnsNodes<P>) {
    return new P(*static_cast<const P*>(s));  // a leaf: built whole by its copy constructor
  } else if constexpr (kLeafBesideInferredType<P>) {
    const P& source = *static_cast<const P*>(s);
    if (!source.inferred_type) return new P(source);
    auto* d = new P;
    copy_type(c, source, *d);
    return d;
  } else {
    auto* d = new P;  // every field at its declared start: no clearing of the block first
    copy_type(c, *static_cast<const P*>(s), *d);
    return d;
  }
}

#define QS_RECORD_ENTRY(T)                                         \
  extern template void copy_type(Copier&, const T&, T&);           \
  extern template void* copy_payload<T>(Copier&, const void*);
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
  template void copy_type(Copier&, const T&, T&);   \
  template void* copy_payload<T>(Copier&, const void*);
#define QS_TAGGED_ENTRY(T) QS_RECORD_ENTRY(T)
#define QS_VARIANT_ENTRY(E, V)
QS_TYPES_OF(QS_GROUP_ROWS)
#undef QS_VARIANT_ENTRY
#undef QS_TAGGED_ENTRY
#undef QS_RECORD_ENTRY
}  // namespace quilm_sql::expressions::copy_impl
#endif
