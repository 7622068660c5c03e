// WITH: the CTE list (standard, ClickHouse expression-first and lambda forms), the recursive
// SEARCH/CYCLE clause, and the statement the clause belongs to.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"

namespace quilm_sql::parser {

namespace {

bool is_name_or_keyword_token(const ParserToken* t) {
  if (t == nullptr) return false;
  return t->token_type == TokenType::Identifier || t->token_type == TokenType::QuotedIdentifier ||
         t->token_type == TokenType::Var || Parser::is_keyword_type(t->token_type);
}

// Moves the outer clause onto a query that may already hold one: the inner CTEs follow the
// outer ones, which they may read, so neither list is lost.
void merge_with(qe::Opt<qe::With>& slot, qe::With outer) {
  if (slot) {
    qe::With& inner = *slot;
    for (qe::Cte& c : inner.ctes) outer.ctes.push_back(std::move(c));
    outer.recursive = outer.recursive || inner.recursive;
    if (!outer.search) outer.search = std::move(inner.search);
  }
  slot = std::move(outer);
}

bool attach_with(qe::Expression& e, qe::With& with) {
  switch (e.kind()) {
    case qe::Kind::Select: merge_with(e.as<qe::Select>().with, std::move(with)); return true;
    case qe::Kind::Union: merge_with(e.as<qe::Union>().with, std::move(with)); return true;
    case qe::Kind::Intersect:
      merge_with(e.as<qe::Intersect>().with, std::move(with));
      return true;
    case qe::Kind::Except: merge_with(e.as<qe::Except>().with, std::move(with)); return true;
    case qe::Kind::Pivot: merge_with(e.as<qe::Pivot>().with, std::move(with)); return true;
    // WITH ... INSERT / UPDATE / DELETE: the statement keeps the clause its query may read.
    case qe::Kind::Insert: merge_with(e.as<qe::Insert>().with, std::move(with)); return true;
    case qe::Kind::Update: merge_with(e.as<qe::Update>().with, std::move(with)); return true;
    case qe::Kind::Delete: merge_with(e.as<qe::Delete>().with, std::move(with)); return true;
    default: return false;
  }
}

// The token of kind `t`, consumed; else the expectation error. (expect() also hands out a
// record of the token, which these callers drop.)
void take(Parser& p, TokenType t) {
  if (!p.match(t)) p.expect(t);
}

// The CTE's name into the new record's field. A plain name, nearly every one, is copied from
// its token straight into the field, as expect_alias_identifier would read it; the rest go
// through expect_alias_identifier.
void read_cte_name(Parser& p, qe::Identifier& to) {
  if (!take_plain_name(p, to)) to = p.expect_alias_identifier();
}

bool bare_subquery(const qe::Expression& e) {
  const auto* s = e.get_if<qe::Subquery>();
  return s != nullptr && !s->alias && !s->order_by && !s->limit && !s->offset;
}

}  // namespace

qe::Expression Parser::parse_with() {
  TakenToken with_token = expect(TokenType::With);
  qe::With with;
  // A model's CTEs run to a dozen or more: room for eight spares most of the regrowths, each of
  // which moved every CTE read so far.
  with.ctes.reserve(8);
  with.leading_comments = std::move(with_token.comments);
  with.recursive = match(TokenType::Recursive);
  while (true) {
    if (is(DialectType::ClickHouse)) {
      if (std::optional<qe::Cte> cte = parse_clickhouse_expression_cte()) {
        with.ctes.push_back(std::move(*cte));
        if (!match(TokenType::Comma)) break;
        if (check(TokenType::Select)) break;
        continue;
      }
    }
    // Filled in the list: a CTE's record is built where it stays rather than moved there.
    qe::Cte& cte = with.ctes.emplace_back();
    read_cte_name(*this, cte.alias);
    if (check(TokenType::LParen) && !check_next(TokenType::Select)) {
      skip();
      cte.columns = parse_dotted_name();
      expect(TokenType::RParen);
    }
    if (check(TokenType::Using) && check_next(TokenType::Key)) {
      skip();
      skip();
      expect(TokenType::LParen);
      cte.key_expressions = parse_dotted_name();
      expect(TokenType::RParen);
    }
    if (is(DialectType::ClickHouse) && match(TokenType::Arrow)) {
      qe::LambdaExpr lambda;
      lambda.parameters.push_back(cte.alias);
      lambda.body = parse_expression();
      qe::Cte lc;
      lc.alias = std::move(cte.alias);
      if (match(TokenType::As) && is_name_or_keyword_token(at_end() ? nullptr : &peek()))
        lc.alias = expect_identifier_or_keyword();
      lc.this_ = qe::Expression::make(qe::Kind::Lambda, std::move(lambda));
      cte = std::move(lc);
      if (!match(TokenType::Comma)) break;
      continue;
    }
    if (check(TokenType::As)) {
      assign_comments(cte.comments, peek().trailing_comments);
      skip();
    }
    if (match(TokenType::Not)) {
      expect(TokenType::Materialized);
      cte.materialized = false;
    } else if (match(TokenType::Materialized)) {
      cte.materialized = true;
    }
    take(*this, TokenType::LParen);
    cte.this_ = parse_statement();
    take(*this, TokenType::RParen);
    cte.alias_first = true;
    if (match(TokenType::With)) {
      match(TokenType::Recursive);
    } else if (match(TokenType::Comma)) {
      if (is(DialectType::ClickHouse) && check(TokenType::Select)) break;
      if (match(TokenType::With)) match(TokenType::Recursive);
    } else {
      break;
    }
  }
  if (std::optional<qe::Expression> search = parse_recursive_with_search())
    with.search = std::move(*search);
  qe::Expression statement = parse_statement();
  while (true) {
    if (bare_subquery(statement)) {
      qe::Expression inner = std::move(statement.as<qe::Subquery>().this_);
      statement = std::move(inner);
    } else if (statement.is(qe::Kind::Paren)) {
      qe::Expression inner = std::move(statement.as<qe::Paren>().this_);
      statement = std::move(inner);
    } else {
      break;
    }
  }
  if (attach_with(statement, with)) return statement;
  // A parenthesised query that keeps its modifiers stays a Subquery; its query takes the clause.
  qe::Expression* inner = &statement;
  while (true) {
    if (auto* s = inner->get_if<qe::Subquery>()) {
      inner = &s->this_;
    } else if (auto* p = inner->get_if<qe::Paren>()) {
      inner = &p->this_;
    } else {
      break;
    }
  }
  if (inner != &statement) attach_with(*inner, with);
  return statement;
}

// The ClickHouse CTE whose expression comes first (`WITH 1 AS x`, `WITH f(y) AS z`), tried
// only where the standard form cannot be meant; a failed try leaves no trace.
std::optional<qe::Cte> Parser::parse_clickhouse_expression_cte() {
  if (is_name_or_keyword_token(at_end() ? nullptr : &peek())) {
    std::size_t i = 1;
    const ParserToken* t = peek_at(i);
    if (t != nullptr && t->token_type == TokenType::As) {
      t = peek_at(++i);
      if (t != nullptr && t->token_type == TokenType::Not) t = peek_at(++i);
      if (t != nullptr && t->token_type == TokenType::Materialized) t = peek_at(++i);
      const ParserToken* body = peek_at(i + 1);
      if (t != nullptr && t->token_type == TokenType::LParen && body != nullptr &&
          (body->token_type == TokenType::Select || body->token_type == TokenType::With))
        return std::nullopt;
    }
  }
  Mark m = save();
  qe::Expression e;
  try {
    e = parse_expression();
  } catch (ParseFailure&) {
    restore(m);
    return std::nullopt;
  }
  qe::Cte cte;
  if (e.is(qe::Kind::Alias)) {
    qe::Alias& a = e.as<qe::Alias>();
    cte.alias = a.alias;
    cte.this_ = std::move(a.this_);
    return cte;
  }
  match(TokenType::As);
  if (previous().token_type == TokenType::As &&
      is_name_or_keyword_token(at_end() ? nullptr : &peek())) {
    cte.alias = expect_identifier_or_keyword();
    cte.this_ = std::move(e);
    return cte;
  }
  if (check(TokenType::Comma) || check(TokenType::Select)) {
    cte.alias = qe::make_identifier(qe::display_text(e));
    cte.this_ = std::move(e);
    return cte;
  }
  restore(m);
  return std::nullopt;
}

// SEARCH {DEPTH | BREADTH} FIRST BY columns SET column, then CYCLE columns SET column
// [TO value DEFAULT value] USING column, either or both. With both, `search` is a `Tuple` of
// the two clauses; several columns are a `Tuple` of their names.
std::optional<qe::Expression> Parser::parse_recursive_with_search() {
  std::optional<qe::Expression> search = parse_recursive_with_clause();
  if (!search) return std::nullopt;
  std::optional<qe::Expression> cycle;
  if (check(TokenType::Cycle)) cycle = parse_recursive_with_clause();
  if (!cycle) return search;
  std::vector<qe::Expression> both;
  both.push_back(std::move(*search));
  both.push_back(std::move(*cycle));
  return tuple_node(std::move(both));
}

std::optional<qe::Expression> Parser::parse_recursive_with_clause() {
  if (at_end() || is_string_like(peek().token_type)) return std::nullopt;
  // Nearly every list is followed by its query: the words are tested before a record is made.
  if (!check(TokenType::Cycle) && !(peek_text().size() == 6 && check_word("SEARCH")))
    return std::nullopt;
  qe::RecursiveWithSearch search;
  if (match_word("SEARCH")) {
    if (at_end() || is_string_like(peek().token_type)) return std::nullopt;
    std::string order = ascii_upper(peek_text());
    if (order != "BREADTH" && order != "DEPTH") return std::nullopt;
    skip();
    if (!at_end() && !is_string_like(peek().token_type)) match_word("FIRST");
    if (!at_end() && !is_string_like(peek().token_type)) match_word("BY");
    search.kind = std::move(order);
  } else if (match(TokenType::Cycle)) {
    search.kind = "CYCLE";
  } else {
    return std::nullopt;
  }
  auto name = [&]() {
    return qe::Expression::make(qe::Kind::Identifier, qe::make_identifier(expect_identifier_text()));
  };
  std::vector<qe::Expression> columns;
  do {
    columns.push_back(name());
  } while (match(TokenType::Comma));
  search.this_ = columns.size() == 1 ? std::move(columns.front()) : tuple_node(std::move(columns));
  if (at_end() || is_string_like(peek().token_type) || !match_word("SET"))
    fail(std::string(messages::kExpectedSetInSearch));
  search.expression = name();
  if (search.kind == "CYCLE" && match(TokenType::To)) {
    search.to = parse_bitwise_or();
    expect(TokenType::Default);
    search.default_ = parse_bitwise_or();
  }
  if (match(TokenType::Using)) search.using_ = name();
  return qe::Expression::make(qe::Kind::RecursiveWithSearch, std::move(search));
}

}  // namespace quilm_sql::parser
