// Small readers the statement families share: name and string tokens, hints, column name
// lists, wrapped identifier and option lists, checked integers and ClickHouse SETTINGS.
#include <fmt/format.h>

#include <string>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/shared_messages.h"

namespace quilm_sql::parser {

namespace {

// An option key: a name token, or any token spelt with ASCII letters, digits and `_` only (a
// keyword such as TYPE passes; punctuation and texts with blanks do not).
bool is_option_key(const ParserToken& t) {
  // Name tokens pass whatever their text is; the character test below decides for the other kinds
  // only.
  if (t.token_type == TokenType::Identifier || t.token_type == TokenType::Var) return true;
  std::string_view text = t.text();
  // The loop would let an empty text through, so it is turned down here.
  if (text.empty()) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Declines without consuming anything when the token is not a name, which lets callers try another
// reading, as parse_on_cluster does with its keyword branch. It also declines while split_half is
// set. A string token counts as a name here and gives a quoted identifier.
std::optional<qe::Expression> Parser::parse_id_var() {
  if (at_end() || split_half) return std::nullopt;
  TokenType t = peek().token_type;
  if (t != TokenType::Identifier && t != TokenType::QuotedIdentifier && t != TokenType::String &&
      t != TokenType::Var)
    return std::nullopt;
  bool quoted = t == TokenType::QuotedIdentifier || t == TokenType::String;
  return identifier_node(advance_text(), quoted);
}

// Accepts fewer kinds than parse_string and returns the bare text instead of a node. The end of
// input is tested before peek so that the message can name it. No return follows fail, so this
// relies on fail not coming back.
std::string Parser::expect_string() {
  if (check(TokenType::String) || check(TokenType::DollarString)) return advance_text();
  std::string_view found =
      at_end() ? messages::kEndOfInput : tokens::token_type_name(peek().token_type);
  fail(fmt::format(fmt::runtime(messages::kExpectedStringGot), found));
}

std::optional<qe::Expression> Parser::parse_string() {
  if (at_end()) return std::nullopt;
  // Each literal variant keeps its text in _0, so one generic lambda serves them all and the
  // switch only has to pick the type. The token is consumed inside the lambda, hence the default
  // branch leaves the position alone.
  auto literal = [&](auto variant) {
    variant._0 = advance_text();
    return qe::Expression::make(qe::Kind::Literal, qe::Literal(std::move(variant)));
  };
  switch (peek().token_type) {
    case TokenType::String: case TokenType::HeredocString: return literal(qe::Literal_String{});
    case TokenType::BitString: return literal(qe::Literal_BitString{});
    case TokenType::HexString: return literal(qe::Literal_HexString{});
    case TokenType::ByteString: return literal(qe::Literal_ByteString{});
    case TokenType::NationalString: return literal(qe::Literal_NationalString{});
    case TokenType::RawString: return literal(qe::Literal_RawString{});
    default: return std::nullopt;
  }
}

// Takes the current token whatever its kind, so the caller must already have seen that it is a
// hint. An empty text gives a hint with no expressions.
qe::Hint Parser::parse_hint_token() {
  qe::Hint hint;
  std::string text = advance_text();
  if (!text.empty()) hint.expressions.push_back(qe::HintExpression(qe::HintExpression_Raw{std::move(text)}));
  return hint;
}

// Reads the names between the parentheses, which stay with the caller. At least one name is
// required, since the first read comes before any test for the end of the list.
std::vector<qe::Identifier> Parser::parse_column_name_list() {
  std::vector<qe::Identifier> names;
  while (true) {
    qe::Identifier id;
    // Looked up before the name is read, because the call below returns only text and moves past
    // the token.
    id.quoted = check(TokenType::QuotedIdentifier);
    id.name = expect_identifier_or_nonreserved_text();
    // A dotted ClickHouse name becomes one identifier: a.b.c grows from "a" to "a.b" to "a.b.c".
    // The quoted flag is that of the first part.
    if (is(DialectType::ClickHouse)) {
      while (match(TokenType::Dot))
        id.name = fmt::format("{}.{}", id.name, expect_identifier_or_nonreserved_text());
    }
    id.trailing_comments = previous_comments();
    names.push_back(std::move(id));
    if (!match(TokenType::Comma)) break;
    // ClickHouse lists may end in a comma, as in (a, b,); without this test the loop would demand
    // a name at the closing parenthesis.
    if (is(DialectType::ClickHouse) && check(TokenType::RParen)) break;
  }
  return names;
}

// Returns nothing both when there is no parenthesis and when the group holds no names; in the
// second case the parentheses are already consumed.
std::optional<qe::Expression> Parser::parse_wrapped_id_vars() {
  if (!check(TokenType::LParen)) return std::nullopt;
  skip();
  qe::Tuple tuple;
  while (std::optional<qe::Expression> id = parse_id_var()) {
    tuple.expressions.push_back(std::move(*id));
    if (!match(TokenType::Comma)) break;
  }
  match(TokenType::RParen);
  if (tuple.expressions.empty()) return std::nullopt;
  return qe::Expression::make(qe::Kind::Tuple, std::move(tuple));
}

// The leading `=` is optional. For (TYPE = CSV SKIP_HEADER = 1) the result is a tuple of two
// properties, the first with the variable CSV and the second with the number 1.
std::optional<qe::Expression> Parser::parse_wrapped_options() {
  match(TokenType::Eq);
  if (!check(TokenType::LParen)) return std::nullopt;
  skip();
  qe::Tuple entries;
  while (!at_end() && !check(TokenType::RParen)) {
    // A key counts only with `=` right after it; otherwise the loop stops and leaves the token in
    // place.
    if (!is_option_key(peek()) || !check_next(TokenType::Eq)) break;
    std::string key = advance_text();
    skip();
    qe::Property property;
    property.this_ = var_node(std::move(key));
    // A parenthesised value becomes a tuple even with one entry or none, so ('a') stays distinct
    // from 'a'.
    if (match(TokenType::LParen)) {
      qe::Tuple values;
      while (true) {
        if (match(TokenType::RParen)) break;
        std::size_t before = position;
        if (std::optional<qe::Expression> v = parse_option_value())
          values.expressions.push_back(std::move(*v));
        match(TokenType::Comma);
        if (at_end()) break;
        // A token the value reader declines (an `=`, or the key of a next option) ends the
        // value list and is left for the option loop, which would otherwise never move on.
        if (position == before) break;
      }
      property.value = qe::Expression::make(qe::Kind::Tuple, std::move(values));
    } else if (std::optional<qe::Expression> v = parse_option_value()) {
      property.value = std::move(*v);
    } else {
      property.value = var_node(std::string(peek().text()));
      skip();
    }
    entries.expressions.push_back(qe::Expression::make(qe::Kind::Property, std::move(property)));
  }
  match(TokenType::RParen);
  if (entries.expressions.empty()) return std::nullopt;
  return qe::Expression::make(qe::Kind::Tuple, std::move(entries));
}

// Returning nothing means that nothing was consumed, which parse_wrapped_options relies on when it
// compares positions to detect a stalled value list.
std::optional<qe::Expression> Parser::parse_option_value() {
  if (at_end() || check(TokenType::RParen) || check(TokenType::Comma) || check(TokenType::Eq))
    return std::nullopt;
  switch (peek().token_type) {
    case TokenType::String:
      return qe::Expression::make(qe::Kind::Literal, qe::Literal(qe::Literal_String{advance_text()}));
    case TokenType::Number:
      return qe::Expression::make(qe::Kind::Literal, qe::Literal(qe::Literal_Number{advance_text()}));
    case TokenType::True: case TokenType::False: {
      qe::BooleanLiteral b;
      b.value = peek().token_type == TokenType::True;
      skip();
      return qe::Expression::make(qe::Kind::Boolean, std::move(b));
    }
    default:
      break;
  }
  // A word followed by `=` is the key of the next option, not a value. Strings, numbers and
  // booleans have returned by now, so the test does not touch them.
  if (check_next(TokenType::Eq)) return std::nullopt;
  return var_node(advance_text());
}

std::uint64_t Parser::expect_non_negative_integer(std::string_view setting) {
  std::int64_t value = expect_number();
  // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
  if (value < 0) fail(fmt::format(fmt::runtime(messages::kMustBeNonNegativeInteger), setting));
  return static_cast<std::uint64_t>(value);
}

// Both bounds are inclusive: with 1 and 100, 100 passes and 101 fails. Negative input gets a
// message of its own, ahead of the range message.
std::uint32_t Parser::check_integer_range(std::string_view setting, std::uint32_t minimum,
                                          std::uint32_t maximum) {
  std::int64_t value = expect_number();
  if (value < 0) fail(fmt::format(fmt::runtime(messages::kMustBeNonNegative), setting));
  // The bounds are widened to the signed 64-bit type so that the comparison mixes no signedness. A
  // value that passes is at most maximum, so the cast below loses nothing.
  if (value < static_cast<std::int64_t>(minimum) || value > static_cast<std::int64_t>(maximum))
    fail(fmt::format(fmt::runtime(messages::kMustBeBetween), setting, minimum, maximum));
  return static_cast<std::uint32_t>(value);
}

// Starts at the first assignment, with the SETTINGS word already read. A comma with no assignment
// after it ends the list quietly, and an empty list still gives a property.
qe::Expression Parser::parse_settings_property() {
  qe::SettingsProperty settings;
  while (std::optional<qe::Expression> item = parse_assignment()) {
    settings.expressions.push_back(std::move(*item));
    if (!match(TokenType::Comma)) break;
  }
  return qe::Expression::make(qe::Kind::SettingsProperty, std::move(settings));
}

}  // namespace quilm_sql::parser
