// The in-line child listing shared by the flavours of the walk that carry no path (the traversal
// list, the mutable places, the guard's quick check): one call per node through a table by kind,
// each entry the listing of one record read in line, stepping over every place whose shape can
// hold no node (a list of names is never stepped through). It visits the places the walk engine
// visits, in the same order. Only the walk's .cpp files include this header.
#pragma once

#include <cstddef>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <vector>

#include "quilm_sql/ast/field_shapes.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/ast/reflect.h"
#include "quilm_sql/walk/node_shapes.h"

namespace quilm_sql::walk::detail {

namespace lister_qe = quilm_sql::expressions;

// Lists the child places of one record, calling `fn` per place; `Node` is `const Expression` or
// `Expression`, and the record is read with the same constness.
template <class Node, class Fn>
struct Lister {
  Fn& fn;

  template <class T>
  [[gnu::always_inline]] void value(T& v) {
    using U = std::remove_const_t<T>;
    namespace fs = lister_qe::field_shapes;
    namespace rf = lister_qe::reflect;
    if constexpr (std::is_same_v<U, lister_qe::Expression>) {
      fn(v);
    } else if constexpr (!fs::holds_node<fs::WalkedFields, true, U>()) {
      // a leaf, or a place that holds no node
    } else if constexpr (rf::IsOptional<U>::value || rf::IsOptBox<U>::value) {
      if (v) value(*v);
    } else if constexpr (rf::IsBox<U>::value) {
      value(*v);
    } else if constexpr (rf::IsVector<U>::value) {
      for (auto& x : v) value(x);
    } else if constexpr (rf::IsPair<U>::value) {
      value(v.first);
      value(v.second);
    } else if constexpr (rf::IsTuple<U>::value) {
      std::apply([&](auto&... x) { (value(x), ...); }, v);
    } else if constexpr (rf::Record<U>::is) {
      fs::Fields<U>::walked(*this, v);
    } else if constexpr (rf::Tagged<U>::is) {
      v.v.visit([&](auto& x) { value(x); });
    } else {
      static_assert(rf::kDependentFalse<T>, "field shape without walk");
    }
  }
};

template <class Node>
using PayloadPtr = std::conditional_t<std::is_const_v<Node>, const void*, void*>;

template <class P, class Node, class Fn>
[[gnu::noinline]] void list_children(PayloadPtr<Node> p, Fn& fn) {
  using Q = std::conditional_t<std::is_const_v<Node>, const P, P>;
  Lister<Node, Fn> l{fn};
  l.value(*static_cast<Q*>(p));
}

template <class Node, class Fn>
void list_none(PayloadPtr<Node>, Fn&) {}

// The listing of a kind's children; a kind that can have none is never listed.
template <class P, class Node, class Fn>
constexpr void (*list_for())(PayloadPtr<Node>, Fn&) {
  if constexpr (node_shapes::kind_holds<P>()) {
    return &list_children<P, Node, Fn>;
  } else {
    return &list_none<Node, Fn>;
  }
}

// Calls `fn(child)` for each direct child of `node` in walk order, for a node that has a payload
// and whose kind can have children. A call through a table by kind costs a load where a switch
// over the 927 kinds costs a range test and two jumps per node.
template <class Node, class Fn>
inline void list_children_known(Node& node, Fn& fn) {
  using List = void (*)(PayloadPtr<Node>, Fn&);
  static constexpr List kList[] = {
#define QS_KIND(name, snake, payload) list_for<lister_qe::payload, Node, Fn>(),
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
  };
  static_assert(std::size(kList) == lister_qe::kKindCount);
  kList[static_cast<std::size_t>(node.kind())](lister_qe::detail::NodeAccess::payload(node), fn);
}

// Appends each child place it is handed to a list of pointers: the flavours that hand the
// caller a list. Its call is kept in line in every record's listing: out of line, the compiler
// saved and restored six registers around the two stores of each child, several times the
// work of the listing itself (the walks of the analysis list the children of every node they
// pass). Only a full list grows out of line.
template <class Node>
struct AppendPlace {
  std::vector<Node*>& out;

  [[gnu::always_inline]] void operator()(Node& child) {
    if (out.size() == out.capacity()) [[unlikely]] {
      grow(&child);
      return;
    }
    out.push_back(&child);
  }
  [[gnu::noinline]] void grow(Node* child) { out.push_back(child); }
};

// The listing of a node of a kind whose record is `P` into a list of its child places (the
// entries of the tables child_walk.h declares). A node without a payload has no children.
template <class P, class Node>
void append_listed(Node& node, std::vector<Node*>& out) {
  using Q = std::conditional_t<std::is_const_v<Node>, const P, P>;
  auto* p = static_cast<Q*>(lister_qe::detail::NodeAccess::payload(node));
  if (p == nullptr) return;
  AppendPlace<Node> add{out};
  Lister<Node, AppendPlace<Node>> l{add};
  l.value(*p);
}

template <class P, class Node>
constexpr void (*append_for())(Node&, std::vector<Node*>&) {
  if constexpr (node_shapes::kind_holds<P>()) {
    return &append_listed<P, Node>;
  } else {
    return nullptr;
  }
}

// The same for any node: most nodes of a tree are columns, literals and names, whose records
// hold no expression.
template <class Node, class Fn>
inline void list_node_children(Node& node, Fn& fn) {
  if (lister_qe::detail::NodeAccess::payload(node) == nullptr ||
      !node_shapes::kCanHaveChildren[static_cast<std::size_t>(node.kind())])
    return;
  list_children_known(node, fn);
}

}  // namespace quilm_sql::walk::detail
