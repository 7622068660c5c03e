// The frame machine behind the transform walker (internal to transform/).
//
// One machine runs a whole walk, nested runs included, on four explicit stacks:
//   tasks    Visit (a node not yet visited), Rebuild (a generic node whose children are out for
//            rewriting) and Frame (a node of a kind with a row, working through its ops)
//   frames   the state of each Frame task, innermost last
//   ops      the steps of the frames, each frame's ops one range, innermost last
//   results  rewritten nodes waiting for their parent, one base per nested run
// A nested run is what an op asks for when it hands the machine a node to rewrite: the node is
// visited above the frame, and when the frame is on top again the run's one result is the op's.
// An error unwinds the stacks down to the frame whose run it ended, and that frame's op decides:
// a strict op fails its frame (and the unwinding goes on below it), a lenient one keeps its old
// value and the frame goes on. So the call depth stays flat whatever the depth of the tree.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "quilm_sql/transform/transform.h"

namespace quilm_sql::transform::detail {

class Machine;

// What an op does next.
enum class Next : unsigned char {
  Done,  // finished; the frame goes on with its next op
  Run,   // wants the node it put in `input` rewritten by a nested run
  Fail,  // failed; the machine's error holds why
};

struct OpType {
  Next (*start)(void* slot, Machine& m, Expression& input);
  // Only for ops whose start can answer Run: receives the nested run's outcome; answers Done
  // or Fail.
  Next (*finish)(void* slot, Machine& m, TransformResult outcome);
};

// One step of a frame, over one place of the frame's record (or of a caller's value).
struct Op {
  const OpType* type;
  void* slot;
};

using Ops = std::vector<Op>;

// Moving a generic node's children out and back. `take` appends the children to the list and
// returns the number of places it left; `restore` fills the places from the front of the span
// and narrows it past what it used. The walker uses the tree's own pair; tests put in pairs
// that disagree, to reach the machine's consistency checks.
struct ChildOps {
  std::size_t (*take)(Expression& node, std::vector<Expression>& out);
  void (*restore)(Expression& node, std::span<Expression>& children);
};
const ChildOps& tree_child_ops() noexcept;

class Machine {
 public:
  explicit Machine(Rewrite rewrite, const ChildOps& child_ops = tree_child_ops())
      : rewrite_(rewrite), child_ops_(child_ops) {}
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // A whole walk from `root`.
  TransformResult run(Expression root);
  // Runs the ops emitted into ops() over values that the caller holds; they stay the caller's.
  base::Result<void, Error> run_detached();

  Ops& ops() noexcept { return ops_; }
  void set_reach(Reach reach) noexcept { reach_ = reach; }

  // For the ops: the rewrite function, and the place for an op's error.
  TransformResult rewrite(Expression node) { return rewrite_(std::move(node)); }
  Next fail(Error error) {
    error_ = std::move(error);
    return Next::Fail;
  }

 private:
  enum class TaskType : unsigned char { Visit, Rebuild, Frame };
  struct Task {
    Expression node;     // Visit, Rebuild; Null for Frame (the frame holds its node)
    std::size_t count;   // Rebuild: the number of children taken out
    TaskType type;
  };
  struct Frame {
    Expression node;     // Null for a detached frame
    std::size_t op_begin;
    std::size_t op_end;
    std::size_t pc;
    std::size_t saved_base;  // while awaiting: the base of the run that holds this frame
    bool awaiting;           // an op of this frame waits for a nested run
    bool detached;           // no node: the ops work on the caller's values
  };

  bool drive();
  bool visit();
  bool visit_children(Expression node);
  bool rebuild();
  bool step_frame();
  bool finish_frame();
  bool fail_frame();
  bool unwind();
  bool deliver(Expression node);
  bool internal(const char* message);

  Rewrite rewrite_;
  const ChildOps& child_ops_;
  std::vector<Task> tasks_;
  std::vector<Frame> frames_;
  Ops ops_;
  std::vector<Expression> results_;
  std::vector<Expression> children_;  // scratch for take
  std::size_t base_ = 0;              // results below this belong to enclosing runs
  Reach reach_ = Reach::Rows;
  Error error_;
};

// Appends the ops of the row of `node`'s kind; false when the kind has no row.
bool emit_row(Expression& node, Ops& ops);

// Runs an op directly over a value held by the caller (the public rewriters and list helpers).
template <class T, class Emit>
base::Result<void, Error> run_over(T& value, Rewrite rewrite, Emit emit) {
  Machine m(rewrite);
  emit(value, m.ops());
  return m.run_detached();
}

}  // namespace quilm_sql::transform::detail
