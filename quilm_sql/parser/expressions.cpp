// The precedence chain: the expression entry, the logical levels and the binary operator levels,
// read by one routine over the rows of operators.def.
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "base/stack.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_sets.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;
using Level = Parser::OperatorLevel;

// The dialect sets below decide which rows of the operator table are live for the dialect in use.
// A set may overlap another one for the same character, so what a token means comes from the sets
// together with the row order, not from one set alone.
constexpr DialectSet kCaretIsPower{D::PostgreSQL, D::DuckDB, D::Redshift};
// DuckDB names an unaliased `a ^ b` by the operator, pow(a, b) by the call: its node keeps `^`.
constexpr DialectSet kCaretKeptAsWritten{D::DuckDB};
constexpr DialectSet kHashIsXor{D::PostgreSQL, D::Redshift};
// Written as a complement so that each dialect is in exactly one of the two XOR sets. DuckDB is
// therefore both here and in kCaretIsPower; where two rows for one token both admit a dialect,
// apply_operator takes the earlier one.
constexpr DialectSet kCaretIsXor = DialectSet::all() - kHashIsXor;
constexpr DialectSet kDPipeIsOr{D::MySQL, D::Solr};
// Besides its place among the dialect sets for the table, this one is read by
// resume_arithmetic_chain, which must give `||` the same meaning as the ordinary climb does.
constexpr DialectSet kDPipeIsConcat = DialectSet::all() - kDPipeIsOr;
constexpr DialectSet kSpreadLevels = DialectSet::all() - kOneOperatorLevel;

// Selects the branch of apply_operator that turns a matched row and its two operands into a node.
// Logical and Commented gather comments before the operator is skipped, and OperatorText copies
// its spelling. XorRecord and Coalesce make a fixed node kind and do not look at the row's `kind`.
enum class Build : unsigned char { Plain, Commented, Logical, XorRecord, OperatorText, BinaryFunc,
                                   Coalesce };

// One token may have several rows, told apart by `dialects`. The scan stops at the first row that
// matches both the token and the dialect, so the order of rows sharing a token carries meaning,
// while rows of different tokens may be mixed freely.
struct OperatorRow {
  Level level;
  TokenType token;
  DialectSet dialects;
  qe::Kind kind;
  Build build;
};

constexpr OperatorRow kOperatorRows[] = {
#define QS_BINARY_OPERATOR(level, token, dialects, kind, build) \
  {Level::level, TokenType::token, dialects, qe::Kind::kind, Build::build},
#include "quilm_sql/parser/operators.def"
};

constexpr std::size_t kRowCount = std::size(kOperatorRows);

// Per token, the index of the first row written with it (kRowCount when none): every other
// token after an operand passes the operator levels it climbs through without a row scan, and
// an operator's scan starts at its own rows.
constexpr auto kFirstRow = [] {
  std::array<unsigned char, tokens::kTokenTypeCount> t{};
  t.fill(static_cast<unsigned char>(kRowCount));
  // Runs backwards so that the earliest row of a token is written last and wins. With rows 3 and 7
  // for one token, 7 is stored first and then replaced by 3.
  for (std::size_t i = kRowCount; i-- > 0;)
    t[static_cast<std::size_t>(kOperatorRows[i].token)] = static_cast<unsigned char>(i);
  return t;
}();
// Row indexes and the "none" mark, kRowCount itself, are stored in an unsigned char. A count of
// 256 would wrap to 0 and make tokens without a row look as if they owned the first one.
static_assert(kRowCount < 255);

// Parser::kTightestOperatorLevel: the tightest level of a token's operator rows, Comparison
// for a predicate's first token, Multiplicative for the words (MOD, DIV, AT and the word-led
// predicates); -1 for none. Built at start-up from the predicates' table in predicates.cpp.
std::array<signed char, tokens::kTokenTypeCount> tightest_levels() {
  std::array<signed char, tokens::kTokenTypeCount> t{};
  t.fill(-1);
  // Keeps the larger of the old and new level, so the calls below may come in any order and a
  // token that is both an operator and a predicate start ends with the tighter level.
  auto raise = [&](TokenType k, Level level) {
    signed char& v = t[static_cast<std::size_t>(k)];
    v = std::max(v, static_cast<signed char>(level));
  };
  for (const OperatorRow& row : kOperatorRows) raise(row.token, row.level);
  for (std::size_t k = 0; k < t.size(); ++k)
    if (may_start_predicate(static_cast<TokenType>(k)))
      raise(static_cast<TokenType>(k), Level::Comparison);
  // MOD and DIV can arrive as plain names, so names in general get the multiplicative level here.
  // apply_operator then compares the text, and other names fall through to its later tests.
  raise(TokenType::Identifier, Level::Multiplicative);
  raise(TokenType::Var, Level::Multiplicative);
  // The first tokens of PostgreSQL's operators of its own (`|>>`, `!!`, `<^`), whose other
  // uses have no row of their own.
  for (TokenType k : {TokenType::PipeGt, TokenType::Exclamation, TokenType::DAt})
    raise(k, Level::Comparison);
  return t;
}

// Levels are compared by enumerator value, loosest first. `min` is the loosest operator a reader
// may take, so reordering the enumerators would change precedence throughout this code.
bool at_least(Level level, Level min) {
  return static_cast<unsigned>(level) >= static_cast<unsigned>(min);
}

// The right operand is read one level tighter than its operator, which makes operators of one
// level group to the left: in `a - b - c` the first `-` gets only `b`, and the second then takes
// `a - b` as its left side.
Level tighter(Level level) { return static_cast<Level>(static_cast<unsigned>(level) + 1); }

// Tokens after an operand that give the comments before it to the operand itself.
bool takes_leading_comments(TokenType t) {
  switch (t) {
    case TokenType::Lt: case TokenType::Lte: case TokenType::Gt: case TokenType::Gte:
    case TokenType::Not: case TokenType::Eq: case TokenType::Neq: case TokenType::Between:
    case TokenType::ILike: case TokenType::In: case TokenType::Is: case TokenType::Like:
    case TokenType::SimilarTo: case TokenType::RLike:
      return true;
    default:
      return false;
  }
}

void clear_leading_column_comments(qe::Expression& expr) {
  qe::Expression* e = &expr;
  for (;;) {
    switch (e->kind()) {
      case qe::Kind::And: case qe::Kind::Or: case qe::Kind::Add: case qe::Kind::Sub:
      case qe::Kind::Mul: case qe::Kind::Div: case qe::Kind::Eq: case qe::Kind::Neq:
      case qe::Kind::Lt: case qe::Kind::Lte: case qe::Kind::Gt: case qe::Kind::Gte:
        e = &e->as<qe::BinaryOp>().right;
        continue;
      case qe::Kind::Not:
        e = &e->as<qe::UnaryOp>().this_;
        continue;
      case qe::Kind::Column:
        e->as<qe::Column>().trailing_comments.clear();
        return;
      default:
        return;
    }
  }
}

// The range from tab to carriage return covers the ASCII whitespace controls. An empty string
// counts as blank.
bool blank(const std::string& s) {
  for (char c : s)
    if (c != ' ' && (c < '\t' || c > '\r')) return false;
  return true;
}

}  // namespace

// Filled during dynamic initialisation, because the predicate test is called at run time. A static
// initialiser in another source file must not parse: it could run first and find zeros instead of
// levels and -1 marks.
const std::array<signed char, tokens::kTokenTypeCount> Parser::kTightestOperatorLevel =
    tightest_levels();

// Reports a lack of stack room under the depth code, with the depth reached in place of a
// configured limit: at depth 40 the two figures passed are 41 and 40.
void fail_stack_room(const Parser& parser) {
  Parser::fail_with(guard::limit_error(guard::kAstDepthExceeded, parser.nesting_depth + 1,
                                       parser.nesting_depth));
}

// Looks ahead without consuming anything, to see whether the expression is a single operand
// followed by a token that ends it, so that the climb through the levels can be skipped.
// `position` must be on a token, as it is used as an index unchecked.
Parser::LoneOperand Parser::lone_operand_at() const {
  const ParserToken& t = tokens[position];
  // Comments before the operand go through parse_commented_operand.
  if (!t.comments.empty()) return LoneOperand::None;
  // parse_unary's shortcuts in their order; `next` is the token after what the reader takes.
  LoneOperand kind = LoneOperand::None;
  const ParserToken* next = peek_at(1);
  if (plain_column_here()) {
    kind = LoneOperand::Column;
  } else if (qualified_column_here()) {
    kind = LoneOperand::QualifiedColumn;
    // Name, dot and name are three tokens, so for `a.b, c` the token at offset 3 is the comma.
    next = peek_at(3);
  } else if (t.token_type == TokenType::String) {
    // Strings in a row are one concatenation, which ends further on.
    if (next != nullptr && next->token_type == TokenType::String) return LoneOperand::None;
    kind = LoneOperand::String;
  } else if (t.token_type == TokenType::Number) {
    // parse_unary leaves a number before a string or a number to the typed-literal readers.
    if (next != nullptr &&
        (next->token_type == TokenType::String || next->token_type == TokenType::Number))
      return LoneOperand::None;
    kind = LoneOperand::Number;
  } else {
    return LoneOperand::None;
  }
  // An operand that is the very last token has no `next` and gives None; it then takes the
  // ordinary route through parse_or.
  return next != nullptr && ends_expression_at(next->token_type) ? kind : LoneOperand::None;
}

// `kind` must come from the look-ahead at this same position. None is not rejected here: it falls
// through to the number reader, so callers test for it first.
qe::Expression Parser::take_lone_operand(LoneOperand kind) {
  switch (kind) {
    case LoneOperand::Column: return take_plain_column();
    case LoneOperand::QualifiedColumn: return take_qualified_column();
    case LoneOperand::String: return parse_string_literal();
    case LoneOperand::Number: case LoneOperand::None: break;
  }
  return parse_number_literal();
}

// Tries the single-operand shortcut, then reads a logical expression and folds `:=` to the left:
// `a := b := c` becomes (a := b) := c. parse_assignment, which recurses for its right side, groups
// the same text as a := (b := c).
qe::Expression Parser::parse_expression() {
  if (const LoneOperand lone = lone_operand_here(); lone != LoneOperand::None)
    return take_lone_operand(lone);
  qe::Expression expr = parse_or();
  while (check(TokenType::ColonEq)) {
    skip();
    expr = binary_node(qe::Kind::PropertyEQ, std::move(expr), parse_or());
  }
  // The tail begins only at `?` or APPLY: most expressions are handed through no call.
  if (is(DialectType::ClickHouse) && (check(TokenType::Parameter) || check(TokenType::Apply)))
    return parse_clickhouse_expression_tail(std::move(expr));
  return expr;
}

// Reads what may follow a finished ClickHouse expression: at most one `? :`, then a run of APPLY
// calls. The branches are read by parse_or, which leaves the `:` for this method. A missing `:` is
// accepted and gives NULL as the false value, while `?` directly followed by `:` is an error.
qe::Expression Parser::parse_clickhouse_expression_tail(qe::Expression expr) {
  if (check(TokenType::Parameter)) {
    skip();
    if (check(TokenType::Colon)) fail(std::string(kExpectedTrueBranch));
    qe::IfFunc f;
    f.condition = std::move(expr);
    {
      NestingStep step(*this);
      f.true_value = parse_or();
    }
    if (match(TokenType::Colon)) {
      NestingStep step(*this);
      f.false_value = parse_or();
    } else {
      f.false_value = qe::Expression(qe::Kind::Null);
    }
    expr = qe::Expression::make(qe::Kind::IfFunc, std::move(f));
  }
  // APPLY without a parenthesis after it is left unread for the caller. Each turn wraps the result
  // so far, so `x APPLY(f) APPLY(g)` becomes Apply(Apply(x, f), g), and an earlier `? :` ends up
  // as the innermost operand.
  while (check(TokenType::Apply) && check_next(TokenType::LParen)) {
    skip();
    skip();
    qe::Apply a;
    a.this_ = std::move(expr);
    {
      NestingStep step(*this);
      a.expression = parse_expression();
    }
    expect(TokenType::RParen);
    expr = qe::Expression::make(qe::Kind::Apply, std::move(a));
  }
  return expr;
}

// The optional form of the expression entry: a ParseFailure in the first operand turns into an
// empty result instead of reaching the caller. No Mark is taken, so a caller that wants to try
// another reading from the same place has to save and restore the position itself.
std::optional<qe::Expression> Parser::parse_assignment() {
  std::optional<qe::Expression> expr;
  try {
    expr = parse_or();
  } catch (const ParseFailure&) {
    expr.reset();
  }
  while (check(TokenType::ColonEq)) {
    skip();
    if (!expr) return expr;
    std::optional<qe::Expression> right;
    {
      NestingStep step(*this);
      right = parse_assignment();
    }
    if (!right) break;
    expr = binary_node(qe::Kind::PropertyEQ, std::move(*expr), std::move(*right));
  }
  // Both branches go through parse_assignment, so they may hold conditionals of their own: `a ? b
  // : c ? d : e` nests as a ? b : (c ? d : e). An unreadable true branch is an error, but an
  // absent or unreadable false branch becomes NULL. The nesting step stays in force for both
  // branches.
  if (expr && is(DialectType::ClickHouse) && check(TokenType::Parameter)) {
    skip();
    if (check(TokenType::Colon)) fail(std::string(kExpectedTrueBranch));
    NestingStep step(*this);
    std::optional<qe::Expression> t = parse_assignment();
    if (!t) fail(std::string(kExpectedTrueBranch));
    qe::IfFunc f;
    f.condition = std::move(*expr);
    f.true_value = std::move(*t);
    if (match(TokenType::Colon)) {
      std::optional<qe::Expression> e = parse_assignment();
      f.false_value = e ? std::move(*e) : qe::Expression(qe::Kind::Null);
    } else {
      f.false_value = qe::Expression(qe::Kind::Null);
    }
    expr = qe::Expression::make(qe::Kind::IfFunc, std::move(f));
  }
  return expr;
}

// Turns a parse failure into an empty result and, unlike parse_bitwise, does so wherever the
// failure happened and without restoring a Mark.
std::optional<qe::Expression> Parser::parse_disjunction() {
  try {
    return parse_or();
  } catch (const ParseFailure&) {
    return std::nullopt;
  }
}

// Same contract as parse_disjunction, one step down the chain: an OR after the result stays
// unread.
std::optional<qe::Expression> Parser::parse_conjunction() {
  try {
    return parse_and();
  } catch (const ParseFailure&) {
    return std::nullopt;
  }
}

// Separates "no expression here" from "an expression that is broken". A failure with the position
// unmoved restores the Mark and returns empty, so the caller may try something else; a failure
// after tokens were taken is thrown on, so the error is not hidden.
std::optional<qe::Expression> Parser::parse_bitwise() {
  const Mark m = save();
  try {
    return parse_bitwise_or();
  } catch (const ParseFailure&) {
    if (position == m.position) {
      restore(m);
      return std::nullopt;
    }
    throw;
  }
}

// Precedence climbing: reads one operand, then keeps folding operators of level `min` or tighter
// into `left`. For `a OR b AND c` with `min` at Or, `a` is read first; OR reads its right side at
// a tighter level, which takes all of `b AND c`; the loop then finds nothing more. The stack check
// comes first because this method re-enters itself for right operands and for NOT.
qe::Expression Parser::parse_level(OperatorLevel min) {
  check_stack_room(*this);
  qe::Expression left;
  // NOT is a prefix only where the caller accepts that level or a looser one. Its operand is read
  // at the same level, so `NOT a = b AND c` is (NOT (a = b)) AND c, and `NOT NOT a` nests.
  // ClickHouse skips this branch and its NOT goes to the operand readers below.
  if (at_least(Level::Not, min) && !is(DialectType::ClickHouse) && check(TokenType::Not)) {
    // Prefix NOT over a NOT-level operand; NOT over LIKE stays a Not node, so the columns of
    // the pattern test remain visible to qualification and lineage.
    skip();
    qe::UnaryOp op;
    {
      NestingStep step(*this);
      op.this_ = parse_level(Level::Not);
    }
    left = qe::Expression::make(qe::Kind::Not, std::move(op));
  } else if (at_least(Level::Comparison, min)) {
    if (!at_end() && !peek().comments.empty()) [[unlikely]]
      left = parse_commented_operand();
    else
      left = parse_tight_level(Level::BitwiseOr);
  } else {
    // For levels tighter than Comparison the climb starts from a bare unary operand, and the loop
    // below applies the arithmetic and bitwise operators itself.
    left = parse_unary();
  }
  // The body is empty because apply_operator does the work: each call folds one operator into
  // `left`, and false ends the expression at this level.
  while (operator_may_follow(min) && apply_operator(left, min)) {
  }
  // The loop builds chains leaning to the left, one level deeper per operand; balancing brings
  // 1000 operands from depth 999 down to 10. An AND chain may be finished by a call at And or a
  // looser level, whereas OR nodes are made only when `min` is Or.
  if (at_least(Level::And, min) && left.is(qe::Kind::And))
    left = balance_logical_chain(std::move(left), true);
  if (min == Level::Or && left.is(qe::Kind::Or)) left = balance_logical_chain(std::move(left), false);
  return left;
}

qe::Expression Parser::parse_commented_operand() {
  std::vector<std::string> leading;
  // Copied before the operand is read, since peek() is on another token afterwards.
  assign_comments(leading, peek().comments);
  qe::Expression left = parse_tight_level(Level::BitwiseOr);
  if (leading.empty()) return left;
  if (!at_end() && takes_leading_comments(peek().token_type)) {
    // The kind is tested as well as the record type, because one record type can serve several
    // kinds, as BinaryOp does.
    if (auto* c = left.get_if<qe::Column>(); c && left.is(qe::Kind::Column)) {
      c->trailing_comments.insert(c->trailing_comments.end(), leading.begin(), leading.end());
    } else if (auto* i = left.get_if<qe::Identifier>(); i && left.is(qe::Kind::Identifier)) {
      i->trailing_comments.insert(i->trailing_comments.end(), leading.begin(), leading.end());
    } else {
      qe::Annotated a;
      a.this_ = std::move(left);
      a.trailing_comments = std::move(leading);
      left = qe::Expression::make(qe::Kind::Annotated, std::move(a));
    }
  } else {
    pending_comments = std::move(leading);
  }
  return left;
}

// Folds the operator at the current token and its right operand into `left` and returns true, or
// returns false when no operator that `min` allows is there. There must be a current token or a
// pending half. The order of the tests matters: PostgreSQL operator runs, then the words MOD, DIV
// and AT, then the table, and predicates last.
bool Parser::apply_operator(qe::Expression& left, OperatorLevel min) {
  // While split_half is set, the current token stands for a single `>`, whatever its own type is.
  const TokenType t = split_half ? TokenType::Gt : peek().token_type;
  if (is(kPostgresGrammar) && postgres_operator_may_start()) {
    // A run such as `<<|` is one operator: no tighter level may take its first token.
    if (const std::size_t run = postgres_operator_tokens(); run > 0) {
      // Such a run binds at comparison level. A tighter reader must return here instead of going
      // on to the table, where the first token alone could match a row.
      if (!at_least(Level::Comparison, min)) return false;
      left = parse_postgres_binary_operator(std::move(left), run);
      return true;
    }
  }
  // Word operators of the multiplicative level.
  if (at_least(Level::Multiplicative, min) &&
      (t == TokenType::Identifier || t == TokenType::Var) && peek().text().size() == 3) {
    const std::string_view w = peek().text();
    const bool is_mod = equals_ignore_case(w, "mod");
    const bool is_div = equals_ignore_case(w, "div");
    if (is_mod || is_div) {
      // DIV can also be a name: in `SELECT a div FROM t` it is an alias. When the next token could
      // not begin a right operand, the word is left unread for the caller.
      if (is_div && t == TokenType::Var) {
        const ParserToken* n = peek_at(1);
        if (n == nullptr || n->token_type == TokenType::RParen ||
            n->token_type == TokenType::Comma || n->token_type == TokenType::Semicolon ||
            n->token_type == TokenType::From || n->token_type == TokenType::Where)
          return false;
      }
      skip();
      // Only an operand tighter than multiplication is taken, so `a MOD b * c` is (a MOD b) * c.
      qe::Expression right = parse_tight_level(Level::Exponent);
      left = is_mod ? binary_node(qe::Kind::Mod, std::move(left), std::move(right))
                    : binary_func_node(qe::Kind::IntDiv, std::move(left), std::move(right), {});
      return true;
    }
  }
  // AT TIME ZONE and AT LOCAL, between the additive and multiplicative levels.
  if (at_least(Level::AtTimeZone, min) && t == TokenType::Var && peek().text().size() == 2 &&
      equals_ignore_case(peek().text(), "at")) {
    // The token after AT is checked before anything is skipped, because `at` alone may be an
    // ordinary name or alias.
    const ParserToken* n = peek_at(1);
    if (n != nullptr && (n->token_type == TokenType::Time || n->token_type == TokenType::Local)) {
      skip();
      qe::AtTimeZone z;
      z.this_ = std::move(left);
      if (match(TokenType::Local)) {
        z.zone = identifier_node("LOCAL");
      } else {
        // TIME is taken here. From this point the form is settled, so a missing ZONE is an error
        // and not a reason to step back.
        skip();
        if (at_end() || peek().token_type != TokenType::Var ||
            !equals_ignore_case(peek().text(), "zone"))
          fail(std::string(kExpectedZone));
        skip();
        // The zone is a single unary operand, so operators after it apply to the converted value,
        // and a second AT TIME ZONE wraps the first.
        z.zone = parse_unary();
      }
      left = qe::Expression::make(qe::Kind::AtTimeZone, std::move(z));
      return true;
    }
  }
  if (const std::size_t first = kFirstRow[static_cast<std::size_t>(t)]; first < kRowCount) {
    for (std::size_t i = first; i < kRowCount; ++i) {
      const OperatorRow& row = kOperatorRows[i];
      if (row.token != t || !is(row.dialects)) continue;
      // The first row valid for this dialect settles the matter. If it is too loose the operator
      // belongs to a caller further out: while the right side of `*` is read in `a * b + c`, the
      // `+` is refused here and taken by the outer loop.
      if (!at_least(row.level, min)) return false;
      if ((row.level == Level::Or || row.level == Level::Xor) && left.is(qe::Kind::And)) {
        // A finished AND chain is rebalanced before it becomes an operand of OR or XOR.
        left = balance_logical_chain(std::move(left), true);
      }
      std::vector<std::string> left_comments;
      std::vector<std::string> operator_comments;
      if (row.build == Build::Logical) {
        std::vector<std::string> gathered;
        if (position > 0) assign_comments(gathered, previous().trailing_comments);
        const ParserToken& op = peek();
        gathered.insert(gathered.end(), op.comments.begin(), op.comments.end());
        gathered.insert(gathered.end(), op.trailing_comments.begin(), op.trailing_comments.end());
        if (!gathered.empty()) clear_leading_column_comments(left);
        for (std::string& g : gathered) {
          if (blank(g)) continue;
          (g.rfind("/*", 0) == 0 ? left_comments : operator_comments).push_back(std::move(g));
        }
      } else if (row.build == Build::Commented) {
        if (position > 0) assign_comments(left_comments, previous().trailing_comments);
        assign_comments(operator_comments, peek().trailing_comments);
      }
      std::string operator_text;
      // Copied into a string now, since the operator is no longer the current token once it has
      // been skipped.
      if (row.build == Build::OperatorText) operator_text = peek().text();
      skip();
      const Level next = tighter(row.level);
      // From BitwiseOr upwards the tight reader is enough; looser right operands need parse_level,
      // which also handles a prefix NOT and comments before the operand.
      qe::Expression right =
          at_least(next, Level::BitwiseOr) ? parse_tight_level(next) : parse_level(next);
      switch (row.build) {
        case Build::Plain:
          left = binary_node(row.kind, std::move(left), std::move(right));
          break;
        case Build::Commented: {
          qe::BinaryOp op;
          op.left = std::move(left);
          op.right = std::move(right);
          op.left_comments = std::move(left_comments);
          op.operator_comments = std::move(operator_comments);
          // By now previous() is the last token of the right operand, so these are the comments
          // after the whole operation.
          if (position > 0) assign_comments(op.trailing_comments, previous().trailing_comments);
          left = qe::Expression::make(row.kind, std::move(op));
          break;
        }
        case Build::Logical: {
          // Comments that parse_commented_operand set aside while the right operand was read are
          // attached to that operand here.
          if (!pending_comments.empty()) {
            qe::Annotated a;
            a.this_ = std::move(right);
            a.trailing_comments = std::move(pending_comments);
            // A moved-from vector has no guaranteed content, and the next logical operator tests
            // this one for emptiness.
            pending_comments.clear();
            right = qe::Expression::make(qe::Kind::Annotated, std::move(a));
          }
          qe::BinaryOp op;
          op.left = std::move(left);
          op.right = std::move(right);
          op.left_comments = std::move(left_comments);
          op.operator_comments = std::move(operator_comments);
          left = qe::Expression::make(row.kind, std::move(op));
          break;
        }
        case Build::XorRecord: {
          qe::Xor x;
          x.this_ = std::move(left);
          x.expression = std::move(right);
          left = qe::Expression::make(qe::Kind::Xor, std::move(x));
          break;
        }
        case Build::OperatorText:
          left = binary_func_node(row.kind, std::move(left), std::move(right),
                                  std::move(operator_text));
          break;
        case Build::BinaryFunc:
          left = binary_func_node(row.kind, std::move(left), std::move(right), {});
          break;
        case Build::Coalesce: {
          // Each operator makes its own two-item Coalesce and does not extend one on the left, so
          // three operands give Coalesce(Coalesce(a, b), c).
          qe::VarArgFunc f;
          f.expressions.push_back(std::move(left));
          f.expressions.push_back(std::move(right));
          left = qe::Expression::make(qe::Kind::Coalesce, std::move(f));
          break;
        }
      }
      return true;
    }
  }
  if (at_least(Level::Comparison, min)) {
    bool global = false;
    if (is(DialectType::ClickHouse) && (t == TokenType::Identifier || t == TokenType::Var) &&
        equals_ignore_case(peek().text(), "global")) {
      const ParserToken* n = peek_at(1);
      if (n != nullptr && (n->token_type == TokenType::In || n->token_type == TokenType::Not)) {
        // GLOBAL is taken only before IN or NOT. If no predicate follows after all, it is handed
        // back unread, so that the caller can still treat it as a name.
        const Mark m = save();
        skip();
        global = true;
        if (apply_predicate(left, global)) return true;
        restore(m);
        return false;
      }
    }
    return apply_predicate(left, global);
  }
  return false;
}

// Rebuilds a chain of one logical operator as a tree of minimal depth with its operands in the
// same order. Other kinds, chains of two, and chains with a comment on one of their nodes come
// back unchanged, since such a comment belongs to a particular pair of operands that regrouping
// would split.
qe::Expression Parser::balance_logical_chain(qe::Expression expr, bool is_and) {
  const qe::Kind k = is_and ? qe::Kind::And : qe::Kind::Or;
  if (!expr.is(k)) return expr;
  // Two operands (the usual case) stay as they are; known without walking the chain.
  if (const auto& top = expr.as<qe::BinaryOp>(); !top.left.is(k) && !top.right.is(k)) return expr;
  // Scratch lists kept per thread: nothing in here parses, so no second call can interleave.
  thread_local std::vector<const qe::Expression*> stack;
  thread_local std::vector<qe::Expression> owned;
  // The early return below can leave pointers into a tree that is later destroyed, so the list is
  // emptied on entry, before it is read.
  stack.clear();
  stack.push_back(&expr);
  std::size_t operands = 0;
  while (!stack.empty()) {
    const qe::Expression* e = stack.back();
    stack.pop_back();
    if (!e->is(k)) {
      ++operands;
      continue;
    }
    const auto& op = e->as<qe::BinaryOp>();
    if (!op.left_comments.empty() || !op.operator_comments.empty() ||
        !op.trailing_comments.empty())
      return expr;
    stack.push_back(&op.right);
    stack.push_back(&op.left);
  }
  if (operands <= 2) return expr;
  // The operands in source order, and the chain's own nodes emptied of them: a balanced tree of
  // n operands has the same n - 1 nodes, so they are linked again rather than freed and made.
  std::vector<qe::Expression> list;
  list.reserve(operands);
  std::vector<qe::Expression> shells;
  shells.reserve(operands - 1);
  owned.clear();
  owned.push_back(std::move(expr));
  while (!owned.empty()) {
    qe::Expression e = std::move(owned.back());
    owned.pop_back();
    if (e.is(k)) {
      auto& op = e.as<qe::BinaryOp>();
      // Right goes on the stack before left, so left comes off first and `list` fills in source
      // order. Both sides must be moved out before the node itself is, because `op` refers into
      // it.
      owned.push_back(std::move(op.right));
      owned.push_back(std::move(op.left));
      shells.push_back(std::move(e));
    } else {
      list.push_back(std::move(e));
    }
  }
  // Level by level, each pair of neighbours under one node and an odd last one carried up.
  while (list.size() > 1) {
    // With five operands the passes give (a b) (c d) e, then ((a b) (c d)) e, then one tree of
    // depth 3. They use 2 + 1 + 1 = 4 nodes, exactly the number of shells. Writing at `j` is
    // harmless because it never passes `i`, whose pair has already been moved out.
    std::size_t j = 0;
    std::size_t i = 0;
    for (; i + 1 < list.size(); i += 2) {
      qe::Expression node = std::move(shells.back());
      shells.pop_back();
      auto& op = node.as<qe::BinaryOp>();
      op.left = std::move(list[i]);
      op.right = std::move(list[i + 1]);
      // The node now joins other operands than before, so a type worked out for the old pair no
      // longer holds.
      op.inferred_type = {};
      list[j++] = std::move(node);
    }
    if (i < list.size()) list[j++] = std::move(list[i]);
    list.resize(j);
  }
  return std::move(list.front());
}

// Continues an expression whose first operand the caller has already built. The loops run from
// tight to loose, each reading right operands one step tighter than itself: after `x`, the text `*
// 2 + 3 * 4 | 5` gives ((x * 2) + (3 * 4)) | 5. Comparisons and logical operators are left unread.
// The nodes should stay in step with those apply_operator builds.
qe::Expression Parser::resume_arithmetic_chain(qe::Expression left) {
  while (!at_end()) {
    const TokenType t = peek().token_type;
    const std::string_view w = peek().text();
    if (t == TokenType::Star || t == TokenType::Slash || t == TokenType::Percent) {
      skip();
      qe::Kind k = t == TokenType::Star ? qe::Kind::Mul
                   : t == TokenType::Slash ? qe::Kind::Div : qe::Kind::Mod;
      left = binary_node(k, std::move(left), parse_exponent());
      continue;
    }
    bool div = t == TokenType::Div ||
               ((t == TokenType::Identifier || t == TokenType::Var) && equals_ignore_case(w, "div"));
    if (div && t == TokenType::Var) {
      // The same test as in apply_operator: DIV before a token that cannot begin an operand is a
      // name, and the loop stops there.
      const ParserToken* n = peek_at(1);
      if (n == nullptr || n->token_type == TokenType::RParen ||
          n->token_type == TokenType::Comma || n->token_type == TokenType::Semicolon ||
          n->token_type == TokenType::From || n->token_type == TokenType::Where)
        div = false;
    }
    if (!div) break;
    skip();
    left = binary_func_node(qe::Kind::IntDiv, std::move(left), parse_exponent(), {});
  }
  while (!at_end()) {
    std::vector<std::string> left_comments;
    // Read before the operator is known, while previous() is still the end of the left operand; if
    // no operator follows, the copy is simply dropped.
    if (position > 0) assign_comments(left_comments, previous().trailing_comments);
    const TokenType t = peek().token_type;
    qe::Kind k;
    if (t == TokenType::Plus) k = qe::Kind::Add;
    else if (t == TokenType::Dash) k = qe::Kind::Sub;
    else if (t == TokenType::DPipe && kDPipeIsConcat.contains(dialect)) k = qe::Kind::Concat;
    else if (t == TokenType::DQMark) k = qe::Kind::Coalesce;
    else break;
    std::vector<std::string> operator_comments = peek().trailing_comments;
    skip();
    qe::Expression right = parse_at_time_zone();
    if (k == qe::Kind::Coalesce) {
      qe::VarArgFunc f;
      f.expressions.push_back(std::move(left));
      f.expressions.push_back(std::move(right));
      left = qe::Expression::make(k, std::move(f));
      continue;
    }
    qe::BinaryOp op;
    op.left = std::move(left);
    op.right = std::move(right);
    op.left_comments = std::move(left_comments);
    op.operator_comments = std::move(operator_comments);
    assign_comments(op.trailing_comments, previous().trailing_comments);
    left = qe::Expression::make(k, std::move(op));
  }
  while (check(TokenType::Pipe)) {
    skip();
    left = binary_node(qe::Kind::BitwiseOr, std::move(left), parse_bitwise_xor());
  }
  return left;
}

// Reads items separated by commas up to the first token that is neither, and leaves the closing
// bracket to the caller. At least one item is read, so an empty list is the caller's matter. An
// item may be a named argument, an expression, or an expression with an alias.
std::vector<qe::Expression> Parser::parse_expression_list(std::size_t capacity) {
  std::vector<qe::Expression> items;
  // Four by default: most lists (call arguments, IN lists, GROUP BY) hold one to four items, and
  // growing 1, 2, 4 cost a block and a move at each step.
  items.reserve(capacity != 0 ? capacity : 4);
  for (;;) {
    qe::Expression item;
    bool done = false;
    if (!at_end() && !split_half &&
        (peek().token_type == TokenType::Identifier ||
         peek().token_type == TokenType::QuotedIdentifier || peek().token_type == TokenType::Var ||
         check_nonreserved_keyword())) {
      // The name is one token, so the separator is the next one: looked at before the name is
      // read, since nearly every item is not a named argument.
      const ParserToken* n = peek_at(1);
      // This test has to come before parse_expression, which would itself accept `a := 1` and
      // return a PropertyEQ node instead of a named argument.
      if (n != nullptr &&
          (n->token_type == TokenType::ColonEq || n->token_type == TokenType::FArrow)) {
        qe::Identifier name = expect_identifier_or_keyword();
        const bool colon_eq = check(TokenType::ColonEq);
        skip();
        qe::NamedArgument arg;
        arg.name = std::move(name);
        arg.value = parse_expression();
        arg.separator = colon_eq ? qe::NamedArgSeparator::ColonEq : qe::NamedArgSeparator::DArrow;
        item = qe::Expression::make(qe::Kind::NamedArgument, std::move(arg));
        done = true;
      }
    }
    if (!done) item = parse_expression();
    bool aliased = false;
    if (check(TokenType::As)) {
      // If no usable name follows AS, the Mark puts it back, so a caller for whom AS means
      // something else still finds it.
      const Mark m = save();
      skip();
      if (!at_end() && (peek().token_type == TokenType::Identifier ||
                        peek().token_type == TokenType::QuotedIdentifier ||
                        peek().token_type == TokenType::Var || check_nonreserved_keyword() ||
                        (is(DialectType::ClickHouse) && is_keyword_type(peek().token_type)))) {
        qe::Alias a;
        a.this_ = std::move(item);
        a.alias = expect_identifier_or_keyword();
        item = qe::Expression::make(qe::Kind::Alias, std::move(a));
        aliased = true;
      } else {
        restore(m);
      }
    }
    // ClickHouse allows an alias in the middle of an expression. parse_expression stopped at AS,
    // so the operator after the alias is handled here: `a AS x + 1` becomes Add(Alias(a, x), 1).
    if (aliased && is(DialectType::ClickHouse) && !at_end()) {
      static constexpr std::pair<TokenType, qe::Kind> kAfterAlias[] = {
          {TokenType::Plus, qe::Kind::Add}, {TokenType::Dash, qe::Kind::Sub},
          {TokenType::Star, qe::Kind::Mul}, {TokenType::Slash, qe::Kind::Div},
          {TokenType::Percent, qe::Kind::Mod}, {TokenType::Eq, qe::Kind::Eq},
          {TokenType::Neq, qe::Kind::Neq}, {TokenType::Lt, qe::Kind::Lt},
          {TokenType::Lte, qe::Kind::Lte}, {TokenType::Gt, qe::Kind::Gt},
          {TokenType::Gte, qe::Kind::Gte}, {TokenType::And, qe::Kind::And},
          {TokenType::Or, qe::Kind::Or}};
      for (const auto& [tok, kind] : kAfterAlias) {
        if (!check(tok)) continue;
        skip();
        item = binary_node(kind, std::move(item), parse_expression());
        break;
      }
    }
    if ((item.is(qe::Kind::Literal) || item.is(qe::Kind::Boolean) || item.is(qe::Kind::Null)) &&
        position > 0 && !previous().trailing_comments.empty()) {
      qe::Annotated a;
      a.this_ = std::move(item);
      assign_comments(a.trailing_comments, previous().trailing_comments);
      item = qe::Expression::make(qe::Kind::Annotated, std::move(a));
    }
    items.push_back(std::move(item));
    if (!match(TokenType::Comma)) return items;
    // In these dialects `(1, 2,)` is a list of two items. Elsewhere the loop goes on and tries to
    // read a third item at the bracket.
    if ((check(TokenType::RParen) || check(TokenType::RBracket)) && is(kTrailingCommaDialects))
      return items;
  }
}

// Outside ClickHouse, or without COLLATE, the operand is returned as it came. Otherwise a
// collation name is required, given as an identifier, a keyword or a string.
qe::Expression Parser::parse_collate(qe::Expression expr) {
  if (!is(DialectType::ClickHouse)) return expr;
  if (!check(TokenType::Collate) && !check_identifier_word("collate")) return expr;
  skip();
  if (at_end()) fail(std::string(kCollation));
  const TokenType t = peek().token_type;
  std::string name;
  if (t == TokenType::Identifier || t == TokenType::QuotedIdentifier || t == TokenType::Var) {
    name = peek().text_string();
  } else if (t == TokenType::String) {
    name = "'";
    // Quotes inside the string are doubled so that the text can stand in SQL again: it's becomes
    // 'it''s'.
    for (char c : peek().text()) name += c == '\'' ? std::string("''") : std::string(1, c);
    name += "'";
  } else if (check_keyword()) {
    name = peek().text_string();
  } else {
    fail(std::string(kCollation));
  }
  skip();
  qe::Raw raw;
  // The result is plain text: the operand is rendered and its tree given up, so later passes no
  // longer find columns or calls inside it as nodes.
  raw.sql = qe::display_text(expr) + " COLLATE " + name;
  return qe::Expression::make(qe::Kind::Raw, std::move(raw));
}

}  // namespace quilm_sql::parser
