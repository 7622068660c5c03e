// Releasing a subtree. Each record's child nodes are moved onto a heap stack before the record
// itself is freed, so no destructor nests per tree level: a 100,000-term AND chain or a
// left-nested chain of set operations is released in a loop on any stack size.
#include <vector>

#include "quilm_sql/ast/reflect.h"

namespace quilm_sql::expressions {
namespace {

using Pending = std::vector<Expression>;

template <class T>
void harvest(Pending& st, T& v) {
  if constexpr (std::is_same_v<T, Expression>) {
    if (detail::NodeAccess::payload(v) != nullptr) st.push_back(std::move(v));
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> ||
                       std::is_enum_v<T> || std::is_same_v<T, Span>) {
    // holds no node
  } else if constexpr (reflect::IsOptional<T>::value || reflect::IsOptBox<T>::value) {
    if (v) harvest(st, *v);
  } else if constexpr (reflect::IsBox<T>::value) {
    if (v.has_value()) harvest(st, *v);
  } else if constexpr (reflect::IsVector<T>::value) {
    for (auto& x : v) harvest(st, x);
  } else if constexpr (reflect::IsPair<T>::value) {
    harvest(st, v.first);
    harvest(st, v.second);
  } else if constexpr (reflect::IsTuple<T>::value) {
    std::apply([&](auto&... x) { (harvest(st, x), ...); }, v);
  } else if constexpr (reflect::Record<T>::is) {
    reflect::Record<T>::fields(v, [&](std::string_view, auto& f, auto) { harvest(st, f); });
  } else if constexpr (reflect::Tagged<T>::is) {
    v.v.visit([&](auto& x) { harvest(st, x); });
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without release");
  }
}

template <class P>
void free_payload(Pending& st, void* p) {
  if constexpr (!std::is_empty_v<P>) {
    auto* r = static_cast<P*>(p);
    harvest(st, *r);
    delete r;
  }
}

void free_node(Pending& st, Kind kind, void* p) {
  switch (kind) {
#define QS_KIND(name, snake, payload)  \
  case Kind::name:                     \
    free_payload<payload>(st, p);      \
    break;
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
  }
}

}  // namespace

void Expression::release() noexcept {
  // One stack per thread is reused across releases so that dropping small trees allocates
  // nothing; a release that starts while another runs on the same thread gets its own.
  thread_local Pending shared;
  thread_local bool busy = false;
  Pending local;
  Pending& st = busy ? local : shared;
  bool owner = !busy;
  busy = true;
  Kind k = kind_;
  void* p = detail::NodeAccess::take(*this);
  free_node(st, k, p);
  while (!st.empty()) {
    Expression e = std::move(st.back());
    st.pop_back();
    Kind ek = e.kind_;
    void* ep = detail::NodeAccess::take(e);
    free_node(st, ek, ep);
  }
  if (owner) {
    if (st.capacity() > (1u << 16)) Pending().swap(st);  // keep no large block after a huge tree
    busy = false;
  }
}

}  // namespace quilm_sql::expressions
