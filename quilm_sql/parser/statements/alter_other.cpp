// ALTER: the choice of the object kind, ALTER INDEX, ALTER SEQUENCE, ALTER VIEW, the raw text of
// the other kinds, the ALTER COLUMN action that ALTER TABLE and ALTER VIEW share, and TiDB's
// SPLIT TABLE.
#include <fmt/format.h>

#include <charconv>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/definition_messages.h"

namespace quilm_sql::parser {

namespace {

}  // namespace

// A signed integer: an optional `-`, then a `Number` token (taken with expect) whose whole text
// reads as a 64-bit integer.
std::int64_t Parser::expect_integer() {
  // Two signs can meet here: a separate Dash token, kept in `negative`, and a sign held inside the
  // Number token's own text, kept in `minus`. They are applied one after the other, so a Dash
  // followed by a token reading -5 gives 5.
  bool negative = match(TokenType::Dash);
  std::string text = expect(TokenType::Number).text_string();
  // `digits` is a view into `text`, so `text` has to stay alive and unchanged until the parse is
  // done. It also keeps the full spelling, sign included, for the error message.
  std::string_view digits = text;
  bool minus = false;
  // The sign is stripped by hand because std::from_chars accepts neither a plus nor, for an
  // unsigned target, a minus.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    minus = digits[0] == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // A negative 64-bit integer reaches one further than a positive one: with `minus` the magnitude
  // may be 2^63, otherwise at most 2^63 - 1.
  std::uint64_t limit = minus ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  // Rejects an empty digit run, a value too large for 64 bits, and text left over after the
  // digits: for 1.5 from_chars stops at the dot, so `end` falls short. The last test refuses a
  // second negation of -2^63, whose positive counterpart does not fit in int64_t and would
  // overflow in the return below.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      magnitude > limit || (negative && minus && magnitude == (std::uint64_t{1} << 63)))
    fail(fmt::format(fmt::runtime(messages::kInvalidInteger), text));
  // The negation is done in unsigned arithmetic, which wraps instead of overflowing: magnitude 5
  // becomes 2^64 - 5, and the cast turns that into -5. It also covers 2^63, which could not be
  // negated as a signed value.
  std::int64_t value =
      minus ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

// Dispatches on the token after ALTER. The kinds with a parser of their own are tried first with
// check, not match, because those parsers expect to consume their keyword themselves. What none of
// them takes ends up as a Raw node.
qe::Expression Parser::parse_alter(std::size_t start) {
  expect(TokenType::Alter);
  std::optional<std::string> modifier;
  if (match_identifier_word("ICEBERG")) modifier = "ICEBERG";
  if (check(TokenType::Table)) return parse_alter_table(std::move(modifier));
  if (check(TokenType::Index)) return parse_alter_index();
  if (check(TokenType::Sequence)) return parse_alter_sequence();
  if (check(TokenType::View)) return parse_alter_view(std::nullopt, std::nullopt, std::nullopt);

  // ALTER with nothing behind it is not an error: it yields a Raw node holding just the keyword
  // and a space.
  qe::Raw raw;
  if (at_end()) {
    raw.sql = "ALTER ";
    return qe::Expression::make(qe::Kind::Raw, std::move(raw));
  }
  if (check_identifier_word("SESSION")) return parse_alter_session(start);

  std::optional<std::string> algorithm;
  std::optional<std::string> definer;
  std::optional<std::string> sql_security;
  // Reads the options MySQL allows between ALTER and VIEW, in any order; a repeated option
  // overwrites the earlier value. Reaching VIEW hands the collected values to parse_alter_view,
  // and any unknown token leaves the loop for the raw capture below.
  while (!at_end()) {
    if (match_identifier_word("ALGORITHM")) {
      expect(TokenType::Eq);
      algorithm = ascii_upper(expect_identifier_or_keyword_text());
    } else if (match_identifier_word("DEFINER")) {
      expect(TokenType::Eq);
      // One half of a user name. A string token gets single quotes put round its text so that the
      // stored definer still shows which halves were quoted.
      auto part = [this] {
        if (check(TokenType::String)) return fmt::format("'{}'", advance_text());
        return expect_identifier_or_keyword_text();
      };
      std::string text = part();
      // The `@` is recognised by its text and not by a token type. For 'app'@'%' the first half
      // gives 'app', the sign is appended, and the second half adds '%', so the definer is stored
      // as one string. An `@` at the end of the input is kept without a host.
      if (!at_end() && peek_text() == "@") {
        text += '@';
        skip();
        if (!at_end())
          text += check(TokenType::String) ? fmt::format("'{}'", advance_text()) : advance_text();
      }
      definer = std::move(text);
    } else if (match_identifier_word("SQL")) {
      if (match_identifier_word("SECURITY")) {
        // The equals sign is optional here, while ALGORITHM and DEFINER insist on it.
        match(TokenType::Eq);
        sql_security = ascii_upper(expect_identifier_or_keyword_text());
      }
    } else if (check(TokenType::View)) {
      return parse_alter_view(std::move(algorithm), std::move(definer), std::move(sql_security));
    } else {
      break;
    }
  }
  // The capture begins at the token that stopped the option loop and runs up to a semicolon, which
  // stays unconsumed for the caller. tokens_text works on token positions, hence the saved index.
  std::size_t from = position;
  while (!at_end() && !check(TokenType::Semicolon)) skip();
  raw.sql = fmt::format("ALTER {}", tokens_text(from, position));
  return qe::Expression::make(qe::Kind::Raw, std::move(raw));
}

// Reads the name, an optional ON table and at most one action. When no action word follows, the
// node is returned with an empty action list and the cursor stays on the unread token.
qe::Expression Parser::parse_alter_index() {
  expect(TokenType::Index);
  qe::AlterIndex alter;
  alter.name = expect_identifier_or_keyword();
  if (match(TokenType::On)) alter.table = parse_object_name();
  if (match(TokenType::Rename)) {
    expect(TokenType::To);
    alter.actions.push_back(qe::AlterIndexAction(
        qe::AlterIndexAction_Rename{expect_identifier_or_keyword()}));
  } else if (match(TokenType::Set)) {
    // The result of the match is ignored on purpose of the grammar: SET TABLESPACE fast and SET
    // fast give the same SetTablespace action.
    match_identifier_word("TABLESPACE");
    alter.actions.push_back(qe::AlterIndexAction(
        qe::AlterIndexAction_SetTablespace{expect_identifier_or_keyword()}));
  } else if (match_identifier_word("VISIBLE")) {
    alter.actions.push_back(qe::AlterIndexAction(qe::AlterIndexAction_Visible{true}));
  } else if (match_identifier_word("INVISIBLE")) {
    alter.actions.push_back(qe::AlterIndexAction(qe::AlterIndexAction_Visible{false}));
  }
  return qe::Expression::make(qe::Kind::AlterIndex, std::move(alter));
}

// Options may come in any order and are written straight into the node, so a repeated option
// replaces the earlier one. Fields whose option does not appear are left as constructed.
qe::Expression Parser::parse_alter_sequence() {
  expect(TokenType::Sequence);
  qe::AlterSequence alter;
  alter.if_exists = match_if_exists();
  alter.name = parse_object_name();
  while (!at_end() && !check(TokenType::Semicolon)) {
    // INCREMENT is accepted both as a keyword token and as a plain word, and BY may be left out:
    // INCREMENT BY 5 and INCREMENT 5 both store 5.
    if (match(TokenType::Increment) || match_identifier_word("INCREMENT")) {
      match(TokenType::By);
      alter.increment = expect_integer();
    } else if (match(TokenType::Minvalue)) {
      alter.minvalue = qe::SequenceBound(qe::SequenceBound_Value{expect_integer()});
    } else if (match(TokenType::Maxvalue)) {
      alter.maxvalue = qe::SequenceBound(qe::SequenceBound_Value{expect_integer()});
    } else if (check(TokenType::No) && check_next(TokenType::Minvalue)) {
      // Both tokens were checked before the cursor moves, so stepping over two is within range.
      // SequenceBound_None records an explicit NO MINVALUE, which differs from a bound that was
      // not mentioned.
      position += 2;
      alter.minvalue = qe::SequenceBound(qe::SequenceBound_None{});
    } else if (check(TokenType::No) && check_next(TokenType::Maxvalue)) {
      position += 2;
      alter.maxvalue = qe::SequenceBound(qe::SequenceBound_None{});
    } else if (match(TokenType::Start)) {
      match(TokenType::With);
      alter.start = expect_integer();
    } else if (match(TokenType::Cache)) {
      alter.cache = expect_integer();
    } else if (match(TokenType::Cycle)) {
      alter.cycle = true;
    } else if (match(TokenType::NoCycle)) {
      alter.cycle = false;
    } else if (match(TokenType::Owned)) {
      expect(TokenType::By);
      // NONE stores an empty Opt<TableRef> and a name stores a filled one. The assignment happens
      // in both cases, so an explicit OWNED BY NONE is recorded and not skipped.
      if (match_identifier_word("NONE"))
        alter.owned_by = qe::Opt<qe::TableRef>();
      else
        alter.owned_by = qe::Opt<qe::TableRef>(parse_object_name());
    } else if (match(TokenType::Restart)) {
      // The number is optional, and expect_integer fails when it finds none, so the next token is
      // inspected first. RESTART WITH 10 and RESTART -5 store a value; a bare RESTART, or one
      // followed by another option such as CACHE, stores an empty Opt.
      if (match(TokenType::With) || check(TokenType::Number) || check(TokenType::Dash))
        alter.restart = qe::Opt<std::int64_t>(expect_integer());
      else
        alter.restart = qe::Opt<std::int64_t>();
    } else {
      // An unknown token ends the option list without an error and is left for the caller.
      break;
    }
  }
  return qe::Expression::make(qe::Kind::AlterSequence, std::move(alter));
}

// The three options are those parse_alter read before the VIEW keyword; it passes nullopt for all
// of them when VIEW followed directly. After the head, at most one action is read, and a view with
// no recognised action comes back with an empty list.
qe::Expression Parser::parse_alter_view(std::optional<std::string> algorithm,
                                        std::optional<std::string> definer,
                                        std::optional<std::string> sql_security) {
  expect(TokenType::View);
  qe::AlterView alter;
  alter.name = parse_object_name();
  if (algorithm) alter.algorithm = std::move(*algorithm);
  if (definer) alter.definer = std::move(*definer);
  if (sql_security) alter.sql_security = std::move(*sql_security);
  if (check(TokenType::LParen)) {
    // The parenthesis is taken as a column list only when a name token follows it. Otherwise it is
    // not consumed, so the lookahead has to come before the skip.
    const ParserToken* next = peek_at(1);
    if (next != nullptr && (next->token_type == TokenType::Identifier ||
                            next->token_type == TokenType::QuotedIdentifier ||
                            next->token_type == TokenType::Var)) {
      skip();
      while (true) {
        qe::ViewColumn column;
        column.name.name = expect_identifier_text();
        // A column's comment has to be read before the comma test, since it stands between the
        // name and the separator: (a COMMENT 'x', b) gives two columns, the first with comment x.
        if (match(TokenType::Comment)) column.comment = expect_string();
        alter.columns.push_back(std::move(column));
        if (!match(TokenType::Comma)) break;
      }
      expect(TokenType::RParen);
    }
  }
  // One word after WITH is kept, in upper case, so schemabinding is stored as SCHEMABINDING.
  if (match(TokenType::With)) alter.with_option = ascii_upper(expect_identifier_or_keyword_text());
  if (at_end()) return qe::Expression::make(qe::Kind::AlterView, std::move(alter));

  if (match_identifier_word("OWNER")) {
    expect(TokenType::To);
    alter.actions.push_back(
        qe::AlterViewAction(qe::AlterViewAction_OwnerTo{qe::make_identifier(expect_identifier_text())}));
  } else if (match_identifier_word("UNSET")) {
    if (!match_identifier_word("TBLPROPERTIES"))
      fail(std::string(messages::kExpectedTblpropertiesAfterUnset));
    expect(TokenType::LParen);
    std::vector<std::string> keys;
    // The do-while makes at least one key mandatory: an empty pair of parentheses fails in
    // expect_string.
    do {
      keys.push_back(expect_string());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    qe::AlterViewAction_UnsetTblproperties unset;
    unset._0 = std::move(keys);
    alter.actions.push_back(qe::AlterViewAction(std::move(unset)));
  } else if (match(TokenType::As)) {
    // The new body is a full statement, so parse_statement reads everything that belongs to it.
    alter.actions.push_back(qe::AlterViewAction(qe::AlterViewAction_AsSelect{parse_statement()}));
  } else if (match(TokenType::Set)) {
    if (match_identifier_word("TBLPROPERTIES")) {
      expect(TokenType::LParen);
      std::vector<std::pair<std::string, std::string>> pairs;
      do {
        // The key is read into a local before `=` is expected, which keeps the reads in source
        // order: key, sign, value.
        std::string key = expect_string();
        expect(TokenType::Eq);
        pairs.emplace_back(std::move(key), expect_string());
      } while (match(TokenType::Comma));
      expect(TokenType::RParen);
      alter.actions.push_back(
          qe::AlterViewAction(qe::AlterViewAction_SetTblproperties{std::move(pairs)}));
    } else if (match(TokenType::Authorization)) {
      // The ROLE word stays part of the stored text: SET AUTHORIZATION ROLE admin gives "ROLE
      // admin", without the word it gives "admin".
      std::string text = match_words({"ROLE"}) ? "ROLE " : "";
      text += expect_identifier_text();
      alter.actions.push_back(
          qe::AlterViewAction(qe::AlterViewAction_SetAuthorization{std::move(text)}));
    } else {
      // SCHEMA is the last form allowed after SET, so it is required here and any other word is
      // reported by expect.
      expect(TokenType::Schema);
      alter.actions.push_back(qe::AlterViewAction(
          qe::AlterViewAction_SetSchema{qe::make_identifier(expect_identifier_text())}));
    }
  } else if (match(TokenType::Alter)) {
    match(TokenType::Column);
    // The column name must be consumed before parse_alter_column runs, because that method starts
    // at the action word behind the name.
    qe::Identifier name = qe::make_identifier(expect_identifier_text());
    alter.actions.push_back(
        qe::AlterViewAction(qe::AlterViewAction_AlterColumn{std::move(name), parse_alter_column()}));
  } else if (match(TokenType::Rename)) {
    expect(TokenType::To);
    alter.actions.push_back(qe::AlterViewAction(qe::AlterViewAction_Rename{parse_object_name()}));
  }
  return qe::Expression::make(qe::Kind::AlterView, std::move(alter));
}

// Shared by ALTER TABLE and ALTER VIEW. The callers have consumed the column name, and the cursor
// stands on what is to be done with it. Exactly one action is returned; anything unrecognised ends
// in fail.
qe::AlterColumnAction Parser::parse_alter_column() {
  if (at_end()) fail(std::string(messages::kAlterColumnExpectedSetDropType));
  // Reads an optional COLLATE. `quote_string` decides how a string operand is stored: COLLATE 'de'
  // becomes 'de' with its quotes for SET DATA TYPE and plain de for the other type forms. A
  // collation written as a name is kept as it is in both.
  auto collation = [this](bool quote_string) -> std::optional<std::string> {
    if (!match(TokenType::Collate)) return std::nullopt;
    if (check(TokenType::String)) {
      std::string text = advance_text();
      return quote_string ? fmt::format("'{}'", text) : text;
    }
    return expect_identifier_or_keyword_text();
  };
  // The tail common to all type changes. The order is fixed: data type, then COLLATE, then USING,
  // so a COLLATE written after USING is not picked up here.
  auto type_form = [&](bool quote_string) {
    qe::AlterColumnAction_SetDataType set;
    set.data_type = parse_column_data_type();
    if (auto c = collation(quote_string)) set.collate = std::move(*c);
    if (match(TokenType::Using)) set.using_ = parse_expression();
    return qe::AlterColumnAction(std::move(set));
  };
  TokenType k = peek().token_type;
  // A plain word at this place is either TYPE or already the type itself, so TYPE is optional:
  // both `a TYPE foo` and `a foo` reach type_form at foo. SET, DROP and COMMENT have token types
  // of their own and fall through to the tests below.
  if (k == TokenType::Identifier || k == TokenType::Var) {
    match_identifier_word("TYPE");
    return type_form(false);
  }
  if (k == TokenType::QuotedIdentifier) return type_form(false);
  // TYPE can also arrive as a keyword token, which the identifier branch above does not see.
  if (match(TokenType::Type)) return type_form(false);
  if (match(TokenType::Comment))
    return qe::AlterColumnAction(qe::AlterColumnAction_Comment{expect_string()});
  if (match(TokenType::Drop)) {
    if (check(TokenType::Not) && check_next(TokenType::Null)) {
      // NOT and NULL were both checked, so the cursor can step over the pair at once.
      position += 2;
      return qe::AlterColumnAction(qe::AlterColumnAction_DropNotNull{});
    }
    if (match(TokenType::Default)) return qe::AlterColumnAction(qe::AlterColumnAction_DropDefault{});
    fail(std::string(messages::kAlterColumnAfterDrop));
  }
  // SET is the last accepted lead word. Everything below relies on it having been consumed.
  if (!match(TokenType::Set)) fail(std::string(messages::kAlterColumnExpectedSetDropType));
  if (check(TokenType::Not) && check_next(TokenType::Null)) {
    position += 2;
    return qe::AlterColumnAction(qe::AlterColumnAction_SetNotNull{});
  }
  if (match_identifier_word("DATA")) {
    // TYPE may come as a plain word or as a keyword token, and may be missing, since neither
    // result is tested. This is the one form that keeps the quotes of a string collation.
    if (!match_identifier_word("TYPE")) match(TokenType::Type);
    return type_form(true);
  }
  // The default is read with parse_primary, a narrower read than the parse_expression used for
  // USING.
  if (match(TokenType::Default))
    return qe::AlterColumnAction(qe::AlterColumnAction_SetDefault{parse_primary()});
  if (match_identifier_word("VISIBLE")) return qe::AlterColumnAction(qe::AlterColumnAction_SetVisible{});
  if (match_identifier_word("INVISIBLE"))
    return qe::AlterColumnAction(qe::AlterColumnAction_SetInvisible{});
  // No return follows, so the method depends on fail never coming back.
  fail(std::string(messages::kAlterColumnAfterSet));
}

// Reads SPLIT [PARTITION] TABLE name, an optional partition list, an optional INDEX, and then one
// required mode. `start` is part of the signature but has no use in the body.
qe::Expression Parser::parse_split_table(std::size_t start) {
  (void)start;
  if (!match_identifier_word("SPLIT")) fail(std::string(messages::kExpectedSplit));
  // PARTITION before TABLE is only remembered here, because a partition list after the table name
  // can still narrow the scope.
  bool all_partitions = match(TokenType::Partition);
  expect(TokenType::Table);
  qe::SplitTable split;
  split.table = parse_object_name();
  // The scope is chosen in order of precision. SPLIT PARTITION TABLE t PARTITION (p0) gives the
  // list [p0], SPLIT PARTITION TABLE t gives AllPartitions, and SPLIT TABLE t gives Table.
  if (match(TokenType::Partition)) {
    expect(TokenType::LParen);
    qe::PartitionScope_Partitions partitions;
    do {
      partitions.names.push_back(expect_identifier_or_keyword());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    split.partition_scope = qe::PartitionScope(std::move(partitions));
  } else if (all_partitions) {
    split.partition_scope = qe::PartitionScope(qe::PartitionScope_AllPartitions{});
  } else {
    split.partition_scope = qe::PartitionScope(qe::PartitionScope_Table{});
  }
  if (match(TokenType::Index)) split.index = expect_identifier_or_keyword();
  // For BETWEEN (0) AND (1000) REGIONS 4 the lower bound is the list [0], the upper [1000] and the
  // count 4. The bounds are lists because a key can have several columns; their parentheses keep
  // them apart from the AND between them.
  if (match(TokenType::Between)) {
    qe::SplitMode_Between between;
    between.lower = parse_wrapped_expression_list();
    expect(TokenType::And);
    between.upper = parse_wrapped_expression_list();
    if (!match_identifier_word("REGIONS")) fail(std::string(messages::kSplitExpectedRegions));
    between.regions = expect_non_negative_integer("SPLIT TABLE region count");
    split.mode = qe::SplitMode(std::move(between));
  } else if (match(TokenType::By)) {
    // Each parenthesised list is one split point: BY (10), (20) gives two points with one value
    // each.
    qe::SplitMode_By by;
    do {
      by.points.push_back(parse_wrapped_expression_list());
    } while (match(TokenType::Comma));
    split.mode = qe::SplitMode(std::move(by));
  } else {
    // A split without a mode is an error, so a node that is returned has its mode set.
    fail(std::string(messages::kSplitExpectedBetweenOrBy));
  }
  return qe::Expression::make(qe::Kind::SplitTable, std::move(split));
}

}  // namespace quilm_sql::parser
