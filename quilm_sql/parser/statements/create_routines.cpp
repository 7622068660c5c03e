// CREATE FUNCTION and CREATE PROCEDURE: the head, the routine parameters, the clause loop and
// the bodies. Bodies that hold statements read them through the statement entry, one nesting
// level deeper each time.
#include <fmt/format.h>

#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/definition_messages.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;
using K = qe::FunctionPropertyKind;

// Holds a type as bare text, for the spots below where a word such as TABLE stands in the place of
// a parsed type.
qe::DataType custom_type(std::string name) { return qe::DataType(qe::DataType_Custom{std::move(name)}); }

// Notes the place of a clause among the others. A repeated clause keeps its first place: LANGUAGE,
// STRICT, LANGUAGE gives two entries, Language then NullInput, while the field itself takes the
// later value.
void record(qe::CreateFunction& f, K kind) {
  for (K k : f.property_order)
    if (k == kind) return;
  f.property_order.push_back(kind);
}

// Strips whole runs of apostrophes at both ends, so `''lib''` and `'lib'` both give `lib`; text
// made of nothing but apostrophes gives an empty string. Apostrophes inside the text stay.
std::string strip_apostrophes(std::string_view text) {
  while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

// Reads the list between the parentheses and leaves both of them to the caller, which is why an
// empty list is seen by peeking at `)`. Functions and procedures share this reader.
std::vector<qe::FunctionParameter> Parser::parse_function_parameters() {
  std::vector<qe::FunctionParameter> parameters;
  if (check(TokenType::RParen)) return parameters;
  auto var_word = [this](std::string_view word) {
    return check(TokenType::Var) && equals_ignore_case(peek_text(), word);
  };
  // What may follow a parameter that consists of a lone type, as in `f(INT, TEXT)`. It tells
  // whether the word just read as a name was in fact the type.
  auto after_name_is_end = [this] {
    return check(TokenType::Default) || check(TokenType::RParen) || check(TokenType::Comma);
  };
  // INPUT and OUTPUT arrive as keyword tokens, so they are let through by hand to serve as
  // parameter names.
  auto read_name = [this] {
    if (check(TokenType::Input) || check(TokenType::Output)) return qe::make_identifier(advance_text());
    return expect_plain_identifier();
  };
  do {
    qe::FunctionParameter parameter;
    bool has_mode = true;
    if (var_word("OUT")) {
      parameter.mode = qe::ParameterMode::Out;
      // The mode word is kept as the user typed it, next to the enum value, so `out` stays `out`.
      // For IN the token is matched as a keyword and the text is written in upper case instead.
      parameter.mode_text = advance_text();
    } else if (match(TokenType::In)) {
      // IN has to be taken before the next word can be looked at: `IN OUT` is one mode written as
      // two words and maps to the same value as INOUT, with mode_text telling the two apart.
      if (var_word("OUT")) {
        parameter.mode = qe::ParameterMode::InOut;
        parameter.mode_text = fmt::format("IN {}", advance_text());
      } else {
        parameter.mode = qe::ParameterMode::In;
        parameter.mode_text = std::string("IN");
      }
    } else if (var_word("INOUT")) {
      parameter.mode = qe::ParameterMode::InOut;
      parameter.mode_text = advance_text();
    } else if (var_word("VARIADIC")) {
      parameter.mode = qe::ParameterMode::Variadic;
      parameter.mode_text = advance_text();
    } else {
      has_mode = false;
    }
    bool typed = false;
    bool type_failed = false;
    if (has_mode) {
      // After a mode, `IN INT` and `IN x INT` can both begin with something readable as a type.
      // The type is tried first and kept if the parameter ends there. For `OUT x INT`, INT follows
      // `x`, so the reader goes back to the mark and takes `x` as the name.
      Mark m = save();
      try {
        qe::DataType type = parse_data_type();
        if (check(TokenType::RParen) || check(TokenType::Comma) || check(TokenType::Eq) ||
            check(TokenType::Default)) {
          parameter.data_type = std::move(type);
          typed = true;
        } else {
          restore(m);
        }
      } catch (const ParseFailure&) {
        // A failed attempt is no error yet: the tokens are read again as a name. The flag lets a
        // lone word after a mode still count as a type, which is otherwise allowed just for
        // parameters without a mode.
        restore(m);
        type_failed = true;
      }
    }
    if (!typed) {
      qe::Identifier name = read_name();
      // In `f(mytype)` the word read as a name is followed by `)`, so it becomes the type and the
      // parameter stays unnamed. In `f(x INT)` another word follows, so `x` is the name and the
      // type is read next.
      if ((!has_mode || type_failed) && after_name_is_end()) {
        parameter.data_type = custom_type(name.name);
      } else {
        match(TokenType::As);
        parameter.name = std::move(name);
        parameter.data_type = parse_data_type();
      }
    }
    if (match(TokenType::Eq) || match(TokenType::Default)) parameter.default_ = parse_expression();
    parameters.push_back(std::move(parameter));
  } while (match(TokenType::Comma));
  return parameters;
}

qe::Expression Parser::parse_create_function(bool or_replace, bool or_alter, bool temporary,
                                             bool is_table_function) {
  // The caller has already read OR REPLACE, TEMPORARY and the like and passes them in as flags;
  // reading starts at the FUNCTION keyword itself.
  expect(TokenType::Function);
  qe::CreateFunction f;
  f.or_replace = or_replace;
  f.or_alter = or_alter;
  f.temporary = temporary;
  f.is_table_function = is_table_function;
  f.if_not_exists = match_if_not_exists();
  f.name = parse_object_name();
  if (match(TokenType::LParen)) {
    f.parameters = parse_function_parameters();
    expect(TokenType::RParen);
    // Set even when the list is empty, so `f()` and a bare `f` can be told apart although both
    // have no parameters.
    f.has_parens = true;
  }
  // LANGUAGE may stand before RETURNS. That case is marked by language_first and gets no entry in
  // property_order, unlike a LANGUAGE met in the clause loop.
  if (match(TokenType::Language)) {
    f.language = expect_identifier_or_keyword_text();
    f.language_first = true;
  }
  if (match(TokenType::Returns)) read_function_returns(f);
  parse_function_clauses(f);
  return qe::Expression::make(qe::Kind::CreateFunction, std::move(f));
}

// Called once RETURNS has been taken. Fills return_type, returns_table_body or both, depending on
// the form. The tests run from the most specific shape to the general type reader, so the order of
// the branches matters.
void Parser::read_function_returns(qe::CreateFunction& f) {
  // Rebuilds a column list as `name type` pairs joined by commas. Types pass through
  // data_type_to_sql, so their text comes from the parsed type and not from the user's spelling.
  // The closing `)` or `>` is left to the caller.
  auto table_columns = [this] {
    std::vector<std::string> columns;
    do {
      std::string name = expect_identifier_text();
      columns.push_back(fmt::format("{} {}", name, data_type_to_sql(parse_data_type())));
    } while (match(TokenType::Comma));
    return fmt::format("{}", fmt::join(columns, ", "));
  };
  // A variable before the type, as in `RETURNS @t TABLE (...)`. If no TABLE follows, the plain
  // type is read and the variable's name is not kept.
  if (check(TokenType::Var) && peek_text().substr(0, 1) == "@") {
    std::string variable = advance_text();
    if (!match(TokenType::Table)) {
      f.return_type = parse_data_type();
      return;
    }
    f.return_type = custom_type("TABLE");
    if (!match(TokenType::LParen)) {
      f.returns_table_body = fmt::format("{} TABLE", variable);
      return;
    }
    // The column list is kept as text put together from tokens. The `)` that closes it is
    // recognised by depth 1, so `VARCHAR(10)` inside does not end it early.
    std::string text;
    int depth = 1;
    bool first = true;
    TokenType previous_kind = TokenType::LParen;
    while (!at_end()) {
      TokenType k = peek().token_type;
      if (k == TokenType::RParen && depth == 1) break;
      if (k == TokenType::LParen) ++depth;
      if (k == TokenType::RParen) --depth;
      // No blank goes before a parenthesis or comma, nor right after `(`. The tokens of `id INT, n
      // VARCHAR(10)` therefore come out as exactly that text.
      if (!first && k != TokenType::LParen && k != TokenType::RParen && k != TokenType::Comma &&
          previous_kind != TokenType::LParen)
        text += ' ';
      text += peek_text();
      previous_kind = k;
      first = false;
      skip();
    }
    expect(TokenType::RParen);
    f.returns_table_body = fmt::format("{} TABLE ({})", variable, text);
    return;
  }
  if (check(TokenType::Table) && check_next(TokenType::LParen)) {
    // Steps over TABLE and the opening bracket together, which the two checks above have already
    // proved to be there.
    position += 2;
    std::string columns = table_columns();
    expect(TokenType::RParen);
    f.returns_table_body = fmt::format("TABLE ({})", columns);
    return;
  }
  if (check(TokenType::Table) && check_next(TokenType::Lt)) {
    position += 2;
    std::string columns = table_columns();
    // Uses match and its own message, not expect, so that a missing `>` is reported in terms of
    // the table columns.
    if (!match(TokenType::Gt)) fail(std::string(messages::kExpectedGtAfterTableColumns));
    f.returns_table_body = fmt::format("TABLE <{}>", columns);
    return;
  }
  if (match(TokenType::Table)) {
    f.return_type = custom_type("TABLE");
    return;
  }
  // Outside MySQL a lone name is stored as written, without going through the type reader. A
  // following `(` or `[` means the type has more parts, as in `VARCHAR(10)` or `INT[]`, so those
  // fall through to parse_data_type.
  if (!is(D::MySQL) && !at_end() && is_name_kind(peek().token_type) &&
      !check_next(TokenType::LParen) && !check_next(TokenType::LBracket)) {
    f.return_type = custom_type(advance_text());
    return;
  }
  f.return_type = parse_data_type();
}

qe::Expression Parser::parse_routine_return_operand() {
  // A query here is a whole statement and costs a nesting level; anything else, including a query
  // in parentheses, goes to the expression reader.
  if (check(TokenType::Select) || check(TokenType::With)) {
    NestingStep step(*this);
    return parse_statement();
  }
  return parse_expression();
}

// Takes clauses in whatever order they come until a semicolon, the end of the tokens or a word it
// does not know. The semicolon or unknown word stays unread for the caller. Most clauses also call
// record, so that their written order survives next to the fields.
void Parser::parse_function_clauses(qe::CreateFunction& f) {
  while (!at_end()) {
    if (check(TokenType::Returns)) {
      // RETURNS has two meanings here. With NULL behind it, it is the `RETURNS NULL ON NULL INPUT`
      // clause; otherwise it gives the result type, replacing one read earlier. The null test must
      // come first, or NULL would be read as a type.
      if (check_next(TokenType::Null)) {
        position += 2;
        match(TokenType::On);
        match(TokenType::Null);
        match(TokenType::Input);
        f.returns_null_on_null_input = true;
        record(f, K::NullInput);
      } else {
        skip();
        f.return_type = parse_data_type();
      }
      continue;
    }
    if (check(TokenType::Semicolon)) return;
    if (match(TokenType::Not)) {
      if (match_identifier_word("DETERMINISTIC")) {
        f.deterministic = false;
        record(f, K::Determinism);
        continue;
      }
    } else if (match(TokenType::Language)) {
      f.language = expect_identifier_or_keyword_text();
      record(f, K::Language);
      continue;
    }
    if (at_end()) return;
    // Several spellings fold into one flag: DETERMINISTIC and IMMUTABLE set it to true, NOT
    // DETERMINISTIC, STABLE and VOLATILE to false.
    if (match_identifier_word("DETERMINISTIC") || match_identifier_word("IMMUTABLE")) {
      f.deterministic = true;
      record(f, K::Determinism);
      continue;
    }
    if (match_identifier_word("STABLE") || match_identifier_word("VOLATILE")) {
      f.deterministic = false;
      record(f, K::Determinism);
      continue;
    }
    if (match_identifier_word("STRICT")) {
      // STRICT means the same as RETURNS NULL ON NULL INPUT, so both flags are set; strict alone
      // records which of the two spellings was used.
      f.strict = true;
      f.returns_null_on_null_input = true;
      record(f, K::NullInput);
      continue;
    }
    if (match_identifier_word("CALLED")) {
      match(TokenType::On);
      match(TokenType::Null);
      match(TokenType::Input);
      f.returns_null_on_null_input = false;
      record(f, K::NullInput);
      continue;
    }
    if (match_identifier_word("SECURITY")) {
      if (match_identifier_word("DEFINER"))
        f.security = qe::SqlSecurity::Definer;
      else if (match_identifier_word("INVOKER"))
        f.security = qe::SqlSecurity::Invoker;
      record(f, K::Security);
      continue;
    }
    if (match_identifier_word("CONTAINS")) {
      match_identifier_word("SQL");
      f.sql_data_access = qe::SqlDataAccess::ContainsSql;
      record(f, K::SqlDataAccess);
      continue;
    }
    // READS is consumed by the test while MODIFIES is merely seen, so the match below both
    // consumes MODIFIES and says which word it was. After READS that match finds SQL and yields
    // false.
    if (match_identifier_word("READS") || check_identifier_word("MODIFIES")) {
      bool modifies = match_identifier_word("MODIFIES");
      match_identifier_word("SQL");
      match_identifier_word("DATA");
      f.sql_data_access =
          modifies ? qe::SqlDataAccess::ModifiesSqlData : qe::SqlDataAccess::ReadsSqlData;
      record(f, K::SqlDataAccess);
      continue;
    }
    if (match(TokenType::No)) {
      if (match_identifier_word("SQL")) {
        f.sql_data_access = qe::SqlDataAccess::NoSql;
        record(f, K::SqlDataAccess);
        continue;
      }
      if (at_end()) return;
    }
    // A body without AS. It adds no entry to property_order, unlike a RETURN written after AS.
    if (match_identifier_word("RETURN")) {
      f.body = qe::FunctionBody(qe::FunctionBody_Return{parse_routine_return_operand()});
      continue;
    }
    if (match(TokenType::Set)) {
      qe::FunctionSetOption option;
      option.name = expect_identifier_or_keyword_text();
      if (at_end()) fail(std::string(messages::kExpectedEqOrToAfterSetKey));
      if (match(TokenType::From)) {
        if (!match(TokenType::Current)) fail(std::string(messages::kExpectedCurrentAfterFrom));
        option.value = qe::FunctionSetValue(qe::FunctionSetValue_FromCurrent{});
      } else if (check(TokenType::Eq) || check(TokenType::To)) {
        // Remembers whether `=` or TO was written before the token is dropped. For `SET
        // search_path TO public` the option holds `public` and use_to is true.
        bool use_to = check(TokenType::To);
        skip();
        // String tokens carry their text without quotes, so these are put back; otherwise
        // `'public'` and `public` would look alike in the stored value.
        std::string value = check(TokenType::String) ? fmt::format("'{}'", advance_text())
                                                     : expect_identifier_or_keyword_text();
        option.value = qe::FunctionSetValue(qe::FunctionSetValue_Value{std::move(value), use_to});
      } else {
        fail(std::string(messages::kExpectedEqOrToAfterSetKey));
      }
      f.set_options.push_back(std::move(option));
      record(f, K::Set);
      continue;
    }
    if (match(TokenType::As)) {
      // Marks where the body stands among the clauses. The loop goes on after it, since clauses
      // such as LANGUAGE may follow the body.
      record(f, K::As);
      if (match_identifier_word("RETURN")) {
        f.body = qe::FunctionBody(qe::FunctionBody_Return{parse_routine_return_operand()});
      } else if (match(TokenType::Begin)) {
        // BEGIN is already consumed here, as collect_begin_end_text requires: it starts counting
        // at depth one.
        f.body = qe::FunctionBody(qe::FunctionBody_Block{collect_begin_end_text()});
      } else if (check(TokenType::Select) || check(TokenType::With)) {
        NestingStep step(*this);
        f.body = qe::FunctionBody(qe::FunctionBody_Expression{parse_statement()});
      } else if (check(TokenType::String)) {
        f.body = qe::FunctionBody(qe::FunctionBody_StringLiteral{advance_text()});
      } else if (check(TokenType::DollarString)) {
        // Splits the token into its optional tag and its content. An untagged `$$...$$` leaves
        // dollar.tag at its default.
        auto [tag, content] = tokens::parse_dollar_string_token(peek_text());
        skip();
        qe::FunctionBody_DollarQuoted dollar;
        dollar.content = std::move(content);
        if (tag) dollar.tag = std::move(*tag);
        f.body = qe::FunctionBody(std::move(dollar));
      } else if (match(TokenType::Table)) {
        // A type given by RETURNS is kept; TABLE is filled in just when return_type is still
        // unset.
        if (!f.return_type) f.return_type = custom_type("TABLE");
        NestingStep step(*this);
        f.body = qe::FunctionBody(qe::FunctionBody_Return{parse_statement()});
      } else {
        f.body = qe::FunctionBody(qe::FunctionBody_Expression{parse_expression()});
      }
      continue;
    }
    if (match_identifier_word("EXTERNAL")) {
      match_identifier_word("NAME");
      std::string name =
          check(TokenType::String) ? strip_apostrophes(advance_text()) : expect_identifier_text();
      f.body = qe::FunctionBody(qe::FunctionBody_External{std::move(name)});
      continue;
    }
    // Both clauses have the same list syntax and share one reader; the flag picks the target list.
    // Items are appended, so a second OPTIONS clause adds to the first.
    if (check_identifier_word("OPTIONS") || check_identifier_word("ENVIRONMENT")) {
      bool options = match_identifier_word("OPTIONS");
      if (!options) skip();
      std::vector<qe::Expression> items = parse_options_list();
      auto& into = options ? f.options : f.environment;
      for (qe::Expression& item : items) into.push_back(std::move(item));
      record(f, options ? K::Options : K::Environment);
      continue;
    }
    if (match_identifier_word("HANDLER")) {
      // Records whether `=` was written, since `HANDLER 'f'` and `HANDLER = 'f'` are both
      // accepted.
      f.handler_uses_eq = match(TokenType::Eq);
      if (check(TokenType::String)) f.handler = advance_text();
      record(f, K::Handler);
      continue;
    }
    // Tells whether the current token can stand as a setting's value. The at_end test comes first
    // because the token is then peeked at.
    auto value_token = [this] {
      if (at_end()) return false;
      TokenType k = peek().token_type;
      return k == TokenType::String || k == TokenType::Number || is_name_kind(k) ||
             k == TokenType::QuotedIdentifier || check_keyword();
    };
    if (match_identifier_word("RUNTIME_VERSION")) {
      match(TokenType::Eq);
      if (value_token()) f.runtime_version = advance_text();
      record(f, K::RuntimeVersion);
      continue;
    }
    if (match_identifier_word("PACKAGES")) {
      match(TokenType::Eq);
      std::vector<std::string> packages;
      if (check(TokenType::LParen)) {
        // The first skip drops `(`, each later one a comma, so the loop needs no separate start.
        // `('a', 'b')` gives a and b, and `()` gives an empty list.
        do {
          skip();
          if (!at_end() && peek().token_type != TokenType::QuotedIdentifier && value_token())
            packages.push_back(advance_text());
        } while (check(TokenType::Comma));
        expect(TokenType::RParen);
      }
      // Replaces the list instead of adding to it, so the last PACKAGES clause counts.
      f.packages = std::move(packages);
      record(f, K::Packages);
      continue;
    }
    if (match(TokenType::Using)) {
      // Each resource is a kind word and a string, such as `JAR 'a.jar', FILE 'b.txt'`. The comma
      // is optional, and the loop ends at the first word that is not one of the three kinds.
      while (check_identifier_word("JAR") || check_identifier_word("FILE") ||
             check_identifier_word("ARCHIVE")) {
        qe::FunctionUsingResource resource;
        resource.kind = ascii_upper(advance_text());
        resource.uri = expect_string();
        f.using_resources.push_back(std::move(resource));
        match(TokenType::Comma);
      }
      record(f, K::Using);
      continue;
    }
    if (match_words({"PARAMETER", "STYLE"})) {
      f.parameter_style = ascii_upper(expect_identifier_or_keyword_text());
      record(f, K::ParameterStyle);
      continue;
    }
    // Looks at both words before moving, so a lone SQL stays unread and ends the loop. The null
    // test covers SQL as the last token.
    if (check_identifier_word("SQL") && peek_at(1) != nullptr &&
        equals_ignore_case(peek_at(1)->text(), "SECURITY")) {
      position += 2;
      if (match_identifier_word("DEFINER"))
        f.security = qe::SqlSecurity::Definer;
      else if (match_identifier_word("INVOKER"))
        f.security = qe::SqlSecurity::Invoker;
      record(f, K::Security);
      continue;
    }
    if (check(TokenType::Select) || check(TokenType::With)) {
      NestingStep step(*this);
      f.body = qe::FunctionBody(qe::FunctionBody_Expression{parse_statement()});
      // A query body without AS is recorded as if AS had been written, which gives it a place in
      // property_order.
      record(f, K::As);
      continue;
    }
    return;
  }
}

// Reads the inside of a block whose BEGIN is already taken and consumes the matching END without
// adding it. Tokens are joined by single blanks, so the source's spacing is lost: `RETURN 1; END`
// gives `RETURN 1 ;`.
std::string Parser::collect_begin_end_text() {
  std::string text;
  int depth = 1;
  while (!at_end()) {
    TokenType k = peek().token_type;
    // Depth drops just on END, because the second test runs after the first holds. An inner END
    // brings it from 2 to 1 and falls through to be added to the text.
    if (k == TokenType::End && --depth == 0) {
      skip();
      break;
    }
    if (k == TokenType::Begin) ++depth;
    text += peek_text();
    text += ' ';
    skip();
  }
  std::size_t b = text.find_first_not_of(" \t\r\n\f\v");
  // Must precede the substring: on blank text both searches find nothing and the length would be
  // meaningless.
  if (b == std::string::npos) return {};
  std::size_t e = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(b, e - b + 1);
}

namespace {

// Looks at the token after END. In `END IF` or `END LOOP` the END closes that construct and not a
// BEGIN block. The text is compared too, since these words may arrive with another token type.
bool is_compound_end_keyword(const ParserToken& t) {
  TokenType k = t.token_type;
  if (k == TokenType::Case || k == TokenType::For || k == TokenType::If) return true;
  std::string upper = ascii_upper(t.text());
  return upper == "IF" || upper == "FOR" || upper == "LOOP" || upper == "CASE" ||
         upper == "WHILE" || upper == "REPEAT";
}

}  // namespace

qe::Expression Parser::parse_create_procedure(bool or_replace, bool or_alter) {
  qe::CreateProcedure proc;
  // Has to be read before expect consumes the token: PROC and PROCEDURE share one token type and
  // differ just in their text.
  proc.use_proc_keyword = equals_ignore_case(peek_text(), "PROC");
  expect(TokenType::Procedure);
  proc.or_replace = or_replace;
  proc.or_alter = or_alter;
  proc.if_not_exists = match_if_not_exists();
  proc.name = parse_object_name();
  if (match(TokenType::LParen)) {
    proc.parameters = parse_function_parameters();
    expect(TokenType::RParen);
    proc.has_parens = true;
  } else if (check(TokenType::Var)) {
    while (true) {
      qe::FunctionParameter parameter;
      parameter.name = qe::make_identifier(advance_text());
      match(TokenType::As);
      parameter.data_type = parse_data_type();
      if (match(TokenType::Eq) || match(TokenType::Default)) parameter.default_ = parse_expression();
      proc.parameters.push_back(std::move(parameter));
      if (!match(TokenType::Comma) || !check(TokenType::Var)) break;
    }
  }
  // Clauses come in any order here as well. Each branch that takes something continues; a
  // semicolon or an unknown word leaves the loop and is not consumed.
  while (!at_end()) {
    if (check(TokenType::Semicolon)) break;
    // The word may arrive as its own keyword token or as a plain name, so both forms are tried.
    if (match(TokenType::Execute) || match_identifier_word("EXECUTE")) {
      if (match(TokenType::As)) {
        for (std::string_view who : {"CALLER", "OWNER", "SELF"}) {
          if (match_identifier_word(who)) {
            proc.execute_as = std::string(who);
            break;
          }
        }
      }
      continue;
    }
    if (match_identifier_word("SECURITY")) {
      if (match_identifier_word("DEFINER"))
        proc.security = qe::SqlSecurity::Definer;
      else if (match_identifier_word("INVOKER"))
        proc.security = qe::SqlSecurity::Invoker;
      continue;
    }
    if (match(TokenType::As)) {
      if (match(TokenType::Begin)) {
        // The statements of the block are read through the statement entry, one level deeper.
        NestingStep step(*this);
        std::vector<qe::Expression> statements;
        // Reads statements up to END. Empty ones, as in `BEGIN ; SELECT 1;; END`, are skipped, so
        // that parse_statement never starts on a semicolon. The semicolon after a statement is
        // optional.
        while (!at_end()) {
          if (check(TokenType::End)) break;
          if (match(TokenType::Semicolon)) continue;
          statements.push_back(parse_statement());
          match(TokenType::Semicolon);
        }
        expect(TokenType::End);
        proc.body = qe::FunctionBody(qe::FunctionBody_Statements{std::move(statements)});
      } else if (check(TokenType::HeredocString)) {
        proc.body = qe::FunctionBody(qe::FunctionBody_Block{advance_text()});
      } else if (check(TokenType::String)) {
        proc.body = qe::FunctionBody(qe::FunctionBody_StringLiteral{advance_text()});
      } else {
        NestingStep step(*this);
        proc.body = qe::FunctionBody(qe::FunctionBody_Expression{parse_statement()});
      }
      continue;
    }
    if (check(TokenType::With)) {
      do {
        skip();  // WITH, then each `,`
        if (match(TokenType::Execute) || match_identifier_word("EXECUTE")) {
          expect(TokenType::As);
          // A quoted user keeps its case and gets its quotes back, while a bare word such as
          // `owner` becomes `EXECUTE AS OWNER`.
          if (check(TokenType::String))
            proc.with_options.push_back(fmt::format("EXECUTE AS '{}'", advance_text()));
          else
            proc.with_options.push_back(
                fmt::format("EXECUTE AS {}", ascii_upper(expect_identifier_or_keyword_text())));
        } else {
          proc.with_options.push_back(ascii_upper(expect_identifier_or_keyword_text()));
        }
      } while (check(TokenType::Comma));
      continue;
    }
    if (match(TokenType::Language)) {
      proc.language = expect_identifier_or_keyword_text();
      continue;
    }
    if (match(TokenType::Returns)) {
      proc.return_type = parse_data_type();
      // NOT NULL or NULL after the type is read past and not stored. Both tokens are checked
      // first, so a lone NOT is not swallowed.
      if (check(TokenType::Not) && check_next(TokenType::Null))
        position += 2;
      else
        match(TokenType::Null);
      continue;
    }
    // In MySQL the body follows without AS. The block is kept as raw text, so its statements are
    // not parsed; the scan just has to find the right END.
    if (is(D::MySQL) && check(TokenType::Begin)) {
      std::size_t from = position;
      skip();
      int depth = 1;
      while (!at_end()) {
        if (check(TokenType::Begin)) {
          ++depth;
        } else if (check(TokenType::End)) {
          const ParserToken* next = peek_at(1);
          // An END that closes a compound statement does not count. In `BEGIN IF a THEN SET b = 1;
          // END IF; END` the first END is passed over because IF follows, and the second, at depth
          // 1, ends the scan.
          if (next == nullptr || !is_compound_end_keyword(*next)) {
            if (depth == 1) break;
            --depth;
          }
        }
        skip();
      }
      std::string block = tokens_text(from, position);
      expect(TokenType::End);
      // A label may follow, as in `END main`. It is consumed so that it does not look like a
      // further clause, and it is not kept.
      if (!at_end() && (is_name_kind(peek().token_type) ||
                        peek().token_type == TokenType::QuotedIdentifier))
        skip();
      // The text runs from BEGIN up to but not including the last END, so END is added again.
      proc.body = qe::FunctionBody(qe::FunctionBody_RawBlock{fmt::format("{} END", block)});
      continue;
    }
    break;
  }
  return qe::Expression::make(qe::Kind::CreateProcedure, std::move(proc));
}

// Here start is the token index where the statement begins, needed to go back and read the whole
// of it as a command.
qe::Expression Parser::parse_create_trigger(bool or_replace, bool or_alter, bool constraint,
                                            std::size_t start) {
  expect(TokenType::Trigger);
  qe::CreateTrigger trigger;
  trigger.name = expect_plain_identifier();
  if (!check(TokenType::Before) && !check(TokenType::After) && !check(TokenType::Instead)) {
    // Another trigger shape (CREATE TRIGGER name ON table ...): kept as command text.
    restore(Mark{start, false});
    return parse_command_from(start);
  }
  trigger.or_replace = or_replace;
  trigger.or_alter = or_alter;
  trigger.constraint = constraint;
  if (match(TokenType::Before)) {
    trigger.timing = qe::TriggerTiming::Before;
  } else if (match(TokenType::After)) {
    trigger.timing = qe::TriggerTiming::After;
  } else {
    skip();
    expect(TokenType::Of);
    trigger.timing = qe::TriggerTiming::InsteadOf;
  }
  // Events are joined by OR, the columns of one UPDATE by commas: `INSERT OR UPDATE OF a, b` gives
  // two events, the second with two columns. Without OF the column list stays unset.
  do {
    if (match(TokenType::Insert)) {
      trigger.events.push_back(qe::TriggerEvent(qe::TriggerEvent_Insert{}));
    } else if (match(TokenType::Delete)) {
      trigger.events.push_back(qe::TriggerEvent(qe::TriggerEvent_Delete{}));
    } else if (match(TokenType::Truncate)) {
      trigger.events.push_back(qe::TriggerEvent(qe::TriggerEvent_Truncate{}));
    } else if (match(TokenType::Update)) {
      qe::TriggerEvent_Update update;
      if (match(TokenType::Of)) {
        std::vector<qe::Identifier> columns;
        do {
          columns.push_back(qe::make_identifier(expect_identifier_text()));
        } while (match(TokenType::Comma));
        update._0 = std::move(columns);
      }
      trigger.events.push_back(qe::TriggerEvent(std::move(update)));
    } else {
      break;
    }
  } while (match(TokenType::Or));
  expect(TokenType::On);
  trigger.table = parse_object_name();
  // The two kinds of trigger take different clauses here: REFERENCING belongs to plain triggers,
  // the deferral words to constraint triggers.
  if (!constraint) {
    if (match(TokenType::Referencing)) {
      qe::TriggerReferencing referencing;
      while (check(TokenType::Old) || check(TokenType::New)) {
        bool old = match(TokenType::Old);
        if (!old) skip();
        bool table = match(TokenType::Table);
        if (!table) match(TokenType::Row);
        match(TokenType::As);
        qe::Identifier name = qe::make_identifier(expect_identifier_text());
        // ROW is the default when TABLE is missing, so `OLD AS o` names the old row and `NEW TABLE
        // AS n` the new table. A repeated entry of the same sort replaces the earlier one.
        if (old && table)
          referencing.old_table = std::move(name);
        else if (table)
          referencing.new_table = std::move(name);
        else if (old)
          referencing.old_row = std::move(name);
        else
          referencing.new_row = std::move(name);
      }
      trigger.referencing = std::move(referencing);
    }
  } else {
    if (match_identifier_word("DEFERRABLE")) {
      trigger.deferrable = true;
    } else if (check(TokenType::Not) && peek_at(1) != nullptr &&
               is_name_kind(peek_at(1)->token_type) &&
               equals_ignore_case(peek_at(1)->text(), "DEFERRABLE")) {
      position += 2;
      trigger.deferrable = false;
    }
    if (match_identifier_word("INITIALLY")) {
      if (match_identifier_word("DEFERRED"))
        trigger.initially_deferred = true;
      else if (match_identifier_word("IMMEDIATE"))
        trigger.initially_deferred = false;
    }
  }
  if (match(TokenType::For)) {
    match(TokenType::Each);
    if (match(TokenType::Statement)) {
      trigger.for_each = qe::TriggerForEach::Statement;
    } else {
      // EACH and ROW are both optional, so FOR without STATEMENT means one run per row.
      match(TokenType::Row);
      trigger.for_each = qe::TriggerForEach::Row;
    }
  }
  if (match(TokenType::When)) {
    trigger.when_paren = match(TokenType::LParen);
    trigger.when = parse_expression();
    if (trigger.when_paren) expect(TokenType::RParen);
  }
  if (match(TokenType::Begin)) {
    // Points at the first token inside the block; together with the position after END it marks
    // the stretch to cut out of the source.
    std::size_t first = position;
    int depth = 1;
    while (!at_end()) {
      TokenType k = peek().token_type;
      skip();
      if (k == TokenType::Begin) ++depth;
      if (k == TokenType::End && --depth == 0) break;
    }
    std::string text;
    // The body is cut from the source text, so spacing and comments inside it survive. The cut
    // stops where the last token read, normally END, starts: `BEGIN SET x = 1; END` gives `SET x =
    // 1;`. Without source text the body is empty.
    if (source && first < tokens.size() && position > first) {
      std::string cut =
          source_substring(source, tokens[first].span.start, tokens[position - 1].span.start);
      std::size_t b = cut.find_first_not_of(" \t\r\n\f\v");
      if (b != std::string::npos)
        text = cut.substr(b, cut.find_last_not_of(" \t\r\n\f\v") - b + 1);
    }
    trigger.body = qe::TriggerBody(qe::TriggerBody_Block{std::move(text)});
  } else if (match(TokenType::Execute)) {
    // FUNCTION and PROCEDURE are both accepted after EXECUTE, and which one was written is not
    // kept.
    match(TokenType::Function);
    match(TokenType::Procedure);
    qe::TriggerBody_Execute execute;
    execute.function = parse_object_name();
    expect(TokenType::LParen);
    if (!check(TokenType::RParen)) {
      do {
        execute.args.push_back(parse_expression());
      } while (match(TokenType::Comma));
    }
    expect(TokenType::RParen);
    trigger.body = qe::TriggerBody(std::move(execute));
  } else {
    fail(std::string(messages::kExpectedTriggerBody));
  }
  return qe::Expression::make(qe::Kind::CreateTrigger, std::move(trigger));
}

}  // namespace quilm_sql::parser
