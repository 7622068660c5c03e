// Deep copy of a subtree. Each node's record is copied field by field with its child nodes left
// as Null placeholders, which are queued on a heap stack and filled in later; the copy never
// nests calls per tree level. Placeholders sit in already-sized containers, so their addresses
// stay valid until they are filled.
#include <iterator>
#include <utility>
#include <vector>

#include "quilm_sql/ast/copy_impl.h"

namespace quilm_sql::expressions {
namespace {

using copy_impl::Pending;

using CopyPayload = void* (*)(Pending&, const void*);

constexpr CopyPayload kCopyPayload[] = {
#define QS_KIND(name, snake, payload) &copy_impl::copy_payload<payload>,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
static_assert(std::size(kCopyPayload) == kKindCount);

void drain(Pending& st) {
  while (!st.empty()) {
    auto [s, d] = st.back();
    st.pop_back();
    const void* ps = detail::NodeAccess::payload(*s);
    void* pd = ps ? kCopyPayload[static_cast<std::size_t>(s->kind())](st, ps) : nullptr;
    detail::NodeAccess::set(*d, s->kind(), pd);
  }
}

}  // namespace

Expression::Expression(const Expression& other) {
  // The stack of the thread's last copy, reused: a copy is made for many small subtrees, and a
  // new stack costs an allocation each time. A copy never starts another while it runs, and
  // if one did it would find the spare empty and grow its own.
  thread_local Pending spare;
  Pending st = std::move(spare);
  st.clear();
  st.emplace_back(&other, this);
  drain(st);
  spare = std::move(st);
}

Expression& Expression::operator=(const Expression& other) {
  if (this != &other) {
    Expression tmp(other);
    swap(tmp);
  }
  return *this;
}

}  // namespace quilm_sql::expressions
