// Releasing a subtree. Each record's child nodes are taken out onto a heap stack before the
// record itself is freed, so no destructor nests per tree level: a 100,000-term AND chain or a
// left-nested chain of set operations is released in a loop on any stack size. A record taken
// from the stack frees its children at once, one level down, and stacks only theirs: half of
// the nodes never pass through the stack.
#include <vector>

#include "quilm_sql/ast/reflect.h"

namespace quilm_sql::expressions {
namespace {

// A node taken out of its place: its kind and payload, which the release frees.
struct Taken {
  Kind kind;
  void* payload;
};
using Pending = std::vector<Taken>;

void free_node(Pending& st, Kind kind, void* p, bool nested);

// `nested`: the record holding `v` is itself being freed at once by its parent, so its children
// wait on the stack.
template <class T>
void harvest(Pending& st, T& v, bool nested) {
  if constexpr (std::is_same_v<T, Expression>) {
    if (detail::NodeAccess::payload(v) == nullptr) return;
    Kind kind = v.kind();
    void* p = detail::NodeAccess::take(v);
    if (nested) {
      // Read when it is taken back from the stack: fetching it now overlaps the wait for
      // memory with the release of the records taken before it.
      __builtin_prefetch(p);
      st.push_back({kind, p});
    } else {
      free_node(st, kind, p, true);
    }
  } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T> ||
                       std::is_enum_v<T> || std::is_same_v<T, Span>) {
    // holds no node
  } else if constexpr (reflect::IsOptional<T>::value || reflect::IsOptBox<T>::value) {
    if (v) harvest(st, *v, nested);
  } else if constexpr (reflect::IsBox<T>::value) {
    if (v.has_value()) harvest(st, *v, nested);
  } else if constexpr (reflect::IsVector<T>::value) {
    for (auto& x : v) harvest(st, x, nested);
  } else if constexpr (reflect::IsPair<T>::value) {
    harvest(st, v.first, nested);
    harvest(st, v.second, nested);
  } else if constexpr (reflect::IsTuple<T>::value) {
    std::apply([&](auto&... x) { (harvest(st, x, nested), ...); }, v);
  } else if constexpr (reflect::Record<T>::is) {
    reflect::Record<T>::fields(v, [&](std::string_view, auto& f, auto) { harvest(st, f, nested); });
  } else if constexpr (reflect::Tagged<T>::is) {
    v.v.visit([&](auto& x) { harvest(st, x, nested); });
  } else {
    static_assert(reflect::kDependentFalse<T>, "field shape without release");
  }
}

template <class P>
void free_payload(Pending& st, void* p, bool nested) {
  if constexpr (!std::is_empty_v<P>) {
    auto* r = static_cast<P*>(p);
    harvest(st, *r, nested);
    delete r;
  }
}

void free_node(Pending& st, Kind kind, void* p, bool nested) {
  switch (kind) {
#define QS_KIND(name, snake, payload)          \
  case Kind::name:                             \
    free_payload<payload>(st, p, nested);      \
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
  free_node(st, k, p, false);
  while (!st.empty()) {
    Taken t = st.back();
    st.pop_back();
    // The next record is read right after this one: a tree larger than the caches would
    // otherwise wait on memory once per record.
    if (!st.empty()) __builtin_prefetch(st.back().payload);
    free_node(st, t.kind, t.payload, false);
  }
  if (owner) {
    if (st.capacity() > (1u << 16)) Pending().swap(st);  // keep no large block after a huge tree
    busy = false;
  }
}

}  // namespace quilm_sql::expressions
