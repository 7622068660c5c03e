// CREATE TABLE layout clauses: Redshift DISTKEY / SORTKEY / DISTSTYLE / BACKUP, the Teradata
// clause loop, ON targets, and PARTITION BY / CLUSTER BY with their range and list definitions.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// ===== Layout clauses =====

std::optional<qe::Expression> Parser::parse_distkey() {
  // An empty result means that no property is added; parse_layout_clauses raises no error for it.
  // The closing parenthesis is taken if present but not demanded.
  if (!match(TokenType::LParen)) return std::nullopt;
  std::optional<qe::Expression> name = parse_id_var();
  if (!name) return std::nullopt;
  match(TokenType::RParen);
  return qe::Expression::make(qe::Kind::DistKeyProperty, qe::DistKeyProperty{std::move(*name)});
}

// Accepts a bare name or a parenthesised list. SORTKEY a and SORTKEY (a) both store the name
// itself, while SORTKEY (a, b) stores a tuple. An empty list gives no property.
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
  // Ends when no name follows, so a comma right before the closing parenthesis is tolerated.
  while (std::optional<qe::Expression> name = parse_id_var()) {
    names.push_back(std::move(*name));
    if (!match(TokenType::Comma)) break;
  }
  match(TokenType::RParen);
  if (names.empty()) return std::nullopt;
  s.this_ = names.size() == 1 ? std::move(names.front()) : tuple_node(std::move(names));
  return qe::Expression::make(qe::Kind::SortKeyProperty, std::move(s));
}

// Takes the clauses in whatever order they are written and appends one property for each that
// yields a value. It returns at the first word that is none of them, leaving that word unread.
void Parser::parse_layout_clauses(std::vector<qe::Expression>& into) {
  while (true) {
    if (match_identifier_word("DISTKEY")) {
      if (std::optional<qe::Expression> d = parse_distkey()) into.push_back(std::move(*d));
    } else if (match_words({"COMPOUND", "SORTKEY"})) {
      if (std::optional<qe::Expression> s = parse_sortkey()) {
        // parse_sortkey knows nothing of COMPOUND, so the flag is set on the node it returns.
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
  // Reads an optional column list; without parentheses the parameters stay empty and nothing is
  // consumed.
  auto columns = [this] {
    std::vector<qe::Expression> params;
    if (match(TokenType::LParen)) {
      for (qe::Identifier& id : parse_dotted_name()) params.push_back(column_node(std::move(id)));
      expect(TokenType::RParen);
    }
    return params;
  };
  while (!at_end()) {
    // A comma is skipped only when one of these words follows it. Other commas are left alone,
    // since they may belong to the surrounding statement.
    if (check(TokenType::Comma) && (check_next(TokenType::Index) || check_next(TokenType::PrimaryKey) ||
                                    check_next(TokenType::No) || check_next(TokenType::Unique)))
      skip();
    qe::Index index;
    if (match(TokenType::Index)) {
      index.params = columns();
    } else if (check(TokenType::PrimaryKey) ||
               (check(TokenType::Unique) && check_next(TokenType::PrimaryKey))) {
      // This branch has to come before the plain UNIQUE one, which would otherwise claim UNIQUE
      // PRIMARY INDEX as a secondary index. match both records and consumes UNIQUE, so the skip
      // after it lands on PRIMARY in either spelling.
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
      // Skips the shared push at the end of the loop, which would add an empty index next to the
      // partitioning property.
      continue;
    } else if (check(TokenType::On) && check_next(TokenType::Commit)) {
      position += 2;
      table.on_commit = parse_on_commit_rows(*this);
      // ON COMMIT closes the clause list: nothing after it is read here.
      return;
    } else {
      return;
    }
    table.properties.push_back(qe::Expression::make(qe::Kind::Index, std::move(index)));
  }
}

// A bare name gives an Identifier node, while ps(d) gives a Schema with ps as its target and d as
// its one expression. Once the parenthesis is open, at least one column is required.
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
  // BigQuery has its own parser that builds a property node; the other dialects continue below and
  // produce either raw text or a structured node.
  if (is(DialectType::BigQuery)) {
    if (std::optional<qe::Expression> p = parse_partition_by_property()) into.push_back(std::move(*p));
    return;
  }
  // The keyword pair can arrive as two tokens or as one combined token. If neither is present,
  // nothing is consumed or added.
  if (check(TokenType::Partition) && check_next(TokenType::By)) {
    position += 2;
  } else if (!match(TokenType::PartitionBy)) {
    return;
  }
  std::optional<std::string> strategy;
  // A name directly before an opening parenthesis is read as the strategy, so HASH(id) gives HASH.
  // LIST and RANGE have token kinds of their own and are accepted without a parenthesis as well.
  if (!at_end() && is_name_kind(peek().token_type) && check_next(TokenType::LParen)) {
    strategy = ascii_upper(advance_text());
  } else if (match(TokenType::List)) {
    strategy = "LIST";
  } else if (match(TokenType::Range)) {
    strategy = "RANGE";
  }
  // The group rule of the strategy text and plain forms.
  auto group = [this](std::string& text) {
    // The caller must have checked that an opening parenthesis is next, because it is skipped
    // without a test.
    skip();
    text += '(';
    std::size_t depth = 1;
    TokenType previous = TokenType::LParen;
    while (!at_end()) {
      const TokenType t = peek().token_type;
      if (t == TokenType::LParen) ++depth;
      // Depth is lowered only for closing parentheses. The one that brings it to 0 is skipped and
      // not copied, since the final one is appended after the loop.
      if (t == TokenType::RParen && --depth == 0) {
        skip();
        break;
      }
      // Tokens are joined without spaces except after a comma and between two identifiers: (a,b)
      // becomes (a, b), and (a + 1) becomes (a+1).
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
    // Only these dialects have RANGE and LIST definitions parsed into nodes. Elsewhere the same
    // strategies are kept as text.
    const bool structured = (doris || mysql) && (*strategy == "RANGE" || *strategy == "LIST");
    if (structured) {
      into.push_back(parse_partition_by_range(*strategy));
      return;
    }
    std::string text = fmt::format("PARTITION BY {}", *strategy);
    // For Doris and StarRocks a strategy other than KEY or HASH is treated as a function call that
    // may be followed by further items, so each comma brings another token and its optional group.
    // KEY and HASH use the ordinary group below.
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
    // These tokens belong to what follows the clause and have to stay unread for the next parser.
    while (!at_end() && !check(TokenType::RParen) && !check(TokenType::Cluster) &&
           !check(TokenType::As) && !check_identifier_word("OPTIONS")) {
      // An item is one token plus an optional parenthesised group, copied without any spaces. Thus
      // region, bucket(16, id) becomes PARTITION BY region, bucket(16,id), unlike the group
      // helper, which puts a space after inner commas.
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
  // Remembered so that the closing parenthesis is demanded, and the pair written back, only if the
  // source had one.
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
  // Expects PARTITION BY and the strategy word to be consumed, and the strategy in upper case, as
  // it is compared with LIST exactly. An empty column list leaves this unset instead of storing an
  // empty tuple.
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
    // A missing partition name becomes a Null expression, which keeps the field filled.
    if (std::optional<qe::Expression> name = parse_id_var()) return std::move(*name);
    return qe::Expression(qe::Kind::Null);
  };
  auto partition = [](qe::Kind kind, auto record) {
    // Every named partition gets the same shape: a Partition node whose only expression is the
    // list or range record.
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
        // Both words are tested before either is consumed, so a lone VALUES is left for the bound
        // parser.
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
        // Marks the START ... END spelling. The FROM ... TO form further down fills the same
        // record but leaves this flag at its default.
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
        // VALUES is optional here and its absence is not an error. A partition with neither LESS
        // THAN nor a bracket is stored with no bounds.
        match_word("VALUES");
        if (word_at(*this, 0, "LESS") && word_at(*this, 1, "THAN")) {
          position += 2;
          if (match(TokenType::Maxvalue)) {
            // Unparenthesised MAXVALUE is stored as an identifier, while LESS THAN (10) goes
            // through the bound parser.
            range.expressions.push_back(identifier_node("MAXVALUE"));
          } else {
            range.expressions = parse_partition_bound_values();
          }
        } else if (match(TokenType::LBracket)) {
          // Half-open [ (lower), (upper) ).
          do {
            // Each bound is wrapped in its own tuple to keep lower and upper apart: [("a"), ("b"))
            // gives two one-value tuples. The range opens with a bracket but ends with a
            // parenthesis, as the upper bound is excluded.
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
      // This form describes a single generated series, so the node itself becomes the definition
      // and is not put into a tuple like the lists above.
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
          // Day is set first because the table holds no entry for it; a match in the loop then
          // replaces it. HOUR and HOURS both map to Hour, and the plural flag keeps the written
          // form, so HOURS gives Hour with use_plural true. The empty test protects the call to
          // back.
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
      // For RANGE, an empty pair of parentheses leaves definitions unset, whereas the LIST branch
      // turns the same input into an empty tuple.
      expect(TokenType::RParen);
    }
  }
  if (strategy == "LIST") {
    qe::PartitionByListProperty list;
    list.partition_expressions = opt(std::move(columns));
    list.create_expressions = opt(std::move(definitions));
    return qe::Expression::make(qe::Kind::PartitionByListProperty, std::move(list));
  }
  // Everything that is not LIST ends here. Columns and definitions are independent, and either may
  // be absent.
  qe::PartitionByRangeProperty range;
  range.partition_expressions = opt(std::move(columns));
  range.create_expressions = opt(std::move(definitions));
  return qe::Expression::make(qe::Kind::PartitionByRangeProperty, std::move(range));
}

}  // namespace quilm_sql::parser
