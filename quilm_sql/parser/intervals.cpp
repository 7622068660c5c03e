// Interval expressions: INTERVAL value unit, unit spans, the generic dialect's split of
// '5 days', and sums of intervals.
#include <utility>

#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

using U = qe::IntervalUnit;

// Exact lookup of an upper-case unit word (full names and abbreviations).
std::optional<U> unit_abbreviation(std::string_view w) {
  struct Row {
    U unit;
    std::initializer_list<std::string_view> words;
  };
  // Built once: the arrays behind the initializer lists get the lifetime of this static table,
  // which they would not if the rows were filled by assignment. A word belongs in one row only,
  // since the first match wins; a lone M is in none, so it is no unit.
  static const Row kRows[] = {
      {U::Year, {"Y", "YY", "YR", "YYYY", "YEAR"}},
      {U::Quarter, {"Q", "QQ", "QTR", "QUARTER"}},
      {U::Month, {"MM", "MON", "MONTH"}},
      {U::Week, {"W", "WK", "WW", "WEEK"}},
      {U::Day, {"D", "DD", "DAY"}},
      {U::Hour, {"H", "HH", "HR", "HOUR"}},
      {U::Minute, {"N", "MI", "MIN", "MINUTE"}},
      {U::Second, {"S", "SS", "SEC", "SECOND"}},
      {U::Millisecond, {"MS", "MSEC", "MSECOND", "MILLISEC", "MILLISECON", "MILLISECOND"}},
      {U::Microsecond, {"US", "USEC", "USECOND", "MCS", "MICROSEC", "MICROSECOND"}},
      {U::Nanosecond, {"NS", "NSEC", "NSECOND", "NANOSEC", "NANOSECOND"}},
  };
  for (const Row& r : kRows)
    for (std::string_view x : r.words)
      if (x == w) return r.unit;
  return std::nullopt;
}

// Tested by hand on five characters, so the result does not hang on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Tokens that end an expression where an interval value would stand.
bool ends_value(TokenType t) {
  switch (t) {
    case TokenType::RParen: case TokenType::RBracket: case TokenType::Comma:
    case TokenType::Semicolon: case TokenType::Else: case TokenType::End: case TokenType::Except:
    case TokenType::From: case TokenType::Having: case TokenType::Intersect: case TokenType::Limit:
    case TokenType::Then: case TokenType::Union: case TokenType::When: case TokenType::Where:
      return true;
    default:
      return false;
  }
}

// Tokens that, right after INTERVAL, show the word to be a name rather than the keyword, as in
// `interval = 5` or `interval::text`.
bool ends_keyword(TokenType t) {
  switch (t) {
    case TokenType::RParen: case TokenType::Comma: case TokenType::DColon: case TokenType::Lt:
    case TokenType::Lte: case TokenType::Gt: case TokenType::Gte: case TokenType::Eq:
    case TokenType::Neq: case TokenType::And: case TokenType::Or: case TokenType::Between:
    case TokenType::Else: case TokenType::End: case TokenType::ILike: case TokenType::In:
    case TokenType::Is: case TokenType::Like: case TokenType::Then: case TokenType::When:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Reads a unit word in either case, with blanks around it allowed and one plural S: " days "
// becomes DAYS, misses the table, then matches as DAY. An unknown or blank word gives nullopt.
std::optional<qe::IntervalUnit> parse_datetime_unit(std::string_view word) {
  std::size_t b = 0;
  std::size_t e = word.size();
  while (b < e && is_space(word[b])) ++b;
  while (e > b && is_space(word[e - 1])) --e;
  const std::string u = ascii_upper(word.substr(b, e - b));
  // The word as it stands goes first, so that MS, US and SS match their own entries before a final
  // S is taken for a plural.
  if (std::optional<U> unit = unit_abbreviation(u)) return unit;
  // The size test keeps back() off an empty string.
  if (u.size() > 1 && u.back() == 'S') return unit_abbreviation(std::string_view(u).substr(0, u.size() - 1));
  return std::nullopt;
}

// Consumes the token only when it is a unit; the bool tells whether it was written in the plural.
std::optional<std::pair<qe::IntervalUnit, bool>> Parser::parse_interval_unit_word() {
  if (at_end() || split_half) return std::nullopt;
  const std::string_view text = peek().text();
  std::optional<U> unit = parse_datetime_unit(text);
  if (!unit) return std::nullopt;
  const bool plural = is_plural_datetime_unit(text);
  skip();
  return std::make_pair(*unit, plural);
}

// Reads what follows the value: one unit, a span such as `DAY TO SECOND`, or a function call on
// either side of TO. On nullopt nothing has been consumed.
std::optional<qe::IntervalUnitSpec> Parser::parse_interval_unit_spec() {
  // A string literal 'to' must not pass for the word TO.
  auto to_word = [&] { return !at_end() && !is_string_like(peek().token_type) && check_word("to"); };
  if (check_function_call_start()) {
    qe::Expression first = parse_primary();
    if (to_word()) {
      // TO is taken on trial: with neither a call nor a unit after it, it is handed back and the
      // first part stands alone.
      const Mark m = save();
      skip();
      if (check_function_call_start())
        return qe::IntervalUnitSpec(qe::IntervalUnitSpec_ExprSpan{
            qe::IntervalSpanExpr{std::move(first), parse_primary()}});
      // An expression span holds expressions on both sides, so a plain unit beside a call is
      // wrapped as one and its plural flag dropped.
      if (std::optional<std::pair<U, bool>> w = parse_interval_unit_word())
        return qe::IntervalUnitSpec(qe::IntervalUnitSpec_ExprSpan{
            qe::IntervalSpanExpr{std::move(first), interval_unit_var(w->first)}});
      restore(m);
    }
    return qe::IntervalUnitSpec(qe::IntervalUnitSpec_Expr{std::move(first)});
  }
  std::optional<std::pair<U, bool>> first = parse_interval_unit_word();
  if (!first) return std::nullopt;
  if (to_word()) {
    const Mark m = save();
    skip();
    if (check_function_call_start())
      return qe::IntervalUnitSpec(qe::IntervalUnitSpec_ExprSpan{
          qe::IntervalSpanExpr{interval_unit_var(first->first), parse_primary()}});
    if (std::optional<std::pair<U, bool>> second = parse_interval_unit_word())
      return qe::IntervalUnitSpec(
          qe::IntervalUnitSpec_Span{qe::IntervalSpan{first->first, second->first}});
    restore(m);
  }
  return qe::IntervalUnitSpec(qe::IntervalUnitSpec_Simple{first->first, first->second});
}

// With keyword_required the INTERVAL word must come first; without it, this reads a further term
// of a sum, which begins at its value. Each nullopt return leaves the position where it was on
// entry, so the caller can read the word as a name.
std::optional<qe::Expression> Parser::parse_interval(bool keyword_required) {
  // The function calls itself for each further term of a sum, so depth grows with the input.
  check_stack_room(*this);
  const Mark start = save();
  if (keyword_required) {
    if (!check(TokenType::Interval)) return std::nullopt;
    skip();
    if (at_end() || ends_keyword(peek().token_type)) {
      restore(start);
      return std::nullopt;
    }
  }
  // GROUP and ORDER end the value only with BY after them.
  if (at_end() || ends_value(peek().token_type) ||
      ((check(TokenType::Group) || check(TokenType::Order)) && peek_at(1) != nullptr &&
       peek_at(1)->token_type == TokenType::By)) {
    restore(start);
    return std::nullopt;
  }
  qe::Expression value;
  if (peek().token_type == TokenType::String) {
    // Taken directly, not through parse_additive, which would draw a following `+` term into the
    // value before the unit is read.
    value = string_literal(advance().text_string());
  } else if (!keyword_required) {
    // No catch here: after a `+`, a parse failure goes on to the caller.
    value = parse_additive();
  } else {
    // `interval * 60`, `interval || 'x'`: a column named interval under an operator.
    try {
      value = parse_additive();
    } catch (const ParseFailure&) {
      restore(start);
      return std::nullopt;
    }
  }
  // A lone unquoted name is a value only if a unit follows: `INTERVAL x DAY` goes on, while in
  // `interval x` the position is restored.
  const bool bare = (value.is(qe::Kind::Identifier) && !value.as<qe::Identifier>().quoted) ||
                    (value.is(qe::Kind::Column) && !value.as<qe::Column>().table &&
                     !value.as<qe::Column>().name.quoted);
  if (bare && !check_datetime_unit() && !check(TokenType::As)) {
    restore(start);
    return std::nullopt;
  }
  std::optional<qe::IntervalUnitSpec> unit = parse_interval_unit_spec();
  auto string_of = [](const qe::Expression& e) -> const std::string* {
    if (!e.is(qe::Kind::Literal)) return nullptr;
    const auto* s = e.as<qe::Literal>().get_if<qe::Literal_String>();
    return s ? &s->_0 : nullptr;
  };
  // Splits '-1.5 days' so: the sign puts digits at 1, the number ends at 4, the gap at 5, leaving
  // "days" and the value '-1.5'. A digit must come before any point.
  if (!unit && is(DialectType::Generic)) {
    if (const std::string* s = string_of(value)) {
      std::string_view v = *s;
      while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
      while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
      std::size_t i = 0;
      if (i < v.size() && v[i] == '-') ++i;
      const std::size_t digits = i;
      while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
      bool ok = i > digits;
      if (ok && i < v.size() && v[i] == '.') {
        ++i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
      }
      const std::size_t number_end = i;
      std::size_t gap = i;
      while (gap < v.size() && is_space(v[gap])) ++gap;
      // At least one blank must part number and word, so '5days' stays whole, as does a number
      // alone.
      ok = ok && gap > number_end && gap < v.size();
      std::string_view rest = ok ? v.substr(gap) : std::string_view();
      // One word only: '1 day 2 hours' is left unsplit.
      for (char c : rest) ok = ok && !is_space(c);
      if (ok) {
        if (std::optional<U> u = parse_datetime_unit(rest)) {
          // rest and v look into the text owned by value, so the unit is made before value is
          // replaced.
          unit = qe::IntervalUnitSpec(qe::IntervalUnitSpec_Simple{*u, is_plural_datetime_unit(rest)});
          value = string_literal(std::string(v.substr(0, number_end)));
        }
      }
    }
  }
  // Without a unit only a string is an interval (`interval '1 day'`); `interval + 1` adds to a
  // column named interval.
  if (keyword_required && !unit && !string_of(value)) {
    restore(start);
    return std::nullopt;
  }
  // DuckDB keeps a count written as a number a number (`INTERVAL 1 DAY` is a call on the number
  // 1, `INTERVAL '1' DAY` on the string): it names an unaliased item by that spelling.
  if (unit && value.is(qe::Kind::Literal) && !is(DialectType::DuckDB)) {
    if (const auto* n = value.as<qe::Literal>().get_if<qe::Literal_Number>())
      value = string_literal(n->_0);
  }
  qe::Interval iv;
  iv.this_ = std::move(value);
  if (unit) iv.unit = std::move(*unit);
  qe::Expression interval = qe::Expression::make(qe::Kind::Interval, std::move(iv));
  // DuckDB has no sum of interval terms: `INTERVAL 1 DAY + '...'::TIMESTAMPTZ` adds the cast
  // value to the interval.
  if (is(DialectType::DuckDB)) return interval;
  // The plus is optional: `INTERVAL '1' DAY '2' HOUR` is summed too. Before anything but a string
  // or number it is given back, leaving `+ x` to the caller.
  const Mark before_plus = save();
  match(TokenType::Plus);
  if (!at_end() && (peek().token_type == TokenType::String || peek().token_type == TokenType::Number)) {
    std::optional<qe::Expression> further;
    {
      // The sum nests to the right: one more tree level per further term.
      NestingStep step(*this);
      further = parse_interval(false);
    }
    // `INTERVAL '1' DAY + '2' HOUR + '3' MINUTE` becomes Add(1 day, Add(2 hours, 3 minutes)).
    if (further) return binary_node(qe::Kind::Add, std::move(interval), std::move(*further));
  }
  restore(before_plus);
  return interval;
}

}  // namespace quilm_sql::parser
