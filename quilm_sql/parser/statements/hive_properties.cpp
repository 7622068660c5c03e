// CREATE TABLE clauses of the Hive family (ROW FORMAT, STORED, LOCATION, TBLPROPERTIES, USING,
// CLUSTERED / PARTITIONED BY, DISTRIBUTED), the trailing Doris keys and system versioning, and
// BigQuery's PARTITION BY, CLUSTER BY and OPTIONS.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// ===== Hive-style clauses =====

std::vector<qe::Expression> Parser::parse_hive_table_properties() {
  // Clauses are accepted in any order and may repeat, each adding a node to the list in the order
  // written. The loop ends at the first token that begins none of them, and that token is left for
  // the caller.
  std::vector<qe::Expression> list;
  while (!at_end()) {
    // Both tokens are tested before moving, so a ROW that does not begin ROW FORMAT stays unread.
    if (check(TokenType::Row) && check_next(TokenType::Format)) {
      position += 2;
      list.push_back(parse_row_format());
      continue;
    }
    if (match_word("STORED")) {
      if (match(TokenType::As)) {
        qe::FileFormatProperty f;
        if (check(TokenType::String)) {
          // STORED AS takes a quoted format, an INPUTFORMAT and OUTPUTFORMAT pair, or a plain word
          // such as PARQUET. Quoted text stays a string literal and a word becomes an identifier,
          // so the two remain distinct.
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
        // This flag separates STORED AS from USING, which builds the same node kind further down
        // without setting it.
        f.hive_format = boolean_node(true);
        list.push_back(qe::Expression::make(qe::Kind::FileFormatProperty, std::move(f)));
        continue;
      }
      if (match(TokenType::By)) {
        std::optional<qe::Expression> s = table_support::parse_string(*this);
        // When no string follows, the property is still added, with a Null expression as its
        // value; LOCATION does the same.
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
      // Testing for the closing parenthesis at the top of the loop allows both an empty list and a
      // comma before the parenthesis.
      while (!check(TokenType::RParen)) {
        qe::Expression key = bare_values && check(TokenType::String) && !check_at(*this, 1, TokenType::Eq)
                                 ? string_literal(advance_text())
                                 : parse_primary();
        // A value without `=` is assumed only if the next token is not one that could end the
        // entry or assign to it.
        const bool bare = bare_values && !at_end() && !check(TokenType::Eq) &&
                          !check(TokenType::Comma) && !check(TokenType::RParen);
        if (bare || match(TokenType::Eq)) {
          qe::Expression value = parse_primary();
          // Both spellings give the same node: `'a' 'b'` and `'a' = 'b'` each become Eq of a and
          // b. A key with no value is kept on its own.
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
      // OPTIONS is skipped here because spark_options_list is given the position at the opening
      // parenthesis.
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
      // SORTED BY and INTO are each optional, but INTO must be followed by a count and BUCKETS.
      // `CLUSTERED BY (a) SORTED BY (b DESC) INTO 4 BUCKETS` fills expressions, sorted_by and
      // buckets.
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
      // parse_partitioned_by_items consumes the closing parenthesis itself, unlike the list
      // readers used for CLUSTERED and SORTED, so no expect() belongs after it.
      list.push_back(make_node(qe::Kind::PartitionedByProperty, tuple_node(parse_partitioned_by_items())));
      continue;
    }
    break;
  }
  return list;
}

// Reads the items between the parentheses, leaving the closing one to the caller. An item is
// wrapped in Ordered only if a direction was written: `a, b DESC` gives a bare a and an Ordered b.
std::vector<qe::Expression> Parser::parse_sorted_by_items() {
  std::vector<qe::Expression> items;
  do {
    qe::Expression e = parse_expression();
    if (check(TokenType::Asc) || check(TokenType::Desc)) {
      qe::Ordered o;
      o.this_ = std::move(e);
      o.desc = match(TokenType::Desc);
      // ASC is tried only when DESC was not found, so exactly one direction word is consumed and
      // explicit_asc records that ASC was really written.
      o.explicit_asc = !o.desc && match(TokenType::Asc);
      e = qe::Expression::make(qe::Kind::Ordered, std::move(o));
    }
    items.push_back(std::move(e));
  } while (match(TokenType::Comma));
  return items;
}

// Starts after the opening parenthesis and reads through the closing one. An item is a bucket or
// truncate transform, a column with a type, or any other expression, tested in that order.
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
    // Transforms are taken first, so `bucket(4, id)` becomes a function node with two arguments
    // and keeps the name as written.
    if (check_word("bucket") || check_word("truncate")) {
      std::string name = advance_text();
      expect(TokenType::LParen);
      std::vector<qe::Expression> args = parse_expression_list();
      expect(TokenType::RParen);
      items.push_back(function_node(std::move(name), std::move(args)));
    } else {
      const ParserToken* next = peek_at(1);
      // A column definition shows as two name or type tokens side by side, as in `dt DATE`. In
      // `year(ts)` the second token is a parenthesis, so the item is read as an expression.
      bool column = name_or_type_kind(peek().token_type) && next != nullptr &&
                    name_or_type_kind(next->token_type);
      if (column) {
        bool typed = false;
        // The token kinds also admit ordinary names, so the text of the second token must be a
        // listed type as well, compared without regard to case.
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

// Expects DISTRIBUTED to be consumed already. If neither BY HASH nor BY RANDOM follows, it returns
// nothing and moves no further. `BY HASH (id) BUCKETS 8` gives kind HASH, one column and 8
// buckets.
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
    // AUTO is consumed and leaves buckets empty, the same as when BUCKETS is not written.
    if (!match_word("AUTO") && check(TokenType::Number)) d.buckets = parse_number_literal();
  }
  d.order = opt(parse_order());
  return qe::Expression::make(qe::Kind::DistributedByProperty, std::move(d));
}

// ===== Trailing clauses: Doris keys, system versioning =====

std::vector<qe::Expression> Parser::parse_post_table_properties() {
  // Unlike the Hive clauses, these are tested once each in a fixed order, so a clause written
  // ahead of its turn is not picked up here.
  std::vector<qe::Expression> list;
  if (is(DialectType::Snowflake)) {
    if (std::optional<std::string> policy = parse_row_access_policy())
      list.push_back(raw_of(fmt::format("WITH {}", *policy)));
  }
  if (is(DialectType::Doris) || is(DialectType::StarRocks)) {
    // Shared by the two key clauses, of which at most one is read; the list needs at least one
    // column.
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
      // An empty PROPERTIES list is consumed but adds no node.
      if (!items.empty()) list.push_back(properties_of(std::move(items)));
    }
  }
  // `WITH (` can open other option lists, so the third token must be checked before anything is
  // consumed.
  if (check(TokenType::With) && check_next(TokenType::LParen) && word_at(*this, 2, "SYSTEM_VERSIONING")) {
    position += 3;
    expect(TokenType::Eq);
    qe::WithSystemVersioningProperty v;
    v.with_ = boolean_node(true);
    // ON may carry a list of settings. OFF leaves v.on empty, which is how the two states differ
    // in the node, and any other word is an error.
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
            // An unknown setting is passed over token by token until a known name or the closing
            // parenthesis comes up.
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
  // The mark is taken before the keywords because every later way out without a result returns to
  // it, so the caller sees PARTITION BY unread.
  const Mark start = save();
  if (check(TokenType::Partition) && check_next(TokenType::By)) {
    // The keywords can arrive as two tokens or as one combined PartitionBy token; both are
    // accepted.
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
    // These tokens begin the next part of the statement, so the list stops in front of them and
    // does not try them as expressions.
    if (check(TokenType::RParen) || check(TokenType::Semicolon) || check_identifier_word("OPTIONS") ||
        check(TokenType::Cluster) || check(TokenType::As))
      break;
    try {
      NestingStep step(*this);
      p.expressions.push_back(parse_expression());
    } catch (const ParseFailure&) {
      // One unreadable expression gives up the whole clause, including expressions already read,
      // and is not reported as an error here.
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
  // Nothing has been consumed at this point, so no restore is needed; the mark is taken just
  // below, before the two keywords are passed.
  if (!(check(TokenType::Cluster) && check_next(TokenType::By))) return std::nullopt;
  const Mark start = save();
  position += 2;
  qe::ClusterByColumnsProperty c;
  do {
    // Each column must be a single name or keyword. If something else follows CLUSTER BY or a
    // comma, the whole clause is put back.
    if (at_end() || !(is_name_like_kind(peek().token_type) || check_keyword())) {
      restore(start);
      return std::nullopt;
    }
    // The quoting is kept with the name, and both are read before skip() moves past the token.
    c.columns.push_back(make_identifier(peek().text_string(), check(TokenType::QuotedIdentifier)));
    skip();
  } while (match(TokenType::Comma));
  return qe::Expression::make(qe::Kind::ClusterByColumnsProperty, std::move(c));
}

// Prefers an OptionsProperty with plain names as keys. A single item that does not fit that shape
// turns the whole list into general properties, and the entries gathered so far are discarded. An
// empty list gives an OptionsProperty without entries.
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
    // The item is reached through a const reference, so its value is not moved out. The list must
    // stay whole because a later item may still send all of it to properties_of.
    entry.value = eq.right;
    options.entries.push_back(std::move(entry));
  }
  return qe::Expression::make(qe::Kind::OptionsProperty, std::move(options));
}

}  // namespace quilm_sql::parser
