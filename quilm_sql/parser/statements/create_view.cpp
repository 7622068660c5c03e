// CREATE VIEW (plain, materialized, secure, Teradata REPLACE VIEW), from the keyword VIEW to the
// end of the view's query. Column lineage reads the view through `query`, which holds the query
// itself, never a wrapper for the parentheses around it.
#include <fmt/format.h>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

using D = DialectType;

// Consumes both words when they are present, so a caller must keep the result: a second call at
// the same place finds them gone.
bool copy_grants_follow(Parser& p) { return p.match_words({"COPY", "GRANTS"}); }

qe::Expression raw_text(std::string text) {
  qe::Raw raw;
  raw.sql = std::move(text);
  return qe::Expression::make(qe::Kind::Raw, std::move(raw));
}

}  // namespace

// Consumes the word it recognises; on any other word it returns nullopt and leaves the parser
// where it was.
std::optional<qe::SqlSecurity> Parser::parse_function_security() {
  if (match_identifier_word("DEFINER")) return qe::SqlSecurity::Definer;
  if (match_identifier_word("INVOKER")) return qe::SqlSecurity::Invoker;
  if (match_identifier_word("NONE")) return qe::SqlSecurity::None;
  return std::nullopt;
}

// Whatever stood before VIEW has been read by the caller and arrives as arguments, so the current
// token must be VIEW. The clauses after the name are tried in a fixed order and nearly all are
// optional; moving one changes which statements are accepted.
qe::Expression Parser::parse_create_view(bool or_replace, bool or_alter, bool materialized,
                                         bool temporary, std::optional<std::string> algorithm,
                                         std::optional<std::string> definer,
                                         std::optional<qe::SqlSecurity> security, bool secure) {
  expect(TokenType::View);
  qe::CreateView view;
  view.or_replace = or_replace;
  view.or_alter = or_alter;
  view.materialized = materialized;
  view.temporary = temporary;
  view.secure = secure;
  if (algorithm) view.algorithm = std::move(*algorithm);
  if (definer) view.definer = std::move(*definer);
  // A security clause from before VIEW leaves security_after_name alone, which tells it apart from
  // SQL SECURITY written after the name. It also means the clause loop below will not read a
  // second one.
  if (security) {
    view.security = *security;
    view.security_sql_style = true;
  }
  // All three tokens are tested before any is consumed, so a partial match leaves the position
  // unchanged for parse_object_name.
  if (check(TokenType::If) && check_next(TokenType::Not)) {
    const ParserToken* third = peek_at(2);
    if (third != nullptr && third->token_type == TokenType::Exists) {
      position += 3;
      view.if_not_exists = true;
    }
  }
  view.name = parse_object_name();
  const bool clickhouse = is(D::ClickHouse);
  // Steps over the word and the one token after it; the value is not stored in the view.
  if (clickhouse && check_identifier_word("UUID")) {
    skip();
    skip();
  }
  if (auto cluster = parse_on_cluster()) view.on_cluster = std::move(*cluster);
  if (match(TokenType::To)) view.to_table = parse_object_name();
  // COPY GRANTS is accepted before or after the column list. The flag is kept in a local so that
  // the later attempt runs only when this one found nothing.
  bool copy_grants = copy_grants_follow(*this);
  if (auto policy = parse_row_access_policy()) view.row_access_policy = std::move(*policy);
  if (is(D::Snowflake)) {
    for (auto& [key, value] : parse_snowflake_table_options())
      view.table_properties.push_back(raw_text(fmt::format("{}={}", key, value)));
  }

  // Materialized and ClickHouse views may give columns with types, so a full schema is tried
  // first. If that yields no Schema node, the parser goes back to the parenthesis and the list is
  // read as plain view columns. Other views go straight to the plain list.
  if (check(TokenType::LParen)) {
    Mark open = save();
    bool listed = false;
    if (materialized || clickhouse) {
      std::optional<qe::Expression> schema = parse_column_list_schema(std::nullopt);
      if (schema && schema->is(qe::Kind::Schema)) {
        qe::Schema s = std::move(schema->as<qe::Schema>());
        // The position is now just past the closing parenthesis, so position - 2 is the last token
        // inside. With `(a Int NOT NULL)` opening at token 10, the parenthesis closes at 15 and
        // position is 16: first is token 11 and last is token 14.
        if (clickhouse && position >= 2) {
          const ParserToken& first = tokens[open.position + 1];
          const ParserToken& last = tokens[position - 2];
          std::string inside = source_substring(source, first.span.start, last.span.end);
          // One NOT NULL anywhere in the list replaces all the parsed columns with a single raw
          // node holding the trimmed source text, so code that walks the schema cannot count on
          // one expression per column.
          if (ascii_upper(inside).find("NOT NULL") != std::string::npos) {
            std::size_t b = inside.find_first_not_of(" \t\r\n\f\v");
            std::size_t e = inside.find_last_not_of(" \t\r\n\f\v");
            s.expressions.clear();
            s.expressions.push_back(
                raw_text(b == std::string::npos ? std::string() : inside.substr(b, e - b + 1)));
          }
        }
        view.schema = std::move(s);
        if (match_words({"KEY"})) {
          qe::UniqueKeyProperty key;
          key.expressions = parse_wrapped_identifiers();
          view.unique_key = std::move(key);
        }
        listed = true;
      } else {
        restore(open);
      }
    }
    if (!listed) view.columns = parse_view_column_list();
  }

  if (!copy_grants) copy_grants = copy_grants_follow(*this);
  view.copy_grants = copy_grants;
  // Tried again only when no policy was found before the columns, so an earlier one is never
  // overwritten.
  if (!view.row_access_policy) {
    if (auto policy = parse_row_access_policy()) view.row_access_policy = std::move(*policy);
  }

  // COMMENT and the security clause may come in either order. Each pass that continues has
  // consumed at least one token, so the loop ends.
  while (true) {
    if (!view.comment && check(TokenType::Comment)) {
      skip();
      match(TokenType::Eq);
      view.comment = expect_string();
      continue;
    }
    // Placed after the COMMENT test on purpose: with the security already known, a following
    // COMMENT is still read before the loop stops here.
    if (view.security) break;
    if (check_identifier_word("SQL") && peek_at(1) != nullptr &&
        equals_ignore_case(peek_at(1)->text(), "SECURITY")) {
      skip();
      skip();
      if (auto kind = parse_function_security()) view.security = *kind;
      view.security_sql_style = true;
      view.security_after_name = true;
      continue;
    }
    // The bare SECURITY spelling sets security_sql_style to false, while SQL SECURITY sets it to
    // true; the flag keeps the two spellings distinct.
    if (match_identifier_word("SECURITY")) {
      if (auto kind = parse_function_security()) view.security = *kind;
      view.security_sql_style = false;
      view.security_after_name = false;
      continue;
    }
    break;
  }

  if (match_identifier_word("TAG") && match(TokenType::LParen)) {
    while (true) {
      std::string name = expect_identifier_text();
      std::string value;
      // A tag without `=` is stored with an empty value: `TAG (a = 'x', b)` gives a with x and b
      // with nothing.
      if (match(TokenType::Eq)) value = expect_string();
      view.tags.push_back({std::move(name), std::move(value)});
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
  }
  if (match_identifier_word("OPTIONS")) view.options = parse_options_list();
  if (match_identifier_word("BUILD")) {
    if (match_identifier_word("IMMEDIATE"))
      view.build = "IMMEDIATE";
    else if (match_identifier_word("DEFERRED"))
      view.build = "DEFERRED";
    else
      view.build = ascii_upper(expect_identifier_or_keyword_text());
  }
  if (match(TokenType::Refresh)) {
    // For ClickHouse the refresh schedule is skipped up to one of the stop words and not stored,
    // and APPEND is dropped too. Other dialects parse the clause into view.refresh.
    if (clickhouse) {
      while (!at_end() && !check(TokenType::As) && !check(TokenType::Semicolon) &&
             !check_identifier_word("POPULATE") && !check_identifier_word("TO") &&
             !check_identifier_word("APPEND") && !check_identifier_word("ENGINE"))
        skip();
      match_identifier_word("APPEND");
    } else {
      view.refresh = parse_refresh_trigger_property();
    }
  }
  if (!view.to_table && match(TokenType::To)) view.to_table = parse_object_name();
  // ClickHouse can also put the columns after the target table, as in `TO t (a Int)`. This is
  // tried only if no schema was read earlier, and is undone if the parentheses hold something
  // else.
  if (clickhouse && !view.schema && check(TokenType::LParen)) {
    Mark open = save();
    std::optional<qe::Expression> schema = parse_column_list_schema(std::nullopt);
    if (schema && schema->is(qe::Kind::Schema))
      view.schema = std::move(schema->as<qe::Schema>());
    else
      restore(open);
  }
  // Redshift's BACKUP YES | NO, which dbt writes before AUTO REFRESH, is kept as the same
  // property a table's BACKUP gives. NO is a keyword token; YES is a word.
  auto yes_or_no = [this] { return check_word("YES") || check_word("NO"); };
  if (check_identifier_word("BACKUP") && peek_at(1) != nullptr) {
    const Mark backup = save();
    skip();
    if (yes_or_no()) {
      qe::BackupProperty property{var_node(ascii_upper(advance_text()))};
      view.table_properties.push_back(
          qe::Expression::make(qe::Kind::BackupProperty, std::move(property)));
    } else {
      // Without YES or NO after it, BACKUP is given back so that later clauses see it unconsumed.
      restore(backup);
    }
  }
  if (match_words({"AUTO", "REFRESH"})) {
    if (match_identifier_word("YES"))
      view.auto_refresh = true;
    else if (match_word("NO"))
      view.auto_refresh = false;
  }
  // Snowflake options are read both before the column list and here. Both calls append to
  // table_properties, so the source order is kept.
  if (is(D::Snowflake)) {
    for (auto& [key, value] : parse_snowflake_table_options())
      view.table_properties.push_back(raw_text(fmt::format("{}={}", key, value)));
  }
  if (clickhouse && materialized) {
    parse_clickhouse_engine_options(view.table_properties);
    if (match_identifier_word("POPULATE"))
      view.clickhouse_population = "POPULATE";
    else if (match_identifier_word("EMPTY"))
      view.clickhouse_population = "EMPTY";
  }

  // SELECT or WITH can start the query without AS and is only looked at here, not consumed. If
  // neither they nor AS follow, the view is returned with no query.
  bool query_follows = check(TokenType::Select) || check(TokenType::With);
  if (!query_follows && match(TokenType::As)) query_follows = true;
  if (query_follows) {
    // Reached only after AS, since SELECT or WITH would otherwise be the current token. `LOCKING
    // ROW FOR ACCESS` gives locking_mode ROW and locking_access ACCESS.
    if (check(TokenType::Lock) || check_identifier_word("LOCKING")) {
      skip();
      if (match(TokenType::Database))
        view.locking_mode = "DATABASE";
      else if (match(TokenType::Table))
        view.locking_mode = "TABLE";
      else if (match(TokenType::Row))
        view.locking_mode = "ROW";
      else if (match_identifier_word("DATABASE"))
        view.locking_mode = "DATABASE";
      if (match(TokenType::For)) {
        for (std::string_view access : {"ACCESS", "READ", "WRITE"}) {
          if (match_identifier_word(access)) {
            view.locking_access = std::string(access);
            break;
          }
        }
      }
    }
    // The parentheses are consumed here and remembered only in query_parenthesized, which keeps
    // the bare query in view.query.
    if (match(TokenType::LParen)) {
      view.query = check(TokenType::With) ? parse_statement() : parse_select_with_set_operations();
      expect(TokenType::RParen);
      view.query_parenthesized = true;
    } else if (check(TokenType::With)) {
      view.query = parse_statement();
    } else {
      view.query = parse_select_with_set_operations();
    }
    // Read after the query because the clause trails it; all four words must match for the flag to
    // be set.
    view.no_schema_binding = match_words({"WITH", "NO", "SCHEMA", "BINDING"});
  }
  return qe::Expression::make(qe::Kind::CreateView, std::move(view));
}

// Reads names with optional OPTIONS and COMMENT, in that order, but no types. At least one name is
// required, since the first is expected before any test for the closing parenthesis.
std::vector<qe::ViewColumn> Parser::parse_view_column_list() {
  expect(TokenType::LParen);
  std::vector<qe::ViewColumn> columns;
  while (true) {
    qe::ViewColumn column;
    column.name.name = expect_identifier_text();
    if (match_identifier_word("OPTIONS")) column.options = parse_options_list();
    if (match(TokenType::Comment)) column.comment = expect_string();
    columns.push_back(std::move(column));
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::RParen);
  return columns;
}

}  // namespace quilm_sql::parser
