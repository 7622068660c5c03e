// Generated and computed columns (GENERATED ... AS IDENTITY / ROW / (expr), AS (expr)) and the
// tag lists of columns and tables.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"
#include "quilm_sql/tokens/tokenizer.h"

namespace quilm_sql::parser {

using namespace table_support;
using CT = qe::ConstraintType;
using CC = qe::ColumnConstraint;

// Reads the generated forms of a column and adds the result to its ColumnDef through
// add_constraint; tag lists are read separately and returned as key and value properties. The
// clause reader skips its first token unchecked, so the caller must already stand on GENERATED.
// After AS it branches to a row bound, a parenthesised expression or an identity. The shorter AS
// form has its own reader, which knows PERSISTED as well as STORED and VIRTUAL.
void Parser::parse_generated_clause(qe::ColumnDef& column) {
  skip();
  qe::GeneratedAsIdentity identity;
  if (match(TokenType::By)) {
    expect(TokenType::Default);
    identity.always = false;
    // ON NULL is read only after BY DEFAULT. Both tokens are tested before the position moves.
    if (check(TokenType::On) && check_next(TokenType::Null)) {
      position += 2;
      identity.on_null = true;
    }
  } else {
    expect(TokenType::Always);
    identity.always = true;
  }
  expect(TokenType::As);
  // The row and expression forms return early with their own constraint, so the identity built up
  // so far is used only when neither applies.
  if (match(TokenType::Row)) {
    qe::GeneratedAsRow row;
    if (match(TokenType::Start)) {
      row.start = true;
    } else {
      // ROW takes START or END and nothing else; a false row.start therefore means END.
      expect(TokenType::End);
    }
    row.hidden = match_identifier_word("HIDDEN");
    add_constraint(column, CC(qe::ColumnConstraint_GeneratedAsRow{row}), CT::GeneratedAsRow);
    return;
  }
  if (match(TokenType::LParen)) {
    qe::ComputedColumn computed;
    {
      NestingStep step(*this);
      computed.expression = parse_expression();
    }
    expect(TokenType::RParen);
    // STORED sets persisted as well as the kind, VIRTUAL only the kind. With neither word both
    // fields keep their defaults.
    if (match_identifier_word("STORED")) {
      computed.persisted = true;
      computed.persistence_kind = "STORED";
    } else if (match_identifier_word("VIRTUAL")) {
      computed.persistence_kind = "VIRTUAL";
    }
    add_constraint(column, CC(qe::ColumnConstraint_ComputedColumn{std::move(computed)}),
                   CT::ComputedColumn);
    return;
  }
  // The option list is optional: a bare IDENTITY goes straight to the constraint below with only
  // always and on_null decided.
  if (match(TokenType::Identity) && match(TokenType::LParen)) {
    while (true) {
      if (at_end() || check(TokenType::RParen)) {
        // The end of input comes here too, so an unclosed list is handled by expect() and does not
        // keep the loop running.
        expect(TokenType::RParen);
        break;
      }
      // Options come in any order, and BY and WITH are optional filler. `START WITH 10 INCREMENT
      // BY -5` gives start 10 and increment -5, the sign being why parse_unary is used.
      if (match(TokenType::Increment)) {
        match(TokenType::By);
        identity.increment = parse_unary();
      } else if (match(TokenType::Minvalue)) {
        identity.minvalue = parse_unary();
      } else if (match(TokenType::Maxvalue)) {
        identity.maxvalue = parse_unary();
      } else if (match(TokenType::Start)) {
        match(TokenType::With);
        identity.start = parse_unary();
      } else if (match(TokenType::Cycle)) {
        identity.cycle = true;
      } else if (check(TokenType::No) && check_next(TokenType::Cycle)) {
        position += 2;
        identity.cycle = false;
      } else {
        skip();  // CACHE 20 and the like pass without effect
      }
    }
  }
  add_constraint(column, CC(qe::ColumnConstraint_GeneratedAsIdentity{std::move(identity)}),
                 CT::GeneratedAsIdentity);
}

// Reads the expression and what follows it. The flag says whether this method must consume the
// surrounding parentheses itself; the nesting step covers only the expression in either case.
void Parser::parse_computed_column(qe::ColumnDef& column, bool parenthesised) {
  if (parenthesised) expect(TokenType::LParen);
  qe::ComputedColumn computed;
  {
    NestingStep step(*this);
    computed.expression = parse_expression();
  }
  if (parenthesised) expect(TokenType::RParen);
  if (match_identifier_word("STORED")) {
    computed.persistence_kind = "STORED";
    computed.persisted = true;
  } else if (match_identifier_word("VIRTUAL")) {
    computed.persistence_kind = "VIRTUAL";
  } else if (match_identifier_word("PERSISTED")) {
    computed.persistence_kind = "PERSISTED";
    computed.persisted = true;
    // Words that start a column option are no type: PERSISTED PRIMARY KEY leaves the key to the
    // caller.
    const bool no_type_here = at_end() || check(TokenType::RParen) || check(TokenType::Comma) ||
                              check(TokenType::Semicolon) || check(TokenType::Not) ||
                              check(TokenType::PrimaryKey) || check(TokenType::Unique) ||
                              check(TokenType::Constraint) || check(TokenType::Check) ||
                              check(TokenType::References) || check(TokenType::Default) ||
                              check(TokenType::Null) || check(TokenType::Comment);
    if (no_type_here) {
      // no type
    } else if (equals_ignore_case(peek_text(), "AUTO")) {
      // AUTO stands in the place of a type but names none, so data_type stays empty.
      skip();
    } else if (is_keyword_type(peek().token_type) || is_name_kind(peek().token_type)) {
      computed.data_type = parse_data_type();
    }
    // NOT NULL is taken into the computed column only after PERSISTED, with or without a type:
    // `PERSISTED INT NOT NULL` fills both data_type and not_null. After STORED or VIRTUAL it is
    // left for the caller.
    if (check(TokenType::Not) && check_next(TokenType::Null)) {
      position += 2;
      computed.not_null = true;
    }
  }
  add_constraint(column, CC(qe::ColumnConstraint_ComputedColumn{std::move(computed)}),
                 CT::ComputedColumn);
}

// Reads `(key = value, ...)` with at least one pair, since the body runs before the first comma
// test. A key may be a keyword.
std::vector<qe::Expression> Parser::parse_tag_list() {
  expect(TokenType::LParen);
  std::vector<qe::Expression> tags;
  do {
    qe::Property property;
    property.this_ = identifier_node(expect_identifier_or_keyword_text());
    expect(TokenType::Eq);
    property.value = parse_primary();
    tags.push_back(qe::Expression::make(qe::Kind::Property, std::move(property)));
  } while (match(TokenType::Comma));
  expect(TokenType::RParen);
  return tags;
}

}  // namespace quilm_sql::parser
