// Table constraints (PRIMARY KEY, UNIQUE, FOREIGN KEY, EXCLUDE, CHECK, ASSUME) and the key
// column lists and key parts they share with CREATE INDEX and the table elements.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using namespace table_support;

}  // namespace quilm_sql::parser

namespace quilm_sql::parser::table_support {

// Decides which of two ways a key list is stored: true means the part can shrink to a bare
// identifier without losing anything. parse_index_prefix builds an Identifier expression for a
// bare name, so email passes, while email(10), which carries a prefix length, and email DESC do
// not.
bool is_plain_column_part(const qe::IndexKeyPart& part) {
  return part.expression.kind() == qe::Kind::Identifier && !part.prefix_length && !part.asc &&
         !part.desc;
}

// Callers must first check every part with is_plain_column_part: the access below relies on the
// expression holding an Identifier, and a prefix length or sort direction would be dropped here
// without notice. The vector is taken by value so that its identifiers can be moved out. An empty
// list gives an empty result.
std::vector<qe::Identifier> collect_index_part_identifiers(std::vector<qe::IndexKeyPart> parts) {
  std::vector<qe::Identifier> out;
  out.reserve(parts.size());
  for (qe::IndexKeyPart& part : parts) out.push_back(std::move(part.expression.as<qe::Identifier>()));
  return out;
}

}  // namespace quilm_sql::parser::table_support

namespace quilm_sql::parser {

namespace {

// CLUSTERED / NONCLUSTERED after PRIMARY KEY or UNIQUE, in upper case.
std::optional<std::string> read_clustered(Parser& p) {
  if (p.match_identifier_word("CLUSTERED")) return std::string("CLUSTERED");
  if (p.match_identifier_word("NONCLUSTERED")) return std::string("NONCLUSTERED");
  return std::nullopt;
}

qe::ConstraintModifiers modifiers_with(Parser& p, std::optional<std::string> clustered) {
  // The CLUSTERED word stands before the column list and the other options after it, so callers
  // read it early and hand it in. It is set after parse_index_options has returned, because that
  // call supplies the whole struct.
  qe::ConstraintModifiers m = p.parse_index_options();
  m.clustered = opt(std::move(clustered));
  return m;
}

std::vector<qe::Identifier> parenthesised_names(Parser& p) {
  p.expect(TokenType::LParen);
  std::vector<qe::Identifier> names = p.parse_dotted_name();
  p.expect(TokenType::RParen);
  return names;
}

qe::TableConstraint read_primary_key(Parser& p, std::optional<qe::Identifier> name) {
  std::optional<std::string> clustered = read_clustered(p);
  // Records whether the caller passed a name, which parse_table_elements does after CONSTRAINT. A
  // name found inline after KEY is stored too but leaves this false, so has_constraint_keyword
  // tells the two spellings apart.
  const bool named = name.has_value();
  qe::TableConstraint_PrimaryKey pk;
  if (named) {
    pk.name = std::move(*name);
  } else if (!p.at_end() && !p.check(TokenType::LParen) && !p.is(DialectType::ClickHouse)) {
    // The inline form PRIMARY KEY pk (id). ClickHouse is kept out of this branch because there the
    // word after KEY is the key itself, as the single test below shows.
    if (is_name_like_kind(p.peek().token_type)) {
      pk.name = p.expect_plain_identifier();
    } else if (p.is(DialectType::MySQL) && p.check(TokenType::String)) {
      pk.name = make_identifier(p.advance_text(), true);
    }
  }
  // ClickHouse allows a key without parentheses, as in PRIMARY KEY id. A nonreserved keyword also
  // counts as such a key, but an opening parenthesis never does, so PRIMARY KEY (a, b) goes on to
  // the list.
  const bool single = p.is(DialectType::ClickHouse) && !p.at_end() &&
                      (is_name_like_kind(p.peek().token_type) ||
                       (!p.check(TokenType::LParen) && p.check_nonreserved_keyword()));
  if (single) {
    pk.columns.push_back(p.expect_identifier_or_keyword());
  } else {
    p.expect(TokenType::LParen);
    // An empty pair of parentheses is accepted and leaves columns empty; the list readers below
    // would insist on at least one entry.
    if (!p.check(TokenType::RParen)) {
      if (p.is(DialectType::ClickHouse)) {
        do {
          NestingStep step(p);
          const std::size_t first = p.position;
          qe::Expression key = p.parse_expression();
          // ClickHouse key entries may be whole expressions, but columns holds identifiers, so
          // each entry is kept as SQL text inside one. The start position is saved before parsing
          // because key_sql_text needs it along with the parsed key. For (toDate(ts), id) the
          // result is two entries.
          pk.columns.push_back(make_identifier(p.key_sql_text(first, key)));
        } while (p.match(TokenType::Comma));
      } else if (p.is(DialectType::Databricks)) {
        do {
          qe::Identifier column = p.expect_identifier_or_keyword();
          // A TIMESERIES column belongs to both lists. It is copied here first, since the next
          // line moves it away.
          if (p.match_identifier_word("TIMESERIES")) pk.timeseries_columns.push_back(column);
          pk.columns.push_back(std::move(column));
        } while (p.match(TokenType::Comma));
      } else {
        pk.columns = p.parse_index_column_names();
      }
    }
    p.expect(TokenType::RParen);
  }
  if (p.match_identifier_word("INCLUDE")) pk.include_columns = parenthesised_names(p);
  pk.modifiers = modifiers_with(p, std::move(clustered));
  pk.has_constraint_keyword = named;
  return qe::TableConstraint(std::move(pk));
}

qe::TableConstraint read_unique(Parser& p, std::optional<qe::Identifier> name) {
  std::optional<std::string> clustered = read_clustered(p);
  // KEY or INDEX after UNIQUE turns the parenthesised form into an index node further down instead
  // of a unique constraint.
  const bool key_form = p.match(TokenType::Key) || p.match(TokenType::Index);
  const bool nulls_not_distinct = p.match_words({"NULLS", "NOT", "DISTINCT"});
  // Must be taken before the inline name is read, because that step fills the same optional and
  // would make every named form look as if CONSTRAINT had been written.
  const bool named = name.has_value();
  // A word is the constraint name only when an opening parenthesis follows. In UNIQUE uq (email)
  // the name is uq, while in UNIQUE email the word is left for the single-column branch below.
  if (!named && !p.at_end() && is_name_like_kind(p.peek().token_type) &&
      p.check_next(TokenType::LParen))
    name = p.expect_plain_identifier();
  std::vector<qe::Identifier> columns;
  std::vector<qe::IndexKeyPart> key_parts;
  const bool parenthesized = p.match(TokenType::LParen);
  if (!parenthesized) {
    columns.push_back(make_identifier(p.expect_identifier_text()));
  } else {
    if (key_form && p.is(DialectType::MySQL)) {
      // MySQL key lists may hold prefix lengths, directions and expressions, so they are read as
      // structured parts. One part that is not plain keeps the whole list in key_parts: (a, b(10))
      // stores both parts there and leaves columns empty, whereas (a, b) fills columns only.
      std::vector<qe::IndexKeyPart> parts = p.parse_index_prefix();
      bool plain = true;
      for (const qe::IndexKeyPart& part : parts) plain = plain && is_plain_column_part(part);
      if (plain) {
        columns = collect_index_part_identifiers(std::move(parts));
      } else {
        key_parts = std::move(parts);
      }
    } else {
      columns = p.parse_index_column_names();
    }
    p.expect(TokenType::RParen);
  }
  qe::ConstraintModifiers modifiers = modifiers_with(p, std::move(clustered));
  // UNIQUE KEY k (a) is represented as an index of kind UNIQUE. Without parentheses the result is
  // a unique constraint even when KEY was written, and columns_parenthesized records that form.
  if (parenthesized && key_form) {
    qe::TableConstraint_Index index;
    index.name = opt(std::move(name));
    index.columns = std::move(columns);
    index.key_parts = std::move(key_parts);
    index.kind = std::string("UNIQUE");
    index.modifiers = std::move(modifiers);
    index.use_key_keyword = true;
    return qe::TableConstraint(std::move(index));
  }
  qe::TableConstraint_Unique u;
  u.name = opt(std::move(name));
  u.columns = std::move(columns);
  u.columns_parenthesized = parenthesized;
  u.modifiers = std::move(modifiers);
  u.has_constraint_keyword = named;
  u.nulls_not_distinct = nulls_not_distinct;
  return qe::TableConstraint(std::move(u));
}

qe::TableConstraint read_foreign_key(Parser& p, std::optional<qe::Identifier> name) {
  qe::TableConstraint_ForeignKey fk;
  fk.name = opt(std::move(name));
  fk.columns = parenthesised_names(p);
  // Input may stop right after the column list; the constraint then carries its name and columns
  // only.
  if (p.at_end()) return qe::TableConstraint(std::move(fk));
  if (p.match(TokenType::References)) {
    fk.references = p.parse_references_clause();
  } else {
    // Reached only without REFERENCES. The actions may come in either order, and a repeated one
    // replaces the earlier value. ON followed by another word is not consumed, so it stays for
    // whatever parses next.
    while (p.check(TokenType::On)) {
      if (p.check_next(TokenType::Update)) {
        p.position += 2;
        fk.on_update = p.parse_referential_action();
      } else if (p.check_next(TokenType::Delete)) {
        p.position += 2;
        fk.on_delete = p.parse_referential_action();
      } else {
        break;
      }
    }
  }
  fk.modifiers = p.parse_index_options();
  return qe::TableConstraint(std::move(fk));
}

// The token texts of one EXCLUDE element up to its WITH, joined the way a writer spaces them.
std::string read_exclude_expression(Parser& p) {
  std::vector<std::string> texts;
  std::size_t depth = 0;
  while (!p.at_end()) {
    // Only a closing parenthesis or WITH outside nested parentheses ends the element. This check
    // also guards the unsigned depth: a closing parenthesis at depth 0 breaks out here and never
    // reaches the decrement below.
    if (depth == 0 && (p.check(TokenType::RParen) || p.check(TokenType::With))) break;
    const TokenType t = p.peek().token_type;
    std::string text = p.peek().text_string();
    if (t == TokenType::LParen) {
      ++depth;
    } else if (t == TokenType::RParen) {
      --depth;
    } else if (t == TokenType::String) {
      text = fmt::format("'{}'", text);
    }
    texts.push_back(std::move(text));
    p.skip();
  }
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += texts[i];
  }
  auto replace_all = [&joined](std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    while (true) {
      const std::size_t found = joined.find(from, at);
      if (found == std::string::npos) break;
      out.append(joined, at, found - at);
      out += to;
      at = found + from.size();
    }
    out.append(joined, at, std::string::npos);
    joined = std::move(out);
  };
  // Tightens the text that was joined with single spaces. The tokens of lower(name) arrive as
  // "lower ( name )", become "lower( name )", then "lower( name)" and finally "lower(name)".
  replace_all(" (", "(");
  replace_all(" )", ")");
  replace_all("( ", "(");
  replace_all(" ,", ",");
  return joined;
}

qe::TableConstraint read_exclude(Parser& p, std::optional<qe::Identifier> name) {
  qe::TableConstraint_Exclude ex;
  ex.name = opt(std::move(name));
  if (p.match(TokenType::Using)) ex.using_ = p.expect_identifier_text();
  p.expect(TokenType::LParen);
  do {
    qe::ExcludeElement element;
    element.expression = read_exclude_expression(p);
    p.expect(TokenType::With);
    // The operator is taken as the text of exactly one token, so && or = fits here.
    element.operator_ = p.advance_text();
    ex.elements.push_back(std::move(element));
  } while (p.match(TokenType::Comma));
  p.expect(TokenType::RParen);
  if (p.match_identifier_word("INCLUDE")) ex.include_columns = parenthesised_names(p);
  // This WITH opens the storage parameters. The WITH of each element was already consumed inside
  // the list above, so the two cannot be confused.
  if (p.match(TokenType::With)) {
    p.expect(TokenType::LParen);
    do {
      std::string key = p.expect_identifier_text();
      p.expect(TokenType::Eq);
      ex.with_params.push_back({std::move(key), p.advance_text()});
    } while (p.match(TokenType::Comma));
    p.expect(TokenType::RParen);
  }
  if (p.check(TokenType::Using) && p.check_next(TokenType::Index)) {
    p.position += 2;
    if (p.match_identifier_word("TABLESPACE")) ex.using_index_tablespace = p.expect_identifier_text();
  }
  if (p.match(TokenType::Where)) {
    p.expect(TokenType::LParen);
    NestingStep step(p);
    ex.where_clause = p.parse_expression();
    p.expect(TokenType::RParen);
  }
  ex.modifiers = p.parse_index_options();
  return qe::TableConstraint(std::move(ex));
}

bool query_opens(const Parser& p) {
  return check_at(p, 0, TokenType::Select) || check_at(p, 0, TokenType::With);
}

qe::TableConstraint read_check_constraint(Parser& p, std::optional<qe::Identifier> name) {
  qe::TableConstraint_Check ch;
  ch.name = opt(std::move(name));
  if (p.match(TokenType::LParen)) {
    NestingStep step(p);
    // The opening parenthesis is already consumed, so the lookahead starts at offset 0. A SELECT
    // or WITH there is parsed as a statement, and both cases share the closing parenthesis below.
    ch.expression = query_opens(p) ? p.parse_statement() : p.parse_expression();
    p.expect(TokenType::RParen);
  } else if (p.is(DialectType::ClickHouse)) {
    ch.expression = p.parse_or();
  } else {
    // The match above has just failed on this same token, so this call serves to report the
    // missing parenthesis. Only ClickHouse may write CHECK without one.
    p.expect(TokenType::LParen);
  }
  ch.modifiers = p.parse_index_options();
  return qe::TableConstraint(std::move(ch));
}

qe::TableConstraint read_assume(Parser& p, std::optional<qe::Identifier> name) {
  p.skip();
  qe::TableConstraint_Assume a;
  a.name = opt(std::move(name));
  NestingStep step(p);
  // Here the parenthesis is still unread, so the query test looks one token further on than in
  // read_check_constraint. It is consumed only for a query; otherwise parse_expression must see
  // it, because in ASSUME (a) = (b) it belongs to the first operand and not to the whole
  // condition.
  if (p.check(TokenType::LParen) && (check_at(p, 1, TokenType::Select) || check_at(p, 1, TokenType::With))) {
    p.skip();
    a.expression = p.parse_statement();
    p.expect(TokenType::RParen);
  } else {
    qe::Expression e = p.parse_expression();
    // Drops one outer pair of parentheses, so ASSUME (a > 0) stores a > 0.
    if (e.kind() == qe::Kind::Paren) e = std::move(e.as<qe::Paren>().this_);
    a.expression = std::move(e);
  }
  return qe::TableConstraint(std::move(a));
}

}  // namespace

// Dispatches on the keyword after an optional CONSTRAINT name. The readers expect their keywords
// to be consumed already, two tokens for PRIMARY KEY and FOREIGN KEY; read_assume is the exception
// and skips its own word. Input that matches no branch, or has already ended, fails with the same
// message.
qe::TableConstraint Parser::parse_table_constraint(std::optional<qe::Identifier> name) {
  if (at_end()) fail(std::string(table_messages::kTableConstraintStart));
  if (check(TokenType::PrimaryKey) && check_next(TokenType::Key)) {
    position += 2;
    return read_primary_key(*this, std::move(name));
  }
  if (match(TokenType::Unique)) return read_unique(*this, std::move(name));
  if (check(TokenType::ForeignKey) && check_next(TokenType::Key)) {
    position += 2;
    return read_foreign_key(*this, std::move(name));
  }
  if (match(TokenType::Exclude)) return read_exclude(*this, std::move(name));
  if (match(TokenType::Check)) return read_check_constraint(*this, std::move(name));
  if (is(DialectType::ClickHouse) && check_identifier_word("ASSUME"))
    return read_assume(*this, std::move(name));
  if (match(TokenType::Default)) {
    qe::TableConstraint_Default d;
    d.name = opt(std::move(name));
    {
      NestingStep step(*this);
      d.expression = parse_expression();
    }
    // DEFAULT expression FOR column: the nesting step is closed before FOR, as it covers the
    // expression alone.
    expect(TokenType::For);
    d.column = expect_plain_identifier();
    return qe::TableConstraint(std::move(d));
  }
  fail(std::string(table_messages::kTableConstraintStart));
}

// ===== Key columns and key parts =====

std::vector<qe::Identifier> Parser::parse_index_column_names() {
  // Flattens each entry into the text of a single identifier, unlike parse_index_prefix, which
  // keeps the pieces apart. An entry written name(10) desc becomes the text "name(10) DESC", so a
  // consumer cannot read the length or direction separately. At least one entry is required.
  std::vector<qe::Identifier> names;
  do {
    const bool quoted = check(TokenType::QuotedIdentifier);
    std::string text = expect_identifier_or_nonreserved_text();
    // Fetched before a length or direction is consumed, so that these are the comments that follow
    // the name itself.
    std::vector<std::string> comments = previous_comments();
    if (match(TokenType::LParen)) {
      if (check(TokenType::Number)) text = fmt::format("{}({})", text, advance_text());
      expect(TokenType::RParen);
    }
    if (match(TokenType::Asc)) {
      text += " ASC";
    } else if (match(TokenType::Desc)) {
      text += " DESC";
    }
    qe::Identifier id = make_identifier(std::move(text), quoted);
    assign_comments(id.trailing_comments, comments);
    names.push_back(std::move(id));
  } while (match(TokenType::Comma));
  return names;
}

std::vector<qe::IndexKeyPart> Parser::parse_index_prefix() {
  std::vector<qe::IndexKeyPart> parts;
  do {
    qe::IndexKeyPart part;
    // An entry that opens with a parenthesis is an expression key. The parenthesis is left unread
    // for parse_expression, which takes the whole group.
    if (check(TokenType::LParen)) {
      NestingStep step(*this);
      part.expression = parse_expression();
    } else {
      const bool quoted = check(TokenType::QuotedIdentifier);
      qe::Identifier id = make_identifier(expect_identifier_or_nonreserved_text(), quoted);
      assign_comments(id.trailing_comments, previous_comments());
      if (match(TokenType::LParen)) {
        // Stricter than parse_index_column_names: once a parenthesis follows the name, a number
        // has to be inside it.
        if (!check(TokenType::Number)) fail(std::string(table_messages::kPrefixLength));
        part.prefix_length = advance_text();
        expect(TokenType::RParen);
      }
      part.expression = qe::Expression::make(qe::Kind::Identifier, std::move(id));
    }
    if (match(TokenType::Asc)) {
      part.asc = true;
    } else if (match(TokenType::Desc)) {
      part.desc = true;
    }
    parts.push_back(std::move(part));
  } while (match(TokenType::Comma));
  return parts;
}

}  // namespace quilm_sql::parser
