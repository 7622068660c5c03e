// Column definitions: the CREATE TABLE / ALTER TABLE column with its option loop, driven by the
// table of column option forms, and the type of a column. Generated and computed columns, the
// column of other column lists and the TiDB attributes are read beside it
// (generated_columns.cpp, field_definitions.cpp, tidb_column_options.cpp).
#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"
#include "quilm_sql/tokens/tokenizer.h"

namespace quilm_sql::parser {

using namespace table_support;
using CT = qe::ConstraintType;
using CC = qe::ColumnConstraint;

}  // namespace quilm_sql::parser

namespace quilm_sql::parser::table_support {

// constraints holds the content and constraint_order the sequence in which options were written.
// Callers pass no order when they add that entry themselves, as read_column_check does, since a
// second entry would record the option twice.
void add_constraint(qe::ColumnDef& c, CC constraint, std::optional<CT> order) {
  c.constraints.push_back(std::move(constraint));
  if (order) c.constraint_order.push_back(*order);
}

// The inside of `KEYWORD ( ... )` whose content the column keeps as text or skips; the text
// between the parentheses as laid out in the source.
std::string read_skipped_list(Parser& p) {
  // The cursor must stand on the keyword. The end position is taken before the closing parenthesis
  // is consumed, so CODEC(ZSTD) returns "ZSTD" without parentheses. CODEC keeps the text;
  // STATISTICS and SETTINGS discard it.
  p.skip();
  p.expect(TokenType::LParen);
  const std::size_t start = p.position;
  skip_to_closing_paren(p);
  const std::size_t end = p.position;
  p.expect(TokenType::RParen);
  return p.tokens_text(start, end);
}

}  // namespace quilm_sql::parser::table_support

namespace quilm_sql::parser {

namespace {

// The tokens after EPHEMERAL that end the column rather than start its default.
bool ends_ephemeral(const Parser& p) {
  return p.at_end() || p.check(TokenType::RParen) || p.check(TokenType::Comma) ||
         p.check(TokenType::Comment) || p.check_identifier_word("CODEC") ||
         p.check_identifier_word("TTL");
}

// Serves both the plain CHECK option and the one after CONSTRAINT name; named tells them apart.
// ClickHouse also accepts the condition without parentheses.
void read_column_check(Parser& p, qe::ColumnDef& c, bool named) {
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
  // The order entry is added here once for both branches above, which is why they pass nullopt. A
  // named CHECK gets its entry even when no condition was read, an unnamed one does not.
  if (recorded || named) c.constraint_order.push_back(CT::Check);
}

// Shared by the plain and the named UNIQUE. When the three words do not follow, the flag keeps its
// value.
void read_nulls_not_distinct(Parser& p, qe::ColumnDef& c) {
  if (p.match_words({"NULLS", "NOT", "DISTINCT"})) c.unique_nulls_not_distinct = true;
}

// Reads the constraint kind itself instead of returning to the option loop, because each kind
// stores the name in a different field and the loop's readers have no access to it.
void read_named_constraint(Parser& p, qe::ColumnDef& c) {
  p.skip();
  std::string name = p.expect_identifier_text();
  if (p.match(TokenType::References)) {
    // For a foreign key the name travels inside the reference, so several named references on one
    // column each keep their own.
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
    // The name is stored before the condition is read, and passing true makes the order entry
    // certain.
    c.check_constraint_name = std::move(name);
    read_column_check(p, c, true);
  }
  // Any other token: the name is dropped and the next pass looks at that token.
}

// Handles AUTO_INCREMENT and IDENTITY alike. IDENTITY(1, 5) stores start 1 and increment 5; with
// one value in the parentheses the increment is left alone.
void read_identity(Parser& p, qe::ColumnDef& c) {
  p.skip();
  c.auto_increment = true;
  c.constraint_order.push_back(CT::AutoIncrement);
  if (p.match(TokenType::LParen)) {
    c.auto_increment_start = p.parse_primary();
    if (p.match(TokenType::Comma)) c.auto_increment_increment = p.parse_primary();
    p.expect(TokenType::RParen);
  }
  // START, INCREMENT, ORDER and NOORDER may come in any sequence, and a later value replaces an
  // earlier one, including one from the parentheses.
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
  // A dotted collation is folded into a single identifier. Quotes of a later part are written into
  // the text, so pg_catalog."default" stays recognisable; a name without a dot keeps the
  // identifier as it was read.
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
  // Assigned even when nothing followed the word, so a bare COMPRESS stores an empty list.
  // COMPRESS 'a' stores one value and COMPRESS ('a', 'b') two.
  c.compress = std::move(values);
}

void read_ephemeral(Parser& p, qe::ColumnDef& c) {
  p.skip();
  if (ends_ephemeral(p)) {
    // EPHEMERAL without a default is stored as an empty Opt, which marks the column as ephemeral
    // while saying that no value was given.
    c.ephemeral = qe::Opt<qe::Expression>();
    return;
  }
  const std::size_t start = p.position;
  std::optional<qe::Expression> value;
  try {
    value = p.parse_bitwise_or();
  } catch (const ParseFailure&) {
    // A failure with the cursor unmoved means no default starts here, and NULL is stored in its
    // place. If tokens were consumed, the default itself is malformed and the error goes on to the
    // caller.
    if (p.position != start) throw;
    p.position = start;
    value = qe::Expression(qe::Kind::Null);
  }
  c.ephemeral = qe::Opt<qe::Expression>(std::move(*value));
  // In ClickHouse the type can be missing before EPHEMERAL, so a type may follow the default
  // instead. no_type is cleared with it so that the two fields agree.
  if (c.no_type && !ends_ephemeral(p)) {
    c.data_type = p.parse_data_type();
    c.no_type = false;
  }
}

void read_tags(Parser& p, qe::ColumnDef& c) {
  // The form is either TAG or WITH TAG, already checked by the row's test, so one or two words are
  // passed before the list.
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
    // Rejects a second AUTO_RANDOM for the column, whether the first was written directly or came
    // from an earlier comment, before the new text is parsed.
    if (c.auto_random) p.fail(std::string(table_messages::kDuplicateAutoRandom));
    // Each comment text gets its own parser, so its tokens never mix with those of the statement.
    // The text must consist of one AUTO_RANDOM attribute; anything before or after it is an error.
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
  // The test takes a const Parser and so can only look ahead. The reader has to consume at least
  // one token, since the option loop runs again after every match and would otherwise meet the
  // same token forever.
  bool (*test)(const Parser&);
  void (*read)(Parser&, qe::ColumnDef&);
};

bool is_clickhouse(const Parser& p) { return p.is(DialectType::ClickHouse); }

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. Options may repeat, and for a single-valued field the last one written wins. Rows
// that do not touch constraint_order leave no trace of their position.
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
       // The direction is optional; without ASC or DESC primary_key_order is not touched.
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
     [](Parser& p, qe::ColumnDef& c) { read_column_check(p, c, false); }},
    {[](const Parser& p) {
       return p.is(DialectType::TiDB) && p.check_identifier_word("AUTO_RANDOM");
     },
     read_auto_random},
    {[](const Parser& p) { return p.check(TokenType::AutoIncrement) || p.check_word("IDENTITY"); },
     read_identity},
    {[](const Parser& p) { return p.check(TokenType::Default); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       // Outside ClickHouse only a unary operand is read, which leaves the following words to the
       // loop: in DEFAULT 0 NOT NULL the default is 0 and the next pass finds NOT NULL.
       c.default_ = is_clickhouse(p) ? p.parse_expression() : p.parse_unary();
       c.constraint_order.push_back(CT::Default);
     }},
    {[](const Parser& p) { return p.check(TokenType::ForeignKey) && p.check_next(TokenType::Key); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       p.skip();
       p.expect(TokenType::References);
       qe::ForeignKeyRef ref = p.parse_references_clause();
       // Records that FOREIGN KEY was written out, which is the one difference from the plain
       // REFERENCES row.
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
       // VISIBLE and INVISIBLE write the same field with opposite values.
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
       // The row does not apply to ClickHouse, so there a FORMAT token matches no row and ends the
       // column.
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
       // LENGTH is optional: INLINE LENGTH 100 and INLINE 100 both store 100.
       p.match_identifier_word("LENGTH");
       c.inline_length = static_cast<std::uint64_t>(p.expect_number());
     }},
    {[](const Parser& p) { return p.check_identifier_word("COMPRESS"); }, read_compress},
    {[](const Parser& p) { return p.check_identifier_word("CHARACTER"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.skip();
       // SET is consumed when present, and the next word is the character set name either way.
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
       // The test has already confirmed all three words, so the cursor can jump over them without
       // further checks.
       p.position += 3;
       c.not_for_replication = true;
     }},
    {[](const Parser& p) { return p.check(TokenType::Not) && name_word_at(p, 1, "CASESPECIFIC"); },
     [](Parser& p, qe::ColumnDef& c) {
       p.position += 2;
       c.casespecific = false;
     }},
    {[](const Parser& p) {
       // WITH counts as the start of this option only when TAG follows; any other WITH is left for
       // the caller.
       return p.check_word("TAG") || (p.check(TokenType::With) && word_at(p, 1, "TAG"));
     },
     read_tags},
    {[](const Parser& p) { return p.check_identifier_word("CODEC"); },
     [](Parser& p, qe::ColumnDef& c) { c.codec = read_skipped_list(p); }},
    {[](const Parser& p) { return p.check(TokenType::As); },
     [](Parser& p, qe::ColumnDef& c) {
       // AS is passed first because parse_computed_column is called with the cursor on the opening
       // parenthesis.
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
       // The test rules out MATERIALIZED VIEW, so two words that belong to another statement are
       // not read as a column expression.
       p.skip();
       c.materialized_expr = p.parse_or();
     }},
    {[](const Parser& p) { return is_clickhouse(p) && p.check_identifier_word("EXPRESSION"); },
     [](Parser& p, qe::ColumnDef& c) {
       // Stored in the same field as MATERIALIZED, so a later one of the two replaces the earlier.
       p.skip();
       c.materialized_expr = p.parse_or();
     }},
    {[](const Parser& p) {
       // These ClickHouse words are consumed so that the loop can go on to the options behind
       // them; nothing about them is stored in the column.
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
       // The parenthesis is part of the test, so a SETTINGS clause without one does not count as a
       // column option and stays unread.
       return is_clickhouse(p) && p.check(TokenType::Settings) && p.check_next(TokenType::LParen);
     },
     [](Parser& p, qe::ColumnDef&) { read_skipped_list(p); }},
    {[](const Parser& p) {
       // Consumed without being stored. Without this row the word would match nothing and end the
       // column early.
       return p.check_identifier_word("DEFERRABLE") || p.check_identifier_word("DEFERRED") ||
              p.check_identifier_word("IMMEDIATE");
     },
     [](Parser& p, qe::ColumnDef&) { p.skip(); }},
    {[](const Parser& p) { return p.check(TokenType::Not) && name_word_at(p, 1, "DEFERRABLE"); },
     [](Parser& p, qe::ColumnDef&) { p.position += 2; }},
};

// no_type is the field to test for a missing type, since data_type then holds only a placeholder
// custom type.
qe::ColumnDef new_column_def(qe::Identifier name, std::optional<qe::DataType> type) {
  qe::ColumnDef c;
  c.name = std::move(name);
  c.no_type = !type.has_value();
  c.data_type = type ? std::move(*type) : qe::DataType(qe::DataType::Custom{""});
  return c;
}

}  // namespace

// Reads a column from left to right: name, then either AS with a computed expression or the type,
// sign words, OPTIONS and the option loop. The cursor is left on the first token that no option
// row accepts, typically a comma or closing parenthesis, which is the caller's to read.
qe::ColumnDef Parser::parse_column_options() {
  qe::Identifier name;
  if (is(DialectType::ClickHouse)) {
    name = expect_identifier_or_keyword();
    // ClickHouse allows dotted column names; the parts n and a become one name "n.a". The first
    // part may be any keyword, later ones only non-reserved words.
    while (match(TokenType::Dot)) {
      qe::Identifier part = expect_identifier_or_nonreserved();
      name.name = fmt::format("{}.{}", name.name, part.name);
    }
  } else {
    name = expect_identifier_or_nonreserved();
  }

  // AS directly after the name means a computed column without a declared type. It returns from
  // here, so the sign words, OPTIONS and the option loop below do not run for it.
  if (check(TokenType::As)) {
    qe::ColumnDef c = new_column_def(std::move(name), qe::DataType(qe::DataType::Custom{""}));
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
  // Decides from the next token that no type was written, since parse_data_type would otherwise
  // try to read it as one. In the list (a, b) both names are untyped; ClickHouse also allows c
  // DEFAULT 1 without a type.
  const bool untyped =
      check(TokenType::Comma) || check(TokenType::RParen) ||
      (is(DialectType::ClickHouse) &&
       (check_identifier_word("ALIAS") || check(TokenType::Default) ||
        check(TokenType::Materialized) || check_identifier_word("EPHEMERAL")));
  if (!untyped) type = parse_column_data_type();
  qe::ColumnDef c = new_column_def(std::move(name), std::move(type));

  while (true) {
    if (match_identifier_word("UNSIGNED")) {
      c.unsigned_ = true;
    } else if (match_identifier_word("ZEROFILL")) {
      // SIGNED is consumed by the condition of the next branch and stores nothing. The loop lets
      // these words come in any order and ends at the first other token.
      c.zerofill = true;
    } else if (!match_identifier_word("SIGNED")) {
      break;
    }
  }

  // Tried once, directly after the type and sign words. The loop below has no row for OPTIONS, so
  // in a later position it ends the column.
  if (check_identifier_word("OPTIONS")) {
    skip();
    c.options = parse_options_list();
  }

  while (true) {
    // TiDB comments are tried before the table on every pass, because AUTO_RANDOM inside a comment
    // is not visible to the row tests. After a hit the pass starts over.
    if (is(DialectType::TiDB) && read_tidb_column_comments(*this, c)) continue;
    bool matched = false;
    // The first matching row wins and the next pass starts again at the top. For NOT NULL DEFAULT
    // 0 followed by a comma, pass one adds NotNull, pass two adds Default, and pass three matches
    // nothing and returns.
    for (const ColumnOptionForm& form : kColumnOptionForms) {
      if (!form.test(*this)) continue;
      form.read(*this, c);
      matched = true;
      break;
    }
    if (!matched) return c;
  }
}

qe::DataType Parser::parse_column_data_type() {
  // The flag has to be set before the type is parsed. COLLATE on a column is read by
  // read_collation, which stores it as a constraint with its place in the option order.
  collation_left_to_column = true;
  return parse_data_type();
}

}  // namespace quilm_sql::parser
