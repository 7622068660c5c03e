// Literal primaries: strings (with adjacent-string concatenation), numbers, the date and time
// keywords before a string, and Unicode strings.
#include <utility>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;

// An empty view counts as not hex, so a prefix with nothing behind it never passes. One character
// outside the set is enough to fail: "1F" passes, "1G" does not.
bool all_hex(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

qe::Expression literal_of(qe::Literal l) {
  return qe::Expression::make(qe::Kind::Literal, std::move(l));
}

}  // namespace

// A single string is returned as it is. Adjacent ones are gathered into one flat CONCAT call, so
// 'a' 'b' 'c' gives three arguments rather than nested pairs. The JSON path operators are read
// once, after the last string, and so apply to the whole result.
qe::Expression Parser::parse_string_literal() {
  auto one = [&] {
    // This is a reference into the token list, still read after skip() for the comments, so skip()
    // must not change or free the token.
    const ParserToken& tok = peek();
    qe::Expression lit = string_literal(tok.text_string());
    skip();
    if (tok.trailing_comments.empty()) return lit;
    // The comments are wrapped around this one literal. In a concatenation each piece therefore
    // keeps its own, where the CONCAT node alone could not say which argument they followed.
    qe::Annotated a;
    a.this_ = std::move(lit);
    a.trailing_comments = tok.trailing_comments;
    return qe::Expression::make(qe::Kind::Annotated, std::move(a));
  };
  qe::Expression first = one();
  if (at_end() || peek().token_type != TokenType::String) return parse_json_path_ops(std::move(first));
  std::vector<qe::Expression> parts;
  parts.push_back(std::move(first));
  while (!at_end() && peek().token_type == TokenType::String) parts.push_back(one());
  return parse_json_path_ops(function_node("CONCAT", std::move(parts)));
}

// The dialect forms are tried first, while the number is still the current token. Each consumes
// exactly the tokens it uses and returns; only when none fits does the plain path consume the
// number.
qe::Expression Parser::parse_number_literal() {
  const ParserToken& tok = peek();
  // A view of the token's text: the literal takes the one copy it keeps.
  const std::string_view text = tok.text();
  // For MySQL, 0x followed by anything but hex digits is a name: 0x1G becomes a quoted identifier,
  // while 0x1F goes on to the number path. The size test guarantees at least one character after
  // the prefix.
  if (is(D::MySQL) && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      !all_hex(text.substr(2))) {
    skip();
    return parse_json_path_ops(identifier_node(std::string(text), true));
  }
  const ParserToken* next = peek_at(1);
  // Two tokens touch when the first ends where the second starts. This tells 0x1F, cut into 0 and
  // x1F, from 0 x1F, where the word after the space is something else.
  const bool touching = next != nullptr && next->span.start == tok.span.end;
  if (is(D::Teradata) && text == "0" && touching &&
      (next->token_type == TokenType::Identifier || next->token_type == TokenType::Var)) {
    const std::string_view w = next->text();
    // The length test asks for a digit after the x. With the tokens 0 and x1F, the literal keeps
    // just 1F, without its prefix.
    if (w.size() >= 2 && (w[0] == 'x' || w[0] == 'X') && all_hex(w.substr(1))) {
      std::string hex(w.substr(1));
      skip();
      skip();
      return parse_json_path_ops(literal_of(qe::Literal(qe::Literal_HexString{std::move(hex)})));
    }
  }
  // A word that touches the number and starts with an underscore belongs to it: the tokens 1 and
  // _000 give the number text 1_000, underscore included.
  if (is(D::ClickHouse) && touching &&
      (next->token_type == TokenType::Identifier || next->token_type == TokenType::Var) &&
      !next->text().empty() && next->text().front() == '_') {
    std::string joined = std::string(text) + next->text_string();
    skip();
    skip();
    return parse_json_path_ops(number_literal(std::move(joined)));
  }
  skip();
  // The number's own text may carry a cast. For 5::BIGINT the cut is at 1, the type is read from
  // offset 3, and the result is a cast of 5 to BigInt.
  const std::size_t cut = text.find("::");
  if (cut == std::string_view::npos) return parse_json_path_ops(number_literal(std::string(text)));
  const std::string type(text.substr(cut + 2));
  using T = qe::DataType;
  // Custom is the fallback. The comparisons below are exact, so a type that matches none of them
  // keeps its text as written.
  T to = T::Custom{type};
  if (type == "TINYINT") to = T::TinyInt{};
  else if (type == "SMALLINT") to = T::SmallInt{};
  else if (type == "BIGINT") to = T::BigInt{};
  else if (type == "FLOAT") to = T::Float{};
  else if (type == "DOUBLE") to = T::Double{};
  else if (type == "DECIMAL") to = T::Decimal{};
  qe::Expression number = number_literal(std::string(text.substr(0, cut)));
  return parse_json_path_ops(cast_node(qe::Kind::Cast, std::move(number), std::move(to), false));
}

// The token after the word decides: a parenthesis makes it a function call, a string makes it a
// typed literal, and anything else makes it a column named by the word as written.
qe::Expression Parser::parse_datetime_keyword() {
  // The kind is saved before advance(), because peek() then shows the token after the word.
  const TokenType t = peek().token_type;
  std::string written = advance().text_string();
  if (check(TokenType::LParen)) {
    skip();
    const std::string upper = t == TokenType::Date ? "DATE" : t == TokenType::Time ? "TIME"
                                                                                  : "DATETIME";
    // The step lives until the return value is complete, so the arguments and the window modifiers
    // are both read one level deeper.
    NestingStep step(*this);
    return parse_window_modifiers(parse_typed_function(std::move(written), upper, false));
  }
  if (!at_end() && peek().token_type == TokenType::String) {
    std::string value = advance().text_string();
    if (t == TokenType::Date) return literal_of(qe::Literal(qe::Literal_Date{std::move(value)}));
    if (t == TokenType::Time) return literal_of(qe::Literal(qe::Literal_Time{std::move(value)}));
    return literal_of(qe::Literal(qe::Literal_Datetime{std::move(value)}));
  }
  qe::Expression col = column_node(make_identifier(std::move(written)));
  if (t == TokenType::Time) return parse_json_path_ops(std::move(col));
  return col;
}

// TIMESTAMP is a type here only if a string, a time zone phrase or a precision with one of these
// follows. Otherwise it is a function call or a column. Everything is decided by looking ahead,
// before a token is consumed.
qe::Expression Parser::parse_timestamp_keyword() {
  std::string written = advance().text_string();
  std::uint32_t precision_value = 0;
  bool has_precision = false;
  // WITH alone is not enough, since it can also begin something that is not part of the type; TIME
  // or LOCAL must come next. A string whose text is "without" is kept apart from the word.
  auto zone_follows = [&](std::size_t at) {
    const ParserToken* a = peek_at(at);
    const ParserToken* b = peek_at(at + 1);
    if (a == nullptr) return false;
    if (a->token_type == TokenType::With)
      return b != nullptr && (b->token_type == TokenType::Time || b->token_type == TokenType::Local);
    return a->token_type == TokenType::String ||
           (!is_string_like(a->token_type) && equals_ignore_case(a->text(), "without"));
  };
  if (check(TokenType::LParen)) {
    const ParserToken* n = peek_at(1);
    const ParserToken* c = peek_at(2);
    // The parenthesis is at offset 0, so what follows the closing one is at 3. TIMESTAMP(3) '...'
    // passes, while TIMESTAMP(3) with nothing suitable behind it is read as a call with the
    // argument 3.
    if (n != nullptr && n->token_type == TokenType::Number && c != nullptr &&
        c->token_type == TokenType::RParen && zone_follows(3)) {
      skip();
      precision_value = expect_type_number();
      has_precision = true;
      expect(TokenType::RParen);
    } else {
      skip();
      NestingStep step(*this);
      return parse_window_modifiers(parse_typed_function(std::move(written), "TIMESTAMP", false));
    }
  } else if (!zone_follows(0)) {
    return column_node(make_identifier(std::move(written)));
  } else if (!at_end() && peek().token_type == TokenType::String) {
    return literal_of(qe::Literal(qe::Literal_Timestamp{advance().text_string()}));
  }
  // Left empty when no precision was written, so that TIMESTAMP(0) stays distinct from plain
  // TIMESTAMP.
  qe::Opt<std::uint32_t> precision;
  if (has_precision) precision = precision_value;
  qe::DataType type = qe::DataType::Timestamp{precision, false};
  if (match(TokenType::With)) {
    if (match(TokenType::Local)) {
      match_word("time");
      match_word("zone");
      // The local-zone type is held as text with the precision built in: 3 gives TIMESTAMPLTZ(3).
      type = qe::DataType::Custom{has_precision
                                      ? "TIMESTAMPLTZ(" + std::to_string(precision_value) + ")"
                                      : std::string("TIMESTAMPLTZ")};
    } else {
      match_word("time");
      match_word("zone");
      type = qe::DataType::Timestamp{precision, true};
    }
  } else if (match_word("without")) {
    match_word("time");
    match_word("zone");
  }
  // With a string the type becomes the target of a cast; without one the type itself is the
  // expression.
  if (!at_end() && peek().token_type == TokenType::String)
    return cast_node(qe::Kind::Cast, string_literal(advance().text_string()), std::move(type), false);
  return qe::Expression::make(qe::Kind::DataType, std::move(type));
}

qe::Expression Parser::parse_timestamptz_word() {
  std::string written = advance().text_string();
  // The word is already consumed, so offset 0 is the parenthesis and the string would be at 3. The
  // precision is read only when all four tokens fit.
  const ParserToken* a = peek_at(1);
  const ParserToken* b = peek_at(2);
  const ParserToken* c = peek_at(3);
  if (check(TokenType::LParen) && a != nullptr && a->token_type == TokenType::Number &&
      b != nullptr && b->token_type == TokenType::RParen && c != nullptr &&
      c->token_type == TokenType::String) {
    skip();
    const std::uint32_t precision = expect_type_number();
    expect(TokenType::RParen);
    return cast_node(qe::Kind::Cast, string_literal(advance().text_string()),
                     qe::DataType::Timestamp{precision, true}, false);
  }
  if (!at_end() && peek().token_type == TokenType::String)
    return cast_node(qe::Kind::Cast, string_literal(advance().text_string()),
                     qe::DataType::Timestamp{{}, true}, false);
  return parse_json_path_ops(column_node(make_identifier(std::move(written))));
}

// The UESCAPE part is optional, and its escape is read as a full primary and stored beside the
// string.
qe::Expression Parser::parse_unicode_string() {
  qe::UnicodeString u;
  u.this_ = string_literal(advance().text_string());
  if (match_identifier_word("uescape")) u.escape = parse_primary();
  return parse_json_path_ops(qe::Expression::make(qe::Kind::UnicodeString, std::move(u)));
}

}  // namespace quilm_sql::parser
