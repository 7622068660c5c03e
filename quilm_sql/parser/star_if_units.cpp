// The modifier lists after a star, the IF forms outside call syntax, and the date-unit words of
// the date functions.
#include <fmt/format.h>

#include <array>
#include <utility>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

// Attaches EXCEPT, REPLACE and RENAME lists to a Star node, turns IF forms into IfFunc, Command or
// DropTable nodes, and maps unit words to interval units. The parser methods share one token
// cursor. parse_star_modifiers only moves it forward or fails, while parse_if and
// parse_object_id_idiom save a mark and go back to it when a form does not fit. The unit functions
// never touch the cursor: they take the plain word out of a parsed argument, upper-case it and
// look it up, first among the loose aliases and then in the strict table.
qe::Identifier bare_identifier(std::string name) {
  qe::Identifier id;
  id.name = std::move(name);
  return id;
}

using Unit = qe::IntervalUnit;

// The words are compared exactly against upper-cased input, so they must be written in upper case.
// The rows are initialised in place at namespace scope, which keeps the arrays behind the lists
// alive as long as the table.
struct UnitWords {
  Unit unit;
  std::initializer_list<std::string_view> words;
};

// No word stands in two rows, so their order does not matter. A lone `M` is left out on purpose of
// lookup here: it gives no unit from this table and means MONTH only through kUnitAliases.
const UnitWords kUnitTable[] = {
    {Unit::Year, {"Y", "YY", "YR", "YYYY", "YEAR"}},
    {Unit::Quarter, {"Q", "QQ", "QTR", "QUARTER"}},
    {Unit::Month, {"MM", "MON", "MONTH"}},
    {Unit::Week, {"W", "WK", "WW", "WEEK"}},
    {Unit::Day, {"D", "DD", "DAY"}},
    {Unit::Hour, {"H", "HH", "HR", "HOUR"}},
    {Unit::Minute, {"N", "MI", "MIN", "MINUTE"}},
    {Unit::Second, {"S", "SS", "SEC", "SECOND"}},
    {Unit::Millisecond, {"MS", "MSEC", "MSECOND", "MILLISEC", "MILLISECON", "MILLISECOND"}},
    {Unit::Microsecond, {"US", "USEC", "USECOND", "MCS", "MICROSEC", "MICROSECOND"}},
    {Unit::Nanosecond, {"NS", "NSEC", "NSECOND", "NANOSEC", "NANOSECOND"}},
};

// The canonical word must itself be found by unit_of_word; otherwise every alias in the row would
// give no unit.
struct UnitAlias {
  std::string_view canonical;
  std::initializer_list<std::string_view> aliases;
};

// Wider than kUnitTable: it also holds plurals and words such as WOY and DAYOFMONTH, and is
// consulted only for function arguments. Canonical words are not repeated among their aliases,
// because the lookup falls through to unit_of_word for them.
const UnitAlias kUnitAliases[] = {
    {"YEAR", {"Y", "YY", "YR", "YRS", "YYY", "YYYY", "YEARS"}},
    {"QUARTER", {"Q", "QQ", "QTR", "QTRS", "QUARTERS"}},
    {"MONTH", {"M", "MM", "MON", "MONS", "MONTHS"}},
    {"WEEK", {"W", "WK", "WW", "WY", "WOY", "WEEKS", "WEEKOFYEAR"}},
    {"DAY", {"D", "DD", "DAYS", "DAYOFMONTH"}},
    {"HOUR", {"H", "HH", "HR", "HRS", "HOURS"}},
    {"MINUTE", {"N", "MI", "MIN", "MINS", "MINUTES"}},
    {"SECOND", {"S", "SS", "SEC", "SECS", "SECONDS"}},
    {"MILLISECOND",
     {"MS", "MSEC", "MSECS", "MSECOND", "MSECONDS", "MILLISEC", "MILLISECS", "MILLISECON",
      "MILLISECONDS"}},
    {"MICROSECOND",
     {"US", "USEC", "USECS", "USECOND", "USECONDS", "MCS", "MICROSEC", "MICROSECS",
      "MICROSECONDS"}},
    {"NANOSECOND", {"NS", "NSEC", "NSECOND", "NSECONDS", "NANOSEC", "NANOSECS"}},
};

// Returns a pointer into the expression, good only while that expression lives unchanged. A column
// with a table is refused, so `day` can be a unit word but `t.day` cannot. Null means the argument
// is no plain word.
const std::string* bare_word(const qe::Expression& e) {
  if (const auto* v = e.get_if<qe::Var>(); v && e.is(qe::Kind::Var)) return &v->this_;
  if (const auto* c = e.get_if<qe::Column>(); c && e.is(qe::Kind::Column) && !c->table)
    return &c->name.name;
  if (const auto* id = e.get_if<qe::Identifier>(); id && e.is(qe::Kind::Identifier))
    return &id->name;
  return nullptr;
}

// Trimmed, upper-cased, with the plural rule; the interval grammar reads its unit words the
// same way.
std::optional<Unit> unit_of_word(std::string_view word) {
  std::size_t b = word.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return std::nullopt;
  std::size_t e = word.find_last_not_of(" \t\r\n");
  std::string upper = ascii_upper(word.substr(b, e - b + 1));
  // The whole word is tried before the plural rule, so `MS` is milliseconds at once and is never
  // cut down to `M`.
  if (auto u = parse_datetime_unit_abbreviation(upper)) return u;
  // `DAYS` misses the table, loses its last letter and is found as `DAY`. The size test keeps a
  // one-letter word from shrinking to nothing.
  if (upper.size() > 1 && upper.back() == 'S')
    return parse_datetime_unit_abbreviation(std::string_view(upper).substr(0, upper.size() - 1));
  return std::nullopt;
}

}  // namespace

// Matches exactly, without trimming or changing case, so callers must pass a trimmed, upper-case
// word: `year` finds nothing, `YEAR` does.
std::optional<qe::IntervalUnit> parse_datetime_unit_abbreviation(std::string_view word) {
  for (const UnitWords& row : kUnitTable)
    for (std::string_view w : row.words)
      if (w == word) return row.unit;
  return std::nullopt;
}

std::optional<qe::IntervalUnit> datetime_unit_of_argument(const qe::Expression& argument) {
  const std::string* word = bare_word(argument);
  if (word == nullptr) return std::nullopt;
  std::string upper = ascii_upper(*word);
  // Aliases go first because some of them are unknown to the strict table: `m` becomes `M`,
  // matches the MONTH row, and `MONTH` is then resolved to Unit::Month.
  for (const UnitAlias& row : kUnitAliases)
    for (std::string_view a : row.aliases)
      if (a == upper) return unit_of_word(row.canonical);
  // Reached by canonical words such as `YEAR` and by plurals without an alias: `NSECS` is cut to
  // `NSEC` and gives nanoseconds.
  return unit_of_word(upper);
}

// Tests only the shape of the argument, not whether the word names a unit, so a plain column `foo`
// passes too.
bool is_date_part_word_argument(const qe::Expression& argument) {
  return bare_word(argument) != nullptr;
}

// Only the text of the word goes into the new Var; whatever else the column or identifier carried
// is dropped. Arguments that are no plain word come back unchanged.
qe::Expression word_argument_to_var(qe::Expression argument) {
  if (argument.is(qe::Kind::Var)) return argument;
  const std::string* word = bare_word(argument);
  if (word == nullptr) return argument;
  qe::Var v;
  v.this_ = *word;
  return qe::Expression::make(qe::Kind::Var, std::move(v));
}

qe::Expression Parser::parse_argument_with_alias() {
  return parse_clickhouse_argument_alias(parse_expression());
}

// ----- star modifiers -----

qe::Expression Parser::parse_replace_function(std::optional<qe::Identifier> qualifier,
                                              std::vector<std::string> comments) {
  // The node may carry any of the three modifier lists, or none, not just REPLACE.
  return qe::Expression::make(qe::Kind::Star,
                              parse_star_modifiers(std::move(qualifier), std::move(comments)));
}

// A string literal can serve as a name here, and so can a keyword that is not reserved; both are
// tried before an ordinary identifier is demanded.
std::string Parser::read_star_name() {
  if (check(TokenType::String)) return advance_text();
  if (check_nonreserved_keyword()) return advance_text();
  return expect_identifier_text();
}

// The string check comes first so that a quoted 'STRICT' stays in place as an item name.
void Parser::skip_strict_word() {
  if (!at_end() && !is_string_like(peek().token_type) && equals_ignore_case(peek_text(), "STRICT"))
    skip();
}

// The modifiers are tried once each in a fixed order: EXCEPT or EXCLUDE, REPLACE, RENAME. One
// written out of that order is left at the cursor for the caller. A list is set only when its
// keyword was read.
qe::Star Parser::parse_star_modifiers(std::optional<qe::Identifier> qualifier,
                                      std::vector<std::string> comments) {
  qe::Star star;
  if (qualifier) star.table = std::move(*qualifier);
  star.trailing_comments = std::move(comments);
  bool clickhouse = is(DialectType::ClickHouse);
  // DuckDB writes a modifier of one item without parentheses, and a column as its relation's
  // (`EXCLUDE t.a`, `RENAME (t.a AS b)`); a parenthesised list may end with a comma.
  const bool duckdb = is(DialectType::DuckDB);
  // Folds a dotted name into the text of one identifier: `t.a` gives the single name "t.a", not a
  // table and a column.
  auto star_column = [&] {
    std::string name = read_star_name();
    while (match(TokenType::Dot)) {
      std::string part = check_nonreserved_keyword() ? advance_text() : expect_identifier_text();
      name = fmt::format("{}.{}", name, part);
    }
    return bare_identifier(std::move(name));
  };
  // Consumes the comma even when it answers no. For `(a, b,)` in a dialect that allows a trailing
  // comma, the last comma is taken, the loop ends, and the closing parenthesis is next for expect.
  auto next_item = [&] {
    return match(TokenType::Comma) && !(check(TokenType::RParen) && is(kTrailingCommaDialects));
  };
  if (match(TokenType::Except) || match(TokenType::Exclude)) {
    skip_strict_word();
    std::vector<qe::Identifier> names;
    if (match(TokenType::LParen)) {
      do names.push_back(star_column());
      while (next_item());
      expect(TokenType::RParen);
    } else if (duckdb) {
      names.push_back(star_column());
    } else {
      names.push_back(bare_identifier(read_star_name()));
      // Without parentheses a comma may continue this list or start the next select item, so
      // nothing is consumed until two tokens ahead have been checked. In `* EXCEPT a, b, f(x)` the
      // name b is taken, then the `(` after f stops the loop with its comma still unread.
      while (clickhouse && check(TokenType::Comma)) {
        const ParserToken* next = peek_at(1);
        if (next == nullptr) break;
        TokenType k = next->token_type;
        if (k != TokenType::String && k != TokenType::Identifier &&
            k != TokenType::QuotedIdentifier && k != TokenType::Var)
          break;
        // `* EXCEPT a, f(x)`: a call or a qualified name is the next select item.
        const ParserToken* after = peek_at(2);
        if (after != nullptr &&
            (after->token_type == TokenType::LParen || after->token_type == TokenType::Dot))
          break;
        skip();
        names.push_back(bare_identifier(read_star_name()));
      }
    }
    star.except = std::move(names);
  }
  if (match(TokenType::Replace)) {
    skip_strict_word();
    std::vector<qe::Alias> items;
    auto item = [&] {
      qe::Alias a;
      a.this_ = parse_expression();
      expect(TokenType::As);
      a.alias = bare_identifier(expect_identifier_or_keyword_text());
      items.push_back(std::move(a));
    };
    if (match(TokenType::LParen)) {
      do item();
      while (next_item());
      expect(TokenType::RParen);
    } else if (clickhouse || duckdb) {
      item();
    } else {
      fail(std::string(messages::kExpectedLParenAfterReplace));
    }
    star.replace = std::move(items);
  }
  if (match(TokenType::Rename)) {
    std::vector<qe::Pair_Identifier_Identifier> pairs;
    // The left name is the existing column and the right one its new name: `t.a AS b` in DuckDB
    // gives the pair "t.a", "b". The new name is never qualified.
    auto pair = [&] {
      qe::Identifier from = duckdb ? star_column() : bare_identifier(expect_identifier_text());
      expect(TokenType::As);
      pairs.emplace_back(std::move(from), bare_identifier(expect_identifier_text()));
    };
    if (match(TokenType::LParen)) {
      do pair();
      while (next_item());
      expect(TokenType::RParen);
    } else {
      // Unlike REPLACE, a single pair without parentheses is accepted in every dialect.
      pair();
    }
    star.rename = std::move(pairs);
  }
  return star;
}

// ----- IF outside call syntax -----

std::string Parser::range_text(std::size_t from_token, std::size_t to_token_start,
                               bool to_start) const {
  // With to_start the text ends before the token at to_token_start; without it that token is
  // included. The result is trimmed at both ends, and a start beyond the last token gives an empty
  // string.
  if (from_token >= tokens.size()) return {};
  std::string text;
  if (source) {
    // An end index past the last token means up to the end of the last token, which parse_if
    // relies on when a parenthesis is never closed.
    std::size_t end = to_token_start < tokens.size()
                          ? (to_start ? tokens[to_token_start].span.start
                                      : tokens[to_token_start].span.end)
                          : tokens.back().span.end;
    text = source_substring(source, tokens[from_token].span.start, end);
  } else {
    // tokens_text gets an end index that is not included, hence the plus one when the last token
    // belongs to the range.
    std::size_t end = std::min(to_start ? to_token_start : to_token_start + 1, tokens.size());
    text = end > from_token ? tokens_text(from_token, end) : std::string();
  }
  std::size_t b = text.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  std::size_t e = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(b, e - b + 1);
}

// Expects the cursor just after IF. An empty result means the condition did not parse and the
// cursor is back where it was; without THEN the condition alone is returned.
std::optional<qe::Expression> Parser::parse_if() {
  bool tsql = is(DialectSet{DialectType::TSQL, DialectType::Fabric});
  if (tsql && match(TokenType::LParen)) {
    std::size_t first = position;
    // The opening parenthesis is already consumed, so counting starts at one. For `(a = (1)) PRINT
    // x` the depth goes 1, 2, 1, 0 and the loop stops on the outer closing parenthesis without
    // taking it, leaving `a = (1)` as the condition text.
    std::size_t depth = 1;
    while (!at_end()) {
      if (check(TokenType::LParen)) ++depth;
      if (check(TokenType::RParen) && --depth == 0) break;
      skip();
    }
    std::string condition = at_end() ? range_text(first, tokens.size(), true)
                                     : range_text(first, position, true);
    match(TokenType::RParen);
    std::size_t rest = position;
    while (!at_end() && !check(TokenType::Semicolon)) skip();
    // The last token read is at position - 1. The test keeps an empty remainder from becoming a
    // range that runs backwards. The semicolon itself stays for the caller.
    std::string remainder = position > rest ? range_text(rest, position - 1, false) : std::string();
    qe::Command c;
    c.this_ = fmt::format("IF {} {}", condition, remainder);
    return qe::Expression::make(qe::Kind::Command, std::move(c));
  }
  // When the idiom does not fit, the cursor is back on OBJECT_ID and the word is read as part of
  // an ordinary condition.
  if (tsql && check_word("OBJECT_ID")) {
    if (auto drop = parse_object_id_idiom()) return drop;
  }
  Mark at_condition = save();
  std::optional<qe::Expression> condition;
  try {
    condition = parse_or();
  } catch (ParseFailure&) {
    restore(at_condition);
    return std::nullopt;
  }
  if (!match(TokenType::Then)) return condition;
  qe::IfFunc f;
  f.condition = std::move(*condition);
  try {
    f.true_value = parse_or();
  } catch (ParseFailure&) {
    // Once THEN has been consumed there is no way back to another reading, so the failure is
    // reported with a message of its own.
    fail(std::string(messages::kExpectedAfterThen));
  }
  if (match(TokenType::Else)) {
    std::optional<qe::Expression> value = parse_disjunction();
    if (!value) fail(std::string(messages::kExpectedAfterElse));
    f.false_value = std::move(*value);
  }
  // END is optional here; its absence is no error.
  match(TokenType::End);
  return qe::Expression::make(qe::Kind::IfFunc, std::move(f));
}

// Reads `OBJECT_ID(...) IS NOT NULL DROP TABLE a, b`, optionally inside BEGIN and END, as one
// DropTable. Up to DROP TABLE a mismatch restores the cursor and returns nothing; after it, a bad
// table name is a failure. Failures inside the argument list are not caught either.
std::optional<qe::Expression> Parser::parse_object_id_idiom() {
  Mark start = save();
  skip();
  std::optional<std::string> args_text;
  if (match(TokenType::LParen)) {
    std::size_t first = position;
    std::vector<qe::Expression> args = parse_expression_list();
    if (source) {
      // The cursor is on the closing parenthesis, so the slice keeps the arguments as they were
      // written. Without source text they are rendered again from the parsed expressions.
      args_text = range_text(first, position, true);
    } else {
      std::string joined;
      for (const auto& s : expressions_to_strings(args)) {
        if (!joined.empty()) joined += ", ";
        joined += s;
      }
      args_text = std::move(joined);
    }
    match(TokenType::RParen);
  }
  if (at_end() || !match_words({"IS", "NOT", "NULL"})) {
    restore(start);
    return std::nullopt;
  }
  bool block = match(TokenType::Begin);
  if (!(check(TokenType::Drop) && check_next(TokenType::Table))) {
    restore(start);
    return std::nullopt;
  }
  skip();
  skip();
  qe::DropTable drop;
  do drop.names.push_back(parse_object_name());
  while (match(TokenType::Comma));
  if (block) {
    // Taken only inside a block, so that the semicolon after a plain DROP remains the separator
    // between statements.
    match(TokenType::Semicolon);
    match(TokenType::End);
  }
  if (args_text) drop.object_id_args = std::move(*args_text);
  // This flag carries the meaning of the OBJECT_ID test, which has no condition node of its own.
  drop.if_exists = true;
  return qe::Expression::make(qe::Kind::DropTable, std::move(drop));
}

}  // namespace quilm_sql::parser
