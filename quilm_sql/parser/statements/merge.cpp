// MERGE: target, source, ON, the second USING list, the WHEN clauses and RETURNING / OUTPUT.
// The same grammar in every dialect.
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/load_messages.h"
#include "quilm_sql/parser/statements/load_support.h"

namespace quilm_sql::parser {

using load_support::id_var;

namespace {

// An optional alias read with the name reader; a name wraps the table in an `Alias`.
qe::Expression with_optional_alias(Parser& p, qe::Expression table) {
  // Without a name the table comes back unwrapped, so callers can assign the result over the node
  // they passed in.
  if (std::optional<qe::Identifier> name = id_var(p)) return alias_node(std::move(table), *name);
  return table;
}

qe::Expression star_node() { return qe::Expression::make(qe::Kind::Star, qe::Star{}); }

qe::Expression where_node(qe::Expression condition) {
  qe::Where w;
  w.this_ = std::move(condition);
  return qe::Expression::make(qe::Kind::Where, std::move(w));
}

// The head word alone, or the head with its parts as a tuple.
qe::Expression action_of(std::vector<qe::Expression> parts) {
  // Expects at least one part; callers push the head word first. DELETE alone stays a single node,
  // while DELETE with a WHERE becomes the tuple (DELETE, Where).
  if (parts.size() == 1) return std::move(parts.front());
  qe::Tuple t;
  t.expressions = std::move(parts);
  return qe::Expression::make(qe::Kind::Tuple, std::move(t));
}

// A column name of an INSERT list or an UPDATE assignment: a name, or table.name as a `Column`.
std::optional<qe::Expression> merge_column(Parser& p, std::string_view after_dot) {
  // An empty result means that no name starts here, which is how the callers' loops end. After a
  // dot the name is required, and `after_dot` is the error text for its absence.
  std::optional<qe::Identifier> first = id_var(p);
  if (!first) return std::nullopt;
  if (!p.match(TokenType::Dot))
    return qe::Expression::make(qe::Kind::Identifier, std::move(*first));
  std::optional<qe::Identifier> second = id_var(p);
  if (!second) p.fail(std::string(after_dot));
  // The column name goes first and its table second: for `t.a`, `second` holds a and `first` holds
  // t.
  return column_node(std::move(*second), std::move(*first));
}

}  // namespace

// Reads the clauses in source order, each with its own reader. USING is the one checked clause
// word: INTO, both aliases, ON, the second USING list, the WHEN clauses and RETURNING may all be
// absent.
qe::Expression Parser::parse_merge(std::size_t) {
  // Drops the statement's first word without checking it, so the caller must have recognised MERGE
  // already.
  skip();
  match(TokenType::Into);
  qe::TableRef target = parse_object_name();
  if (check(TokenType::With) && check_next(TokenType::LParen)) {
    if (std::optional<qe::Expression> hints = parse_table_hints()) {
      // A tuple of hints is flattened into the target's list, and a single hint becomes a list of
      // one, so target.hints has the same shape either way.
      if (auto* tuple = hints->get_if<qe::Tuple>()) {
        target.hints = std::move(tuple->expressions);
      } else {
        target.hints.clear();
        target.hints.push_back(std::move(*hints));
      }
    }
  }
  qe::Merge merge;
  merge.this_ = qe::Expression::make(qe::Kind::Table, std::move(target));
  // USING is tested before the alias is tried, so that the clause word is not offered to the name
  // reader.
  if (!check(TokenType::Using)) {
    match(TokenType::As);
    merge.this_ = with_optional_alias(*this, std::move(merge.this_));
  }
  if (!check(TokenType::Using)) fail(std::string(load_messages::kExpectedMergeUsing));
  skip();
  if (!check(TokenType::LParen)) {
    merge.using_ = parse_object_name_expression();
    // After AS a name is tried whatever comes next. Without AS, an ON token means that the source
    // has no alias and the join condition begins.
    if (match(TokenType::As)) {
      merge.using_ = with_optional_alias(*this, std::move(merge.using_));
    } else if (!check(TokenType::On)) {
      merge.using_ = with_optional_alias(*this, std::move(merge.using_));
    }
  } else {
    skip();
    qe::Subquery sub;
    {
      // The braces limit the nesting step to the inner statement, so the alias and the later
      // clauses are read outside it.
      NestingStep step(*this);
      sub.this_ = parse_statement();
    }
    expect(TokenType::RParen);
    // Collects the comments of the closing parenthesis, so it must run before the alias moves the
    // cursor on.
    assign_comments(sub.trailing_comments, previous_comments());
    // AS is tried first: it is no reserved word, and as a name it would hide the alias after it.
    if (match(TokenType::As) || check(TokenType::Identifier) ||
        check(TokenType::QuotedIdentifier) || check(TokenType::Var) ||
        check_nonreserved_keyword()) {
      sub.alias = make_identifier(expect_identifier_or_keyword_text());
      // Column aliases are looked for only after a table alias: `(SELECT 1, 2) AS s (a, b)` gives
      // alias s with columns a and b.
      if (match(TokenType::LParen)) {
        do {
          sub.column_aliases.push_back(make_identifier(expect_identifier_or_keyword_text()));
        } while (match(TokenType::Comma));
        expect(TokenType::RParen);
      }
    }
    merge.using_ = qe::Expression::make(qe::Kind::Subquery, std::move(sub));
  }
  if (match(TokenType::On)) merge.on = parse_expression();
  // A second USING holds column names, with or without parentheses: `USING (a, b)` becomes a tuple
  // of two identifiers. With no names, using_cond stays unset.
  if (match(TokenType::Using)) {
    bool wrapped = match(TokenType::LParen);
    std::vector<qe::Expression> names;
    while (std::optional<qe::Identifier> name = id_var(*this)) {
      names.push_back(qe::Expression::make(qe::Kind::Identifier, std::move(*name)));
      if (!match(TokenType::Comma)) break;
    }
    if (wrapped) match(TokenType::RParen);
    if (!names.empty()) merge.using_cond = tuple_node(std::move(names));
  }
  merge.whens = load_support::opt_of(parse_merge_whens());
  merge.returning = load_support::opt_of(parse_merge_returning());
  return qe::Expression::make(qe::Kind::Merge, std::move(merge));
}

// Only one of RETURNING and OUTPUT is read; an OUTPUT clause is kept as the `Returning` it means.
std::optional<qe::Expression> Parser::parse_merge_returning() {
  if (std::optional<qe::Expression> returning = parse_returning()) return returning;
  if (!match(TokenType::Output)) return std::nullopt;
  qe::OutputClause output = parse_output_clause();
  qe::Returning returning;
  returning.expressions = std::move(output.columns);
  // The INTO target of an OUTPUT clause is carried over along with its columns, so later code has
  // one node type to handle for both spellings.
  if (output.into_table) returning.into = std::move(*output.into_table);
  return qe::Expression::make(qe::Kind::Returning, std::move(returning));
}

// Returns the row of a VALUES as a tuple even for one bare value: `VALUES a` gives (a) and `VALUES
// (a, DEFAULT)` gives two items. If a bare value does not parse, the cursor goes back and the
// result is empty, so the caller adds no row.
std::optional<qe::Expression> Parser::parse_value() {
  if (!check(TokenType::LParen)) {
    Mark m = save();
    try {
      std::vector<qe::Expression> one;
      one.push_back(parse_expression());
      return tuple_node(std::move(one));
    } catch (ParseFailure&) {
      restore(m);
      return std::nullopt;
    }
  }
  skip();
  std::vector<qe::Expression> items;
  if (match(TokenType::RParen)) return tuple_node(std::move(items));
  while (!at_end()) {
    // DEFAULT is caught before the expression reader sees it and kept as a Var. The string test
    // leaves a quoted 'DEFAULT' to be read as an ordinary value.
    if (!is_string_like(peek().token_type) && equals_ignore_case(peek_text(), "DEFAULT")) {
      skip();
      items.push_back(var_node("DEFAULT"));
    } else {
      // An element that does not parse is left out, the cursor back at its first token.
      Mark m = save();
      try {
        items.push_back(parse_expression());
      } catch (ParseFailure&) {
        restore(m);
      }
    }
    // Only a comma continues the loop, so every further turn has consumed at least one token, even
    // when an element failed and was rewound.
    if (match(TokenType::Comma)) continue;
    match(TokenType::RParen);
    break;
  }
  return tuple_node(std::move(items));
}

std::optional<qe::Expression> Parser::parse_merge_whens() {
  std::vector<qe::Expression> clauses;
  while (match(TokenType::When)) {
    qe::When when;
    // `WHEN NOT MATCHED BY SOURCE AND x > 1 THEN DELETE` gives matched false, source true,
    // condition x > 1 and the action DELETE.
    bool matched = !match(TokenType::Not);
    if (word_at(*this, 0, "MATCHED")) skip();
    // BY is consumed only together with TARGET or SOURCE. The source field has three states: false
    // for BY TARGET, true for BY SOURCE, and unset when neither is written.
    if (word_at(*this, 0, "BY") && word_at(*this, 1, "TARGET")) {
      skip();
      skip();
      when.source = boolean_node(false);
    } else if (word_at(*this, 0, "BY") && word_at(*this, 1, "SOURCE")) {
      skip();
      skip();
      when.source = boolean_node(true);
    }
    when.matched = boolean_node(matched);
    if (match(TokenType::And)) when.condition = parse_expression();
    if (!match(TokenType::Then)) fail(std::string(load_messages::kExpectedThenInWhen));
    when.then = parse_merge_action();
    clauses.push_back(qe::Expression::make(qe::Kind::When, std::move(when)));
  }
  // No clauses gives an empty result and not an empty Whens node, so merge.whens stays unset.
  if (clauses.empty()) return std::nullopt;
  qe::Whens whens;
  whens.expressions = std::move(clauses);
  return qe::Expression::make(qe::Kind::Whens, std::move(whens));
}

// Builds an action as its head word followed by the parts that are present. `INSERT (a, t.b)
// VALUES (1, 2)` becomes the tuple (INSERT, (a, t.b), (1, 2)). An absent part takes no slot.
qe::Expression Parser::parse_merge_action() {
  if (name_word_at(*this, 0, "DO")) {
    skip();
    if (!name_word_at(*this, 0, "NOTHING")) fail(std::string(load_messages::kExpectedNothing));
    skip();
    // Both words are stored in one Var, unlike the other actions, whose head word stands alone.
    return var_node("DO NOTHING");
  }
  if (match(TokenType::Delete)) {
    std::vector<qe::Expression> parts;
    parts.push_back(var_node("DELETE"));
    if (match(TokenType::Where)) parts.push_back(where_node(parse_expression()));
    return action_of(std::move(parts));
  }
  if (match(TokenType::Insert)) {
    std::vector<qe::Expression> parts;
    parts.push_back(var_node("INSERT"));
    if (match(TokenType::Star)) {
      parts.push_back(star_node());
    } else if (match(TokenType::LParen)) {
      std::vector<qe::Expression> names;
      while (std::optional<qe::Expression> name =
                 merge_column(*this, load_messages::kExpectedInsertColumnAfterDot)) {
        names.push_back(std::move(*name));
        if (!match(TokenType::Comma)) break;
      }
      match(TokenType::RParen);
      if (!names.empty()) parts.push_back(tuple_node(std::move(names)));
    }
    if (word_at(*this, 0, "VALUES")) {
      skip();
      if (std::optional<qe::Expression> row = parse_value()) parts.push_back(std::move(*row));
    } else if (word_at(*this, 0, "ROW")) {
      skip();
      parts.push_back(var_node("ROW"));
    }
    if (match(TokenType::Where)) parts.push_back(where_node(parse_expression()));
    return action_of(std::move(parts));
  }
  if (match(TokenType::Update)) {
    std::vector<qe::Expression> parts;
    parts.push_back(var_node("UPDATE"));
    if (match(TokenType::Star)) {
      parts.push_back(star_node());
    } else if (match(TokenType::Set)) {
      // `UPDATE SET *` gives the same two parts as `UPDATE *`.
      if (match(TokenType::Star)) {
        parts.push_back(star_node());
      } else {
        std::vector<qe::Expression> assignments;
        while (std::optional<qe::Expression> column =
                   merge_column(*this, load_messages::kExpectedColumnAfterDot)) {
          // A name without `=` is dropped.
          if (match(TokenType::Eq))
            assignments.push_back(binary_node(qe::Kind::Eq, std::move(*column), parse_expression()));
          if (!match(TokenType::Comma)) break;
        }
        // The assignments form one tuple behind the head word: `SET a = 1, t.b = 2` gives (UPDATE,
        // (a = 1, t.b = 2)). With none read, no part is added.
        if (!assignments.empty()) parts.push_back(tuple_node(std::move(assignments)));
      }
    }
    if (match(TokenType::Where)) parts.push_back(where_node(parse_expression()));
    return action_of(std::move(parts));
  }
  // Any other variable word, or a placeholder, is kept as the whole action.
  if (std::optional<qe::Expression> word = load_support::read_var(*this)) return std::move(*word);
  // No return follows, so this relies on fail leaving the function by an exception.
  fail(std::string(load_messages::kExpectedMergeAction));
}

}  // namespace quilm_sql::parser
