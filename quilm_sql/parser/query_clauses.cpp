// The clause readers of a query: WHERE, GROUP BY with grouping sets, ordered items, WINDOW,
// LATERAL VIEW, locking clauses and FOR XML / FOR JSON.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// Looks at two words and consumes nothing. Needing SETS as well keeps a call such as `GROUPING(a)`
// on the ordinary expression path.
bool grouping_sets_at(const Parser& p) {
  const ParserToken* n = p.peek_at(1);
  return p.check_identifier_word("GROUPING") && n != nullptr && equals_ignore_case(n->text(), "SETS");
}

// CUBE, ROLLUP and GROUPING SETS written with an argument list are held as Function nodes of that
// name. The `WITH ROLLUP` and `WITH CUBE` forms use the Rollup and Cube kinds instead, so the two
// spellings stay distinct in the tree.
qe::Expression named_function(std::string_view name, std::vector<qe::Expression> args) {
  return qe::Expression::make(qe::Kind::Function, qe::make_function(name, std::move(args)));
}

// A comma at the end of a GROUP BY list, before the query's next clause or its end.
bool ends_group_list(const Parser& p) {
  if (p.at_end()) return true;
  switch (p.peek().token_type) {
    case TokenType::Having: case TokenType::Order: case TokenType::Limit:
    case TokenType::Qualify: case TokenType::Window: case TokenType::Union:
    case TokenType::Except: case TokenType::Intersect: case TokenType::RParen:
    case TokenType::Semicolon: case TokenType::Offset: case TokenType::Fetch:
      return true;
    default:
      return false;
  }
}

qe::Expression boolean(bool value) {
  return qe::Expression::make(qe::Kind::Boolean, qe::BooleanLiteral{value});
}

}  // namespace

// Consumes nothing when there is no WHERE. Once the keyword is taken a condition is required, and
// a failure to read one reaches the caller.
std::optional<qe::Expression> Parser::parse_where() {
  if (!match(TokenType::Where)) return std::nullopt;
  qe::Where w;
  w.this_ = parse_expression();
  return qe::Expression::make(qe::Kind::Where, std::move(w));
}

// Starts after GROUP BY. `a, b WITH ROLLUP WITH TOTALS` gives the expressions a, b and a Rollup
// node, in that order, with totals set as a flag and not as an item.
qe::GroupBy Parser::parse_group_by_list() {
  qe::GroupBy g;
  if (check(TokenType::All) || check(TokenType::Distinct)) {
    // Recorded before the skip, while the token can still be told apart: true for ALL, false for
    // DISTINCT.
    g.all = check(TokenType::All);
    skip();
    if (at_end()) return g;
    // After ALL or DISTINCT the list is optional. A token that starts a later clause or closes the
    // query ends it here, as in `GROUP BY ALL HAVING ...`; otherwise the items are read below, as
    // in `GROUP BY DISTINCT a, b`.
    switch (peek().token_type) {
      case TokenType::RParen: case TokenType::Semicolon: case TokenType::Except:
      case TokenType::Fetch: case TokenType::For: case TokenType::Having:
      case TokenType::Intersect: case TokenType::Limit: case TokenType::Lock:
      case TokenType::Offset: case TokenType::Qualify: case TokenType::Union:
      case TokenType::Where: case TokenType::Window: case TokenType::Order:
      case TokenType::Format: case TokenType::Settings:
        return g;
      case TokenType::With:
        if (check_next(TokenType::Cube) || check_next(TokenType::Rollup) ||
            check_next_identifier_word("TOTALS")) {
          if (check_next(TokenType::Rollup) || check_next(TokenType::Cube)) {
            skip();
            // The lookahead has established that ROLLUP or CUBE comes next, so when this match
            // fails, the skip below takes CUBE.
            bool rollup = match(TokenType::Rollup);
            if (!rollup) skip();
            g.expressions.push_back(rollup ? qe::Expression::make(qe::Kind::Rollup, qe::Rollup{})
                                           : qe::Expression::make(qe::Kind::Cube, qe::Cube{}));
          }
          // Tested on its own, so TOTALS is found both directly after ALL and after a WITH ROLLUP
          // or WITH CUBE that was just read.
          if (check(TokenType::With) && check_next_identifier_word("TOTALS")) {
            skip();
            skip();
            g.totals = true;
          }
          return g;
        }
        break;
      default:
        break;
    }
  }
  g.expressions.reserve(8);  // as a select list: one block for most lists
  while (true) {
    qe::Expression item;
    if (grouping_sets_at(*this)) {
      skip();
      skip();
      expect(TokenType::LParen);
      std::vector<qe::Expression> sets = parse_grouping_set_list();
      expect(TokenType::RParen);
      item = named_function("GROUPING SETS", std::move(sets));
    } else if (check(TokenType::Cube) || check(TokenType::Rollup)) {
      // Remembered before the skip, since the name of the node is chosen only after the arguments
      // are read.
      bool cube = check(TokenType::Cube);
      skip();
      expect(TokenType::LParen);
      std::vector<qe::Expression> args = parse_expression_list();
      expect(TokenType::RParen);
      item = named_function(cube ? "CUBE" : "ROLLUP", std::move(args));
    } else {
      item = parse_expression();
    }
    // ClickHouse lets a grouping item carry an alias. An AS followed by `(` is not one and is left
    // unread.
    if (is(DialectType::ClickHouse) && check(TokenType::As) && !check_next(TokenType::LParen)) {
      skip();
      qe::Alias a;
      a.this_ = std::move(item);
      a.alias = expect_identifier_or_keyword();
      item = qe::Expression::make(qe::Kind::Alias, std::move(a));
    }
    g.expressions.push_back(std::move(item));
    if (match(TokenType::Comma)) {
      // Where trailing commas are allowed, the comma in `GROUP BY a, HAVING ...` ends the list.
      // Without this test the loop would go on and try to read HAVING as an expression.
      if (is(kTrailingCommaDialects) && ends_group_list(*this)) break;
      continue;
    }
    // These constructs may follow an item without a comma: `a, b GROUPING SETS ((a), (b))` gives
    // three items, a, b and the GROUPING SETS function.
    if (check(TokenType::Cube) || check(TokenType::Rollup) || grouping_sets_at(*this)) continue;
    break;
  }
  // WITH is consumed only when the word after it fits, here and for TOTALS below. The two tests
  // run in this order, so WITH TOTALS may follow WITH ROLLUP but not come before it.
  if (check(TokenType::With) && (check_next(TokenType::Rollup) || check_next(TokenType::Cube))) {
    skip();
    bool rollup = match(TokenType::Rollup);
    if (!rollup) skip();
    g.expressions.push_back(rollup ? qe::Expression::make(qe::Kind::Rollup, qe::Rollup{})
                                   : qe::Expression::make(qe::Kind::Cube, qe::Cube{}));
  }
  if (check(TokenType::With) && check_next_identifier_word("TOTALS")) {
    skip();
    skip();
    g.totals = true;
  }
  return g;
}

// Runs between the parentheses: the caller consumes `(` before and `)` after. It calls itself for
// a nested GROUPING SETS, which becomes one element of the outer list. At least one element is
// required, because the first is read before any test for `)`.
std::vector<qe::Expression> Parser::parse_grouping_set_list() {
  std::vector<qe::Expression> elements;
  do {
    if (grouping_sets_at(*this)) {
      skip();
      skip();
      expect(TokenType::LParen);
      std::vector<qe::Expression> inner = parse_grouping_set_list();
      expect(TokenType::RParen);
      elements.push_back(named_function("GROUPING SETS", std::move(inner)));
    } else if (match(TokenType::LParen)) {
      qe::Tuple t;
      // `()` is the grand total and is kept as an empty Tuple. `(a, b), c, ()` gives a Tuple of
      // two, the bare expression c and a Tuple of none.
      if (!match(TokenType::RParen)) {
        t.expressions = parse_expression_list();
        expect(TokenType::RParen);
      }
      elements.push_back(qe::Expression::make(qe::Kind::Tuple, std::move(t)));
    } else if (check(TokenType::Cube) || check(TokenType::Rollup)) {
      bool cube = check(TokenType::Cube);
      skip();
      expect(TokenType::LParen);
      std::vector<qe::Expression> args = parse_expression_list();
      expect(TokenType::RParen);
      elements.push_back(named_function(cube ? "CUBE" : "ROLLUP", std::move(args)));
    } else {
      elements.push_back(parse_expression());
    }
  } while (match(TokenType::Comma) && !(check(TokenType::RParen) && is(kTrailingCommaDialects)));
  return elements;
}

// The GROUP BY of PIVOT statements. An item that fails after consuming tokens is reported;
// one that consumed nothing ends the list quietly.
std::optional<qe::Expression> Parser::parse_group() {
  if (!match(TokenType::Group)) return std::nullopt;
  // BY is optional here, unlike in the query modifiers, which look for both words before consuming
  // either.
  match(TokenType::By);
  qe::Group g;
  if (check(TokenType::All) || check(TokenType::Distinct)) {
    g.all = check(TokenType::All);
    skip();
  }
  do {
    // The mark is taken anew for each item, so after a comma it stands behind that comma. A
    // failure at the same position therefore means that no item was there, and the items read so
    // far are kept.
    Mark m = save();
    try {
      g.expressions.push_back(parse_expression());
    } catch (ParseFailure&) {
      if (position != m.position) throw;
      restore(m);
      break;
    }
  } while (match(TokenType::Comma));
  // TOTALS is accepted with or without WITH, and is held as a boolean expression, where
  // parse_group_by_list sets a plain flag.
  if (word_at(*this, 0, "WITH") && word_at(*this, 1, "TOTALS")) {
    skip();
    skip();
    g.totals = boolean(true);
  } else if (word_at(*this, 0, "TOTALS")) {
    skip();
    g.totals = boolean(true);
  }
  return qe::Expression::make(qe::Kind::Group, std::move(g));
}

// Starts after the ORDER BY words; `siblings` is only recorded on the result.
qe::OrderBy Parser::parse_ordered(bool siblings) {
  qe::OrderBy o;
  o.siblings = siblings;
  do {
    // The dereference relies on strict mode: parse_order_by_item(true) either returns an item or
    // throws, and gives nullopt only when not strict.
    o.expressions.push_back(std::move(*parse_order_by_item(true)));
  } while (match(TokenType::Comma));
  return o;
}

// One ordered item: direction, ClickHouse COLLATE, NULLS placement, WITH FILL. `strict`
// reports an item that does not parse; otherwise such an item declines quietly when it
// consumed nothing (parse_order_by_list) and is reported when it did.
std::optional<qe::Ordered> Parser::parse_order_by_item(bool strict) {
  qe::Ordered o;
  // Saved before the expression, both to restore from and to tell whether a failed item had
  // consumed anything.
  Mark m = save();
  try {
    o.this_ = parse_clickhouse_as_alias(parse_expression());
  } catch (ParseFailure&) {
    if (strict || position != m.position) throw;
    restore(m);
    return std::nullopt;
  }
  // A written ASC is kept apart from no direction at all: both leave `desc` alone, but only the
  // first sets explicit_asc.
  if (match(TokenType::Asc)) {
    o.explicit_asc = true;
  } else if (match(TokenType::Desc)) {
    o.desc = true;
  } else if (is(kPostgresGrammar) && check(TokenType::Using)) {
    // PostgreSQL orders by an operator: `USING >` is descending, `USING <` ascending, and the
    // order of any other operator is not held.
    skip();
    o.desc = take_ordering_operator() == ">";
  }
  // COLLATE is looked for after the direction, as in `x DESC COLLATE 'en'`, yet it wraps the
  // expression. That is why `this_` is moved out and replaced.
  o.this_ = parse_collate(std::move(o.this_));
  // NULLS is taken only with FIRST or LAST behind it; otherwise it stays unread and nulls_first is
  // not written.
  if (word_at(*this, 0, "NULLS") && (word_at(*this, 1, "FIRST") || word_at(*this, 1, "LAST"))) {
    skip();
    // NULLS is already skipped, so this one step both consumes FIRST or LAST and decides the flag:
    // LAST gives false.
    o.nulls_first = equals_ignore_case(advance_text(), "FIRST");
  }
  if (word_at(*this, 0, "WITH") && word_at(*this, 1, "FILL")) {
    skip();
    skip();
    o.with_fill = parse_with_fill();
  }
  return o;
}

// What follows WITH FILL: FROM, TO, STEP, STALENESS and INTERPOLATE, each at most once and in
// that order.
qe::WithFill Parser::parse_with_fill() {
  qe::WithFill fill;
  // Each part is optional and tested once in sequence, so `TO 10 STEP 2` fills `to` and `step` and
  // leaves `from_` unset. A part out of order stays unread.
  if (match(TokenType::From)) fill.from_ = parse_or();
  if (match_word("TO")) fill.to = parse_or();
  if (match_word("STEP")) fill.step = parse_or();
  if (match_word("STALENESS")) fill.staleness = parse_or();
  if (match_word("INTERPOLATE") && match(TokenType::LParen)) {
    std::vector<qe::Expression> list;
    if (!check(TokenType::RParen)) {
      do {
        list.push_back(parse_interpolate_item());
      } while (match(TokenType::Comma));
    }
    expect(TokenType::RParen);
    // A single item is stored as itself and any other number as a Tuple. `(x AS x + 1)` gives just
    // the Alias, while `(x, y)` gives a Tuple of two and `()` an empty one.
    if (list.size() == 1) {
      fill.interpolate = std::move(list.front());
    } else {
      qe::Tuple t;
      t.expressions = std::move(list);
      fill.interpolate = qe::Expression::make(qe::Kind::Tuple, std::move(t));
    }
  }
  return fill;
}

// An INTERPOLATE item names a column and, after AS, the expression that fills it:
// `x AS x + 1` is the value `x + 1` given the name x, so an alias of it; a bare `x` is the
// column.
qe::Expression Parser::parse_interpolate_item() {
  qe::Expression column = parse_expression();
  if (!match(TokenType::As)) return column;
  // Only an unqualified column can be the name: `t.x AS 1` and `x + 1 AS 2` both fail with this
  // message.
  if (!column.is(qe::Kind::Column) || column.as<qe::Column>().table)
    fail(std::string(messages::kInterpolateNeedsColumn));
  qe::Alias a;
  // The name can be moved out because the column node is not used after this; the alias takes over
  // its identifier.
  a.alias = std::move(column.as<qe::Column>().name);
  a.this_ = parse_expression();
  a.alias_explicit_as = true;
  return qe::Expression::make(qe::Kind::Alias, std::move(a));
}

// Reads a single item in the non-strict mode, not a list. The loop and the commas belong to the
// callers, parse_order and the SORT BY and CLUSTER BY reader in parse_query_modifiers, which stop
// at nullopt.
std::optional<qe::Ordered> Parser::parse_order_by_list() { return parse_order_by_item(false); }

// A plainer item grammar than parse_order_by_item: expression, direction and NULLS placement, with
// no COLLATE, USING or WITH FILL. A NULLS without FIRST or LAST is an error here, where the other
// reader leaves it unread.
std::vector<qe::Ordered> Parser::parse_nulls_order() {
  std::vector<qe::Ordered> items;
  do {
    qe::Ordered item;
    item.this_ = parse_expression();
    if (match(TokenType::Desc)) {
      item.desc = true;
    } else if (match(TokenType::Asc)) {
      item.explicit_asc = true;
    }
    if (check(TokenType::Nulls)) {
      skip();
      if (match(TokenType::First)) {
        item.nulls_first = true;
      } else if (match(TokenType::Last)) {
        item.nulls_first = false;
      } else {
        fail(std::string(messages::kExpectedFirstOrLast));
      }
    }
    items.push_back(std::move(item));
  } while (match(TokenType::Comma));
  return items;
}

std::vector<qe::Ordered> Parser::parse_ordered_list() {
  std::vector<qe::Ordered> items = parse_nulls_order();
  return items;
}

// Returns nullopt only when ORDER is absent. Items are read in the non-strict mode, so an ORDER BY
// with nothing readable after it gives an OrderBy with an empty list and no error.
std::optional<qe::Expression> Parser::parse_order() {
  if (!match(TokenType::Order)) return std::nullopt;
  match(TokenType::By);
  qe::OrderBy o;
  while (true) {
    std::optional<qe::Ordered> item = parse_order_by_list();
    if (!item) break;
    o.expressions.push_back(std::move(*item));
    if (!match(TokenType::Comma)) break;
  }
  return qe::Expression::make(qe::Kind::OrderBy, std::move(o));
}

// Starts after the WINDOW keyword. In `w AS (base PARTITION BY a ORDER BY b)` w is the name, base
// the window it builds on, and the rest its own specification; each part inside the parentheses is
// optional, but their order is fixed.
std::vector<qe::NamedWindow> Parser::parse_named_windows() {
  std::vector<qe::NamedWindow> windows;
  do {
    qe::NamedWindow w;
    w.name = qe::make_identifier(expect_identifier_text());
    expect(TokenType::As);
    expect(TokenType::LParen);
    if (check(TokenType::Identifier) || check(TokenType::QuotedIdentifier) ||
        check(TokenType::Var)) {
      const ParserToken* n = peek_at(1);
      // A leading word is taken as the base window only if the next token can follow such a name,
      // as ORDER does in `(base ORDER BY x)`. End of input counts as `)`, so the missing
      // parenthesis is then reported by the expect below.
      TokenType nt = n == nullptr ? TokenType::RParen : n->token_type;
      if (nt == TokenType::RParen || nt == TokenType::Comma || nt == TokenType::Partition ||
          nt == TokenType::Range || nt == TokenType::Rows || nt == TokenType::Groups ||
          nt == TokenType::Order)
        w.spec.window_name = qe::make_identifier(expect_identifier_text());
    }
    if (check(TokenType::Partition) && check_next(TokenType::By)) {
      skip();
      skip();
      w.spec.partition_by = parse_expression_list();
    }
    if (check(TokenType::Order) && check_next(TokenType::By)) {
      skip();
      skip();
      // Only the item list is kept; the OrderBy around it is dropped.
      w.spec.order_by = std::move(parse_ordered(false).expressions);
    }
    if (auto frame = parse_window_frame()) w.spec.frame = std::move(*frame);
    expect(TokenType::RParen);
    windows.push_back(std::move(w));
  } while (match(TokenType::Comma));
  return windows;
}

// Collects consecutive views in written order. `LATERAL VIEW OUTER explode(m) t AS k, v` gives
// outer true, table alias t and column aliases k and v.
std::vector<qe::LateralView> Parser::parse_lateral_views() {
  std::vector<qe::LateralView> views;
  // Both words are required, so a LATERAL that introduces something else is left for another
  // reader.
  while (check(TokenType::Lateral) && check_next(TokenType::View)) {
    skip();
    skip();
    qe::LateralView v;
    v.outer = match(TokenType::Outer);
    v.this_ = parse_primary();
    // Optional, and read only from a plain word, so an AS directly after the function goes on to
    // the column aliases.
    if (check(TokenType::Var)) v.table_alias = qe::make_identifier(expect_identifier_text());
    if (match(TokenType::As)) {
      auto alias = [&]() { return qe::make_identifier(expect_identifier_or_keyword_text()); };
      if (match(TokenType::LParen)) {
        do {
          v.column_aliases.push_back(alias());
        } while (match(TokenType::Comma));
        expect(TokenType::RParen);
      } else {
        v.column_aliases.push_back(alias());
        // Without parentheses nothing marks the end of the list, so after each comma the next
        // token decides. A keyword may be an alias too, except those below that start another
        // clause or another view.
        while (match(TokenType::Comma)) {
          if (check(TokenType::Identifier) || check(TokenType::QuotedIdentifier) ||
              check(TokenType::Var)) {
            v.column_aliases.push_back(alias());
          } else if (check_keyword()) {
            TokenType t = peek().token_type;
            if (t == TokenType::Where || t == TokenType::Group || t == TokenType::Order ||
                t == TokenType::Having || t == TokenType::Lateral || t == TokenType::Limit)
              break;
            v.column_aliases.push_back(alias());
          } else {
            break;
          }
        }
      }
    }
    views.push_back(std::move(v));
  }
  return views;
}

// An absent list and `()` both return an empty vector, so a caller cannot tell them apart from the
// result. `(a, b,)` is accepted, since `)` is tested again after each comma.
std::vector<qe::Identifier> Parser::parse_paren_identifier_list() {
  std::vector<qe::Identifier> list;
  if (!match(TokenType::LParen)) return list;
  while (!check(TokenType::RParen)) {
    list.push_back(expect_identifier_or_keyword());
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::RParen);
  return list;
}

// Each round of the main loop reads one locking clause into s.locks, so `FOR UPDATE OF a FOR SHARE
// OF b` gives two. FOR XML and FOR JSON fill their own field and end the reading; locks read
// before them are kept.
void Parser::parse_for_xml_json(qe::Select& s) {
  // Reads the comma-separated options after FOR XML or FOR JSON and stops at the first word that
  // is not an option of that form. `PATH('r'), ELEMENTS XSINIL` gives two options, the first with
  // the argument 'r'.
  auto options = [&](bool xml) {
    std::vector<qe::Expression> list;
    while (!at_end()) {
      // A quoted string becomes an empty word, so 'PATH' in quotes is never taken for the option
      // PATH.
      std::string upper = is_string_like(peek().token_type) ? std::string() : ascii_upper(peek_text());
      std::string text;
      bool argument = false;
      if (upper == "PATH") {
        text = upper;
        // PATH takes a parenthesised name only in the XML form; ROOT, below, takes one in both.
        argument = xml;
      } else if (upper == "AUTO" || (xml && upper == "EXPLICIT") ||
                 (!xml && (upper == "INCLUDE_NULL_VALUES" || upper == "WITHOUT_ARRAY_WRAPPER"))) {
        text = upper;
      } else if (upper == "ROOT" || (xml && upper == "RAW")) {
        text = upper;
        argument = true;
      } else if (xml && upper == "TYPE") {
        text = upper;
      } else if (xml && upper == "BINARY") {
        text = word_at(*this, 1, "BASE64") ? "BINARY BASE64" : "BINARY";
      } else if (xml && upper == "ELEMENTS") {
        text = word_at(*this, 1, "XSINIL")   ? fmt::format("ELEMENTS {}", "XSINIL")
               : word_at(*this, 1, "ABSENT") ? fmt::format("ELEMENTS {}", "ABSENT")
                                             : std::string("ELEMENTS");
      } else {
        break;
      }
      skip();
      // A space in the text marks an option written as two words, such as BINARY BASE64, so its
      // second token must be consumed as well. A new two-word option has to keep this form.
      if (text.find(' ') != std::string::npos) skip();
      qe::QueryOption option;
      qe::Var v;
      v.this_ = text;
      option.this_ = qe::Expression::make(qe::Kind::Var, std::move(v));
      // The argument stays optional: `ROOT` and `ROOT('r')` are both read. For an option that
      // takes none, a `(` is left unread.
      if (argument && match(TokenType::LParen)) {
        if (std::optional<qe::Expression> name = parse_string())
          option.expression = std::move(*name);
        expect(TokenType::RParen);
      }
      list.push_back(qe::Expression::make(qe::Kind::QueryOption, std::move(option)));
      if (!match(TokenType::Comma)) break;
    }
    return list;
  };
  while (!at_end()) {
    // A new Lock for each round, so no flag carries over. UPDATE sets `update`, NO KEY UPDATE sets
    // `update` and `key`, KEY SHARE sets only `key`, and SHARE sets neither.
    qe::Lock lock;
    if (check(TokenType::For) && peek_at(1) != nullptr) {
      if (check_next(TokenType::Update)) {
        skip();
        skip();
        lock.update = boolean(true);
      } else if (word_at(*this, 1, "XML")) {
        skip();
        skip();
        s.for_xml = options(true);
        return;
      } else if (word_at(*this, 1, "JSON")) {
        skip();
        skip();
        s.for_json = options(false);
        return;
      } else if (word_at(*this, 1, "SHARE")) {
        skip();
        skip();
      } else if (check_next(TokenType::Key)) {
        skip();
        skip();
        if (!match_word("SHARE")) return;
        lock.key = boolean(true);
      } else if (check_next(TokenType::No)) {
        skip();
        skip();
        if (!match(TokenType::Key) || !match(TokenType::Update)) return;
        lock.update = boolean(true);
        lock.key = boolean(true);
      } else {
        return;
      }
    } else if (word_at(*this, 0, "LOCK") && check_next(TokenType::In)) {
      skip();
      skip();
      if (word_at(*this, 0, "SHARE")) skip();
      if (word_at(*this, 0, "MODE")) skip();
    } else {
      return;
    }
    if (match(TokenType::Of)) {
      do {
        lock.expressions.push_back(qe::Expression::make(qe::Kind::Table, parse_object_name()));
      } while (match(TokenType::Comma));
    }
    // `wait` has four states: true for NOWAIT, false for SKIP LOCKED, the written expression for
    // WAIT, and unset when none of them is there.
    if (word_at(*this, 0, "NOWAIT")) {
      skip();
      lock.wait = boolean(true);
    } else if (word_at(*this, 0, "WAIT")) {
      skip();
      lock.wait = parse_primary();
    } else if (word_at(*this, 0, "SKIP")) {
      skip();
      if (word_at(*this, 0, "LOCKED")) {
        skip();
        lock.wait = boolean(false);
      }
    }
    s.locks.push_back(std::move(lock));
  }
}

}  // namespace quilm_sql::parser
