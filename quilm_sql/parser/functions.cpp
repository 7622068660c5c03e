// Function calls: the call entries, argument lists and argument forms, the shared call steps and
// the generic call.
#include <initializer_list>

#include <fmt/format.h>

#include "quilm_sql/function_registry.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_sets.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// A cheap lookahead that consumes nothing. A true result is only a hint, since a column or a named
// argument may also be called `model`; parse_table_argument decides.
bool opens_table_argument(const Parser& p) {
  return !p.at_end() &&
         (p.check(TokenType::Table) ||
          (!p.split_half && equals_ignore_case(p.peek().text(), "model")));
}

// The dialects in which parse_function_argument treats a leading `variadic` as a keyword rather
// than as an argument's name.
constexpr DialectSet kPostgresLike{DialectType::PostgreSQL, DialectType::Redshift};

}  // namespace

// ----- call entries -----

std::optional<qe::Expression> Parser::parse_function() {
  bool escaped = false;
  if (check(TokenType::LBrace)) {
    // The brace is consumed only when `fn` follows it, as in `{fn NOW()}`. Any other use of a
    // brace is left unread.
    const ParserToken* next = peek_at(1);
    if (next != nullptr && equals_ignore_case(next->text(), "fn")) {
      skip();
      skip();
      escaped = true;
    }
  }
  auto call = parse_function_call();
  if (call && escaped) match(TokenType::RBrace);
  return call;
}

// Returns nullopt without consuming a token when no call starts here, so the caller can go on to
// another reading from the same position.
std::optional<qe::Expression> Parser::parse_function_call() {
  if (at_end()) return std::nullopt;
  const ParserToken& name_token = peek();
  TokenType kind = name_token.token_type;
  // The node keeps the name as it was written; the upper-case copy serves the registry lookup
  // alone.
  std::string name = name_token.text_string();
  std::string upper = ascii_upper(name);
  bool clickhouse = is(DialectType::ClickHouse);
  bool niladic = is_no_paren_function(kind) &&
                 !(clickhouse && kind == TokenType::CurrentTimestamp);
  // The registry is asked only about words whose token kind does not already mark them.
  // ClickHouse's CURRENT_TIMESTAMP is kept out by kind above and by name here, so in that dialect
  // it never becomes a call without parentheses.
  if (!niladic && !is_no_paren_function(kind))
    niladic = function_registry::is_niladic_function(upper) &&
              !(clickhouse && upper == "CURRENT_TIMESTAMP");
  // A niladic name followed by `(` is not finished here: it has to pass the callable test below
  // like any other name.
  if (niladic && !check_next(TokenType::LParen)) {
    skip();
    qe::Function f;
    f.name = std::move(name);
    f.no_parens = true;
    return qe::Expression::make(qe::Kind::Function, std::move(f));
  }
  // Several of these kinds are keywords that also name functions. The parenthesis required on the
  // next line keeps `LEFT JOIN` from being taken for a call to LEFT.
  bool callable = kind == TokenType::Identifier || kind == TokenType::Var ||
                  kind == TokenType::Index || kind == TokenType::Insert ||
                  kind == TokenType::Left || kind == TokenType::Replace ||
                  kind == TokenType::Right || kind == TokenType::Row || kind == TokenType::If;
  if (!callable || !check_next(TokenType::LParen)) return std::nullopt;
  skip();
  skip();
  qe::Function f;
  f.name = std::move(name);
  f.distinct = match(TokenType::Distinct);
  f.args = parse_function_args_list();
  expect(TokenType::RParen);
  return parse_window_modifiers(qe::Expression::make(qe::Kind::Function, std::move(f)));
}

// Tries to read TABLE or `model` followed by a table name. On failure the position is put back to
// the opening word, so callers can try their other readings.
std::optional<qe::Expression> Parser::parse_table_argument() {
  if (!opens_table_argument(*this)) return std::nullopt;
  Mark start = save();
  std::string prefix = ascii_upper(peek_text());
  skip();
  // With `:=` or `=>` next, the word is the name of a named argument, as in `model => x`, and not
  // a prefix.
  if (!at_end() && !check(TokenType::ColonEq) && !check(TokenType::FArrow)) {
    if (auto table = parse_table_parts()) {
      qe::TableArgument argument;
      argument.prefix = std::move(prefix);
      argument.this_ = std::move(*table);
      return qe::Expression::make(qe::Kind::TableArgument, std::move(argument));
    }
  }
  restore(start);
  return std::nullopt;
}

// Reads the arguments up to the closing parenthesis, which is left for the caller to expect. The
// specific forms are tried before parse_assignment, each one only if the one before gave nothing.
std::vector<qe::Expression> Parser::parse_function_args_list() {
  std::vector<qe::Expression> args;
  if (check(TokenType::RParen)) return args;
  while (true) {
    std::size_t start = position;
    std::optional<qe::Expression> argument = parse_clickhouse_star_like();
    if (!argument) argument = parse_table_argument();
    if (!argument) argument = parse_assignment();
    // An argument that fails after consuming tokens is an error, not a gap in the list: read it
    // again to raise that error.
    if (!argument && position != start) {
      position = start;
      parse_or();
    }
    if (argument) {
      // Oracle's `x DEFAULT 0 ON CONVERSION ERROR` is parsed only to find where it ends. The
      // argument already read is then replaced by a Raw node holding the text from `start`, so `x`
      // is part of that text.
      if (is(DialectType::Oracle) && match(TokenType::Default)) {
        parse_expression();
        expect(TokenType::On);
        match_identifier_word("conversion");
        match_identifier_word("error");
        qe::Raw raw;
        raw.sql = tokens_text(start, position);
        argument = qe::Expression::make(qe::Kind::Raw, std::move(raw));
      } else if (match(TokenType::As)) {
        const ParserToken& name = peek();
        // The quoting has to be read before advance_text moves past the name.
        bool quoted = name.token_type == TokenType::QuotedIdentifier;
        std::string text = advance_text();
        argument = alias_node(std::move(*argument), make_identifier(std::move(text), quoted));
      }
      args.push_back(std::move(*argument));
    }
    // When no argument was found and nothing was consumed, no entry is added but the comma is
    // still taken, so an empty place in the list leaves no trace in the result.
    if (!match(TokenType::Comma)) break;
  }
  return args;
}

// Expects at least one argument, so callers test for `)` before calling. Only in ClickHouse can
// the result be empty, when the list holds nothing but SETTINGS.
std::vector<qe::Expression> Parser::parse_function_arguments() {
  std::vector<qe::Expression> args;
  bool clickhouse = is(DialectType::ClickHouse);
  // Looks at three tokens, SETTINGS, a name and `=`, so that an argument which is merely called
  // `settings` is still read as an argument.
  auto settings_tail = [&] {
    const ParserToken* key = peek_at(1);
    return clickhouse && check(TokenType::Settings) && key != nullptr &&
           (key->token_type == TokenType::Identifier || key->token_type == TokenType::Var) &&
           peek_at(2) != nullptr && peek_at(2)->token_type == TokenType::Eq;
  };
  while (true) {
    // ClickHouse takes a query as an argument without parentheses of its own, as in `view(SELECT
    // 1)`.
    if (clickhouse && (check(TokenType::Select) || check(TokenType::With))) {
      args.push_back(parse_statement());
      if (!match(TokenType::Comma)) break;
      continue;
    }
    // Tested before each argument because SETTINGS may come after a comma, `f(x, SETTINGS a = 1)`.
    // The test after the loop also covers the form without the comma.
    if (settings_tail()) break;
    args.push_back(parse_function_argument());
    if (!match(TokenType::Comma)) break;
    // Repeated commas count as one, so `f(a,,b)` gives two arguments.
    while (match(TokenType::Comma)) {
    }
  }
  if (settings_tail()) parse_clickhouse_call_settings();
  return args;
}

// ClickHouse SETTINGS inside a call: read and dropped.
void Parser::parse_clickhouse_call_settings() {
  skip();
  while (true) {
    // Stops at the first token that cannot be a setting's name, which leaves the closing
    // parenthesis for the caller.
    if (at_end() || !(is_name_like_kind(peek().token_type) || check_nonreserved_keyword())) break;
    skip();
    if (match(TokenType::Eq)) parse_primary();
    if (!match(TokenType::Comma)) break;
  }
}

// The first expression is read unconditionally, and so is one after every comma, so neither an
// empty list nor a trailing comma is handled here.
std::vector<qe::Expression> Parser::parse_expressions_with_aliases() {
  std::vector<qe::Expression> items;
  do {
    qe::Expression e = parse_expression();
    if (match(TokenType::As))
      e = alias_node(std::move(e), make_identifier(expect_identifier_or_keyword_text()));
    items.push_back(std::move(e));
  } while (match(TokenType::Comma));
  return items;
}

// In BigQuery `SAFE.` before a function is a prefix and not an object, so such a call becomes a
// plain function. `safe.substr(x, 1)` gets the name `SAFE.substr`: the prefix is written in upper
// case and the method keeps its spelling.
qe::Expression Parser::parse_method_call(qe::Expression receiver, qe::Identifier method,
                                         std::vector<qe::Expression> args) const {
  if (is(DialectType::BigQuery) && !method.quoted) {
    const qe::Identifier* name = nullptr;
    if (const auto* id = receiver.get_if<qe::Identifier>()) name = id;
    // The receiver may arrive as an identifier or as a column. A qualified column such as `t.safe`
    // is a real receiver and stays a method call, as does a quoted name.
    if (const auto* col = receiver.get_if<qe::Column>(); col && !col->table) name = &col->name;
    if (name != nullptr && !name->quoted && equals_ignore_case(name->name, "safe")) {
      qe::Function f;
      f.name = fmt::format("SAFE.{}", method.name);
      f.args = std::move(args);
      return qe::Expression::make(qe::Kind::Function, std::move(f));
    }
  }
  qe::MethodCall call;
  call.this_ = std::move(receiver);
  call.method = std::move(method);
  call.args = std::move(args);
  return qe::Expression::make(qe::Kind::MethodCall, std::move(call));
}

// ----- argument forms -----

bool Parser::check_data_type_name() const {
  if (at_end() || split_half) return false;
  // Compared ignoring case in place, only with the names of the word's length: most arguments
  // are column names, which match none.
  const std::string_view word = peek_text();
  auto any_of = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (equals_ignore_case(word, n)) return true;
    return false;
  };
  // A name is compared only under its own length, so a new type name has to be added to the case
  // that matches its size or it will never be found.
  switch (word.size()) {
    case 3: return any_of({"INT", "MAP"});
    case 4: return any_of({"REAL", "CHAR", "TEXT", "BOOL", "DATE", "TIME", "BLOB", "JSON"});
    case 5: return any_of({"FLOAT", "NCHAR", "ARRAY"});
    case 6: return any_of({"BIGINT", "DOUBLE", "STRING", "BINARY", "STRUCT", "OBJECT", "NUMBER"});
    case 7:
      return any_of({"INTEGER", "TINYINT", "DECIMAL", "NUMERIC", "VARCHAR", "BOOLEAN", "VARIANT"});
    case 8: return any_of({"SMALLINT", "NVARCHAR", "DATETIME", "INTERVAL", "VARCHAR2"});
    case 9: return any_of({"TIMESTAMP", "VARBINARY"});
    default: return false;
  }
}

// Reads one argument in stages: a table argument, then the forms that begin with a name (lambda,
// `:=`, `=>`), and otherwise a plain expression. Aliases and comments are then wrapped around
// whichever node came out.
qe::Expression Parser::parse_function_argument() {
  auto name_token = [&] {
    return !at_end() && !split_half &&
           (is_name_like_kind(peek().token_type) || check_nonreserved_keyword());
  };
  qe::Expression argument;
  bool done = false;
  if (opens_table_argument(*this)) {
    if (auto table = parse_table_argument()) {
      argument = std::move(*table);
      // Reached when the opening word was not followed by a table. If it can serve as a name, the
      // named forms below still get their turn, which is how `model => x` is read.
      done = true;
    } else if (!name_token()) {
      argument = parse_expression();
      done = true;
    }
  }
  if (!done && !name_token()) {
    argument = parse_expression();
    done = true;
  }
  if (!done) {
    Mark at_name = save();
    // A view of the token's text: most names here are plain arguments, read again below, and
    // only a named argument or a lambda keeps the name.
    const std::string_view name = peek_text();
    skip();
    std::optional<qe::Expression> form;
    // The flag switches off all the named forms, so the position is restored and parse_expression
    // sees the argument from `variadic` on.
    bool variadic = is(kPostgresLike) && equals_ignore_case(name, "variadic");
    // A name followed by a type is of interest only as a typed lambda parameter, `x INT -> x + 1`.
    // Without the arrow `form` stays empty, and the restore below gives back the type's tokens as
    // well as the name.
    if (!variadic && check_data_type_name()) {
      qe::DataType type = parse_data_type();
      if (arrow_opens_lambda()) {
        skip();
        qe::LambdaExpr lambda;
        lambda.parameters.push_back(make_identifier(std::string(name)));
        lambda.body = parse_expression();
        lambda.parameter_types.push_back(std::move(type));
        form = qe::Expression::make(qe::Kind::Lambda, std::move(lambda));
      }
    } else if (!variadic && match(TokenType::ColonEq)) {
      qe::NamedArgument named;
      named.name = make_identifier(std::string(name));
      named.value = parse_expression();
      named.separator = qe::NamedArgSeparator::ColonEq;
      form = qe::Expression::make(qe::Kind::NamedArgument, std::move(named));
    } else if (!variadic && arrow_opens_lambda()) {
      skip();
      qe::LambdaExpr lambda;
      lambda.parameters.push_back(make_identifier(std::string(name)));
      lambda.body = parse_expression();
      form = qe::Expression::make(qe::Kind::Lambda, std::move(lambda));
    } else if (!variadic && match(TokenType::FArrow)) {
      qe::NamedArgument named;
      named.name = make_identifier(std::string(name));
      // Snowflake accepts a query without parentheses as the value of a named argument, `f(q =>
      // SELECT 1)`.
      named.value = is(DialectType::Snowflake) && (check(TokenType::With) || check(TokenType::Select))
                        ? parse_statement()
                        : parse_expression();
      named.separator = qe::NamedArgSeparator::DArrow;
      form = qe::Expression::make(qe::Kind::NamedArgument, std::move(named));
    }
    if (form) {
      argument = std::move(*form);
    } else {
      // Back to the token before the name: for `a + 1` the name `a` has been skipped, and
      // parse_expression would otherwise start at `+`.
      restore(at_name);
      argument = parse_expression();
    }
  }
  if (is(DialectType::ClickHouse) && check(TokenType::As)) {
    const ParserToken* name = peek_at(1);
    const ParserToken* closer = peek_at(2);
    // The alias is taken only if a comma or `)` comes right after it. In `x AS Decimal(10, 2)` the
    // token after the word is `(`, so AS is left for the caller. Keywords are accepted as aliases
    // here too.
    if (name != nullptr && name->token_type != TokenType::RParen &&
        name->token_type != TokenType::Comma &&
        (is_name_like_kind(name->token_type) || is_keyword_type(name->token_type)) &&
        closer != nullptr &&
        (closer->token_type == TokenType::Comma || closer->token_type == TokenType::RParen)) {
      skip();
      bool quoted = name->token_type == TokenType::QuotedIdentifier;
      std::string text = advance_text();
      argument = alias_node(std::move(argument), make_identifier(std::move(text), quoted));
    }
  }
  argument = parse_clickhouse_implicit_alias(std::move(argument));
  // Comments are picked up from the last consumed token, hence the position test, and only for
  // literal-like arguments.
  if (position > 0 && is_literal_like(argument)) {
    const auto& comments = previous_comments();
    if (!comments.empty()) argument = annotated(std::move(argument), comments);
  }
  return argument;
}

// Reads an alias written without AS, as in `f(a b, c)`. Two adjacent names are not enough: the
// token after the second must be one that can end or continue an argument, otherwise the
// expression is returned and nothing is consumed.
qe::Expression Parser::parse_clickhouse_implicit_alias(qe::Expression e) {
  if (!is(DialectType::ClickHouse) || !(check(TokenType::Identifier) || check(TokenType::Var)))
    return e;
  const ParserToken* next = peek_at(1);
  if (next == nullptr) return e;
  TokenType k = next->token_type;
  if (k != TokenType::RParen && k != TokenType::Comma && k != TokenType::For &&
      k != TokenType::From && k != TokenType::As)
    return e;
  return alias_node(std::move(e), make_identifier(advance_text()));
}

// Unlike parse_clickhouse_argument_alias, this does not look at what follows the name, so it suits
// only places where AS cannot introduce a type.
qe::Expression Parser::parse_clickhouse_as_alias(qe::Expression e) {
  if (!is(DialectType::ClickHouse) || !check(TokenType::As)) return e;
  const ParserToken* name = peek_at(1);
  if (name == nullptr || !is_name_like_kind(name->token_type)) return e;
  skip();
  bool quoted = name->token_type == TokenType::QuotedIdentifier;
  return alias_node(std::move(e), make_identifier(advance_text(), quoted));
}

// Takes both spellings of the alias, with AS and without, and only when a closing token follows
// the name. AS is itself such a token: in `x AS y AS String` the first AS names `y`, and the
// second stays for the caller.
qe::Expression Parser::parse_clickhouse_argument_alias(qe::Expression e) {
  if (!is(DialectType::ClickHouse)) return e;
  auto closer = [](const ParserToken* t) {
    if (t == nullptr) return false;
    TokenType k = t->token_type;
    return k == TokenType::RParen || k == TokenType::Comma || k == TokenType::For ||
           k == TokenType::As || k == TokenType::From;
  };
  if (check(TokenType::As)) {
    const ParserToken* name = peek_at(1);
    if (name != nullptr && is_name_like_kind(name->token_type) && closer(peek_at(2))) {
      skip();
      bool quoted = name->token_type == TokenType::QuotedIdentifier;
      return alias_node(std::move(e), make_identifier(advance_text(), quoted));
    }
    // An AS that introduces no alias, as in `x AS Decimal(10, 2)`, is left unread along with
    // everything after it.
    return e;
  }
  if ((check(TokenType::Identifier) || check(TokenType::Var)) && closer(peek_at(1)))
    return alias_node(std::move(e), make_identifier(advance_text()));
  return e;
}

// WHERE is optional inside the parentheses, so `FILTER (x > 1)` gives the same condition as
// `FILTER (WHERE x > 1)`.
std::optional<qe::Expression> Parser::parse_filter_clause() {
  if (!match(TokenType::Filter)) return std::nullopt;
  expect(TokenType::LParen);
  match(TokenType::Where);
  qe::Expression condition = parse_expression();
  expect(TokenType::RParen);
  return condition;
}

// Sets only the parts passed in; ORDER BY, LIMIT and the nulls treatment keep their defaults.
// parse_generic_function_call therefore fills its own node for ordinary aggregates and uses this
// one for the WITHIN GROUP forms.
qe::Expression Parser::build_aggregate_function(std::string name, std::vector<qe::Expression> args,
                                                bool distinct, std::optional<qe::Expression> filter) {
  qe::AggregateFunction f;
  f.name = std::move(name);
  f.args = std::move(args);
  f.distinct = distinct;
  if (filter) f.filter = std::move(*filter);
  return qe::Expression::make(qe::Kind::AggregateFunction, std::move(f));
}

// Does not run normalize_date_unit_argument, so a date unit among the arguments stays in the form
// the caller gives it.
qe::Expression Parser::build_plain_function(std::string name, std::vector<qe::Expression> args) {
  qe::Function f;
  f.name = std::move(name);
  f.args = std::move(args);
  return qe::Expression::make(qe::Kind::Function, std::move(f));
}

}  // namespace quilm_sql::parser
