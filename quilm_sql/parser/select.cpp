// One SELECT block: its head (quantifiers, TOP, modifiers, INTO) and every clause after the
// projection, read in one fixed order into the fields of `Select`.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

bool pair_at(const Parser& p, TokenType a, TokenType b) { return p.check(a) && p.check_next(b); }

// A comment written before LIMIT stays with the limit, not also on the condition's last column.
void clear_last_column_comments(qe::Expression& expr) {
  qe::Expression* e = &expr;
  while (true) {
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

// The kinds that may open a clause read after a block's FROM list: PIVOT / UNPIVOT after a
// join, LATERAL VIEW, PREWHERE, WHERE, START WITH, CONNECT BY, GROUP BY, ClickHouse's WITH
// TOTALS, HAVING, QUALIFY, WINDOW, DISTRIBUTE / CLUSTER / SORT BY, ORDER BY, LIMIT, OFFSET,
// FETCH, the samples (TABLESAMPLE, SAMPLE, USING SAMPLE), FOR (locks, XML, JSON, BROWSE) and
// ClickHouse's SETTINGS and FORMAT.
constexpr auto kSelectClauseStarts = kind_set({
    TokenType::Pivot, TokenType::Unpivot, TokenType::Lateral, TokenType::Prewhere,
    TokenType::Where, TokenType::Start, TokenType::Connect, TokenType::Group, TokenType::With,
    TokenType::Having, TokenType::Qualify, TokenType::Window, TokenType::Distribute,
    TokenType::Cluster, TokenType::Sort, TokenType::Order, TokenType::Limit, TokenType::Offset,
    TokenType::Fetch, TokenType::TableSample, TokenType::Sample, TokenType::Using, TokenType::For,
    TokenType::Settings, TokenType::Format});

// Whether one of the clauses after the FROM list may begin at the current token. When none
// can, every probe of the clause readers would fail, and they are all skipped: most blocks end
// at a set operator or with a clause or two, and the rest is then never looked at.
bool select_clause_may_start(const Parser& p) {
  if (p.at_end()) return false;
  if (p.split_half) return true;
  const ParserToken& t = p.tokens[p.position];
  if (kSelectClauseStarts[static_cast<std::size_t>(t.token_type)]) return true;
  // The words LOCK (LOCK IN SHARE MODE) and OPTION (the query hints) open clauses too.
  std::string_view text = t.text();
  return (text.size() == 4 && equals_ignore_case(text, "LOCK")) ||
         (text.size() == 6 && equals_ignore_case(text, "OPTION"));
}

// Whether a quantifier, TOP, a MySQL modifier or AS STRUCT / AS VALUE may follow SELECT here.
// Nearly always the first item begins there, and each of those probes would fail on it.
bool head_words_may_follow(const Parser& p) {
  if (p.at_end() || p.split_half) return false;
  const ParserToken& t = p.tokens[p.position];
  switch (t.token_type) {
    case TokenType::Top: case TokenType::Distinct: case TokenType::Unique: case TokenType::All:
    case TokenType::As: case TokenType::StraightJoin:
      return true;
    case TokenType::Identifier: case TokenType::Var:
      // DISTINCTROW, or the MySQL modifier words.
      return t.text().size() == 11 || p.is(query_dialects::kMySQLModifiers);
    default:
      return false;
  }
}

// BULK COLLECT INTO here (the length and first letter first: the list nearly always ends at
// FROM, another four-letter word).
bool bulk_collect_here(const Parser& p) {
  if (p.at_end()) return false;
  std::string_view text = p.tokens[p.position].text();
  return text.size() == 4 && (text[0] == 'B' || text[0] == 'b') && word_at(p, 0, "BULK") &&
         word_at(p, 1, "COLLECT") && word_at(p, 2, "INTO");
}

}  // namespace

void Parser::parse_select_head(qe::Select& s) {
  if (!check(TokenType::Select)) expect(TokenType::Select);
  const ParserToken& select = tokens[position];
  assign_comments(s.leading_comments, select.comments);
  assign_comments(s.post_select_comments, select.trailing_comments);
  skip();
  if (check(TokenType::Hint)) s.hint = parse_hint_token();
  if (head_words_may_follow(*this)) parse_select_quantifiers(s);
  s.expressions = parse_projection();
  if (is(DialectType::Redshift)) parse_redshift_exclude(s);
  if (check(TokenType::Into) || bulk_collect_here(*this)) parse_select_into(s);
}

// DISTINCT [ON (...)], DISTINCTROW, ALL, TOP before or after them, the MySQL modifiers and
// AS STRUCT / AS VALUE.
void Parser::parse_select_quantifiers(qe::Select& s) {
  std::optional<qe::Top> top = parse_top();
  if (check(TokenType::Distinct) || (is(DialectType::Oracle) && check(TokenType::Unique))) {
    skip();
    s.distinct = true;
    if (match(TokenType::On)) {
      expect(TokenType::LParen);
      s.distinct_on = parse_expression_list();
      expect(TokenType::RParen);
    }
  } else if (match_identifier_word("DISTINCTROW")) {
    s.distinct = true;
  } else if (check(TokenType::All) && !check_next(TokenType::Dot)) {
    skip();
  }
  if (!top) top = parse_top();
  if (top) s.top = std::move(*top);
  if (is(query_dialects::kMySQLModifiers)) {
    while (!at_end()) {
      if (match(TokenType::StraightJoin)) {
        s.operation_modifiers.push_back(std::string("STRAIGHT_JOIN"));
        continue;
      }
      if (!check(TokenType::Var)) break;
      std::string upper = ascii_upper(peek_text());
      if (upper != "HIGH_PRIORITY" && upper != "STRAIGHT_JOIN" && upper != "SQL_SMALL_RESULT" &&
          upper != "SQL_BIG_RESULT" && upper != "SQL_BUFFER_RESULT" && upper != "SQL_NO_CACHE" &&
          upper != "SQL_CALC_FOUND_ROWS")
        break;
      skip();
      s.operation_modifiers.push_back(std::move(upper));
    }
  }
  if (check(TokenType::As) &&
      (check_next_identifier_word("STRUCT") || check_next_identifier_word("VALUE"))) {
    skip();
    s.kind = ascii_upper(advance_text());
  }
}

// Redshift's EXCLUDE list after the select list (read as the last item's alias when written
// without parentheses).
void Parser::parse_redshift_exclude(qe::Select& s) {
  bool read = false;
  if (!s.expressions.empty() && s.expressions.back().is(qe::Kind::Alias) &&
      equals_ignore_case(s.expressions.back().as<qe::Alias>().alias.name, "EXCLUDE") &&
      (check(TokenType::Identifier) || check(TokenType::QuotedIdentifier) ||
       check(TokenType::Var) || check(TokenType::LParen) || check_nonreserved_keyword())) {
    qe::Expression inner = std::move(s.expressions.back().as<qe::Alias>().this_);
    s.expressions.back() = std::move(inner);
    read = true;
  } else if (match(TokenType::Exclude)) {
    read = true;
  }
  if (!read) return;
  std::vector<qe::Expression> list;
  if (match(TokenType::LParen)) {
    do {
      list.push_back(parse_expression());
    } while (match(TokenType::Comma));
    match(TokenType::RParen);
  } else {
    while (!at_end() && !check(TokenType::RParen) && !check(TokenType::Semicolon) &&
           !check(TokenType::From) && !check(TokenType::Where)) {
      list.push_back(parse_expression());
      if (!match(TokenType::Comma)) break;
    }
  }
  if (!list.empty()) s.exclude = std::move(list);
}

// BULK COLLECT INTO targets, or INTO [TEMPORARY | UNLOGGED] table.
void Parser::parse_select_into(qe::Select& s) {
  if (word_at(*this, 0, "BULK") && word_at(*this, 1, "COLLECT") && word_at(*this, 2, "INTO")) {
    skip();
    skip();
    skip();
    qe::SelectInto into;
    into.bulk_collect = true;
    std::vector<qe::Expression> targets;
    do {
      targets.push_back(parse_expression());
    } while (match(TokenType::Comma));
    if (targets.size() == 1) {
      into.this_ = std::move(targets.front());
    } else {
      into.expressions = std::move(targets);
    }
    s.into = std::move(into);
  } else if (match(TokenType::Into)) {
    qe::SelectInto into;
    if (match(TokenType::Temporary) || match_identifier_word("TEMP")) {
      into.temporary = true;
    } else if (match_identifier_word("UNLOGGED")) {
      into.unlogged = true;
    }
    // PostgreSQL's noise word: `INTO [TEMP] TABLE t` names the same new table as `INTO t`.
    if (is(kPostgresGrammar)) match(TokenType::Table);
    qe::Expression table = qe::Expression::make(qe::Kind::Table, parse_object_name());
    if (match(TokenType::Comma)) {
      into.expressions.push_back(std::move(table));
      do {
        into.expressions.push_back(parse_expression());
      } while (match(TokenType::Comma));
    } else {
      into.this_ = std::move(table);
    }
    s.into = std::move(into);
  }
}

std::optional<qe::Top> Parser::parse_top() {
  if (!check(TokenType::Top) || check_next(TokenType::Dot)) return std::nullopt;
  skip();
  qe::Top top;
  if (match(TokenType::LParen)) {
    if (check(TokenType::Select) || check(TokenType::With)) {
      qe::Subquery s;
      s.this_ = parse_statement();
      top.this_ = qe::Expression::make(qe::Kind::Subquery, std::move(s));
    } else {
      top.this_ = parse_expression();
    }
    expect(TokenType::RParen);
    top.parenthesized = true;
  } else {
    top.this_ = parse_primary();
  }
  if (match(TokenType::Percent)) top.percent = true;
  if (pair_at(*this, TokenType::With, TokenType::Ties)) {
    skip();
    skip();
    top.with_ties = true;
  }
  return top;
}

qe::Expression Parser::parse_select_body() {
  // The record is filled where it lives: a query's record is close to a kilobyte, and moving a
  // built one into its node cost a copy of all of it.
  qe::Expression node = new_node<qe::Select>(qe::Kind::Select);
  qe::Select& s = node.as<qe::Select>();
  parse_select_head(s);
  if (match(TokenType::From)) s.from.emplace().expressions = parse_from_items();
  // Most blocks end right after their FROM list, at a closing parenthesis or a semicolon: no
  // join and no clause begins there.
  if (at_end() || (!split_half && (tokens[position].token_type == TokenType::RParen ||
                                   tokens[position].token_type == TokenType::Semicolon)))
    return node;
  s.joins = parse_joins();
  if (select_clause_may_start(*this)) parse_select_clauses(s);
  return node;
}

// The clauses after the FROM list and its joins, in their fixed order.
void Parser::parse_select_clauses(qe::Select& s) {
  while ((check(TokenType::Pivot) || check(TokenType::Unpivot)) && !s.joins.empty()) {
    bool pivot = check(TokenType::Pivot);
    skip();
    qe::Expression p = pivot ? parse_pivot_clause(qe::Expression())
                             : parse_unpivot_clause(qe::Expression());
    s.joins.back().pivots.push_back(std::move(p));
  }
  if (check(TokenType::Lateral)) s.lateral_views = parse_lateral_views();
  // ClickHouse names any expression where it stands, a condition included: `WHERE x = 1 AS c`.
  if (match(TokenType::Prewhere)) s.prewhere = parse_clickhouse_as_alias(parse_expression());
  if (match(TokenType::Where)) {
    qe::Where w;
    w.this_ = parse_clickhouse_as_alias(parse_expression());
    s.where_clause = std::move(w);
  }
  if (!select_clause_may_start(*this)) return;
  if (check(TokenType::Start) || check(TokenType::Connect)) parse_connect_by(s);

  if (check(TokenType::Group)) {
    std::vector<std::string> comments = peek().comments;
    if (check_next(TokenType::By)) {
      skip();
      skip();
      qe::GroupBy g = parse_group_by_list();
      g.comments = std::move(comments);
      s.group_by = std::move(g);
    }
  } else if (is(DialectType::ClickHouse) && check(TokenType::With)) {
    parse_clickhouse_group_totals(s);
  }
  if (check(TokenType::Having)) {
    qe::Having h;
    assign_comments(h.comments, peek().comments);
    skip();
    h.this_ = parse_clickhouse_as_alias(parse_expression());
    s.having = std::move(h);
  }
  auto read_qualify = [&]() {
    skip();
    qe::Qualify q;
    q.this_ = parse_expression();
    s.qualify = std::move(q);
  };
  if (check(TokenType::Qualify)) read_qualify();
  if (check(TokenType::Window) && peek_at(1) != nullptr &&
      (peek_at(1)->token_type == TokenType::Identifier ||
       peek_at(1)->token_type == TokenType::Var)) {
    skip();
    s.windows = parse_named_windows();
  }
  if (!s.qualify && check(TokenType::Qualify)) {
    read_qualify();
    s.qualify_after_window = true;
  }
  if (check(TokenType::Distribute) || check(TokenType::Cluster) || check(TokenType::Sort))
    parse_hive_sort_clauses(s);
  if (check(TokenType::Order)) {
    std::vector<std::string> comments = peek().comments;
    const ParserToken* n2 = peek_at(2);
    bool siblings = check_next(TokenType::Siblings) && n2 != nullptr &&
                    n2->token_type == TokenType::By;
    if (siblings || check_next(TokenType::By)) {
      skip();
      skip();
      if (siblings) skip();
      qe::OrderBy o = parse_ordered(siblings);
      o.comments = std::move(comments);
      s.order_by = std::move(o);
    }
  }
  if (!select_clause_may_start(*this)) return;
  parse_select_limit(s);
  if (match(TokenType::Fetch)) s.fetch = parse_fetch();
  if (std::optional<qe::Sample> sample = parse_table_sample()) s.sample = std::move(*sample);
  parse_for_xml_json(s);
  if (is(DialectType::TSQL) && check(TokenType::For) && check_next_identifier_word("BROWSE")) {
    skip();
    skip();
    s.option = std::string("FOR BROWSE");
  } else if (std::optional<std::string> option = parse_option_clause()) {
    s.option = std::move(*option);
  }
  if (is(DialectType::ClickHouse)) {
    auto [settings, format] = parse_clickhouse_settings_format();
    s.settings = std::move(settings);
    s.format = std::move(format);
  }
}

// START WITH and CONNECT BY, in either order.
void Parser::parse_connect_by(qe::Select& s) {
  std::optional<qe::Expression> start;
  if (pair_at(*this, TokenType::Start, TokenType::With)) {
    skip();
    skip();
    start = parse_expression();
  }
  if (pair_at(*this, TokenType::Connect, TokenType::By)) {
    skip();
    skip();
    qe::Connect c;
    c.nocycle = match(TokenType::NoCycle);
    c.connect = parse_connect_by_condition();
    if (!start && pair_at(*this, TokenType::Start, TokenType::With)) {
      skip();
      skip();
      start = parse_expression();
    }
    if (start) c.start = std::move(*start);
    s.connect = std::move(c);
  } else if (start) {
    fail(std::string(messages::kStartWithoutConnectBy));
  }
}

// ClickHouse's WITH TOTALS / WITH ROLLUP / WITH CUBE without a GROUP BY list.
void Parser::parse_clickhouse_group_totals(qe::Select& s) {
  if (!(check_next_identifier_word("TOTALS") || check_next(TokenType::Rollup) ||
        check_next(TokenType::Cube)))
    return;
  skip();
  qe::GroupBy g;
  g.totals = match_identifier_word("TOTALS");
  if (match(TokenType::Cube)) {
    g.expressions.push_back(qe::Expression::make(qe::Kind::Cube, qe::Cube{}));
  } else if (match(TokenType::Rollup)) {
    g.expressions.push_back(qe::Expression::make(qe::Kind::Rollup, qe::Rollup{}));
  }
  if (!g.totals && check(TokenType::With) && check_next_identifier_word("TOTALS")) {
    skip();
    skip();
    g.totals = true;
  }
  s.group_by = std::move(g);
}

// DISTRIBUTE BY, CLUSTER BY and SORT BY, each at most once in that order.
void Parser::parse_hive_sort_clauses(qe::Select& s) {
  if (pair_at(*this, TokenType::Distribute, TokenType::By)) {
    skip();
    skip();
    qe::DistributeBy d;
    d.expressions = parse_distribute_by_list();
    s.distribute_by = std::move(d);
  }
  if (pair_at(*this, TokenType::Cluster, TokenType::By)) {
    skip();
    skip();
    qe::ClusterBy c;
    c.expressions = parse_cluster_by_list();
    s.cluster_by = std::move(c);
  }
  if (pair_at(*this, TokenType::Sort, TokenType::By)) {
    skip();
    skip();
    qe::SortBy o;
    o.expressions = parse_nulls_order();
    s.sort_by = std::move(o);
  }
}

// LIMIT (with PERCENT, the MySQL offset form, WITH TIES), OFFSET, OFFSET-then-LIMIT and the
// ClickHouse LIMIT ... BY.
void Parser::parse_select_limit(qe::Select& s) {
  bool limit_read = false;
  bool offset_read = false;
  if (check(TokenType::Limit)) {
    std::vector<std::string> comments = previous_comments();
    const std::vector<std::string>& own = peek().comments;
    comments.insert(comments.end(), own.begin(), own.end());
    skip();
    if (!comments.empty() && s.where_clause) clear_last_column_comments(s.where_clause->this_);
    qe::Expression count;
    bool percent = false;
    Mark after_limit = save();
    bool unary_percent = false;
    try {
      count = parse_unary();
      unary_percent = check_percent_keyword();
    } catch (ParseFailure&) {
      unary_percent = false;
    }
    if (unary_percent) {
      skip();
      percent = true;
    } else {
      restore(after_limit);
      count = parse_expression();
      if (check_percent_keyword()) {
        skip();
        percent = true;
      }
    }
    qe::Limit limit;
    limit.comments = std::move(comments);
    if (match(TokenType::Comma)) {
      qe::Offset offset;
      offset.this_ = std::move(count);
      s.offset = std::move(offset);
      offset_read = true;
      limit.this_ = parse_expression();
    } else {
      limit.this_ = std::move(count);
      limit.percent = percent;
    }
    s.limit = std::move(limit);
    limit_read = true;
    // WITH TIES has no field of its own on `Select`; the clause is accepted and not kept.
    if (pair_at(*this, TokenType::With, TokenType::Ties)) {
      skip();
      skip();
    }
  }
  if (!offset_read && match(TokenType::Offset)) {
    qe::Offset offset;
    offset.this_ = parse_expression();
    if (match(TokenType::Row) || match(TokenType::Rows)) offset.rows = true;
    s.offset = std::move(offset);
    if (!limit_read && match(TokenType::Limit)) {
      qe::Limit limit;
      limit.this_ = parse_expression();
      s.limit = std::move(limit);
      limit_read = true;
    }
  }
  // One LIMIT ... BY per query: a further BY after the second LIMIT is not read.
  if (is(DialectType::ClickHouse) && s.limit && !s.limit_by_count && check(TokenType::By)) {
    skip();
    if (at_end() || check(TokenType::Semicolon) || check(TokenType::RParen))
      fail(std::string(messages::kExpectedLimitByExpression));
    std::vector<qe::Expression> by = parse_expression_list();
    if (by.empty()) fail(std::string(messages::kExpectedLimitByExpression));
    if (check(TokenType::Limit)) {
      // `LIMIT n BY x LIMIT k`: the query's own LIMIT (and OFFSET) read after the BY list are
      // `limit` and `offset`, as for a query without BY; the per-key count moves beside them.
      s.limit_by_count = std::move(s.limit);
      s.limit_by_offset = std::move(s.offset);
      s.limit.reset();
      s.offset.reset();
      parse_select_limit(s);
    }
    s.limit_by = std::move(by);
  }
}

qe::Expression Parser::parse_connect_by_condition() {
  qe::Expression left = parse_connect_by_conjunction();
  bool chained = false;
  while (match(TokenType::Or)) {
    qe::BinaryOp op;
    op.left = std::move(left);
    op.right = parse_connect_by_conjunction();
    left = qe::Expression::make(qe::Kind::Or, std::move(op));
    chained = true;
  }
  return chained ? balance_logical_chain(std::move(left), false) : left;
}

qe::Expression Parser::parse_connect_by_conjunction() {
  qe::Expression left = parse_connect_by_comparison();
  bool chained = false;
  while (match(TokenType::And)) {
    qe::BinaryOp op;
    op.left = std::move(left);
    op.right = parse_connect_by_comparison();
    left = qe::Expression::make(qe::Kind::And, std::move(op));
    chained = true;
  }
  return chained ? balance_logical_chain(std::move(left), true) : left;
}

qe::Expression Parser::parse_connect_by_comparison() {
  auto operand = [&]() -> qe::Expression {
    if (match(TokenType::Prior)) {
      qe::Prior p;
      p.this_ = parse_primary();
      return qe::Expression::make(qe::Kind::Prior, std::move(p));
    }
    if (std::optional<qe::Expression> root = parse_connect_by_root()) return std::move(*root);
    return parse_primary();
  };
  qe::Expression left = operand();
  qe::Kind kind;
  switch (at_end() ? TokenType::Semicolon : peek().token_type) {
    case TokenType::Lt: kind = qe::Kind::Lt; break;
    case TokenType::Lte: kind = qe::Kind::Lte; break;
    case TokenType::Gt: kind = qe::Kind::Gt; break;
    case TokenType::Gte: kind = qe::Kind::Gte; break;
    case TokenType::Eq: kind = qe::Kind::Eq; break;
    case TokenType::Neq: kind = qe::Kind::Neq; break;
    default: return left;
  }
  skip();
  qe::BinaryOp op;
  op.left = std::move(left);
  op.right = operand();
  return qe::Expression::make(kind, std::move(op));
}

std::vector<qe::Expression> Parser::parse_distribute_by_list() {
  std::vector<qe::Expression> list;
  do {
    list.push_back(parse_expression());
  } while (match(TokenType::Comma));
  return list;
}

std::vector<qe::Ordered> Parser::parse_cluster_by_list() {
  std::vector<qe::Ordered> list;
  do {
    qe::Ordered o;
    o.this_ = parse_expression();
    if (match(TokenType::Desc)) {
      o.desc = true;
    } else if (match(TokenType::Asc)) {
      o.explicit_asc = true;
    }
    list.push_back(std::move(o));
  } while (match(TokenType::Comma));
  return list;
}

bool Parser::check_percent_keyword() const {
  if (at_end()) return false;
  if (equals_ignore_case(peek_text(), "PERCENT")) return true;
  if (peek_text() != "%") return false;
  const ParserToken* n = peek_at(1);
  if (n == nullptr) return true;
  switch (n->token_type) {
    case TokenType::RParen: case TokenType::Comma: case TokenType::Semicolon:
    case TokenType::Except: case TokenType::From: case TokenType::Having:
    case TokenType::Intersect: case TokenType::Offset: case TokenType::Union:
    case TokenType::Where: case TokenType::With:
      return true;
    case TokenType::Group: case TokenType::Order: {
      const ParserToken* b = peek_at(2);
      return b != nullptr && b->token_type == TokenType::By;
    }
    default:
      return false;
  }
}

std::optional<std::string> Parser::parse_option_clause() {
  if (!(check(TokenType::Identifier) || check(TokenType::Var)) ||
      !equals_ignore_case(peek_text(), "OPTION") || !check_next(TokenType::LParen))
    return std::nullopt;
  skip();
  skip();
  std::string text = "OPTION(";
  std::size_t depth = 1;
  auto space = [&]() {
    if (!text.empty() && text.back() != ' ' && text.back() != '(') text += ' ';
  };
  while (depth > 0 && !at_end()) {
    const ParserToken& t = peek();
    TokenType k = t.token_type;
    if (k == TokenType::LParen) ++depth;
    if (k == TokenType::RParen && --depth == 0) {
      skip();
      break;
    }
    if (k == TokenType::Comma) {
      text += ", ";
    } else if (k == TokenType::Eq) {
      text += " = ";
    } else if (k == TokenType::String) {
      space();
      text += '\'';
      for (char c : t.text()) {
        if (c == '\'') text += '\'';
        text += c;
      }
      text += '\'';
    } else {
      space();
      text += t.text();
    }
    skip();
  }
  text += ')';
  return text;
}

std::pair<qe::Opt<std::vector<qe::Expression>>, qe::Opt<qe::Expression>>
Parser::parse_clickhouse_settings_format() {
  std::pair<qe::Opt<std::vector<qe::Expression>>, qe::Opt<qe::Expression>> result;
  if (!is(DialectType::ClickHouse)) return result;
  while (true) {
    if (!result.first && match(TokenType::Settings)) {
      std::vector<qe::Expression> settings;
      do {
        settings.push_back(parse_expression());
      } while (match(TokenType::Comma));
      result.first = std::move(settings);
    } else if (!result.second && match(TokenType::Format)) {
      qe::Identifier name;
      if (check(TokenType::Null)) {
        name = qe::make_identifier(advance_text());
      } else {
        name = expect_identifier_or_keyword();
      }
      result.second = qe::Expression::make(qe::Kind::Identifier, std::move(name));
      if (!check(TokenType::Semicolon) && !check(TokenType::Settings)) {
        while (!at_end() && !check(TokenType::Semicolon)) skip();
      }
    } else {
      return result;
    }
  }
}

}  // namespace quilm_sql::parser
