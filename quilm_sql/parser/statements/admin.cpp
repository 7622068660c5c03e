// Administration statements: ANALYZE with its sub-commands, UNLOAD as text, and the utility
// statements PRAGMA, CACHE, UNCACHE, INSTALL, FORCE, REFRESH, ATTACH, DETACH and GET.
#include <fmt/format.h>

#include "quilm_sql/parser/statements/session_support.h"

namespace quilm_sql::parser {

using namespace session;

namespace session {

// Splits a number from a type written after "::". For "5::BIGINT" cut is 1, the type name is
// BIGINT and the result is a TryCast of the literal 5 to BigInt. Text without "::" becomes a plain
// number literal.
qe::Expression number_with_suffix(std::string text) {
  std::size_t cut = text.find("::");
  if (cut == std::string::npos) return number_literal(std::move(text));
  std::string type_name = text.substr(cut + 2);
  using D = qe::DataType;
  qe::DataType type;
  if (type_name == "TINYINT") {
    type = D::TinyInt{};
  } else if (type_name == "SMALLINT") {
    type = D::SmallInt{};
  } else if (type_name == "BIGINT") {
    type = D::BigInt{};
  } else if (type_name == "FLOAT") {
    type = D::Float{};
  } else if (type_name == "DOUBLE") {
    type = D::Double{};
  } else if (type_name == "DECIMAL") {
    type = D::Decimal{};
  } else {
    // A type name outside the list is carried through by name as a custom type, so an unknown
    // suffix does not fail. The comparisons above are case-sensitive and expect upper case.
    D::Custom custom;
    custom.name = type_name;
    type = std::move(custom);
  }
  qe::Cast c;
  c.this_ = number_literal(text.substr(0, cut));
  c.to = std::move(type);
  return qe::Expression::make(qe::Kind::TryCast, std::move(c));
}

}  // namespace session

namespace {

qe::Expression upper_identifier(std::string_view text) { return identifier_node(ascii_upper(text)); }

// The word the caller consumed just before the cursor, upper-cased.
std::string previous_word(const Parser& p) { return ascii_upper(p.previous().text()); }

// Stops at the first thing that is not a column reference or is not followed by a comma, so the
// result may be empty and callers get no error from here.
std::vector<qe::Expression> column_list(Parser& p) {
  std::vector<qe::Expression> columns;
  while (std::optional<qe::Expression> c = p.parse_column_reference()) {
    columns.push_back(std::move(*c));
    if (!p.match(TokenType::Comma)) break;
  }
  return columns;
}

// PARTITION or SUBPARTITION with an optional parenthesised list of expressions.
std::optional<qe::Expression> read_partition(Parser& p) {
  // Returns nullopt without moving the cursor when neither word is next, so it can be tried after
  // any target.
  bool sub = p.check_word("SUBPARTITION");
  if (!sub && !p.check_word("PARTITION")) return std::nullopt;
  p.skip();
  qe::Partition part;
  part.subpartition = sub;
  if (p.match(TokenType::LParen)) {
    // Both a bare PARTITION and one with empty parentheses give a node with no expressions.
    if (!p.check(TokenType::RParen)) {
      do {
        part.expressions.push_back(p.parse_expression());
      } while (p.match(TokenType::Comma));
    }
    p.expect(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::Partition, std::move(part));
}

qe::Expression property(qe::Expression key, std::optional<qe::Expression> value) {
  qe::Property pr;
  pr.this_ = std::move(key);
  // A key written without "=" leaves the property's value at its default.
  if (value) pr.value = std::move(*value);
  return qe::Expression::make(qe::Kind::Property, std::move(pr));
}

}  // namespace

qe::Expression Parser::read_analyze(std::size_t) {
  skip();
  return parse_analyze();
}

// Expects the cursor just past ANALYZE. The clauses are taken in a fixed order: options, target or
// sub-command, column list, partition, WITH mode or properties, a sub-command after the target,
// and a PROPERTIES list. ANALYZE alone gives an empty node.
qe::Expression Parser::parse_analyze() {
  qe::Analyze a;
  if (at_end()) return qe::Expression::make(qe::Kind::Analyze, std::move(a));
  // Options may come in any order and are kept in the order written; the first other word ends the
  // loop.
  while (!at_end()) {
    if (match_word("VERBOSE")) {
      a.options.push_back(identifier_node("VERBOSE"));
    } else if (match_word("SKIP_LOCKED")) {
      a.options.push_back(identifier_node("SKIP_LOCKED"));
    } else if (match_word("BUFFER_USAGE_LIMIT")) {
      if (std::optional<qe::Expression> n = session::parse_number(*this)) {
        // The option and its number are folded into one text, so BUFFER_USAGE_LIMIT 64 is stored
        // as a single identifier.
        std::string text = "BUFFER_USAGE_LIMIT ";
        if (n->is(qe::Kind::Literal)) text += n->as<qe::Literal>().get_if<qe::Literal_Number>()->_0;
        a.options.push_back(identifier_node(std::move(text)));
      }
    } else if (match_word("FULL")) {
      a.options.push_back(identifier_node("FULL"));
    } else if (match_word("SAMPLE")) {
      a.options.push_back(identifier_node("SAMPLE"));
    } else {
      break;
    }
  }

  // The outer optional tells whether a sub-command's first word was found and consumed, the inner
  // one whether its parser produced a node. Callers must test both before they take the
  // expression.
  auto sub_command = [&]() -> std::optional<std::optional<qe::Expression>> {
    // The word is consumed here before the parser runs. The statistics, histogram and column
    // parsers rely on that, because they read it back through previous_word.
    if (match_word("COMPUTE")) return parse_analyze_statistics();
    if (match_word("DELETE")) return parse_analyze_delete();
    if (match_word("VALIDATE")) return parse_analyze_validate();
    if (match_word("LIST")) return parse_analyze_list();
    if (match_word("DROP") || match_word("UPDATE")) return parse_analyze_histogram();
    if (match_word("ALL") || match_word("PREDICATE")) return parse_analyze_columns();
    return std::nullopt;
  };
  auto table = [&] {
    if (std::optional<qe::Expression> t = parse_table_parts()) a.this_ = std::move(*t);
  };
  // A quoted string is taken as the target at once, before its text could be compared with any of
  // the words below.
  bool quoted = !at_end() && is_string_like(peek().token_type);
  if (at_end() || quoted) {
    table();
  } else if (match(TokenType::Table)) {
    a.kind = "TABLE";
    table();
  } else if (match(TokenType::Index)) {
    a.kind = "INDEX";
    table();
  } else if (match_word("TABLES")) {
    a.kind = "TABLES";
    // TABLES FROM db and TABLES IN db store the preposition in the kind, as "TABLES FROM" or
    // "TABLES IN", and the database name as the target.
    if (check(TokenType::In) || check(TokenType::From)) {
      a.kind = "TABLES " + ascii_upper(advance_text());
      a.this_ = identifier_node(expect_identifier_text());
    }
  } else if (match_word("DATABASE")) {
    a.kind = "DATABASE";
    table();
  } else if (match_word("CLUSTER")) {
    a.kind = "CLUSTER";
    table();
  } else if (check_word("LOCAL") || check_word("NO_WRITE_TO_BINLOG")) {
    // These words come before the optional TABLE and are kept as an option, so the kind and the
    // target are still read after them.
    a.options.push_back(upper_identifier(advance_text()));
    if (match(TokenType::Table)) a.kind = "TABLE";
    table();
  } else if (std::optional<std::optional<qe::Expression>> sub = sub_command()) {
    // A sub-command may stand where the target would be. It is tried before the plain table name,
    // so a word such as LIST or VALIDATE in this place is read as a sub-command.
    if (*sub) a.expression = std::move(**sub);
  } else {
    table();
  }

  // A parenthesised list counts as columns only after a target; without one the parenthesis is
  // left alone.
  if (a.this_ && match(TokenType::LParen)) {
    std::vector<std::string> columns;
    do {
      columns.push_back(expect_identifier_or_keyword_text());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    a.columns = std::move(columns);
  }
  if (std::optional<qe::Expression> part = read_partition(*this)) a.partition = std::move(*part);
  if (match_words({"WITH", "SYNC", "MODE"})) {
    a.mode = identifier_node("WITH SYNC MODE");
  } else if (match_words({"WITH", "ASYNC", "MODE"})) {
    a.mode = identifier_node("WITH ASYNC MODE");
  } else if (check_word("WITH") && check_next(TokenType::LParen)) {
    // The WITH and the parenthesis were checked together, so both can be skipped.
    skip();
    skip();
    while (std::optional<qe::Expression> key = parse_id_var()) {
      std::optional<qe::Expression> value;
      // The value is optional, so a key on its own is still recorded.
      if (match(TokenType::Eq)) value = parse_primary();
      a.properties.push_back(property(std::move(*key), std::move(value)));
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
  }
  // Handles a sub-command written after the target, as in ANALYZE TABLE t COMPUTE STATISTICS. It
  // is skipped when one was already read in the target's place, so the earlier expression is not
  // overwritten.
  if (!a.expression) {
    if (std::optional<std::optional<qe::Expression>> sub = sub_command(); sub && *sub)
      a.expression = std::move(**sub);
  }
  // Fills the same list as WITH (...), and is read only if that form gave no properties. Keys may
  // be strings here, which the WITH form does not take.
  if (a.properties.empty() && check_word("PROPERTIES") && check_next(TokenType::LParen)) {
    skip();
    skip();
    while (true) {
      qe::Expression key;
      if (check(TokenType::String)) {
        key = string_literal(advance_text());
      } else if (std::optional<qe::Expression> id = parse_id_var()) {
        key = std::move(*id);
      } else {
        key = identifier_node("");
      }
      std::optional<qe::Expression> value;
      if (match(TokenType::Eq)) value = parse_primary();
      a.properties.push_back(property(std::move(key), std::move(value)));
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::Analyze, std::move(a));
}

// DELETE has been consumed by the caller. SYSTEM is optional, but without STATISTICS there is no
// node.
std::optional<qe::Expression> Parser::parse_analyze_delete() {
  qe::AnalyzeDelete d;
  if (match_word("SYSTEM")) d.kind = "SYSTEM";
  if (!match_word("STATISTICS")) return std::nullopt;
  return qe::Expression::make(qe::Kind::AnalyzeDelete, std::move(d));
}

std::optional<qe::Expression> Parser::parse_analyze_list() {
  // Both words are checked before either is skipped, so a failed match leaves the cursor after
  // LIST.
  if (!(check_word("CHAINED") && word_at(*this, 1, "ROWS"))) return std::nullopt;
  skip();
  skip();
  qe::AnalyzeListChainedRows l;
  if (std::optional<qe::Expression> into = parse_into()) l.expression = std::move(*into);
  return qe::Expression::make(qe::Kind::AnalyzeListChainedRows, std::move(l));
}

// TEMPORARY, UNLOGGED and TABLE are accepted in that order and dropped; only the table reference
// is returned. No INTO gives nullopt with nothing consumed.
std::optional<qe::Expression> Parser::parse_into() {
  if (!match(TokenType::Into)) return std::nullopt;
  match(TokenType::Temporary);
  match_word("UNLOGGED");
  match(TokenType::Table);
  return parse_table_parts();
}

std::optional<qe::Expression> Parser::parse_analyze_columns() {
  if (!check_word("COLUMNS")) return std::nullopt;
  // Must be read before the skip, which would make COLUMNS the previous word. The result is "ALL
  // COLUMNS" or "PREDICATE COLUMNS".
  std::string word = previous_word(*this);
  skip();
  return identifier_node(fmt::format("{} COLUMNS", word));
}

std::optional<qe::Expression> Parser::parse_analyze_statistics() {
  qe::AnalyzeStatistics s;
  // Taken first, while the word before the cursor is still the COMPUTE that the caller matched;
  // DELTA or STATISTICS would replace it.
  s.kind = previous_word(*this);
  if (match_word("DELTA")) s.option = identifier_node("DELTA");
  if (!match_word("STATISTICS")) return std::nullopt;
  // At most one tail is read: NOSCAN, FOR with columns, or SAMPLE. With none of them the node
  // stands for the bare COMPUTE STATISTICS.
  if (match_word("NOSCAN")) {
    s.this_ = identifier_node("NOSCAN");
  } else if (match(TokenType::For)) {
    // The longer phrase is tried first and needs no list; FOR COLUMNS on its own is followed by
    // the column names.
    if (match_words({"ALL", "COLUMNS"})) {
      s.this_ = identifier_node("FOR ALL COLUMNS");
    } else if (match_word("COLUMNS")) {
      s.this_ = identifier_node("FOR COLUMNS");
      s.expressions = column_list(*this);
    }
  } else if (match_word("SAMPLE")) {
    if (std::optional<qe::Expression> n = session::parse_number(*this)) {
      qe::AnalyzeSample sample;
      // SAMPLE 10 PERCENT gives a sample of 10 with kind PERCENT; without the word the kind is
      // empty and the number stands alone.
      sample.kind = match(TokenType::Percent) ? "PERCENT" : "";
      sample.sample = std::move(*n);
      s.expressions.push_back(qe::Expression::make(qe::Kind::AnalyzeSample, std::move(sample)));
    }
  }
  return qe::Expression::make(qe::Kind::AnalyzeStatistics, std::move(s));
}

std::optional<qe::Expression> Parser::parse_analyze_validate() {
  qe::AnalyzeValidate v;
  // Two forms exist, REF UPDATE and STRUCTURE. The first is recognised by both of its words before
  // anything is skipped, so a miss leaves the cursor in place for the STRUCTURE test.
  if (check_word("REF") && word_at(*this, 1, "UPDATE")) {
    skip();
    skip();
    v.kind = "REF";
    v.this_ = identifier_node("UPDATE");
    // The longer phrase replaces the plain UPDATE set just above when it follows.
    if (match_words({"SET", "DANGLING", "TO", "NULL"}))
      v.this_ = identifier_node("UPDATE SET DANGLING TO NULL");
    return qe::Expression::make(qe::Kind::AnalyzeValidate, std::move(v));
  }
  if (!match_word("STRUCTURE")) return std::nullopt;
  v.kind = "STRUCTURE";
  if (match_words({"CASCADE", "FAST"})) {
    v.this_ = identifier_node("CASCADE FAST");
  } else if (match_words({"CASCADE", "COMPLETE"})) {
    if (check_word("ONLINE") || check_word("OFFLINE")) {
      // The ONLINE or OFFLINE word becomes part of the text, for example "CASCADE COMPLETE
      // ONLINE". An INTO target is looked for only after one of these words.
      v.this_ = identifier_node(fmt::format("CASCADE COMPLETE {}", ascii_upper(advance_text())));
      if (std::optional<qe::Expression> into = parse_into()) v.expression = std::move(*into);
    }
  }
  return qe::Expression::make(qe::Kind::AnalyzeValidate, std::move(v));
}

std::optional<qe::Expression> Parser::parse_analyze_histogram() {
  qe::AnalyzeHistogram h;
  // Reads back the DROP or UPDATE that the caller matched, so it has to come before match_words
  // moves the cursor.
  h.this_ = identifier_node(previous_word(*this));
  if (!match_words({"HISTOGRAM", "ON"})) return std::nullopt;
  h.expressions = column_list(*this);
  // USING DATA and the WITH clauses share this one text. A WITH clause that parses replaces an
  // earlier USING DATA.
  std::optional<std::string> option;
  if (match_words({"USING", "DATA"}))
    option = check(TokenType::String) ? fmt::format("USING DATA '{}'", advance_text())
                                      : std::string("USING DATA");
  // Called with WITH already consumed. It needs both a number and the word BUCKETS, and writes the
  // WITH back: 8 BUCKETS becomes "WITH 8 BUCKETS".
  auto buckets = [&]() -> std::optional<std::string> {
    std::optional<qe::Expression> n = session::parse_number(*this);
    if (!n) return std::nullopt;
    std::string text;
    if (const auto* lit = n->get_if<qe::Literal>())
      if (const auto* num = lit->get_if<qe::Literal_Number>()) text = num->_0;
    if (!match_word("BUCKETS")) return std::nullopt;
    return fmt::format("WITH {} BUCKETS", text);
  };
  if (match(TokenType::With)) {
    std::optional<std::string> mode;
    std::optional<std::string> bucket_text;
    // A mode may be followed by a second WITH that holds the bucket count. "WITH SYNC MODE WITH 8
    // BUCKETS" gives the mode "WITH SYNC MODE" and the bucket text "WITH 8 BUCKETS", joined below
    // with one space.
    if (check_word("SYNC") || check_word("ASYNC")) {
      std::string word = ascii_upper(advance_text());
      if (match_word("MODE")) mode = fmt::format("WITH {} MODE", word);
      if (match(TokenType::With)) bucket_text = buckets();
    } else {
      bucket_text = buckets();
    }
    if (mode && bucket_text) {
      option = fmt::format("{} {}", *mode, *bucket_text);
    } else if (mode) {
      option = std::move(mode);
    } else if (bucket_text) {
      option = std::move(bucket_text);
    }
  }
  if (option) h.expression = identifier_node(std::move(*option));
  if (check_word("MANUAL") || check_word("AUTO")) {
    std::string word = ascii_upper(advance_text());
    // The word is stored only when UPDATE follows it, as in AUTO UPDATE, and UPDATE itself is not
    // part of the stored text.
    if (match(TokenType::Update)) h.update_options = identifier_node(std::move(word));
  }
  return qe::Expression::make(qe::Kind::AnalyzeHistogram, std::move(h));
}

qe::Expression Parser::read_unload(std::size_t) { return parse_unload(); }

// Does not parse the statement's structure. It rebuilds the text token by token, up to a semicolon
// or the end, and wraps it in a command node.
qe::Expression Parser::parse_unload() {
  auto quoted = [](std::string_view text) {
    std::string out = "'";
    for (char c : text) {
      // An inner single quote is doubled, so the text it's is written as 'it''s' and stays one
      // literal.
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  };
  std::string text = advance_text() + " ";
  while (!at_end() && !check(TokenType::Semicolon)) {
    const ParserToken& t = peek();
    if (t.token_type == TokenType::String) {
      text += quoted(t.text());
      skip();
      // The space depends on the token that follows: none is added before a closing parenthesis, a
      // comma, a semicolon or the end.
      if (!at_end() && !check(TokenType::RParen) && !check(TokenType::Comma) &&
          !check(TokenType::Semicolon))
        text += ' ';
    } else if (equals_ignore_case(t.text(), "ARRAY") && check_next(TokenType::LBracket)) {
      // An array is handled as a unit so that no space falls between ARRAY and its bracket.
      // ARRAY['a','b'] is written as ARRAY['a', 'b'].
      text += t.text();
      text += '[';
      skip();
      skip();
      // Runs to the closing bracket or the end of input, so an array without a bracket cannot loop
      // forever.
      while (!at_end()) {
        if (match(TokenType::RBracket)) {
          text += ']';
          break;
        }
        text += check(TokenType::String) ? quoted(peek_text()) : std::string(peek_text());
        skip();
        if (match(TokenType::Comma)) text += ", ";
      }
    } else {
      // Copied before the skip because the spacing test needs the kind of the token just written
      // as well as the next one. The tokens of f(a,b) come out as "f (a, b)": nothing after the
      // opening parenthesis, a space after the comma.
      TokenType k = t.token_type;
      text += t.text();
      skip();
      if (!at_end() && !check(TokenType::RParen) && !check(TokenType::LBracket) &&
          !check(TokenType::RBracket) && !check(TokenType::Comma) && !check(TokenType::Semicolon) &&
          k != TokenType::LParen && k != TokenType::LBracket)
        text += ' ';
    }
  }
  return command_node(std::move(text));
}

qe::Expression Parser::read_pragma(std::size_t) { return parse_pragma(); }

qe::Expression Parser::parse_pragma() {
  expect(TokenType::Pragma);
  qe::Pragma p;
  std::string first = expect_identifier_or_keyword_text();
  if (match(TokenType::Dot)) {
    p.schema = make_identifier(std::move(first));
    p.name = make_identifier(expect_identifier_or_keyword_text());
  } else {
    p.name = make_identifier(std::move(first));
  }
  // ON and OFF are settings here, so they become variable nodes before the expression parser sees
  // them. ON is accepted both as its own token and as an identifier word; each comes out in lower
  // case.
  auto value = [&] {
    if (match(TokenType::On) || match_identifier_word("on")) return var_node("on");
    if (match_identifier_word("off")) return var_node("off");
    return parse_expression();
  };
  // Three forms are told apart: "name = value" sets the assignment flag, "name(args)" fills args,
  // and a bare name leaves both at their defaults. Empty parentheses give no arguments.
  if (match(TokenType::Eq)) {
    p.use_assignment_syntax = true;
    p.value = value();
  } else if (match(TokenType::LParen)) {
    if (!check(TokenType::RParen)) {
      do {
        p.args.push_back(value());
      } while (match(TokenType::Comma));
    }
    expect(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::Pragma, std::move(p));
}

qe::Expression Parser::read_cache(std::size_t) { return parse_cache(); }

// Reads CACHE [LAZY] TABLE name [OPTIONS (...)] [[AS] query]. LAZY and OPTIONS are matched as the
// text of Var tokens, ignoring case.
qe::Expression Parser::parse_cache() {
  expect(TokenType::Cache);
  qe::Cache c;
  if (check(TokenType::Var) && equals_ignore_case(peek_text(), "lazy")) {
    skip();
    c.lazy = true;
  }
  expect(TokenType::Table);
  c.table = make_identifier(expect_identifier_text());
  if (check(TokenType::Var) && equals_ignore_case(peek_text(), "options")) {
    skip();
    expect(TokenType::LParen);
    do {
      // A key may be a string, a national string or an identifier, and each keeps its own node
      // type.
      qe::Expression key;
      if (check(TokenType::String)) {
        key = string_literal(advance_text());
      } else if (check(TokenType::NationalString)) {
        key = qe::Expression::make(qe::Kind::Literal,
                                   qe::Literal(qe::Literal_NationalString{advance_text()}));
      } else {
        key = identifier_node(expect_identifier_text());
      }
      // The "=" between key and value is optional, but a value must follow.
      match(TokenType::Eq);
      c.options.emplace_back(std::move(key), parse_expression());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
  }
  if (!at_end()) {
    // A query that opens with SELECT or WITH needs no AS, and that token is left for
    // parse_statement to read. After AS, the statement may start with another word.
    if (check(TokenType::Select) || check(TokenType::With)) {
      c.query = parse_statement();
    } else if (match(TokenType::As)) {
      c.query = parse_statement();
    }
  }
  return qe::Expression::make(qe::Kind::Cache, std::move(c));
}

qe::Expression Parser::read_uncache(std::size_t) { return parse_uncache(); }

qe::Expression Parser::parse_uncache() {
  expect(TokenType::Uncache);
  expect(TokenType::Table);
  qe::Uncache u;
  // Both words are checked before they are skipped, so a lone IF is left for the name to deal
  // with.
  if (check(TokenType::If) && check_next(TokenType::Exists)) {
    skip();
    skip();
    u.if_exists = true;
  }
  u.table = make_identifier(expect_identifier_text());
  return qe::Expression::make(qe::Kind::Uncache, std::move(u));
}

// Skips INSTALL so that parse_install starts at the name, the same position it gets from
// parse_force_statement.
qe::Expression Parser::read_install(std::size_t) {
  skip();
  return parse_install(false);
}

qe::Expression Parser::parse_install(bool force) {
  qe::Install i;
  i.this_ = identifier_node(expect_identifier_or_keyword_text());
  if (match(TokenType::From)) i.from_ = parse_primary();
  // The node is created only for FORCE INSTALL; a plain INSTALL leaves the field unset.
  if (force) i.force = boolean_node(true);
  return qe::Expression::make(qe::Kind::Install, std::move(i));
}

qe::Expression Parser::read_force(std::size_t) {
  skip();
  return parse_force_statement();
}

// Expects FORCE to be consumed already. Only INSTALL has a structured form; other statements go to
// parse_as_command.
qe::Expression Parser::parse_force_statement() {
  if (match_identifier_word("INSTALL")) return parse_install(true);
  return parse_as_command();
}

qe::Expression Parser::read_refresh(std::size_t) {
  skip();
  return parse_refresh();
}

qe::Expression Parser::parse_refresh() {
  qe::Refresh r;
  if (match(TokenType::Table)) {
    r.kind = "TABLE";
  } else if (check_word("materialized") && word_at(*this, 1, "view")) {
    // VIEW was checked as the next word too, so an object that is itself called materialized is
    // still read as a name.
    skip();
    skip();
    r.kind = "MATERIALIZED VIEW";
  }
  // The target may be a string or an object name. The string is tried first, and only if there is
  // none is the name wrapped in a Table node.
  if (std::optional<qe::Expression> s = parse_string()) {
    r.this_ = std::move(*s);
  } else {
    r.this_ = qe::Expression::make(qe::Kind::Table, parse_object_name());
  }
  return qe::Expression::make(qe::Kind::Refresh, std::move(r));
}

qe::Expression Parser::read_attach(std::size_t) {
  skip();
  return parse_attach_detach(true);
}

qe::Expression Parser::read_detach(std::size_t) {
  skip();
  return parse_attach_detach(false);
}

// ATTACH and DETACH share the database word, the existence test, the target and the alias; only
// ATTACH goes on to read options.
qe::Expression Parser::parse_attach_detach(bool is_attach) {
  // DATABASE is optional and may arrive as its own token or as an identifier word; either way it
  // is dropped.
  if (!match(TokenType::Database)) match_identifier_word("database");
  // The phrase depends on the statement, IF NOT EXISTS for ATTACH and IF EXISTS for DETACH, and
  // both end up in the same exists flag.
  bool exists = is_attach ? match_words({"if", "not", "exists"}) : match_words({"if", "exists"});
  qe::Expression target = parse_expression();
  // An alias wraps the target in an Alias node, so consumers of this_ can meet either the bare
  // expression or the wrapped one.
  if (match(TokenType::As)) {
    qe::Alias alias;
    alias.this_ = std::move(target);
    alias.alias = expect_identifier_or_keyword();
    target = qe::Expression::make(qe::Kind::Alias, std::move(alias));
  }
  if (!is_attach) {
    qe::Detach d;
    d.this_ = std::move(target);
    d.exists = exists;
    return qe::Expression::make(qe::Kind::Detach, std::move(d));
  }
  qe::Attach a;
  a.this_ = std::move(target);
  a.exists = exists;
  if (match(TokenType::LParen)) {
    // An option is a name with an optional value. (TYPE sqlite, READ_ONLY) gives TYPE with the
    // identifier sqlite, then READ_ONLY with no value, since a comma or closing parenthesis right
    // after the name means none was written.
    while (!at_end() && !check(TokenType::RParen)) {
      qe::AttachOption o;
      o.this_ = upper_identifier(advance_text());
      if (!at_end() && !check(TokenType::RParen) && !check(TokenType::Comma)) {
        if (match(TokenType::True)) {
          o.expression = boolean_node(true);
        } else if (match(TokenType::False)) {
          o.expression = boolean_node(false);
        } else if (check(TokenType::String)) {
          o.expression = string_literal(advance_text());
        } else {
          // Any other token is taken by its text as an identifier, so a number in this place does
          // not become a number literal.
          o.expression = identifier_node(advance_text());
        }
      }
      a.expressions.push_back(qe::Expression::make(qe::Kind::AttachOption, std::move(o)));
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::Attach, std::move(a));
}

qe::Expression Parser::read_get(std::size_t) { return parse_get_command(); }

qe::Expression Parser::parse_get_command() {
  std::vector<TextPiece> pieces;
  // The keyword is stored as "GET" however it was typed, with its token type read before the skip
  // moves past it.
  pieces.push_back({"GET", peek().token_type});
  skip();
  while (!at_end() && !check(TokenType::Semicolon)) {
    const ParserToken& t = peek();
    std::string text;
    if (t.token_type == TokenType::String) {
      // The quotes are written back around strings and quoted identifiers here, so the rebuilt
      // command still shows which kind each one was.
      text = fmt::format("'{}'", t.text());
    } else if (t.token_type == TokenType::QuotedIdentifier) {
      text = fmt::format("\"{}\"", t.text());
    } else {
      text = t.text_string();
    }
    pieces.push_back({std::move(text), t.token_type});
    skip();
  }
  return command_node(join_token_texts(std::move(pieces)));
}

std::vector<qe::Expression> Parser::parse_options_list() {
  std::vector<qe::Expression> items;
  // No parenthesis gives an empty list with nothing consumed, so callers cannot tell it from "()"
  // by the result alone.
  if (!match(TokenType::LParen)) return items;
  while (!check(TokenType::RParen)) {
    std::optional<qe::Expression> item = parse_assignment();
    // An item that does not parse ends the list, and the expect below then requires the closing
    // parenthesis at that point.
    if (!item) break;
    items.push_back(std::move(*item));
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::RParen);
  return items;
}

}  // namespace quilm_sql::parser
