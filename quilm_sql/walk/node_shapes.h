// Which kinds can hold a node in the fields that the walks take, derived from the field tables:
// a constant table, so that a walk reading it once per node needs no load of its address.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "quilm_sql/ast/field_shapes.h"

namespace quilm_sql::walk::node_shapes {

template <class P>
constexpr bool kind_holds() {
  if constexpr (std::is_empty_v<P>) {
    return false;
  } else {
    return expressions::field_shapes::holds_node<expressions::field_shapes::WalkedFields, false,
                                                 P>();
  }
}

inline constexpr std::array<bool, expressions::kKindCount> kCanHaveChildren = {
#define QS_KIND(name, snake, payload) kind_holds<expressions::payload>(),
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};

}  // namespace quilm_sql::walk::node_shapes
