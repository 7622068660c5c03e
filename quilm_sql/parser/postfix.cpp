// Postfix operators after an expression: casts, JSON arrows, COLLATE, member access, brackets,
// colon paths, the outer-join marker; and the column readers built on them.
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_sets.h"
#include "quilm_sql/parser/token_words.h"
#include "quilm_sql/tokens/tokenizer.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;


// The bare name of an Identifier, or of a Column without a table.
std::optional<std::string> bare_name(const qe::Expression& e) {
  if (e.is(qe::Kind::Identifier)) return e.as<qe::Identifier>().name;
  if (e.is(qe::Kind::Column) && !e.as<qe::Column>().table) return e.as<qe::Column>().name.name;
  return std::nullopt;
}

// Builds the node for a finished colon path, with the whole path as one string literal: `v:a.b`
// gives v and 'a.b'. `variant_extract` marks the node as such a path.
qe::Expression json_extract(qe::Expression base, std::string path) {
  qe::JSONExtract j;
  j.this_ = std::move(base);
  j.expression = string_literal(std::move(path));
  j.variant_extract = boolean_node(true);
  return qe::Expression::make(qe::Kind::JSONExtract, std::move(j));
}

// Writes a key as a bracketed, double-quoted path step and puts a backslash before each double
// quote in it: the key `a"b` becomes `["a\"b"]`.
std::string escaped_bracket(std::string_view key) {
  std::string out = "[\"";
  for (char c : key) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += "\"]";
  return out;
}

}  // namespace

// Recognises the three tokens of `(+)` after a column and sets the mark on the existing node.
// Nothing is consumed until all the tests have passed, so on false the parenthesis is still there
// for the caller.
bool Parser::apply_outer_join_mark(qe::Expression& expr) {
  if (!check(TokenType::LParen) || !check_next(TokenType::Plus)) return false;
  const ParserToken* close = peek_at(2);
  if (close == nullptr || close->token_type != TokenType::RParen) return false;
  if (!expr.is(qe::Kind::Column)) return false;
  skip();
  skip();
  skip();
  expr.as<qe::Column>().join_mark = true;
  return true;
}

namespace {

bool is_double_colon(TokenType t) {
  return t == TokenType::DColon || t == TokenType::DColonDollar ||
         t == TokenType::DColonPercent || t == TokenType::DColonQMark;
}


}  // namespace

// Returns false with nothing consumed when no double-colon operator is next. Otherwise `expr` is
// replaced by a node that wraps it: a Cast in most dialects, a JSON function call in SingleStore.
bool Parser::apply_double_colon(qe::Expression& expr) {
  if (at_end() || split_half) return false;
  const TokenType t = peek().token_type;
  if (!is_double_colon(t)) return false;
  skip();
  if (!is(D::SingleStore)) {
    expr = cast_node(qe::Kind::Cast, std::move(expr), parse_cast_target_type(), true);
    return true;
  }
  // SingleStore's JSON extraction: the key is a name (a number too after `::`), and `::?` keeps
  // its question mark in the key.
  std::string_view op = "::";
  // The starting value serves both `::` and `::?`. So `a::?b` becomes JSON_EXTRACT_JSON(a, '?b'),
  // while `a::%b` becomes JSON_EXTRACT_DOUBLE(a, 'b').
  std::string_view function = "JSON_EXTRACT_JSON";
  if (t == TokenType::DColonDollar) op = "::$", function = "JSON_EXTRACT_STRING";
  if (t == TokenType::DColonPercent) op = "::%", function = "JSON_EXTRACT_DOUBLE";
  if (t == TokenType::DColonQMark) op = "::?";
  // At the end of input the kind is Eof, which never fits, so the same message covers a missing
  // key and a wrong one.
  const TokenType k = at_end() ? TokenType::Eof : peek().token_type;
  const bool fits = k == TokenType::Identifier || k == TokenType::Var ||
                    (t == TokenType::DColon && k == TokenType::Number);
  if (at_end() || !fits) fail(fmt::format(fmt::runtime(kExtractionName), op));
  std::string key = advance().text_string();
  if (t == TokenType::DColonQMark) key = fmt::format("?{}", key);
  std::vector<qe::Expression> args;
  args.push_back(std::move(expr));
  args.push_back(string_literal(std::move(key)));
  expr = function_node(std::string(function), std::move(args));
  return true;
}

// Each turn wraps the expression built so far, which makes the operators left-associative: with `a
// -> 'x' ->> 'y'` the scalar extraction holds the extraction of 'x' from a. The loop ends at the
// first token that is no postfix operator and leaves it unread.
qe::Expression Parser::parse_json_path_steps(qe::Expression operand) {
  qe::Expression e = std::move(operand);
  for (;;) {
    // ClickHouse's empty brackets cast to an array of JSON, and each further pair adds a level:
    // `j.a[][]` is Array(Array(JSON)). This has to come before the switch, whose bracket case
    // would read `[]` as a subscript with a null index.
    if (is(D::ClickHouse) && check(TokenType::LBracket) && check_next(TokenType::RBracket)) {
      skip();
      skip();
      qe::DataType type = qe::DataType::Array{qe::DataType(qe::DataType::Json{}), {}};
      while (check(TokenType::LBracket) && check_next(TokenType::RBracket)) {
        skip();
        skip();
        type = qe::DataType::Array{std::move(type), {}};
      }
      qe::JSONCast c;
      c.this_ = std::move(e);
      c.to = std::move(type);
      e = qe::Expression::make(qe::Kind::JSONCast, std::move(c));
      continue;
    }
    if (at_end() || split_half) return e;
    const TokenType t = peek().token_type;
    // Tested here first: the call is the costlier part for the many operands without a cast.
    if (is_double_colon(t) && apply_double_colon(e)) continue;
    switch (t) {
      case TokenType::ColonGt: case TokenType::NColonGt: case TokenType::QDColon: {
        skip();
        // The two `:>` forms differ in the kind of cast. The last argument is the flag
        // `apply_double_colon` passes as true for `::`, so here QDColon sets it and the other two
        // do not.
        const qe::Kind k = t == TokenType::ColonGt ? qe::Kind::Cast : qe::Kind::TryCast;
        e = cast_node(k, std::move(e), parse_cast_target_type(), t == TokenType::QDColon);
        continue;
      }
      case TokenType::DotColon: {
        skip();
        qe::JSONCast c;
        // In ClickHouse the type after `.:` may be written as a quoted identifier, such as
        // `Array(JSON)` in quotes. Its text is then parsed as a type of its own.
        if (is(D::ClickHouse) && peek().token_type == TokenType::QuotedIdentifier) {
          const std::string text = advance().text_string();
          c.to = parse_type_from_text(text);
        } else {
          c.to = parse_data_type();
        }
        c.this_ = std::move(e);
        e = qe::Expression::make(qe::Kind::JSONCast, std::move(c));
        continue;
      }
      // The dot is consumed here because `parse_dot_postfix` starts at the token after it; the
      // bracket case below works the same way.
      case TokenType::Dot:
        skip();
        e = parse_dot_postfix(std::move(e));
        continue;
      case TokenType::LBracket:
        skip();
        e = parse_bracket_postfix(std::move(e));
        continue;
      case TokenType::Collate: {
        skip();
        // The three spellings are kept apart: a string sets `quoted`, a quoted identifier sets
        // `double_quoted`, and a plain name or keyword sets neither.
        qe::CollationExpr c;
        if (!at_end() && peek().token_type == TokenType::String) {
          c.collation = advance().text_string();
          c.quoted = true;
        } else if (!at_end() && peek().token_type == TokenType::QuotedIdentifier) {
          c.collation = advance().text_string();
          c.double_quoted = true;
        } else {
          c.collation = expect_identifier_or_keyword_text();
          // DuckDB combines collations with dots (NOACCENT.NOCASE): one collation of the parts.
          while (is(D::DuckDB) && check(TokenType::Dot) && peek_at(1) != nullptr &&
                 (peek_at(1)->token_type == TokenType::Identifier ||
                  peek_at(1)->token_type == TokenType::Var || is_keyword_type(peek_at(1)->token_type))) {
            // The dot has to be taken here, or the main loop would read `.NOCASE` as a field of
            // the collated expression. The lookahead has already confirmed that a name or keyword
            // follows.
            skip();
            c.collation += "." + expect_identifier_or_keyword_text();
          }
        }
        c.this_ = std::move(e);
        e = qe::Expression::make(qe::Kind::Collation, std::move(c));
        continue;
      }
      case TokenType::Arrow: case TokenType::DArrow: case TokenType::HashArrow:
      case TokenType::DHashArrow: {
        // In ClickHouse this arrow belongs to a lambda such as `x -> x + 1`, so it is left for the
        // caller.
        if (t == TokenType::Arrow && is(D::ClickHouse)) return e;
        skip();
        qe::Expression path = parse_json_arrow_operand();
        // HashArrow gets a node with a list of paths, and the other three share JsonExtractFunc.
        // Arrow yields JsonExtract; DArrow and DHashArrow both yield JsonExtractScalar, and the
        // two syntax flags record which was written.
        if (t == TokenType::HashArrow) {
          qe::JsonPathFunc f;
          f.this_ = std::move(e);
          f.paths.push_back(std::move(path));
          e = qe::Expression::make(qe::Kind::JsonExtractPath, std::move(f));
        } else {
          qe::JsonExtractFunc f;
          f.this_ = std::move(e);
          f.path = std::move(path);
          f.arrow_syntax = t != TokenType::DHashArrow;
          f.hash_arrow_syntax = t == TokenType::DHashArrow;
          e = qe::Expression::make(t == TokenType::Arrow ? qe::Kind::JsonExtract
                                                         : qe::Kind::JsonExtractScalar,
                                   std::move(f));
        }
        continue;
      }
      case TokenType::LParen:
        // Ends the loop whether or not `(+)` was found, so no postfix operator is read after the
        // mark by this call.
        apply_outer_join_mark(e);
        return e;
      case TokenType::Filter:
      case TokenType::Over: {
        // A schema-qualified call (s.f(x), db.s.f(x)) takes FILTER (WHERE ...) and a window like
        // any other call.
        if (!e.is(qe::Kind::MethodCall)) return e;
        // FILTER counts as a clause when `( WHERE` follows. Otherwise the word stays unread and
        // the expression ends before it.
        if (t == TokenType::Filter &&
            (peek_at(1) == nullptr || peek_at(1)->token_type != TokenType::LParen ||
             peek_at(2) == nullptr || peek_at(2)->token_type != TokenType::Where))
          return e;
        e = parse_call_clauses(std::move(e));
        continue;
      }
      default:
        return e;
    }
  }
}

// Turns what stands before `.*` into one identifier. A plain column gives its own name, and a
// column with a table gives both joined, so `s.t.*` has the qualifier `s.t`. Other expressions,
// such as a subscript, have none, and callers must handle the empty result.
std::optional<qe::Identifier> Parser::star_qualifier(const qe::Expression& expr) {
  if (expr.is(qe::Kind::Column)) {
    const auto& c = expr.as<qe::Column>();
    if (!c.table) return c.name;
    return make_identifier(fmt::format("{}.{}", c.table->name, c.name.name));
  }
  if (expr.is(qe::Kind::Dot)) return make_identifier(qualified_name_text(expr));
  return std::nullopt;
}

// Reads what follows a dot that the caller has already consumed: a star, a method call, a field
// name or a tuple position. Anything else is an error, so the dot is never handed back.
qe::Expression Parser::parse_dot_postfix(qe::Expression operand) {
  // With no current token to blame, the error is placed on the last one. The list cannot be empty,
  // because the dot itself was read from it.
  if (at_end()) fail_at(tokens.back(), std::string(kFieldAfterDot));
  const TokenType t = peek().token_type;
  if (t == TokenType::Star) {
    skip();
    std::optional<qe::Identifier> q = star_qualifier(operand);
    // A star after something that is no name, as in `f(x).*`, becomes a Dot node whose field is
    // `*`.
    if (!q) {
      qe::DotAccess d;
      d.this_ = std::move(operand);
      d.field = make_identifier("*");
      return qe::Expression::make(qe::Kind::Dot, std::move(d));
    }
    qe::Expression star = parse_replace_function(std::move(q), {});
    if (!is(D::ClickHouse)) return star;
    for (;;) {
      if (match(TokenType::Apply)) {
        // Each APPLY wraps the star built so far, so in `t.* APPLY(f) APPLY(g)` the outer node
        // holds g and the inner one f.
        qe::Apply a;
        a.this_ = std::move(star);
        if (match(TokenType::LParen)) {
          a.expression = parse_expression();
          expect(TokenType::RParen);
        } else {
          a.expression = parse_expression();
        }
        star = qe::Expression::make(qe::Kind::Apply, std::move(a));
      } else if (match(TokenType::Except) || match(TokenType::Exclude)) {
        match_identifier_word("strict");
        if (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword())) {
          parse_expression();
        } else if (match(TokenType::LParen)) {
          if (!check(TokenType::RParen)) {
            parse_expression();
            while (match(TokenType::Comma)) parse_expression();
          }
          expect(TokenType::RParen);
        }
      } else if (match(TokenType::Replace)) {
        match_identifier_word("strict");
        auto item = [&] {
          parse_expression();
          if (match(TokenType::As) && !at_end() &&
              (is_name_like_kind(peek().token_type) || check_nonreserved_keyword()))
            skip();
        };
        if (match(TokenType::LParen)) {
          if (!check(TokenType::RParen)) {
            item();
            while (match(TokenType::Comma)) item();
          }
          expect(TokenType::RParen);
        } else {
          item();
        }
      } else {
        return star;
      }
    }
  }
  // Moves out of `operand`, so it may run once per call. That holds because each use returns its
  // result at once.
  auto dot = [&](std::string name, bool quoted) {
    qe::DotAccess d;
    d.this_ = std::move(operand);
    d.field = make_identifier(std::move(name), quoted);
    return qe::Expression::make(qe::Kind::Dot, std::move(d));
  };
  // Keywords are accepted too, since a word directly after a dot can be nothing but a name:
  // `t.select` is a field.
  if (is_name_like_kind(t) || check_keyword()) {
    const bool quoted = t == TokenType::QuotedIdentifier;
    std::string name = advance().text_string();
    // An unquoted name followed by a parenthesis is a method call, so `s.f(x)` keeps s as its
    // operand. After a quoted name the parenthesis is left unread and the result is a plain field.
    if (!quoted && check(TokenType::LParen)) {
      skip();
      std::vector<qe::Expression> args;
      if (!check(TokenType::RParen)) args = parse_function_arguments();
      expect(TokenType::RParen);
      return parse_method_call(std::move(operand), make_identifier(std::move(name)),
                               std::move(args));
    }
    return dot(std::move(name), quoted);
  }
  // A number names a field by position: `t.1` has the field `1`.
  if (t == TokenType::Number) return dot(advance().text_string(), false);
  if (is(D::ClickHouse)) {
    // ClickHouse's prefix becomes part of the field name, so `j.^a` yields the single field `^a`.
    // A prefix with no name behind it stands alone as the field.
    if (t == TokenType::Caret || t == TokenType::Colon) {
      skip();
      std::string name = t == TokenType::Caret ? "^" : ":";
      if (!at_end() && (peek().token_type == TokenType::Identifier ||
                        peek().token_type == TokenType::Var || check_keyword()))
        name += advance_text();
      return dot(std::move(name), false);
    }
    // A negative position is two tokens, joined here so that `t.-1` has the field `-1`.
    if (t == TokenType::Dash && check_next(TokenType::Number)) {
      skip();
      return dot("-" + advance().text_string(), false);
    }
  }
  fail(std::string(kFieldAfterDot));
}

// The end of a slice written `-` (`l[1:-:2]`), up to the last element: -1, which DuckDB keeps
// as written (a `Var` "-") to name an unaliased item by.
qe::Expression Parser::open_slice_end() {
  if (is(D::DuckDB)) return var_node("-");
  return unary_node(qe::Kind::Neg, number_literal("1"));
}

// An empty result means the bound was left out, as on either side of `[:]`, and nothing is
// consumed then. A dash counts as the open end when a colon follows directly; `-1` takes the
// ordinary expression route.
std::optional<qe::Expression> Parser::parse_slice_bound() {
  if (check(TokenType::RBracket) || check(TokenType::Colon)) return std::nullopt;
  if (check(TokenType::Dash) && check_next(TokenType::Colon)) {
    skip();
    return open_slice_end();
  }
  // A bound that does not parse is reported, not read as an absent bound.
  return parse_or();
}

// Starts just after the opening bracket and consumes through the closing one. The operand's name
// decides the reading: ARRAY, LIST and MAP, in any letter case, begin constructors in which the
// name is dropped as an operand, and anything else is subscripted or sliced.
qe::Expression Parser::parse_bracket_postfix(qe::Expression operand) {
  NestingStep step(*this);
  const std::optional<std::string> name = bare_name(operand);
  if (name && (equals_ignore_case(*name, "array") || equals_ignore_case(*name, "list"))) {
    qe::ArrayConstructor a;
    a.use_list_keyword = equals_ignore_case(*name, "list");
    // `ARRAY[]` is a valid empty constructor, so the closing bracket is tested before the list is
    // read.
    if (!match(TokenType::RBracket)) {
      a.expressions = parse_expression_list();
      expect(TokenType::RBracket);
    }
    return qe::Expression::make(qe::Kind::ArrayFunc, std::move(a));
  }
  // ClickHouse is left out, so there a name `map` followed by a bracket is an ordinary subscript.
  if (name && !is(D::ClickHouse) && equals_ignore_case(*name, "map")) {
    if (is(D::Materialize)) {
      // Materialize writes pairs, `MAP['a' => 1]`, which become PropertyEQ fields of a Struct
      // inside ToMap. The other dialects, handled below, take exactly two arguments, as in
      // `MAP[ks, vs]`, which become a MAP call flagged as written in brackets.
      qe::Struct s;
      if (!match(TokenType::RBracket)) {
        do {
          qe::Expression key = parse_expression();
          expect(TokenType::FArrow);
          qe::Expression value = parse_expression();
          s.fields.emplace_back(std::nullopt,
                                binary_node(qe::Kind::PropertyEQ, std::move(key), std::move(value)));
        } while (match(TokenType::Comma));
        expect(TokenType::RBracket);
      }
      qe::ToMap m;
      m.this_ = qe::Expression::make(qe::Kind::Struct, std::move(s));
      return qe::Expression::make(qe::Kind::ToMap, std::move(m));
    }
    std::vector<qe::Expression> args;
    args.push_back(parse_expression());
    expect(TokenType::Comma);
    args.push_back(parse_expression());
    expect(TokenType::RBracket);
    qe::Expression f = function_node("MAP", std::move(args));
    f.as<qe::Function>().use_bracket_syntax = true;
    return f;
  }
  // A slice has two shapes. `a[1:2]` becomes an ArraySlice, while a second colon, as in
  // `a[1:2:3]`, makes a Subscript whose index is a Slice. `has_step` is separate from `step_bound`
  // because `a[1:2:]` has the second colon but no step. The operand is moved out, so this may run
  // once.
  auto finish = [&](std::optional<qe::Expression> start, std::optional<qe::Expression> end,
                    bool has_step, std::optional<qe::Expression> step_bound) {
    expect(TokenType::RBracket);
    if (!has_step) {
      qe::ArraySlice s;
      s.this_ = std::move(operand);
      if (start) s.start = std::move(*start);
      if (end) s.end = std::move(*end);
      return qe::Expression::make(qe::Kind::ArraySlice, std::move(s));
    }
    qe::Slice sl;
    if (start) sl.this_ = std::move(*start);
    if (end) sl.expression = std::move(*end);
    if (step_bound) sl.step = std::move(*step_bound);
    qe::Subscript sub;
    sub.this_ = std::move(operand);
    sub.index = qe::Expression::make(qe::Kind::Slice, std::move(sl));
    return qe::Expression::make(qe::Kind::Subscript, std::move(sub));
  };
  std::optional<qe::Expression> first;
  if (!check(TokenType::Colon)) first = parse_slice_bound();
  if (match(TokenType::Colon)) {
    std::optional<qe::Expression> end = parse_slice_bound();
    if (match(TokenType::Colon)) {
      std::optional<qe::Expression> s = parse_slice_bound();
      return finish(std::move(first), std::move(end), true, std::move(s));
    }
    return finish(std::move(first), std::move(end), false, std::nullopt);
  }
  expect(TokenType::RBracket);
  qe::Subscript sub;
  sub.this_ = std::move(operand);
  // `a[]` reaches this point without a bound and gets a Null index.
  sub.index = first ? std::move(*first) : qe::Expression(qe::Kind::Null);
  return qe::Expression::make(qe::Kind::Subscript, std::move(sub));
}

// Collects steps such as `v:a.b[0]` into one path string, 'a.b[0]', and wraps the operand in a
// JSONExtract at the end. An operand that takes no path, or has no single colon after it, is
// returned as it came.
qe::Expression Parser::parse_colon_json_path(qe::Expression operand) {
  if (is(D::ClickHouse) || is(D::DuckDB)) return operand;
  switch (operand.kind()) {
    case qe::Kind::Identifier: case qe::Kind::Column: case qe::Kind::Function:
    case qe::Kind::ParseJson: case qe::Kind::Parameter: case qe::Kind::Dot:
    case qe::Kind::JSONExtract:
      break;
    case qe::Kind::Star:
      return operand;
    // Where the colon path is the dialect's own, every operand takes one (a constant, a
    // subscript, a cast, a schema-qualified call, a parenthesised expression, another path)
    // but the key of a `{key: value}` pair: elsewhere a colon after them is a slice bound's or
    // a branch's.
    case qe::Kind::Literal: case qe::Kind::Null: case qe::Kind::Boolean:
      if (is(kColonPathDialects) && !in_brace_key) break;
      return operand;
    default:
      if (is(kColonPathDialects)) break;
      return operand;
  }
  // A colon directly followed by another is not a path, so neither is touched.
  auto colon_here = [&] { return check(TokenType::Colon) && !check_next(TokenType::Colon); };
  if (!colon_here()) return operand;
  // Quoted names count just after a dot. Directly after the colon they take a branch of their own,
  // because there the key may need brackets.
  auto key_token = [&](bool after_dot) {
    if (at_end() || split_half) return false;
    const TokenType k = peek().token_type;
    return k == TokenType::Identifier || k == TokenType::Var || check_nonreserved_keyword() ||
           check_reserved_keyword() || (after_dot && k == TokenType::QuotedIdentifier);
  };
  // The separator is left out for the first key, so `v:a:b` gives 'a.b' with no leading dot.
  auto append_plain = [](std::string& path, std::string_view key) {
    if (!path.empty()) path += '.';
    path += key;
  };
  qe::Expression e = std::move(operand);
  std::string path;
  while (colon_here()) {
    // The position before the colon is kept because the colon may turn out to belong to something
    // else. If no key or bracket follows, it is put back and the path ends before it.
    const Mark colon = save();
    skip();
    if (key_token(false)) {
      append_plain(path, advance().text_string());
    } else if (!at_end() && peek().token_type == TokenType::QuotedIdentifier) {
      const std::string key = advance().text_string();
      // Snowflake writes a quoted key plainly unless it holds a space or a single quote: `v:"k"`
      // gives 'k', but `v:"my key"` gives '["my key"]'. The other dialects bracket every quoted
      // key.
      if (is(D::Snowflake)) {
        if (key.find(' ') == std::string::npos && key.find('\'') == std::string::npos)
          append_plain(path, key);
        else
          path += "[\"" + key + "\"]";
      } else {
        path += escaped_bracket(key);
      }
    } else if (!check(TokenType::LBracket)) {
      restore(colon);
      break;
    }
    for (;;) {
      if (match(TokenType::Dot)) {
        // Once a dot has been taken there is no way back, so a missing name is an error rather
        // than the end of the path.
        if (!key_token(true)) fail(std::string(kIdentifierAfterDotInPath));
        path += '.';
        path += advance().text_string();
        continue;
      }
      if (!check(TokenType::LBracket)) break;
      const Mark bracket = save();
      skip();
      const TokenType k = at_end() ? TokenType::Eof : peek().token_type;
      if (k == TokenType::Number) {
        path += "[" + advance().text_string() + "]";
        expect(TokenType::RBracket);
      } else if (k == TokenType::Star) {
        skip();
        path += "[*]";
        expect(TokenType::RBracket);
      } else if (k == TokenType::String) {
        const std::string key = advance().text_string();
        const bool plain = key.find_first_of(" \"'") == std::string::npos;
        // A simple string key is folded into dot form: `v:a['b']` gives 'a.b', while `v:a['b c']`
        // gives 'a["b c"]'. Databricks keeps the bracket form for both.
        if (!is(D::Databricks) && plain) append_plain(path, key);
        else path += escaped_bracket(key);
        expect(TokenType::RBracket);
      } else if (k == TokenType::QuotedIdentifier) {
        path += escaped_bracket(advance().text_string());
        expect(TokenType::RBracket);
      } else if ((k == TokenType::Identifier || k == TokenType::Var) &&
                 check_next(TokenType::Dot)) {
        restore(bracket);
        skip();
        qe::Expression index = parse_expression();
        expect(TokenType::RBracket);
        qe::Subscript sub;
        sub.this_ = json_extract(std::move(e), std::move(path));
        sub.index = std::move(index);
        e = qe::Expression::make(qe::Kind::Subscript, std::move(sub));
        // The path went into the extraction above. It is emptied so that a later colon starts
        // afresh and the end of the method does not wrap the same steps twice.
        path.clear();
        std::string second;
        while (match(TokenType::Dot)) {
          if (!key_token(true)) fail(std::string(kIdentifierAfterDotInPath));
          if (!second.empty()) second += '.';
          second += advance().text_string();
        }
        if (!second.empty()) e = json_extract(std::move(e), std::move(second));
        if (match(TokenType::LBracket)) {
          qe::Subscript s2;
          s2.this_ = std::move(e);
          s2.index = parse_expression();
          expect(TokenType::RBracket);
          e = qe::Expression::make(qe::Kind::Subscript, std::move(s2));
        }
        // Ends the steps after this colon; the outer loop goes on if another colon follows.
        break;
      } else if (k == TokenType::Identifier || k == TokenType::Var) {
        path += "[" + advance().text_string() + "]";
        expect(TokenType::RBracket);
      } else {
        // Empty brackets are kept as `[]` in the path. Any other token fails at the `expect`.
        path += "[";
        expect(TokenType::RBracket);
        path += "]";
      }
    }
  }
  // An empty path means that no step was taken, or that the last ones were already built into the
  // expression by the subscript branch.
  if (path.empty()) return e;
  return json_extract(std::move(e), std::move(path));
}

// Reads one unit with no postfix operators: a name, a simple literal or a star. For anything else,
// reserved keywords included, it returns nothing and leaves the position alone, so callers can try
// another reading.
std::optional<qe::Expression> Parser::parse_column_reference() {
  if (at_end()) return std::nullopt;
  const TokenType t = peek().token_type;
  if (t == TokenType::Identifier || t == TokenType::QuotedIdentifier) {
    // Comments and span are copied from the token before `skip` moves past it.
    qe::Identifier id = make_identifier(peek().text_string(), t == TokenType::QuotedIdentifier);
    assign_comments(id.trailing_comments, peek().trailing_comments);
    id.span = peek().span;
    skip();
    return column_node(std::move(id));
  }
  if (t == TokenType::Var) {
    qe::Var v;
    v.this_ = advance().text_string();
    return qe::Expression::make(qe::Kind::Var, std::move(v));
  }
  if (t == TokenType::String || t == TokenType::Number || t == TokenType::Null ||
      t == TokenType::True || t == TokenType::False)
    return parse_primary();
  if (t == TokenType::Star) {
    skip();
    return qe::Expression::make(qe::Kind::Star, qe::Star{});
  }
  if (check_nonreserved_keyword()) return identifier_node(advance_text());
  return std::nullopt;
}

// Bracketed literals come back without postfix operators, since those are applied to a column
// reference alone.
std::optional<qe::Expression> Parser::parse_column() {
  std::optional<qe::Expression> c = parse_column_reference();
  if (c) return parse_column_ops_with_expr(std::move(c));
  return parse_subscript();
}

// Applies the postfix operators in one fixed order, unlike the loop in `parse_json_path_steps`:
// one bracket, any number of dotted names, `!`, `::`, then the format. `a[1].b::INT` is thus a
// Cast of a Dot of a Subscript, while the second bracket of `a[1][2]` stays unread.
std::optional<qe::Expression> Parser::parse_column_ops_with_expr(
    std::optional<qe::Expression> expr) {
  if (expr && match(TokenType::LBracket)) {
    // An error in the index, and a missing `]`, are reported rather than passed over.
    qe::Subscript sub;
    sub.this_ = std::move(*expr);
    sub.index = parse_or();
    expect(TokenType::RBracket);
    expr = qe::Expression::make(qe::Kind::Subscript, std::move(sub));
  }
  while (match(TokenType::Dot)) {
    if (!expr) break;
    if (!at_end() && (is_name_like_kind(peek().token_type) || check_keyword() ||
                      (is(D::ClickHouse) && peek().token_type == TokenType::Number))) {
      const bool quoted = peek().token_type == TokenType::QuotedIdentifier;
      qe::DotAccess d;
      d.this_ = std::move(*expr);
      d.field = make_identifier(advance().text_string(), quoted);
      expr = qe::Expression::make(qe::Kind::Dot, std::move(d));
      continue;
    }
    // A star closes the chain of names, so the loop is left after it.
    if (match(TokenType::Star)) {
      expr = parse_replace_function(star_qualifier(*expr), {});
    }
    break;
  }
  if (match(TokenType::Exclamation) && expr) {
    qe::ModelAttribute m;
    m.this_ = std::move(*expr);
    m.expression = parse_unary();
    expr = qe::Expression::make(qe::Kind::ModelAttribute, std::move(m));
  }
  if (match(TokenType::DColon)) {
    // A SYSUDTLIB. prefix or the zone words are taken first; the type follows either way.
    parse_types();
    qe::DataType to = parse_cast_target_type();
    if (expr) expr = cast_node(qe::Kind::Cast, std::move(*expr), std::move(to), true);
  }
  if (expr) expr = parse_teradata_format(std::move(*expr));
  return expr;
}

// Despite its name it takes no operand: it reads a literal that begins with a bracket or a brace,
// giving an Array, a Comprehension or a Struct. With any other token it returns nothing and
// consumes nothing.
std::optional<qe::Expression> Parser::parse_subscript() {
  if (at_end()) return std::nullopt;
  if (match(TokenType::LBracket)) {
    NestingStep step(*this);
    std::vector<qe::Expression> elements;
    if (match(TokenType::RBracket)) return qe::Expression::make(qe::Kind::Array, qe::Array{});
    qe::Expression first;
    // The order matters. A leading colon can only open a slice, and a key with its value is tried
    // next because that attempt rewinds when it does not fit. A plain expression comes last and
    // may still turn into the start of a slice.
    if (check(TokenType::Colon)) {
      first = parse_slice_with_this(std::nullopt);
    } else if (std::optional<qe::Expression> kv = parse_bracket_key_value()) {
      first = std::move(*kv);
    } else {
      first = parse_expression();
      if (check(TokenType::Colon)) first = parse_slice_with_this(std::move(first));
    }
    // FOR after the first element makes a comprehension such as `[x + 1 FOR x, i IN xs IF x > 0]`,
    // where `position` holds i. Both the second name and the IF are optional.
    if (match(TokenType::For)) {
      qe::Comprehension c;
      c.this_ = std::move(first);
      c.expression = parse_primary();
      if (match(TokenType::Comma)) c.position = parse_primary();
      if (!match(TokenType::In)) fail(std::string(kExpectedInComprehension));
      c.iterator = parse_expression();
      if (match(TokenType::If)) c.condition = parse_expression();
      expect(TokenType::RBracket);
      return qe::Expression::make(qe::Kind::Comprehension, std::move(c));
    }
    elements.push_back(std::move(first));
    while (match(TokenType::Comma)) {
      if (std::optional<qe::Expression> kv = parse_bracket_key_value()) {
        elements.push_back(std::move(*kv));
        continue;
      }
      // A failure ends the list instead of being reported at once. That lets `[1, 2, ]` through,
      // as the closing bracket is next; otherwise the `expect` below raises the error.
      try {
        elements.push_back(parse_expression());
      } catch (const ParseFailure&) {
        break;
      }
    }
    expect(TokenType::RBracket);
    qe::Array a;
    a.expressions = std::move(elements);
    return qe::Expression::make(qe::Kind::Array, std::move(a));
  }
  if (match(TokenType::LBrace)) {
    NestingStep step(*this);
    qe::Struct s;
    if (!check(TokenType::RBrace)) {
      do {
        if (std::optional<qe::Expression> kv = parse_bracket_key_value()) {
          s.fields.emplace_back(std::nullopt, std::move(*kv));
          // In a do-while, `continue` jumps to the condition, so the comma is still consumed
          // before the next field. The field's own name is left empty here because the key is
          // inside the NamedArgument.
          continue;
        }
        try {
          s.fields.emplace_back(std::nullopt, parse_expression());
        } catch (const ParseFailure&) {
          break;
        }
      } while (match(TokenType::Comma));
    }
    expect(TokenType::RBrace);
    return qe::Expression::make(qe::Kind::Struct, std::move(s));
  }
  return std::nullopt;
}

// Starts at the first colon, with whatever stood before it passed in, and stops before the closing
// bracket. A bound that was not written leaves its field unset: `[:]` yields a Slice with none of
// the three.
qe::Expression Parser::parse_slice_with_this(std::optional<qe::Expression> start) {
  expect(TokenType::Colon);
  qe::Slice s;
  if (start) s.this_ = std::move(*start);
  // The end is absent when the bracket closes or a second colon follows, as in `[1:]`, so nothing
  // is read for it.
  if (check(TokenType::RBracket) || check(TokenType::Colon)) {
  } else if (check(TokenType::Dash) && peek_at(1) != nullptr &&
             peek_at(1)->token_type == TokenType::Colon) {
    skip();
    s.expression = open_slice_end();
  } else {
    s.expression = parse_unary();
  }
  if (match(TokenType::Colon) && !check(TokenType::RBracket)) s.step = parse_unary();
  return qe::Expression::make(qe::Kind::Slice, std::move(s));
}

// A trial read of `key: value` or `key => value`. Whatever goes wrong, the position is restored
// and nothing is returned, so callers can read the same tokens as an ordinary expression, and an
// error in the value surfaces from that second reading.
std::optional<qe::Expression> Parser::parse_bracket_key_value() {
  const Mark m = save();
  qe::Expression key;
  try {
    key = parse_primary();
  } catch (const ParseFailure&) {
    restore(m);
    return std::nullopt;
  }
  // The arrow is recognised by its text, so string tokens are ruled out first: a string literal
  // whose content is `=>` must not pass for the separator.
  if (at_end() || is_string_like(peek().token_type) ||
      !(check(TokenType::Colon) || peek().text() == "=>")) {
    restore(m);
    return std::nullopt;
  }
  skip();
  qe::Expression value;
  try {
    value = parse_expression();
  } catch (const ParseFailure&) {
    restore(m);
    return std::nullopt;
  }
  qe::NamedArgument arg;
  // An identifier key is copied whole, and a string key is turned into an identifier, so `{'a':
  // 1}` gives an argument named a with the value 1.
  if (key.is(qe::Kind::Identifier)) {
    arg.name = key.as<qe::Identifier>();
  } else if (key.is(qe::Kind::Literal) &&
             key.as<qe::Literal>().is<qe::Literal::String>()) {
    arg.name = make_identifier(key.as<qe::Literal>().get_if<qe::Literal::String>()->_0);
  }
  arg.value = std::move(value);
  arg.separator = qe::NamedArgSeparator::DArrow;
  return qe::Expression::make(qe::Kind::NamedArgument, std::move(arg));
}

}  // namespace quilm_sql::parser
