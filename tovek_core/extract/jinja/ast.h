// Syntax tree of a compiled template. Immutable once parsed, so one tree serves many renders on
// several threads at once. Chains of one precedence level (a ~ b ~ c, x.y[0](1)|f) are flat lists,
// so tree depth follows bracket and block nesting only, which the parser bounds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tovek_core/extract/jinja/value.h"

namespace tovek_core::extract::jinja {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class Op : uint8_t {
  Add,
  Sub,
  Mul,
  Div,
  FloorDiv,
  Mod,
  Pow,
  Neg,
  Pos,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  In,
  NotIn,
};

// One argument of a call, filter or test as written.
struct Arg {
  enum class Kind : uint8_t { Positional, Keyword, Star, DoubleStar };
  Kind kind = Kind::Positional;
  std::string name;  // keyword name
  ExprPtr value;
};

// One step of a postfix chain applied to the value so far.
struct Step {
  enum class Kind : uint8_t { Attr, Item, Slice, Call, Filter, Test };
  Kind kind = Kind::Attr;
  bool negated = false;     // `is not`
  std::string name;         // attribute, filter or test name
  ExprPtr index;            // Item
  ExprPtr slice[3];         // Slice: start, stop, step (each may be null)
  std::vector<Arg> args;    // Call, Filter, Test
  int line = 0;
};

enum class ExprKind : uint8_t {
  Literal,   // literal
  Name,      // name
  List,      // kids
  Tuple,     // kids
  Dict,      // kids: key, value, key, value ...
  Arith,     // kids[0] ops[0] kids[1] ops[1] kids[2] ... evaluated left to right
  Unary,     // ops[0] kids[0]
  Not,       // kids[0]
  And,       // kids, short-circuit
  Or,        // kids, short-circuit
  Compare,   // kids[0] ops[0] kids[1] ... chained
  Concat,    // kids joined by ~
  Cond,      // kids: then, condition, else (else may be null)
  Postfix,   // kids[0] then steps
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  int line = 0;
  Value literal;
  std::string name;
  std::vector<ExprPtr> kids;
  std::vector<Op> ops;
  std::vector<Step> steps;
};

// Left side of an assignment or loop: a name, a namespace attribute (ns.x) or a tuple of targets.
struct Target {
  std::string name;
  std::string attr;  // non-empty: namespace attribute form
  bool is_tuple = false;
  std::vector<Target> items;
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

struct Param {
  std::string name;
  ExprPtr default_value;  // may be null
};

enum class StmtKind : uint8_t {
  Text,         // text
  Output,       // expr
  If,           // conds[i] / bodies[i]; else_body
  For,          // target, expr (iterable), cond (filter, may be null), body, else_body
  Set,          // targets[0], expr
  SetBlock,     // targets[0], steps (filters), body
  Macro,        // name, params, body, flags
  CallBlock,    // expr (the call), params (of the caller), body
  Do,           // expr
  FilterBlock,  // steps (filters), body
  With,         // targets/values, body
  Break,
  Continue,
  NeedsLoader,  // name: the tag (include, import, from); fails when the render reaches it
};

struct Stmt {
  StmtKind kind = StmtKind::Text;
  int line = 0;
  std::string text;
  std::string name;
  ExprPtr expr;
  ExprPtr cond;
  std::vector<ExprPtr> conds;
  std::vector<Body> bodies;
  Body body;
  Body else_body;
  std::vector<Target> targets;
  std::vector<ExprPtr> values;
  std::vector<Param> params;
  std::vector<Step> steps;
  bool uses_caller = false;
  bool uses_varargs = false;
  bool uses_kwargs = false;
  // The statement's source text, from its opening "{%" to the "%}" that closes it (its end tag's,
  // for a block).
  size_t source_begin = 0;
  size_t source_end = 0;
};

// A parsed template; shared read-only between renders.
struct Program {
  std::string name;
  Body body;
};

}  // namespace tovek_core::extract::jinja
