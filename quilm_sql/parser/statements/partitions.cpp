// The CREATE TABLE forms that end the statement with a record of their own (PARTITION OF,
// ClickHouse EMPTY AS and AS table, CLONE / COPY, the BigQuery external table), partition
// bounds, and the Teradata index clauses after a query.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/render_tokens.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;
using CT = qe::ConstraintType;

namespace {

// A single value stays bare and several become a tuple: (10) gives 10, while (10, 20) gives a
// tuple of two. The callers read at least one value before they get here.
qe::Expression values_node(std::vector<qe::Expression> values) {
  if (values.size() == 1) return std::move(values.front());
  return tuple_node(std::move(values));
}

// MINVALUE and MAXVALUE have token kinds of their own and are caught before the expression reader,
// so they end up as plain variables in the bound.
qe::Expression bound_value(Parser& p) {
  if (p.match(TokenType::Maxvalue)) return var_node("MAXVALUE");
  if (p.match(TokenType::Minvalue)) return var_node("MINVALUE");
  return p.parse_expression();
}

// Reads one side of a range bound with its parentheses. The do loop makes () an error, because a
// value is read before any comma is looked for.
std::vector<qe::Expression> bound_values(Parser& p) {
  p.expect(TokenType::LParen);
  std::vector<qe::Expression> values;
  do {
    values.push_back(bound_value(p));
  } while (p.match(TokenType::Comma));
  p.expect(TokenType::RParen);
  return values;
}

// The tokens of a parenthesised group appended with no separator, from its `(`.
void append_group_tight(Parser& p, std::string& text) {
  // The caller has checked that the current token is the opening parenthesis; it is skipped here
  // without a test.
  p.skip();
  text += '(';
  std::size_t depth = 1;
  while (!p.at_end()) {
    if (p.check(TokenType::LParen)) ++depth;
    // The count drops only on a closing parenthesis, and only the one that brings it to 0 ends the
    // group. Inner ones fall through and are copied, so (a, f(b)) gives "(a,f(b))".
    if (p.check(TokenType::RParen) && --depth == 0) {
      p.skip();
      break;
    }
    text += p.advance_text();
  }
  text += ')';
}

// AT ( ... ) / BEFORE ( ... ) rebuilt with a writer's spacing.
std::string point_in_time_text(Parser& p, const std::string& keyword) {
  // The opening parenthesis is already consumed by parse_clone, which is why the text starts with
  // it and the depth starts at 1. The group at(f(x,-1)) comes out as "AT (f(x, -1))": the comma
  // brings its own blank, and the minus stays attached to the 1.
  std::string text = fmt::format("{} (", keyword);
  std::size_t depth = 1;
  TokenType previous = TokenType::LParen;
  while (!p.at_end()) {
    const TokenType t = p.peek().token_type;
    if (t == TokenType::LParen) ++depth;
    if (t == TokenType::RParen && --depth == 0) {
      p.skip();
      break;
    }
    const bool tight = text.back() == '(' || previous == TokenType::LParen ||
                       previous == TokenType::Comma || previous == TokenType::Dash ||
                       previous == TokenType::Arrow || t == TokenType::LParen ||
                       t == TokenType::RParen || t == TokenType::Comma;
    if (!tight && text.back() != ' ') text += ' ';
    std::string piece = p.advance_text();
    // A string token's text comes without its quotes, so they are put back here, with inner quotes
    // doubled.
    if (t == TokenType::String)
      append_single_quoted(text, piece);
    else
      text += piece;
    // Commas and arrows write the blank after themselves, and the test above treats the token that
    // follows them as tight, so the blank is never doubled.
    if (t == TokenType::Comma || t == TokenType::Arrow) text += ' ';
    previous = t;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  text += ')';
  return text;
}

}  // namespace

// ===== PARTITION OF =====

void Parser::parse_partition_of(qe::CreateTable& table) {
  // Skips the two tokens of PARTITION OF without checking them; the caller must stand on the
  // first.
  position += 2;
  qe::TableRef parent = parse_object_name();
  // Looks ahead before consuming the parenthesis: only `(CONSTRAINT` or `(name DEFAULT` opens an
  // element list here. The null test on peek_at has to come before its token kind is read.
  const bool elements =
      check(TokenType::LParen) &&
      (check_at(*this, 1, TokenType::Constraint) ||
       (peek_at(1) != nullptr && is_name_like_kind(peek_at(1)->token_type) &&
        check_at(*this, 2, TokenType::Default)));
  if (elements) {
    skip();
    auto [columns, constraints] = parse_partition_of_elements();
    table.columns = std::move(columns);
    table.constraints = std::move(constraints);
    expect(TokenType::RParen);
  }
  // The bound starts as DEFAULT, so the DEFAULT branch only has to consume its word. The same
  // value remains when neither DEFAULT nor FOR follows.
  qe::Expression bound = var_node("DEFAULT");
  if (match(TokenType::Default)) {
    // DEFAULT partition
  } else if (match(TokenType::For)) {
    expect(TokenType::Values);
    bound = parse_partition_bound_spec();
  }
  qe::PartitionedOfProperty of;
  of.this_ = qe::Expression::make(qe::Kind::Table, std::move(parent));
  of.expression = std::move(bound);
  table.partition_of = qe::Expression::make(qe::Kind::PartitionedOfProperty, std::move(of));
  // PARTITION BY can arrive as one token or as two; only the two-token form needs BY to be
  // checked.
  if (check(TokenType::Partition) || check(TokenType::PartitionBy)) {
    if (match(TokenType::Partition)) {
      expect(TokenType::By);
    } else {
      skip();
    }
    // LIST and RANGE can come as keyword tokens rather than names, so they get branches of their
    // own. With no strategy word the text says RANGE.
    std::string strategy = "RANGE";
    if (!at_end() && is_name_kind(peek().token_type)) {
      strategy = ascii_upper(advance_text());
    } else if (match(TokenType::List)) {
      strategy = "LIST";
    } else if (match(TokenType::Range)) {
      strategy = "RANGE";
    }
    // The clause is kept as raw text, not as a parsed node: partition by list (a, b) becomes
    // "PARTITION BY LIST(a,b)".
    std::string text = fmt::format("PARTITION BY {}", strategy);
    if (check(TokenType::LParen)) append_group_tight(*this, text);
    table.properties.push_back(raw_of(std::move(text)));
  }
  // Values read earlier for these clauses are dropped, so a PARTITION OF record leaves here
  // without them.
  table.on_cluster = std::nullopt;
  table.uuid = std::nullopt;
  table.teradata_post_name_options.clear();
}

// Reads the elements between the parentheses, which parse_partition_of consumes. Columns and table
// constraints go to separate lists, so their order relative to each other is not kept. A column
// here has no type of its own and is given the Unknown type.
std::pair<std::vector<qe::ColumnDef>, std::vector<qe::TableConstraint>>
Parser::parse_partition_of_elements() {
  std::vector<qe::ColumnDef> columns;
  std::vector<qe::TableConstraint> constraints;
  while (true) {
    // CONSTRAINT at the start of an element names a table constraint; after a column name, the
    // inner loop below reads it as part of that column.
    if (match(TokenType::Constraint)) {
      qe::Identifier name = expect_identifier_or_nonreserved();
      constraints.push_back(parse_table_constraint(std::move(name)));
    } else if (check(TokenType::ForeignKey) || check(TokenType::PrimaryKey) ||
               check(TokenType::Exclude) || check(TokenType::Unique) || check(TokenType::Check)) {
      constraints.push_back(parse_table_constraint(std::nullopt));
    } else {
      qe::ColumnDef c;
      c.name = expect_identifier_or_nonreserved();
      c.data_type = qe::DataType::Unknown{};
      auto set_default = [&](qe::Expression e) {
        // The default is stored twice, as the column's default and as a constraint entry. The copy
        // must come first, because the next line moves the expression away. constraint_order
        // records the order in which the clauses were written.
        c.default_ = e;
        c.constraints.push_back(qe::ColumnConstraint(qe::ColumnConstraint_Default{std::move(e)}));
        c.constraint_order.push_back(CT::Default);
      };
      // A default is read below the predicates, so that the NOT NULL after it stays the
      // column's own clause instead of turning the default into a test of it.
      auto read_default = [this] { return parse_bitwise_or(); };
      // Column clauses may come in any order and are read until a token that starts none of them,
      // normally the comma or the closing parenthesis.
      while (!at_end()) {
        if (match(TokenType::Default)) {
          set_default(read_default());
        } else if (check(TokenType::Not) && check_next(TokenType::Null)) {
          position += 2;
          c.nullable = false;
          c.constraint_order.push_back(CT::NotNull);
        } else if (match(TokenType::Null)) {
          c.nullable = true;
          c.constraint_order.push_back(CT::Null);
        } else if (match(TokenType::Constraint)) {
          std::string name = expect_identifier_or_nonreserved_text();
          if (at_end()) break;
          if (match(TokenType::Default)) {
            set_default(read_default());
          } else if (match(TokenType::Check)) {
            c.check_constraint_name = std::move(name);
            if (match(TokenType::LParen)) {
              NestingStep step(*this);
              qe::Expression e = parse_expression();
              expect(TokenType::RParen);
              c.constraints.push_back(qe::ColumnConstraint(qe::ColumnConstraint_Check{std::move(e)}));
            }
            c.constraint_order.push_back(CT::Check);
          } else if (check(TokenType::Not) && check_next(TokenType::Null)) {
            position += 2;
            c.nullable = false;
            // The name goes to a field for NOT NULL alone, apart from the one for CHECK, so a
            // column can hold a name for each.
            c.not_null_constraint_name = std::move(name);
            c.constraint_order.push_back(CT::NotNull);
          }
        } else {
          break;
        }
      }
      if (word_at(*this, 0, "WITH") && word_at(*this, 1, "OPTIONS")) position += 2;
      columns.push_back(std::move(c));
    }
    if (!match(TokenType::Comma)) break;
    // ClickHouse allows a comma before the closing parenthesis, which is left for the caller's
    // expect.
    if (is(DialectType::ClickHouse) && check(TokenType::RParen)) break;
  }
  return {std::move(columns), std::move(constraints)};
}

// The three forms share one node and differ in the fields they fill. FROM (1) TO (10) sets
// from_expressions and to_expressions, WITH (MODULUS 4, REMAINDER 1) puts 4 in this_ and 1 in
// expression, and IN ('a', 'b') puts a tuple in this_. Any other start fails.
qe::Expression Parser::parse_partition_bound_spec() {
  qe::PartitionBoundSpec spec;
  if (match(TokenType::From)) {
    spec.from_expressions = values_node(bound_values(*this));
    expect(TokenType::To);
    spec.to_expressions = values_node(bound_values(*this));
  } else if (match(TokenType::With)) {
    expect(TokenType::LParen);
    // The words MODULUS and REMAINDER are optional to this reader; the position of each value
    // decides its field.
    match_word("MODULUS");
    spec.this_ = parse_expression();
    expect(TokenType::Comma);
    match_word("REMAINDER");
    spec.expression = parse_expression();
    expect(TokenType::RParen);
  } else if (match(TokenType::In)) {
    expect(TokenType::LParen);
    std::vector<qe::Expression> values;
    do {
      // List values go straight to the expression reader, since MINVALUE and MAXVALUE belong to
      // range bounds only.
      values.push_back(parse_expression());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    spec.this_ = values_node(std::move(values));
  } else {
    fail(std::string(table_messages::kPartitionOfBound));
  }
  return qe::Expression::make(qe::Kind::PartitionBoundSpec, std::move(spec));
}

// Takes exactly one expression; a comma after it fails at the closing parenthesis.
qe::Expression Parser::parse_partition_bound() {
  expect(TokenType::LParen);
  qe::Expression e = parse_expression();
  expect(TokenType::RParen);
  return e;
}

// Leaves the text untouched when no parenthesis follows, so it can be called for an optional
// group. Unlike append_group_tight it writes a blank after commas: (a,b) gives "(a, b)". At the
// end of input the closing parenthesis is still written.
void Parser::append_parenthesized_tokens(std::string& text) {
  if (!match(TokenType::LParen)) return;
  text += '(';
  std::size_t depth = 1;
  // The blank after a comma is written with the token that follows it, so that a comma right
  // before the closing parenthesis gives "(a,)".
  bool after_comma = false;
  while (!at_end()) {
    const TokenType t = peek().token_type;
    if (t == TokenType::LParen) ++depth;
    if (t == TokenType::RParen && --depth == 0) {
      skip();
      break;
    }
    if (after_comma) text += ' ';
    std::string piece = advance_text();
    text += t == TokenType::String ? fmt::format("'{}'", piece) : piece;
    after_comma = t == TokenType::Comma;
  }
  text += ')';
}

// ===== ClickHouse EMPTY AS and AS table =====

qe::Expression Parser::parse_clickhouse_empty_as(const qe::CreateTable& table) {
  // Skips EMPTY AS unchecked. The rest of the statement is not parsed but kept as text up to the
  // semicolon, which stays unread for the caller.
  position += 2;
  const std::size_t start = position;
  while (!at_end() && !check(TokenType::Semicolon)) skip();
  std::string text = "CREATE TABLE";
  if (table.if_not_exists) text += " IF NOT EXISTS";
  text += fmt::format(" {} EMPTY AS {}", table.name.name.name, tokens_text(start, position));
  return raw_of(std::move(text));
}

void Parser::parse_clickhouse_as_table(qe::CreateTable& table) {
  // A parenthesis right after the first word means a table function, as in numbers(10); otherwise
  // the source is an ordinary table name.
  if (!check_next(TokenType::LParen)) {
    table.clone_source = parse_object_name();
  } else {
    qe::TableRef source;
    NestingStep step(*this);
    source.identifier_func = parse_primary();
    assign_comments(source.trailing_comments, previous_comments());
    table.clone_source = std::move(source);
  }
  // Engine options may follow either kind of source, so they are read after both branches.
  parse_clickhouse_engine_options(table.properties);
}

// ===== CLONE and COPY =====

void Parser::parse_clone(qe::CreateTable& table, bool shallow, bool deep) {
  // Noted before the skip, since the keyword itself is the only thing that tells COPY from CLONE.
  table.is_copy = check(TokenType::Copy);
  skip();
  table.shallow_clone = shallow;
  table.deep_clone = deep;
  // ClickHouse writes CLONE AS source, so its AS is passed over before the name.
  if (is(DialectType::ClickHouse)) match(TokenType::As);
  table.clone_source = parse_object_name();
  // AT is matched as a word and BEFORE by its token kind. Their group is kept as raw text, whereas
  // the AS OF forms below give a Version node.
  if (check_identifier_word("AT") || check(TokenType::Before)) {
    const std::string keyword = ascii_upper(advance_text());
    expect(TokenType::LParen);
    table.clone_at_clause = raw_of(point_in_time_text(*this, keyword));
    return;
  }
  std::string kind;
  if (match(TokenType::VersionSnapshot)) {
    kind = "VERSION";
  } else if (match(TokenType::TimestampSnapshot)) {
    // All three words are checked before any is consumed, so a VERSION or TIMESTAMP that starts
    // something else is left for the caller.
    kind = "TIMESTAMP";
  } else if ((check_word("VERSION") || check_word("TIMESTAMP")) && check_next(TokenType::As) &&
             word_at(*this, 2, "OF")) {
    kind = ascii_upper(advance_text());
    expect(TokenType::As);
    if (!match_word("OF")) fail(std::string(table_messages::kOfAfterAs));
  } else {
    return;
  }
  std::optional<qe::Expression> value = parse_bitwise();
  if (!value) fail(fmt::format(fmt::runtime(table_messages::kExpressionAfterAsOf), kind));
  qe::Version v;
  // The kind field holds the fixed text AS OF; which of VERSION and TIMESTAMP was written goes to
  // this_.
  v.kind = "AS OF";
  v.this_ = identifier_node(kind);
  v.expression = std::move(*value);
  table.clone_at_clause = qe::Expression::make(qe::Kind::Version, std::move(v));
}

// ===== BigQuery external table =====

void Parser::parse_bigquery_external_table(qe::CreateTable& table) {
  if (match(TokenType::LParen)) {
    auto [columns, constraints] = parse_table_elements();
    table.columns = std::move(columns);
    table.constraints = std::move(constraints);
    expect(TokenType::RParen);
  }
  // The WITH clauses may come in either order, and a repeated one replaces the earlier value. A
  // WITH that begins neither is handed back by restore, so that a later reader sees it whole.
  while (check(TokenType::With)) {
    const Mark m = save();
    skip();
    if (match_identifier_word("CONNECTION")) {
      table.with_connection = parse_object_name();
    } else if (match(TokenType::Partition)) {
      if (!match_identifier_word("COLUMNS")) fail(std::string(table_messages::kColumnsAfterWithPartition));
      if (match(TokenType::LParen)) {
        // Only the columns are kept; constraints read in this list are discarded.
        table.with_partition_columns = parse_table_elements().first;
        expect(TokenType::RParen);
      }
    } else {
      restore(m);
      break;
    }
  }
  if (std::optional<qe::Expression> options = parse_options_property())
    table.properties.push_back(std::move(*options));
  table.uuid = std::nullopt;
}

// ===== Teradata indexes after a query =====

std::vector<std::string> Parser::parse_name_list() {
  // Forgiving about gaps: a missing name is passed over, so a,,b gives a and b. The list ends at
  // the first token that is not a comma, and the parentheses are the caller's.
  std::vector<std::string> names;
  while (true) {
    if (!at_end() && (is_name_like_kind(peek().token_type) || check_keyword()))
      names.push_back(advance_text());
    if (!match(TokenType::Comma)) return names;
  }
}

void Parser::parse_teradata_index_clauses(qe::CreateTable& table) {
  // Name and column list are both optional, and the name is read first, as in INDEX idx (a, b).
  auto name_and_columns = [this](qe::TeradataIndex& index) {
    if (!at_end() && is_name_like_kind(peek().token_type)) index.name = advance_text();
    if (match(TokenType::LParen)) {
      index.columns = parse_name_list();
      match(TokenType::RParen);
    }
  };
  while (!at_end()) {
    qe::TeradataIndex index;
    if (match(TokenType::Index)) {
      index.kind = qe::TeradataIndexKind::Secondary;
      name_and_columns(index);
    } else if (match(TokenType::PrimaryKey)) {
      index.kind = match_identifier_word("AMP") ? qe::TeradataIndexKind::PrimaryAmp
                                                : qe::TeradataIndexKind::Primary;
      match(TokenType::Index);
      name_and_columns(index);
    } else if (match(TokenType::No)) {
      // NO PRIMARY INDEX takes neither a name nor columns, so name_and_columns is not called.
      match(TokenType::PrimaryKey);
      match(TokenType::Index);
      index.kind = qe::TeradataIndexKind::NoPrimary;
    } else if (match(TokenType::Unique)) {
      index.kind = match(TokenType::PrimaryKey) ? qe::TeradataIndexKind::UniquePrimary
                                                : qe::TeradataIndexKind::Unique;
      match(TokenType::Index);
      name_and_columns(index);
    } else if (match(TokenType::With)) {
      // The match consumes NO when it is there, and its negated result is the flag: WITH NO DATA
      // gives false, WITH DATA true. Statistics are set only when AND follows.
      table.with_data = !match(TokenType::No);
      match_identifier_word("DATA");
      if (match(TokenType::And)) {
        table.with_statistics = !match(TokenType::No);
        match_identifier_word("STATISTICS");
      }
      // WITH DATA describes the table, so the loop goes on without adding the empty index made
      // above.
      continue;
    } else {
      // The first token that starts no clause is left unread for the caller.
      return;
    }
    table.teradata_indexes.push_back(std::move(index));
    match(TokenType::Comma);
  }
}

}  // namespace quilm_sql::parser
