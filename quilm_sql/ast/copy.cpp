// Deep copy of a subtree. Each node's record is copied field by field, and its child nodes are
// copied as they are met, by nested calls down to a fixed depth; a child below that depth is
// left as a Null placeholder, queued on a heap stack and filled in from the loop here, so the
// copy's nesting stays bounded on trees of any depth. Placeholders sit in already-sized
// containers, so their addresses stay valid until they are filled.
#include <iterator>
#include <utility>
#include <vector>

#include "quilm_sql/ast/copy_impl.h"

namespace quilm_sql::expressions {

namespace copy_impl {
// The bound stated in the header checks that the table has a row per kind.
constexpr CopyPayload kCopyPayload[] = {
#define QS_KIND(name, snake, payload) &copy_payload<payload>,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
// The column, the commonest record a copied tree holds, takes the copy constructor's path.
static_assert(kLeafBesideInferredType<Column>);
}  // namespace copy_impl

Expression::Expression(const Expression& other) {
  using namespace copy_impl;
  Copier c;
  copy_node(c, other, *this);
  while (!c.deferred.empty()) {
    auto [s, d] = c.deferred.back();
    c.deferred.pop_back();
    c.depth = 0;
    copy_node(c, *s, *d);
  }
}

Expression& Expression::operator=(const Expression& other) {
  if (this != &other) {
    Expression tmp(other);
    swap(tmp);
  }
  return *this;
}

}  // namespace quilm_sql::expressions
