// The generic child walk over the record tables, for the flavour of child_walk.h that tells
// each child's path (walk_path.cpp), behind one switch over the 927 kinds. The flavours that
// carry no path list a node's children through child_lister.h.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <variant>

#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::walk::detail {

namespace qe = quilm_sql::expressions;
namespace rf = quilm_sql::expressions::reflect;

// The path policy: the path from the node to the child visited.
struct TrackedPath {
  ChildPath& path;
  void push_field(std::string_view name) { path.push_back(ChildPathSegment::named(name)); }
  void push_index(std::size_t i) { path.push_back(ChildPathSegment::at(i)); }
  void pop() noexcept { path.pop_back(); }
};

// Walks the values of one node's record; `visit(child, path)` is called for each child node.
// Recursion here follows the nesting of records inside one node (data types inside data types),
// never the tree.
template <class Path, class Visit>
struct Engine {
  Path path;
  Visit visit;

  template <class T>
  void value(T& v) {
    using U = std::remove_const_t<T>;
    if constexpr (std::is_same_v<U, qe::Expression>) {
      visit(v, path);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_arithmetic_v<U> ||
                         std::is_enum_v<U> || std::is_same_v<U, qe::Span>) {
      // a leaf
    } else if constexpr (rf::IsOptional<U>::value || rf::IsOptBox<U>::value) {
      if (v) value(*v);
    } else if constexpr (rf::IsBox<U>::value) {
      value(*v);
    } else if constexpr (rf::IsVector<U>::value) {
      for (std::size_t i = 0; i < v.size(); ++i) {
        path.push_index(i);
        value(v[i]);
        path.pop();
      }
    } else if constexpr (rf::IsPair<U>::value) {
      path.push_index(0);
      value(v.first);
      path.pop();
      path.push_index(1);
      value(v.second);
      path.pop();
    } else if constexpr (rf::IsTuple<U>::value) {
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((path.push_index(I), value(std::get<I>(v)), path.pop()), ...);
      }(std::make_index_sequence<std::tuple_size_v<U>>{});
    } else if constexpr (rf::Record<U>::is) {
      record(v);
    } else if constexpr (rf::Tagged<U>::is) {
      v.v.visit([&](auto& x) { record(x); });
    } else {
      static_assert(rf::kDependentFalse<T>, "field shape without walk");
    }
  }

  // A record or the active variant of an enumeration: named fields get their names as
  // segments, the unnamed values of a positional variant their positions.
  template <class R>
  void record(R& r) {
    using Rec = rf::Record<std::remove_const_t<R>>;
    if constexpr (Rec::style == rf::Style::Tuple) {
      std::size_t j = 0;
      Rec::walked_fields(r, [&](std::string_view, auto& f) {
        path.push_index(j++);
        value(f);
        path.pop();
      });
    } else {
      Rec::walked_fields(r, [&](std::string_view name, auto& f) {
        path.push_field(name);
        value(f);
        path.pop();
      });
    }
  }
};

template <class P, class Node, class E>
inline void walk_payload(void* p, E& e) {
  if constexpr (!std::is_empty_v<P>) {
    using Q = std::conditional_t<std::is_const_v<Node>, const P, P>;
    // For the two kinds that wrap one node the payload is that node: visited as it is,
    // without a segment.
    e.value(*static_cast<Q*>(p));
  }
}

// The one switch over the kinds. `Node` is `const Expression` or `Expression`.
template <class Node, class E>
void walk_node(Node& node, E& e) {
  void* p = qe::detail::NodeAccess::payload(node);
  if (p == nullptr) return;
  switch (node.kind()) {
#define QS_KIND(name, snake, payload)          \
  case qe::Kind::name:                         \
    walk_payload<qe::payload, Node>(p, e);     \
    break;
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
  }
}

template <class Path, class Visit>
Engine<Path, Visit> make_engine(Path path, Visit visit) {
  return Engine<Path, Visit>{path, visit};
}

}  // namespace quilm_sql::walk::detail
