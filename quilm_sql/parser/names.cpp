// The name readers: which tokens may stand for a name, per place and per dialect.
#include <fmt/format.h>

#include <charconv>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// The identifier of the current token, moving on. The name is copied from the token straight
// into its place: taken as a text and moved in, a short name was copied twice, and these
// readers run for most names of a query.
qe::Identifier take_identifier(Parser& p, bool quoted) {
  qe::Identifier id{std::string(p.peek_text()), quoted};
  p.skip();
  return id;
}

// The found text of the not-an-identifier message, in double quotes as a quoted text prints.
std::string quoted_found(std::string_view found) {
  // Quotes and backslashes get a backslash before them, so a"b comes out as "a\"b".
  std::string out = "\"";
  for (char c : found) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Doubled braces in the format print as single ones, so the name id with the type UInt32 gives
// {id: UInt32}. A missing part prints as empty text.
std::string parameter_name_text(const qe::Expression& parameter) {
  const auto& p = parameter.as<qe::Parameter>();
  return fmt::format("{{{}: {}}}", p.name ? *p.name : std::string(),
                     p.expression ? *p.expression : std::string());
}

}  // namespace

// Reports the kind of the current token, not its text, or the end of input. As it never returns,
// readers can end with it and need no value after it.
[[noreturn]] static void fail_not_identifier(const Parser& p) {
  std::string_view found =
      p.at_end() ? messages::kEndOfInput : tokens::token_type_name(p.peek().token_type);
  p.fail(fmt::format(fmt::runtime(messages::kExpectedIdentifierGot), quoted_found(found)));
}

// The strictest of the text readers: it takes name-like tokens but no keywords. While split_half
// is set the current token is not taken as a name. In ClickHouse a query parameter in braces may
// stand for the name and is returned in its printed form.
std::string Parser::expect_identifier_text() {
  if (!at_end() && !split_half && is_name_like_kind(peek().token_type)) return advance_text();
  if (is(DialectType::ClickHouse) && check(TokenType::LBrace)) {
    if (auto parameter = parse_clickhouse_query_parameter()) return parameter_name_text(*parameter);
    fail(fmt::format(fmt::runtime(messages::kExpectedIdentifierGot), "LBrace"));
  }
  std::string_view found =
      at_end() ? messages::kEndOfInput : tokens::token_type_name(peek().token_type);
  fail(fmt::format(fmt::runtime(messages::kExpectedIdentifierGot), found));
}

// Takes a sign either as a Dash token before the number or inside the number's own text, and fails
// on whatever does not fit a signed 64-bit integer.
std::int64_t Parser::expect_number() {
  bool negative = match(TokenType::Dash);
  if (!check(TokenType::Number)) fail(std::string(messages::kExpectedNumber));
  std::string text = advance_text();
  std::string_view digits = text;
  bool sign_minus = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    sign_minus = digits[0] == '-';
    // std::from_chars accepts no plus sign, and no minus for an unsigned target, so the sign is
    // taken off and remembered first.
    digits.remove_prefix(1);
  }
  // Read as unsigned magnitude so that -9223372036854775808 fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  std::uint64_t limit = sign_minus ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  // Reading stops at the first character that is not a digit. Requiring the end to be reached
  // rejects 1.5, which would otherwise pass as 1. An overflow of the 64 bits is reported in ec.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      magnitude > limit)
    fail(fmt::format(fmt::runtime(messages::kInvalidNumber), text));
  // The subtraction is unsigned and wraps, so 5 becomes 2^64 - 5 and converts to -5. A magnitude
  // of 2^63 gives INT64_MIN without a signed overflow.
  std::int64_t value = sign_minus ? static_cast<std::int64_t>(0 - magnitude)
                                  : static_cast<std::int64_t>(magnitude);
  if (negative) {
    // INT64_MIN has no positive counterpart, and negating it would be undefined behaviour, so it
    // is refused first.
    if (value == INT64_MIN) fail(fmt::format(fmt::runtime(messages::kInvalidNumber), text));
    value = -value;
  }
  return value;
}

// ----- the expectation readers -----

std::string Parser::expect_identifier_or_keyword_text() {
  // Wider than expect_identifier_text: a keyword also serves as a name, for places where the
  // grammar leaves no doubt that a name must come.
  if (!at_end() && !split_half && (is_name_like_kind(peek().token_type) || check_keyword()))
    return advance_text();
  if (is(DialectType::ClickHouse) && check(TokenType::LBrace)) {
    if (auto parameter = parse_clickhouse_query_parameter()) return parameter_name_text(*parameter);
    fail(fmt::format(fmt::runtime(messages::kExpectedIdentifierGot), "LBrace"));
  }
  fail_not_identifier(*this);
}

// Stands between the other two: of the keywords it takes only those that check_nonreserved_keyword
// accepts, so a reserved word can still end the construct.
std::string Parser::expect_identifier_or_nonreserved_text() {
  if (!at_end() && !split_half &&
      (is_name_like_kind(peek().token_type) || check_nonreserved_keyword()))
    return advance_text();
  if (is(DialectType::ClickHouse) && check(TokenType::LBrace)) {
    if (auto parameter = parse_clickhouse_query_parameter()) return parameter_name_text(*parameter);
    fail(fmt::format(fmt::runtime(messages::kExpectedIdentifierGot), "LBrace"));
  }
  fail_not_identifier(*this);
}

namespace {

// Says which keywords read_identifier takes besides ordinary names: none, every one, or the
// non-reserved ones.
enum class Accept : std::uint8_t { Plain, AnyKeyword, NonReserved };

}  // namespace

// Every other case of read_identifier: the MySQL digit-led name, parameters, keywords, the
// ClickHouse query parameter and the error.
[[gnu::noinline]] static qe::Identifier read_identifier_rare(Parser& p, Accept accept,
                                                             bool parameters) {
  // Must come first, as the lines below look at the current token.
  if (p.at_end()) fail_not_identifier(p);
  const ParserToken& t = p.peek();
  if (p.is(DialectType::MySQL) && t.token_type == TokenType::Number) {
    const ParserToken* next = p.peek_at(1);
    // A number directly followed by a name token, as in 1abc, is one name in MySQL. With a space
    // between them the number is not taken as a name.
    if (next != nullptr && next->span.start == t.span.end && is_name_kind(next->token_type))
      return p.parse_digit_leading_identifier();
  }
  if (!p.split_half && is_name_like_kind(t.token_type)) {
    bool quoted = t.token_type == TokenType::QuotedIdentifier;
    return take_identifier(p, quoted);
  }
  if (parameters && t.token_type == TokenType::Parameter) {
    std::string text = p.advance_text();
    // A parameter made of digits keeps its number, so 1 becomes $1. Any other text, an empty one
    // included, becomes a plain question mark.
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    return make_identifier(digits ? "$" + text : std::string("?"), false);
  }
  bool keyword_ok = accept == Accept::AnyKeyword     ? p.check_keyword()
                    : accept == Accept::NonReserved ? p.check_nonreserved_keyword()
                                                    : false;
  if (keyword_ok) return take_identifier(p, false);
  if (p.is(DialectType::ClickHouse) && p.check(TokenType::LBrace)) {
    if (auto parameter = p.parse_clickhouse_query_parameter())
      return make_identifier(parameter_name_text(*parameter), false);
    p.fail(fmt::format(fmt::runtime(messages::kExpectedIdentifierGot), "LBrace"));
  }
  fail_not_identifier(p);
}

// A name token (nearly every call) is taken here, in a frame of its own size; the digit-led
// MySQL name starts with a number, so it never is one.
static qe::Identifier read_identifier(Parser& p, Accept accept, bool parameters) {
  // The position test does the work of at_end(), and the token is read straight from the array.
  // With split_half set or the input used up, the rare path decides and raises any error.
  if (!p.split_half && p.position < p.token_count) [[likely]] {
    const ParserToken& t = p.tokens[p.position];
    if (is_name_like_kind(t.token_type)) {
      qe::Identifier id{std::string(t.text()), t.token_type == TokenType::QuotedIdentifier};
      ++p.position;
      return id;
    }
  }
  return read_identifier_rare(p, accept, parameters);
}

qe::Identifier Parser::expect_plain_identifier() {
  return read_identifier(*this, Accept::Plain, false);
}

// The only one of the three readers that also lets a parameter marker stand for the name.
qe::Identifier Parser::expect_identifier_or_keyword() {
  return read_identifier(*this, Accept::AnyKeyword, true);
}

qe::Identifier Parser::expect_identifier_or_nonreserved() {
  return read_identifier(*this, Accept::NonReserved, false);
}

// Tries the choices from general to special: name tokens, a few keywords allowed in every dialect,
// non-reserved keywords (any keyword in ClickHouse), then a string in DuckDB. A ClickHouse
// parameter in braces is not accepted as an alias.
qe::Identifier Parser::expect_alias_identifier() {
  if (at_end() || split_half) fail_not_identifier(*this);
  TokenType t = peek().token_type;
  if (is_name_like_kind(t)) return take_identifier(*this, t == TokenType::QuotedIdentifier);
  switch (t) {
    case TokenType::All:
    case TokenType::Full:
    case TokenType::Left:
    case TokenType::Next:
    case TokenType::Only:
    case TokenType::Outer:
    case TokenType::Right:
    case TokenType::If:
      return take_identifier(*this, false);
    default:
      break;
  }
  if (check_nonreserved_keyword() || (is(DialectType::ClickHouse) && check_keyword()))
    return take_identifier(*this, false);
  // The string becomes a quoted identifier, which marks its text as a name to be kept exactly.
  if (is(DialectType::DuckDB) && t == TokenType::String) return take_identifier(*this, true);
  fail_not_identifier(*this);
}

std::string Parser::expect_column_alias_text() {
  // DuckDB writes a column alias of a FROM item as a string too (`t('k')`).
  if (is(DialectType::DuckDB) && check(TokenType::String)) return advance_text();
  return expect_identifier_or_keyword_text();
}

// Consumes the current token unchecked, so the caller must already know that it is a number with a
// name touching it. Each further name token joins only while it touches the one before: 1 and abc
// give 1abc.
qe::Identifier Parser::parse_digit_leading_identifier() {
  std::string name = advance_text();
  while (!at_end() && is_name_kind(peek().token_type) && peek().span.start == previous().span.end)
    name += advance_text();
  return make_identifier(std::move(name), true);
}

// Until the colon has been seen this is only an attempt: it returns nothing and puts the position
// back, so the caller can read the brace another way. After the colon the form is certain, and
// every mistake is an error.
std::optional<qe::Expression> Parser::parse_clickhouse_query_parameter() {
  if (!is(DialectType::ClickHouse) || !check(TokenType::LBrace)) return std::nullopt;
  Mark start = save();
  skip();
  if (at_end() || !(is_name_like_kind(peek().token_type) || check_nonreserved_keyword())) {
    restore(start);
    return std::nullopt;
  }
  std::string name = advance_text();
  if (!check(TokenType::Colon)) {
    restore(start);
    return std::nullopt;
  }
  skip();
  // The type is remembered as a range of tokens and turned into text at the end, so its grammar is
  // not checked here beyond the balance of its brackets.
  std::size_t type_start = position;
  int parens = 0;
  int brackets = 0;
  const std::string close_brace(messages::kExpectedCloseBraceParameter);
  while (true) {
    if (at_end()) fail(close_brace);
    TokenType t = peek().token_type;
    // A brace ends the parameter only outside all parentheses and brackets. In {ids:
    // Array(UInt32)} the count goes to 1 and back to 0 before the brace is reached. An empty type,
    // as in {ids:}, fails here.
    if (t == TokenType::RBrace && parens == 0 && brackets == 0) {
      if (position == type_start) fail(close_brace);
      break;
    }
    if (t == TokenType::LParen) ++parens;
    if (t == TokenType::LBracket) ++brackets;
    // The count is lowered and tested in one step, so a closing mark without an opening one fails
    // at once and cannot be balanced by a later one.
    if (t == TokenType::RParen && --parens < 0) fail(close_brace);
    if (t == TokenType::RBracket && --brackets < 0) fail(close_brace);
    skip();
  }
  // Taken before the closing brace is skipped, which keeps the brace out of the type's text.
  std::size_t type_end = position;
  skip();
  std::string type = tokens_text(type_start, type_end);
  std::size_t b = type.find_first_not_of(" \t\r\n");
  std::size_t e = type.find_last_not_of(" \t\r\n");
  // When only blanks are found, b is npos, and substr would throw for such a start; the empty text
  // goes to the check below instead.
  type = b == std::string::npos ? std::string() : type.substr(b, e - b + 1);
  if (type.empty()) fail(std::string(messages::kExpectedParameterKind));
  qe::Parameter parameter;
  parameter.name = std::move(name);
  parameter.style = qe::ParameterMarkerStyle::Brace;
  parameter.expression = std::move(type);
  return qe::Expression::make(qe::Kind::Parameter, std::move(parameter));
}

// Reads a comma-separated list and returns one identifier for each entry. In ClickHouse the dotted
// parts of an entry are joined into one name, so a.b, c gives two identifiers, a.b and c.
std::vector<qe::Identifier> Parser::parse_dotted_name() {
  std::vector<qe::Identifier> names;
  while (true) {
    // Asked before the token is consumed, because the reader below returns only the text and the
    // quoting would be lost.
    bool quoted = check(TokenType::QuotedIdentifier);
    std::string text = expect_identifier_or_nonreserved_text();
    if (is(DialectType::ClickHouse)) {
      while (match(TokenType::Dot)) text = fmt::format("{}.{}", text, expect_identifier_or_keyword().name);
    }
    qe::Identifier id = make_identifier(std::move(text), quoted);
    // Must run before the comma is matched, as it takes the comments of the token consumed last.
    id.trailing_comments = previous_comments();
    names.push_back(std::move(id));
    if (!match(TokenType::Comma)) break;
    // In the dialects that allow a trailing comma, a closing parenthesis after it ends the list.
    // It is left for the caller to consume.
    if (check(TokenType::RParen) && is(kTrailingCommaDialects)) break;
  }
  return names;
}

qe::Identifier Parser::parse_dashed_name_part() {
  // Only two dialects join tokens into one name part; the others read a plain name.
  if (!is(DialectType::MySQL) && !is(DialectType::BigQuery)) return expect_identifier_or_keyword();
  return parse_joined_name_part();
}

// A name that starts with a number absorbs the tokens that touch it: any kind in BigQuery, only
// name kinds otherwise. Such a name is marked as quoted. Other names are read normally and, in
// BigQuery, may go on with dashes.
qe::Identifier Parser::parse_joined_name_part() {
  if (check(TokenType::Number)) {
    bool any_kind = is(DialectType::BigQuery);
    std::string name = advance_text();
    while (!at_end() && peek().span.start == previous().span.end &&
           (any_kind || is_name_kind(peek().token_type)))
      name += advance_text();
    return make_identifier(std::move(name), true);
  }
  qe::Identifier id = expect_identifier_or_keyword();
  if (!is(DialectType::BigQuery) || id.quoted) return id;
  std::string name = id.name;
  bool joined = false;
  // The tokens my, - and project become my-project. The dash is consumed only when check_dash_word
  // accepts what follows, so any other dash is left for the caller.
  while (check(TokenType::Dash) && check_dash_word()) {
    skip();
    name += '-';
    name += advance_text();
    joined = true;
    // Takes what touches the last piece. A dot must stay for parse_object_name to split on, a
    // parenthesis for the caller, and a dash goes back to the outer loop to be checked again.
    while (!at_end() && peek().span.start == previous().span.end &&
           !check(TokenType::LParen) && !check(TokenType::RParen) && !check(TokenType::Dot) &&
           !check(TokenType::Dash))
      name += advance_text();
  }
  return joined ? make_identifier(std::move(name), false) : id;
}

std::optional<qe::Expression> Parser::parse_string_as_identifier() {
  if (!check(TokenType::String)) return std::nullopt;
  std::string text = advance_text();
  // Removes one matching pair of quotes from inside the string, so the text "abc" with its quotes
  // gives abc. The size test keeps a lone quote mark from counting as both ends.
  if (text.size() > 1 && ((text.front() == '"' && text.back() == '"') ||
                          (text.front() == '\'' && text.back() == '\'')))
    text = text.substr(1, text.size() - 2);
  return qe::Expression::make(qe::Kind::Identifier, make_identifier(std::move(text), true));
}

std::vector<std::string> Parser::parse_privilege_columns() {
  expect(TokenType::LParen);
  std::vector<std::string> names;
  // Testing for the parenthesis at the top of the loop accepts both an empty list and a comma
  // before the closing parenthesis.
  while (!check(TokenType::RParen)) {
    names.push_back(expect_identifier_or_keyword_text());
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::RParen);
  return names;
}

qe::Expression Parser::parse_object_name_expression() {
  return qe::Expression::make(qe::Kind::Table, parse_object_name());
}

// Parts are read from the left, but their roles depend on how many there are: t is a name, s.t a
// schema and name, c.s.t a catalog, schema and name. The first part is therefore held back until
// the dots after it are known. A dot after the third part is not consumed.
qe::TableRef Parser::parse_object_name() {
  qe::TableRef ref;
  // Taken before anything is consumed, while the first token of the name is still the current one.
  if (!at_end()) assign_comments(ref.leading_comments, peek().comments);
  // The parenthesis is required, so a table that is simply called identifier is still read as an
  // ordinary name.
  if (check_identifier_word("identifier") && check_next(TokenType::LParen)) {
    skip();
    skip();
    qe::Expression argument;
    if (check(TokenType::Parameter) || check(TokenType::Placeholder)) {
      skip();
      argument = qe::Expression::make(qe::Kind::Placeholder, qe::Placeholder{});
    } else if (check(TokenType::String)) {
      argument = qe::Expression::make(qe::Kind::Literal, qe::Literal{qe::Literal::String{advance_text()}});
    } else if (match(TokenType::Dollar)) {
      qe::Var var;
      // The dollar sign is a token of its own here and was just consumed, so it is put back in
      // front: $ and tbl give $tbl.
      var.this_ = "$" + expect_identifier_text();
      argument = qe::Expression::make(qe::Kind::Var, std::move(var));
    } else {
      argument = qe::Expression::make(qe::Kind::Identifier,
                                      make_identifier(expect_identifier_text(), false));
    }
    // The comments come from the closing parenthesis, the last token of this form, which returns
    // before the general case below.
    ref.trailing_comments = expect(TokenType::RParen).trailing_comments;
    qe::Function f;
    f.name = "IDENTIFIER";
    f.args.push_back(std::move(argument));
    ref.identifier_func = qe::Expression::make(qe::Kind::Function, std::move(f));
    return ref;
  }
  qe::Identifier first = parse_dashed_name_part();
  if (match(TokenType::Dot)) {
    if (match(TokenType::Dot)) {
      ref.catalog = std::move(first);
      // For c..t the schema is set to an empty identifier instead of being left unset, which keeps
      // the two dots apart from a name that has no schema.
      ref.schema = qe::Identifier{};
      ref.name = parse_dashed_name_part();
    } else if (is(DialectType::BigQuery) && match(TokenType::Star)) {
      ref.schema = std::move(first);
      // In BigQuery s.* is a complete name whose last part is the star, held as an unquoted
      // identifier.
      ref.name = make_identifier("*", false);
    } else {
      qe::Identifier second = parse_dashed_name_part();
      if (match(TokenType::Dot)) {
        ref.catalog = std::move(first);
        ref.schema = std::move(second);
        if (is(DialectType::BigQuery) && match(TokenType::Star))
          ref.name = make_identifier("*", false);
        else
          ref.name = parse_dashed_name_part();
      } else {
        ref.schema = std::move(first);
        ref.name = std::move(second);
      }
    }
  } else {
    ref.name = std::move(first);
  }
  // Every branch above ends on the last token of the name, so this picks up the comments behind
  // the whole name, however many parts it has.
  ref.trailing_comments = previous_comments();
  return ref;
}

}  // namespace quilm_sql::parser
