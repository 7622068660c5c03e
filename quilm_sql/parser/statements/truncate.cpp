// TRUNCATE with its table hints, and the PARTITION specifications that TRUNCATE, ANALYZE,
// PARTITION BY and EXECUTE read.
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/load_support.h"
#include "quilm_sql/parser/statements/render_tokens.h"

namespace quilm_sql::parser {

namespace {

// A hint list of one node becomes the table's hints: a tuple gives its elements.
void set_table_hints(qe::TableRef& table, qe::Expression hints) {
  table.hints.clear();
  if (auto* tuple = hints.get_if<qe::Tuple>()) {
    table.hints = std::move(tuple->expressions);
  } else {
    table.hints.push_back(std::move(hints));
  }
}

// ClickHouse's TRUNCATE ALL TABLES, kept as text: the words up to the statement's end, one space
// apart, strings re-quoted.
qe::Expression truncate_all_tables_command(Parser& p) {
  // The caller has already consumed TRUNCATE, so `first` stands at ALL and the missing word is put
  // back by the literal below: `TRUNCATE ALL TABLES FROM db;` gives the text `TRUNCATE ALL TABLES
  // FROM db`. The semicolon is left for the caller.
  std::size_t first = p.position;
  while (!p.at_end() && !p.check(TokenType::Semicolon)) p.skip();
  qe::Command c;
  c.this_ = "TRUNCATE " + render_tokens({p.tokens, first, p.position}, TokenTextPolicy::SingleSpaces);
  return qe::Expression::make(qe::Kind::Command, std::move(c));
}

}  // namespace

qe::Expression Parser::parse_truncate(std::size_t) {
  expect(TokenType::Truncate);
  // ALL is a keyword token, so the word is tested on that kind as well as on names.
  if (is(DialectType::ClickHouse) &&
      (check(TokenType::Var) || check(TokenType::Identifier) || check(TokenType::All)) &&
      check_word("ALL")) {
    // Both words are looked at before anything is consumed. ALL without TABLES after it falls
    // through to the ordinary grammar, where it can still be read as a table name.
    const ParserToken* next = peek_at(1);
    if (next != nullptr && equals_ignore_case(next->text(), "TABLES"))
      return truncate_all_tables_command(*this);
  }
  qe::Truncate t;
  t.target = qe::TruncateTarget::Table;
  if (match(TokenType::Database)) {
    t.target = qe::TruncateTarget::Database;
  } else {
    match(TokenType::Temporary);
    match(TokenType::Table);
  }
  if (check(TokenType::If) && check_next(TokenType::Exists)) {
    skip();
    skip();
    t.if_exists = true;
  }
  // ONLY is held in a local because the assignment of the parsed name replaces `t.table` whole; a
  // flag set on the table before that would be lost.
  bool only = match(TokenType::Only);
  t.table = parse_object_name();
  t.table.only = only;
  bool star = match(TokenType::Star);
  // The parenthesis has to be checked here: parse_truncate_table_hints consumes WITH before it
  // looks for `(`, and it does not go back when there is none.
  if (check(TokenType::With) && check_next(TokenType::LParen)) {
    if (std::optional<qe::Expression> hints = parse_truncate_table_hints())
      set_table_hints(t.table, std::move(*hints));
  }
  t.on_cluster = load_support::opt_of(parse_on_cluster());
  // The entry is a copy of `t.table`, so it is made after ONLY and the hints have been stored. A
  // starred first table therefore stands in both places: `TRUNCATE t*, u` gives extra_tables [t
  // with star, u], while `TRUNCATE t, u` gives just [u].
  if (star) t.extra_tables.push_back(qe::TruncateTableEntry{t.table, true});
  while (match(TokenType::Comma)) {
    qe::TruncateTableEntry entry;
    bool entry_only = match(TokenType::Only);
    entry.table = parse_object_name();
    entry.table.only = entry_only;
    entry.star = match(TokenType::Star);
    t.extra_tables.push_back(std::move(entry));
  }
  if ((check(TokenType::Identifier) || check(TokenType::Var)) && check_word("CONTINUE")) {
    skip();
    match(TokenType::Identity);
    t.identity = qe::TruncateIdentity::Continue;
  } else if (match(TokenType::Restart)) {
    match(TokenType::Identity);
    t.identity = qe::TruncateIdentity::Restart;
  }
  if (match(TokenType::Cascade)) {
    t.cascade = true;
  } else if (match(TokenType::Restrict)) {
    t.restrict = true;
  }
  t.partition = load_support::opt_of(parse_partition());
  // The record has no place for ClickHouse SETTINGS: they are read and left out of the tree.
  if (is(DialectType::ClickHouse) && match(TokenType::Settings)) {
    do {
      parse_expression();
    } while (match(TokenType::Comma));
  }
  return qe::Expression::make(qe::Kind::Truncate, std::move(t));
}

// Returns a Tuple around one WithTableHint, which set_table_hints unwraps, so the table ends up
// with that single node as its hint. Empty parentheses are consumed but give nothing.
std::optional<qe::Expression> Parser::parse_truncate_table_hints() {
  if (!check_word("WITH")) return std::nullopt;
  skip();
  if (!match(TokenType::LParen)) return std::nullopt;
  std::vector<qe::Expression> hints;
  if (check_identifier_word("PARTITIONS")) {
    skip();
    expect(TokenType::LParen);
    qe::Anonymous partitions;
    partitions.this_ = identifier_node("PARTITIONS");
    // `PARTITIONS (2, 4 TO 6)` becomes an Anonymous call with two arguments, the 2 and a
    // PartitionRange from 4 to 6. The test for `)` is repeated after each comma, so an empty list
    // and a trailing comma both pass.
    while (!check(TokenType::RParen)) {
      qe::Expression item = parse_primary();
      if (match_word("TO")) {
        qe::PartitionRange range;
        range.this_ = std::move(item);
        range.expression = parse_primary();
        item = qe::Expression::make(qe::Kind::PartitionRange, std::move(range));
      }
      partitions.expressions.push_back(std::move(item));
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
    hints.push_back(qe::Expression::make(qe::Kind::Anonymous, std::move(partitions)));
  } else {
    while (true) {
      // The call form is tried before the bare word, since reading the word first would take the
      // name of a call and leave its arguments behind.
      std::optional<qe::Expression> hint = parse_function();
      if (!hint) hint = load_support::read_var(*this);
      if (!hint) break;
      hints.push_back(std::move(*hint));
      if (!match(TokenType::Comma)) break;
    }
  }
  expect(TokenType::RParen);
  if (hints.empty()) return std::nullopt;
  qe::WithTableHint hint;
  hint.expressions = std::move(hints);
  qe::Tuple tuple;
  tuple.expressions.push_back(qe::Expression::make(qe::Kind::WithTableHint, std::move(hint)));
  return qe::Expression::make(qe::Kind::Tuple, std::move(tuple));
}

// The word is tested by its spelling, with string tokens ruled out first so that a literal
// 'PARTITION' does not open a clause. Nothing is consumed unless the word is there, so callers may
// probe freely.
std::optional<qe::Expression> Parser::parse_partition() {
  if (at_end() || is_string_like(peek().token_type)) return std::nullopt;
  bool sub = false;
  if (equals_ignore_case(peek_text(), "SUBPARTITION")) {
    sub = true;
  } else if (!equals_ignore_case(peek_text(), "PARTITION")) {
    return std::nullopt;
  }
  skip();
  qe::Partition partition;
  partition.subpartition = sub;
  // The list is optional: the word alone gives a Partition without expressions, and what follows
  // it is left to the caller.
  if (match(TokenType::LParen)) {
    while (true) {
      // An element that does not parse ends the list where the attempt stopped.
      try {
        partition.expressions.push_back(parse_or());
      } catch (ParseFailure&) {
        break;
      }
      if (!match(TokenType::Comma)) break;
    }
    match(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::Partition, std::move(partition));
}

// MAXVALUE arrives as a keyword token and becomes a plain variable node: `(10, MAXVALUE)` gives
// the expression 10 and the variable. `()` gives an empty vector, but a comma must be followed by
// another value.
std::vector<qe::Expression> Parser::parse_partition_bound_values() {
  expect(TokenType::LParen);
  std::vector<qe::Expression> values;
  if (!check(TokenType::RParen)) {
    while (true) {
      if (match(TokenType::Maxvalue)) {
        values.push_back(var_node("MAXVALUE"));
      } else {
        values.push_back(parse_expression());
      }
      if (!match(TokenType::Comma)) break;
    }
  }
  expect(TokenType::RParen);
  return values;
}

}  // namespace quilm_sql::parser
