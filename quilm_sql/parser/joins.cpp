// The join list after a FROM item: join prefixes and kinds, the joined item, ON / USING now or
// after later joins, ASOF MATCH_CONDITION and ClickHouse ARRAY JOIN. One loop over the joins,
// so a chain of any length costs no stack.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"

namespace quilm_sql::parser {

namespace {

bool is_set_operator_token(const ParserToken* t) {
  return t != nullptr && (t->token_type == TokenType::Union ||
                          t->token_type == TokenType::Intersect ||
                          t->token_type == TokenType::Except);
}

bool word_token(const Parser& p, std::string_view word) { return p.check_identifier_word(word); }

// Whether check_join_start may find a join here: the kinds of its switch, the word POSITIONAL,
// and anything in ClickHouse, whose join words are read apart.
bool join_may_start(const Parser& p) {
  // parse_joins runs this filter once before it builds anything. It may accept what
  // check_join_start then refuses, but must not refuse what that accepts: a token kind added to
  // that switch has to be added here too, or a FROM list whose first join begins with it gets no
  // joins.
  if (p.at_end()) return false;
  if (p.is(DialectType::ClickHouse)) return true;
  const ParserToken& t = p.peek();
  switch (t.token_type) {
    case TokenType::Cross: case TokenType::Outer: case TokenType::Inner: case TokenType::Left:
    case TokenType::Right: case TokenType::Full: case TokenType::Natural: case TokenType::AsOf:
    case TokenType::Lateral: case TokenType::Anti: case TokenType::Semi: case TokenType::Comma:
    case TokenType::Join: case TokenType::StraightJoin:
      return true;
    case TokenType::Identifier: case TokenType::Var:
      // Only the length is compared here; check_join_start tests the word itself and the JOIN
      // after it, so another ten-character word changes no result.
      return t.text().size() == 10;  // POSITIONAL
    default:
      return false;
  }
}

Parser::JoinPrefix prefix(qe::JoinKind kind, bool inner, bool outer, bool expects,
                          std::optional<std::string> hint) {
  Parser::JoinPrefix j;
  j.kind = kind;
  j.use_inner_keyword = inner;
  j.use_outer_keyword = outer;
  j.expects_join_keyword = expects;
  j.join_hint = std::move(hint);
  return j;
}

}  // namespace

// Reads the join method between the kind and JOIN, as in INNER HASH JOIN, and leaves JOIN for
// parse_joins. MERGE is taken only with JOIN right behind it; the other three words are taken
// without looking ahead.
std::optional<std::string> Parser::parse_join_hint() {
  if (match_identifier_word("LOOP")) return std::string("LOOP");
  if (match_identifier_word("HASH")) return std::string("HASH");
  if (match_identifier_word("REMOTE")) return std::string("REMOTE");
  if (check(TokenType::Merge) && check_next(TokenType::Join)) {
    skip();
    return std::string("MERGE");
  }
  return std::nullopt;
}

// Collects GLOBAL, one strictness word and one kind, with the strictness before or after the kind:
// GLOBAL ANY LEFT JOIN and GLOBAL LEFT ANY JOIN both give kind Left with the hint GLOBAL ANY. JOIN
// stays unread on success, and nullopt leaves the position where it was.
std::optional<Parser::JoinPrefix> Parser::check_clickhouse_join_start() {
  Mark begin = save();
  bool global = match_identifier_word("GLOBAL");
  std::optional<std::string> strictness;
  std::optional<qe::JoinKind> kind;
  bool inner = false, outer = false, left = false;
  // Keeps the first strictness word, in upper case. A second one, as in ANY LEFT ALL JOIN, stays
  // unread, so the JOIN test below fails and the attempt is undone.
  auto strict_word = [&]() {
    if (strictness) return;
    if (check(TokenType::All) || check(TokenType::Anti) || check(TokenType::Any) ||
        check(TokenType::AsOf) || check(TokenType::Semi))
      strictness = ascii_upper(advance_text());
  };
  // At most one kind is read. After LEFT the loop comes round again: strict_word picks up the SEMI
  // of LEFT SEMI JOIN, then the kind already set ends the loop.
  while (true) {
    strict_word();
    if (kind || !(check(TokenType::Inner) || check(TokenType::Left) || check(TokenType::Right) ||
                  check(TokenType::Full)))
      break;
    if (match(TokenType::Inner)) {
      kind = qe::JoinKind::Inner;
      inner = true;
    } else if (check(TokenType::Left) || check(TokenType::Right)) {
      left = check(TokenType::Left);
      skip();
      outer = match(TokenType::Outer);
      kind = left ? qe::JoinKind::Left : qe::JoinKind::Right;
      inner = match(TokenType::Inner);
    } else {
      skip();
      kind = qe::JoinKind::Full;
      if (match(TokenType::Outer)) {
        outer = true;
      } else {
        strict_word();
        break;
      }
    }
  }
  // ARRAY and PASTE count only with JOIN as the next token; otherwise they are ordinary words.
  if (check_identifier_word("ARRAY") && check_next(TokenType::Join)) {
    skip();
    return prefix(left ? qe::JoinKind::LeftArray : qe::JoinKind::Array, false, false, true,
                  std::nullopt);
  }
  if (check_identifier_word("PASTE") && check_next(TokenType::Join)) {
    skip();
    return prefix(qe::JoinKind::Paste, false, false, true, std::nullopt);
  }
  if (!global && !strictness && !kind) return std::nullopt;
  if (!check(TokenType::Join)) {
    restore(begin);
    return std::nullopt;
  }
  std::optional<std::string> hint;
  // Strictness is stored as a hint, not as a kind: ASOF JOIN read here becomes kind Inner with
  // hint ASOF, so parse_joins does not see one of its AsOf kinds.
  if (global && strictness) {
    hint = "GLOBAL " + *strictness;
  } else if (global) {
    hint = std::string("GLOBAL");
  } else {
    hint = std::move(strictness);
  }
  return prefix(kind.value_or(qe::JoinKind::Inner), inner, outer, true, std::move(hint));
}

// DuckDB's SEMI and ANTI joins after NATURAL or ASOF: a semi or anti join, the word before
// kept as the join's hint (which columns match, or how, changes nothing of what it outputs).
std::optional<Parser::JoinPrefix> Parser::duckdb_semi_or_anti(std::string_view before) {
  if (!is(DialectType::DuckDB) || !(check(TokenType::Semi) || check(TokenType::Anti)))
    return std::nullopt;
  const qe::JoinKind kind = check(TokenType::Semi) ? qe::JoinKind::Semi : qe::JoinKind::Anti;
  skip();
  return prefix(kind, false, false, true, std::string(before));
}

// Consumes the words in front of JOIN but leaves JOIN itself unread and sets expects_join_keyword
// for parse_joins; the comma, APPLY and straight join forms are complete without it and clear the
// flag. Each nullopt path returns with the position unchanged, so the words stay available to
// whatever follows the joins.
std::optional<Parser::JoinPrefix> Parser::check_join_start() {
  if (at_end()) return std::nullopt;
  if (is(DialectType::ClickHouse)) {
    Mark begin = save();
    if (std::optional<JoinPrefix> p = check_clickhouse_join_start()) return p;
    restore(begin);
  }
  using K = qe::JoinKind;
  const ParserToken* n1 = peek_at(1);
  const ParserToken* n2 = peek_at(2);
  TokenType t = peek().token_type;
  // With no next token Semicolon stands in, a kind that no test below looks for, so t1 can be
  // compared without a null test.
  TokenType t1 = n1 == nullptr ? TokenType::Semicolon : n1->token_type;
  // LEFT / RIGHT / FULL / INNER (and BigQuery's LEFT OUTER, FULL OUTER) in front of a set
  // operator belong to the set operation.
  if (t == TokenType::Inner || t == TokenType::Left || t == TokenType::Right ||
      t == TokenType::Full) {
    // FROM a LEFT UNION is caught by the next token, FROM a FULL OUTER UNION by the one after it.
    if (is_set_operator_token(n1)) return std::nullopt;
    if (t != TokenType::Inner && (t1 == TokenType::Inner || t1 == TokenType::Outer) &&
        is_set_operator_token(n2))
      return std::nullopt;
  }
  switch (t) {
    case TokenType::Cross:
      skip();
      if (match(TokenType::Apply)) return prefix(K::CrossApply, false, false, false, std::nullopt);
      return prefix(K::Cross, false, false, true, std::nullopt);
    case TokenType::Outer:
      skip();
      if (match(TokenType::Apply)) return prefix(K::OuterApply, false, true, false, std::nullopt);
      return prefix(K::Outer, false, true, true, std::nullopt);
    case TokenType::Inner: {
      skip();
      std::optional<std::string> hint = parse_join_hint();
      return prefix(K::Inner, true, false, true, std::move(hint));
    }
    case TokenType::Left:
    case TokenType::Right: {
      bool left = t == TokenType::Left;
      skip();
      // The order is fixed: OUTER, INNER, a hint, then ANTI, LATERAL or SEMI, which replaces the
      // plain side kind, so RIGHT ANTI JOIN gives RightAnti. LATERAL is taken after LEFT only.
      bool outer = match(TokenType::Outer);
      bool inner = match(TokenType::Inner);
      std::optional<std::string> hint = parse_join_hint();
      K kind = left ? K::Left : K::Right;
      if (match(TokenType::Anti)) {
        kind = left ? K::LeftAnti : K::RightAnti;
      } else if (left && match(TokenType::Lateral)) {
        kind = K::LeftLateral;
      } else if (match(TokenType::Semi)) {
        kind = left ? K::LeftSemi : K::RightSemi;
      }
      return prefix(kind, inner, outer, true, std::move(hint));
    }
    case TokenType::Full: {
      skip();
      bool outer = match(TokenType::Outer);
      std::optional<std::string> hint = parse_join_hint();
      return prefix(K::Full, false, outer, true, std::move(hint));
    }
    case TokenType::Natural: {
      skip();
      if (match(TokenType::Left)) {
        return prefix(K::NaturalLeft, false, match(TokenType::Outer), true, std::nullopt);
      }
      if (match(TokenType::Right)) {
        return prefix(K::NaturalRight, false, match(TokenType::Outer), true, std::nullopt);
      }
      if (match(TokenType::Full)) {
        return prefix(K::NaturalFull, false, match(TokenType::Outer), true, std::nullopt);
      }
      if (match(TokenType::Inner)) return prefix(K::Natural, true, false, true, std::nullopt);
      // This has to come before the plain Natural result below, which would leave SEMI or ANTI
      // standing where parse_joins expects JOIN.
      if (std::optional<JoinPrefix> p = duckdb_semi_or_anti("NATURAL")) return p;
      if (is(DialectType::ClickHouse)) match(TokenType::Cross);
      return prefix(K::Natural, false, false, true, std::nullopt);
    }
    case TokenType::AsOf: {
      skip();
      if (match(TokenType::Inner)) return prefix(K::AsOf, true, false, true, std::nullopt);
      if (match(TokenType::Left)) {
        return prefix(K::AsOfLeft, false, match(TokenType::Outer), true, std::nullopt);
      }
      if (match(TokenType::Right)) {
        return prefix(K::AsOfRight, false, match(TokenType::Outer), true, std::nullopt);
      }
      if (std::optional<JoinPrefix> p = duckdb_semi_or_anti("ASOF")) return p;
      return prefix(K::AsOf, false, false, true, std::nullopt);
    }
    case TokenType::Lateral:
      // LATERAL VIEW is not a join, and the test comes before skip so that LATERAL is still unread
      // on return.
      if (t1 == TokenType::View) return std::nullopt;
      skip();
      return prefix(K::Lateral, false, false, true, std::nullopt);
    case TokenType::Anti:
      skip();
      return prefix(K::Anti, false, false, true, std::nullopt);
    case TokenType::Semi:
      skip();
      return prefix(K::Semi, false, false, true, std::nullopt);
    case TokenType::Comma:
      skip();
      return prefix(K::Implicit, false, false, false, std::nullopt);
    case TokenType::Join:
      return prefix(K::Inner, false, false, true, std::nullopt);
    case TokenType::StraightJoin:
      skip();
      return prefix(K::Straight, false, false, false, std::nullopt);
    default:
      if (word_token(*this, "POSITIONAL") && t1 == TokenType::Join) {
        skip();
        return prefix(K::Positional, false, false, true, std::nullopt);
      }
      return std::nullopt;
  }
}

// Looks without consuming. parse_joins uses it to avoid reading a condition where a join begins
// and to decide whether another group follows; the comma is not in this set, so parse_joins tests
// for it separately.
bool Parser::check_join_keyword() const {
  if (at_end()) return false;
  switch (peek().token_type) {
    case TokenType::Cross: case TokenType::Full: case TokenType::Inner: case TokenType::Join:
    case TokenType::Left: case TokenType::Natural: case TokenType::Outer: case TokenType::Right:
      return true;
    case TokenType::All: case TokenType::Any:
      return is(DialectType::ClickHouse);
    default:
      return is(DialectType::ClickHouse) &&
             (check_identifier_word("ARRAY") || check_identifier_word("GLOBAL") ||
              check_identifier_word("PASTE"));
  }
}

bool Parser::check_function_name_keyword() const {
  if (at_end()) return false;
  switch (peek().token_type) {
    case TokenType::All: case TokenType::Full: case TokenType::If: case TokenType::Left:
    case TokenType::Next: case TokenType::Only: case TokenType::Outer: case TokenType::Right:
      return true;
    default:
      return check_nonreserved_keyword();
  }
}

std::vector<qe::Join> Parser::parse_joins() {
  // Most FROM lists have no join after them.
  if (!join_may_start(*this)) return {};
  std::vector<qe::Join> joins;
  std::uint64_t group = 0;
  while (true) {
    // Each turn of the outer loop reads one group: joins one after another, then the conditions
    // left over for them. group_start marks the group's first join, so late conditions cannot
    // reach an earlier group.
    std::size_t group_start = joins.size();
    while (true) {
      std::size_t start = position;
      std::optional<JoinPrefix> p = check_join_start();
      if (!p) break;
      // Filled in the list: a join's record is built where it stays rather than moved there.
      qe::Join& j = joins.emplace_back();
      if (start < tokens.size()) j.comments = tokens[start].comments;
      // The prefix tokens are those from start up to position: LEFT and OUTER for LEFT OUTER JOIN,
      // none for a bare JOIN. This must run before JOIN and the joined item are read, or the range
      // would take in their comments too.
      for (std::size_t i = start; i < position && i < tokens.size(); ++i)
        j.comments.insert(j.comments.end(), tokens[i].trailing_comments.begin(),
                          tokens[i].trailing_comments.end());
      if (p->expects_join_keyword) {
        if (match_identifier_word("DIRECTED")) j.directed = true;
        expect(TokenType::Join);
      }
      j.kind = p->kind;
      j.use_inner_keyword = p->use_inner_keyword;
      j.use_outer_keyword = p->use_outer_keyword;
      if (p->join_hint) j.join_hint = std::move(*p->join_hint);
      if (j.kind == qe::JoinKind::Array || j.kind == qe::JoinKind::LeftArray) {
        std::vector<qe::Expression> arrays;
        // Commas here separate arrays instead of starting an implicit join. ARRAY JOIN a AS x, b
        // AS y gives a Tuple of two Alias nodes; one array stands without a Tuple, and an empty
        // list gives an empty Tuple.
        if (!at_end() && !check(TokenType::RParen) && !check(TokenType::Semicolon)) {
          do {
            qe::Expression e = parse_expression();
            if (match(TokenType::As)) {
              qe::Alias a;
              a.this_ = std::move(e);
              a.alias = expect_identifier_or_nonreserved();
              e = qe::Expression::make(qe::Kind::Alias, std::move(a));
            }
            arrays.push_back(std::move(e));
          } while (match(TokenType::Comma));
        }
        if (arrays.size() == 1) {
          j.this_ = std::move(arrays.front());
        } else {
          qe::Tuple t;
          t.expressions = std::move(arrays);
          j.this_ = qe::Expression::make(qe::Kind::Tuple, std::move(t));
        }
      } else {
        j.this_ = parse_from();
      }
      bool asof = j.kind == qe::JoinKind::AsOf || j.kind == qe::JoinKind::AsOfLeft ||
                  j.kind == qe::JoinKind::AsOfRight;
      // parse_from has left LIMIT or OFFSET unread. With MATCH_CONDITION right behind, the word is
      // the alias of the joined item and not the start of a clause, so the item is wrapped in an
      // Alias.
      if (asof && (check(TokenType::Limit) || check(TokenType::Offset)) && peek_at(1) != nullptr &&
          equals_ignore_case(peek_at(1)->text(), "match_condition")) {
        qe::Alias a;
        a.this_ = std::move(j.this_);
        a.alias = qe::make_identifier(advance_text());
        j.this_ = qe::Expression::make(qe::Kind::Alias, std::move(a));
      }
      bool condition_next = check(TokenType::On) || check(TokenType::Using) ||
                            check_identifier_word("MATCH_CONDITION");
      // The join kind is not tested: MATCH_CONDITION is read after any kind of join, and ON or
      // USING may still follow it.
      if (check_identifier_word("MATCH_CONDITION") && !check_join_keyword()) {
        skip();
        expect(TokenType::LParen);
        j.match_condition = parse_expression();
        expect(TokenType::RParen);
      }
      if ((condition_next || j.match_condition) && !check_join_keyword() && !at_end()) {
        if (match(TokenType::Using)) {
          bool paren = match(TokenType::LParen);
          j.using_ = parse_using_columns();
          if (paren) expect(TokenType::RParen);
          // PostgreSQL names the merged columns: `JOIN b USING (k) AS j` makes j.k the key.
          if (paren && is(kPostgresGrammar) && match(TokenType::As))
            j.using_alias = expect_identifier_or_keyword();
        } else if (match(TokenType::On)) {
          j.on = parse_expression();
        }
      }
      j.nesting_group = group;
    }
    // Conditions written after later joins go to the unconditioned joins, innermost first.
    std::vector<std::size_t> open;
    // A join is open when it has neither ON nor USING. In a JOIN b JOIN c JOIN d ON x ON y ON z, d
    // has already taken x, so open holds b and c; popping from the back gives y to c and z to b.
    for (std::size_t i = group_start; i < joins.size(); ++i)
      if (!joins[i].on && joins[i].using_.empty()) open.push_back(i);
    while (!open.empty() && (check(TokenType::On) || check(TokenType::Using))) {
      qe::Join& j = joins[open.back()];
      open.pop_back();
      if (match(TokenType::On)) {
        j.on = parse_expression();
      } else {
        skip();
        bool paren = match(TokenType::LParen);
        if (!(paren && check(TokenType::RParen))) j.using_ = parse_using_columns();
        if (paren) expect(TokenType::RParen);
      }
      j.deferred_condition = true;
    }
    // After conditions written late (`a LEFT JOIN b JOIN c ON .. ON ..`) a comma or a join
    // word goes on with the FROM list.
    if (joins.size() == group_start || (!check_join_keyword() && !check(TokenType::Comma)))
      return joins;
    // The next group may turn out empty: in a JOIN b LEFT UNION the word LEFT leads here, but
    // check_join_start leaves it to the set operation. That group adds no join, and the size test
    // above then ends the loop instead of letting it repeat forever.
    ++group;
  }
}

// Reads the names only; parentheses belong to the caller. Of a qualified name just the last part
// is kept, so t.k becomes k, and in ClickHouse k AS j becomes j.
std::vector<qe::Identifier> Parser::parse_using_columns() {
  std::vector<qe::Identifier> columns;
  do {
    if (is(DialectType::ClickHouse) && match(TokenType::Star)) {
      columns.push_back(qe::make_identifier("*"));
      continue;
    }
    bool quoted = check(TokenType::QuotedIdentifier);
    std::string name = expect_identifier_or_nonreserved_text();
    while (match(TokenType::Dot)) {
      // quoted describes the token about to be read, so it is set again before each name and ends
      // up matching the part that is kept.
      quoted = check(TokenType::QuotedIdentifier);
      name = expect_identifier_or_nonreserved_text();
    }
    if (is(DialectType::ClickHouse) && match(TokenType::As)) {
      quoted = check(TokenType::QuotedIdentifier);
      name = expect_identifier_or_nonreserved_text();
    }
    qe::Identifier id = qe::make_identifier(name);
    id.quoted = quoted;
    id.trailing_comments = previous_comments();
    columns.push_back(std::move(id));
  } while (match(TokenType::Comma) && !(check(TokenType::RParen) && is(kTrailingCommaDialects)));
  // In the trailing-comma dialects USING (a, b,) arrives here with the last comma consumed and the
  // closing parenthesis left for the caller.
  return columns;
}

}  // namespace quilm_sql::parser
