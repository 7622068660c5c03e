// Structural equality over every field, spans and comments included. Child nodes are compared
// from a heap stack of pending pairs, never by a nested call per tree level.
#include <iterator>
#include <vector>

#include "quilm_sql/ast/equal_impl.h"

namespace quilm_sql::expressions {
namespace {

using equal_impl::Pending;

using EqualPayload = bool (*)(Pending&, const void*, const void*);

constexpr EqualPayload kEqualPayload[] = {
#define QS_KIND(name, snake, payload) &equal_impl::equal_payload<payload>,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
static_assert(std::size(kEqualPayload) == kKindCount);

}  // namespace

bool equal_impl::drain(Pending& st) {
  while (!st.empty()) {
    auto [a, b] = st.back();
    st.pop_back();
    if (a == b) continue;
    if (a->kind() != b->kind()) return false;
    const void* pa = detail::NodeAccess::payload(*a);
    const void* pb = detail::NodeAccess::payload(*b);
    if (!kEqualPayload[static_cast<std::size_t>(a->kind())](st, pa, pb)) return false;
  }
  return true;
}

bool operator==(const Expression& a, const Expression& b) { return equal_impl::equal_value(a, b); }

}  // namespace quilm_sql::expressions
