/*
 * Turns template source into a tree of statements and expressions by recursive descent over a
 * token list. The entry function tokenizes the text and runs the parser; a syntax error is thrown
 * from wherever it is found and comes back as an error value with a line. Statement bodies are
 * read until one of the closing tags named by the caller, who then consumes the rest of that tag.
 * Expressions descend from the loosest operator to the tightest. The parsing methods share one
 * token position, along with a nesting count, a loop count and a stack of macro scopes that must
 * be put back when a construct ends. Source offsets recorded on the way later let the text of
 * top-level macros be cut out.
 */
#include "tovek_core/extract/jinja/parser.h"

#include <fmt/format.h>

#include <initializer_list>

#include "tovek_core/extract/jinja/lexer.h"
#include "tovek_core/extract/jinja/messages.h"

namespace tovek_core::extract::jinja {

namespace {

// Carries a syntax error out of the recursion. Parser::fail throws it and parse catches it, so it
// does not leave this unit as an exception.
struct ParseError {
  std::string message;
  int line;
};

// Tags of full Jinja and of dbt that this engine does not run; a template using one fails to
// compile, so its caller can fall back to another way of reading it.
constexpr std::string_view kUnsupportedTags[] = {
    "block",     "extends",         "autoescape", "trans", "pluralize",
    "materialization", "test", "docs", "snapshot", "macro_call",
};

// Tags that load another template. There is no loader, so they fail, but only when the render
// reaches them: what the template did before that point still counts.
constexpr std::string_view kLoaderTags[] = {"include", "import", "from"};

// Meant for one run: the tokens are moved in, and parse_template consumes them from the front. On
// a syntax error the object is simply dropped, so failing methods need not restore its state.
class Parser {
 public:
  // base_ takes an address in the current stack frame as the starting point from which Nest
  // measures stack use. The parser must therefore run on the thread that built it, called from
  // about the same depth.
  Parser(std::vector<Token> tokens, const Limits& limits)
      : toks_(std::move(tokens)), limits_(limits),
        base_(static_cast<const char*>(__builtin_frame_address(0))) {}

  // With no closing tags to look for, parse_body can only finish at the end of the template, and
  // end is left unset.
  Body parse_template() {
    std::string end;
    Body body = parse_body({}, &end);
    return body;
  }

 private:
  // Counts one level of nesting for as long as it lives.
  class Nest {
   public:
    // Two limits apply together: the number of levels, and the stack bytes in use, because one
    // level can pass through a few or many function frames. Methods that can recurse hold a Nest,
    // and its destructor gives the level back on return.
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.depth_ > p_.limits_.max_nesting) {
        p_.fail(fmt::format(kNestingTooDeep, p_.limits_.max_nesting));
      }
      if (stack_used(p_.base_) > p_.limits_.max_stack_bytes) p_.fail(std::string(kStackExhausted));
    }
    ~Nest() { --p_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& p_;
  };

  // Notes which of the three special names the body of a macro or call block mentions.
  // parse_primary sets the flags, and they are copied to the statement when the block ends.
  struct MacroScope {
    bool caller = false;
    bool varargs = false;
    bool kwargs = false;
  };

  // The reported line is that of the current token, so where the position stands at the time of
  // the call matters. Some callers move it first for that reason.
  [[noreturn]] void fail(std::string msg) const { throw ParseError{std::move(msg), cur().line}; }

  // The token list must not be empty and must finish with an Eof token: parse_body stops there,
  // and nothing else ends its loop over the template.
  const Token& cur() const { return toks_[pos_]; }
  // Looking past the end gives the last token again, so callers need no bounds check.
  const Token& peek(size_t n = 1) const {
    size_t i = pos_ + n;
    return i < toks_.size() ? toks_[i] : toks_.back();
  }
  void advance() {
    // The position stays on the last token once it gets there, which keeps cur() valid however
    // often this is called.
    if (pos_ + 1 < toks_.size()) ++pos_;
  }
  bool is_op(std::string_view op) const { return cur().kind == Tok::Op && cur().text == op; }
  bool is_name(std::string_view n) const { return cur().kind == Tok::Name && cur().text == n; }
  // Consumes the operator only if it is there. Optional syntax rests on this, and so do the list
  // loops that run until the closing bracket has been skipped.
  bool skip_op(std::string_view op) {
    if (!is_op(op)) return false;
    advance();
    return true;
  }
  bool skip_name(std::string_view n) {
    if (!is_name(n)) return false;
    advance();
    return true;
  }
  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Tok::Text:
        return "template data";
      case Tok::VarBegin:
        return "'{{'";
      case Tok::VarEnd:
        return "'}}'";
      case Tok::BlockBegin:
        return "'{%'";
      case Tok::BlockEnd:
        return "'%}'";
      case Tok::Name:
      case Tok::Op:
        return "'" + t.text + "'";
      case Tok::String:
        return "string";
      case Tok::Int:
      case Tok::Float:
        return "number";
      case Tok::Eof:
        return "end of template";
    }
    return "token";
  }
  void expect_op(std::string_view op) {
    if (!skip_op(op)) fail(fmt::format("expected '{}', got {}", op, describe(cur())));
  }
  void expect_block_end() {
    if (cur().kind != Tok::BlockEnd)
      fail(fmt::format("expected end of statement block, got {}", describe(cur())));
    advance();
  }
  std::string expect_name() {
    if (cur().kind != Tok::Name) fail(fmt::format("expected name, got {}", describe(cur())));
    std::string n = cur().text;
    advance();
    return n;
  }

  // ---- statements -------------------------------------------------------------------------

  // Parses statements until a block tag whose name is one of `ends` (left after the name, which
  // is consumed and stored in `which`), or the end of the template when `ends` is empty.
  Body parse_body(std::initializer_list<std::string_view> ends, std::string* which) {
    Nest nest(*this);
    Body body;
    while (true) {
      // The reference stays valid across advance(), which moves the position but leaves the token
      // vector untouched.
      const Token& t = cur();
      if (t.kind == Tok::Eof) {
        // The end of the template is an error while a closing tag is awaited; the message lists
        // the tags that would have been accepted.
        if (ends.size() != 0) {
          std::string names;
          for (std::string_view e : ends) {
            if (!names.empty()) names += " or ";
            names += "'" + std::string(e) + "'";
          }
          fail(fmt::format("unexpected end of template, expected {}", names));
        }
        return body;
      }
      if (t.kind == Tok::Text) {
        auto s = std::make_unique<Stmt>();
        s->kind = StmtKind::Text;
        s->line = t.line;
        s->text = t.text;
        body.push_back(std::move(s));
        advance();
        continue;
      }
      if (t.kind == Tok::VarBegin) {
        auto s = std::make_unique<Stmt>();
        s->kind = StmtKind::Output;
        s->line = t.line;
        advance();
        s->expr = parse_tuple(true);
        if (cur().kind != Tok::VarEnd)
          fail(fmt::format("expected end of print statement, got {}", describe(cur())));
        advance();
        body.push_back(std::move(s));
        continue;
      }
      if (t.kind != Tok::BlockBegin) fail(fmt::format("unexpected {}", describe(t)));
      // The tag name is read ahead, before anything is consumed, because a closing tag belongs to
      // the caller and must not reach parse_statement.
      const Token& name = peek();
      if (name.kind != Tok::Name) {
        // Moves to the token found in place of the name, so the error carries its line.
        advance();
        fail("tag name expected");
      }
      for (std::string_view e : ends) {
        if (name.text == e) {
          // The two steps pass "{%" and the tag name. What follows is left to the caller: a
          // condition after elif, or the end of the block.
          advance();
          advance();
          *which = name.text;
          return body;
        }
      }
      // Passes only "{%", so that parse_statement finds the tag name as the current token.
      advance();
      body.push_back(parse_statement());
    }
  }

  // Called with the tag name as the current token, just after the "{%".
  StmtPtr parse_statement() {
    // The token before the tag name is "{%". When the body is done, the last consumed token is the
    // closing "%}", so the recorded range runs from the opening tag through the matching end tag.
    const size_t open = pos_ - 1;
    auto s = parse_statement_body();
    s->source_begin = toks_[open].begin;
    s->source_end = toks_[pos_ - 1].end;
    return s;
  }

  StmtPtr parse_statement_body() {
    const Token& t = cur();
    std::string tag = t.text;
    int line = t.line;
    advance();
    auto s = std::make_unique<Stmt>();
    s->line = line;
    for (std::string_view l : kLoaderTags) {
      if (tag != l) continue;
      s->kind = StmtKind::NeedsLoader;
      s->name = tag;
      while (cur().kind != Tok::BlockEnd && cur().kind != Tok::Eof) advance();
      // The skipping loop also stops at the end of the template, and this call turns that case
      // into an error. The arguments of the tag are passed over without being parsed.
      expect_block_end();
      return s;
    }
    if (tag == "if") {
      parse_if(*s);
    } else if (tag == "for") {
      parse_for(*s);
    } else if (tag == "set") {
      parse_set(*s);
    } else if (tag == "macro") {
      parse_macro(*s);
    } else if (tag == "call") {
      parse_call_block(*s);
    } else if (tag == "do") {
      s->kind = StmtKind::Do;
      s->expr = parse_tuple(true);
      expect_block_end();
    } else if (tag == "filter") {
      s->kind = StmtKind::FilterBlock;
      // In a filter block the first filter follows the tag name directly, as in "filter upper |
      // trim", hence no leading pipe.
      parse_filter_steps(s->steps, false);
      expect_block_end();
      std::string end;
      s->body = parse_body({"endfilter"}, &end);
      expect_block_end();
    } else if (tag == "with") {
      s->kind = StmtKind::With;
      // targets and values grow together, so targets[i] receives values[i]. A with tag without
      // assignments is accepted.
      while (cur().kind != Tok::BlockEnd) {
        // A comma is required before every pair but the first. A trailing comma fails, because
        // parse_target then expects a name.
        if (!s->targets.empty()) expect_op(",");
        s->targets.push_back(parse_target(false));
        expect_op("=");
        // A single expression, not a tuple: the comma here separates assignments.
        s->values.push_back(parse_expression(true));
      }
      expect_block_end();
      std::string end;
      s->body = parse_body({"endwith"}, &end);
      expect_block_end();
    } else if (tag == "break" || tag == "continue") {
      // The count covers loops around this point within the same macro or call body, since both
      // start again at zero.
      if (loop_depth_ == 0) fail(fmt::format("'{}' outside of a loop", tag));
      s->kind = tag == "break" ? StmtKind::Break : StmtKind::Continue;
      expect_block_end();
    } else {
      for (std::string_view u : kUnsupportedTags) {
        if (tag == u) {
          // Back to the tag name, so that the error reports its line and not that of the token
          // after it.
          pos_--;
          if (tag == "extends") fail(fmt::format(kNoLoader, tag));
          fail(fmt::format(kUnsupportedTag, tag));
        }
      }
      pos_--;
      fail(fmt::format("unknown tag '{}'", tag));
    }
    return s;
  }

  // conds and bodies run in parallel: bodies[i] belongs to conds[i], and the else branch is kept
  // apart. With if, elif and else there are two conditions, two bodies and an else_body.
  void parse_if(Stmt& s) {
    s.kind = StmtKind::If;
    // Conditional expressions are switched off at this level, so a second "if" in the tag is left
    // unread and makes expect_block_end fail.
    s.conds.push_back(parse_tuple(false));
    expect_block_end();
    while (true) {
      std::string end;
      Body b = parse_body({"elif", "else", "endif"}, &end);
      s.bodies.push_back(std::move(b));
      if (end == "elif") {
        s.conds.push_back(parse_tuple(false));
        expect_block_end();
        continue;
      }
      if (end == "else") {
        expect_block_end();
        // After else only endif closes the statement; an elif here is reported as an unknown tag.
        s.else_body = parse_body({"endif"}, &end);
      }
      expect_block_end();
      return;
    }
  }

  void parse_for(Stmt& s) {
    s.kind = StmtKind::For;
    // Tuples without parentheses are allowed, so "for k, v in pairs" gives one target holding two
    // names.
    s.targets.push_back(parse_target(true));
    if (!skip_name("in")) fail(fmt::format("expected 'in', got {}", describe(cur())));
    // Conditional expressions are off here so that the "if" in "for x in xs if x > 1" begins the
    // loop's own condition. Otherwise xs if x > 1 would be read as one value.
    s.expr = parse_tuple(false);
    if (skip_name("if")) s.cond = parse_expression(true);
    if (is_name("recursive")) fail(fmt::format(kUnsupportedFeature, "recursive loops"));
    expect_block_end();
    ++loop_depth_;
    std::string end;
    s.body = parse_body({"endfor", "else"}, &end);
    // Lowered before the else branch is read, because that branch is outside the loop: a break in
    // it needs another loop around this one.
    --loop_depth_;
    if (end == "else") {
      expect_block_end();
      s.else_body = parse_body({"endfor"}, &end);
    }
    expect_block_end();
  }

  void parse_set(Stmt& s) {
    // Attribute targets are permitted only here, for assignments such as "set ns.total = 1".
    Target target = parse_target(true, true);
    if (skip_op("=")) {
      s.kind = StmtKind::Set;
      s.targets.push_back(std::move(target));
      s.expr = parse_tuple(true);
      expect_block_end();
      return;
    }
    // Without "=" the statement takes the text of its body as the value, and one text cannot be
    // spread over several names.
    if (target.is_tuple) fail("a block assignment takes a single name");
    s.kind = StmtKind::SetBlock;
    s.targets.push_back(std::move(target));
    // Filters after the name, as in "set x | upper", are stored on the statement, separate from
    // its body.
    if (is_op("|")) parse_filter_steps(s.steps, true);
    expect_block_end();
    std::string end;
    s.body = parse_body({"endset"}, &end);
    expect_block_end();
  }

  void parse_params(std::vector<Param>& params) {
    expect_op("(");
    // Once one parameter has a default, those after it need one too. Otherwise a positional call
    // could not leave out the earlier one and still reach the later one.
    bool any_default = false;
    while (!skip_op(")")) {
      // The comma is demanded first and a closing parenthesis accepted right after it, which
      // permits a trailing comma as in (a, b,) but not a lone one as in (,).
      if (!params.empty()) expect_op(",");
      if (skip_op(")")) break;
      Param p;
      p.name = expect_name();
      if (skip_op("=")) {
        p.default_value = parse_expression(true);
        any_default = true;
      } else if (any_default) {
        fail("non-default argument follows default argument");
      }
      params.push_back(std::move(p));
    }
  }

  void parse_macro(Stmt& s) {
    s.kind = StmtKind::Macro;
    s.name = expect_name();
    // Pushed before the parameters are read, so a special name used in a default value is counted
    // for this macro.
    macros_.push_back({});
    parse_params(s.params);
    expect_block_end();
    // A macro body starts outside any loop, even when the macro is defined inside one, so break
    // and continue cannot refer to the loop around the definition.
    int saved_loops = loop_depth_;
    loop_depth_ = 0;
    std::string end;
    s.body = parse_body({"endmacro"}, &end);
    loop_depth_ = saved_loops;
    // The macro's name may be repeated after endmacro. A different name is not consumed and makes
    // expect_block_end fail.
    if (cur().kind == Tok::Name && cur().text == s.name) advance();
    expect_block_end();
    // The flags must be read before pop_back removes the scope that holds them.
    s.uses_caller = macros_.back().caller;
    s.uses_varargs = macros_.back().varargs;
    s.uses_kwargs = macros_.back().kwargs;
    macros_.pop_back();
  }

  void parse_call_block(Stmt& s) {
    s.kind = StmtKind::CallBlock;
    // This scope covers the block's parameters and its body, but not the call expression between
    // them. It is taken off the stack while that expression is parsed, so a mention of caller
    // there counts for the enclosing macro, and is put back for the body.
    macros_.push_back({});
    // The parameter list is optional and comes before the call, as in "call(user) show(users)".
    if (is_op("(")) parse_params(s.params);
    MacroScope caller_scope = macros_.back();
    macros_.pop_back();
    s.expr = parse_expression(true);
    // The last step has to be a call. show(x) and ns.show(x) pass, while a bare name or
    // show(x)|upper, which ends in a filter, does not.
    if (s.expr->kind != ExprKind::Postfix || s.expr->steps.empty() ||
        s.expr->steps.back().kind != Step::Kind::Call) {
      fail("expected call");
    }
    expect_block_end();
    macros_.push_back(caller_scope);
    int saved_loops = loop_depth_;
    loop_depth_ = 0;
    std::string end;
    s.body = parse_body({"endcall"}, &end);
    loop_depth_ = saved_loops;
    expect_block_end();
    s.uses_caller = macros_.back().caller;
    s.uses_varargs = macros_.back().varargs;
    s.uses_kwargs = macros_.back().kwargs;
    macros_.pop_back();
  }

  // A name, `ns.attr` (when allowed) or a tuple of targets, with or without parentheses.
  Target parse_target(bool allow_tuple, bool allow_attr = false) {
    // Targets in parentheses recurse through parse_target_item back to here, so this is where
    // their depth is counted.
    Nest nest(*this);
    Target first = parse_target_item(allow_attr);
    if (!allow_tuple || !is_op(",")) return first;
    Target t;
    t.is_tuple = true;
    t.items.push_back(std::move(first));
    // A trailing comma is enough to make a tuple: "set a, = pair" stops at the "=" and yields a
    // tuple target of one name.
    while (skip_op(",")) {
      if (cur().kind != Tok::Name && !is_op("(")) break;
      t.items.push_back(parse_target_item(false));
    }
    return t;
  }

  Target parse_target_item(bool allow_attr) {
    // Parentheses allow nested unpacking, as in "for (a, b), c in rows", where the first item is
    // itself a tuple target.
    if (skip_op("(")) {
      Target inner = parse_target(true);
      expect_op(")");
      return inner;
    }
    Target t;
    t.name = expect_name();
    if (allow_attr && skip_op(".")) t.attr = expect_name();
    return t;
  }

  // ---- expressions ------------------------------------------------------------------------

  ExprPtr make(ExprKind k, int line) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->line = line;
    return e;
  }

  // A comma-separated list of expressions is a tuple; a single one stands alone.
  ExprPtr parse_tuple(bool with_condexpr) {
    int line = cur().line;
    ExprPtr first = parse_expression(with_condexpr);
    if (!is_op(",")) return first;
    auto t = make(ExprKind::Tuple, line);
    t->kids.push_back(std::move(first));
    while (skip_op(",")) {
      // A trailing comma ends the tuple, so "1," becomes a tuple of one element.
      if (at_tuple_end()) break;
      t->kids.push_back(parse_expression(with_condexpr));
    }
    return t;
  }

  // Says whether an expression can no longer follow a comma. The words "if" and "recursive" count
  // as an end because they may come after the iterable in a for tag.
  bool at_tuple_end() const {
    const Token& t = cur();
    if (t.kind == Tok::VarEnd || t.kind == Tok::BlockEnd || t.kind == Tok::Eof) return true;
    if (t.kind == Tok::Op && (t.text == ")" || t.text == "]" || t.text == "}")) return true;
    if (t.kind == Tok::Name && (t.text == "if" || t.text == "recursive")) return true;
    return false;
  }

  // When with_condexpr is false, a following "if" is left in place for the caller, as parse_for
  // needs. The setting does not reach into parentheses, brackets or call arguments, which parse
  // their contents with true.
  ExprPtr parse_expression(bool with_condexpr) {
    Nest nest(*this);
    if (!with_condexpr) return parse_or();
    int line = cur().line;
    ExprPtr e = parse_or();
    while (skip_name("if")) {
      Nest more(*this);
      auto c = make(ExprKind::Cond, line);
      ExprPtr cond = parse_or();
      ExprPtr other;
      // The else part may hold a further conditional, so "a if p else b if q else c" groups to the
      // right.
      if (skip_name("else")) other = parse_expression(true);
      c->kids.push_back(std::move(e));
      c->kids.push_back(std::move(cond));
      // The order is value, condition, alternative: "a if p else b" stores a, p, b. Without else
      // the third pointer is null, so readers of this node must allow for that.
      c->kids.push_back(std::move(other));
      e = std::move(c);
    }
    return e;
  }

  // A run of the same operator becomes one flat node: "a or b or c" has three kids. A single
  // operand is returned without a wrapper, and parse_and does likewise.
  ExprPtr parse_or() {
    int line = cur().line;
    ExprPtr left = parse_and();
    if (!is_name("or")) return left;
    auto e = make(ExprKind::Or, line);
    e->kids.push_back(std::move(left));
    while (skip_name("or")) e->kids.push_back(parse_and());
    return e;
  }

  ExprPtr parse_and() {
    int line = cur().line;
    ExprPtr left = parse_not();
    if (!is_name("and")) return left;
    auto e = make(ExprKind::And, line);
    e->kids.push_back(std::move(left));
    while (skip_name("and")) e->kids.push_back(parse_not());
    return e;
  }

  // Sits above comparison, so "not a == b" negates the whole comparison. It recurses into itself
  // for "not not x" without passing parse_expression, and so needs its own Nest.
  ExprPtr parse_not() {
    if (is_name("not")) {
      Nest nest(*this);
      int line = cur().line;
      advance();
      auto e = make(ExprKind::Not, line);
      e->kids.push_back(parse_not());
      return e;
    }
    return parse_compare();
  }

  // A chain stays in one node: "1 < x <= 10" has the kids 1, x, 10 and the ops Lt, Le, with ops[i]
  // standing between kids[i] and kids[i + 1].
  ExprPtr parse_compare() {
    int line = cur().line;
    ExprPtr first = parse_math1();
    ExprPtr e;
    while (true) {
      Op op;
      if (cur().kind == Tok::Op && cur().text == "==") {
        op = Op::Eq;
      } else if (cur().kind == Tok::Op && cur().text == "!=") {
        op = Op::Ne;
      } else if (cur().kind == Tok::Op && cur().text == "<") {
        op = Op::Lt;
      } else if (cur().kind == Tok::Op && cur().text == "<=") {
        op = Op::Le;
      } else if (cur().kind == Tok::Op && cur().text == ">") {
        op = Op::Gt;
      } else if (cur().kind == Tok::Op && cur().text == ">=") {
        op = Op::Ge;
      } else if (is_name("in")) {
        op = Op::In;
      } else if (is_name("not") && peek().kind == Tok::Name && peek().text == "in") {
        op = Op::NotIn;
        // "not in" is two tokens. This passes "not", and the advance shared by the operators
        // passes "in".
        advance();
      } else {
        break;
      }
      advance();
      if (!e) {
        e = make(ExprKind::Compare, line);
        // first is moved away once an operator turns up, so from then on only e is valid; the
        // return at the end picks the one that holds the result.
        e->kids.push_back(std::move(first));
      }
      e->ops.push_back(op);
      e->kids.push_back(parse_math1());
    }
    return e ? std::move(e) : std::move(first);
  }

  // One left-to-right chain of binary operators of one precedence level.
  template <class Next>
  ExprPtr parse_arith(std::initializer_list<std::pair<std::string_view, Op>> ops, Next next) {
    // The layout is that of parse_compare: "a - b + c" gives three kids and two ops. next parses
    // one operand at the next tighter level.
    int line = cur().line;
    ExprPtr first = (this->*next)();
    ExprPtr e;
    while (cur().kind == Tok::Op) {
      const Op* found = nullptr;
      for (const auto& [text, op] : ops) {
        // The whole token text is compared, so "/" does not match the token "//".
        if (cur().text == text) found = &op;
      }
      if (!found) break;
      Op op = *found;
      advance();
      if (!e) {
        e = make(ExprKind::Arith, line);
        e->kids.push_back(std::move(first));
      }
      e->ops.push_back(op);
      e->kids.push_back((this->*next)());
    }
    return e ? std::move(e) : std::move(first);
  }

  ExprPtr parse_math1() {
    // The operands are chains of "~", which therefore binds tighter than plus and minus: "a + b ~
    // c" means a + (b ~ c).
    return parse_arith({{"+", Op::Add}, {"-", Op::Sub}}, &Parser::parse_concat);
  }

  ExprPtr parse_concat() {
    int line = cur().line;
    ExprPtr first = parse_math2();
    if (!is_op("~")) return first;
    auto e = make(ExprKind::Concat, line);
    e->kids.push_back(std::move(first));
    while (skip_op("~")) e->kids.push_back(parse_math2());
    return e;
  }

  ExprPtr parse_math2() {
    return parse_arith({{"*", Op::Mul}, {"/", Op::Div}, {"//", Op::FloorDiv}, {"%", Op::Mod}},
                       &Parser::parse_pow);
  }

  // The operands are unary expressions, so the sign binds tighter than the power: "-2 ** 2" raises
  // -2 and gives 4, where Python gives -4.
  ExprPtr parse_pow() { return parse_arith({{"**", Op::Pow}}, &Parser::parse_unary_filtered); }

  ExprPtr parse_unary_filtered() { return parse_unary(true); }

  ExprPtr parse_unary(bool with_filter) {
    Nest nest(*this);
    int line = cur().line;
    ExprPtr node;
    if (is_op("-") || is_op("+")) {
      Op op = is_op("-") ? Op::Neg : Op::Pos;
      advance();
      node = make(ExprKind::Unary, line);
      node->ops.push_back(op);
      // The operand is parsed without filters, which leaves them to the outer call: "-x|abs"
      // filters the negated value. Attributes, subscripts and calls still belong to the operand,
      // so "-x.y" negates x.y.
      node->kids.push_back(parse_unary(false));
    } else {
      node = parse_primary();
    }
    std::vector<Step> steps;
    parse_postfix(steps);
    if (with_filter) parse_filter_expr(steps);
    if (steps.empty()) return node;
    // The primary can already be a Postfix node when it stood in parentheses, as in (a.b).c. The
    // new steps are added to it, which keeps the order of steps and saves a level in the tree.
    if (node->kind == ExprKind::Postfix) {
      for (Step& s : steps) node->steps.push_back(std::move(s));
      return node;
    }
    auto p = make(ExprKind::Postfix, line);
    p->kids.push_back(std::move(node));
    p->steps = std::move(steps);
    return p;
  }

  ExprPtr parse_primary() {
    const Token& t = cur();
    int line = t.line;
    if (t.kind == Tok::Name) {
      std::string n = t.text;
      advance();
      auto e = make(ExprKind::Literal, line);
      if (n == "true" || n == "True") {
        e->literal = Value::boolean(true);
      } else if (n == "false" || n == "False") {
        e->literal = Value::boolean(false);
      } else if (n == "none" || n == "None") {
        e->literal = Value::none();
      } else {
        // The use is noted on the innermost scope only. Outside macros and call blocks there is no
        // scope to mark, and the word is an ordinary name.
        if (!macros_.empty()) {
          if (n == "caller") macros_.back().caller = true;
          if (n == "varargs") macros_.back().varargs = true;
          if (n == "kwargs") macros_.back().kwargs = true;
        }
        e->kind = ExprKind::Name;
        e->name = std::move(n);
      }
      return e;
    }
    if (t.kind == Tok::String) {
      std::string s = t.text;
      advance();
      // Adjacent string literals are joined into one, as in Python: 'a' 'b' is 'ab'.
      while (cur().kind == Tok::String) {
        s += cur().text;
        advance();
      }
      auto e = make(ExprKind::Literal, line);
      e->literal = Value::string(std::move(s));
      return e;
    }
    if (t.kind == Tok::Int || t.kind == Tok::Float) {
      auto e = make(ExprKind::Literal, line);
      e->literal = t.kind == Tok::Int ? Value::integer(t.int_value) : Value::number(t.float_value);
      advance();
      return e;
    }
    if (is_op("(")) {
      advance();
      // Parentheses have three readings: () is an empty tuple, (x) is just x, and a comma as in
      // (x,) or (x, y) makes a tuple.
      if (skip_op(")")) return make(ExprKind::Tuple, line);
      ExprPtr first = parse_expression(true);
      if (skip_op(")")) return first;
      auto tup = make(ExprKind::Tuple, line);
      tup->kids.push_back(std::move(first));
      while (skip_op(",")) {
        if (is_op(")")) break;
        tup->kids.push_back(parse_expression(true));
      }
      expect_op(")");
      return tup;
    }
    if (is_op("[")) {
      advance();
      auto e = make(ExprKind::List, line);
      while (!skip_op("]")) {
        if (!e->kids.empty()) expect_op(",");
        // Accepting the bracket right after a comma allows a trailing comma; the dict literal
        // below does the same.
        if (skip_op("]")) break;
        e->kids.push_back(parse_expression(true));
      }
      return e;
    }
    if (is_op("{")) {
      advance();
      auto e = make(ExprKind::Dict, line);
      while (!skip_op("}")) {
        if (!e->kids.empty()) expect_op(",");
        if (skip_op("}")) break;
        // Keys and values alternate in kids: {"a": 1, "b": 2} stores "a", 1, "b", 2, so the count
        // is even and pair i starts at 2 * i.
        e->kids.push_back(parse_expression(true));
        expect_op(":");
        e->kids.push_back(parse_expression(true));
      }
      return e;
    }
    fail(fmt::format("unexpected {}", describe(t)));
  }

  // Collects steps in the order in which they are written, so a long chain such as a.b[0].c() is a
  // flat list rather than a deep tree. It stops, without an error, at the first token that cannot
  // continue the chain.
  void parse_postfix(std::vector<Step>& steps) {
    while (true) {
      if (is_op(".")) {
        int line = cur().line;
        advance();
        Step s;
        s.line = line;
        if (cur().kind == Tok::Name) {
          s.kind = Step::Kind::Attr;
          s.name = cur().text;
          advance();
        } else if (cur().kind == Tok::Int) {
          s.kind = Step::Kind::Item;
          // A number after the dot is a subscript: pair.0 is stored as the same kind of step as
          // pair[0].
          s.index = make(ExprKind::Literal, line);
          s.index->literal = Value::integer(cur().int_value);
          advance();
        } else {
          fail(fmt::format("expected name after '.', got {}", describe(cur())));
        }
        steps.push_back(std::move(s));
      } else if (is_op("[")) {
        steps.push_back(parse_subscript());
      } else if (is_op("(")) {
        steps.push_back(parse_call());
      } else {
        return;
      }
    }
  }

  Step parse_subscript() {
    Nest nest(*this);
    Step s;
    s.line = cur().line;
    advance();  // [
    // One slot each for start, stop and step, with colons as the index of the slot being filled.
    // For x[::2] two colons come first and 2 lands in parts[2]; the other two stay null and are
    // passed on like that.
    ExprPtr parts[3];
    int colons = 0;
    bool any = false;
    while (!is_op("]")) {
      if (is_op(":")) {
        if (++colons > 2) fail("invalid slice");
        advance();
        continue;
      }
      // A filled slot means two expressions without a colon between them, as in x[a b].
      if (parts[colons]) fail(fmt::format("expected ']', got {}", describe(cur())));
      // Only the first part may be a tuple without parentheses, so x[1, 2] subscripts with the
      // pair (1, 2).
      parts[colons] = colons == 0 ? parse_tuple(true) : parse_expression(true);
      any = true;
    }
    advance();  // ]
    if (colons == 0) {
      if (!any) fail("expected subscript expression");
      s.kind = Step::Kind::Item;
      s.index = std::move(parts[0]);
    } else {
      s.kind = Step::Kind::Slice;
      for (int i = 0; i < 3; ++i) s.slice[i] = std::move(parts[i]);
    }
    return s;
  }

  void parse_args(std::vector<Arg>& args) {
    Nest nest(*this);
    expect_op("(");
    while (!skip_op(")")) {
      if (!args.empty()) expect_op(",");
      if (skip_op(")")) break;
      Arg a;
      if (skip_op("**")) {
        a.kind = Arg::Kind::DoubleStar;
      } else if (skip_op("*")) {
        a.kind = Arg::Kind::Star;
      } else if (cur().kind == Tok::Name && peek().kind == Tok::Op && peek().text == "=") {
        // The token after the name decides: f(x=1) has "=" and is a keyword argument, while f(x ==
        // 1) has the separate token "==" and is an ordinary expression.
        a.kind = Arg::Kind::Keyword;
        a.name = cur().text;
        advance();
        advance();
      }
      a.value = parse_expression(true);
      args.push_back(std::move(a));
    }
  }

  Step parse_call() {
    Step s;
    s.kind = Step::Kind::Call;
    s.line = cur().line;
    parse_args(s.args);
    return s;
  }

  std::string parse_dotted_name() {
    std::string n = expect_name();
    // The dot is taken only if a name follows it. The parts are joined into one string, so a
    // dotted filter or test name is looked up as a whole.
    while (is_op(".") && peek().kind == Tok::Name) {
      advance();
      n += ".";
      n += cur().text;
      advance();
    }
    return n;
  }

  // Filters after `|`; for a filter block and `{% set x | f %}` the first `|` is optional/given.
  void parse_filter_steps(std::vector<Step>& steps, bool starts_with_pipe) {
    if (starts_with_pipe) expect_op("|");
    // At least one filter is required, and another must follow after each further pipe.
    while (true) {
      Step s;
      s.kind = Step::Kind::Filter;
      s.line = cur().line;
      s.name = parse_dotted_name();
      if (is_op("(")) parse_args(s.args);
      steps.push_back(std::move(s));
      if (!skip_op("|")) return;
    }
  }

  // Filters, tests and calls may follow one another and are stored in written order, so x|trim is
  // defined tests the filtered value.
  void parse_filter_expr(std::vector<Step>& steps) {
    while (true) {
      if (is_op("|")) {
        advance();
        Step s;
        s.kind = Step::Kind::Filter;
        s.line = cur().line;
        s.name = parse_dotted_name();
        if (is_op("(")) parse_args(s.args);
        steps.push_back(std::move(s));
      } else if (is_name("is")) {
        advance();
        Step s;
        s.kind = Step::Kind::Test;
        s.line = cur().line;
        // The negation in "x is not defined" is part of the test step and does not create a Not
        // node.
        if (skip_name("not")) s.negated = true;
        s.name = parse_dotted_name();
        if (is_op("(")) {
          parse_args(s.args);
        } else if (test_arg_follows()) {
          // This argument is read by parse_primary directly, without the Nest that
          // parse_expression would supply.
          Nest nest(*this);
          Arg a;
          ExprPtr arg = parse_primary();
          std::vector<Step> post;
          // The bare argument may carry attributes, subscripts and calls but no operators or
          // filters. In "n is divisibleby 3 and ok" it is just 3, and "and" goes on with the outer
          // expression.
          parse_postfix(post);
          if (!post.empty()) {
            auto p = make(ExprKind::Postfix, arg->line);
            p->kids.push_back(std::move(arg));
            p->steps = std::move(post);
            arg = std::move(p);
          }
          a.value = std::move(arg);
          s.args.push_back(std::move(a));
        }
        steps.push_back(std::move(s));
      } else if (is_op("(")) {
        // Calls the result of the preceding filter or test. The parentheses directly after a
        // filter name were already taken as the filter's own arguments.
        steps.push_back(parse_call());
      } else {
        return;
      }
    }
  }

  // Decides whether a test such as "x is divisibleby 3" has an argument without parentheses. An
  // opening parenthesis is dealt with before this is asked.
  bool test_arg_follows() const {
    const Token& t = cur();
    if (t.kind == Tok::String || t.kind == Tok::Int || t.kind == Tok::Float) return true;
    if (t.kind == Tok::Op) return t.text == "[" || t.text == "{";
    if (t.kind == Tok::Name) {
      // These words continue the surrounding expression. Without the list, "x is defined and y"
      // would pass a variable named "and" to the test.
      static constexpr std::string_view kWords[] = {"else", "or", "and", "if", "in", "is", "not"};
      for (std::string_view w : kWords) {
        if (t.text == w) return false;
      }
      return true;
    }
    return false;
  }

  std::vector<Token> toks_;
  // Index of the current token. It moves forward through advance; the steps back for error
  // reporting are each followed by fail.
  size_t pos_ = 0;
  // Held by reference, so the limits must outlive the parser.
  const Limits& limits_;
  const char* base_;
  int depth_ = 0;
  // Number of loops around the current point. Macro and call bodies set it to 0 and restore it
  // afterwards; break and continue need it above 0.
  int loop_depth_ = 0;
  // Open macro and call-block scopes, innermost last. Each push must be matched by a pop, or a use
  // of caller would be credited to the wrong statement.
  std::vector<MacroScope> macros_;
};

}  // namespace

base::Result<std::shared_ptr<Program>, Error> parse(std::string_view source, const Limits& limits) {
  auto toks = tokenize(source);
  if (!toks.ok()) return base::propagate(std::move(toks));
  try {
    // The parser is built and run in this one frame, which is what makes the stack position taken
    // in its constructor a usable base.
    Parser p(std::move(toks).value(), limits);
    auto prog = std::make_shared<Program>();
    prog->body = p.parse_template();
    return prog;
  } catch (const ParseError& e) {
    // Only ParseError is turned into a result. Other exceptions, such as a failed allocation, pass
    // through to the caller.
    return base::err(Error{e.message, e.line});
  }
}

// The views point into source, so source must stay alive as long as they are used, and it must be
// the text t was parsed from for the offsets to fit. Macros nested in other statements, such as an
// if, are not listed.
std::vector<std::string_view> top_level_macros(const Template& t, std::string_view source) {
  std::vector<std::string_view> out;
  if (t.empty()) return out;
  for (const StmtPtr& s : t.program()->body) {
    // A recorded range that ends past the given source is skipped instead of being cut short.
    if (s->kind != StmtKind::Macro || s->source_end > source.size()) continue;
    // source_end is exclusive: a macro recorded from 10 to 50 gives 40 bytes, both tags included.
    out.push_back(source.substr(s->source_begin, s->source_end - s->source_begin));
  }
  return out;
}

}  // namespace tovek_core::extract::jinja
