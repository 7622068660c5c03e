// Constraints: table constraints, key column lists and key parts, constraint modifiers,
// REFERENCES clauses, and the constraints of parenthesised column schemas.
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/statements/table_support.h"

namespace quilm_sql::parser {

using typed::var_node;

using namespace table_support;

namespace {

// CLUSTERED / NONCLUSTERED after PRIMARY KEY or UNIQUE, in upper case.
std::optional<std::string> read_clustered(Parser& p) {
  if (p.match_identifier_word("CLUSTERED")) return std::string("CLUSTERED");
  if (p.match_identifier_word("NONCLUSTERED")) return std::string("NONCLUSTERED");
  return std::nullopt;
}

qe::ConstraintModifiers modifiers_with(Parser& p, std::optional<std::string> clustered) {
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

bool is_plain_column_part(const qe::IndexKeyPart& part) {
  return part.expression.kind() == qe::Kind::Identifier && !part.prefix_length && !part.asc &&
         !part.desc;
}

std::vector<qe::Identifier> collect_index_part_identifiers(std::vector<qe::IndexKeyPart> parts) {
  std::vector<qe::Identifier> out;
  out.reserve(parts.size());
  for (qe::IndexKeyPart& part : parts) out.push_back(std::move(part.expression.as<qe::Identifier>()));
  return out;
}

qe::TableConstraint read_primary_key(Parser& p, std::optional<qe::Identifier> name) {
  std::optional<std::string> clustered = read_clustered(p);
  const bool named = name.has_value();
  qe::TableConstraint_PrimaryKey pk;
  if (named) {
    pk.name = std::move(*name);
  } else if (!p.at_end() && !p.check(TokenType::LParen) && !p.is(DialectType::ClickHouse)) {
    if (is_name_like_kind(p.peek().token_type)) {
      pk.name = p.expect_plain_identifier();
    } else if (p.is(DialectType::MySQL) && p.check(TokenType::String)) {
      pk.name = make_identifier(p.advance_text(), true);
    }
  }
  const bool single = p.is(DialectType::ClickHouse) && !p.at_end() &&
                      (is_name_like_kind(p.peek().token_type) ||
                       (!p.check(TokenType::LParen) && p.check_nonreserved_keyword()));
  if (single) {
    pk.columns.push_back(p.expect_identifier_or_keyword());
  } else {
    p.expect(TokenType::LParen);
    if (!p.check(TokenType::RParen)) {
      if (p.is(DialectType::ClickHouse)) {
        do {
          NestingStep step(p);
          const std::size_t first = p.position;
          qe::Expression key = p.parse_expression();
          pk.columns.push_back(make_identifier(p.key_sql_text(first, key)));
        } while (p.match(TokenType::Comma));
      } else if (p.is(DialectType::Databricks)) {
        do {
          qe::Identifier column = p.expect_identifier_or_keyword();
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
  const bool key_form = p.match(TokenType::Key) || p.match(TokenType::Index);
  const bool nulls_not_distinct = p.match_words({"NULLS", "NOT", "DISTINCT"});
  const bool named = name.has_value();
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
  if (p.at_end()) return qe::TableConstraint(std::move(fk));
  if (p.match(TokenType::References)) {
    fk.references = p.parse_references_clause();
  } else {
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
    element.operator_ = p.advance_text();
    ex.elements.push_back(std::move(element));
  } while (p.match(TokenType::Comma));
  p.expect(TokenType::RParen);
  if (p.match_identifier_word("INCLUDE")) ex.include_columns = parenthesised_names(p);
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

qe::TableConstraint read_check(Parser& p, std::optional<qe::Identifier> name) {
  qe::TableConstraint_Check ch;
  ch.name = opt(std::move(name));
  if (p.match(TokenType::LParen)) {
    NestingStep step(p);
    ch.expression = query_opens(p) ? p.parse_statement() : p.parse_expression();
    p.expect(TokenType::RParen);
  } else if (p.is(DialectType::ClickHouse)) {
    ch.expression = p.parse_or();
  } else {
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
  if (p.check(TokenType::LParen) && (check_at(p, 1, TokenType::Select) || check_at(p, 1, TokenType::With))) {
    p.skip();
    a.expression = p.parse_statement();
    p.expect(TokenType::RParen);
  } else {
    qe::Expression e = p.parse_expression();
    if (e.kind() == qe::Kind::Paren) e = std::move(e.as<qe::Paren>().this_);
    a.expression = std::move(e);
  }
  return qe::TableConstraint(std::move(a));
}

}  // namespace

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
  if (match(TokenType::Check)) return read_check(*this, std::move(name));
  if (is(DialectType::ClickHouse) && check_identifier_word("ASSUME"))
    return read_assume(*this, std::move(name));
  if (match(TokenType::Default)) {
    qe::TableConstraint_Default d;
    d.name = opt(std::move(name));
    {
      NestingStep step(*this);
      d.expression = parse_expression();
    }
    expect(TokenType::For);
    d.column = expect_plain_identifier();
    return qe::TableConstraint(std::move(d));
  }
  fail(std::string(table_messages::kTableConstraintStart));
}

// ===== Key columns and key parts =====

std::vector<qe::Identifier> Parser::parse_index_column_names() {
  std::vector<qe::Identifier> names;
  do {
    const bool quoted = check(TokenType::QuotedIdentifier);
    std::string text = expect_identifier_or_nonreserved_text();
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
    if (check(TokenType::LParen)) {
      NestingStep step(*this);
      part.expression = parse_expression();
    } else {
      const bool quoted = check(TokenType::QuotedIdentifier);
      qe::Identifier id = make_identifier(expect_identifier_or_nonreserved_text(), quoted);
      assign_comments(id.trailing_comments, previous_comments());
      if (match(TokenType::LParen)) {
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

// ===== Constraint and index modifiers =====

qe::ConstraintModifiers Parser::parse_index_options() {
  qe::ConstraintModifiers m;
  while (!at_end()) {
    if (match(TokenType::Not)) {
      if (match_identifier_word("ENFORCED")) {
        m.enforced = false;
      } else if (match_identifier_word("DEFERRABLE")) {
        m.deferrable = false;
      } else if (match_identifier_word("VALID")) {
        m.not_valid = true;
      }
      continue;
    }
    const TokenType t = peek().token_type;
    if (is_name_kind(t)) {
      if (match_identifier_word("ENFORCED")) {
        m.enforced = true;
      } else if (match_identifier_word("DEFERRABLE")) {
        m.deferrable = true;
      } else if (match_identifier_word("NORELY")) {
        m.norely = true;
      } else if (match_identifier_word("RELY")) {
        m.rely = true;
      } else if (match_identifier_word("VISIBLE")) {
        m.visible = true;
      } else if (match_identifier_word("INVISIBLE")) {
        m.visible = false;
      } else if (match_identifier_word("INITIALLY")) {
        if (match_identifier_word("DEFERRED")) {
          m.initially_deferred = true;
        } else if (match_identifier_word("IMMEDIATE")) {
          m.initially_deferred = false;
        }
      } else if (match_identifier_word("ENGINE_ATTRIBUTE")) {
        match(TokenType::Eq);
        if (check(TokenType::String)) m.engine_attribute = advance_text();
      } else {
        break;
      }
      continue;
    }
    if (match(TokenType::Comment)) {
      if (check(TokenType::String)) m.comment = advance_text();
      continue;
    }
    if (t == TokenType::On) {
      const ParserToken* next = peek_at(1);
      if (next == nullptr) break;
      if (name_word_at(*this, 1, "CONFLICT")) {
        position += 2;
        std::optional<std::string> action;
        if (check_identifier_word("ABORT")) {
          action = "ABORT";
        } else if (check(TokenType::Rollback)) {
          action = "ROLLBACK";
        } else if (check_identifier_word("FAIL")) {
          action = "FAIL";
        } else if (check(TokenType::Ignore)) {
          action = "IGNORE";
        } else if (check(TokenType::Replace)) {
          action = "REPLACE";
        }
        if (action) {
          skip();
          m.on_conflict = opt(std::move(action));
        }
        continue;
      }
      if (is_name_like_kind(next->token_type)) {
        skip();
        m.on_filegroup = make_identifier(advance_text(), next->token_type == TokenType::QuotedIdentifier);
        continue;
      }
      break;
    }
    if (match(TokenType::Using)) {
      if (match_identifier_word("BTREE")) {
        m.using_ = std::string("BTREE");
      } else if (match_identifier_word("HASH")) {
        m.using_ = std::string("HASH");
      }
      continue;
    }
    if (t == TokenType::With) {
      if (peek_at(1) == nullptr) break;
      if (check_next(TokenType::LParen)) {
        position += 2;
        while (!at_end() && !check(TokenType::RParen)) {
          std::string key = advance_text();
          if (at_end()) break;
          if (match(TokenType::Comma)) continue;
          if (!match(TokenType::Eq)) break;
          std::string value = advance_text();
          m.with_options.push_back({std::move(key), std::move(value)});
          if (!match(TokenType::Comma)) break;
        }
        match(TokenType::RParen);
        continue;
      }
      if (name_word_at(*this, 1, "PARSER")) {
        position += 2;
        if (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword()))
          m.with_parser = advance_text();
        continue;
      }
      break;
    }
    break;
  }
  return m;
}

// ===== REFERENCES =====

qe::ForeignKeyRef Parser::parse_references_clause() {
  qe::ForeignKeyRef ref;
  ref.table = parse_object_name();
  if (match(TokenType::LParen)) {
    ref.columns = parse_dotted_name();
    expect(TokenType::RParen);
  }
  auto read_match = [this]() -> std::optional<qe::MatchType> {
    if (at_end()) return std::nullopt;
    if (match(TokenType::Full)) return qe::MatchType::Full;
    if (is_name_kind(peek().token_type)) {
      const std::string word = ascii_upper(advance_text());
      if (word == "SIMPLE") return qe::MatchType::Simple;
      if (word == "PARTIAL") return qe::MatchType::Partial;
    }
    return std::nullopt;
  };
  if (match(TokenType::Match)) ref.match_type = opt(read_match());
  bool actions = false;
  if (check(TokenType::On) && check_next(TokenType::Delete)) {
    position += 2;
    ref.on_delete = parse_referential_action();
    actions = true;
    if (check(TokenType::On) && check_next(TokenType::Update)) {
      position += 2;
      ref.on_update = parse_referential_action();
    }
  } else if (check(TokenType::On) && check_next(TokenType::Update)) {
    position += 2;
    ref.on_update = parse_referential_action();
    ref.on_update_first = true;
    actions = true;
    if (check(TokenType::On) && check_next(TokenType::Delete)) {
      position += 2;
      ref.on_delete = parse_referential_action();
    }
  }
  if (!ref.match_type && match(TokenType::Match)) {
    ref.match_after_actions = actions;
    ref.match_type = opt(read_match());
  }
  if (check(TokenType::Not) && name_word_at(*this, 1, "DEFERRABLE")) {
    position += 2;
    ref.deferrable = false;
  } else if (match_identifier_word("DEFERRABLE")) {
    ref.deferrable = true;
  }
  return ref;
}

qe::ReferentialAction Parser::parse_referential_action() {
  if (match(TokenType::Cascade)) return qe::ReferentialAction::Cascade;
  if (check(TokenType::Set) && check_next(TokenType::Null)) {
    position += 2;
    return qe::ReferentialAction::SetNull;
  }
  if (check(TokenType::Set) && check_next(TokenType::Default)) {
    position += 2;
    return qe::ReferentialAction::SetDefault;
  }
  if (match(TokenType::Restrict)) return qe::ReferentialAction::Restrict;
  if (match(TokenType::No)) {
    if (check(TokenType::Var) && equals_ignore_case(peek_text(), "ACTION")) skip();
    return qe::ReferentialAction::NoAction;
  }
  fail(std::string(table_messages::kReferentialAction));
}

std::optional<qe::Expression> Parser::parse_references() {
  if (!match(TokenType::References)) return std::nullopt;
  qe::Reference r;
  std::optional<qe::Expression> table = parse_table_parts();
  if (!table) fail(std::string(table_messages::kTableAfterReferences));
  r.this_ = std::move(*table);
  if (match(TokenType::LParen)) {
    for (qe::Identifier& id : parse_dotted_name())
      r.expressions.push_back(qe::Expression::make(qe::Kind::Identifier, std::move(id)));
    expect(TokenType::RParen);
  }
  while (!at_end() && match(TokenType::On)) {
    if (at_end()) break;
    std::string kind;
    if (check(TokenType::Delete)) {
      kind = "DELETE";
    } else if (check(TokenType::Update)) {
      kind = "UPDATE";
    } else {
      break;
    }
    skip();
    std::string action;
    if (word_at(*this, 0, "NO") && word_at(*this, 1, "ACTION")) {
      action = "NO ACTION";
    } else if (word_at(*this, 0, "SET") && word_at(*this, 1, "NULL")) {
      action = "SET NULL";
    } else if (word_at(*this, 0, "SET") && word_at(*this, 1, "DEFAULT")) {
      action = "SET DEFAULT";
    } else if (check(TokenType::Cascade)) {
      action = "CASCADE";
    } else if (check(TokenType::Restrict)) {
      action = "RESTRICT";
    }
    if (action.empty()) continue;
    position += action.find(' ') == std::string::npos ? 1 : 2;
    r.options.push_back(identifier_node(fmt::format("ON {} {}", kind, action)));
  }
  if (match(TokenType::Match)) {
    if (!at_end() && (check(TokenType::Full) ||
                      (is_name_kind(peek().token_type) &&
                       (check_identifier_word("FULL") || check_identifier_word("PARTIAL") ||
                        check_identifier_word("SIMPLE"))))) {
      r.options.push_back(identifier_node(fmt::format("MATCH {}", ascii_upper(advance_text()))));
    }
  }
  return qe::Expression::make(qe::Kind::Reference, std::move(r));
}

std::optional<qe::Expression> Parser::parse_foreign_key() {
  if (!(word_at(*this, 0, "NO") && word_at(*this, 1, "ACTION"))) return std::nullopt;
  position += 2;
  return qe::Expression::make(qe::Kind::ForeignKey, qe::ForeignKey{});
}

// ===== Constraints of column schemas =====

std::optional<qe::Expression> Parser::parse_constraint() {
  if (!match(TokenType::Constraint)) return parse_unnamed_constraint();
  std::optional<qe::Expression> name = parse_id_var();
  if (!name) return std::nullopt;
  qe::Constraint c;
  c.this_ = std::move(*name);
  c.expressions = parse_unnamed_constraints();
  return qe::Expression::make(qe::Kind::Constraint, std::move(c));
}

std::vector<qe::Expression> Parser::parse_unnamed_constraints() {
  std::vector<qe::Expression> list;
  while (std::optional<qe::Expression> c = parse_unnamed_constraint()) list.push_back(std::move(*c));
  return list;
}

std::optional<qe::Expression> Parser::parse_unnamed_constraint() {
  if (word_at(*this, 0, "PRIMARY") && word_at(*this, 1, "KEY")) {
    position += 2;
    if (!is(DialectType::ClickHouse) || check(TokenType::LParen))
      return parse_primary_key_impl(false, false);
    NestingStep step(*this);
    qe::Expression e = parse_expression();
    return qe::Expression::make(qe::Kind::Raw, qe::Raw{fmt::format("PRIMARY KEY {}", qe::display_text(e))});
  }
  if (match_word("UNIQUE")) return parse_unique();
  if (word_at(*this, 0, "FOREIGN") && word_at(*this, 1, "KEY")) {
    position += 2;
    return parse_foreign_key();
  }
  if (match_word("CHECK")) {
    if (match(TokenType::LParen)) {
      qe::CheckColumnConstraint ch;
      {
        NestingStep step(*this);
        ch.this_ = parse_expression();
      }
      expect(TokenType::RParen);
      return qe::Expression::make(qe::Kind::CheckColumnConstraint, std::move(ch));
    }
  }
  if (word_at(*this, 0, "NOT") && word_at(*this, 1, "NULL")) {
    position += 2;
    return qe::Expression::make(qe::Kind::NotNullColumnConstraint, qe::NotNullColumnConstraint{});
  }
  if (match_word("NULL")) {
    qe::NotNullColumnConstraint n;
    n.allow_null = boolean_node(true);
    return qe::Expression::make(qe::Kind::NotNullColumnConstraint, std::move(n));
  }
  if (match(TokenType::Default)) {
    const std::size_t after = position;
    try {
      qe::DefaultColumnConstraint d;
      d.this_ = parse_bitwise_or();
      if (match(TokenType::For)) d.for_column = expect_plain_identifier();
      return qe::Expression::make(qe::Kind::DefaultColumnConstraint, std::move(d));
    } catch (const ParseFailure&) {
      if (position != after) throw;
    }
  }
  if (check_word("REFERENCES")) return parse_references();
  if (is(DialectType::ClickHouse) && !at_end()) {
    if (check_identifier_word("PROJECTION")) {
      skip();
      const std::string name = expect_identifier_or_keyword().name;
      if (match(TokenType::LParen)) {
        const std::size_t start = position;
        skip_to_closing_paren(*this);
        const std::string body = tokens_text(start, position);
        expect(TokenType::RParen);
        return qe::Expression::make(qe::Kind::Raw, qe::Raw{fmt::format("PROJECTION {} ({})", name, body)});
      }
      if (match(TokenType::Index)) {
        std::optional<qe::Expression> e = parse_bitwise();
        if (!e) fail(std::string(table_messages::kClickHouseProjectionIndex));
        std::string suffix;
        if (match(TokenType::Type) && !at_end()) suffix = " TYPE " + advance_text();
        return qe::Expression::make(
            qe::Kind::Raw,
            qe::Raw{fmt::format("PROJECTION {} INDEX {}{}", name, qe::display_text(*e), suffix)});
      }
      return qe::Expression::make(qe::Kind::Raw, qe::Raw{fmt::format("PROJECTION {}", name)});
    }
    if (match(TokenType::Index)) {
      const std::string name = expect_identifier_or_keyword().name;
      std::optional<qe::Expression> indexed;
      try {
        indexed = parse_and();
      } catch (const ParseFailure&) {
        fail(std::string(table_messages::kClickHouseIndex));
      }
      std::optional<qe::Expression> type;
      if (match(TokenType::Type)) {
        type = parse_function();
        if (!type && !at_end()) {
          std::string type_name = advance_text();
          if (match(TokenType::LParen)) {
            std::vector<qe::Expression> args;
            if (!check(TokenType::RParen)) {
              do {
                args.push_back(parse_expression());
              } while (match(TokenType::Comma));
            }
            expect(TokenType::RParen);
            type = function_node(std::move(type_name), std::move(args));
          } else {
            type = identifier_node(std::move(type_name));
          }
        }
      }
      if (match_identifier_word("GRANULARITY")) (void)parse_expression();
      std::string text = fmt::format("INDEX {} ", name);
      if (type) text += fmt::format("{} TYPE {} ", qe::display_text(*indexed), qe::display_text(*type));
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return qe::Expression::make(qe::Kind::Raw, qe::Raw{std::move(text)});
    }
  }
  return std::nullopt;
}

qe::Expression Parser::parse_primary_key_impl(bool list_optional, bool list_expected) {
  bool desc = false;
  if (!match(TokenType::Asc) && match(TokenType::Desc)) desc = true;
  std::optional<qe::Expression> name;
  if (!at_end() && is_name_kind(peek().token_type) && check_next(TokenType::LParen))
    name = parse_id_var();
  if (!list_expected && !check(TokenType::LParen)) {
    qe::PrimaryKeyColumnConstraint c;
    if (desc) c.desc = boolean_node(true);
    c.options = parse_primary_key_options();
    return qe::Expression::make(qe::Kind::PrimaryKeyColumnConstraint, std::move(c));
  }
  qe::PrimaryKey pk;
  if (name) pk.this_ = std::move(*name);
  if (match(TokenType::LParen)) {
    do {
      pk.expressions.push_back(parse_primary_key_part());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
  } else if (!list_optional) {
    fail(std::string(table_messages::kPrimaryKeyList));
  }
  if (std::optional<qe::Expression> params = parse_index_params()) pk.include = std::move(*params);
  pk.options = parse_primary_key_options();
  return qe::Expression::make(qe::Kind::PrimaryKey, std::move(pk));
}

qe::Expression Parser::parse_primary_key_part() {
  NestingStep step(*this);
  if (is(DialectType::ClickHouse)) return parse_expression();
  if (!at_end() && (is_name_like_kind(peek().token_type) || check_nonreserved_keyword()) &&
      check_next(TokenType::LParen))
    return parse_expression();
  if (std::optional<qe::Expression> f = table_support::parse_field(*this)) return std::move(*f);
  return parse_expression();
}

std::vector<qe::Expression> Parser::parse_primary_key_options() {
  std::vector<qe::Expression> options;
  while (!at_end()) {
    if (match(TokenType::On)) {
      if (at_end()) break;
      const std::string kind = advance_text();
      std::string action;
      if (word_at(*this, 0, "NO") && word_at(*this, 1, "ACTION")) {
        position += 2;
        action = "NO ACTION";
      } else if (match_word("CASCADE")) {
        action = "CASCADE";
      } else if (match_word("RESTRICT")) {
        action = "RESTRICT";
      } else if (match(TokenType::Set)) {
        if (match(TokenType::Null)) {
          action = "SET NULL";
        } else if (match(TokenType::Default)) {
          action = "SET DEFAULT";
        }
      }
      if (action.empty()) break;
      options.push_back(var_node(fmt::format("ON {} {}", kind, action)));
      continue;
    }
    std::string text;
    if (word_at(*this, 0, "NOT") && word_at(*this, 1, "ENFORCED")) {
      position += 2;
      text = "NOT ENFORCED";
    } else if (match_word("DEFERRABLE")) {
      text = "DEFERRABLE";
    } else if (word_at(*this, 0, "INITIALLY") && word_at(*this, 1, "DEFERRED")) {
      position += 2;
      text = "INITIALLY DEFERRED";
    } else if (match_word("NORELY")) {
      text = "NORELY";
    } else if (match_word("RELY")) {
      text = "RELY";
    } else {
      break;
    }
    options.push_back(var_node(std::move(text)));
  }
  return options;
}

qe::Expression Parser::parse_unique() {
  if (!match_word("KEY")) match_word("INDEX");
  qe::UniqueColumnConstraint u;
  if (match_words({"NULLS", "NOT", "DISTINCT"})) u.nulls = boolean_node(true);
  std::optional<qe::Expression> name = parse_id_var();
  std::optional<qe::Expression> schema = parse_column_list_schema(std::move(name));
  if (schema) u.this_ = std::move(*schema);
  if (match(TokenType::Using)) u.index_type = var_node(advance_text());
  return qe::Expression::make(qe::Kind::UniqueColumnConstraint, std::move(u));
}

std::optional<qe::Expression> Parser::parse_column_list_schema(std::optional<qe::Expression> this_) {
  if (!check(TokenType::LParen)) return this_;
  if (check_at(*this, 1, TokenType::Select) || check_at(*this, 1, TokenType::With)) return this_;
  skip();
  NestingStep step(*this);
  qe::Schema schema;
  if (this_) schema.this_ = std::move(*this_);
  if (!check(TokenType::RParen)) {
    while (true) {
      std::optional<qe::Expression> item = parse_constraint();
      if (!item) item = parse_field_def();
      if (!item) break;
      schema.expressions.push_back(std::move(*item));
      if (!match(TokenType::Comma)) break;
    }
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Schema, std::move(schema));
}

std::optional<qe::Expression> Parser::parse_index_params() {
  if (match_word("INCLUDE")) return qe::Expression::make(qe::Kind::IndexParameters, qe::IndexParameters{});
  if (word_at(*this, 0, "USING") && word_at(*this, 1, "INDEX") && word_at(*this, 2, "TABLESPACE"))
    position += 3;
  return std::nullopt;
}

std::string Parser::key_sql_text(std::size_t first, const qe::Expression& key) const {
  std::string text = expression_to_sql_text(key);
  // A typed call (lower(name) is a Lower node) or an operator has no simple form; the key is
  // then written as it stands in the statement.
  if (text.find('?') == std::string::npos || position <= first) return text;
  std::string written = source_text(first, position - 1);
  return written.empty() ? tokens_text(first, position) : written;
}

std::string Parser::expression_to_sql_text(const qe::Expression& e) {
  auto quoted_name = [](const qe::Identifier& id) {
    return id.quoted ? fmt::format("\"{}\"", id.name) : id.name;
  };
  switch (e.kind()) {
    case qe::Kind::Identifier:
      return e.as<qe::Identifier>().name;
    case qe::Kind::Column: {
      const qe::Column& c = e.as<qe::Column>();
      if (!c.table) return quoted_name(c.name);
      return fmt::format("{}.{}", quoted_name(*c.table), quoted_name(c.name));
    }
    case qe::Kind::Function: {
      const qe::Function& f = e.as<qe::Function>();
      std::string args;
      for (std::size_t i = 0; i < f.args.size(); ++i) {
        if (i > 0) args += ", ";
        args += expression_to_sql_text(f.args[i]);
      }
      return fmt::format("{}({})", f.name, args);
    }
    case qe::Kind::Literal: {
      const qe::Literal& l = e.as<qe::Literal>();
      if (const auto* s = l.get_if<qe::Literal_String>()) return fmt::format("'{}'", s->_0);
      if (const auto* n = l.get_if<qe::Literal_Number>()) return n->_0;
      return "?";
    }
    case qe::Kind::Boolean:
      return e.as<qe::BooleanLiteral>().value ? "TRUE" : "FALSE";
    case qe::Kind::Null:
      return "NULL";
    default:
      return "?";
  }
}

}  // namespace quilm_sql::parser

// ===== Table elements =====

namespace quilm_sql::parser {

namespace {

bool is_mysql_index_start(const Parser& p) {
  if (p.check(TokenType::Index)) return true;
  if (p.check(TokenType::Key)) {
    if (check_at(p, 1, TokenType::LParen)) return true;
    const ParserToken* next = p.peek_at(1);
    return next != nullptr && is_name_like_kind(next->token_type) && check_at(p, 2, TokenType::LParen);
  }
  return p.check_identifier_word("FULLTEXT") || p.check_identifier_word("SPATIAL");
}

std::optional<std::string> index_method(Parser& p) {
  if (!p.match(TokenType::Using)) return std::nullopt;
  if (p.match_word("BTREE")) return std::string("BTREE");
  if (p.match_word("HASH")) return std::string("HASH");
  return std::nullopt;
}

qe::TableConstraint read_mysql_index(Parser& p) {
  qe::TableConstraint_Index index;
  if (p.match_identifier_word("FULLTEXT")) {
    index.kind = std::string("FULLTEXT");
  } else if (p.match_identifier_word("SPATIAL")) {
    index.kind = std::string("SPATIAL");
  }
  if (p.match(TokenType::Index)) {
    index.use_key_keyword = false;
  } else if (p.match(TokenType::Key)) {
    index.use_key_keyword = true;
  }
  std::optional<std::string> method = index_method(p);
  if (!p.at_end() && is_name_like_kind(p.peek().token_type)) index.name = make_identifier(p.advance_text());
  if (!method) method = index_method(p);
  p.expect(TokenType::LParen);
  std::vector<qe::IndexKeyPart> parts;
  if (!p.check(TokenType::RParen)) parts = p.parse_index_prefix();
  p.expect(TokenType::RParen);
  bool plain = true;
  for (const qe::IndexKeyPart& part : parts) plain = plain && is_plain_column_part(part);
  if (plain) {
    index.columns = collect_index_part_identifiers(std::move(parts));
  } else {
    index.key_parts = std::move(parts);
  }
  index.modifiers = p.parse_index_options();
  if (method) {
    index.modifiers.using_ = std::move(*method);
    index.modifiers.using_before_columns = true;
  }
  return qe::TableConstraint(std::move(index));
}

qe::TableConstraint read_clickhouse_index(Parser& p) {
  p.skip();
  qe::TableConstraint_Index index;
  index.name = p.expect_identifier_or_keyword();
  try {
    index.expression = p.parse_and();
  } catch (const ParseFailure&) {
    p.fail(std::string(table_messages::kClickHouseIndex));
  }
  if (p.match(TokenType::Type)) {
    std::optional<qe::Expression> type = p.parse_function();
    if (!type) {
      if (p.at_end() || is_name_kind(p.peek().token_type)) {
        type = p.parse_id_var();
      } else {
        std::string name = p.advance_text();
        if (p.match(TokenType::LParen)) {
          std::vector<qe::Expression> args;
          if (!p.check(TokenType::RParen)) {
            do {
              args.push_back(p.parse_expression());
            } while (p.match(TokenType::Comma));
          }
          p.expect(TokenType::RParen);
          type = function_node(std::move(name), std::move(args));
        } else {
          type = identifier_node(std::move(name));
        }
      }
    }
    index.index_type = opt(std::move(type));
  }
  if (p.match_identifier_word("GRANULARITY")) index.granularity = p.parse_expression();
  return qe::TableConstraint(std::move(index));
}

qe::TableConstraint read_clickhouse_projection(Parser& p) {
  p.skip();
  qe::TableConstraint_Projection projection;
  projection.name = p.expect_identifier_or_keyword();
  auto skip_settings = [&p](std::string* text) {
    if (!(p.check(TokenType::With) && p.check_next(TokenType::Settings))) return;
    p.position += 2;
    if (text) *text += " WITH SETTINGS";
    if (!p.match(TokenType::LParen)) return;
    if (text) *text += "(";
    std::size_t depth = 1;
    while (!p.at_end()) {
      const TokenType t = p.peek().token_type;
      if (t == TokenType::RParen && depth == 1) {
        p.skip();
        break;
      }
      if (t == TokenType::RParen) --depth;
      if (t == TokenType::LParen) ++depth;
      std::string piece = p.advance_text();
      if (text) {
        if (t == TokenType::String) {
          std::string quoted = "'";
          for (char ch : piece) {
            quoted += ch;
            if (ch == '\'') quoted += '\'';
          }
          piece = quoted + "'";
        }
        *text += piece;
        if (t == TokenType::Comma || t == TokenType::Eq) *text += ' ';
      }
    }
    if (text) *text += ")";
  };
  if (p.match(TokenType::LParen)) {
    NestingStep step(p);
    projection.expression = p.parse_statement();
    p.expect(TokenType::RParen);
    skip_settings(nullptr);
  } else if (p.match(TokenType::Index)) {
    const std::size_t after = p.position;
    qe::Expression e;
    try {
      e = p.parse_bitwise_or();
    } catch (const ParseFailure&) {
      if (p.position == after) p.fail(std::string(table_messages::kClickHouseProjectionIndex));
      throw;
    }
    std::string type;
    if (p.match(TokenType::Type) && !p.at_end() && !p.check(TokenType::RParen) && !p.check(TokenType::Comma))
      type = p.advance_text();
    std::string settings;
    skip_settings(&settings);
    std::string text = type.empty() ? fmt::format("INDEX {}{}", qe::display_text(e), settings)
                                    : fmt::format("INDEX {} TYPE {}{}", qe::display_text(e), type, settings);
    projection.expression = raw_of(std::move(text));
  } else {
    projection.expression = qe::Expression(qe::Kind::Null);
  }
  return qe::TableConstraint(std::move(projection));
}

}  // namespace

std::pair<std::vector<qe::ColumnDef>, std::vector<qe::TableConstraint>> Parser::parse_table_elements() {
  std::vector<qe::ColumnDef> columns;
  std::vector<qe::TableConstraint> constraints;
  while (true) {
    if (at_end()) {
      columns.push_back(parse_column_options());
    } else if (check(TokenType::RParen)) {
      break;
    } else if (match(TokenType::Constraint)) {
      qe::Identifier name = expect_identifier_or_nonreserved();
      constraints.push_back(parse_table_constraint(std::move(name)));
    } else if (check(TokenType::ForeignKey) || check(TokenType::PrimaryKey) || check(TokenType::Unique)) {
      constraints.push_back(parse_table_constraint(std::nullopt));
    } else if (check(TokenType::Like)) {
      expect(TokenType::Like);
      qe::TableConstraint_Like like;
      like.source = parse_object_name();
      while (check_identifier_word("INCLUDING") || check_identifier_word("EXCLUDING")) {
        const bool including = check_identifier_word("INCLUDING");
        skip();
        like.options.emplace_back(including ? qe::LikeOptionAction::Including : qe::LikeOptionAction::Excluding,
                                  ascii_upper(expect_identifier_or_keyword_text()));
      }
      constraints.push_back(qe::TableConstraint(std::move(like)));
    } else if (check(TokenType::Check) && !is(DialectType::ClickHouse) && check_next(TokenType::LParen)) {
      constraints.push_back(parse_table_constraint(std::nullopt));
    } else if (check(TokenType::Exclude)) {
      constraints.push_back(parse_table_constraint(std::nullopt));
    } else if (is(DialectType::ClickHouse) && check(TokenType::Index)) {
      constraints.push_back(read_clickhouse_index(*this));
    } else if (!is(DialectType::ClickHouse) && is_mysql_index_start(*this)) {
      constraints.push_back(read_mysql_index(*this));
    } else {
      bool done = false;
      if (check_identifier_word("PERIOD")) {
        const Mark m = save();
        skip();
        if (match(TokenType::For) && match_identifier_word("SYSTEM_TIME")) {
          expect(TokenType::LParen);
          qe::TableConstraint_PeriodForSystemTime period;
          period.start_col = expect_identifier_or_nonreserved();
          expect(TokenType::Comma);
          period.end_col = expect_identifier_or_nonreserved();
          expect(TokenType::RParen);
          constraints.push_back(qe::TableConstraint(std::move(period)));
          done = true;
        } else {
          restore(m);
        }
      } else if (match_identifier_word("INITIALLY")) {
        if (match_identifier_word("DEFERRED")) {
          constraints.push_back(qe::TableConstraint(qe::TableConstraint_InitiallyDeferred{true}));
        } else if (match_identifier_word("IMMEDIATE")) {
          constraints.push_back(qe::TableConstraint(qe::TableConstraint_InitiallyDeferred{false}));
        } else {
          fail(std::string(table_messages::kDeferredOrImmediate));
        }
        done = true;
      } else if (is(DialectType::ClickHouse) && check_identifier_word("PROJECTION")) {
        constraints.push_back(read_clickhouse_projection(*this));
        done = true;
      }
      if (!done) columns.push_back(parse_column_options());
    }
    if (!match(TokenType::Comma)) break;
  }
  return {std::move(columns), std::move(constraints)};
}

}  // namespace quilm_sql::parser
