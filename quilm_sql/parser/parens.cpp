// Parenthesised expressions, tuples, subqueries and lambda parameter lists; bracket array
// literals with their comprehensions.
#include <utility>

#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;

// The parameter a single parenthesised expression stands for before `->`.
std::optional<qe::Identifier> lambda_parameter(qe::Expression& e) {
  if (e.is(qe::Kind::Identifier)) return e.as<qe::Identifier>();
  if (e.is(qe::Kind::Column)) return e.as<qe::Column>().name;
  return std::nullopt;
}

qe::Expression lambda_node(std::vector<qe::Identifier> parameters, qe::Expression body) {
  qe::LambdaExpr l;
  l.parameters = std::move(parameters);
  l.body = std::move(body);
  return qe::Expression::make(qe::Kind::Lambda, std::move(l));
}

// Tells from one or two tokens of lookahead whether a leading `explain` word starts a command or
// is an ordinary name. `(EXPLAIN PLAN ...` passes on the word, `(EXPLAIN x = 1 ...` on a Var
// followed by `=`, while `(explain + 1)` passes neither test and is read as an expression.
bool explain_follower(const ParserToken& next, const ParserToken* after) {
  switch (next.token_type) {
    case TokenType::Select: case TokenType::Set: case TokenType::System: case TokenType::Create:
    case TokenType::Drop: case TokenType::Insert: case TokenType::Table: case TokenType::Alter:
      return true;
    default:
      break;
  }
  for (std::string_view w : {"AST", "PLAN", "QUERY", "SYNTAX", "CURRENT", "PIPELINE", "ESTIMATE"})
    if (ascii_upper(next.text()) == w) return true;
  return next.token_type == TokenType::Var && after != nullptr &&
         after->token_type == TokenType::Eq;
}

}  // namespace

// Runs with the `(` already consumed and the cursor on the token after it. The forms that can be
// told by looking ahead are tried first; the rest read one expression and let the token after it
// decide between tuple, lambda and plain parentheses.
qe::Expression Parser::parse_paren(std::vector<std::string> opening_comments) {
  NestingStep step(*this);
  // Index of the `(` itself, kept so that the raw-text fallback further down can cut the source
  // from there.
  const std::size_t open = position - 1;
  if (match(TokenType::RParen)) {
    if (match(TokenType::Arrow) || match(TokenType::FArrow)) return lambda_node({}, parse_expression());
    return parse_json_path_ops(qe::Expression::make(qe::Kind::Tuple, qe::Tuple{}));
  }
  bool explain = false;
  if (!at_end() && peek().token_type == TokenType::Var && equals_ignore_case(peek().text(), "explain") &&
      peek_at(1) != nullptr)
    explain = explain_follower(*peek_at(1), peek_at(2));
  if (check(TokenType::Values)) {
    qe::Subquery s;
    s.this_ = parse_statement();
    expect(TokenType::RParen);
    assign_comments(s.trailing_comments, previous().trailing_comments);
    return qe::Expression::make(qe::Kind::Subquery, std::move(s));
  }
  // Looks ahead over `name, name, ...` without moving the cursor, so a failed scan costs nothing.
  // For `(a, b) -> a`, `i` steps from `a` over the comma to `b`, finds `)` and then `->`, and sets
  // `lambda`; `(a, b + 1)` stops at `+` with `lambda` still false. Keywords count as parameter
  // names here, so this has to come before the tests for SELECT, WITH and FROM.
  if (is(D::ClickHouse)) {
    std::size_t i = position;
    bool lambda = false;
    while (i + 1 < tokens.size() &&
           (is_name_like_kind(tokens[i].token_type) || is_keyword_type(tokens[i].token_type))) {
      const TokenType f = tokens[i + 1].token_type;
      if (f == TokenType::Comma) {
        i += 2;
        continue;
      }
      lambda = f == TokenType::RParen && i + 2 < tokens.size() &&
               tokens[i + 2].token_type == TokenType::Arrow;
      break;
    }
    if (lambda) {
      std::vector<qe::Identifier> params;
      do params.push_back(make_identifier(advance().text_string()));
      while (match(TokenType::Comma));
      expect(TokenType::RParen);
      expect(TokenType::Arrow);
      return lambda_node(std::move(params), parse_expression());
    }
  }
  if (explain || check(TokenType::Select) || check(TokenType::With) || check(TokenType::From))
    return parse_paren_subquery(explain);
  // Joins the comments after `(` with those after `)`. It reads previous(), so call it while the
  // `)` is still the last token consumed, and only once, because it moves `opening_comments` out.
  auto gathered = [&] {
    std::vector<std::string> c = std::move(opening_comments);
    const auto& closing = previous().trailing_comments;
    c.insert(c.end(), closing.begin(), closing.end());
    return c;
  };
  // The inner parentheses may be only the start of the first element, as in `((a) + b)`, so a
  // whole expression is read before the next token decides: a comma makes a tuple, as in `((1, 2),
  // (3, 4))`, and `)` makes a Paren.
  if (check(TokenType::LParen)) {
    qe::Expression e = parse_expression();
    if (match(TokenType::As)) e = alias_node(std::move(e), expect_alias_identifier());
    if (match(TokenType::Comma)) {
      qe::Tuple t;
      t.expressions.push_back(std::move(e));
      while (!check(TokenType::RParen)) {
        qe::Expression el = parse_expression();
        if (match(TokenType::As))
          el = alias_node(std::move(el), make_identifier(expect_identifier_or_keyword_text()));
        t.expressions.push_back(std::move(el));
        if (!match(TokenType::Comma)) break;
      }
      expect(TokenType::RParen);
      return parse_json_path_ops(qe::Expression::make(qe::Kind::Tuple, std::move(t)));
    }
    expect(TokenType::RParen);
    qe::Paren p;
    p.this_ = std::move(e);
    p.trailing_comments = gathered();
    return parse_window_modifiers(qe::Expression::make(qe::Kind::Paren, std::move(p)));
  }
  qe::Expression e = parse_expression();
  if (match(TokenType::As)) e = alias_node(std::move(e), expect_identifier_or_keyword());
  if (match(TokenType::Comma)) {
    qe::Tuple t;
    t.expressions.push_back(std::move(e));
    // A trailing comma makes a one-element tuple: `(1,)` is a Tuple, whereas `(1)` ends up as a
    // Paren.
    if (match(TokenType::RParen))
      return parse_json_path_ops(qe::Expression::make(qe::Kind::Tuple, std::move(t)));
    for (;;) {
      qe::Expression el = parse_expression();
      if (match(TokenType::As)) el = alias_node(std::move(el), expect_identifier_or_keyword());
      t.expressions.push_back(std::move(el));
      if (!check(TokenType::Comma)) break;
      skip();
      if (check(TokenType::RParen)) break;
    }
    expect(TokenType::RParen);
    // The list was read as ordinary expressions before the arrow came into view, so its elements
    // are turned into parameters afterwards. The body is read even when one of them is no name,
    // which leaves the cursor past the whole lambda in both outcomes.
    if (arrow_opens_lambda()) {
      skip();
      std::vector<qe::Identifier> params;
      bool all = true;
      for (qe::Expression& el : t.expressions) {
        if (std::optional<qe::Identifier> p = lambda_parameter(el)) params.push_back(std::move(*p));
        else all = false;
      }
      qe::Expression body = parse_expression();
      if (all) return lambda_node(std::move(params), std::move(body));
      // Elements that are no names: the text is kept as written.
      qe::Raw raw;
      // `position - 1` is the last token of the body, and source_text includes both ends, so the
      // text runs from the `(` through the body.
      raw.sql = source_text(open, position - 1);
      return qe::Expression::make(qe::Kind::Raw, std::move(raw));
    }
    qe::Expression tuple = qe::Expression::make(qe::Kind::Tuple, std::move(t));
    // An AS after the tuple may belong to an enclosing reader, so two tokens of lookahead decide
    // who takes it. `(1, 2) AS t,` gives the tuple the alias `t`; with a name followed by `(`, `<`
    // or `)`, as in `(1, 2) AS t(...)`, the AS stays unconsumed for the caller.
    if (check(TokenType::As)) {
      const ParserToken* w = peek_at(1);
      const ParserToken* f = peek_at(2);
      bool leave = false;
      if (w != nullptr && f != nullptr) {
        const TokenType wt = w->token_type;
        const TokenType ft = f->token_type;
        if (wt == TokenType::Identifier || wt == TokenType::Var || wt == TokenType::Array ||
            wt == TokenType::Struct)
          leave = ft == TokenType::LParen || ft == TokenType::Lt || ft == TokenType::RParen;
        else if (wt == TokenType::Nullable)
          leave = ft == TokenType::LParen || ft == TokenType::Lt;
        else if (is_keyword_type(wt))
          leave = ft == TokenType::RParen;
      }
      if (!leave && w != nullptr) {
        skip();
        tuple = alias_node(std::move(tuple), make_identifier(expect_identifier_text()));
      }
    }
    return parse_json_path_ops(std::move(tuple));
  }
  // Here the parentheses enclose the whole lambda, as in `(x -> x + 1)`, so the `)` is expected
  // after the body. The lambda is returned without a Paren around it.
  if (check(TokenType::Arrow) && is(D::ClickHouse)) {
    skip();
    std::optional<qe::Identifier> p = lambda_parameter(e);
    if (!p) fail(std::string(kLambdaParameter));
    qe::Expression body = parse_expression();
    expect(TokenType::RParen);
    return lambda_node({std::move(*p)}, std::move(body));
  }
  expect(TokenType::RParen);
  if (arrow_opens_lambda()) {
    // In DuckDB, whose `->` is also the JSON operator, a parenthesised value that names no
    // parameter is its operand: `(JSON '{}')->k`, `('[1]'::JSON)->1`.
    std::optional<qe::Identifier> p = lambda_parameter(e);
    if (!p && !is(D::DuckDB)) fail(std::string(kLambdaParameter));
    // With no parameter name in DuckDB the arrow is left unconsumed, and the value is returned
    // below as a Paren.
    if (p) {
      skip();
      return lambda_node({std::move(*p)}, parse_expression());
    }
  }
  qe::Paren p;
  p.this_ = std::move(e);
  p.trailing_comments = gathered();
  return parse_window_modifiers(qe::Expression::make(qe::Kind::Paren, std::move(p)));
}

// Expects the cursor on the first token inside the parentheses and consumes the closing one.
qe::Expression Parser::parse_paren_subquery(bool explain) {
  qe::Subquery s;
  s.this_ = explain ? parse_raw_command_text() : parse_statement();
  // Takes a LIMIT that the statement reader left before the `)`. It is stored on the Subquery
  // rather than on the inner query, and `modifiers_inside` records that it stood within the
  // parentheses. OFFSET is looked for only after such a LIMIT.
  if (match(TokenType::Limit)) {
    qe::Limit l;
    l.this_ = parse_expression();
    s.limit = std::move(l);
    s.modifiers_inside = true;
    if (match(TokenType::Offset)) {
      qe::Offset o;
      o.this_ = parse_expression();
      s.offset = std::move(o);
    }
  }
  expect(TokenType::RParen);
  assign_comments(s.trailing_comments, previous().trailing_comments);
  return parse_json_path_ops(qe::Expression::make(qe::Kind::Subquery, std::move(s)));
}

// Called with the cursor on FOR; consumes everything through the `]`. In `[x + i FOR x, i IN l IF
// x > 0]`, `x` goes to `expression`, `i` to `position`, `l` to `iterator` and `x > 0` to
// `condition`.
qe::Expression Parser::parse_comprehension_tail(qe::Expression element) {
  skip();
  qe::Comprehension c;
  c.this_ = std::move(element);
  // A primary, not a full expression, which could take `x IN l` as a predicate and swallow the IN
  // expected below.
  c.expression = parse_primary();
  if (match(TokenType::Comma)) c.position = parse_primary();
  if (!check(TokenType::In)) fail(std::string(kExpectedInComprehension));
  skip();
  c.iterator = parse_expression();
  if (match(TokenType::If)) c.condition = parse_expression();
  expect(TokenType::RBracket);
  return qe::Expression::make(qe::Kind::Comprehension, std::move(c));
}

// Starts after the first `[` is consumed and handles directly nested brackets in a loop instead of
// by recursion. For `[[1], 2]` the second `[` opens a frame, `1` goes into it, its `]` turns the
// frame into an array held in `pending`, and the next turn stores that array in the outer frame
// ahead of `2`.
qe::Expression Parser::parse_bracket_array_literal() {
  // One frame per open bracket; each open bracket is one tree level, stepped like a recursion.
  std::vector<std::vector<qe::Expression>> frames(1);
  // Kept the same length as `frames`: whatever pushes or pops one must do so to the other, or the
  // nesting depth no longer matches the open brackets.
  std::vector<std::unique_ptr<NestingStep>> steps;
  steps.push_back(std::make_unique<NestingStep>(*this));
  // A finished value not yet placed in a frame, either an expression or a closed inner array. Both
  // then pass through the same comprehension, alias and path steps.
  std::optional<qe::Expression> pending;
  auto close = [&]() -> std::optional<qe::Expression> {
    qe::ArrayConstructor a;
    a.expressions = std::move(frames.back());
    a.bracket_notation = true;
    frames.pop_back();
    steps.pop_back();
    qe::Expression array = qe::Expression::make(qe::Kind::ArrayFunc, std::move(a));
    if (frames.empty()) return parse_json_path_ops(std::move(array));
    pending = std::move(array);
    return std::nullopt;
  };
  for (;;) {
    if (!pending) {
      if (match(TokenType::LBracket)) {
        frames.emplace_back();
        steps.push_back(std::make_unique<NestingStep>(*this));
        continue;
      }
      // Reached with no value waiting, so this closes an empty `[]` as well as a list with a
      // trailing comma, `[1, ]`.
      if (match(TokenType::RBracket)) {
        if (std::optional<qe::Expression> done = close()) return std::move(*done);
        continue;
      }
      pending = parse_expression();
      continue;
    }
    qe::Expression element = std::move(*pending);
    pending.reset();
    if (frames.back().empty() && check(TokenType::For)) {
      // A comprehension over the first element, a nested array's among them: `[[x] FOR x IN l]`.
      qe::Expression c = parse_comprehension_tail(std::move(element));
      if (frames.size() == 1) return c;
      // The tail has already consumed the inner `]`, so the frame is dropped without close() and
      // the comprehension becomes an element of the enclosing array.
      frames.pop_back();
      steps.pop_back();
      pending = std::move(c);
      continue;
    }
    if (is(D::ClickHouse) && check(TokenType::As) && !check_next(TokenType::RBracket)) {
      skip();
      element = alias_node(std::move(element), make_identifier(expect_identifier_text()));
    }
    // close() applies path operators only to the outermost array; a nested one gets them here, as
    // an element.
    frames.back().push_back(parse_json_path_ops(std::move(element)));
    if (match(TokenType::Comma)) continue;
    expect(TokenType::RBracket);
    if (std::optional<qe::Expression> done = close()) return std::move(*done);
  }
}

}  // namespace quilm_sql::parser
