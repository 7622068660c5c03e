// UPDATE and DELETE: one grammar each for every dialect, with the multi-table forms of MySQL,
// PostgreSQL's ONLY / FROM / USING / RETURNING and TSQL's OUTPUT.
#include <string>
#include <utility>

#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/render_tokens.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// An alias after a DML target: a name token, or AS and a name.
void read_target_alias(Parser& p, qe::Opt<qe::Identifier>& alias, bool& explicit_as) {
  // With neither form present nothing is consumed and the alias stays as it was. The flag is set
  // to true for AS and is not touched for a bare name, so it must come in as false.
  if (!p.at_end() && is_name_like_kind(p.peek().token_type)) {
    alias = p.expect_plain_identifier();
  } else if (p.match(TokenType::As)) {
    alias = p.expect_plain_identifier();
    explicit_as = true;
  }
}

qe::Where where_of(qe::Expression condition) {
  qe::Where w;
  w.this_ = std::move(condition);
  return w;
}

}  // namespace

qe::TableRef Parser::parse_dml_table_name() {
  std::vector<qe::Identifier> parts;
  parts.push_back(expect_plain_identifier());
  // At most two dots are taken, so a fourth part stays unread for the caller.
  for (int i = 0; i < 2 && match(TokenType::Dot); ++i) parts.push_back(expect_plain_identifier());
  qe::TableRef ref;
  ref.name = std::move(parts.back());
  // The parts fill the reference from the right: `c.s.t` gives name t, schema s and catalog c,
  // while `s.t` gives name t and schema s and leaves the catalog unset.
  if (parts.size() >= 2) ref.schema = std::move(parts[parts.size() - 2]);
  if (parts.size() == 3) ref.catalog = std::move(parts[0]);
  return ref;
}

qe::Expression Parser::parse_update(std::size_t) {
  qe::Update update;
  assign_comments(update.leading_comments, expect(TokenType::Update).comments);
  if (check(TokenType::Hint)) update.hint = parse_hint_token();
  if (check_identifier_word("STATISTICS")) {
    // Held as text; a hint before it is dropped.
    std::size_t from = position;
    while (!at_end() && !check(TokenType::Semicolon)) skip();
    // `from` stands at STATISTICS, because UPDATE was consumed before the test; the keyword is
    // written back in front of the rendered text.
    qe::Command command;
    command.this_ = "UPDATE " + render_tokens({tokens, from, position}, TokenTextPolicy::SingleSpaces);
    return qe::Expression::make(qe::Kind::Command, std::move(command));
  }
  update.table.only = match(TokenType::Only);
  qe::TableRef target = parse_dml_table_name();
  target.only = update.table.only;
  // This has to come straight after the name. Reading the alias consumes further tokens, and
  // previous_comments would then answer for one of those instead.
  target.trailing_comments = previous_comments();
  update.table = std::move(target);
  read_target_alias(*this, update.table.alias, update.table.alias_explicit_as);
  while (match(TokenType::Comma)) {
    qe::TableRef extra = parse_dml_table_name();
    read_target_alias(*this, extra.alias, extra.alias_explicit_as);
    update.extra_tables.push_back(std::move(extra));
  }
  // Joins written before SET belong to the updated table and go to table_joins, as in `UPDATE a
  // JOIN b ON a.id = b.id SET ...`. Those that follow a FROM clause go to from_joins instead.
  while (std::optional<JoinPrefix> prefix = check_join_start()) {
    match(TokenType::Join);
    qe::Join join;
    join.this_ = parse_from();
    if (match(TokenType::On)) join.on = parse_expression();
    join.kind = prefix->kind;
    join.use_inner_keyword = prefix->use_inner_keyword;
    join.use_outer_keyword = prefix->use_outer_keyword;
    if (prefix->join_hint) join.join_hint = std::move(*prefix->join_hint);
    update.table_joins.push_back(std::move(join));
  }
  // FROM may stand before or after SET, and both places share this reader. from_before_set records
  // which one was used and also keeps the later probe from reading a second FROM over the first.
  auto read_from = [&] {
    qe::From from;
    from.expressions = parse_from_items();
    update.from_clause = std::move(from);
    update.from_joins = parse_joins();
  };
  if (match(TokenType::From)) {
    read_from();
    update.from_before_set = true;
  }
  expect(TokenType::Set);
  while (true) {
    // A dotted target is folded into one identifier: `t.col` becomes the name "t.col", quoted if
    // one of its parts was. The span and comments are dropped because they describe the first
    // token, not the joined name.
    qe::Identifier column = expect_identifier_or_nonreserved();
    column.span = std::nullopt;
    column.trailing_comments.clear();
    while (match(TokenType::Dot)) {
      qe::Identifier part = expect_identifier_or_nonreserved();
      column.name = column.name + "." + part.name;
      column.quoted = column.quoted || part.quoted;
    }
    expect(TokenType::Eq);
    // The cast by std::move does not empty `column` yet; the move happens inside emplace_back,
    // after parse_expression has returned.
    update.set.emplace_back(std::move(column), parse_expression());
    if (match(TokenType::Comma)) continue;
    if (match(TokenType::Output)) update.output = parse_output_clause();
    break;
  }
  if (!update.from_before_set && match(TokenType::From)) read_from();
  if (match(TokenType::Where)) update.where_clause = where_of(parse_expression());
  // The tail clauses are each tried once in this order, so one written out of turn is left unread.
  // UPDATE takes RETURNING before ORDER BY and LIMIT, whereas parse_delete takes it after them.
  if (match(TokenType::Returning)) update.returning = parse_projection();
  if (check(TokenType::Order) && check_next(TokenType::By)) {
    skip();
    skip();
    update.order_by = parse_ordered(false);
  }
  if (match(TokenType::Limit)) update.limit = parse_expression();
  return qe::Expression::make(qe::Kind::Update, std::move(update));
}

qe::Expression Parser::parse_delete(std::size_t) {
  qe::Delete del;
  assign_comments(del.leading_comments, expect(TokenType::Delete).comments);
  if (check(TokenType::Hint)) del.hint = parse_hint_token();
  // Remembers that names stood before FROM, as in `DELETE a, b FROM a JOIN b ...`. Such a list
  // already fills del.tables, so the comma form after FROM must not be tried as well.
  bool listed = false;
  if (!check(TokenType::From)) {
    while (true) {
      del.tables.push_back(parse_object_name());
      listed = true;
      if (match(TokenType::Comma)) continue;
      if (match(TokenType::Output)) del.output = parse_output_clause();
      break;
    }
  }
  bool only = false;
  if (match(TokenType::From)) {
    only = match(TokenType::Only);
    del.table = parse_object_name();
  } else {
    only = match(TokenType::Only);
    // front() is valid here: without FROM the loop above has pushed at least one name. `DELETE t
    // WHERE x = 1` moves t into del.table and leaves del.tables empty; no_from keeps the written
    // form.
    del.table = std::move(del.tables.front());
    del.tables.erase(del.tables.begin());
    del.no_from = true;
  }
  del.table.only = only;
  if (std::optional<qe::OnCluster> cluster = parse_on_cluster()) del.on_cluster = std::move(*cluster);
  if (!del.no_from && !listed && check(TokenType::Comma)) {
    std::vector<qe::TableRef> more;
    while (match(TokenType::Comma)) {
      qe::TableRef t;
      t.name = expect_plain_identifier();
      more.push_back(std::move(t));
    }
    // For `DELETE FROM a, b USING ...` the first table is copied, not moved, so del.table still
    // names a while del.tables holds [a, b]. The flag tells this form from names listed before
    // FROM.
    del.tables.push_back(del.table);
    for (qe::TableRef& t : more) del.tables.push_back(std::move(t));
    del.tables_from_using = true;
  }
  if (match_words({"FORCE", "INDEX"})) {
    expect(TokenType::LParen);
    del.force_index = expect_plain_identifier().name;
    // FORCE is kept away from the alias reader below even when INDEX does not follow it, so the
    // word is not taken as the name of the target.
    expect(TokenType::RParen);
  } else if (!check_identifier_word("FORCE")) {
    read_target_alias(*this, del.alias, del.alias_explicit_as);
  }
  del.joins = parse_joins();
  if (check(TokenType::Using)) {
    // The first pass consumes USING and later passes the comma, which the check at the end of the
    // body has already seen.
    while (match(TokenType::Using) || match(TokenType::Comma)) {
      if (!check(TokenType::LParen)) {
        // A dotted name: dbt's delete+insert names its temporary relation in full.
        qe::TableRef item = parse_dml_table_name();
        // A join straight after the name is tested before the alias. Its joins are added to the
        // same list as the target's own, and the USING list ends there.
        if (check_join_keyword()) {
          del.using_.push_back(std::move(item));
          for (qe::Join& j : parse_joins()) del.joins.push_back(std::move(j));
          break;
        }
        read_target_alias(*this, item.alias, item.alias_explicit_as);
        del.using_.push_back(std::move(item));
      } else {
        qe::Expression inner;
        if (check_next(TokenType::Values)) {
          skip();
          qe::Paren paren;
          paren.this_ = parse_values(true);
          expect(TokenType::RParen);
          inner = qe::Expression::make(qe::Kind::Paren, std::move(paren));
        } else {
          inner = parse_primary();
        }
        qe::TableRef item;
        if (match(TokenType::As)) {
          item.alias = expect_plain_identifier();
          item.alias_explicit_as = true;
          if (match(TokenType::LParen)) {
            item.column_aliases = parse_dotted_name();
            expect(TokenType::RParen);
          }
        }
        // A parenthesised source has no table name, so the whole expression travels as the first
        // hint of a reference whose name is left unset. Code that walks `using_` must look there
        // for a VALUES list or subquery.
        item.hints.push_back(std::move(inner));
        del.using_.push_back(std::move(item));
      }
      if (!check(TokenType::Comma)) break;
    }
  }
  if (is(DialectType::ClickHouse) && check(TokenType::In)) {
    const ParserToken* next = peek_at(1);
    if (next != nullptr && !is_string_like(next->token_type) &&
        equals_ignore_case(next->text(), "PARTITION")) {
      skip();
      skip();
      // The tree has no place for the partition of a lightweight delete; it is read and left.
      parse_primary();
    }
  }
  // A form that lists its tables before FROM may have read OUTPUT already; that clause is kept and
  // a second one is not consumed.
  if (!del.output && match(TokenType::Output)) del.output = parse_output_clause();
  if (match(TokenType::Where)) del.where_clause = where_of(parse_expression());
  if (check(TokenType::Order) && check_next(TokenType::By)) {
    skip();
    skip();
    del.order_by = parse_ordered(false);
  }
  if (match(TokenType::Limit)) del.limit = parse_expression();
  if (match(TokenType::Returning)) del.returning = parse_projection();
  return qe::Expression::make(qe::Kind::Delete, std::move(del));
}

}  // namespace quilm_sql::parser
