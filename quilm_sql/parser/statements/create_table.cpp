// CREATE TABLE: the head, the forms that end the statement early, the body and the assembly of
// the record. The copy, clone and partition forms are in partitions.cpp, the property clauses
// in table_properties.cpp and the readers beside it, the element list in table_elements.cpp, the
// column and constraint readers in table_columns.cpp and table_constraints.cpp and theirs.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;

namespace {

// Tells whether the word before TABLE selects a kind whose options may stand without a column
// list. For Teradata any modifier counts. The comparison is exact, so the modifier has to come in
// upper case.
bool is_table_kind(const std::optional<std::string>& modifier, DialectType dialect) {
  if (!modifier) return false;
  if (dialect == DialectType::Teradata) return true;
  static constexpr std::string_view kKinds[] = {"HYBRID",   "DYNAMIC",    "ICEBERG",     "EXTERNAL",
                                                "UNLOGGED", "DICTIONARY", "MATERIALIZED"};
  for (std::string_view k : kKinds) {
    if (*modifier == k) return true;
  }
  return false;
}

// The token `offset` ahead is a name, or a keyword that may serve as one.
bool names_at(Parser& p, std::size_t offset) {
  const ParserToken* t = p.peek_at(offset);
  if (t == nullptr) return false;
  if (is_name_like_kind(t->token_type)) return true;
  // The keyword test works on the current token, so the parser is moved ahead for a moment and
  // then put back. Callers see no change in position.
  const Parser::Mark m = p.save();
  p.position += offset;
  p.split_half = false;
  const bool nonreserved = p.check_nonreserved_keyword();
  p.restore(m);
  return nonreserved;
}

qe::Expression create_table_node(qe::CreateTable table) {
  return qe::Expression::make(qe::Kind::CreateTable, std::move(table));
}

// A `(query)` body: the query inside, a subquery's own clauses dropped.
qe::Expression unwrap_parenthesised_query(qe::Expression e) {
  if (e.kind() == qe::Kind::Paren) return std::move(e.as<qe::Paren>().this_);
  if (e.kind() == qe::Kind::Subquery) return std::move(e.as<qe::Subquery>().this_);
  return e;
}

}  // namespace

qe::Expression Parser::parse_create_table(bool or_replace, bool temporary,
                                          std::vector<std::string> comments,
                                          std::optional<std::string> modifier) {
  // CREATE TABLE ... AS nests a whole statement.
  NestingStep step(*this);
  qe::CreateTable table;
  table.or_replace = or_replace;
  table.temporary = temporary;
  assign_comments(table.leading_comments, comments);
  table.table_modifier = opt(modifier);
  CreateTableState state;
  // Decides further down where Snowflake options go and whether a table may end without a column
  // list.
  state.table_kind = is_table_kind(modifier, dialect);

  // Head.
  if (modifier && *modifier == "DICTIONARY") {
    // DICTIONARY takes the place of the word TABLE, and may come as a keyword token or a plain
    // name.
    if (!match(TokenType::Dictionary)) match_identifier_word("DICTIONARY");
  } else {
    expect(TokenType::Table);
  }
  // All three words are checked before moving, so a table whose name begins with IF is not half
  // consumed.
  if (check(TokenType::If) && check_at(*this, 1, TokenType::Not) &&
      check_at(*this, 2, TokenType::Exists)) {
    position += 3;
    table.if_not_exists = true;
  }
  table.name = parse_object_name();
  if (is(DialectType::ClickHouse)) {
    // In `TO INNER UUID '...'` the first two words are stepped over, which leaves UUID to the
    // branch below. Any other TO stays where it is.
    if (check(TokenType::To) && word_at(*this, 1, "INNER") && peek_at(2) != nullptr &&
        equals_ignore_case(peek_at(2)->text(), "UUID"))
      position += 2;
    if (match_identifier_word("UUID")) {
      std::string text = advance_text();
      const std::size_t first = text.find_first_not_of('\'');
      const std::size_t last = text.find_last_not_of('\'');
      // Cuts off the apostrophes around the value. Text without any other character has no first
      // position and gives an empty string.
      table.uuid = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }
  }
  table.on_cluster = opt(parse_on_cluster());
  if (is(DialectType::Teradata) && check(TokenType::Comma))
    table.teradata_post_name_options = parse_teradata_post_name_options();

  // Forms that end the statement early.
  if (check(TokenType::Partition) && check_next(TokenType::Of)) {
    parse_partition_of(table);
    return create_table_node(std::move(table));
  }
  if (is(DialectType::ClickHouse) && check_identifier_word("EMPTY") && check_next(TokenType::As))
    return parse_clickhouse_empty_as(table);
  // SHALLOW and DEEP stand before CLONE or COPY, so they are taken first and handed on. At most
  // one of them can be true.
  const bool shallow = match_identifier_word("SHALLOW");
  const bool deep = !shallow && match_identifier_word("DEEP");
  // COPY followed by GRANTS is an option and not a copy of a table; it is left for the COPY GRANTS
  // test below.
  if (check_identifier_word("CLONE") ||
      (check(TokenType::Copy) && !name_word_at(*this, 1, "GRANTS"))) {
    parse_clone(table, shallow, deep);
    // ClickHouse's CLONE AS src may give the new table an engine and keys of its own.
    if (is(DialectType::ClickHouse)) parse_clickhouse_engine_options(table.properties);
    return create_table_node(std::move(table));
  }
  if (is(DialectType::BigQuery) && modifier && *modifier == "EXTERNAL") {
    parse_bigquery_external_table(table);
    return create_table_node(std::move(table));
  }
  // `WITH TAG` is not a property list, so it is left unread for the later readers.
  if (check(TokenType::With) && !word_at(*this, 1, "TAG")) {
    skip();
    table.with_properties = parse_wrapped_properties(is(kTsqlFamily));
  }
  if (word_at(*this, 0, "COPY") && word_at(*this, 1, "GRANTS")) {
    position += 2;
    table.copy_grants = true;
  }
  if (word_at(*this, 0, "USING") && word_at(*this, 1, "TEMPLATE")) {
    position += 2;
    table.using_template = parse_primary();
    return create_table_node(std::move(table));
  }
  if (is(DialectType::Snowflake)) {
    std::vector<std::pair<std::string, std::string>> options = parse_snowflake_table_options();
    // For a table kind the options join the WITH properties as pairs. Otherwise they wait in the
    // state as raw `name=value` text, since their final place depends on the form the rest of the
    // statement takes.
    if (state.table_kind) {
      for (auto& o : options) table.with_properties.push_back(std::move(o));
    } else {
      for (auto& o : options)
        state.snowflake_options.push_back(
            qe::Expression::make(qe::Kind::Raw, qe::Raw{fmt::format("{}={}", o.first, o.second)}));
    }
  }
  // These attributes come before the body but are stored after it. The AS, table kind, LIKE and
  // parenthesised query branches each move them into post_table_properties before returning; a new
  // early exit has to do the same.
  parse_pre_body_attributes(state.pre_body);
  if (check(TokenType::As)) {
    parse_create_table_as(table, state);
    return create_table_node(std::move(table));
  }
  // ClickHouse clauses are tried before the table kind branch, for other dialects after LIKE. A
  // true result means the clauses completed the table and nothing more is to be read.
  if (is(DialectType::ClickHouse) && !check(TokenType::LParen) &&
      parse_leading_property_clauses(table, state))
    return create_table_node(std::move(table));
  // A table kind may have no column list, as in `CREATE DYNAMIC TABLE t WAREHOUSE = wh AS SELECT
  // 1`. With `(` next, the ordinary body is read instead.
  if (state.table_kind && (at_end() || !check(TokenType::LParen))) {
    // The pairs follow the WITH properties and the Snowflake options read above.
    for (auto& o : parse_table_kind_options()) table.with_properties.push_back(std::move(o));
    for (qe::Expression& e : state.snowflake_options) table.properties.push_back(std::move(e));
    for (qe::Expression& e : state.pre_body) table.post_table_properties.push_back(std::move(e));
    if (match(TokenType::As)) table.as_select = parse_statement();
    return create_table_node(std::move(table));
  }
  // LIKE without parentheses: the source table is stored as a constraint and the statement ends
  // here.
  if (check(TokenType::Like)) {
    skip();
    qe::TableConstraint_Like like;
    like.source = parse_object_name();
    table.constraints.push_back(qe::TableConstraint(std::move(like)));
    for (qe::Expression& e : state.pre_body) table.post_table_properties.push_back(std::move(e));
    return create_table_node(std::move(table));
  }
  if (!is(DialectType::ClickHouse) && parse_leading_property_clauses(table, state))
    return create_table_node(std::move(table));

  // The body.
  if (check(TokenType::LParen) &&
      (check_at(*this, 1, TokenType::Select) || check_at(*this, 1, TokenType::With))) {
    table.as_select = unwrap_parenthesised_query(parse_primary());
    table.as_select_parenthesized = true;
    for (qe::Expression& e : state.pre_body) table.post_table_properties.push_back(std::move(e));
    return create_table_node(std::move(table));
  }
  // These words show that no column list was written, as in `CREATE TABLE t PARTITION BY ...`. The
  // `(` is then not demanded, and the state passes the fact on to the property reader.
  const bool no_body = check(TokenType::Partition) || check(TokenType::PartitionBy) ||
                       check(TokenType::Cluster) || check_identifier_word("OPTIONS") ||
                       check(TokenType::As);
  state.no_column_list = no_body;
  if (!no_body) {
    expect(TokenType::LParen);
    // A dynamic table may list bare names: in `(a, b)` the first name is followed by a comma, in
    // `(a)` by the parenthesis. With `(a INT)` a type follows, so the usual element reader is
    // used.
    const bool name_list = modifier && *modifier == "DYNAMIC" && names_at(*this, 0) &&
                           (check_at(*this, 1, TokenType::Comma) || check_at(*this, 1, TokenType::RParen));
    if (name_list) {
      do {
        qe::ColumnDef c;
        c.name = expect_identifier_or_nonreserved();
        c.data_type = qe::DataType::Custom{""};
        table.columns.push_back(std::move(c));
      } while (match(TokenType::Comma));
    } else {
      auto [columns, constraints] = parse_table_elements();
      table.columns = std::move(columns);
      table.constraints = std::move(constraints);
    }
    expect(TokenType::RParen);
    // With a name after AS, the columns are followed by a source table. Otherwise AS is left
    // unread for the property reader below.
    if (is(DialectType::ClickHouse) && check(TokenType::As) && names_at(*this, 1)) {
      skip();
      parse_clickhouse_as_table(table);
      return create_table_node(std::move(table));
    }
  }
  parse_create_table_properties(table, state);
  return create_table_node(std::move(table));
}

// Reads what follows AS and hangs it on the table, then moves the clauses collected in the state
// onto it.
void Parser::parse_create_table_as(qe::CreateTable& table, CreateTableState& state) {
  expect(TokenType::As);
  // In ClickHouse a name after AS is a source table. The words that start a query are ruled out
  // before the keyword test, so they cannot be taken for a table name. Returning early loses no
  // Snowflake options, since those are collected for that dialect alone.
  if (is(DialectType::ClickHouse) && peek_at(0) != nullptr &&
      (is_name_like_kind(peek().token_type) ||
       (!check(TokenType::LParen) && !check(TokenType::Select) && !check(TokenType::With) &&
        check_nonreserved_keyword()))) {
    parse_clickhouse_as_table(table);
    for (qe::Expression& e : state.pre_body) table.post_table_properties.push_back(std::move(e));
    return;
  }
  // Nothing follows AS: the select reader deals with it, and peek is not called at the end of the
  // tokens.
  if (at_end()) {
    table.as_select = parse_select_with_set_operations();
  } else if (is_name_like_kind(peek().token_type)) {
    table.as_select = qe::Expression::make(qe::Kind::Table, parse_object_name());
  } else if (check(TokenType::With)) {
    table.as_select = parse_statement();
  } else if (check(TokenType::LParen)) {
    // A set operation may go on after the parenthesised query: AS (SELECT 1) UNION (SELECT 2).
    qe::Expression e = parse_set_operations(parse_primary());
    // A set operation is kept whole, because the parentheses belong to its operands and not to the
    // query as a unit. For a single query the parentheses become a flag and the query inside is
    // stored.
    const qe::Kind k = e.kind();
    if (k == qe::Kind::Union || k == qe::Kind::Intersect || k == qe::Kind::Except) {
      table.as_select = std::move(e);
    } else {
      table.as_select_parenthesized = true;
      if (k == qe::Kind::Paren) {
        // A subquery with ORDER BY, LIMIT or OFFSET of its own is not unwrapped, as in `AS (SELECT
        // a FROM t) LIMIT 5`: those clauses sit on the wrapper and would be lost with it.
        table.as_select = std::move(e.as<qe::Paren>().this_);
      } else if (k == qe::Kind::Subquery && !e.as<qe::Subquery>().order_by &&
                 !e.as<qe::Subquery>().limit && !e.as<qe::Subquery>().offset) {
        table.as_select = std::move(e.as<qe::Subquery>().this_);
      } else {
        table.as_select = std::move(e);
      }
    }
  } else {
    table.as_select = parse_select_with_set_operations();
  }
  parse_teradata_index_clauses(table);
  if (is(DialectType::Teradata) && check(TokenType::On) && check_next(TokenType::Commit)) {
    position += 2;
    table.on_commit = parse_on_commit_rows(*this);
  }
  for (qe::Expression& e : state.pre_body) table.post_table_properties.push_back(std::move(e));
  for (qe::Expression& e : state.snowflake_options) table.properties.push_back(std::move(e));
}

// ===== Options before the body =====

std::vector<std::string> Parser::parse_teradata_post_name_options() {
  skip();  // the comma after the name
  std::vector<std::string> options;
  std::vector<TextPiece> words;
  std::size_t depth = 0;
  bool assignment = false;
  // Closes the current option and resets the state for the next. Empty pieces, as between two
  // commas, are dropped.
  auto finish = [&] {
    std::string text = join_option_words(words);
    if (!text.empty()) options.push_back(std::move(text));
    words.clear();
    assignment = false;
  };
  static constexpr std::string_view kValueEnds[] = {"ON",      "OFF",     "NEVER",   "ALWAYS",
                                                    "DEFAULT", "MINIMUM", "MAXIMUM", "PERCENT",
                                                    "BYTES",   "KBYTES",  "KILOBYTES"};
  while (!at_end()) {
    // Outside an assignment `(` opens the columns. Inside one it does so when the value looks
    // complete, meaning a string, a number or a listed word: `, NO FALLBACK, CHECKSUM = DEFAULT
    // (id INT)` gives two options and stops at `(id`.
    if (check(TokenType::LParen) && depth == 0) {
      if (!assignment) break;
      if (!words.empty()) {
        const TextPiece& last = words.back();
        bool ends = last.kind == TokenType::String || last.kind == TokenType::Number;
        for (std::string_view w : kValueEnds) ends = ends || equals_ignore_case(last.text, w);
        if (ends) break;
      }
    }
    const TokenType t = peek().token_type;
    std::string text = advance_text();
    if (t == TokenType::LParen) {
      ++depth;
    } else if (t == TokenType::RParen && depth > 0) {
      --depth;
      // Once its parentheses close, the value is complete, so a second `(` is taken as the start
      // of the columns.
      if (depth == 0) assignment = false;
    } else if (t == TokenType::Comma && depth == 0) {
      finish();
      continue;
    } else if (t == TokenType::Eq && depth == 0) {
      assignment = true;
    } else if (t == TokenType::String) {
      // Token text comes without its quotes, so they are restored before the words are joined.
      text = fmt::format("'{}'", text);
    } else if (t == TokenType::QuotedIdentifier) {
      text = fmt::format("\"{}\"", text);
    }
    words.push_back({std::move(text), t});
  }
  // The last option has no comma behind it and has to be closed here.
  finish();
  return options;
}

// Collects attributes until the first word it does not know, which stays unread.
void Parser::parse_pre_body_attributes(std::vector<qe::Expression>& into) {
  // Expects `(` to be consumed already and takes the closing one itself.
  auto column_list = [this] {
    std::vector<qe::Expression> columns;
    do {
      columns.push_back(column_node(make_identifier(expect_identifier_text())));
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    return columns;
  };
  auto sort_key = [&](std::optional<qe::Expression> compound) {
    qe::SortKeyProperty s;
    s.this_ = tuple_node(column_list());
    if (compound) s.compound = std::move(*compound);
    into.push_back(qe::Expression::make(qe::Kind::SortKeyProperty, std::move(s)));
  };
  while (!at_end()) {
    if (match_identifier_word("DISTKEY")) {
      if (match(TokenType::LParen)) {
        qe::Expression column = column_node(make_identifier(expect_identifier_text()));
        expect(TokenType::RParen);
        into.push_back(qe::Expression::make(qe::Kind::DistKeyProperty, qe::DistKeyProperty{std::move(column)}));
      }
    } else if (check_identifier_word("COMPOUND") || check_identifier_word("INTERLEAVED")) {
      // Must be noted before the word is skipped. INTERLEAVED leaves compound unset, just like a
      // plain SORTKEY.
      const bool compound = check_identifier_word("COMPOUND");
      skip();
      if (match_identifier_word("SORTKEY") && match(TokenType::LParen))
        sort_key(compound ? std::optional<qe::Expression>(boolean_node(true)) : std::nullopt);
    } else if (match_identifier_word("SORTKEY")) {
      if (match(TokenType::LParen)) sort_key(std::nullopt);
    } else if (match_identifier_word("DISTSTYLE")) {
      // Quoted text is refused, so `'ALL'` is not mistaken for the keyword ALL.
      if (!at_end() && !is_string_like(peek().token_type) &&
          (check_word("ALL") || check_word("EVEN") || check_word("AUTO") || check_word("KEY")))
        into.push_back(qe::Expression::make(qe::Kind::DistStyleProperty,
                                            qe::DistStyleProperty{var_node(ascii_upper(advance_text()))}));
    } else if (match_identifier_word("BACKUP")) {
      if (!at_end() && !is_string_like(peek().token_type) && (check_word("YES") || check_word("NO")))
        into.push_back(qe::Expression::make(qe::Kind::BackupProperty,
                                            qe::BackupProperty{var_node(ascii_upper(advance_text()))}));
    } else {
      return;
    }
  }
}

// Reads `key = value` or `key value` pairs: `TARGET_LAG = '1 minute' WAREHOUSE = wh AS` gives two
// pairs, the first value with its quotes, and stops before AS.
std::vector<std::pair<std::string, std::string>> Parser::parse_table_kind_options() {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto name_value = [this] {
    return is_name_like_kind(peek().token_type) || check_nonreserved_keyword();
  };
  while (!at_end()) {
    // WAREHOUSE has a token type of its own and is let in by name. AS and the semicolon are kept
    // out first, so that the query or the statement's end is not read as a key.
    const bool key_ok = is_name_like_kind(peek().token_type) ||
                        (!check(TokenType::Semicolon) && !check(TokenType::As) &&
                         (check(TokenType::Warehouse) || check_nonreserved_keyword()));
    if (!key_ok) break;
    std::string key = advance_text();
    if (at_end()) break;
    if (match(TokenType::Eq)) {
      if (at_end()) break;
      if (check(TokenType::String)) {
        pairs.emplace_back(std::move(key), fmt::format("'{}'", advance_text()));
      } else if (name_value()) {
        pairs.emplace_back(std::move(key), advance_text());
      } else {
        break;
      }
    } else if (name_value()) {
      pairs.emplace_back(std::move(key), advance_text());
    }
  }
  return pairs;
}

}  // namespace quilm_sql::parser
