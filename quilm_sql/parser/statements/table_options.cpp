// CREATE TABLE option lists: the bare option runs of table kinds, stage options, Snowflake
// table options, MySQL table options, wrapped (key = value) lists and DATA_DELETION.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;
using TextPairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// The value of one Snowflake table option.
std::string snowflake_option_value(Parser& p) {
  // A parenthesised value is kept as source text. The start position is taken before the `(` is
  // skipped, so the text handed back includes both parentheses.
  if (p.check(TokenType::LParen)) {
    const std::size_t start = p.position;
    p.skip();
    skip_to_closing_paren(p);
    p.match(TokenType::RParen);
    return p.tokens_text(start, p.position);
  }
  // The quotes are put back because the value travels on as plain text, where `'x'` and `x` could
  // not be told apart otherwise.
  if (p.check(TokenType::String)) return fmt::format("'{}'", p.advance_text());
  if (!p.at_end() && (p.check(TokenType::Number) || is_name_like_kind(p.peek().token_type) ||
                      p.check_nonreserved_keyword() || p.check_keyword()))
    return p.advance_text();
  // No return follows, so the function relies on `fail` not coming back. By now the caller has
  // already passed the option name, and an unreadable value is an error rather than a reason to
  // rewind.
  p.fail("Expected Snowflake table option value");
}

bool is_snowflake_option_name(const Parser& p) {
  // WAREHOUSE has a token type of its own, so it is tested apart from the words that arrive as
  // identifiers.
  if (p.check(TokenType::Warehouse)) return true;
  static constexpr std::string_view kNames[] = {
      "TARGET_LAG",    "CHANGE_TRACKING", "DATA_RETENTION_TIME_IN_DAYS", "CATALOG",
      "EXTERNAL_VOLUME", "BASE_LOCATION", "REFRESH_MODE", "INITIALIZE", "LOCATION", "PARTITION",
      "PARTITION_TYPE", "FILE_FORMAT", "AUTO_REFRESH"};
  for (std::string_view n : kNames) {
    if (p.check_identifier_word(n)) return true;
  }
  return false;
}

// A value of the bare option runs of a table kind, after its `=`; nothing when no value form
// applies.
std::optional<std::string> kind_option_value(Parser& p) {
  // A missing value is reported as nullopt, not as an error. That lets parse_table_kind_option_run
  // rewind to the key and leave it to whatever clause is read next.
  if (p.at_end()) return std::nullopt;
  // Appends `/name` segments to a stage path. A word from `kStops` after a slash is the next
  // option's key and not a segment. For `@s/a/ LOCATION = x` the value grows from `@s` to `@s/a`,
  // then the second slash is added and the loop ends with LOCATION unread.
  auto path_loop = [&p](std::string value) {
    static constexpr std::string_view kStops[] = {"file_format", "partition_type", "auto_refresh",
                                                  "location", "partition", "warehouse"};
    while (p.check(TokenType::Slash)) {
      // The look-ahead has to happen before the slash is skipped, since offset 1 is counted from
      // the slash. The pointer is tested below because nothing may follow the slash.
      const ParserToken* next = p.peek_at(1);
      bool stop = false;
      for (std::string_view s : kStops) stop = stop || (next && equals_ignore_case(next->text(), s));
      p.skip();
      value += '/';
      if (stop) break;
      if (!p.at_end() && (is_name_like_kind(p.peek().token_type) || p.check_nonreserved_keyword()))
        value += p.advance_text();
    }
    return value;
  };
  if (p.check(TokenType::LParen)) {
    std::string value = "(";
    p.skip();
    std::size_t depth = 1;
    while (!p.at_end()) {
      const TokenType t = p.peek().token_type;
      if (t == TokenType::LParen) ++depth;
      // The depth drops only when the token is a `)`, thanks to the short-circuit. The outermost
      // `)` is consumed here but not appended, as the line after the loop adds it.
      if (t == TokenType::RParen && --depth == 0) {
        p.skip();
        break;
      }
      // Tokens are joined by single spaces, with none after a `(` or before a `)`. Commas count as
      // ordinary tokens here, so `(a (b, c) d)` becomes `(a (b , c) d)`.
      if (t != TokenType::RParen && value.back() != '(' && value.back() != ' ') value += ' ';
      value += p.advance_text();
    }
    value += ')';
    return value;
  }
  // A stage reference can arrive as a separate `@` token followed by a name, or as one variable
  // token that already begins with `@`, which is handled further down. Both continue in
  // `path_loop`.
  if (p.match(TokenType::DAt)) {
    std::string value = "@";
    if (!p.at_end() && (is_name_like_kind(p.peek().token_type) || p.check_nonreserved_keyword()))
      value += p.advance_text();
    return path_loop(std::move(value));
  }
  if (p.check(TokenType::String)) return fmt::format("'{}'", p.advance_text());
  if (p.check(TokenType::Var) && !p.peek_text().empty() && p.peek_text().front() == '@')
    return path_loop(p.advance_text());
  if (is_name_like_kind(p.peek().token_type) || p.check(TokenType::Warehouse) ||
      p.check_nonreserved_keyword())
    return p.advance_text();
  return std::nullopt;
}

}  // namespace

// ===== Option runs of table kinds and stage options =====

void Parser::parse_table_kind_option_run(TextPairs& into, bool second_run) {
  // The two lists differ in one word: the first run takes PARTITION as a key, the second takes
  // PARTITION_TYPE instead. parse_create_table_properties asks for the second run after the
  // partition and cluster clauses have been read.
  static constexpr std::string_view kFirst[] = {
      "TARGET_LAG", "CATALOG", "EXTERNAL_VOLUME", "BASE_LOCATION", "REFRESH_MODE", "INITIALIZE",
      "DATA_RETENTION_TIME_IN_DAYS", "LOCATION", "PARTITION", "FILE_FORMAT", "AUTO_REFRESH"};
  static constexpr std::string_view kSecond[] = {
      "TARGET_LAG", "CATALOG", "EXTERNAL_VOLUME", "BASE_LOCATION", "REFRESH_MODE", "INITIALIZE",
      "DATA_RETENTION_TIME_IN_DAYS", "LOCATION", "PARTITION_TYPE", "FILE_FORMAT", "AUTO_REFRESH"};
  // Both arrays must keep the same number of entries. With different lengths they would decay to
  // pointers here, and the range loop over `words` would not compile.
  const auto& words = second_run ? kSecond : kFirst;
  // AS ends the run because it introduces the query, which the caller reads. Any word outside the
  // list ends it as well, without an error.
  while (!at_end() && !check(TokenType::Semicolon) && !check(TokenType::As)) {
    bool key = check(TokenType::Warehouse);
    for (std::string_view w : words) key = key || check_identifier_word(w);
    if (!key) return;
    const Mark m = save();
    std::string name = advance_text();
    std::optional<std::string> value;
    // A name directly after the key is accepted as its value without `=`. The wider set of forms,
    // such as strings, groups and stage paths, is open only after an `=`.
    if (!at_end() && is_name_like_kind(peek().token_type)) {
      value = advance_text();
    } else if (match(TokenType::Eq)) {
      value = kind_option_value(*this);
    } else if (!at_end() && (check(TokenType::Warehouse) || check_nonreserved_keyword())) {
      value = advance_text();
    }
    // The key is given back when no value follows, since the same word may open a later clause.
    // Pairs already added to `into` stay there.
    if (!value) {
      restore(m);
      return;
    }
    into.emplace_back(std::move(name), std::move(*value));
  }
}

void Parser::parse_stage_options(std::vector<qe::Expression>& into) {
  while (check_identifier_word("STAGE_FILE_FORMAT") || check_identifier_word("STAGE_COPY_OPTIONS")) {
    const std::string key = ascii_upper(advance_text());
    match(TokenType::Eq);
    if (!match(TokenType::LParen)) continue;
    // The list is rebuilt as raw text with a space after each token, so `stage_file_format = (TYPE
    // = CSV)` becomes `STAGE_FILE_FORMAT = (TYPE = CSV )`. Nested parentheses are copied like
    // other tokens, and only the one that brings the depth to zero ends the list.
    std::string text = fmt::format("{} = (", key);
    std::size_t depth = 1;
    while (!at_end()) {
      // The token type is read before the token is consumed, because it still decides below
      // whether the piece gets its quotes back.
      const TokenType t = peek().token_type;
      if (t == TokenType::LParen) ++depth;
      if (t == TokenType::RParen && --depth == 0) {
        skip();
        break;
      }
      std::string piece = advance_text();
      text += t == TokenType::String ? fmt::format("'{}'", piece) : piece;
      text += ' ';
    }
    text += ')';
    into.push_back(raw_of(std::move(text)));
  }
}

TextPairs Parser::parse_snowflake_table_options() {
  TextPairs pairs;
  while (!at_end() && is_snowflake_option_name(*this)) {
    const Mark m = save();
    std::string name = advance_text();
    if (at_end()) {
      restore(m);
      break;
    }
    // This chain only decides whether a value may follow, and consumes nothing but an `=`. A token
    // that fits none of the cases puts the name back and ends the list, keeping the pairs read so
    // far.
    if (is_name_like_kind(peek().token_type)) {
      // the value follows without `=`
    } else if (match(TokenType::Eq)) {
      // the value follows the `=`
    } else if (!(check_nonreserved_keyword() || check_keyword() || check(TokenType::Number) ||
                 check(TokenType::String))) {
      restore(m);
      break;
    }
    pairs.emplace_back(std::move(name), snowflake_option_value(*this));
  }
  return pairs;
}

// ===== MySQL table options =====

void Parser::parse_table_options(qe::CreateTable& table) {
  static constexpr std::string_view kGeneric[] = {
      "ENGINE",   "STATS_AUTO_RECALC", "CHECKSUM",   "ROW_FORMAT", "STATS_PERSISTENT",
      "DELAY_KEY_WRITE", "KEY_BLOCK_SIZE", "STATS_SAMPLE_PAGES", "COMPRESSION", "PACK_KEYS",
      "MAX_ROWS", "CONNECTION", "TABLESPACE", "MIN_ROWS", "ENCRYPTION"};
  // Reads a single-token value and returns nullopt without consuming anything if the next token
  // cannot be one. Strings get their quotes back, so the stored text can be told from a bare word.
  auto value = [this]() -> std::optional<std::string> {
    if (at_end()) return std::nullopt;
    if (check(TokenType::String)) return fmt::format("'{}'", advance_text());
    if (check(TokenType::Number) || is_name_like_kind(peek().token_type) || check_nonreserved_keyword())
      return advance_text();
    return std::nullopt;
  };
  // Each pass reads one option and the loop is left only by returning. The comma is optional, so
  // `ENGINE=InnoDB CHARSET=utf8` yields the pairs (ENGINE, InnoDB) and (CHARACTER SET, utf8) just
  // as the comma form does.
  while (true) {
    match(TokenType::Comma);
    if (is(DialectType::TiDB)) {
      // Options inside executable comments come first, then those written plainly.
      std::vector<qe::TiDBTableOption> from_comments;
      for (const std::string& text : previous_tidb_comment_options(TidbOptionContext::Table)) {
        // Each comment text gets its own parser and must consist of options to its end. Every pass
        // either reads an option or fails, so leftover text is not silently dropped.
        std::unique_ptr<Parser> sub = tokenize_embedded_text(text);
        while (!sub->at_end()) {
          sub->match(TokenType::Comma);
          std::optional<qe::TiDBTableOption> o = sub->parse_tidb_table_option(true);
          if (!o) sub->fail(std::string(table_messages::kUnsupportedTidbCommentOption));
          from_comments.push_back(std::move(*o));
        }
      }
      if (!from_comments.empty()) {
        for (qe::TiDBTableOption& o : from_comments) table.tidb_table_options.push_back(std::move(o));
        continue;
      }
      // When this is no TiDB option, control falls through to the MySQL options below, so a TiDB
      // table can mix both kinds.
      if (std::optional<qe::TiDBTableOption> o = parse_tidb_table_option(false)) {
        table.tidb_table_options.push_back(std::move(*o));
        continue;
      }
    }
    if (at_end()) return;
    // DEFAULT may also start `DEFAULT COLLATE`, which parse_create_table_properties reads later.
    // The position is therefore saved and DEFAULT is given back unless a character set with `=`
    // and a value follows.
    if (check(TokenType::Default)) {
      const Mark m = save();
      skip();
      bool ok = false;
      // CHARSET and CHARACTER SET are stored under the same key, so later code sees one spelling.
      if (match_identifier_word("CHARSET") || match_identifier_word("CHARACTER")) {
        match(TokenType::Set);
        if (match(TokenType::Eq)) {
          if (std::optional<std::string> v = value()) {
            table.mysql_table_options.emplace_back("DEFAULT CHARACTER SET", std::move(*v));
            ok = true;
          }
        }
      }
      if (!ok) {
        restore(m);
        return;
      }
      continue;
    }
    // AUTO_INCREMENT and COLLATE have their own token types and cannot be found by the word list.
    bool generic = check(TokenType::AutoIncrement) || check(TokenType::Collate);
    for (std::string_view w : kGeneric) generic = generic || check_identifier_word(w);
    if (generic) {
      std::string key = ascii_upper(advance_text());
      if (!match(TokenType::Eq)) return;
      std::optional<std::string> v = value();
      if (!v) return;
      table.mysql_table_options.emplace_back(std::move(key), std::move(*v));
      continue;
    }
    if (check(TokenType::Comment)) {
      const Mark m = save();
      skip();
      // The `=` is optional for COMMENT, but the string is not: without it the word is put back
      // and the option list ends.
      match(TokenType::Eq);
      if (!check(TokenType::String)) {
        restore(m);
        return;
      }
      table.mysql_table_options.emplace_back("COMMENT", fmt::format("'{}'", advance_text()));
      continue;
    }
    if (check_identifier_word("CHARACTER") || check_identifier_word("CHARSET")) {
      const Mark m = save();
      const bool character = match_identifier_word("CHARACTER");
      if (!character) skip();
      std::optional<std::string> v;
      // CHARACTER needs SET after it while CHARSET stands alone, and both need the `=`. If a part
      // is missing, `v` stays empty and the words consumed so far are restored.
      if ((!character || match(TokenType::Set)) && match(TokenType::Eq)) v = value();
      if (!v) {
        restore(m);
        return;
      }
      table.mysql_table_options.emplace_back("CHARACTER SET", std::move(*v));
      continue;
    }
    return;
  }
}

// ===== Wrapped property lists =====

TextPairs Parser::parse_wrapped_properties(bool synapse_entries) {
  expect(TokenType::LParen);
  // A parenthesised group from its `(`, with one space before a token other than `(`, `)` and
  // `,` unless the token before was `(` or `)`: (a,b) gives "(a, b)", (f(x) y) gives "(f(x)y)".
  auto group = [this](std::string& value) {
    skip();
    value += '(';
    std::size_t depth = 1;
    TokenType previous = TokenType::LParen;
    while (!at_end()) {
      const TokenType t = peek().token_type;
      // The closing parenthesis of the group is left for `expect` below, so input that ends inside
      // the group is an error. Inner ones lower the depth and are copied.
      if (t == TokenType::RParen && depth == 1) break;
      if (t == TokenType::LParen) ++depth;
      if (t == TokenType::RParen) --depth;
      if (t != TokenType::LParen && t != TokenType::RParen && t != TokenType::Comma &&
          previous != TokenType::LParen && previous != TokenType::RParen)
        value += ' ';
      value += advance_text();
      previous = t;
    }
    expect(TokenType::RParen);
    value += ')';
  };
  TextPairs pairs;
  // Testing for `)` before each entry allows an empty list and a comma after the last entry.
  while (!check(TokenType::RParen)) {
    std::string key = expect_identifier_or_keyword_text();
    // The two words are folded into one key, whatever their case. Without BY the word stays an
    // ordinary key.
    if (equals_ignore_case(key, "partitioned") && match(TokenType::By)) key = "PARTITIONED_BY";
    // Azure Synapse writes entries without a value (HEAP, CLUSTERED COLUMNSTORE INDEX,
    // CLUSTERED INDEX (a, b)): their words and groups are the key, the value empty.
    if (synapse_entries && !check(TokenType::Eq)) {
      // The first word is already in `key`. For `CLUSTERED INDEX (a, b)` the loop adds ` INDEX`,
      // then a space and the group, giving the key `CLUSTERED INDEX (a, b)` with an empty value.
      while (!at_end() && !check(TokenType::Comma) && !check(TokenType::RParen)) {
        key += ' ';
        if (check(TokenType::LParen)) {
          group(key);
        } else {
          key += expect_identifier_or_keyword_text();
        }
      }
      pairs.emplace_back(std::move(key), std::string());
      if (!match(TokenType::Comma)) break;
      continue;
    }
    expect(TokenType::Eq);
    std::string value;
    if (check(TokenType::LParen)) {
      group(value);
    } else if (check(TokenType::String)) {
      value = fmt::format("'{}'", advance_text());
    } else if (check(TokenType::Number)) {
      value = advance_text();
    } else if (!at_end() && is_name_kind(peek().token_type) && equals_ignore_case(peek_text(), "array") &&
               check_next(TokenType::LBracket)) {
      // The word counts as an array only when `[` follows; otherwise it is read as a plain name in
      // the last branch. `ARRAY['a','b']` is stored as `ARRAY['a', 'b']`, with the word spelled as
      // in the source.
      value = advance_text();
      expect(TokenType::LBracket);
      value += '[';
      // Appends one element and tells whether there was one. A false result ends the list without
      // an error of its own, leaving `expect` to demand the `]`.
      auto element = [this, &value]() {
        if (!at_end() && is_name_like_kind(peek().token_type)) {
          value += advance_text();
          return true;
        }
        if (check(TokenType::String)) {
          value += fmt::format("'{}'", advance_text());
          return true;
        }
        return false;
      };
      if (element()) {
        while (check(TokenType::Comma)) {
          skip();
          value += ", ";
          if (!element()) break;
        }
      }
      expect(TokenType::RBracket);
      value += ']';
    } else {
      value = expect_identifier_or_keyword_text();
      // DISTRIBUTION = HASH(a, b): the name and its group.
      if (synapse_entries && check(TokenType::LParen)) group(value);
    }
    pairs.emplace_back(std::move(key), std::move(value));
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::RParen);
  return pairs;
}

// ===== DATA_DELETION =====

qe::Expression Parser::parse_data_deletion_property() {
  // The property's own word is skipped unchecked, so the caller must be positioned on it.
  skip();
  expect(TokenType::Eq);
  qe::DataDeletionProperty d;
  bool on = false;
  // ON is accepted both as a keyword token and as an identifier. OFF is optional: with neither
  // word the property is recorded as off.
  if (match(TokenType::On) || match_identifier_word("ON")) {
    on = true;
  } else {
    match_identifier_word("OFF");
  }
  d.on = boolean_node(on);
  if (check(TokenType::LParen)) {
    do {
      // This one skip consumes the `(` on the first pass and the comma on later ones, which is why
      // the loop tests its condition at the end.
      skip();
      // Ends the loop for an empty list or a comma before the `)`, while input that stops here is
      // caught by the `expect` below.
      if (at_end() || check(TokenType::RParen)) break;
      if (match_identifier_word("FILTER_COLUMN")) {
        expect(TokenType::Eq);
        d.filter_column = column_node(make_identifier(expect_identifier_or_keyword_text()));
      } else if (match_identifier_word("RETENTION_PERIOD")) {
        expect(TokenType::Eq);
        d.retention_period = parse_retention_period();
      } else {
        skip();
      }
    } while (check(TokenType::Comma));
    expect(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::DataDeletionProperty, std::move(d));
}

}  // namespace quilm_sql::parser
