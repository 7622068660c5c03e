// Sampling clauses: TABLESAMPLE / SAMPLE after a table, and the SELECT-level sample with
// DuckDB's USING SAMPLE.
#include <string>
#include <utility>

#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"

namespace quilm_sql::parser {

namespace {

// The method word after the introducing keyword; true when one was written.
bool read_method(Parser& p, qe::Sample& s) {
  // At the end of input the method is left as it was; the missing size is then reported by the
  // reads that follow.
  if (p.at_end()) return false;
  if (p.check_identifier_word("RESERVOIR")) {
    s.method = qe::SampleMethod::Reservoir;
  } else if (p.check(TokenType::Row)) {
    s.method = qe::SampleMethod::Row;
  } else if (p.check(TokenType::Bernoulli)) {
    s.method = qe::SampleMethod::Bernoulli;
  } else if (p.check(TokenType::System)) {
    s.method = qe::SampleMethod::System;
  } else if (p.check(TokenType::Block)) {
    s.method = qe::SampleMethod::Block;
  } else {
    // A provisional value: read_size replaces it when a unit shows what was meant, so `(10 ROWS)`
    // ends as Row and `(10 PERCENT)` as Percent, while a bare `(10)` keeps Bernoulli.
    s.method = qe::SampleMethod::Bernoulli;
    return false;
  }
  p.skip();
  return true;
}

// Returns false with nothing consumed if BUCKET is not there. `BUCKET 3 OUT OF 16 ON x` gives
// numerator 3, denominator 16 and field x, and the method is marked as written.
bool read_bucket(Parser& p, qe::Sample& s) {
  if (!p.check_identifier_word("BUCKET")) return false;
  p.skip();
  qe::Expression numerator = p.parse_primary();
  p.match_identifier_word("OUT");
  p.match(TokenType::Of);
  s.bucket_denominator = p.parse_primary();
  if (p.match(TokenType::On)) s.bucket_field = p.parse_primary();
  // The size takes a copy of the numerator, so this must come before the move on the next line.
  s.size = numerator;
  s.bucket_numerator = std::move(numerator);
  s.method = qe::SampleMethod::Bucket;
  s.explicit_method = true;
  return true;
}

void read_size(Parser& p, qe::Sample& s, bool explicit_method) {
  // PostgreSQL's method takes an expression (`SYSTEM (100.0 / 11)`) and has no ROWS or PERCENT.
  s.size = p.is(kPostgresGrammar) ? p.parse_expression() : p.parse_unary();
  if (p.match(TokenType::Rows)) {
    s.unit_after_size = true;
    // A unit sets the method only when none was written: `BERNOULLI (10 ROWS)` stays Bernoulli.
    if (!explicit_method) s.method = qe::SampleMethod::Row;
  } else if (p.check(TokenType::Percent) || p.check_word("PERCENT")) {
    p.skip();
    s.unit_after_size = true;
    s.is_percent = true;
    if (!explicit_method) s.method = qe::SampleMethod::Percent;
  }
}

void read_seed(Parser& p, qe::Sample& s) {
  // A quoted string is not tested, so 'SEED' in quotes cannot start the clause.
  if (p.at_end() || is_string_like(p.peek().token_type)) return;
  bool seed = p.check_word("SEED");
  if (!seed && !p.check_word("REPEATABLE")) return;
  p.skip();
  p.expect(TokenType::LParen);
  s.seed = p.parse_expression();
  p.expect(TokenType::RParen);
  // Keeps which of the two words was written, SEED or REPEATABLE, and is set only when a seed was
  // read.
  s.use_seed_keyword = seed;
}

}  // namespace

std::optional<qe::Sample> Parser::parse_sample_clause() {
  qe::Sample s;
  if (match(TokenType::Sample)) {
    s.use_sample_keyword = true;
    // ClickHouse writes the size without parentheses: `SAMPLE 0.1 OFFSET 0.5` gives size 0.1 and
    // offset 0.5. With a `(` the common path below is used.
    if (is(DialectType::ClickHouse) && !check(TokenType::LParen)) {
      s.size = parse_expression();
      if (match(TokenType::Offset)) s.offset = parse_expression();
      return s;
    }
    if (is(DialectType::Teradata) && !check(TokenType::LParen)) {
      std::vector<qe::Expression> sizes;
      do {
        sizes.push_back(parse_unary());
      } while (match(TokenType::Comma));
      // Teradata may list several sizes. `SAMPLE 0.25, 0.5` becomes a Tuple of two, while a single
      // size is stored as itself.
      if (sizes.size() == 1) {
        s.size = std::move(sizes.front());
      } else {
        qe::Tuple t;
        t.expressions = std::move(sizes);
        s.size = qe::Expression::make(qe::Kind::Tuple, std::move(t));
      }
      s.method = qe::SampleMethod::Percent;
      return s;
    }
  } else if (!match(TokenType::TableSample)) {
    return std::nullopt;
  }
  bool explicit_method = read_method(*this, s);
  expect(TokenType::LParen);
  // A bucket replaces the size and sets its own method flags, so it returns before they are
  // overwritten below; no seed is read after it.
  if (read_bucket(*this, s)) {
    expect(TokenType::RParen);
    return s;
  }
  read_size(*this, s, explicit_method);
  expect(TokenType::RParen);
  read_seed(*this, s);
  s.explicit_method = explicit_method;
  s.method_before_size = explicit_method;
  return s;
}

// Here the parentheses around the size are optional, so `USING SAMPLE 10 PERCENT` is read as well
// as `TABLESAMPLE (10 PERCENT)`. The closing one is required only if the opening one was there.
std::optional<qe::Sample> Parser::parse_table_sample() {
  qe::Sample s;
  bool using_sample = false;
  if (match(TokenType::TableSample)) {
  } else if (match(TokenType::Sample)) {
    s.use_sample_keyword = true;
  } else if (check(TokenType::Using) && check_next(TokenType::Sample)) {
    // USING was checked together with SAMPLE before this, so the USING of a join is not consumed.
    skip();
    skip();
    s.use_sample_keyword = true;
    s.is_using_sample = true;
    using_sample = true;
  } else {
    return std::nullopt;
  }
  bool explicit_method = read_method(*this, s);
  bool paren = match(TokenType::LParen);
  if (read_bucket(*this, s)) {
    if (paren) expect(TokenType::RParen);
    s.is_using_sample = using_sample;
    return s;
  }
  read_size(*this, s, explicit_method);
  if (paren) expect(TokenType::RParen);
  bool method_list = false;
  // After USING SAMPLE a second parenthesis may name the method and a seed: `10 PERCENT
  // (bernoulli, 42)` gives Bernoulli with seed 42. In that case no separate SEED or REPEATABLE
  // clause is looked for.
  if (using_sample && match(TokenType::LParen)) {
    method_list = true;
    if (check_identifier_word("BERNOULLI") || check(TokenType::Bernoulli)) {
      skip();
      s.method = qe::SampleMethod::Bernoulli;
    } else if (check_identifier_word("SYSTEM") || check(TokenType::System)) {
      skip();
      s.method = qe::SampleMethod::System;
    } else if (match_identifier_word("RESERVOIR")) {
      s.method = qe::SampleMethod::Reservoir;
    }
    if (match(TokenType::Comma)) s.seed = parse_expression();
    expect(TokenType::RParen);
  } else {
    read_seed(*this, s);
  }
  // With no method written in either place, the unit picks the default: `10 PERCENT` was set to
  // Percent by read_size and becomes System, while `10 ROWS` and a bare `10` become Reservoir.
  if (using_sample && !explicit_method && !method_list) {
    if (!s.unit_after_size) {
      s.method = qe::SampleMethod::Reservoir;
    } else if (s.method == qe::SampleMethod::Percent) {
      s.method = qe::SampleMethod::System;
    } else if (s.method == qe::SampleMethod::Row) {
      s.method = qe::SampleMethod::Reservoir;
    }
  }
  // Set even when the method was derived from the unit, unlike parse_sample_clause, which records
  // whether one was written.
  s.explicit_method = true;
  s.method_before_size = true;
  return s;
}

}  // namespace quilm_sql::parser
