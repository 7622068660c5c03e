// The column of column lists other than table elements (view column lists, XMLTABLE COLUMNS):
// an optional type, FOR ORDINALITY and the column constraints folded into it.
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

// ===== Column lists other than table elements =====

std::optional<qe::DataType> Parser::parse_optional_column_type() {
  // The type is optional, so this first rules out words that begin something else, then tries the
  // type reader and goes back if it fails. An empty result therefore leaves the position where it
  // was, and the caller can read the same words as constraints.
  if (at_end()) return std::nullopt;
  const TokenType t = peek().token_type;
  if (is_name_kind(t)) {
    // PATH has the token kind of a name, so in `x PATH 'a'` it would otherwise be offered to the
    // type reader as a type name.
    if (check_identifier_word("PATH")) return std::nullopt;
    // The same holds for ClickHouse columns without a type, such as `x ALIAS y`, where ALIAS opens
    // the clause that parse_field_def reads later.
    if (is(DialectType::ClickHouse) &&
        (check_identifier_word("ALIAS") || check_identifier_word("EPHEMERAL")))
      return std::nullopt;
  } else {
    // Punctuation ends up here: in the plain list `(a, b)` the comma after a means there is no
    // type.
    if (!check_keyword()) return std::nullopt;
    if (is(DialectType::ClickHouse) && t == TokenType::Materialized) return std::nullopt;
  }
  // A word that passed the tests may still not begin a type. The failure is caught and the
  // position restored, so it counts as "no type" and not as an error in the statement.
  const Mark mark = save();
  try {
    return parse_column_data_type();
  } catch (const ParseFailure&) {
    restore(mark);
    return std::nullopt;
  }
}

// Reads one column: its name, an optional type, then constraints in any order, which are folded
// into the ColumnDef. It returns nothing when the field read is not a bare name, and the tokens of
// that field are not put back.
std::optional<qe::Expression> Parser::parse_field_def() {
  std::optional<qe::Expression> item = table_support::parse_field(*this);
  if (!item) return std::nullopt;
  qe::Identifier name;
  // The field reader can give a name as an Identifier or as a Var; both become the same
  // Identifier. Any other expression cannot name a column.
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
  // A column without a type gets Unknown, so data_type is filled in either way.
  c.data_type = type ? std::move(*type) : qe::DataType(qe::DataType::Unknown{});
  // FOR ORDINALITY completes the column, so the constraint loop is not entered. Both words are
  // tested before the position moves, which leaves a lone FOR unread.
  if (word_at(*this, 0, "FOR") && word_at(*this, 1, "ORDINALITY")) {
    position += 2;
    return qe::Expression::make(qe::Kind::ColumnDef, std::move(c));
  }
  // Each turn asks parse_column_constraint first and then tries the ClickHouse clauses. The loop
  // ends at the first word that neither knows, which is left for the caller.
  while (true) {
    if (std::optional<qe::Expression> node = parse_column_constraint()) {
      switch (node->kind()) {
        case qe::Kind::NotNullColumnConstraint:
          // NULL and NOT NULL share one node kind; a filled allow_null is what marks plain NULL.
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
          // This assignment must stay ahead of the next line, which moves the value into the
          // constraint.
          c.default_ = value;
          add_constraint(c, CC(qe::ColumnConstraint_Default{std::move(value)}), std::nullopt);
          break;
        }
        case qe::Kind::CheckColumnConstraint:
          add_constraint(c, CC(qe::ColumnConstraint_Check{std::move(node->as<qe::CheckColumnConstraint>().this_)}),
                         std::nullopt);
          break;
        case qe::Kind::AutoIncrementColumnConstraint:
          // This sets the flag alone; no entry is added to the constraint list.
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
      // EPHEMERAL may stand without an expression. These tokens end the column or begin its next
      // clause, so they must not be read as its value: in `x EPHEMERAL, y` the comma shows there
      // is none.
      if (at_end() || check(TokenType::RParen) || check(TokenType::Comma) ||
          check(TokenType::Comment) || check_identifier_word("CODEC") ||
          check_identifier_word("TTL")) {
        c.ephemeral = qe::Opt<qe::Expression>();
      } else {
        std::optional<qe::Expression> value = parse_bitwise();
        c.ephemeral = qe::Opt<qe::Expression>(value ? std::move(*value) : qe::Expression(qe::Kind::Null));
      }
    } else if (check_identifier_word("CODEC")) {
      // CODEC is only checked, not consumed, so read_skipped_list starts on the word itself.
      c.codec = read_skipped_list(*this);
    } else if (match_identifier_word("TTL")) {
      // Here match_identifier_word has already consumed TTL, so the expression starts right after
      // it.
      c.ttl_expr = parse_expression();
    } else if (check(TokenType::Materialized) && !check_next(TokenType::View)) {
      // MATERIALIZED followed by VIEW is not a column clause, so the test above looks one token
      // ahead before this consumes it.
      skip();
      c.materialized_expr = parse_or();
    } else {
      break;
    }
  }
  return qe::Expression::make(qe::Kind::ColumnDef, std::move(c));
}

// Tries one constraint after another by its leading words and returns a node for the first that
// fits. An empty result ends the constraint part for parse_field_def, so clauses that are read
// without effect still return a node.
std::optional<qe::Expression> Parser::parse_column_constraint() {
  std::optional<qe::Identifier> pending;
  if (match(TokenType::Constraint)) {
    if (std::optional<qe::Expression> id = parse_id_var()) {
      // The name after CONSTRAINT is held back and returned only when no constraint follows. In
      // `CONSTRAINT c CHECK (x > 0)` the result is the CHECK node and c is not kept.
      if (id->kind() == qe::Kind::Identifier) pending = std::move(id->as<qe::Identifier>());
    }
  }
  // Builds a property that has a name and no value, for flags made of words alone.
  auto property_named = [](std::string name) {
    qe::Property p;
    p.this_ = identifier_node(std::move(name));
    return qe::Expression::make(qe::Kind::Property, std::move(p));
  };
  // NOT opens two different constraints, so all the words of a form are compared before the
  // position moves.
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
    // Filling allow_null is what lets parse_field_def tell NULL from the NOT NULL node above.
    n.allow_null = boolean_node(true);
    return qe::Expression::make(qe::Kind::NotNullColumnConstraint, std::move(n));
  }
  if (word_at(*this, 0, "PRIMARY") && word_at(*this, 1, "KEY")) {
    position += 2;
    return qe::Expression::make(qe::Kind::PrimaryKeyColumnConstraint,
                                qe::PrimaryKeyColumnConstraint{});
  }
  if (match_word("UNIQUE")) {
    // At most one of KEY and INDEX is taken, and neither is recorded: UNIQUE, UNIQUE KEY and
    // UNIQUE INDEX give the same node.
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
      // The inner block limits the nesting step to the condition, so it ends before the closing
      // parenthesis is read.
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
      // The values come as `IDENTITY(1, 10)`, giving start 1 and increment 10, or as `START 1
      // INCREMENT 10` with the same result. The increment may be left out in both forms.
      if (match(TokenType::LParen)) {
        start = parse_bitwise();
        if (match(TokenType::Comma)) increment = parse_bitwise();
        expect(TokenType::RParen);
      } else if (match_word("START")) {
        start = parse_bitwise_or();
        if (match_word("INCREMENT")) increment = parse_bitwise();
      }
    }
    // Without values the plain node is returned, which makes parse_field_def set auto_increment.
    // With values an identity node is returned, which that method reads past without recording.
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
    // The text of the comment is read and not kept; the empty node tells the caller that a
    // constraint was consumed.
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
      // EXPRESSION uses the node of DEFAULT, so parse_field_def stores its expression as the
      // default of the column.
      qe::DefaultColumnConstraint d;
      d.this_ = parse_expression();
      return qe::Expression::make(qe::Kind::DefaultColumnConstraint, std::move(d));
    }
  }
  if (match_word("GENERATED")) {
    // ALWAYS and BY DEFAULT are both optional here, and the node does not record which was
    // written.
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
    // A string most often; PostgreSQL's XMLTABLE takes any operand (`PATH 'a/' || p`).
    if (at_end() || check(TokenType::Comma) || check(TokenType::RParen)) return std::nullopt;
    qe::PathColumnConstraint pc;
    pc.this_ = parse_bitwise_or();
    return qe::Expression::make(qe::Kind::PathColumnConstraint, std::move(pc));
  }
  // Reached only when a CONSTRAINT name was read and nothing known followed it.
  if (pending) return qe::Expression::make(qe::Kind::Identifier, std::move(*pending));
  return std::nullopt;
}

}  // namespace quilm_sql::parser
