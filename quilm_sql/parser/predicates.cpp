// The comparison level's forms after an operand: comparisons (with ANY, SOME and ALL), the
// symbolic operators, pattern matching, IN, BETWEEN, IS, OVERLAPS, MEMBER OF and OPERATOR(...),
// and the smaller range predicate of procedural FOR loops.
#include <array>
#include <utility>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// The query kinds a quantified comparison wraps in a Subquery.
qe::Expression wrap_query_in_subquery(qe::Expression e) {
  // Only a bare query is wrapped. An array or a cast value, as in `ANY (arr)`, falls to the
  // default case and comes back unchanged.
  switch (e.kind()) {
    case qe::Kind::Select: case qe::Kind::Union: case qe::Kind::Intersect: case qe::Kind::Except: {
      qe::Subquery s;
      s.this_ = std::move(e);
      return qe::Expression::make(qe::Kind::Subquery, std::move(s));
    }
    default:
      return e;
  }
}

// Tokens after IS that end a clause rather than start an IS predicate.
bool ends_is(TokenType t) {
  // GROUP and ORDER are missing from this list because they end a clause only with BY after them.
  // That takes a second token, so apply_is tests for them itself.
  switch (t) {
    case TokenType::RParen: case TokenType::Comma: case TokenType::Semicolon:
    case TokenType::Except: case TokenType::From: case TokenType::Having:
    case TokenType::Intersect: case TokenType::Limit: case TokenType::Union:
    case TokenType::Where:
      return true;
    default:
      return false;
  }
}

// Adds to the ends_is list the tokens that can follow when `overlaps` is not an operator. In
// `SELECT a overlaps, b` the comma comes through ends_is, so the word is left unread for the
// caller.
bool ends_overlaps(TokenType t) {
  switch (t) {
    case TokenType::Join: case TokenType::On: case TokenType::As: case TokenType::Eof:
      return true;
    default:
      return ends_is(t);
  }
}

// Maps one operator token to the binary node it builds. A null `original_name` selects
// binary_node; otherwise binary_func_node is used and receives the operator's spelling.
struct SymbolicRow {
  TokenType token;
  qe::Kind kind;
  const char* original_name;  // set for BinaryFunc nodes
};

// These rows are read twice: kPredicateStarts admits their tokens, and apply_predicate looks them
// up once its switch has fallen to the default case. A token that has a case of its own in that
// switch would never reach its row. `@?` shares the kind JSONBContains with the plain `?`
// operator, so the stored name is what tells the two apart.
constexpr SymbolicRow kSymbolicRows[] = {
    {TokenType::AtAt, qe::Kind::TsMatch, nullptr},
    {TokenType::AtGt, qe::Kind::ArrayContainsAll, nullptr},
    {TokenType::LtAt, qe::Kind::ArrayContainedBy, nullptr},
    {TokenType::DAmp, qe::Kind::ArrayOverlaps, nullptr},
    {TokenType::Adjacent, qe::Kind::Adjacent, nullptr},
    {TokenType::QMarkAmp, qe::Kind::JSONBContainsAllTopKeys, nullptr},
    {TokenType::QMarkPipe, qe::Kind::JSONBContainsAnyTopKeys, nullptr},
    {TokenType::HashDash, qe::Kind::JSONBDeleteAtPath, nullptr},
    {TokenType::AmpLt, qe::Kind::ExtendsLeft, nullptr},
    {TokenType::AmpGt, qe::Kind::ExtendsRight, nullptr},
    {TokenType::AtQMark, qe::Kind::JSONBContains, "@?"},
    {TokenType::CaretAt, qe::Kind::StartsWith, "^@"},
};

// The tokens that may begin a predicate: the operator cases of apply_predicate, the symbolic
// rows, and the words of the word-led predicates (SOUNDS LIKE, SIMILAR TO, MEMBER OF, ...).
// Most operands are followed by none of them: a comma, a parenthesis, AS, FROM or an alias.
constexpr auto kPredicateStarts = [] {
  // apply_predicate tests this set before its switch, so a token given a new case there must be
  // listed here too, or the case is never reached. Identifier and Var are present because SOUNDS,
  // SIMILAR and MEMBER arrive as ordinary words.
  KindSet t = kind_set(
      {TokenType::Eq, TokenType::Neq, TokenType::Lt, TokenType::Lte, TokenType::Gt,
       TokenType::Gte, TokenType::NullsafeEq, TokenType::Tilde, TokenType::RLike,
       TokenType::Glob, TokenType::Match, TokenType::Like, TokenType::ILike, TokenType::NotLike,
       TokenType::NotILike, TokenType::NotRLike, TokenType::IRLike, TokenType::NotIRLike,
       TokenType::In, TokenType::Between, TokenType::Is, TokenType::IsNull, TokenType::NotNull,
       TokenType::Overlaps, TokenType::Parameter, TokenType::LrArrow, TokenType::Operator,
       TokenType::Not, TokenType::Identifier, TokenType::Var});
  // The symbolic tokens are added from their rows, so a new row is admitted without a second edit.
  for (const SymbolicRow& row : kSymbolicRows) t[static_cast<std::size_t>(row.token)] = true;
  return t;
}();

}  // namespace

// A quick filter and not a promise: an alias passes as an Identifier, yet apply_predicate still
// returns false for it.
bool may_start_predicate(TokenType t) { return kPredicateStarts[static_cast<std::size_t>(t)]; }

// Reads what follows LIKE or ILIKE, which the caller has already consumed. Negation is the
// caller's work: it wraps the result in a Not node. `quantifier` is false for the single-token
// negated forms, and ALL, ANY or SOME is then not looked for here.
qe::Expression Parser::parse_like_tail(qe::Expression left, qe::Kind kind, bool quantifier) {
  qe::LikeOp op;
  op.left = std::move(left);
  if (quantifier && (check(TokenType::All) || check(TokenType::Any) || check(TokenType::Some))) {
    // Stored in upper case however it was written: `like any (...)` gives "ANY". The parenthesised
    // part after it is read below as an ordinary right operand.
    op.quantifier = ascii_upper(peek().text());
    skip();
  }
  op.right = parse_bitwise_or();
  // The escape is a single primary, so an operator written after it is not drawn into it.
  if (match(TokenType::Escape)) op.escape = parse_primary();
  return qe::Expression::make(kind, std::move(op));
}

// Builds the In node once IN, and NOT if there was one, has been consumed. `left` is both input
// and output: it becomes the node's operand and is then replaced by the node. Every path that
// returns gives true; malformed input fails inside the calls made here.
bool Parser::apply_in(qe::Expression& left, bool negated, bool global) {
  qe::In in;
  in.not_ = negated;
  in.global = global;
  if (check_identifier_word("unnest")) {
    skip();
    expect(TokenType::LParen);
    in.unnest = parse_expression();
    expect(TokenType::RParen);
  } else if (match(TokenType::LParen)) {
    // `IN ()` is accepted and leaves both the query and the list empty, whereas parse_range
    // rejects an empty list.
    if (match(TokenType::RParen)) {
    } else if (check(TokenType::Select) || check(TokenType::With)) {
      in.query = parse_statement();
      expect(TokenType::RParen);
    } else {
      in.expressions = parse_expression_list();
      expect(TokenType::RParen);
    }
  } else {
    // Without parentheses the right side is one value, such as an array column. The negated form
    // reads just a primary: `x IN a + b` takes the whole sum, but `x NOT IN a + b` takes `a` and
    // leaves `+ b` unread.
    in.expressions.push_back(negated ? parse_primary() : parse_bitwise_or());
    // Separates `x IN arr` from `x IN (arr)`; both hold a single expression.
    in.is_field = true;
  }
  in.this_ = std::move(left);
  left = qe::Expression::make(qe::Kind::In, std::move(in));
  return true;
}

// Called with IS still the current token. A false result means nothing was consumed and `left` is
// intact; on true, `left` has been replaced by the predicate.
bool Parser::apply_is(qe::Expression& left) {
  const ParserToken* next = peek_at(1);
  // All the looking ahead is done before IS is consumed, so that the word can still be left to the
  // caller. An IS that is the last token counts as no predicate.
  if (next == nullptr || ends_is(next->token_type) ||
      (next->token_type == TokenType::Group && peek_at(2) != nullptr &&
       peek_at(2)->token_type == TokenType::By) ||
      (next->token_type == TokenType::Order && peek_at(2) != nullptr &&
       peek_at(2)->token_type == TokenType::By))
    return false;
  skip();
  const bool negated = match(TokenType::Not);
  if (match(TokenType::Distinct)) {
    expect(TokenType::From);
    // IS DISTINCT FROM is the null-safe inequality, so NOT picks the opposite kind and needs no
    // Not node: `a IS NOT DISTINCT FROM b` becomes NullSafeEq(a, b).
    left = binary_node(negated ? qe::Kind::NullSafeEq : qe::Kind::NullSafeNeq, std::move(left),
                       parse_bitwise_or());
    return true;
  }
  if (check(TokenType::True) || check(TokenType::False)) {
    const bool t = check(TokenType::True);
    skip();
    qe::IsTrueFalse f;
    f.this_ = std::move(left);
    // NOT is kept as a flag and does not turn IsTrue into IsFalse, because the two differ on null:
    // for a null x, `x IS NOT TRUE` holds and `x IS FALSE` does not.
    f.not_ = negated;
    left = qe::Expression::make(t ? qe::Kind::IsTrue : qe::Kind::IsFalse, std::move(f));
    return true;
  }
  // `IS UNKNOWN` builds the same IsNull node as `IS NULL`. Which word was written is remembered
  // before the skip, as the cast below applies after NULL alone.
  const bool null_token = check(TokenType::Null);
  if (null_token || check_identifier_word("unknown")) {
    skip();
    qe::IsNull n;
    n.this_ = std::move(left);
    n.not_ = negated;
    left = qe::Expression::make(qe::Kind::IsNull, std::move(n));
    // In ClickHouse a `::` after NULL casts the result of the whole test: `x IS NULL::T` becomes a
    // Cast over IsNull(x), not a test against a cast NULL.
    if (null_token && is(DialectType::ClickHouse) && match(TokenType::DColon))
      left = cast_node(qe::Kind::Cast, std::move(left), parse_cast_target_type(), true);
    return true;
  }
  if (match_any_word({"json"})) {
    qe::IsJson j;
    // At most one type word is taken, and it may be absent: `IS JSON OBJECT WITHOUT UNIQUE KEYS`
    // stores "OBJECT" and Without, while plain `IS JSON` sets neither.
    for (std::string_view w : {"value", "scalar", "object", "array"}) {
      if (match_any_word({w})) {
        j.json_type = ascii_upper(w);
        break;
      }
    }
    if (match_words({"with", "unique", "keys"})) j.unique_keys = qe::JsonUniqueKeys::With;
    else if (match_words({"without", "unique", "keys"})) j.unique_keys = qe::JsonUniqueKeys::Without;
    else if (match_words({"unique", "keys"})) j.unique_keys = qe::JsonUniqueKeys::Shorthand;
    j.this_ = std::move(left);
    j.negated = negated;
    left = qe::Expression::make(qe::Kind::IsJson, std::move(j));
    return true;
  }
  // Any other right side is a single primary under a generic Is node. This node gets no flag for
  // NOT, so `x IS NOT 1` becomes Not(Is(x, 1)).
  left = binary_node(qe::Kind::Is, std::move(left), parse_primary());
  if (negated) left = unary_node(qe::Kind::Not, std::move(left));
  return true;
}

// Reads one predicate after `left` and replaces `left` with it. On false no token has been
// consumed and `left` is unchanged, so the caller can try something else; a new case must decide
// by looking ahead before it skips or moves anything. `global` matters to the IN forms and is
// ignored by the rest.
bool Parser::apply_predicate(qe::Expression& left, bool global) {
  const ParserToken& tok = peek();
  // While `split_half` is set, what remains of the current token counts as `>`, whatever type the
  // token itself carries.
  const TokenType t = split_half ? TokenType::Gt : tok.token_type;
  if (!kPredicateStarts[static_cast<std::size_t>(t)]) return false;
  const ParserToken* next = peek_at(1);
  auto next_is = [&](TokenType k) { return next != nullptr && next->token_type == k; };
  const bool word = is_name_kind(t);
  qe::Expression built;
  // Stays true through the cases of the switch. The default case clears it, which sends the token
  // on to the symbolic rows and then to the word-led forms.
  bool done = true;
  switch (t) {
    case TokenType::Eq: case TokenType::Neq: case TokenType::Lt: case TokenType::Lte:
    case TokenType::Gt: case TokenType::Gte: {
      // Each operator needs two values: the kind for a plain comparison, and the ComparisonOp that
      // a quantified one stores, since its own kind is Any or All.
      static constexpr std::pair<TokenType, std::pair<qe::Kind, qe::ComparisonOp>> kOps[] = {
          {TokenType::Eq, {qe::Kind::Eq, qe::ComparisonOp::Eq}},
          {TokenType::Neq, {qe::Kind::Neq, qe::ComparisonOp::Neq}},
          {TokenType::Lt, {qe::Kind::Lt, qe::ComparisonOp::Lt}},
          {TokenType::Lte, {qe::Kind::Lte, qe::ComparisonOp::Lte}},
          {TokenType::Gt, {qe::Kind::Gt, qe::ComparisonOp::Gt}},
          {TokenType::Gte, {qe::Kind::Gte, qe::ComparisonOp::Gte}}};
      qe::Kind kind = qe::Kind::Eq;
      qe::ComparisonOp cop = qe::ComparisonOp::Eq;
      for (const auto& [k, v] : kOps)
        if (k == t) std::tie(kind, cop) = v;
      skip();
      if (check(TokenType::All) || check(TokenType::Any) || check(TokenType::Some)) {
        const TokenType q = peek().token_type;
        skip();
        expect(TokenType::LParen);
        // A query, or any value: an array, or a parenthesised query cast to one
        // (`ANY ((SELECT ...)::text[])`).
        qe::Expression stmt = check(TokenType::Select) || check(TokenType::With)
                                  ? parse_statement()
                                  : parse_expression();
        expect(TokenType::RParen);
        qe::QuantifiedExpr qx;
        qx.this_ = std::move(left);
        // SOME builds an Any node just as ANY does, but its query is not wrapped: `x = ANY (SELECT
        // 1)` holds a Subquery over the Select, and `x = SOME (SELECT 1)` holds the Select itself.
        qx.subquery = q == TokenType::Some ? std::move(stmt) : wrap_query_in_subquery(std::move(stmt));
        qx.op = cop;
        built = qe::Expression::make(q == TokenType::All ? qe::Kind::All : qe::Kind::Any, std::move(qx));
      } else {
        qe::BinaryOp op;
        op.left = std::move(left);
        op.right = parse_bitwise_or();
        // Must come after the right operand is parsed: previous() is then that operand's last
        // token, and the comments behind it go to the comparison.
        assign_comments(op.trailing_comments, previous().trailing_comments);
        built = qe::Expression::make(kind, std::move(op));
      }
      break;
    }
    case TokenType::NullsafeEq: {
      skip();
      qe::BinaryOp op;
      op.left = std::move(left);
      op.right = parse_bitwise_or();
      assign_comments(op.trailing_comments, previous().trailing_comments);
      built = qe::Expression::make(qe::Kind::NullSafeEq, std::move(op));
      break;
    }
    case TokenType::Tilde: case TokenType::RLike: {
      skip();
      qe::RegexpFunc r;
      // `~` and RLIKE end in the same RegexpLike node, so the spelling is not kept.
      r.this_ = std::move(left);
      r.pattern = parse_bitwise_or();
      built = qe::Expression::make(qe::Kind::RegexpLike, std::move(r));
      break;
    }
    case TokenType::Glob: case TokenType::Match: {
      skip();
      built = binary_node(t == TokenType::Glob ? qe::Kind::Glob : qe::Kind::Match, std::move(left),
                          parse_bitwise_or());
      break;
    }
    case TokenType::Like: case TokenType::ILike:
      skip();
      built = parse_like_tail(std::move(left), t == TokenType::Like ? qe::Kind::Like : qe::Kind::ILike,
                              true);
      break;
    case TokenType::NotLike: case TokenType::NotILike:
      skip();
      // Here the tokenizer has delivered the negated operator as one token. NOT and LIKE as two
      // tokens go through the Not case below, which does allow a quantifier.
      built = unary_node(qe::Kind::Not,
                         parse_like_tail(std::move(left),
                                         t == TokenType::NotLike ? qe::Kind::Like : qe::Kind::ILike,
                                         false));
      break;
    case TokenType::NotRLike: {
      skip();
      qe::RegexpFunc r;
      r.this_ = std::move(left);
      r.pattern = parse_bitwise_or();
      built = unary_node(qe::Kind::Not, qe::Expression::make(qe::Kind::RegexpLike, std::move(r)));
      break;
    }
    case TokenType::IRLike: case TokenType::NotIRLike: {
      skip();
      qe::RegexpILike r;
      r.this_ = std::move(left);
      r.expression = parse_bitwise_or();
      built = qe::Expression::make(qe::Kind::RegexpILike, std::move(r));
      if (t == TokenType::NotIRLike) built = unary_node(qe::Kind::Not, std::move(built));
      break;
    }
    case TokenType::In:
      skip();
      apply_in(left, false, global);
      // apply_in has already put its result in `left`. It is moved to `built` so that the SQLite
      // step at the end sees this form as well.
      built = std::move(left);
      break;
    case TokenType::Between: {
      skip();
      qe::Between b;
      // The string check keeps a quoted bound from being read as the keyword, as in `x BETWEEN
      // 'symmetric' AND 'z'`.
      if (!is_string_like(peek().token_type) && match_any_word({"symmetric"})) b.symmetric = true;
      else if (!is_string_like(peek().token_type) && match_any_word({"asymmetric"})) b.symmetric = false;
      // Both bounds are read at a level that stops before AND. In `x BETWEEN 1 AND 2 AND y` the
      // first AND separates the bounds and the second is left for the caller.
      b.low = parse_bitwise_or();
      expect(TokenType::And);
      b.high = parse_bitwise_or();
      b.this_ = std::move(left);
      built = qe::Expression::make(qe::Kind::Between, std::move(b));
      break;
    }
    case TokenType::Is:
      // There is no skip here because apply_is looks ahead from IS and consumes it itself.
      if (!apply_is(left)) return false;
      built = std::move(left);
      break;
    case TokenType::IsNull: case TokenType::NotNull: {
      skip();
      qe::IsNull n;
      n.this_ = std::move(left);
      n.not_ = t == TokenType::NotNull;
      // Keeps the one-word ISNULL and NOTNULL distinct from `IS NULL` and `IS NOT NULL`, which
      // build the same kind of node.
      n.postfix_form = true;
      built = qe::Expression::make(qe::Kind::IsNull, std::move(n));
      break;
    }
    case TokenType::Overlaps: {
      if (next == nullptr || ends_overlaps(next->token_type)) return false;
      skip();
      qe::OverlapsExpr o;
      o.this_ = std::move(left);
      o.expression = parse_bitwise_or();
      built = qe::Expression::make(qe::Kind::Overlaps, std::move(o));
      break;
    }
    case TokenType::Parameter:
      // In ClickHouse `?` opens the conditional `c ? a : b`, so it is not taken as the JSON key
      // operator.
      if (is(DialectType::ClickHouse)) return false;
      skip();
      built = binary_func_node(qe::Kind::JSONBContains, std::move(left), parse_bitwise_or(),
                               std::string("?"));
      break;
    case TokenType::LrArrow: {
      skip();
      qe::EuclideanDistance d;
      d.this_ = std::move(left);
      d.expression = parse_bitwise_or();
      built = qe::Expression::make(qe::Kind::EuclideanDistance, std::move(d));
      break;
    }
    case TokenType::Operator: {
      skip();
      expect(TokenType::LParen);
      std::string text;
      while (!at_end() && !check(TokenType::RParen)) text += advance().text_string();
      expect(TokenType::RParen);
      qe::Operator op;
      // Comments behind the closing parenthesis go to the Operator node or, if there are none,
      // those in front of the next token do. They are removed from the token before the right
      // operand is parsed, since otherwise they could be attached a second time.
      auto& closing = tokens[position - 1];
      if (!closing.trailing_comments.empty()) {
        op.comments = std::move(closing.trailing_comments);
        closing.trailing_comments.clear();
      } else if (!at_end()) {
        op.comments = std::move(tokens[position].comments);
        tokens[position].comments.clear();
      }
      op.this_ = std::move(left);
      op.operator_ = identifier_node(std::move(text));
      op.expression = parse_bitwise_or();
      built = qe::Expression::make(qe::Kind::Operator, std::move(op));
      break;
    }
    case TokenType::Not: {
      // The tokens after NOT are examined before anything is skipped, which is what allows the
      // final else to return false with NOT still unread. In, Between and SimilarTo record the
      // negation in `not_`; the other forms are wrapped in a Not node.
      if (next == nullptr) return false;
      const TokenType n = next->token_type;
      const bool next_word = is_name_kind(n);
      const ParserToken* after = peek_at(2);
      if (n == TokenType::In) {
        skip();
        skip();
        apply_in(left, true, global);
        built = std::move(left);
      } else if (n == TokenType::Between) {
        skip();
        skip();
        qe::Between b;
        b.not_ = true;
        if (match_any_word({"symmetric"})) b.symmetric = true;
        else if (match_any_word({"asymmetric"})) b.symmetric = false;
        b.low = parse_bitwise_or();
        expect(TokenType::And);
        b.high = parse_bitwise_or();
        b.this_ = std::move(left);
        built = qe::Expression::make(qe::Kind::Between, std::move(b));
      } else if (n == TokenType::Like || n == TokenType::ILike) {
        skip();
        skip();
        built = unary_node(qe::Kind::Not,
                           parse_like_tail(std::move(left),
                                           n == TokenType::Like ? qe::Kind::Like : qe::Kind::ILike,
                                           true));
      } else if (n == TokenType::Glob) {
        skip();
        skip();
        built = unary_node(qe::Kind::Not,
                           binary_node(qe::Kind::Glob, std::move(left), parse_bitwise_or()));
      } else if (n == TokenType::RLike) {
        skip();
        skip();
        qe::RegexpFunc r;
        r.this_ = std::move(left);
        r.pattern = parse_bitwise_or();
        built = unary_node(qe::Kind::Not, qe::Expression::make(qe::Kind::RegexpLike, std::move(r)));
      } else if (n == TokenType::Null) {
        skip();
        skip();
        // NOT NULL as two tokens becomes Not(Is(x, NULL)), unlike the single NotNull token, which
        // gives an IsNull node with `not_` set.
        built = unary_node(qe::Kind::Not, binary_node(qe::Kind::Is, std::move(left),
                                                      qe::Expression(qe::Kind::Null)));
      } else if (next_word && equals_ignore_case(next->text(), "similar") && after != nullptr &&
                 after->token_type == TokenType::To) {
        skip();
        skip();
        skip();
        qe::SimilarToExpr s;
        s.this_ = std::move(left);
        s.pattern = parse_bitwise_or();
        if (match(TokenType::Escape)) s.escape = parse_primary();
        s.not_ = true;
        built = qe::Expression::make(qe::Kind::SimilarTo, std::move(s));
      } else if (next_word && equals_ignore_case(next->text(), "sounds") && after != nullptr &&
                 after->token_type == TokenType::Like) {
        skip();
        skip();
        skip();
        // SOUNDS LIKE has no node of its own. `a NOT SOUNDS LIKE b` becomes Not(Eq(SOUNDEX(a),
        // SOUNDEX(b))).
        std::vector<qe::Expression> a;
        a.push_back(std::move(left));
        std::vector<qe::Expression> b;
        b.push_back(parse_bitwise_or());
        built = unary_node(qe::Kind::Not,
                           binary_node(qe::Kind::Eq, function_node("SOUNDEX", std::move(a)),
                                       function_node("SOUNDEX", std::move(b))));
      } else {
        // A NOT with no predicate after it stays for the caller, so that the error surfaces
        // there instead of the word vanishing.
        return false;
      }
      break;
    }
    default:
      done = false;
      break;
  }
  if (!done) {
    for (const SymbolicRow& row : kSymbolicRows) {
      if (row.token != t) continue;
      skip();
      qe::Expression right = parse_bitwise_or();
      if (row.original_name != nullptr)
        built = binary_func_node(row.kind, std::move(left), std::move(right),
                                 std::string(row.original_name));
      else
        built = binary_node(row.kind, std::move(left), std::move(right));
      done = true;
      break;
    }
  }
  if (!done && word) {
    // These words are not reserved and could be an alias, so SOUNDS and SIMILAR count as
    // predicates only when LIKE or TO comes next.
    const std::string_view w = tok.text();
    if (equals_ignore_case(w, "sounds") && next_is(TokenType::Like)) {
      skip();
      skip();
      std::vector<qe::Expression> a;
      a.push_back(std::move(left));
      std::vector<qe::Expression> b;
      b.push_back(parse_bitwise_or());
      built = binary_node(qe::Kind::Eq, function_node("SOUNDEX", std::move(a)),
                          function_node("SOUNDEX", std::move(b)));
      done = true;
    } else if (equals_ignore_case(w, "similar") && next_is(TokenType::To)) {
      skip();
      skip();
      qe::SimilarToExpr s;
      s.this_ = std::move(left);
      s.pattern = parse_bitwise_or();
      if (match(TokenType::Escape)) s.escape = parse_primary();
      built = qe::Expression::make(qe::Kind::SimilarTo, std::move(s));
      done = true;
    } else if (is(DialectType::Exasol) && equals_ignore_case(w, "regexp_like")) {
      skip();
      qe::RegexpFunc r;
      r.this_ = std::move(left);
      r.pattern = parse_bitwise_or();
      built = qe::Expression::make(qe::Kind::RegexpLike, std::move(r));
      done = true;
    } else if (equals_ignore_case(w, "member")) {
      skip();
      expect(TokenType::Of);
      expect(TokenType::LParen);
      qe::Expression right = parse_expression();
      expect(TokenType::RParen);
      built = binary_node(qe::Kind::MemberOf, std::move(left), std::move(right));
      done = true;
    }
  }
  if (!done) return false;
  // For SQLite a negated IN is reshaped from a flag on the node into a Not around it: `a NOT IN
  // (1)` becomes Not(In(a, 1)).
  if (is(DialectType::SQLite) && built.is(qe::Kind::In) && built.as<qe::In>().not_) {
    built.as<qe::In>().not_ = false;
    built = unary_node(qe::Kind::Not, std::move(built));
    const TokenType f = peek().token_type;
    if (f == TokenType::Glob || f == TokenType::ILike || f == TokenType::In ||
        f == TokenType::Is || f == TokenType::Like || f == TokenType::Match ||
        f == TokenType::Not || f == TokenType::Between || f == TokenType::RLike) {
      // When one of these predicates follows, the Not is put in parentheses: `a NOT IN (1) IS
      // NULL` is kept as `(NOT a IN (1)) IS NULL`. Without them the leading NOT would take in the
      // IS NULL too.
      qe::Paren p;
      p.this_ = std::move(built);
      built = qe::Expression::make(qe::Kind::Paren, std::move(p));
    }
  }
  left = std::move(built);
  return true;
}

// parse_range uses this for LIKE. It returns nullopt when there is no ESCAPE, and UNKNOWN yields
// the same Null node as NULL.
std::optional<qe::Expression> Parser::parse_escape() {
  if (!match(TokenType::Escape)) return std::nullopt;
  if (!at_end() && peek().token_type == TokenType::String) return string_literal(advance().text_string());
  if (check(TokenType::Null) || check(TokenType::Unknown)) {
    skip();
    return qe::Expression(qe::Kind::Null);
  }
  return std::nullopt;
}

// Reads an operand and at most one predicate after it, returning the bare operand when none
// follows and nullopt when no operand starts here. It builds some forms differently from
// apply_predicate and gives its own message for a missing part.
std::optional<qe::Expression> Parser::parse_range() {
  const Mark m = save();
  qe::Expression operand;
  try {
    operand = parse_bitwise_or();
  } catch (const ParseFailure&) {
    // A failure before any token was consumed means there is no expression here, which is a normal
    // result. A failure further in is a real syntax error and is passed on.
    if (position != m.position) throw;
    restore(m);
    return std::nullopt;
  }
  if (at_end()) return operand;
  const bool negated = match(TokenType::Not);
  if (at_end()) return operand;
  auto operand_or_fail = [&](std::string_view message) {
    const Mark before = save();
    try {
      return parse_bitwise_or();
    } catch (const ParseFailure&) {
      // The specific message is used only when the operand is missing altogether. If some of it
      // was read, its own error is more exact and is kept.
      if (position == before.position) fail(std::string(message));
      throw;
    }
  };
  auto wrap = [&](qe::Expression e) {
    // LIKE and IN are negated by a Not node here, so `a NOT IN (1)` gives Not(In(a, 1)) in all
    // dialects. BETWEEN below uses its `not_` flag instead.
    return negated ? unary_node(qe::Kind::Not, std::move(e)) : std::move(e);
  };
  if (match(TokenType::Between)) {
    qe::Between b;
    if (match_any_word({"symmetric"})) b.symmetric = true;
    else if (match_any_word({"asymmetric"})) b.symmetric = false;
    b.low = operand_or_fail(kLowAfterBetween);
    if (!match(TokenType::And)) fail(std::string(kAndInBetween));
    // parse_bitwise reports a missing operand with an empty optional, so the high bound is checked
    // by value and not through operand_or_fail.
    std::optional<qe::Expression> high = parse_bitwise();
    if (!high) fail(std::string(kHighAfterAnd));
    b.high = std::move(*high);
    b.this_ = std::move(operand);
    b.not_ = negated;
    return qe::Expression::make(qe::Kind::Between, std::move(b));
  }
  if (check(TokenType::Like) || check(TokenType::ILike)) {
    const bool like = check(TokenType::Like);
    skip();
    qe::LikeOp op;
    op.left = std::move(operand);
    op.right = operand_or_fail(like ? kAfterLike : kAfterILike);
    if (std::optional<qe::Expression> e = parse_escape()) op.escape = std::move(*e);
    return wrap(qe::Expression::make(like ? qe::Kind::Like : qe::Kind::ILike, std::move(op)));
  }
  if (match(TokenType::In)) {
    qe::In in;
    if (match(TokenType::LParen)) {
      if (check(TokenType::Select)) {
        in.query = parse_statement();
        expect(TokenType::RParen);
      } else {
        in.expressions = parse_expression_list();
        expect(TokenType::RParen);
        if (in.expressions.empty()) fail(std::string(kInListEmpty));
      }
    } else if (check_identifier_word("unnest")) {
      skip();
      expect(TokenType::LParen);
      in.unnest = parse_expression();
      expect(TokenType::RParen);
    } else {
      // Unlike operand_or_fail, this replaces any failure of the operand with the one message,
      // even if part of it had been read.
      try {
        in.expressions.push_back(parse_primary());
      } catch (const ParseFailure&) {
        fail(std::string(kAfterIn));
      }
      in.is_field = true;
    }
    in.this_ = std::move(operand);
    return wrap(qe::Expression::make(qe::Kind::In, std::move(in)));
  }
  if (match(TokenType::Is)) {
    const bool is_not = match(TokenType::Not);
    qe::Expression right;
    // The string checks in this chain keep a literal such as 'true' from being read as the
    // keyword; a string after IS ends in the failure below.
    if (!at_end() && !is_string_like(peek().token_type) && check(TokenType::Null)) {
      skip();
      right = qe::Expression(qe::Kind::Null);
    } else if (!at_end() && !is_string_like(peek().token_type) && match_any_word({"true"})) {
      right = boolean_node(true);
    } else if (!at_end() && !is_string_like(peek().token_type) && match_any_word({"false"})) {
      right = boolean_node(false);
    } else if (!at_end() && !is_string_like(peek().token_type) && match_any_word({"json"})) {
      qe::IsJson j;
      for (std::string_view w : {"value", "scalar", "object", "array"}) {
        if (match_any_word({w})) {
          j.json_type = ascii_upper(w);
          break;
        }
      }
      if (match_words({"with", "unique", "keys"})) j.unique_keys = qe::JsonUniqueKeys::With;
      else if (match_words({"without", "unique", "keys"})) j.unique_keys = qe::JsonUniqueKeys::Without;
      else if (match_words({"unique", "keys"})) j.unique_keys = qe::JsonUniqueKeys::Shorthand;
      j.this_ = std::move(operand);
      j.negated = is_not;
      // The JSON and DISTINCT forms return at once because their nodes express the negation
      // themselves. NULL, TRUE and FALSE go on to the shared Is node below.
      return qe::Expression::make(qe::Kind::IsJson, std::move(j));
    } else if (!at_end() && match_words({"distinct", "from"})) {
      std::optional<qe::Expression> other = parse_bitwise();
      if (!other) fail(std::string(kAfterIsDistinct));
      return binary_node(is_not ? qe::Kind::NullSafeEq : qe::Kind::NullSafeNeq,
                         std::move(operand), std::move(*other));
    } else {
      fail(std::string(kAfterIs));
    }
    // `i IS NOT NULL` becomes Not(Is(i, NULL)) here, where apply_is would build an IsNull node
    // with `not_` set.
    qe::Expression is = binary_node(qe::Kind::Is, std::move(operand), std::move(right));
    return is_not ? unary_node(qe::Kind::Not, std::move(is)) : std::move(is);
  }
  if (negated && match(TokenType::Null)) {
    return unary_node(qe::Kind::Not, binary_node(qe::Kind::Is, std::move(operand),
                                                 qe::Expression(qe::Kind::Null)));
  }
  return operand;
}

}  // namespace quilm_sql::parser
