// ALTER TABLE: the head (IF EXISTS, ONLY, ON CLUSTER, PARTITION), the action list with its bare
// column definitions and ALGORITHM / LOCK options, and the one-action reader. Actions the tree
// does not model are kept as their SQL text rebuilt from their tokens.
#include <fmt/format.h>

#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/definition_messages.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;

// Bridges the std::optional that parser methods return and the qe::Opt that tree fields hold. The
// value is moved out of the by-value parameter, so callers pass temporaries or std::move.
template <class T>
qe::Opt<T> to_opt(std::optional<T> v) {
  if (!v) return {};
  return qe::Opt<T>(std::move(*v));
}

// Wraps text as an action for the forms the tree has no node for. The text has to hold the whole
// action, leading keyword included.
qe::AlterTableAction raw_action(std::string sql) {
  return qe::AlterTableAction(qe::AlterTableAction_Raw{std::move(sql)});
}

// Compares the token after the current one, ignoring case, and gives false when there is none. It
// looks at the text alone and not at the token type, so a caller that must exclude strings has to
// test the type as well.
bool next_text_is(const Parser& p, std::string_view word) {
  const ParserToken* next = p.peek_at(1);
  return next != nullptr && equals_ignore_case(next->text(), word);
}

// Where a raw capture stops.
enum class Stop : std::uint8_t {
  CommaAtDepthZero,  // before `;`, or `,` at depth 0
  AnyComma,          // before `;` or any `,`
  Semicolon,         // before `;` only (the commas belong to the action)
  ClosingParen,      // as CommaAtDepthZero; a `)` below depth 0 ends it, consumed, no piece
};

// The defaults describe the common case: stop at a top-level comma, requote strings and names,
// keep token types. Call sites fill the fields by position as {stop, plain, name_quote,
// var_pieces}, so reordering them would silently change what those calls mean.
struct Capture {
  Stop stop = Stop::CommaAtDepthZero;
  // Plain: every token's text unchanged. Otherwise strings in single quotes and quoted names in
  // `name_quote`, their quote doubled inside.
  bool plain = false;
  // Has no effect when `plain` is set, since names are then copied without requoting.
  char name_quote = '"';
  // Every piece after the first ones typed as Var.
  bool var_pieces = false;
};

// Doubling the quote character inside keeps the text one literal: it's with a single quote becomes
// 'it''s'. The same routine serves names, with a double quote or a backquote.
std::string quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

// Rebuilds the text of an action from its tokens. `pieces` comes in with the words the caller has
// already consumed, since the loop starts at the current token and would otherwise lose them. The
// stopping comma or semicolon stays unread, so that parse_alter_table can go on to the next
// action.
std::string raw_capture(Parser& p, std::vector<TextPiece> pieces, Capture how) {
  int depth = 0;
  while (!p.at_end()) {
    const ParserToken& t = p.peek();
    TokenType k = t.token_type;
    // A semicolon ends the capture at any depth, even inside an unclosed parenthesis, so the text
    // does not run into the next statement.
    if (k == TokenType::Semicolon) break;
    // With the default stop, DECIMAL(10, 2), b keeps the first comma, read at depth 1, and stops
    // at the second, read at depth 0. AnyComma would stop at the first.
    if (k == TokenType::Comma && how.stop != Stop::Semicolon &&
        (how.stop == Stop::AnyComma || depth == 0))
      break;
    // Has to be tested before the depth is lowered: at depth 0 this parenthesis has no opening
    // partner inside the action. It is consumed but adds no piece.
    if (k == TokenType::RParen && how.stop == Stop::ClosingParen && depth == 0) {
      p.skip();
      break;
    }
    if (k == TokenType::LParen) ++depth;
    if (k == TokenType::RParen) --depth;
    std::string text;
    // Strings and quoted names have their delimiters put back here, in the chosen quote. Other
    // tokens, and all tokens in plain mode, are copied as they stand.
    if (!how.plain && k == TokenType::String)
      text = quoted(t.text(), '\'');
    else if (!how.plain && k == TokenType::QuotedIdentifier)
      text = quoted(t.text(), how.name_quote);
    else
      text = t.text_string();
    // The piece carries a token type next to its text because join_token_texts receives both. With
    // `var_pieces` the real type is hidden behind Var.
    pieces.push_back({std::move(text), how.var_pieces ? TokenType::Var : k});
    p.skip();
  }
  return join_token_texts(std::move(pieces));
}

// Plain column names when every key part is one (no prefix length, no ordering); else the
// parts as they are.
std::pair<std::vector<qe::Identifier>, std::vector<qe::IndexKeyPart>> split_plain_key_parts(
    std::vector<qe::IndexKeyPart> parts) {
  // The whole list is checked before anything is moved, so that on a failed test `parts` can be
  // handed back intact. The choice is all or nothing: (a, b) fills the first vector with two
  // names, while (a, b(10)) puts both parts in the second and leaves the first empty.
  for (const qe::IndexKeyPart& part : parts)
    if (!part.expression.is(qe::Kind::Identifier) || part.prefix_length || part.desc || part.asc)
      return {{}, std::move(parts)};
  std::vector<qe::Identifier> names;
  for (qe::IndexKeyPart& part : parts) names.push_back(std::move(part.expression.as<qe::Identifier>()));
  return {std::move(names), {}};
}

// The text under which an index name is written back: backquoted when it was quoted or holds
// white space.
std::string index_name_text(const qe::Identifier& id) {
  bool space = id.name.find_first_of(" \t\n\v\f\r") != std::string::npos;
  return id.quoted || space ? fmt::format("`{}`", id.name) : id.name;
}

// A name, joined with a second one after a `.` in ClickHouse.
template <class Read>
qe::Identifier clickhouse_dotted(Parser& p, qe::Identifier first, Read second) {
  // In ClickHouse a nested column n.a becomes one identifier with the name "n.a". `second` is a
  // callable and not a value because it consumes a token, which may happen only after the dot has
  // been matched. In other dialects the dot is left unread.
  if (p.is(D::ClickHouse) && p.match(TokenType::Dot))
    return qe::make_identifier(fmt::format("{}.{}", first.name, second().name));
  return first;
}

// AUTO_RANDOM_BASE is the one option that may carry FORCE; both the comment form and the plain
// form in parse_tidb_alter_option test for it here.
bool is_auto_random_base(const qe::TiDBTableOption& option) {
  return option.kind.is<qe::TiDBTableOptionKind_AutoRandomBase>();
}

}  // namespace

// parse_alter has consumed ALTER and any ICEBERG word, which arrives as `modifier`. The head is
// read in a fixed order, then the actions one by one, then the ALGORITHM and LOCK options.
qe::Expression Parser::parse_alter_table(std::optional<std::string> modifier) {
  expect(TokenType::Table);
  qe::AlterTable alter;
  alter.table_modifier = to_opt(std::move(modifier));
  alter.if_exists = match_if_exists();
  // ONLY stands before the name but is stored inside it. It is held in a local because assigning
  // the result of parse_object_name replaces the whole name, flag included.
  bool only = match(TokenType::Only);
  alter.name = parse_object_name();
  alter.name.only = only;
  if (is(D::TiDB)) {
    // The executable options are read by the action reader from the tokens' own comments; they
    // do not stay behind as comments of the table name.
    std::vector<std::string> kept;
    // A comment that yields TiDB options in the Alter context is dropped from the name; any other
    // comment is kept, in its old order.
    for (const std::string& comment : alter.name.trailing_comments)
      if (!parse_tidb_comment_options(comment, TidbOptionContext::Alter)) kept.push_back(comment);
    if (kept.size() != alter.name.trailing_comments.size())
      alter.name.trailing_comments = std::move(kept);
  }
  if (auto cluster = parse_on_cluster()) alter.on_cluster = std::move(*cluster);
  // Reads PARTITION (key = value, ...) between table name and actions, with at least one pair.
  // This is the partition the actions apply to, unlike ADD PARTITION or DROP PARTITION, which are
  // actions themselves.
  if (match(TokenType::Partition)) {
    expect(TokenType::LParen);
    std::vector<std::pair<qe::Identifier, qe::Expression>> entries;
    do {
      qe::Identifier key = qe::make_identifier(expect_identifier_text());
      expect(TokenType::Eq);
      entries.emplace_back(std::move(key), parse_expression());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    alter.partition = std::move(entries);
  }

  // Tells the trailing options apart from an action. The action loop asks this on each turn,
  // because a comma may lead to either.
  auto trailing_option_word = [this] {
    return check_identifier_word("ALGORITHM") || check_identifier_word("LOCK");
  };
  bool after_add = false;
  // One turn reads one action. The comma that separates two of them is consumed at the bottom, so
  // a turn starts on the first token of an action, on a bare column, or on a trailing option,
  // which ends the loop.
  while (!trailing_option_word()) {
    // An optional WITH CHECK or WITH NOCHECK in front of an action. NOCHECK is compared by text
    // and CHECK by token type. The cursor moves only when the second word fits, and the flag is
    // stored on the statement, so a later prefix replaces an earlier one.
    if (check(TokenType::With)) {
      const ParserToken* next = peek_at(1);
      if (next != nullptr && is_name_kind(next->token_type) &&
          equals_ignore_case(next->text(), "NOCHECK")) {
        position += 2;
        alter.with_check = "WITH NOCHECK";
      } else if (check_next(TokenType::Check)) {
        position += 2;
        alter.with_check = "WITH CHECK";
      }
    }
    // The token after the comma decides. In ADD COLUMN a INT, DROP b the second part starts with
    // DROP and goes to the action reader; in ADD COLUMN a INT, b TEXT it does not look like an
    // action and is read as a column.
    if (after_add && !starts_alter_action()) {
      // ADD COLUMN a INT, b TEXT: the later columns do not repeat ADD.
      match(TokenType::Column);
      // `after_add` is left true here, so a third and fourth bare column are accepted in the same
      // way.
      alter.actions.push_back(parse_alter_add_column(match_if_not_exists(), true));
    } else {
      // Asked again because the WITH prefix above may have moved the cursor since the loop
      // condition was tested.
      if (trailing_option_word()) break;
      qe::AlterTableAction action = parse_alter_table_actions();
      // Only the single-column form lets bare columns follow. ADD COLUMNS (...) yields AddColumns,
      // a different type, and so switches this off.
      after_add = action.is<qe::AlterTableAction_AddColumn>();
      alter.actions.push_back(std::move(action));
    }
    if (!match(TokenType::Comma)) break;
  }

  // Reads ALGORITHM = x and LOCK = x in any order, with or without a comma between them; a
  // repeated option overwrites the first. For algorithm=inplace, lock=none the stored values are
  // INPLACE and NONE.
  while (true) {
    if (check(TokenType::Comma)) {
      // A comma is consumed here only if an option word follows it. The token has to be of a name
      // kind, so a string with the same text does not count.
      const ParserToken* next = peek_at(1);
      if (next == nullptr || !is_name_kind(next->token_type) ||
          (!equals_ignore_case(next->text(), "ALGORITHM") &&
           !equals_ignore_case(next->text(), "LOCK")))
        break;
      skip();
    }
    bool algorithm = match_identifier_word("ALGORITHM");
    if (!algorithm && !match_identifier_word("LOCK")) break;
    expect(TokenType::Eq);
    std::string value = ascii_upper(expect_identifier_or_keyword_text());
    if (algorithm)
      alter.algorithm = std::move(value);
    else
      alter.lock = std::move(value);
    if (check(TokenType::Comma)) {
      const ParserToken* next = peek_at(1);
      // When another option follows, the comma is left in place and the test at the top of the
      // loop consumes it on the next turn.
      bool option_follows = next != nullptr && is_name_kind(next->token_type) &&
                            (equals_ignore_case(next->text(), "ALGORITHM") ||
                             equals_ignore_case(next->text(), "LOCK"));
      if (!option_follows) skip();
    }
  }
  if (is(D::ClickHouse) && match(TokenType::Settings)) parse_settings_property();
  return qe::Expression::make(qe::Kind::AlterTable, std::move(alter));
}

// Pure lookahead that consumes nothing. parse_alter_table asks it after an ADD COLUMN to separate
// a new action from a further column definition, so a word added here can no longer begin a bare
// column.
bool Parser::starts_alter_action() const {
  if (at_end()) return false;
  // These words have token types of their own. The list after the switch covers those that arrive
  // as ordinary identifiers and have to be compared by text.
  switch (peek().token_type) {
    case TokenType::Add:
    case TokenType::Alter:
    case TokenType::Drop:
    case TokenType::Rename:
    case TokenType::Set:
    case TokenType::Delete:
    case TokenType::Update:
    case TokenType::Comment:
    case TokenType::Replace:
      return true;
    default:
      break;
  }
  for (std::string_view word : {"MODIFY", "DETACH", "ATTACH", "FREEZE", "CLEAR", "MATERIALIZE",
                                "MOVE", "REMOVE", "APPLY"})
    if (check_identifier_word(word)) return true;
  return false;
}

// Reads one action. A lead word that matches is consumed here, so the parse_alter_action_ methods
// start behind it and must not expect it again. The order of the tests counts: specific forms come
// first, and the ClickHouse branch near the end accepts whatever is left.
qe::AlterTableAction Parser::parse_alter_table_actions() {
  // Has to run before the end-of-input test: a TiDB option may sit in a comment attached to tokens
  // already read, with no token left at the cursor.
  if (is(D::TiDB)) {
    if (std::optional<qe::AlterTableAction> option = parse_tidb_alter_option())
      return std::move(*option);
  }
  // At the end of the input ClickHouse gets a raw action made from the last token read; the other
  // dialects report the missing action.
  if (at_end()) {
    if (is(D::ClickHouse)) return raw_action(last_token().text_string());
    fail(fmt::format(fmt::runtime(messages::kAlterTableExpectedAction),
                     tokens::token_type_name(last_token().token_type)));
  }
  const bool clickhouse = is(D::ClickHouse);
  const ParserToken& t = peek();
  // The type is copied now so that the string test and the final error message can use it. Failed
  // matches in between do not move the cursor, so it still describes the token the action began
  // with.
  TokenType k = t.token_type;
  if (match(TokenType::Alter)) return parse_alter_action_alter();
  if (match(TokenType::Drop)) return parse_alter_action_drop();
  if (match(TokenType::Rename)) return parse_alter_action_rename();
  if (match_identifier_word("MODIFY")) return parse_alter_action_modify();
  if (match_identifier_word("CHANGE")) return parse_alter_action_change();
  if (match(TokenType::Add)) return parse_alter_action_add();
  // A constraint is also accepted without ADD in front. It produces the same AddConstraint action
  // as parse_alter_action_add does.
  if (match(TokenType::Constraint)) {
    qe::Identifier name = expect_plain_identifier();
    return qe::AlterTableAction(qe::AlterTableAction_AddConstraint{parse_table_constraint(std::move(name))});
  }
  if (match(TokenType::Delete)) {
    // ClickHouse keeps DELETE as text, whatever follows it. Other dialects must continue with
    // WHERE, and the condition is parsed into the tree.
    if (clickhouse)
      return raw_action(raw_capture(*this, {{"DELETE", TokenType::Delete}}, {}));
    expect(TokenType::Where);
    return qe::AlterTableAction(qe::AlterTableAction_Delete{parse_expression()});
  }
  if (check(TokenType::ForeignKey) || check(TokenType::PrimaryKey) || check(TokenType::Unique))
    return qe::AlterTableAction(qe::AlterTableAction_AddConstraint{parse_table_constraint(std::nullopt)});
  if (match_identifier_word("SWAP")) {
    expect(TokenType::With);
    return qe::AlterTableAction(qe::AlterTableAction_SwapWith{parse_object_name()});
  }
  // The words below are compared by text, so string-like tokens are kept out first; otherwise a
  // literal spelled 'UNSET' could be taken for the keyword.
  if (!is_string_like(k)) {
    if (match(TokenType::Set)) return parse_alter_action_set();
    if (check_word("UNSET")) {
      skip();
      return parse_alter_action_unset();
    }
    if (check_word("CLUSTER")) {
      skip();
      expect(TokenType::By);
      // CLUSTER BY NONE has no key list and is kept as text; it must be tested before the
      // parenthesis is required.
      if (match_word("NONE")) return raw_action("CLUSTER BY NONE");
      expect(TokenType::LParen);
      std::vector<qe::Ordered> items = parse_nulls_order();
      expect(TokenType::RParen);
      qe::AlterTableAction_ClusterBy cluster;
      // parse_nulls_order gives plain Ordered values, while the node holds expressions, so each
      // one is wrapped on its way in.
      for (qe::Ordered& item : items)
        cluster.expressions.push_back(qe::Expression::make(qe::Kind::Ordered, std::move(item)));
      return qe::AlterTableAction(std::move(cluster));
    }
  }
  if (match(TokenType::AutoIncrement)) {
    expect(TokenType::Eq);
    std::size_t from = position;
    // The expression is parsed to move the cursor past it; its tree is not needed. The text
    // between `from` and the new position is what is kept, so AUTO_INCREMENT = 100 is stored as
    // AUTO_INCREMENT=100.
    parse_expression();
    return raw_action(fmt::format("AUTO_INCREMENT={}", tokens_text(from, position)));
  }
  if (match(TokenType::Replace)) {
    if (!match(TokenType::Partition)) fail(std::string(messages::kExpectedPartitionAfterReplace));
    qe::AlterTableAction_ReplacePartition replace;
    // ALL and ID are tried before the general expression, which could otherwise read either word
    // as a column name.
    if (match_word("ALL")) {
      replace.partition = qe::Expression::make(qe::Kind::Identifier, qe::make_identifier("ALL"));
    } else if (match_word("ID")) {
      qe::Expression id = parse_expression();
      qe::Raw raw;
      // Looks for a string literal behind ID. With ID 'abc' both pointers are set and the
      // partition becomes the raw text ID 'abc'.
      const qe::Literal* literal = id.get_if<qe::Literal>();
      const qe::Literal_String* text =
          literal != nullptr ? literal->get_if<qe::Literal_String>() : nullptr;
      raw.sql = text != nullptr ? fmt::format("ID '{}'", text->_0) : std::string("ID ?");
      replace.partition = qe::Expression::make(qe::Kind::Raw, std::move(raw));
    } else {
      replace.partition = parse_expression();
    }
    // The source table is optional; without FROM the field stays unset.
    if (match(TokenType::From))
      replace.source = qe::Expression::make(qe::Kind::Table, parse_object_name());
    return qe::AlterTableAction(std::move(replace));
  }
  // The catch-all for ClickHouse: any action not taken above is kept as text. It has to stay
  // behind the structured cases, because nothing after it is reached in this dialect.
  if (clickhouse) {
    std::string first = advance_text();
    return raw_action(raw_capture(*this, {{std::move(first), TokenType::Var}}, {}));
  }
  // Table and partition maintenance words kept as text. Commas inside parentheses belong to the
  // action: in REORGANIZE PARTITION p INTO (PARTITION a ..., PARTITION b ...) the inner comma is
  // at depth 1 and does not end the capture.
  for (std::string_view word : {"REORGANIZE", "COALESCE", "EXCHANGE", "ANALYZE", "OPTIMIZE",
                                "REBUILD", "REPAIR", "DISCARD", "IMPORT"}) {
    if (check_identifier_word(word)) {
      std::string first = advance_text();
      return raw_action(raw_capture(*this, {{std::move(first), TokenType::Var}},
                                    {Stop::ClosingParen, false, '"', false}));
    }
  }
  // Reports the saved type of the token the action began with.
  fail(fmt::format(fmt::runtime(messages::kAlterTableExpectedAction),
                   tokens::token_type_name(k)));
}

// An option can come from an executable comment on tokens already consumed or from plain tokens at
// the cursor. The comment is looked at first. nullopt means that neither held an option, and the
// caller goes on with the general actions.
std::optional<qe::AlterTableAction> Parser::parse_tidb_alter_option() {
  std::vector<std::string> texts = previous_tidb_comment_options(TidbOptionContext::Alter);
  // One call returns one action, so more than one option text at the same place is refused, not
  // partly applied.
  if (texts.size() > 1) fail(std::string(messages::kTidbOneAlterOption));
  if (texts.size() == 1) {
    // The comment is read by a parser of its own; the statement's cursor does not move.
    std::unique_ptr<Parser> sub = tokenize_embedded_text(texts.front());
    // FORCE is remembered and not judged yet, because whether it is allowed depends on the option
    // that follows.
    const bool force = sub->match_identifier_word("FORCE");
    std::optional<qe::AlterTableAction> action;
    if (sub->match_identifier_word("REMOVE")) {
      if (!sub->match_identifier_word("TTL")) sub->fail(std::string(messages::kTidbTtlAfterRemove));
      // The flag records where the action came from: true for the comment form, false for the
      // plain REMOVE TTL further down.
      action = qe::AlterTableAction(qe::AlterTableAction_RemoveTiDBTtl{true});
    } else {
      std::optional<qe::TiDBTableOption> option = sub->parse_tidb_table_option(true);
      if (!option) sub->fail(std::string(messages::kTidbUnsupportedAlterOption));
      if (force && !is_auto_random_base(*option))
        sub->fail(std::string(messages::kTidbForceAutoRandomBase));
      action = qe::AlterTableAction(qe::AlterTableAction_SetTiDBTableOption{std::move(*option), force});
    }
    // The comment must be used up entirely; leftover tokens would otherwise vanish, since no other
    // code continues with `sub`.
    if (!sub->at_end()) sub->fail(std::string(messages::kTidbTokensAfterAlterOption));
    return action;
  }
  // Once FORCE has been consumed there is no way back to the general actions, so a missing or
  // unsuitable option is an error and not a nullopt.
  if (match_identifier_word("FORCE")) {
    std::optional<qe::TiDBTableOption> option = parse_tidb_table_option(false);
    if (!option) fail(std::string(messages::kTidbOptionAfterForce));
    if (!is_auto_random_base(*option)) fail(std::string(messages::kTidbForceAutoRandomBase));
    return qe::AlterTableAction(qe::AlterTableAction_SetTiDBTableOption{std::move(*option), true});
  }
  // Both words are checked before the cursor moves, because REMOVE may also begin other actions.
  // The name-kind test is needed since next_text_is compares text alone.
  if (check_identifier_word("REMOVE") && peek_at(1) != nullptr &&
      is_name_kind(peek_at(1)->token_type) && next_text_is(*this, "TTL")) {
    position += 2;
    return qe::AlterTableAction(qe::AlterTableAction_RemoveTiDBTtl{false});
  }
  // Without an option here nothing is returned and the caller tries the ordinary action words.
  if (std::optional<qe::TiDBTableOption> option = parse_tidb_table_option(false))
    return qe::AlterTableAction(qe::AlterTableAction_SetTiDBTableOption{std::move(*option), false});
  return std::nullopt;
}

// ADD has been consumed. The tests run from the most specific form to the least: raw forms,
// constraints, indexes, column lists, partitions, and last a single column, which is tried when
// nothing else fits.
qe::AlterTableAction Parser::parse_alter_action_add() {
  const bool clickhouse = is(D::ClickHouse);
  if (clickhouse && (check(TokenType::Index) || check_identifier_word("PROJECTION") ||
                     check_identifier_word("STATISTICS"))) {
    // STATISTICS takes a list of columns without parentheses, so its commas belong to the action
    // and the capture runs to the semicolon. For INDEX and PROJECTION a top-level comma starts the
    // next action.
    bool statistics = check_identifier_word("STATISTICS");
    // ADD is put back as the first piece because the dispatcher has already consumed it.
    std::vector<TextPiece> pieces{{"ADD", TokenType::Add}};
    return raw_action(raw_capture(
        *this, std::move(pieces),
        {statistics ? Stop::Semicolon : Stop::CommaAtDepthZero, false, '"', false}));
  }
  // Two-word forms kept with their token texts unchanged. The second word is checked too, so that
  // a column named search can still be added.
  if ((check_identifier_word("SEARCH") && next_text_is(*this, "OPTIMIZATION")) ||
      (check(TokenType::Row) && next_text_is(*this, "ACCESS")))
    return raw_action(raw_capture(*this, {{"ADD", TokenType::Add}},
                                  {Stop::CommaAtDepthZero, true, '"', false}));
  if (match(TokenType::Constraint)) {
    qe::Identifier name = expect_plain_identifier();
    return qe::AlterTableAction(qe::AlterTableAction_AddConstraint{parse_table_constraint(std::move(name))});
  }
  // Unnamed constraints. The keyword is checked and not consumed, since the constraint parser
  // needs it to tell the kinds apart.
  if (check(TokenType::ForeignKey) || check(TokenType::PrimaryKey) || check(TokenType::Check))
    return qe::AlterTableAction(qe::AlterTableAction_AddConstraint{parse_named_table_constraint()});
  if (check_identifier_word("FULLTEXT") || check(TokenType::Unique) || check(TokenType::Index) ||
      check(TokenType::Key) || check_identifier_word("SPATIAL")) {
    // Builds an index constraint from an optional kind, an optional INDEX or KEY, an optional
    // name, the key parts and the options. For ADD UNIQUE KEY k (a) the kind is UNIQUE, the KEY
    // flag is set, the name is k and the columns are [a].
    qe::TableConstraint_Index index;
    if (match_identifier_word("FULLTEXT"))
      index.kind = std::string("FULLTEXT");
    else if (match(TokenType::Unique))
      index.kind = std::string("UNIQUE");
    else if (match_identifier_word("SPATIAL"))
      index.kind = std::string("SPATIAL");
    // The flag is set only when KEY was written. Because of the short circuit KEY is not tried
    // after INDEX, and with neither word, as in ADD UNIQUE (a), the flag is left alone.
    if (!match(TokenType::Index) && match(TokenType::Key)) index.use_key_keyword = true;
    // The name may be missing, in which case the parenthesis of the key list comes next.
    if (!check(TokenType::LParen) && !check(TokenType::Using)) index.name = expect_plain_identifier();
    expect(TokenType::LParen);
    std::vector<qe::IndexKeyPart> parts = parse_index_prefix();
    expect(TokenType::RParen);
    // At most one of the two results is filled, so the node holds either simple column names or
    // full key parts, not a mixture.
    auto [columns, key_parts] = split_plain_key_parts(std::move(parts));
    index.columns = std::move(columns);
    index.key_parts = std::move(key_parts);
    index.modifiers = parse_index_options();
    return qe::AlterTableAction(
        qe::AlterTableAction_AddConstraint{qe::TableConstraint(std::move(index))});
  }
  if (check_identifier_word("COLUMNS") || check(TokenType::LParen)) {
    // Remembers whether COLUMNS was written: ADD COLUMNS (...) and ADD (...) share the list
    // reader, but only the first form looks for CASCADE after it.
    bool columns_word = match_identifier_word("COLUMNS");
    expect(TokenType::LParen);
    qe::AlterTableAction_AddColumns add;
    do {
      add.columns.push_back(parse_column_options());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    if (columns_word) add.cascade = match(TokenType::Cascade);
    return qe::AlterTableAction(std::move(add));
  }
  // IF NOT EXISTS directly after ADD can belong to a partition or to a column. The column form
  // reached here passes false for `with_position`, so FIRST and AFTER are not read for it.
  if (match_if_not_exists()) {
    if (match(TokenType::Partition)) return parse_alter_add_partition(true);
    return parse_alter_add_column(true, false);
  }
  if (match(TokenType::Partition)) return parse_alter_add_partition(false);
  // COLUMN is optional. IF NOT EXISTS is tried once more because here it stands after that word.
  match(TokenType::Column);
  return parse_alter_add_column(match_if_not_exists(), true);
}

// Reads one column definition and returns the AddColumn action. parse_alter_table recognises that
// type and then allows further columns without ADD. The cursor must be past COLUMN and IF NOT
// EXISTS.
qe::AlterTableAction Parser::parse_alter_add_column(bool if_not_exists, bool with_position) {
  qe::AlterTableAction_AddColumn add;
  add.if_not_exists = if_not_exists;
  add.column = parse_column_options();
  if (with_position) {
    if (match(TokenType::First)) {
      add.position = qe::ColumnPosition(qe::ColumnPosition_First{});
    } else if (match(TokenType::After)) {
      std::string name = expect_identifier_text();
      // A dotted name is joined into one identifier, so AFTER n.a stores "n.a". Unlike
      // clickhouse_dotted, this does not ask for the dialect.
      if (match(TokenType::Dot)) name = fmt::format("{}.{}", name, expect_identifier_text());
      add.position = qe::ColumnPosition(qe::ColumnPosition_After{qe::make_identifier(std::move(name))});
    }
  }
  return qe::AlterTableAction(std::move(add));
}

// The CONSTRAINT name is optional; without it parse_table_constraint receives nullopt. The call
// from the ADD action comes after that action has handled CONSTRAINT itself, so there the name is
// absent.
qe::TableConstraint Parser::parse_named_table_constraint() {
  std::optional<qe::Identifier> name;
  if (match(TokenType::Constraint)) name = expect_identifier_or_nonreserved();
  return parse_table_constraint(std::move(name));
}

// PARTITION has been consumed. Each list item is a condition: (ds = 1, hr = 2) gives two
// expressions in one Partition node.
qe::AlterTableAction Parser::parse_alter_add_partition(bool if_not_exists) {
  expect(TokenType::LParen);
  qe::Partition partition;
  do {
    // parse_conjunction can come back empty, in which case nothing is added and the closing
    // parenthesis is expected next.
    if (auto item = parse_conjunction()) partition.expressions.push_back(std::move(*item));
  } while (match(TokenType::Comma));
  expect(TokenType::RParen);
  qe::AlterTableAction_AddPartition add;
  add.partition = qe::Expression::make(qe::Kind::Partition, std::move(partition));
  add.if_not_exists = if_not_exists;
  if (match_word("LOCATION")) add.location = parse_primary();
  return qe::AlterTableAction(std::move(add));
}

// DROP has been consumed. IF EXISTS is read after the raw forms and before the object word, and
// the last form, a name without any object word, is taken as a column.
qe::AlterTableAction Parser::parse_alter_action_drop() {
  const bool clickhouse = is(D::ClickHouse);
  if (clickhouse && (check(TokenType::Index) || check_identifier_word("PROJECTION") ||
                     check_identifier_word("STATISTICS") || check_identifier_word("DETACHED"))) {
    // As with ADD, the column list of STATISTICS is not parenthesised, so its commas must not end
    // the capture.
    bool statistics = check_identifier_word("STATISTICS");
    return raw_action(raw_capture(
        *this, {{"DROP", TokenType::Drop}},
        {statistics ? Stop::Semicolon : Stop::CommaAtDepthZero, false, '"', false}));
  }
  // Both words are needed: without KEY behind it, CLUSTERING can still be the name of a column to
  // drop.
  if (check_identifier_word("CLUSTERING") && next_text_is(*this, "KEY")) {
    position += 2;
    return raw_action("DROP CLUSTERING KEY");
  }
  if ((check_identifier_word("SEARCH") && next_text_is(*this, "OPTIMIZATION")) ||
      (check(TokenType::Row) && next_text_is(*this, "ACCESS")) ||
      (check_identifier_word("ALL") && next_text_is(*this, "ROW")))
    return raw_action(raw_capture(*this, {{"DROP", TokenType::Drop}},
                                  {Stop::CommaAtDepthZero, true, '"', false}));
  bool if_exists = match_if_exists();
  bool primary_key = false;
  // The primary key can arrive as the word PRIMARY with a KEY token or as a single PrimaryKey
  // token, which may in turn be followed by KEY. Both spellings end in the same raw text.
  if (match_identifier_word("PRIMARY")) {
    primary_key = match(TokenType::Key);
  } else if (match(TokenType::PrimaryKey)) {
    match(TokenType::Key);
    primary_key = true;
  }
  if (primary_key) {
    // IF EXISTS may also stand behind the object words. It is looked for again only if it was not
    // found before them, so the first finding is not overwritten.
    if (!if_exists) if_exists = match_if_exists();
    return raw_action(if_exists ? "DROP PRIMARY KEY IF EXISTS" : "DROP PRIMARY KEY");
  }
  // Reads a column name after DROP COLUMN. In ClickHouse a non-reserved keyword may serve as a
  // name and a dotted part is joined to it; elsewhere it is one plain identifier.
  auto column_name = [this, clickhouse] {
    qe::Identifier first =
        clickhouse ? expect_identifier_or_nonreserved() : expect_plain_identifier();
    return clickhouse_dotted(*this, std::move(first), [this] { return expect_plain_identifier(); });
  };
  if (match(TokenType::Column)) {
    if (!if_exists) if_exists = match_if_exists();
    qe::AlterTableAction_DropColumn drop;
    drop.name = column_name();
    drop.if_exists = if_exists;
    drop.cascade = match(TokenType::Cascade);
    return qe::AlterTableAction(std::move(drop));
  }
  if (match(TokenType::Constraint)) {
    qe::AlterTableAction_DropConstraint drop;
    drop.name = expect_plain_identifier();
    drop.if_exists = if_exists;
    return qe::AlterTableAction(std::move(drop));
  }
  // KEY and INDEX mean the same here and are written back as INDEX: DROP KEY k gives "DROP INDEX
  // k".
  if (match(TokenType::Index) || match(TokenType::Key))
    return raw_action(fmt::format("DROP INDEX {}", index_name_text(expect_plain_identifier())));
  if (match(TokenType::Partition)) {
    qe::AlterTableAction_DropPartition drop;
    drop.if_exists = if_exists;
    while (true) {
      // One partition is a list of key and value pairs. The forms without a key use special names
      // instead: ALL, ID and __expr__. Code that reads the node has to know these names, so they
      // cannot be changed here alone.
      std::vector<std::pair<qe::Identifier, qe::Expression>> spec;
      bool key_values = false;
      if (check(TokenType::LParen)) {
        key_values = true;
        // In ClickHouse a parenthesis may also open a tuple value, so two tokens are inspected
        // first. (a = 1) has a name and then `=` and is read as pairs; (1, 2) starts with a number
        // and (a, b) has a comma in second place, so both are read as one expression.
        if (clickhouse) {
          const ParserToken* a = peek_at(1);
          const ParserToken* b = peek_at(2);
          key_values = a != nullptr && a->token_type != TokenType::LParen &&
                       a->token_type != TokenType::String && a->token_type != TokenType::Number &&
                       (b == nullptr || b->token_type == TokenType::Eq);
        }
      }
      if (key_values) {
        skip();
        do {
          qe::Identifier key = qe::make_identifier(expect_identifier_text());
          expect(TokenType::Eq);
          spec.emplace_back(std::move(key), parse_expression());
        } while (match(TokenType::Comma));
        expect(TokenType::RParen);
      } else if (match_word("ALL")) {
        spec.emplace_back(qe::make_identifier("ALL"),
                          qe::Expression::make(qe::Kind::Boolean, qe::BooleanLiteral{true}));
      } else if (match_word("ID")) {
        spec.emplace_back(qe::make_identifier("ID"), parse_expression());
      } else {
        spec.emplace_back(qe::make_identifier("__expr__"), parse_expression());
      }
      drop.partitions.push_back(std::move(spec));
      // A comma continues this action only when PARTITION follows. Any other comma is left for
      // parse_alter_table, where it starts the next action.
      if (check(TokenType::Comma) && check_next(TokenType::Partition)) {
        position += 2;
        continue;
      }
      break;
    }
    return qe::AlterTableAction(std::move(drop));
  }
  // The ForeignKey token stands for the first word alone here, so the KEY token behind it has to
  // be checked and skipped with it.
  if (check(TokenType::ForeignKey) && check_next(TokenType::Key)) {
    position += 2;
    return qe::AlterTableAction(qe::AlterTableAction_DropForeignKey{expect_plain_identifier()});
  }
  // The parenthesis is part of the test, so a column that is itself named columns can still be
  // dropped by the last form.
  if (check_identifier_word("COLUMNS") && check_next(TokenType::LParen)) {
    position += 2;
    qe::AlterTableAction_DropColumns drop;
    do {
      drop.names.push_back(expect_plain_identifier());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    return qe::AlterTableAction(std::move(drop));
  }
  // DROP a, without COLUMN, gives the same node as DROP COLUMN a, with the IF EXISTS found
  // earlier.
  qe::AlterTableAction_DropColumn drop;
  qe::Identifier first = expect_plain_identifier();
  drop.name = clickhouse_dotted(*this, std::move(first), [this] { return expect_plain_identifier(); });
  drop.if_exists = if_exists;
  drop.cascade = match(TokenType::Cascade);
  return qe::AlterTableAction(std::move(drop));
}

// ALTER has been consumed. Sort key, index and distribution forms are recognised by their first
// word; everything else is a column, so a column named like one of these words needs COLUMN in
// front.
qe::AlterTableAction Parser::parse_alter_action_alter() {
  if (match_identifier_word("SORTKEY")) {
    qe::AlterTableAction_AlterSortKey sort;
    // The keyword forms fill `this_` and the list form fills `expressions`, so a reader can tell
    // them apart by which one is set.
    if (match_word("AUTO")) {
      sort.this_ = std::string("AUTO");
    } else if (match_word("NONE")) {
      sort.this_ = std::string("NONE");
    } else {
      // The parenthesis is checked and not consumed, because wrapped_id_var_list reads it together
      // with the names.
      if (!check(TokenType::LParen)) fail(std::string(messages::kSortkeyExpected));
      sort.expressions = wrapped_id_var_list();
    }
    return qe::AlterTableAction(std::move(sort));
  }
  if (match(TokenType::Index)) {
    qe::AlterTableAction_AlterIndex index;
    index.name = expect_plain_identifier();
    // One of the two words is required, so a returned action has `visible` set explicitly.
    if (match_identifier_word("VISIBLE"))
      index.visible = true;
    else if (match_identifier_word("INVISIBLE"))
      index.visible = false;
    else
      fail(std::string(messages::kAlterIndexVisibility));
    return qe::AlterTableAction(std::move(index));
  }
  if (match_identifier_word("COMPOUND")) {
    if (!match_identifier_word("SORTKEY")) fail(std::string(messages::kSortkeyAfterCompound));
    if (!check(TokenType::LParen)) fail(std::string(messages::kColumnsAfterCompoundSortkey));
    qe::AlterTableAction_AlterSortKey sort;
    sort.expressions = wrapped_id_var_list();
    sort.compound = true;
    return qe::AlterTableAction(std::move(sort));
  }
  if (match_identifier_word("DISTSTYLE")) {
    qe::AlterTableAction_AlterDistStyle dist;
    // These three styles are complete with one word and return at once. KEY is handled below
    // because it also needs a column.
    for (std::string_view style : {"ALL", "EVEN", "AUTO"}) {
      if (match_word(style)) {
        dist.style = std::string(style);
        return qe::AlterTableAction(std::move(dist));
      }
    }
    // KEY may be a keyword token or a plain word, so both are tried before failing.
    if (!match(TokenType::Key) && !match_identifier_word("KEY"))
      fail(std::string(messages::kDiststyleExpected));
    if (!match_identifier_word("DISTKEY")) fail(std::string(messages::kDistkeyAfterDiststyleKey));
    dist.style = "KEY";
    dist.distkey = expect_plain_identifier();
    return qe::AlterTableAction(std::move(dist));
  }
  // The short form gives the same node as DISTSTYLE KEY DISTKEY c: style KEY with the column in
  // `distkey`.
  if (match_identifier_word("DISTKEY")) {
    qe::AlterTableAction_AlterDistStyle dist;
    dist.style = "KEY";
    dist.distkey = expect_plain_identifier();
    return qe::AlterTableAction(std::move(dist));
  }
  match(TokenType::Column);
  qe::AlterTableAction_AlterColumn alter;
  alter.name = expect_plain_identifier();
  // parse_alter_column starts behind the name, so the name has to be read first.
  alter.action = parse_alter_column();
  return qe::AlterTableAction(std::move(alter));
}

// Unpacks the tuple that parse_wrapped_id_vars builds into a plain list. If there is no result, or
// it is not a tuple, the list is empty and no error is raised; callers check for the parenthesis
// beforehand.
std::vector<qe::Expression> Parser::wrapped_id_var_list() {
  std::vector<qe::Expression> out;
  std::optional<qe::Expression> list = parse_wrapped_id_vars();
  if (list && list->is(qe::Kind::Tuple)) out = std::move(list->as<qe::Tuple>().expressions);
  return out;
}

// RENAME has been consumed. The word behind it decides between table, index and column; without
// such a word, the form depends on whether a TO follows the first name.
qe::AlterTableAction Parser::parse_alter_action_rename() {
  const bool clickhouse = is(D::ClickHouse);
  if (match(TokenType::To))
    return qe::AlterTableAction(qe::AlterTableAction_RenameTable{parse_object_name()});
  if (match(TokenType::Index) || match(TokenType::Key)) {
    qe::Identifier from = expect_identifier_or_keyword();
    expect(TokenType::To);
    qe::Identifier to = expect_identifier_or_keyword();
    // KEY is written back as INDEX: RENAME KEY a TO b becomes "RENAME INDEX a TO b".
    return raw_action(fmt::format("RENAME INDEX {} TO {}", from.name, to.name));
  }
  if (match(TokenType::Column)) {
    qe::AlterTableAction_RenameColumn rename;
    rename.if_exists = match_if_exists();
    qe::Identifier old_name = expect_identifier_or_nonreserved();
    // Both names may be dotted in ClickHouse: RENAME COLUMN n.a TO n.b stores "n.a" and "n.b". The
    // old name has to be complete, dot included, before TO is expected.
    rename.old_name =
        clickhouse_dotted(*this, std::move(old_name), [this] { return expect_plain_identifier(); });
    expect(TokenType::To);
    qe::Identifier new_name = expect_identifier_or_nonreserved();
    rename.new_name = clickhouse_dotted(*this, std::move(new_name),
                                        [this] { return expect_identifier_or_nonreserved(); });
    (void)clickhouse;
    return qe::AlterTableAction(std::move(rename));
  }
  // There is no token to peek at the end of the input, so `k` is set to Semicolon, which is none
  // of the name kinds tested below.
  TokenType k = at_end() ? TokenType::Semicolon : peek().token_type;
  if (k == TokenType::Identifier || k == TokenType::QuotedIdentifier || k == TokenType::Var ||
      check_nonreserved_keyword()) {
    qe::Identifier name = expect_plain_identifier();
    // RENAME a TO b renames a column, while RENAME t2 with no TO gives the table the new name t2.
    if (match(TokenType::To)) {
      qe::AlterTableAction_RenameColumn rename;
      rename.old_name = std::move(name);
      rename.new_name = expect_plain_identifier();
      return qe::AlterTableAction(std::move(rename));
    }
    qe::TableRef table;
    table.name = std::move(name);
    return qe::AlterTableAction(qe::AlterTableAction_RenameTable{std::move(table)});
  }
  fail(std::string(messages::kRenameExpected));
}

// CHANGE has been consumed. MySQL keeps the definition as text; the other dialects read old name,
// new name, type, comment and CASCADE into a node.
qe::AlterTableAction Parser::parse_alter_action_change() {
  if (is(D::MySQL)) {
    match(TokenType::Column);
    std::size_t from = position;
    if (!at_end() && !check(TokenType::Comma) && !check(TokenType::Semicolon)) {
      int depth = 0;
      while (!at_end()) {
        // A comma inside parentheses, as in DECIMAL(10, 2), does not end the definition; one at
        // depth 0 does and is left for the action loop.
        if (check(TokenType::Semicolon) || (check(TokenType::Comma) && depth == 0)) break;
        if (check(TokenType::LParen)) ++depth;
        if (check(TokenType::RParen)) --depth;
        skip();
      }
    }
    // COLUMN is written whether or not it was in the input, so CHANGE a b INT becomes "CHANGE
    // COLUMN a b INT".
    return raw_action(fmt::format("CHANGE COLUMN {}", tokens_text(from, position)));
  }
  match(TokenType::Column);
  qe::AlterTableAction_ChangeColumn change;
  change.old_name = qe::make_identifier(expect_identifier_text());
  change.new_name = qe::make_identifier(expect_identifier_text());
  // The type is optional. A comma, a semicolon, COMMENT or the end of the input means that it was
  // left out, and COMMENT must be excluded because it is a keyword the next test could accept.
  if (!at_end() && !check(TokenType::Comma) && !check(TokenType::Semicolon) &&
      !check(TokenType::Comment)) {
    TokenType k = peek().token_type;
    if (is_keyword_type(k) || is_name_kind(k)) change.data_type = parse_data_type();
  }
  if (match(TokenType::Comment)) change.comment = expect_string();
  // CASCADE sets the flag. RESTRICT is consumed as well, so that it does not stay behind as an
  // unread token, and leaves the flag as it was.
  if (check_word("CASCADE")) {
    skip();
    change.cascade = true;
  } else if (check_word("RESTRICT")) {
    skip();
  }
  return qe::AlterTableAction(std::move(change));
}

// MODIFY has been consumed. ClickHouse and the general case keep text, while TiDB builds a node
// with the full column definition.
qe::AlterTableAction Parser::parse_alter_action_modify() {
  if (is(D::ClickHouse)) {
    // In MODIFY SETTING a = 1, b = 2 the comma separates settings and not actions, so the capture
    // goes on to the semicolon.
    bool settings = check(TokenType::Settings) || check_identifier_word("SETTING");
    return raw_action(raw_capture(
        *this, {{"MODIFY", TokenType::Var}},
        {settings ? Stop::Semicolon : Stop::CommaAtDepthZero, false, '"', false}));
  }
  if (is(D::TiDB)) {
    match(TokenType::Column);
    qe::AlterTableAction_ModifyColumn modify;
    modify.if_exists = match_if_exists();
    modify.column = parse_column_options();
    // FIRST and AFTER come behind the whole column definition, so they can be read only once
    // parse_column_options has returned.
    if (match(TokenType::First))
      modify.position = qe::ColumnPosition(qe::ColumnPosition_First{});
    else if (match(TokenType::After))
      modify.position = qe::ColumnPosition(qe::ColumnPosition_After{expect_identifier_or_keyword()});
    return qe::AlterTableAction(std::move(modify));
  }
  // An optional COLUMN is consumed and then supplied as a fixed piece, so MODIFY a INT and MODIFY
  // COLUMN a INT give the same text. Quoted names are written with backquotes here, not double
  // quotes.
  match(TokenType::Column);
  return raw_action(raw_capture(*this, {{"MODIFY", TokenType::Var}, {"COLUMN", TokenType::Column}},
                                {Stop::CommaAtDepthZero, false, '`', false}));
}

// SET has been consumed. The forms with a known first word are tried in turn; what remains is
// either a list of name = value pairs or, without the `=`, raw text.
qe::AlterTableAction Parser::parse_alter_action_set() {
  if (match(TokenType::LParen)) {
    qe::AlterTableAction_SetOptions set;
    // The test at the top allows an empty list and also a comma right before the closing
    // parenthesis.
    while (!check(TokenType::RParen)) {
      if (check_word("SYSTEM_VERSIONING")) {
        set.expressions.push_back(parse_system_versioning_property());
      } else if (check_word("DATA_DELETION")) {
        set.expressions.push_back(parse_data_deletion_property());
      } else {
        set.expressions.push_back(parse_expression());
      }
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
    return qe::AlterTableAction(std::move(set));
  }
  // Joins a qualified tag name into one string: db.s.cost stays "db.s.cost".
  auto tag_name = [this] {
    std::string name = expect_identifier_or_keyword_text();
    while (match(TokenType::Dot)) name = fmt::format("{}.{}", name, expect_identifier_or_keyword_text());
    return name;
  };
  if (match_identifier_word("TAG")) {
    qe::AlterTableAction_SetTag tag;
    do {
      std::string name = tag_name();
      expect(TokenType::Eq);
      // The name was read into a local before `=`, so name, sign and value are consumed in source
      // order.
      tag.expressions.emplace_back(std::move(name), parse_primary());
    } while (match(TokenType::Comma));
    return qe::AlterTableAction(std::move(tag));
  }
  // Settings without a structure of their own share one action that carries their text, for
  // example "TABLESPACE fast".
  auto attribute = [](std::string text) {
    return qe::AlterTableAction(qe::AlterTableAction_SetAttribute{std::move(text)});
  };
  if (match_identifier_word("LOGGED")) return attribute("LOGGED");
  if (match_identifier_word("UNLOGGED")) return attribute("UNLOGGED");
  if (match_identifier_word("WITHOUT"))
    return attribute(fmt::format("WITHOUT {}", expect_identifier_or_keyword_text()));
  if (match_identifier_word("ACCESS")) {
    if (!match_identifier_word("METHOD")) fail(std::string(messages::kMethodAfterAccess));
    return attribute(fmt::format("ACCESS METHOD {}", expect_identifier_or_keyword_text()));
  }
  if (match_identifier_word("TABLESPACE"))
    return attribute(fmt::format("TABLESPACE {}", expect_identifier_or_keyword_text()));
  if (match_identifier_word("STAGE_FILE_FORMAT"))
    return qe::AlterTableAction(qe::AlterTableAction_SetStageFileFormat{to_opt(parse_wrapped_options())});
  if (match_identifier_word("STAGE_COPY_OPTIONS"))
    return qe::AlterTableAction(qe::AlterTableAction_SetStageCopyOptions{to_opt(parse_wrapped_options())});
  if (match(TokenType::Authorization)) {
    // ROLE is kept as a prefix: SET AUTHORIZATION ROLE r gives "AUTHORIZATION ROLE r".
    std::string text = match_word("ROLE") ? "ROLE " : "";
    text += expect_identifier_or_keyword_text();
    return attribute(fmt::format("AUTHORIZATION {}", text));
  }
  if (match_identifier_word("PROPERTIES")) {
    qe::AlterTableAction_SetProperty set;
    do {
      // A key may be a string or a word. Both end up as plain text, so the node does not show
      // which one was written.
      std::string key = check(TokenType::String) ? expect_string() : expect_identifier_or_keyword_text();
      expect(TokenType::Eq);
      qe::Expression value;
      if (match(TokenType::Default)) {
        // DEFAULT is a keyword and not a value, so it is stored as a Var node instead of going
        // through parse_expression.
        qe::Var var;
        var.this_ = "DEFAULT";
        value = qe::Expression::make(qe::Kind::Var, std::move(var));
      } else {
        value = parse_expression();
      }
      set.properties.emplace_back(std::move(key), std::move(value));
    } while (match(TokenType::Comma));
    return qe::AlterTableAction(std::move(set));
  }
  if (match_words({"TABLE", "PROPERTIES"})) {
    expect(TokenType::LParen);
    qe::AlterTableAction_SetTableProperties set;
    // As with the option list above, an empty list and a closing comma are accepted. Keys are kept
    // as expressions here, not as strings.
    while (!check(TokenType::RParen)) {
      qe::Expression key = parse_primary();
      expect(TokenType::Eq);
      set.properties.emplace_back(std::move(key), parse_primary());
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
    return qe::AlterTableAction(std::move(set));
  }
  if (match_identifier_word("LOCATION"))
    return qe::AlterTableAction(qe::AlterTableAction_SetLocation{expect_string()});
  if (match_words({"FILE", "FORMAT"}))
    return qe::AlterTableAction(
        qe::AlterTableAction_SetFileFormat{expect_identifier_or_keyword_text()});
  // The cursor is still on the first word, so the token after it decides: `=` means a property
  // list, anything else, or nothing, is kept as text. The capture stops at any comma, even one
  // inside parentheses.
  const ParserToken* next = peek_at(1);
  if (next == nullptr || next->token_type != TokenType::Eq)
    return raw_action(raw_capture(*this, {{"SET", TokenType::Set}},
                                  {Stop::AnyComma, false, '"', false}));
  qe::AlterTableAction_SetProperty set;
  // Commas are consumed here, so a = 1, b = 2 becomes one action with two properties and not two
  // actions.
  do {
    std::string name = expect_identifier_or_keyword_text();
    expect(TokenType::Eq);
    set.properties.emplace_back(std::move(name), parse_expression());
  } while (match(TokenType::Comma));
  return qe::AlterTableAction(std::move(set));
}

// The caller has skipped UNSET. Reads tags, a plain list of property names, or raw text for
// anything longer.
qe::AlterTableAction Parser::parse_alter_action_unset() {
  if (match_identifier_word("TAG")) {
    qe::AlterTableAction_UnsetTag unset;
    do {
      // A tag name may be qualified and is joined with dots, as in SET TAG, but here no value
      // follows it.
      std::string name = expect_identifier_or_keyword_text();
      while (match(TokenType::Dot)) name = fmt::format("{}.{}", name, expect_identifier_or_keyword_text());
      unset.names.push_back(std::move(name));
    } while (match(TokenType::Comma));
    return qe::AlterTableAction(std::move(unset));
  }
  // The second token shows whether this is a name list. UNSET a and UNSET a, b have nothing or a
  // comma there and are read as names; in UNSET x (y) it is a parenthesis, so the action is kept
  // as text, with its tokens unchanged and typed as Var.
  const ParserToken* second = peek_at(1);
  if (!at_end() && second != nullptr && second->token_type != TokenType::Comma &&
      second->token_type != TokenType::Semicolon && second->token_type != TokenType::Eq)
    return raw_action(raw_capture(*this, {{"UNSET", TokenType::Var}},
                                  {Stop::AnyComma, true, '"', true}));
  qe::AlterTableAction_UnsetProperty unset;
  // At least one name is required, and the commas between names are consumed here, so the whole
  // list becomes one action.
  do {
    unset.properties.push_back(expect_identifier_or_keyword_text());
  } while (match(TokenType::Comma));
  return qe::AlterTableAction(std::move(unset));
}

}  // namespace quilm_sql::parser
