// Statement entry and the statement keyword dispatcher: one ordered route table
// (statements.def) and a small engine over it.
#include <fmt/format.h>

#include <string>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;

// Chooses how each statement is read and runs that reader. parse_statement skips separators, sends
// queries, hints and opening parentheses to their own readers, and leaves the rest to
// dispatch_statement, which takes the first row of kRoutes that fits. The conditions in that table
// only look ahead, so a chosen reader starts with nothing consumed. A statement without a route is
// read as an expression with an optional alias. Parse failures come back to parse_statement, where
// certain ClickHouse statements are read again as raw commands.
constexpr DialectSet kClickHouseOrTeradata{D::ClickHouse, D::Teradata};
constexpr DialectSet kPostgreSQL{D::PostgreSQL};
constexpr DialectSet kDatabricks{D::Databricks};
constexpr DialectSet kTiDB{D::TiDB};
constexpr DialectSet kOptimizeCommandDialects{D::MySQL, D::Spark, D::Databricks, D::Doris,
                                              D::StarRocks, D::SingleStore};

// Read calls the route's own reader; the others are handled in the switch of dispatch_statement. A
// new action needs a case there, or its statements fall through to the expression reader.
enum class Action : std::uint8_t {
  Read,
  CommandFromStart,
  ConsumeCommand,
  ConsumeAsCommand,
  CommandToSemicolon,
  DeclareBlockCommand,
  UsingCommand,
  CallCommand,
  RemoveCommand,
  EndCommand,
  ExpressionStatement,
  ExpressionAlone,
  Query,
  PivotStatement,
  TeradataDatabase,
  Undrop,
};

// Token compares the kind of the first token, Word its text without regard to case, and Any
// neither, so an Any row rests wholly on its dialects and condition.
enum class Key : std::uint8_t { Token, Word, Any };

using Condition = bool (*)(const Parser&);
// A statement family's reader, called on the statement's first token (nothing consumed) with that
// token's index.
using Reader = qe::Expression (Parser::*)(std::size_t start);

// One row of the table. The condition is called without a null test, so each row needs one. The
// reader is used only by Action::Read, and the kind matters only for Key::Token.
struct Route {
  Key key;
  TokenType kind;
  std::string_view word;
  DialectSet dialects;
  Condition when;
  Action action;
  Reader reader = nullptr;
};

// Tells a statement keyword from a function of the same name by the parenthesis after it.
bool no_call_follows(const Parser& p) { return !p.check_next(TokenType::LParen); }
bool call_follows(const Parser& p) { return p.check_next(TokenType::LParen); }

bool values_row_follows(const Parser& p) {
  return p.check_next(TokenType::LParen) || p.check_next(TokenType::String) ||
         p.check_next(TokenType::Number);
}

// PostgreSQL's `TABLE name`, the query of every row and column of a relation.
bool relation_name_follows(const Parser& p) {
  const ParserToken* next = p.peek_at(1);
  return next != nullptr && is_name_like_kind(next->token_type);
}

bool next_immediate(const Parser& p) {
  const ParserToken* next = p.peek_at(1);
  return next != nullptr && equals_ignore_case(next->text(), "IMMEDIATE");
}

bool next_word_user(const Parser& p) { return p.check_next_identifier_word("USER"); }

// ClickHouse mutations: ALTER TABLE ... UPDATE before the statement's end.
bool alter_table_update(const Parser& p) {
  // The first token is not checked here; that is left to the route. The scan passes over nested
  // parentheses as well and stops at the first semicolon, so an UPDATE in the following statement
  // does not count.
  if (!p.check_next(TokenType::Table)) return false;
  for (std::size_t i = 1; const ParserToken* t = p.peek_at(i); ++i) {
    if (t->token_type == TokenType::Semicolon) return false;
    if (t->token_type == TokenType::Update) return true;
  }
  return false;
}

// Offsets count from the cursor, zero being the current token. Nothing is consumed, so a phrase
// that breaks off halfway needs no restore.
bool phrase_at(const Parser& p, std::size_t offset, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (!word_at(p, offset++, w)) return false;
  return true;
}

bool word_split(const Parser& p) { return p.check_identifier_word("SPLIT"); }
bool word_flashback(const Parser& p) { return p.check_word("FLASHBACK"); }

// Each phrase must be there in full: `CONVERT TO` followed by another word than DELTA does not
// match.
bool databricks_command_words(const Parser& p) {
  return (p.check(TokenType::Apply) && phrase_at(p, 0, {"APPLY", "CHANGES", "INTO"})) ||
         phrase_at(p, 0, {"AUTO", "CDC", "INTO"}) ||
         phrase_at(p, 0, {"GENERATE", "symlink_format_manifest", "FOR", "TABLE"}) ||
         phrase_at(p, 0, {"CONVERT", "TO", "DELTA"});
}

// CREATE FLOW ... AUTO CDC INTO, the words starting at the statement's third to eighth token.
bool create_flow_auto_cdc(const Parser& p) {
  // For `CREATE FLOW f AS AUTO CDC INTO t`, FLOW is at offset 1 and AUTO at 4, so the loop matches
  // at i = 4 with INTO at offset 6.
  if (!word_at(p, 1, "FLOW")) return false;
  for (std::size_t i = 2; i <= 7; ++i) {
    const ParserToken* into = p.peek_at(i + 2);
    if (word_at(p, i, "AUTO") && word_at(p, i + 1, "CDC") && into != nullptr &&
        into->token_type == TokenType::Into)
      return true;
  }
  return false;
}

// A route holds a plain function pointer, so a test that is a member of Parser needs a free
// function around it.
bool declare_block(const Parser& p) { return p.is_declare_block(); }

bool reset_session_authorization(const Parser& p) {
  return phrase_at(p, 0, {"RESET", "SESSION", "AUTHORIZATION"});
}

// Order decides: the first row that fits wins, so a narrow row must stand before a wider one for
// the same word. The macros leave the reader null except in the READ forms, and give Word and Any
// rows the kind Var.
constexpr Route kRoutes[] = {
#define QS_TOKEN_ROUTE(kind, dialects, when, action) \
  {Key::Token, TokenType::kind, {}, dialects, when, Action::action},
#define QS_WORD_ROUTE(word, dialects, when, action) \
  {Key::Word, TokenType::Var, word, dialects, when, Action::action},
#define QS_ANY_ROUTE(dialects, when, action) \
  {Key::Any, TokenType::Var, {}, dialects, when, Action::action},
#define QS_TOKEN_READ(kind, dialects, when, reader) \
  {Key::Token, TokenType::kind, {}, dialects, when, Action::Read, &Parser::reader},
#define QS_WORD_READ(word, dialects, when, reader) \
  {Key::Word, TokenType::Var, word, dialects, when, Action::Read, &Parser::reader},
#define QS_ANY_READ(dialects, when, reader) \
  {Key::Any, TokenType::Var, {}, dialects, when, Action::Read, &Parser::reader},
#include "quilm_sql/parser/statements.def"
};

// VALUES and TABLE are missing here because at the start of a statement they do not go straight to
// the query reader.
bool is_query_start(TokenType t) {
  return t == TokenType::Select || t == TokenType::With || t == TokenType::From;
}

// What opens a query inside parentheses: the query words, VALUES, and TABLE where `TABLE name`
// is a query (`(VALUES (1)) EXCEPT TABLE t`, `(TABLE t) LIMIT ALL`).
bool opens_parenthesised_query(const Parser& p, TokenType t) {
  return is_query_start(t) || t == TokenType::Values ||
         (t == TokenType::Table && p.is(kPostgresOrDuckDb));
}

}  // namespace

qe::Expression Parser::parse_statement() {
  // Subqueries, CTE bodies and derived tables come back here, several frames deeper each time.
  check_stack_room(*this);
  check_token_limits();
  // Taken before separators are skipped; the fallback both inspects the token at this index and
  // restarts from it.
  std::size_t p0 = position;
  while (match(TokenType::Semicolon)) {
  }
  try {
    // Input made up only of semicolons ends here as well, as a failure rather than an empty
    // statement.
    if (at_end()) fail(std::string(messages::kUnexpectedEndOfInput));
    // Looks at the whole source text, not just the current statement, and compares letter case
    // exactly: the text must begin with `WITH ` after any blanks and contain one of the two
    // fragments.
    if (is(DialectType::ClickHouse) && check(TokenType::With) && source) {
      std::string_view s = *source;
      std::size_t b = s.find_first_not_of(" \t\r\n\f\v");
      if (b != std::string_view::npos && s.substr(b, 5) == "WITH " &&
          (s.find("::Date + (INTERVAL") != std::string_view::npos ||
           s.find(") || (") != std::string_view::npos))
        return parse_command_from(position);
    }
    TokenType first = peek().token_type;
    // These three checks come before the route table, so no row is tried for a statement that
    // opens this way.
    if (is_query_start(first)) return parse_query_statement();
    if (first == TokenType::Hint) return parse_hinted_statement();
    if (first == TokenType::LParen) return parse_parenthesised_statement();
    return dispatch_statement();
  } catch (ParseFailure& failure) {
    // Nested statements catch their own failures first, each with its own start index. When
    // nothing is kept, the same failure travels on to the enclosing call.
    if (auto kept = clickhouse_command_fallback(p0, failure.error)) return std::move(*kept);
    throw;
  }
}

// A hint written before the statement keyword is kept as the first leading comment of the
// statements that take hints; before any other statement it has nothing to apply to.
qe::Expression Parser::parse_hinted_statement() {
  // The text is taken before the statement is parsed, since that call expects the cursor on the
  // statement itself.
  std::string comment = fmt::format("/* + {} */", advance_text());
  qe::Expression statement = parse_statement();
  qe::Texts* leading = nullptr;
  switch (statement.kind()) {
    case qe::Kind::Select: leading = &statement.as<qe::Select>().leading_comments; break;
    case qe::Kind::Insert: leading = &statement.as<qe::Insert>().leading_comments; break;
    case qe::Kind::Update: leading = &statement.as<qe::Update>().leading_comments; break;
    case qe::Kind::Delete: leading = &statement.as<qe::Delete>().leading_comments; break;
    case qe::Kind::CreateTable:
      leading = &statement.as<qe::CreateTable>().leading_comments;
      break;
    default: break;
  }
  if (leading != nullptr) {
    // Builds a new list so that the hint comes before the comments the statement already had.
    std::vector<std::string> list{std::move(comment)};
    list.insert(list.end(), leading->begin(), leading->end());
    *leading = std::move(list);
  }
  return statement;
}

// The token after the parenthesis decides between query and expression. Everything not recognised
// as a query is read as an expression, with an alias only when AS follows.
qe::Expression Parser::parse_parenthesised_statement() {
  const ParserToken* n = peek_at(1);
  bool query = n != nullptr &&
               (opens_parenthesised_query(*this, n->token_type) ||
                n->token_type == TokenType::Pivot ||
                n->token_type == TokenType::Unpivot ||
                (n->token_type == TokenType::Var && equals_ignore_case(n->text(), "EXPLAIN")) ||
                n->token_type == TokenType::LParen);
  if (query) {
    // Among the kinds accepted above, Var can only be the word EXPLAIN, so the kind alone is
    // enough here.
    if (is(DialectType::ClickHouse) && n->token_type == TokenType::Var) {
      // The kept text stops before the `)` that closes the statement's own parenthesis.
      skip();
      qe::Expression command = parse_raw_command_text();
      expect(TokenType::RParen);
      return command;
    }
    // Another parenthesis settles nothing by itself: `((SELECT 1))` goes to the query reader,
    // while `((1) + 2)` goes on to the expression below.
    if (n->token_type != TokenType::LParen || query_follows_parens()) return parse_query_statement();
  }
  qe::Expression e = parse_expression();
  if (check(TokenType::As)) return parse_statement_alias(std::move(e), {});
  return e;
}

// Whether the parentheses at the cursor open a query somewhere inside, as in ((SELECT 1)).
bool Parser::query_follows_parens() const {
  std::size_t i = 0;
  while (const ParserToken* t = peek_at(i)) {
    // Only the first token after the run of opening parentheses counts. `((1), (SELECT 2))` meets
    // the number first and is no query.
    if (t->token_type != TokenType::LParen) return opens_parenthesised_query(*this, t->token_type);
    ++i;
  }
  return false;
}

// Recognises particular failures by the wording of the error, together with the tokens and the
// source text, and then keeps the statement as a raw command. Changing a message or the printed
// name of a token kind therefore also changes which statements are kept.
std::optional<qe::Expression> Parser::clickhouse_command_fallback(std::size_t p0,
                                                                  const Error& error) {
  // The index test protects the lookups in tokens below, including back(), which needs at least
  // one token.
  if (!is(DialectType::ClickHouse) || p0 >= tokens.size()) return std::nullopt;
  std::string m = error.to_string();
  auto has = [&](std::string_view text) { return m.find(text) != std::string::npos; };
  // Without source text the view is empty and no search in it succeeds, so only the rules based on
  // messages and tokens can apply.
  std::string_view s = source ? std::string_view(*source) : std::string_view();
  auto src = [&](std::string_view text) { return s.find(text) != std::string_view::npos; };
  TokenType t = tokens[p0].token_type;
  // True for the first statement and after a semicolon. It keeps the SELECT rules below from
  // turning a subquery into a command, as subqueries pass through parse_statement too.
  bool after_separator = p0 == 0 || tokens[p0 - 1].token_type == TokenType::Semicolon;
  bool keep =
      (has("Unexpected token: Comma") && tokens.back().token_type == TokenType::Comma) ||
      (has("Expected table name or subquery") && t == TokenType::Select) ||
      (has("Unexpected token: Slash") && src("*/")) ||
      (t == TokenType::With &&
       (has("Unexpected end of input") || has("Expected identifier, got \"LParen\"") ||
        has("Expected identifier, got \"Comma\""))) ||
      (t == TokenType::Select && after_separator &&
       ((src("PREWHERE (SELECT") && has("Expected RParen, got LParen")) ||
        (src("PREWHERE murmurHash3_64") && has("Expected RParen, got Var")) ||
        (src("EXCEPT ALL SELECT") && src(")(c0)") && has("Expected RParen, got LParen")) ||
        (src("accurateCastOrNull((SELECT") && has("Expected SELECT or ( after (")) ||
        (src("AS MATERIALIZED") && has("Expected RParen, got Select"))));
  if (!keep) return std::nullopt;
  // The failed attempt may have stopped anywhere, so the cursor goes back before the text is read
  // again.
  restore(Mark{p0, false});
  return parse_command_from(p0);
}

qe::Expression Parser::dispatch_statement() {
  std::size_t start = position;
  const ParserToken& first = peek();
  const Route* chosen = nullptr;
  for (const Route& r : kRoutes) {
    if (!r.dialects.contains(dialect)) continue;
    if (r.key == Key::Token && first.token_type != r.kind) continue;
    if (r.key == Key::Word &&
        (first.token_type != TokenType::Var || !equals_ignore_case(first.text(), r.word)))
      continue;
    // The condition runs last, once dialect and first token have matched. Conditions may therefore
    // look only at what follows, as alter_table_update does.
    if (!r.when(*this)) continue;
    chosen = &r;
    break;
  }
  if (chosen == nullptr) return parse_expression_statement();
  switch (chosen->action) {
    case Action::Read:
      return (this->*(chosen->reader))(start);
    case Action::CommandFromStart:
      return parse_command_from(start);
    case Action::ConsumeCommand:
      // The keyword is consumed first here, whereas CommandFromStart passes on the index of the
      // keyword itself.
      skip();
      return parse_command();
    case Action::ConsumeAsCommand:
      skip();
      return parse_as_command();
    case Action::CommandToSemicolon:
      return parse_command_to_semicolon();
    case Action::DeclareBlockCommand:
      return parse_declare_block_command();
    case Action::UsingCommand:
      return parse_using_command();
    case Action::CallCommand:
      return parse_call_or_remove_command(true);
    case Action::RemoveCommand:
      return parse_call_or_remove_command(false);
    case Action::EndCommand: {
      // Takes only the word END; anything after it is left at the cursor.
      skip();
      qe::Command c;
      c.this_ = "END";
      return qe::Expression::make(qe::Kind::Command, std::move(c));
    }
    case Action::ExpressionStatement:
      return parse_expression_statement();
    // Reads the bare expression, without the alias and comment handling of
    // parse_expression_statement.
    case Action::ExpressionAlone:
      return parse_expression();
    case Action::Query:
      return parse_query_statement();
    case Action::PivotStatement:
      return parse_pivot_statement();
    case Action::TeradataDatabase: {
      // Teradata's `DATABASE name` becomes a Use node holding just the name.
      skip();
      qe::Use use;
      use.this_.name = expect_identifier_or_keyword_text();
      return qe::Expression::make(qe::Kind::Use, std::move(use));
    }
    case Action::Undrop:
      return parse_undrop();
  }
  // Reached only when an action has no case above.
  return parse_expression_statement();
}

// Expects the cursor on the alias keyword and builds either a single alias or a list of column
// aliases such as `AS (a, b)`.
qe::Expression Parser::parse_statement_alias(qe::Expression e, std::vector<std::string> leading) {
  // Has to be read before the skip below, because previous_comments follows the token last
  // consumed.
  std::vector<std::string> before_alias = previous_comments();
  const ParserToken& keyword = peek();
  // The source slice keeps the keyword as it was typed, so `as` stays in lower case. The token's
  // own text is used when there is no source or the slice is empty.
  std::string keyword_text = source ? source_substring(source, keyword.span.start, keyword.span.end)
                                    : keyword.text_string();
  if (keyword_text.empty()) keyword_text = keyword.text_string();
  std::vector<std::string> keyword_comments = keyword.trailing_comments;
  skip();
  qe::Alias alias;
  alias.this_ = std::move(e);
  alias.alias_explicit_as = true;
  alias.alias_keyword = std::move(keyword_text);
  alias.pre_alias_comments = std::move(before_alias);
  if (match(TokenType::LParen)) {
    // At least one name is required, and after each comma another must follow; a trailing comma is
    // not accepted.
    while (true) {
      alias.column_aliases.push_back(expect_identifier_or_keyword());
      if (!match(TokenType::Comma)) break;
    }
    TakenToken close = expect(TokenType::RParen);
    alias.trailing_comments = std::move(keyword_comments);
    // Comments after the keyword come first, then those after the closing parenthesis, which is
    // their order in the text.
    alias.trailing_comments.insert(alias.trailing_comments.end(), close.trailing_comments.begin(),
                                   close.trailing_comments.end());
  } else {
    alias.alias = expect_identifier_or_keyword();
    alias.trailing_comments = previous_comments();
    alias.trailing_comments.insert(alias.trailing_comments.end(), leading.begin(), leading.end());
  }
  return qe::Expression::make(qe::Kind::Alias, std::move(alias));
}

qe::Expression Parser::parse_expression_statement() {
  // Copied before parsing, since peek() stands on another token afterwards.
  std::vector<std::string> leading = peek().comments;
  qe::Expression e = parse_expression();
  std::vector<std::string> trailing = previous_comments();
  if (check(TokenType::As) || check(TokenType::Alias))
    return parse_statement_alias(std::move(e), std::move(leading));
  // An alias without AS: in `a + 1 total` the word total is still unread after the expression and
  // becomes the alias name.
  if (check(TokenType::Var) || check_keyword_as_alias()) {
    qe::Alias alias;
    alias.this_ = std::move(e);
    alias.pre_alias_comments = std::move(trailing);
    alias.alias.name = advance_text();
    assign_comments(alias.trailing_comments, previous().trailing_comments);
    return qe::Expression::make(qe::Kind::Alias, std::move(alias));
  }
  // Leading comments are attached only when none trail the expression, and trailing ones only to
  // an expression that is_literal_like accepts.
  if (trailing.empty() && !leading.empty()) return annotated(std::move(e), std::move(leading));
  if (!trailing.empty() && is_literal_like(e)) return annotated(std::move(e), std::move(trailing));
  return e;
}

qe::Expression Parser::annotated(qe::Expression e, std::vector<std::string> comments) {
  qe::Annotated a;
  a.this_ = std::move(e);
  a.trailing_comments = std::move(comments);
  return qe::Expression::make(qe::Kind::Annotated, std::move(a));
}

qe::Expression Parser::parse_undrop() {
  skip();
  qe::Undrop undrop;
  // Kinds of two words are matched as whole phrases before the single words are tried, and each is
  // stored in one fixed upper-case spelling.
  if (match_words({"DYNAMIC", "TABLE"})) {
    undrop.kind = "DYNAMIC TABLE";
  } else if (match_words({"EXTERNAL", "VOLUME"})) {
    undrop.kind = "EXTERNAL VOLUME";
  } else if (match_words({"ICEBERG", "TABLE"})) {
    undrop.kind = "ICEBERG TABLE";
  } else if (check(TokenType::Database) || check(TokenType::Schema) || check(TokenType::Table)) {
    undrop.kind = ascii_upper(advance_text());
  } else if (!at_end() && !is_string_like(peek().token_type) &&
             match_any_word({"ACCOUNT", "NOTEBOOK", "SNAPSHOT", "STREAMLIT", "TAG", "TYPE"})) {
    undrop.kind = ascii_upper(previous().text());
  } else {
    fail(std::string(messages::kUndropKind));
  }
  // Both words are checked before either is skipped, so an IF without EXISTS is left for the name
  // reader.
  if (check(TokenType::If) && check_next(TokenType::Exists)) {
    skip();
    skip();
    undrop.if_exists = true;
  }
  undrop.name = parse_object_name();
  // RENAME counts only together with TO; otherwise it stays at the cursor and the statement ends
  // after the name.
  if (check(TokenType::Rename) && check_next(TokenType::To)) {
    skip();
    skip();
    undrop.rename_to = parse_object_name();
  }
  return qe::Expression::make(qe::Kind::Undrop, std::move(undrop));
}

}  // namespace quilm_sql::parser
