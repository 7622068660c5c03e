// CREATE TABLE property clauses: the fixed sequence after the column list (or the name), and the
// clauses that stand in place of it. The dialect clause readers it calls live beside it:
// table_layout.cpp, table_options.cpp, hive_properties.cpp and clickhouse_engine.cpp.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;
using TextPairs = std::vector<std::pair<std::string, std::string>>;

}  // namespace quilm_sql::parser

// Nodes and lists that the property readers of several files build alike.
namespace quilm_sql::parser::table_support {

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

}  // namespace quilm_sql::parser::table_support

namespace quilm_sql::parser {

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

}  // namespace quilm_sql::parser
