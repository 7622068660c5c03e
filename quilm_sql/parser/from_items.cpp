// FROM items (the comma list, ROWS FROM, the UNPIVOT item, DuckDB/ClickHouse parenthesised
// queries) and queries that begin with FROM.
#include <string>
#include <utility>

#include "quilm_sql/parser/nesting.h"
#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// ROWS FROM here (the length first: an item nearly never begins with a four-letter word).
bool rows_from_here(const Parser& p) {
  const ParserToken* t = p.peek_at(0);
  return t != nullptr && t->text().size() == 4 && word_at(p, 0, "ROWS") && word_at(p, 1, "FROM");
}

// Tokens after a comma that end the FROM list (the comma is then a trailing one).
bool ends_from_list(TokenType t) {
  // GROUP and UNPIVOT are missing here because the token alone does not decide for them:
  // parse_from_items tests GROUP together with a following BY, and UNPIVOT together with the
  // dialect.
  switch (t) {
    case TokenType::RParen: case TokenType::Semicolon: case TokenType::Cluster:
    case TokenType::Distribute: case TokenType::Except: case TokenType::Having:
    case TokenType::Intersect: case TokenType::Limit: case TokenType::Offset:
    case TokenType::Order: case TokenType::Pivot: case TokenType::Qualify: case TokenType::Union:
    case TokenType::Where: case TokenType::Window:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<qe::Expression> Parser::parse_from_items() {
  std::vector<qe::Expression> items;
  while (true) {
    std::vector<std::string> comments;
    // The comments are taken off the item's first token before parse_from reads it, so they can be
    // placed on the finished node below.
    if (!at_end()) comments = std::move(tokens[position].comments);
    qe::Expression item = parse_from();
    if (!comments.empty()) {
      if (auto* t = item.get_if<qe::TableRef>()) {
        t->trailing_comments.insert(t->trailing_comments.end(), comments.begin(), comments.end());
      } else if (auto* p = item.get_if<qe::Pivot>()) {
        // For an UNPIVOT item the comments go to the table inside it, and replace any leading
        // comments that table has.
        if (auto* inner = p->this_.get_if<qe::TableRef>()) inner->leading_comments = comments;
      }
    }
    items.push_back(std::move(item));
    if (!match(TokenType::Comma)) break;
    // From here on the comma is already consumed. Each break treats it as a trailing comma: `FROM
    // a, WHERE x` gives one item and leaves WHERE as the next token.
    if (at_end()) break;
    TokenType t = peek().token_type;
    // In Redshift UNPIVOT after a comma starts another item, which parse_from reads on the next
    // turn. In the other dialects it ends the list and stays unread.
    if (t == TokenType::Unpivot && !is(DialectType::Redshift)) break;
    if (ends_from_list(t) || (t == TokenType::Group && check_next(TokenType::By))) break;
  }
  return items;
}

// Reads one item. The special openings are tested first, and what matches none of them goes to
// parse_table_references; ONLY has to be consumed before the tests, since they look at the current
// token.
qe::Expression Parser::parse_from() {
  bool only = match(TokenType::Only);
  if (rows_from_here(*this)) return parse_rows_from();
  if (check(TokenType::Unpivot)) return parse_from_unpivot();
  if (is(query_dialects::kParenQueryItem) && check(TokenType::LParen)) {
    const ParserToken* n = peek_at(1);
    // One token of lookahead separates a query from a parenthesised table or join. `(a JOIN b)`
    // fails the test with its parenthesis still unread and falls through to
    // parse_table_references.
    if (n != nullptr && (n->token_type == TokenType::From || n->token_type == TokenType::Select ||
                         n->token_type == TokenType::With)) {
      // The step lives until the return, so it spans both the nested statement and the table
      // factor read around it.
      NestingStep step(*this);
      skip();
      qe::Subquery s;
      s.this_ = parse_statement();
      TakenToken close = expect(TokenType::RParen);
      s.trailing_comments = std::move(close.trailing_comments);
      return parse_table_factor(qe::Expression::make(qe::Kind::Subquery, std::move(s)), only);
    }
  }
  return parse_table_factor(parse_table_references(), only);
}

// Must be entered at ROWS with FROM after it, as rows_from_here has checked: the two skips test
// nothing.
qe::Expression Parser::parse_rows_from() {
  skip();
  skip();
  expect(TokenType::LParen);
  qe::RowsFrom rows;
  do {
    qe::Function f;
    f.name = expect_identifier_or_keyword_text();
    expect(TokenType::LParen);
    // parse_function_arguments expects something to read, so an empty list such as `f()` is
    // handled here.
    if (!check(TokenType::RParen)) f.args = parse_function_arguments();
    expect(TokenType::RParen);
    qe::Expression item = qe::Expression::make(qe::Kind::Function, std::move(f));
    if (match(TokenType::As)) {
      // An aliased entry becomes a two-element tuple, the function first and its alias second; an
      // entry without AS stays a plain function node. Readers of the node tell the two apart by
      // kind.
      qe::Tuple t;
      t.expressions.push_back(std::move(item));
      t.expressions.push_back(parse_table_alias());
      item = qe::Expression::make(qe::Kind::Tuple, std::move(t));
    }
    rows.expressions.push_back(std::move(item));
  } while (match(TokenType::Comma));
  expect(TokenType::RParen);
  // WITH is consumed only when ORDINALITY follows; otherwise it is left for the caller.
  if (check(TokenType::With) && check_next(TokenType::Ordinality)) {
    skip();
    skip();
    rows.ordinality = true;
  }
  if (match(TokenType::As)) rows.alias = parse_table_alias();
  return qe::Expression::make(qe::Kind::RowsFrom, std::move(rows));
}

qe::Expression Parser::parse_table_alias() {
  qe::TableAlias alias;
  alias.this_ = qe::Expression::make(qe::Kind::Identifier, expect_identifier_or_keyword());
  if (match(TokenType::LParen)) {
    // The loop tests for the closing parenthesis first, so `t()` and a comma before it, `t(a,)`,
    // are both accepted.
    while (!check(TokenType::RParen)) {
      qe::ColumnDef def;
      def.name = expect_identifier_or_keyword();
      // A column of a ROWS FROM alias may be named alone (`AS t(a, b, n)`).
      def.data_type = check(TokenType::Comma) || check(TokenType::RParen)
                          ? qe::DataType(qe::DataType::Unknown{})
                          : parse_data_type();
      alias.columns.push_back(qe::Expression::make(qe::Kind::ColumnDef, std::move(def)));
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::TableAlias, std::move(alias));
}

qe::Expression Parser::parse_from_unpivot() {
  skip();
  qe::Pivot p;
  p.this_ = parse_primary();
  p.unpivot = true;
  if (match(TokenType::As)) {
    // `AS v AT k` is kept as a single identifier whose text is `v AT k`, not as two names. AT is
    // looked for only after an AS alias.
    std::string alias = expect_identifier_or_keyword_text();
    if (word_at(*this, 0, "AT")) {
      skip();
      alias = fmt::format("{} AT {}", alias, expect_identifier_or_keyword_text());
    }
    p.alias = qe::make_identifier(alias);
  }
  return qe::Expression::make(qe::Kind::Pivot, std::move(p));
}

// The FROM list and its joins are stored first, then the remaining clauses fill the same Select
// node. With no SELECT written the projection is a star, so `FROM t` gives the same node as
// `SELECT * FROM t`.
qe::Expression Parser::parse_from_first_query() {
  expect(TokenType::From);
  qe::Select s;
  qe::From from;
  from.expressions = parse_from_items();
  s.from = std::move(from);
  s.joins = parse_joins();
  if (is(DialectType::DuckDB)) {
    // DuckDB's FROM-first query is its SELECT with the FROM written first: the SELECT head
    // (DISTINCT included) and every clause after the FROM list, QUALIFY and WINDOW among them.
    if (check(TokenType::Select)) {
      parse_select_head(s);
    } else {
      s.expressions.push_back(qe::Expression::make(qe::Kind::Star, qe::Star{}));
    }
    parse_select_clauses(s);
    return parse_set_operations(qe::Expression::make(qe::Kind::Select, std::move(s)));
  }
  if (match(TokenType::Select)) {
    s.expressions = parse_projection();
  } else {
    s.expressions.push_back(qe::Expression::make(qe::Kind::Star, qe::Star{}));
  }
  // Outside DuckDB the clauses are tried once each in this fixed order. One written out of order,
  // such as WHERE after LIMIT, is not picked up here and stays unread.
  if (match(TokenType::Prewhere)) s.prewhere = parse_expression();
  if (match(TokenType::Where)) {
    qe::Where w;
    w.this_ = parse_expression();
    s.where_clause = std::move(w);
  }
  if (match(TokenType::Group)) {
    expect(TokenType::By);
    qe::GroupBy g;
    do {
      g.expressions.push_back(parse_expression());
    } while (match(TokenType::Comma));
    s.group_by = std::move(g);
  }
  if (match(TokenType::Having)) {
    qe::Having h;
    h.this_ = parse_expression();
    s.having = std::move(h);
  }
  if (match(TokenType::Order)) {
    expect(TokenType::By);
    s.order_by = parse_ordered(false);
  }
  if (match(TokenType::Limit)) {
    qe::Limit l;
    l.this_ = parse_expression();
    s.limit = std::move(l);
  }
  if (match(TokenType::Offset)) {
    qe::Offset o;
    o.this_ = parse_expression();
    // ROW and ROWS are both accepted and recorded by the same flag, so the spelling is not kept.
    if (match(TokenType::Row) || match(TokenType::Rows)) o.rows = true;
    s.offset = std::move(o);
  }
  return parse_set_operations(qe::Expression::make(qe::Kind::Select, std::move(s)));
}

}  // namespace quilm_sql::parser
