// What may follow a call or another operand: WITHIN GROUP, FILTER, EXPORT_STATE, KEEP and OVER with its window
// specification and frame, Oracle's interval span, and ClickHouse's second argument list.
#include "quilm_sql/parser/call_form_messages.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

// Wraps an operand in the clauses written after it, one node around the next, so a later clause
// encloses the earlier ones. parse_window_modifiers is the way in: it takes ClickHouse's second
// argument list, then the JSON arrows, then hands over to parse_call_clauses, which tries the
// remaining clauses in a fixed order. OVER leads on to the window body, its ordering items and its
// frame. Where a word could also belong to what follows the call, the code looks ahead or saves
// the cursor and restores it, so text that is not taken stays for the caller.
bool is_span_unit_word(std::string_view text) {
  std::string u = ascii_upper(text);
  return u == "YEAR" || u == "MONTH" || u == "DAY" || u == "HOUR" || u == "MINUTE" ||
         u == "SECOND";
}

// Serves two tests in parse_parenthesised_window: a keyword listed here cannot be the window's
// name, and a word counts as that name only when one of these tokens follows it.
bool ends_window_name(TokenType t) {
  switch (t) {
    case TokenType::RParen: case TokenType::Partition: case TokenType::Distribute:
    case TokenType::Order: case TokenType::Sort: case TokenType::Rows: case TokenType::Range:
    case TokenType::Groups:
      return true;
    default:
      return false;
  }
}

// The null treatment written after a call goes to the call it belongs to when that call has a
// place for it and none was written inside; a plain call becomes an aggregate call to carry it.
void record_null_treatment(qe::Expression& e, bool ignore) {
  // The pointer walks inside the wrappers so that the call is changed in place: for `f(x) FILTER
  // (WHERE y) IGNORE NULLS` the Filter node stays outside and only the call within it takes the
  // flag.
  qe::Expression* call = &e;
  while (call->is(qe::Kind::Filter) || call->is(qe::Kind::WithinGroup)) {
    call = call->is(qe::Kind::Filter) ? &call->as<qe::Filter>().this_
                                      : &call->as<qe::WithinGroup>().this_;
  }
  if (call->is(qe::Kind::Function)) {
    // `f` refers into `*call`, so its parts must be moved out before the assignment below replaces
    // that node.
    qe::Function& f = call->as<qe::Function>();
    qe::AggregateFunction a;
    a.name = std::move(f.name);
    a.args = std::move(f.args);
    a.distinct = f.distinct;
    a.ignore_nulls = ignore;
    *call = qe::Expression::make(qe::Kind::AggregateFunction, std::move(a));
  } else if (auto* a = call->get_if<qe::AggregateFunction>()) {
    if (!a->ignore_nulls) a->ignore_nulls = ignore;
  } else if (auto* g = call->get_if<qe::AggFunc>()) {
    if (!g->ignore_nulls) g->ignore_nulls = ignore;
  } else if (auto* c = call->get_if<qe::CountFunc>()) {
    if (!c->ignore_nulls) c->ignore_nulls = ignore;
  }
}

}  // namespace

qe::Expression Parser::parse_window_modifiers(qe::Expression call) {
  // Most calls end before a comma, a parenthesis, an alias or a clause, where none of the
  // readers below takes anything: the call goes back as it came, through no call of theirs.
  if (at_end() || split_half || kLoneOperandEnds[static_cast<std::size_t>(peek().token_type)])
    return call;
  // The second list has to be tried first, since its parenthesis stands directly after the first
  // list: `quantile(0.5)(x) OVER w` must be one call before OVER can wrap it.
  qe::Expression e = parse_clickhouse_parameterized_aggregate(std::move(call));
  return parse_call_clauses(parse_json_path_ops(std::move(e)));
}

// Each clause is optional and tried once, in the order of the code. Every wrapper moves `e` into
// itself and becomes the new `e`, so `sum(x) FILTER (WHERE y) OVER w` ends as a WindowFunction
// around a Filter around the call. A clause out of this order is not taken here.
qe::Expression Parser::parse_call_clauses(qe::Expression e) {
  // Only the first word is tested here. The result can be ignored because a span that does not
  // complete leaves both `e` and the cursor as they were.
  if (is(DialectType::Oracle) && !at_end() && is_span_unit_word(peek_text()))
    apply_oracle_interval_span(e);
  // Both words are checked before either is consumed, so a WITHIN without GROUP stays unread. Each
  // may come as its own token kind or as a plain word, and a string spelling 'group' does not
  // count.
  if ((check(TokenType::Within) || check_word("WITHIN")) && peek_at(1) != nullptr &&
      (peek_at(1)->token_type == TokenType::Group ||
       (!is_string_like(peek_at(1)->token_type) && equals_ignore_case(peek_at(1)->text(), "GROUP")))) {
    skip();
    skip();
    expect(TokenType::LParen);
    expect(TokenType::Order);
    expect(TokenType::By);
    qe::WithinGroup w;
    w.this_ = std::move(e);
    w.order_by = parse_ordered_list();
    expect(TokenType::RParen);
    e = qe::Expression::make(qe::Kind::WithinGroup, std::move(w));
  }
  // From here FILTER is committed: without its parenthesis it is a parse failure, not a word left
  // for the caller.
  if (match(TokenType::Filter)) {
    expect(TokenType::LParen);
    // DuckDB takes the condition with or without WHERE.
    if (!(is(DialectType::DuckDB) && !check(TokenType::Where))) expect(TokenType::Where);
    qe::Filter f;
    f.this_ = std::move(e);
    f.expression = parse_expression();
    expect(TokenType::RParen);
    e = qe::Expression::make(qe::Kind::Filter, std::move(f));
  }
  // DuckDB's EXPORT_STATE makes an aggregate give its state instead of its value (for
  // finalize and combine); the call, its FILTER included, is what the state holds.
  if (is(DialectType::DuckDB) && match_identifier_word("EXPORT_STATE"))
    e = unary_node(qe::Kind::ExportState, std::move(e));
  if (is(DialectType::ClickHouse) && (check(TokenType::Ignore) || check(TokenType::Respect)) &&
      check_next(TokenType::Nulls)) {
    // The choice is read before the two skips, which move the cursor past it.
    bool ignore = check(TokenType::Ignore);
    skip();
    skip();
    record_null_treatment(e, ignore);
  }
  // KEEP is held back instead of wrapping `e` at once, because it shares a node with OVER: `max(x)
  // KEEP (DENSE_RANK LAST ORDER BY d) OVER (PARTITION BY g)` gives one WindowFunction carrying
  // both.
  qe::Opt<qe::Keep> keep;
  if (check(TokenType::Keep) && check_next(TokenType::LParen)) {
    skip();
    skip();
    if (!(check(TokenType::Identifier) || check(TokenType::Var)) ||
        !equals_ignore_case(peek_text(), "DENSE_RANK"))
      fail(std::string(call_form_messages::kExpectedDenseRankInKeep));
    skip();
    qe::Keep k;
    if (match(TokenType::First)) {
      k.first = true;
    } else if (match(TokenType::Last)) {
      k.first = false;
    } else {
      fail(std::string(call_form_messages::kExpectedFirstOrLastInKeep));
    }
    expect(TokenType::Order);
    expect(TokenType::By);
    k.order_by = parse_ordered_list();
    expect(TokenType::RParen);
    keep = std::move(k);
  }
  if (match(TokenType::Over)) {
    qe::WindowFunction w;
    w.this_ = std::move(e);
    if (check(TokenType::LParen)) {
      w.over = parse_parenthesised_window();
    } else {
      // `OVER w` without parentheses is a reference to a named window; nothing but the name is
      // filled in.
      w.over.window_name = qe::make_identifier(expect_identifier_or_keyword_text());
    }
    w.keep = std::move(keep);
    return qe::Expression::make(qe::Kind::WindowFunction, std::move(w));
  }
  // KEEP without OVER still makes a WindowFunction, with its `over` left as constructed.
  if (keep) {
    qe::WindowFunction w;
    w.this_ = std::move(e);
    w.keep = std::move(keep);
    return qe::Expression::make(qe::Kind::WindowFunction, std::move(w));
  }
  return e;
}

// Turns `e DAY(3) TO SECOND` into an Interval over `e` whose unit is the span from DAY(3) to
// SECOND. The first unit is read before it is known whether TO follows, so each false return first
// puts the cursor back before that unit.
bool Parser::apply_oracle_interval_span(qe::Expression& e) {
  Mark m = save();
  qe::Expression first = parse_oracle_span_unit();
  const ParserToken* after = peek_at(1);
  if (!check_word("TO") || after == nullptr) {
    restore(m);
    return false;
  }
  skip();
  // At this point `after` is the token at the cursor. A TO that no unit word follows undoes the
  // unit and the TO together.
  if (is_string_like(after->token_type) || !is_span_unit_word(after->text())) {
    restore(m);
    return false;
  }
  qe::Expression second = parse_oracle_span_unit();
  qe::IntervalSpanExpr span;
  span.this_ = std::move(first);
  span.expression = std::move(second);
  qe::Interval i;
  // `e` is moved from only now, with both units read; doing it earlier would leave the caller an
  // emptied operand on a false return.
  i.this_ = std::move(e);
  i.unit = qe::IntervalUnitSpec(qe::IntervalUnitSpec_ExprSpan{std::move(span)});
  e = qe::Expression::make(qe::Kind::Interval, std::move(i));
  return true;
}

// Takes the word at the cursor without checking it, so callers test it with is_span_unit_word
// first. `day` becomes the Var DAY, and `day(3)` an Anonymous call DAY with the argument 3.
qe::Expression Parser::parse_oracle_span_unit() {
  std::string word = ascii_upper(advance_text());
  if (!match(TokenType::LParen)) {
    qe::Var v;
    v.this_ = std::move(word);
    return qe::Expression::make(qe::Kind::Var, std::move(v));
  }
  qe::Anonymous a;
  a.this_ = identifier_node(std::move(word));
  a.expressions.push_back(parse_expression());
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Anonymous, std::move(a));
}

qe::Over Parser::parse_parenthesised_window() {
  NestingStep step(*this);
  expect(TokenType::LParen);
  qe::Over over;
  // Keywords are allowed as window names, except those that open a clause of the window: in
  // `(ORDER BY x)` the first word is no name.
  bool candidate = check(TokenType::Identifier) || check(TokenType::Var) ||
                   (check_keyword() && !ends_window_name(peek().token_type));
  if (candidate) {
    Mark m = save();
    std::string name = advance_text();
    // The word is a base window's name only if a clause or the closing parenthesis follows, as in
    // `(w ORDER BY x)` or `(w)`. Otherwise it is given back, and the clauses below start from it.
    if (!at_end() && ends_window_name(peek().token_type)) {
      over.window_name = qe::make_identifier(std::move(name));
    } else {
      restore(m);
    }
  }
  // DISTRIBUTE BY and SORT BY are stored in the same fields as PARTITION BY and ORDER BY, so the
  // tree does not tell which was written.
  if ((check(TokenType::Partition) || check(TokenType::Distribute)) && check_next(TokenType::By)) {
    skip();
    skip();
    over.partition_by = parse_expression_list();
  }
  if ((check(TokenType::Order) || check(TokenType::Sort)) && check_next(TokenType::By)) {
    skip();
    skip();
    do {
      over.order_by.push_back(parse_window_ordering_item());
    } while (match(TokenType::Comma));
  }
  if (auto frame = parse_window_frame()) over.frame = std::move(*frame);
  // Whatever the clauses above did not take, such as a PARTITION BY after the ORDER BY, fails
  // here.
  expect(TokenType::RParen);
  return over;
}

// The parts after the expression are optional but tried in one order: direction, COLLATE, NULLS,
// then ClickHouse's WITH FILL. A written ASC sets `explicit_asc`, which keeps it distinct from no
// direction at all.
qe::Ordered Parser::parse_window_ordering_item() {
  qe::Ordered o;
  o.this_ = parse_clickhouse_as_alias(parse_expression());
  if (match(TokenType::Asc)) {
    o.explicit_asc = true;
  } else if (match(TokenType::Desc)) {
    o.desc = true;
  }
  if (match(TokenType::Collate)) {
    if (check(TokenType::QuotedIdentifier) || check(TokenType::String)) {
      skip();
    } else {
      // The collation only orders the window; a name that does not read is passed over.
      try {
        expect_identifier_or_keyword_text();
      } catch (ParseFailure&) {
      }
    }
  }
  if (match(TokenType::Nulls)) {
    if (match(TokenType::First)) {
      o.nulls_first = true;
    } else if (match(TokenType::Last)) {
      o.nulls_first = false;
    } else {
      fail(std::string(call_form_messages::kExpectedFirstOrLastAfterNulls));
    }
  }
  // FILL is checked before WITH is consumed, so any other WITH stays at the cursor.
  if (is(DialectType::ClickHouse) && check(TokenType::With) && peek_at(1) != nullptr &&
      !is_string_like(peek_at(1)->token_type) && equals_ignore_case(peek_at(1)->text(), "FILL")) {
    skip();
    skip();
    o.with_fill = parse_with_fill();
  }
  return o;
}

// Reads a window's body without its parentheses; the closing one is left to the caller. Unlike
// parse_parenthesised_window, it takes ORDER or SORT even when BY does not follow.
qe::Expression Parser::parse_window_spec() {
  NestingStep step(*this);
  qe::WindowSpec spec;
  if (check(TokenType::Identifier) || check(TokenType::QuotedIdentifier)) skip();
  if ((check(TokenType::Partition) || check(TokenType::Distribute)) && check_next(TokenType::By)) {
    skip();
    skip();
    spec.partition_by = parse_expression_list();
  }
  if (match(TokenType::Order) || match(TokenType::Sort)) {
    match(TokenType::By);
    while (true) {
      // One call yields one ordering item, despite the name, hence the loop over commas. An empty
      // result ends the list without failing.
      std::optional<qe::Ordered> item = parse_order_by_list();
      if (!item) break;
      spec.order_by.push_back(std::move(*item));
      if (!match(TokenType::Comma)) break;
    }
  }
  if (auto frame = parse_window_frame()) spec.frame = std::move(*frame);
  return qe::Expression::make(qe::Kind::WindowSpec, std::move(spec));
}

// Returns nothing, with the cursor unmoved, when no frame word stands here, so callers may try it
// freely. Once ROWS, RANGE or GROUPS is consumed, a malformed frame is a failure.
std::optional<qe::WindowFrame> Parser::parse_window_frame() {
  qe::WindowFrame frame;
  if (check(TokenType::Rows)) {
    frame.kind = qe::WindowFrameKind::Rows;
  } else if (check(TokenType::Range)) {
    frame.kind = qe::WindowFrameKind::Range;
  } else if (check(TokenType::Groups)) {
    frame.kind = qe::WindowFrameKind::Groups;
  } else {
    return std::nullopt;
  }
  // The words for the kind and the sides are kept as text beside the enum values, so the spelling
  // in the source is not lost.
  frame.kind_text = advance_text();
  if (match(TokenType::Between)) {
    auto start = parse_window_frame_bound();
    frame.start = std::move(start.first);
    if (start.second) frame.start_side_text = std::move(*start.second);
    expect(TokenType::And);
    auto end = parse_window_frame_bound();
    frame.end = std::move(end.first);
    if (end.second) frame.end_side_text = std::move(*end.second);
  } else {
    // Without BETWEEN there is one bound, stored as the start, and `end` stays unset: `ROWS 2
    // PRECEDING` has only a start.
    auto start = parse_window_frame_bound();
    frame.start = std::move(start.first);
    if (start.second) frame.start_side_text = std::move(*start.second);
  }
  if (match(TokenType::Exclude)) {
    if (match(TokenType::Current)) {
      expect(TokenType::Row);
      frame.exclude = qe::WindowFrameExclude::CurrentRow;
    } else if (match(TokenType::Group)) {
      frame.exclude = qe::WindowFrameExclude::Group;
    } else if (match(TokenType::Ties)) {
      frame.exclude = qe::WindowFrameExclude::Ties;
    } else if (match(TokenType::No)) {
      expect(TokenType::Others);
      frame.exclude = qe::WindowFrameExclude::NoOthers;
    } else {
      fail(std::string(call_form_messages::kExpectedExcludeOption));
    }
  }
  return frame;
}

// Gives the bound together with the side word as written. The text is absent where no side was
// written: for CURRENT ROW and for a bare value.
std::pair<qe::WindowFrameBound, std::optional<std::string>> Parser::parse_window_frame_bound() {
  using Bound = qe::WindowFrameBound;
  // UNBOUNDED before `(` or `.` is a call or column named so, an offset like any other.
  if (check(TokenType::Unbounded) && !check_next(TokenType::LParen) && !check_next(TokenType::Dot)) {
    skip();
    if (check(TokenType::Preceding)) return {Bound(qe::WindowFrameBound_UnboundedPreceding{}), advance_text()};
    if (check(TokenType::Following)) return {Bound(qe::WindowFrameBound_UnboundedFollowing{}), advance_text()};
    fail(std::string(call_form_messages::kExpectedSideAfterUnbounded));
  }
  if (match(TokenType::Current)) {
    expect(TokenType::Row);
    return {Bound(qe::WindowFrameBound_CurrentRow{}), std::nullopt};
  }
  // The side may also come first. `PRECEDING` alone, before a comma, a closing parenthesis or the
  // end of input, is a bare bound; `PRECEDING 3` carries 3 as its offset.
  if (check(TokenType::Preceding) || check(TokenType::Following)) {
    bool preceding = check(TokenType::Preceding);
    std::string side = advance_text();
    if (at_end() || check(TokenType::RParen) || check(TokenType::Comma)) {
      if (preceding) return {Bound(qe::WindowFrameBound_BarePreceding{}), std::move(side)};
      return {Bound(qe::WindowFrameBound_BareFollowing{}), std::move(side)};
    }
    qe::Expression offset = parse_primary();
    if (preceding) return {Bound(qe::WindowFrameBound_Preceding{std::move(offset)}), std::move(side)};
    return {Bound(qe::WindowFrameBound_Following{std::move(offset)}), std::move(side)};
  }
  // An additive expression stops before AND, which parse_window_frame needs to separate the
  // bounds: in `BETWEEN 5 AND 6` a full expression would swallow both.
  qe::Expression offset = parse_additive();
  if (check(TokenType::Preceding))
    return {Bound(qe::WindowFrameBound_Preceding{std::move(offset)}), advance_text()};
  if (check(TokenType::Following))
    return {Bound(qe::WindowFrameBound_Following{std::move(offset)}), advance_text()};
  return {Bound(qe::WindowFrameBound_Value{std::move(offset)}), std::nullopt};
}

// Joins a call and the argument list right after it: `quantile(0.5)(x)` gets 0.5 in `params` and x
// in `expressions`. Calls of other kinds, and other dialects, come back unchanged with the
// parenthesis unread.
qe::Expression Parser::parse_clickhouse_parameterized_aggregate(qe::Expression call) {
  if (!is(DialectType::ClickHouse) || !check(TokenType::LParen)) return call;
  qe::CombinedParameterizedAgg combined;
  qe::Identifier name;
  if (call.is(qe::Kind::Function)) {
    qe::Function& f = call.as<qe::Function>();
    name = qe::make_identifier(f.name);
    name.quoted = f.quoted;
    combined.params = std::move(f.args);
  } else if (call.is(qe::Kind::AggregateFunction)) {
    qe::AggregateFunction& f = call.as<qe::AggregateFunction>();
    // An aggregate that already carries one of these clauses is returned whole. The test stands
    // before the move of `args`, so the returned call still has its arguments.
    if (f.distinct || f.filter || !f.order_by.empty() || f.limit || f.ignore_nulls) return call;
    name = qe::make_identifier(f.name);
    combined.params = std::move(f.args);
  } else {
    return call;
  }
  skip();
  NestingStep step(*this);
  // The parameterised call has no place for DISTINCT in its second list; it is read and dropped.
  match(TokenType::Distinct);
  // An empty second list is accepted and leaves `expressions` empty.
  if (!check(TokenType::RParen)) combined.expressions = parse_function_arguments();
  expect(TokenType::RParen);
  combined.this_ = qe::Expression::make(qe::Kind::Identifier, std::move(name));
  return qe::Expression::make(qe::Kind::CombinedParameterizedAgg, std::move(combined));
}

}  // namespace quilm_sql::parser
