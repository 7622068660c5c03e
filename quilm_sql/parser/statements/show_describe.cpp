// SHOW, KILL, DESCRIBE and EXPLAIN: statements that ask about objects, sessions and plans.
#include "quilm_sql/parser/statements/session_support.h"

namespace quilm_sql::parser {

using namespace session;

namespace {

// The end test comes first so that peek runs with a token present. Numbers and strings fail here,
// which is why callers test for those token types themselves.
bool is_name_like(const Parser& p) {
  return !p.at_end() &&
         (p.peek().token_type == TokenType::Var || Parser::is_keyword_type(p.peek().token_type));
}

// Joins with single spaces. An empty list gives an empty string, which is what the first pass of
// read_show_words compares against its fixed phrases.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

qe::Expression table_of(qe::TableRef ref) { return qe::Expression::make(qe::Kind::Table, std::move(ref)); }

// The words naming what SHOW shows, with the targets that some word combinations take.
void read_show_words(Parser& p, qe::Show& show) {
  std::vector<std::string> words;
  while (!p.at_end()) {
    const ParserToken& t = p.peek();
    TokenType k = t.token_type;
    // parse_show reads these clauses itself after this function returns, so their first word has
    // to stay unread. The test stands before the general word test because keywords such as FROM
    // and IN would otherwise be collected as part of the name.
    if (k == TokenType::For || k == TokenType::From || k == TokenType::In || k == TokenType::Like ||
        k == TokenType::Limit || k == TokenType::Offset || k == TokenType::Settings ||
        k == TokenType::Where || k == TokenType::Semicolon || k == TokenType::Eof)
      break;
    // A comma is glued to the word before it: for A, B the list goes from "A" to "A," and the
    // joined text becomes "A, B". A comma before the first word is dropped.
    if (k == TokenType::Comma) {
      if (!words.empty()) words.back() += ",";
      p.skip();
      continue;
    }
    // Holds the words read before the current token, so the phrase tests below ask what came
    // before this token, not whether it completes the phrase.
    std::string j = joined(words);
    // HISTORY ends the list once a word stands before it, and parse_show then turns it into a
    // flag. As the very first word it is collected like any other name.
    if (!words.empty() && equals_ignore_case(t.text(), "HISTORY")) break;
    if (equals_ignore_case(t.text(), "STARTS")) break;
    // A number is not name-like, so this case has to come before the word test below, which would
    // end the loop and leave the number unread.
    if (j == "PLAN" && k == TokenType::Number) {
      show.target = number_literal(p.advance_text());
      break;
    }
    if (!is_name_like(p)) break;
    // These three forms take one word as the target, with its spelling kept. The loop ends there,
    // so the name never reaches the upper-cased word list.
    if (j == "CREATE PIPELINE" || j == "CREATE AGGREGATE" || j == "CREATE PROJECTION") {
      show.target = identifier_node(p.advance_text());
      break;
    }
    // ON may be followed by TABLE and then a name. For X ON TABLE t the words become "X ON TABLE"
    // and the target is t; without a name the words stand alone and no target is set.
    if (!words.empty() && equals_ignore_case(t.text(), "ON")) {
      words.push_back("ON");
      p.skip();
      if (p.at_end()) break;
      if (equals_ignore_case(p.peek_text(), "TABLE")) {
        words.push_back("TABLE");
        p.skip();
      }
      if (is_name_like(p)) show.target = identifier_node(p.advance_text());
      break;
    }
    if (j == "REPRODUCTION" && equals_ignore_case(t.text(), "INTO")) {
      words.push_back("INTO");
      p.skip();
      if (p.at_end()) break;
      if (equals_ignore_case(p.peek_text(), "OUTFILE")) {
        words.push_back("OUTFILE");
        p.skip();
        if (p.check(TokenType::String)) show.target = string_literal(p.advance_text());
      }
      break;
    }
    // PLAN JSON 5 gives the words "PLAN JSON" and the target 5. A number directly after PLAN was
    // handled further up, so both spellings end with the number in target.
    if (j == "PLAN" && equals_ignore_case(t.text(), "JSON")) {
      words.push_back("JSON");
      p.skip();
      if (p.check(TokenType::Number)) show.target = number_literal(p.advance_text());
      break;
    }
    // Words are stored in upper case because the phrase tests here and the checks on this_ in
    // parse_show compare exact text.
    words.push_back(ascii_upper(t.text()));
    p.skip();
    j = joined(words);
    // Tested after the word is added, so j includes it. CREATE MATERIALIZED matches nothing and
    // the loop goes on; the next word, VIEW, completes the phrase. Unlike the one-word targets
    // above, this target goes through parse_object_name, so it may be quoted or qualified.
    if (j == "CREATE VIEW" || j == "CREATE TABLE" || j == "CREATE DATABASE" ||
        j == "CREATE LIVE VIEW" || j == "CREATE DICTIONARY" || j == "CREATE MATERIALIZED VIEW") {
      if (p.check(TokenType::QuotedIdentifier) || p.check(TokenType::Var) ||
          p.check_nonreserved_keyword())
        show.target = table_of(p.parse_object_name());
      break;
    }
    // ENGINE name may end in MUTEX or STATUS, stored as mutex true or false. Any other following
    // word is left for parse_show and mutex is not touched.
    if (j == "ENGINE") {
      if (is_name_like(p)) {
        show.target = identifier_node(p.advance_text());
        if (!p.at_end()) {
          std::string next = ascii_upper(p.peek_text());
          if (next == "MUTEX" || next == "STATUS") {
            show.mutex = next == "MUTEX";
            p.skip();
          }
        }
      }
      break;
    }
  }
  show.this_ = joined(words);
}

// SHOW INDEX / COLUMNS FROM db.t: the qualifier of the one FROM value is the database.
void split_show_from(qe::Show& show) {
  // This is a reference into show, so assigning to it below replaces the FROM value in place. An
  // unqualified name leaves both from and db as they were.
  qe::Expression& from = *show.from;
  if (from.is(qe::Kind::Table)) {
    qe::TableRef& ref = from.as<qe::TableRef>();
    std::optional<qe::Identifier> db;
    // The nearest qualifier wins: the schema part is the database, and the catalog part is used
    // when there is no schema.
    if (ref.schema) {
      db = *ref.schema;
    } else if (ref.catalog) {
      db = *ref.catalog;
    }
    if (!db) return;
    show.db = qe::Expression::make(qe::Kind::Identifier, std::move(*db));
    // ref points into the expression that the next line replaces, so the name is moved out first.
    // The same holds for the column case below.
    qe::Identifier name = std::move(ref.name);
    from = qe::Expression::make(qe::Kind::Identifier, std::move(name));
  } else if (from.is(qe::Kind::Column)) {
    qe::Column& c = from.as<qe::Column>();
    if (!c.table) return;
    show.db = qe::Expression::make(qe::Kind::Identifier, std::move(*c.table));
    qe::Identifier name = std::move(c.name);
    from = qe::Expression::make(qe::Kind::Identifier, std::move(name));
  } else if (from.is(qe::Kind::Identifier)) {
    qe::Identifier& id = from.as<qe::Identifier>();
    // A single identifier can carry the dot inside its text. The cut is at the first dot, so
    // "a.b.c" gives database "a" and name "b.c". The span is cleared because it no longer matches
    // the shortened name.
    std::size_t dot = id.name.find('.');
    if (dot == std::string::npos) return;
    show.db = identifier_node(id.name.substr(0, dot));
    id.name = id.name.substr(dot + 1);
    id.span = std::nullopt;
  }
}

}  // namespace

qe::Expression Parser::read_show(std::size_t) { return parse_show(); }

// Reads the clauses in a fixed order: words, HISTORY, FOR, LIKE, IN, STARTS, LIMIT, FROM, a second
// chance for LIKE, WHERE, then WITH PRIVILEGES. Each is optional, and one that comes out of this
// order is left unread.
qe::Expression Parser::parse_show() {
  expect(TokenType::Show);
  qe::Show show;
  // Has to run before the word list is read, which would otherwise take TERSE as the first word of
  // the name.
  show.terse = match_identifier_word("TERSE");
  read_show_words(*this, show);

  show.history = match_identifier_word("HISTORY");
  if (match(TokenType::For)) {
    std::vector<std::string> items;
    while (!at_end()) {
      TokenType k = peek().token_type;
      if (k == TokenType::Var || k == TokenType::Number || is_keyword_type(k)) {
        // These types can also pass the keyword test above, so they are ruled out here to leave
        // the next clause unread. The items become one identifier: FOR QUERY 5 gives "QUERY 5".
        if (k == TokenType::Semicolon || k == TokenType::From || k == TokenType::In ||
            k == TokenType::Like || k == TokenType::Limit || k == TokenType::Where ||
            k == TokenType::Eof)
          break;
        items.push_back(advance_text());
      } else if (k == TokenType::String) {
        items.push_back("'" + advance_text() + "'");
      } else {
        break;
      }
    }
    if (!items.empty()) show.for_target = identifier_node(joined(items));
  }
  if (match(TokenType::Like)) show.like = parse_primary();
  if (match(TokenType::In)) {
    auto scope_name = [&] { show.scope = table_of(parse_object_name()); };
    // The token type is checked as well as the text, so a string literal spelling ACCOUNT is not
    // taken for the scope word.
    if (!at_end() && !is_string_like(peek().token_type) && equals_ignore_case(peek_text(), "ACCOUNT")) {
      skip();
      show.scope_kind = "ACCOUNT";
    } else if (check(TokenType::Database) || check(TokenType::Schema) || check(TokenType::Table) ||
               check(TokenType::View)) {
      show.scope_kind = ascii_upper(advance_text());
      // The name after the kind word is optional. When the statement ends or the next clause
      // starts here, only scope_kind is set; otherwise the object name is read into scope.
      if (!(at_end() || check(TokenType::Semicolon) || check(TokenType::Like) ||
            check(TokenType::Limit) || check_word("STARTS")))
        scope_name();
    } else if (check_word("CLASS")) {
      skip();
      show.scope_kind = "CLASS";
      if (!at_end()) scope_name();
    } else if (check_word("APPLICATION")) {
      skip();
      show.scope_kind = match_word("PACKAGE") ? "APPLICATION PACKAGE" : "APPLICATION";
      if (!at_end()) scope_name();
    } else {
      scope_name();
      // With no kind word the kind follows from what is shown: PRIMARY KEYS implies a table, most
      // other lists a schema. For DATABASES and SCHEMAS the kind stays unset.
      if (show.this_ == "PRIMARY KEYS") {
        show.scope_kind = "TABLE";
      } else if (show.this_ != "DATABASES" && show.this_ != "SCHEMAS") {
        show.scope_kind = "SCHEMA";
      }
    }
  }
  if (check_word("STARTS")) {
    skip();
    match(TokenType::With);
    show.starts_with = parse_primary();
  }
  if (match(TokenType::Limit)) {
    qe::Limit limit;
    limit.this_ = parse_expression();
    show.limit = std::move(limit);
  }
  bool second_from = false;
  if (match(TokenType::From)) {
    show.from = parse_primary();
    // In FROM t FROM db the second value is the database. second_from then keeps split_show_from
    // from overwriting it with a qualifier found in the first value.
    if (match(TokenType::From)) {
      show.db = parse_primary();
      second_from = true;
    }
  }
  if ((show.this_ == "INDEX" || show.this_ == "COLUMNS") && show.from && !second_from)
    split_show_from(show);
  // LIKE may also follow FROM, as in SHOW TABLES FROM db LIKE 'x'. A pattern read earlier is kept,
  // and in that case a second LIKE is not consumed.
  if (!show.like && match(TokenType::Like)) show.like = parse_primary();
  if (match(TokenType::Where)) show.where_clause = parse_expression();
  if (match(TokenType::With) && check_word("PRIVILEGES")) {
    skip();
    while (is_name_like(*this)) {
      show.privileges.push_back(ascii_upper(advance_text()));
      // The comma is consumed when another token follows it; a comma that is the last token stays
      // unread.
      if (!(check(TokenType::Comma) && peek_at(1) != nullptr)) break;
      skip();
    }
  }
  return qe::Expression::make(qe::Kind::Show, std::move(show));
}

qe::Expression Parser::read_kill(std::size_t) { return parse_kill(); }

// The kind word is optional: KILL QUERY 5 stores kind QUERY and value 5, while KILL 5 leaves kind
// unset.
qe::Expression Parser::parse_kill() {
  expect(TokenType::Kill);
  qe::Kill kill;
  if (match_identifier_word("CONNECTION")) {
    kill.kind = "CONNECTION";
  } else if (match_identifier_word("QUERY")) {
    kill.kind = "QUERY";
  }
  kill.this_ = parse_primary();
  return qe::Expression::make(qe::Kind::Kill, std::move(kill));
}

namespace {

// In these dialects a parenthesis after EXPLAIN may open an option list; elsewhere parse_describe
// leaves it to the target.
bool explain_option_dialect(DialectType d) {
  return d == DialectType::PostgreSQL || d == DialectType::Materialize ||
         d == DialectType::RisingWave || d == DialectType::CockroachDB;
}

// PostgreSQL's EXPLAIN (option [value], ...): whether ANALYZE is on; the others are dropped.
bool read_explain_options(Parser& p) {
  bool analyze = false;
  p.skip();
  while (!p.at_end() && !p.check(TokenType::RParen)) {
    std::string name = ascii_upper(p.advance_text());
    // A value is the one token between the option name and the next comma or closing parenthesis.
    // ANALYZE without a value counts as on, ANALYZE OFF as off, and when ANALYZE is repeated the
    // last one decides.
    std::optional<std::string> value;
    if (!p.at_end() && !p.check(TokenType::RParen) && !p.check(TokenType::Comma))
      value = ascii_upper(p.advance_text());
    if (name == "ANALYZE") analyze = !value || *value == "TRUE" || *value == "ON" || *value == "1";
    if (!p.match(TokenType::Comma)) break;
  }
  p.expect(TokenType::RParen);
  return analyze;
}

// Looks ahead without moving the cursor: "((SELECT" is a query, "(t" is not. The bound limits the
// scan, so a run of 100 opening parentheses counts as no query.
bool query_after_parens(const Parser& p) {
  for (std::size_t i = 0; i < 100; ++i) {
    const ParserToken* t = p.peek_at(i);
    if (t == nullptr) return false;
    if (t->token_type == TokenType::LParen) continue;
    return t->token_type == TokenType::Select || t->token_type == TokenType::With;
  }
  return false;
}

// Function parameter types are compared upper-cased and property keys lower-cased. The mapping
// covers ASCII letters only: no Unicode case library is part of the build.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string trim_spaces(const std::string& s) {
  // Text made up of blanks alone has no first non-blank character and gives an empty string;
  // otherwise blanks inside the text are kept.
  std::size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

}  // namespace

qe::Expression Parser::read_describe(std::size_t) { return parse_describe(); }

qe::Expression Parser::parse_describe() {
  qe::Describe d;
  // Worked out before the keyword is consumed, since the option list and the data-changing targets
  // further down depend on which keyword it was.
  bool explain = check(TokenType::Var) && equals_ignore_case(peek_text(), "EXPLAIN");
  if (!explain && !check(TokenType::Desc) && !check(TokenType::Describe))
    fail(std::string(session_messages::kDescribeKeyword));
  {
    TakenToken keyword = advance();
    assign_comments(d.leading_comments, keyword.comments);
  }
  bool analyze = false;
  if (explain && explain_option_dialect(dialect) && check(TokenType::LParen)) {
    // The parenthesis may open options or a parenthesised query, and the token behind it decides:
    // EXPLAIN (ANALYZE) SELECT 1 has options, EXPLAIN (SELECT 1) has a query that must stay unread
    // for the target.
    const ParserToken* n = peek_at(1);
    bool query = n != nullptr &&
                 (n->token_type == TokenType::Select || n->token_type == TokenType::Values ||
                  n->token_type == TokenType::With || n->token_type == TokenType::LParen ||
                  n->token_type == TokenType::Table);
    if (!query) analyze = read_explain_options(*this);
  }
  if (!at_end() && is_name_kind(peek().token_type)) {
    std::string w = ascii_upper(peek_text());
    // HISTORY and DETAIL are also possible schema names. With a dot behind them, as in DESCRIBE
    // history.t, they belong to the target and are not taken as a style.
    bool dot_follows = check_next(TokenType::Dot);
    if (w == "EXTENDED") {
      d.extended = true;
      skip();
    } else if (w == "FORMATTED") {
      d.formatted = true;
      skip();
    } else if (w == "ANALYZE" || ((w == "HISTORY" || w == "DETAIL") && !dot_follows)) {
      d.style = w;
      skip();
    }
  }
  // ANALYZE from the option list ends up in the same field as the plain word, but a style word
  // written after the list takes precedence.
  if (!d.style && analyze) d.style = "ANALYZE";

  if (!at_end() && is_name_kind(peek().token_type) && equals_ignore_case(peek_text(), "SEMANTIC")) {
    skip();
    d.kind = match(TokenType::View) ? "SEMANTIC VIEW" : "SEMANTIC";
  } else if (check(TokenType::Database) || check(TokenType::Schema) ||
             (!at_end() && is_name_kind(peek().token_type) &&
              (equals_ignore_case(peek_text(), "DATABASE") || equals_ignore_case(peek_text(), "SCHEMA")))) {
    // DATABASE and SCHEMA are keyword tokens in most dialects. Databricks writes EXTENDED after
    // the kind (DESCRIBE SCHEMA EXTENDED s); a name after it tells it from a schema so named.
    d.kind = ascii_upper(advance_text());
    if (!d.extended && check_identifier_word("EXTENDED") && peek_at(1) != nullptr &&
        peek_at(1)->token_type != TokenType::Semicolon && peek_at(1)->token_type != TokenType::Dot) {
      skip();
      d.extended = true;
    }
  } else if (check(TokenType::Table) || check(TokenType::Function) || check(TokenType::Input) ||
             check(TokenType::Output) || check(TokenType::Procedure) || check(TokenType::View)) {
    d.kind = ascii_upper(advance_text());
  }

  // EXPLAIN also plans the statements that change data (EXPLAIN ANALYZE INSERT ...).
  const bool data_change = explain && (check(TokenType::Insert) || check(TokenType::Update) ||
                                       check(TokenType::Delete) || check(TokenType::Merge));
  // A query or data-changing statement goes back through parse_statement; anything else is read as
  // an object name. A leading parenthesis counts as a query when SELECT or WITH follows the
  // opening ones.
  if (check(TokenType::Select) || check(TokenType::With) || data_change ||
      (check(TokenType::LParen) && query_after_parens(*this))) {
    d.target = parse_statement();
  } else {
    d.target = table_of(parse_object_name());
  }

  if (d.kind && (*d.kind == "FUNCTION" || *d.kind == "PROCEDURE") && match(TokenType::LParen)) {
    if (!check(TokenType::RParen)) {
      while (true) {
        std::string text;
        // Commas and closing parentheses end a parameter at depth 0 alone. The break comes before
        // the decrement, so the unsigned depth cannot go below zero. The types (varchar,
        // number(10, 2)) give "VARCHAR" and "NUMBER ( 10 , 2 )", with a space between tokens.
        std::size_t depth = 0;
        while (!at_end()) {
          TokenType k = peek().token_type;
          if ((k == TokenType::RParen || k == TokenType::Comma) && depth == 0) break;
          if (k == TokenType::LParen) ++depth;
          if (k == TokenType::RParen) --depth;
          if (!text.empty()) text += ' ';
          text += advance_text();
        }
        d.params.push_back(ascii_upper(trim_spaces(text)));
        if (!match(TokenType::Comma)) break;
      }
    }
    expect(TokenType::RParen);
  }

  if (match(TokenType::Partition)) {
    expect(TokenType::LParen);
    qe::Partition part;
    while (true) {
      try {
        part.expressions.push_back(parse_and());
      } catch (ParseFailure&) {
        // An item that does not parse is left out; the list goes on at the next comma.
      }
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
    d.partition = qe::Expression::make(qe::Kind::Partition, std::move(part));
  }

  // AS is consumed only when JSON is the next token; otherwise both stay unread.
  if (check(TokenType::As) && peek_at(1) != nullptr && equals_ignore_case(peek_at(1)->text(), "JSON")) {
    skip();
    skip();
    d.as_json = true;
  }

  while (!at_end() && !check(TokenType::Semicolon)) {
    TokenType k = peek().token_type;
    if (!(k == TokenType::Var || k == TokenType::Type || check_keyword())) break;
    // Each property is a key, an equals sign and a single value token. The key is lower-cased and
    // the value keeps its spelling.
    std::string key = ascii_lower(advance_text());
    if (!match(TokenType::Eq)) break;
    std::string value = advance_text();
    d.properties.push_back({std::move(key), std::move(value)});
  }
  return qe::Expression::make(qe::Kind::Describe, std::move(d));
}

}  // namespace quilm_sql::parser
