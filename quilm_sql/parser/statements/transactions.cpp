// Transaction control (BEGIN, START, COMMIT, END, ROLLBACK), TSQL TRY/CATCH blocks, FOR ... IN,
// Teradata LOCKING and TiDB FLASHBACK TABLE.
#include <fmt/format.h>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/session_support.h"

namespace quilm_sql::parser {

using namespace session;

namespace {

// Only looks at the current token: BEGIN, COMMIT and ROLLBACK each consume the word themselves
// once this returns true. TRANSACTION has a token kind of its own, while TRAN and WORK are
// recognised by their text.
bool is_transaction_keyword(const Parser& p) {
  return p.check(TokenType::Transaction) || name_word(p, "TRAN") || name_word(p, "WORK");
}

// A transaction or savepoint name: a name token, or a keyword that may serve as a name.
bool is_transaction_name(const Parser& p) {
  if (p.at_end()) return false;
  TokenType k = p.peek().token_type;
  return k == TokenType::Identifier || k == TokenType::QuotedIdentifier || k == TokenType::Var ||
         p.check_nonreserved_keyword();
}

// Transaction modes: runs of words, each run one mode, the runs separated by commas.
std::optional<qe::Expression> read_modes(Parser& p) {
  // The inner loop gathers one mode and the comma starts the next. The words are joined again with
  // single spaces and the modes with a comma and a space, so the source layout is not kept: `READ
  // ONLY , DEFERRABLE` becomes `READ ONLY, DEFERRABLE`.
  std::vector<std::string> modes;
  while (is_transaction_name(p)) {
    std::string mode;
    while (is_transaction_name(p)) {
      if (!mode.empty()) mode += ' ';
      mode += p.advance_text();
    }
    modes.push_back(std::move(mode));
    if (!p.match(TokenType::Comma)) break;
  }
  if (modes.empty()) return std::nullopt;
  std::string text;
  for (const std::string& m : modes) {
    if (!text.empty()) text += ", ";
    text += m;
  }
  // The whole list is carried as the text of a single identifier node, not as separate mode nodes.
  return identifier_node(std::move(text));
}

}  // namespace

qe::Expression Parser::read_begin(std::size_t) { return parse_begin(); }

qe::Expression Parser::parse_begin() {
  expect(TokenType::Begin);
  // BEGIN can also open a block, so it counts as a transaction only when nothing, a semicolon, or
  // one of the listed words follows.
  bool start = at_end() || check(TokenType::Semicolon) || check(TokenType::Transaction);
  for (std::string_view w : {"TRAN", "WORK", "DEFERRED", "IMMEDIATE", "EXCLUSIVE"})
    start = start || name_word(*this, w);
  if (!start) {
    // TRY is still the current token here; parse_try_catch skips it. The CATCH branch below has to
    // skip its word itself before reading the block.
    if (name_word(*this, "TRY")) return parse_try_catch();
    if (name_word(*this, "CATCH")) {
      skip();
      qe::TryCatch t;
      // A CATCH block standing alone gives a TryCatch node whose try_body stays empty.
      t.catch_body = parse_block_until_end("CATCH");
      return qe::Expression::make(qe::Kind::TryCatch, std::move(t));
    }
    return parse_command();
  }
  qe::Transaction t;
  std::optional<std::string> kind;
  // The test on `kind` stops after the first match, so at most one of these words is consumed.
  for (std::string_view w : {"DEFERRED", "IMMEDIATE", "EXCLUSIVE"})
    if (!kind && name_word(*this, w)) kind = advance_text();
  bool keyword = false;
  std::optional<std::string> name;
  if (is_transaction_keyword(*this)) {
    skip();
    keyword = true;
    // WITH is excluded so that `BEGIN TRAN WITH MARK` leaves it for the mark clause instead of
    // taking it as the name.
    if (!check(TokenType::With) && is_transaction_name(*this)) name = advance_text();
  }
  if (name) {
    t.this_ = identifier_node(std::move(*name));
  } else if (kind) {
    t.this_ = identifier_node(std::move(*kind));
  }
  if (match(TokenType::With) && name_word(*this, "MARK")) {
    skip();
    // A MARK without a description is stored as an empty string literal, so the field still shows
    // that the clause was present.
    t.mark = string_literal(check(TokenType::String) ? advance_text() : std::string());
  }
  // The mark field has a second use: without a WITH MARK clause it records that the transaction
  // keyword was written. A plain `BEGIN` leaves it unset, and START TRANSACTION stores START in
  // it.
  if (!t.mark && keyword) t.mark = identifier_node("TRANSACTION");
  if (std::optional<qe::Expression> modes = read_modes(*this)) t.modes = std::move(*modes);
  return qe::Expression::make(qe::Kind::Transaction, std::move(t));
}

qe::Expression Parser::parse_try_catch() {
  // A TRY inside a TRY block is parsed by the block's own parser, one level deeper.
  NestingStep step(*this);
  skip();
  qe::TryCatch t;
  t.try_body = parse_block_until_end("TRY");
  const ParserToken* next = peek_at(1);
  // BEGIN is consumed only when CATCH follows, so a different BEGIN after `END TRY` is left for
  // the caller and catch_body stays empty.
  if (check(TokenType::Begin) && next != nullptr && equals_ignore_case(next->text(), "CATCH")) {
    skip();
    skip();
    t.catch_body = parse_block_until_end("CATCH");
  }
  return qe::Expression::make(qe::Kind::TryCatch, std::move(t));
}

// Expects the position just after the opening `BEGIN word`. Copies tokens up to the matching `END
// word`, then parses the copy as a statement list of its own. Only pairs with the same word are
// counted; any other BEGIN or END is passed on as an ordinary token.
std::vector<qe::Expression> Parser::parse_block_until_end(std::string_view word) {
  std::size_t depth = 1;
  std::vector<ParserToken> collected;
  auto word_next = [&] {
    const ParserToken* n = peek_at(1);
    return n != nullptr && equals_ignore_case(n->text(), word);
  };
  auto move_one = [&] {
    collected.push_back(tokens[position]);
    skip();
  };
  while (true) {
    // Without this check an unclosed block would make move_one read past the last token.
    if (at_end()) fail(fmt::format(fmt::runtime(session_messages::kExpectedEndWord), word));
    if (check(TokenType::End) && word_next()) {
      // In `BEGIN TRY BEGIN TRY ... END TRY END TRY` the inner BEGIN raises depth to 2, the first
      // END TRY is copied and lowers it to 1, and the second ends the loop. That closing pair is
      // consumed but not copied, since its opening pair is not in the copy either.
      if (depth == 1) {
        skip();
        skip();
        break;
      }
      move_one();
      move_one();
      --depth;
    } else if (check(TokenType::Begin) && word_next()) {
      move_one();
      move_one();
      ++depth;
    } else {
      move_one();
    }
  }
  // An empty block gives an empty list without starting a parser.
  if (collected.empty()) return {};
  Parser inner(std::move(collected), dialect, limits);
  // The constructor takes only tokens, dialect and limits, so this setting has to be carried over
  // by hand.
  inner.allow_trailing_commas = allow_trailing_commas;
  // The block's statements count as one level below this statement: nested blocks reach the
  // depth limit instead of the end of the stack.
  inner.nesting_depth = nesting_depth;
  auto statements = inner.parse();
  // An error inside the block is passed on as this parser's own failure, so the whole statement
  // fails and no partial body is kept.
  if (!statements) fail_with(std::move(statements).error());
  return std::move(*statements);
}

qe::Expression Parser::read_for_in(std::size_t) {
  // Passes the FOR token, because parse_for_in expects to start at the loop head.
  skip();
  return parse_for_in();
}

qe::Expression Parser::parse_for_in() {
  // The head is read as one range expression and stored whole in `this_`; the variable and the
  // source are not split here.
  std::optional<qe::Expression> head = parse_range();
  if (!head) fail(std::string(session_messages::kExpressionAfterFor));
  // The result is ignored, so DO may be left out before the body.
  match_word("DO");
  qe::ForIn f;
  f.this_ = std::move(*head);
  // The body can itself be a FOR statement, so each level is counted before parse_statement
  // recurses.
  NestingStep step(*this);
  f.expression = parse_statement();
  return qe::Expression::make(qe::Kind::ForIn, std::move(f));
}

qe::Expression Parser::read_commit(std::size_t) { return parse_commit(); }

qe::Expression Parser::parse_commit() {
  expect(TokenType::Commit);
  qe::Commit c;
  if (is_transaction_keyword(*this)) {
    skip();
    // AND and WITH begin the clauses read below and must not be taken as the transaction name.
    if (!check(TokenType::And) && !check(TokenType::With) && is_transaction_name(*this)) {
      c.this_ = identifier_node(advance_text());
    } else {
      // TRAN, WORK and TRANSACTION are all stored as TRANSACTION when no name follows, so `COMMIT
      // WORK` and `COMMIT TRAN` give the same node. A bare COMMIT leaves the field unset.
      c.this_ = identifier_node("TRANSACTION");
    }
  }
  // Only DELAYED_DURABILITY with an `=` is kept. Any other option list is skipped up to its first
  // `)` and leaves `durability` unset.
  if (match(TokenType::With) && match(TokenType::LParen)) {
    const ParserToken* eq = peek_at(1);
    if (name_word(*this, "DELAYED_DURABILITY") && eq != nullptr && eq->token_type == TokenType::Eq) {
      skip();
      skip();
      // ON may arrive as its own token kind or as a plain word, so both forms are tried.
      bool on = match(TokenType::On) || match_identifier_word("ON");
      if (!on) match_identifier_word("OFF");
      expect(TokenType::RParen);
      c.durability = boolean_node(on);
    } else {
      while (!at_end() && !match(TokenType::RParen)) skip();
    }
  }
  if (match(TokenType::And)) {
    // The chain field has three states: unset without AND, true for `AND CHAIN` and false for `AND
    // NO CHAIN`.
    bool no = match(TokenType::No);
    match_identifier_word("CHAIN");
    c.chain = boolean_node(!no);
  }
  return qe::Expression::make(qe::Kind::Commit, std::move(c));
}

qe::Expression Parser::read_rollback(std::size_t) { return parse_rollback(); }

qe::Expression Parser::parse_rollback() {
  expect(TokenType::Rollback);
  qe::Rollback r;
  // Remembered before the word is skipped, because the branches below still need to know that it
  // was written.
  bool keyword = is_transaction_keyword(*this);
  if (keyword) skip();
  if (at_end()) {
    if (keyword) r.this_ = identifier_node("TRANSACTION");
  } else if (match(TokenType::To)) {
    // SAVEPOINT is optional, so `ROLLBACK TO s` and `ROLLBACK TO SAVEPOINT s` give the same node.
    // In this branch `this_` stays unset even when a transaction keyword was written.
    match(TokenType::Savepoint);
    if (is_transaction_name(*this)) r.savepoint = identifier_node(advance_text());
  } else if (keyword) {
    // The name replaces the default: `ROLLBACK TRAN t1` stores t1, while `ROLLBACK WORK;` stores
    // TRANSACTION, the same as at the end of the input.
    r.this_ = identifier_node(is_transaction_name(*this) ? advance_text() : std::string("TRANSACTION"));
  }
  return qe::Expression::make(qe::Kind::Rollback, std::move(r));
}

// Reads the clause after the word LOCKING. An empty result means that no object kind was found and
// nothing was consumed; once a kind is matched the remaining parts are all optional, and those
// absent stay unset.
std::optional<qe::Expression> Parser::parse_locking() {
  if (at_end()) return std::nullopt;
  qe::LockingProperty l;
  if (match(TokenType::Table)) {
    l.kind = "TABLE";
  } else if (match(TokenType::View)) {
    l.kind = "VIEW";
  } else if (match(TokenType::Row)) {
    l.kind = "ROW";
  } else if (match(TokenType::Database) || match_identifier_word("DATABASE")) {
    l.kind = "DATABASE";
  } else {
    return std::nullopt;
  }
  // A row lock names no object, so the name is read only for the other kinds.
  if (l.kind != "ROW") {
    if (std::optional<qe::Expression> name = parse_table_parts()) l.this_ = std::move(*name);
  }
  if (match(TokenType::For)) {
    l.for_or_in = var_node("FOR");
  } else if (match(TokenType::In)) {
    l.for_or_in = var_node("IN");
  }
  if (match_identifier_word("ACCESS")) {
    // The lock type is stored under one spelling: EXCL and EXCLUSIVE both become EXCLUSIVE. In
    // `TABLE t FOR ACCESS` the kind is TABLE, for_or_in is FOR and lock_type is ACCESS.
    l.lock_type = var_node("ACCESS");
  } else if (match_word("EXCL") || match_word("EXCLUSIVE")) {
    l.lock_type = var_node("EXCLUSIVE");
  } else {
    // The first match ends the loop, so one lock type is taken at most; an unknown word is left
    // unconsumed.
    for (std::string_view w : {"SHARE", "READ", "WRITE", "CHECKSUM"}) {
      if (match_identifier_word(w)) {
        l.lock_type = var_node(std::string(w));
        break;
      }
    }
  }
  if (match_identifier_word("OVERRIDE")) l.override_ = boolean_node(true);
  return qe::Expression::make(qe::Kind::LockingProperty, std::move(l));
}

qe::Expression Parser::read_start_transaction(std::size_t) { return parse_start_transaction(); }

qe::Expression Parser::parse_start_transaction() {
  expect(TokenType::Start);
  expect(TokenType::Transaction);
  qe::Transaction t;
  if (std::optional<qe::Expression> modes = read_modes(*this)) t.modes = std::move(*modes);
  // This mark tells the node apart from one made by parse_begin, since both statements share the
  // Transaction kind.
  t.mark = identifier_node("START");
  return qe::Expression::make(qe::Kind::Transaction, std::move(t));
}

qe::Expression Parser::read_end_transaction(std::size_t) { return parse_end_transaction(); }

qe::Expression Parser::parse_end_transaction() {
  expect(TokenType::End);
  // WORK or TRANSACTION is accepted but not recorded. END gives a Commit node like COMMIT does, so
  // the two are not told apart in the tree.
  if (!match_identifier_word("WORK")) match(TokenType::Transaction);
  qe::Commit c;
  if (match(TokenType::And)) {
    bool no = match(TokenType::No);
    match_identifier_word("CHAIN");
    c.chain = boolean_node(!no);
  }
  return qe::Expression::make(qe::Kind::Commit, std::move(c));
}

qe::Expression Parser::read_locking_statement(std::size_t) { return parse_locking_statement(); }

qe::Expression Parser::parse_locking_statement() {
  expect(TokenType::Lock);
  std::optional<qe::Expression> clause = parse_locking();
  if (!clause) fail(std::string(session_messages::kLockingClause));
  qe::LockingStatement s;
  s.this_ = std::move(*clause);
  // Covers the statement read next, so nested statements count against the depth limit.
  NestingStep step(*this);
  // A statement beginning with WITH goes through the general statement reader. Otherwise a select
  // body is read, and parse_set_operations then attaches any UNION or similar part, so the lock
  // applies to the whole query.
  s.expression = check(TokenType::With) ? parse_statement() : parse_set_operations(parse_select_body());
  return qe::Expression::make(qe::Kind::LockingStatement, std::move(s));
}

qe::Expression Parser::read_flashback(std::size_t) { return parse_flashback_table(); }

qe::Expression Parser::parse_flashback_table() {
  // FLASHBACK is an ordinary word rather than a token kind, so it is checked by its text before
  // being skipped.
  if (!check_identifier_word("FLASHBACK")) fail(std::string(session_messages::kExpectedFlashback));
  skip();
  expect(TokenType::Table);
  qe::FlashbackTable f;
  f.table = parse_object_name();
  // TO is optional; without it `rename_to` stays unset.
  if (match(TokenType::To)) f.rename_to = expect_identifier_or_keyword();
  return qe::Expression::make(qe::Kind::FlashbackTable, std::move(f));
}

}  // namespace quilm_sql::parser
