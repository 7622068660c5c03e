// The walker's driver: the generic-set test and the frame machine's loop.
#include <array>

#include "quilm_sql/transform/machine.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::transform {

namespace qe = quilm_sql::expressions;
using qe::Kind;

namespace {

// NotGeneric has to stay the zero value: kRoutes starts zeroed, and a kind that rows.def gives no
// generic row keeps that route.
enum class Route : unsigned char { NotGeneric, Generic, GenericUnless };

constexpr std::array<Route, qe::kKindCount> kRoutes = [] {
  std::array<Route, qe::kKindCount> r{};
#define QS_TRANSFORM_GENERIC(K) r[static_cast<std::size_t>(Kind::K)] = Route::Generic;
#define QS_TRANSFORM_GENERIC_UNLESS(K, Record, field) \
  r[static_cast<std::size_t>(Kind::K)] = Route::GenericUnless;
#include "quilm_sql/transform/rows.def"
  return r;
}();

template <class T>
bool is_set(const qe::Opt<T>& v) {
  return v.has_value();
}
template <class T>
bool is_set(const qe::OptBox<T>& v) {
  return v.has_value();
}
// A list counts as set when it has elements, so an empty one leaves the node on the generic route.
template <class T>
bool is_set(const std::vector<T>& v) {
  return !v.empty();
}

}  // namespace

// Tells whether a node's children are walked as one plain list rather than through the ops of its
// row. The table settles most cases by kind; GenericUnless also depends on the node's own field.
bool uses_generic_children(const Expression& node) {
  switch (kRoutes[static_cast<std::size_t>(node.kind())]) {
    case Route::NotGeneric:
      return false;
    case Route::Generic:
      return true;
    case Route::GenericUnless:
      break;
  }
// rows.def is read a second time, now turning each such row into a test of its field: a set field
// sends the node to its row's ops.
#define QS_TRANSFORM_GENERIC_UNLESS(K, Record, field) \
  if (node.is(Kind::K) && is_set(node.as<qe::Record>().field)) return false;
#include "quilm_sql/transform/rows.def"
  return true;
}

TransformResult transform_recursive_inner(Expression root, Rewrite rewrite, Reach reach) {
  detail::Machine m(rewrite);
  m.set_reach(reach);
  return m.run(std::move(root));
}

namespace detail {

// take returns how many children it appended. restore gets the span by reference and shrinks it as
// it puts children back, which is how rebuild() notices any that were not used.
const ChildOps& tree_child_ops() noexcept {
  static constexpr ChildOps kOps{
      [](Expression& node, std::vector<Expression>& out) {
        std::size_t before = out.size();
        walk::take_children(node, out);
        return out.size() - before;
      },
      [](Expression& node, std::span<Expression>& children) {
        walk::restore_children(node, children);
      }};
  return kOps;
}

TransformResult Machine::run(Expression root) {
  tasks_.push_back({std::move(root), 0, TaskType::Visit});
  bool ok = drive();
  // One root must come out as exactly one result; any other count means some step pushed or popped
  // too much.
  if (ok && results_.size() != 1) ok = internal(kUnexpectedResultStackSize);
  if (!ok) {
    results_.clear();
    return base::err(std::move(error_));
  }
  Expression out = std::move(results_.back());
  results_.clear();
  return out;
}

// Runs the ops already placed in ops_ under a frame that has no node. Such a frame delivers
// nothing when it finishes, so results_ has to be empty at the end.
base::Result<void, Error> Machine::run_detached() {
  frames_.push_back({Expression(), 0, ops_.size(), 0, 0, false, true});
  tasks_.push_back({Expression(), 0, TaskType::Frame});
  bool ok = drive();
  if (ok && !results_.empty()) ok = internal(kUnexpectedResultStackSize);
  results_.clear();
  if (!ok) return base::err(std::move(error_));
  return {};
}

// Runs the top task until none is left. Pending work sits in tasks_ and not on the call stack, so
// a deep tree does not deepen recursion here. A failed step ends the walk unless unwind() finds an
// op that takes the error.
bool Machine::drive() {
  while (!tasks_.empty()) {
    bool ok = false;
    switch (tasks_.back().type) {
      case TaskType::Visit:
        ok = visit();
        break;
      case TaskType::Rebuild:
        ok = rebuild();
        break;
      case TaskType::Frame:
        ok = step_frame();
        break;
    }
    if (!ok && !unwind()) return false;
  }
  return true;
}

bool Machine::internal(const char* message) {
  error_ = Error::internal(message);
  return false;
}

// Passes a node whose children are done to the rewrite and pushes the outcome, so a finished
// subtree leaves one entry on results_.
bool Machine::deliver(Expression node) {
  TransformResult r = rewrite_(std::move(node));
  if (!r.ok()) {
    error_ = std::move(r).error();
    return false;
  }
  results_.push_back(std::move(r).value());
  return true;
}

bool Machine::visit() {
  // Moved out before the pop, which destroys the task, and before later pushes, which may
  // reallocate tasks_.
  Expression node = std::move(tasks_.back().node);
  tasks_.pop_back();
  if (reach_ == Reach::EveryChild || uses_generic_children(node))
    return visit_children(std::move(node));
  std::size_t begin = ops_.size();
  // A node without ops has nothing to walk below it and goes straight to the rewrite.
  if (!emit_row(node, ops_) || ops_.size() == begin) return deliver(std::move(node));
  frames_.push_back({std::move(node), begin, ops_.size(), begin, 0, false, false});
  tasks_.push_back({Expression(), 0, TaskType::Frame});
  return true;
}

// children_ is a scratch list shared by all visits; it is emptied into tasks_ before returning, so
// the next visit may reuse it.
bool Machine::visit_children(Expression node) {
  children_.clear();
  std::size_t n = child_ops_.take(node, children_);
  if (n == 0 && children_.empty()) return deliver(std::move(node));
  // Pushed below the children, so it runs once all n of them have left their results.
  tasks_.push_back({std::move(node), n, TaskType::Rebuild});
  // The first child on top, so that it is visited first.
  for (std::size_t i = children_.size(); i-- > 0;) {
    tasks_.push_back({std::move(children_[i]), 0, TaskType::Visit});
  }
  return true;
}

bool Machine::rebuild() {
  std::size_t n = tasks_.back().count;
  Expression node = std::move(tasks_.back().node);
  tasks_.pop_back();
  // Counts only entries above base_, so a nested run cannot consume results that belong to the run
  // around it.
  if (results_.size() - base_ < n) return internal(kResultStackUnderflow);
  std::span<Expression> children(results_.data() + (results_.size() - n), n);
  child_ops_.restore(node, children);
  bool left_over = !children.empty();
  results_.resize(results_.size() - n);
  if (left_over) return internal(kChildRestorationMismatch);
  return deliver(std::move(node));
}

// Advances the top frame through its ops. An op either completes at once or asks for a nested run;
// in that case the frame stays on the stack as awaiting, and this is called again when the nested
// tasks are gone.
bool Machine::step_frame() {
  if (frames_.back().awaiting) {
    // The frame is on top again: its nested run is over.
    if (results_.size() != base_ + 1) return internal(kUnexpectedResultStackSize);
    Frame& f = frames_.back();
    Expression value = std::move(results_.back());
    results_.pop_back();
    // The outer base returns before finish is called, so the op sees the state of its own run
    // again.
    base_ = f.saved_base;
    f.awaiting = false;
    const Op op = ops_[f.pc];
    if (op.type->finish(op.slot, *this, std::move(value)) == Next::Fail) return fail_frame();
    ++frames_.back().pc;
  }
  for (;;) {
    Frame& f = frames_.back();
    if (f.pc == f.op_end) return finish_frame();
    const Op op = ops_[f.pc];
    Expression input;
    switch (op.type->start(op.slot, *this, input)) {
      case Next::Done:
        ++f.pc;
        continue;
      case Next::Fail:
        return fail_frame();
      case Next::Run:
        f.awaiting = true;
        f.saved_base = base_;
        // The nested run starts its own section of results_. With two entries present and base_ 0,
        // saved_base becomes 0 and base_ 2; the run must end with three entries, and taking its
        // value brings back two.
        base_ = results_.size();
        tasks_.push_back({std::move(input), 0, TaskType::Visit});
        return true;
    }
  }
}

bool Machine::finish_frame() {
  Frame f = std::move(frames_.back());
  frames_.pop_back();
  tasks_.pop_back();
  // ops_ is used as a stack: frames opened later put their ops above this one's, and they are gone
  // by now.
  ops_.resize(f.op_begin);
  if (f.detached) return true;
  return deliver(std::move(f.node));
}

// Drops the top frame with its ops and its task. It leaves error_ alone and returns false, so
// callers can return its result directly.
bool Machine::fail_frame() {
  ops_.resize(frames_.back().op_begin);
  frames_.pop_back();
  tasks_.pop_back();
  return false;
}

// The error in error_ ended the run it arose in; hands it to the op that asked for that run.
// True when the op took it and the walk goes on.
bool Machine::unwind() {
  for (;;) {
    while (!tasks_.empty() && tasks_.back().type != TaskType::Frame) tasks_.pop_back();
    if (tasks_.empty()) return false;
    Frame& f = frames_.back();
    // This frame asked for no run, so none of its ops can take the error; it is dropped and the
    // search moves outward.
    if (!f.awaiting) {
      fail_frame();
      continue;
    }
    // Discards what the failed run had already produced, leaving the results of the run around it.
    results_.resize(base_);
    base_ = f.saved_base;
    f.awaiting = false;
    const Op op = ops_[f.pc];
    // error_ is moved out here, so an op that does not answer Done has to leave an error there for
    // the next frame outward, or for the caller of the run.
    if (op.type->finish(op.slot, *this, base::err(std::move(error_))) == Next::Done) {
      // The failed op counts as finished. The frame's task is still on top, so drive() resumes it
      // at the next op.
      ++frames_.back().pc;
      return true;
    }
    fail_frame();
  }
}

}  // namespace detail
}  // namespace quilm_sql::transform
