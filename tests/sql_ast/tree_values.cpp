// The tables by kind of the whole-tree values (tree_values.h); the per-type parts are in the
// generated units of each group of records.
#include "tests/sql_ast/tree_values.h"

#include <iterator>

namespace sql_ast_test {

namespace {

using qe::Expression;
using qe::Kind;

constexpr Expression (*kDefaultNode[])(Kind) = {
#define QS_KIND(name, snake, payload) &default_node<qe::payload>,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
static_assert(std::size(kDefaultNode) == qe::kKindCount);

constexpr void (*kFillPayload[])(Expression&, Filler&) = {
#define QS_KIND(name, snake, payload) &fill_payload<qe::payload>,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
static_assert(std::size(kFillPayload) == qe::kKindCount);

}  // namespace

Expression default_node_of(Kind k) { return kDefaultNode[static_cast<std::size_t>(k)](k); }

Expression filled_node(Kind kind, bool inner_absent) {
  Expression node(kind);
  Filler filler;
  filler.inner_absent = inner_absent;
  filler.turn = static_cast<unsigned>(kind);
  kFillPayload[static_cast<std::size_t>(kind)](node, filler);
  return node;
}

}  // namespace sql_ast_test
