// Releasing a subtree. Each record is taken apart field by field: its child nodes go onto a heap
// stack and everything else it owns is destroyed on the way, then its block goes back to the
// pool. No destructor nests per tree level, so a 100,000-term AND chain or a left-nested chain of
// set operations is released in a loop on any stack size. A record taken from the stack frees
// its children at once, one level down, and stacks only theirs.
//
// Each record's release is compiled in the unit of its group (destroy_impl.h); this file holds
// the table by kind and the driver.
#include "quilm_sql/ast/destroy_impl.h"

namespace quilm_sql::expressions {

namespace destroy_impl {
// The bound stated in the header checks that the table has a row per kind.
constexpr FreePayload kFreePayload[] = {
#define QS_KIND(name, snake, payload) &free_payload<payload>,
#include "quilm_sql/ast/kinds.def"
#undef QS_KIND
};
}  // namespace destroy_impl

namespace {

// Set when the thread's shared release stack is destroyed as the thread ends. A tree another
// thread-local object holds may be released after that (thread-locals go in the reverse order
// they were made), and then takes a stack of its own instead of the freed one.
thread_local bool release_stack_gone = false;

struct ReleaseStack {
  destroy_impl::Pending stack;
  ~ReleaseStack() { release_stack_gone = true; }
};

}  // namespace

void Expression::release() noexcept {
  using namespace destroy_impl;
  // One stack per thread is reused across releases so that dropping small trees allocates
  // nothing; a release that starts while another runs on the same thread gets its own.
  thread_local ReleaseStack shared;
  thread_local bool busy = false;
  Pending local;
  Pending& st = busy || release_stack_gone ? local : shared.stack;
  bool owner = !busy;
  busy = true;
  {
    Dismantler d(st);
    Kind k = kind_;
    void* p = detail::NodeAccess::take(*this);
    free_node(d, k, p);
    while (!st.empty()) {
      Taken t = st.pop();
      // The next record is read right after this one: a tree larger than the caches would
      // otherwise wait on memory once per record.
      if (!st.empty()) __builtin_prefetch(st.next().payload);
      free_node(d, t.kind, t.payload);
    }
  }
  if (owner) {
    st.trim();
    busy = false;
  }
}

}  // namespace quilm_sql::expressions
