// The CREATE, DROP and REPLACE statements up to their object keyword: the prefix words, the
// choice of the object reader (create_objects.def, drop_objects.def), and the few forms with no
// reader of their own (CREATE SYNONYM, raw CREATE text, DROP NAMESPACE / DOMAIN, the dialects'
// DROP commands, REPLACE as a function and REPLACE INTO).
#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/definition_messages.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;

// Each value picks one case of the switch in parse_create, so a new value needs a case there. The
// values are finer than keywords: a table function, a unique index or a constraint trigger has its
// own value because its first keyword must be skipped before the shared reader starts.
enum class CreateObject : std::uint8_t {
  TableFunction,
  Table,
  Dictionary,
  View,
  Index,
  UniqueIndex,
  Function,
  Procedure,
  Trigger,
  ConstraintTrigger,
  Sequence,
  Database,
  Schema,
  Type,
  Domain,
  ClusteredIndex,
  ColumnstoreIndex,
  Tag,
  Stage,
  Stream,
  Task,
  FileFormat,
  Synonym,
  RawWithoutFlags,
};

using CreateTest = bool (*)(const Parser&);

bool next_is_function(const Parser& p) { return p.check_next(TokenType::Function); }
bool next_is_index(const Parser& p) { return p.check_next(TokenType::Index); }
// Compares by text, so it holds whatever token type the lexer gave the word. peek_at may return
// null when there is no second token, hence the test before the dereference.
bool next_text_format(const Parser& p) {
  const ParserToken* next = p.peek_at(1);
  return next != nullptr && equals_ignore_case(next->text(), "FORMAT");
}

// One way to recognise an object. With word set, text is compared and kind is just a filler;
// otherwise kind is compared and text is empty. The when test must be a real function, since it is
// called without a null check as soon as the key fits.
struct CreateRow {
  bool word;
  TokenType kind;
  std::string_view text;
  CreateTest when;
  CreateObject object;
};

// Row order is part of the grammar: the first row whose key and test both hold wins. A row with a
// narrower test must therefore stand before a more general row with the same key.
constexpr CreateRow kCreateObjects[] = {
#define QS_CREATE_TOKEN(kind, when, object) \
  {false, TokenType::kind, {}, when, CreateObject::object},
#define QS_CREATE_WORD(word, when, object) {true, TokenType::Var, word, when, CreateObject::object},
#include "quilm_sql/parser/statements/create_objects.def"
};

// Looks without consuming, so the chosen reader still finds the object keyword as the current
// token. Returns nullopt at the end of input or when no row fits, which parse_create turns into
// raw text.
std::optional<CreateObject> create_object_at(const Parser& p) {
  if (p.at_end()) return std::nullopt;
  for (const CreateRow& row : kCreateObjects) {
    bool key = row.word ? p.check_identifier_word(row.text) : p.check(row.kind);
    if (key && row.when(p)) return row.object;
  }
  return std::nullopt;
}

enum class DropObject : std::uint8_t {
  Table,
  View,
  MaterializedView,
  Index,
  Schema,
  Database,
  Function,
  Procedure,
  Sequence,
  Trigger,
  Type,
  Namespace,
  Domain,
};

struct DropRow {
  TokenType kind;
  DropObject object;
};

constexpr DropRow kDropObjects[] = {
#define QS_DROP_TOKEN(kind, object) {TokenType::kind, DropObject::object},
#include "quilm_sql/parser/statements/drop_objects.def"
};

// A DROP form kept as command text, valid just for the dialects in the set. As in CreateRow, word
// tells whether text or kind is the key.
struct DropCommandRow {
  DialectSet dialects;
  bool word;
  TokenType kind;
  std::string_view text;
};

// The same .def file is included a second time with other macros, so one list feeds both this
// table and kDropObjects.
constexpr DropCommandRow kDropCommands[] = {
#define QS_DROP_COMMAND_WORD(dialects, word) {dialects, true, TokenType::Var, word},
#define QS_DROP_COMMAND_TOKEN(dialects, kind) {dialects, false, TokenType::kind, {}},
#include "quilm_sql/parser/statements/drop_objects.def"
};

// Tells whether the token after DROP begins a command of the current dialect, without consuming
// it. Word rows compare the text whatever the token type is. FILE FORMAT is tested apart from the
// table because it needs two tokens and a row describes one.
bool drop_command_follows(const Parser& p) {
  if (p.at_end()) return false;
  const ParserToken& t = p.peek();
  for (const DropCommandRow& row : kDropCommands) {
    if (!row.dialects.contains(p.dialect)) continue;
    if (row.word ? equals_ignore_case(t.text(), row.text) : t.token_type == row.kind) return true;
  }
  return p.is(kSnowflake) && equals_ignore_case(t.text(), "FILE") && next_text_format(p);
}

// A text re-quoted with its quote character, the quote doubled inside.
std::string requoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

// Serves both as the loop condition for the options before VIEW and as the end mark of a DEFINER
// value, so a word added here also ends such a value.
bool is_view_option_word(const Parser& p) {
  return p.check_identifier_word("ALGORITHM") || p.check_identifier_word("DEFINER") ||
         p.check_identifier_word("SQL");
}

}  // namespace

// Reads the prefix words in a fixed order, then hands over to one object reader. The readers begin
// at their object keyword, so the prefix travels as arguments. start is where the statement
// begins; it is needed to go back and keep the whole statement as command text.
qe::Expression Parser::parse_create(std::size_t start) {
  // Copied before expect moves on, because the comments hang on the CREATE token itself.
  std::vector<std::string> comments = peek().comments;
  expect(TokenType::Create);
  bool or_replace = false;
  bool or_alter = false;
  // Both tokens are checked before either is skipped, so an OR followed by something else is still
  // in place for the OR ALTER test.
  if (check(TokenType::Or) && check_next(TokenType::Replace)) {
    skip();
    skip();
    or_replace = true;
  } else if (match_words({"OR", "ALTER"})) {
    or_alter = true;
  }
  bool temporary = match(TokenType::Temporary);
  bool materialized = match(TokenType::Materialized);

  std::optional<std::string> algorithm;
  std::optional<std::string> definer;
  std::optional<qe::SqlSecurity> security;
  // The options may come in any order, and a repeated one overwrites the earlier value. Each round
  // consumes at least the option word, so the loop ends.
  while (is_view_option_word(*this)) {
    std::string word = ascii_upper(advance_text());
    if (word == "ALGORITHM" && check(TokenType::Eq)) {
      skip();
      algorithm = ascii_upper(expect_identifier_or_keyword_text());
    } else if (word == "DEFINER" && check(TokenType::Eq)) {
      skip();
      std::string text;
      // The value may span several tokens, which are joined without spaces until the next option
      // word, SECURITY or VIEW. If the lexer splits admin@localhost into three tokens, they come
      // back together as admin@localhost.
      while (!at_end() && !is_view_option_word(*this) && !check_word("SECURITY") &&
             !check(TokenType::View))
        text += advance_text();
      definer = std::move(text);
    } else if (word == "SQL" && check_word("SECURITY")) {
      skip();
      // DEFINER has to be consumed here: left in place, it would satisfy the loop condition and be
      // taken for the start of a DEFINER = option.
      if (match_identifier_word("DEFINER")) {
        security = qe::SqlSecurity::Definer;
      } else if (match_identifier_word("INVOKER")) {
        security = qe::SqlSecurity::Invoker;
      }
    }
  }
  bool secure = match_identifier_word("SECURE");

  std::optional<std::string> modifier;
  // At most one of these words is taken, and it is consumed, unlike DICTIONARY below.
  for (std::string_view word : {"DYNAMIC", "ICEBERG", "EXTERNAL", "HYBRID", "TRANSIENT", "UNLOGGED"}) {
    if (match_identifier_word(word)) {
      modifier = std::string(word);
      break;
    }
  }
  // DICTIONARY is the object keyword of the table reader, which starts at it: it is left in
  // place.
  if (!modifier && (check(TokenType::Dictionary) || check_identifier_word("DICTIONARY")))
    modifier = "DICTIONARY";
  // Teradata allows several table words in a row, so they are collected and replace any modifier
  // found above. GLOBAL TEMPORARY gives the modifier "GLOBAL TEMPORARY" with the temporary flag
  // still false, because that flag was tested while GLOBAL was the current token.
  if (is(D::Teradata)) {
    std::vector<std::string> words;
    while (check(TokenType::Set) || check(TokenType::Temporary) ||
           check_identifier_word("MULTISET") || check_identifier_word("VOLATILE") ||
           check_identifier_word("GLOBAL"))
      words.push_back(ascii_upper(advance_text()));
    if (!words.empty()) modifier = fmt::format("{}", fmt::join(words, " "));
  }
  if (modifier == "DICTIONARY")
    return parse_create_table(or_replace, temporary, std::move(comments), std::move(modifier));

  std::optional<CreateObject> object = create_object_at(*this);
  // The prefix is already consumed, so the flags are passed along for create_raw_text to write it
  // again.
  if (!object) return create_raw_text(or_replace, temporary, materialized, true);
  switch (*object) {
    case CreateObject::Table:
      // MATERIALIZED takes the single modifier slot of the table reader and wins over a word found
      // later.
      return parse_create_table(or_replace, temporary, std::move(comments),
                                materialized ? std::optional<std::string>("MATERIALIZED")
                                             : std::move(modifier));
    // A DICTIONARY with no modifier before it has already returned above; here the keyword
    // replaces the modifier that was read.
    case CreateObject::Dictionary:
      return parse_create_table(or_replace, temporary, std::move(comments), "DICTIONARY");
    case CreateObject::View:
      return parse_create_view(or_replace, or_alter, materialized, temporary, std::move(algorithm),
                               std::move(definer), security, secure);
    case CreateObject::Synonym: {
      skip();
      qe::CreateSynonym synonym;
      synonym.name = parse_object_name();
      expect(TokenType::For);
      synonym.target = parse_object_name();
      return qe::Expression::make(qe::Kind::CreateSynonym, std::move(synonym));
    }
    // Here OR REPLACE is the one prefix flag that is written back.
    case CreateObject::RawWithoutFlags:
      return create_raw_text(or_replace, false, false, false);
    case CreateObject::Sequence:
      return parse_create_sequence(temporary, or_replace);
    case CreateObject::Database: {
      // The record is read first, and what is left afterwards decides whether it is good enough.
      // The fallback passes start, not the current position, so the text begins at the start of
      // the statement again. A following SETTINGS or FORMAT does not count as left over.
      qe::Expression database = parse_create_database();
      // ClickHouse gives a database an engine, a comment and settings that the record has no
      // place for (ENGINE = Atomic): such a statement is kept whole as command text.
      if (is(DialectType::ClickHouse) && !at_end() && !check(TokenType::Semicolon) &&
          !check(TokenType::Settings) && !check(TokenType::Format))
        return parse_command_from(start);
      return database;
    }
    case CreateObject::Schema:
      return parse_create_schema(std::move(comments));
    case CreateObject::Type:
      return parse_create_type();
    case CreateObject::Domain:
      return parse_create_domain();
    case CreateObject::Task:
      return parse_create_task(or_replace);
    case CreateObject::Function:
      return parse_create_function(or_replace, or_alter, temporary, false);
    // Skips the first keyword so that parse_create_function starts where it does for a plain
    // function; the last argument records the difference.
    case CreateObject::TableFunction:
      skip();
      return parse_create_function(or_replace, or_alter, temporary, true);
    case CreateObject::Procedure:
      return parse_create_procedure(or_replace, or_alter);
    case CreateObject::Trigger:
      return parse_create_trigger(or_replace, or_alter, false, start);
    case CreateObject::ConstraintTrigger:
      skip();
      return parse_create_trigger(or_replace, or_alter, true, start);
    case CreateObject::Index:
      return parse_create_index(false, std::nullopt);
    // The kind is put together from optional words: UNIQUE NONCLUSTERED COLUMNSTORE gives
    // "NONCLUSTERED COLUMNSTORE", UNIQUE COLUMNSTORE gives "COLUMNSTORE", and UNIQUE alone leaves
    // it unset.
    case CreateObject::UniqueIndex: {
      skip();
      std::optional<std::string> kind;
      if (match_identifier_word("CLUSTERED"))
        kind = "CLUSTERED";
      else if (match_identifier_word("NONCLUSTERED"))
        kind = "NONCLUSTERED";
      if (match_identifier_word("COLUMNSTORE"))
        kind = kind ? *kind + " COLUMNSTORE" : std::string("COLUMNSTORE");
      return parse_create_index(true, std::move(kind));
    }
    // The current word is itself the kind, so it is kept rather than skipped.
    case CreateObject::ClusteredIndex: {
      std::string kind = ascii_upper(advance_text());
      if (match_identifier_word("COLUMNSTORE")) kind += " COLUMNSTORE";
      return parse_create_index(false, std::move(kind));
    }
    // COLUMNSTORE without a clustering word means a nonclustered index in T-SQL, so the full form
    // is spelled out.
    case CreateObject::ColumnstoreIndex:
      skip();
      return parse_create_index(false, "NONCLUSTERED COLUMNSTORE");
    case CreateObject::Tag:
      return parse_create_tag(or_replace);
    case CreateObject::Stage:
      return parse_create_stage(or_replace, temporary);
    case CreateObject::Stream:
      return parse_create_stream();
    case CreateObject::FileFormat:
      return parse_create_file_format_command(or_replace, temporary);
  }
  // Every case above returns; this line gives the function a result for a value that has no case.
  return parse_command_from(start);
}

// Takes everything from the current position up to, but not including, the semicolon or the end of
// input, and puts the consumed prefix in front. With keep_flags false, temporary and materialized
// are ignored while or_replace still counts.
qe::Expression Parser::create_raw_text(bool or_replace, bool temporary, bool materialized,
                                       bool keep_flags) {
  std::size_t from = position;
  while (!at_end() && !check(TokenType::Semicolon)) skip();
  std::string sql = "CREATE";
  if (or_replace) sql += " OR REPLACE";
  if (keep_flags && temporary) sql += " TEMPORARY";
  if (keep_flags && materialized) sql += " MATERIALIZED";
  sql += ' ';
  sql += tokens_text(from, position);
  qe::Raw raw;
  raw.sql = std::move(sql);
  return qe::Expression::make(qe::Kind::Raw, std::move(raw));
}

// Tries the special prefixes, then the object table, then the dialect's commands, and fails if
// none fits. As with CREATE, the object readers start at their keyword.
qe::Expression Parser::parse_drop(std::size_t start) {
  std::vector<std::string> comments = peek().comments;
  expect(TokenType::Drop);
  // TEMPORARY is skipped because the readers expect the object keyword first. Whatever is not VIEW
  // goes to the table reader.
  if (is(D::ClickHouse) && check(TokenType::Temporary)) {
    skip();
    if (check(TokenType::View)) return parse_drop_view(false);
    return parse_drop_table(std::move(comments), false);
  }
  // Both words are checked before skipping, so ICEBERG without TABLE stays in place for the
  // lookups below.
  if (check_word("ICEBERG") && check_next(TokenType::Table)) {
    skip();
    return parse_drop_table(std::move(comments), true);
  }
  const DropRow* row = nullptr;
  if (!at_end()) {
    for (const DropRow& r : kDropObjects) {
      if (check(r.kind)) {
        row = &r;
        break;
      }
    }
  }
  // Commands are tried last, so a keyword found in kDropObjects goes to its object reader in every
  // dialect. fail must not return, since row is dereferenced right after this block.
  if (row == nullptr) {
    if (drop_command_follows(*this)) return drop_command_text();
    fail(fmt::format(fmt::runtime(messages::kExpectedDropObject),
                     tokens::token_type_name(peek().token_type)));
  }
  switch (row->object) {
    case DropObject::Table:
      return parse_drop_table(std::move(comments), false);
    case DropObject::View:
      return parse_drop_view(false);
    case DropObject::MaterializedView:
      skip();
      return parse_drop_view(true);
    case DropObject::Index:
      return parse_drop_index();
    case DropObject::Schema:
      return parse_drop_schema();
    case DropObject::Database:
      return parse_drop_database();
    case DropObject::Function:
      return parse_drop_function();
    case DropObject::Procedure:
      return parse_drop_procedure();
    case DropObject::Sequence:
      return parse_drop_sequence();
    case DropObject::Trigger:
      return parse_drop_trigger();
    case DropObject::Type:
      return parse_drop_type();
    // A dotted name is flattened into one string: a.b.c ends up as the single name "a.b.c", with
    // no separate parts.
    case DropObject::Namespace: {
      skip();
      qe::DropNamespace drop;
      drop.if_exists = match_if_exists();
      std::string name = expect_identifier_text();
      while (match(TokenType::Dot)) {
        name += '.';
        name += expect_identifier_text();
      }
      drop.name.name = std::move(name);
      drop.cascade = match_cascade_or_restrict();
      return qe::Expression::make(qe::Kind::DropNamespace, std::move(drop));
    }
    // A domain is returned as a DropType node.
    case DropObject::Domain: {
      skip();
      qe::DropType drop;
      drop.if_exists = match_if_exists();
      drop.name = parse_object_name();
      drop.cascade = match_cascade_or_restrict();
      return qe::Expression::make(qe::Kind::DropType, std::move(drop));
    }
  }
  return parse_command_from(start);
}

// Runs after DROP is consumed, with the object word as the current token, so DROP is added back
// first. The object words are upper-cased, the rest keeps its spelling, and each piece carries its
// token type for join_token_texts.
qe::Expression Parser::drop_command_text() {
  std::vector<TextPiece> pieces;
  pieces.push_back({"DROP", TokenType::Var});
  bool file = equals_ignore_case(peek_text(), "FILE");
  pieces.push_back({ascii_upper(peek_text()), peek().token_type});
  skip();
  if (file && is(D::Snowflake) && equals_ignore_case(peek_text(), "FORMAT")) {
    pieces.push_back({ascii_upper(peek_text()), peek().token_type});
    skip();
  }
  while (!at_end() && !check(TokenType::Semicolon)) {
    const ParserToken& t = peek();
    // Token text comes without its quotes, so they are put back with inner ones doubled: the text
    // it's becomes 'it''s'.
    if (t.token_type == TokenType::String)
      pieces.push_back({requoted(t.text(), '\''), t.token_type});
    else if (t.token_type == TokenType::QuotedIdentifier)
      pieces.push_back({requoted(t.text(), '"'), t.token_type});
    else
      pieces.push_back({t.text_string(), t.token_type});
    skip();
  }
  qe::Command c;
  c.this_ = join_token_texts(std::move(pieces));
  return qe::Expression::make(qe::Kind::Command, std::move(c));
}

// Takes both words or neither; an IF without EXISTS is left for the caller.
bool Parser::match_if_exists() {
  if (check(TokenType::If) && check_next(TokenType::Exists)) {
    skip();
    skip();
    return true;
  }
  return false;
}

// True means CASCADE. RESTRICT is consumed but gives the same false as writing nothing, so callers
// cannot tell these two apart.
bool Parser::match_cascade_or_restrict() {
  if (match(TokenType::Cascade)) return true;
  match(TokenType::Restrict);
  return false;
}

// The token after REPLACE decides: a parenthesis makes it a function call, VIEW in Teradata a view
// definition, and the rest is read as an insert.
qe::Expression Parser::parse_replace(std::size_t) {
  std::vector<std::string> comments = peek().comments;
  expect(TokenType::Replace);
  if (check(TokenType::LParen)) {
    skip();
    std::vector<qe::Expression> args = parse_expression_list();
    expect(TokenType::RParen);
    return build_plain_function("REPLACE", std::move(args));
  }
  // The first argument is or_replace, so the view reader treats this like CREATE OR REPLACE VIEW
  // without options.
  if (is(D::Teradata) && check(TokenType::View))
    return parse_create_view(true, false, false, false, std::nullopt, std::nullopt, std::nullopt,
                             false);
  qe::Insert insert;
  match(TokenType::Into);
  // Whether this is the table or its schema is known only after looking for a dot: s.t gives
  // schema s and name t, a lone t just the name.
  qe::Identifier first = expect_identifier_or_nonreserved();
  if (match(TokenType::Dot)) {
    insert.table.schema = std::move(first);
    insert.table.name = expect_identifier_or_nonreserved();
  } else {
    insert.table.name = std::move(first);
  }
  if (match(TokenType::LParen)) {
    // An empty pair of parentheses is accepted and leaves the column list empty.
    if (!check(TokenType::RParen)) {
      do {
        insert.columns.push_back(expect_plain_identifier());
      } while (match(TokenType::Comma));
    }
    expect(TokenType::RParen);
  }
  // Nothing may follow the table, in which case both values and query stay empty. Otherwise one of
  // them is filled: VALUES (1, 2), (3, 4) gives two rows of two expressions, and other input is
  // read as a full statement.
  if (!at_end() && !check(TokenType::Semicolon)) {
    if (match(TokenType::Values)) {
      do {
        expect(TokenType::LParen);
        insert.values.push_back(parse_expression_list());
        expect(TokenType::RParen);
      } while (match(TokenType::Comma));
    } else {
      insert.query = parse_statement();
    }
  }
  assign_comments(insert.leading_comments, comments);
  // The node is the one used for INSERT; this flag is what marks it as a REPLACE.
  insert.is_replace = true;
  return qe::Expression::make(qe::Kind::Insert, std::move(insert));
}

}  // namespace quilm_sql::parser
