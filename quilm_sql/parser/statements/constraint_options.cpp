// The option words after constraints and indexes (ENFORCED, DEFERRABLE, USING, COMMENT, ...) and
// REFERENCES clauses with their referential actions.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;

// ===== Constraint and index modifiers =====

qe::ConstraintModifiers Parser::parse_index_options() {
  // Modifiers are read in whatever order they are written, and a repeated flag keeps the last
  // setting. The loop stops at the first token it doesn't recognise and leaves that token for the
  // caller, so an empty modifier list gives a default m.
  qe::ConstraintModifiers m;
  while (!at_end()) {
    if (match(TokenType::Not)) {
      if (match_identifier_word("ENFORCED")) {
        m.enforced = false;
      } else if (match_identifier_word("DEFERRABLE")) {
        m.deferrable = false;
      } else if (match_identifier_word("VALID")) {
        m.not_valid = true;
      }
      continue;
    }
    // t stays the type of the current token through the later tests, because each branch in
    // between that consumes anything ends in continue or break.
    const TokenType t = peek().token_type;
    if (is_name_kind(t)) {
      if (match_identifier_word("ENFORCED")) {
        m.enforced = true;
      } else if (match_identifier_word("DEFERRABLE")) {
        m.deferrable = true;
      } else if (match_identifier_word("NORELY")) {
        m.norely = true;
      } else if (match_identifier_word("RELY")) {
        m.rely = true;
      } else if (match_identifier_word("VISIBLE")) {
        m.visible = true;
      } else if (match_identifier_word("INVISIBLE")) {
        m.visible = false;
      } else if (match_identifier_word("INITIALLY")) {
        if (match_identifier_word("DEFERRED")) {
          m.initially_deferred = true;
        } else if (match_identifier_word("IMMEDIATE")) {
          m.initially_deferred = false;
        }
      } else if (match_identifier_word("ENGINE_ATTRIBUTE")) {
        match(TokenType::Eq);
        if (check(TokenType::String)) m.engine_attribute = advance_text();
      } else {
        // An unknown word is not consumed: it may begin the next clause, which belongs to the
        // caller.
        break;
      }
      continue;
    }
    if (match(TokenType::Comment)) {
      if (check(TokenType::String)) m.comment = advance_text();
      continue;
    }
    if (t == TokenType::On) {
      const ParserToken* next = peek_at(1);
      if (next == nullptr) break;
      // ON has two meanings here. Followed by CONFLICT it sets the conflict action, and followed
      // by another name it sets the filegroup. Anything else leaves ON unread. CONFLICT must be
      // tested first, since it could also pass as a filegroup name.
      if (name_word_at(*this, 1, "CONFLICT")) {
        position += 2;
        std::optional<std::string> action;
        if (check_identifier_word("ABORT")) {
          action = "ABORT";
        } else if (check(TokenType::Rollback)) {
          action = "ROLLBACK";
        } else if (check_identifier_word("FAIL")) {
          action = "FAIL";
        } else if (check(TokenType::Ignore)) {
          action = "IGNORE";
        } else if (check(TokenType::Replace)) {
          action = "REPLACE";
        }
        // The action token was only checked above, so it is consumed here, and only when it was
        // recognised. Otherwise on_conflict stays unset and the token goes back to the main loop.
        if (action) {
          skip();
          m.on_conflict = opt(std::move(action));
        }
        continue;
      }
      if (is_name_like_kind(next->token_type)) {
        skip();
        // next still points at the name token after the skip, so the quoted test does not depend
        // on whether advance_text runs before or after it.
        m.on_filegroup = make_identifier(advance_text(), next->token_type == TokenType::QuotedIdentifier);
        continue;
      }
      break;
    }
    if (match(TokenType::Using)) {
      if (match_identifier_word("BTREE")) {
        m.using_ = std::string("BTREE");
      } else if (match_identifier_word("HASH")) {
        m.using_ = std::string("HASH");
      }
      continue;
    }
    if (t == TokenType::With) {
      if (peek_at(1) == nullptr) break;
      if (check_next(TokenType::LParen)) {
        position += 2;
        // Each round reads one key = value pair, so (a = 1, b = 2) appends two pairs of plain
        // text. A key followed directly by a comma appends nothing.
        while (!at_end() && !check(TokenType::RParen)) {
          std::string key = advance_text();
          if (at_end()) break;
          if (match(TokenType::Comma)) continue;
          if (!match(TokenType::Eq)) break;
          std::string value = advance_text();
          m.with_options.push_back({std::move(key), std::move(value)});
          if (!match(TokenType::Comma)) break;
        }
        match(TokenType::RParen);
        continue;
      }
      if (name_word_at(*this, 1, "PARSER")) {
        position += 2;
        if (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword()))
          m.with_parser = advance_text();
        continue;
      }
      break;
    }
    break;
  }
  return m;
}

// ===== REFERENCES =====

qe::ForeignKeyRef Parser::parse_references_clause() {
  // The word REFERENCES is not read here, so the position must already be at the table name.
  // parse_references handles the keyword itself and returns an expression with textual options;
  // this one fills typed fields.
  qe::ForeignKeyRef ref;
  ref.table = parse_object_name();
  if (match(TokenType::LParen)) {
    ref.columns = parse_dotted_name();
    expect(TokenType::RParen);
  }
  // Runs after MATCH has been consumed. FULL has its own token type, while SIMPLE and PARTIAL
  // arrive as ordinary words and are compared in upper case.
  auto read_match = [this]() -> std::optional<qe::MatchType> {
    if (at_end()) return std::nullopt;
    if (match(TokenType::Full)) return qe::MatchType::Full;
    if (is_name_kind(peek().token_type)) {
      const std::string word = ascii_upper(advance_text());
      if (word == "SIMPLE") return qe::MatchType::Simple;
      if (word == "PARTIAL") return qe::MatchType::Partial;
    }
    return std::nullopt;
  };
  if (match(TokenType::Match)) ref.match_type = opt(read_match());
  bool actions = false;
  // Both tokens are checked before either is consumed, so an ON that starts some other clause is
  // left in place. The two actions are accepted in either order, each at most once.
  if (check(TokenType::On) && check_next(TokenType::Delete)) {
    position += 2;
    ref.on_delete = parse_referential_action();
    actions = true;
    if (check(TokenType::On) && check_next(TokenType::Update)) {
      position += 2;
      ref.on_update = parse_referential_action();
    }
  } else if (check(TokenType::On) && check_next(TokenType::Update)) {
    position += 2;
    ref.on_update = parse_referential_action();
    // Keeps the written order: ON UPDATE before ON DELETE sets it, and so does ON UPDATE on its
    // own.
    ref.on_update_first = true;
    actions = true;
    if (check(TokenType::On) && check_next(TokenType::Delete)) {
      position += 2;
      ref.on_delete = parse_referential_action();
    }
  }
  // MATCH may stand before or after the actions, and this second chance applies only if the first
  // gave no type. REFERENCES t ON DELETE CASCADE MATCH FULL ends with match_after_actions true.
  if (!ref.match_type && match(TokenType::Match)) {
    ref.match_after_actions = actions;
    ref.match_type = opt(read_match());
  }
  // NOT is consumed only together with DEFERRABLE, so a following NOT NULL stays whole for the
  // caller.
  if (check(TokenType::Not) && name_word_at(*this, 1, "DEFERRABLE")) {
    position += 2;
    ref.deferrable = false;
  } else if (match_identifier_word("DEFERRABLE")) {
    ref.deferrable = true;
  }
  return ref;
}

// Expects ON DELETE or ON UPDATE to have been consumed. SET needs its second word to match before
// the position moves, and a token that starts no known action ends in fail, which does not return.
qe::ReferentialAction Parser::parse_referential_action() {
  if (match(TokenType::Cascade)) return qe::ReferentialAction::Cascade;
  if (check(TokenType::Set) && check_next(TokenType::Null)) {
    position += 2;
    return qe::ReferentialAction::SetNull;
  }
  if (check(TokenType::Set) && check_next(TokenType::Default)) {
    position += 2;
    return qe::ReferentialAction::SetDefault;
  }
  if (match(TokenType::Restrict)) return qe::ReferentialAction::Restrict;
  if (match(TokenType::No)) {
    // ACTION is optional, so NO alone also gives NoAction.
    if (check(TokenType::Var) && equals_ignore_case(peek_text(), "ACTION")) skip();
    return qe::ReferentialAction::NoAction;
  }
  fail(std::string(table_messages::kReferentialAction));
}

std::optional<qe::Expression> Parser::parse_references() {
  // Nothing is consumed when the keyword is absent, so callers can try this method speculatively.
  // Once REFERENCES has been read, a missing table is an error.
  if (!match(TokenType::References)) return std::nullopt;
  qe::Reference r;
  std::optional<qe::Expression> table = parse_table_parts();
  if (!table) fail(std::string(table_messages::kTableAfterReferences));
  r.this_ = std::move(*table);
  if (match(TokenType::LParen)) {
    for (qe::Identifier& id : parse_dotted_name())
      r.expressions.push_back(qe::Expression::make(qe::Kind::Identifier, std::move(id)));
    expect(TokenType::RParen);
  }
  while (!at_end() && match(TokenType::On)) {
    if (at_end()) break;
    std::string kind;
    if (check(TokenType::Delete)) {
      kind = "DELETE";
    } else if (check(TokenType::Update)) {
      kind = "UPDATE";
    } else {
      break;
    }
    skip();
    std::string action;
    if (word_at(*this, 0, "NO") && word_at(*this, 1, "ACTION")) {
      action = "NO ACTION";
    } else if (word_at(*this, 0, "SET") && word_at(*this, 1, "NULL")) {
      action = "SET NULL";
    } else if (word_at(*this, 0, "SET") && word_at(*this, 1, "DEFAULT")) {
      action = "SET DEFAULT";
    } else if (check(TokenType::Cascade)) {
      action = "CASCADE";
    } else if (check(TokenType::Restrict)) {
      action = "RESTRICT";
    }
    if (action.empty()) continue;
    // The number of words in the text is also the number of tokens to pass: CASCADE has no space
    // and advances 1, SET NULL advances 2. An action of three words would need a different count.
    position += action.find(' ') == std::string::npos ? 1 : 2;
    r.options.push_back(identifier_node(fmt::format("ON {} {}", kind, action)));
  }
  if (match(TokenType::Match)) {
    // The word is checked before it is consumed, so an unknown word after MATCH stays unread,
    // unlike in read_match above.
    if (!at_end() && (check(TokenType::Full) ||
                      (is_name_kind(peek().token_type) &&
                       (check_identifier_word("FULL") || check_identifier_word("PARTIAL") ||
                        check_identifier_word("SIMPLE"))))) {
      r.options.push_back(identifier_node(fmt::format("MATCH {}", ascii_upper(advance_text()))));
    }
  }
  return qe::Expression::make(qe::Kind::Reference, std::move(r));
}

std::optional<qe::Expression> Parser::parse_foreign_key() {
  // Accepts just the two words NO ACTION and answers with a default ForeignKey node. Any other
  // input returns nullopt with the position unchanged.
  if (!(word_at(*this, 0, "NO") && word_at(*this, 1, "ACTION"))) return std::nullopt;
  position += 2;
  return qe::Expression::make(qe::Kind::ForeignKey, qe::ForeignKey{});
}

}  // namespace quilm_sql::parser
