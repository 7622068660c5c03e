// The primary level: the order in which the forms are tried, keyword-led forms, CASE, lambdas,
// stars and braces, type constructors, parameters and keywords used as names.
#include <array>
#include <charconv>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;
// Gate for parse_introducer: outside these four dialects a word such as `_utf8` is read as an
// ordinary name.
constexpr DialectSet kIntroducerDialects{D::MySQL, D::Doris, D::StarRocks, D::SingleStore};
constexpr DialectSet kVariadicDialects{D::PostgreSQL, D::Redshift};

// Accepts a text only when all of it is one unsigned 32-bit number. "12" gives 12; "12a" stops
// before the end, "4294967296" overflows and "" has no digit, so each of these gives nullopt.
// Callers use that to tell an index from other text without a wrapped or cut-off value.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  std::uint32_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// The kinds parse_keyword_primary switches on.
constexpr auto kKeywordPrimaryStarts = kind_set({
    TokenType::Cast, TokenType::TryCast, TokenType::SafeCast, TokenType::Next,
    TokenType::Exists, TokenType::Date, TokenType::Time, TokenType::DateTime, TokenType::Timestamp,
    TokenType::TimestampTz, TokenType::Interval, TokenType::Row});

// Carries a style and nothing else, with neither name nor index set. This is the shape of an
// anonymous marker such as `%s`.
qe::Expression parameter_node(qe::ParameterMarkerStyle style) {
  qe::Parameter p;
  p.style = style;
  return qe::Expression::make(qe::Kind::Parameter, std::move(p));
}

// The forms below are read out of parse_primary's frame: every nested operand (a CASE inside
// a CASE, a parenthesis inside a parenthesis) passes through that frame once per level, and
// with these forms compiled into it, an optimising build's frame held a slot for each of them
// and cut the nesting a thread's stack admits.

// A literal whose text is the token's: the JSON arrows may follow it.
template <class V>
[[gnu::noinline]] qe::Expression literal_primary(Parser& p, V variant) {
  // The token is consumed before parse_json_path_ops runs, so that call starts on whatever follows
  // the literal. The caller passes an empty variant purely to choose the literal type.
  variant._0 = p.advance().text_string();
  return p.parse_json_path_ops(qe::Expression::make(qe::Kind::Literal, qe::Literal(std::move(variant))));
}

[[gnu::noinline]] qe::Expression triple_quoted_primary(Parser& p, TokenType t) {
  qe::Literal_TripleQuotedString v;
  v._0 = p.advance().text_string();
  // The quote character is kept beside the text because both triple-quoted token types share this
  // one node type.
  v._1 = t == TokenType::TripleDoubleQuotedString ? U'"' : U'\'';
  return p.parse_json_path_ops(qe::Expression::make(qe::Kind::Literal, qe::Literal(std::move(v))));
}

[[gnu::noinline]] qe::Expression hex_number_primary(Parser& p) {
  const std::string_view text = p.peek().text();
  // In MySQL a word that starts like a hex number but holds another character is a name: `0x1G`
  // leaves "1G" after the prefix, G is no hex digit, and an identifier results, while `0x1F` stays
  // a literal. The size test comes first so that text[1] exists.
  if (p.is(D::MySQL) && text.size() > 2 && (text[1] == 'x' || text[1] == 'X') &&
      text.substr(2).find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return identifier_node(p.advance().text_string(), true);
  return literal_primary(p, qe::Literal_HexNumber{});
}

// NULL, TRUE or FALSE; where a constant takes a semi-structured path it takes all of a path's
// steps: `null[0]`, `true:k[1]`.
[[gnu::noinline]] qe::Expression constant_primary(Parser& p, TokenType t) {
  p.skip();
  qe::Expression e =
      t == TokenType::Null ? qe::Expression(qe::Kind::Null) : boolean_node(t == TokenType::True);
  // In the other dialects the constant is returned bare, and an operator after it is left to the
  // caller.
  if (p.is(kColonPathDialects)) return p.parse_json_path_ops(std::move(e));
  return e;
}

}  // namespace

// Tries the forms from most to least specific: prefix words, brackets and constants, keyword-led
// forms, literals and words, and last the keywords used as names. Attempts that return nullopt
// must leave the position where they found it, because the next attempt starts from the same token
// and `t` is not read again.
qe::Expression Parser::parse_primary() {
  // Nested expressions recurse through here, so the stack is checked before anything else is done
  // at this level.
  check_stack_room(*this);
  // The peek() calls below rely on this test: past it there is a current token.
  if (at_end()) fail(fmt::format(fmt::runtime(kUnexpectedToken), "Eof"));
  if (peek().token_type == TokenType::Var) {
    // Sized first: "approximate" and "connect_by_root" are the only words tried here.
    const std::size_t size = peek().text().size();
    if (size == 11)
      if (std::optional<qe::Expression> a = parse_approximate()) return std::move(*a);
    if (size == 15)
      if (std::optional<qe::Expression> c = parse_connect_by_root()) return std::move(*c);
  }
  // Tried ahead of the word rules, which would otherwise take `_utf8` in `_utf8 'abc'` as a column
  // and leave the string behind.
  if (is(kIntroducerDialects))
    if (std::optional<qe::Expression> i = parse_introducer()) return std::move(*i);
  // There is no lookahead or fallback: once the unquoted word matches in these dialects, an
  // operand has to follow it.
  if (is(kVariadicDialects) && peek().token_type == TokenType::Var &&
      equals_ignore_case(peek().text(), "variadic"))
    return prefixed_bitwise_or<qe::Variadic>(*this, qe::Kind::Variadic);
  // With split_half set the current token counts as a single `>` whatever its own type, so neither
  // switch on `t` matches a case and the token goes on to the later rules.
  const TokenType t = split_half ? TokenType::Gt : peek().token_type;
  switch (t) {
    case TokenType::LParen:
      skip();
      return parse_paren(previous_comments());
    case TokenType::LBracket:
      skip();
      return parse_bracket_array_literal();
    case TokenType::LBrace:
      return parse_brace_primary();
    case TokenType::Null: case TokenType::True: case TokenType::False:
      return constant_primary(*this, t);
    case TokenType::Lambda:
      // ClickHouse gets nullopt here, since this token can't open the arrow form that parse_lambda
      // tries for it. The word then goes on to the rules for names.
      if (std::optional<qe::Expression> l = parse_lambda()) return std::move(*l);
      break;
    // Read here as parse_keyword_primary reads it, which a nested CASE then does not pass
    // through at each level.
    case TokenType::Case:
      // `case.x` is a qualified name, not a CASE expression, so the dot sends it on to
      // parse_name_keyword_primary.
      if (!check_next(TokenType::Dot)) return parse_window_modifiers(parse_case());
      break;
    default:
      break;
  }
  // Only the keywords of its switch and the two spellings of TIMESTAMPTZ may start a keyword
  // primary: a name or literal skips the call and the empty result.
  if (kKeywordPrimaryStarts[static_cast<std::size_t>(peek().token_type)] ||
      ((peek().text().size() == 11 || peek().text().size() == 12) &&
       !is_string_like(peek().token_type)))
    if (std::optional<qe::Expression> k = parse_keyword_primary()) return std::move(*k);
  // `t` still describes the current token, because parse_keyword_primary consumes nothing when it
  // returns nullopt.
  switch (t) {
    case TokenType::String: return parse_string_literal();
    case TokenType::DollarString: return literal_primary(*this, qe::Literal_DollarString{});
    case TokenType::TripleDoubleQuotedString: case TokenType::TripleSingleQuotedString:
      return triple_quoted_primary(*this, t);
    case TokenType::Number: return parse_number_literal();
    case TokenType::BitString: return literal_primary(*this, qe::Literal_BitString{});
    case TokenType::HexString: return literal_primary(*this, qe::Literal_HexString{});
    case TokenType::HexNumber: return hex_number_primary(*this);
    case TokenType::ByteString: return literal_primary(*this, qe::Literal_ByteString{});
    case TokenType::NationalString: return literal_primary(*this, qe::Literal_NationalString{});
    case TokenType::EscapeString: return literal_primary(*this, qe::Literal_EscapeString{});
    case TokenType::RawString: return literal_primary(*this, qe::Literal_RawString{});
    case TokenType::UnicodeString: return parse_unicode_string();
    case TokenType::Star: return parse_star_primary();
    case TokenType::Identifier: case TokenType::QuotedIdentifier: case TokenType::Var:
      return parse_word_primary();
    default:
      break;
  }
  // Whatever is left is a keyword serving as a name or function, a parameter marker, or an error.
  return parse_name_keyword_primary();
}

// Reads the word as a prefix only if a percentile call or COUNT(DISTINCT ...) follows. Anything
// else, a parse failure included, rewinds to the word and returns nullopt, so `approximate` can
// still be read as a name.
std::optional<qe::Expression> Parser::parse_approximate() {
  if (at_end() || peek().token_type != TokenType::Var ||
      !equals_ignore_case(peek().text(), "approximate"))
    return std::nullopt;
  const Mark m = save();
  skip();
  try {
    if (!at_end() && peek().token_type == TokenType::Var &&
        (equals_ignore_case(peek().text(), "PERCENTILE_CONT") ||
         equals_ignore_case(peek().text(), "PERCENTILE_DISC")))
      return parse_approximate_percentile();
    // The operand is parsed in full before its kind is known. For `approximate count(x)` this
    // yields a Count without distinct, the result is dropped and the position goes back to
    // `approximate`.
    qe::Expression p = parse_primary();
    if (p.is(qe::Kind::Count) && p.as<qe::CountFunc>().distinct) {
      qe::AggFunc a;
      auto& count = p.as<qe::CountFunc>();
      // The argument is moved out of the Count node, which is discarded afterwards; a count
      // without an argument gets a star in its place.
      a.this_ = count.this_ ? std::move(*count.this_) : qe::Expression::make(qe::Kind::Star, qe::Star{});
      a.name = std::string("APPROX_DISTINCT");
      return qe::Expression::make(qe::Kind::ApproxDistinct, std::move(a));
    }
  } catch (const ParseFailure&) {
  }
  // Reached both after a swallowed ParseFailure and after an operand of the wrong kind, so both
  // cases leave the parser where it started.
  restore(m);
  return std::nullopt;
}

// APPROXIMATE PERCENTILE_CONT (...) / PERCENTILE_DISC (...), with its WITHIN GROUP ordering.
qe::Expression Parser::parse_approximate_percentile() {
  // The prefix becomes part of the function name in upper case: `approximate percentile_cont`
  // gives "APPROXIMATE PERCENTILE_CONT". The caller has already checked that the current word is
  // one of the two percentile names.
  std::string name = fmt::format("APPROXIMATE {}", ascii_upper(advance_text()));
  expect(TokenType::LParen);
  std::vector<qe::Expression> args;
  NestingStep step(*this);
  if (!check(TokenType::RParen)) args = parse_expression_list();
  expect(TokenType::RParen);
  qe::Expression f = function_node(std::move(name), std::move(args));
  // WITHIN may arrive as its own token type or as a plain word, so both are tried. Without it the
  // bare function is the result; with it the whole GROUP (ORDER BY ...) clause is required.
  if (!match(TokenType::Within) && !match_word("WITHIN")) return f;
  expect(TokenType::Group);
  expect(TokenType::LParen);
  expect(TokenType::Order);
  expect(TokenType::By);
  qe::WithinGroup w;
  w.this_ = std::move(f);
  w.order_by = parse_ordered_list();
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::WithinGroup, std::move(w));
}

// Returns nullopt only when the word is absent. After a match there is no rewind, so a missing
// operand is an error.
std::optional<qe::Expression> Parser::parse_connect_by_root() {
  if (at_end() || peek().token_type != TokenType::Var ||
      !equals_ignore_case(peek().text(), "connect_by_root"))
    return std::nullopt;
  skip();
  NestingStep step(*this);
  qe::ConnectByRoot c;
  // Parentheses admit a whole expression, while the bare form takes just a column: in
  // `connect_by_root a || b` the operand is `a`, and `|| b` is left for the caller.
  if (match(TokenType::LParen)) {
    c.this_ = parse_expression();
    expect(TokenType::RParen);
  } else {
    std::optional<qe::Expression> col = parse_column();
    if (!col) fail(std::string(kConnectByRoot));
    c.this_ = std::move(*col);
  }
  return qe::Expression::make(qe::Kind::ConnectByRoot, std::move(c));
}

// Matches a character set name such as `_utf8mb4` when a string, bit string or hex string follows
// directly. Both tokens are checked before either is consumed, so nullopt leaves the position
// unchanged.
std::optional<qe::Expression> Parser::parse_introducer() {
  static constexpr std::string_view kCharsets[] = {
      "_ARMSCII8", "_ASCII",   "_BIG5",     "_BINARY",  "_CP1250",  "_CP1251",  "_CP1256",
      "_CP1257",   "_CP850",   "_CP852",    "_CP866",   "_CP932",   "_DEC8",    "_EUCJPMS",
      "_EUCKR",    "_GB18030", "_GB2312",   "_GBK",     "_GEOSTD8", "_GREEK",   "_HEBREW",
      "_HP8",      "_KEYBCS2", "_KOI8R",    "_KOI8U",   "_LATIN1",  "_LATIN2",  "_LATIN5",
      "_LATIN7",   "_MACCE",   "_MACROMAN", "_SJIS",    "_SWE7",    "_TIS620",  "_UCS2",
      "_UJIS",     "_UTF16",   "_UTF16LE",  "_UTF32",   "_UTF8",    "_UTF8MB3", "_UTF8MB4"};
  // The leading underscore is tested before the upper-case copy is built, which spares most words
  // the copy and the table scan. The empty test guards front().
  if (at_end() || !is_name_kind(peek().token_type) || peek().text().empty() ||
      peek().text().front() != '_')
    return std::nullopt;
  const std::string u = ascii_upper(peek().text());
  bool known = false;
  for (std::string_view c : kCharsets) known = known || c == u;
  const ParserToken* n = peek_at(1);
  if (!known || n == nullptr ||
      (n->token_type != TokenType::String && n->token_type != TokenType::BitString &&
       n->token_type != TokenType::HexString))
    return std::nullopt;
  qe::Introducer i;
  // The character set is stored as a column node in the spelling of the source; the upper-case
  // copy served only for the lookup.
  i.this_ = column_node(make_identifier(advance().text_string()));
  // The lookahead above ensures that this nested call starts on one of the three literal kinds.
  i.expression = parse_primary();
  return qe::Expression::make(qe::Kind::Introducer, std::move(i));
}

// Handles the forms that a keyword opens. A nullopt means that nothing was consumed, and
// parse_primary then reads the same token as a literal or a name.
std::optional<qe::Expression> Parser::parse_keyword_primary() {
  const TokenType t = peek().token_type;
  switch (t) {
    case TokenType::Cast:
      return parse_json_path_ops(parse_cast());
    case TokenType::TryCast:
      // Without its parenthesis the word names a column (`SELECT try_cast FROM try_cast`).
      if (!check_next(TokenType::LParen)) return take_plain_column();
      return parse_json_path_ops(parse_try_cast());
    case TokenType::SafeCast:
      return parse_json_path_ops(parse_safe_cast());
    // NEXT counts only as part of NEXT VALUE FOR, and both following words are checked by text.
    // Just NEXT is consumed here, so parse_next_value_for starts on VALUE.
    case TokenType::Next: {
      const ParserToken* value = peek_at(1);
      const ParserToken* for_word = peek_at(2);
      if (value == nullptr || for_word == nullptr || !equals_ignore_case(value->text(), "VALUE") ||
          !equals_ignore_case(for_word->text(), "FOR"))
        return std::nullopt;
      skip();
      return parse_next_value_for();
    }
    case TokenType::Exists:
      // ClickHouse allows the word as a name when no parenthesis follows. In the other dialects
      // parse_exists insists on the parenthesis.
      if (is(D::ClickHouse) && !check_next(TokenType::LParen))
        return identifier_node(advance().text_string());
      return parse_exists();
    case TokenType::Date: case TokenType::Time: case TokenType::DateTime:
    case TokenType::Timestamp: case TokenType::TimestampTz:
      // Before a dot the word is a relation's name (`timestamp.sec`), read as any name is.
      if (check_next(TokenType::Dot)) return std::nullopt;
      if (t == TokenType::Timestamp) return parse_timestamp_keyword();
      if (t == TokenType::TimestampTz) return parse_timestamptz_word();
      return parse_datetime_keyword();
    case TokenType::Interval: {
      // An interval is tried before the column reading, since `interval` followed by a value would
      // otherwise lose that value.
      if (std::optional<qe::Expression> i = parse_interval(true)) return std::move(*i);
      // Not an interval: a column named interval, which the lineage reads like any other.
      return take_plain_column();
    }
    case TokenType::Row:
      // ROW is a constructor only before a parenthesis; the two skips take the word and the `(`.
      // `ROW()` is accepted and gives an empty argument list, and without a parenthesis ROW is
      // read as a name.
      if (check_next(TokenType::LParen)) {
        skip();
        skip();
        std::vector<qe::Expression> args;
        if (!check(TokenType::RParen)) {
          NestingStep step(*this);
          args = parse_expression_list();
        }
        expect(TokenType::RParen);
        return parse_window_modifiers(function_node("ROW", std::move(args)));
      }
      return std::nullopt;
    default:
      break;
  }
  // The caller lets in any word of 11 or 12 characters, so the text decides here: `customer_id`
  // has 11 and comes out as nullopt. String-like tokens are excluded so that a literal with the
  // text 'timestamptz' stays a literal.
  const std::size_t size = peek().text().size();
  if ((size == 11 || size == 12) && !is_string_like(t) &&
      (equals_ignore_case(peek().text(), "timestamptz") ||
       equals_ignore_case(peek().text(), "timestamp_tz")))
    return parse_timestamptz_word();
  return std::nullopt;
}

// Covers two forms under one word: the subquery test, which becomes an Exists node, and a function
// of exactly two arguments, such as an array and a lambda, which becomes a plain EXISTS function.
qe::Expression Parser::parse_exists() {
  skip();
  expect(TokenType::LParen);
  NestingStep step(*this);
  // The choice is made by peeking, because the two forms need different parsers. A query may start
  // directly or behind one more parenthesis: in `EXISTS ((SELECT 1))` the current token is `(` and
  // the next is SELECT, and parse_statement then reads from that inner `(`.
  const bool query = check(TokenType::Select) || check(TokenType::With) || check(TokenType::From) ||
                     (check(TokenType::LParen) && peek_at(1) != nullptr &&
                      (peek_at(1)->token_type == TokenType::Select ||
                       peek_at(1)->token_type == TokenType::With ||
                       peek_at(1)->token_type == TokenType::From));
  if (query) {
    qe::Exists e;
    e.this_ = parse_statement();
    expect(TokenType::RParen);
    return qe::Expression::make(qe::Kind::Exists, std::move(e));
  }
  std::vector<qe::Expression> args;
  args.push_back(parse_expression());
  expect(TokenType::Comma);
  args.push_back(parse_expression());
  expect(TokenType::RParen);
  return function_node("EXISTS", std::move(args));
}

namespace {

// CASE nests through the whole expression chain, so every byte of its frame is paid once per
// level: the record is built on the heap and the rare or bulky steps live in their own frames.
[[gnu::noinline]] qe::Expression case_node(std::unique_ptr<qe::Case> c) {
  // The record is moved from the heap into the node, and the emptied heap object is freed when `c`
  // goes out of scope here.
  return qe::Expression::make(qe::Kind::Case, std::move(*c));
}

[[gnu::noinline]] qe::Expression alias_case_result(Parser& p, qe::Expression result) {
  qe::Alias a;
  a.this_ = std::move(result);
  // Keywords are accepted as the alias too, because AS has already made clear that a name follows.
  a.alias = make_identifier(p.expect_identifier_or_keyword_text());
  return qe::Expression::make(qe::Kind::Alias, std::move(a));
}

}  // namespace

// Reads both forms of CASE. In `CASE x WHEN 1 THEN 'a' ELSE 'b' END` the operand is `x` with one
// pair (1, 'a') and else 'b'; in `CASE WHEN x = 1 THEN 'a' END` the operand and the else stay
// unset.
qe::Expression Parser::parse_case() {
  expect(TokenType::Case);
  NestingStep step(*this);
  auto c = std::make_unique<qe::Case>();
  c->whens.reserve(4);  // most CASEs hold one to four WHENs
  // Taken straight after CASE is consumed, before parsing the operand moves the position past
  // other tokens.
  c->comments = previous_comments();
  // A WHEN directly after CASE is the only sign of the form without an operand, so it is tested
  // before an expression is read.
  if (!check(TokenType::When)) c->operand = parse_expression();
  while (match(TokenType::When)) {
    qe::Expression condition = parse_expression();
    expect(TokenType::Then);
    qe::Expression result = parse_expression();
    // ClickHouse lets a branch name its result, as in `THEN 1 AS a`. The alias has to be taken
    // before the loop looks for the next WHEN, ELSE or END.
    if (is(D::ClickHouse) && match(TokenType::As))
      result = alias_case_result(*this, std::move(result));
    c->whens.emplace_back(std::move(condition), std::move(result));
  }
  if (match(TokenType::Else)) c->else_ = parse_expression();
  expect(TokenType::End);
  return case_node(std::move(c));
}

// Reads `lambda x, y: body` outside ClickHouse, and otherwise the arrow form `x -> body` or `(x,
// y) -> body`. The keyword form is committed from its first word and reports errors; the arrow
// form is speculative and rewinds with nullopt when no arrow turns up.
std::optional<qe::Expression> Parser::parse_lambda() {
  if (!is(D::ClickHouse) && check(TokenType::Lambda)) {
    skip();
    qe::LambdaExpr l;
    // A keyword the dialect does not reserve names a parameter too (`lambda acc, next: ...`).
    while (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword())) {
      // Text and quoting are both peeked and the token is skipped afterwards. Advancing inside the
      // call would depend on the order in which the arguments are evaluated.
      l.parameters.push_back(make_identifier(peek().text_string(),
                                             peek().token_type == TokenType::QuotedIdentifier));
      skip();
      if (!match(TokenType::Comma)) break;
    }
    if (l.parameters.empty()) fail(std::string(kLambdaNeedsParameter));
    if (!match(TokenType::Colon)) fail(std::string(kLambdaNeedsColon));
    NestingStep step(*this);
    l.body = parse_expression();
    // Records the spelling, so that the colon form can be told from the arrow form, which leaves
    // this field untouched.
    l.colon = true;
    return qe::Expression::make(qe::Kind::Lambda, std::move(l));
  }
  // Saved before the optional parenthesis, because `(a, b)` can turn out to be an ordinary
  // parenthesis only once the token after it has been seen.
  const Mark m = save();
  qe::LambdaExpr l;
  if (match(TokenType::LParen)) {
    // Only identifier tokens count here, while the keyword form also takes words that the dialect
    // does not reserve. An empty list passes, so `() -> 1` is a lambda without parameters.
    while (!at_end() && (peek().token_type == TokenType::Identifier ||
                         peek().token_type == TokenType::QuotedIdentifier)) {
      l.parameters.push_back(make_identifier(peek().text_string(),
                                             peek().token_type == TokenType::QuotedIdentifier));
      skip();
      if (!match(TokenType::Comma)) break;
    }
    // For `(a + b)` the loop stops after `a`, no `)` follows, and the rewind hands the parenthesis
    // back unread.
    if (!match(TokenType::RParen)) {
      restore(m);
      return std::nullopt;
    }
  } else if (!at_end() && (peek().token_type == TokenType::Identifier ||
                           peek().token_type == TokenType::QuotedIdentifier)) {
    l.parameters.push_back(make_identifier(peek().text_string(),
                                           peek().token_type == TokenType::QuotedIdentifier));
    skip();
  } else {
    // No restore is needed, since nothing has been consumed on this path.
    return std::nullopt;
  }
  // The arrow is what settles the matter: a lone `x` or `(x)` reads the same up to this point and
  // has to be given back.
  if (!match(TokenType::Arrow) && !match(TokenType::FArrow)) {
    restore(m);
    return std::nullopt;
  }
  NestingStep step(*this);
  l.body = parse_expression();
  return qe::Expression::make(qe::Kind::Lambda, std::move(l));
}

// Separates `*COLUMNS(...)` from a plain star. The word and its parenthesis are both required, so
// `* columns` without `(` is still read as a star.
qe::Expression Parser::parse_star_primary() {
  if (check_next_identifier_word("columns") && peek_at(2) != nullptr &&
      peek_at(2)->token_type == TokenType::LParen) {
    // The three skips take the star, the word and the opening parenthesis, which the condition has
    // just checked.
    skip();
    skip();
    skip();
    qe::Columns c;
    if (match(TokenType::Star)) {
      c.this_ = qe::Expression::make(qe::Kind::Star, qe::Star{});
    } else {
      NestingStep step(*this);
      c.this_ = parse_expression();
    }
    expect(TokenType::RParen);
    // The star before COLUMNS survives only as this flag.
    c.unpack = boolean_node(true);
    return qe::Expression::make(qe::Kind::Columns, std::move(c));
  }
  skip();
  // An unqualified star passes no qualifier; `t.*` reaches the same function with its name filled
  // in.
  return parse_replace_function(std::nullopt, {});
}

// Several forms share the opening brace, and their order matters: the ClickHouse parameter, `{}`,
// `{fn f(...)}`, `{d '...'}` and its relatives, `{*}`, `{t.*}`, and last the map literal, which
// accepts general expressions as keys and would otherwise claim some of the others.
qe::Expression Parser::parse_brace_primary() {
  const Mark brace = save();
  if (is(D::ClickHouse))
    if (std::optional<qe::Expression> p = parse_clickhouse_query_parameter())
      return parse_json_path_ops(std::move(*p));
  // Puts the position back on the brace if the parameter attempt moved it. Where no attempt was
  // made this changes nothing.
  restore(brace);
  skip();
  NestingStep step(*this);
  // Tested first because the map loop below expects at least one entry.
  if (match(TokenType::RBrace)) {
    qe::MapConstructor m;
    m.curly_brace_syntax = true;
    return parse_json_path_ops(qe::Expression::make(qe::Kind::MapFunc, std::move(m)));
  }
  // The wrapper leaves no trace in the tree: `{fn f(a)}` gives the same kind of function node as
  // `f(a)`.
  if (match_identifier_word("fn")) {
    qe::Identifier name = expect_identifier_or_keyword();
    expect(TokenType::LParen);
    std::vector<qe::Expression> args;
    if (!check(TokenType::RParen)) {
      args.push_back(parse_expression());
      while (match(TokenType::Comma)) args.push_back(parse_expression());
    }
    expect(TokenType::RParen);
    expect(TokenType::RBrace);
    return function_node(std::move(name.name), std::move(args));
  }
  if (!at_end() && is_name_kind(peek().token_type) && check_next(TokenType::String)) {
    const std::string w = ascii_upper(peek().text());
    // Kind Null serves as the mark for "no match" and is not built into a node. With `{ts '...'}`
    // the kind is Timestamp, while an unknown word such as `x` gives Null and falls through with
    // nothing consumed.
    qe::Kind k = w == "D" ? qe::Kind::Date : w == "T" ? qe::Kind::Time
                 : w == "TS" ? qe::Kind::Timestamp : qe::Kind::Null;
    if (k != qe::Kind::Null) {
      skip();
      qe::Expression value = string_literal(advance().text_string());
      expect(TokenType::RBrace);
      // Timestamp carries a different record type from Date and Time, so the kind and its payload
      // have to be paired up here.
      if (k == qe::Kind::Timestamp) {
        qe::TimestampFunc f;
        f.this_ = std::move(value);
        return qe::Expression::make(k, std::move(f));
      }
      qe::UnaryFunc f;
      f.this_ = std::move(value);
      return qe::Expression::make(k, std::move(f));
    }
  }
  // A star at this point can only be a wildcard. `{* ilike 'a%'}` becomes an ILike whose left side
  // is the star, and the closing brace is required in either case.
  if (match(TokenType::Star)) {
    qe::Expression inner;
    if (check_word("ilike")) {
      skip();
      qe::LikeOp op;
      op.left = qe::Expression::make(qe::Kind::Star, qe::Star{});
      op.right = parse_expression();
      inner = qe::Expression::make(qe::Kind::ILike, std::move(op));
    } else {
      inner = parse_replace_function(std::nullopt, {});
    }
    expect(TokenType::RBrace);
    return qe::Expression::make(qe::Kind::BracedWildcard, std::move(inner));
  }
  // All three tokens are checked before any is consumed, since a map key may begin with the same
  // name and dot.
  if (!at_end() && is_name_kind(peek().token_type) && check_next(TokenType::Dot) &&
      peek_at(2) != nullptr && peek_at(2)->token_type == TokenType::Star) {
    qe::Identifier q = expect_identifier_or_keyword();
    expect(TokenType::Dot);
    expect(TokenType::Star);
    qe::Expression star = parse_replace_function(std::move(q), {});
    expect(TokenType::RBrace);
    return qe::Expression::make(qe::Kind::BracedWildcard, std::move(star));
  }
  qe::MapConstructor m;
  m.curly_brace_syntax = true;
  for (;;) {
    // A name before the colon is the field's name, never a column read: DuckDB's {x: v} is
    // {'x': v}, quoted or not.
    if (!at_end() && (is_name_like_kind(peek().token_type) || check_keyword()) &&
        check_next(TokenType::Colon)) {
      m.keys.push_back(string_literal(expect_identifier_or_keyword().name));
      expect(TokenType::Colon);
      m.values.push_back(parse_expression());
      // A comma directly before the brace ends the list, so `{a: 1,}` has one entry. The comma
      // must be matched first, because the second test looks at the token behind it.
      if (!match(TokenType::Comma) || check(TokenType::RBrace)) break;
      continue;
    }
    // The flag is up only while the key expression is parsed, and the earlier value is kept
    // because braces can nest inside a key.
    const bool outer = std::exchange(in_brace_key, true);
    try {
      m.keys.push_back(parse_expression());
    } catch (const ParseFailure&) {
      // The flag is put back on failure as well: parse_approximate, for one, catches ParseFailure
      // and carries on with the same parser, which would otherwise stay in key mode.
      in_brace_key = outer;
      throw;
    }
    // Lowered before the value is read, so that the value is parsed under the setting of the
    // surrounding expression.
    in_brace_key = outer;
    expect(TokenType::Colon);
    m.values.push_back(parse_expression());
    if (!match(TokenType::Comma) || check(TokenType::RBrace)) break;
  }
  expect(TokenType::RBrace);
  return parse_json_path_ops(qe::Expression::make(qe::Kind::MapFunc, std::move(m)));
}

// Reads `MAP {...}`, and a type in angle brackets with or without a value after it. Both need a
// certain token after the word, which is peeked, so nullopt leaves the word unread.
std::optional<qe::Expression> Parser::parse_type_constructor() {
  // Every word primary passes here: test the three words before building an upper-case copy.
  const std::string_view w = peek().text();
  if (!equals_ignore_case(w, "MAP") && !equals_ignore_case(w, "STRUCT") &&
      !equals_ignore_case(w, "ARRAY"))
    return std::nullopt;
  const std::string u = ascii_upper(w);
  if (u == "MAP" && check_next(TokenType::LBrace)) {
    skip();
    skip();
    NestingStep step(*this);
    qe::MapConstructor m;
    m.curly_brace_syntax = true;
    m.with_map_keyword = true;
    if (!check(TokenType::RBrace)) {
      for (;;) {
        // Keys are read at the primary level, so a key with operators needs parentheses. A bare
        // name is not turned into a string key here, unlike in parse_brace_primary.
        m.keys.push_back(parse_primary());
        expect(TokenType::Colon);
        m.values.push_back(parse_expression());
        if (!match(TokenType::Comma) || check(TokenType::RBrace)) break;
      }
    }
    expect(TokenType::RBrace);
    return parse_json_path_ops(qe::Expression::make(qe::Kind::MapFunc, std::move(m)));
  }
  if (!check_next(TokenType::Lt)) return std::nullopt;
  // Only the word is consumed; parse_type_from_name receives its upper-case text and starts on the
  // `<`.
  skip();
  qe::DataType type = parse_type_from_name(u);
  // A typed value becomes a cast around an untyped one: `STRUCT<a INT64>(1)` turns into a Struct
  // with the single value 1, cast to the parsed type.
  if (u == "STRUCT" && match(TokenType::LParen)) {
    NestingStep step(*this);
    qe::Struct s;
    if (!check(TokenType::RParen)) {
      for (qe::Expression& e : parse_expressions_with_aliases()) {
        // An alias is unwrapped into the field's name, so `1 AS x` is stored as the pair (x, 1)
        // and an item without an alias gets no name. The value is moved out of the alias node,
        // which is then dropped.
        if (e.is(qe::Kind::Alias)) {
          auto& a = e.as<qe::Alias>();
          std::string name = a.alias.name;
          s.fields.emplace_back(std::move(name), std::move(a.this_));
        } else {
          s.fields.emplace_back(std::nullopt, std::move(e));
        }
      }
    }
    expect(TokenType::RParen);
    return parse_json_path_ops(cast_node(qe::Kind::Cast,
                                         qe::Expression::make(qe::Kind::Struct, std::move(s)),
                                         std::move(type), false));
  }
  if (u == "ARRAY" && (check(TokenType::LParen) || check(TokenType::LBracket))) {
    const bool bracket = check(TokenType::LBracket);
    skip();
    NestingStep step(*this);
    qe::Array a;
    // The closing token has to pair with the one that opened the list: `ARRAY<INT64>[1, 2]` must
    // end in `]`, and the parenthesised form in `)`.
    const TokenType close = bracket ? TokenType::RBracket : TokenType::RParen;
    if (!check(close)) {
      if (bracket) {
        a.expressions = parse_expression_list();
      } else {
        a.expressions.push_back(parse_expression());
        while (match(TokenType::Comma)) a.expressions.push_back(parse_expression());
      }
    }
    expect(close);
    return parse_json_path_ops(cast_node(qe::Kind::Cast,
                                         qe::Expression::make(qe::Kind::Array, std::move(a)),
                                         std::move(type), false));
  }
  // With no value behind it the type itself is the result. `MAP<...>` ends here too, as only
  // STRUCT and ARRAY take a value after the angle brackets.
  return qe::Expression::make(qe::Kind::DataType, std::move(type));
}

// Tries the special meanings of a word, each recognised by the token after it, before treating the
// word as a general identifier expression.
qe::Expression Parser::parse_word_primary() {
  // A type constructor needs `{` or `<` after its word, a NUMERIC literal a string.
  const ParserToken* after = peek_at(1);
  // Eof stands in when nothing follows, so the comparisons below need no null test.
  const TokenType next = after != nullptr ? after->token_type : TokenType::Eof;
  if (next == TokenType::LBrace || next == TokenType::Lt)
    if (std::optional<qe::Expression> c = parse_type_constructor()) return std::move(*c);
  // BINARY is a prefix operator unless the next token shows it to be a name or a call:
  // `binary(x)`, `binary.c` and `binary, c` fall through, as does the word at the end of the
  // input.
  if (peek().token_type == TokenType::Var && equals_ignore_case(peek().text(), "binary")) {
    const ParserToken* n = peek_at(1);
    if (n != nullptr && n->token_type != TokenType::LParen && n->token_type != TokenType::RParen &&
        n->token_type != TokenType::Dot && n->token_type != TokenType::Comma &&
        n->token_type != TokenType::Semicolon) {
      skip();
      NestingStep step(*this);
      // The operand is read at the unary level, so `BINARY a = b` casts `a` alone and leaves the
      // comparison to the caller.
      return cast_node(qe::Kind::Cast, parse_unary(), qe::DataType::Binary{}, false);
    }
  }
  if (next == TokenType::String)
    if (std::optional<qe::Expression> n = parse_numeric_string_literal()) return std::move(*n);
  if (next == TokenType::For && is(kPostgresGrammar) && peek_at(2) != nullptr &&
      peek_at(2)->token_type == TokenType::LParen && equals_ignore_case(peek().text(), "collation")) {
    // COLLATION FOR (value): the name of the value's collation.
    skip();
    // The skips take the word, FOR and the parenthesis. The result is an ordinary function whose
    // name holds a space, "COLLATION FOR", with exactly one argument.
    skip();
    skip();
    std::vector<qe::Expression> args;
    {
      NestingStep step(*this);
      args.push_back(parse_expression());
    }
    expect(TokenType::RParen);
    return function_node("COLLATION FOR", std::move(args));
  }
  return parse_identifier_expression_steps();
}

// Turns `NUMERIC '1.5'` into a cast of the string '1.5' to Decimal. All four spellings give the
// same type with no precision set, so the word that was written is not kept.
std::optional<qe::Expression> Parser::parse_numeric_string_literal() {
  if (!check_next(TokenType::String)) return std::nullopt;
  const std::string u = ascii_upper(peek().text());
  if (u != "NUMERIC" && u != "DECIMAL" && u != "BIGNUMERIC" && u != "BIGDECIMAL")
    return std::nullopt;
  skip();
  return cast_node(qe::Kind::Cast, string_literal(advance().text_string()), qe::DataType::Decimal{}, false);
}

// The caller has consumed the keyword and passes its text, and the position is on the dot.
// `case.x` gives column `x` qualified by `case`, and `case.*` a qualified star.
qe::Expression Parser::parse_qualified_keyword(std::string qualifier) {
  expect(TokenType::Dot);
  if (match(TokenType::Star)) return parse_replace_function(make_identifier(std::move(qualifier)), {});
  qe::Expression col = column_node(expect_identifier_or_keyword(), make_identifier(std::move(qualifier)));
  // The join mark belongs to the column itself, so it is applied before path steps wrap the column
  // in other nodes.
  apply_outer_join_mark(col);
  return parse_json_path_ops(std::move(col));
}

// The last stop for a token that no earlier rule took. Special uses of single keywords come first,
// then reserved words standing alone, then parameters; past the fail() call the token is known to
// be a keyword that the dialect does not reserve.
qe::Expression Parser::parse_name_keyword_primary() {
  const TokenType t = peek().token_type;
  if (check_nonreserved_keyword())
    if (std::optional<qe::Expression> c = parse_type_constructor()) return std::move(*c);
  if ((t == TokenType::Case || t == TokenType::Top) && check_next(TokenType::Dot))
    return parse_qualified_keyword(advance().text_string());
  if (check_next(TokenType::LParen)) {
    // These keywords have other roles as operators or statements, but directly before a
    // parenthesis they name a function, as in `INSERT(a, 1, 2, b)`.
    const bool named = t == TokenType::RLike || t == TokenType::Insert ||
                       (is(D::ClickHouse) && (t == TokenType::Except || t == TokenType::Intersect));
    if (named) {
      std::string name = advance().text_string();
      skip();
      std::vector<qe::Expression> args;
      NestingStep step(*this);
      if (!check(TokenType::RParen)) args = parse_function_arguments();
      expect(TokenType::RParen);
      return parse_window_modifiers(function_node(std::move(name), std::move(args)));
    }
  }
  if (t == TokenType::CurrentDate || t == TokenType::CurrentDateTime ||
      t == TokenType::CurrentTime || t == TokenType::CurrentTimestamp) {
    std::string name = advance().text_string();
    if (is(D::Snowflake) && t == TokenType::CurrentTime) {
      // In Snowflake `CURRENT_TIME` and `CURRENT_TIME()` both become Localtime. The comma
      // expression consumes the empty pair only after both tokens have been checked;
      // `CURRENT_TIME(3)` fails the test with its parenthesis unread and goes on below.
      if (!check(TokenType::LParen) || (check_next(TokenType::RParen) && (skip(), skip(), true))) {
        return parse_json_path_ops(qe::Expression::make(qe::Kind::Localtime, qe::Localtime{}));
      }
    }
    if (!match(TokenType::LParen)) {
      qe::Expression f = function_node(std::move(name), {});
      // Keeps `CURRENT_DATE` distinct from `CURRENT_DATE()`, which otherwise gives the same
      // function with no arguments.
      f.as<qe::Function>().no_parens = true;
      return parse_json_path_ops(std::move(f));
    }
    std::vector<qe::Expression> args;
    NestingStep step(*this);
    if (!check(TokenType::RParen)) args = parse_function_arguments();
    expect(TokenType::RParen);
    return parse_json_path_ops(function_node(std::move(name), std::move(args)));
  }
  // IF as a conditional expression (and T-SQL's procedural IF): IF( is a call elsewhere.
  if (t == TokenType::If && !check_next(TokenType::Dot) &&
      (!check_next(TokenType::LParen) || is(DialectSet{D::TSQL, D::Fabric}))) {
    // parse_if may give up after reading some tokens, so the position is saved ahead of IF and
    // restored for the rules that treat the word as a name.
    const Mark at_if = save();
    skip();
    if (std::optional<qe::Expression> e = parse_if()) return std::move(*e);
    restore(at_if);
  }
  if (is(D::ClickHouse) && ((t == TokenType::Except && !check_next(TokenType::LParen)) ||
                            (t == TokenType::From &&
                             (check_next(TokenType::Comma) || check_next(TokenType::Dot))))) {
    // ClickHouse accepts these keywords as column names, and before a dot as a qualifier: `from.x`
    // gives column `x` of `from`.
    std::string name = advance().text_string();
    if (match(TokenType::Dot))
      return column_node(make_identifier(expect_identifier_or_keyword_text()),
                         make_identifier(std::move(name)));
    return column_node(make_identifier(std::move(name)));
  }
  // A reserved word is taken as a column only if the next token can't be the start of its operand:
  // a string, number, name or `(` rules it out, while a comma or the end of input lets it through.
  // Percent is left out because it may open a parameter.
  if (is_keyword_type(t) && !check_nonreserved_keyword() && t != TokenType::Percent) {
    const ParserToken* n = peek_at(1);
    if (n == nullptr || !(n->token_type == TokenType::String || n->token_type == TokenType::Number ||
                          is_name_like_kind(n->token_type) || n->token_type == TokenType::LParen))
      return column_node(make_identifier(advance().text_string()));
  }
  if (t == TokenType::Percent)
    if (std::optional<qe::Expression> p = parse_percent_parameter()) return std::move(*p);
  // A token that is neither usable as a name nor the start of a parameter can't begin an
  // expression, so this is where the general error is raised.
  if (!check_nonreserved_keyword()) {
    if (std::optional<qe::Expression> p = parse_parameter_primary()) return std::move(*p);
    fail(fmt::format(fmt::runtime(kUnexpectedToken), tokens::token_type_name(t)));
  }
  std::string name = advance().text_string();
  // In Teradata a parenthesis that opens with FORMAT belongs to a phrase about the value, not to a
  // call, so it stays unread and the word becomes a column.
  if (check(TokenType::LParen) &&
      !(is(D::Teradata) && peek_at(1) != nullptr && peek_at(1)->token_type == TokenType::Format)) {
    skip();
    NestingStep step(*this);
    // Built in a statement of its own because `name` is moved from in the call below, where the
    // order of evaluating the arguments is not fixed.
    const std::string upper = ascii_upper(name);
    return parse_window_modifiers(parse_typed_function(std::move(name), upper, false));
  }
  if (match(TokenType::Dot)) {
    if (match(TokenType::Star)) return parse_replace_function(make_identifier(std::move(name)), {});
    // The name is copied, not moved: `base` serves the number, caret and method forms, while the
    // plain `a.b` column needs `name` again.
    qe::Expression base = column_node(make_identifier(name));
    // A numbered member such as `t.1` becomes a field access on `t`, since a number is not
    // accepted as a column name further down.
    if (!at_end() && peek().token_type == TokenType::Number) {
      qe::DotAccess d;
      d.this_ = std::move(base);
      d.field = make_identifier(advance().text_string());
      return parse_json_path_ops(qe::Expression::make(qe::Kind::Dot, std::move(d)));
    }
    if (is(D::ClickHouse) && match(TokenType::Caret)) {
      // The caret is stored as part of the field name: `j.^a` gives the field "^a", and a caret
      // with no name after it gives just "^".
      std::string field = "^";
      if (!at_end() && (is_name_like_kind(peek().token_type) || check_keyword()))
        field += advance_text();
      qe::DotAccess d;
      d.this_ = std::move(base);
      d.field = make_identifier(std::move(field));
      return parse_json_path_ops(qe::Expression::make(qe::Kind::Dot, std::move(d)));
    }
    qe::Identifier member = expect_identifier_or_keyword();
    // Without a parenthesis the pair is a qualified column and `base` is dropped. With one, `base`
    // is the object on which the member is called.
    if (!match(TokenType::LParen))
      return parse_json_path_ops(column_node(std::move(member), make_identifier(std::move(name))));
    std::vector<qe::Expression> args;
    NestingStep step(*this);
    if (!check(TokenType::RParen)) args = parse_expression_list();
    expect(TokenType::RParen);
    return parse_json_path_ops(parse_method_call(std::move(base), std::move(member), std::move(args)));
  }
  return parse_json_path_ops(column_node(make_identifier(std::move(name))));
}

// Recognises `%s` and `%(name)s`. Until one of them is certain nothing is consumed, so nullopt
// leaves the percent sign for the caller; after `%(` a missing name is an error.
std::optional<qe::Expression> Parser::parse_percent_parameter() {
  const ParserToken* n = peek_at(1);
  if (n == nullptr) return std::nullopt;
  // The match is exact, so an upper-case `S` does not count as the marker.
  if (n->token_type == TokenType::Var && n->text() == "s") {
    skip();
    skip();
    return parameter_node(qe::ParameterMarkerStyle::Percent);
  }
  if (n->token_type != TokenType::LParen) return std::nullopt;
  skip();
  skip();
  if (at_end() || !(is_name_like_kind(peek().token_type) || check_nonreserved_keyword()))
    fail(std::string(kPercentParameter));
  qe::Parameter p;
  p.style = qe::ParameterMarkerStyle::Percent;
  p.name = advance().text_string();
  expect(TokenType::RParen);
  // The closing `s` is taken when present but not required, so `%(name)` gives the same node as
  // `%(name)s`.
  if (!at_end() && peek().token_type == TokenType::Var && peek().text() == "s") skip();
  return qe::Expression::make(qe::Kind::Parameter, std::move(p));
}

// Each branch is chosen by the first token and is committed once that token is consumed, so a
// malformed marker raises an error. Only a token that opens none of the forms returns nullopt.
std::optional<qe::Expression> Parser::parse_parameter_primary() {
  const TokenType t = peek().token_type;
  // Looks at the current position at the time of the call, so it has to be used after the marker's
  // sign has been skipped.
  auto name_next = [&] {
    return !at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword());
  };
  if (t == TokenType::Parameter) {
    const std::string text = advance().text_string();
    // A token text of "1" gives a parameter with index 1. Text that is not a 32-bit number gives
    // an anonymous placeholder, and the text is dropped.
    if (std::optional<std::uint32_t> index = read_u32(text)) {
      qe::Parameter p;
      p.index = *index;
      p.style = qe::ParameterMarkerStyle::Dollar;
      return parse_json_path_ops(
          parse_colon_json_path(qe::Expression::make(qe::Kind::Parameter, std::move(p))));
    }
    return qe::Expression::make(qe::Kind::Placeholder, qe::Placeholder{});
  }
  // The question mark and the double colon arrive as one token, so the placeholder is built here
  // without a token of its own and the target type follows at once.
  if (t == TokenType::QDColon) {
    skip();
    return cast_node(qe::Kind::Cast, qe::Expression::make(qe::Kind::Placeholder, qe::Placeholder{}),
                     parse_cast_target_type(), true);
  }
  if (t == TokenType::Dollar) {
    skip();
    qe::Parameter p;
    // Four spellings begin with the dollar sign: `${name}`, `${name:text}`, `$1` and `$name`. The
    // brace is tested first because it changes what must follow and needs a closing partner.
    if (match(TokenType::LBrace)) {
      if (!name_next()) fail(std::string(kIdentifierAfterDollarBrace));
      p.name = advance().text_string();
      if (match(TokenType::Colon)) {
        if (!name_next()) fail(std::string(kIdentifierAfterColonInBrace));
        p.expression = advance().text_string();
      }
      expect(TokenType::RBrace);
      p.style = qe::ParameterMarkerStyle::DollarBrace;
      return qe::Expression::make(qe::Kind::Parameter, std::move(p));
    }
    if (!at_end() && peek().token_type == TokenType::Number) {
      const std::string text = advance().text_string();
      std::optional<std::uint32_t> index = read_u32(text);
      // A number that is not a whole 32-bit value, such as `$1.5` or `$4294967296`, is reported
      // with its text instead of being cut down to an index.
      if (!index) fail(fmt::format(fmt::runtime(kInvalidDollarParameter), text));
      p.index = *index;
      p.style = qe::ParameterMarkerStyle::Dollar;
      return parse_json_path_ops(
          parse_colon_json_path(qe::Expression::make(qe::Kind::Parameter, std::move(p))));
    }
    if (!at_end() && (is_name_kind(peek().token_type) || check_nonreserved_keyword())) {
      p.name = advance().text_string();
      p.style = qe::ParameterMarkerStyle::Dollar;
      return qe::Expression::make(qe::Kind::Parameter, std::move(p));
    }
    fail(std::string(kDollarParameter));
  }
  if (t == TokenType::Colon) {
    skip();
    qe::Parameter p;
    p.style = qe::ParameterMarkerStyle::Colon;
    // `:1` sets the index and `:name` the name, so one of the two is filled in whenever a node is
    // returned.
    if (!at_end() && peek().token_type == TokenType::Number) {
      const std::string text = advance().text_string();
      std::optional<std::uint32_t> index = read_u32(text);
      if (!index) fail(fmt::format(fmt::runtime(kInvalidColonParameter), text));
      p.index = *index;
    } else if (name_next()) {
      p.name = advance().text_string();
    } else {
      fail(std::string(kColonParameter));
    }
    return qe::Expression::make(qe::Kind::Parameter, std::move(p));
  }
  if (t == TokenType::DAt) {
    skip();
    qe::Parameter p;
    p.style = qe::ParameterMarkerStyle::At;
    if (at_end()) fail(std::string(kAtVariable));
    const TokenType k = peek().token_type;
    // The quoting has to be noted from the token type before the token is consumed, because `name`
    // keeps only its text. Two flags keep a quoted identifier apart from a string.
    if (k == TokenType::QuotedIdentifier) p.quoted = true;
    else if (k == TokenType::String) p.string_quoted = true;
    else if (!is_name_kind(k) && k != TokenType::Number && !check_keyword())
      fail(std::string(kAtVariable));
    p.name = advance().text_string();
    return qe::Expression::make(qe::Kind::Parameter, std::move(p));
  }
  if (t == TokenType::AtAt) {
    skip();
    qe::Parameter p;
    p.style = qe::ParameterMarkerStyle::DoubleAt;
    if (!at_end() && is_name_kind(peek().token_type)) {
      // A scope before a dot is joined to the name, so `@@session.x` is stored as the single name
      // "session.x".
      std::string name = advance().text_string();
      if (check(TokenType::Dot)) {
        skip();
        if (!at_end() && (is_name_kind(peek().token_type) || check_nonreserved_keyword()))
          name += "." + advance().text_string();
      }
      p.name = std::move(name);
    } else if (check_keyword()) {
      p.name = advance().text_string();
    } else {
      fail(std::string(kAtAtVariable));
    }
    return qe::Expression::make(qe::Kind::Parameter, std::move(p));
  }
  return std::nullopt;
}

// Unlike parse_parameter_primary, this keeps the text of a parameter token as a name in colon
// style, even when it is a number. Any other token except a placeholder gives nullopt with nothing
// consumed.
std::optional<qe::Expression> Parser::parse_placeholder() {
  if (check(TokenType::Parameter)) {
    qe::Parameter p;
    p.name = advance().text_string();
    p.style = qe::ParameterMarkerStyle::Colon;
    return qe::Expression::make(qe::Kind::Parameter, std::move(p));
  }
  if (match(TokenType::Placeholder)) return qe::Expression::make(qe::Kind::Placeholder, qe::Placeholder{});
  return std::nullopt;
}

}  // namespace quilm_sql::parser
