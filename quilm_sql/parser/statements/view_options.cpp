// Options that views and tables share: the row access policy kept as text, the refresh trigger
// of a refreshing view, SYSTEM_VERSIONING with its retention period, and parenthesised lists.
#include <fmt/format.h>

#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

bool token_spells_word(const ParserToken* t, std::string_view word) {
  // A null token counts as no match, so callers can pass a peek beyond the end directly. Strings
  // are ruled out so that 'ROW' in quotes is not taken for the word.
  return t != nullptr && !is_string_like(t->token_type) && equals_ignore_case(t->text(), word);
}

bool is_name_word(const ParserToken& t, std::string_view word) {
  // Stricter than token_spells_word: the token must be a name, so a keyword token with the same
  // spelling does not match.
  return (t.token_type == TokenType::Identifier || t.token_type == TokenType::Var) &&
         equals_ignore_case(t.text(), word);
}

// A `Number` token as a number literal, consumed; nothing elsewhere.
std::optional<qe::Expression> read_number_literal(Parser& p) {
  if (!p.check(TokenType::Number)) return std::nullopt;
  return qe::Expression::make(qe::Kind::Literal, qe::Literal(qe::Literal_Number{p.advance_text()}));
}

}  // namespace

std::optional<std::string> Parser::parse_row_access_policy() {
  // Saved before the optional WITH, so that a WITH which opens some other option is given back
  // when the three words do not follow.
  Mark m = save();
  match(TokenType::With);
  if (!token_spells_word(peek_at(0), "ROW") || !token_spells_word(peek_at(1), "ACCESS") ||
      !token_spells_word(peek_at(2), "POLICY")) {
    restore(m);
    return std::nullopt;
  }
  position += 3;
  std::size_t from = position;
  // Stop words count just outside parentheses. In `ROW ACCESS POLICY p ON (comment, tag)` the
  // column names comment and tag are part of the policy, while a COMMENT after the `)` ends it.
  std::size_t depth = 0;
  while (!at_end()) {
    const ParserToken& t = peek();
    if (depth == 0) {
      TokenType k = t.token_type;
      if (k == TokenType::Semicolon || k == TokenType::Comment || k == TokenType::As ||
          k == TokenType::Refresh)
        break;
      if (is_name_word(t, "TAG") || is_name_word(t, "OPTIONS") || is_name_word(t, "BUILD") ||
          is_name_word(t, "SECURITY"))
        break;
      if ((token_spells_word(&t, "AUTO") && token_spells_word(peek_at(1), "REFRESH")) ||
          (token_spells_word(&t, "COPY") && token_spells_word(peek_at(1), "GRANTS")))
        break;
    }
    if (t.token_type == TokenType::LParen) ++depth;
    // The depth is unsigned, so a closing parenthesis with no partner must not lower it; wrapping
    // below zero would switch off every stop word that follows.
    if (t.token_type == TokenType::RParen && depth > 0) --depth;
    skip();
  }
  std::string text = tokens_text(from, position);
  if (text.empty()) return std::string("ROW ACCESS POLICY");
  return fmt::format("ROW ACCESS POLICY {}", text);
}

// Starts at the method word. `complete ON SCHEDULE EVERY 1 hour` gives method COMPLETE, kind
// SCHEDULE, every 1 and unit HOUR. EVERY and STARTS are looked for after SCHEDULE alone; with
// another kind the parse ends at that word.
qe::RefreshTriggerProperty Parser::parse_refresh_trigger_property() {
  qe::RefreshTriggerProperty refresh;
  refresh.method = ascii_upper(expect_identifier_or_keyword_text());
  expect(TokenType::On);
  std::string kind = ascii_upper(expect_identifier_or_keyword_text());
  refresh.kind = kind;
  if (kind == "SCHEDULE") {
    if (match_identifier_word("EVERY")) {
      if (auto every = read_number_literal(*this)) {
        refresh.every = std::move(*every);
        refresh.unit = ascii_upper(expect_identifier_or_keyword_text());
      }
    }
    if (match_identifier_word("STARTS"))
      refresh.starts = qe::Expression::make(qe::Kind::Literal,
                                            qe::Literal(qe::Literal_String{expect_string()}));
  }
  return refresh;
}

qe::Expression Parser::parse_system_versioning_property() {
  skip();
  expect(TokenType::Eq);
  qe::WithSystemVersioningProperty property;
  // OFF has no value of its own in the node: it is told by `on` staying unset, which is why the
  // property is returned untouched.
  if (match_identifier_word("OFF"))
    return qe::Expression::make(qe::Kind::WithSystemVersioningProperty, std::move(property));
  if (match_identifier_word("ON") || match(TokenType::On))
    property.on = qe::Expression::make(qe::Kind::Boolean, qe::BooleanLiteral{true});
  if (!check(TokenType::LParen))
    return qe::Expression::make(qe::Kind::WithSystemVersioningProperty, std::move(property));
  // The check above guarantees `(` for the first pass and the loop condition a comma for later
  // ones, so the blind skip is sound. `()` and a trailing comma leave through the break.
  do {
    skip();  // the `(` or `,`
    if (check(TokenType::RParen)) break;
    if (match_identifier_word("HISTORY_TABLE")) {
      expect(TokenType::Eq);
      property.this_ = qe::Expression::make(qe::Kind::Table, parse_object_name());
    } else if (match_identifier_word("DATA_CONSISTENCY_CHECK")) {
      expect(TokenType::Eq);
      qe::Identifier id;
      id.name = ascii_upper(expect_identifier_or_keyword_text());
      property.data_consistency = qe::Expression::make(qe::Kind::Identifier, std::move(id));
    } else if (match_identifier_word("HISTORY_RETENTION_PERIOD")) {
      expect(TokenType::Eq);
      property.retention_period = parse_retention_period();
    } else {
      // An unknown option is passed over by one token. A lone word is thus ignored, but in `FOO =
      // 1` the `=` is neither a comma nor the `)` expected after the loop.
      skip();
    }
  } while (check(TokenType::Comma));
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::WithSystemVersioningProperty, std::move(property));
}

// The period is kept as one variable holding text: `6 MONTHS` gives "6 " plus "MONTHS", and
// `INFINITE` has an empty number part and gives just the word. The space belongs to the number, so
// a unit alone has no leading blank.
qe::Expression Parser::parse_retention_period() {
  std::string number;
  if (check(TokenType::Number)) {
    // A number that reads into anything but a plain number literal (a cast, say) gives no
    // number part.
    qe::Expression n = parse_number_literal();
    if (const auto* literal = n.get_if<qe::Literal>()) {
      if (const auto* value = literal->get_if<qe::Literal_Number>())
        number = fmt::format("{} ", value->_0);
    }
  }
  std::string unit;
  if (auto u = read_retention_unit()) unit = u->as<qe::Var>().this_;
  qe::Var var;
  var.this_ = number + unit;
  return qe::Expression::make(qe::Kind::Var, std::move(var));
}

std::optional<qe::Expression> Parser::read_retention_unit() {
  if (at_end()) return std::nullopt;
  qe::Var var;
  // Whatever token comes next is taken as the unit, with its text as advance_text gives it; no
  // list of units is checked.
  var.this_ = advance_text();
  return qe::Expression::make(qe::Kind::Var, std::move(var));
}

std::vector<qe::Expression> Parser::parse_wrapped_identifiers() {
  expect(TokenType::LParen);
  std::vector<qe::Expression> list;
  // The list ends when no identifier can be read, so `()` gives an empty vector and `(a, )` gives
  // one name.
  while (auto id = parse_id_var()) {
    list.push_back(std::move(*id));
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::RParen);
  return list;
}

std::vector<qe::Expression> Parser::parse_wrapped_expression_list() {
  expect(TokenType::LParen);
  std::vector<qe::Expression> list = parse_expression_list();
  expect(TokenType::RParen);
  return list;
}

}  // namespace quilm_sql::parser
