// Column definitions: the CREATE TABLE / ALTER TABLE column with its option loop, the column of
// other column lists with its constraints, generated and computed columns, tag lists and the
// TiDB AUTO_RANDOM attribute.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"
#include "quilm_sql/tokens/tokenizer.h"

namespace quilm_sql::parser {

using typed::var_node;

using namespace table_support;
using CT = qe::ConstraintType;
using CC = qe::ColumnConstraint;

namespace {

void add_constraint(qe::ColumnDef& c, CC constraint, std::optional<CT> order) {
  c.constraints.push_back(std::move(constraint));
  if (order) c.constraint_order.push_back(*order);
}

// The inside of `KEYWORD ( ... )` whose content the column keeps as text or skips; the text
// between the parentheses as laid out in the source.
std::string read_skipped_list(Parser& p) {
  p.skip();
  p.expect(TokenType::LParen);
  const std::size_t start = p.position;
  skip_to_closing_paren(p);
  const std::size_t end = p.position;
  p.expect(TokenType::RParen);
  return p.tokens_text(start, end);
}

// The tokens after EPHEMERAL that end the column rather than start its default.
bool ends_ephemeral(const Parser& p) {
  return p.at_end() || p.check(TokenType::RParen) || p.check(TokenType::Comma) ||
         p.check(TokenType::Comment) || p.check_identifier_word("CODEC") ||
         p.check_identifier_word("TTL");
}

void read_check(Parser& p, qe::ColumnDef& c, bool named) {
  p.skip();
  bool recorded = false;
  if (p.match(TokenType::LParen)) {
    NestingStep step(p);
    qe::Expression e = p.parse_expression();
    p.expect(TokenType::RParen);
    add_constraint(c, CC(qe::ColumnConstraint_Check{std::move(e)}), std::nullopt);
    recorded = true;
  } else if (p.is(DialectType::ClickHouse)) {
    add_constraint(c, CC(qe::ColumnConstraint_Check{p.parse_or()}), std::nullopt);
    recorded = true;
  }
  if (recorded || named) c.constraint_order.push_back(CT::Check);
}

void read_nulls_not_distinct(Parser& p, qe::ColumnDef& c) {
  if (p.match_words({"NULLS", "NOT", "DISTINCT"})) c.unique_nulls_not_distinct = true;
}

void read_named_constraint(Parser& p, qe::ColumnDef& c) {
  p.skip();
  std::string name = p.expect_identifier_text();
  if (p.match(TokenType::References)) {
    qe::ForeignKeyRef ref = p.parse_references_clause();
    ref.constraint_name = std::move(name);
    add_constraint(c, CC(qe::ColumnConstraint_References{std::move(ref)}), CT::References);
  } else if (p.check(TokenType::PrimaryKey) && p.check_next(TokenType::Key)) {
    p.skip();
    p.skip();
    c.primary_key = true;
    c.primary_key_constraint_name = std::move(name);
    c.constraint_order.push_back(CT::PrimaryKey);
  } else if (p.match(TokenType::Unique)) {
    c.unique = true;
    c.unique_constraint_name = std::move(name);
    read_nulls_not_distinct(p, c);
    c.constraint_order.push_back(CT::Unique);
  } else if (p.check(TokenType::Not) && p.check_next(TokenType::Null)) {
    p.skip();
    p.skip();
    c.nullable = false;
    c.not_null_constraint_name = std::move(name);
    c.constraint_order.push_back(CT::NotNull);
  } else if (p.check(TokenType::Check)) {
    c.check_constraint_name = std::move(name);
    read_check(p, c, true);
  }
  // Any other token: the name is dropped and the next pass looks at that token.
}

void read_identity(Parser& p, qe::ColumnDef& c) {
  p.skip();
  c.auto_increment = true;
  c.constraint_order.push_back(CT::AutoIncrement);
  if (p.match(TokenType::LParen)) {
    c.auto_increment_start = p.parse_primary();
    if (p.match(TokenType::Comma)) c.auto_increment_increment = p.parse_primary();
    p.expect(TokenType::RParen);
  }
  while (true) {
    if (p.match_word("START")) {
      c.auto_increment_start = p.parse_primary();
    } else if (p.match_word("INCREMENT")) {
      c.auto_increment_increment = p.parse_primary();
    } else if (p.match_identifier_word("NOORDER")) {
      c.auto_increment_order = false;
    } else if (p.match(TokenType::Order)) {
      c.auto_increment_order = true;
    } else {
      break;
    }
  }
}

void read_collation(Parser& p, qe::ColumnDef& c) {
  p.skip();
  qe::Identifier id = p.expect_identifier_or_keyword();
  while (p.match(TokenType::Dot)) {
    qe::Identifier part = p.expect_identifier_or_keyword();
    std::string joined = part.quoted ? fmt::format("{}.\"{}\"", id.name, part.name)
                                     : fmt::format("{}.{}", id.name, part.name);
    id = make_identifier(std::move(joined));
  }
  add_constraint(c, CC(qe::ColumnConstraint_Collate{std::move(id)}), CT::Collate);
}

void read_compress(Parser& p, qe::ColumnDef& c) {
  p.skip();
  std::vector<qe::Expression> values;
  if (p.match(TokenType::LParen)) {
    values = p.parse_expression_list();
    p.expect(TokenType::RParen);
  } else if (p.check(TokenType::String)) {
    values.push_back(p.parse_primary());
  }
  c.compress = std::move(values);
}

void read_ephemeral(Parser& p, qe::ColumnDef& c) {
  p.skip();
  if (ends_ephemeral(p)) {
    c.ephemeral = qe::Opt<qe::Expression>();
    return;
  }
  const std::size_t start = p.position;
  std::optional<qe::Expression> value;
  try {
    value = p.parse_bitwise_or();
  } catch (const ParseFailure&) {
    if (p.position != start) throw;
    p.position = start;
    value = qe::Expression(qe::Kind::Null);
  }
  c.ephemeral = qe::Opt<qe::Expression>(std::move(*value));
  if (c.no_type && !ends_ephemeral(p)) {
    c.data_type = p.parse_data_type();
    c.no_type = false;
  }
}

void read_tags(Parser& p, qe::ColumnDef& c) {
  if (p.check(TokenType::With)) p.skip();
  p.skip();
  qe::Tags tags;
  tags.expressions = p.parse_tag_list();
  add_constraint(c, CC(qe::ColumnConstraint_Tags{std::move(tags)}), CT::Tags);
}

void read_auto_random(Parser& p, qe::ColumnDef& c) {
  p.skip();
  c.auto_random = p.parse_auto_random_bits(false);
  c.constraint_order.push_back(CT::AutoRandom);
}

// The TiDB executable comments around the cursor, read as AUTO_RANDOM attributes; true when
// there were any.
bool read_tidb_column_comments(Parser& p, qe::ColumnDef& c) {
  std::vector<std::string> texts = p.previous_tidb_comment_options(Parser::TidbOptionContext::Column);
  if (texts.empty()) return false;
  for (const std::string& text : texts) {
    if (c.auto_random) p.fail(std::string(table_messages::kDuplicateAutoRandom));
    std::unique_ptr<Parser> sub = p.tokenize_embedded_text(text);
    if (!sub->match_identifier_word("AUTO_RANDOM"))
      sub->fail(std::string(table_messages::kAutoRandomInComment));
    qe::TiDBAutoRandom bits = sub->parse_auto_random_bits(true);
    if (!sub->at_end()) sub->fail(std::string(table_messages::kTokensAfterAutoRandom));
    c.auto_random = std::move(bits);
    c.constraint_order.push_back(CT::AutoRandom);
  }
  return true;
}

// One form of the column option loop: its test at the cursor and its reader. The rows are tried
// in order, and the order matters: NOT NULL before NOT FOR REPLICATION before NOT CASESPECIFIC,
// a named constraint before the unnamed forms, AS with a parenthesis only after the other words.
struct ColumnOptionForm {
  bool (*test)(const Parser&);
  void (*read)(Parser&, qe::ColumnDef&);
};

bool is_clickhouse(const Parser& p) { return p.is(DialectType::ClickHouse); }

constexpr ColumnOptionForm kColumnOptionForms[] = {
    {[](const Parser& p) { return p.check(TokenType::Not) && p.check_next(TokenType::Null); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       p.skip();
       c.nullable = false;
       c.constraint_order.push_back(CT::NotNull);
     }},
    {[](const Parser& p) { return p.check(TokenType::Null); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.nullable = true;
       c.constraint_order.push_back(CT::Null);
     }},
    {[](const Parser& p) { return p.check(TokenType::PrimaryKey) && p.check_next(TokenType::Key); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       p.skip();
       c.primary_key = true;
       if (p.match(TokenType::Asc)) {
         c.primary_key_order = qe::SortDirection::Asc;
       } else if (p.match(TokenType::Desc)) {
         c.primary_key_order = qe::SortDirection::Desc;
       }
       c.constraint_order.push_back(CT::PrimaryKey);
     }},
    {[](const Parser& p) { return p.check(TokenType::Constraint); }, read_named_constraint},
    {[](const Parser& p) { return p.check(TokenType::Unique); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.unique = true;
       read_nulls_not_distinct(p, c);
       c.constraint_order.push_back(CT::Unique);
     }},
    {[](const Parser& p) { return p.check(TokenType::Check); },
     [](Parser& p, qe::ColumnDef& c) { read_check(p, c, false); }},
    {[](const Parser& p) {
       return p.is(DialectType::TiDB) && p.check_identifier_word("AUTO_RANDOM");
     },
     read_auto_random},
    {[](const Parser& p) { return p.check(TokenType::AutoIncrement) || p.check_word("IDENTITY"); },
     read_identity},
    {[](const Parser& p) { return p.check(TokenType::Default); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.default_ = is_clickhouse(p) ? p.parse_expression() : p.parse_unary();
       c.constraint_order.push_back(CT::Default);
     }},
    {[](const Parser& p) { return p.check(TokenType::ForeignKey) && p.check_next(TokenType::Key); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       p.skip();
       p.expect(TokenType::References);
       qe::ForeignKeyRef ref = p.parse_references_clause();
       ref.has_foreign_key_keywords = true;
       add_constraint(c, CC(qe::ColumnConstraint_References{std::move(ref)}), CT::References);
     }},
    {[](const Parser& p) { return p.check(TokenType::Collate); }, read_collation},
    {[](const Parser& p) { return p.check(TokenType::Comment); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       add_constraint(c, CC(qe::ColumnConstraint_Comment{p.expect_string()}), CT::Comment);
     }},
    {[](const Parser& p) { return p.check(TokenType::References); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       add_constraint(c, CC(qe::ColumnConstraint_References{p.parse_references_clause()}),
                      CT::References);
     }},
    {[](const Parser& p) { return p.check(TokenType::Generated); },
     [](Parser& p, qe::ColumnDef& c) { p.parse_generated_clause(c); }},
    {[](const Parser& p) { return p.check(TokenType::On) && p.check_next(TokenType::Update); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       p.skip();
       c.on_update = p.parse_unary();
       c.constraint_order.push_back(CT::OnUpdate);
     }},
    {[](const Parser& p) { return p.check_identifier_word("VISIBLE"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.visible = true;
     }},
    {[](const Parser& p) { return p.check_identifier_word("INVISIBLE"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.visible = false;
     }},
    {[](const Parser& p) { return p.check_identifier_word("ENCODE"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.encoding = p.expect_identifier_or_keyword_text();
       c.constraint_order.push_back(CT::Encode);
     }},
    {[](const Parser& p) { return !is_clickhouse(p) && p.check(TokenType::Format); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.format = p.expect_string();
     }},
    {[](const Parser& p) { return p.check_identifier_word("TITLE"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.title = p.expect_string();
     }},
    {[](const Parser& p) { return p.check_identifier_word("INLINE"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       p.match_identifier_word("LENGTH");
       c.inline_length = static_cast<std::uint64_t>(p.expect_number());
     }},
    {[](const Parser& p) { return p.check_identifier_word("COMPRESS"); }, read_compress},
    {[](const Parser& p) { return p.check_identifier_word("CHARACTER"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       p.match(TokenType::Set);
       c.character_set = p.expect_identifier_or_keyword_text();
     }},
    {[](const Parser& p) { return p.check_identifier_word("UPPERCASE"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.uppercase = true;
     }},
    {[](const Parser& p) { return p.check_identifier_word("CASESPECIFIC"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.casespecific = true;
     }},
    {[](const Parser& p) {
       return word_at(p, 0, "NOT") && word_at(p, 1, "FOR") && word_at(p, 2, "REPLICATION");
     },
     [](Parser& p, qe::ColumnDef& c) {
       p.position += 3;
       c.not_for_replication = true;
     }},
    {[](const Parser& p) { return p.check(TokenType::Not) && name_word_at(p, 1, "CASESPECIFIC"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.position += 2;
       c.casespecific = false;
     }},
    {[](const Parser& p) {
       return p.check_word("TAG") || (p.check(TokenType::With) && word_at(p, 1, "TAG"));
     },
     read_tags},
    {[](const Parser& p) { return p.check_identifier_word("CODEC"); },
     [](Parser& p, qe::ColumnDef& c) { c.codec = read_skipped_list(p); }},
    {[](const Parser& p) { return p.check(TokenType::As); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       if (p.check(TokenType::LParen)) p.parse_computed_column(c);
     }},
    {[](const Parser& p) { return p.check_identifier_word("STATISTICS"); },
     [](Parser& p, qe::ColumnDef&) { read_skipped_list(p); }},
    {[](const Parser& p) { return p.check_identifier_word("EPHEMERAL"); }, read_ephemeral},
    {[](const Parser& p) { return p.check_identifier_word("ALIAS"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.alias_expr = p.parse_or();
     }},
    {[](const Parser& p) { return p.check(TokenType::Materialized) && !p.check_next(TokenType::View); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.materialized_expr = p.parse_or();
     }},
    {[](const Parser& p) { return is_clickhouse(p) && p.check_identifier_word("EXPRESSION"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.materialized_expr = p.parse_or();
     }},
    {[](const Parser& p) {
       return is_clickhouse(p) &&
              (p.check_identifier_word("HIERARCHICAL") || p.check_identifier_word("IS_OBJECT_ID") ||
               p.check_identifier_word("INJECTIVE") || p.check_identifier_word("BIDIRECTIONAL"));
     },
     [](Parser& p, qe::ColumnDef&) { p.skip(); }},
    {[](const Parser& p) { return p.check_identifier_word("TTL"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       c.ttl_expr = p.parse_expression();
     }},
    {[](const Parser& p) {
       return is_clickhouse(p) && p.check(TokenType::Settings) && p.check_next(TokenType::LParen);
     },
     [](Parser& p, qe::ColumnDef&) { read_skipped_list(p); }},
    {[](const Parser& p) {
       return p.check_identifier_word("DEFERRABLE") || p.check_identifier_word("DEFERRED") ||
              p.check_identifier_word("IMMEDIATE");
     },
     [](Parser& p, qe::ColumnDef&) { p.skip(); }},
    {[](const Parser& p) { return p.check(TokenType::Not) && name_word_at(p, 1, "DEFERRABLE"); },
     [](Parser& p, qe::ColumnDef&) { p.position += 2; }},
};

qe::ColumnDef new_column(qe::Identifier name, std::optional<qe::DataType> type) {
  qe::ColumnDef c;
  c.name = std::move(name);
  c.no_type = !type.has_value();
  c.data_type = type ? std::move(*type) : qe::DataType(qe::DataType::Custom{""});
  return c;
}

}  // namespace

qe::ColumnDef Parser::parse_column_options() {
  qe::Identifier name;
  if (is(DialectType::ClickHouse)) {
    name = expect_identifier_or_keyword();
    while (match(TokenType::Dot)) {
      qe::Identifier part = expect_identifier_or_nonreserved();
      name.name = fmt::format("{}.{}", name.name, part.name);
    }
  } else {
    name = expect_identifier_or_nonreserved();
  }

  if (check(TokenType::As)) {
    qe::ColumnDef c = new_column(std::move(name), qe::DataType(qe::DataType::Custom{""}));
    skip();
    if (check(TokenType::LParen)) {
      parse_computed_column(c);
    } else if (is(kTsqlFamily)) {
      // T-SQL writes the computed column's expression without parentheses too.
      parse_computed_column(c, false);
    }
    return c;
  }
  std::optional<qe::DataType> type;
  const bool untyped =
      check(TokenType::Comma) || check(TokenType::RParen) ||
      (is(DialectType::ClickHouse) &&
       (check_identifier_word("ALIAS") || check(TokenType::Default) ||
        check(TokenType::Materialized) || check_identifier_word("EPHEMERAL")));
  if (!untyped) type = parse_column_data_type();
  qe::ColumnDef c = new_column(std::move(name), std::move(type));

  while (true) {
    if (match_identifier_word("UNSIGNED")) {
      c.unsigned_ = true;
    } else if (match_identifier_word("ZEROFILL")) {
      c.zerofill = true;
    } else if (!match_identifier_word("SIGNED")) {
      break;
    }
  }

  if (check_identifier_word("OPTIONS")) {
    skip();
    c.options = parse_options_list();
  }

  while (true) {
    if (is(DialectType::TiDB) && read_tidb_column_comments(*this, c)) continue;
    bool matched = false;
    for (const ColumnOptionForm& form : kColumnOptionForms) {
      if (!form.test(*this)) continue;
      form.read(*this, c);
      matched = true;
      break;
    }
    if (!matched) return c;
  }
}

void Parser::parse_generated_clause(qe::ColumnDef& column) {
  skip();
  qe::GeneratedAsIdentity identity;
  if (match(TokenType::By)) {
    expect(TokenType::Default);
    identity.always = false;
    if (check(TokenType::On) && check_next(TokenType::Null)) {
      position += 2;
      identity.on_null = true;
    }
  } else {
    expect(TokenType::Always);
    identity.always = true;
  }
  expect(TokenType::As);
  if (match(TokenType::Row)) {
    qe::GeneratedAsRow row;
    if (match(TokenType::Start)) {
      row.start = true;
    } else {
      expect(TokenType::End);
    }
    row.hidden = match_identifier_word("HIDDEN");
    add_constraint(column, CC(qe::ColumnConstraint_GeneratedAsRow{row}), CT::GeneratedAsRow);
    return;
  }
  if (match(TokenType::LParen)) {
    qe::ComputedColumn computed;
    {
      NestingStep step(*this);
      computed.expression = parse_expression();
    }
    expect(TokenType::RParen);
    if (match_identifier_word("STORED")) {
      computed.persisted = true;
      computed.persistence_kind = "STORED";
    } else if (match_identifier_word("VIRTUAL")) {
      computed.persistence_kind = "VIRTUAL";
    }
    add_constraint(column, CC(qe::ColumnConstraint_ComputedColumn{std::move(computed)}),
                   CT::ComputedColumn);
    return;
  }
  if (match(TokenType::Identity) && match(TokenType::LParen)) {
    while (true) {
      if (at_end() || check(TokenType::RParen)) {
        expect(TokenType::RParen);
        break;
      }
      if (match(TokenType::Increment)) {
        match(TokenType::By);
        identity.increment = parse_unary();
      } else if (match(TokenType::Minvalue)) {
        identity.minvalue = parse_unary();
      } else if (match(TokenType::Maxvalue)) {
        identity.maxvalue = parse_unary();
      } else if (match(TokenType::Start)) {
        match(TokenType::With);
        identity.start = parse_unary();
      } else if (match(TokenType::Cycle)) {
        identity.cycle = true;
      } else if (check(TokenType::No) && check_next(TokenType::Cycle)) {
        position += 2;
        identity.cycle = false;
      } else {
        skip();  // CACHE 20 and the like pass without effect
      }
    }
  }
  add_constraint(column, CC(qe::ColumnConstraint_GeneratedAsIdentity{std::move(identity)}),
                 CT::GeneratedAsIdentity);
}

void Parser::parse_computed_column(qe::ColumnDef& column, bool parenthesised) {
  if (parenthesised) expect(TokenType::LParen);
  qe::ComputedColumn computed;
  {
    NestingStep step(*this);
    computed.expression = parse_expression();
  }
  if (parenthesised) expect(TokenType::RParen);
  if (match_identifier_word("STORED")) {
    computed.persistence_kind = "STORED";
    computed.persisted = true;
  } else if (match_identifier_word("VIRTUAL")) {
    computed.persistence_kind = "VIRTUAL";
  } else if (match_identifier_word("PERSISTED")) {
    computed.persistence_kind = "PERSISTED";
    computed.persisted = true;
    // Words that start a column option are no type: PERSISTED PRIMARY KEY leaves the key to the
    // caller.
    const bool no_type_here = at_end() || check(TokenType::RParen) || check(TokenType::Comma) ||
                              check(TokenType::Semicolon) || check(TokenType::Not) ||
                              check(TokenType::PrimaryKey) || check(TokenType::Unique) ||
                              check(TokenType::Constraint) || check(TokenType::Check) ||
                              check(TokenType::References) || check(TokenType::Default) ||
                              check(TokenType::Null) || check(TokenType::Comment);
    if (no_type_here) {
      // no type
    } else if (equals_ignore_case(peek_text(), "AUTO")) {
      skip();
    } else if (is_keyword_type(peek().token_type) || is_name_kind(peek().token_type)) {
      computed.data_type = parse_data_type();
    }
    if (check(TokenType::Not) && check_next(TokenType::Null)) {
      position += 2;
      computed.not_null = true;
    }
  }
  add_constraint(column, CC(qe::ColumnConstraint_ComputedColumn{std::move(computed)}),
                 CT::ComputedColumn);
}

std::vector<qe::Expression> Parser::parse_tag_list() {
  expect(TokenType::LParen);
  std::vector<qe::Expression> tags;
  do {
    qe::Property property;
    property.this_ = identifier_node(expect_identifier_or_keyword_text());
    expect(TokenType::Eq);
    property.value = parse_primary();
    tags.push_back(qe::Expression::make(qe::Kind::Property, std::move(property)));
  } while (match(TokenType::Comma));
  expect(TokenType::RParen);
  return tags;
}

qe::DataType Parser::parse_column_data_type() {
  collation_left_to_column = true;
  return parse_data_type();
}

// ===== Column lists other than table elements =====

std::optional<qe::DataType> Parser::parse_optional_column_type() {
  if (at_end()) return std::nullopt;
  const TokenType t = peek().token_type;
  if (is_name_kind(t)) {
    if (check_identifier_word("PATH")) return std::nullopt;
    if (is(DialectType::ClickHouse) &&
        (check_identifier_word("ALIAS") || check_identifier_word("EPHEMERAL")))
      return std::nullopt;
  } else {
    if (!check_keyword()) return std::nullopt;
    if (is(DialectType::ClickHouse) && t == TokenType::Materialized) return std::nullopt;
  }
  const Mark mark = save();
  try {
    return parse_column_data_type();
  } catch (const ParseFailure&) {
    restore(mark);
    return std::nullopt;
  }
}

std::optional<qe::Expression> Parser::parse_field_def() {
  std::optional<qe::Expression> item = table_support::parse_field(*this);
  if (!item) return std::nullopt;
  qe::Identifier name;
  if (item->kind() == qe::Kind::Identifier) {
    name = std::move(item->as<qe::Identifier>());
  } else if (item->kind() == qe::Kind::Var) {
    name = make_identifier(item->as<qe::Var>().this_);
  } else {
    return std::nullopt;
  }
  qe::ColumnDef c;
  c.name = std::move(name);
  std::optional<qe::DataType> type = parse_optional_column_type();
  c.data_type = type ? std::move(*type) : qe::DataType(qe::DataType::Unknown{});
  if (word_at(*this, 0, "FOR") && word_at(*this, 1, "ORDINALITY")) {
    position += 2;
    return qe::Expression::make(qe::Kind::ColumnDef, std::move(c));
  }
  while (true) {
    if (std::optional<qe::Expression> node = parse_column_constraint()) {
      switch (node->kind()) {
        case qe::Kind::NotNullColumnConstraint:
          if (node->as<qe::NotNullColumnConstraint>().allow_null) {
            c.nullable = true;
            add_constraint(c, CC(qe::ColumnConstraint_Null{}), CT::Null);
          } else {
            c.nullable = false;
            add_constraint(c, CC(qe::ColumnConstraint_NotNull{}), CT::NotNull);
          }
          break;
        case qe::Kind::PrimaryKeyColumnConstraint:
          c.primary_key = true;
          add_constraint(c, CC(qe::ColumnConstraint_PrimaryKey{}), std::nullopt);
          break;
        case qe::Kind::UniqueColumnConstraint:
          c.unique = true;
          add_constraint(c, CC(qe::ColumnConstraint_Unique{}), std::nullopt);
          break;
        case qe::Kind::DefaultColumnConstraint: {
          qe::Expression& value = node->as<qe::DefaultColumnConstraint>().this_;
          c.default_ = value;
          add_constraint(c, CC(qe::ColumnConstraint_Default{std::move(value)}), std::nullopt);
          break;
        }
        case qe::Kind::CheckColumnConstraint:
          add_constraint(c, CC(qe::ColumnConstraint_Check{std::move(node->as<qe::CheckColumnConstraint>().this_)}),
                         std::nullopt);
          break;
        case qe::Kind::AutoIncrementColumnConstraint:
          c.auto_increment = true;
          break;
        case qe::Kind::PathColumnConstraint:
          add_constraint(c, CC(qe::ColumnConstraint_Path{std::move(node->as<qe::PathColumnConstraint>().this_)}),
                         CT::Path);
          break;
        default:
          break;  // identity with values, comments, collations, properties, references: dropped
      }
      continue;
    }
    if (!is(DialectType::ClickHouse) || at_end()) break;
    if (match_identifier_word("ALIAS")) {
      c.alias_expr = parse_or();
    } else if (match_identifier_word("EPHEMERAL")) {
      if (at_end() || check(TokenType::RParen) || check(TokenType::Comma) ||
          check(TokenType::Comment) || check_identifier_word("CODEC") ||
          check_identifier_word("TTL")) {
        c.ephemeral = qe::Opt<qe::Expression>();
      } else {
        std::optional<qe::Expression> value = parse_bitwise();
        c.ephemeral = qe::Opt<qe::Expression>(value ? std::move(*value) : qe::Expression(qe::Kind::Null));
      }
    } else if (check_identifier_word("CODEC")) {
      c.codec = read_skipped_list(*this);
    } else if (match_identifier_word("TTL")) {
      c.ttl_expr = parse_expression();
    } else if (check(TokenType::Materialized) && !check_next(TokenType::View)) {
      skip();
      c.materialized_expr = parse_or();
    } else {
      break;
    }
  }
  return qe::Expression::make(qe::Kind::ColumnDef, std::move(c));
}

std::optional<qe::Expression> Parser::parse_column_constraint() {
  std::optional<qe::Identifier> pending;
  if (match(TokenType::Constraint)) {
    if (std::optional<qe::Expression> id = parse_id_var()) {
      if (id->kind() == qe::Kind::Identifier) pending = std::move(id->as<qe::Identifier>());
    }
  }
  auto property_named = [](std::string name) {
    qe::Property p;
    p.this_ = identifier_node(std::move(name));
    return qe::Expression::make(qe::Kind::Property, std::move(p));
  };
  if (word_at(*this, 0, "NOT") && word_at(*this, 1, "NULL")) {
    position += 2;
    return qe::Expression::make(qe::Kind::NotNullColumnConstraint, qe::NotNullColumnConstraint{});
  }
  if (word_at(*this, 0, "NOT") && word_at(*this, 1, "FOR") && word_at(*this, 2, "REPLICATION")) {
    position += 3;
    return property_named("NOT FOR REPLICATION");
  }
  if (match_word("NULL")) {
    qe::NotNullColumnConstraint n;
    n.allow_null = boolean_node(true);
    return qe::Expression::make(qe::Kind::NotNullColumnConstraint, std::move(n));
  }
  if (word_at(*this, 0, "PRIMARY") && word_at(*this, 1, "KEY")) {
    position += 2;
    return qe::Expression::make(qe::Kind::PrimaryKeyColumnConstraint,
                                qe::PrimaryKeyColumnConstraint{});
  }
  if (match_word("UNIQUE")) {
    if (!match_word("KEY")) match_word("INDEX");
    qe::UniqueColumnConstraint u;
    if (match_words({"NULLS", "NOT", "DISTINCT"})) u.nulls = boolean_node(true);
    return qe::Expression::make(qe::Kind::UniqueColumnConstraint, std::move(u));
  }
  if (match_word("DEFAULT")) {
    std::optional<qe::Expression> value = parse_select_or_expression();
    if (!value) return std::nullopt;
    qe::DefaultColumnConstraint d;
    d.this_ = std::move(*value);
    return qe::Expression::make(qe::Kind::DefaultColumnConstraint, std::move(d));
  }
  if (match_word("CHECK")) {
    if (!match(TokenType::LParen)) return std::nullopt;
    std::optional<qe::Expression> condition;
    {
      NestingStep step(*this);
      condition = parse_select_or_expression();
    }
    match(TokenType::RParen);
    if (!condition) return std::nullopt;
    qe::CheckColumnConstraint ch;
    ch.this_ = std::move(*condition);
    return qe::Expression::make(qe::Kind::CheckColumnConstraint, std::move(ch));
  }
  if (match_word("REFERENCES")) {
    qe::ForeignKey fk;
    if (std::optional<qe::Expression> t = parse_table_parts()) fk.reference = std::move(*t);
    if (match(TokenType::LParen)) {
      while (true) {
        if (std::optional<qe::Expression> id = parse_id_var()) fk.expressions.push_back(std::move(*id));
        if (!match(TokenType::Comma)) break;
      }
      match(TokenType::RParen);
    }
    return qe::Expression::make(qe::Kind::ForeignKey, std::move(fk));
  }
  if (match_any_word({"AUTO_INCREMENT", "AUTOINCREMENT", "IDENTITY"})) {
    std::optional<qe::Expression> start;
    std::optional<qe::Expression> increment;
    if (!at_end() && !is_string_like(peek().token_type)) {
      if (match(TokenType::LParen)) {
        start = parse_bitwise();
        if (match(TokenType::Comma)) increment = parse_bitwise();
        expect(TokenType::RParen);
      } else if (match_word("START")) {
        start = parse_bitwise_or();
        if (match_word("INCREMENT")) increment = parse_bitwise();
      }
    }
    if (!start && !increment)
      return qe::Expression::make(qe::Kind::AutoIncrementColumnConstraint,
                                  qe::AutoIncrementColumnConstraint{});
    qe::GeneratedAsIdentityColumnConstraint g;
    g.this_ = boolean_node(false);
    if (start) g.start = std::move(*start);
    if (increment) g.increment = std::move(*increment);
    return qe::Expression::make(qe::Kind::GeneratedAsIdentityColumnConstraint, std::move(g));
  }
  if (match_word("COMMENT")) {
    if (!table_support::parse_string(*this)) return std::nullopt;
    return qe::Expression::make(qe::Kind::CommentColumnConstraint, qe::CommentColumnConstraint{});
  }
  if (match_word("COLLATE")) {
    std::optional<qe::Expression> collation = parse_id_var();
    if (!collation) return std::nullopt;
    qe::CollateProperty cp;
    cp.this_ = std::move(*collation);
    return qe::Expression::make(qe::Kind::CollateProperty, std::move(cp));
  }
  if (is(DialectType::ClickHouse)) {
    if (check_word("HIERARCHICAL") || check_word("IS_OBJECT_ID") || check_word("INJECTIVE"))
      return property_named(ascii_upper(advance_text()));
    if (match_word("EXPRESSION")) {
      qe::DefaultColumnConstraint d;
      d.this_ = parse_expression();
      return qe::Expression::make(qe::Kind::DefaultColumnConstraint, std::move(d));
    }
  }
  if (match_word("GENERATED")) {
    if (!match_word("ALWAYS") && word_at(*this, 0, "BY") && word_at(*this, 1, "DEFAULT"))
      position += 2;
    qe::GeneratedAsIdentityColumnConstraint g;
    if (word_at(*this, 0, "ON") && word_at(*this, 1, "NULL")) {
      position += 2;
      g.on_null = boolean_node(true);
    }
    if (!(word_at(*this, 0, "AS") && word_at(*this, 1, "IDENTITY"))) return std::nullopt;
    position += 2;
    return qe::Expression::make(qe::Kind::GeneratedAsIdentityColumnConstraint, std::move(g));
  }
  if (match_word("PATH")) {
    std::optional<qe::Expression> path = table_support::parse_string(*this);
    if (!path) return std::nullopt;
    qe::PathColumnConstraint pc;
    pc.this_ = std::move(*path);
    return qe::Expression::make(qe::Kind::PathColumnConstraint, std::move(pc));
  }
  if (pending) return qe::Expression::make(qe::Kind::Identifier, std::move(*pending));
  return std::nullopt;
}

// ===== TiDB AUTO_RANDOM and executable comments =====

qe::TiDBAutoRandom Parser::parse_auto_random_bits(bool executable_comment) {
  qe::TiDBAutoRandom bits;
  bits.executable_comment = executable_comment;
  if (match(TokenType::LParen)) {
    bits.shard_bits = expect_non_negative_integer(table_messages::kShardBits);
    if (match(TokenType::Comma))
      bits.range_bits = expect_non_negative_integer(table_messages::kRangeBits);
    expect(TokenType::RParen);
  }
  return bits;
}

std::unique_ptr<Parser> Parser::tokenize_embedded_text(const std::string& text) const {
  static const tokens::Tokenizer kEmbeddedTokenizer([] {
    auto config = std::make_shared<tokens::TokenizerConfig>(tokens::TokenizerConfig::defaults());
    config->identifier_quotes[U'`'] = U'`';
    return std::shared_ptr<const tokens::TokenizerConfig>(std::move(config));
  }());
  auto result = kEmbeddedTokenizer.tokenize(text);
  if (!result) fail_with(result.error());
  return std::make_unique<Parser>(tokens_to_parser_tokens(std::move(*result)), DialectType::TiDB,
                                  limits);
}

namespace {

// The text begins with `keyword` (ASCII case ignored) as a whole word: the text ends there or
// goes on with white space, "(" or "=".
bool starts_with_option_keyword(std::string_view text, std::string_view keyword) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r' || text.front() == '\f' || text.front() == '\v'))
    text.remove_prefix(1);
  if (text.size() < keyword.size() || !equals_ignore_case(text.substr(0, keyword.size()), keyword))
    return false;
  if (text.size() == keyword.size()) return true;
  const char next = text[keyword.size()];
  return next == '\t' || next == '\n' || next == '\f' || next == '\r' || next == ' ' ||
         next == '(' || next == '=';
}

std::string_view trim_white(std::string_view s) {
  auto white = [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

void extract_tidb_comment_options(tokens::TokenComments& comments, Parser::TidbOptionContext context,
                                  std::vector<std::string>& out) {
  if (comments.empty()) return;
  std::vector<std::string> kept;
  bool changed = false;
  for (const std::string& comment : comments) {
    if (std::optional<std::string> option = Parser::parse_tidb_comment_options(comment, context)) {
      out.push_back(std::move(*option));
      changed = true;
    } else {
      kept.push_back(comment);
    }
  }
  if (changed) comments = std::move(kept);
}

}  // namespace

std::optional<std::string> Parser::parse_tidb_comment_options(std::string_view comment,
                                                              TidbOptionContext context) {
  if (comment.size() < 4 || comment.substr(0, 2) != "/*" || comment.substr(comment.size() - 2) != "*/")
    return std::nullopt;
  std::string_view rest = trim_white(comment.substr(2, comment.size() - 4));
  if (rest.substr(0, 2) != "T!") return std::nullopt;
  rest = trim_white(rest.substr(2));
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view feature = rest.substr(1, close - 1);
    const std::string_view option = trim_white(rest.substr(close + 1));
    bool accepted = false;
    if (context == TidbOptionContext::Column) {
      accepted = equals_ignore_case(feature, "auto_rand") &&
                 starts_with_option_keyword(option, "AUTO_RANDOM");
    } else if (equals_ignore_case(feature, "ttl")) {
      accepted = starts_with_option_keyword(option, "TTL") ||
                 (context == TidbOptionContext::Alter && starts_with_option_keyword(option, "REMOVE"));
    } else if (equals_ignore_case(feature, "placement")) {
      accepted = starts_with_option_keyword(option, "PLACEMENT");
    }
    if (!accepted) return std::nullopt;
    return std::string(option);
  }
  static constexpr std::string_view kTableWords[] = {"SHARD_ROW_ID_BITS", "PRE_SPLIT_REGIONS",
                                                     "AUTO_RANDOM_BASE"};
  static constexpr std::string_view kAlterWords[] = {"SHARD_ROW_ID_BITS", "AUTO_RANDOM_BASE",
                                                     "FORCE"};
  if (context == TidbOptionContext::Column) return std::nullopt;
  const auto& words = context == TidbOptionContext::Table ? kTableWords : kAlterWords;
  for (std::string_view w : words) {
    if (starts_with_option_keyword(rest, w)) return std::string(rest);
  }
  return std::nullopt;
}

std::vector<std::string> Parser::previous_tidb_comment_options(TidbOptionContext context) {
  std::vector<std::string> out;
  if (position > 0 && position <= tokens.size())
    extract_tidb_comment_options(tokens[position - 1].trailing_comments, context, out);
  if (position < tokens.size()) extract_tidb_comment_options(tokens[position].comments, context, out);
  return out;
}

// ===== Small readers =====

namespace table_support {

std::optional<qe::Expression> parse_string(Parser& p) {
  if (p.at_end()) return std::nullopt;
  switch (p.peek().token_type) {
    case TokenType::String:
    case TokenType::BitString:
    case TokenType::HexString:
    case TokenType::ByteString:
    case TokenType::NationalString:
    case TokenType::RawString:
    case TokenType::HeredocString:
      return p.parse_primary();
    default:
      return std::nullopt;
  }
}

std::optional<qe::Expression> parse_field(Parser& p) {
  if (p.at_end()) return std::nullopt;
  if (std::optional<qe::Expression> s = table_support::parse_string(p)) return s;
  const TokenType t = p.peek().token_type;
  switch (t) {
    case TokenType::Number:
      return p.parse_number_literal();
    case TokenType::Unknown:
    case TokenType::Null:
      p.skip();
      return qe::Expression(qe::Kind::Null);
    case TokenType::True:
    case TokenType::False:
      p.skip();
      return boolean_node(t == TokenType::True);
    case TokenType::Star:
      return p.parse_star_primary();
    case TokenType::Identifier:
    case TokenType::QuotedIdentifier: {
      qe::Identifier id = make_identifier(p.peek().text_string(), t == TokenType::QuotedIdentifier);
      id.span = p.peek().span;
      p.skip();
      assign_comments(id.trailing_comments, p.previous_comments());
      return qe::Expression::make(qe::Kind::Identifier, std::move(id));
    }
    case TokenType::Var:
      return var_node(p.advance_text());
    default:
      break;
  }
  if (p.check_keyword()) return identifier_node(p.advance_text());
  return std::nullopt;
}

qe::OnCommit parse_on_commit_rows(Parser& p) {
  if (p.check(TokenType::Preserve) && p.check_next(TokenType::Rows)) {
    p.position += 2;
    return qe::OnCommit::PreserveRows;
  }
  if (p.check(TokenType::Delete) && p.check_next(TokenType::Rows)) {
    p.position += 2;
    return qe::OnCommit::DeleteRows;
  }
  p.fail(std::string(table_messages::kOnCommitRows));
}

std::string join_option_words(const std::vector<TextPiece>& words) {
  std::string out;
  bool no_space_after = true;
  for (const TextPiece& w : words) {
    const bool tight = w.kind == TokenType::LParen || w.kind == TokenType::RParen ||
                       w.kind == TokenType::Comma || w.kind == TokenType::Dot ||
                       w.kind == TokenType::Eq;
    if (!out.empty() && !tight && !no_space_after) out += ' ';
    out += w.text;
    no_space_after =
        w.kind == TokenType::LParen || w.kind == TokenType::Dot || w.kind == TokenType::Eq;
  }
  return out;
}

void skip_to_closing_paren(Parser& p) {
  std::size_t depth = 1;
  while (!p.at_end()) {
    if (p.check(TokenType::LParen)) {
      ++depth;
    } else if (p.check(TokenType::RParen)) {
      if (depth == 1) return;
      --depth;
    }
    p.skip();
  }
}

}  // namespace table_support

}  // namespace quilm_sql::parser
