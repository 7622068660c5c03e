// INSERT: the one grammar of every dialect, its conflict clauses, the multi-table form and the
// directory form.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"
#include "quilm_sql/parser/statements/dml_messages.h"

namespace quilm_sql::parser {

namespace {

// Dialects whose INSERT may leave out INTO (INSERT dataset.t ..., INSERT Fact.OrderHistory ...).
constexpr DialectSet kIntoOptional{DialectType::TSQL, DialectType::Fabric, DialectType::BigQuery,
                                   DialectType::MySQL};

// Supplies the TRUE literal for node slots that hold an expression where a plain flag would do:
// else_ in the multi-table form and duplicate in the ON DUPLICATE KEY form.
qe::Expression boolean_true() {
  qe::BooleanLiteral b;
  b.value = true;
  return qe::Expression::make(qe::Kind::Boolean, std::move(b));
}

// ClickHouse column lists that name no columns: `(*)`, `(t.*)`, `(COLUMNS('re'))`.
bool clickhouse_skipped_columns(const Parser& p) {
  // Only looks ahead and consumes nothing. Offset 0 is the opening parenthesis the caller has
  // already checked, so the list's first token is at offset 1.
  const ParserToken* a = p.peek_at(1);
  if (a == nullptr) return false;
  // The star alone decides, so a list that goes on after it, such as `(* EXCEPT (a))`, counts as
  // well.
  if (a->token_type == TokenType::Star) return true;
  if (a->token_type != TokenType::Var) return false;
  if (equals_ignore_case(a->text(), "COLUMNS")) return true;
  const ParserToken* b = p.peek_at(2);
  const ParserToken* c = p.peek_at(3);
  // For `(t.*)` the tokens at offsets 1, 2 and 3 are t, the dot and the star. The null tests cover
  // input that ends before them.
  return b != nullptr && c != nullptr && b->token_type == TokenType::Dot &&
         c->token_type == TokenType::Star;
}

}  // namespace

// Reads the clauses in a fixed order: conflict action, target, alias, partition, settings,
// columns, row source, conflict clause, RETURNING. Each optional clause is tested once at its
// place, so moving a step changes which inputs parse. The multi-table and directory forms leave
// early through their own readers. `start` is the index of the statement's first token, needed
// only to recover its raw text for ClickHouse.
qe::Expression Parser::parse_insert(std::size_t start) {
  // A source statement may itself be an INSERT (INSERT INTO t INSERT INTO t ...): each level
  // is one step of the nesting counter.
  NestingStep nesting(*this);
  qe::Insert insert;
  assign_comments(insert.leading_comments, expect(TokenType::Insert).comments);
  if (check(TokenType::Hint)) insert.hint = parse_hint_token();
  if (match(TokenType::Or)) {
    // ABORT and FAIL are compared by text, while the other three actions have token types of their
    // own. The string test keeps a quoted 'ABORT' from being taken for the keyword.
    if (!at_end() && !is_string_like(peek().token_type) &&
        (check_identifier_word("ABORT") || check_identifier_word("FAIL"))) {
      insert.conflict_action = ascii_upper(advance_text());
    } else if (match(TokenType::Ignore)) {
      insert.conflict_action = std::string("IGNORE");
    } else if (match(TokenType::Replace)) {
      insert.conflict_action = std::string("REPLACE");
    } else if (match(TokenType::Rollback)) {
      insert.conflict_action = std::string("ROLLBACK");
    } else {
      fail(std::string(messages::kExpectedInsertOrAction));
    }
  } else if (match(TokenType::Ignore)) {
    // INSERT IGNORE sets this flag, while INSERT OR IGNORE stores "IGNORE" in conflict_action, so
    // the two spellings stay distinct in the tree.
    insert.ignore = true;
  }
  insert.overwrite = match(TokenType::Overwrite);
  if (check(TokenType::First) || check(TokenType::All)) {
    // FIRST or ALL must be the last token consumed before the call, because
    // parse_multitable_inserts takes its kind from previous().
    skip();
    return parse_multitable_inserts(insert.leading_comments.list(), insert.overwrite);
  }
  if (insert.overwrite) {
    bool local = match(TokenType::Local);
    // The record read so far, with its comments and hint, moves into the directory reader. Nothing
    // here may use `insert` after that, hence the direct return.
    if (match_identifier_word("DIRECTORY")) return parse_directory_insert(std::move(insert), local);
    match(TokenType::Into);
  } else if (!match(TokenType::Into) && !is(kIntoOptional)) {
    // The match in the condition has just failed on the same token, so this call serves to raise
    // the error for the missing INTO.
    expect(TokenType::Into);
  }

  // The target: a table function or a table name of one to three parts.
  if ((check(TokenType::Table) && check_next(TokenType::Function)) || check(TokenType::Function)) {
    // Accepts both `TABLE FUNCTION f(...)` and `FUNCTION f(...)`. TABLE is tested together with
    // the token after it, so `INSERT INTO TABLE t` goes to the other branch.
    if (check(TokenType::Table)) skip();
    skip();
    qe::Function call;
    call.name = expect_identifier_or_keyword_text();
    expect(TokenType::LParen);
    if (!check(TokenType::RParen)) call.args = parse_expression_list();
    expect(TokenType::RParen);
    insert.function_target = qe::Expression::make(qe::Kind::Function, std::move(call));
  } else {
    match(TokenType::Table);
    std::vector<qe::Identifier> parts;
    parts.push_back(expect_identifier_or_keyword());
    for (int i = 0; i < 2 && match(TokenType::Dot); ++i) parts.push_back(expect_identifier_or_keyword());
    // The last part is the table name and the rest fill in from the right: a.b.c gives name c,
    // schema b, catalog a, and b.c gives name c, schema b. Moving a part out leaves parts.size()
    // unchanged, so the tests below still hold.
    insert.table.name = std::move(parts.back());
    if (parts.size() >= 2) insert.table.schema = std::move(parts[parts.size() - 2]);
    if (parts.size() == 3) insert.table.catalog = std::move(parts[0]);
  }
  // Has to run before the alias is read, since previous_comments() refers to the last token
  // consumed, which here still belongs to the target.
  insert.table.trailing_comments = previous_comments();

  if (!at_end() && is_name_like_kind(peek().token_type)) {
    insert.alias = qe::make_identifier(expect_identifier_text());
  } else if (match(TokenType::As)) {
    insert.alias = qe::make_identifier(expect_identifier_text());
    // Records that AS was written, so that `t AS x` and `t x` can be told apart later.
    insert.alias_explicit_as = true;
  }
  // Both words are checked before either is consumed, so an IF without EXISTS stays in the input.
  if (check(TokenType::If) && check_next(TokenType::Exists)) {
    skip();
    skip();
    insert.if_exists = true;
  }
  // REPLACE is consumed even when WHERE does not follow.
  if (match(TokenType::Replace) && match(TokenType::Where)) insert.replace_where = parse_or();
  // Two clauses share the word: `PARTITION BY expr` fills partition_by, and `PARTITION (k = v,
  // ...)` fills the list of keys.
  if (check(TokenType::Partition)) {
    if (check_next(TokenType::By)) {
      skip();
      skip();
      insert.partition_by = parse_expression();
    } else {
      skip();
      expect(TokenType::LParen);
      do {
        qe::Identifier key = qe::make_identifier(expect_identifier_text());
        qe::Opt<qe::Expression> value;
        // The value is optional: `PARTITION (ds = '1', hr)` stores ds with a value and hr with an
        // empty one.
        if (match(TokenType::Eq)) value = parse_expression();
        insert.partition.emplace_back(std::move(key), std::move(value));
      } while (match(TokenType::Comma));
      expect(TokenType::RParen);
    }
  }
  if (match(TokenType::Settings)) {
    do insert.settings.push_back(parse_expression());
    while (match(TokenType::Comma));
  }
  // A parenthesis before WITH or SELECT opens a query and not a column list. It is left unread for
  // parse_statement below.
  if (check(TokenType::LParen) && !check_next(TokenType::With) && !check_next(TokenType::Select)) {
    if (is(DialectType::ClickHouse) && clickhouse_skipped_columns(*this)) {
      skip();
      // Skips to the parenthesis that closes the list, leaving insert.columns empty as if no list
      // were written. In `(COLUMNS('re'))` the inner pair raises depth to 1 and lowers it to 0, so
      // the next closing parenthesis ends the loop. At the end of input the loop stops and the
      // expect below reports the missing parenthesis.
      for (int depth = 0; !at_end();) {
        if (check(TokenType::LParen)) ++depth;
        if (check(TokenType::RParen) && depth-- == 0) break;
        skip();
      }
      expect(TokenType::RParen);
    } else {
      skip();
      insert.columns = parse_column_name_list();
      expect(TokenType::RParen);
    }
  }
  // Tells the source step below that SET has already supplied the row, so that no VALUES or query
  // is looked for.
  bool set_row = false;
  if (match(TokenType::Set)) {
    // The SET form is stored as a column list with one row: `SET a = 1, b = DEFAULT` gives columns
    // a, b and the row (1, DEFAULT). Both lists grow once per assignment, which keeps them the
    // same length and in step.
    std::vector<qe::Expression> row;
    do {
      insert.columns.push_back(expect_plain_identifier());
      expect(TokenType::Eq);
      if (match(TokenType::Default)) {
        row.push_back(command_node("DEFAULT"));
      } else {
        try {
          // A failure inside the value is caught and reported with the message for SET assignments
          // in place of the inner one.
          row.push_back(parse_or());
        } catch (ParseFailure&) {
          fail(std::string(messages::kExpectedInsertSetAssignment));
        }
      }
    } while (match(TokenType::Comma));
    insert.values.push_back(std::move(row));
    set_row = true;
  }
  if (match(TokenType::Output)) insert.output = parse_output_clause();
  // BY and DEFAULT are consumed even when NAME or VALUES does not follow.
  if (match(TokenType::By)) insert.by_name = match_identifier_word("NAME");
  if (match(TokenType::Default)) insert.default_values = match(TokenType::Values);
  // A ClickHouse statement may end with no row source. It is then kept as a command holding its
  // own text, from the INSERT token to the last one consumed, and the fields filled so far are
  // dropped. The text is cut from the source when there is one and rebuilt from the tokens
  // otherwise.
  if (is(DialectType::ClickHouse) && (at_end() || check(TokenType::Semicolon))) {
    std::string text = source ? source_substring(source, tokens[start].span.start, previous().span.end)
                              : tokens_text(start, position);
    return command_node(std::move(text));
  }

  if (!set_row && !insert.default_values) {
    const ParserToken* next = peek_at(1);
    // VALUES is excluded because its rows are ordinary SQL, read by the next branch.
    if (is(DialectType::ClickHouse) && check(TokenType::Format) && next != nullptr &&
        (next->token_type == TokenType::Identifier || next->token_type == TokenType::Var) &&
        !equals_ignore_case(next->text(), "VALUES")) {
      // Inline data in a named format is not SQL: it is passed over up to the statement's end.
      skip();
      std::string format = advance_text();
      while (!at_end() && !check(TokenType::Semicolon)) skip();
      // Only the format name is kept: `FORMAT JSONEachRow` followed by data becomes the command
      // "FORMAT JSONEachRow".
      insert.query = command_node(fmt::format("FORMAT {}", format));
    } else if (is(DialectType::ClickHouse) && match_words({"FORMAT", "VALUES"})) {
      do {
        expect(TokenType::LParen);
        insert.values.push_back(parse_expression_list());
        expect(TokenType::RParen);
      } while (match(TokenType::Comma));
    } else if (check(TokenType::Table)) {
      // The TABLE source is read below.
    } else if (match(TokenType::Values)) {
      if (is(DialectType::ClickHouse) && (at_end() || check(TokenType::Semicolon)))
        return command_node("INSERT INTO VALUES");
      // ClickHouse also takes bare values, each one a row of its own: `VALUES 1, 2` gives the rows
      // (1) and (2).
      if (is(DialectType::ClickHouse) && !check(TokenType::LParen)) {
        do {
          std::vector<qe::Expression> row;
          row.push_back(parse_expression());
          insert.values.push_back(std::move(row));
        } while (match(TokenType::Comma));
      } else {
        while (true) {
          expect(TokenType::LParen);
          std::vector<qe::Expression> row;
          // Empty parentheses are accepted and stored as a row with no expressions.
          if (!check(TokenType::RParen)) row = std::move(parse_values_row(*this).expressions);
          expect(TokenType::RParen);
          insert.values.push_back(std::move(row));
          if (at_end()) break;
          if (match(TokenType::Comma)) {
            // ClickHouse may end the list with a comma, as in `VALUES (1),`. In other dialects the
            // loop goes round and expect demands another parenthesis.
            if (is(DialectType::ClickHouse) && (at_end() || !check(TokenType::LParen))) break;
            continue;
          }
          // ClickHouse rows may also follow each other with no comma, as in `(1) (2)`.
          if (is(DialectType::ClickHouse) && check(TokenType::LParen)) continue;
          break;
        }
      }
    } else {
      // Whatever is none of the forms above is read as a full statement: a SELECT, a WITH, a query
      // in parentheses, or another INSERT, which is what the nesting step at the top counts.
      insert.query = parse_statement();
    }
  }
  if (match(TokenType::Table)) {
    qe::TableRef source_table;
    source_table.name = expect_plain_identifier();
    if (match(TokenType::Dot)) {
      // The first name turns out to be the schema once a dot follows: for `TABLE s.t`, s moves to
      // schema and t becomes the name.
      source_table.schema = std::move(source_table.name);
      source_table.name = expect_plain_identifier();
    }
    source_table.trailing_comments = previous_comments();
    insert.source = qe::Expression::make(qe::Kind::Table, std::move(source_table));
  }
  // Names the row source itself, apart from the target's alias read earlier, and comes before ON
  // so that the conflict clause can refer to it.
  if (!at_end() && match(TokenType::As)) insert.source_alias = expect_identifier_or_keyword();
  if (match(TokenType::On)) {
    if (match_word("CONFLICT")) {
      insert.on_conflict = parse_on_conflict();
    } else if (match_word("DUPLICATE")) {
      insert.on_conflict = parse_on_duplicate_key();
    } else {
      fail(std::string(messages::kExpectedConflictOrDuplicate));
    }
  }
  if (match(TokenType::Returning)) insert.returning = parse_projection();
  return qe::Expression::make(qe::Kind::Insert, std::move(insert));
}

// Reads one `name = value` for both conflict forms. `t.a = 1` gives an Eq over a Column with table
// t, and `a = 1` an Eq over a plain Identifier.
qe::Expression Parser::parse_conflict_assignment() {
  qe::Identifier first = expect_plain_identifier();
  qe::Expression target;
  if (match(TokenType::Dot)) {
    qe::Column column;
    column.table = std::move(first);
    column.name = expect_plain_identifier();
    target = qe::Expression::make(qe::Kind::Column, std::move(column));
  } else {
    target = qe::Expression::make(qe::Kind::Identifier, std::move(first));
  }
  expect(TokenType::Eq);
  qe::BinaryOp eq;
  eq.left = std::move(target);
  eq.right = parse_expression();
  return qe::Expression::make(qe::Kind::Eq, std::move(eq));
}

// Called with ON CONFLICT already consumed. The conflict target is either a named constraint or a
// key list, and both may be absent.
qe::Expression Parser::parse_on_conflict() {
  qe::OnConflict conflict;
  bool constraint = false;
  if (match(TokenType::On) && match(TokenType::Constraint)) {
    conflict.constraint = identifier_node(expect_identifier_text());
    constraint = true;
  }
  if (!constraint && match(TokenType::LParen)) {
    qe::Tuple keys;
    while (!at_end() && !check(TokenType::RParen)) {
      // A key is tried first as an ORDER BY item, so `(a DESC)` keeps its direction; a plain
      // expression is the fallback. The loop tests for the closing parenthesis on each turn, so a
      // comma just before it is accepted.
      if (std::optional<qe::Ordered> item = parse_order_by_item(false))
        keys.expressions.push_back(qe::Expression::make(qe::Kind::Ordered, std::move(*item)));
      else
        keys.expressions.push_back(parse_expression());
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
    conflict.conflict_keys = qe::Expression::make(qe::Kind::Tuple, std::move(keys));
  }
  // Position alone separates the two WHERE clauses. In `(a) WHERE b > 0 DO UPDATE SET c = 1 WHERE
  // d < 5`, b > 0 goes to index_predicate here and d < 5 to where_ after the action.
  if (match(TokenType::Where)) conflict.index_predicate = parse_expression();
  if (!match_word("DO")) fail(std::string(messages::kExpectedDoAfterOnConflict));
  if (match_word("NOTHING")) {
    conflict.action = identifier_node("NOTHING");
  } else if (match(TokenType::Update)) {
    expect(TokenType::Set);
    qe::Tuple assignments;
    do assignments.expressions.push_back(parse_conflict_assignment());
    while (match(TokenType::Comma));
    conflict.action = qe::Expression::make(qe::Kind::Tuple, std::move(assignments));
  } else {
    fail(std::string(messages::kExpectedNothingOrUpdate));
  }
  if (match(TokenType::Where)) conflict.where_ = parse_expression();
  return qe::Expression::make(qe::Kind::OnConflict, std::move(conflict));
}

// Called with ON DUPLICATE consumed. It shares the OnConflict node with the other form: the
// assignments go to expressions and not to action, and duplicate is set to TRUE to mark which form
// was written.
qe::Expression Parser::parse_on_duplicate_key() {
  expect(TokenType::Key);
  expect(TokenType::Update);
  qe::OnConflict conflict;
  do conflict.expressions.push_back(parse_conflict_assignment());
  while (match(TokenType::Comma));
  conflict.duplicate = boolean_true();
  return qe::Expression::make(qe::Kind::OnConflict, std::move(conflict));
}

qe::Expression Parser::parse_multitable_inserts(std::vector<std::string> leading_comments,
                                                bool overwrite) {
  qe::MultitableInserts multi;
  multi.kind = ascii_upper(previous().text());
  // Each turn reads one INTO target with the WHEN or ELSE before it. In `WHEN c THEN INTO a INTO
  // b` the second entry has neither condition nor ELSE, so the order of the entries is what ties b
  // to c. The first turn that finds no INTO ends the list.
  while (true) {
    qe::Opt<qe::Expression> condition;
    bool otherwise = false;
    if (match(TokenType::When)) {
      condition = parse_or();
      match(TokenType::Then);
    }
    if (match(TokenType::Else)) otherwise = true;
    // A condition or ELSE without INTO is dropped; the source starts after it.
    if (!match(TokenType::Into)) break;
    qe::Insert target;
    std::optional<qe::Expression> table = parse_table_parts();
    if (!table)
      target.table.name = expect_plain_identifier();
    else if (auto* ref = table->get_if<qe::TableRef>())
      target.table = std::move(*ref);
    if (match(TokenType::LParen)) {
      target.columns = parse_column_name_list();
      expect(TokenType::RParen);
    }
    if (match(TokenType::Values)) {
      expect(TokenType::LParen);
      target.values.push_back(parse_expression_list());
      expect(TokenType::RParen);
    }
    qe::ConditionalInsert entry;
    entry.this_ = qe::Expression::make(qe::Kind::Insert, std::move(target));
    entry.expression = std::move(condition);
    if (otherwise) entry.else_ = boolean_true();
    multi.expressions.push_back(qe::Expression::make(qe::Kind::ConditionalInsert, std::move(entry)));
  }
  // The source query comes after the targets and is shared by all of them, so it is stored on the
  // outer node.
  multi.source = parse_statement();
  multi.leading_comments = std::move(leading_comments);
  multi.overwrite = overwrite;
  return qe::Expression::make(qe::Kind::MultitableInserts, std::move(multi));
}

// Takes over the record begun by parse_insert once DIRECTORY is consumed. The path is required,
// ROW FORMAT and STORED AS are optional in that order, and the rest is the source query.
qe::Expression Parser::parse_directory_insert(qe::Insert insert, bool local) {
  qe::DirectoryInsert directory;
  directory.local = local;
  directory.path = expect_string();
  if (check(TokenType::Row) && check_next(TokenType::Format)) {
    skip();
    skip();
    directory.row_format = parse_directory_row_format();
  }
  if (match_identifier_word("STORED")) {
    expect(TokenType::As);
    directory.stored_as = expect_identifier_text();
  }
  insert.query = parse_statement();
  insert.overwrite = true;
  insert.directory = std::move(directory);
  return qe::Expression::make(qe::Kind::Insert, std::move(insert));
}

// Reads the delimiter clauses in whatever order they come, until a token starts none of them. A
// clause given twice keeps its last value.
qe::RowFormat Parser::parse_directory_row_format() {
  qe::RowFormat format;
  format.delimited = match_identifier_word("DELIMITED");
  while (true) {
    // Each branch only picks the field to fill, and the string is read once after the chain. The
    // last branch leaves the loop, so the pointer is set whenever it is used. The words after each
    // head are optional: `FIELDS TERMINATED BY ','` and `FIELDS ','` give the same result.
    qe::Opt<std::string>* field = nullptr;
    if (match_identifier_word("FIELDS") || match_identifier_word("FIELD")) {
      match_identifier_word("TERMINATED");
      match(TokenType::By);
      field = &format.fields_terminated_by;
    } else if (match_identifier_word("COLLECTION")) {
      match_identifier_word("ITEMS");
      match_identifier_word("TERMINATED");
      match(TokenType::By);
      field = &format.collection_items_terminated_by;
    } else if (match_identifier_word("MAP")) {
      match_identifier_word("KEYS");
      match_identifier_word("TERMINATED");
      match(TokenType::By);
      field = &format.map_keys_terminated_by;
    } else if (match_identifier_word("LINES")) {
      match_identifier_word("TERMINATED");
      match(TokenType::By);
      field = &format.lines_terminated_by;
    } else if (match(TokenType::Null)) {
      match_identifier_word("DEFINED");
      match(TokenType::As);
      field = &format.null_defined_as;
    } else {
      break;
    }
    *field = expect_string();
  }
  return format;
}

}  // namespace quilm_sql::parser
