// Procedural statements: DECLARE (variables, cursors, table variables), EXECUTE and PREPARE.
#include <fmt/format.h>

#include "quilm_sql/ast/debug_value.h"
#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/session_support.h"

namespace quilm_sql::parser {

using namespace session;

namespace {

// A length of 20 turns VARCHAR into `VARCHAR(20)`; with no length the bare name is returned.
std::string sized(std::string_view name, const qe::Opt<std::uint32_t>& n) {
  return n ? fmt::format("{}({})", name, *n) : std::string(name);
}

// A scale is written only together with a precision.
std::string scaled(std::string_view name, const qe::Opt<std::uint32_t>& precision,
                   const qe::Opt<std::uint32_t>& scale) {
  // Precision 10 and scale 2 turn DECIMAL into `DECIMAL(10, 2)`. A scale without a precision is
  // dropped, because alone it would read as the precision.
  if (!precision) return std::string(name);
  if (scale) return fmt::format("{}({}, {})", name, *precision, *scale);
  return fmt::format("{}({})", name, *precision);
}

}  // namespace

// A declared item stores its type as text in `kind`, not as a DataType, and this function produces
// that text. The spelling is normalised rather than copied from the source, so spacing and case
// may differ from the input.
std::string declare_data_type_to_sql(const qe::DataType& t) {
  using D = qe::DataType;
  if (t.is<D::Boolean>()) return "BOOLEAN";
  if (const auto* v = t.get_if<D::TinyInt>()) return sized("TINYINT", v->length);
  if (const auto* v = t.get_if<D::SmallInt>()) return sized("SMALLINT", v->length);
  // integer_spelling keeps INTEGER and INT apart, though both parse to the same type.
  if (const auto* v = t.get_if<D::Int>()) return sized(v->integer_spelling ? "INTEGER" : "INT", v->length);
  if (const auto* v = t.get_if<D::BigInt>()) return sized("BIGINT", v->length);
  if (const auto* v = t.get_if<D::Float>()) return scaled("FLOAT", v->precision, v->scale);
  if (const auto* v = t.get_if<D::Double>()) return scaled("DOUBLE", v->precision, v->scale);
  if (const auto* v = t.get_if<D::Decimal>()) return scaled("DECIMAL", v->precision, v->scale);
  if (const auto* v = t.get_if<D::Oracle>()) return oracle_data_type_to_sql(v->oracle_type);
  if (const auto* v = t.get_if<D::Char>()) return sized("CHAR", v->length);
  if (const auto* v = t.get_if<D::VarChar>()) return sized("VARCHAR", v->length);
  if (const auto* v = t.get_if<D::String>()) return sized("STRING", v->length);
  if (t.is<D::Text>()) return "TEXT";
  if (const auto* v = t.get_if<D::Binary>()) return sized("BINARY", v->length);
  if (const auto* v = t.get_if<D::VarBinary>()) return sized("VARBINARY", v->length);
  if (t.is<D::Blob>()) return "BLOB";
  if (t.is<D::Date>()) return "DATE";
  if (const auto* v = t.get_if<D::Time>()) return sized("TIME", v->precision);
  if (const auto* v = t.get_if<D::Timestamp>()) return sized("TIMESTAMP", v->precision);
  if (t.is<D::Json>()) return "JSON";
  if (t.is<D::Uuid>()) return "UUID";
  if (const auto* v = t.get_if<D::Custom>()) return v->name;
  // Any type without a branch above is written by the debug printer.
  return qe::debug_text(t);
}

qe::Expression Parser::read_declare(std::size_t) {
  skip();
  return or_fail(*this, parse_declare(), session_messages::kFailedDeclare);
}

// Works in two attempts. The first reads several names that share one type; if that shape does not
// fit, the parser goes back and reads a comma-separated list of complete items. Returns nullopt
// when no item could be read.
std::optional<qe::Expression> Parser::parse_declare() {
  qe::Declare d;
  if (match_words({"OR", "REPLACE"})) d.replace = true;
  // Saved after OR REPLACE, so going back does not undo d.replace or read those words again.
  Mark after_replace = save();

  // DECLARE a, b INT [= value]: several names sharing one type.
  std::optional<qe::Expression> first = parse_id_var();
  // A comma directly after the first name selects this form: `a, b INT` enters it, while `a INT, b
  // INT` does not and is left to the item loop.
  if (first && check(TokenType::Comma)) {
    std::vector<qe::Expression> names;
    names.push_back(std::move(*first));
    while (match(TokenType::Comma)) {
      std::optional<qe::Expression> next = parse_id_var();
      if (!next) break;
      names.push_back(std::move(*next));
    }
    // Something must be left to serve as the type. `DECLARE a, b` ends here, so it falls through
    // and becomes two untyped items. `DECLARE a, b INT` becomes one item, with a as its name, b in
    // additional_names and INT as its kind.
    if (names.size() >= 2 && !at_end() && !check(TokenType::Semicolon)) {
      qe::DeclareItem item;
      item.this_ = std::move(names[0]);
      item.kind = declare_data_type_to_sql(parse_data_type());
      for (std::size_t i = 1; i < names.size(); ++i)
        item.additional_names.push_back(std::move(names[i]));
      if (match(TokenType::Eq) || match(TokenType::Default)) item.default_ = parse_expression();
      d.expressions.push_back(qe::Expression::make(qe::Kind::DeclareItem, std::move(item)));
      return qe::Expression::make(qe::Kind::Declare, std::move(d));
    }
  }
  // Needed even when only one name was read, since the item loop parses that name again from the
  // start.
  restore(after_replace);

  while (std::optional<qe::Expression> item = parse_declareitem()) {
    d.expressions.push_back(std::move(*item));
    if (!match(TokenType::Comma)) break;
  }
  if (d.expressions.empty()) return std::nullopt;
  return qe::Expression::make(qe::Kind::Declare, std::move(d));
}

// Reads one name with its optional type and default. The cursor and table forms return early and
// take no default.
std::optional<qe::Expression> Parser::parse_declareitem() {
  if (name_word(*this, "VAR") || name_word(*this, "VARIABLE")) skip();
  std::optional<qe::Expression> name = parse_id_var();
  if (!name) return std::nullopt;
  qe::DeclareItem item;
  item.this_ = std::move(*name);
  // Moves the item out, so it may run only once; each call is therefore returned directly.
  auto done = [&] { return qe::Expression::make(qe::Kind::DeclareItem, std::move(item)); };
  if (at_end()) return done();
  if (name_word(*this, "CURSOR")) {
    skip();
    // The cursor's query is kept as text up to the semicolon or the end of input, without being
    // parsed. Commas inside it belong to the query, so no further item can follow in the same
    // DECLARE.
    if (match(TokenType::For)) {
      std::size_t first = position;
      while (!at_end() && !check(TokenType::Semicolon)) skip();
      item.kind = "CURSOR FOR " + tokens_range_to_sql(tokens, first, position);
    } else {
      item.kind = "CURSOR";
    }
    return done();
  }
  if (match(TokenType::As)) {
    item.has_as = true;
    if (at_end()) return done();
  }
  // Leaves `kind` untouched and the token unconsumed, so that for `x = 5` the default is picked up
  // below and for `a, b` the caller sees the comma.
  if (check(TokenType::Comma) || check(TokenType::Semicolon) || check(TokenType::Eq) ||
      check(TokenType::Default)) {
    // No type; a default may follow.
  } else if (match(TokenType::Table)) {
    if (match(TokenType::LParen)) {
      std::size_t first = position;
      // Starts at 1 for the parenthesis already consumed. In `TABLE (a VARCHAR(20))` the inner
      // pair raises depth to 2 and brings it back to 1; the last one makes it 0 and stops the loop
      // before it is skipped, leaving it for the expect below.
      std::size_t depth = 1;
      while (!at_end()) {
        if (check(TokenType::LParen)) ++depth;
        if (check(TokenType::RParen) && --depth == 0) break;
        skip();
      }
      item.kind = "TABLE (" + tokens_range_to_sql(tokens, first, position) + ")";
      expect(TokenType::RParen);
    } else {
      item.kind = "TABLE";
    }
    return done();
  } else {
    item.kind = declare_data_type_to_sql(parse_data_type());
  }
  if (match(TokenType::Eq) || match(TokenType::Default)) item.default_ = parse_expression();
  return done();
}

namespace {

// Gives names one form whether or not the token text carries the sign: `p` and `@p` both become
// `@p`.
std::string at_name(std::string_view text) {
  return text.starts_with("@") ? std::string(text) : "@" + std::string(text);
}

// The dialects where parse_execute treats a name followed by a parenthesis, or by nothing, as a
// prepared statement.
bool postgres_family(DialectType d) {
  using D = DialectType;
  return d == D::Generic || d == D::PostgreSQL || d == D::Redshift || d == D::Materialize ||
         d == D::RisingWave || d == D::CockroachDB;
}

// ( item, ... ) after a prepared statement's name; MAXVALUE is kept as a word. The same list
// shape as partition bounds.
std::vector<qe::Expression> execute_arguments(Parser& p) {
  std::vector<qe::Expression> items;
  p.expect(TokenType::LParen);
  // An empty pair of parentheses is accepted and gives an empty list.
  if (!p.check(TokenType::RParen)) {
    do {
      if (p.check_word("MAXVALUE")) {
        items.push_back(var_node(p.advance_text()));
      } else {
        items.push_back(p.parse_expression());
      }
    } while (p.match(TokenType::Comma));
  }
  p.expect(TokenType::RParen);
  return items;
}

}  // namespace

qe::Expression Parser::read_execute(std::size_t) { return parse_execute(); }

qe::Expression Parser::parse_execute() {
  expect(TokenType::Execute);
  qe::ExecuteStatement e;
  // The `=` must follow at once for this to be a return status: `EXECUTE @rc = proc` stores @rc
  // and goes on to proc. Without it the token is left for the code below.
  if (is(DialectSet{DialectType::TSQL, DialectType::Fabric}) &&
      (check(TokenType::Var) || check(TokenType::Parameter)) && check_next(TokenType::Eq)) {
    e.return_status = at_name(advance().text);
    skip();
  }
  if (match(TokenType::LParen)) {
    qe::Paren paren;
    try {
      paren.this_ = parse_or();
    } catch (ParseFailure&) {
      // What EXECUTE ( ... ) runs is often dynamic text the expression grammar does not read.
      paren.this_ = qe::Expression(qe::Kind::Null);
    }
    expect(TokenType::RParen);
    e.this_ = qe::Expression::make(qe::Kind::Paren, std::move(paren));
  } else {
    e.this_ = qe::Expression::make(qe::Kind::Table, parse_object_name());
  }
  // `EXECUTE p(1, 2)` and a bare `EXECUTE p` are both marked prepared and returned here. Anything
  // else after the name falls through to the parameter loop, even in these dialects.
  if (postgres_family(dialect)) {
    if (check(TokenType::LParen)) {
      e.arguments = execute_arguments(*this);
      e.prepared = true;
      return qe::Expression::make(qe::Kind::Execute, std::move(e));
    }
    if (at_end() || check(TokenType::Semicolon)) {
      e.prepared = true;
      return qe::Expression::make(qe::Kind::Execute, std::move(e));
    }
  }
  // For `@a = 1, @b OUTPUT` the first parameter is named with value 1; the second is positional,
  // with output set.
  while (check(TokenType::Parameter) || check(TokenType::Var)) {
    qe::ExecuteParameter param;
    param.name = at_name(advance().text);
    if (match(TokenType::Eq)) {
      param.value = parse_primary();
    } else {
      param.positional = true;
      // A positional parameter has no separate value, so its own name is stored again as a column
      // reference, and `positional` marks the difference.
      param.value = column_node(make_identifier(param.name));
    }
    if (match(TokenType::Output)) param.output = true;
    e.parameters.push_back(std::move(param));
    if (!match(TokenType::Comma)) break;
  }
  // A trailing WITH clause is kept as text to the end of the statement, not interpreted.
  if (check(TokenType::With)) {
    std::size_t first = position;
    while (!at_end() && !check(TokenType::Semicolon)) skip();
    e.suffix = tokens_text(first, position);
  }
  return qe::Expression::make(qe::Kind::Execute, std::move(e));
}

qe::Expression Parser::read_prepare(std::size_t) { return parse_prepare(); }

qe::Expression Parser::parse_prepare() {
  expect(TokenType::Prepare);
  qe::PrepareStatement p;
  p.name = expect_identifier_or_keyword();
  // The type list is optional and may also be empty, so `PREPARE p AS` and `PREPARE p() AS` both
  // leave parameter_types empty.
  if (match(TokenType::LParen)) {
    if (!check(TokenType::RParen)) {
      do {
        p.parameter_types.push_back(parse_data_type());
      } while (match(TokenType::Comma));
    }
    expect(TokenType::RParen);
  }
  expect(TokenType::As);
  // The prepared statement is parsed by recursion into parse_statement. The step must be created
  // before that call and stay in scope until it returns.
  NestingStep step(*this);
  p.statement = parse_statement();
  return qe::Expression::make(qe::Kind::Prepare, std::move(p));
}

}  // namespace quilm_sql::parser
