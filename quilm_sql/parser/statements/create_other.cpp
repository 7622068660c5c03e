// CREATE SCHEMA, DATABASE, SEQUENCE, TYPE, DOMAIN and TASK, each from its object keyword on.
#include <fmt/format.h>

#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/statements/definition_messages.h"
#include "quilm_sql/parser/statements/token_as_written.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

qe::Expression raw_node(std::string sql) {
  // Holds statement text that is kept as it is instead of being broken into fields.
  qe::Raw raw;
  raw.sql = std::move(sql);
  return qe::Expression::make(qe::Kind::Raw, std::move(raw));
}

// Whole runs of apostrophes are removed from both ends, not one from each, and a text made up of
// nothing else becomes empty. Apostrophes inside the text are kept.
std::string without_outer_apostrophes(std::string_view text) {
  while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  return std::string(text);
}

// MySQL key parts become index columns when none has a prefix length and each is a bare name;
// else they stay key parts.
void split_index_key_parts(qe::CreateIndex& index, std::vector<qe::IndexKeyPart> parts) {
  // The whole list is checked before anything is moved, so one unsuitable part keeps all of them
  // together. (a, b DESC) becomes two index columns, while (a, b(10)) stays as two key parts
  // because of the length 10.
  for (const qe::IndexKeyPart& part : parts) {
    if (!part.expression.is(qe::Kind::Identifier) || part.prefix_length) {
      // The return has to follow at once, since parts has just been moved from while the loop is
      // still walking over it.
      index.key_parts = std::move(parts);
      return;
    }
  }
  for (qe::IndexKeyPart& part : parts) {
    qe::IndexColumn column;
    column.column = std::move(part.expression.as<qe::Identifier>());
    column.desc = part.desc;
    column.asc = part.asc;
    column.nulls_first = std::move(part.nulls_first);
    column.opclass = std::move(part.opclass);
    index.columns.push_back(std::move(column));
  }
}

qe::Opt<std::string> to_text_opt(std::optional<std::string> v) {
  if (!v) return {};
  return qe::Opt<std::string>(std::move(*v));
}

}  // namespace

bool Parser::match_if_not_exists() {
  // All three tokens are checked before the position moves. IF NOT without EXISTS returns false
  // and consumes nothing.
  if (check(TokenType::If) && check_next(TokenType::Not)) {
    const ParserToken* third = peek_at(2);
    if (third != nullptr && third->token_type == TokenType::Exists) {
      position += 3;
      return true;
    }
  }
  return false;
}

std::vector<qe::Identifier> Parser::parse_dotted_identifiers() {
  std::vector<qe::Identifier> parts;
  parts.push_back(expect_plain_identifier());
  while (match(TokenType::Dot)) parts.push_back(expect_plain_identifier());
  return parts;
}

std::optional<qe::Expression> Parser::parse_at_before_clause() {
  // Returns nullopt with nothing consumed unless AT or BEFORE comes next. After that word the
  // opening parenthesis is required, and the contents are turned back into text token by token.
  if (!check_identifier_word("AT") && !check(TokenType::Before)) return std::nullopt;
  std::string word = ascii_upper(advance_text());
  expect(TokenType::LParen);
  std::string text = fmt::format("{} (", word);
  int depth = 1;
  TokenType previous_kind = TokenType::LParen;
  while (!at_end()) {
    const ParserToken& t = peek();
    TokenType k = t.token_type;
    // The count drops at each closing parenthesis, and only the one that brings it to 0 ends the
    // clause. Inner ones fall through and are written out like any other token.
    if (k == TokenType::RParen && --depth == 0) {
      skip();
      break;
    }
    if (k == TokenType::LParen) ++depth;
    // Glued tokens get no space before them. For AT (f(-5)) each token follows an opening
    // parenthesis or a dash, or is itself a parenthesis, so the text comes out unchanged; two
    // plain words in a row get one space between them.
    bool glued = (!text.empty() && text.back() == '(') || previous_kind == TokenType::LParen ||
                 previous_kind == TokenType::Dash || previous_kind == TokenType::Arrow ||
                 k == TokenType::LParen || k == TokenType::RParen || k == TokenType::Comma;
    if (!glued) text += ' ';
    if (k == TokenType::String) {
      // The string has to be quoted again to be valid SQL, with inner apostrophes doubled: it's is
      // written as 'it''s'.
      text += '\'';
      for (char c : t.text()) {
        if (c == '\'') text += '\'';
        text += c;
      }
      text += '\'';
    } else {
      text += t.text();
    }
    if (k == TokenType::Comma || k == TokenType::Arrow) text += ' ';
    previous_kind = k;
    skip();
  }
  text += ')';
  return raw_node(std::move(text));
}

// The clauses after the name are each optional but are accepted only in this order: CLONE, AT or
// BEFORE, AUTHORIZATION, WITH and DEFAULT COLLATE.
qe::Expression Parser::parse_create_schema(std::vector<std::string> comments) {
  expect(TokenType::Schema);
  qe::CreateSchema schema;
  schema.if_not_exists = match_if_not_exists();
  schema.name = parse_dotted_identifiers();
  if (match_identifier_word("CLONE")) schema.clone_from = parse_dotted_identifiers();
  if (auto at = parse_at_before_clause()) schema.at_clause = std::move(*at);
  if (match(TokenType::Authorization))
    schema.authorization = qe::make_identifier(expect_identifier_text());
  if (match(TokenType::With)) {
    expect(TokenType::LParen);
    do {
      // A property key may be a string or a word, and the node type keeps the difference. At least
      // one property is needed, as the loop body runs before any test.
      qe::Property property;
      if (check(TokenType::String))
        property.this_ = qe::Expression::make(qe::Kind::Literal,
                                              qe::Literal(qe::Literal_String{expect_string()}));
      else
        property.this_ = qe::Expression::make(qe::Kind::Identifier,
                                              qe::make_identifier(expect_identifier_or_keyword_text()));
      expect(TokenType::Eq);
      property.value = parse_expression();
      schema.properties.push_back(qe::Expression::make(qe::Kind::Property, std::move(property)));
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
  }
  // DEFAULT is consumed only together with COLLATE. The collation joins the same list as the WITH
  // properties and comes after them.
  if (check(TokenType::Default) && check_next(TokenType::Collate)) {
    position += 2;
    qe::CollateProperty collate;
    collate.this_ = parse_primary();
    collate.default_ = qe::Expression::make(qe::Kind::Boolean, qe::BooleanLiteral{true});
    schema.properties.push_back(qe::Expression::make(qe::Kind::CollateProperty, std::move(collate)));
  }
  assign_comments(schema.leading_comments, comments);
  return qe::Expression::make(qe::Kind::CreateSchema, std::move(schema));
}

qe::Expression Parser::parse_create_database() {
  expect(TokenType::Database);
  qe::CreateDatabase database;
  database.if_not_exists = match_if_not_exists();
  database.name = qe::make_identifier(expect_identifier_text());
  if (match_identifier_word("CLONE")) database.clone_from = expect_identifier_or_nonreserved();
  if (auto at = parse_at_before_clause()) database.at_clause = std::move(*at);
  parse_on_cluster();
  // Used for the options that accept either a string or a name. A string loses its outer
  // apostrophes, so both spellings end up as plain text.
  auto value = [this] {
    if (check(TokenType::String)) return without_outer_apostrophes(advance_text());
    return expect_identifier_text();
  };
  // Options come in any order and = is optional after each. They are appended to a list, so a
  // repeated option adds a second entry and the written order is kept. An unknown word ends the
  // loop unread.
  while (!at_end() && !check(TokenType::Semicolon)) {
    if (match_identifier_word("OWNER")) {
      match(TokenType::Eq);
      database.options.push_back(
          qe::DatabaseOption(qe::DatabaseOption_Owner{qe::make_identifier(expect_identifier_text())}));
    } else if (match_identifier_word("TEMPLATE")) {
      match(TokenType::Eq);
      database.options.push_back(qe::DatabaseOption(
          qe::DatabaseOption_Template{qe::make_identifier(expect_identifier_text())}));
    } else if (match_identifier_word("ENCODING")) {
      match(TokenType::Eq);
      database.options.push_back(qe::DatabaseOption(qe::DatabaseOption_Encoding{value()}));
    } else if (match_identifier_word("CHARACTER")) {
      match(TokenType::Set);
      match(TokenType::Eq);
      database.options.push_back(qe::DatabaseOption(qe::DatabaseOption_CharacterSet{value()}));
    } else if (match(TokenType::Collate) || match_identifier_word("COLLATE")) {
      match(TokenType::Eq);
      database.options.push_back(qe::DatabaseOption(qe::DatabaseOption_Collate{value()}));
    } else if (match_identifier_word("LOCATION")) {
      match(TokenType::Eq);
      database.options.push_back(qe::DatabaseOption(qe::DatabaseOption_Location{value()}));
    } else {
      break;
    }
  }
  return qe::Expression::make(qe::Kind::CreateDatabase, std::move(database));
}

qe::Expression Parser::parse_create_sequence(bool temporary, bool or_replace) {
  expect(TokenType::Sequence);
  qe::CreateSequence seq;
  seq.temporary = temporary;
  seq.or_replace = or_replace;
  seq.if_not_exists = match_if_not_exists();
  seq.name = parse_object_name();
  if (match(TokenType::As)) seq.as_type = parse_data_type();
  match(TokenType::With);
  using K = qe::SeqPropKind;
  // property_order keeps the order of the clauses and also their spelling. NOMAXVALUE and NO
  // MAXVALUE both set an empty upper bound, but the first is noted as NoMaxvalueWord and the
  // second as Maxvalue. Each new clause therefore needs its note as well as its field.
  auto note = [&seq](K kind) { seq.property_order.push_back(kind); };
  // An empty result means that neither word followed, so plain SCALE and plain SHARD store an
  // empty modifier.
  auto modifier = [this] {
    if (match_identifier_word("EXTEND")) return std::string("EXTEND");
    if (match_identifier_word("NOEXTEND")) return std::string("NOEXTEND");
    return std::string();
  };
  while (!at_end() && !check(TokenType::Semicolon)) {
    // Commas between clauses are optional. Consuming one can reach the end of the input, hence the
    // second end test.
    match(TokenType::Comma);
    if (at_end()) break;
    if (match(TokenType::Start)) {
      // Both filler words are optional, so START 5, START WITH 5 and START = 5 all give a start of
      // 5.
      match(TokenType::With);
      match(TokenType::Eq);
      seq.start = expect_integer();
      note(K::Start);
    } else if (match(TokenType::Increment) || match_identifier_word("INCREMENT")) {
      match(TokenType::By);
      match(TokenType::Eq);
      seq.increment = expect_integer();
      note(K::Increment);
    } else if (match(TokenType::Minvalue)) {
      seq.minvalue = qe::SequenceBound(qe::SequenceBound_Value{expect_integer()});
      note(K::Minvalue);
    } else if (match_identifier_word("NOMINVALUE")) {
      seq.minvalue = qe::SequenceBound(qe::SequenceBound_None{});
      note(K::NoMinvalueWord);
    } else if (match(TokenType::Maxvalue)) {
      seq.maxvalue = qe::SequenceBound(qe::SequenceBound_Value{expect_integer()});
      note(K::Maxvalue);
    } else if (match_identifier_word("NOMAXVALUE")) {
      seq.maxvalue = qe::SequenceBound(qe::SequenceBound_None{});
      note(K::NoMaxvalueWord);
    } else if (match(TokenType::Cache)) {
      seq.cache = expect_integer();
      note(K::Cache);
    } else if (match_identifier_word("NOCACHE")) {
      // No field changes here: seq.cache stays as it was, and the entry in property_order is the
      // only trace of the word.
      note(K::NoCacheWord);
    } else if (match(TokenType::Cycle)) {
      seq.cycle = true;
      note(K::Cycle);
    } else if (match(TokenType::NoCycle)) {
      seq.cycle = false;
      note(K::NoCycleWord);
    } else if (match(TokenType::No)) {
      if (match(TokenType::Cache) || match_identifier_word("CACHE")) {
        note(K::NoCache);
      } else if (match(TokenType::Cycle)) {
        seq.cycle = false;
        note(K::NoCycle);
      } else if (match(TokenType::Maxvalue)) {
        // The kind noted is the same as for MAXVALUE with a number. A reader has to look at the
        // bound to tell them apart: it holds None here and a value there.
        seq.maxvalue = qe::SequenceBound(qe::SequenceBound_None{});
        note(K::Maxvalue);
      } else if (match(TokenType::Minvalue)) {
        seq.minvalue = qe::SequenceBound(qe::SequenceBound_None{});
        note(K::Minvalue);
      } else {
        break;
      }
    } else if (match(TokenType::Owned)) {
      expect(TokenType::By);
      // NONE is tested before a name is read, as parse_object_name might otherwise take it for the
      // owning object.
      if (match_identifier_word("NONE"))
        seq.owned_by_none = true;
      else
        seq.owned_by = parse_object_name();
      note(K::OwnedBy);
    } else if (match(TokenType::Order)) {
      seq.order = true;
      note(K::Order);
    } else if (match_identifier_word("NOORDER")) {
      seq.order = false;
      note(K::NoOrder);
    } else if (match(TokenType::Comment) || match_identifier_word("COMMENT")) {
      expect(TokenType::Eq);
      seq.comment = expect(TokenType::String).text_string();
      note(K::Comment);
    } else if (match_identifier_word("SHARING")) {
      expect(TokenType::Eq);
      seq.sharing = expect_identifier_or_keyword_text();
      note(K::Sharing);
    } else if (match(TokenType::Keep) || match_identifier_word("KEEP")) {
      // From KEEP to GLOBAL, the clauses other than SCALE and SHARD have no field of their own and
      // are known only through property_order.
      note(K::Keep);
    } else if (match_identifier_word("NOKEEP")) {
      note(K::NoKeep);
    } else if (match_identifier_word("SCALE")) {
      seq.scale_modifier = modifier();
      note(K::Scale);
    } else if (match_identifier_word("NOSCALE")) {
      note(K::NoScale);
    } else if (match_identifier_word("SHARD")) {
      seq.shard_modifier = modifier();
      note(K::Shard);
    } else if (match_identifier_word("NOSHARD")) {
      note(K::NoShard);
    } else if (match_identifier_word("SESSION")) {
      note(K::Session);
    } else if (match_identifier_word("GLOBAL")) {
      note(K::Global);
    } else {
      break;
    }
  }
  return qe::Expression::make(qe::Kind::CreateSequence, std::move(seq));
}

qe::Expression Parser::parse_create_domain() {
  expect(TokenType::Domain);
  // A domain is returned as a CreateType node whose definition is of the Domain form, so code that
  // handles CreateType has to expect both.
  qe::CreateType type;
  type.if_not_exists = match_if_not_exists();
  type.name = parse_object_name();
  expect(TokenType::As);
  qe::TypeDefinition_Domain domain;
  domain.base_type = parse_data_type();
  // Defaults and constraints may be mixed in any order. Constraints pile up in the order written,
  // while a second DEFAULT replaces the first.
  while (!at_end()) {
    if (match(TokenType::Default)) {
      domain.default_ = parse_expression();
    } else if (match(TokenType::Constraint)) {
      qe::DomainConstraint constraint;
      constraint.name = qe::make_identifier(expect_identifier_text());
      // A named constraint must be a CHECK; any other constraint after the name is an error.
      expect(TokenType::Check);
      expect(TokenType::LParen);
      constraint.check = parse_expression();
      expect(TokenType::RParen);
      domain.constraints.push_back(std::move(constraint));
    } else if (match(TokenType::Check)) {
      qe::DomainConstraint constraint;
      expect(TokenType::LParen);
      constraint.check = parse_expression();
      expect(TokenType::RParen);
      domain.constraints.push_back(std::move(constraint));
    } else if (check(TokenType::Not) && check_next(TokenType::Null)) {
      position += 2;
      // NOT NULL has no field of its own in a domain. It becomes an unnamed check equal to VALUE
      // IS NOT NULL, where VALUE is the word SQL uses for the value being tested.
      qe::IsNull is_null;
      is_null.this_ = qe::Expression::make(qe::Kind::Identifier, qe::make_identifier("VALUE"));
      is_null.not_ = true;
      qe::DomainConstraint constraint;
      constraint.check = qe::Expression::make(qe::Kind::IsNull, std::move(is_null));
      domain.constraints.push_back(std::move(constraint));
    } else {
      break;
    }
  }
  // This comes after the loop because domain is moved from here and can't take further
  // constraints.
  type.definition = qe::TypeDefinition(std::move(domain));
  return qe::Expression::make(qe::Kind::CreateType, std::move(type));
}

qe::Expression Parser::parse_create_type() {
  expect(TokenType::Type);
  qe::CreateType type;
  type.if_not_exists = match_if_not_exists();
  type.name = parse_object_name();
  // Without AS there is no body to read, and the type gets the Base form.
  if (!match(TokenType::As)) {
    type.definition = qe::TypeDefinition(qe::TypeDefinition_Base{});
    return qe::Expression::make(qe::Kind::CreateType, std::move(type));
  }
  if (at_end()) fail(std::string(messages::kCreateTypeAfterAs));
  if (match(TokenType::Enum)) {
    expect(TokenType::LParen);
    qe::TypeDefinition_Enum labels;
    // An empty label list is accepted, so the loop, which needs at least one string, is entered
    // only if the list isn't closed at once.
    if (!check(TokenType::RParen)) {
      do {
        labels._0.push_back(without_outer_apostrophes(expect(TokenType::String).text));
      } while (match(TokenType::Comma));
    }
    expect(TokenType::RParen);
    type.definition = qe::TypeDefinition(std::move(labels));
  } else if (match(TokenType::LParen)) {
    qe::TypeDefinition_Composite composite;
    while (true) {
      // Unlike the enum list, this one needs at least one attribute, because a name is required
      // before the closing parenthesis is looked for.
      qe::TypeAttribute attribute;
      attribute.name = qe::make_identifier(expect_identifier_text());
      attribute.data_type = parse_column_data_type();
      if (match_identifier_word("COLLATE") || match(TokenType::Collate))
        attribute.collate = qe::make_identifier(expect_identifier_text());
      composite._0.push_back(std::move(attribute));
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
    type.definition = qe::TypeDefinition(std::move(composite));
  } else if (match(TokenType::Range)) {
    expect(TokenType::LParen);
    match_identifier_word("SUBTYPE");
    match(TokenType::Eq);
    qe::TypeDefinition_Range range;
    // The start is remembered so that, for a custom type, the name can be replaced by the tokens
    // as written. The range from here to position covers exactly what parse_data_type consumed.
    std::size_t from = position;
    range.subtype = parse_data_type();
    if (auto* custom = range.subtype.get_if<qe::DataType_Custom>())
      custom->name = tokens_text(from, position);
    // An unknown option matches neither word, so the loop ends and the expect below rejects it.
    while (match(TokenType::Comma)) {
      if (match_identifier_word("subtype_diff")) {
        match(TokenType::Eq);
        range.subtype_diff = expect_identifier_text();
      } else if (match_identifier_word("canonical")) {
        match(TokenType::Eq);
        range.canonical = expect_identifier_text();
      }
    }
    expect(TokenType::RParen);
    type.definition = qe::TypeDefinition(std::move(range));
  } else {
    fail(std::string(messages::kCreateTypeAfterAs));
  }
  return qe::Expression::make(qe::Kind::CreateType, std::move(type));
}

qe::Expression Parser::parse_create_task(bool or_replace) {
  // The object keyword is skipped without a test, so the caller must have recognised it.
  skip();
  qe::CreateTask task;
  task.or_replace = or_replace;
  task.if_not_exists = match_if_not_exists();
  auto name_part = [this] {
    if (at_end()) return false;
    TokenType k = peek().token_type;
    return is_name_kind(k) || k == TokenType::QuotedIdentifier || check_keyword();
  };
  // The name is kept as one text, dots included, and not as separate identifiers.
  std::string name;
  if (name_part()) name = advance_text();
  while (match(TokenType::Dot)) {
    name += '.';
    if (name_part()) name += advance_text();
  }
  task.name = std::move(name);
  // Everything between the name and the first AS token is kept as text. Parentheses are not
  // tracked, so an AS inside them ends the properties too.
  std::size_t from = position;
  while (!at_end() && !check(TokenType::Semicolon) && !check(TokenType::As)) skip();
  task.properties = tokens_text(from, position);
  // The scan above stops at the end of input or a semicolon as well, and both of those end here as
  // an error.
  if (!match(TokenType::As)) fail(std::string(messages::kCreateTaskExpectedAs));
  // A task's body is a statement, which may itself be a CREATE TASK.
  NestingStep step(*this);
  task.body = parse_statement();
  return qe::Expression::make(qe::Kind::CreateTask, std::move(task));
}

// ----- Stage, file format, tag and stream definitions, kept as text -----

std::size_t Parser::skip_to_statement_end() {
  // Returns where the skipped text starts, and position is then its end. Callers need both, so
  // they must take the text before moving on. The semicolon itself is left unread.
  std::size_t from = position;
  while (!at_end() && !check(TokenType::Semicolon)) skip();
  return from;
}

qe::Expression Parser::parse_create_tag(bool or_replace) {
  skip();
  std::size_t from = skip_to_statement_end();
  return raw_node(fmt::format("{} {}", or_replace ? "CREATE OR REPLACE TAG" : "CREATE TAG",
                              tokens_text(from, position)));
}

qe::Expression Parser::parse_create_stream() {
  skip();
  std::size_t from = skip_to_statement_end();
  return raw_node(fmt::format("CREATE STREAM {}", tokens_text(from, position)));
}

qe::Expression Parser::parse_create_file_format_command(bool or_replace, bool temporary) {
  // Two tokens are passed because the object name is made of two words, FILE and FORMAT.
  skip();
  skip();
  std::size_t from = skip_to_statement_end();
  std::string text = "CREATE";
  if (or_replace) text += " OR REPLACE";
  if (temporary) text += " TEMPORARY";
  text += " FILE FORMAT ";
  text += tokens_text(from, position);
  return raw_node(std::move(text));
}

qe::Expression Parser::parse_create_stage(bool or_replace, bool temporary) {
  // The definition is rebuilt token by token instead of being copied, so that a bare format name
  // can be rewritten. s FILE_FORMAT = f becomes CREATE STAGE s FILE_FORMAT=(FORMAT_NAME=f).
  skip();
  std::size_t from = skip_to_statement_end();
  std::size_t end = position;
  auto kind = [this](std::size_t i) { return tokens[i].token_type; };
  // Strings get their quotes back here, with inner apostrophes doubled. Every other token is given
  // as its text.
  auto token_text = [this, &kind](std::size_t i) {
    if (kind(i) != TokenType::String) return tokens[i].text_string();
    std::string out = "'";
    for (char c : tokens[i].text()) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  };
  std::string body;
  bool after_group = false;
  for (std::size_t i = from; i < end; ++i) {
    TokenType k = kind(i);
    // Only file_format followed by = and something other than a parenthesis is rewritten. A
    // parenthesised format already has the wanted form and is copied as it stands.
    bool rewrite = is_name_kind(k) && equals_ignore_case(tokens[i].text(), "file_format") &&
                   i + 1 < end && kind(i + 1) == TokenType::Eq &&
                   (i + 2 >= end || kind(i + 2) != TokenType::LParen);
    bool space;
    if (i == from) {
      space = false;
    } else if (after_group) {
      // The previous token was taken into the rewritten group, so looking at it would be
      // misleading. The choice rests on the current token alone.
      space = !(k == TokenType::LParen || k == TokenType::RParen || k == TokenType::Comma ||
                k == TokenType::Dot || k == TokenType::Eq);
    } else {
      TokenType before = kind(i - 1);
      // No space goes after an opening parenthesis, = or a dot, nor before those or a closing
      // parenthesis or a comma. The tokens of a = ( b , c ) are written as a=(b, c).
      space = !(before == TokenType::LParen || before == TokenType::Eq ||
                before == TokenType::Dot) &&
              (rewrite || !(k == TokenType::LParen || k == TokenType::RParen ||
                            k == TokenType::Comma || k == TokenType::Dot || k == TokenType::Eq));
      // A rewritten group is set apart from anything except an opening parenthesis just before it.
      if (rewrite) space = before != TokenType::LParen;
    }
    after_group = false;
    if (space) body += ' ';
    if (!rewrite) {
      body += token_text(i);
      continue;
    }
    std::string value;
    std::size_t j = i + 2;
    // The value is a string or a name with at most one dot, and j ends up on the first token after
    // it.
    if (j < end && kind(j) == TokenType::String) {
      value = token_text(j);
      ++j;
    } else if (j < end && is_name_kind(kind(j))) {
      value = tokens[j].text_string();
      ++j;
      if (j + 1 < end && kind(j) == TokenType::Dot) {
        value += '.';
        value += tokens[j + 1].text();
        j += 2;
      }
    }
    body += fmt::format("FILE_FORMAT=(FORMAT_NAME={})", value);
    after_group = true;
    // The loop adds 1 before its next round, so i is set to the last token used, not to the one
    // after it.
    i = j - 1;
  }
  std::string prefix = "CREATE";
  if (or_replace) prefix += " OR REPLACE";
  if (temporary) prefix += " TEMPORARY";
  prefix += " STAGE";
  return raw_node(fmt::format("{} {}", prefix, body));
}

// ----- CREATE INDEX -----

std::string token_as_written(const tokens::SharedSource& source, const ParserToken& token) {
  // Only quoted identifiers need the source: their token text lacks the quotes, and the source
  // range shows how they were written. Other tokens give their own text.
  if (token.token_type != TokenType::QuotedIdentifier) return token.text_string();
  std::string written = source_substring(source, token.span.start, token.span.end);
  if (!written.empty()) return written;
  // With no source text to copy, the name is put in double quotes and any inner quote is doubled,
  // so a"b becomes "a""b".
  std::string out = "\"";
  for (char c : token.text()) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::vector<qe::IndexColumn> Parser::parse_index_columns() {
  std::vector<qe::IndexColumn> columns;
  auto name_token = [this] {
    if (at_end()) return false;
    TokenType k = peek().token_type;
    return k == TokenType::Identifier || k == TokenType::QuotedIdentifier || k == TokenType::Var;
  };
  do {
    qe::IndexColumn column;
    // Marks where the key starts, so that an expression which is not a plain name can be turned
    // back into text after it has been parsed.
    const std::size_t first = position;
    qe::Expression key = parse_expression();
    if (key.is(qe::Kind::Identifier)) {
      column.column = key.as<qe::Identifier>();
    } else if (key.is(qe::Kind::Column)) {
      column.column = key.as<qe::Column>().name;
    } else {
      // An index column has room for an identifier only, so a key such as lower(a) is stored with
      // its SQL text as the name.
      column.column = qe::make_identifier(key_sql_text(first, key));
    }
    // A name directly after the key is its operator class, as in a text_pattern_ops DESC. ASC,
    // DESC and NULLS have token types of their own and are not caught by this test.
    if (name_token()) {
      std::string opclass = token_as_written(source, peek());
      skip();
      while (match(TokenType::Dot)) {
        opclass += '.';
        if (name_token() || check_nonreserved_keyword()) {
          // The text must be taken before the skip, because peek refers to the current token.
          opclass += token_as_written(source, peek());
          skip();
        }
      }
      column.opclass = std::move(opclass);
    }
    if (match(TokenType::Asc))
      column.asc = true;
    else if (match(TokenType::Desc))
      column.desc = true;
    if (match(TokenType::Nulls)) {
      if (match(TokenType::First))
        column.nulls_first = true;
      else if (match(TokenType::Last))
        column.nulls_first = false;
    }
    columns.push_back(std::move(column));
  } while (match(TokenType::Comma));
  return columns;
}

qe::Expression Parser::parse_create_index(bool unique, std::optional<std::string> clustered) {
  expect(TokenType::Index);
  qe::CreateIndex index;
  index.unique = unique;
  index.concurrently = match_identifier_word("CONCURRENTLY");
  index.if_not_exists = match_if_not_exists();
  // The name may be left out only after IF NOT EXISTS, when ON follows directly. In every other
  // case it is required.
  if (!(index.if_not_exists && check(TokenType::On))) index.name = expect_plain_identifier();
  expect(TokenType::On);
  index.table = parse_object_name();
  if (match(TokenType::Using)) index.using_ = expect_identifier_text();
  // Marks the place before the opening parenthesis, so that the key list can be read again as text
  // if more tokens turn out to follow it.
  const Mark key_list = save();
  bool command_text = false;
  // The key list is required with two exceptions: a clustered text containing COLUMNSTORE, where
  // nothing more is needed, and ClickHouse, where the rest is kept as command text.
  if (match(TokenType::LParen)) {
    if (is(DialectType::MySQL)) {
      // MySQL key parts can carry a prefix length, as in b(10), so they have a reader of their own
      // and are sorted into columns or key parts afterwards.
      std::vector<qe::IndexKeyPart> parts = parse_index_prefix();
      expect(TokenType::RParen);
      split_index_key_parts(index, std::move(parts));
    } else {
      index.columns = parse_index_columns();
      expect(TokenType::RParen);
    }
    // A ClickHouse data-skipping index goes on after its expression (TYPE minmax GRANULARITY
    // 4): the whole definition is kept as command text, as it is without the parentheses.
    if (is(DialectType::ClickHouse) && !at_end() && !check(TokenType::Semicolon)) {
      restore(key_list);
      command_text = true;
    }
  } else if (clustered && clustered->find("COLUMNSTORE") != std::string::npos) {
  } else if (is(DialectType::ClickHouse)) {
    command_text = true;
  } else {
    // match has just failed on this same token, so this call is what raises the error for a
    // missing key list.
    expect(TokenType::LParen);
  }
  if (command_text) {
    // The start is rebuilt from the fields already read, and the remaining tokens are added one by
    // one with a space between pieces. The key list (x) TYPE minmax therefore appears as ( x )
    // TYPE minmax.
    std::vector<std::string> pieces{"CREATE", unique ? "UNIQUE INDEX" : "INDEX", index.name.name,
                                    "ON"};
    pieces.push_back(index.table.schema
                         ? fmt::format("{}.{}", index.table.schema->name, index.table.name.name)
                         : index.table.name.name);
    while (!at_end() && !check(TokenType::Semicolon)) {
      const ParserToken& t = peek();
      if (t.token_type == TokenType::QuotedIdentifier)
        pieces.push_back(fmt::format("\"{}\"", t.text()));
      else if (t.token_type == TokenType::String)
        pieces.push_back(fmt::format("'{}'", t.text()));
      else
        pieces.push_back(t.text_string());
      skip();
    }
    qe::Command command;
    command.this_ = fmt::format("{}", fmt::join(pieces, " "));
    return qe::Expression::make(qe::Kind::Command, std::move(command));
  }
  // clustered is moved only now, since the COLUMNSTORE test above still had to read it.
  index.clustered = to_text_opt(std::move(clustered));
  if (match_identifier_word("INCLUDE")) {
    expect(TokenType::LParen);
    do {
      index.include_columns.push_back(expect_plain_identifier());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
  }
  if (check(TokenType::With) && check_next(TokenType::LParen)) {
    // Only WITH is passed over. The opening parenthesis stays for parse_wrapped_properties.
    skip();
    index.with_options = parse_wrapped_properties();
  }
  if (match(TokenType::Where)) index.where_clause = parse_expression();
  if (match(TokenType::On)) {
    // The place where the index is stored is kept as one text, either a single name or a name with
    // columns such as ps(a, b). Quoted columns are written in square brackets, the SQL Server
    // style.
    std::string text = advance_text();
    if (match(TokenType::LParen)) {
      text += '(';
      while (true) {
        const ParserToken& t = peek();
        text += t.token_type == TokenType::QuotedIdentifier ? fmt::format("[{}]", t.text())
                                                           : t.text_string();
        skip();
        if (!match(TokenType::Comma)) break;
        text += ", ";
      }
      expect(TokenType::RParen);
      text += ')';
    }
    index.on_filegroup = std::move(text);
  }
  return qe::Expression::make(qe::Kind::CreateIndex, std::move(index));
}

}  // namespace quilm_sql::parser
