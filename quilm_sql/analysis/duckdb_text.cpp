// DuckDB's printing of an expression, for the forms whose printing is known: every binary
// operator in parentheses, NOT over a comparison turned into the opposite comparison, a simple
// CASE turned into a searched one, casts with DuckDB's type names, calls in lower case,
// subqueries as DuckDB prints a query back.
#include "quilm_sql/analysis/duckdb_text.h"

#include <string>
#include <vector>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/duckdb_text_printer.h"
#include "quilm_sql/analysis/expression_forms.h"

namespace quilm_sql::analysis {

namespace duckdb_text {

// Every child expression is printed through here, so depth_ counts how deeply the tree is nested
// at the moment. Past kMaxDepth the answer is none, which the callers pass upward, so a very deep
// tree ends without a text instead of exhausting the stack.
std::optional<std::string> DuckDbPrinter::print(const Expression& e) {
  if (++depth_ > kMaxDepth) return std::nullopt;
  auto out = print_node(e);
  --depth_;
  return out;
}

// The texts of `items` joined by ", "; none when one has no text.
std::optional<std::string> DuckDbPrinter::list(std::span<const Expression> items) {
  // An empty span gives an empty string, not none: a call of no arguments still has a text, and
  // callers must test the optional, not the string.
  std::string out;
  for (const Expression& item : items) {
    auto text = print(item);
    if (!text) return std::nullopt;
    if (!out.empty()) out += ", ";
    out += *text;
  }
  return out;
}

// The name is put down exactly as given, without the lower-casing and quoting of function_name().
// It serves the names whose spelling is fixed, such as GROUPING, COALESCE and main."row", where
// lower-casing or quoting the whole would change the text.
std::optional<std::string> DuckDbPrinter::spelled_call(std::string_view spelled,
                                                       std::span<const Expression> args) {
  auto inner = list(args);
  if (!inner) return std::nullopt;
  return std::string(spelled) + "(" + *inner + ")";
}

// The parentheses are added here for each operator, which is why a written Paren node can be
// dropped: `a + 1` and `(a + 1)` both give `(a + 1)`, and `a + 1 * b` gives `(a + (1 * b))`.
std::optional<std::string> DuckDbPrinter::binary(const Expression& left, std::string_view op,
                                                 const Expression& right) {
  auto l = print(left);
  auto r = print(right);
  if (!l || !r) return std::nullopt;
  return "(" + *l + " " + std::string(op) + " " + *r + ")";
}

// An AND or OR chain, one level however it nests: `((a = 1) AND (b = 2) AND (c = 3))`.
std::optional<std::string> DuckDbPrinter::chain(const Expression& e, std::string_view op) {
  // The chain is flattened with a stack of its own rather than by recursion, so a condition of
  // hundreds of ANDs takes one level of depth_, not one for each AND. Parentheses are skipped on
  // the way, so `a AND (b AND c)` has the same three operands as `(a AND b) AND c`. An OR inside
  // an AND is of another kind and stays a single operand, which print() then brackets itself.
  std::vector<const Expression*> operands;
  std::vector<const Expression*> stack{&e};
  while (!stack.empty()) {
    const Expression* at = stack.back();
    stack.pop_back();
    const Expression& bare = skip_parens(*at);
    if (bare.kind() == e.kind()) {
      // The right side is pushed first so that the left is popped first; this keeps the operands
      // in the order written.
      stack.push_back(&bare.as<qe::BinaryOp>().right);
      stack.push_back(&bare.as<qe::BinaryOp>().left);
    } else {
      operands.push_back(&bare);
    }
  }
  std::string out = "(";
  for (std::size_t i = 0; i < operands.size(); ++i) {
    auto text = print(*operands[i]);
    if (!text) return std::nullopt;
    if (i > 0) out += " " + std::string(op) + " ";
    out += *text;
  }
  return out + ")";
}

// `INTERVAL '1 day'` is a cast of the string; `INTERVAL <n> <unit>` a call of the unit's
// function on the count.
std::optional<std::string> DuckDbPrinter::interval(const qe::Interval& i) {
  if (!i.this_) return std::nullopt;
  auto count = print(*i.this_);
  if (!count) return std::nullopt;
  // Without a unit the string holds the whole interval, so the cast is all there is to print.
  if (!i.unit) return "CAST(" + *count + " AS INTERVAL)";
  const auto* simple = i.unit->get_if<qe::IntervalUnitSpec_Simple>();
  if (simple == nullptr) return std::nullopt;
  // The count is first cast to DOUBLE. Where the unit's entry names a whole type, it is then
  // truncated and cast to that type: with function to_days and whole type INTEGER, a count of 3
  // gives `to_days(CAST(trunc(CAST(3 AS DOUBLE)) AS INTEGER))`. An entry without a whole type
  // passes the DOUBLE on, so fractions are kept. A unit not in the table has no text.
  for (const IntervalUnitCall& u : kIntervalUnits) {
    if (u.unit != simple->unit) continue;
    std::string value = "CAST(" + *count + " AS DOUBLE)";
    if (!u.whole.empty()) value = "CAST(trunc(" + value + ") AS " + std::string(u.whole) + ")";
    return std::string(u.function) + "(" + value + ")";
  }
  return std::nullopt;
}

std::optional<std::string> DuckDbPrinter::literal(const qe::Literal& lit) {
  // A quote inside the text is doubled, so `it's` becomes `'it''s'`. The other string forms below
  // are reduced to their plain text first and then come through here, so all of them are quoted
  // alike.
  auto quoted_text = [](std::string_view text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  };
  if (const auto* s = lit.get_if<qe::Literal_String>()) return quoted_text(s->_0);
  // A dollar-quoted string keeps its tag before a NUL.
  if (const auto* s = lit.get_if<qe::Literal_DollarString>())
    return quoted_text(std::string_view(s->_0).substr(
        s->_0.find('\0') == std::string::npos ? 0 : s->_0.find('\0') + 1));
  // The escapes are resolved before quoting, since the result is a plain string without its
  // prefix. When unescaped() cannot resolve them, the literal has no text.
  if (const auto* s = lit.get_if<qe::Literal_EscapeString>()) {
    auto text = unescaped(s->_0);
    if (!text) return std::nullopt;
    return quoted_text(*text);
  }
  // DuckDB reads X'41' as the string 'x41'.
  if (const auto* h = lit.get_if<qe::Literal_HexString>()) return quoted_text("x" + h->_0);
  // A typed literal is a cast of its string.
  if (const auto* d = lit.get_if<qe::Literal_Date>())
    return "CAST(" + quoted_text(d->_0) + " AS \"DATE\")";
  // TIME and TIMESTAMP stand as bare type names, unlike the quoted "DATE" above; the difference is
  // part of the text and has to stay.
  if (const auto* t = lit.get_if<qe::Literal_Time>())
    return "CAST(" + quoted_text(t->_0) + " AS TIME)";
  if (const auto* t = lit.get_if<qe::Literal_Timestamp>())
    return "CAST(" + quoted_text(t->_0) + " AS TIMESTAMP)";
  if (const auto* n = lit.get_if<qe::Literal_Number>()) return number_text(n->_0);
  // A literal form not listed above has no text, and so neither has any expression that holds it.
  return std::nullopt;
}

// One expression's text without the depth check, so children must be printed through print(), not
// by calling this directly. Cases are tried in three steps: the plain binary operators, the switch
// over the forms with a printing of their own, then call_node() for everything else. A none from
// any child makes the whole text none, so a partly known expression is not given a half-right
// text.
std::optional<std::string> DuckDbPrinter::print_node(const Expression& e) {
  // The table is tried before the switch, so a kind listed in it does not reach a case below. Each
  // match is read as a BinaryOp; only kinds that hold one may be listed there.
  for (const Operator& op : kOperators)
    if (e.is(op.kind))
      return binary(e.as<qe::BinaryOp>().left, op.text, e.as<qe::BinaryOp>().right);
  switch (e.kind()) {
    // Written parentheses leave no trace, because the operators put in their own: `((a))` prints
    // as `a`.
    case Kind::Paren:
      return print(e.as<qe::Paren>().this_);
    case Kind::Annotated:
      return print(e.as<qe::Annotated>().this_);
    case Kind::Identifier:
      return identifier_text(e.as<qe::Identifier>().name);
    case Kind::Column: {
      const auto& c = e.as<qe::Column>();
      // A star stands for many columns, so there is no single text for it.
      if (c.name.name == "*") return std::nullopt;
      std::string out = identifier_text(c.name.name);
      if (c.table) out = identifier_text(c.table->name) + "." + out;
      return out;
    }
    case Kind::Dot: {
      // A field of a column's path is part of the column's name; a field of any other value
      // follows that value in parentheses.
      const Expression* base = &e.as<qe::DotAccess>().this_;
      while (base->is(Kind::Dot)) base = &base->as<qe::DotAccess>().this_;
      const Expression& bare = skip_parens(*base);
      const bool path = base->is(Kind::Column) || base->is(Kind::Identifier);
      auto of = print(e.as<qe::DotAccess>().this_);
      if (!of || e.as<qe::DotAccess>().field.name == "*") return std::nullopt;
      // The base looked at is the innermost one, so every further field brackets what precedes it:
      // `f(x).a.b` gives `((f(x)).a).b`, while the column path `t.a.b` gets no parentheses at all.
      if (!path && !bare.is(Kind::Column) && !bare.is(Kind::Identifier)) *of = "(" + *of + ")";
      return *of + "." + identifier_text(e.as<qe::DotAccess>().field.name);
    }
    // The index may itself be a Slice node, which prints its own colons, so `l[1:2:3]` is put
    // together from this case and the Slice case below.
    case Kind::Subscript: {
      auto of = print(e.as<qe::Subscript>().this_);
      auto index = print(e.as<qe::Subscript>().index);
      if (!of || !index) return std::nullopt;
      return *of + "[" + *index + "]";
    }
    case Kind::Literal:
      return literal(e.as<qe::Literal>());
    case Kind::Null:
      return std::string("NULL");
    // Booleans are casts of the strings 't' and 'f', so `true` as a select item is `CAST('t' AS
    // BOOLEAN)`. The tests IS TRUE and IS FALSE further down write the bare words instead.
    case Kind::Boolean:
      return std::string(e.as<qe::BooleanLiteral>().value ? "CAST('t' AS BOOLEAN)"
                                                          : "CAST('f' AS BOOLEAN)");
    // A minus directly before a number becomes part of the number, and before anything else an
    // operator with parentheses: `-5` gives `-5`, `-a` gives `-(a)`, and `-(-5)` gives `-(-5)`,
    // since the inner value is a Neg node and not a literal.
    case Kind::Neg: {
      const Expression& of = skip_parens(e.as<qe::UnaryOp>().this_);
      auto text = print(of);
      if (!text) return std::nullopt;
      if (of.is(Kind::Literal) && of.as<qe::Literal>().get_if<qe::Literal_Number>())
        return *text == "0" ? *text : "-" + *text;  // -0 is the integer 0
      return "-(" + *text + ")";
    }
    // The negation is moved into the operand where it has a negated form, so the order of these
    // tests matters: comparisons, then IN over a list, then LIKE, and only then the general `(NOT
    // ...)`. `NOT (a < 1)` gives `(a >= 1)`, while `NOT (a + 1)` gives `(NOT (a + 1))`.
    case Kind::Not: {
      const Expression& of = skip_parens(e.as<qe::UnaryOp>().this_);
      for (const auto& [kind, opposite] : kNegatedComparisons)
        if (of.is(kind))
          return binary(of.as<qe::BinaryOp>().left, opposite, of.as<qe::BinaryOp>().right);
      // Only a plain IN can take the NOT in: `NOT (a IN (1, 2))` gives `(a NOT IN (1, 2))`. An IN
      // that is already negated, or one over a query, goes on to the general form, so a double
      // negation is not lost.
      if (of.is(Kind::In) && !of.as<qe::In>().not_ && !of.as<qe::In>().query)
        return in_list(of.as<qe::In>(), true);
      if (of.is(Kind::Like) || of.is(Kind::ILike)) return like(of, true);
      auto text = print(of);
      if (!text) return std::nullopt;
      return "(NOT " + *text + ")";
    }
    case Kind::And:
      return chain(e, "AND");
    case Kind::Or:
      return chain(e, "OR");
    // The negation is a flag of the node here, so `a IS NOT NULL` needs no NOT around it and
    // prints as `(a IS NOT NULL)`.
    case Kind::IsNull: {
      auto of = print(e.as<qe::IsNull>().this_);
      if (!of) return std::nullopt;
      return "(" + *of + (e.as<qe::IsNull>().not_ ? " IS NOT NULL)" : " IS NULL)");
    }
    case Kind::Subquery: {
      const auto& sub = e.as<qe::Subquery>();
      // An alias or LATERAL belongs to a relation in FROM; as a value such a node has no known
      // text.
      if (sub.alias || sub.lateral) return std::nullopt;
      return subquery_operand(e);
    }
    case Kind::Exists: {
      auto q = subquery_operand(e.as<qe::Exists>().this_);
      if (!q) return std::nullopt;
      // The query's text follows the word directly, so it has to bring its own parentheses; the
      // ANY forms below rely on the same.
      return e.as<qe::Exists>().not_ ? "(NOT EXISTS" + *q + ")" : "EXISTS" + *q;
    }
    case Kind::Any:
    case Kind::All: {
      // x op ALL(q) is NOT (x negated-op ANY(q)).
      const auto& quantified = e.as<qe::QuantifiedExpr>();
      if (!quantified.op) return std::nullopt;
      // The quantifier holds a ComparisonOp, whereas the operator texts and their opposites are
      // looked up by Kind. This table joins the two, so the spelling of a comparison comes from
      // the same tables as for a plain one.
      static constexpr std::pair<qe::ComparisonOp, Kind> kComparisons[] = {
          {qe::ComparisonOp::Eq, Kind::Eq}, {qe::ComparisonOp::Neq, Kind::Neq},
          {qe::ComparisonOp::Lt, Kind::Lt}, {qe::ComparisonOp::Lte, Kind::Lte},
          {qe::ComparisonOp::Gt, Kind::Gt}, {qe::ComparisonOp::Gte, Kind::Gte},
      };
      std::string_view op, negated;
      for (const auto& [comparison, kind] : kComparisons) {
        if (comparison != *quantified.op) continue;
        for (const Operator& o : kOperators)
          if (o.kind == kind) op = o.text;
        for (const auto& [k, opposite] : kNegatedComparisons)
          if (k == kind) negated = opposite;
      }
      auto of = print(quantified.this_);
      // Over a list, the list's elements: ANY(SELECT unnest(list)).
      const Expression& over = skip_parens(quantified.subquery);
      // Whatever is not a query is taken to be a list value, so a query kind left out of this test
      // would be printed inside an unnest.
      const bool is_query = over.is(Kind::Select) || over.is(Kind::Union) ||
                            over.is(Kind::Except) || over.is(Kind::Intersect) ||
                            quantified.subquery.is(Kind::Subquery);
      std::optional<std::string> q;
      if (is_query) {
        q = subquery_operand(quantified.subquery);
      } else if (auto elements = print(quantified.subquery)) {
        // The list becomes a query of its elements: `a = ANY([1, 2])` has `(SELECT
        // unnest(main.list_value(1, 2)))` after its ANY.
        q = "(SELECT unnest(" + *elements + "))";
      }
      if (!of || !q || op.empty()) return std::nullopt;
      // ANY keeps the comparison as it is. ALL asks that no element fails it, so the opposite
      // comparison is used under a NOT: `a > ALL(q)` gives `(NOT (a <= ANY(q)))`.
      if (e.is(Kind::Any)) return "(" + *of + " " + std::string(op) + " ANY" + *q + ")";
      return "(NOT (" + *of + " " + std::string(negated) + " ANY" + *q + "))";
    }
    case Kind::In: {
      const auto& in = e.as<qe::In>();
      // IN over a query is equality with any of its rows: `a IN (SELECT b FROM t)` takes the form
      // `(a = ANY(...))`, and NOT IN wraps that whole text in a NOT. A query that comes with one
      // of the other flags has no text.
      if (in.query && !in.unnest && !in.global && !in.is_field) {
        auto of = print(in.this_);
        auto q = subquery_operand(*in.query);
        if (!of || !q) return std::nullopt;
        std::string text = "(" + *of + " = ANY" + *q + ")";
        return in.not_ ? "(NOT " + text + ")" : text;
      }
      if (in.query) return std::nullopt;
      return in_list(in, in.not_);
    }
    case Kind::Between: {
      const auto& b = e.as<qe::Between>();
      if (b.symmetric) return std::nullopt;
      auto of = print(b.this_);
      auto low = print(b.low);
      auto high = print(b.high);
      if (!of || !low || !high) return std::nullopt;
      // There is no NOT BETWEEN in the output; `a NOT BETWEEN 1 AND 5` gives `(NOT (a BETWEEN 1
      // AND 5))`.
      std::string text = "(" + *of + " BETWEEN " + *low + " AND " + *high + ")";
      return b.not_ ? "(NOT " + text + ")" : text;
    }
    case Kind::Like:
    case Kind::ILike:
      // The false is right here because a negated LIKE reaches like() from the Not case above,
      // with true.
      return like(e, false);
    case Kind::IsTrue:
    case Kind::IsFalse: {
      // IS [NOT] TRUE compares the value cast to BOOLEAN without regard to NULL.
      const auto& test = e.as<qe::IsTrueFalse>();
      auto of = print(test.this_);
      if (!of) return std::nullopt;
      // The test has to yield true or false even for NULL, which `=` would not: `a IS NOT TRUE`
      // gives `(CAST(a AS BOOLEAN) IS DISTINCT FROM true)`, true when a is NULL.
      return "(CAST(" + *of + " AS BOOLEAN) " +
             (test.not_ ? "IS DISTINCT FROM " : "IS NOT DISTINCT FROM ") +
             (e.is(Kind::IsTrue) ? "true)" : "false)");
    }
    case Kind::Var:
      // A slice's open end written `-` (`l[1:-:2]`).
      if (e.as<qe::Var>().this_ == "-") return std::string("-");
      return std::nullopt;
    case Kind::Slice: {
      // A slice with a step, inside a subscript: `l[1:2:3]`.
      const auto& f = e.as<qe::Slice>();
      // A part left out gives an empty string, and a part that cannot be printed gives none. The
      // two must stay apart: the first leaves its place empty between the colons, the second drops
      // the whole text.
      std::optional<std::string> start = f.this_ ? print(*f.this_) : std::string();
      std::optional<std::string> end = f.expression ? print(*f.expression) : std::string();
      std::optional<std::string> step = f.step ? print(*f.step) : std::string();
      if (!start || !end || !step) return std::nullopt;
      return *start + ":" + *end + (f.step ? ":" + *step : "");
    }
    case Kind::Cast:
    case Kind::TryCast: {
      const auto& cast = e.as<qe::Cast>();
      // A cast with a FORMAT or a default value has no known text; leaving either out silently
      // would name the column after another expression.
      if (cast.format || cast.default_) return std::nullopt;
      auto of = print(cast.this_);
      auto type = type_text(cast.to);
      if (!of || !type) return std::nullopt;
      return std::string(e.is(Kind::Cast) ? "CAST(" : "TRY_CAST(") + *of + " AS " + *type + ")";
    }
    case Kind::Case: {
      const auto& c = e.as<qe::Case>();
      std::vector<std::pair<const Expression*, const Expression*>> whens;
      // The pairs hold pointers into the tree, so the loop must bind by reference; a copied pair
      // would be gone when searched_case() reads it.
      for (const auto& [when, then] : c.whens) whens.emplace_back(&when, &then);
      return searched_case(whens, c.operand ? &*c.operand : nullptr, c.else_ ? &*c.else_ : nullptr);
    }
    case Kind::IfFunc: {
      const auto& f = e.as<qe::IfFunc>();
      // Only a function written as `if`, in any letter case, or one that keeps no name, becomes a
      // CASE; `if(a, b)` without a third argument gets ELSE NULL.
      if (f.original_name && lowercase(*f.original_name) != "if") return std::nullopt;
      return searched_case({{&f.condition, &f.true_value}}, nullptr,
                           f.false_value ? &*f.false_value : nullptr);
    }
    case Kind::ParseJson: {
      // The typed literal JSON '...', which keeps its type's word as written: DuckDB reads it
      // as a cast to that type.
      const auto& f = e.as<qe::UnaryFunc>();
      if (!f.original_name) return std::nullopt;
      auto of = print(f.this_);
      if (!of) return std::nullopt;
      return "CAST(" + *of + " AS \"" + *f.original_name + "\")";
    }
    case Kind::Anonymous: {
      // A prefix operator DuckDB keeps as written (unary plus): `+(x)`.
      const auto& a = e.as<qe::Anonymous>();
      if (!a.this_.is(Kind::Identifier) || a.expressions.size() != 1) return std::nullopt;
      const std::string& op = a.this_.as<qe::Identifier>().name;
      // A name that starts with a letter or another word character is an ordinary function, not an
      // operator, and is not handled by this form.
      if (op.empty() || is_word_char(op.front())) return std::nullopt;
      auto of = print(a.expressions.front());
      if (!of) return std::nullopt;
      return op + "(" + *of + ")";
    }
    case Kind::BitwiseNot: {
      auto of = print(e.as<qe::UnaryOp>().this_);
      if (!of) return std::nullopt;
      return "~(" + *of + ")";
    }
    case Kind::ArrayFunc: {
      const auto& a = e.as<qe::ArrayConstructor>();
      auto items = list(a.expressions);
      // The bracket form and the ARRAY form print differently: `[1, 2]` gives `main.list_value(1,
      // 2)`, and `ARRAY[1, 2]` gives `(ARRAY[1, 2])`.
      if (!items || a.use_list_keyword) return std::nullopt;
      if (a.bracket_notation) return "main.list_value(" + *items + ")";
      return "(ARRAY[" + *items + "])";
    }
    case Kind::Tuple:
      return spelled_call("main.\"row\"", e.as<qe::Tuple>().expressions);
    case Kind::MapFunc: {
      const auto& m = e.as<qe::MapConstructor>();
      // Keys and values are paired by position, so the struct loop below may index both lists only
      // because unequal lengths are turned away here.
      if (m.keys.size() != m.values.size()) return std::nullopt;
      if (m.curly_brace_syntax && !m.with_map_keyword) {
        // A struct literal: its keys are the fields' names.
        std::string out;
        for (std::size_t i = 0; i < m.keys.size(); ++i) {
          const Expression& key = skip_parens(m.keys[i]);
          // A field's name can be written as a string, an identifier or an unqualified column, so
          // `{'a': 1, b: 2}` gives `main.struct_pack(a := 1, b := 2)`. A key of another form, such
          // as a number, leaves name empty and the struct without a text.
          std::optional<std::string> name;
          if (key.is(Kind::Literal))
            if (const auto* text = key.as<qe::Literal>().get_if<qe::Literal_String>())
              name = text->_0;
          if (key.is(Kind::Identifier)) name = key.as<qe::Identifier>().name;
          if (key.is(Kind::Column) && !key.as<qe::Column>().table)
            name = key.as<qe::Column>().name.name;
          auto value = print(m.values[i]);
          if (!name || !value) return std::nullopt;
          out += (out.empty() ? "" : ", ") + identifier_text(*name) + " := " + *value;
        }
        return "main.struct_pack(" + out + ")";
      }
      auto keys = list(m.keys);
      auto values = list(m.values);
      if (!keys || !values) return std::nullopt;
      // An empty map is the one form without the main schema and without the two lists.
      if (m.keys.empty()) return std::string("\"map\"()");
      // A map is a call on two lists, so `MAP {'a': 1, 'b': 2}` gives
      // `main."map"(main.list_value('a', 'b'), main.list_value(1, 2))`.
      return "main.\"map\"(main.list_value(" + *keys + "), main.list_value(" + *values + "))";
    }
    case Kind::NamedArgument: {
      const auto& a = e.as<qe::NamedArgument>();
      auto value = print(a.value);
      if (!value) return std::nullopt;
      return identifier_text(a.name.name) + " := " + *value;
    }
    case Kind::Lambda: {
      const auto& l = e.as<qe::LambdaExpr>();
      auto body = print(l.body);
      if (!body || l.parameters.empty()) return std::nullopt;
      std::string parameters;
      for (const auto& p : l.parameters)
        parameters += (parameters.empty() ? "" : ", ") + identifier_text(p.name);
      // The arrow and the keyword form are kept apart as written: `lambda x: x + 1` gives `(lambda
      // x: (x + 1))` and `x -> x + 1` gives `(x -> (x + 1))`. With the arrow, several parameters
      // are written as a row: `(main."row"(x, y) -> (x + y))`.
      if (l.colon) return "(lambda " + parameters + ": " + *body + ")";
      if (l.parameters.size() == 1) return "(" + parameters + " -> " + *body + ")";
      return "(main.\"row\"(" + parameters + ") -> " + *body + ")";
    }
    case Kind::ArraySlice: {
      const auto& a = e.as<qe::ArraySlice>();
      auto of = print(a.this_);
      std::optional<std::string> start = a.start ? print(*a.start) : std::string();
      std::optional<std::string> end = a.end ? print(*a.end) : std::string();
      if (!of || !start || !end) return std::nullopt;
      // The colon is written even when a bound is missing, so `l[1:]` and `l[:2]` print as they
      // are written.
      return *of + "[" + *start + ":" + *end + "]";
    }
    case Kind::Collation: {
      const auto& c = e.as<qe::CollationExpr>();
      auto of = print(c.this_);
      if (!of) return std::nullopt;
      // A combination of collations (NOACCENT.NOCASE) prints as one quoted name.
      if (c.collation.find('.') != std::string::npos) return *of + " COLLATE \"" + c.collation + "\"";
      return *of + " COLLATE " + c.collation;
    }
    case Kind::SimilarTo: {
      const auto& m = e.as<qe::SimilarToExpr>();
      if (m.escape) return std::nullopt;
      auto of = print(m.this_);
      auto pattern = print(m.pattern);
      if (!of || !pattern) return std::nullopt;
      // SIMILAR TO has to match the whole string, hence the full-match function. The negation goes
      // around the call: `a NOT SIMILAR TO 'x'` gives `(NOT regexp_full_match(a, 'x'))`.
      std::string text = "regexp_full_match(" + *of + ", " + *pattern + ")";
      return m.not_ ? "(NOT " + text + ")" : text;
    }
    case Kind::Interval:
      return interval(e.as<qe::Interval>());
    case Kind::Comprehension: {
      // `[f(x) for x in l]` is list_apply(l, lambda x: f(x)).
      const auto& c = e.as<qe::Comprehension>();
      const Expression& variable = skip_parens(c.expression);
      // A loop variable must be a bare column name, for it becomes a lambda parameter; a qualified
      // name or any other expression leaves the comprehension without a text.
      auto bare_name = [](const Expression& v) -> std::optional<std::string> {
        const Expression& bare = skip_parens(v);
        if (!bare.is(Kind::Column) || bare.as<qe::Column>().table) return std::nullopt;
        return identifier_text(bare.as<qe::Column>().name.name);
      };
      auto element = bare_name(variable);
      if (!c.iterator || !element) return std::nullopt;
      // `for x, i in l`: the lambda takes the element and its index.
      std::string x = *element;
      if (c.position) {
        auto index = bare_name(*c.position);
        if (!index) return std::nullopt;
        x += ", " + *index;
      }
      auto over = print(*c.iterator);
      auto body = print(c.this_);
      if (!over || !body) return std::nullopt;
      if (!c.condition) return "main.list_apply(" + *over + ", (lambda " + x + ": " + *body + "))";
      // With a condition, each element is paired with its condition's value, the pairs
      // filtered and their results taken.
      auto condition = print(*c.condition);
      if (!condition) return std::nullopt;
      // For `[x + 1 for x in l if x > 2]` over 2 and 3, the inner list_apply makes the pairs
      // (false, 3) and (true, 4), list_filter keeps the second and the outer list_apply takes its
      // result, 4. The name elem and the field names filter and result are fixed parts of the
      // text, whatever the loop variable is called.
      return "main.list_apply(main.list_filter(main.list_apply(" + *over + ", (lambda " + x +
             ": main.struct_pack(\"filter\" := " + *condition + ", result := " + *body +
             "))), (lambda elem: main.struct_extract(elem, 'filter'))), (lambda elem: "
             "main.struct_extract(elem, 'result')))";
    }
    default:
      break;
  }
  // Kinds without a case above may still be calls; call_node() answers none for those it does not
  // know either.
  return call_node(e);
}

}  // namespace duckdb_text

// A printer is made for each expression, so the depth count and the quoting of call names start
// afresh and one item cannot affect the next. With the default empty `windows`, an item that names
// a window has no text.
std::optional<std::string> duckdb_expression_text(const expressions::Expression& e,
                                                  std::span<const duckdb_text::qe::NamedWindow> windows) {
  return duckdb_text::DuckDbPrinter(windows).print(e);
}

}  // namespace quilm_sql::analysis
