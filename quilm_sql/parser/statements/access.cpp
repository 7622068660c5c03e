// Access statements: GRANT and REVOKE of privileges on objects, and COMMENT ON.
#include "quilm_sql/parser/statements/session_support.h"

namespace quilm_sql::parser {

using namespace session;

namespace {

// A grant or revoke of a role names no object: a TO (FROM) at depth 0 and no ON at depth 0
// before the statement's end.
bool is_role_statement(const Parser& p, TokenType target) {
  // Scans ahead with peek_at and leaves the cursor where it is, so the caller can still choose
  // either way of parsing. With target To, "GRANT analyst TO bob" ends with to set and on clear
  // and gives true, while "GRANT SELECT ON t TO bob" sets on and gives false.
  std::size_t depth = 0;
  bool on = false;
  bool to = false;
  for (std::size_t i = 0; const ParserToken* t = p.peek_at(i); ++i) {
    TokenType k = t->token_type;
    if (k == TokenType::Semicolon) break;
    if (k == TokenType::LParen) {
      ++depth;
    } else if (k == TokenType::RParen) {
      // The counter is unsigned, so a closing parenthesis with no opener leaves it at 0 instead of
      // wrapping to a huge depth that would hide the ON and TO that follow.
      if (depth > 0) --depth;
    } else if (depth == 0 && k == TokenType::On) {
      on = true;
    } else if (depth == 0 && k == target) {
      to = true;
    }
  }
  return to && !on;
}

// ON, an opening parenthesis and a comma end a privilege name. They are ruled out before
// check_keyword is asked, so ON ends the name even if it would count as a keyword.
bool is_privilege_word(const Parser& p) {
  if (p.at_end()) return false;
  TokenType k = p.peek().token_type;
  if (k == TokenType::On || k == TokenType::LParen || k == TokenType::Comma) return false;
  return k == TokenType::Identifier || k == TokenType::QuotedIdentifier || k == TokenType::Var ||
         p.check_keyword();
}

bool is_column_name(const Parser& p) {
  if (p.at_end()) return false;
  TokenType k = p.peek().token_type;
  return k == TokenType::Identifier || k == TokenType::QuotedIdentifier || k == TokenType::Var ||
         p.check_keyword();
}

// The object part of GRANT and REVOKE: ON [kind] name [(words)].
template <class R>
void read_securable(Parser& p, R& r) {
  // Works for both Grant and Revoke, which share these field names. The kind is tried before the
  // name, so in "ON TABLE t" the word TABLE becomes the kind; with no kind word r.kind keeps its
  // default and the name is read at once.
  r.privileges = p.parse_privileges();
  p.expect(TokenType::On);
  if (std::optional<std::string> kind = p.parse_securable_kind()) r.kind = std::move(*kind);
  r.securable = p.parse_securable_name();
  if (p.check(TokenType::LParen)) r.function_params = p.parse_function_param_names();
}

}  // namespace

qe::Expression Parser::read_grant(std::size_t) { return parse_grant(); }

qe::Expression Parser::parse_grant() {
  // Taken before GRANT is consumed, so that the command form of a role grant starts at the GRANT
  // token itself.
  std::size_t start = position;
  expect(TokenType::Grant);
  if (is_role_statement(*this, TokenType::To)) return parse_command_from(start);
  qe::Grant g;
  read_securable(*this, g);
  expect(TokenType::To);
  g.principals = parse_grant_principals();
  // OPTION is compared as the text of a Var token, ignoring case, and the flag is set only when
  // all three words are present.
  if (match(TokenType::With) && match(TokenType::Grant) && check(TokenType::Var) &&
      equals_ignore_case(peek_text(), "option")) {
    skip();
    g.grant_option = true;
  }
  if (match(TokenType::As)) g.as_principal = make_identifier(expect_identifier_or_keyword_text());
  return qe::Expression::make(qe::Kind::Grant, std::move(g));
}

qe::Expression Parser::read_revoke(std::size_t) { return parse_revoke(); }

qe::Expression Parser::parse_revoke() {
  std::size_t start = position;
  expect(TokenType::Revoke);
  if (is_role_statement(*this, TokenType::From)) return parse_command_from(start);
  qe::Revoke r;
  // After REVOKE, the word GRANT can only begin GRANT OPTION FOR, so a different word after it is
  // reported as an error. The role test above has already let this form through because the
  // statement has an ON at depth 0.
  if (match(TokenType::Grant)) {
    if (!(check(TokenType::Var) && equals_ignore_case(peek_text(), "option")))
      fail(std::string(session_messages::kOptionAfterGrant));
    skip();
    expect(TokenType::For);
    r.grant_option = true;
  }
  read_securable(*this, r);
  expect(TokenType::From);
  r.principals = parse_grant_principals();
  // At most one of the two flags is set, and both keep their defaults when neither word follows.
  if (match(TokenType::Cascade)) {
    r.cascade = true;
  } else if (match(TokenType::Restrict)) {
    r.restrict = true;
  }
  return qe::Expression::make(qe::Kind::Revoke, std::move(r));
}

// Neighbouring words are joined into one upper-case name until a delimiter. "select (a, b), all
// privileges on" gives SELECT with columns a and b, then ALL PRIVILEGES, and stops before ON.
std::vector<qe::Privilege> Parser::parse_privileges() {
  std::vector<qe::Privilege> list;
  while (true) {
    std::string name;
    while (is_privilege_word(*this)) {
      if (!name.empty()) name += ' ';
      name += ascii_upper(advance_text());
    }
    // An empty name ends the list without an error here, so the result can be empty; the caller's
    // expect(On) then judges the next token.
    if (name.empty()) break;
    qe::Privilege privilege;
    privilege.name = std::move(name);
    if (match(TokenType::LParen)) {
      std::vector<std::string> columns;
      while (is_column_name(*this)) {
        columns.push_back(advance_text());
        if (!match(TokenType::Comma)) break;
      }
      expect(TokenType::RParen);
      assign_comments(privilege.columns, columns);
    }
    list.push_back(std::move(privilege));
    if (!match(TokenType::Comma)) break;
  }
  return list;
}

// Returns nullopt with the cursor unmoved when no kind is present, which lets the caller read the
// same token as the object's name.
std::optional<std::string> Parser::parse_securable_kind() {
  struct Row {
    TokenType kind;
    std::string_view text;
  };
  static constexpr Row kTokens[] = {
      {TokenType::Database, "DATABASE"},   {TokenType::Schema, "SCHEMA"},
      {TokenType::Table, "TABLE"},         {TokenType::Warehouse, "WAREHOUSE"},
      {TokenType::Function, "FUNCTION"},   {TokenType::Procedure, "PROCEDURE"},
      {TokenType::Sequence, "SEQUENCE"},   {TokenType::View, "VIEW"},
  };
  for (const Row& r : kTokens)
    if (match(r.kind)) return std::string(r.text);
  for (std::string_view w : {"STAGE", "INTEGRATION", "TASK", "STREAM", "PIPE", "TAG", "SHARE"})
    if (check_identifier_word(w)) return ascii_upper(advance_text());
  // A two-word kind needs both words before either is skipped. An object called file is therefore
  // still a name: in "ON file TO r" the word after it is TO, not FORMAT.
  const ParserToken* next = peek_at(1);
  if (check_identifier_word("FILE") && next != nullptr && equals_ignore_case(next->text(), "format")) {
    skip();
    skip();
    return std::string("FILE FORMAT");
  }
  if (check_identifier_word("NETWORK") && next != nullptr &&
      equals_ignore_case(next->text(), "policy")) {
    skip();
    skip();
    return std::string("NETWORK POLICY");
  }
  return std::nullopt;
}

// Builds one identifier whose text holds the whole dotted path, with a star allowed as a part:
// db.s.* becomes the single text "db.s.*", not three nodes.
qe::Identifier Parser::parse_securable_name() {
  auto part = [&] { return match(TokenType::Star) ? std::string("*") : expect_identifier_or_keyword_text(); };
  std::string name = part();
  while (match(TokenType::Dot)) name += "." + part();
  return make_identifier(std::move(name));
}

std::vector<std::string> Parser::parse_function_param_names() {
  expect(TokenType::LParen);
  std::vector<std::string> names;
  // Empty parentheses give an empty list; otherwise a name is required after each comma.
  if (!check(TokenType::RParen)) {
    do {
      names.push_back(expect_identifier_or_keyword_text());
    } while (match(TokenType::Comma));
  }
  expect(TokenType::RParen);
  return names;
}

// Reads at least one grantee. Each may carry one prefix word, GROUP, ROLE or SHARE, kept as a flag
// beside the name.
std::vector<qe::GrantPrincipal> Parser::parse_grant_principals() {
  std::vector<qe::GrantPrincipal> list;
  do {
    qe::GrantPrincipal g;
    if (match(TokenType::Group)) {
      g.is_group = true;
    } else if (check(TokenType::Var) && equals_ignore_case(peek_text(), "role")) {
      skip();
      g.is_role = true;
    } else if (check_identifier_word("share")) {
      skip();
      g.is_share = true;
    }
    // BigQuery names a grantee in a string ("user:a@b.c", "group:g@b.c"), as dbt's grants write
    // it: the string is the name, kept as quoted.
    if (is(DialectType::BigQuery) && check(TokenType::String)) {
      g.name = make_identifier(advance_text());
      g.name.quoted = true;
    } else {
      g.name = expect_identifier_or_keyword();
    }
    list.push_back(std::move(g));
  } while (match(TokenType::Comma));
  return list;
}

qe::Expression Parser::read_comment(std::size_t) { return parse_comment(); }

qe::Expression Parser::parse_comment() {
  expect(TokenType::Comment);
  qe::Comment c;
  // Both words are checked before either is skipped, so an IF without EXISTS is left for
  // expect(On) to reject.
  if (peek_at(1) != nullptr && check(TokenType::If) && check_next(TokenType::Exists)) {
    skip();
    skip();
    c.exists = true;
  }
  expect(TokenType::On);
  if (check(TokenType::Materialized) ||
      (check(TokenType::Var) && equals_ignore_case(peek_text(), "materialized"))) {
    skip();
    c.materialized = true;
  }
  // Upper-cased so that the comparisons below work for any spelling.
  c.kind = ascii_upper(expect_identifier_or_keyword_text());
  if (c.kind == "FUNCTION" || c.kind == "PROCEDURE") {
    // A routine's signature is rebuilt as text inside one identifier: f(int,text) is stored as
    // "f(int, text)", with the separators written afresh.
    std::string name = advance_text();
    while (match(TokenType::Dot)) name += "." + advance_text();
    if (match(TokenType::LParen)) {
      name += "(";
      if (!check(TokenType::RParen)) {
        bool first = true;
        while (!at_end() && !check(TokenType::RParen)) {
          if (!first) name += ", ";
          first = false;
          name += advance_text();
          match(TokenType::Comma);
        }
      }
      expect(TokenType::RParen);
      name += ")";
    }
    c.this_ = identifier_node(std::move(name));
  } else {
    std::vector<std::string> parts;
    parts.push_back(expect_identifier_or_keyword_text());
    while (match(TokenType::Dot)) parts.push_back(expect_identifier_or_keyword_text());
    if (parts.size() == 1) {
      c.this_ = identifier_node(std::move(parts[0]));
    } else {
      // The last part becomes the column and those before it are joined as its table, so a.b.c
      // gives table "a.b" and column c. The loop stops one short of the end to keep the last part
      // out. This split applies to each kind other than FUNCTION and PROCEDURE.
      std::string table = parts[0];
      for (std::size_t i = 1; i + 1 < parts.size(); ++i) table += "." + parts[i];
      c.this_ = column_node(make_identifier(std::move(parts.back())), make_identifier(std::move(table)));
    }
  }
  if (!match(TokenType::Is)) fail(std::string(session_messages::kIsInComment));
  c.expression = parse_primary();
  return qe::Expression::make(qe::Kind::Comment, std::move(c));
}

}  // namespace quilm_sql::parser
