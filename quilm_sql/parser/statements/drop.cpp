// The DROP statements of the objects, each from its object keyword on (DROP itself and the
// choice of reader are in create_prologue.cpp).
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

}  // namespace

qe::Expression Parser::parse_drop_table(std::vector<std::string> leading_comments, bool iceberg) {
  expect(TokenType::Table);
  qe::DropTable drop;
  if (match_if_exists()) {
    drop.if_exists = true;
  } else if (is(DialectType::ClickHouse) && check(TokenType::If)) {
    const ParserToken* next = peek_at(1);
    if (next != nullptr && equals_ignore_case(next->text(), "EMPTY")) {
      skip();
      skip();
    }
  }
  do {
    drop.names.push_back(parse_object_name());
  } while (match(TokenType::Comma));
  if (match(TokenType::Cascade)) {
    if (match_identifier_word("CONSTRAINTS"))
      drop.cascade_constraints = true;
    else
      drop.cascade = true;
  } else if (match(TokenType::Restrict)) {
    drop.restrict = true;
  }
  drop.purge = match_identifier_word("PURGE");
  if (is(DialectType::ClickHouse)) {
    parse_on_cluster();
    drop.sync = match_identifier_word("SYNC");
    // NO arrives as its own keyword token.
    if (!match(TokenType::No)) match_identifier_word("NO");
    match_identifier_word("DELAY");
  }
  drop.leading_comments = std::move(leading_comments);
  drop.iceberg = iceberg;
  return qe::Expression::make(qe::Kind::DropTable, std::move(drop));
}

qe::Expression Parser::parse_drop_view(bool materialized) {
  expect(TokenType::View);
  qe::DropView drop;
  drop.if_exists = match_if_exists();
  drop.name = parse_object_name();
  if (is(DialectType::ClickHouse)) {
    parse_on_cluster();
    match_identifier_word("SYNC");
  }
  // DROP VIEW ... CASCADE is what dbt's adapters write (PostgreSQL, Redshift, DuckDB,
  // Snowflake): left in place it would fail the whole statement. The record has no field for it,
  // so the word is read and not kept.
  match_cascade_or_restrict();
  drop.materialized = materialized;
  return qe::Expression::make(qe::Kind::DropView, std::move(drop));
}

qe::Expression Parser::parse_drop_type() {
  expect(TokenType::Type);
  qe::DropType drop;
  drop.if_exists = match_if_exists();
  drop.name = parse_object_name();
  drop.cascade = match_cascade_or_restrict();
  return qe::Expression::make(qe::Kind::DropType, std::move(drop));
}

qe::Expression Parser::parse_drop_index() {
  expect(TokenType::Index);
  qe::DropIndex drop;
  drop.concurrently = match_identifier_word("CONCURRENTLY");
  drop.if_exists = match_if_exists();
  drop.name = parse_object_name();
  if (match(TokenType::On)) drop.table = parse_object_name();
  // As for DROP VIEW: PostgreSQL's DROP INDEX ... CASCADE, read and not kept.
  match_cascade_or_restrict();
  return qe::Expression::make(qe::Kind::DropIndex, std::move(drop));
}

qe::Expression Parser::parse_drop_schema() {
  expect(TokenType::Schema);
  qe::DropSchema drop;
  drop.if_exists = match_if_exists();
  drop.name = expect_identifier_or_nonreserved();
  // DROP SCHEMA db.s (what dbt writes in Snowflake, BigQuery and Databricks): the parts after
  // the first are joined into the one name; left in place they would fail the statement.
  while (match(TokenType::Dot)) {
    drop.name.name += '.';
    drop.name.name += expect_identifier_or_nonreserved().name;
  }
  drop.cascade = match_cascade_or_restrict();
  return qe::Expression::make(qe::Kind::DropSchema, std::move(drop));
}

qe::Expression Parser::parse_drop_trigger() {
  expect(TokenType::Trigger);
  qe::DropTrigger drop;
  drop.if_exists = match_if_exists();
  drop.name = qe::make_identifier(expect_identifier_text());
  if (match(TokenType::On)) drop.table = parse_object_name();
  drop.cascade = match_cascade_or_restrict();
  return qe::Expression::make(qe::Kind::DropTrigger, std::move(drop));
}

qe::Expression Parser::parse_drop_database() {
  expect(TokenType::Database);
  qe::DropDatabase drop;
  drop.if_exists = match_if_exists();
  if (!drop.if_exists && is(DialectType::ClickHouse) && check(TokenType::If)) {
    const ParserToken* next = peek_at(1);
    if (next != nullptr && equals_ignore_case(next->text(), "EMPTY")) {
      skip();
      skip();
    }
  }
  drop.name = expect_identifier_or_nonreserved();
  if (is(DialectType::ClickHouse)) {
    parse_on_cluster();
    drop.sync = match_identifier_word("SYNC");
  }
  // DROP DATABASE ... CASCADE (Spark and Databricks, what dbt writes to drop a schema there):
  // read and not kept, as for DROP VIEW.
  match_cascade_or_restrict();
  return qe::Expression::make(qe::Kind::DropDatabase, std::move(drop));
}

qe::Opt<std::vector<qe::DataType>> Parser::parse_drop_parameter_types() {
  if (!match(TokenType::LParen)) return {};
  std::vector<qe::DataType> types;
  if (!check(TokenType::RParen)) {
    do {
      types.push_back(parse_data_type());
    } while (match(TokenType::Comma));
  }
  expect(TokenType::RParen);
  return types;
}

qe::Expression Parser::parse_drop_function() {
  expect(TokenType::Function);
  qe::DropFunction drop;
  drop.if_exists = match_if_exists();
  drop.name = parse_object_name();
  drop.parameters = parse_drop_parameter_types();
  drop.cascade = match_cascade_or_restrict();
  return qe::Expression::make(qe::Kind::DropFunction, std::move(drop));
}

qe::Expression Parser::parse_drop_sequence() {
  expect(TokenType::Sequence);
  qe::DropSequence drop;
  drop.if_exists = match_if_exists();
  drop.name = parse_object_name();
  drop.cascade = match_cascade_or_restrict();
  return qe::Expression::make(qe::Kind::DropSequence, std::move(drop));
}

qe::Expression Parser::parse_drop_procedure() {
  expect(TokenType::Procedure);
  qe::DropProcedure drop;
  drop.if_exists = match_if_exists();
  drop.name = parse_object_name();
  drop.parameters = parse_drop_parameter_types();
  drop.cascade = match_cascade_or_restrict();
  return qe::Expression::make(qe::Kind::DropProcedure, std::move(drop));
}

}  // namespace quilm_sql::parser
