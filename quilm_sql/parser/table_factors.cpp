// The suffixes of a FROM item, each tried once in a fixed order: time travel and change
// tracking, partition selection, sampling,
// table and index hints, PIVOT / UNPIVOT, MATCH_RECOGNIZE, the alias, WITH OFFSET, FINAL,
// database links, and the BigQuery INFORMATION_SCHEMA naming.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"
#include "quilm_sql/parser/token_sets.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// Whether a FROM item ends at the current token: at the end, a comma, a closing parenthesis, a
// semicolon, or a word opening a join, a join condition, a clause or a set operation. None of
// these begins a suffix of the item, and none names it (they all open a clause after an item),
// in any dialect. (LIMIT, OFFSET and WINDOW may be aliases in some dialects and are not here.)
bool item_ends_here(const Parser& p) {
  if (p.at_end()) return true;
  // While split_half is set, the raw token below is not consulted. Answering false costs the
  // caller a few failed probes, whereas a wrong true would make it skip a suffix.
  if (p.split_half) return false;
  switch (p.tokens[p.position].token_type) {
    case TokenType::Comma: case TokenType::RParen: case TokenType::Semicolon:
    case TokenType::Where: case TokenType::Join: case TokenType::Left: case TokenType::Right:
    case TokenType::Full: case TokenType::Inner: case TokenType::Cross: case TokenType::Natural:
    case TokenType::On: case TokenType::Using: case TokenType::Group: case TokenType::GroupBy:
    case TokenType::Order: case TokenType::OrderBy: case TokenType::Having:
    case TokenType::Qualify: case TokenType::Union: case TokenType::Except:
    case TokenType::Intersect: case TokenType::Lateral: case TokenType::Fetch:
      return true;
    default:
      return false;
  }
}

// Replaces the hints the table had, unlike indexed_by, which appends. parse_table_hints returns
// either a Tuple of index hints, which is spread out, or a single WithTableHint, which is stored
// as one element. For an item that is not a table the hints are dropped.
void set_hints(qe::Expression& item, qe::Expression hints) {
  auto* t = item.get_if<qe::TableRef>();
  if (t == nullptr) return;
  if (auto* tuple = hints.get_if<qe::Tuple>()) {
    t->hints = std::move(tuple->expressions);
  } else {
    t->hints.clear();
    t->hints.push_back(std::move(hints));
  }
}


// AT | BEFORE | END ( kind => value ): the whole clause, or nothing with nothing consumed.
std::optional<qe::HistoricalData> read_historical_data(Parser& p) {
  const Parser::Mark start = p.save();
  // The head is checked by peeking before anything is consumed. In `AT (TIMESTAMP => x)` offset 0
  // is the introducer, 1 the parenthesis, 2 the kind and 3 the arrow; the four skips then leave
  // the parser at x. A lone `at` can thus still serve as an alias.
  if (!(word_at(p, 0, "AT") || word_at(p, 0, "BEFORE") || word_at(p, 0, "END"))) return {};
  std::string introducer = ascii_upper(p.peek().text());
  const ParserToken* open = p.peek_at(1);
  if (open == nullptr || open->token_type != TokenType::LParen) return {};
  std::string kind;
  for (std::string_view k : {"OFFSET", "STATEMENT", "STREAM", "TIMESTAMP", "VERSION"})
    if (word_at(p, 2, k)) kind = std::string(k);
  const ParserToken* arrow = p.peek_at(3);
  if (kind.empty() || arrow == nullptr || arrow->token_type != TokenType::FArrow) return {};
  for (int i = 0; i < 4; ++i) p.skip();
  const Parser::Mark value_start = p.save();
  qe::HistoricalData h;
  try {
    h.expression = p.parse_bitwise_or();
  } catch (const ParseFailure&) {
    // A failure on the very first token of the value means that this was not the clause, and
    // everything is given back. Once part of the value has been consumed the error is a real one
    // and goes on to the caller.
    if (p.save().position != value_start.position) throw;
    p.restore(start);
    return {};
  }
  p.match(TokenType::RParen);
  h.this_ = qe::Expression::make(qe::Kind::Identifier, qe::make_identifier(introducer));
  h.kind = std::move(kind);
  return h;
}

// CHANGES (INFORMATION => word) with its AT/BEFORE and END bounds, or nothing consumed.
std::optional<qe::Changes> read_changes(Parser& p) {
  // These peeks may be null near the end of the input; the condition below tests each before using
  // it.
  const ParserToken* open = p.peek_at(1);
  const ParserToken* arrow = p.peek_at(3);
  if (!word_at(p, 0, "CHANGES") || open == nullptr || open->token_type != TokenType::LParen ||
      !word_at(p, 2, "INFORMATION") || arrow == nullptr || arrow->token_type != TokenType::FArrow)
    return {};
  for (int i = 0; i < 4; ++i) p.skip();
  qe::Changes c;
  if (!p.at_end() && !p.check(TokenType::RParen)) {
    qe::Var v;
    v.this_ = p.advance_text();
    c.information = qe::Expression::make(qe::Kind::Var, std::move(v));
  }
  p.match(TokenType::RParen);
  // The order of the two clauses decides the field, not the word that opens them:
  // read_historical_data accepts AT, BEFORE and END in both calls. `CHANGES (INFORMATION =>
  // DEFAULT) AT (...) END (...)` fills at_before and then end.
  if (auto h = read_historical_data(p))
    c.at_before = qe::Expression::make(qe::Kind::HistoricalData, std::move(*h));
  if (auto h = read_historical_data(p))
    c.end = qe::Expression::make(qe::Kind::HistoricalData, std::move(*h));
  return c;
}

// The common end of every version form: `word` is VERSION or TIMESTAMP and the kind is always AS
// OF. An item that is not a table has no field for it, so the value, already consumed, is dropped.
void set_version(qe::Expression& item, std::string_view word, qe::Expression value) {
  auto* t = item.get_if<qe::TableRef>();
  if (t == nullptr) return;
  qe::Version v;
  v.this_ = qe::Expression::make(qe::Kind::Identifier, qe::make_identifier(word));
  v.kind = "AS OF";
  v.expression = std::move(value);
  t->version = std::move(v);
}

// Whether a table name holds "INFORMATION_SCHEMA." in any case; asked of every BigQuery table,
// whose names (`project.dataset.table` quoted whole) are mostly too long to upper-case into a
// string without a heap block.
bool names_information_schema(std::string_view name) {
  constexpr std::string_view kPart = "INFORMATION_SCHEMA.";
  // The sum is compared instead of subtracting the lengths: for a name shorter than the 19
  // characters of kPart the unsigned difference would wrap and the loop would run past the end.
  // The dot is part of the match, so a name that merely ends in INFORMATION_SCHEMA does not count.
  for (std::size_t i = 0; i + kPart.size() <= name.size(); ++i)
    if (equals_ignore_case(name.substr(i, kPart.size()), kPart)) return true;
  return false;
}

}  // namespace

// Tells the clause from an alias: UNPIVOT opens a clause before `(`, INCLUDE or EXCLUDE. Otherwise
// parse_table_factor_alias may take the word as the item's name.
bool Parser::is_unpivot_clause_start() const {
  if (!check(TokenType::Unpivot)) return false;
  const ParserToken* n = peek_at(1);
  if (n == nullptr) return false;
  if (n->token_type == TokenType::LParen) return true;
  std::string upper = ascii_upper(n->text());
  return upper == "INCLUDE" || upper == "EXCLUDE";
}

qe::Expression Parser::parse_table_factor(qe::Expression item, bool only) {
  // After every suffix: ONLY, and the BigQuery INFORMATION_SCHEMA naming.
  auto finish = [&]() {
    // Runs on each way out of the function, and after the alias has been read, since the BigQuery
    // part supplies an alias just where none was written.
    auto* t = item.get_if<qe::TableRef>();
    if (t == nullptr) return;
    if (only) t->only = true;
    if (!is(DialectType::BigQuery)) return;
    if (!t->schema && !t->catalog && !t->alias &&
        names_information_schema(t->name.name)) {
      t->alias = t->name;
      t->alias_explicit_as = true;
    } else if (t->schema && equals_ignore_case(t->schema->name, "information_schema")) {
      // `proj.information_schema.tables` becomes the quoted name "information_schema.tables" with
      // schema proj and alias tables. The order matters: the new name and the alias are both built
      // from the old name before it is overwritten, and the catalog moves into the schema's place
      // once the schema has been used.
      qe::Identifier name = qe::make_identifier(t->schema->name + "." + t->name.name);
      name.quoted = true;
      if (!t->alias) {
        t->alias = qe::make_identifier(t->name.name);
        t->alias_explicit_as = true;
      }
      t->name = std::move(name);
      t->schema = std::move(t->catalog);
      t->catalog = std::nullopt;
    }
  };
  // Most items end at a comma, a closing parenthesis or the word of a join or clause: no suffix
  // and no alias can begin there, so the dozen probes below would all fail.
  if (item_ends_here(*this)) {
    finish();
    return item;
  }
  // A star after the table name is accepted and leaves no mark on the item.
  match(TokenType::Star);
  // Time travel and change tracking: attached to a table, read and dropped after anything else.
  auto when = [&]() {
    // END is not accepted as an opener here, although read_historical_data knows it: it serves as
    // the second bound of CHANGES.
    if (at_end() || is_string_like(peek().token_type)) return;
    if (!check(TokenType::Before) && !word_at(*this, 0, "AT")) return;
    if (auto h = read_historical_data(*this))
      if (auto* t = item.get_if<qe::TableRef>()) t->when = std::move(*h);
  };
  // Tried before the plain AT and BEFORE probe because read_changes consumes its own bounds; they
  // belong to the Changes node and not to `when`.
  if (!at_end() && word_at(*this, 0, "CHANGES")) {
    if (auto c = read_changes(*this))
      if (auto* t = item.get_if<qe::TableRef>()) t->changes = std::move(*c);
  }
  if (is(DialectType::Dremio) && word_at(*this, 0, "AT") &&
      (word_at(*this, 1, "TIMESTAMP") || word_at(*this, 1, "SNAPSHOT"))) {
    skip();
    const bool snapshot = equals_ignore_case(advance_text(), "SNAPSHOT");
    const Mark value_start = save();
    qe::Expression value;
    try {
      value = parse_bitwise_or();
    } catch (const ParseFailure&) {
      // If nothing of the value was consumed, the general error is replaced by one that names the
      // construct. A failure further in keeps its own message, which points closer to the cause.
      if (save().position != value_start.position) throw;
      fail("Expected Dremio time travel expression");
    }
    // Dremio's SNAPSHOT is stored under the word VERSION, so `t AT SNAPSHOT x` and `t FOR VERSION
    // AS OF x` give a version with the same word and kind.
    set_version(item, snapshot ? "VERSION" : "TIMESTAMP", std::move(value));
  }
  when();
  // Accepts the name as one word or as two, SYSTEM_TIME or SYSTEM TIME. FOR is consumed together
  // with a match and stays in place otherwise, since it may open another clause.
  auto for_system_time = [&]() {
    if (!check(TokenType::For)) return false;
    if (word_at(*this, 1, "SYSTEM_TIME")) {
      skip();
      skip();
      return true;
    }
    if (word_at(*this, 1, "SYSTEM") && word_at(*this, 2, "TIME")) {
      skip();
      skip();
      skip();
      return true;
    }
    return false;
  };
  // The tokens up to the first stop token outside parentheses (or the end), as SQL text: a
  // value such as `current_timestamp()` or `timestamp_sub(x, interval 1 hour)` holds the
  // parentheses and commas of its calls.
  auto run_until = [&](auto stop) {
    // With a comma as stop token, `f(a, b), c` runs to the second comma: the first stands at depth
    // 1. The stop token itself is not consumed.
    const std::size_t from = position;
    std::size_t depth = 0;
    while (!at_end()) {
      const TokenType t = peek().token_type;
      if (depth == 0 && stop(t)) break;
      if (t == TokenType::LParen) ++depth;
      if (t == TokenType::RParen && depth > 0) --depth;
      skip();
    }
    return tokens_range_to_sql(tokens, from, position);
  };
  // Builds the stop test for a time value. With true it also ends at AS, WITH, PIVOT and UNPIVOT,
  // so that in `... AS OF x AS t` the alias is left for the alias reader. The last probe of the
  // function passes false, as the alias has been handled by then.
  auto stop_a = [](bool with_alias_words) {
    return [with_alias_words](TokenType t) {
      switch (t) {
        case TokenType::RParen: case TokenType::Comma: case TokenType::Semicolon:
        case TokenType::Cross: case TokenType::Except: case TokenType::Full:
        case TokenType::Having: case TokenType::Inner: case TokenType::Intersect:
        case TokenType::Join: case TokenType::Left: case TokenType::Limit: case TokenType::Outer:
        case TokenType::Right: case TokenType::Union: case TokenType::Where:
        case TokenType::Group: case TokenType::Order:
          return true;
        case TokenType::As: case TokenType::With: case TokenType::Pivot:
        case TokenType::Unpivot:
          return with_alias_words;
        default:
          return false;
      }
    };
  };
  auto set_system_time = [&](std::string text) {
    if (auto* t = item.get_if<qe::TableRef>()) t->system_time = std::move(text);
  };
  // The dialect test comes first because for_system_time consumes tokens when it succeeds. For
  // BigQuery the clause is left to the probe after the alias, near the end of the function.
  if (!is(DialectType::BigQuery) && for_system_time()) {
    if (match(TokenType::Between)) {
      // The run stops at AND outside parentheses, so an AND inside a call belongs to the lower
      // bound. The AND is then consumed and the upper bound reads on to the end of the item.
      std::string low = run_until([](TokenType t) { return t == TokenType::And; });
      match(TokenType::And);
      std::string high = run_until(stop_a(true));
      set_system_time(fmt::format("FOR SYSTEM_TIME BETWEEN {} AND {}", low, high));
    } else if (match(TokenType::From)) {
      std::string first = run_until([](TokenType t) { return t == TokenType::To; });
      match(TokenType::To);
      std::string second = run_until([](TokenType t) {
        return t == TokenType::RParen || t == TokenType::Comma || t == TokenType::Semicolon ||
               t == TokenType::Where || t == TokenType::As;
      });
      set_system_time(fmt::format("FOR SYSTEM_TIME FROM {} TO {}", first, second));
    } else if (match(TokenType::As)) {
      if (match_word("OF"))
        set_system_time(fmt::format("FOR SYSTEM_TIME AS OF {}", run_until(stop_a(true))));
      else
        set_system_time("FOR SYSTEM_TIME AS");
    } else if (check_identifier_word("CONTAINED")) {
      skip();
      expect(TokenType::In);
      expect(TokenType::LParen);
      // Up to the parenthesis that closes the list (the run keeps nested ones whole).
      std::string value = run_until([](TokenType t) { return t == TokenType::RParen; });
      expect(TokenType::RParen);
      set_system_time(fmt::format("FOR SYSTEM_TIME CONTAINED IN ({})", value));
    } else if (match(TokenType::All)) {
      set_system_time("FOR SYSTEM_TIME ALL");
    } else {
      set_system_time("FOR SYSTEM_TIME");
    }
  }
  if (check(TokenType::For) && (word_at(*this, 1, "VERSION") || word_at(*this, 1, "TIMESTAMP"))) {
    skip();
    std::string word = ascii_upper(advance_text());
    if (match(TokenType::As) && word_at(*this, 0, "OF")) {
      skip();
      if (std::optional<qe::Expression> v = parse_bitwise()) set_version(item, word, std::move(*v));
    }
  }
  // The same clause without FOR. All three words are peeked at before the first is taken, since
  // `version` or `timestamp` alone may be the alias of the table.
  if ((word_at(*this, 0, "VERSION") || word_at(*this, 0, "TIMESTAMP")) &&
      check_next(TokenType::As) && word_at(*this, 2, "OF")) {
    std::string word = ascii_upper(advance_text());
    skip();
    skip();
    if (std::optional<qe::Expression> v = parse_bitwise()) set_version(item, word, std::move(*v));
  }
  // In dialects outside this set PARTITION is not consumed here, and parse_table_factor_alias may
  // read it as the item's name.
  if (is(query_dialects::kPartitionSelection) && match(TokenType::Partition)) {
    if (match(TokenType::LParen)) {
      std::vector<qe::Identifier> parts;
      while (true) {
        parts.push_back(expect_identifier_or_keyword());
        if (!match(TokenType::Comma)) break;
      }
      expect(TokenType::RParen);
      if (auto* t = item.get_if<qe::TableRef>()) t->partitions = std::move(parts);
    }
  }
  auto sample = [&](bool trailing_comments) {
    if (!check(TokenType::TableSample) && !check(TokenType::Sample)) return;
    std::optional<qe::Sample> s = parse_sample_clause();
    if (!s) return;
    // A table carries its sample itself; another kind of item is wrapped in a TableSample node, so
    // later kind tests on `item` see that wrapper. The flag is true for the call after the alias,
    // where the comments of the last token read are added to the table.
    if (auto* t = item.get_if<qe::TableRef>()) {
      t->table_sample = std::move(*s);
      if (trailing_comments) {
        const std::vector<std::string>& c = previous_comments();
        t->trailing_comments.insert(t->trailing_comments.end(), c.begin(), c.end());
      }
    } else {
      qe::TableSample ts;
      ts.this_ = std::move(item);
      ts.sample = std::move(*s);
      item = qe::Expression::make(qe::Kind::TableSample, std::move(ts));
    }
  };
  auto table_hints = [&]() {
    // The parenthesis is checked first because parse_table_hints consumes WITH before looking for
    // it. This keeps WITH OFFSET, which BigQuery writes after an alias, intact for its own probe.
    if (check(TokenType::With) && check_next(TokenType::LParen) && item.is(qe::Kind::Table)) {
      if (std::optional<qe::Expression> h = parse_table_hints()) set_hints(item, std::move(*h));
    }
  };
  auto index_hints = [&]() {
    bool word = !at_end() && !is_string_like(peek().token_type) &&
                (word_at(*this, 0, "USE") || check(TokenType::Ignore) || word_at(*this, 0, "FORCE"));
    const ParserToken* n = peek_at(1);
    // USE, IGNORE or FORCE counts just before INDEX or KEY. For an item that is not a table the
    // words are left unread, as there would be nowhere to store the hint.
    if (word && n != nullptr && (equals_ignore_case(n->text(), "INDEX") ||
                                 equals_ignore_case(n->text(), "KEY")) &&
        item.is(qe::Kind::Table)) {
      if (std::optional<qe::Expression> h = parse_table_hints()) set_hints(item, std::move(*h));
    }
  };
  auto indexed_by = [&]() {
    if (!(check(TokenType::Var) || check(TokenType::Identifier)) ||
        !equals_ignore_case(peek_text(), "INDEXED"))
      return;
    skip();
    expect(TokenType::By);
    std::string name = expect_identifier_or_keyword_text();
    if (match(TokenType::Dot)) name = fmt::format("{}.{}", name, expect_identifier_or_keyword_text());
    // Kept as an identifier whose name is the whole phrase: `INDEXED BY s.ix` is stored as the
    // hint "INDEXED BY s.ix". NOT INDEXED below is stored in the same way.
    if (auto* t = item.get_if<qe::TableRef>())
      t->hints.push_back(qe::Expression::make(
          qe::Kind::Identifier, qe::make_identifier(fmt::format("INDEXED BY {}", name))));
  };
  // Reads at most one clause per call. It is called before and after the alias, so both `t PIVOT
  // (...) AS p` and `t AS x PIVOT (...)` are covered.
  auto pivots = [&]() {
    if (check(TokenType::Unpivot)) {
      if (is_unpivot_clause_start()) {
        skip();
        item = parse_unpivot_clause(std::move(item));
      }
      return;
    }
    if (check(TokenType::Pivot) && check_next(TokenType::LParen)) {
      skip();
      item = parse_pivot_clause(std::move(item));
    }
  };
  sample(false);
  table_hints();
  index_hints();
  if (check(TokenType::Not) && peek_at(1) != nullptr &&
      (peek_at(1)->token_type == TokenType::Var ||
       peek_at(1)->token_type == TokenType::Identifier) &&
      equals_ignore_case(peek_at(1)->text(), "INDEXED")) {
    skip();
    skip();
    if (auto* t = item.get_if<qe::TableRef>())
      t->hints.push_back(
          qe::Expression::make(qe::Kind::Identifier, qe::make_identifier("NOT INDEXED")));
  } else {
    indexed_by();
  }
  // Has to be asked before pivots() runs, which consumes the UNPIVOT token that the question is
  // about.
  bool after_unpivot = check(TokenType::Unpivot) && is_unpivot_clause_start();
  pivots();
  if (!after_unpivot && check(TokenType::MatchRecognize) && !item.is(qe::Kind::Pivot) &&
      !item.is(qe::Kind::Unpivot))
    item = parse_match_recognize(std::move(item));
  // The result is ignored because an alias is optional; without one nothing has been consumed and
  // the probes below start at the same token.
  parse_table_factor_alias(item);
  // The same after an alias, where the item nearly always ends.
  if (item_ends_here(*this)) {
    finish();
    return item;
  }
  // The position of an array path `b.tags AS t AT i` (or BigQuery's `... WITH OFFSET AS i`).
  std::optional<std::string> position;
  if (is(DialectType::BigQuery) && word_at(*this, 0, "WITH") && word_at(*this, 1, "OFFSET")) {
    skip();
    skip();
    std::optional<qe::Identifier> offset_alias;
    if (check(TokenType::Identifier) || check(TokenType::Var)) {
      offset_alias = qe::make_identifier(advance_text());
    } else if (match(TokenType::As)) {
      offset_alias = qe::make_identifier(advance_text());
    }
    // For `UNNEST(a) AS x WITH OFFSET AS i` the Alias wrapper is dissolved: x moves into the
    // UNNEST node as its alias, and i becomes its offset alias.
    if (auto* a = item.get_if<qe::Alias>()) {
      if (auto* u = a->this_.get_if<qe::UnnestFunc>()) {
        u->alias = std::move(a->alias);
        u->with_ordinality = true;
        if (offset_alias) u->offset_alias = std::move(*offset_alias);
        // The node is moved out through a local because it lives inside `item`; the assignment
        // then replaces the old Alias without touching the part being kept.
        qe::Expression unnest = std::move(a->this_);
        item = std::move(unnest);
      } else {
        a->alias_explicit_as = false;
        a->alias_keyword = std::nullopt;
      }
    } else if (auto* u = item.get_if<qe::UnnestFunc>()) {
      u->with_ordinality = true;
      if (offset_alias) u->offset_alias = std::move(*offset_alias);
    } else if (item.is(qe::Kind::Table)) {
      // An implicit UNNEST of an array path: its position column is `offset` unless named.
      position = offset_alias ? offset_alias->name : std::string("offset");
    }
  }
  // DuckDB may write the clause after the alias too. This has to precede the `AT i` probe further
  // down, which would take AT and then expect a name where the `(` stands.
  if (is(DialectType::DuckDB)) when();
  if (is(DialectType::ClickHouse)) {
    if (check(TokenType::LParen) && item.is(qe::Kind::Subquery) &&
        !item.as<qe::Subquery>().alias) {
      // The list is checked by peeking in pairs of name and separator, and consumed when all of it
      // fits. In `(SELECT 1, 2) (a, b)` the list's `(` is at offset 0, a at 1, the comma at 2 and
      // b at 3, so the loop ends with i = 3; four skips then leave the parser at `)`.
      std::size_t i = 1;
      bool names = true;
      std::vector<qe::Identifier> list;
      while (true) {
        const ParserToken* t = peek_at(i);
        if (t == nullptr || !(is_name_like_kind(t->token_type) || is_keyword_type(t->token_type))) {
          names = false;
          break;
        }
        list.push_back(qe::make_identifier(t->text()));
        const ParserToken* sep = peek_at(i + 1);
        if (sep == nullptr) {
          names = false;
          break;
        }
        if (sep->token_type == TokenType::RParen) break;
        if (sep->token_type != TokenType::Comma) {
          names = false;
          break;
        }
        i += 2;
      }
      if (names) {
        for (std::size_t k = 0; k < i + 1; ++k) skip();
        expect(TokenType::RParen);
        item.as<qe::Subquery>().column_aliases = std::move(list);
      }
    }
    if (match(TokenType::Final)) {
      if (auto* t = item.get_if<qe::TableRef>()) t->final_ = true;
    }
  }
  // Second round of the suffix probes for those written after the alias, such as `t AS x WITH
  // (NOLOCK)`. Each consumes nothing when its opening words are absent.
  indexed_by();
  table_hints();
  index_hints();
  pivots();
  // Needed when the pivot itself came after the table's alias: its own alias has not been read
  // yet. If it was read before, no name follows and the call leaves the node alone.
  if (item.is(qe::Kind::Pivot) || item.is(qe::Kind::Unpivot)) parse_pivot_alias(item);
  // Skipped if WITH OFFSET has already supplied a position, so an item gets one position at most.
  if (!position && (check(TokenType::Var) || check(TokenType::Identifier)) &&
      equals_ignore_case(peek_text(), "AT")) {
    skip();
    position = expect_identifier_or_keyword_text();
  }
  if (position) {
    qe::Expression target;
    if (auto* t = item.get_if<qe::TableRef>()) {
      std::string name;
      // An array path was parsed as a table name, so its parts are joined back into one column
      // name. `b.tags AS t AT i` has schema b and name tags and ends as AtIndex over Alias t over
      // Column "b.tags", with i as the index.
      for (const qe::Opt<qe::Identifier>* part : {&t->catalog, &t->schema}) {
        if (*part) name += (*part)->name + ".";
      }
      name += t->name.name;
      qe::Column c;
      c.name = qe::make_identifier(name);
      target = qe::Expression::make(qe::Kind::Column, std::move(c));
      if (t->alias) {
        qe::Alias a;
        a.this_ = std::move(target);
        a.alias = std::move(*t->alias);
        a.column_aliases = std::move(t->column_aliases);
        a.trailing_comments = std::move(t->trailing_comments);
        target = qe::Expression::make(qe::Kind::Alias, std::move(a));
      }
    } else {
      target = std::move(item);
    }
    qe::AtIndex at;
    at.this_ = std::move(target);
    at.expression = qe::Expression::make(qe::Kind::Identifier, qe::make_identifier(*position));
    item = qe::Expression::make(qe::Kind::AtIndex, std::move(at));
  }
  sample(true);
  // The one probe that reads FOR SYSTEM_TIME for BigQuery, and for other dialects the one that
  // finds it after an alias. Just the AS OF form is stored here. finish() follows because it has
  // to see the final alias.
  if (for_system_time() && match(TokenType::As) && match_word("OF"))
    set_system_time(fmt::format("FOR SYSTEM_TIME AS OF {}", run_until(stop_a(false))));
  finish();
  return item;
}

// Called with the opening parenthesis already consumed. `(a int, ...)` has a type or another name
// after the first name and counts as definitions; `(a, b)` and `(a)` are plain column names.
bool Parser::looks_like_column_definitions() const {
  if (!(check(TokenType::Identifier) || check(TokenType::QuotedIdentifier) ||
        check(TokenType::Var)))
    return false;
  const ParserToken* n = peek_at(1);
  if (n == nullptr || n->token_type == TokenType::RParen || n->token_type == TokenType::Comma)
    return false;
  return n->token_type == TokenType::Identifier || n->token_type == TokenType::Var ||
         is_type_token(n->token_type);
}

namespace {

// Keywords that, right after a FROM item, open what follows it (a join, a clause, a table
// modifier) rather than name the item.
bool opens_clause_after_from_item(TokenType t) {
  // This list is asked about the would-be alias itself, whereas ends_from_item is asked about the
  // token after it. The lists overlap but are not interchangeable: FINAL, for one, opens a
  // modifier here but does not end the item there.
  switch (t) {
    case TokenType::Left: case TokenType::Right: case TokenType::Full: case TokenType::Outer:
    case TokenType::Anti: case TokenType::Semi: case TokenType::AsOf: case TokenType::Final:
    case TokenType::Array: case TokenType::Apply: case TokenType::For: case TokenType::Window:
    case TokenType::Limit: case TokenType::Offset: case TokenType::Fetch:
    case TokenType::Prewhere: case TokenType::Sample: case TokenType::TableSample:
    case TokenType::Settings: case TokenType::Format: case TokenType::Partition:
    case TokenType::Pivot: case TokenType::Unpivot: case TokenType::MatchRecognize:
    case TokenType::Values: case TokenType::Returning: case TokenType::Order:
    case TokenType::Group: case TokenType::Cluster: case TokenType::Distribute:
    case TokenType::Sort: case TokenType::Connect: case TokenType::Start: case TokenType::Lock:
    case TokenType::Top: case TokenType::When: case TokenType::Then: case TokenType::Else:
    case TokenType::End: case TokenType::Lateral: case TokenType::Join: case TokenType::Using:
    case TokenType::Qualify: case TokenType::Having: case TokenType::Where: case TokenType::On:
    case TokenType::Union: case TokenType::Except: case TokenType::Intersect:
    case TokenType::GroupBy: case TokenType::OrderBy: case TokenType::Into: case TokenType::Set:
    case TokenType::Select: case TokenType::With: case TokenType::Natural: case TokenType::Cross:
    case TokenType::Inner: case TokenType::StraightJoin: case TokenType::Ignore:
    case TokenType::Use: case TokenType::Exclude: case TokenType::Replace: case TokenType::Keep:
    case TokenType::Before: case TokenType::Global: case TokenType::Any: case TokenType::All:
      return true;
    default:
      return false;
  }
}

// Tokens that may follow a FROM item's alias: the end of the item.
bool ends_from_item(TokenType t) {
  switch (t) {
    case TokenType::Semicolon: case TokenType::Comma: case TokenType::RParen:
    case TokenType::Where: case TokenType::Join: case TokenType::Inner: case TokenType::Left:
    case TokenType::Right: case TokenType::Full: case TokenType::Cross: case TokenType::Natural:
    case TokenType::On: case TokenType::Using: case TokenType::GroupBy: case TokenType::OrderBy:
    case TokenType::Group: case TokenType::Order: case TokenType::Having: case TokenType::Qualify:
    case TokenType::Window: case TokenType::Limit: case TokenType::Union: case TokenType::Except:
    case TokenType::Intersect: case TokenType::Lateral: case TokenType::Offset:
    case TokenType::Fetch:
      return true;
    default:
      return false;
  }
}

// A keyword the dialect does not reserve names the FROM item it stands after (FROM claims
// first, FROM t proc) when the item ends right after it.
bool keyword_alias_before_item_end(const Parser& p, TokenType t, TokenType next) {
  // In `FROM t proc WHERE ...` the word proc is accepted if the dialect does not reserve it,
  // because WHERE ends the item. Before a token that does not end the item, the same word is
  // refused here.
  if (!p.check_nonreserved_keyword() || opens_clause_after_from_item(t)) return false;
  return ends_from_item(next);
}

// DuckDB names a FROM item with any keyword followed by its column names when the item ends
// there (`range(3) values(i)`, `range(3) next(i)`): no clause begins with a keyword and a list of
// bare names in parentheses.
bool duckdb_keyword_alias_with_columns(const Parser& p, TokenType t) {
  if (!p.is(DialectType::DuckDB) || !Parser::is_keyword_type(t) || p.split_half) return false;
  // VALUES is in the list of clause openers but is let through, since `range(3) values(i)` is one
  // of the forms this function exists for. The shape of the list checked below tells it from a row
  // of values.
  if (t != TokenType::Values && opens_clause_after_from_item(t)) return false;
  std::size_t i = 1;
  if (p.peek_at(i) == nullptr || p.peek_at(i)->token_type != TokenType::LParen) return false;
  // Names stand at even offsets and separators at odd ones. For `values(i)` the name is at 2 and
  // the `)` at 3, so the loop ends with i = 2 and the token after the list is at i + 2 = 4. The
  // end of the input there counts as the end of the item.
  for (++i;; i += 2) {
    const ParserToken* name = p.peek_at(i);
    if (name == nullptr || !(is_name_like_kind(name->token_type) ||
                             name->token_type == TokenType::String))
      return false;
    const ParserToken* after = p.peek_at(i + 1);
    if (after == nullptr) return false;
    if (after->token_type == TokenType::RParen) break;
    if (after->token_type != TokenType::Comma) return false;
  }
  const ParserToken* end = p.peek_at(i + 2);
  return end == nullptr || ends_from_item(end->token_type);
}

}  // namespace

// The alias after a FROM item; false when none is here (nothing consumed).
bool Parser::parse_table_factor_alias(qe::Expression& item) {
  if (at_end()) return false;
  TokenType t = peek().token_type;
  const ParserToken* n = peek_at(1);
  // The end of the input is treated as a semicolon, so a keyword alias that is the last token
  // still passes the test for an item that ends after it.
  TokenType nt = n == nullptr ? TokenType::Semicolon : n->token_type;
  bool implicit = false;
  if (t == TokenType::QuotedIdentifier) {
    implicit = true;
  } else if (t == TokenType::Var && !check_keyword()) {
    std::string_view text = peek_text();
    // These words arrive as ordinary names, not keywords, yet open a clause in the given context.
    // Most need the following token to decide: `t lock` names the table lock, while `t lock IN
    // ...` does not. A new contextual word belongs here, or it would be swallowed as an alias.
    bool clause_word =
        equals_ignore_case(text, "match_condition") ||
        (is(DialectType::ClickHouse) && equals_ignore_case(text, "array") && nt == TokenType::Join) ||
        (equals_ignore_case(text, "option") && nt == TokenType::LParen) ||
        (equals_ignore_case(text, "lock") && nt == TokenType::In) ||
        (is(DialectType::ClickHouse) && equals_ignore_case(text, "parallel") &&
         nt == TokenType::With) ||
        (equals_ignore_case(text, "positional") && nt == TokenType::Join) ||
        // ClickHouse GLOBAL before a join's strictness or kind words opens the join.
        (is(DialectType::ClickHouse) && equals_ignore_case(text, "global") &&
         (nt == TokenType::Join || nt == TokenType::All || nt == TokenType::Any ||
          nt == TokenType::Inner || nt == TokenType::Left || nt == TokenType::Right ||
          nt == TokenType::Full || nt == TokenType::Semi || nt == TokenType::Anti ||
          nt == TokenType::AsOf || nt == TokenType::Var));
    implicit = !clause_word;
  } else if (t == TokenType::As) {
    // Keeps the keyword as it was written, so `as` stays in lower case. The token's own text
    // serves when there is no source or its span gives nothing. This is read before the skip,
    // while peek() still stands at AS.
    std::string keyword = source ? source_substring(source, peek().span.start, peek().span.end)
                                 : peek().text_string();
    if (keyword.empty()) keyword = peek().text_string();
    skip();
    auto wrap = [&](qe::Identifier alias, std::vector<qe::Identifier> columns, bool explicit_as) {
      qe::Alias a;
      // The item moves into the new node and the node takes its place, so pointers obtained from
      // `item` before this call must not be used afterwards.
      a.this_ = std::move(item);
      a.alias = std::move(alias);
      a.column_aliases = std::move(columns);
      a.alias_explicit_as = explicit_as;
      if (explicit_as) a.alias_keyword = keyword;
      item = qe::Expression::make(qe::Kind::Alias, std::move(a));
    };
    auto name_list = [&]() {
      // Expects `(` to be consumed already and consumes the `)` itself. An empty list is accepted.
      std::vector<qe::Identifier> list;
      while (!check(TokenType::RParen)) {
        list.push_back(qe::make_identifier(expect_column_alias_text()));
        if (!match(TokenType::Comma)) break;
      }
      expect(TokenType::RParen);
      return list;
    };
    if (match(TokenType::LParen)) {
      if (is(kPostgresGrammar) && looks_like_column_definitions()) {
        // `f(x) AS (a int, b text)`: a record-returning call's columns with their types and no
        // name of their own.
        std::vector<qe::Identifier> columns;
        std::vector<qe::DataType> types;
        parse_column_definition_list(columns, types);
        // An alias with an empty name and no explicit AS stands for a column list without a table
        // name; the plain list below uses the same form. The types are set after wrap, because the
        // Alias node does not exist until then.
        wrap(qe::make_identifier(""), std::move(columns), false);
        item.as<qe::Alias>().column_types = std::move(types);
        return true;
      }
      wrap(qe::make_identifier(""), name_list(), false);
      return true;
    }
    qe::Identifier written = expect_alias_identifier();
    // A fresh identifier takes over just the name and the quoting, so other details of the parsed
    // one, such as its span and comments, are not carried into the tree.
    qe::Identifier alias = qe::make_identifier(written.name);
    alias.quoted = written.quoted;
    if (!check(TokenType::LParen)) {
      std::vector<qe::Identifier> columns;
      if (is(DialectType::ClickHouse)) {
        // In ClickHouse an aliased generate_series call also gets its column name. The list is
        // used by the final branch alone, which is where a Function ends up, so filling it does
        // not affect the other kinds.
        if (auto* f = item.get_if<qe::Function>(); f && equals_ignore_case(f->name, "generate_series"))
          columns.push_back(qe::make_identifier("generate_series"));
      }
      if (auto* tr = item.get_if<qe::TableRef>()) {
        tr->alias = std::move(alias);
        tr->alias_explicit_as = true;
        tr->column_aliases.clear();
      } else if (auto* s = item.get_if<qe::Subquery>()) {
        s->alias = std::move(alias);
        s->column_aliases.clear();
        s->alias_explicit_as = true;
        s->alias_keyword = std::move(keyword);
      } else if (auto* p = item.get_if<qe::Pivot>()) {
        p->alias = std::move(alias);
        p->alias_columns.clear();
      } else if (auto* u = item.get_if<qe::Unpivot>()) {
        u->alias = std::move(alias);
        u->alias_columns.clear();
      } else if (auto* jt = item.get_if<qe::JoinedTable>()) {
        jt->alias = std::move(alias);
      } else if (auto* mr = item.get_if<qe::MatchRecognize>()) {
        mr->alias = std::move(alias);
        mr->alias_explicit_as = true;
      } else {
        // Kinds without a branch of their own, functions among them, get their name from an Alias
        // wrapper.
        wrap(std::move(alias), std::move(columns), true);
      }
      return true;
    }
    skip();
    if (looks_like_column_definitions()) {
      std::vector<qe::Identifier> columns;
      std::vector<qe::DataType> types;
      parse_column_definition_list(columns, types);
      // Typed columns are put on an Alias even when the item is a table or subquery, since
      // column_types is set on that node. parse_column_definition_list has consumed the closing
      // parenthesis.
      wrap(std::move(alias), std::move(columns), true);
      item.as<qe::Alias>().column_types = std::move(types);
      return true;
    }
    std::vector<qe::Identifier> columns = name_list();
    // With a column list the set of branches is smaller than for a bare alias: JoinedTable and
    // MatchRecognize store a bare alias themselves but are wrapped in an Alias here.
    if (auto* tr = item.get_if<qe::TableRef>()) {
      tr->alias = std::move(alias);
      tr->alias_explicit_as = true;
      tr->column_aliases = std::move(columns);
    } else if (auto* s = item.get_if<qe::Subquery>()) {
      s->alias = std::move(alias);
      s->column_aliases = std::move(columns);
      s->alias_explicit_as = true;
      s->alias_keyword = std::move(keyword);
    } else if (auto* p = item.get_if<qe::Pivot>()) {
      p->alias = std::move(alias);
      p->alias_columns = std::move(columns);
    } else if (auto* u = item.get_if<qe::Unpivot>()) {
      u->alias = std::move(alias);
      u->alias_columns = std::move(columns);
    } else {
      wrap(std::move(alias), std::move(columns), true);
    }
    return true;
  }
  if (!implicit) {
    // Here a keyword may serve as the name, judged by what follows it. PIVOT without `(` cannot
    // open its clause, and WINDOW followed by a name is taken as the start of a window definition
    // and refused. An alternative that is too generous would eat the opening word of the next
    // clause.
    implicit = check_keyword_as_alias() || keyword_alias_before_item_end(*this, t, nt) ||
               duckdb_keyword_alias_with_columns(*this, t) ||
               (is(DialectType::ClickHouse) && (t == TokenType::First || t == TokenType::Last)) ||
               (t == TokenType::Unpivot && !is_unpivot_clause_start()) ||
               (t == TokenType::Pivot && nt != TokenType::LParen) ||
               (t == TokenType::Window && nt != TokenType::Identifier && nt != TokenType::Var) ||
               (t == TokenType::Partition && !is(query_dialects::kPartitionSelection));
  }
  if (!implicit) return false;
  bool keyword = is_keyword_type(t);
  // The text and kind are taken before the skip, since both describe the current token.
  qe::Identifier alias = qe::make_identifier(peek_text());
  alias.quoted = t == TokenType::QuotedIdentifier;
  skip();
  std::vector<qe::Identifier> columns;
  std::vector<qe::DataType> types;
  bool has_list = false;
  if (match(TokenType::LParen)) {
    has_list = true;
    if (looks_like_column_definitions()) {
      // This reader consumes the closing parenthesis itself, which is why the expect stands in the
      // other branch alone.
      parse_column_definition_list(columns, types);
    } else {
      while (true) {
        columns.push_back(qe::make_identifier(expect_column_alias_text()));
        if (!match(TokenType::Comma)) break;
      }
      expect(TokenType::RParen);
    }
  } else if (is(DialectType::ClickHouse)) {
    if (auto* f = item.get_if<qe::Function>(); f && equals_ignore_case(f->name, "generate_series"))
      columns.push_back(qe::make_identifier("generate_series"));
  }
  if (auto* tr = item.get_if<qe::TableRef>()) {
    tr->alias = std::move(alias);
    // A table named by a keyword is marked as if AS had been written, although it was not: `FROM t
    // first` in ClickHouse gets true here, and `FROM t x` gets false.
    tr->alias_explicit_as = keyword;
    tr->column_aliases = std::move(columns);
  } else if (auto* s = item.get_if<qe::Subquery>()) {
    s->alias = std::move(alias);
    s->column_aliases = std::move(columns);
  } else if (auto* p = item.get_if<qe::Pivot>()) {
    p->alias = std::move(alias);
    p->alias_columns = std::move(columns);
  } else if (auto* u = item.get_if<qe::Unpivot>()) {
    u->alias = std::move(alias);
    u->alias_columns = std::move(columns);
  } else if (auto* m = item.get_if<qe::MatchRecognize>()) {
    m->alias = std::move(alias);
  } else if (item.is(qe::Kind::JoinedTable) && !has_list) {
    item.as<qe::JoinedTable>().alias = std::move(alias);
  } else {
    qe::Alias a;
    a.this_ = std::move(item);
    a.alias = std::move(alias);
    a.column_aliases = std::move(columns);
    a.column_types = std::move(types);
    item = qe::Expression::make(qe::Kind::Alias, std::move(a));
  }
  return true;
}

// Fills both vectors in step, so names[i] has its type in types[i]. The opening parenthesis must
// be consumed before the call. A trailing comma is accepted: `(a int, )` gives one column.
void Parser::parse_column_definition_list(std::vector<qe::Identifier>& names,
                                          std::vector<qe::DataType>& types) {
  while (true) {
    names.push_back(expect_identifier_or_keyword());
    types.push_back(parse_data_type());
    if (!match(TokenType::Comma) || check(TokenType::RParen)) break;
  }
  expect(TokenType::RParen);
}

void Parser::parse_pivot_alias(qe::Expression& item) {
  std::optional<qe::Identifier> alias;
  if (match(TokenType::As)) {
    // After AS a name is required. Without AS just a non-keyword or quoted name is taken, so a
    // word that opens the next clause is left alone and the item stays unnamed.
    alias = expect_alias_identifier();
  } else if (!check_keyword() && (check(TokenType::Var) || check(TokenType::QuotedIdentifier))) {
    qe::Identifier id = qe::make_identifier(peek_text());
    id.quoted = check(TokenType::QuotedIdentifier);
    skip();
    alias = std::move(id);
  } else {
    return;
  }
  std::vector<qe::Identifier> columns = parse_paren_identifier_list();
  if (auto* p = item.get_if<qe::Pivot>()) {
    p->alias = std::move(*alias);
    p->alias_columns = std::move(columns);
  } else if (auto* u = item.get_if<qe::Unpivot>()) {
    u->alias = std::move(*alias);
    u->alias_columns = std::move(columns);
  }
}

// Returns a lone WithTableHint for the WITH form and a Tuple of IndexTableHint nodes for the
// other; set_hints accepts both. WITH is consumed even if no parenthesis follows, so callers check
// for `(` first.
std::optional<qe::Expression> Parser::parse_table_hints() {
  std::vector<qe::Expression> hints;
  if (word_at(*this, 0, "WITH")) {
    skip();
    if (match(TokenType::LParen)) {
      qe::WithTableHint hint;
      while (true) {
        // The call form goes first so that a hint with arguments is read whole. A bare word and
        // then a placeholder are tried after it, and an entry that is none of these ends the list.
        std::optional<qe::Expression> entry = parse_function();
        if (!entry && check(TokenType::Var))
          entry = qe::Expression::make(qe::Kind::Var, qe::Var{advance_text()});
        if (!entry) entry = parse_placeholder();
        if (!entry) break;
        hint.expressions.push_back(std::move(*entry));
        if (!match(TokenType::Comma)) break;
      }
      match(TokenType::RParen);
      if (hint.expressions.empty()) return std::nullopt;
      return qe::Expression::make(qe::Kind::WithTableHint, std::move(hint));
    }
  }
  // Several hints may follow one another without commas: `USE INDEX (a) IGNORE INDEX FOR ORDER BY
  // (b)` gives two nodes, USE with a, and IGNORE with target ORDER BY and b.
  while (word_at(*this, 0, "USE") || word_at(*this, 0, "IGNORE") || word_at(*this, 0, "FORCE")) {
    qe::IndexTableHint hint;
    hint.this_ = qe::Expression::make(qe::Kind::Var, qe::Var{ascii_upper(advance_text())});
    // INDEX and KEY mean the same and neither is recorded, so the tree does not tell which was
    // written.
    if (!match_word("INDEX")) match_word("KEY");
    if (word_at(*this, 0, "FOR")) {
      skip();
      std::string target = ascii_upper(advance_text());
      // BY is consumed just after ORDER or GROUP and becomes part of the target text; another
      // word, such as JOIN, is stored alone.
      if ((target == "ORDER" || target == "GROUP") && match(TokenType::By))
        target = fmt::format("{} BY", target);
      hint.target = qe::Expression::make(qe::Kind::Var, qe::Var{std::move(target)});
    }
    if (match(TokenType::LParen)) {
      while (true) {
        // Tested at the start of each round, so `USE INDEX ()` gives a hint with no names and a
        // trailing comma is accepted.
        if (match(TokenType::RParen)) break;
        if (check(TokenType::Identifier) || check(TokenType::Var) ||
            check(TokenType::QuotedIdentifier) || check(TokenType::String)) {
          qe::Identifier id = qe::make_identifier(peek_text());
          // An index name written as a string is kept as a quoted identifier, like one in
          // identifier quotes.
          id.quoted = check(TokenType::QuotedIdentifier) || check(TokenType::String);
          skip();
          hint.expressions.push_back(qe::Expression::make(qe::Kind::Identifier, std::move(id)));
        } else if (check_nonreserved_keyword() || check(TokenType::PrimaryKey)) {
          hint.expressions.push_back(
              qe::Expression::make(qe::Kind::Identifier, qe::make_identifier(advance_text())));
        } else {
          match(TokenType::RParen);
          break;
        }
        if (match(TokenType::Comma)) continue;
        match(TokenType::RParen);
        break;
      }
    }
    hints.push_back(qe::Expression::make(qe::Kind::IndexTableHint, std::move(hint)));
  }
  if (hints.empty()) return std::nullopt;
  qe::Tuple t;
  t.expressions = std::move(hints);
  return qe::Expression::make(qe::Kind::Tuple, std::move(t));
}

}  // namespace quilm_sql::parser
