// The identifier-led primary: every column reference and every call by name goes through here.
#include <array>

#include "quilm_sql/function_registry.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// A Column node with an empty record, made without the dispatch over every kind (default-
// initialised, see new_node).
qe::Expression new_column() {
  qe::Expression e;
  qe::detail::NodeAccess::set(e, qe::Kind::Column, new qe::Column);
  return e;
}

// The Column node is filled where it lives: a column is the most common node of a tree, and
// building the record aside and moving it in cost as much again.
qe::Expression column_of(qe::Identifier&& name, qe::Identifier* table,
                         const std::vector<std::string>& comments) {
  qe::Expression e = new_column();
  auto& c = e.as<qe::Column>();
  c.name = std::move(name);
  if (table != nullptr) c.table = std::move(*table);
  if (!comments.empty()) c.trailing_comments = comments;
  return e;
}

qe::Expression column_of(qe::Identifier&& name) {
  return column_of(std::move(name), nullptr, tokens::kNoTexts);
}

qe::Expression dot_access(qe::Identifier first, std::string field) {
  qe::DotAccess d;
  d.this_ = column_of(std::move(first));
  d.field.name = std::move(field);
  return qe::Expression::make(qe::Kind::Dot, std::move(d));
}

// `->` is the JSON operator here and never opens a lambda.
constexpr DialectSet kArrowIsJsonOnly{DialectType::PostgreSQL,  DialectType::Redshift,
                                      DialectType::MySQL,       DialectType::SQLite,
                                      DialectType::Materialize, DialectType::RisingWave,
                                      DialectType::CockroachDB, DialectType::TiDB};
// `->` is both the JSON operator and the lambda arrow here. A string after it is read as a JSON
// path: a lambda whose whole body is one string literal is not written in practice, while
// `col -> 'key'` is the common JSON access.
constexpr DialectSet kArrowIsJsonOrLambda{DialectType::Generic, DialectType::DuckDB,
                                          DialectType::StarRocks};

}  // namespace

bool Parser::arrow_opens_lambda() const {
  if (!check(TokenType::Arrow) || is(kArrowIsJsonOnly)) return false;
  if (!is(kArrowIsJsonOrLambda)) return true;
  const ParserToken* next = peek_at(1);
  return next == nullptr || next->token_type != TokenType::String;
}

// parse_identifier_expression is the one reader of identifier-led primaries (the
// identifier-led reader of the function-call grammar).
qe::Expression Parser::parse_identifier_expression() { return parse_identifier_expression_steps(); }

qe::Expression Parser::parse_identifier_expression_steps() {
  // Most words here are column names: the upper-case form of the word is built only for a call
  // or for a word that may be niladic, on the stack when it is short.
  const std::string_view word = peek_text();
  char short_upper[40];
  std::string long_upper;
  std::string_view upper;
  auto make_upper = [&] {
    if (word.size() <= sizeof short_upper) {
      for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        short_upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      }
      upper = std::string_view(short_upper, word.size());
    } else {
      long_upper = ascii_upper(word);
      upper = long_upper;
    }
  };
  const bool call_follows = check_next(TokenType::LParen);
  if (call_follows) {
    make_upper();
  } else if (!check_next(TokenType::Dot) && function_registry::is_niladic_word(word) &&
             !(is(DialectType::ClickHouse) && equals_ignore_case(word, "CURRENT_TIMESTAMP"))) {
    qe::Function f;
    f.name = advance_text();
    f.no_parens = true;
    return parse_json_path_ops(qe::Expression::make(qe::Kind::Function, std::move(f)));
  }
  // A name followed by no call, dot or arrow is a column: its record is filled from the token
  // where it lives, as the readers below would fill it after taking the name aside.
  if (!split_half && !is(DialectType::Oracle) && is_name_like_kind(peek().token_type)) {
    const ParserToken* next = peek_at(1);
    const TokenType after = next != nullptr ? next->token_type : TokenType::Eof;
    if (after != TokenType::LParen && after != TokenType::Dot && after != TokenType::Arrow)
      return take_plain_column();
    // `table.column` with no call after it: the column is filled from the two name tokens
    // where it lives, as parse_qualified_forms would fill it from the names taken aside.
    if (after == TokenType::Dot) {
      const ParserToken* second = peek_at(2);
      const ParserToken* third = peek_at(3);
      if (second != nullptr && is_name_like_kind(second->token_type) &&
          (third == nullptr || third->token_type != TokenType::LParen))
        return take_qualified_column();
    }
  }
  std::size_t name_index = position;
  qe::Identifier name = expect_plain_identifier();
  bool teradata_format = is(DialectType::Teradata) && check(TokenType::LParen) &&
                         peek_at(1) != nullptr && peek_at(1)->token_type == TokenType::Format;
  if (check(TokenType::LParen) && !teradata_format) {
    skip();
    // A digit-led MySQL name spans several tokens, so the parenthesis may not be the word's
    // neighbour.
    if (!call_follows) make_upper();
    qe::Expression call = parse_typed_function(std::move(name.name), upper, name.quoted);
    if (is(DialectType::Snowflake) && upper == "IDENTIFIER" && check(TokenType::LParen)) {
      std::string text = source_text(name_index, position - 1);
      if (text.empty()) text = tokens_text(name_index, position);
      skip();
      std::vector<qe::Expression> args = parse_function_args_list();
      expect(TokenType::RParen);
      call = build_plain_function(std::move(text), std::move(args));
    }
    return parse_window_modifiers(std::move(call));
  }
  if (check(TokenType::Dot)) return parse_qualified_forms(std::move(name));
  if (!name.quoted && (is(DialectType::Oracle))) {
    if (auto kind = qe::pseudocolumn_from_str(name.name)) {
      qe::Pseudocolumn p;
      p.kind = *kind;
      return qe::Expression::make(qe::Kind::Pseudocolumn, std::move(p));
    }
  }
  // Typed calls read their arguments through here as well; a string after the arrow stays a
  // JSON path in every dialect, a lambda's body being hardly ever one string.
  const ParserToken* after_arrow = peek_at(1);
  if (arrow_opens_lambda() &&
      !(after_arrow != nullptr && after_arrow->token_type == TokenType::String)) {
    skip();
    qe::LambdaExpr lambda;
    lambda.parameters.push_back(std::move(name));
    lambda.body = parse_expression();
    return qe::Expression::make(qe::Kind::Lambda, std::move(lambda));
  }
  return parse_json_path_ops(
      column_of(std::move(name), nullptr, tokens[name_index].trailing_comments));
}

qe::Expression Parser::take_plain_column() {
  const ParserToken& t = peek();
  qe::Expression e = new_column();
  auto& c = e.as<qe::Column>();
  set_text(c.name.name, t.text());
  c.name.quoted = t.token_type == TokenType::QuotedIdentifier;
  assign_comments(c.trailing_comments, t.trailing_comments);
  skip();
  return parse_json_path_ops(std::move(e));
}

qe::Expression Parser::take_qualified_column() {
  const ParserToken& first = tokens[position];
  const ParserToken& second = tokens[position + 2];
  qe::Expression e = new_column();
  auto& c = e.as<qe::Column>();
  set_text(c.name.name, second.text());
  c.name.quoted = second.token_type == TokenType::QuotedIdentifier;
  qe::Identifier& table = c.table.emplace();
  set_text(table.name, first.text());
  table.quoted = first.token_type == TokenType::QuotedIdentifier;
  assign_comments(c.trailing_comments, second.trailing_comments);
  position += 3;
  return parse_json_path_ops(std::move(e));
}

namespace {

// Tokens after a word that send it past the plain column: a call, a dot or arrow, a typed or
// introduced literal (a string or number next), a type constructor (`{` or `<` next).
constexpr auto kNotAfterPlainColumn = kind_set({
    TokenType::LParen, TokenType::Dot, TokenType::Arrow, TokenType::String, TokenType::Number,
    TokenType::BitString, TokenType::HexString, TokenType::LBrace, TokenType::Lt,
    TokenType::For});

bool begins_two_word_type(std::string_view w) {
  switch (w.size()) {
    case 3: return equals_ignore_case(w, "bit");
    case 4: return equals_ignore_case(w, "char");
    case 6: return equals_ignore_case(w, "double");
    case 8: return equals_ignore_case(w, "national");
    case 9: return equals_ignore_case(w, "character");
    default: return false;
  }
}

// The words parse_primary, parse_keyword_primary and parse_word_primary try before a name, and
// a leading '@' (ABS in two dialects): a word led by one of these is for the full readers.
[[gnu::always_inline]] inline bool first_word_for_readers(std::string_view w) {
  if (w.empty() || w.front() == '@') return true;
  switch (w.size()) {
    case 6: return equals_ignore_case(w, "binary");
    case 8: return equals_ignore_case(w, "variadic");
    case 11: return equals_ignore_case(w, "approximate") || equals_ignore_case(w, "timestamptz");
    case 12: return equals_ignore_case(w, "timestamp_tz");
    case 15: return equals_ignore_case(w, "connect_by_root");
    default: return false;
  }
}

}  // namespace

bool Parser::plain_column_here() const {
  if (split_half || at_end() || is(DialectType::Oracle) || !is_name_like_kind(peek().token_type))
    return false;
  const ParserToken* next = peek_at(1);
  if (next != nullptr && kNotAfterPlainColumn[static_cast<std::size_t>(next->token_type)])
    return false;
  const std::string_view w = peek().text();
  if (first_word_for_readers(w)) return false;
  // The first word of a type of two words before a name is for the full reader: it may begin
  // a typed literal (`double precision '1'`) in the grammars that have them.
  if (is(kPostgresOrDuckDb) && next != nullptr && is_name_kind(next->token_type) &&
      begins_two_word_type(w))
    return false;
  return !function_registry::is_niladic_word(w);
}

bool Parser::qualified_column_after_dot() const {
  if (split_half || is(DialectType::Oracle) || position + 2 >= token_count) return false;
  const ParserToken& first = tokens[position];
  // The kinds parse_primary hands to parse_word_primary; the other words that may name a
  // table take their own readers first.
  if (first.token_type != TokenType::Identifier && first.token_type != TokenType::Var &&
      first.token_type != TokenType::QuotedIdentifier)
    return false;
  if (!is_name_like_kind(tokens[position + 2].token_type)) return false;
  // A call after the second name is a method or a qualified function; a string or a further
  // dot after it may make the two names a qualified type of a typed literal.
  if (const ParserToken* third = peek_at(3)) {
    const TokenType t = third->token_type;
    if (t == TokenType::LParen || t == TokenType::String || t == TokenType::Dot) return false;
  }
  return !first_word_for_readers(first.text());
}

qe::Expression Parser::parse_qualified_forms(qe::Identifier first) {
  skip();  // the dot
  const bool clickhouse = is(DialectType::ClickHouse);
  if (match(TokenType::Star)) {
    std::vector<std::string> comments = previous_comments();
    qe::Expression star = parse_replace_function(std::move(first), std::move(comments));
    return clickhouse ? parse_clickhouse_star_tail(std::move(star)) : star;
  }
  if (check(TokenType::Number))
    return parse_json_path_ops(dot_access(std::move(first), advance_text()));
  if (clickhouse && match(TokenType::Caret)) {
    std::string field = "^";
    if (!at_end() && (check(TokenType::Identifier) || check(TokenType::Var) || check_keyword()))
      field += advance_text();
    return parse_json_path_ops(dot_access(std::move(first), std::move(field)));
  }
  if (clickhouse && check(TokenType::Dash) && check_next(TokenType::Number)) {
    skip();
    return parse_json_path_ops(dot_access(std::move(first), "-" + advance_text()));
  }
  qe::Identifier second = expect_identifier_or_keyword();
  if (check(TokenType::LParen) && peek_at(1) != nullptr &&
      peek_at(1)->token_type == TokenType::Plus && peek_at(2) != nullptr &&
      peek_at(2)->token_type == TokenType::RParen) {
    skip();
    skip();
    skip();
    qe::Expression c = column_of(std::move(second), &first, previous_comments());
    c.as<qe::Column>().join_mark = true;
    return parse_json_path_ops(std::move(c));
  }
  if (match(TokenType::LParen)) {
    std::vector<qe::Expression> args;
    if (!check(TokenType::RParen)) args = parse_function_arguments();
    expect(TokenType::RParen);
    qe::Expression receiver = column_of(std::move(first));
    return parse_json_path_ops(parse_method_call(std::move(receiver), std::move(second),
                                                 std::move(args)));
  }
  return parse_json_path_ops(column_of(std::move(second), &first, previous_comments()));
}

// ClickHouse modifiers after a qualified star: APPLY wraps it, EXCEPT and REPLACE lists are
// read and dropped.
qe::Expression Parser::parse_clickhouse_star_tail(qe::Expression star) {
  auto name_like = [&] {
    return !at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword());
  };
  while (true) {
    if (match(TokenType::Apply)) {
      qe::Expression applied;
      if (match(TokenType::LParen)) {
        applied = parse_expression();
        expect(TokenType::RParen);
      } else {
        applied = parse_expression();
      }
      qe::Apply a;
      a.this_ = std::move(star);
      a.expression = std::move(applied);
      star = qe::Expression::make(qe::Kind::Apply, std::move(a));
    } else if (match(TokenType::Except) || match(TokenType::Exclude)) {
      match_identifier_word("STRICT");
      if (match(TokenType::LParen)) {
        if (!check(TokenType::RParen)) {
          do parse_expression();
          while (match(TokenType::Comma));
        }
        expect(TokenType::RParen);
      } else if (check(TokenType::String)) {
        skip();  // a pattern of the names left out
      } else if (name_like()) {
        parse_expression();
      }
    } else if (match(TokenType::Replace)) {
      match_identifier_word("STRICT");
      auto item = [&] {
        parse_expression();
        if (match(TokenType::As) && name_like()) skip();
      };
      if (match(TokenType::LParen)) {
        do item();
        while (match(TokenType::Comma));
        expect(TokenType::RParen);
      } else {
        item();
      }
    } else {
      return star;
    }
  }
}

}  // namespace quilm_sql::parser
