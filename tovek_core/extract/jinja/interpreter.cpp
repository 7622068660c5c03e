/*
 * Walks a parsed template and writes its output, one statement and one expression at a time. run()
 * executes the parts in turn over one shared root scope; exec() handles statements, eval() handles
 * expressions, and apply_step() applies calls, filters and subscripts, with call_macro() leading
 * back into exec_body(). Errors travel as RenderFailure exceptions carrying the current line_, and
 * become Error results at the public entry points. Since line_ is shared and nested evaluation
 * moves it, code sets it again after evaluating operands and before an operation that may fail.
 * Counters for depth, calls, iterations, bytes and work add up over the life of one Interp.
 */
#include "tovek_core/extract/jinja/interpreter.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/stack.h"
#include "tovek_core/extract/jinja/messages.h"
#include "tovek_core/extract/jinja/parser.h"

namespace tovek_core::extract::jinja {

// The stack base is taken here as well as in run(), because display_text() uses an Interp without
// calling run().
Interp::Interp(const Environment& env)
    : env_(env),
      lim_(env.limits()),
      stack_base_(static_cast<const char*>(__builtin_frame_address(0))) {}

void Interp::fail(std::string message) const { throw RenderFailure{std::move(message), line_}; }

void Interp::check_stack() const {
  if (stack_used(stack_base_) > lim_.max_stack_bytes) fail(std::string(kStackExhausted));
}

// One macro call costs many expression levels of stack, and several times more in a sanitizer's
// build, so a recursing macro is stopped at a call, with the call-depth error, while both the
// render's stack budget and the thread's stack still have room for the next call's frames.
bool Interp::call_stack_low() const {
  // The reserve is capped at a quarter of the budget, so that a small budget is not used up by the
  // reserve alone. With the default 256 KiB budget, it is at most 64 KiB.
  const size_t reserve = std::min<size_t>(base::kStackReserve, lim_.max_stack_bytes / 4);
  return stack_used(stack_base_) + reserve > lim_.max_stack_bytes || base::stack_nearly_full();
}

std::string Interp::run(std::span<const Template* const> parts,
                        const std::vector<std::pair<std::string, Value>>& context) {
  stack_base_ = static_cast<const char*>(__builtin_frame_address(0));
  auto root = std::make_shared<Frame>();
  // Context values live in the root scope, so they hide environment globals of the same name, and
  // a top-level set can replace them.
  for (const auto& [k, v] : context) root->set(k, v);
  std::string out;
  for (const Template* t : parts) {
    // An empty Template has no program to dereference. A CompiledPrefix made from empty text holds
    // one, so a render without macros passes through here.
    if (t == nullptr || t->empty()) continue;
    // make_macro() stores program_ in the macros it creates, so this must name the program that
    // owns the statements about to run.
    program_ = t->program();
    exec_body(program_->body, root, out);
  }
  return out;
}

Value Interp::lookup(std::string_view name, const Frame* frame) const {
  // The innermost scope wins, then the outer ones, then the environment, then the builtins, so a
  // registered global hides a builtin of the same name. An unknown name is no error here: it
  // yields an undefined value that carries the name, and its later use decides whether the render
  // fails.
  for (const Frame* f = frame; f != nullptr; f = f->parent.get()) {
    if (const Value* v = f->find_local(name)) return *v;
  }
  if (const Value* g = env_.find_global(name)) return *g;
  if (const Value* b = builtin_global(name)) return *b;
  return Value::undefined(name);
}

Interp::Flow Interp::exec_body(const Body& body, const std::shared_ptr<Frame>& frame,
                               std::string& out) {
  for (const StmtPtr& s : body) {
    Flow f = exec(*s, frame, out);
    // Break and Continue skip the rest of this body and pass up through enclosing if and with
    // bodies until exec_for() acts on them.
    if (f != Flow::Normal) return f;
  }
  return Flow::Normal;
}

Interp::Flow Interp::exec(const Stmt& s, const std::shared_ptr<Frame>& frame, std::string& out) {
  check_stack();
  line_ = s.line;
  switch (s.kind) {
    case StmtKind::Text:
      out += s.text;
      check_output(out);
      return Flow::Normal;
    case StmtKind::Output: {
      Value v = eval(*s.expr, frame);
      // Evaluating the expression may have left line_ inside a macro argument or a nested
      // expression; an error while printing belongs to this statement.
      line_ = s.line;
      append_str(out, v);
      check_output(out);
      return Flow::Normal;
    }
    case StmtKind::If:
      for (size_t i = 0; i < s.conds.size(); ++i) {
        // Conditions are evaluated in order up to the first true one, so later conditions have no
        // effects. The chosen body shares the surrounding scope, and names set in it stay visible
        // afterwards.
        if (truth(eval(*s.conds[i], frame))) return exec_body(s.bodies[i], frame, out);
      }
      return exec_body(s.else_body, frame, out);
    case StmtKind::For:
      return exec_for(s, frame, out);
    case StmtKind::Set:
      assign(s.targets[0], eval(*s.expr, frame), frame);
      return Flow::Normal;
    case StmtKind::SetBlock: {
      std::string buf;
      // The body writes to its own buffer but runs in the surrounding scope, so only its text is
      // captured; names it sets remain.
      exec_body(s.body, frame, buf);
      Value v = make_string(std::move(buf));
      if (!s.steps.empty()) v = apply_filters(s.steps, std::move(v), frame);
      assign(s.targets[0], std::move(v), frame);
      return Flow::Normal;
    }
    case StmtKind::Macro:
      // The name is bound when this statement runs, not when the template is parsed, so a call
      // placed before the definition does not find the macro.
      frame->set(s.name, make_macro(s, frame, s.name));
      return Flow::Normal;
    case StmtKind::CallBlock:
      return exec_call_block(s, frame, out);
    case StmtKind::Do:
      eval(*s.expr, frame);
      return Flow::Normal;
    case StmtKind::FilterBlock: {
      std::string buf;
      exec_body(s.body, frame, buf);
      Value v = apply_filters(s.steps, make_string(std::move(buf)), frame);
      append_str(out, v);
      check_output(out);
      return Flow::Normal;
    }
    case StmtKind::With: {
      auto inner = std::make_shared<Frame>();
      inner->parent = frame;
      for (size_t i = 0; i < s.targets.size(); ++i) {
        // Values are evaluated in the outer scope and stored in the inner one, so bindings do not
        // see each other: in a with that binds a=1 and b=a, b takes the outer a.
        assign(s.targets[i], eval(*s.values[i], frame), inner);
      }
      return exec_body(s.body, inner, out);
    }
    case StmtKind::Break:
      return Flow::Break;
    case StmtKind::Continue:
      return Flow::Continue;
    case StmtKind::NeedsLoader:
      // This fails when the statement is reached, not at compile time, so one in a branch that is
      // not taken does not stop the render.
      fail(fmt::format(kNoLoader, s.name));
  }
  return Flow::Normal;
}

Interp::Flow Interp::exec_for(const Stmt& s, const std::shared_ptr<Frame>& frame,
                              std::string& out) {
  Value iterable = eval(*s.expr, frame);
  line_ = s.line;
  std::vector<Value> items = iterate(iterable);
  // One scope serves all iterations: a name set in one round is still there in the next, and is
  // gone from view after the loop.
  auto inner = std::make_shared<Frame>();
  inner->parent = frame;
  // The condition is tested on all items before the first round, so the loop state covers only the
  // items kept. Both passes count as iterations: 10 items of which 4 are kept cost 14. The name
  // loop is not yet set here, so in the condition it refers to an enclosing loop, if there is one.
  if (s.cond) {
    std::vector<Value> kept;
    for (Value& item : items) {
      count_iteration();
      assign(s.targets[0], item, inner);
      if (truth(eval(*s.cond, inner))) kept.push_back(std::move(item));
    }
    items = std::move(kept);
  }
  // The else body runs when there was nothing to loop over, including when the condition dropped
  // all items. It runs in the outer scope, without the loop target.
  if (items.empty()) return exec_body(s.else_body, frame, out);
  auto loop = std::make_shared<LoopData>();
  loop->items = std::move(items);
  Value loop_value = Value::loop(loop);
  for (size_t i = 0; i < loop->items.size(); ++i) {
    count_iteration();
    loop->index = i;
    line_ = s.line;
    assign(s.targets[0], loop->items[i], inner);
    // Set again in each round, so a body that assigns to the name loop affects only the rest of
    // its own round. loop_value refers to the LoopData whose index was just advanced.
    inner->set("loop", loop_value);
    // Continue has already ended the body early, so it needs no handling here. Neither flow leaves
    // this function, which keeps a break from ending an outer loop.
    if (exec_body(s.body, inner, out) == Flow::Break) break;
  }
  return Flow::Normal;
}

Value Interp::make_macro(const Stmt& s, const std::shared_ptr<Frame>& frame, std::string name) {
  auto m = std::make_shared<MacroData>();
  m->name = std::move(name);
  // A bare pointer into the syntax tree; it stays valid because the macro also holds the program
  // that owns it.
  m->stmt = &s;
  m->program = program_;
  m->scope = frame;
  return Value::macro(std::move(m));
}

Interp::Flow Interp::exec_call_block(const Stmt& s, const std::shared_ptr<Frame>& frame,
                                     std::string& out) {
  const Expr& call_expr = *s.expr;
  // All steps but the last are applied, giving the callee; the last step must be the call itself,
  // held back so that the caller can join its arguments. For m.f(1), this evaluates m.f and leaves
  // (1) for the next line.
  Value callee = eval_postfix(call_expr, frame, call_expr.steps.size() - 1);
  CallArgs args = eval_args(call_expr.steps.back().args, frame);
  line_ = s.line;
  // The block's body travels as a keyword argument. A macro that has no such parameter, does not
  // use caller and does not collect kwargs therefore rejects the call.
  args.keyword.emplace_back("caller", make_macro(s, frame, "caller"));
  Value result = call(callee, std::move(args));
  append_str(out, result);
  check_output(out);
  return Flow::Normal;
}

void Interp::assign(const Target& t, Value v, const std::shared_ptr<Frame>& frame) {
  if (t.is_tuple) {
    // Checked before iterating, because an undefined value may iterate as empty and would then be
    // reported as a wrong item count.
    if (v.is_undefined()) fail_undefined(v);
    std::vector<Value> items = iterate(v);
    // Both counts are checked before the first assignment, so a mismatch at this level sets no
    // name. Two targets and three items give the second error, "too many values".
    if (items.size() < t.items.size()) {
      fail(fmt::format("not enough values to unpack (expected {}, got {})", t.items.size(),
                       items.size()));
    }
    if (items.size() > t.items.size()) {
      fail(fmt::format("too many values to unpack (expected {})", t.items.size()));
    }
    for (size_t i = 0; i < items.size(); ++i) assign(t.items[i], std::move(items[i]), frame);
    return;
  }
  if (!t.attr.empty()) {
    // The namespace is looked up through the enclosing scopes. This lets a loop body change
    // something that outlives the loop, whereas a plain set stores into the loop's own scope.
    Value ns = lookup(t.name, frame.get());
    if (ns.kind() != Kind::Namespace) fail("cannot assign attribute on non-namespace object");
    ns.namespace_data().set(t.attr, std::move(v));
    return;
  }
  frame->set(t.name, std::move(v));
}

// Arguments are evaluated in written order, and starred ones are spread in place: f(1, *[2, 3],
// k=4) gives the positionals 1, 2, 3 and the keyword k. Repeated keywords are kept as they come;
// call_macro() rejects those that hit a bound parameter.
CallArgs Interp::eval_args(const std::vector<Arg>& args, const std::shared_ptr<Frame>& frame) {
  CallArgs out;
  for (const Arg& a : args) {
    Value v = eval(*a.value, frame);
    switch (a.kind) {
      case Arg::Kind::Positional:
        out.positional.push_back(std::move(v));
        break;
      case Arg::Kind::Keyword:
        out.keyword.emplace_back(a.name, std::move(v));
        break;
      case Arg::Kind::Star:
        for (Value& item : iterate(v)) out.positional.push_back(std::move(item));
        break;
      case Arg::Kind::DoubleStar:
        if (v.kind() != Kind::Dict) fail("argument after ** must be a mapping");
        for (const auto& [k, val] : v.dict_data().entries) {
          if (!k.is_string()) fail("keywords must be strings");
          out.keyword.emplace_back(k.str(), val);
        }
        break;
    }
  }
  return out;
}

Value Interp::eval(const Expr& e, const std::shared_ptr<Frame>& frame) {
  check_stack();
  switch (e.kind) {
    case ExprKind::Literal:
      return e.literal;
    case ExprKind::Name:
      return lookup(e.name, frame.get());
    case ExprKind::List:
    case ExprKind::Tuple: {
      std::vector<Value> items;
      items.reserve(e.kids.size());
      for (const ExprPtr& k : e.kids) items.push_back(eval(*k, frame));
      return e.kind == ExprKind::List ? Value::list(std::move(items))
                                      : Value::tuple(std::move(items));
    }
    case ExprKind::Dict: {
      Value d = Value::dict();
      // Keys and values alternate in kids, so the pair at i is kids[i] and kids[i + 1].
      for (size_t i = 0; i + 1 < e.kids.size(); i += 2) {
        Value k = eval(*e.kids[i], frame);
        Value v = eval(*e.kids[i + 1], frame);
        if (!d.dict_data().set(std::move(k), std::move(v))) {
          line_ = e.line;
          fail("unhashable type used as a dict key");
        }
      }
      return d;
    }
    case ExprKind::Arith: {
      Value v = eval(*e.kids[0], frame);
      // There is one more operand than operators, and the fold goes from the left: 10 - 4 - 3
      // becomes 6 - 3, which is 3.
      for (size_t i = 0; i < e.ops.size(); ++i) {
        Value r = eval(*e.kids[i + 1], frame);
        line_ = e.line;
        v = binary(e.ops[i], v, r);
      }
      return v;
    }
    case ExprKind::Unary: {
      Value v = eval(*e.kids[0], frame);
      line_ = e.line;
      return unary(e.ops[0], v);
    }
    case ExprKind::Not:
      return Value::boolean(!truth(eval(*e.kids[0], frame)));
    case ExprKind::And:
    case ExprKind::Or: {
      Value v;
      // The result is the operand that decided, not a boolean, and later operands are not
      // evaluated: 0 or 5 gives 5, 0 and x gives 0 without looking up x. If none decides, the last
      // operand is the result.
      for (const ExprPtr& k : e.kids) {
        v = eval(*k, frame);
        bool t = truth(v);
        if (e.kind == ExprKind::And ? !t : t) return v;
      }
      return v;
    }
    case ExprKind::Compare: {
      Value left = eval(*e.kids[0], frame);
      // A chain compares neighbours and stops at the first false one. In 1 < x < 5 the right
      // operand moves to the left, so x is evaluated once.
      for (size_t i = 0; i < e.ops.size(); ++i) {
        Value right = eval(*e.kids[i + 1], frame);
        line_ = e.line;
        if (!compare_op(e.ops[i], left, right)) return Value::boolean(false);
        left = std::move(right);
      }
      return Value::boolean(true);
    }
    case ExprKind::Concat: {
      std::string s;
      for (const ExprPtr& k : e.kids) {
        Value v = eval(*k, frame);
        line_ = e.line;
        append_str(s, v);
        // Tested after each operand, so that a long chain stops while it is being built, before
        // make_string() sees the whole text.
        if (s.size() > lim_.max_output_bytes)
          fail(fmt::format(kOutputTooLarge, lim_.max_output_bytes));
      }
      return make_string(std::move(s));
    }
    case ExprKind::Cond:
      // The operands are stored as value, condition, alternative, and only the chosen one is
      // evaluated. Without an alternative, a false condition gives an undefined value with no
      // name.
      if (truth(eval(*e.kids[1], frame))) return eval(*e.kids[0], frame);
      if (e.kids[2]) return eval(*e.kids[2], frame);
      return Value::undefined("");
    case ExprKind::Postfix:
      return eval_postfix(e, frame, e.steps.size());
  }
  return Value();
}

Value Interp::eval_postfix(const Expr& e, const std::shared_ptr<Frame>& frame, size_t steps) {
  Value v = eval(*e.kids[0], frame);
  for (size_t i = 0; i < steps; ++i) v = apply_step(e.steps[i], std::move(v), frame);
  return v;
}

Value Interp::apply_step(const Step& s, Value v, const std::shared_ptr<Frame>& frame) {
  switch (s.kind) {
    case Step::Kind::Attr:
      line_ = s.line;
      return get_attr(v, s.name);
    case Step::Kind::Item: {
      // The key is evaluated before line_ is set, since evaluating it can move line_. The other
      // steps with operands keep the same order.
      Value key = eval(*s.index, frame);
      line_ = s.line;
      return get_item(v, key);
    }
    case Step::Kind::Slice: {
      Value parts[3];
      for (int i = 0; i < 3; ++i) {
        // A bound left out becomes none, which keeps it apart from a given number: x[1:] passes 1,
        // none, none.
        if (s.slice[i]) parts[i] = eval(*s.slice[i], frame);
        else parts[i] = Value::none();
      }
      line_ = s.line;
      return slice(v, parts[0], parts[1], parts[2]);
    }
    case Step::Kind::Call: {
      CallArgs args = eval_args(s.args, frame);
      line_ = s.line;
      return call(v, std::move(args));
    }
    case Step::Kind::Filter: {
      CallArgs args = eval_args(s.args, frame);
      line_ = s.line;
      return apply_filter(s.name, std::move(v), std::move(args));
    }
    case Step::Kind::Test: {
      CallArgs args = eval_args(s.args, frame);
      line_ = s.line;
      bool r = apply_test(s.name, v, std::move(args));
      return Value::boolean(s.negated ? !r : r);
    }
  }
  return v;
}

Value Interp::apply_filters(const std::vector<Step>& steps, Value v,
                            const std::shared_ptr<Frame>& frame) {
  for (const Step& s : steps) v = apply_step(s, std::move(v), frame);
  return v;
}

Value Interp::call(const Value& callee, CallArgs args) {
  switch (callee.kind()) {
    case Kind::Function: {
      const FunctionData& f = callee.function_data();
      int line = line_;
      auto r = f.fn(args);
      line_ = line;
      // An error text returned by a host function ends the render at the calling line. For
      // example, ref() with three arguments fails here.
      if (!r.ok()) fail(std::move(r).error());
      return std::move(r).value();
    }
    case Kind::Macro:
      return call_macro(*callee.macro_data(), std::move(args));
    case Kind::Method:
      return call_method(callee.method_data(), std::move(args));
    case Kind::Undefined:
      fail_undefined(callee);
    default:
      fail(fmt::format("'{}' object is not callable", callee.type_name()));
  }
}

Value Interp::call_macro(const MacroData& m, CallArgs args) {
  // Checked before a scope is created. The depth is raised just before the body runs, so with a
  // limit of 64 the 65th nested call fails. The stack test also covers recursion through default
  // values, which are evaluated before the depth is raised. Both causes give the same message.
  if (call_depth_ >= lim_.max_call_depth || call_stack_low()) {
    fail(fmt::format(kCallDepth, lim_.max_call_depth));
  }
  // Unlike the depth, this count is not lowered on return; it bounds the calls of the whole
  // render.
  if (++macro_calls_ > lim_.max_macro_calls) fail(fmt::format(kMacroCalls, lim_.max_macro_calls));
  // The lock keeps the defining scope alive for the whole call. It fails when that scope is gone,
  // as for a macro defined in a with block, kept in a namespace and called after the block ended.
  std::shared_ptr<Frame> scope = m.scope.lock();
  if (!scope) fail(fmt::format("macro '{}' called after its scope ended", m.name));
  const Stmt& st = *m.stmt;
  auto f = std::make_shared<Frame>();
  // The parent is the scope of the definition, not of the call, so the macro does not see the
  // local names of whoever calls it.
  f->parent = scope;
  const size_t np = st.params.size();
  std::vector<bool> bound(np, false);
  for (size_t i = 0; i < args.positional.size() && i < np; ++i) {
    f->set(st.params[i].name, std::move(args.positional[i]));
    bound[i] = true;
  }
  std::vector<Value> extra;
  if (args.positional.size() > np) {
    if (!st.uses_varargs) {
      fail(fmt::format("macro '{}' takes not more than {} argument(s)", m.name, np));
    }
    // Surplus positionals go to varargs: parameters a and b called with 1, 2, 3 leave the tuple
    // (3).
    for (size_t i = np; i < args.positional.size(); ++i)
      extra.push_back(std::move(args.positional[i]));
  }
  Value kwargs = Value::dict();
  Value caller;
  bool have_caller = false;
  for (auto& [name, v] : args.keyword) {
    size_t i = 0;
    while (i < np && st.params[i].name != name) ++i;
    if (i < np) {
      // Catches a parameter given both by position and by keyword, and a keyword given twice.
      if (bound[i])
        fail(fmt::format("macro '{}' got multiple values for argument '{}'", m.name, name));
      f->set(name, std::move(v));
      bound[i] = true;
    } else if (name == "caller" && st.uses_caller) {
      caller = std::move(v);
      have_caller = true;
    } else if (st.uses_kwargs) {
      kwargs.dict_data().set(Value::string(name), std::move(v));
    } else {
      fail(fmt::format("macro '{}' takes no keyword argument '{}'", m.name, name));
    }
  }
  for (size_t i = 0; i < np; ++i) {
    if (bound[i]) continue;
    const Param& p = st.params[i];
    // Defaults are evaluated per call, in parameter order and in the macro's own scope, so they
    // can use parameters already bound: with parameters a and b=a, a call with 1 binds b to 1.
    f->set(p.name, p.default_value ? eval(*p.default_value, f) : Value::undefined(p.name));
  }
  if (st.uses_varargs) f->set("varargs", Value::tuple(std::move(extra)));
  if (st.uses_kwargs) f->set("kwargs", std::move(kwargs));
  // A macro called without a block gets an undefined caller, which hides any caller of an
  // enclosing scope. A call block's own body gets no such entry, so caller() inside it reaches the
  // enclosing macro's caller.
  if (st.uses_caller && st.kind == StmtKind::Macro) {
    f->set("caller", have_caller ? std::move(caller) : Value::undefined("caller"));
  }
  ++call_depth_;
  auto saved_program = program_;
  // A macro from an earlier part may be called from a later one; macros defined in its body must
  // hold the program their statements come from. An exception skips the restoring below, which is
  // harmless because the Interp ends with the render.
  program_ = m.program;
  int saved_line = line_;
  std::string out;
  exec_body(st.body, f, out);
  program_ = std::move(saved_program);
  line_ = saved_line;
  --call_depth_;
  return make_string(std::move(out));
}

// ---- accounting

Value Interp::make_string(std::string s) {
  note_built(s.size());
  return Value::string(std::move(s));
}

void Interp::note_built(size_t bytes) {
  if (bytes > lim_.max_output_bytes) fail(fmt::format(kOutputTooLarge, lim_.max_output_bytes));
  // The total only grows, even when a text is dropped at once. With the defaults, sixteen texts of
  // 16 MiB just reach the 256 MiB allowed, and any further byte fails.
  built_ += bytes;
  if (built_ > lim_.max_built_bytes) fail(fmt::format(kBuiltTooMuch, lim_.max_built_bytes));
}

void Interp::charge(uint64_t units) {
  work_ += units;
  if (work_ > lim_.max_work) fail(fmt::format(kTooMuchWork, lim_.max_work));
}

// Counts the top level only: a list of three long lists costs 3, an empty one costs nothing.
// Scalars and other kinds cost 1.
void Interp::charge_size(const Value& v) {
  switch (v.kind()) {
    case Kind::String:
      charge(v.str().size());
      break;
    case Kind::List:
    case Kind::Tuple:
      charge(v.list_data().items.size());
      break;
    case Kind::Dict:
      charge(v.dict_data().size());
      break;
    default:
      charge(1);
  }
}

void Interp::check_output(const std::string& out) {
  if (out.size() > lim_.max_output_bytes) fail(fmt::format(kOutputTooLarge, lim_.max_output_bytes));
}

void Interp::check_items(size_t n) const {
  if (n > lim_.max_container_items) fail(fmt::format(kContainerTooLarge, lim_.max_container_items));
}

void Interp::count_iteration() {
  // Counted before the round runs, so a round beyond the limit is not started. Loops nested in
  // each other or in macros share the count.
  if (++iterations_ > lim_.max_loop_iterations)
    fail(fmt::format(kLoopIterations, lim_.max_loop_iterations));
}

// ---- public entry points

std::string Error::text() const {
  if (line <= 0) return message;
  return fmt::format("line {}: {}", line, message);
}

base::Result<Template, Error> compile(std::string_view source, const Limits& limits) {
  auto p = parse(source, limits);
  if (!p.ok()) return base::propagate(std::move(p));
  return Template(std::shared_ptr<const Program>(std::move(p).value()));
}

void Environment::add_global(std::string name, Value value) {
  // Functions and plain globals share this map, so registering either replaces the other under the
  // same name.
  globals_[std::move(name)] = std::move(value);
}

void Environment::add_function(std::string name, Function fn) {
  // The name is copied into the value first, because the next line moves it into the map key.
  Value v = Value::function(name, std::move(fn));
  globals_[std::move(name)] = std::move(v);
}

const Value* Environment::find_global(std::string_view name) const {
  auto it = globals_.find(name);
  return it == globals_.end() ? nullptr : &it->second;
}

base::Result<std::string, Error> Environment::render(
    std::span<const Template* const> parts,
    const std::vector<std::pair<std::string, Value>>& context) const {
  // A new Interp for each render starts the counters at zero and leaves the environment unchanged.
  // It is declared outside the try so that the handlers can still read its line. On failure the
  // partial output is dropped, but what host functions have already recorded elsewhere stays.
  Interp interp(*this);
  try {
    return interp.run(parts, context);
  } catch (const RenderFailure& f) {
    return base::err(Error{f.message, f.line});
  } catch (const std::bad_alloc&) {
    return base::err(Error{"out of memory", interp.line_});
  }
}

base::Result<std::string, Error> display_text(const Value& v) {
  if (v.is_string()) return v.str();
  static const Environment kDefault;
  Interp interp(kDefault);
  try {
    return interp.to_str(v);
  } catch (const RenderFailure& f) {
    return base::err(Error{f.message, 0});
  }
}

base::Result<std::string, Error> render_string(const Environment& env, std::string_view source) {
  auto t = env.compile(source);
  if (!t.ok()) return base::propagate(std::move(t));
  return env.render(*t);
}

}  // namespace tovek_core::extract::jinja
