// ClickHouse table options: ENGINE and the clauses around it, TTL, and the dictionary SOURCE,
// LAYOUT, LIFETIME and RANGE clauses.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// ===== ClickHouse ENGINE and the clauses around it =====

void Parser::parse_clickhouse_engine_options(std::vector<qe::Expression>& into) {
  // Clauses are taken in whatever order they appear, and a repeated clause simply adds another
  // node, so `into` mirrors the source order. A branch consumes at least its own keyword before
  // looping, which guarantees progress. The first token that opens none of these clauses ends the
  // loop and stays unconsumed for the caller.
  while (!at_end()) {
    if (check_identifier_word("ENGINE")) {
      skip();
      if (at_end()) fail("Expected engine name after ENGINE");
      match(TokenType::Eq);
      // The equals sign is optional, so the end of input has to be tested again here: `ENGINE =`
      // with nothing after it passes the first test and would otherwise reach peek().
      if (at_end()) fail("Expected engine name after ENGINE");
      // Read before advance_text() moves past the token, since the quoting is known only from the
      // token type.
      const bool quoted = peek().token_type == TokenType::QuotedIdentifier;
      qe::Expression engine = identifier_node(advance_text(), quoted);
      // `ENGINE = MergeTree()` becomes an Anonymous call with no arguments, while `ENGINE =
      // MergeTree` stays a bare identifier, so the two spellings remain distinguishable in the
      // tree.
      if (match(TokenType::LParen)) {
        qe::Anonymous a;
        a.this_ = std::move(engine);
        if (!check(TokenType::RParen)) a.expressions = parse_expression_list();
        expect(TokenType::RParen);
        engine = qe::Expression::make(qe::Kind::Anonymous, std::move(a));
      }
      into.push_back(make_node(qe::Kind::EngineProperty, std::move(engine)));
    } else if (match(TokenType::Comment)) {
      into.push_back(make_node(qe::Kind::SchemaCommentProperty,
                               check(TokenType::String) ? string_literal(expect_string())
                                                        : parse_expression()));
    } else if (match(TokenType::Partition)) {
      expect(TokenType::By);
      // In `PARTITION BY ORDER BY x` the partition expression is absent. Testing for ORDER BY
      // first reports that directly instead of handing ORDER to the expression parser.
      if (check(TokenType::Order) && check_next(TokenType::By)) fail("Expected expression after PARTITION BY");
      std::optional<qe::Expression> e = parse_assignment();
      if (!e) fail("Expected expression after PARTITION BY");
      into.push_back(make_node(qe::Kind::PartitionedByProperty, std::move(*e)));
    } else if (match(TokenType::PrimaryKey)) {
      // KEY is optional here because the PrimaryKey token may or may not be followed by a separate
      // KEY token.
      match(TokenType::Key);
      if (check(TokenType::LParen)) {
        into.push_back(parse_primary_key_impl(false, true));
      } else {
        qe::PrimaryKey pk;
        // Whatever goes wrong inside the first key expression is reported with the clause's own
        // message, replacing the inner one.
        try {
          pk.expressions.push_back(parse_and());
        } catch (const ParseFailure&) {
          fail("Expected expression after PRIMARY KEY");
        }
        while (match(TokenType::Comma)) {
          std::optional<qe::Expression> f = table_support::parse_field(*this);
          if (!f) break;
          pk.expressions.push_back(std::move(*f));
        }
        into.push_back(qe::Expression::make(qe::Kind::PrimaryKey, std::move(pk)));
      }
    } else if (match(TokenType::Settings)) {
      qe::SettingsProperty s;
      do {
        s.expressions.push_back(parse_expression());
      } while (match(TokenType::Comma));
      into.push_back(qe::Expression::make(qe::Kind::SettingsProperty, std::move(s)));
    } else if (match(TokenType::Sample)) {
      match(TokenType::By);
      into.push_back(make_node(qe::Kind::SampleProperty, parse_expression()));
    } else if (match(TokenType::Order)) {
      expect(TokenType::By);
      // A parenthesised key list becomes one Ordered element, not one per column: `(a, b)` gives a
      // single tuple, `(a)` a Paren around a, and `()` an empty tuple. Without parentheses,
      // parse_ordered builds the list itself.
      qe::OrderBy order;
      if (match(TokenType::LParen)) {
        std::vector<qe::Expression> items;
        if (!check(TokenType::RParen)) {
          do {
            if (std::optional<qe::Ordered> o = parse_order_by_list()) {
              items.push_back(qe::Expression::make(qe::Kind::Ordered, std::move(*o)));
            } else {
              items.push_back(parse_expression());
            }
          } while (match(TokenType::Comma));
        }
        expect(TokenType::RParen);
        qe::Ordered element;
        if (items.size() == 1) {
          element.this_ = qe::Expression::make(qe::Kind::Paren, qe::Paren{std::move(items.front()), {}});
        } else {
          element.this_ = tuple_node(std::move(items));
        }
        order.expressions.push_back(std::move(element));
      } else {
        order = parse_ordered(false);
      }
      into.push_back(qe::Expression::make(qe::Kind::OrderBy, std::move(order)));
    } else if (!is_string_like(peek().token_type) && word_at(*this, 0, "SQL") && peek_at(1) != nullptr &&
               equals_ignore_case(peek_at(1)->text(), "SECURITY")) {
      // Steps over both SQL and SECURITY, which the condition has already confirmed. The
      // string-like test there keeps a string literal spelled SQL from opening this clause.
      position += 2;
      into.push_back(make_node(qe::Kind::SqlSecurityProperty,
                               qe::Expression::make(qe::Kind::Identifier, expect_identifier_or_nonreserved())));
    } else if (match_identifier_word("TTL")) {
      into.push_back(parse_ttl());
    } else if (check_identifier_word("SOURCE") || check_identifier_word("LAYOUT")) {
      // Upper-cased so that `source(...)` and `SOURCE(...)` yield the same property name.
      std::string name = ascii_upper(advance_text());
      if (std::optional<qe::Expression> d = parse_dict_property(std::move(name))) into.push_back(std::move(*d));
    } else if (match_identifier_word("LIFETIME")) {
      into.push_back(parse_dict_range("LIFETIME"));
    } else if (match_identifier_word("RANGE") || match(TokenType::Range)) {
      into.push_back(parse_dict_range("RANGE"));
    } else {
      return;
    }
  }
}

// ===== TTL =====

qe::Expression Parser::parse_ttl() {
  // Reads comma-separated items, each an expression with an optional action, then one WHERE and
  // one GROUP BY ... SET for the whole clause. In `TTL d DELETE, e TO DISK 'x'`, d and e each
  // become an action node; an item without an action is stored as the bare expression.
  qe::MergeTreeTTL ttl;
  NestingStep step(*this);
  static constexpr std::string_view kItemStops[] = {"delete", "recompress", "to", "where", "group", "set"};
  while (true) {
    // Marks the item's first token. It is both the rewind point after a failed parse and the start
    // of the text taken by the fallback.
    const Mark item_start = save();
    std::optional<qe::Expression> read;
    try {
      read = parse_bitwise_or();
    } catch (const ParseFailure&) {
      restore(item_start);
    }
    if (!read) {
      // An item the expression reader cannot read is kept as its text, up to a comma, a closing
      // parenthesis or an action word at its own level.
      std::size_t depth = 0;
      while (!at_end()) {
        if (depth == 0) {
          bool stop = check(TokenType::Comma);
          for (std::string_view w : kItemStops) stop = stop || equals_ignore_case(peek_text(), w);
          if (stop) break;
        }
        // A closing parenthesis at depth 0 belongs to whatever encloses the TTL clause, so it is
        // left in place. Deeper ones only close parentheses opened within this item, whose commas
        // and action words are therefore kept as text.
        if (check(TokenType::RParen)) {
          if (depth == 0) break;
          --depth;
        } else if (check(TokenType::LParen)) {
          ++depth;
        }
        skip();
      }
      // Nothing was consumed, so there is no item here. Leaving the outer loop avoids storing an
      // empty one and still lets the WHERE and GROUP BY below be read.
      if (position == item_start.position) break;
      std::string text = tokens_text(item_start.position, position);
      const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
      const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
      read = var_node(first == std::string::npos ? std::string() : text.substr(first, last - first + 1));
    }
    qe::Expression item = std::move(*read);
    // A string literal whose text happens to be `delete` or `to` must not be taken for an action
    // word.
    if (!at_end() && !is_string_like(peek().token_type)) {
      qe::MergeTreeTTLAction action;
      bool acted = true;
      if (match_word("DELETE")) {
        action.delete_ = boolean_node(true);
      } else if (match_word("RECOMPRESS")) {
        if (match_identifier_word("CODEC")) {
          expect(TokenType::LParen);
          std::vector<qe::Expression> args;
          if (!check(TokenType::RParen)) {
            do {
              args.push_back(parse_expression());
            } while (match(TokenType::Comma));
          }
          expect(TokenType::RParen);
          action.recompress = function_node("CODEC", std::move(args));
        } else {
          // A failure that consumed nothing leaves the codec absent.
          const Mark before = save();
          try {
            action.recompress = parse_bitwise_or();
          } catch (const ParseFailure&) {
            if (position != before.position) throw;
            restore(before);
          }
        }
      } else if (word_at(*this, 0, "TO") && (word_at(*this, 1, "DISK") || word_at(*this, 1, "VOLUME"))) {
        const bool disk = word_at(*this, 1, "DISK");
        position += 2;
        std::optional<qe::Expression> target = table_support::parse_string(*this);
        if (disk) {
          action.to_disk = opt(std::move(target));
        } else {
          action.to_volume = opt(std::move(target));
        }
      } else {
        acted = false;
      }
      if (acted) {
        // The action node takes over the expression it applies to, so the list still holds one
        // entry per item.
        action.this_ = std::move(item);
        item = qe::Expression::make(qe::Kind::MergeTreeTTLAction, std::move(action));
      }
    }
    ttl.expressions.push_back(std::move(item));
    if (!match(TokenType::Comma)) break;
  }
  ttl.where_ = opt(parse_where());
  if (match(TokenType::Group)) {
    expect(TokenType::By);
    qe::Group group;
    do {
      group.expressions.push_back(parse_expression());
    } while (match(TokenType::Comma));
    ttl.group = qe::Expression::make(qe::Kind::Group, std::move(group));
    // SET is looked for only after a GROUP BY. Its assignments are stored as a tuple even when
    // there is just one.
    if (match(TokenType::Set)) {
      std::vector<qe::Expression> set;
      do {
        set.push_back(parse_expression());
      } while (match(TokenType::Comma));
      ttl.aggregates = tuple_node(std::move(set));
    }
  }
  return qe::Expression::make(qe::Kind::MergeTreeTTL, std::move(ttl));
}

// ===== ClickHouse dictionary clauses =====

namespace {

// A variable token as a `Var`, a placeholder as its node; nothing at any other token.
std::optional<qe::Expression> var_or_placeholder(Parser& p) {
  if (p.check(TokenType::Var)) return var_node(p.advance_text());
  return p.parse_placeholder();
}

// parse_primary at a saved position; on its failure the position goes back and a variable or
// placeholder is read instead.
std::optional<qe::Expression> primary_or_var(Parser& p) {
  // The mark is needed because parse_primary may have advanced before throwing, and the fallback
  // must start from the same token.
  const Parser::Mark m = p.save();
  try {
    return p.parse_primary();
  } catch (const ParseFailure&) {
    p.restore(m);
  }
  return var_or_placeholder(p);
}

}  // namespace

// Handles `NAME(KIND(key value ...))`, where the inner parentheses are optional. Returns nothing,
// without consuming a token, when no opening parenthesis follows the name. For
// `SOURCE(CLICKHOUSE(HOST 'h' PORT 9000))` the kind is CLICKHOUSE and the settings are two pairs,
// HOST with 'h' and PORT with 9000.
std::optional<qe::Expression> Parser::parse_dict_property(std::string name) {
  if (!match(TokenType::LParen)) return std::nullopt;
  qe::DictProperty d;
  d.this_ = identifier_node(std::move(name));
  if (at_end() || !(is_name_like_kind(peek().token_type) || check_keyword()) || peek_text().empty())
    fail(std::string(table_messages::kDictionaryPropertyKind));
  d.kind = advance_text();
  if (match(TokenType::LParen)) {
    std::vector<qe::Expression> pairs;
    while (true) {
      std::optional<qe::Expression> key = parse_id_var();
      // A key that parse_id_var does not accept, such as a reserved word, is still taken by its
      // text. Commas and closing parentheses are excluded because they delimit the list.
      if (!key && !at_end() && !check(TokenType::RParen) && !check(TokenType::Comma))
        key = identifier_node(advance_text());
      std::optional<qe::Expression> value;
      if (key && key->kind() == qe::Kind::Identifier &&
          equals_ignore_case(key->as<qe::Identifier>().name, "structure") && check(TokenType::LParen)) {
        // The structure is kept as its tokens: (id UInt64 , v String).
        std::string text;
        // The condition above guarantees that the first token is an opening parenthesis, so depth
        // reaches 1 before it can be decremented, and the loop ends at the matching close. No
        // space goes before a parenthesis or right after an opening one: `(a Decimal(10, 2))`
        // becomes `(a Decimal(10 , 2))`.
        std::size_t depth = 0;
        while (!at_end()) {
          if (match(TokenType::LParen)) {
            text += '(';
            ++depth;
          } else if (match(TokenType::RParen)) {
            text += ')';
            if (--depth == 0) break;
          } else {
            if (!text.empty() && text.back() != '(') text += ' ';
            text += advance_text();
          }
        }
        value = var_node(std::move(text));
      } else {
        value = primary_or_var(*this);
      }
      // Neither a key nor a value was found, as with the empty list in `LAYOUT(FLAT())`. Settings
      // then stay unset, the same result as `LAYOUT(FLAT)`.
      if (!key && !value) break;
      if (key && value) pairs.push_back(tuple_node({std::move(*key), std::move(*value)}));
      // The comma between pairs is optional, so space-separated and comma-separated settings both
      // work.
      match(TokenType::Comma);
      if (check(TokenType::RParen)) break;
    }
    expect(TokenType::RParen);
    if (!pairs.empty()) d.settings = tuple_node(std::move(pairs));
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::DictProperty, std::move(d));
}

// Accepts `(MIN a MAX b)` or a single bound. With one bound the value is the maximum and the
// minimum becomes 0, so `LIFETIME(300)` is stored as min 0, max 300. After MIN, the word MAX may
// be omitted.
qe::Expression Parser::parse_dict_range(std::string name) {
  expect(TokenType::LParen);
  qe::DictRange r;
  r.this_ = var_node(std::move(name));
  if (!at_end() && equals_ignore_case(peek_text(), "min")) {
    skip();
    r.min = opt(parse_dict_bound());
    if (!at_end() && equals_ignore_case(peek_text(), "max")) skip();
    r.max = opt(parse_dict_bound());
  } else {
    r.max = opt(parse_dict_bound());
    r.min = number_literal("0");
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::DictRange, std::move(r));
}

std::optional<qe::Expression> Parser::parse_dict_bound() {
  // A negative bound arrives as two tokens, a dash and a number, and is joined into one literal:
  // `-` and `1` become `-1`. Both are checked before either is consumed, so a dash before anything
  // else falls through to the general readers.
  if (check(TokenType::Dash) && check_at(*this, 1, TokenType::Number)) {
    skip();
    return number_literal(fmt::format("-{}", advance_text()));
  }
  if (std::optional<qe::Expression> id = parse_id_var()) return id;
  return primary_or_var(*this);
}

}  // namespace quilm_sql::parser
