// The element list of CREATE TABLE: column definitions and table constraints in written order,
// with the MySQL and ClickHouse index and projection elements.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/render_tokens.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;

namespace {

// INDEX is enough on its own, but KEY can also be a column name. It starts an index only as KEY (
// or KEY name (, so an element such as key INT falls through to the column parser. The pointer
// check covers input that ends right after KEY.
bool is_mysql_index_start(const Parser& p) {
  if (p.check(TokenType::Index)) return true;
  if (p.check(TokenType::Key)) {
    if (check_at(p, 1, TokenType::LParen)) return true;
    const ParserToken* next = p.peek_at(1);
    return next != nullptr && is_name_like_kind(next->token_type) && check_at(p, 2, TokenType::LParen);
  }
  return p.check_identifier_word("FULLTEXT") || p.check_identifier_word("SPATIAL");
}

// Called twice by read_mysql_index, since USING may stand before or after the index name. The
// result is empty when there is no USING clause here.
std::optional<std::string> index_method(Parser& p) {
  if (!p.match(TokenType::Using)) return std::nullopt;
  if (p.match_word("BTREE")) return std::string("BTREE");
  if (p.match_word("HASH")) return std::string("HASH");
  return std::nullopt;
}

qe::TableConstraint read_mysql_index(Parser& p) {
  qe::TableConstraint_Index index;
  if (p.match_identifier_word("FULLTEXT")) {
    index.kind = std::string("FULLTEXT");
  } else if (p.match_identifier_word("SPATIAL")) {
    index.kind = std::string("SPATIAL");
  }
  // Neither word is required after FULLTEXT or SPATIAL. FULLTEXT (body) matches neither branch and
  // leaves use_key_keyword at its default.
  if (p.match(TokenType::Index)) {
    index.use_key_keyword = false;
  } else if (p.match(TokenType::Key)) {
    index.use_key_keyword = true;
  }
  std::optional<std::string> method = index_method(p);
  if (!p.at_end() && is_name_like_kind(p.peek().token_type)) index.name = make_identifier(p.advance_text());
  // The second place is tried only if the first gave nothing: INDEX USING BTREE idx (a) and INDEX
  // idx USING BTREE (a) end up with the same method.
  if (!method) method = index_method(p);
  p.expect(TokenType::LParen);
  std::vector<qe::IndexKeyPart> parts;
  if (!p.check(TokenType::RParen)) parts = p.parse_index_prefix();
  p.expect(TokenType::RParen);
  // Starts as true, so an empty list counts as plain and yields empty columns. As in read_unique,
  // one part with a prefix, direction or expression sends the complete list to key_parts.
  bool plain = true;
  for (const qe::IndexKeyPart& part : parts) plain = plain && is_plain_column_part(part);
  if (plain) {
    index.columns = collect_index_part_identifiers(std::move(parts));
  } else {
    index.key_parts = std::move(parts);
  }
  index.modifiers = p.parse_index_options();
  // The method was read before the column list but can be stored only now, because the assignment
  // above replaces all modifiers. The flag remembers that USING came before the columns.
  if (method) {
    index.modifiers.using_ = std::move(*method);
    index.modifiers.using_before_columns = true;
  }
  return qe::TableConstraint(std::move(index));
}

qe::TableConstraint read_clickhouse_index(Parser& p) {
  p.skip();
  qe::TableConstraint_Index index;
  index.name = p.expect_identifier_or_keyword();
  // Whatever goes wrong inside the indexed expression is reported with the one message for
  // ClickHouse indexes, in place of the inner error.
  try {
    index.expression = p.parse_and();
  } catch (const ParseFailure&) {
    p.fail(std::string(table_messages::kClickHouseIndex));
  }
  if (p.match(TokenType::Type)) {
    std::optional<qe::Expression> type = p.parse_function();
    if (!type) {
      // Runs when the type is not something parse_function accepts. The end-of-input test comes
      // first so that peek is not called with no token left.
      if (p.at_end() || is_name_kind(p.peek().token_type)) {
        type = p.parse_id_var();
      } else {
        // The type word can be a token of a keyword kind, which parse_id_var is not asked to
        // handle. Its text becomes a function node when arguments follow, empty ones included, and
        // otherwise a plain identifier.
        std::string name = p.advance_text();
        if (p.match(TokenType::LParen)) {
          std::vector<qe::Expression> args;
          if (!p.check(TokenType::RParen)) {
            do {
              args.push_back(p.parse_expression());
            } while (p.match(TokenType::Comma));
          }
          p.expect(TokenType::RParen);
          type = function_node(std::move(name), std::move(args));
        } else {
          type = identifier_node(std::move(name));
        }
      }
    }
    index.index_type = opt(std::move(type));
  }
  if (p.match_identifier_word("GRANULARITY")) index.granularity = p.parse_expression();
  return qe::TableConstraint(std::move(index));
}

// Reads three forms after the name: a parenthesised query, INDEX with an expression and optional
// type, and the bare name. The query is kept as a parsed statement, the INDEX form as raw text,
// and the bare name as a Null expression.
qe::TableConstraint read_clickhouse_projection(Parser& p) {
  p.skip();
  qe::TableConstraint_Projection projection;
  projection.name = p.expect_identifier_or_keyword();
  // Consumes an optional WITH SETTINGS group and, given a string, also appends its text. A space
  // follows each comma and equals sign but none goes before, so (a = 1, b = 2) is written as (a=
  // 1, b= 2).
  auto skip_settings = [&p](std::string* text) {
    if (!(p.check(TokenType::With) && p.check_next(TokenType::Settings))) return;
    p.position += 2;
    if (text) *text += " WITH SETTINGS";
    if (!p.match(TokenType::LParen)) return;
    if (text) *text += "(";
    std::size_t depth = 1;
    while (!p.at_end()) {
      const TokenType t = p.peek().token_type;
      // The opening parenthesis was consumed with depth set to 1, so a closing one at that depth
      // ends the group. Deeper ones only lower the count and are copied like other tokens.
      if (t == TokenType::RParen && depth == 1) {
        p.skip();
        break;
      }
      if (t == TokenType::RParen) --depth;
      if (t == TokenType::LParen) ++depth;
      std::string piece = p.advance_text();
      if (text) {
        if (t == TokenType::String)
          append_single_quoted(*text, piece);
        else
          *text += piece;
        if (t == TokenType::Comma || t == TokenType::Eq) *text += ' ';
      }
    }
    if (text) *text += ")";
  };
  if (p.match(TokenType::LParen)) {
    NestingStep step(p);
    projection.expression = p.parse_statement();
    p.expect(TokenType::RParen);
    // With a null pointer the settings after a query are consumed but not kept in the projection
    // node.
    skip_settings(nullptr);
  } else if (p.match(TokenType::Index)) {
    const std::size_t after = p.position;
    qe::Expression e;
    try {
      e = p.parse_bitwise_or();
    } catch (const ParseFailure&) {
      // An unchanged position means that nothing after INDEX could be read, which gets the
      // dedicated message. If some tokens were consumed, the inner error describes the problem
      // better and is passed on.
      if (p.position == after) p.fail(std::string(table_messages::kClickHouseProjectionIndex));
      throw;
    }
    std::string type;
    // The type is a single token. If the list ends or goes on straight after TYPE, it stays empty
    // and the text below omits TYPE altogether.
    if (p.match(TokenType::Type) && !p.at_end() && !p.check(TokenType::RParen) && !p.check(TokenType::Comma))
      type = p.advance_text();
    std::string settings;
    skip_settings(&settings);
    // Settings brings its own leading space or is empty, so it is appended directly. With
    // expression a and type basic the text is INDEX a TYPE basic.
    std::string text = type.empty() ? fmt::format("INDEX {}{}", qe::display_text(e), settings)
                                    : fmt::format("INDEX {} TYPE {}{}", qe::display_text(e), type, settings);
    projection.expression = raw_of(std::move(text));
  } else {
    projection.expression = qe::Expression(qe::Kind::Null);
  }
  return qe::TableConstraint(std::move(projection));
}

}  // namespace

// Collects elements until a closing parenthesis, which is left for the caller, or until no comma
// follows. Each vector keeps written order, but how columns and constraints were interleaved is
// not recorded. The order of the tests matters, because a word that matches no constraint form
// ends up as the start of a column.
std::pair<std::vector<qe::ColumnDef>, std::vector<qe::TableConstraint>> Parser::parse_table_elements() {
  std::vector<qe::ColumnDef> columns;
  std::vector<qe::TableConstraint> constraints;
  while (true) {
    if (at_end()) {
      columns.push_back(parse_column_options());
    } else if (check(TokenType::RParen)) {
      break;
    } else if (match(TokenType::Constraint)) {
      qe::Identifier name = expect_identifier_or_nonreserved();
      constraints.push_back(parse_table_constraint(std::move(name)));
    } else if (check(TokenType::ForeignKey) || check(TokenType::PrimaryKey) || check(TokenType::Unique)) {
      constraints.push_back(parse_table_constraint(std::nullopt));
    } else if (check(TokenType::Like)) {
      expect(TokenType::Like);
      qe::TableConstraint_Like like;
      like.source = parse_object_name();
      while (check_identifier_word("INCLUDING") || check_identifier_word("EXCLUDING")) {
        // Saved before the word is skipped. INCLUDING defaults is stored as the Including action
        // with the option DEFAULTS.
        const bool including = check_identifier_word("INCLUDING");
        skip();
        like.options.emplace_back(including ? qe::LikeOptionAction::Including : qe::LikeOptionAction::Excluding,
                                  ascii_upper(expect_identifier_or_keyword_text()));
      }
      constraints.push_back(qe::TableConstraint(std::move(like)));
    } else if (check(TokenType::Check) && !is(DialectType::ClickHouse) && check_next(TokenType::LParen)) {
      // An unnamed CHECK is a constraint only with a parenthesis behind it and outside ClickHouse;
      // otherwise the word goes to the column parser. A named one arrives through the CONSTRAINT
      // branch instead.
      constraints.push_back(parse_table_constraint(std::nullopt));
    } else if (check(TokenType::Exclude)) {
      constraints.push_back(parse_table_constraint(std::nullopt));
    } else if (is(DialectType::ClickHouse) && check(TokenType::Index)) {
      constraints.push_back(read_clickhouse_index(*this));
    } else if (!is(DialectType::ClickHouse) && is_mysql_index_start(*this)) {
      constraints.push_back(read_mysql_index(*this));
    } else {
      bool done = false;
      if (check_identifier_word("PERIOD")) {
        // PERIOD may equally be a column name, so the position is saved. If FOR SYSTEM_TIME does
        // not follow in full, restore also gives back a FOR that was already matched, and the
        // element is read as a column.
        const Mark m = save();
        skip();
        if (match(TokenType::For) && match_identifier_word("SYSTEM_TIME")) {
          expect(TokenType::LParen);
          qe::TableConstraint_PeriodForSystemTime period;
          period.start_col = expect_identifier_or_nonreserved();
          expect(TokenType::Comma);
          period.end_col = expect_identifier_or_nonreserved();
          expect(TokenType::RParen);
          constraints.push_back(qe::TableConstraint(std::move(period)));
          done = true;
        } else {
          restore(m);
        }
      } else if (match_identifier_word("INITIALLY")) {
        // INITIALLY has been consumed with no saved position, so there is no way back to a column
        // and another word here is an error.
        if (match_identifier_word("DEFERRED")) {
          constraints.push_back(qe::TableConstraint(qe::TableConstraint_InitiallyDeferred{true}));
        } else if (match_identifier_word("IMMEDIATE")) {
          constraints.push_back(qe::TableConstraint(qe::TableConstraint_InitiallyDeferred{false}));
        } else {
          fail(std::string(table_messages::kDeferredOrImmediate));
        }
        done = true;
      } else if (is(DialectType::ClickHouse) && check_identifier_word("PROJECTION")) {
        constraints.push_back(read_clickhouse_projection(*this));
        done = true;
      }
      if (!done) columns.push_back(parse_column_options());
    }
    // After a comma the loop starts over and meets the closing parenthesis test, so a trailing
    // comma before it is accepted.
    if (!match(TokenType::Comma)) break;
  }
  return {std::move(columns), std::move(constraints)};
}

}  // namespace quilm_sql::parser
