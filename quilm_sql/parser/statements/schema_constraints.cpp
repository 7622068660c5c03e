// The constraints of parenthesised column schemas (view column lists and the like), PRIMARY KEY
// and UNIQUE with their options, and the SQL text of key expressions.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;

// ===== Constraints of column schemas =====

std::optional<qe::Expression> Parser::parse_constraint() {
  // Without the CONSTRAINT keyword this reads one constraint, and an empty result lets a caller
  // try something else, as parse_column_list_schema does with a column definition.
  if (!match(TokenType::Constraint)) return parse_unnamed_constraint();
  std::optional<qe::Expression> name = parse_id_var();
  if (!name) return std::nullopt;
  qe::Constraint c;
  c.this_ = std::move(*name);
  // One name covers the whole run that follows: `CONSTRAINT c NOT NULL CHECK (x > 0)` gives a
  // single Constraint node holding two expressions.
  c.expressions = parse_unnamed_constraints();
  return qe::Expression::make(qe::Kind::Constraint, std::move(c));
}

std::vector<qe::Expression> Parser::parse_unnamed_constraints() {
  std::vector<qe::Expression> list;
  while (std::optional<qe::Expression> c = parse_unnamed_constraint()) list.push_back(std::move(*c));
  return list;
}

// Tries each constraint form in turn and returns nullopt when none applies, which is what ends the
// loop in parse_unnamed_constraints. Two-word forms look at both words before moving, so a NOT
// without NULL stays unread.
std::optional<qe::Expression> Parser::parse_unnamed_constraint() {
  if (word_at(*this, 0, "PRIMARY") && word_at(*this, 1, "KEY")) {
    position += 2;
    // ClickHouse also takes a key without parentheses, as in `PRIMARY KEY id`, and that form is
    // kept as raw text. Everything else goes to the shared reader, where a missing list means a
    // column constraint and not an error.
    if (!is(DialectType::ClickHouse) || check(TokenType::LParen))
      return parse_primary_key_impl(false, false);
    NestingStep step(*this);
    qe::Expression e = parse_expression();
    return qe::Expression::make(qe::Kind::Raw, qe::Raw{fmt::format("PRIMARY KEY {}", qe::display_text(e))});
  }
  if (match_word("UNIQUE")) return parse_unique();
  if (word_at(*this, 0, "FOREIGN") && word_at(*this, 1, "KEY")) {
    position += 2;
    return parse_foreign_key();
  }
  if (match_word("CHECK")) {
    if (match(TokenType::LParen)) {
      qe::CheckColumnConstraint ch;
      {
        NestingStep step(*this);
        ch.this_ = parse_expression();
      }
      expect(TokenType::RParen);
      return qe::Expression::make(qe::Kind::CheckColumnConstraint, std::move(ch));
    }
  }
  if (word_at(*this, 0, "NOT") && word_at(*this, 1, "NULL")) {
    position += 2;
    return qe::Expression::make(qe::Kind::NotNullColumnConstraint, qe::NotNullColumnConstraint{});
  }
  // NULL and NOT NULL share one node kind, and only `allow_null` tells them apart, so code that
  // handles this kind must look at the flag.
  if (match_word("NULL")) {
    qe::NotNullColumnConstraint n;
    n.allow_null = boolean_node(true);
    return qe::Expression::make(qe::Kind::NotNullColumnConstraint, std::move(n));
  }
  if (match(TokenType::Default)) {
    // Marks the place just after DEFAULT, so the handler below can tell whether the value was
    // begun.
    const std::size_t after = position;
    try {
      qe::DefaultColumnConstraint d;
      d.this_ = parse_bitwise_or();
      // `DEFAULT 0 FOR qty` names the column the default belongs to, as a table-level constraint
      // does.
      if (match(TokenType::For)) d.for_column = expect_plain_identifier();
      return qe::Expression::make(qe::Kind::DefaultColumnConstraint, std::move(d));
    } catch (const ParseFailure&) {
      // The failure is passed over only if no token after DEFAULT was consumed, and the remaining
      // forms are then tried. Once the cursor has moved, the value was partly read and the error
      // goes on to the caller.
      if (position != after) throw;
    }
  }
  if (check_word("REFERENCES")) return parse_references();
  // PROJECTION and INDEX entries have no nodes of their own here; they are rebuilt as text in a
  // Raw node. The dialect test keeps these words free to be column names elsewhere.
  if (is(DialectType::ClickHouse) && !at_end()) {
    if (check_identifier_word("PROJECTION")) {
      skip();
      const std::string name = expect_identifier_or_keyword().name;
      if (match(TokenType::LParen)) {
        // The body is the token range between the parentheses. The skip stops on the closing one,
        // so `position` is the exclusive end and expect still finds the parenthesis to consume.
        const std::size_t start = position;
        skip_to_closing_paren(*this);
        const std::string body = tokens_text(start, position);
        expect(TokenType::RParen);
        return qe::Expression::make(qe::Kind::Raw, qe::Raw{fmt::format("PROJECTION {} ({})", name, body)});
      }
      if (match(TokenType::Index)) {
        std::optional<qe::Expression> e = parse_bitwise();
        if (!e) fail(std::string(table_messages::kClickHouseProjectionIndex));
        std::string suffix;
        if (match(TokenType::Type) && !at_end()) suffix = " TYPE " + advance_text();
        return qe::Expression::make(
            qe::Kind::Raw,
            qe::Raw{fmt::format("PROJECTION {} INDEX {}{}", name, qe::display_text(*e), suffix)});
      }
      return qe::Expression::make(qe::Kind::Raw, qe::Raw{fmt::format("PROJECTION {}", name)});
    }
    if (match(TokenType::Index)) {
      const std::string name = expect_identifier_or_keyword().name;
      std::optional<qe::Expression> indexed;
      try {
        indexed = parse_and();
      } catch (const ParseFailure&) {
        // Whatever failed inside the indexed expression, the caller sees the one ClickHouse index
        // message in place of the inner error.
        fail(std::string(table_messages::kClickHouseIndex));
      }
      std::optional<qe::Expression> type;
      if (match(TokenType::Type)) {
        // A type that parse_function does not accept is read by hand: a word with a parenthesised
        // list becomes a function node, a word alone an identifier.
        type = parse_function();
        if (!type && !at_end()) {
          std::string type_name = advance_text();
          if (match(TokenType::LParen)) {
            std::vector<qe::Expression> args;
            // Lets a type be written with empty parentheses, since parse_expression needs
            // something to read.
            if (!check(TokenType::RParen)) {
              do {
                args.push_back(parse_expression());
              } while (match(TokenType::Comma));
            }
            expect(TokenType::RParen);
            type = function_node(std::move(type_name), std::move(args));
          } else {
            type = identifier_node(std::move(type_name));
          }
        }
      }
      if (match_identifier_word("GRANULARITY")) (void)parse_expression();
      std::string text = fmt::format("INDEX {} ", name);
      if (type) text += fmt::format("{} TYPE {} ", qe::display_text(*indexed), qe::display_text(*type));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return qe::Expression::make(qe::Kind::Raw, qe::Raw{std::move(text)});
    }
  }
  return std::nullopt;
}

// Reads what follows PRIMARY KEY. With no parenthesis and `list_expected` false the result is a
// column constraint, as in `id INT PRIMARY KEY DESC`; otherwise it is a table key, so `PRIMARY KEY
// (a, b)` gives a PrimaryKey with two expressions. `list_optional` matters only when a list was
// expected and is missing.
qe::Expression Parser::parse_primary_key_impl(bool list_optional, bool list_expected) {
  bool desc = false;
  // ASC is consumed and leaves no trace. DESC is recorded only in the column form.
  if (!match(TokenType::Asc) && match(TokenType::Desc)) desc = true;
  std::optional<qe::Expression> name;
  // A word is taken as the key's name only when `(` comes right after it, as in `PRIMARY KEY pk
  // (a)`. Otherwise it stays unread and can still be an option such as RELY.
  if (!at_end() && is_name_kind(peek().token_type) && check_next(TokenType::LParen))
    name = parse_id_var();
  if (!list_expected && !check(TokenType::LParen)) {
    qe::PrimaryKeyColumnConstraint c;
    if (desc) c.desc = boolean_node(true);
    c.options = parse_primary_key_options();
    return qe::Expression::make(qe::Kind::PrimaryKeyColumnConstraint, std::move(c));
  }
  qe::PrimaryKey pk;
  if (name) pk.this_ = std::move(*name);
  if (match(TokenType::LParen)) {
    do {
      pk.expressions.push_back(parse_primary_key_part());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
  } else if (!list_optional) {
    fail(std::string(table_messages::kPrimaryKeyList));
  }
  // These parameters stand between the column list and the options, so they must be read first;
  // the option loop would stop at INCLUDE.
  if (std::optional<qe::Expression> params = parse_index_params()) pk.include = std::move(*params);
  pk.options = parse_primary_key_options();
  return qe::Expression::make(qe::Kind::PrimaryKey, std::move(pk));
}

qe::Expression Parser::parse_primary_key_part() {
  NestingStep step(*this);
  if (is(DialectType::ClickHouse)) return parse_expression();
  // A name directly before `(` is a call, as in `lower(name)`. Reading it as a plain field would
  // take `lower` and leave the parenthesis behind, so the whole expression is parsed instead.
  if (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword()) &&
      check_next(TokenType::LParen))
    return parse_expression();
  if (std::optional<qe::Expression> f = table_support::parse_field(*this)) return std::move(*f);
  return parse_expression();
}

// Collects options in the order written, each as one var node, and repeats are kept. The first
// word that is no option stays unread for the caller.
std::vector<qe::Expression> Parser::parse_primary_key_options() {
  std::vector<qe::Expression> options;
  while (!at_end()) {
    if (match(TokenType::On)) {
      if (at_end()) break;
      // The word after ON is taken as it stands and not checked: `ON DELETE SET NULL` gives the
      // kind DELETE, the action SET NULL and one node with the joined text.
      const std::string kind = advance_text();
      std::string action;
      if (word_at(*this, 0, "NO") && word_at(*this, 1, "ACTION")) {
        position += 2;
        action = "NO ACTION";
      } else if (match_word("CASCADE")) {
        action = "CASCADE";
      } else if (match_word("RESTRICT")) {
        action = "RESTRICT";
      } else if (match(TokenType::Set)) {
        if (match(TokenType::Null)) {
          action = "SET NULL";
        } else if (match(TokenType::Default)) {
          action = "SET DEFAULT";
        }
      }
      if (action.empty()) break;
      options.push_back(var_node(fmt::format("ON {} {}", kind, action)));
      continue;
    }
    std::string text;
    if (word_at(*this, 0, "NOT") && word_at(*this, 1, "ENFORCED")) {
      position += 2;
      text = "NOT ENFORCED";
    } else if (match_word("DEFERRABLE")) {
      text = "DEFERRABLE";
    } else if (word_at(*this, 0, "INITIALLY") && word_at(*this, 1, "DEFERRED")) {
      position += 2;
      text = "INITIALLY DEFERRED";
    } else if (match_word("NORELY")) {
      text = "NORELY";
    } else if (match_word("RELY")) {
      text = "RELY";
    } else {
      break;
    }
    options.push_back(var_node(std::move(text)));
  }
  return options;
}

// Starts after UNIQUE. `UNIQUE KEY uk (a, b)` stores a Schema named `uk` with two entries; with a
// name and no list, `this_` is the name itself, and with neither it stays unset. The KEY or INDEX
// word is not recorded.
qe::Expression Parser::parse_unique() {
  if (!match_word("KEY")) match_word("INDEX");
  qe::UniqueColumnConstraint u;
  if (match_words({"NULLS", "NOT", "DISTINCT"})) u.nulls = boolean_node(true);
  std::optional<qe::Expression> name = parse_id_var();
  std::optional<qe::Expression> schema = parse_column_list_schema(std::move(name));
  if (schema) u.this_ = std::move(*schema);
  if (match(TokenType::Using)) u.index_type = var_node(advance_text());
  return qe::Expression::make(qe::Kind::UniqueColumnConstraint, std::move(u));
}

// Wraps a parenthesised list around `this_`. Without a list, `this_` comes back unchanged and the
// cursor has not moved, so an empty result means there was neither a name nor a list.
std::optional<qe::Expression> Parser::parse_column_list_schema(std::optional<qe::Expression> this_) {
  if (!check(TokenType::LParen)) return this_;
  // A parenthesis that opens a query is no column list. It is left whole, with the cursor still on
  // `(`, for the caller to read.
  if (check_at(*this, 1, TokenType::Select) || check_at(*this, 1, TokenType::With)) return this_;
  skip();
  NestingStep step(*this);
  qe::Schema schema;
  if (this_) schema.this_ = std::move(*this_);
  if (!check(TokenType::RParen)) {
    while (true) {
      // Constraints are tried before column definitions; in the other order the word PRIMARY in
      // `PRIMARY KEY (a)` could be read as a column name.
      std::optional<qe::Expression> item = parse_constraint();
      if (!item) item = parse_field_def();
      // Neither reader found an item, so the loop ends and the expect below reports anything that
      // is not the closing parenthesis.
      if (!item) break;
      schema.expressions.push_back(std::move(*item));
      if (!match(TokenType::Comma)) break;
    }
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Schema, std::move(schema));
}

std::optional<qe::Expression> Parser::parse_index_params() {
  if (match_word("INCLUDE")) return qe::Expression::make(qe::Kind::IndexParameters, qe::IndexParameters{});
  // All three words must be present before the cursor moves, so a USING with another meaning stays
  // unread. The phrase gives no node.
  if (word_at(*this, 0, "USING") && word_at(*this, 1, "INDEX") && word_at(*this, 2, "TABLESPACE"))
    position += 3;
  return std::nullopt;
}

// `first` is the index of the key's first token, and the key must have just been parsed, because
// the current position serves as its end. `f(a, 1)` is rebuilt from the tree, while `f(a + b)`
// comes out as `f(?)` and is therefore copied from the statement. A string that itself contains
// `?` takes the second way too.
std::string Parser::key_sql_text(std::size_t first, const qe::Expression& key) const {
  std::string text = expression_to_sql_text(key);
  // A typed call (lower(name) is a Lower node) or an operator has no simple form; the key is
  // then written as it stands in the statement.
  if (text.find('?') == std::string::npos || position <= first) return text;
  // source_text is given the index of the last token, tokens_text the index after it. The check
  // above guarantees at least one token, so the subtraction cannot wrap below zero.
  std::string written = source_text(first, position - 1);
  return written.empty() ? tokens_text(first, position) : written;
}

// Covers names, calls, literals, booleans and NULL, and calls itself for arguments. Anything else
// becomes `?`, the mark key_sql_text searches for, so a new case here must not use that character
// for something it can express.
std::string Parser::expression_to_sql_text(const qe::Expression& e) {
  auto quoted_name = [](const qe::Identifier& id) {
    return id.quoted ? fmt::format("\"{}\"", id.name) : id.name;
  };
  switch (e.kind()) {
    case qe::Kind::Identifier:
      return e.as<qe::Identifier>().name;
    case qe::Kind::Column: {
      const qe::Column& c = e.as<qe::Column>();
      if (!c.table) return quoted_name(c.name);
      // Each part is quoted on its own, so a quoted table with an unquoted column gives `"T".c`.
      return fmt::format("{}.{}", quoted_name(*c.table), quoted_name(c.name));
    }
    case qe::Kind::Function: {
      const qe::Function& f = e.as<qe::Function>();
      std::string args;
      for (std::size_t i = 0; i < f.args.size(); ++i) {
        if (i > 0) args += ", ";
        args += expression_to_sql_text(f.args[i]);
      }
      return fmt::format("{}({})", f.name, args);
    }
    case qe::Kind::Literal: {
      const qe::Literal& l = e.as<qe::Literal>();
      if (const auto* s = l.get_if<qe::Literal_String>()) return fmt::format("'{}'", s->_0);
      if (const auto* n = l.get_if<qe::Literal_Number>()) return n->_0;
      return "?";
    }
    case qe::Kind::Boolean:
      return e.as<qe::BooleanLiteral>().value ? "TRUE" : "FALSE";
    case qe::Kind::Null:
      return "NULL";
    default:
      return "?";
  }
}

}  // namespace quilm_sql::parser
