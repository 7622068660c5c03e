// The unary level: prefix operators, typed string literals, the hand-off to the primary, and
// the postfix steps after a primary; also the operand of the JSON arrows.
#include <array>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/function_registry.h"
#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_sets.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;
constexpr DialectSet kAtSignAbs{D::PostgreSQL, D::DuckDB};

// The tokens that may lead a prefix operator's form in Parser::parse_unary: its switch, the
// operators of PostgreSQL's own making (a word, a Var, never leads one there), `@@` and PRIOR.
constexpr KindSet unary_operator_starts() {
  KindSet s = kPostgresOperatorStarts;
  s[static_cast<std::size_t>(TokenType::Var)] = false;
  for (TokenType k : {TokenType::Dash, TokenType::Not, TokenType::PipeSlash, TokenType::DPipeSlash,
                      TokenType::Tilde, TokenType::Hash, TokenType::AtAt, TokenType::QMarkPipe,
                      TokenType::DAt, TokenType::Prior})
    s[static_cast<std::size_t>(k)] = true;
  return s;
}
constexpr KindSet kUnaryOperatorStarts = unary_operator_starts();

// The tokens after a type's name that may go on to a typed literal: its string or number, or
// what may_begin_typed_literal reads on to.
constexpr KindSet kTypedLiteralSeconds =
    kind_set({TokenType::String, TokenType::Number, TokenType::With, TokenType::Time,
              TokenType::Var, TokenType::Identifier, TokenType::LParen, TokenType::Dot});

// Types whose name directly before a string makes a typed literal in every dialect.
constexpr std::string_view kTypedLiteralNames[] = {
    "BOX",     "XML",      "BIT",      "LINE",      "LSEG",      "PATH",      "INET",  "CIDR",
    "UUID",    "JSON",     "POINT",    "JSONB",     "CIRCLE",    "VARBIT",    "POLYGON",
    "MACADDR", "TSRANGE",  "MACADDR8", "NUMRANGE",  "INT4RANGE", "INT8RANGE", "TSTZRANGE",
    "DATERANGE"};

// The types whose name a parenthesis may follow before a typed literal's string: PostgreSQL's
// modifiers (`varchar(3) 'x'`, `numeric(10, 2) '1.5'`, `time(3) '10:00'`) and the fields of
// DuckDB's nested types (`STRUCT(a INTEGER) '...'`).
bool takes_type_modifiers(std::string_view name) {
  auto is = [&](std::string_view n) { return equals_ignore_case(name, n); };
  switch (name.size()) {
    case 3: return is("bit") || is("map");
    case 4: return is("char") || is("time");
    case 5: return is("float") || is("nchar") || is("union");
    case 6: return is("varbit") || is("bpchar") || is("timetz") || is("struct");
    case 7: return is("decimal") || is("numeric") || is("varchar");
    case 8: return is("interval");
    case 9: return is("timestamp") || is("character");
    case 11: return is("timestamptz");
    default: return false;
  }
}

// The cheap first test of Parser::postgres_type_before_string, by the token after the name: most
// names here begin a call, which only a type with modifiers continues.
bool may_begin_typed_literal(const Parser& p) {
  const ParserToken* second = p.peek_at(1);
  if (second == nullptr) return false;
  switch (second->token_type) {
    case TokenType::String: case TokenType::With: case TokenType::Time: case TokenType::Var:
    case TokenType::Identifier:
      return true;
    case TokenType::LParen:
      return takes_type_modifiers(p.peek().text());
    case TokenType::Dot: {
      // A qualified column is no type: a qualified type is followed by its string.
      const ParserToken* after = p.peek_at(3);
      return after != nullptr &&
             (after->token_type == TokenType::String || after->token_type == TokenType::Dot);
    }
    default:
      return false;
  }
}

// Words of the generic dialect that make a typed literal before a number or a string.
std::optional<qe::DataType> generic_literal_type(const std::string& u) {
  using T = qe::DataType;
  if (u == "INT") return T::Int{};
  if (u == "INTEGER") return T::Int{{}, true};
  if (u == "REAL") return T::Float{{}, {}, true};
  if (u == "FLOAT") return T::Float{};
  if (u == "DOUBLE") return T::Double{};
  if (u == "DECIMAL" || u == "NUMERIC") return T::Decimal{};
  if (u == "TINYINT") return T::TinyInt{};
  if (u == "SMALLINT") return T::SmallInt{};
  if (u == "BIGINT") return T::BigInt{};
  if (u == "CHAR") return T::Char{};
  if (u == "VARCHAR") return T::VarChar{};
  if (u == "TEXT" || u == "STRING") return T::Text{};
  if (u == "BOOL" || u == "BOOLEAN") return T::Boolean{};
  if (u == "BINARY") return T::Binary{};
  if (u == "VARBINARY") return T::VarBinary{};
  return std::nullopt;
}

// The type `read` takes from the cursor when a string follows it; otherwise nothing, with the
// cursor back at `m`.
template <class Read>
std::optional<qe::DataType> type_before_string(Parser& p, const Parser::Mark& m, Read read) {
  qe::DataType type;
  try {
    type = read();
  } catch (const ParseFailure&) {
    p.restore(m);
    return std::nullopt;
  }
  if (p.at_end() || p.peek().token_type != TokenType::String) {
    p.restore(m);
    return std::nullopt;
  }
  return type;
}

// The prefix forms below are read out of parse_unary's frame: every nested operand passes
// through that frame once per level, and with these forms compiled into it an optimising
// build's frame held a slot for each of them, which cut the nesting a thread's stack admits.

// DuckDB's unary plus, kept as the prefix operator it is.
[[gnu::noinline]] qe::Expression duckdb_plus(Parser& p) {
  p.skip();
  NestingStep step(p);
  qe::Anonymous plus;
  plus.this_ = identifier_node("+");
  plus.expressions.push_back(p.parse_unary());
  return qe::Expression::make(qe::Kind::Anonymous, std::move(plus));
}

// A symbolic prefix operator; it takes the arithmetic after it (`arithmetic_operand`) where all
// such operators share one level.
[[gnu::noinline]] qe::Expression prefix_operator(Parser& p, qe::Kind kind, const char* original,
                                                 bool arithmetic_operand) {
  p.skip();
  NestingStep step(p);
  qe::Expression operand = arithmetic_operand ? p.parse_additive() : p.parse_unary();
  if (original == nullptr) return unary_node(kind, std::move(operand));
  qe::UnaryFunc f;
  f.this_ = std::move(operand);
  f.original_name = std::string(original);
  return qe::Expression::make(kind, std::move(f));
}

[[gnu::noinline]] qe::Expression abs_of(qe::Expression e) {
  qe::UnaryFunc f;
  f.this_ = std::move(e);
  return qe::Expression::make(qe::Kind::Abs, std::move(f));
}

// `@name` where the sign is ABS: over the column, or over `@t.x`'s qualified column.
[[gnu::noinline]] qe::Expression at_sign_abs(Parser& p) {
  qe::Identifier name = make_identifier(std::string(p.peek().text().substr(1)));
  p.skip();
  if (p.check(TokenType::Dot) && p.peek_at(1) != nullptr &&
      is_name_like_kind(p.peek_at(1)->token_type)) {
    p.skip();
    qe::Identifier qualifier = std::move(name);
    name = make_identifier(p.advance_text());
    return abs_of(column_node(std::move(name), std::move(qualifier)));
  }
  qe::Expression col = column_node(std::move(name));
  if (p.is(D::DuckDB) && !p.at_end()) {
    switch (p.peek().token_type) {
      case TokenType::Dash: case TokenType::Plus: case TokenType::Star: case TokenType::Slash:
      case TokenType::Amp: case TokenType::Pipe: case TokenType::Caret: case TokenType::LtLt:
      case TokenType::GtGt: case TokenType::Percent:
        col = p.resume_arithmetic_chain(std::move(col));
        break;
      default:
        break;
    }
  }
  return abs_of(std::move(col));
}

}  // namespace

qe::Expression Parser::parse_unary() {
  check_stack_room(*this);
  if (check(TokenType::Plus)) {
    // DuckDB keeps a unary plus, which it prints (`+(x)`) in the name of an unaliased item, as
    // the prefix operator it is; the other dialects drop it.
    if (is(D::DuckDB)) return duckdb_plus(*this);
    while (check(TokenType::Plus)) skip();
  }
  if (at_end()) return parse_primary();
  const TokenType t = peek().token_type;
  // The commonest operands, a column name, a qualified column, a number or a string, go
  // straight to their readers when nothing here or in parse_primary would read them otherwise.
  if (!split_half) {
    if (plain_column_here()) return parse_postfix_operators(take_plain_column());
    if (qualified_column_here()) return parse_postfix_operators(take_qualified_column());
    if (t == TokenType::String) return parse_postfix_operators(parse_string_literal());
    if (t == TokenType::Number) {
      const ParserToken* n = peek_at(1);
      if (n == nullptr ||
          (n->token_type != TokenType::String && n->token_type != TokenType::Number))
        return parse_postfix_operators(parse_number_literal());
    }
  }
  // A symbolic prefix operator takes the arithmetic after it where all such operators share
  // one level.
  const bool loose_prefix = is(kOneOperatorLevel);
  auto prefix = [&](qe::Kind kind, const char* original) {
    return prefix_operator(*this, kind, original,
                           loose_prefix && kind != qe::Kind::Neg && kind != qe::Kind::Not);
  };
  // Most operands here are calls, parentheses and keywords, which lead none of these forms.
  if (kUnaryOperatorStarts[static_cast<std::size_t>(t)]) {
    switch (t) {
      case TokenType::Dash: return prefix(qe::Kind::Neg, nullptr);
      case TokenType::Not:
        if (is(D::ClickHouse)) return prefix(qe::Kind::Not, nullptr);
        break;
      case TokenType::PipeSlash: return prefix(qe::Kind::Sqrt, "|/");
      case TokenType::DPipeSlash: return prefix(qe::Kind::Cbrt, "||/");
      case TokenType::Tilde: return prefix(qe::Kind::BitwiseNot, nullptr);
      default: break;
    }
    if (is(kPostgresGrammar) &&
        (postgres_operator_may_start() || t == TokenType::Hash || t == TokenType::AtAt ||
         t == TokenType::QMarkPipe))
      if (std::optional<qe::Expression> op = parse_postgres_prefix_operator())
        return std::move(*op);
    if (t == TokenType::DAt) {
      if (is(kAtSignAbs) || check_next(TokenType::LParen) || check_next(TokenType::Dash)) {
        skip();
        NestingStep step(*this);
        return abs_of(loose_prefix ? parse_additive() : parse_bitwise_or());
      }
    }
    if (t == TokenType::Prior) {
      const ParserToken* n = peek_at(1);
      if (n != nullptr && n->token_type != TokenType::RParen &&
          n->token_type != TokenType::Comma && n->token_type != TokenType::Semicolon &&
          n->token_type != TokenType::As)
        return prefixed_bitwise_or<qe::Prior>(*this, qe::Kind::Prior);
    }
  }
  if (t == TokenType::Var && is(kAtSignAbs) && peek().text().size() > 1 &&
      peek().text().front() == '@')
    return at_sign_abs(*this);
  // A typed literal goes on as any literal does, into the JSON arrows: `json '{"a": 1}' -> 'a'`.
  if (const ParserToken* n = peek_at(1);
      n != nullptr && kTypedLiteralSeconds[static_cast<std::size_t>(n->token_type)]) {
    // Both typed-literal forms of every dialect need a string or a number right after the
    // type's name.
    if (n->token_type == TokenType::String || n->token_type == TokenType::Number) {
      if (std::optional<qe::Expression> typed = parse_type_name_literal())
        return parse_postfix_operators(parse_json_path_ops(std::move(*typed)));
      if (std::optional<qe::Expression> typed = parse_generic_typed_literal())
        return parse_postfix_operators(parse_json_path_ops(std::move(*typed)));
    }
    if (is(kPostgresOrDuckDb) && !split_half && (is_name_like_kind(t) || is_type_token(t)) &&
        may_begin_typed_literal(*this))
      if (std::optional<qe::Expression> typed = parse_postgres_typed_literal())
        return parse_postfix_operators(parse_json_path_ops(std::move(*typed)));
  }
  return parse_postfix_operators(parse_primary());
}

bool Parser::postgres_type_before_string() const {
  const TokenType head = peek().token_type;
  const ParserToken* second = peek_at(1);
  if (second == nullptr) return false;
  switch (head) {
    // Read as literals of their own by the primaries (`date '...'`, `interval '1' day`), or
    // no type at all before a string.
    case TokenType::Date: case TokenType::Timestamp: case TokenType::TimestampTz:
    case TokenType::Null: case TokenType::Array: case TokenType::Json: case TokenType::JsonB:
      return false;
    // `time '10:00'` and `interval '1' day` are literals of their own; `time(3) '10:00'` and
    // `interval(0) '1 day'` are typed literals.
    case TokenType::Time: case TokenType::Interval:
      if (second->token_type != TokenType::LParen &&
          (head == TokenType::Interval || second->token_type == TokenType::String))
        return false;
      break;
    default:
      if (!is_name_like_kind(head) && !is_type_token(head)) return false;
      break;
  }
  std::size_t i = 1;
  while (peek_at(i) != nullptr && peek_at(i)->token_type == TokenType::Dot &&
         peek_at(i + 1) != nullptr && is_name_like_kind(peek_at(i + 1)->token_type))
    i += 2;
  // The words and modifiers a type's name may go on with (`double precision`, `bit varying(3)`,
  // `time(3) with time zone`): a handful of tokens at most, so the look ahead stays bounded.
  for (int step = 0; step < 8; ++step) {
    const ParserToken* t = peek_at(i);
    if (t == nullptr) return false;
    if (t->token_type == TokenType::String) return true;
    if (t->token_type == TokenType::LParen) {
      std::size_t j = i + 1;
      while (j < i + 8 && peek_at(j) != nullptr &&
             (peek_at(j)->token_type == TokenType::Number ||
              peek_at(j)->token_type == TokenType::Comma || is_name_kind(peek_at(j)->token_type)))
        ++j;
      if (peek_at(j) == nullptr || peek_at(j)->token_type != TokenType::RParen) return false;
      i = j + 1;
      continue;
    }
    if (t->token_type == TokenType::With || t->token_type == TokenType::Time ||
        t->token_type == TokenType::Local) {
      ++i;
      continue;
    }
    const std::string_view w = is_string_like(t->token_type) ? std::string_view() : t->text();
    if (equals_ignore_case(w, "precision") || equals_ignore_case(w, "varying") ||
        equals_ignore_case(w, "without") || equals_ignore_case(w, "zone")) {
      ++i;
      continue;
    }
    return false;
  }
  return false;
}

// PostgreSQL's typed literal: any type's name before a string is the string cast to the type,
// `int4 '1'`, `pg_catalog.float8 'NaN'`, `varchar(3) 'abc'`, `time with time zone '10:00'`, the
// same as `'1'::int4`.
std::optional<qe::Expression> Parser::parse_postgres_typed_literal() {
  if (!postgres_type_before_string()) return std::nullopt;
  std::optional<qe::DataType> type =
      type_before_string(*this, save(), [&] { return parse_cast_target_type(); });
  if (!type) return std::nullopt;
  return cast_node(qe::Kind::Cast, string_literal(advance().text_string()), std::move(*type),
                   false);
}

std::optional<qe::Expression> Parser::parse_type_name_literal() {
  if (at_end() || !is_name_kind(peek().token_type) || !check_next(TokenType::String))
    return std::nullopt;
  const std::string name = ascii_upper(peek().text());
  bool listed = false;
  for (std::string_view n : kTypedLiteralNames) listed = listed || n == name;
  if (!listed) return std::nullopt;
  const Mark m = save();
  const std::string written(peek().text());
  skip();
  std::optional<qe::DataType> read =
      type_before_string(*this, m, [&] { return parse_type_from_name(name); });
  if (!read) return std::nullopt;
  qe::DataType type = std::move(*read);
  qe::Expression literal = string_literal(advance().text_string());
  if (name == "JSON" || name == "JSONB" || type.is<qe::DataType::Json>() ||
      type.is<qe::DataType::JsonB>()) {
    qe::UnaryFunc f;
    f.this_ = std::move(literal);
    // DuckDB reads the literal as a cast to the type as written, which names an unaliased item.
    if (is(D::DuckDB)) f.original_name = written;
    return qe::Expression::make(qe::Kind::ParseJson, std::move(f));
  }
  return cast_node(qe::Kind::Cast, std::move(literal), std::move(type), false);
}

std::optional<qe::Expression> Parser::parse_generic_typed_literal() {
  if (!is(D::Generic) || at_end() || split_half) return std::nullopt;
  if (is_string_like(peek().token_type)) return std::nullopt;
  const ParserToken* n = peek_at(1);
  if (n == nullptr || (n->token_type != TokenType::Number && n->token_type != TokenType::String))
    return std::nullopt;
  std::optional<qe::DataType> type = generic_literal_type(ascii_upper(peek().text()));
  if (!type) return std::nullopt;
  skip();
  TakenToken value = advance();
  qe::Expression literal = value.token_type == TokenType::String
                               ? string_literal(value.text_string())
                               : number_literal(value.text_string());
  return cast_node(qe::Kind::Cast, std::move(literal), std::move(*type), false);
}

bool Parser::check_function_call_start() const {
  if (at_end()) return false;
  const TokenType t = peek().token_type;
  const bool ch_timestamp = is(D::ClickHouse) && t == TokenType::CurrentTimestamp;
  if (is_no_paren_function(t) && !ch_timestamp) return true;
  if (t == TokenType::Cast || t == TokenType::TryCast || t == TokenType::SafeCast) return true;
  const std::string upper = ascii_upper(peek().text());
  if (function_registry::function_spec(upper) != nullptr &&
      !(is(D::ClickHouse) && upper == "CURRENT_TIMESTAMP"))
    return true;
  return (t == TokenType::Identifier || t == TokenType::QuotedIdentifier ||
          t == TokenType::Var) &&
         check_next(TokenType::LParen);
}

bool Parser::check_datetime_unit() const {
  if (at_end()) return false;
  return parse_datetime_unit(peek().text()).has_value();
}

qe::Expression Parser::parse_postfix_steps(qe::Expression expr) {
  apply_outer_join_mark(expr);
  while (match(TokenType::Exclamation)) {
    qe::ModelAttribute m;
    m.this_ = std::move(expr);
    m.expression = parse_primary();
    expr = qe::Expression::make(qe::Kind::ModelAttribute, std::move(m));
  }
  for (;;) {
    expr = parse_colon_json_path(std::move(expr));
    bool cast = false;
    while (apply_double_colon(expr)) cast = true;
    // A semi-structured value goes on after its cast: `v:a::variant:b`, `v::array[0]:k`.
    if (!cast || !is(kColonPathDialects)) break;
    expr = parse_json_path_ops(std::move(expr));
  }
  return parse_teradata_format(std::move(expr));
}

qe::Expression Parser::parse_teradata_format(qe::Expression expr) {
  if (!is(D::Teradata) || !check(TokenType::LParen) || !check_next(TokenType::Format))
    return expr;
  skip();
  skip();
  if (at_end() || (peek().token_type != TokenType::String &&
                   peek().token_type != TokenType::DollarString))
    fail(fmt::format(fmt::runtime(kExpectedString),
                     at_end() ? std::string_view("end of input")
                              : tokens::token_type_name(peek().token_type)));
  qe::FormatPhrase f;
  f.this_ = std::move(expr);
  f.format = advance().text_string();
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::FormatPhrase, std::move(f));
}

qe::Expression Parser::parse_json_arrow_operand() {
  if (!at_end()) {
    const TokenType t = peek().token_type;
    if (t == TokenType::Dash && check_next(TokenType::Number)) {
      skip();
      return unary_node(qe::Kind::Neg, number_literal(advance().text_string()));
    }
    if (t == TokenType::Number) {
      std::string text = advance().text_string();
      const std::size_t cut = text.find("::");
      if (cut == std::string::npos) return number_literal(std::move(text));
      const std::string type = text.substr(cut + 2);
      using T = qe::DataType;
      T to = T::Custom{type};
      if (type == "FLOAT") to = T::Float{};
      else if (type == "BIGINT") to = T::BigInt{};
      else if (type == "DOUBLE") to = T::Double{};
      else if (type == "TINYINT") to = T::TinyInt{};
      else if (type == "DECIMAL") to = T::Decimal{};
      else if (type == "SMALLINT") to = T::SmallInt{};
      return cast_node(qe::Kind::TryCast, number_literal(text.substr(0, cut)), std::move(to),
                       false);
    }
    // An array or a call reads as the operand it is anywhere: `j #> array['a', 'b']`,
    // `j -> lower(k)`.
    const bool name = t == TokenType::Identifier || t == TokenType::Var;
    if ((name && check_next(TokenType::LParen)) ||
        ((t == TokenType::Array || (name && equals_ignore_case(peek().text(), "array"))) &&
         (check_next(TokenType::LBracket) || check_next(TokenType::LParen))))
      return parse_primary();
    if (t == TokenType::Identifier || t == TokenType::QuotedIdentifier || t == TokenType::Var ||
        check_nonreserved_keyword()) {
      auto read_name = [&] {
        if (check_nonreserved_keyword()) return make_identifier(advance_text());
        return expect_plain_identifier();
      };
      qe::Identifier first = read_name();
      if (match(TokenType::Dot)) {
        if (!at_end() && (peek().token_type == TokenType::Identifier ||
                          peek().token_type == TokenType::QuotedIdentifier ||
                          peek().token_type == TokenType::Var || check_nonreserved_keyword()))
          return column_node(read_name(), std::move(first));
      }
      return column_node(std::move(first));
    }
    if (t == TokenType::String) return string_literal(advance().text_string());
    if (t == TokenType::LParen) {
      skip();
      qe::Paren p;
      {
        NestingStep step(*this);
        p.this_ = parse_expression();
      }
      expect(TokenType::RParen);
      return qe::Expression::make(qe::Kind::Paren, std::move(p));
    }
    if (t == TokenType::LBracket) {
      skip();
      qe::ArrayConstructor a;
      a.bracket_notation = true;
      if (!match(TokenType::RBracket)) {
        NestingStep step(*this);
        a.expressions.push_back(parse_expression());
        while (match(TokenType::Comma)) {
          if (check(TokenType::RBracket)) break;
          a.expressions.push_back(parse_expression());
        }
        expect(TokenType::RBracket);
      }
      return qe::Expression::make(qe::Kind::ArrayFunc, std::move(a));
    }
  }
  fail(fmt::format(fmt::runtime(kJsonPathToken), tokens::token_type_name(peek().token_type)));
}

bool Parser::check_reserved_keyword() const {
  if (at_end()) return false;
  switch (peek().token_type) {
    case TokenType::Not: case TokenType::And: case TokenType::Or: case TokenType::Table:
    case TokenType::Alter: case TokenType::All: case TokenType::Between: case TokenType::Case:
    case TokenType::Constraint: case TokenType::Create: case TokenType::Cross:
    case TokenType::Default: case TokenType::Delete: case TokenType::Distinct:
    case TokenType::Drop: case TokenType::Else: case TokenType::End: case TokenType::Except:
    case TokenType::Exists: case TokenType::False: case TokenType::From: case TokenType::Full:
    case TokenType::Having: case TokenType::In: case TokenType::Index: case TokenType::Inner:
    case TokenType::Insert: case TokenType::Intersect: case TokenType::Into: case TokenType::Is:
    case TokenType::Join: case TokenType::Key: case TokenType::Left: case TokenType::Like:
    case TokenType::Limit: case TokenType::Null: case TokenType::Offset: case TokenType::On:
    case TokenType::Outer: case TokenType::References: case TokenType::Right:
    case TokenType::Select: case TokenType::Set: case TokenType::Then: case TokenType::True:
    case TokenType::Union: case TokenType::Update: case TokenType::Values: case TokenType::View:
    case TokenType::When: case TokenType::Where: case TokenType::Unique: case TokenType::As:
    case TokenType::By: case TokenType::Group: case TokenType::Order: case TokenType::Check:
      return true;
    default:
      return false;
  }
}

}  // namespace quilm_sql::parser
