// Session statements: SET in its dialect forms, ALTER SESSION, USE, SUMMARIZE and DEALLOCATE.
#include <fmt/format.h>

#include "quilm_sql/parser/statements/session_support.h"
#include "quilm_sql/parser/typed_functions.h"

namespace quilm_sql::parser {

using namespace session;

namespace {

// `no_equals` records that the value followed the name directly, which tells `SET x 1` from `SET x
// = 1`. An absent `kind` leaves the item's own field unset.
qe::SetItem set_item(qe::Expression name, qe::Expression value, std::optional<std::string> kind,
                     bool no_equals) {
  qe::SetItem item;
  item.name = std::move(name);
  item.value = std::move(value);
  if (kind) item.kind = std::move(*kind);
  item.no_equals = no_equals;
  return item;
}

qe::Expression set_statement(std::vector<qe::SetItem> items) {
  qe::SetStatement s;
  s.items = std::move(items);
  return qe::Expression::make(qe::Kind::SetStatement, std::move(s));
}

qe::Expression one_item(qe::SetItem item) {
  std::vector<qe::SetItem> items;
  items.push_back(std::move(item));
  return set_statement(std::move(items));
}

// DEFAULT as a name, or the primary after the word.
qe::Expression default_or_primary(Parser& p) {
  if (p.match(TokenType::Default)) return identifier_node("DEFAULT");
  return p.parse_primary();
}

// A value after `=`, `:=` or TO: ON and OFF as written, DEFAULT, else an expression.
qe::Expression set_value(Parser& p) {
  // ON and OFF are tested ahead of the expression reader so that they stay plain words, in the
  // case they were written.
  if (p.check(TokenType::On) || p.check_word("OFF")) return identifier_node(p.advance_text());
  if (p.match(TokenType::Default)) return identifier_node("DEFAULT");
  return p.parse_expression();
}

// The characteristics of SET TRANSACTION, each a run of words, joined by ", ".
std::string transaction_characteristics(Parser& p) {
  std::vector<std::string> modes;
  while (true) {
    std::string mode;
    while (!p.at_end()) {
      TokenType t = p.peek().token_type;
      // ONLY and REPEATABLE are listed by type, and other keywords count if they are not reserved.
      // Comma and semicolon are ruled out first, since they end a run. `READ ONLY, ISOLATION LEVEL
      // SERIALIZABLE` is meant as two runs of words.
      bool word = t == TokenType::Identifier || t == TokenType::QuotedIdentifier ||
                  t == TokenType::Var || t == TokenType::Only || t == TokenType::Repeatable ||
                  (t != TokenType::Comma && t != TokenType::Semicolon && p.check_nonreserved_keyword());
      if (!word) break;
      if (!mode.empty()) mode += ' ';
      mode += p.advance_text();
    }
    // An empty run adds nothing, so no separator is written for it.
    if (!mode.empty()) modes.push_back(std::move(mode));
    if (!p.match(TokenType::Comma)) break;
  }
  std::string out;
  for (const std::string& m : modes) {
    if (!out.empty()) out += ", ";
    out += m;
  }
  return out;
}

// The text of a token taken with advance: the last token's text at the end, nothing consumed.
std::string take_text(Parser& p) { return p.advance().text_string(); }

}  // namespace

qe::Expression Parser::read_set(std::size_t) { return parse_set(); }

// Tries the fixed forms first, each of which returns its own statement: session authorization,
// then the T-SQL and Teradata ones, then CHARACTER SET and NAMES. What is left goes through a loop
// over comma-separated items. The order matters, because the loop accepts almost any word as a
// variable name and would take those leading words too.
qe::Expression Parser::parse_set() {
  std::size_t start = position;
  expect(TokenType::Set);

  std::optional<std::string> auth_kind;
  bool auth = false;
  // A phrase has to match as a whole. `SET SESSION x = 1` fits none of the three, so SESSION is
  // still unread when the item loop takes it as the kind.
  if (match_words({"LOCAL", "SESSION", "AUTHORIZATION"})) {
    auth = true;
    auth_kind = "LOCAL";
  } else if (match_words({"SESSION", "SESSION", "AUTHORIZATION"})) {
    auth = true;
    auth_kind = "SESSION";
  } else if (match_words({"SESSION", "AUTHORIZATION"})) {
    auth = true;
  }
  if (auth) {
    if (at_end() || check(TokenType::Semicolon))
      fail(std::string(session_messages::kSessionAuthorizationValue));
    qe::Expression value = default_or_primary(*this);
    return one_item(
        set_item(identifier_node("SESSION AUTHORIZATION"), std::move(value), auth_kind, true));
  }

  if (is(DialectSet{DialectType::TSQL}) && !at_end() && is_name_kind(peek().token_type)) {
    if (check_identifier_word("STATISTICS")) {
      // Goes back to SET so that the whole statement, keyword included, is kept as a command.
      position = start;
      return parse_command_from(start);
    }
    if (match_identifier_word("IDENTITY_INSERT")) {
      qe::TableRef table = parse_object_name();
      // The word is checked before it is consumed, then stored in upper case. `SET IDENTITY_INSERT
      // dbo.t on` gives one item whose value is a tuple of the table and ON.
      if (!(check(TokenType::On) || check_word("OFF")))
        fail(std::string(session_messages::kIdentityInsertOnOff));
      std::string on_off = ascii_upper(advance_text());
      qe::Tuple pair;
      pair.expressions.push_back(qe::Expression::make(qe::Kind::Table, std::move(table)));
      pair.expressions.push_back(identifier_node(std::move(on_off)));
      return one_item(set_item(identifier_node("IDENTITY_INSERT"),
                               qe::Expression::make(qe::Kind::Tuple, std::move(pair)),
                               std::nullopt, true));
    }
  }

  if (is(DialectType::Teradata) && check_identifier_word("QUERY_BAND")) {
    skip();
    expect(TokenType::Eq);
    qe::QueryBand band;
    // NONE, a string and any other primary are told apart here; NONE becomes a var node, so it
    // cannot be confused with the string 'NONE'.
    if (match_identifier_word("NONE")) {
      band.this_ = var_node("NONE");
    } else if (check(TokenType::String)) {
      band.this_ = string_literal(advance_text());
    } else {
      band.this_ = parse_primary();
    }
    // UPDATE, SESSION and TRANSACTION may arrive as plain words or as keyword tokens, so both are
    // tried each time.
    if (match_identifier_word("UPDATE") || match(TokenType::Update)) band.update = boolean_node(true);
    match(TokenType::For);
    std::optional<std::string> scope;
    if (match_identifier_word("SESSION") || match(TokenType::Session)) {
      // VOLATILE right after SESSION joins it as `SESSION VOLATILE`; the separate branch below is
      // for VOLATILE standing alone.
      scope = match_identifier_word("VOLATILE") ? "SESSION VOLATILE" : "SESSION";
    } else if (match_identifier_word("TRANSACTION") || match(TokenType::Transaction)) {
      scope = "TRANSACTION";
    } else if (match_identifier_word("VOLATILE")) {
      scope = "VOLATILE";
    }
    if (scope) band.scope = var_node(std::move(*scope));
    return qe::Expression::make(qe::Kind::QueryBand, std::move(band));
  }

  bool variable_mark = false;
  if (!at_end() && is_name_kind(peek().token_type)) {
    if (match_identifier_word("CHARACTER")) {
      // After CHARACTER the word SET is required, and it arrives as the same token type that
      // opened the statement.
      expect(TokenType::Set);
      qe::Expression value = default_or_primary(*this);
      return one_item(set_item(identifier_node("CHARACTER SET"), std::move(value), std::nullopt, false));
    }
    if (match_identifier_word("NAMES")) {
      qe::Expression value = default_or_primary(*this);
      std::vector<qe::SetItem> items;
      items.push_back(set_item(identifier_node("NAMES"), std::move(value), std::nullopt, false));
      // `SET NAMES utf8 COLLATE utf8_bin` becomes two items of one statement, NAMES first.
      if (match_identifier_word("COLLATE"))
        items.push_back(set_item(identifier_node("COLLATE"), parse_primary(), std::nullopt, false));
      return set_statement(std::move(items));
    }
    if (check(TokenType::Var) &&
        (equals_ignore_case(peek_text(), "VAR") || equals_ignore_case(peek_text(), "VARIABLE"))) {
      const ParserToken* next = peek_at(1);
      // VAR or VARIABLE is a marker only when something other than an assignment sign follows.
      // `SET VARIABLE x = 1` marks x, while `SET VAR = 1` assigns to a variable called VAR. With
      // no next token the word is likewise a name.
      if (next != nullptr && next->token_type != TokenType::Eq &&
          next->token_type != TokenType::ColonEq && next->token_type != TokenType::To) {
        skip();
        variable_mark = true;
      }
    }
  }

  std::vector<qe::SetItem> items;
  while (true) {
    // The scope belongs to one item, so it starts empty on each round: in `SET GLOBAL a = 1, b =
    // 2` only `a` is GLOBAL.
    std::optional<std::string> kind;
    if (match_identifier_word("GLOBAL")) {
      kind = "GLOBAL";
    } else if (match_identifier_word("SESSION")) {
      kind = "SESSION";
    } else if (match_identifier_word("PERSIST")) {
      kind = "PERSIST";
    } else if (match_identifier_word("PERSIST_ONLY")) {
      kind = "PERSIST_ONLY";
    } else if (match(TokenType::Local)) {
      kind = "LOCAL";
    } else if (variable_mark) {
      kind = "VARIABLE";
      // Cleared after its first use, so in `SET VARIABLE x = 1, y = 2` the second item gets no
      // kind.
      variable_mark = false;
    }

    // Returns at once, because transaction_characteristics consumes the commas between its own
    // parts. Items read earlier stay in the list.
    if (match(TokenType::Transaction)) {
      std::string modes = transaction_characteristics(*this);
      items.push_back(set_item(identifier_node("TRANSACTION"), identifier_node(std::move(modes)),
                               std::move(kind), false));
      return set_statement(std::move(items));
    }

    qe::Expression name;
    std::string name_text;
    bool list = false;
    auto suffixes = [&] {
      while (match(TokenType::Dot)) name_text += "." + take_text(*this);
      // A colon directly before `=` belongs to the assignment and not to the name, so it is left
      // in place; other colons extend the name, as in `a:b`.
      while (check(TokenType::Colon) && !check_next(TokenType::Eq)) {
        skip();
        name_text += ":" + take_text(*this);
      }
    };
    if (at_end()) {
      name_text = last_token().text_string();
      suffixes();
    } else if (match(TokenType::LParen)) {
      // A target in parentheses, as in `(a, b) = ...`, becomes a tuple of columns. `list` keeps
      // the step after this chain from replacing that tuple with an identifier.
      list = true;
      qe::Tuple columns;
      while (true) {
        columns.expressions.push_back(column_node(make_identifier(take_text(*this))));
        if (!match(TokenType::Comma)) break;
      }
      expect(TokenType::RParen);
      name = qe::Expression::make(qe::Kind::Tuple, std::move(columns));
    } else if (match(TokenType::DAt)) {
      // The sign is a token of its own, so it is put back in front of the name; `@@` names also
      // take dotted parts, as in `@@GLOBAL.x`.
      name_text = "@" + take_text(*this);
    } else if (match(TokenType::AtAt)) {
      name_text = "@@" + take_text(*this);
      while (match(TokenType::Dot)) name_text += "." + take_text(*this);
    } else {
      name_text = advance_text();
      suffixes();
    }
    if (!list) name = identifier_node(name_text);

    qe::Expression value;
    bool no_equals = false;
    // A bare name still makes an item. This test comes first because the last branch would
    // otherwise ask parse_expression to read a comma or the end.
    if (at_end() || check(TokenType::Comma) || check(TokenType::Semicolon)) {
      value = identifier_node("");
    } else if (match(TokenType::Eq) || match(TokenType::ColonEq) || match(TokenType::To)) {
      value = set_value(*this);
    } else if (check(TokenType::On) || check_word("OFF")) {
      // Without an assignment sign the switch word joins the name: `SET NOCOUNT ON` gives the name
      // `NOCOUNT ON`, and the value carries nothing.
      std::string word = advance_text();
      name = identifier_node(list ? word : name_text + " " + word);
      value = identifier_node("");
    } else {
      // Something follows the name with no sign between them, as in `SET x 1`; the flag keeps that
      // form.
      value = parse_expression();
      no_equals = true;
    }
    items.push_back(set_item(std::move(name), std::move(value), std::move(kind), no_equals));
    if (!match(TokenType::Comma)) break;
  }
  return set_statement(std::move(items));
}

// Reads one assignment of ALTER SESSION SET. Unlike parse_set it does not fail on a missing target
// or sign: it puts the cursor back where it started and returns nullopt. TRANSACTION is the
// exception, returning at once with a Null value and leaving the words after it unread.
std::optional<qe::Expression> Parser::parse_set_item_assignment() {
  if (match_word("TRANSACTION"))
    return qe::Expression::make(qe::Kind::SetItem,
                                set_item(var_node("TRANSACTION"),
                                         qe::Expression(qe::Kind::Null),
                                         std::nullopt, false));
  Mark start = save();
  std::optional<qe::Expression> name;
  try {
    name = parse_primary();
  } catch (ParseFailure&) {
    // parse_primary may have consumed tokens before it threw, so the next reader has to start from
    // the saved place.
    restore(start);
    name = typed::parse_var(*this);
    if (!name) {
      try {
        std::optional<qe::Expression> column = parse_column_reference();
        name = column ? parse_column_ops_with_expr(std::move(column)) : parse_subscript();
      } catch (ParseFailure&) {
        name.reset();
      }
      if (!name) {
        restore(start);
        return std::nullopt;
      }
    }
  }
  // The string test must come before the text comparison: a string token holding `=` has the same
  // text as the operator but is a value.
  if (at_end() || is_string_like(peek().token_type) ||
      !(peek_text() == "=" || peek_text() == ":=" || equals_ignore_case(peek_text(), "TO"))) {
    restore(start);
    return std::nullopt;
  }
  skip();
  std::optional<qe::Expression> value;
  if (match(TokenType::True)) {
    value = boolean_node(true);
  } else if (match(TokenType::False)) {
    value = boolean_node(false);
  } else if (check(TokenType::String)) {
    value = string_literal(advance_text());
  } else {
    // A name is tried before a primary, so `x = abc` takes abc as a word. Only when neither a name
    // nor a primary can be read does the var reader get its turn, from the place saved before the
    // primary.
    value = parse_id_var();
    if (!value) {
      Mark at_value = save();
      try {
        value = parse_primary();
      } catch (ParseFailure&) {
        restore(at_value);
        try {
          value = typed::parse_var(*this);
        } catch (ParseFailure&) {
          value.reset();
        }
      }
    }
  }
  // A value that none of the readers could take becomes a Null node, so the item is still produced
  // once the sign has been read.
  qe::Expression v = value ? std::move(*value) : qe::Expression(qe::Kind::Null);
  // Identifiers and columns are both reduced to a var node with just the name, so the tree is the
  // same whichever reader took the word.
  if (v.is(qe::Kind::Identifier)) {
    v = var_node(v.as<qe::Identifier>().name);
  } else if (v.is(qe::Kind::Column)) {
    v = var_node(v.as<qe::Column>().name.name);
  }
  return qe::Expression::make(qe::Kind::SetItem,
                              set_item(std::move(*name), std::move(v), std::nullopt, false));
}

qe::Expression Parser::parse_alter_session(std::size_t start) {
  // The ALTER dispatcher leaves the cursor on SESSION; the body starts after it.
  if (check_word("SESSION")) skip();
  std::size_t body = position;
  // Puts the cursor back to the start of the body, undoing whatever was read after SESSION, and
  // returns a command node with the two keywords alone.
  auto fallback = [&] {
    position = body;
    (void)start;
    return command_node("ALTER SESSION");
  };
  if (at_end() || is_string_like(peek().token_type)) return fallback();
  qe::AlterSession session;
  if (match(TokenType::Set)) {
    do {
      // A failed item leaves the cursor on its first token, so the comma test below normally ends
      // the list there and nothing is added for it.
      if (std::optional<qe::Expression> item = parse_set_item_assignment())
        session.expressions.push_back(std::move(*item));
    } while (match(TokenType::Comma));
  } else if (match_word("UNSET")) {
    do {
      if (std::optional<qe::Expression> name = parse_id_var())
        session.expressions.push_back(std::move(*name));
    } while (match(TokenType::Comma));
    // Marks the expressions as names to unset; without the flag they are assignments.
    session.unset = boolean_node(true);
  } else {
    return fallback();
  }
  return qe::Expression::make(qe::Kind::AlterSession, std::move(session));
}

qe::Expression Parser::read_use(std::size_t) { return parse_use(); }

qe::Expression Parser::parse_use() {
  expect(TokenType::Use);
  qe::Use use;
  if (check(TokenType::Var) && equals_ignore_case(peek_text(), "SECONDARY")) {
    skip();
    const ParserToken* next = at_end() ? nullptr : &peek();
    if (next != nullptr && next->token_type == TokenType::Var &&
        equals_ignore_case(next->text(), "ROLES")) {
      skip();
      std::string roles;
      // `USE SECONDARY ROLES a, b` stores both names in one identifier as `a, b`. With no name
      // after ROLES the loop does not run and ALL is used.
      while (check(TokenType::Var) || check(TokenType::All) || check(TokenType::Identifier)) {
        if (!roles.empty()) roles += ", ";
        roles += advance_text();
        if (!match(TokenType::Comma)) break;
      }
      use.kind = qe::UseKind::SecondaryRoles;
      use.this_ = make_identifier(roles.empty() ? "ALL" : roles);
      return qe::Expression::make(qe::Kind::Use, std::move(use));
    }
  }
  // The kind is set only when a keyword names it, so `USE db` leaves it unset. ROLE and CATALOG
  // are compared by text because they arrive as ordinary words.
  if (match(TokenType::Database)) {
    use.kind = qe::UseKind::Database;
  } else if (match(TokenType::Schema)) {
    use.kind = qe::UseKind::Schema;
  } else if (match(TokenType::Warehouse)) {
    use.kind = qe::UseKind::Warehouse;
  } else if (check(TokenType::Var) && equals_ignore_case(peek_text(), "ROLE")) {
    skip();
    use.kind = qe::UseKind::Role;
  } else if (check(TokenType::Var) && equals_ignore_case(peek_text(), "CATALOG")) {
    skip();
    use.kind = qe::UseKind::Catalog;
  }
  use.this_ = expect_identifier_or_keyword();
  // `USE db.sch` is stored as one identifier with the name `db.sch`, which keeps the other fields
  // of the first part. One dot at most is read.
  if (match(TokenType::Dot)) {
    qe::Identifier second = expect_identifier_or_keyword();
    use.this_.name = fmt::format("{}.{}", use.this_.name, second.name);
  }
  return qe::Expression::make(qe::Kind::Use, std::move(use));
}

// Consumes the statement's first word, because parse_summarize_statement starts after it.
qe::Expression Parser::read_summarize(std::size_t) {
  skip();
  return parse_summarize_statement();
}

// The subject is a string, a query or a table name, told apart by the next token. When no table
// can be read either, an identifier stands in its place, so `this_` is set in every case.
qe::Expression Parser::parse_summarize_statement() {
  qe::Summarize s;
  if (match(TokenType::Table)) s.table = boolean_node(true);
  if (check(TokenType::String)) {
    s.this_ = parse_primary();
  } else if (check(TokenType::Select) || check(TokenType::With)) {
    s.this_ = parse_set_operations(parse_select_body());
  } else {
    std::optional<qe::Expression> table = parse_table_parts();
    s.this_ = table ? std::move(*table) : identifier_node("");
  }
  return qe::Expression::make(qe::Kind::Summarize, std::move(s));
}

qe::Expression Parser::read_deallocate(std::size_t) { return parse_deallocate_prepare(); }

qe::Expression Parser::parse_deallocate_prepare() {
  skip();
  if (check_identifier_word("PREPARE")) {
    skip();
    // Without this test the name would be read from the semicolon or past the end. This form takes
    // one token as the name and leaves the rest unread.
    if (at_end() || check(TokenType::Semicolon)) return command_node("DEALLOCATE PREPARE");
    std::string name = advance_text();
    return command_node(name.empty() ? "DEALLOCATE PREPARE" : "DEALLOCATE PREPARE " + name);
  }
  // Every other form is kept as text up to the semicolon, which stays unread; tokens are joined by
  // single spaces, so `DEALLOCATE   ALL` becomes `DEALLOCATE ALL`.
  std::string text = "DEALLOCATE";
  while (!at_end() && !check(TokenType::Semicolon)) text += " " + advance().text_string();
  return command_node(std::move(text));
}

}  // namespace quilm_sql::parser
