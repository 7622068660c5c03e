// The tree-walking interpreter behind Environment::render. Internal to the engine.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovek_core/extract/jinja/ast.h"
#include "tovek_core/extract/jinja/engine.h"
#include "tovek_core/extract/jinja/interp_types.h"
#include "tovek_core/extract/jinja/value.h"

namespace tovek_core::extract::jinja {

// Thrown inside a render and caught at its entry; never crosses the library boundary.
struct RenderFailure {
  std::string message;
  int line;
};

// Statement methods append to the caller's output string and report control flow by their return
// value, while expression methods return a Value. The counters below belong to the object, so
// everything evaluated through one Interp adds to the same totals.
class Interp {
 public:
  explicit Interp(const Environment& env);

  // The span holds plain pointers, so the caller keeps ownership of the templates and must keep
  // them alive for the whole call. The context is a list of pairs, which by itself neither sorts
  // names nor rules out duplicates.
  std::string run(std::span<const Template* const> parts,
                  const std::vector<std::pair<std::string, Value>>& context);

  // Does not return, so a caller needs no dummy value after it. It is const so that const methods
  // such as truth() and lookup() can report errors too.
  [[noreturn]] void fail(std::string message) const;

  // ---- statements (interpreter.cpp)
  enum class Flow { Normal, Break, Continue };
  Flow exec_body(const Body& body, const std::shared_ptr<Frame>& frame, std::string& out);
  Flow exec(const Stmt& s, const std::shared_ptr<Frame>& frame, std::string& out);
  Value eval(const Expr& e, const std::shared_ptr<Frame>& frame);
  // Takes a plain pointer and so cannot extend the frame's life, unlike the methods that get the
  // shared_ptr and can keep a copy.
  Value lookup(std::string_view name, const Frame* frame) const;
  void assign(const Target& t, Value v, const std::shared_ptr<Frame>& frame);
  CallArgs eval_args(const std::vector<Arg>& args, const std::shared_ptr<Frame>& frame);
  Value call(const Value& callee, CallArgs args);
  Value call_macro(const MacroData& m, CallArgs args);
  Value apply_filters(const std::vector<Step>& steps, Value v, const std::shared_ptr<Frame>& frame);

  // ---- operations (ops.cpp)
  bool truth(const Value& v) const;
  std::string to_str(const Value& v);
  void append_str(std::string& out, const Value& v, int depth = 0);
  void append_repr(std::string& out, const Value& v, int depth = 0);
  bool equals(const Value& a, const Value& b, int depth = 0);
  // Ordering for <, <=, >, >= and sorting; fails for values Python cannot order.
  int compare(const Value& a, const Value& b, int depth = 0);
  bool compare_op(Op op, const Value& a, const Value& b);
  Value binary(Op op, const Value& a, const Value& b);
  Value unary(Op op, const Value& v);
  bool contains(const Value& container, const Value& item);
  std::vector<Value> iterate(const Value& v);
  Value get_attr(const Value& obj, std::string_view name);
  Value get_item(const Value& obj, const Value& key);
  Value slice(const Value& obj, const Value& start, const Value& stop, const Value& step);
  int64_t length(const Value& v);
  Value percent_format(const Value& fmt, const Value& args);
  [[noreturn]] void fail_undefined(const Value& v) const;

  // ---- built-ins (builtins.cpp, methods.cpp)
  Value apply_filter(std::string_view name, Value v, CallArgs args);
  bool apply_test(std::string_view name, const Value& v, CallArgs args);
  bool has_method(const Value& receiver, std::string_view name) const;
  Value call_method(const MethodData& m, CallArgs args);
  // Static, so it has no access to the environment, the limits or the counters of a render.
  static const Value* builtin_global(std::string_view name);
  Value str_format(const std::string& fmt, const CallArgs& args);

  // ---- accounting of the limits
  Value make_string(std::string s);
  void note_built(size_t bytes);
  void charge(uint64_t units);
  // Charges the size of a text or container about to be scanned or copied.
  void charge_size(const Value& v);
  void check_output(const std::string& out);
  void check_items(size_t n) const;
  void count_iteration();

  // This member and the next are references, so the objects they are bound to must outlive the
  // interpreter, and an Interp cannot be assigned to.
  const Environment& env_;
  const Limits& lim_;
  int line_ = 0;
  int call_depth_ = 0;
  uint64_t macro_calls_ = 0;
  uint64_t iterations_ = 0;
  uint64_t built_ = 0;
  uint64_t work_ = 0;
  // Null until set. check_stack() and call_stack_low() are const, so it has to be set elsewhere
  // before they can rely on it.
  const char* stack_base_ = nullptr;
  // Shared ownership keeps the program alive for as long as the interpreter holds it, even if
  // other owners let go.
  std::shared_ptr<const Program> program_;

 private:
  void check_stack() const;
  bool call_stack_low() const;
  Value eval_postfix(const Expr& e, const std::shared_ptr<Frame>& frame, size_t steps);
  Value apply_step(const Step& s, Value v, const std::shared_ptr<Frame>& frame);
  Flow exec_for(const Stmt& s, const std::shared_ptr<Frame>& frame, std::string& out);
  Flow exec_call_block(const Stmt& s, const std::shared_ptr<Frame>& frame, std::string& out);
  Value make_macro(const Stmt& s, const std::shared_ptr<Frame>& frame, std::string name);
};

// Reads argument `pos` (by position) or `name` (by keyword) of a built-in; null when absent.
const Value* arg_at(const CallArgs& args, size_t pos, std::string_view name);

}  // namespace tovek_core::extract::jinja
