// DuckDB's printing of calls: functions in lower case (quoted where the name is a keyword),
// aggregates with their DISTINCT, ORDER BY and FILTER, windows with their frames, and the
// functions the tree keeps as node kinds of their own under the names DuckDB gives them.
#include <string>
#include <vector>

#include "quilm_sql/analysis/case_fold.h"
#include "quilm_sql/analysis/duckdb_text_printer.h"
#include "quilm_sql/analysis/expression_forms.h"

namespace quilm_sql::analysis::duckdb_text {

// Calls are quoted as identifiers unless window() has switched quote_calls_ off for the function
// it prints. Names are put in lower case either way, before the quoting, so `SUM` and `sum` give
// the same text.
std::string DuckDbPrinter::function_name(std::string_view name) const {
  return quote_calls_ ? identifier_text(lowercase(name)) : lowercase(name);
}

// LIKE and ILIKE are the operators ~~ and ~~*, NOT LIKE !~~ and NOT ILIKE !~~*; with an
// ESCAPE, calls of DuckDB's main schema.
std::optional<std::string> DuckDbPrinter::like(const Expression& e, bool negated) {
  const auto& l = e.as<qe::LikeOp>();
  // LIKE ANY and LIKE ALL carry a quantifier, which none of the operators below can express.
  if (l.quantifier) return std::nullopt;
  const bool insensitive = e.is(Kind::ILike);
  // An ESCAPE needs a third operand, which a binary operator has no place for. `a NOT LIKE 'x'
  // ESCAPE '!'` gives `main.not_like_escape(a, 'x', '!')`, whereas without the ESCAPE it is `(a
  // !~~ 'x')`.
  if (l.escape) {
    auto text =
        call_of(std::string(negated ? "not_" : "") + (insensitive ? "ilike_escape" : "like_escape"),
                {&l.left, &l.right, &*l.escape});
    if (!text) return std::nullopt;
    return "main." + *text;
  }
  return binary(l.left, std::string(negated ? "!" : "") + (insensitive ? "~~*" : "~~"), l.right);
}

// The caller says whether the test is negated, as the NOT may come from a Not node around the IN
// as well as from the IN's own flag. Reading in.not_ here would miss the first.
std::optional<std::string> DuckDbPrinter::in_list(const qe::In& in, bool negated) {
  // `x IN list` asks whether the list contains x.
  if (in.is_field && in.expressions.size() == 1 && !in.query && !in.unnest && !in.global) {
    // The arguments change places: `x IN l` gives `contains(l, x)`, since the list comes first in
    // the call.
    auto text = call_of("contains", {&in.expressions.front(), &in.this_});
    if (!text) return std::nullopt;
    return negated ? "(NOT " + *text + ")" : *text;
  }
  // What is left must be a plain list of values. An empty one has no text, so `IN ()` is not
  // printed.
  if (in.query || in.unnest || in.global || in.is_field || in.expressions.empty())
    return std::nullopt;
  auto of = print(in.this_);
  auto values = list(in.expressions);
  if (!of || !values) return std::nullopt;
  return "(" + *of + (negated ? " NOT IN (" : " IN (") + *values + "))";
}

// `name(args)` of the given arguments.
std::optional<std::string> DuckDbPrinter::call_of(std::string_view name,
                                                  std::vector<const Expression*> args) {
  // The arguments are pointers because they often lie in separate fields of a node, not side by
  // side as call() needs them. The name is still put in lower case and quoted by function_name().
  auto inner = list_of(args);
  if (!inner) return std::nullopt;
  return function_name(name) + "(" + *inner + ")";
}

// The texts of `args` joined by ", "; none when one has no text.
std::optional<std::string> DuckDbPrinter::list_of(const std::vector<const Expression*>& args) {
  std::string out;
  for (const Expression* a : args) {
    auto text = print(*a);
    if (!text) return std::nullopt;
    out += (out.empty() ? "" : ", ") + *text;
  }
  return out;
}

// A ranking function: `rank()`, or with an ORDER BY of its own `rank( ORDER BY k)`.
std::optional<std::string> DuckDbPrinter::ranking(std::string_view name,
                                                  std::span<const Expression> args,
                                                  const qe::Opt<std::vector<qe::Ordered>>& order) {
  auto inner = list(args);
  if (!inner) return std::nullopt;
  // The parenthesis stays open until the end so that the ORDER BY can go inside it. Its leading
  // space is written even when there are no arguments.
  std::string out = function_name(name) + "(" + *inner;
  if (order && !order->empty()) {
    auto keys = order_keys(*order);
    if (!keys) return std::nullopt;
    out += " ORDER BY " + *keys;
  }
  return out + ")";
}

// `name(DISTINCT args ORDER BY keys) FILTER (WHERE condition)`, each part where it is given.
std::optional<std::string> DuckDbPrinter::call(std::string_view name,
                                               std::span<const Expression> args, bool distinct,
                                               std::span<const qe::Ordered> order,
                                               const Expression* filter,
                                               const qe::Opt<bool>* ignore_nulls) {
  // The parts go in a fixed order: DISTINCT, arguments, ORDER BY and NULLS treatment inside the
  // parentheses, FILTER after them. An example is `sum(DISTINCT a ORDER BY b) FILTER (WHERE (a >
  // 1))`.
  auto inner = list(args);
  if (!inner) return std::nullopt;
  std::string out = function_name(name) + "(" + (distinct ? "DISTINCT " : "") + *inner;
  if (!order.empty()) {
    auto keys = order_keys(order);
    if (!keys) return std::nullopt;
    out += " ORDER BY " + *keys;
  }
  // There are three states and a null pointer besides: the pointer is null when the caller has no
  // such clause to pass, the optional is empty when none was written, and a written value picks
  // IGNORE for true and RESPECT for false.
  if (ignore_nulls && *ignore_nulls) out += **ignore_nulls ? " IGNORE NULLS" : " RESPECT NULLS";
  out += ")";
  if (filter) {
    auto condition = print(*filter);
    if (!condition) return std::nullopt;
    out += " FILTER (WHERE " + *condition + ")";
  }
  return out;
}

// `CASE a WHEN 1 THEN 'x' END` becomes `CASE  WHEN ((a = 1)) THEN ('x') ELSE NULL END`. The
// operand is repeated in each branch as an equality, the parentheses of binary() stand inside
// those added here, and a missing ELSE is spelled out. The two spaces after CASE come from the two
// literals and are part of the text.
std::optional<std::string> DuckDbPrinter::searched_case(
    const std::vector<std::pair<const Expression*, const Expression*>>& whens,
    const Expression* operand, const Expression* else_) {
  std::string out = "CASE ";
  for (const auto& [when, then] : whens) {
    // A null operand means the CASE was a searched one already, so its conditions are printed as
    // they are.
    std::optional<std::string> condition = operand ? binary(*operand, "=", *when) : print(*when);
    auto value = print(*then);
    if (!condition || !value) return std::nullopt;
    out += " WHEN (" + *condition + ") THEN (" + *value + ")";
  }
  std::optional<std::string> otherwise = else_ ? print(*else_) : std::string("NULL");
  if (!otherwise) return std::nullopt;
  return out + " ELSE " + *otherwise + " END";
}

// ORDER BY keys: a direction written or a NULLS order written shows, ASC only when written.
std::optional<std::string> DuckDbPrinter::order_keys(std::span<const qe::Ordered> keys) {
  std::string order;
  for (const qe::Ordered& o : keys) {
    // WITH FILL has no counterpart in the printed ORDER BY, so a key that carries it gives none
    // for the whole list.
    if (o.with_fill) return std::nullopt;
    auto key = print(o.this_);
    if (!key) return std::nullopt;
    if (!order.empty()) order += ", ";
    order += *key;
    if (o.desc)
      order += " DESC";
    else if (o.explicit_asc)
      order += " ASC";
    // nulls_first is empty when no NULLS order was written, and then nothing shows. `ORDER BY a
    // DESC NULLS LAST, b` gives `a DESC NULLS LAST, b`.
    if (o.nulls_first) order += *o.nulls_first ? " NULLS FIRST" : " NULLS LAST";
  }
  return order;
}

// The three fixed bounds are plain words. PRECEDING and FOLLOWING with a count need the text of
// the count, and when it has none control falls through to the final none.
std::optional<std::string> DuckDbPrinter::bound(const qe::WindowFrameBound& b) {
  if (b.get_if<qe::WindowFrameBound_CurrentRow>()) return std::string("CURRENT ROW");
  if (b.get_if<qe::WindowFrameBound_UnboundedPreceding>())
    return std::string("UNBOUNDED PRECEDING");
  if (b.get_if<qe::WindowFrameBound_UnboundedFollowing>())
    return std::string("UNBOUNDED FOLLOWING");
  if (const auto* p = b.get_if<qe::WindowFrameBound_Preceding>()) {
    auto v = print(p->_0);
    if (v) return *v + " PRECEDING";
  }
  if (const auto* f = b.get_if<qe::WindowFrameBound_Following>()) {
    auto v = print(f->_0);
    if (v) return *v + " FOLLOWING";
  }
  return std::nullopt;
}

// A frame as DuckDB prints it: always with BETWEEN, the default RANGE frame left out.
std::optional<std::string> DuckDbPrinter::frame(const qe::WindowFrame& f) {
  // A frame may be written with its start alone, which means it ends at the current row; both
  // spellings therefore count as the default end.
  const bool default_end = !f.end || f.end->get_if<qe::WindowFrameBound_CurrentRow>();
  // The empty string returned here means that the frame is known and prints as nothing. It is not
  // none, which would leave the whole item without a name.
  if (f.kind == qe::WindowFrameKind::Range && !f.exclude &&
      f.start.get_if<qe::WindowFrameBound_UnboundedPreceding>() && default_end)
    return std::string();
  auto start = bound(f.start);
  // The end left out is filled in, so `ROWS 1 PRECEDING` gives `ROWS BETWEEN 1 PRECEDING AND
  // CURRENT ROW`.
  std::optional<std::string> end = f.end ? bound(*f.end) : std::string("CURRENT ROW");
  if (!start || !end) return std::nullopt;
  // A frame of the whole partition is the same in every unit: DuckDB prints it in rows.
  const bool whole = f.start.get_if<qe::WindowFrameBound_UnboundedPreceding>() && f.end &&
                     f.end->get_if<qe::WindowFrameBound_UnboundedFollowing>() && !f.exclude;
  // The whole-partition test comes first and overrides the unit written: `RANGE BETWEEN UNBOUNDED
  // PRECEDING AND UNBOUNDED FOLLOWING` starts with ROWS in the output. With an EXCLUDE, whole is
  // false and the unit stays.
  std::string kind = whole || f.kind == qe::WindowFrameKind::Rows ? "ROWS"
                     : f.kind == qe::WindowFrameKind::Range       ? "RANGE"
                                                                  : "GROUPS";
  std::string out = kind + " BETWEEN " + *start + " AND " + *end;
  if (f.exclude) {
    switch (*f.exclude) {
      case qe::WindowFrameExclude::CurrentRow:
        out += " EXCLUDE CURRENT ROW";
        break;
      case qe::WindowFrameExclude::Group:
        out += " EXCLUDE GROUP";
        break;
      case qe::WindowFrameExclude::Ties:
        out += " EXCLUDE TIES";
        break;
      // NO OTHERS excludes no row, so it adds nothing to the text.
      case qe::WindowFrameExclude::NoOthers:
        break;
    }
  }
  return out;
}

// Works out which PARTITION BY, ORDER BY and frame an OVER stands for once its window name is
// looked up in windows_. The frame is handed back as a pointer into the tree, so the result must
// not outlive the expression or the WINDOW clause. None means that the name is unknown or that its
// meaning cannot be told.
std::optional<DuckDbPrinter::WindowClauses> DuckDbPrinter::window_clauses(
    const qe::Over& over) const {
  auto clauses = [](const qe::Over& o) {
    return WindowClauses{o.partition_by, o.order_by, o.frame ? &*o.frame : nullptr};
  };
  if (!over.window_name) return clauses(over);
  // DuckDB reads window names in any letter case, quoted or not.
  auto named = [&](const qe::Identifier& name) -> const qe::Over* {
    for (const qe::NamedWindow& w : windows_)
      if (ascii_iequals(w.name.name, name.name)) return &w.spec;
    return nullptr;
  };
  const qe::Over* base = named(*over.window_name);
  // A name missing from the WINDOW clause leaves nothing to print in its place, so the item has no
  // text.
  if (base == nullptr) return std::nullopt;
  auto empty = [](const qe::Over& o) { return o.partition_by.empty() && o.order_by.empty() && !o.frame; };
  // `OVER (w ORDER BY ...)`: w's own clauses as written where the OVER leaves them out.
  auto extended = [](WindowClauses out, const qe::Over& by) {
    // What the OVER writes itself wins, and the named window fills in only what is empty. With `w
    // AS (PARTITION BY a)`, `OVER (w ORDER BY b)` gives `PARTITION BY a ORDER BY b`.
    if (out.partition_by.empty()) out.partition_by = by.partition_by;
    if (out.order_by.empty()) out.order_by = by.order_by;
    if (out.frame == nullptr && by.frame) out.frame = &*by.frame;
    return out;
  };
  // Clauses of its own show that the OVER was written with parentheses, so the doubt described
  // below does not arise. Only w's own clauses are added; a window that w extends is not followed.
  if (!empty(over)) return extended(clauses(over), *base);
  // `OVER w` is w's definition written in its place, which may extend another window; `OVER
  // (w)` copies w's own clauses only. The tree holds both alike, so where they differ (w takes a
  // clause from the window it extends) the item goes without a name.
  const WindowClauses own = clauses(*base);
  if (!base->window_name) return own;
  const qe::Over* further = named(*base->window_name);
  if (further == nullptr) return std::nullopt;
  const WindowClauses whole = extended(own, *further);
  // Comparing sizes is enough, because extended() changes a list only when it was empty, and the
  // frame only when it was null. With `v AS (PARTITION BY a)` and `w AS (v ORDER BY b)`, own has
  // no partition key and whole has one, so the answer is none. If v adds nothing, both readings
  // agree and own is returned.
  if (whole.partition_by.size() != own.partition_by.size() ||
      whole.order_by.size() != own.order_by.size() || whole.frame != own.frame)
    return std::nullopt;
  return own;
}

std::optional<std::string> DuckDbPrinter::window(const Expression& function, const qe::Over& over) {
  if (over.alias) return std::nullopt;
  const auto clauses = window_clauses(over);
  if (!clauses) return std::nullopt;
  // A windowed count(*) is printed without its star, and a windowed function's name is never
  // quoted.
  std::optional<std::string> head;
  const Expression& f = skip_parens(function);
  // `count(*)` and `count()` both count rows and get the head `count()` here, whereas without a
  // window call_node() prints `count_star()`. With DISTINCT the count goes through the ordinary
  // path.
  if (f.is(Kind::Count) && (f.as<qe::CountFunc>().star || !f.as<qe::CountFunc>().this_) &&
      !f.as<qe::CountFunc>().distinct) {
    head = "count()";
    if (f.as<qe::CountFunc>().filter) {
      auto condition = print(*f.as<qe::CountFunc>().filter);
      if (!condition) return std::nullopt;
      *head += " FILTER (WHERE " + *condition + ")";
    }
  } else {
    // The earlier value is saved and put back, not simply set to true, so that a window printed
    // while quoting is already off does not turn it on again. It is restored before the keys and
    // the frame are printed, and nothing may return between the two assignments, or the setting
    // would leak into the rest of the expression.
    const bool quoting = quote_calls_;
    quote_calls_ = false;
    head = print(f);
    quote_calls_ = quoting;
  }
  if (!head) return std::nullopt;
  // The parts are joined by single spaces only where there is something before them, so `OVER ()`
  // stays empty inside its parentheses.
  std::string spec;
  if (!clauses->partition_by.empty()) {
    auto parts = list(clauses->partition_by);
    if (!parts) return std::nullopt;
    spec = "PARTITION BY " + *parts;
  }
  if (!clauses->order_by.empty()) {
    auto order = order_keys(clauses->order_by);
    if (!order) return std::nullopt;
    if (!spec.empty()) spec += " ";
    spec += "ORDER BY " + *order;
  }
  if (clauses->frame) {
    auto text = frame(*clauses->frame);
    if (!text) return std::nullopt;
    // The default frame gives an empty text; without this test `sum(a) OVER (ORDER BY b)` would
    // end in a space before the closing parenthesis.
    if (!spec.empty() && !text->empty()) spec += " ";
    spec += *text;
  }
  return *head + " OVER (" + spec + ")";
}

// The calls: functions, aggregates and windows, each kind as DuckDB spells it.
std::optional<std::string> DuckDbPrinter::call_node(const Expression& e) {
  // Kinds with a spelling or a field layout of their own come first, and the shared node types
  // AggFunc, UnaryFunc, BinaryFunc and VarArgFunc are tried after the switch. A kind that needs
  // special treatment must therefore have a case here, or the general form takes it.
  switch (e.kind()) {
    case Kind::Grouping:
      return spelled_call("GROUPING", e.as<qe::Grouping>().expressions);
    case Kind::Lead:
    case Kind::Lag: {
      const auto& f = e.as<qe::LeadLagFunc>();
      std::vector<const Expression*> args{&f.this_};
      if (f.offset) args.push_back(&*f.offset);
      if (f.default_) args.push_back(&*f.default_);
      auto listed = list_of(args);
      if (!listed) return std::nullopt;
      std::string out = *listed;
      // The words go inside the parentheses, after the last argument and without a comma: `lag(a,
      // 1 IGNORE NULLS)`.
      if (f.ignore_nulls && *f.ignore_nulls) out += " IGNORE NULLS";
      return function_name(e.variant_name()) + "(" + out + ")";
    }
    case Kind::NthValue: {
      const auto& f = e.as<qe::NthValueFunc>();
      if (f.from_first) return std::nullopt;
      auto of = print(f.this_);
      auto n = print(f.offset);
      if (!of || !n) return std::nullopt;
      return function_name("nth_value") + "(" + *of + ", " + *n +
             (f.ignore_nulls && *f.ignore_nulls ? " IGNORE NULLS" : "") + ")";
    }
    case Kind::FirstValue:
    case Kind::LastValue: {
      const auto& f = e.as<qe::ValueFunc>();
      // The single argument is passed as a span of length one over the node's own field, which
      // avoids a copy and is valid as long as the tree is.
      return call(e.variant_name(), std::span<const Expression>(&f.this_, 1), false, f.order_by,
                  nullptr, &f.ignore_nulls);
    }
    case Kind::Log: {
      const auto& f = e.as<qe::LogFunc>();
      // The base is an extra field of the node but comes first in the call, so a logarithm of x to
      // the base 2 is `log(2, x)`.
      if (f.base) return call_of("log", {&*f.base, &f.this_});
      return call_of("log", {&f.this_});
    }
    case Kind::JsonObject: {
      const auto& f = e.as<qe::JsonObjectFunc>();
      // Any clause beyond the plain pairs would be lost in the printed call, so its presence gives
      // none.
      if (f.null_handling || f.with_unique_keys || f.returning_type || f.format_json ||
          f.encoding || f.star)
        return std::nullopt;
      std::vector<const Expression*> args;
      // The pairs are laid out flat, each key before its value: `json_object('a', 1, 'b', 2)`. The
      // pointers refer to the node's pairs, so the loop has to bind them by reference.
      for (const auto& [key, value] : f.pairs) {
        args.push_back(&key);
        args.push_back(&value);
      }
      return call_of("json_object", args);
    }
    case Kind::JSONArray: {
      const auto& f = e.as<qe::JSONArray>();
      if (f.null_handling || f.return_type || f.strict) return std::nullopt;
      return spelled_call("json_array", f.expressions);
    }
    case Kind::Coalesce:
      // COALESCE stays in capitals, so it goes through spelled_call() and not through call(),
      // which would put it in lower case.
      return spelled_call("COALESCE", e.as<qe::VarArgFunc>().expressions);
    case Kind::Count: {
      const auto& count = e.as<qe::CountFunc>();
      if (count.ignore_nulls) return std::nullopt;
      // The filter is printed first because both the star form and the argument form end with it.
      std::string filter;
      if (count.filter) {
        auto condition = print(*count.filter);
        if (!condition) return std::nullopt;
        filter = " FILTER (WHERE " + *condition + ")";
      }
      // A count without an argument is the same as one over the star, so both give `count_star()`.
      // DISTINCT over the star has no text, while `count(DISTINCT a)` is printed below.
      if (count.star || !count.this_)
        return count.distinct ? std::nullopt : std::optional<std::string>("count_star()" + filter);
      auto of = print(*count.this_);
      if (!of) return std::nullopt;
      return std::string(count.distinct ? "count(DISTINCT " : "count(") + *of + ")" + filter;
    }
    case Kind::Function: {
      const auto& f = e.as<qe::Function>();
      if (f.use_bracket_syntax) return std::nullopt;
      // A function written without parentheses, such as `current_date`, prints as its bare name in
      // lower case.
      if (f.no_parens) return lowercase(f.name);
      // ROW(...) is DuckDB's own row constructor, a call of its main schema.
      if (lowercase(f.name) == "grouping" && !f.quoted && !f.distinct)
        return spelled_call("GROUPING", f.args);
      if (lowercase(f.name) == "row" && !f.quoted && !f.distinct)
        return spelled_call("main.\"row\"", f.args);
      // A quoted name is not taken for the GROUPING or ROW syntax above and is printed as an
      // ordinary call.
      return call(f.name, f.args, f.distinct);
    }
    case Kind::RowNumber:
      return std::string("row_number()");
    case Kind::IntDiv:
      return binary(e.as<qe::BinaryFunc>().this_, "//", e.as<qe::BinaryFunc>().expression);
    case Kind::Power: {
      // The tree keeps `**` as written and reads `^` and pow() alike: pow() is the suite's
      // usual spelling.
      const auto& f = e.as<qe::BinaryFunc>();
      // A written name that starts with no word character is an operator: `a ** b` gives `(a **
      // b)`. Otherwise the power is a call, `pow(a, b)` when no name was kept.
      if (f.original_name && !f.original_name->empty() && !is_word_char(f.original_name->front()))
        return binary(f.this_, *f.original_name, f.expression);
      return call_of(f.original_name.value_or("pow"), {&f.this_, &f.expression});
    }
    case Kind::Extract: {
      const auto& x = e.as<qe::ExtractFunc>();
      auto field = datetime_field_text(x.field);
      auto of = print(x.this_);
      if (!field || !of) return std::nullopt;
      // EXTRACT is printed as a function call with the field as a string first: `extract(year FROM
      // d)` gives `main.date_part('year', d)`. A field that datetime_field_text() does not know
      // gives none.
      return "main.date_part('" + *field + "', " + *of + ")";
    }
    case Kind::ExportState: {
      auto of = print(e.as<qe::UnaryOp>().this_);
      if (!of) return std::nullopt;
      return *of + " EXPORT_STATE";
    }
    case Kind::JsonValue:
    case Kind::JsonExtract:
    case Kind::JsonExtractScalar: {
      const auto& j = e.as<qe::JsonExtractFunc>();
      // These options change what the call returns and have no place in the texts below, so any of
      // them gives none.
      if (j.returning || j.wrapper_option || j.quotes_option || j.on_error || j.on_scalar_string)
        return std::nullopt;
      if (!j.arrow_syntax) {
        if (j.hash_arrow_syntax) return std::nullopt;
        auto of = print(j.this_);
        auto path = print(j.path);
        if (!of || !path) return std::nullopt;
        return std::string(e.is(Kind::JsonValue) ? "json_value(" : "json_extract(") + *of + ", " +
               *path + ")";
      }
      if (e.is(Kind::JsonValue)) return std::nullopt;
      // The arrow form stays an operator and so gets the parentheses of binary(): `j -> 'a'` gives
      // `(j -> 'a')`, and the scalar form uses `->>`.
      return binary(j.this_, e.is(Kind::JsonExtract) ? "->" : "->>", j.path);
    }
    case Kind::RegexpLike: {
      // DuckDB's `~` is SIMILAR TO, a match of the whole string; a call of regexp_matches()
      // stays a call under its own name.
      const auto& r = e.as<qe::RegexpFunc>();
      std::vector<const Expression*> args{&r.this_, &r.pattern};
      // Flags, where given, are the third argument, as in `regexp_full_match(a, 'x', 'i')`.
      if (r.flags) args.push_back(&*r.flags);
      return call_of("regexp_full_match", args);
    }
    case Kind::LastDay: {
      const auto& f = e.as<qe::LastDayFunc>();
      if (f.unit) return std::nullopt;
      return call_of("last_day", {&f.this_});
    }
    case Kind::Floor:
    case Kind::Ceil: {
      const Expression& of =
          e.is(Kind::Floor) ? e.as<qe::FloorFunc>().this_ : e.as<qe::CeilFunc>().this_;
      const auto& extra =
          e.is(Kind::Floor) ? e.as<qe::FloorFunc>().scale : e.as<qe::CeilFunc>().decimals;
      const auto& to = e.is(Kind::Floor) ? e.as<qe::FloorFunc>().to : e.as<qe::CeilFunc>().to;
      // The two nodes name their fields differently but mean the same call: a value and an
      // optional number of digits. A TO unit has no counterpart in that call and gives none.
      if (to) return std::nullopt;
      std::vector<const Expression*> args{&of};
      if (extra) args.push_back(&*extra);
      // CEILING keeps the name written.
      if (e.is(Kind::Ceil) && e.as<qe::CeilFunc>().original_name)
        return call_of(*e.as<qe::CeilFunc>().original_name, args);
      return call_of(e.variant_name(), args);
    }
    case Kind::CurrentSchemas: {
      const auto& f = e.as<qe::CurrentSchemas>();
      if (!f.this_) return std::nullopt;
      return call_of("current_schemas", {&*f.this_});
    }
    case Kind::Random:
      return std::string("random()");
    case Kind::Pi:
      return std::string("pi()");
    case Kind::Rank:
      return ranking(e.variant_name(), e.as<qe::Rank>().args, e.as<qe::Rank>().order_by);
    case Kind::PercentRank:
      return ranking(e.variant_name(), e.as<qe::PercentRank>().args,
                     e.as<qe::PercentRank>().order_by);
    case Kind::CumeDist:
      return ranking(e.variant_name(), e.as<qe::CumeDist>().args, e.as<qe::CumeDist>().order_by);
    case Kind::DenseRank:
      // The node holds no ORDER BY of its own, so an empty optional stands in for it.
      return ranking(e.variant_name(), e.as<qe::DenseRank>().args, std::nullopt);
    case Kind::Ntile: {
      const auto& f = e.as<qe::Ntile>();
      if (!f.this_) return std::string("ntile()");
      return call_of("ntile", {&*f.this_});
    }
    case Kind::StringAgg: {
      const auto& f = e.as<qe::StringAggFunc>();
      if (f.limit) return std::nullopt;
      std::vector<const Expression*> args{&f.this_};
      if (f.separator) args.push_back(&*f.separator);
      auto inner = list_of(args);
      if (!inner) return std::nullopt;
      // group_concat, string_agg's other name, keeps the name written.
      std::string out = function_name(f.original_name.value_or("string_agg")) + "(" +
                        (f.distinct ? "DISTINCT " : "") + *inner;
      // The call is put together here because value and separator are separate fields, which
      // call() cannot take as one span. The order of the parts is the same as there:
      // `string_agg(DISTINCT a, ',' ORDER BY b) FILTER (WHERE ...)`.
      if (f.order_by && !f.order_by->empty()) {
        auto keys = order_keys(*f.order_by);
        if (!keys) return std::nullopt;
        out += " ORDER BY " + *keys;
      }
      out += ")";
      if (f.filter) {
        auto condition = print(*f.filter);
        if (!condition) return std::nullopt;
        out += " FILTER (WHERE " + *condition + ")";
      }
      return out;
    }
    case Kind::Substring: {
      const auto& f = e.as<qe::SubstringFunc>();
      std::vector<const Expression*> args{&f.this_, &f.start};
      if (f.length) args.push_back(&*f.length);
      // substr is a call under its own name; SUBSTRING one of DuckDB's main schema.
      if (f.original_name) return call_of(*f.original_name, args);
      auto text = call_of("substring", args);
      if (!text) return std::nullopt;
      return "main." + *text;
    }
    case Kind::Trim: {
      const auto& f = e.as<qe::TrimFunc>();
      std::vector<const Expression*> args{&f.this_};
      if (f.characters) args.push_back(&*f.characters);
      // The side trimmed chooses the function, and the characters follow the value: `TRIM(LEADING
      // 'x' FROM a)` gives `main.ltrim(a, 'x')`. With BOTH or no side given, the name is trim.
      std::string_view name = f.position == qe::TrimPosition::Leading    ? "ltrim"
                              : f.position == qe::TrimPosition::Trailing ? "rtrim"
                                                                         : "trim";
      auto text = call_of(name, args);
      if (!text) return std::nullopt;
      return "main." + *text;
    }
    case Kind::StrPosition: {
      const auto& f = e.as<qe::StrPosition>();
      // instr and strpos keep the names written; POSITION(a IN b) is a call of DuckDB's main
      // schema.
      if (!f.substr || f.position || f.occurrence) return std::nullopt;
      // In either spelling the string searched is printed first and the string looked for second.
      // A start position or an occurrence number has no text here.
      if (f.original_name) return call_of(*f.original_name, {&f.this_, &*f.substr});
      auto text = call_of("position", {&f.this_, &*f.substr});
      if (!text) return std::nullopt;
      return "main." + *text;
    }
    case Kind::WithinGroup: {
      // percentile_cont and percentile_disc WITHIN GROUP are DuckDB's quantile_cont and
      // quantile_disc, the order as their own ORDER BY; any other ordered-set aggregate keeps
      // its WITHIN GROUP.
      const auto& w = e.as<qe::WithinGroup>();
      const Expression& f = skip_parens(w.this_);
      // The function under WITHIN GROUP can be one of three node types. Each branch copies the
      // same four facts out of its node, so that what follows need not know which one it was.
      std::string name;
      std::span<const Expression> args;
      bool distinct = false;
      const Expression* filter = nullptr;
      if (f.is(Kind::Function)) {
        const auto& fn = f.as<qe::Function>();
        name = fn.name;
        args = fn.args;
        distinct = fn.distinct;
      } else if (f.is(Kind::AggregateFunction)) {
        const auto& fn = f.as<qe::AggregateFunction>();
        // An ORDER BY inside the call besides the one of the WITHIN GROUP would leave two orders
        // for one place, so such a call is turned away, as is one with a LIMIT.
        if (fn.limit || !fn.order_by.empty()) return std::nullopt;
        name = fn.name;
        args = fn.args;
        distinct = fn.distinct;
        filter = fn.filter ? &*fn.filter : nullptr;
      } else if (const auto* agg = f.get_if<qe::AggFunc>()) {
        if (!agg->name || agg->having_max || agg->limit || !agg->order_by.empty())
          return std::nullopt;
        name = *agg->name;
        // An ordered-set aggregate of no argument (`mode()`) holds a NULL in its place.
        if (!agg->this_.is(Kind::Null)) args = std::span<const Expression>(&agg->this_, 1);
        distinct = agg->distinct;
        filter = agg->filter ? &*agg->filter : nullptr;
      } else {
        return std::nullopt;
      }
      const std::string lower = lowercase(name);
      // `percentile_cont(0.5) WITHIN GROUP (ORDER BY a)` gives `quantile_cont(0.5 ORDER BY a)`:
      // the order moves into the call, and the filter goes after it.
      if (lower == "percentile_cont" || lower == "percentile_disc")
        return call(lower == "percentile_cont" ? "quantile_cont" : "quantile_disc", args, distinct,
                    w.order_by, filter);
      // In the WITHIN GROUP form a FILTER has to follow the ordering, where the call printed below
      // cannot put it; only a Filter node around the whole is printed that way.
      if (filter) return std::nullopt;
      auto head = call(name, args, distinct);
      auto keys = order_keys(w.order_by);
      if (!head || !keys) return std::nullopt;
      return *head + " WITHIN GROUP ( ORDER BY " + *keys + ")";
    }
    case Kind::Filter: {
      // A FILTER after a call's WITHIN GROUP.
      const auto& f = e.as<qe::Filter>();
      auto of = print(f.this_);
      auto condition = print(f.expression);
      if (!of || !condition) return std::nullopt;
      return *of + " FILTER (WHERE " + *condition + ")";
    }
    case Kind::MethodCall: {
      const auto& m = e.as<qe::MethodCall>();
      // DuckDB keeps a method call on a column as written; a method call on any other value
      // is a plain call with that value first.
      const Expression& of = skip_parens(m.this_);
      auto args = list(m.args);
      auto base = print(of);
      if (!args || !base) return std::nullopt;
      // The test looks at the receiver as written, before parentheses are skipped. So `a.lower()`
      // stays `a.lower()`, but `(a).lower()` gives `lower(a)`, and `f(x).g(1)` gives `g(f(x), 1)`.
      if (!m.this_.is(Kind::Column) && !m.this_.is(Kind::Identifier) && !m.this_.is(Kind::Dot))
        return function_name(m.method.name) + "(" + *base + (m.args.empty() ? "" : ", " + *args) +
               ")";
      return *base + "." + function_name(m.method.name) + "(" + *args + ")";
    }
    case Kind::AggregateFunction: {
      const auto& f = e.as<qe::AggregateFunction>();
      if (f.limit) return std::nullopt;
      return call(f.name, f.args, f.distinct, f.order_by, f.filter ? &*f.filter : nullptr,
                  &f.ignore_nulls);
    }
    case Kind::WindowFunction:
      return window(e.as<qe::WindowFunction>().this_, e.as<qe::WindowFunction>().over);
    default:
      break;
  }
  // Many aggregates share this one node type, so the name stored in it is the only spelling at
  // hand; without it there is no text. HAVING MAX and LIMIT have no counterpart in call().
  if (const auto* agg = e.get_if<qe::AggFunc>()) {
    if (!agg->name || agg->having_max || agg->limit) return std::nullopt;
    return call(*agg->name, std::span<const Expression>(&agg->this_, 1), agg->distinct,
                agg->order_by, agg->filter ? &*agg->filter : nullptr, &agg->ignore_nulls);
  }
  if (const auto* unary = e.get_if<qe::UnaryFunc>()) {
    // The name written in the query wins over the spelling of the node's kind, so a function with
    // several names keeps the one the query used.
    std::string_view name = unary->original_name ? std::string_view(*unary->original_name)
                                                 : kind_spelling(e.variant_name());
    return call(name, std::span<const Expression>(&unary->this_, 1), false);
  }
  // The local pointer hides the method of the same name, hence the `this->` in the operator's
  // call. An empty written name is not an operator; the emptiness is tested first because front()
  // needs at least one character.
  if (const auto* binary = e.get_if<qe::BinaryFunc>()) {
    // An operator's node keeps the operator as its written name.
    if (binary->original_name && !binary->original_name->empty() &&
        !is_word_char(binary->original_name->front()))
      return this->binary(binary->this_, *binary->original_name, binary->expression);
    std::string_view name = binary->original_name ? std::string_view(*binary->original_name)
                                                  : kind_spelling(e.variant_name());
    // Both arguments are fields of the node, so the call is joined by hand: name, left, right.
    auto l = print(binary->this_);
    auto r = print(binary->expression);
    if (!l || !r) return std::nullopt;
    return function_name(name) + "(" + *l + ", " + *r + ")";
  }
  if (const auto* varargs = e.get_if<qe::VarArgFunc>()) {
    std::string_view name = varargs->original_name ? std::string_view(*varargs->original_name)
                                                   : kind_spelling(e.variant_name());
    return call(name, varargs->expressions, false);
  }
  // Reaching this point means that the kind is unknown here. The none travels up through every
  // caller, and the select item goes without a name.
  return std::nullopt;
}

}  // namespace quilm_sql::analysis::duckdb_text
