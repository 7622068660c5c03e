// CREATE TABLE property clauses: the fixed sequence after the column list (or the name), and the
// dialect clause readers it calls (Hive, BigQuery, Snowflake, MySQL, ClickHouse, Redshift and
// Teradata layout clauses, system versioning).
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using typed::var_node;
using typed::tuple_node;

using namespace table_support;
using TextPairs = std::vector<std::pair<std::string, std::string>>;

namespace {

qe::Expression make_node(qe::Kind kind, qe::Expression this_) {
  switch (kind) {
    case qe::Kind::SchemaCommentProperty:
      return qe::Expression::make(kind, qe::SchemaCommentProperty{std::move(this_)});
    case qe::Kind::LocationProperty:
      return qe::Expression::make(kind, qe::LocationProperty{std::move(this_)});
    case qe::Kind::StorageHandlerProperty:
      return qe::Expression::make(kind, qe::StorageHandlerProperty{std::move(this_)});
    case qe::Kind::PartitionedByProperty:
      return qe::Expression::make(kind, qe::PartitionedByProperty{std::move(this_)});
    case qe::Kind::EngineProperty:
      return qe::Expression::make(kind, qe::EngineProperty{std::move(this_)});
    case qe::Kind::SampleProperty:
      return qe::Expression::make(kind, qe::SampleProperty{std::move(this_)});
    case qe::Kind::SqlSecurityProperty:
      return qe::Expression::make(kind, qe::SqlSecurityProperty{std::move(this_)});
    default:
      std::abort();
  }
}

qe::Expression properties_of(std::vector<qe::Expression> items) {
  qe::Properties props;
  props.expressions = std::move(items);
  return qe::Expression::make(qe::Kind::Properties, std::move(props));
}

// The value of one Snowflake table option.
std::string snowflake_option_value(Parser& p) {
  if (p.check(TokenType::LParen)) {
    const std::size_t start = p.position;
    p.skip();
    skip_to_closing_paren(p);
    p.match(TokenType::RParen);
    return p.tokens_text(start, p.position);
  }
  if (p.check(TokenType::String)) return fmt::format("'{}'", p.advance_text());
  if (!p.at_end() && (p.check(TokenType::Number) || is_name_like_kind(p.peek().token_type) ||
                      p.check_nonreserved_keyword() || p.check_keyword()))
    return p.advance_text();
  p.fail("Expected Snowflake table option value");
}

bool is_snowflake_option_name(const Parser& p) {
  if (p.check(TokenType::Warehouse)) return true;
  static constexpr std::string_view kNames[] = {
      "TARGET_LAG",    "CHANGE_TRACKING", "DATA_RETENTION_TIME_IN_DAYS", "CATALOG",
      "EXTERNAL_VOLUME", "BASE_LOCATION", "REFRESH_MODE", "INITIALIZE", "LOCATION", "PARTITION",
      "PARTITION_TYPE", "FILE_FORMAT", "AUTO_REFRESH"};
  for (std::string_view n : kNames) {
    if (p.check_identifier_word(n)) return true;
  }
  return false;
}

// A value of the bare option runs of a table kind, after its `=`; nothing when no value form
// applies.
std::optional<std::string> kind_option_value(Parser& p) {
  if (p.at_end()) return std::nullopt;
  auto path_loop = [&p](std::string value) {
    static constexpr std::string_view kStops[] = {"file_format", "partition_type", "auto_refresh",
                                                  "location", "partition", "warehouse"};
    while (p.check(TokenType::Slash)) {
      const ParserToken* next = p.peek_at(1);
      bool stop = false;
      for (std::string_view s : kStops) stop = stop || (next && equals_ignore_case(next->text(), s));
      p.skip();
      value += '/';
      if (stop) break;
      if (!p.at_end() && (is_name_like_kind(p.peek().token_type) || p.check_nonreserved_keyword()))
        value += p.advance_text();
    }
    return value;
  };
  if (p.check(TokenType::LParen)) {
    std::string value = "(";
    p.skip();
    std::size_t depth = 1;
    while (!p.at_end()) {
      const TokenType t = p.peek().token_type;
      if (t == TokenType::LParen) ++depth;
      if (t == TokenType::RParen && --depth == 0) {
        p.skip();
        break;
      }
      if (t != TokenType::RParen && value.back() != '(' && value.back() != ' ') value += ' ';
      value += p.advance_text();
    }
    value += ')';
    return value;
  }
  if (p.match(TokenType::DAt)) {
    std::string value = "@";
    if (!p.at_end() && (is_name_like_kind(p.peek().token_type) || p.check_nonreserved_keyword()))
      value += p.advance_text();
    return path_loop(std::move(value));
  }
  if (p.check(TokenType::String)) return fmt::format("'{}'", p.advance_text());
  if (p.check(TokenType::Var) && !p.peek_text().empty() && p.peek_text().front() == '@')
    return path_loop(p.advance_text());
  if (is_name_like_kind(p.peek().token_type) || p.check(TokenType::Warehouse) ||
      p.check_nonreserved_keyword())
    return p.advance_text();
  return std::nullopt;
}

// The OPTIONS list of the Spark family, whose writers leave out the `=`: `(key 'value', ...)`
// with a key that is a dotted name or a string. An item without `=` is kept as the `=` form
// would be (an `Eq` of key and value); the other items as the options list reads them.
std::vector<qe::Expression> spark_options_list(Parser& p) {
  std::vector<qe::Expression> items;
  if (!p.match(TokenType::LParen)) return items;
  while (!p.check(TokenType::RParen)) {
    std::optional<qe::Expression> item;
    bool key = false;
    // A string key is taken alone: the expression reader would join it to a string value.
    if (p.check(TokenType::String) && !check_at(p, 1, TokenType::Eq)) {
      item = string_literal(p.advance_text());
      key = true;
    } else {
      item = p.parse_assignment();
      if (!item) break;
      key = item->kind() == qe::Kind::Column || item->kind() == qe::Kind::Dot;
    }
    if (key && !p.at_end() && !p.check(TokenType::Comma) && !p.check(TokenType::RParen)) {
      std::optional<qe::Expression> value = p.parse_assignment();
      if (!value) break;
      item = binary_node(qe::Kind::Eq, std::move(*item), std::move(*value));
    }
    items.push_back(std::move(*item));
    if (!p.match(TokenType::Comma)) break;
  }
  p.expect(TokenType::RParen);
  return items;
}

}  // namespace

// ===== The property sequence =====

void Parser::parse_create_table_properties(qe::CreateTable& table, CreateTableState& state) {
  std::optional<std::string> comment;
  if (check(TokenType::Comment) && check_next(TokenType::String)) {
    skip();
    comment = advance_text();
  }
  if (check(TokenType::With)) {
    if (check_next(TokenType::LParen)) {
      if (!name_word_at(*this, 2, "SYSTEM_VERSIONING")) {
        skip();
        for (auto& pair : parse_wrapped_properties(is(kTsqlFamily))) table.with_properties.push_back(std::move(pair));
      }
    } else if (!(word_at(*this, 1, "ROW") && word_at(*this, 2, "ACCESS") &&
                 word_at(*this, 3, "POLICY"))) {
      skip();
      parse_wrapped_properties();
    }
  }
  if (state.table_kind) parse_table_kind_option_run(table.with_properties, false);
  if (is(DialectType::Snowflake)) {
    for (auto& o : parse_snowflake_table_options())
      state.snowflake_options.push_back(raw_of(fmt::format("{}={}", o.first, o.second)));
  }
  if (!is(DialectType::ClickHouse)) parse_table_options(table);
  if (match(TokenType::Rollup)) {
    expect(TokenType::LParen);
    qe::RollupProperty rollup;
    do {
      qe::RollupIndex index;
      index.name = expect_identifier_or_keyword();
      if (match(TokenType::LParen)) {
        do {
          index.expressions.push_back(expect_identifier_or_keyword());
        } while (match(TokenType::Comma));
        expect(TokenType::RParen);
      }
      rollup.expressions.push_back(std::move(index));
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    table.rollup = std::move(rollup);
  }
  for (qe::Expression& e : parse_hive_table_properties()) table.properties.push_back(std::move(e));
  // Spark and Databricks write COMMENT among those clauses (dbt puts it between LOCATION and
  // TBLPROPERTIES); the run goes on after it.
  if (!comment && check(TokenType::Comment) && check_next(TokenType::String)) {
    skip();
    comment = advance_text();
    for (qe::Expression& e : parse_hive_table_properties()) table.properties.push_back(std::move(e));
  }
  if (!is(DialectType::Teradata) && check(TokenType::On)) {
    if (check_next(TokenType::Commit)) {
      position += 2;
      table.on_commit = parse_on_commit_rows(*this);
    } else {
      skip();
      table.on_property = qe::OnProperty{parse_on_target()};
    }
  }
  for (qe::Expression& e : state.snowflake_options) table.properties.push_back(std::move(e));
  state.snowflake_options.clear();
  if (comment)
    table.properties.push_back(make_node(qe::Kind::SchemaCommentProperty, string_literal(*comment)));
  if (match(TokenType::Default) && match(TokenType::Collate)) {
    qe::CollateProperty c;
    c.this_ = parse_primary();
    c.default_ = boolean_node(true);
    table.properties.push_back(qe::Expression::make(qe::Kind::CollateProperty, std::move(c)));
  }
  auto options_clause = [&] {
    if (is(DialectType::BigQuery)) {
      if (std::optional<qe::Expression> o = parse_options_property()) table.properties.push_back(std::move(*o));
    } else if (match_identifier_word("OPTIONS")) {
      table.properties.push_back(properties_of(is(kSparkFamily) ? spark_options_list(*this) : parse_options_list()));
    }
  };
  options_clause();
  if ((is(DialectType::Doris) || is(DialectType::StarRocks)) && match_identifier_word("PROPERTIES")) {
    std::vector<qe::Expression> items = parse_options_list();
    if (!items.empty()) table.properties.push_back(properties_of(std::move(items)));
  }
  parse_layout_clauses(table.properties);
  if (is(DialectType::Teradata)) parse_teradata_table_clauses(table);
  if (is(DialectType::ClickHouse)) {
    parse_clickhouse_engine_options(table.properties);
    if (match_identifier_word("EMPTY")) table.properties.push_back(var_node("EMPTY"));
  }
  // dbt writes COPY GRANTS after the clustering clause, right before AS.
  auto copy_grants = [&] {
    if (word_at(*this, 0, "COPY") && word_at(*this, 1, "GRANTS")) {
      position += 2;
      table.copy_grants = true;
    }
  };
  copy_grants();
  if (!state.no_column_list && match(TokenType::As)) {
    table.as_select = parse_statement();
    if (is(DialectType::ClickHouse)) parse_clickhouse_engine_options(table.properties);
  }
  if (!is(DialectType::Teradata) && (check(TokenType::Partition) || check(TokenType::PartitionBy)))
    parse_partition_by_clause(table.properties);
  parse_cluster_by_clause(table.properties);
  // OPTIONS after PARTITION BY / CLUSTER BY: BigQuery writes it there also after a column list.
  options_clause();
  copy_grants();
  // AS after the clustering clause: dbt writes it there also after a column list.
  if (!table.as_select && match(TokenType::As)) table.as_select = parse_statement();
  if (state.table_kind) parse_table_kind_option_run(table.with_properties, true);
  parse_stage_options(table.properties);
  for (qe::Expression& e : parse_post_table_properties()) table.post_table_properties.push_back(std::move(e));
  for (qe::Expression& e : state.pre_body) table.post_table_properties.push_back(std::move(e));
  state.pre_body.clear();
  if (match_identifier_word("INHERITS")) {
    expect(TokenType::LParen);
    do {
      table.inherits.push_back(parse_object_name());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
  }
}

bool Parser::parse_leading_property_clauses(qe::CreateTable& table, CreateTableState& state) {
  if (is(DialectType::ClickHouse)) {
    const bool engine = check_identifier_word("ENGINE") || check(TokenType::Comment) ||
                        check(TokenType::Settings) || check(TokenType::Sample) ||
                        check(TokenType::Order) || (word_at(*this, 0, "SQL") && word_at(*this, 1, "SECURITY")) ||
                        check(TokenType::As);
    if (!engine) return false;
    parse_clickhouse_engine_options(table.properties);
    if (match(TokenType::As)) {
      table.as_select = parse_statement();
      parse_clickhouse_engine_options(table.properties);
    }
    return true;
  }
  if (!check(TokenType::Like) &&
      (check_word("TAG") || (check(TokenType::With) && word_at(*this, 1, "TAG")))) {
    if (check(TokenType::With)) skip();
    skip();
    qe::Tags tags;
    tags.expressions = parse_tag_list();
    table.constraints.push_back(qe::TableConstraint(qe::TableConstraint_Tags{std::move(tags)}));
    return true;
  }
  const bool hive = check_identifier_word("TBLPROPERTIES") || check_identifier_word("LOCATION") ||
                    check_identifier_word("STORED") || check(TokenType::Row) ||
                    check(TokenType::Using) || check_identifier_word("CLUSTERED") ||
                    check_identifier_word("PARTITIONED") || check_identifier_word("COMMENT") ||
                    check(TokenType::Comment);
  if (!hive) return false;
  table.properties = parse_hive_table_properties();
  // A COMMENT among the leading clauses stays with them.
  if (check(TokenType::Comment) && check_next(TokenType::String)) {
    skip();
    table.properties.push_back(make_node(qe::Kind::SchemaCommentProperty, string_literal(advance_text())));
    for (qe::Expression& e : parse_hive_table_properties()) table.properties.push_back(std::move(e));
  }
  if (match(TokenType::As)) table.as_select = parse_statement();
  for (qe::Expression& e : state.pre_body) table.post_table_properties.push_back(std::move(e));
  state.pre_body.clear();
  return true;
}

// ===== Layout clauses =====

std::optional<qe::Expression> Parser::parse_distkey() {
  if (!match(TokenType::LParen)) return std::nullopt;
  std::optional<qe::Expression> name = parse_id_var();
  if (!name) return std::nullopt;
  match(TokenType::RParen);
  return qe::Expression::make(qe::Kind::DistKeyProperty, qe::DistKeyProperty{std::move(*name)});
}

std::optional<qe::Expression> Parser::parse_sortkey() {
  qe::SortKeyProperty s;
  if (!check(TokenType::LParen)) {
    std::optional<qe::Expression> name = parse_id_var();
    if (!name) return std::nullopt;
    s.this_ = std::move(*name);
    return qe::Expression::make(qe::Kind::SortKeyProperty, std::move(s));
  }
  skip();
  std::vector<qe::Expression> names;
  while (std::optional<qe::Expression> name = parse_id_var()) {
    names.push_back(std::move(*name));
    if (!match(TokenType::Comma)) break;
  }
  match(TokenType::RParen);
  if (names.empty()) return std::nullopt;
  s.this_ = names.size() == 1 ? std::move(names.front()) : tuple_node(std::move(names));
  return qe::Expression::make(qe::Kind::SortKeyProperty, std::move(s));
}

void Parser::parse_layout_clauses(std::vector<qe::Expression>& into) {
  while (true) {
    if (match_identifier_word("DISTKEY")) {
      if (std::optional<qe::Expression> d = parse_distkey()) into.push_back(std::move(*d));
    } else if (match_words({"COMPOUND", "SORTKEY"})) {
      if (std::optional<qe::Expression> s = parse_sortkey()) {
        s->as<qe::SortKeyProperty>().compound = boolean_node(true);
        into.push_back(std::move(*s));
      }
    } else if (match_identifier_word("SORTKEY")) {
      if (std::optional<qe::Expression> s = parse_sortkey()) into.push_back(std::move(*s));
    } else if (match_identifier_word("DISTSTYLE")) {
      if (check_word("ALL") || check_word("EVEN") || check_word("AUTO") || check_word("KEY"))
        into.push_back(qe::Expression::make(qe::Kind::DistStyleProperty,
                                            qe::DistStyleProperty{var_node(ascii_upper(advance_text()))}));
    } else if (match_identifier_word("BACKUP")) {
      if (check_word("YES") || check_word("NO"))
        into.push_back(qe::Expression::make(qe::Kind::BackupProperty,
                                            qe::BackupProperty{var_node(ascii_upper(advance_text()))}));
    } else {
      return;
    }
  }
}

void Parser::parse_teradata_table_clauses(qe::CreateTable& table) {
  auto columns = [this] {
    std::vector<qe::Expression> params;
    if (match(TokenType::LParen)) {
      for (qe::Identifier& id : parse_dotted_name()) params.push_back(column_node(std::move(id)));
      expect(TokenType::RParen);
    }
    return params;
  };
  while (!at_end()) {
    if (check(TokenType::Comma) && (check_next(TokenType::Index) || check_next(TokenType::PrimaryKey) ||
                                    check_next(TokenType::No) || check_next(TokenType::Unique)))
      skip();
    qe::Index index;
    if (match(TokenType::Index)) {
      index.params = columns();
    } else if (check(TokenType::PrimaryKey) ||
               (check(TokenType::Unique) && check_next(TokenType::PrimaryKey))) {
      index.unique = match(TokenType::Unique);
      skip();
      if (match_identifier_word("AMP")) index.amp = boolean_node(true);
      match(TokenType::Index);
      index.primary = boolean_node(true);
      index.params = columns();
    } else if (match(TokenType::Unique)) {
      index.unique = true;
      if (match_identifier_word("AMP")) index.amp = boolean_node(true);
      match(TokenType::Index);
      index.params = columns();
    } else if (check(TokenType::Partition) && check_next(TokenType::By)) {
      position += 2;
      table.properties.push_back(make_node(qe::Kind::PartitionedByProperty, parse_primary()));
      continue;
    } else if (check(TokenType::On) && check_next(TokenType::Commit)) {
      position += 2;
      table.on_commit = parse_on_commit_rows(*this);
      return;
    } else {
      return;
    }
    table.properties.push_back(qe::Expression::make(qe::Kind::Index, std::move(index)));
  }
}

qe::Expression Parser::parse_on_target() {
  qe::Identifier name = expect_plain_identifier();
  if (!match(TokenType::LParen)) return qe::Expression::make(qe::Kind::Identifier, std::move(name));
  qe::Schema schema;
  schema.this_ = qe::Expression::make(qe::Kind::Identifier, std::move(name));
  do {
    schema.expressions.push_back(qe::Expression::make(qe::Kind::Identifier, expect_plain_identifier()));
  } while (match(TokenType::Comma));
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Schema, std::move(schema));
}

// ===== PARTITION BY and CLUSTER BY =====

void Parser::parse_partition_by_clause(std::vector<qe::Expression>& into) {
  if (is(DialectType::BigQuery)) {
    if (std::optional<qe::Expression> p = parse_partition_by_property()) into.push_back(std::move(*p));
    return;
  }
  if (check(TokenType::Partition) && check_next(TokenType::By)) {
    position += 2;
  } else if (!match(TokenType::PartitionBy)) {
    return;
  }
  std::optional<std::string> strategy;
  if (!at_end() && is_name_kind(peek().token_type) && check_next(TokenType::LParen)) {
    strategy = ascii_upper(advance_text());
  } else if (match(TokenType::List)) {
    strategy = "LIST";
  } else if (match(TokenType::Range)) {
    strategy = "RANGE";
  }
  // The group rule of the strategy text and plain forms.
  auto group = [this](std::string& text) {
    skip();
    text += '(';
    std::size_t depth = 1;
    TokenType previous = TokenType::LParen;
    while (!at_end()) {
      const TokenType t = peek().token_type;
      if (t == TokenType::LParen) ++depth;
      if (t == TokenType::RParen && --depth == 0) {
        skip();
        break;
      }
      if (previous == TokenType::Comma ||
          (previous == TokenType::Identifier && t == TokenType::Identifier))
        text += ' ';
      std::string piece = advance_text();
      text += t == TokenType::String ? fmt::format("'{}'", piece) : piece;
      previous = t;
    }
    text += ')';
  };
  const bool doris = is(DialectType::Doris) || is(DialectType::StarRocks);
  const bool mysql = is(DialectType::MySQL) || is(DialectType::SingleStore) || is(DialectType::TiDB);
  if (strategy) {
    const bool structured = (doris || mysql) && (*strategy == "RANGE" || *strategy == "LIST");
    if (structured) {
      into.push_back(parse_partition_by_range(*strategy));
      return;
    }
    std::string text = fmt::format("PARTITION BY {}", *strategy);
    if (doris && *strategy != "KEY" && *strategy != "HASH") {
      append_parenthesized_tokens(text);
      while (match(TokenType::Comma)) {
        text += ", ";
        text += advance_text();
        append_parenthesized_tokens(text);
      }
    } else if (check(TokenType::LParen)) {
      group(text);
    }
    into.push_back(raw_of(std::move(text)));
    return;
  }
  std::string text = "PARTITION BY ";
  if (check(TokenType::LParen)) {
    group(text);
  } else {
    while (!at_end() && !check(TokenType::RParen) && !check(TokenType::Cluster) &&
           !check(TokenType::As) && !check_identifier_word("OPTIONS")) {
      text += advance_text();
      if (check(TokenType::LParen)) {
        skip();
        text += '(';
        std::size_t depth = 1;
        while (!at_end()) {
          if (check(TokenType::LParen)) ++depth;
          if (check(TokenType::RParen) && --depth == 0) {
            skip();
            break;
          }
          text += advance_text();
        }
        text += ')';
      }
      if (!match(TokenType::Comma)) break;
      text += ", ";
    }
  }
  into.push_back(raw_of(std::move(text)));
}

void Parser::parse_cluster_by_clause(std::vector<qe::Expression>& into) {
  if (is(DialectType::BigQuery)) {
    if (std::optional<qe::Expression> c = parse_cluster_by_columns()) into.push_back(std::move(*c));
    return;
  }
  if (!(check(TokenType::Cluster) && check_next(TokenType::By))) return;
  position += 2;
  const bool parenthesised = match(TokenType::LParen);
  std::string names;
  do {
    if (!names.empty()) names += ", ";
    names += expect_identifier_or_keyword_text();
  } while (match(TokenType::Comma));
  if (parenthesised) expect(TokenType::RParen);
  into.push_back(raw_of(parenthesised ? fmt::format("CLUSTER BY ({})", names)
                                      : fmt::format("CLUSTER BY {}", names)));
}

// PARTITION BY RANGE / LIST of MySQL and Doris: the partition columns and the partition
// definitions after them (named partitions with their bounds, or generated ones).
qe::Expression Parser::parse_partition_by_range(std::string strategy) {
  std::optional<qe::Expression> columns;
  if (match(TokenType::LParen)) {
    std::vector<qe::Expression> list;
    if (!check(TokenType::RParen)) {
      do {
        NestingStep step(*this);
        list.push_back(parse_expression());
      } while (match(TokenType::Comma));
    }
    expect(TokenType::RParen);
    if (!list.empty()) columns = tuple_node(std::move(list));
  }
  // The separator of every list below: a comma, and not at the end of the input.
  auto next_item = [this] { return match(TokenType::Comma) && !at_end(); };
  auto partition_name = [this]() -> qe::Expression {
    if (std::optional<qe::Expression> name = parse_id_var()) return std::move(*name);
    return qe::Expression(qe::Kind::Null);
  };
  auto partition = [](qe::Kind kind, auto record) {
    qe::Partition p;
    p.expressions.push_back(qe::Expression::make(kind, std::move(record)));
    return qe::Expression::make(qe::Kind::Partition, std::move(p));
  };
  auto wrapped = [this] {
    expect(TokenType::LParen);
    NestingStep step(*this);
    qe::Expression e = parse_expression();
    expect(TokenType::RParen);
    return e;
  };
  std::optional<qe::Expression> definitions;
  if (match(TokenType::LParen)) {
    std::vector<qe::Expression> items;
    if (strategy == "LIST") {
      while (match(TokenType::Partition)) {
        qe::PartitionList list;
        list.this_ = partition_name();
        if (word_at(*this, 0, "VALUES") && word_at(*this, 1, "IN")) position += 2;
        list.expressions = parse_partition_bound_values();
        items.push_back(partition(qe::Kind::PartitionList, std::move(list)));
        if (!next_item()) break;
      }
      expect(TokenType::RParen);
      definitions = tuple_node(std::move(items));
    } else if (check(TokenType::Start)) {
      while (match(TokenType::Start)) {
        qe::PartitionByRangePropertyDynamic d;
        d.start = wrapped();
        expect(TokenType::End);
        d.end = wrapped();
        d.use_start_end = true;
        if (match_identifier_word("EVERY")) {
          expect(TokenType::LParen);
          d.every = parse_expression();
          expect(TokenType::RParen);
        }
        items.push_back(qe::Expression::make(qe::Kind::PartitionByRangePropertyDynamic, std::move(d)));
        if (!next_item()) break;
      }
      expect(TokenType::RParen);
      definitions = tuple_node(std::move(items));
    } else if (check(TokenType::Partition)) {
      while (match(TokenType::Partition)) {
        qe::PartitionRange range;
        range.this_ = partition_name();
        match_word("VALUES");
        if (word_at(*this, 0, "LESS") && word_at(*this, 1, "THAN")) {
          position += 2;
          if (match(TokenType::Maxvalue)) {
            range.expressions.push_back(identifier_node("MAXVALUE"));
          } else {
            range.expressions = parse_partition_bound_values();
          }
        } else if (match(TokenType::LBracket)) {
          // Half-open [ (lower), (upper) ).
          do {
            range.expressions.push_back(tuple_node(parse_partition_bound_values()));
          } while (match(TokenType::Comma));
          expect(TokenType::RParen);
        }
        items.push_back(partition(qe::Kind::PartitionRange, std::move(range)));
        if (!next_item()) break;
      }
      expect(TokenType::RParen);
      definitions = tuple_node(std::move(items));
    } else if (match(TokenType::From)) {
      qe::PartitionByRangePropertyDynamic d;
      d.start = wrapped();
      expect(TokenType::To);
      d.end = wrapped();
      if (match(TokenType::Interval)) {
        qe::Interval interval;
        interval.this_ = parse_expression();
        if (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword())) {
          const std::string unit = ascii_upper(advance_text());
          static constexpr std::pair<std::string_view, qe::IntervalUnit> kUnits[] = {
              {"YEAR", qe::IntervalUnit::Year},     {"YEARS", qe::IntervalUnit::Year},
              {"MONTH", qe::IntervalUnit::Month},   {"MONTHS", qe::IntervalUnit::Month},
              {"HOUR", qe::IntervalUnit::Hour},     {"HOURS", qe::IntervalUnit::Hour},
              {"MINUTE", qe::IntervalUnit::Minute}, {"MINUTES", qe::IntervalUnit::Minute},
              {"SECOND", qe::IntervalUnit::Second}, {"SECONDS", qe::IntervalUnit::Second}};
          qe::IntervalUnitSpec_Simple simple;
          simple.unit = qe::IntervalUnit::Day;
          for (const auto& [word, u] : kUnits) {
            if (unit == word) simple.unit = u;
          }
          simple.use_plural = !unit.empty() && unit.back() == 'S';
          interval.unit = qe::IntervalUnitSpec(std::move(simple));
        }
        d.every = qe::Expression::make(qe::Kind::Interval, std::move(interval));
      }
      definitions = qe::Expression::make(qe::Kind::PartitionByRangePropertyDynamic, std::move(d));
      expect(TokenType::RParen);
    } else {
      expect(TokenType::RParen);
    }
  }
  if (strategy == "LIST") {
    qe::PartitionByListProperty list;
    list.partition_expressions = opt(std::move(columns));
    list.create_expressions = opt(std::move(definitions));
    return qe::Expression::make(qe::Kind::PartitionByListProperty, std::move(list));
  }
  qe::PartitionByRangeProperty range;
  range.partition_expressions = opt(std::move(columns));
  range.create_expressions = opt(std::move(definitions));
  return qe::Expression::make(qe::Kind::PartitionByRangeProperty, std::move(range));
}

// ===== Option runs of table kinds and stage options =====

void Parser::parse_table_kind_option_run(TextPairs& into, bool second_run) {
  static constexpr std::string_view kFirst[] = {
      "TARGET_LAG", "CATALOG", "EXTERNAL_VOLUME", "BASE_LOCATION", "REFRESH_MODE", "INITIALIZE",
      "DATA_RETENTION_TIME_IN_DAYS", "LOCATION", "PARTITION", "FILE_FORMAT", "AUTO_REFRESH"};
  static constexpr std::string_view kSecond[] = {
      "TARGET_LAG", "CATALOG", "EXTERNAL_VOLUME", "BASE_LOCATION", "REFRESH_MODE", "INITIALIZE",
      "DATA_RETENTION_TIME_IN_DAYS", "LOCATION", "PARTITION_TYPE", "FILE_FORMAT", "AUTO_REFRESH"};
  const auto& words = second_run ? kSecond : kFirst;
  while (!at_end() && !check(TokenType::Semicolon) && !check(TokenType::As)) {
    bool key = check(TokenType::Warehouse);
    for (std::string_view w : words) key = key || check_identifier_word(w);
    if (!key) return;
    const Mark m = save();
    std::string name = advance_text();
    std::optional<std::string> value;
    if (!at_end() && is_name_like_kind(peek().token_type)) {
      value = advance_text();
    } else if (match(TokenType::Eq)) {
      value = kind_option_value(*this);
    } else if (!at_end() && (check(TokenType::Warehouse) || check_nonreserved_keyword())) {
      value = advance_text();
    }
    if (!value) {
      restore(m);
      return;
    }
    into.emplace_back(std::move(name), std::move(*value));
  }
}

void Parser::parse_stage_options(std::vector<qe::Expression>& into) {
  while (check_identifier_word("STAGE_FILE_FORMAT") || check_identifier_word("STAGE_COPY_OPTIONS")) {
    const std::string key = ascii_upper(advance_text());
    match(TokenType::Eq);
    if (!match(TokenType::LParen)) continue;
    std::string text = fmt::format("{} = (", key);
    std::size_t depth = 1;
    while (!at_end()) {
      const TokenType t = peek().token_type;
      if (t == TokenType::LParen) ++depth;
      if (t == TokenType::RParen && --depth == 0) {
        skip();
        break;
      }
      std::string piece = advance_text();
      text += t == TokenType::String ? fmt::format("'{}'", piece) : piece;
      text += ' ';
    }
    text += ')';
    into.push_back(raw_of(std::move(text)));
  }
}

TextPairs Parser::parse_snowflake_table_options() {
  TextPairs pairs;
  while (!at_end() && is_snowflake_option_name(*this)) {
    const Mark m = save();
    std::string name = advance_text();
    if (at_end()) {
      restore(m);
      break;
    }
    if (is_name_like_kind(peek().token_type)) {
      // the value follows without `=`
    } else if (match(TokenType::Eq)) {
      // the value follows the `=`
    } else if (!(check_nonreserved_keyword() || check_keyword() || check(TokenType::Number) ||
                 check(TokenType::String))) {
      restore(m);
      break;
    }
    pairs.emplace_back(std::move(name), snowflake_option_value(*this));
  }
  return pairs;
}

// ===== Hive-style clauses =====

std::vector<qe::Expression> Parser::parse_hive_table_properties() {
  std::vector<qe::Expression> list;
  while (!at_end()) {
    if (check(TokenType::Row) && check_next(TokenType::Format)) {
      position += 2;
      list.push_back(parse_row_format());
      continue;
    }
    if (match_word("STORED")) {
      if (match(TokenType::As)) {
        qe::FileFormatProperty f;
        if (check(TokenType::String)) {
          f.this_ = string_literal(advance_text());
        } else if (match(TokenType::InputFormat)) {
          qe::InputOutputFormat io;
          io.input_format = opt(table_support::parse_string(*this));
          if (match_word("OUTPUTFORMAT")) io.output_format = opt(table_support::parse_string(*this));
          f.this_ = qe::Expression::make(qe::Kind::InputOutputFormat, std::move(io));
        } else if (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword())) {
          f.this_ = identifier_node(advance_text());
        } else {
          return list;
        }
        f.hive_format = boolean_node(true);
        list.push_back(qe::Expression::make(qe::Kind::FileFormatProperty, std::move(f)));
        continue;
      }
      if (match(TokenType::By)) {
        std::optional<qe::Expression> s = table_support::parse_string(*this);
        list.push_back(make_node(qe::Kind::StorageHandlerProperty,
                                 s ? std::move(*s) : qe::Expression(qe::Kind::Null)));
        continue;
      }
    }
    if (match_word("LOCATION")) {
      std::optional<qe::Expression> s = table_support::parse_string(*this);
      list.push_back(make_node(qe::Kind::LocationProperty, s ? std::move(*s) : qe::Expression(qe::Kind::Null)));
      continue;
    }
    if (match_word("TBLPROPERTIES")) {
      expect(TokenType::LParen);
      std::vector<qe::Expression> items;
      // The Spark family also writes `key 'value'` without the `=`; a string key is then taken
      // alone (the primary reader would join it to a string value).
      const bool bare_values = is(kSparkFamily);
      while (!check(TokenType::RParen)) {
        qe::Expression key = bare_values && check(TokenType::String) && !check_at(*this, 1, TokenType::Eq)
                                 ? string_literal(advance_text())
                                 : parse_primary();
        const bool bare = bare_values && !at_end() && !check(TokenType::Eq) &&
                          !check(TokenType::Comma) && !check(TokenType::RParen);
        if (bare || match(TokenType::Eq)) {
          qe::Expression value = parse_primary();
          key = binary_node(qe::Kind::Eq, std::move(key), std::move(value));
        }
        items.push_back(std::move(key));
        if (!match(TokenType::Comma)) break;
      }
      expect(TokenType::RParen);
      list.push_back(properties_of(std::move(items)));
      continue;
    }
    if (match_word("DISTRIBUTED")) {
      if (std::optional<qe::Expression> d = parse_distributed_property()) {
        list.push_back(std::move(*d));
        continue;
      }
    }
    if (match(TokenType::Using)) {
      qe::FileFormatProperty f;
      if (check(TokenType::String)) {
        f.this_ = string_literal(advance_text());
      } else if (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword())) {
        f.this_ = identifier_node(advance_text());
      } else {
        return list;
      }
      list.push_back(qe::Expression::make(qe::Kind::FileFormatProperty, std::move(f)));
      continue;
    }
    // Spark-family tables write OPTIONS ( ... ) among these clauses, in any order.
    if (is(kSparkFamily) && check_identifier_word("OPTIONS") && check_next(TokenType::LParen)) {
      skip();
      list.push_back(properties_of(spark_options_list(*this)));
      continue;
    }
    if (match_word("CLUSTERED")) {
      expect(TokenType::By);
      expect(TokenType::LParen);
      qe::ClusteredByProperty c;
      c.expressions = parse_expression_list();
      expect(TokenType::RParen);
      if (match_word("SORTED")) {
        expect(TokenType::By);
        expect(TokenType::LParen);
        c.sorted_by = tuple_node(parse_sorted_by_items());
        expect(TokenType::RParen);
      }
      if (match(TokenType::Into)) {
        c.buckets = parse_expression();
        if (!match_word("BUCKETS")) fail(std::string(table_messages::kBucketsAfterInto));
      }
      list.push_back(qe::Expression::make(qe::Kind::ClusteredByProperty, std::move(c)));
      continue;
    }
    if (match_word("PARTITIONED")) {
      expect(TokenType::By);
      expect(TokenType::LParen);
      list.push_back(make_node(qe::Kind::PartitionedByProperty, tuple_node(parse_partitioned_by_items())));
      continue;
    }
    break;
  }
  return list;
}

std::vector<qe::Expression> Parser::parse_sorted_by_items() {
  std::vector<qe::Expression> items;
  do {
    qe::Expression e = parse_expression();
    if (check(TokenType::Asc) || check(TokenType::Desc)) {
      qe::Ordered o;
      o.this_ = std::move(e);
      o.desc = match(TokenType::Desc);
      o.explicit_asc = !o.desc && match(TokenType::Asc);
      e = qe::Expression::make(qe::Kind::Ordered, std::move(o));
    }
    items.push_back(std::move(e));
  } while (match(TokenType::Comma));
  return items;
}

std::vector<qe::Expression> Parser::parse_partitioned_by_items() {
  static constexpr std::string_view kHiveTypes[] = {
      "INT",    "MAP",    "CHAR",    "DATE",    "FLOAT",   "ARRAY",   "BIGINT",
      "DOUBLE", "STRING", "BINARY",  "STRUCT",  "INTEGER", "TINYINT", "DECIMAL",
      "NUMERIC", "VARCHAR", "BOOLEAN", "SMALLINT", "DATETIME", "TIMESTAMP"};
  auto name_or_type_kind = [](TokenType t) {
    return t == TokenType::Identifier || t == TokenType::Var || t == TokenType::Boolean ||
           t == TokenType::TinyInt || t == TokenType::SmallInt || t == TokenType::Int ||
           t == TokenType::BigInt || t == TokenType::Float || t == TokenType::Double ||
           t == TokenType::Timestamp || t == TokenType::Date;
  };
  std::vector<qe::Expression> items;
  while (!check(TokenType::RParen) && !at_end()) {
    if (check_word("bucket") || check_word("truncate")) {
      std::string name = advance_text();
      expect(TokenType::LParen);
      std::vector<qe::Expression> args = parse_expression_list();
      expect(TokenType::RParen);
      items.push_back(function_node(std::move(name), std::move(args)));
    } else {
      const ParserToken* next = peek_at(1);
      bool column = name_or_type_kind(peek().token_type) && next != nullptr &&
                    name_or_type_kind(next->token_type);
      if (column) {
        bool typed = false;
        for (std::string_view t : kHiveTypes) typed = typed || equals_ignore_case(next->text(), t);
        column = typed;
      }
      if (column) {
        qe::ColumnDef c;
        c.name = make_identifier(advance_text());
        c.data_type = parse_data_type();
        items.push_back(qe::Expression::make(qe::Kind::ColumnDef, std::move(c)));
      } else {
        NestingStep step(*this);
        items.push_back(parse_expression());
      }
    }
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::RParen);
  return items;
}

std::optional<qe::Expression> Parser::parse_distributed_property() {
  qe::DistributedByProperty d;
  if (word_at(*this, 0, "BY") && word_at(*this, 1, "HASH")) {
    position += 2;
    d.kind = "HASH";
    if (match(TokenType::LParen)) {
      while (std::optional<qe::Expression> id = parse_id_var()) {
        d.expressions.push_back(std::move(*id));
        if (!match(TokenType::Comma)) break;
      }
      expect(TokenType::RParen);
    }
  } else if (word_at(*this, 0, "BY") && word_at(*this, 1, "RANDOM")) {
    position += 2;
    d.kind = "RANDOM";
  } else {
    return std::nullopt;
  }
  if (match_word("BUCKETS")) {
    if (!match_word("AUTO") && check(TokenType::Number)) d.buckets = parse_number_literal();
  }
  d.order = opt(parse_order());
  return qe::Expression::make(qe::Kind::DistributedByProperty, std::move(d));
}

// ===== Trailing clauses: Doris keys, system versioning =====

std::vector<qe::Expression> Parser::parse_post_table_properties() {
  std::vector<qe::Expression> list;
  if (is(DialectType::Snowflake)) {
    if (std::optional<std::string> policy = parse_row_access_policy())
      list.push_back(raw_of(fmt::format("WITH {}", *policy)));
  }
  if (is(DialectType::Doris) || is(DialectType::StarRocks)) {
    auto key_columns = [this] {
      std::vector<qe::Expression> names;
      expect(TokenType::LParen);
      do {
        names.push_back(qe::Expression::make(qe::Kind::Identifier, expect_identifier_or_nonreserved()));
      } while (match(TokenType::Comma));
      expect(TokenType::RParen);
      return names;
    };
    if (word_at(*this, 0, "UNIQUE") && word_at(*this, 1, "KEY")) {
      position += 2;
      list.push_back(qe::Expression::make(qe::Kind::UniqueKeyProperty, qe::UniqueKeyProperty{key_columns()}));
    } else if (word_at(*this, 0, "DUPLICATE") && word_at(*this, 1, "KEY")) {
      position += 2;
      list.push_back(qe::Expression::make(qe::Kind::DuplicateKeyProperty, qe::DuplicateKeyProperty{key_columns()}));
    }
    if (match_word("DISTRIBUTED")) {
      if (std::optional<qe::Expression> d = parse_distributed_property()) list.push_back(std::move(*d));
    }
    if (match_word("PROPERTIES")) {
      std::vector<qe::Expression> items = parse_options_list();
      if (!items.empty()) list.push_back(properties_of(std::move(items)));
    }
  }
  if (check(TokenType::With) && check_next(TokenType::LParen) && word_at(*this, 2, "SYSTEM_VERSIONING")) {
    position += 3;
    expect(TokenType::Eq);
    qe::WithSystemVersioningProperty v;
    v.with_ = boolean_node(true);
    if (match(TokenType::On)) {
      v.on = boolean_node(true);
      if (match(TokenType::LParen)) {
        while (!at_end() && !check(TokenType::RParen)) {
          if (match_word("HISTORY_TABLE")) {
            expect(TokenType::Eq);
            v.this_ = qe::Expression::make(qe::Kind::Table, parse_object_name());
          } else if (match_word("DATA_CONSISTENCY_CHECK")) {
            expect(TokenType::Eq);
            v.data_consistency = identifier_node(expect_identifier_or_keyword_text());
          } else {
            skip();
          }
          match(TokenType::Comma);
        }
        expect(TokenType::RParen);
      }
    } else if (!match_word("OFF")) {
      fail(std::string(table_messages::kSystemVersioningOnOff));
    }
    expect(TokenType::RParen);
    list.push_back(qe::Expression::make(qe::Kind::WithSystemVersioningProperty, std::move(v)));
  }
  return list;
}

// ===== BigQuery clauses =====

std::optional<qe::Expression> Parser::parse_partition_by_property() {
  const Mark start = save();
  if (check(TokenType::Partition) && check_next(TokenType::By)) {
    position += 2;
  } else if (!match(TokenType::PartitionBy)) {
    return std::nullopt;
  }
  if (at_end()) {
    restore(start);
    return std::nullopt;
  }
  qe::PartitionByProperty p;
  while (!at_end()) {
    if (check(TokenType::RParen) || check(TokenType::Semicolon) || check_identifier_word("OPTIONS") ||
        check(TokenType::Cluster) || check(TokenType::As))
      break;
    try {
      NestingStep step(*this);
      p.expressions.push_back(parse_expression());
    } catch (const ParseFailure&) {
      restore(start);
      return std::nullopt;
    }
    if (!match(TokenType::Comma)) break;
  }
  if (p.expressions.empty()) {
    restore(start);
    return std::nullopt;
  }
  return qe::Expression::make(qe::Kind::PartitionByProperty, std::move(p));
}

std::optional<qe::Expression> Parser::parse_cluster_by_columns() {
  if (!(check(TokenType::Cluster) && check_next(TokenType::By))) return std::nullopt;
  const Mark start = save();
  position += 2;
  qe::ClusterByColumnsProperty c;
  do {
    if (at_end() || !(is_name_like_kind(peek().token_type) || check_keyword())) {
      restore(start);
      return std::nullopt;
    }
    c.columns.push_back(make_identifier(peek().text_string(), check(TokenType::QuotedIdentifier)));
    skip();
  } while (match(TokenType::Comma));
  return qe::Expression::make(qe::Kind::ClusterByColumnsProperty, std::move(c));
}

std::optional<qe::Expression> Parser::parse_options_property() {
  if (!match_identifier_word("OPTIONS")) return std::nullopt;
  std::vector<qe::Expression> items = parse_options_list();
  qe::OptionsProperty options;
  for (const qe::Expression& item : items) {
    if (item.kind() != qe::Kind::Eq) return properties_of(std::move(items));
    const qe::BinaryOp& eq = item.as<qe::BinaryOp>();
    qe::OptionEntry entry;
    if (eq.left.kind() == qe::Kind::Identifier) {
      entry.key = eq.left.as<qe::Identifier>();
    } else if (eq.left.kind() == qe::Kind::Column && !eq.left.as<qe::Column>().table) {
      entry.key = eq.left.as<qe::Column>().name;
    } else if (eq.left.kind() == qe::Kind::Var) {
      entry.key = make_identifier(eq.left.as<qe::Var>().this_);
    } else {
      return properties_of(std::move(items));
    }
    entry.value = eq.right;
    options.entries.push_back(std::move(entry));
  }
  return qe::Expression::make(qe::Kind::OptionsProperty, std::move(options));
}

// ===== MySQL table options =====

void Parser::parse_table_options(qe::CreateTable& table) {
  static constexpr std::string_view kGeneric[] = {
      "ENGINE",   "STATS_AUTO_RECALC", "CHECKSUM",   "ROW_FORMAT", "STATS_PERSISTENT",
      "DELAY_KEY_WRITE", "KEY_BLOCK_SIZE", "STATS_SAMPLE_PAGES", "COMPRESSION", "PACK_KEYS",
      "MAX_ROWS", "CONNECTION", "TABLESPACE", "MIN_ROWS", "ENCRYPTION"};
  auto value = [this]() -> std::optional<std::string> {
    if (at_end()) return std::nullopt;
    if (check(TokenType::String)) return fmt::format("'{}'", advance_text());
    if (check(TokenType::Number) || is_name_like_kind(peek().token_type) || check_nonreserved_keyword())
      return advance_text();
    return std::nullopt;
  };
  while (true) {
    match(TokenType::Comma);
    if (is(DialectType::TiDB)) {
      // Options inside executable comments come first, then those written plainly.
      std::vector<qe::TiDBTableOption> from_comments;
      for (const std::string& text : previous_tidb_comment_options(TidbOptionContext::Table)) {
        std::unique_ptr<Parser> sub = tokenize_embedded_text(text);
        while (!sub->at_end()) {
          sub->match(TokenType::Comma);
          std::optional<qe::TiDBTableOption> o = sub->parse_tidb_table_option(true);
          if (!o) sub->fail(std::string(table_messages::kUnsupportedTidbCommentOption));
          from_comments.push_back(std::move(*o));
        }
      }
      if (!from_comments.empty()) {
        for (qe::TiDBTableOption& o : from_comments) table.tidb_table_options.push_back(std::move(o));
        continue;
      }
      if (std::optional<qe::TiDBTableOption> o = parse_tidb_table_option(false)) {
        table.tidb_table_options.push_back(std::move(*o));
        continue;
      }
    }
    if (at_end()) return;
    if (check(TokenType::Default)) {
      const Mark m = save();
      skip();
      bool ok = false;
      if (match_identifier_word("CHARSET") || match_identifier_word("CHARACTER")) {
        match(TokenType::Set);
        if (match(TokenType::Eq)) {
          if (std::optional<std::string> v = value()) {
            table.mysql_table_options.emplace_back("DEFAULT CHARACTER SET", std::move(*v));
            ok = true;
          }
        }
      }
      if (!ok) {
        restore(m);
        return;
      }
      continue;
    }
    bool generic = check(TokenType::AutoIncrement) || check(TokenType::Collate);
    for (std::string_view w : kGeneric) generic = generic || check_identifier_word(w);
    if (generic) {
      std::string key = ascii_upper(advance_text());
      if (!match(TokenType::Eq)) return;
      std::optional<std::string> v = value();
      if (!v) return;
      table.mysql_table_options.emplace_back(std::move(key), std::move(*v));
      continue;
    }
    if (check(TokenType::Comment)) {
      const Mark m = save();
      skip();
      match(TokenType::Eq);
      if (!check(TokenType::String)) {
        restore(m);
        return;
      }
      table.mysql_table_options.emplace_back("COMMENT", fmt::format("'{}'", advance_text()));
      continue;
    }
    if (check_identifier_word("CHARACTER") || check_identifier_word("CHARSET")) {
      const Mark m = save();
      const bool character = match_identifier_word("CHARACTER");
      if (!character) skip();
      std::optional<std::string> v;
      if ((!character || match(TokenType::Set)) && match(TokenType::Eq)) v = value();
      if (!v) {
        restore(m);
        return;
      }
      table.mysql_table_options.emplace_back("CHARACTER SET", std::move(*v));
      continue;
    }
    return;
  }
}

// ===== ClickHouse ENGINE and the clauses around it =====

void Parser::parse_clickhouse_engine_options(std::vector<qe::Expression>& into) {
  while (!at_end()) {
    if (check_identifier_word("ENGINE")) {
      skip();
      if (at_end()) fail("Expected engine name after ENGINE");
      match(TokenType::Eq);
      if (at_end()) fail("Expected engine name after ENGINE");
      const bool quoted = peek().token_type == TokenType::QuotedIdentifier;
      qe::Expression engine = identifier_node(advance_text(), quoted);
      if (match(TokenType::LParen)) {
        qe::Anonymous a;
        a.this_ = std::move(engine);
        if (!check(TokenType::RParen)) a.expressions = parse_expression_list();
        expect(TokenType::RParen);
        engine = qe::Expression::make(qe::Kind::Anonymous, std::move(a));
      }
      into.push_back(make_node(qe::Kind::EngineProperty, std::move(engine)));
    } else if (match(TokenType::Comment)) {
      into.push_back(make_node(qe::Kind::SchemaCommentProperty,
                               check(TokenType::String) ? string_literal(expect_string())
                                                        : parse_expression()));
    } else if (match(TokenType::Partition)) {
      expect(TokenType::By);
      if (check(TokenType::Order) && check_next(TokenType::By)) fail("Expected expression after PARTITION BY");
      std::optional<qe::Expression> e = parse_assignment();
      if (!e) fail("Expected expression after PARTITION BY");
      into.push_back(make_node(qe::Kind::PartitionedByProperty, std::move(*e)));
    } else if (match(TokenType::PrimaryKey)) {
      match(TokenType::Key);
      if (check(TokenType::LParen)) {
        into.push_back(parse_primary_key_impl(false, true));
      } else {
        qe::PrimaryKey pk;
        try {
          pk.expressions.push_back(parse_and());
        } catch (const ParseFailure&) {
          fail("Expected expression after PRIMARY KEY");
        }
        while (match(TokenType::Comma)) {
          std::optional<qe::Expression> f = table_support::parse_field(*this);
          if (!f) break;
          pk.expressions.push_back(std::move(*f));
        }
        into.push_back(qe::Expression::make(qe::Kind::PrimaryKey, std::move(pk)));
      }
    } else if (match(TokenType::Settings)) {
      qe::SettingsProperty s;
      do {
        s.expressions.push_back(parse_expression());
      } while (match(TokenType::Comma));
      into.push_back(qe::Expression::make(qe::Kind::SettingsProperty, std::move(s)));
    } else if (match(TokenType::Sample)) {
      match(TokenType::By);
      into.push_back(make_node(qe::Kind::SampleProperty, parse_expression()));
    } else if (match(TokenType::Order)) {
      expect(TokenType::By);
      qe::OrderBy order;
      if (match(TokenType::LParen)) {
        std::vector<qe::Expression> items;
        if (!check(TokenType::RParen)) {
          do {
            if (std::optional<qe::Ordered> o = parse_order_by_list()) {
              items.push_back(qe::Expression::make(qe::Kind::Ordered, std::move(*o)));
            } else {
              items.push_back(parse_expression());
            }
          } while (match(TokenType::Comma));
        }
        expect(TokenType::RParen);
        qe::Ordered element;
        if (items.size() == 1) {
          element.this_ = qe::Expression::make(qe::Kind::Paren, qe::Paren{std::move(items.front()), {}});
        } else {
          element.this_ = tuple_node(std::move(items));
        }
        order.expressions.push_back(std::move(element));
      } else {
        order = parse_ordered(false);
      }
      into.push_back(qe::Expression::make(qe::Kind::OrderBy, std::move(order)));
    } else if (!is_string_like(peek().token_type) && word_at(*this, 0, "SQL") && peek_at(1) != nullptr &&
               equals_ignore_case(peek_at(1)->text(), "SECURITY")) {
      position += 2;
      into.push_back(make_node(qe::Kind::SqlSecurityProperty,
                               qe::Expression::make(qe::Kind::Identifier, expect_identifier_or_nonreserved())));
    } else if (match_identifier_word("TTL")) {
      into.push_back(parse_ttl());
    } else if (check_identifier_word("SOURCE") || check_identifier_word("LAYOUT")) {
      std::string name = ascii_upper(advance_text());
      if (std::optional<qe::Expression> d = parse_dict_property(std::move(name))) into.push_back(std::move(*d));
    } else if (match_identifier_word("LIFETIME")) {
      into.push_back(parse_dict_range("LIFETIME"));
    } else if (match_identifier_word("RANGE") || match(TokenType::Range)) {
      into.push_back(parse_dict_range("RANGE"));
    } else {
      return;
    }
  }
}

}  // namespace quilm_sql::parser

namespace quilm_sql::parser {

qe::Expression Parser::parse_ttl() {
  qe::MergeTreeTTL ttl;
  NestingStep step(*this);
  static constexpr std::string_view kItemStops[] = {"delete", "recompress", "to", "where", "group", "set"};
  while (true) {
    const Mark item_start = save();
    std::optional<qe::Expression> read;
    try {
      read = parse_bitwise_or();
    } catch (const ParseFailure&) {
      restore(item_start);
    }
    if (!read) {
      // An item the expression reader cannot read is kept as its text, up to a comma, a closing
      // parenthesis or an action word at its own level.
      std::size_t depth = 0;
      while (!at_end()) {
        if (depth == 0) {
          bool stop = check(TokenType::Comma);
          for (std::string_view w : kItemStops) stop = stop || equals_ignore_case(peek_text(), w);
          if (stop) break;
        }
        if (check(TokenType::RParen)) {
          if (depth == 0) break;
          --depth;
        } else if (check(TokenType::LParen)) {
          ++depth;
        }
        skip();
      }
      if (position == item_start.position) break;
      std::string text = tokens_text(item_start.position, position);
      const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
      const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
      read = var_node(first == std::string::npos ? std::string() : text.substr(first, last - first + 1));
    }
    qe::Expression item = std::move(*read);
    if (!at_end() && !is_string_like(peek().token_type)) {
      qe::MergeTreeTTLAction action;
      bool acted = true;
      if (match_word("DELETE")) {
        action.delete_ = boolean_node(true);
      } else if (match_word("RECOMPRESS")) {
        if (match_identifier_word("CODEC")) {
          expect(TokenType::LParen);
          std::vector<qe::Expression> args;
          if (!check(TokenType::RParen)) {
            do {
              args.push_back(parse_expression());
            } while (match(TokenType::Comma));
          }
          expect(TokenType::RParen);
          action.recompress = function_node("CODEC", std::move(args));
        } else {
          // A failure that consumed nothing leaves the codec absent.
          const Mark before = save();
          try {
            action.recompress = parse_bitwise_or();
          } catch (const ParseFailure&) {
            if (position != before.position) throw;
            restore(before);
          }
        }
      } else if (word_at(*this, 0, "TO") && (word_at(*this, 1, "DISK") || word_at(*this, 1, "VOLUME"))) {
        const bool disk = word_at(*this, 1, "DISK");
        position += 2;
        std::optional<qe::Expression> target = table_support::parse_string(*this);
        if (disk) {
          action.to_disk = opt(std::move(target));
        } else {
          action.to_volume = opt(std::move(target));
        }
      } else {
        acted = false;
      }
      if (acted) {
        action.this_ = std::move(item);
        item = qe::Expression::make(qe::Kind::MergeTreeTTLAction, std::move(action));
      }
    }
    ttl.expressions.push_back(std::move(item));
    if (!match(TokenType::Comma)) break;
  }
  ttl.where_ = opt(parse_where());
  if (match(TokenType::Group)) {
    expect(TokenType::By);
    qe::Group group;
    do {
      group.expressions.push_back(parse_expression());
    } while (match(TokenType::Comma));
    ttl.group = qe::Expression::make(qe::Kind::Group, std::move(group));
    if (match(TokenType::Set)) {
      std::vector<qe::Expression> set;
      do {
        set.push_back(parse_expression());
      } while (match(TokenType::Comma));
      ttl.aggregates = tuple_node(std::move(set));
    }
  }
  return qe::Expression::make(qe::Kind::MergeTreeTTL, std::move(ttl));
}

}  // namespace quilm_sql::parser

namespace quilm_sql::parser {

TextPairs Parser::parse_wrapped_properties(bool synapse_entries) {
  expect(TokenType::LParen);
  // A parenthesised group from its `(`, with one space before a token other than `(`, `)` and
  // `,` unless the token before was `(` or `)`: (a,b) gives "(a, b)", (f(x) y) gives "(f(x)y)".
  auto group = [this](std::string& value) {
    skip();
    value += '(';
    std::size_t depth = 1;
    TokenType previous = TokenType::LParen;
    while (!at_end()) {
      const TokenType t = peek().token_type;
      if (t == TokenType::RParen && depth == 1) break;
      if (t == TokenType::LParen) ++depth;
      if (t == TokenType::RParen) --depth;
      if (t != TokenType::LParen && t != TokenType::RParen && t != TokenType::Comma &&
          previous != TokenType::LParen && previous != TokenType::RParen)
        value += ' ';
      value += advance_text();
      previous = t;
    }
    expect(TokenType::RParen);
    value += ')';
  };
  TextPairs pairs;
  while (!check(TokenType::RParen)) {
    std::string key = expect_identifier_or_keyword_text();
    if (equals_ignore_case(key, "partitioned") && match(TokenType::By)) key = "PARTITIONED_BY";
    // Azure Synapse writes entries without a value (HEAP, CLUSTERED COLUMNSTORE INDEX,
    // CLUSTERED INDEX (a, b)): their words and groups are the key, the value empty.
    if (synapse_entries && !check(TokenType::Eq)) {
      while (!at_end() && !check(TokenType::Comma) && !check(TokenType::RParen)) {
        key += ' ';
        if (check(TokenType::LParen)) {
          group(key);
        } else {
          key += expect_identifier_or_keyword_text();
        }
      }
      pairs.emplace_back(std::move(key), std::string());
      if (!match(TokenType::Comma)) break;
      continue;
    }
    expect(TokenType::Eq);
    std::string value;
    if (check(TokenType::LParen)) {
      group(value);
    } else if (check(TokenType::String)) {
      value = fmt::format("'{}'", advance_text());
    } else if (check(TokenType::Number)) {
      value = advance_text();
    } else if (!at_end() && is_name_kind(peek().token_type) && equals_ignore_case(peek_text(), "array") &&
               check_next(TokenType::LBracket)) {
      value = advance_text();
      expect(TokenType::LBracket);
      value += '[';
      auto element = [this, &value]() {
        if (!at_end() && is_name_like_kind(peek().token_type)) {
          value += advance_text();
          return true;
        }
        if (check(TokenType::String)) {
          value += fmt::format("'{}'", advance_text());
          return true;
        }
        return false;
      };
      if (element()) {
        while (check(TokenType::Comma)) {
          skip();
          value += ", ";
          if (!element()) break;
        }
      }
      expect(TokenType::RBracket);
      value += ']';
    } else {
      value = expect_identifier_or_keyword_text();
      // DISTRIBUTION = HASH(a, b): the name and its group.
      if (synapse_entries && check(TokenType::LParen)) group(value);
    }
    pairs.emplace_back(std::move(key), std::move(value));
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::RParen);
  return pairs;
}

}  // namespace quilm_sql::parser

namespace quilm_sql::parser {

qe::Expression Parser::parse_data_deletion_property() {
  skip();
  expect(TokenType::Eq);
  qe::DataDeletionProperty d;
  bool on = false;
  if (match(TokenType::On) || match_identifier_word("ON")) {
    on = true;
  } else {
    match_identifier_word("OFF");
  }
  d.on = boolean_node(on);
  if (check(TokenType::LParen)) {
    do {
      skip();
      if (at_end() || check(TokenType::RParen)) break;
      if (match_identifier_word("FILTER_COLUMN")) {
        expect(TokenType::Eq);
        d.filter_column = column_node(make_identifier(expect_identifier_or_keyword_text()));
      } else if (match_identifier_word("RETENTION_PERIOD")) {
        expect(TokenType::Eq);
        d.retention_period = parse_retention_period();
      } else {
        skip();
      }
    } while (check(TokenType::Comma));
    expect(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::DataDeletionProperty, std::move(d));
}

}  // namespace quilm_sql::parser

namespace quilm_sql::parser {

// ===== ClickHouse dictionary clauses =====

namespace {

// A variable token as a `Var`, a placeholder as its node; nothing at any other token.
std::optional<qe::Expression> var_or_placeholder(Parser& p) {
  if (p.check(TokenType::Var)) return var_node(p.advance_text());
  return p.parse_placeholder();
}

// parse_primary at a saved position; on its failure the position goes back and a variable or
// placeholder is read instead.
std::optional<qe::Expression> primary_or_var(Parser& p) {
  const Parser::Mark m = p.save();
  try {
    return p.parse_primary();
  } catch (const ParseFailure&) {
    p.restore(m);
  }
  return var_or_placeholder(p);
}

}  // namespace

std::optional<qe::Expression> Parser::parse_dict_property(std::string name) {
  if (!match(TokenType::LParen)) return std::nullopt;
  qe::DictProperty d;
  d.this_ = identifier_node(std::move(name));
  if (at_end() || !(is_name_like_kind(peek().token_type) || check_keyword()) || peek_text().empty())
    fail(std::string(table_messages::kDictionaryPropertyKind));
  d.kind = advance_text();
  if (match(TokenType::LParen)) {
    std::vector<qe::Expression> pairs;
    while (true) {
      std::optional<qe::Expression> key = parse_id_var();
      if (!key && !at_end() && !check(TokenType::RParen) && !check(TokenType::Comma))
        key = identifier_node(advance_text());
      std::optional<qe::Expression> value;
      if (key && key->kind() == qe::Kind::Identifier &&
          equals_ignore_case(key->as<qe::Identifier>().name, "structure") && check(TokenType::LParen)) {
        // The structure is kept as its tokens: (id UInt64 , v String).
        std::string text;
        std::size_t depth = 0;
        while (!at_end()) {
          if (match(TokenType::LParen)) {
            text += '(';
            ++depth;
          } else if (match(TokenType::RParen)) {
            text += ')';
            if (--depth == 0) break;
          } else {
            if (!text.empty() && text.back() != '(') text += ' ';
            text += advance_text();
          }
        }
        value = var_node(std::move(text));
      } else {
        value = primary_or_var(*this);
      }
      if (!key && !value) break;
      if (key && value) pairs.push_back(tuple_node({std::move(*key), std::move(*value)}));
      match(TokenType::Comma);
      if (check(TokenType::RParen)) break;
    }
    expect(TokenType::RParen);
    if (!pairs.empty()) d.settings = tuple_node(std::move(pairs));
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::DictProperty, std::move(d));
}

qe::Expression Parser::parse_dict_range(std::string name) {
  expect(TokenType::LParen);
  qe::DictRange r;
  r.this_ = var_node(std::move(name));
  if (!at_end() && equals_ignore_case(peek_text(), "min")) {
    skip();
    r.min = opt(parse_dict_bound());
    if (!at_end() && equals_ignore_case(peek_text(), "max")) skip();
    r.max = opt(parse_dict_bound());
  } else {
    r.max = opt(parse_dict_bound());
    r.min = number_literal("0");
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::DictRange, std::move(r));
}

std::optional<qe::Expression> Parser::parse_dict_bound() {
  if (check(TokenType::Dash) && check_at(*this, 1, TokenType::Number)) {
    skip();
    return number_literal(fmt::format("-{}", advance_text()));
  }
  if (std::optional<qe::Expression> id = parse_id_var()) return id;
  return primary_or_var(*this);
}

}  // namespace quilm_sql::parser
