// The select list: items with their aliases (AS, implicit, `name: value`), stars with their
// modifier lists, the ClickHouse star forms, and the comments around each item.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

bool is_list_ender(TokenType t) {
  switch (t) {
    case TokenType::Except: case TokenType::From: case TokenType::Intersect:
    case TokenType::Into: case TokenType::Limit: case TokenType::Union: case TokenType::Where:
    case TokenType::Order: case TokenType::Qualify: case TokenType::Semicolon:
      return true;
    default:
      return false;
  }
}

bool is_operator_follower(TokenType t) {
  switch (t) {
    case TokenType::RParen: case TokenType::LBracket: case TokenType::Comma: case TokenType::Dot:
    case TokenType::Dash: case TokenType::Plus: case TokenType::Semicolon: case TokenType::Star:
    case TokenType::Slash: case TokenType::Lt: case TokenType::Lte: case TokenType::Gt:
    case TokenType::Gte: case TokenType::Not: case TokenType::Eq: case TokenType::Neq:
    case TokenType::And: case TokenType::Or: case TokenType::Amp: case TokenType::DPipe:
    case TokenType::Pipe: case TokenType::Between: case TokenType::From: case TokenType::In:
    case TokenType::Is: case TokenType::Like: case TokenType::As: case TokenType::Percent:
      return true;
    default:
      return false;
  }
}

bool tests_star_pattern(const ParserToken& token) {
  switch (token.token_type) {
    case TokenType::Var:
      return equals_ignore_case(token.text(), "SIMILAR");
    case TokenType::Like: case TokenType::ILike: case TokenType::NotLike:
    case TokenType::NotILike: case TokenType::Glob: case TokenType::SimilarTo:
    case TokenType::Tilde: case TokenType::RLike: case TokenType::IRLike:
    case TokenType::NotRLike: case TokenType::NotIRLike: case TokenType::Not:
      return true;
    default:
      return false;
  }
}

[[gnu::noinline]] bool bulk_collect_words(const Parser& p) {
  return word_at(p, 0, "BULK") && word_at(p, 1, "COLLECT") && word_at(p, 2, "INTO");
}

// Whether a token may be the BULK of BULK COLLECT INTO: the length and first letter spare the
// word tests at nearly every item.
bool may_be_bulk(const ParserToken& t) {
  std::string_view text = t.text();
  return text.size() == 4 && (text[0] == 'B' || text[0] == 'b');
}

// BULK COLLECT INTO here.
bool bulk_collect_into(const Parser& p) {
  const ParserToken* t = p.peek_at(0);
  return t != nullptr && may_be_bulk(*t) && bulk_collect_words(p);
}

// Items whose records keep their own comments stay unwrapped.
bool keeps_own_comments(qe::Kind k) {
  switch (k) {
    case qe::Kind::Column: case qe::Kind::Subquery: case qe::Kind::Cast: case qe::Kind::Add:
    case qe::Kind::Sub: case qe::Kind::Mul: case qe::Kind::Div: case qe::Kind::Mod:
    case qe::Kind::BitwiseAnd: case qe::Kind::BitwiseOr: case qe::Kind::BitwiseXor:
    case qe::Kind::Concat: case qe::Kind::Paren: case qe::Kind::Annotated:
    case qe::Kind::Function:
      return true;
    default:
      return false;
  }
}

// A ClickHouse COLUMNS matcher, `COLUMNS('re')` or `t.COLUMNS(a, b)`: it stands for columns as
// a star does, and takes a star's APPLY, EXCEPT and REPLACE after it.
bool is_columns_matcher(const qe::Expression& e) {
  if (e.is(qe::Kind::Function)) return equals_ignore_case(e.as<qe::Function>().name, "COLUMNS");
  return e.is(qe::Kind::MethodCall) &&
         equals_ignore_case(e.as<qe::MethodCall>().method.name, "COLUMNS");
}

bool at_star_modifier(const Parser& p) {
  if (p.check(TokenType::Apply) || p.check(TokenType::Replace)) return true;
  if (!p.check(TokenType::Except) && !p.check(TokenType::Exclude)) return false;
  const ParserToken* n = p.peek_at(1);
  return n != nullptr && (n->token_type == TokenType::LParen ||
                          n->token_type == TokenType::String || is_name_like_kind(n->token_type));
}

qe::Expression annotated_item(qe::Expression e, std::vector<std::string> comments) {
  qe::Annotated a;
  a.this_ = std::move(e);
  a.trailing_comments = std::move(comments);
  return qe::Expression::make(qe::Kind::Annotated, std::move(a));
}

// The alias name into the new record's field. A plain name, nearly every alias, is copied from
// its token straight into the field, as parse_alias_name would read it; the rest go through
// parse_alias_name. (The name handed up through the readers cost more than the copy.)
void read_alias(Parser& p, qe::Identifier& to) {
  if (!take_plain_name(p, to)) to = p.parse_alias_name();
}

// T-SQL's `name = value` item, which names the value (the same item as `value AS name`): a bare,
// bracketed or quoted name right before `=`. `@v = value` assigns a variable and stays as read.
bool at_equals_alias(const Parser& p) {
  if (!p.is(query_dialects::kTsqlFamily)) return false;
  const ParserToken* name = p.peek_at(0);
  const ParserToken* eq = p.peek_at(1);
  if (name == nullptr || eq == nullptr || eq->token_type != TokenType::Eq || p.split_half)
    return false;
  if (is_name_like_kind(name->token_type)) return name->text().substr(0, 1) != "@";
  return p.check_nonreserved_keyword();
}

qe::Expression equals_alias_item(Parser& p, std::vector<std::string> leading) {
  qe::Expression node(qe::Kind::Alias);
  qe::Alias& a = node.as<qe::Alias>();
  assign_comments(a.pre_alias_comments, p.peek().trailing_comments);
  read_alias(p, a.alias);
  const std::vector<std::string>& eq = p.peek().trailing_comments;
  a.pre_alias_comments.insert(a.pre_alias_comments.end(), eq.begin(), eq.end());
  p.skip();
  a.this_ = p.parse_expression();
  a.alias_explicit_as = true;
  assign_comments(a.trailing_comments, p.previous_comments());
  a.trailing_comments.insert(a.trailing_comments.end(), leading.begin(), leading.end());
  return node;
}

// A select item whose expression is a column alone, bare or qualified, with no comments before
// it: read into `item` as parse_expression would read it, without climbing the operator levels
// to the column's reader and back (most items of a compiled model are such columns, with or
// without an alias). False, nothing consumed, for any other item.
bool take_lone_column(Parser& p, qe::Expression& item) {
  if (p.split_half || !p.peek().comments.empty()) return false;
  if (p.plain_column_here()) {
    const ParserToken* next = p.peek_at(1);
    if (next == nullptr || !p.ends_expression_at(next->token_type)) return false;
    item = p.take_plain_column();
    return true;
  }
  if (p.qualified_column_here()) {
    const ParserToken* next = p.peek_at(3);
    if (next == nullptr || !p.ends_expression_at(next->token_type)) return false;
    item = p.take_qualified_column();
    return true;
  }
  return false;
}

// A name at the cursor that is no BULK: no list ends there (projection_ends would say so after
// its tests of the ending words), and nearly every item begins so.
bool name_item_here(const Parser& p) {
  return !p.at_end() && is_name_like_kind(p.tokens[p.position].token_type) &&
         !may_be_bulk(p.tokens[p.position]);
}

// finish_select_item's plain item, tested here: no comments after the expression, and the
// comma, FROM or parenthesis after it names no alias. Most items of a compiled model are such,
// and handing each of them through the call cost more than the test.
bool ends_plain_item(const Parser& p) {
  if (p.at_end()) return false;
  switch (p.tokens[p.position].token_type) {
    case TokenType::Comma: case TokenType::From: case TokenType::RParen:
    case TokenType::Semicolon:
      return p.position == 0 || p.tokens[p.position - 1].trailing_comments.empty();
    default:
      return false;
  }
}

}  // namespace

// Whether the list ends at the current token (nothing consumed).
bool Parser::projection_ends() const {
  if (at_end()) return true;
  const ParserToken& current = tokens[position];
  TokenType t = current.token_type;
  if (is(DialectType::ClickHouse)) {
    const ParserToken* n = peek_at(1);
    if ((t == TokenType::From || t == TokenType::Except) &&
        (n == nullptr || is_operator_follower(n->token_type)))
      return false;
    if ((t == TokenType::Intersect || t == TokenType::Except) && n != nullptr &&
        n->token_type == TokenType::LParen)
      return false;
  }
  if (is_list_ender(t)) return true;
  if (t == TokenType::RParen && is(kTrailingCommaDialects)) return true;
  return may_be_bulk(current) && bulk_collect_words(*this);
}

std::vector<qe::Expression> Parser::parse_projection() {
  // Grown as items come rather than sized by a scan ahead for commas: on a list larger than the
  // caches that scan read every token of it from memory once more before the items were parsed.
  std::vector<qe::Expression> items;
  items.reserve(8);  // most select lists: one block instead of a regrowth per doubling
  while (name_item_here(*this) || !projection_ends()) {
    std::vector<std::string> leading;
    qe::Expression item;
    if (check(TokenType::Star)) {
      if (std::optional<qe::Expression> like = parse_clickhouse_star_like()) {
        item = std::move(*like);
      } else {
        std::vector<std::string> star_comments = peek().trailing_comments;
        skip();
        item = parse_replace_function(std::nullopt, std::move(star_comments));
        if (is(DialectType::ClickHouse)) item = parse_clickhouse_star_item(std::move(item));
        // DuckDB keeps the columns whose names pass a pattern test: `* LIKE 'a%'`, `* ~ 'b'`.
        if (is(DialectType::DuckDB) && !at_end() && tests_star_pattern(peek()))
          apply_predicate(item, false);
      }
    } else if (!take_lone_column(*this, item)) {
      assign_comments(leading, peek().comments);
      if (at_equals_alias(*this)) {
        items.push_back(equals_alias_item(*this, std::move(leading)));
        if (!match(TokenType::Comma)) break;
        continue;
      }
      item = parse_expression();
      if (is(DialectType::ClickHouse) && is_columns_matcher(item) && at_star_modifier(*this))
        item = parse_clickhouse_star_tail(std::move(item));
    }
    if (!leading.empty() || !ends_plain_item(*this))
      item = finish_select_item(std::move(item), std::move(leading));
    items.push_back(std::move(item));
    if (!match(TokenType::Comma)) break;
    if (is(DialectType::ClickHouse)) {
      if (at_end()) break;
      TokenType t = peek().token_type;
      const ParserToken* n = peek_at(1);
      TokenType nt = n == nullptr ? TokenType::Semicolon : n->token_type;
      bool ends = false;
      switch (t) {
        case TokenType::From:
          ends = n != nullptr && !(is_operator_follower(nt) && nt != TokenType::From);
          break;
        case TokenType::Group: ends = nt == TokenType::By; break;
        case TokenType::Having: case TokenType::Intersect: case TokenType::Limit:
        case TokenType::Union: case TokenType::Where: case TokenType::Order:
        case TokenType::RParen: case TokenType::Semicolon:
          ends = true;
          break;
        case TokenType::Except: ends = nt != TokenType::LParen && nt != TokenType::Comma; break;
        // The clauses take a name after their word (FORMAT JSON, SETTINGS max_threads = 1);
        // before a comma or an operator the word is a column named format or settings.
        case TokenType::Format:
          ends = n != nullptr && nt != TokenType::LParen && !is_operator_follower(nt);
          break;
        case TokenType::Settings:
          ends = n != nullptr && nt != TokenType::LParen && nt != TokenType::LBracket &&
                 !is_operator_follower(nt);
          break;
        default: break;
      }
      if (ends) break;
    }
  }
  return items;
}

bool Parser::refuses_implicit_alias(bool string_alias) const {
  if (!string_alias && bulk_collect_into(*this)) return true;
  TokenType t = peek().token_type;
  if (is(DialectType::ClickHouse) && (t == TokenType::Format || t == TokenType::Settings))
    return true;
  if (t == TokenType::Fetch) return true;
  // LEFT / RIGHT / FULL [INNER] and INNER before a set operator are the set operation's words.
  if (t == TokenType::Left || t == TokenType::Right || t == TokenType::Full ||
      t == TokenType::Inner) {
    std::size_t at = 1;
    if (t != TokenType::Inner && peek_at(1) != nullptr && peek_at(1)->token_type == TokenType::Inner)
      at = 2;
    const ParserToken* op = peek_at(at);
    if (op != nullptr && (op->token_type == TokenType::Union ||
                          op->token_type == TokenType::Intersect ||
                          op->token_type == TokenType::Except))
      return true;
  }
  // LIMIT and OFFSET may name an item only where the alias-keyword test allows it.
  if ((t == TokenType::Limit || t == TokenType::Offset) &&
      !(is(query_dialects::kHiveFamily) && check_keyword_as_alias()))
    return true;
  if (!is_string_like(t) && word_at(*this, 0, "GROUP") && word_at(*this, 1, "BY")) return true;
  if (word_at(*this, 0, "ORDER") && word_at(*this, 1, "BY")) return true;
  if (t == TokenType::Qualify) return true;
  if (t == TokenType::Window) {
    const ParserToken* n = peek_at(1);
    if (n != nullptr && (n->token_type == TokenType::Identifier || n->token_type == TokenType::Var))
      return true;
  }
  if (is(DialectType::ClickHouse) &&
      (t == TokenType::Identifier || t == TokenType::Var) && equals_ignore_case(peek_text(), "PARALLEL") &&
      check_next(TokenType::With))
    return true;
  return false;
}

qe::Expression Parser::finish_select_item(qe::Expression item, std::vector<std::string> leading) {
  // The plain item: no comments around it, and the comma, FROM or parenthesis after it names
  // no alias.
  if (!at_end() && leading.empty() && previous_comments().empty()) {
    switch (tokens[position].token_type) {
      case TokenType::Comma: case TokenType::From: case TokenType::RParen:
      case TokenType::Semicolon:
        return item;
      default:
        break;
    }
  }
  std::vector<std::string> after_item;
  assign_comments(after_item, previous_comments());
  if (at_end()) {
    if (!after_item.empty() && !keeps_own_comments(item.kind()))
      return annotated_item(std::move(item), std::move(after_item));
    if (after_item.empty() && !leading.empty())
      return annotated_item(std::move(item), std::move(leading));
    return item;
  }
  TokenType t = peek().token_type;
  // name: value
  if (t == TokenType::Colon && !check_next(TokenType::Colon) &&
      (item.is(qe::Kind::Identifier) ||
       (item.is(qe::Kind::Column) && !item.as<qe::Column>().table))) {
    qe::Identifier name;
    if (item.is(qe::Kind::Identifier)) {
      name = std::move(item.as<qe::Identifier>());
    } else {
      qe::Column& c = item.as<qe::Column>();
      name.name = std::move(c.name.name);
      name.quoted = c.name.quoted;
    }
    qe::Alias a;
    a.trailing_comments = std::move(after_item);
    const std::vector<std::string>& colon = peek().trailing_comments;
    a.trailing_comments.insert(a.trailing_comments.end(), colon.begin(), colon.end());
    skip();
    a.this_ = parse_expression();
    const std::vector<std::string>& end = previous_comments();
    a.trailing_comments.insert(a.trailing_comments.end(), end.begin(), end.end());
    a.alias = std::move(name);
    return qe::Expression::make(qe::Kind::Alias, std::move(a));
  }
  if (t == TokenType::As) {
    // The record is filled in place: moving a built Alias into its node cost as much again.
    qe::Expression node(qe::Kind::Alias);
    qe::Alias& a = node.as<qe::Alias>();
    // Only ClickHouse keeps the keyword as written.
    if (is(DialectType::ClickHouse)) {
      std::string keyword = source ? source_substring(source, peek().span.start, peek().span.end)
                                   : peek().text_string();
      if (keyword.empty()) keyword = peek().text_string();
      a.alias_keyword = std::move(keyword);
    }
    skip();
    a.this_ = std::move(item);
    a.alias_explicit_as = true;
    if (match(TokenType::LParen)) {
      while (!check(TokenType::RParen) && !at_end()) {
        if (!(check(TokenType::Identifier) || check(TokenType::QuotedIdentifier) ||
              check(TokenType::Var)))
          break;
        a.column_aliases.push_back(expect_plain_identifier());
        a.column_aliases.back().trailing_comments.clear();
        if (!match(TokenType::Comma)) break;
      }
      match(TokenType::RParen);
    } else {
      read_alias(*this, a.alias);
    }
    a.pre_alias_comments = std::move(after_item);
    assign_comments(a.trailing_comments, previous_comments());
    if (!pending_comments.empty()) {
      a.trailing_comments.insert(a.trailing_comments.end(), pending_comments.begin(),
                                 pending_comments.end());
      pending_comments.clear();
    } else if (!leading.empty()) {
      a.trailing_comments.insert(a.trailing_comments.end(), leading.begin(), leading.end());
    }
    return node;
  }
  bool string_alias = t == TokenType::String && is(query_dialects::kStringAliases);
  bool candidate = string_alias;
  if (!candidate) {
    switch (t) {
      case TokenType::QuotedIdentifier: case TokenType::All: case TokenType::Full:
      case TokenType::Left: case TokenType::Next: case TokenType::Only: case TokenType::Outer:
      case TokenType::Right: case TokenType::If: case TokenType::Overlaps:
        candidate = true;
        break;
      case TokenType::Var:
        candidate = !check_keyword();
        break;
      case TokenType::Comma: case TokenType::RParen: case TokenType::Semicolon:
      case TokenType::From:
        // What ends most items names no alias: neither a keyword that may be one nor a word.
        break;
      default:
        candidate = check_nonreserved_keyword() || check_keyword_as_alias() ||
                    (is(DialectType::ClickHouse) && t == TokenType::Apply &&
                     !check_next(TokenType::LParen));
        break;
    }
  }
  if (candidate && !refuses_implicit_alias(string_alias)) {
    qe::Expression node(qe::Kind::Alias);
    qe::Alias& a = node.as<qe::Alias>();
    a.this_ = std::move(item);
    read_alias(*this, a.alias);
    a.pre_alias_comments = std::move(after_item);
    assign_comments(a.trailing_comments, previous_comments());
    return node;
  }
  if (!after_item.empty()) {
    if (keeps_own_comments(item.kind())) return item;
    return annotated_item(std::move(item), std::move(after_item));
  }
  if (!leading.empty()) return annotated_item(std::move(item), std::move(leading));
  return item;
}

qe::Identifier Parser::parse_alias_name() {
  // DuckDB takes a string after AS (`AS 'total'`), never one without it, which is a typed
  // literal there.
  if (check(TokenType::String) &&
      (is(query_dialects::kStringAliases) || is(DialectType::DuckDB))) {
    qe::Identifier id;
    id.name = advance_text();
    id.quoted = true;
    return id;
  }
  qe::Identifier id = expect_identifier_or_keyword();
  id.trailing_comments.clear();
  id.span = std::nullopt;
  return id;
}

std::optional<qe::Expression> Parser::parse_clickhouse_star_like() {
  if (!is(DialectType::ClickHouse) || !check(TokenType::Star)) return std::nullopt;
  const ParserToken* n = peek_at(1);
  if (n == nullptr || (n->token_type != TokenType::Like && n->token_type != TokenType::ILike))
    return std::nullopt;
  skip();
  qe::Kind kind = match(TokenType::Like) ? qe::Kind::Like : (skip(), qe::Kind::ILike);
  qe::LikeOp op;
  op.left = qe::Expression::make(qe::Kind::Star, qe::Star{});
  op.right = parse_primary();
  return qe::Expression::make(kind, std::move(op));
}

// APPLY chains, discarded modifier lists and operators after a ClickHouse star.
qe::Expression Parser::parse_clickhouse_star_item(qe::Expression item) {
  bool applied = false;
  while (true) {
    if (match(TokenType::Apply)) {
      qe::Apply a;
      a.this_ = std::move(item);
      if (match(TokenType::LParen)) {
        a.expression = parse_expression();
        expect(TokenType::RParen);
      } else {
        a.expression = parse_expression();
      }
      item = qe::Expression::make(qe::Kind::Apply, std::move(a));
      applied = true;
      continue;
    }
    if (applied && (check(TokenType::Except) || check(TokenType::Exclude) ||
                    check(TokenType::Replace))) {
      (void)parse_replace_function(std::nullopt, {});
      continue;
    }
    break;
  }
  if (at_end()) return item;
  TokenType t = peek().token_type;
  auto binary = [&](qe::Kind kind) {
    skip();
    qe::BinaryOp op;
    op.left = std::move(item);
    op.right = parse_or();
    return qe::Expression::make(kind, std::move(op));
  };
  switch (t) {
    case TokenType::And: return binary(qe::Kind::And);
    case TokenType::Or: return binary(qe::Kind::Or);
    case TokenType::Dash: return binary(qe::Kind::Sub);
    case TokenType::Plus: return binary(qe::Kind::Add);
    case TokenType::Lt: return binary(qe::Kind::Lt);
    case TokenType::Lte: return binary(qe::Kind::Lte);
    case TokenType::Gt: return binary(qe::Kind::Gt);
    case TokenType::Gte: return binary(qe::Kind::Gte);
    case TokenType::Eq: return binary(qe::Kind::Eq);
    case TokenType::Neq: return binary(qe::Kind::Neq);
    case TokenType::Is: {
      skip();
      bool negated = match(TokenType::Not);
      qe::BinaryOp op;
      op.left = std::move(item);
      op.right = match(TokenType::Null) ? qe::Expression() : parse_or();
      qe::Expression is_node = qe::Expression::make(qe::Kind::Is, std::move(op));
      if (!negated) return is_node;
      qe::UnaryOp n;
      n.this_ = std::move(is_node);
      return qe::Expression::make(qe::Kind::Not, std::move(n));
    }
    case TokenType::Slash: case TokenType::Not: case TokenType::In: case TokenType::Between:
    case TokenType::Like: case TokenType::Percent:
      // No record holds these over a star; the operand is read so that the item ends.
      skip();
      (void)parse_or();
      return item;
    default:
      return item;
  }
}

std::optional<qe::Identifier> Parser::match_identifier_token() {
  if (!(check(TokenType::Identifier) || check(TokenType::QuotedIdentifier) ||
        check(TokenType::Var)))
    return std::nullopt;
  qe::Identifier id;
  id.quoted = check(TokenType::QuotedIdentifier);
  id.name = advance_text();
  return id;
}

}  // namespace quilm_sql::parser
