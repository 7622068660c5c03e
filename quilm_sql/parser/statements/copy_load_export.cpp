// COPY (with its parameters), PUT, Hive's LOAD DATA and EXPORT DATA. The same grammar in every
// dialect: the forms of PostgreSQL, Snowflake, Redshift, DuckDB and Databricks live side by side.
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/load_messages.h"
#include "quilm_sql/parser/statements/load_support.h"

namespace quilm_sql::parser {

using load_support::is_at_word;
using load_support::placeholder_node;

namespace {

// Options that never take a value when a word follows them. Besides the Redshift flags, the
// data format and compression words (CSV, GZIP, ...) stand alone: read as taking the next
// option's name for their value, `gzip delimiter '|'` would fail.
constexpr std::string_view kCopyFlags[] = {
    "NOLOAD",       "ESCAPE",        "ROUNDEC",       "COMPUPDATE",     "STATUPDATE",
    "FILLRECORD",   "TRIMBLANKS",    "EMPTYASNULL",   "BLANKSASNULL",   "REMOVEQUOTES",
    "EXPLICIT_IDS", "IGNOREHEADER",  "ACCEPTANYDATE", "ACCEPTINVCHARS", "TRUNCATECOLUMNS",
    "IGNOREBLANKLINES",
    "CSV",          "GZIP",          "BZIP2",         "LZOP",           "ZSTD",
    "MANIFEST",     "ENCRYPTED"};

bool is_copy_flag(std::string_view upper) {
  // The comparison is exact, so the argument must already be in upper case; parse_copy_parameter
  // converts the name before asking.
  for (std::string_view f : kCopyFlags)
    if (f == upper) return true;
  return false;
}

// Option names whose parenthesised list holds key = value entries with keys as written.
bool is_keyed_list_name(std::string_view name) {
  return name == "CREDENTIAL" || name == "FILE_FORMAT" || name == "COPY_OPTIONS" ||
         name == "FORMAT_OPTIONS";
}

// A name piece of a location or stage: a word, a keyword, a name or a quoted name.
bool is_location_word(const Parser& p) {
  // The end test has to come first, because peek needs a current token.
  if (p.at_end()) return false;
  TokenType t = p.peek().token_type;
  return t == TokenType::Var || t == TokenType::Identifier || t == TokenType::QuotedIdentifier ||
         p.check_keyword();
}

bool next_is(const Parser& p, TokenType t) { return p.check_next(t); }

qe::Expression column_named(std::string name, bool quoted = false) {
  return column_node(make_identifier(std::move(name), quoted));
}

const std::string* string_text(const qe::Expression& e) {
  // The result points into e, so it is usable only while e lives unchanged. Null means that e is
  // not a literal or is a literal of another type.
  const auto* lit = e.get_if<qe::Literal>();
  if (lit == nullptr) return nullptr;
  const auto* s = lit->get_if<qe::Literal::String>();
  return s != nullptr ? &s->_0 : nullptr;
}

// The (key, text) pairs of `key = literal` entries; the text is empty for a non-string literal.
std::vector<qe::Pair_Text_Text> collect_copy_key_values(const std::vector<qe::Expression>& values) {
  std::vector<qe::Pair_Text_Text> pairs;
  for (const qe::Expression& v : values) {
    // Entries of any other shape are dropped, so the result can be shorter than values. For (A =
    // 'x', B = 5, C) the pairs are A with x and B with an empty text; C has no Eq node and is left
    // out.
    if (!v.is(qe::Kind::Eq)) continue;
    const auto& op = v.as<qe::BinaryOp>();
    const auto* column = op.left.get_if<qe::Column>();
    if (column == nullptr || !op.right.is(qe::Kind::Literal)) continue;
    const std::string* text = string_text(op.right);
    pairs.emplace_back(column->name.name, text != nullptr ? *text : std::string());
  }
  return pairs;
}

// Primaries separated by commas up to the first one no comma follows (the caller closes).
std::vector<qe::Expression> primaries_until_rparen(Parser& p) {
  std::vector<qe::Expression> items;
  // The closing parenthesis is tested before each item, so an empty list gives no items and a
  // comma just before the parenthesis is accepted.
  while (!p.check(TokenType::RParen)) {
    items.push_back(p.parse_primary());
    if (!p.match(TokenType::Comma)) break;
  }
  return items;
}

}  // namespace

// ----- COPY -----

qe::Expression Parser::parse_copy(std::size_t) {
  // The statement is read in fixed stages: the target, an optional FROM or TO, the file list, then
  // the parameters. Each stage stops at a token it can't use and the next one takes over from
  // there.
  expect(TokenType::Copy);
  qe::CopyStmt copy;
  copy.is_into = match(TokenType::Into);
  if (check(TokenType::LParen)) {
    copy.this_ = parse_primary();
  } else if (check(TokenType::DAt) || check(TokenType::String) ||
             (!at_end() && is_at_word(peek()))) {
    // A stage or a string can stand in the target position, so these are tested before a table
    // name is tried.
    copy.this_ = parse_copy_location();
  } else {
    qe::Expression table = parse_object_name_expression();
    // A parenthesis after the table holds column names unless SELECT follows it. COPY t (a, b)
    // wraps the table in a Schema node, while in COPY t (SELECT ...) the query is left for the
    // file stage below.
    if (check(TokenType::LParen) && !next_is(*this, TokenType::Select)) {
      skip();
      std::vector<std::string> names;
      do {
        names.push_back(expect_identifier_or_keyword_text());
      } while (match(TokenType::Comma));
      expect(TokenType::RParen);
      qe::Schema schema;
      schema.this_ = std::move(table);
      schema.expressions = strings_to_column_expressions(std::move(names));
      copy.this_ = qe::Expression::make(qe::Kind::Schema, std::move(schema));
    } else {
      copy.this_ = std::move(table);
    }
  }
  // After FROM or TO a source is looked for in any case. With neither word, the file stage runs
  // only if the next token can begin a location, a query or a placeholder, so options directly
  // after the table still reach the parameter stage.
  bool files = true;
  if (match(TokenType::From)) {
    copy.kind = true;
  } else if (!match(TokenType::To)) {
    files = check(TokenType::DAt) || check(TokenType::String) || check(TokenType::LParen) ||
            check(TokenType::Parameter) || (!at_end() && is_at_word(peek()));
  }
  if (files) {
    // A leading placeholder or query is taken before the loop. Since files is then no longer
    // empty, the loop demands a comma before anything more.
    if (match(TokenType::Parameter)) {
      copy.files.push_back(placeholder_node());
    } else if (check(TokenType::LParen) && next_is(*this, TokenType::Select)) {
      copy.files.push_back(parse_primary());
    }
    while (!at_end() && !check(TokenType::Semicolon)) {
      // The first location needs no comma but each later one does. In FROM 'a', 'b' CSV the list
      // ends after 'b' because no comma follows, and CSV is left to be read as a parameter.
      if (!copy.files.empty() && !match(TokenType::Comma)) break;
      if (at_end()) break;
      const ParserToken& t = peek();
      bool at_word = is_at_word(t);
      // A word followed by = is an option name, not a location, so the list ends here without
      // consuming it.
      if (((t.token_type == TokenType::Var && !at_word) || check_keyword()) &&
          next_is(*this, TokenType::Eq))
        break;
      if (t.token_type == TokenType::DAt || t.token_type == TokenType::String || at_word) {
        copy.files.push_back(parse_copy_location());
      } else if (t.token_type == TokenType::With) {
        break;
      } else if (t.token_type == TokenType::QuotedIdentifier || t.token_type == TokenType::Var) {
        // A dot after the name marks a qualified object, read as an object name. A single name
        // goes through parse_copy_location, which keeps it as an identifier or a column.
        if (next_is(*this, TokenType::Dot)) {
          copy.files.push_back(parse_object_name_expression());
        } else {
          copy.files.push_back(parse_copy_location());
        }
      } else if (t.token_type == TokenType::Parameter) {
        skip();
        copy.files.push_back(placeholder_node());
      } else if (check_keyword()) {
        copy.files.push_back(parse_copy_location());
      } else {
        break;
      }
    }
  }
  while (!at_end() && !check(TokenType::Semicolon)) {
    // WITH is optional in front of both forms. Only the parenthesised form records it, in
    // with_wrapped, and that form also ends the parameters.
    bool with = match(TokenType::With);
    if (match(TokenType::LParen)) {
      while (!check(TokenType::RParen) && !at_end()) {
        copy.params.push_back(parse_copy_parameter());
        // The comma is optional, so parameters in the list may be separated by spaces alone.
        match(TokenType::Comma);
      }
      expect(TokenType::RParen);
      copy.with_wrapped = with;
      break;
    }
    if (!(check(TokenType::Var) || check_keyword())) break;
    qe::CopyParameter param = parse_copy_parameter();
    // This applies only outside parentheses. In a parenthesised list CREDENTIALS stays an ordinary
    // parameter, because that loop pushes everything it reads.
    if (!equals_ignore_case(param.name, "CREDENTIALS")) {
      copy.params.push_back(std::move(param));
      continue;
    }
    // CREDENTIALS outside parentheses fills the statement's credentials instead.
    if (!param.value || !param.value->is(qe::Kind::Literal)) {
      // The form CREDENTIALS = (K = 'v') leaves its entries in param.values, and these become key
      // and text pairs.
      qe::Credentials c;
      c.credentials = collect_copy_key_values(param.values);
      copy.credentials = std::move(c);
    } else if (const std::string* text = string_text(*param.value)) {
      // A single string has no key of its own, so it is stored as one pair whose key is empty.
      qe::Credentials c;
      c.credentials.emplace_back(std::string(), *text);
      copy.credentials = std::move(c);
    }
  }
  return qe::Expression::make(qe::Kind::Copy, std::move(copy));
}

qe::Expression Parser::parse_copy_location() {
  // The node type tells which form was read: a string literal for a stage or a quoted path, an
  // identifier for a quoted name, a column for a bare word. Stage text is rebuilt by joining token
  // texts with no spaces between them.
  std::string text;
  auto dotted_and_path = [&] {
    // The dotted name comes first and a path may follow it, starting at the first slash. For
    // @~/dir/f.csv the pieces after the tilde are /, dir, /, f, ., csv, and they join to the text
    // as written.
    while (match(TokenType::Dot)) {
      text += '.';
      if (is_location_word(*this)) text += advance_text();
    }
    if (!match(TokenType::Slash)) return;
    text += '/';
    while (!at_end()) {
      if (match(TokenType::Slash)) {
        text += '/';
        continue;
      }
      TokenType t = peek().token_type;
      bool segment = t == TokenType::Dot || t == TokenType::Dash || t == TokenType::Star ||
                     t == TokenType::Number || t == TokenType::Identifier ||
                     t == TokenType::Var || t == TokenType::To || check_nonreserved_keyword();
      // The look at the next token keeps options out of the path. In @s/dir FILE_FORMAT = x the
      // path ends after dir, because FILE_FORMAT is followed by an equals sign.
      if (!segment || next_is(*this, TokenType::Eq)) break;
      text += advance_text();
    }
  };
  if (match(TokenType::DAt)) {
    text = "@";
    if (match(TokenType::Tilde)) {
      // In Snowflake @~ is the user stage and @% introduces a table stage. The percent sign can
      // come as either of two token types, so both are tried.
      text += '~';
    } else if (match(TokenType::Mod) || match(TokenType::Percent)) {
      text += '%';
    }
    if (is_location_word(*this)) text += advance_text();
    dotted_and_path();
    return string_literal(std::move(text));
  }
  if (check(TokenType::String)) return string_literal(advance_text());
  if (check(TokenType::QuotedIdentifier)) return identifier_node(advance_text(), true);
  if (!at_end() && is_at_word(peek())) {
    // Here the token's own text begins the location, so no sign is put in front of it as in the
    // branch above.
    text = advance_text();
    dotted_and_path();
    return string_literal(std::move(text));
  }
  if (check(TokenType::Var) || check_keyword()) return column_named(advance_text());
  fail(std::string(load_messages::kExpectedFileLocation));
}

// The token after the name decides the shape: a literal, = with a value or list, a bare list, a
// brace or nothing. The order of the tests matters, because the flag table is consulted last.
qe::CopyParameter Parser::parse_copy_parameter() {
  qe::CopyParameter param;
  param.name = expect_identifier_or_keyword_text();
  if (at_end()) return param;
  TokenType t = peek().token_type;
  // A literal after the name is its value even for a name in kCopyFlags. IGNOREHEADER 1 therefore
  // gets the value 1, although IGNOREHEADER followed by a word stands alone.
  if (t == TokenType::Number || t == TokenType::String || t == TokenType::True ||
      t == TokenType::False) {
    param.value = parse_copy_parameter_value();
  } else if (t == TokenType::Eq) {
    skip();
    param.eq = true;
    if (!check(TokenType::LParen)) {
      param.value = parse_copy_parameter_value();
      return param;
    }
    skip();
    // The first token decides how the whole list is read. ('a', 'b') is a list of plain values,
    // whereas (TYPE = CSV) is a list of keys.
    if (check(TokenType::Number) || check(TokenType::String)) {
      while (true) {
        param.values.push_back(parse_primary());
        if (!match(TokenType::Comma)) break;
      }
    } else {
      while (!at_end() && !check(TokenType::RParen)) {
        // Keys in this form are put in upper case, unlike the keyed lists without an equals sign
        // further down. A key with no = becomes a lone column, and commas between entries are
        // optional.
        std::string key = ascii_upper(expect_identifier_or_keyword_text());
        if (match(TokenType::Eq)) {
          param.values.push_back(
              binary_node(qe::Kind::Eq, column_named(std::move(key)), parse_copy_parameter_value()));
        } else {
          param.values.push_back(column_named(std::move(key)));
        }
        match(TokenType::Comma);
      }
    }
    expect(TokenType::RParen);
  } else if (t == TokenType::LParen) {
    skip();
    if (is_keyed_list_name(param.name)) {
      while (!at_end() && !check(TokenType::RParen)) {
        qe::Expression key;
        if (check(TokenType::String)) {
          key = string_literal(advance_text());
        } else if (is_location_word(*this)) {
          key = column_named(advance_text());
        } else {
          // Something that can't be a key ends the loop unread, and the expect after it then
          // reports the error.
          break;
        }
        if (match(TokenType::Eq)) {
          param.values.push_back(
              binary_node(qe::Kind::Eq, std::move(key), parse_copy_parameter_value()));
        } else {
          param.values.push_back(std::move(key));
        }
        match(TokenType::Comma);
      }
    } else {
      // Any other name followed by a list gets a single tuple as its value, and param.values stays
      // empty.
      param.value = tuple_node(primaries_until_rparen(*this));
    }
    expect(TokenType::RParen);
  } else if (t == TokenType::LBrace) {
    param.value = parse_primary();
  } else if (t == TokenType::RParen || t == TokenType::Comma || t == TokenType::Semicolon) {
    // A name alone.
  } else if (!is_copy_flag(ascii_upper(param.name)) &&
             (check(TokenType::Var) || check_keyword())) {
    // FORMAT csv takes csv as its value. GZIP DELIMITER '|' does not get here for GZIP, because
    // that name is a flag, so DELIMITER is left to be read as the next parameter.
    param.value = parse_copy_parameter_value();
  }
  return param;
}

qe::Expression Parser::parse_copy_parameter_value() {
  // Nested parentheses become a tuple. Its items are read by parse_primary, not by this method, so
  // the bare dotted names handled below are not treated specially inside it.
  if (match(TokenType::LParen)) {
    std::vector<qe::Expression> items = primaries_until_rparen(*this);
    expect(TokenType::RParen);
    return tuple_node(std::move(items));
  }
  if (check(TokenType::String)) return string_literal(advance_text());
  if (check(TokenType::Number)) return number_literal(advance_text());
  if (check(TokenType::QuotedIdentifier)) return column_named(advance_text(), true);
  if (match(TokenType::False)) return boolean_node(false);
  if (match(TokenType::True)) return boolean_node(true);
  if (check(TokenType::Var) || check_keyword()) {
    std::string name = advance_text();
    // At most three parts are read, and they are joined into one column name: a.b.c gives a single
    // column called a.b.c, with no separate table or schema.
    if (match(TokenType::Dot)) {
      std::string second = expect_identifier_or_keyword_text();
      if (match(TokenType::Dot)) {
        std::string third = expect_identifier_or_keyword_text();
        name = fmt::format("{}.{}.{}", name, second, third);
      } else {
        name = fmt::format("{}.{}", name, second);
      }
    }
    return column_named(std::move(name));
  }
  if (match(TokenType::Parameter)) return placeholder_node();
  fail(std::string(load_messages::kExpectedCopyValue));
}

// ----- PUT -----

qe::Expression Parser::parse_put(std::size_t) {
  // Three parts follow in order: the source file, the target stage and the options. An unquoted
  // source has no end mark of its own, so it runs until a token that can begin a stage.
  expect(TokenType::Put);
  qe::PutStmt put;
  if (check(TokenType::String)) {
    put.source = advance_text();
    put.source_quoted = true;
  } else {
    // An unquoted source is pieced together from token texts, so any spaces between them are lost.
    // The end test comes first because peek needs a current token.
    auto ends_source = [&] {
      if (at_end()) return true;
      TokenType t = peek().token_type;
      return t == TokenType::DAt || t == TokenType::Parameter || t == TokenType::String ||
             t == TokenType::DollarString || t == TokenType::Semicolon || is_at_word(peek());
    };
    while (!ends_source()) put.source += advance_text();
  }
  // The target tests below call peek, so running out of input is caught here. No current token is
  // left to blame, so the error is attached to the last one.
  if (at_end()) fail_at(last_token(), std::string(load_messages::kExpectedStage));
  std::string stage;
  auto name_piece = [&] {
    if (at_end()) return;
    TokenType t = peek().token_type;
    if (t == TokenType::QuotedIdentifier) {
      // The quotes are put back because the stage is kept as one text, in which a quoted name
      // could not otherwise be told from a bare one.
      stage += '"';
      stage += advance_text();
      stage += '"';
    } else if (t == TokenType::Var || t == TokenType::Identifier || check_keyword()) {
      stage += advance_text();
    }
  };
  auto path = [&] {
    while (match(TokenType::Slash)) {
      stage += '/';
      while (!at_end()) {
        TokenType t = peek().token_type;
        bool part = t == TokenType::Var || t == TokenType::Number || t == TokenType::Identifier ||
                    t == TokenType::QuotedIdentifier || t == TokenType::Dash || check_keyword();
        // As in a COPY location, a word before = starts an option. In @s/dir PARALLEL = 4 the
        // target is @s/dir, and PARALLEL goes to the loop at the end.
        if (!part || next_is(*this, TokenType::Eq)) break;
        stage += advance_text();
      }
    }
  };
  auto dotted = [&] {
    while (match(TokenType::Dot)) {
      stage += '.';
      name_piece();
    }
  };
  if (check(TokenType::String) || check(TokenType::DollarString)) {
    put.target = string_literal(advance_text());
  } else if (match(TokenType::Parameter)) {
    put.target = placeholder_node();
  } else if (match(TokenType::DAt)) {
    stage = "@";
    if (match(TokenType::Tilde)) {
      // No name is read after the tilde: only a path can follow it.
      stage += '~';
    } else {
      if (match(TokenType::Percent) || match(TokenType::Mod)) stage += '%';
      name_piece();
      dotted();
    }
    path();
    put.target = string_literal(std::move(stage));
  } else if (is_at_word(peek())) {
    stage = advance_text();
    dotted();
    path();
    put.target = string_literal(std::move(stage));
  } else {
    fail(std::string(load_messages::kExpectedStage));
  }
  // Options have no separators. A word without = becomes a parameter with no value, and the loop
  // ends at the first token that can't be a name.
  while (!at_end() && !check(TokenType::Semicolon) &&
         (check(TokenType::Var) || check(TokenType::Overwrite) || check_keyword())) {
    qe::CopyParameter param;
    param.name = advance_text();
    param.eq = true;
    if (match(TokenType::Eq)) param.value = parse_primary();
    put.params.push_back(std::move(param));
  }
  return qe::Expression::make(qe::Kind::Put, std::move(put));
}

// ----- LOAD DATA -----

qe::Expression Parser::parse_load_data(std::size_t) {
  // The clauses are accepted only in this order. LOCAL, OVERWRITE, PARTITION, INPUTFORMAT and
  // SERDE are optional, and the rest must be present.
  expect(TokenType::Load);
  bool data = !at_end() && equals_ignore_case(peek_text(), "DATA");
  skip();
  if (!data) fail(std::string(load_messages::kExpectedDataAfterLoad));
  qe::LoadData load;
  load.local = match(TokenType::Local);
  expect(TokenType::Inpath);
  if (!check(TokenType::String)) fail(std::string(load_messages::kExpectedInpathString));
  load.inpath = advance_text();
  load.overwrite = match(TokenType::Overwrite);
  expect(TokenType::Into);
  expect(TokenType::Table);
  load.table = parse_object_name_expression();
  if (match(TokenType::Partition)) {
    expect(TokenType::LParen);
    while (true) {
      // The key and its = are consumed before parse_expression runs, so the expression is the
      // value alone and not a comparison. PARTITION (ds = 'a', hr = 12) gives two pairs, and an
      // empty list is rejected at the first key.
      qe::Identifier key = make_identifier(expect_identifier_or_keyword_text());
      expect(TokenType::Eq);
      load.partition.emplace_back(std::move(key), parse_expression());
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
  }
  auto class_name = [&](std::string_view message) {
    // The caller has only checked the keyword, so it is passed over here. The two calls share this
    // step and differ in the message used when no string follows.
    skip();
    if (!check(TokenType::String)) fail(std::string(message));
    return advance_text();
  };
  if (check(TokenType::InputFormat))
    load.input_format = class_name(load_messages::kExpectedInputFormatString);
  if (check(TokenType::Serde)) load.serde = class_name(load_messages::kExpectedSerdeString);
  return qe::Expression::make(qe::Kind::LoadData, std::move(load));
}

// ----- EXPORT DATA -----

qe::Expression Parser::parse_export_data(std::size_t) {
  // The first token is skipped without a test, so the caller must have recognised EXPORT already.
  skip();
  if (!((check(TokenType::Var) || check(TokenType::Identifier)) && check_word("DATA")))
    fail(std::string(load_messages::kExpectedDataAfterExport));
  skip();
  qe::Export e;
  if (word_at(*this, 0, "WITH") && word_at(*this, 1, "CONNECTION")) {
    skip();
    skip();
    std::string name = expect_identifier_text();
    if (match(TokenType::Dot)) {
      std::string second = expect_identifier_text();
      // A connection name has at most three parts, and they are joined into the text of one
      // identifier.
      if (match(TokenType::Dot)) {
        std::string third = expect_identifier_text();
        name = fmt::format("{}.{}.{}", name, second, third);
      } else {
        name = fmt::format("{}.{}", name, second);
      }
    }
    e.connection = identifier_node(std::move(name));
  }
  if ((check(TokenType::Var) || check(TokenType::Identifier)) && check_word("OPTIONS")) {
    skip();
    e.options = parse_options_list();
  }
  // AS is required even when both the connection and the options are left out.
  expect(TokenType::As);
  // EXPORT DATA AS EXPORT DATA AS ... nests with no bracket to bound it.
  NestingStep step(*this);
  // The nesting step lives until this function returns, so the inner statement is parsed entirely
  // within it.
  e.this_ = parse_statement();
  return qe::Expression::make(qe::Kind::Export, std::move(e));
}

}  // namespace quilm_sql::parser
