// CAST, TRY_CAST and SAFE_CAST with their dialect forms, and NEXT VALUE FOR.
#include "quilm_sql/parser/call_form_messages.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// The target here is an expression rather than a parsed DataType, hence a node kind apart from
// Cast.
qe::Expression cast_to_str_type(qe::Expression operand, qe::Expression to) {
  qe::CastToStrType c;
  c.this_ = std::move(operand);
  c.to = std::move(to);
  return qe::Expression::make(qe::Kind::CastToStrType, std::move(c));
}

}  // namespace

// Reads the operand, then the ClickHouse forms that may replace or rename it, then the type and
// its DEFAULT and format clauses. The order matters: the comma form and the alias test must come
// before parse_data_type, which would take an alias for a type name.
qe::Expression Parser::parse_cast() {
  expect(TokenType::Cast);
  expect(TokenType::LParen);
  NestingStep step(*this);
  bool clickhouse = is(DialectType::ClickHouse);
  // Read at the OR level; a ClickHouse ternary or alias after it is picked up by the steps below.
  qe::Expression operand = parse_or();
  // The parameter mark doubles as the ternary operator: `CAST(a ? 1 : 2 AS String)` casts an
  // IfFunc. Without a colon the false branch is NULL.
  if (clickhouse && check(TokenType::Parameter)) {
    skip();
    // The mark is already taken, so the error for an empty true branch points at the colon.
    if (check(TokenType::Colon)) fail(std::string(kExpectedTrueBranch));
    qe::IfFunc f;
    f.condition = std::move(operand);
    f.true_value = parse_or();
    f.false_value = match(TokenType::Colon) ? parse_or() : qe::Expression(qe::Kind::Null);
    operand = qe::Expression::make(qe::Kind::IfFunc, std::move(f));
  }
  operand = parse_clickhouse_implicit_alias(std::move(operand));
  // The function-like form, `CAST(x, 'Int32')`: the target may be any expression and there is no
  // AS.
  if (clickhouse && match(TokenType::Comma)) {
    qe::Expression to = parse_clickhouse_argument_alias(parse_expression());
    expect(TokenType::RParen);
    return cast_to_str_type(std::move(operand), std::move(to));
  }
  expect(TokenType::As);
  if (clickhouse && !at_end() &&
      (is_name_like_kind(peek().token_type) || check_nonreserved_keyword())) {
    // A name after AS is either an alias or the type, and the token behind it decides. In `CAST(x
    // AS y AS String)` a second AS follows, so `y` is an alias; in `CAST(x AS Decimal(10, 2))` a
    // parenthesis follows, so nothing is taken and the type reader starts at `Decimal`.
    const ParserToken* after = peek_at(1);
    if (after != nullptr && after->token_type == TokenType::As) {
      operand = alias_node(std::move(operand), expect_identifier_or_keyword());
      expect(TokenType::As);
    } else if (after != nullptr && after->token_type == TokenType::Comma) {
      // `CAST(x AS y, 'Int32')`: the alias joins the comma form, and the target is an expression
      // again.
      operand = alias_node(std::move(operand), expect_identifier_or_keyword());
      expect(TokenType::Comma);
      qe::Expression to = parse_clickhouse_argument_alias(parse_expression());
      expect(TokenType::RParen);
      return cast_to_str_type(std::move(operand), std::move(to));
    }
  }
  qe::Cast c;
  c.this_ = std::move(operand);
  // Teradata can give a format with no type, so the type is set to Unknown. Tested before the type
  // is read, or FORMAT itself would be handed to the type reader.
  if (is(DialectType::Teradata) && match(TokenType::Format)) {
    c.to = qe::DataType::Unknown{};
    c.format = parse_expression();
    // Comments behind the closing parenthesis are kept on the cast; otherwise they would be lost
    // with the token.
    c.trailing_comments = expect(TokenType::RParen).trailing_comments;
    return qe::Expression::make(qe::Kind::Cast, std::move(c));
  }
  c.to = parse_data_type();
  if (match(TokenType::Default)) {
    // A primary, so that the reading stops before ON. Once DEFAULT is taken, the three words after
    // the value are mandatory.
    c.default_ = parse_primary();
    if (!match_words({"ON", "CONVERSION", "ERROR"}))
      fail(std::string(call_form_messages::kExpectedOnConversionError));
  }
  if (match(TokenType::Comma)) {
    c.format = parse_expression();
  } else if (match(TokenType::Format)) {
    // After the FORMAT word the format is a primary, with or without parentheses, while the comma
    // form above takes a whole expression.
    bool parenthesised = match(TokenType::LParen);
    qe::Expression format = parse_primary();
    if (parenthesised) expect(TokenType::RParen);
    // The zone applies to the format, not to the operand: the format is wrapped in AtTimeZone
    // before it is stored.
    if (match_words({"AT", "TIME", "ZONE"})) {
      qe::AtTimeZone z;
      z.this_ = std::move(format);
      z.zone = parse_primary();
      format = qe::Expression::make(qe::Kind::AtTimeZone, std::move(z));
    }
    c.format = std::move(format);
  }
  c.trailing_comments = expect(TokenType::RParen).trailing_comments;
  return qe::Expression::make(qe::Kind::Cast, std::move(c));
}

namespace {

// Both casts share the Cast payload and differ in keyword and node kind. Fewer forms are read than
// in parse_cast: no DEFAULT clause, no comma format, no ClickHouse alias or ternary.
qe::Expression read_try_or_safe_cast(Parser& p, TokenType keyword, qe::Kind kind) {
  p.expect(keyword);
  p.expect(TokenType::LParen);
  NestingStep step(p);
  qe::Cast c;
  c.this_ = p.parse_or();
  p.expect(TokenType::As);
  c.to = p.parse_data_type();
  if (p.match(TokenType::Format)) c.format = p.parse_expression();
  c.trailing_comments = p.expect(TokenType::RParen).trailing_comments;
  return qe::Expression::make(kind, std::move(c));
}

}  // namespace

qe::Expression Parser::parse_try_cast() {
  return read_try_or_safe_cast(*this, TokenType::TryCast, qe::Kind::TryCast);
}

qe::Expression Parser::parse_safe_cast() {
  return read_try_or_safe_cast(*this, TokenType::SafeCast, qe::Kind::SafeCast);
}

// Takes a name, or a non-reserved keyword used as one. On anything else the result is empty and
// the cursor has not moved, so a caller can try another reading.
std::optional<qe::Identifier> Parser::parse_id_var_name() {
  if (at_end()) return std::nullopt;
  TokenType t = peek().token_type;
  if (t == TokenType::Identifier || t == TokenType::Var || t == TokenType::QuotedIdentifier ||
      check_nonreserved_keyword()) {
    qe::Identifier id = qe::make_identifier(peek_text());
    id.quoted = t == TokenType::QuotedIdentifier;
    skip();
    return id;
  }
  return std::nullopt;
}

// Called with one token, NEXT, already consumed. If VALUE FOR does not follow, the cursor steps
// back over that token, so the caller can read it as an ordinary name.
std::optional<qe::Expression> Parser::parse_next_value_for() {
  if (!(check_word("VALUE") && peek_at(1) != nullptr &&
        !is_string_like(peek_at(1)->token_type) && equals_ignore_case(peek_at(1)->text(), "FOR"))) {
    if (position > 0) --position;
    return std::nullopt;
  }
  skip();
  skip();
  std::optional<qe::Identifier> first = parse_id_var_name();
  // Past VALUE FOR there is no stepping back, so a missing name is an error.
  if (!first) fail(std::string(call_form_messages::kExpectedSequenceName));
  std::vector<qe::Identifier> parts;
  parts.push_back(std::move(*first));
  while (match(TokenType::Dot)) {
    if (at_end()) break;
    TokenType t = peek().token_type;
    // After a dot any keyword may be a part, reserved or not; the first part is stricter.
    if (!(is_name_like_kind(t) || check_keyword())) break;
    qe::Identifier part = qe::make_identifier(peek_text());
    part.quoted = t == TokenType::QuotedIdentifier;
    skip();
    parts.push_back(std::move(part));
  }
  qe::NextValueFor n;
  // Up to two parts fit a Column: `s.seq` has table `s` and name `seq`. Longer names nest from the
  // left, so `db.s.seq` becomes Dot(Dot(db, s), seq).
  if (parts.size() <= 2) {
    qe::Column c;
    c.name = std::move(parts.back());
    if (parts.size() == 2) c.table = std::move(parts.front());
    n.this_ = qe::Expression::make(qe::Kind::Column, std::move(c));
  } else {
    qe::Expression e = qe::Expression::make(qe::Kind::Identifier, std::move(parts.front()));
    for (std::size_t i = 1; i < parts.size(); ++i) {
      qe::DotAccess d;
      d.this_ = std::move(e);
      d.field = std::move(parts[i]);
      e = qe::Expression::make(qe::Kind::Dot, std::move(d));
    }
    n.this_ = std::move(e);
  }
  if (match(TokenType::Over) && match(TokenType::LParen)) {
    // The ordering is optional: an empty `OVER ()` is accepted and leaves `order` unset.
    if (std::optional<qe::Expression> order = parse_order()) n.order = std::move(*order);
    expect(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::NextValueFor, std::move(n));
}

}  // namespace quilm_sql::parser
