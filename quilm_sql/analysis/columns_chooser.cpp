/*
 * Works out which column names a COLUMNS(...) chooser keeps, without running any SQL. The chooser
 * may be a regular expression, a one-parameter lambda, a comprehension or a list of names; a star
 * is recognised separately by chooser_star. For lambdas and comprehensions, a small evaluator
 * computes the condition once per name, with the variable standing for that name. Throughout,
 * nullopt means that the expression could not be worked out, which is different from a false
 * condition, and one such name makes the whole answer nullopt.
 */
#include "quilm_sql/analysis/columns_chooser.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/ast/records.h"
#include "quilm_sql/walk/child_walk.h"

namespace quilm_sql::analysis {

namespace qe = quilm_sql::expressions;
using qe::Expression;
using qe::Kind;

namespace {

// A chooser nested deeper than this is no chooser the evaluator follows.
constexpr int kDepthLimit = 64;

// Returns a reference into the tree it is given, so the result lives no longer than that tree.
const Expression& unparenthesised(const Expression& e) {
  const Expression* at = &e;
  while (at->is(Kind::Paren)) at = &at->as<qe::Paren>().this_;
  return *at;
}

// A star can arrive as its own node kind or as a column named "*", and both forms count.
bool is_star(const Expression& e) {
  return e.is(Kind::Star) || (e.is(Kind::Column) && e.as<qe::Column>().name.name == "*");
}

// What a chooser's subexpression stands for, given the name it is asked about.
struct Value {
  // The type says which one of the fields below is meaningful. The evaluator returns no value left
  // at Null: what it cannot compute is nullopt instead.
  enum class Type { Null, Bool, Number, Text, List } type = Type::Null;
  bool truth = false;
  std::int64_t number = 0;
  std::string text;
  std::vector<std::string> list;
};

Value boolean(bool b) {
  Value v;
  v.type = Value::Type::Bool;
  v.truth = b;
  return v;
}

Value text(std::string s) {
  Value v;
  v.type = Value::Type::Text;
  v.text = std::move(s);
  return v;
}

std::optional<std::int64_t> integer(std::string_view digits) {
  // Eighteen digits is at most 999999999999999999, which fits in 64 signed bits, so the loop
  // cannot overflow. A sign, decimal point or exponent fails the digit test, so "1.5" gives
  // nullopt.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// SQL LIKE: `%` any run, `_` one character. Iterative, going back only to the last `%`.
bool like_match(std::string_view s, std::string_view p, bool fold) {
  auto same = [&](char a, char b) {
    if (!fold) return a == b;
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return low(a) == low(b);
  };
  // star is the position of the last `%` seen in the pattern, and mark is where in the text the
  // run it stands for currently ends.
  std::size_t i = 0, j = 0, star = std::string_view::npos, mark = 0;
  while (i < s.size()) {
    if (j < p.size() && p[j] == '%') {
      star = j++;
      mark = i;
    } else if (j < p.size() && (p[j] == '_' || same(p[j], s[i]))) {
      ++i;
      ++j;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last `%` swallows one more character and matching resumes just after it.
      // For "abcbd" against "%bd", the first "b" is followed by "c", so mark moves on until the
      // second "b" starts a match that reaches the end.
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == '%') ++j;
  // The text is used up, so the match holds only if nothing but `%` was left in the pattern.
  return j == p.size();
}

std::optional<bool> regex_match(const std::string& s, const std::string& pattern, bool whole) {
  RE2::Options options;
  // The pattern comes from the query, and a malformed one is reported through nullopt, not through
  // the log.
  options.set_log_errors(false);
  RE2 re(pattern, options);
  if (!re.ok()) return std::nullopt;
  // The pattern "id" is found in "user_id" by the partial match but fails the full one.
  return whole ? RE2::FullMatch(s, re) : RE2::PartialMatch(s, re);
}

// Computes an expression for one column name. It covers a small set of operators and functions,
// and whatever falls outside gives nullopt, so that a chooser is never half understood.
class Evaluator {
 public:
  Evaluator(std::string_view variable, const std::string& name)
      : variable_(variable), name_(name) {}

  std::optional<Value> eval(const Expression& e, int depth = 0) const {
    if (depth > kDepthLimit) return std::nullopt;
    // Raised once here, so the helpers below pass depth on unchanged and the limit counts nested
    // expressions.
    ++depth;
    switch (e.kind()) {
      case Kind::Paren:
        return eval(e.as<qe::Paren>().this_, depth);
      case Kind::Column: {
        const auto& c = e.as<qe::Column>();
        // Only the unqualified variable has a value. Another column, or one with a table in front,
        // would need row data.
        if (c.table || !ascii_iequals(c.name.name, variable_)) return std::nullopt;
        return text(name_);
      }
      case Kind::Literal: {
        const auto& lit = e.as<qe::Literal>();
        if (const auto* s = lit.get_if<qe::Literal_String>()) return text(s->_0);
        if (const auto* n = lit.get_if<qe::Literal_Number>())
          if (auto i = integer(n->_0)) {
            Value v;
            v.type = Value::Type::Number;
            v.number = *i;
            return v;
          }
        return std::nullopt;
      }
      case Kind::Boolean:
        return boolean(e.as<qe::BooleanLiteral>().value);
      case Kind::Eq: case Kind::Neq: case Kind::Lt: case Kind::Lte: case Kind::Gt: case Kind::Gte:
        return compare(e, depth);
      case Kind::And: case Kind::Or: {
        // Both sides are computed before they are combined, so false AND something unknown is
        // nullopt, not false.
        auto l = truth(e.as<qe::BinaryOp>().left, depth);
        auto r = truth(e.as<qe::BinaryOp>().right, depth);
        if (!l || !r) return std::nullopt;
        return boolean(e.is(Kind::And) ? *l && *r : *l || *r);
      }
      case Kind::Not: {
        auto t = truth(e.as<qe::UnaryOp>().this_, depth);
        if (!t) return std::nullopt;
        return boolean(!*t);
      }
      case Kind::Like: case Kind::ILike: {
        const auto& l = e.as<qe::LikeOp>();
        // An escape character or a quantifier changes what the pattern means, and like_match knows
        // neither.
        if (l.escape || l.quantifier) return std::nullopt;
        auto s = text_of(l.left, depth), p = text_of(l.right, depth);
        if (!s || !p) return std::nullopt;
        return boolean(like_match(*s, *p, e.is(Kind::ILike)));
      }
      case Kind::Glob: {
        auto s = text_of(e.as<qe::BinaryOp>().left, depth);
        auto p = text_of(e.as<qe::BinaryOp>().right, depth);
        // Character classes are not followed; `*` and `?` are LIKE's `%` and `_`.
        if (!s || !p || p->find_first_of("[]%_\\") != std::string::npos) return std::nullopt;
        // The translation is exact only because patterns holding `%` or `_` were refused above:
        // "id_*" would become "id_%", whose underscore matches more than an underscore.
        std::string like = *p;
        std::replace(like.begin(), like.end(), '*', '%');
        std::replace(like.begin(), like.end(), '?', '_');
        return boolean(like_match(*s, like, false));
      }
      case Kind::SimilarTo: {
        const auto& m = e.as<qe::SimilarToExpr>();
        if (m.escape) return std::nullopt;
        auto s = text_of(m.this_, depth), p = text_of(m.pattern, depth);
        if (!s || !p) return std::nullopt;
        // SIMILAR TO must match the whole text, unlike the search used for a plain pattern in
        // chosen_names.
        auto hit = regex_match(*s, *p, true);
        if (!hit) return std::nullopt;
        // Comparing with the NOT flag inverts the result when it is set: a hit with NOT gives
        // false.
        return boolean(*hit != m.not_);
      }
      case Kind::In: {
        const auto& in = e.as<qe::In>();
        if (in.query || in.unnest) return std::nullopt;
        auto s = text_of(in.this_, depth);
        if (!s) return std::nullopt;
        bool found = false;
        // The loop goes on after a match, because one item that is not a computable text makes the
        // whole IN unknown. The comparison is exact, including case.
        for (const Expression& x : in.expressions) {
          auto v = text_of(x, depth);
          if (!v) return std::nullopt;
          found = found || *v == *s;
        }
        return boolean(found != in.not_);
      }
      case Kind::Lower: case Kind::Upper: {
        auto s = text_of(e.as<qe::UnaryFunc>().this_, depth);
        if (!s) return std::nullopt;
        std::string out = *s;
        // Changes only ASCII letters and leaves other bytes as they are, unlike the full Unicode
        // lowercase and uppercase.
        for (char& c : out)
          if (e.is(Kind::Lower) && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          else if (e.is(Kind::Upper) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text(std::move(out));
      }
      case Kind::Length: {
        auto s = text_of(e.as<qe::UnaryFunc>().this_, depth);
        // Characters, not bytes: a name of other than ASCII is not counted here.
        if (!s || std::any_of(s->begin(), s->end(), [](char c) { return (c & 0x80) != 0; }))
          return std::nullopt;
        Value v;
        v.type = Value::Type::Number;
        v.number = static_cast<std::int64_t>(s->size());
        return v;
      }
      case Kind::Concat: {
        auto l = text_of(e.as<qe::BinaryOp>().left, depth);
        auto r = text_of(e.as<qe::BinaryOp>().right, depth);
        if (!l || !r) return std::nullopt;
        return text(*l + *r);
      }
      case Kind::ArrayFunc:
        return list(e.as<qe::ArrayConstructor>().expressions, depth);
      case Kind::Function:
        return call(e.as<qe::Function>(), depth);
      default:
        return std::nullopt;
    }
  }

  // A value that is not a boolean is not converted: a condition yielding the number 1 gives
  // nullopt.
  std::optional<bool> truth(const Expression& e, int depth) const {
    auto v = eval(e, depth);
    if (!v || v->type != Value::Type::Bool) return std::nullopt;
    return v->truth;
  }

 private:
  std::optional<std::string> text_of(const Expression& e, int depth) const {
    auto v = eval(e, depth);
    if (!v || v->type != Value::Type::Text) return std::nullopt;
    return std::move(v->text);
  }

  // An array literal is followed only if its elements are all texts; an empty one gives an empty
  // list.
  std::optional<Value> list(const std::vector<Expression>& items, int depth) const {
    Value v;
    v.type = Value::Type::List;
    for (const Expression& x : items) {
      auto s = text_of(x, depth);
      if (!s) return std::nullopt;
      v.list.push_back(std::move(*s));
    }
    return v;
  }

  std::optional<Value> compare(const Expression& e, int depth) const {
    auto l = eval(e.as<qe::BinaryOp>().left, depth);
    auto r = eval(e.as<qe::BinaryOp>().right, depth);
    // Values of different types are not coerced, so comparing length(c) with '3' gives nullopt.
    if (!l || !r || l->type != r->type) return std::nullopt;
    int order = 0;
    // Texts compare by bytes, with no collation and no case folding: "B" sorts before "a".
    if (l->type == Value::Type::Text) order = l->text.compare(r->text);
    else if (l->type == Value::Type::Number)
      order = l->number < r->number ? -1 : l->number > r->number;
    else return std::nullopt;
    switch (e.kind()) {
      case Kind::Eq: return boolean(order == 0);
      case Kind::Neq: return boolean(order != 0);
      case Kind::Lt: return boolean(order < 0);
      case Kind::Lte: return boolean(order <= 0);
      case Kind::Gt: return boolean(order > 0);
      default: return boolean(order >= 0);
    }
  }

  std::optional<Value> call(const qe::Function& f, int depth) const {
    const std::string name = lowercase(f.name);
    if (f.distinct) return std::nullopt;
    std::vector<Value> args;
    // Arguments are computed before the function name is looked at, so one unknown argument is
    // enough to give up on the call.
    for (const Expression& a : f.args) {
      auto v = eval(a, depth);
      if (!v) return std::nullopt;
      args.push_back(std::move(*v));
    }
    auto texts = [&](std::size_t n) {
      return args.size() == n && std::all_of(args.begin(), args.end(), [](const Value& v) {
               return v.type == Value::Type::Text;
             });
    };
    if (name == "list_value" || name == "list_pack") {
      if (!std::all_of(args.begin(), args.end(),
                       [](const Value& v) { return v.type == Value::Type::Text; }))
        return std::nullopt;
      Value v;
      v.type = Value::Type::List;
      for (Value& a : args) v.list.push_back(std::move(a.text));
      return v;
    }
    if (name == "list_concat" || name == "array_concat" || name == "list_cat" ||
        name == "array_cat") {
      Value v;
      v.type = Value::Type::List;
      // Lists are joined in argument order and duplicates stay, which does no harm because the
      // result is only searched.
      for (Value& a : args) {
        if (a.type != Value::Type::List) return std::nullopt;
        v.list.insert(v.list.end(), a.list.begin(), a.list.end());
      }
      return v;
    }
    if (name == "list_contains" || name == "list_has" || name == "array_contains" ||
        name == "array_has") {
      if (args.size() != 2 || args[0].type != Value::Type::List ||
          args[1].type != Value::Type::Text)
        return std::nullopt;
      const auto& l = args[0].list;
      // An exact search that respects case, whereas the list in chosen_names is matched ignoring
      // ASCII case.
      return boolean(std::find(l.begin(), l.end(), args[1].text) != l.end());
    }
    if (name == "concat") {
      if (!std::all_of(args.begin(), args.end(),
                       [](const Value& v) { return v.type == Value::Type::Text; }))
        return std::nullopt;
      std::string out;
      for (const Value& a : args) out += a.text;
      return text(std::move(out));
    }
    // The functions from here on take exactly two texts, and this check guarantees both exist
    // before they are indexed. The first is the text searched, the second the prefix, suffix or
    // pattern.
    if (!texts(2)) return std::nullopt;
    const std::string& s = args[0].text;
    const std::string& p = args[1].text;
    if (name == "prefix" || name == "starts_with") return boolean(s.starts_with(p));
    if (name == "suffix" || name == "ends_with") return boolean(s.ends_with(p));
    if (name == "contains") return boolean(s.find(p) != std::string::npos);
    if (name == "regexp_matches" || name == "regexp_full_match") {
      auto hit = regex_match(s, p, name == "regexp_full_match");
      if (!hit) return std::nullopt;
      return boolean(*hit);
    }
    return std::nullopt;
  }

  // Neither member is a copy, so the variable's text and the name must outlive the evaluator.
  std::string_view variable_;
  const std::string& name_;
};

}  // namespace

bool is_columns_call(const Expression& e) {
  return e.is(Kind::Function) && e.as<qe::Function>().args.size() == 1 &&
         ascii_iequals(e.as<qe::Function>().name, "columns");
}

// Walks the item with an explicit stack, so deep nesting does not use up the call stack. The item
// itself is tested too.
bool holds_columns_call(const Expression& item) {
  std::vector<const Expression*> stack{&item};
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    if (is_columns_call(*e) || e->is(Kind::Columns)) return true;
    // A nested query expands its own select list, so a COLUMNS call inside it does not count for
    // this item: `COLUMNS(*) + 1` holds one, `(SELECT COLUMNS(*) FROM t)` does not.
    if (e->is(Kind::Select) || e->is(Kind::Union) || e->is(Kind::Intersect) ||
        e->is(Kind::Except) || e->is(Kind::Subquery))
      continue;
    walk::append_children(*e, stack);
  }
  return false;
}

// Finds the star of a chooser that is a star itself or a comprehension iterating over one, and
// returns null otherwise. The pointer refers into raw.
const Expression* chooser_star(const Expression& raw) {
  const Expression& chooser = unparenthesised(raw);
  if (is_star(chooser)) return &chooser;
  if (chooser.is(Kind::Comprehension)) {
    const auto& c = chooser.as<qe::Comprehension>();
    if (c.iterator && is_star(unparenthesised(*c.iterator))) return &unparenthesised(*c.iterator);
  }
  return nullptr;
}

// The result has one flag per name, in the order of names. A bare star gives nullopt here, as the
// evaluator has no value for it, so chooser_star has to be asked about that form. With no names, a
// lambda or a pattern gives an empty answer without being computed.
std::optional<std::vector<bool>> chosen_names(const Expression& raw,
                                              const std::vector<std::string>& names) {
  const Expression& chooser = unparenthesised(raw);
  std::vector<bool> out;
  out.reserve(names.size());
  // A pattern finds the names it matches anywhere in them, with their case.
  if (chooser.is(Kind::Literal)) {
    const auto* s = chooser.as<qe::Literal>().get_if<qe::Literal_String>();
    if (!s) return std::nullopt;
    for (const std::string& n : names) {
      auto hit = regex_match(n, s->_0, false);
      if (!hit) return std::nullopt;
      out.push_back(*hit);
    }
    return out;
  }
  // A lambda or a comprehension keeps the names its condition holds for; a comprehension keeps
  // its element as it is (one naming other than its variable names no column).
  std::string_view variable;
  const Expression* condition = nullptr;
  if (chooser.is(Kind::Lambda)) {
    const auto& l = chooser.as<qe::LambdaExpr>();
    // The evaluator binds a single variable, so a lambda with two parameters is not followed.
    if (l.parameters.size() != 1) return std::nullopt;
    variable = l.parameters.front().name;
    condition = &l.body;
  } else if (chooser.is(Kind::Comprehension)) {
    const auto& c = chooser.as<qe::Comprehension>();
    // The element kept must be the loop variable itself, unqualified. `[x for x in (*) if x like
    // 'a%']` is followed; one producing `upper(x)` or also binding a position is not.
    if (c.position || !c.expression.is(Kind::Column) || !c.this_.is(Kind::Column) ||
        c.this_.as<qe::Column>().table || c.expression.as<qe::Column>().table ||
        !ascii_iequals(c.this_.as<qe::Column>().name.name, c.expression.as<qe::Column>().name.name))
      return std::nullopt;
    variable = c.expression.as<qe::Column>().name.name;
    if (!c.condition) return std::vector<bool>(names.size(), true);
    condition = &*c.condition;
  }
  if (condition) {
    for (const std::string& n : names) {
      // Each name gets its own evaluator, in which the variable stands for that name.
      auto keep = Evaluator(variable, n).truth(*condition, 0);
      if (!keep) return std::nullopt;
      out.push_back(*keep);
    }
    return out;
  }
  // A list names the columns, whatever their case; they come in the relations' order.
  static const std::string kNoName;
  // With an empty variable, an ordinary column reference matches nothing, so the list must be made
  // of constants.
  auto listed = Evaluator({}, kNoName).eval(chooser);
  if (!listed || listed->type != Value::Type::List) return std::nullopt;
  // For names id, Name, age and the list ['AGE', 'id'], the flags are true, false, true. A listed
  // name that no column has is ignored, and one listed twice counts once.
  for (const std::string& n : names)
    out.push_back(std::any_of(listed->list.begin(), listed->list.end(),
                              [&](const std::string& l) { return ascii_iequals(l, n); }));
  return out;
}

}  // namespace quilm_sql::analysis
