// The leading form of a FROM item: table names (up to four parts), parenthesised queries and
// join trees, VALUES, calls in FROM (UNNEST, LATERAL, table functions), stage references,
// string and templated names; and the dotted table-name reader used outside FROM.
#include <string>
#include <utility>

#include "quilm_sql/parser/nesting.h"
#include <fmt/format.h>

#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/messages.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/query_messages.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// Takes the record by rvalue reference so that the names and comments gathered in it can move into
// the node.
qe::Expression table_expression(qe::TableRef&& t) {
  return qe::Expression::make(qe::Kind::Table, std::move(t));
}

std::string kind_name(const ParserToken& t) { return std::string(tokens::token_type_name(t.token_type)); }

// One part of a table name into its field (which may hold a part moved away). A plain name,
// outside BigQuery's dashed names, is copied from its token straight into the field, as
// parse_dashed_name_part would read it; the rest go through parse_dashed_name_part.
void read_name_part(Parser& p, qe::Identifier& to) {
  // This shortcut indexes the token array directly, so it is taken neither at the end, where there
  // is no current token, nor while split_half is set. Those cases are left to
  // parse_dashed_name_part.
  if (!p.at_end() && !p.split_half) {
    const ParserToken& t = p.tokens[p.position];
    const bool quoted = t.token_type == TokenType::QuotedIdentifier;
    // Unquoted BigQuery words take the longer route because a dash may continue the name, as in
    // my-project. A quoted name ends with its token and can be copied at once.
    if (is_name_like_kind(t.token_type) && (quoted || !p.is(DialectType::BigQuery))) {
      std::string_view text = t.text();
      // The field may still hold the remains of an earlier part, so text, quoting, comments and
      // span are all overwritten. Leaving one out would let the old part's quoting or comments
      // show up on this one.
      set_text(to.name, text);
      to.quoted = quoted;
      to.trailing_comments.clear();
      to.span = std::nullopt;
      p.skip();
      return;
    }
  }
  to = p.parse_dashed_name_part();
}

}  // namespace

// Chooses the reader for one FROM item from the current token and the one after it. Nothing is
// consumed before a branch is chosen, so the chosen reader starts on the item's first token.
qe::Expression Parser::parse_table_references() {
  if (at_end())
    fail_at(peek(), fmt::format(fmt::runtime(messages::kExpectedTableName), kind_name(peek())));
  const ParserToken& cur = peek();
  TokenType t = cur.token_type;
  const ParserToken* n = peek_at(1);
  // A missing next token is treated as a semicolon, so the tests on nt below need no null check
  // and find no parenthesis, brace or set-operation word.
  TokenType nt = n == nullptr ? TokenType::Semicolon : n->token_type;
  if (t == TokenType::Values) {
    // VALUES starts a row list only when a parenthesis follows. Otherwise ClickHouse takes the
    // word as a table name, and other dialects go on to the tests below.
    if (nt == TokenType::LParen) return parse_values(false);
    if (is(DialectType::ClickHouse)) {
      qe::TableRef ref;
      ref.name = qe::make_identifier(cur.text());
      ref.trailing_comments = cur.trailing_comments;
      skip();
      return table_expression(std::move(ref));
    }
  }
  if (t == TokenType::LParen) return parse_paren_table_reference();
  // A stage can arrive in three shapes: an @ token of its own, a string such as '@st/dir', or one
  // word that begins with @. The string test must come before the branches further down that turn
  // a string into a quoted table name.
  if (t == TokenType::DAt) return parse_stage_reference();
  if (is_string_like(t) && t == TokenType::String && cur.text().substr(0, 1) == "@")
    return parse_stage_reference();
  if (t == TokenType::Var && cur.text().substr(0, 1) == "@") return parse_stage_reference();
  if (t == TokenType::Lateral) {
    if (nt == TokenType::LParen) return parse_lateral_table_reference();
    return parse_lateral_table_reference();
  }
  // AS never names a relation: `from AS p` is a FROM whose relation was left out.
  if (is_name_like_kind(t) || (t != TokenType::As && check_function_name_keyword()))
    return parse_table_name();
  // A name that begins with a digit arrives as a number token. BigQuery goes straight to the name
  // reader; elsewhere check_number_led_identifier decides.
  if (t == TokenType::Number &&
      (is(DialectType::BigQuery) || check_number_led_identifier()))
    return parse_table_name();
  if ((t == TokenType::Pivot || t == TokenType::Unpivot) && nt != TokenType::LParen)
    return parse_table_name();
  if (t == TokenType::Dollar && nt == TokenType::LBrace) return parse_templated_table_name();
  if (is(DialectType::ClickHouse)) {
    // ClickHouse lets a set-operation word name a table, unless the next token shows a real
    // operator: `FROM union` is a table, while `FROM union all` falls through to the error at the
    // end.
    if (t == TokenType::Except || t == TokenType::Intersect || t == TokenType::Union) {
      if (nt != TokenType::LParen && nt != TokenType::All && nt != TokenType::Distinct &&
          nt != TokenType::Select)
        return parse_table_name();
    } else if (t == TokenType::String || t == TokenType::DollarString) {
      qe::TableRef ref;
      // The name is marked quoted because it came from a string and need not be a valid plain
      // word. The comments are read from previous(), since advance_text has already moved past the
      // string.
      ref.name = qe::make_identifier(advance_text());
      ref.name.quoted = true;
      assign_comments(ref.trailing_comments, previous().trailing_comments);
      return table_expression(std::move(ref));
    } else if (t == TokenType::LBrace) {
      // ClickHouse sends a brace through parse_table_name, which goes on to dotted parts. Other
      // dialects read a template as the whole item.
      return parse_table_name();
    }
  } else if (t == TokenType::String || t == TokenType::DollarString) {
    qe::TableRef ref;
    ref.name = qe::make_identifier(advance_text());
    ref.name.quoted = true;
    assign_comments(ref.trailing_comments, previous().trailing_comments);
    return table_expression(std::move(ref));
  } else if (t == TokenType::LBrace) {
    return parse_templated_table_name();
  }
  fail(fmt::format(fmt::runtime(messages::kExpectedTableName), kind_name(cur)));
}

// Reads a dotted name into a TableRef, or hands over to parse_from_function when `(` follows one
// of the first three parts. For `a.b.c` the fields go from name=a to schema=a, name=b, and then to
// catalog=a, schema=b, name=c.
qe::Expression Parser::parse_table_name() {
  // DuckDB accepts the alias in front, as in `o: orders`. The token after the colon is checked
  // too, so that two colons in a row are not taken for an alias.
  if (is(DialectType::DuckDB) && check_next(TokenType::Colon)) {
    const ParserToken* n2 = peek_at(2);
    if (n2 == nullptr || n2->token_type != TokenType::Colon) {
      qe::Identifier alias = parse_dashed_name_part();
      std::vector<std::string> comments = std::move(alias.trailing_comments);
      alias.trailing_comments.clear();
      alias.span = std::nullopt;
      TakenToken colon = expect(TokenType::Colon);
      comments.insert(comments.end(), colon.trailing_comments.begin(),
                      colon.trailing_comments.end());
      // What follows the colon is a complete FROM item. Tables and subqueries have an alias field
      // of their own; other kinds are wrapped in an Alias node.
      qe::Expression item = parse_from();
      if (auto* tr = item.get_if<qe::TableRef>()) {
        tr->alias = std::move(alias);
        tr->alias_explicit_as = true;
        comments.insert(comments.end(), tr->trailing_comments.begin(), tr->trailing_comments.end());
        tr->trailing_comments = std::move(comments);
        return item;
      }
      if (auto* sq = item.get_if<qe::Subquery>()) {
        sq->alias = std::move(alias);
        return item;
      }
      qe::Alias a;
      a.this_ = std::move(item);
      a.alias = std::move(alias);
      a.pre_alias_comments = std::move(comments);
      return qe::Expression::make(qe::Kind::Alias, std::move(a));
    }
  }
  // Up to four name parts, each read straight into the table's record (filled where it lives)
  // and shifted up a field as the next part comes: a list is made only for the rare call in
  // FROM.
  qe::Expression node = new_node<qe::TableRef>(qe::Kind::Table);
  // ref points into node, so filling it fills the result. When a call is found instead, the parts
  // are moved out and node is dropped.
  qe::TableRef& ref = node.as<qe::TableRef>();
  // count must match the parts read so far, because catalog and schema are dereferenced without a
  // test. The list runs outermost first: `a.b.f(` with count 3 gives a, b, f.
  auto from_function = [&](std::size_t count) {
    std::vector<qe::Identifier> parts;
    parts.reserve(count);
    if (count == 3) parts.push_back(std::move(*ref.catalog));
    if (count >= 2) parts.push_back(std::move(*ref.schema));
    parts.push_back(std::move(ref.name));
    return parse_from_function(std::move(parts));
  };
  read_name_part(*this, ref.name);
  if (check(TokenType::LParen)) return from_function(1);
  if (match(TokenType::Dot)) {
    // Two dots in a row leave out the schema: `db..t` gives catalog db, table t and a schema that
    // is present but has an empty name, which keeps it distinct from `db.t`.
    if (match(TokenType::Dot)) {
      ref.catalog = std::move(ref.name);
      ref.schema = qe::make_identifier("");
      read_name_part(*this, ref.name);
      ref.trailing_comments = previous_comments();
      return node;
    }
    // In BigQuery `ds.*` the star becomes the table name and ds the schema. The star has to be
    // tried before read_name_part, which reads a name.
    if (is(DialectType::BigQuery) && match(TokenType::Star)) {
      ref.schema = std::move(ref.name);
      ref.name = qe::make_identifier("*");
      ref.trailing_comments = previous_comments();
      return node;
    }
    ref.schema = std::move(ref.name);
    read_name_part(*this, ref.name);
    if (check(TokenType::LParen)) return from_function(2);
    if (match(TokenType::Dot)) {
      if (is(DialectType::BigQuery) && match(TokenType::Star)) {
        ref.catalog = std::move(ref.schema);
        ref.schema = std::move(ref.name);
        ref.name = qe::make_identifier("*");
        ref.trailing_comments = previous_comments();
        return node;
      }
      // The shift must start with the outermost field. Moving name into schema first would
      // overwrite the schema before it reached the catalog.
      ref.catalog = std::move(ref.schema);
      ref.schema = std::move(ref.name);
      read_name_part(*this, ref.name);
      if (check(TokenType::LParen)) return from_function(3);
      if (match(TokenType::Dot)) {
        // Four parts: the first two make the catalog.
        qe::Identifier last = parse_dashed_name_part();
        // For `a.b.c.d` the catalog becomes the single identifier `a.b`, the schema c and the
        // table d. The old schema must be read here, before the next line replaces it.
        ref.catalog = qe::make_identifier(ref.catalog->name + "." + ref.schema->name);
        ref.schema = std::move(ref.name);
        ref.name = std::move(last);
      }
    }
  }
  // The star joins the name only when it touches it: `events_*` becomes one name, while a star
  // after a space is left unread. Comparing the spans is what tells the two apart.
  if (is(DialectType::BigQuery) && check(TokenType::Star) &&
      peek().span.start == previous().span.end) {
    skip();
    ref.name.name += '*';
  }
  ref.trailing_comments = previous_comments();
  return node;
}

// A name part list followed by `(`: a table function, UNNEST, or a qualified call.
qe::Expression Parser::parse_from_function(std::vector<qe::Identifier> parts) {
  // The guard lives until the method returns, and so covers the arguments, whose queries can lead
  // back here.
  NestingStep step(*this);
  expect(TokenType::LParen);
  if (parts.size() == 1) {
    // The result is returned without expecting `)`, so the structured reader has to consume it.
    // When it declines, the ordinary argument reader goes on from the current token, so it must
    // leave the position just after `(`.
    if (std::optional<qe::Expression> special = parse_structured_table_function(parts[0].name))
      return std::move(*special);
  }
  std::vector<qe::Expression> args;
  if (!check(TokenType::RParen)) args = parse_function_arguments();
  TakenToken close = expect(TokenType::RParen);
  // SQL Server's `x.nodes('/path')` and `t.x.nodes(...)` shred the xml column x into rows: a
  // method called on the column, not a function that the names before qualify.
  if (is(query_dialects::kTsqlFamily) && (parts.size() == 2 || parts.size() == 3) && !parts.back().quoted &&
      equals_ignore_case(parts.back().name, "nodes")) {
    // Of the parts t, x, nodes, the last becomes the method and the others the column x of table
    // t. With two parts the column has no table.
    qe::Identifier method = std::move(parts.back());
    parts.pop_back();
    qe::Expression column = parts.size() == 1
                                ? column_node(std::move(parts[0]))
                                : column_node(std::move(parts[1]), std::move(parts[0]));
    return parse_method_call(std::move(column), std::move(method), std::move(args));
  }
  // A qualified call keeps its path as one dotted function name, so parts s and f give `s.f`. The
  // UNNEST and WITH ORDINALITY handling below is reached by unqualified names only.
  if (parts.size() > 1) {
    std::string name = parts[0].name;
    for (std::size_t i = 1; i < parts.size(); ++i) name += "." + parts[i].name;
    qe::Function f = qe::make_function(name, std::move(args));
    f.trailing_comments = std::move(close.trailing_comments);
    return qe::Expression::make(qe::Kind::Function, std::move(f));
  }
  std::string name = std::move(parts[0].name);
  if (equals_ignore_case(name, "UNNEST")) {
    qe::UnnestFunc u;
    // Both words are checked before either is skipped, so a WITH that belongs to a later clause
    // stays unread.
    if (check(TokenType::With) && check_next(TokenType::Ordinality)) {
      skip();
      skip();
      u.with_ordinality = true;
    } else if (match_words({"WITH", "OFFSET"})) {
      u.with_ordinality = true;
    }
    if (u.with_ordinality && is(DialectType::BigQuery)) {
      // BigQuery may name the position column with or without AS: `WITH OFFSET pos` and `WITH
      // OFFSET AS pos` both set offset_alias to pos.
      if (check(TokenType::Identifier) || check(TokenType::Var)) {
        u.offset_alias = qe::make_identifier(advance_text());
      } else if (match(TokenType::As)) {
        u.offset_alias = qe::make_identifier(advance_text());
      }
    }
    // An empty list must be refused before front() is called. `UNNEST(a, b)` gives this_=a and
    // expressions=[b].
    if (args.empty()) fail(std::string(messages::kExpectedUnnestExpression));
    u.this_ = std::move(args.front());
    for (std::size_t i = 1; i < args.size(); ++i) u.expressions.push_back(std::move(args[i]));
    return qe::Expression::make(qe::Kind::Unnest, std::move(u));
  }
  if (check(TokenType::With) && check_next(TokenType::Ordinality)) {
    skip();
    skip();
    // For other functions the clause travels in the name: `f(1) WITH ORDINALITY` becomes a call
    // named `f WITH ORDINALITY`. Code that compares function names has to allow for the suffix.
    name += " WITH ORDINALITY";
  }
  qe::Function f = qe::make_function(name, std::move(args));
  f.trailing_comments = std::move(close.trailing_comments);
  qe::Expression call = qe::Expression::make(qe::Kind::Function, std::move(f));
  // A dot after the call makes it the root of a longer name. Up to three parts follow and are
  // assigned from the right: `f('x').a.b` gives name b and schema a, with the call in
  // identifier_func.
  if (!match(TokenType::Dot)) return call;
  std::vector<qe::Identifier> tail;
  tail.push_back(parse_dashed_name_part());
  while (tail.size() < 3 && match(TokenType::Dot)) tail.push_back(parse_dashed_name_part());
  qe::TableRef ref;
  ref.identifier_func = std::move(call);
  ref.name = std::move(tail.back());
  if (tail.size() >= 2) ref.schema = std::move(tail[tail.size() - 2]);
  if (tail.size() == 3) ref.catalog = std::move(tail[0]);
  ref.trailing_comments = previous_comments();
  return table_expression(std::move(ref));
}

// Reads LATERAL before a parenthesised item or a call. The first gives a Subquery with its lateral
// flag set and reads no alias after the parenthesis; the second gives a Lateral node and reads its
// alias here.
qe::Expression Parser::parse_lateral_table_reference() {
  NestingStep step(*this);
  expect(TokenType::Lateral);
  if (match(TokenType::LParen)) {
    qe::Subquery s;
    if (check(TokenType::Select) || check(TokenType::With) || check(TokenType::From)) {
      s.this_ = parse_statement();
    } else {
      s.this_ = parse_from();
    }
    expect(TokenType::RParen);
    s.lateral = true;
    return qe::Expression::make(qe::Kind::Subquery, std::move(s));
  }
  qe::Identifier name = expect_identifier_or_keyword();
  expect(TokenType::LParen);
  qe::Lateral lateral;
  // XMLTABLE and the other calls of a grammar of their own are lateral as any other call.
  if (std::optional<qe::Expression> special = parse_structured_table_function(name.name)) {
    lateral.this_ = std::move(*special);
    parse_lateral_alias(lateral);
    return qe::Expression::make(qe::Kind::Lateral, std::move(lateral));
  }
  std::vector<qe::Expression> args;
  if (!check(TokenType::RParen)) args = parse_function_arguments();
  expect(TokenType::RParen);
  bool unnest = equals_ignore_case(name.name, "UNNEST");
  qe::UnnestFunc u;
  qe::Function f;
  if (unnest) {
    if (args.empty()) fail(std::string(messages::kExpectedUnnestExpression));
    u.this_ = std::move(args.front());
    for (std::size_t i = 1; i < args.size(); ++i) u.expressions.push_back(std::move(args[i]));
  } else {
    f = qe::make_function(name.name, std::move(args));
  }
  if (check(TokenType::With)) {
    // WITH may belong to what follows this item, so the mark lets it be given back when neither
    // ORDINALITY nor OFFSET comes next.
    Mark m = save();
    skip();
    if (match(TokenType::Ordinality)) {
      // The flag is recorded twice: on the Lateral node for either kind of call, and on u, which
      // enters the tree only for UNNEST.
      lateral.ordinality = qe::Expression::make(qe::Kind::Boolean, qe::BooleanLiteral{true});
      u.with_ordinality = true;
    } else if (match(TokenType::Offset) || match_identifier_word("OFFSET")) {
      lateral.ordinality = qe::Expression::make(qe::Kind::Boolean, qe::BooleanLiteral{true});
      u.with_ordinality = true;
      if (is(DialectType::BigQuery)) {
        if (check(TokenType::Identifier) || check(TokenType::Var)) {
          u.offset_alias = qe::make_identifier(advance_text());
        } else if (match(TokenType::As)) {
          u.offset_alias = qe::make_identifier(advance_text());
        }
      }
    } else {
      restore(m);
    }
  }
  lateral.this_ = unnest ? qe::Expression::make(qe::Kind::Unnest, std::move(u))
                         : qe::Expression::make(qe::Kind::Function, std::move(f));
  parse_lateral_alias(lateral);
  return qe::Expression::make(qe::Kind::Lateral, std::move(lateral));
}

void Parser::parse_lateral_alias(qe::Lateral& lateral) {
  // AS is tested last because match consumes it, while the other two tests only look. Either way
  // the alias itself is still unread for the next line.
  if (!(check(TokenType::Identifier) || check(TokenType::Var) || match(TokenType::As))) return;
  qe::Identifier alias = expect_identifier_or_keyword();
  const bool list = match(TokenType::LParen);
  if (list && looks_like_column_definitions()) {
    // A column definition list (`AS r(a int, b text)`): the call's alias, with its types.
    qe::Alias a;
    // With column types, an Alias node wraps the call and becomes lateral.this_, while
    // lateral.alias stays unset. The old this_ has to be moved into the wrapper before the wrapper
    // takes its place.
    parse_column_definition_list(a.column_aliases, a.column_types);
    a.this_ = std::move(lateral.this_);
    a.alias = std::move(alias);
    lateral.this_ = qe::Expression::make(qe::Kind::Alias, std::move(a));
    return;
  }
  lateral.alias = alias.name;
  lateral.alias_quoted = alias.quoted;
  if (!list) return;
  // An opened list needs at least one name; `r(a, b)` gives column_aliases a and b.
  do {
    lateral.column_aliases.push_back(expect_identifier_or_keyword_text());
  } while (match(TokenType::Comma));
  expect(TokenType::RParen);
}

// Builds the stage name with its marks kept (@, ~, % and quotes), then an optional path that
// starts with a slash, then optional settings in parentheses.
qe::Expression Parser::parse_stage_reference() {
  qe::StageReference stage;
  auto name_part = [&]() -> bool {
    if (check(TokenType::Identifier) || check(TokenType::Var) || check_nonreserved_keyword()) {
      stage.name += advance_text();
      return true;
    }
    return false;
  };
  if (check(TokenType::String)) {
    std::string text = advance_text();
    // The string is cut at its first slash: '@st/a/b' gives name @st and path /a/b. Without a
    // slash, find returns npos, so substr takes the whole text as the name and the path stays
    // unset.
    std::size_t slash = text.find('/');
    stage.name = text.substr(0, slash);
    if (slash != std::string::npos) stage.path = "/" + text.substr(slash + 1);
    stage.quoted = true;
  } else {
    if (check(TokenType::Var)) {
      stage.name = advance_text();
    } else {
      expect(TokenType::DAt);
      stage.name = "@";
      if (match(TokenType::Tilde)) {
        stage.name += "~";
      } else {
        // A percent sign may come as either of two token kinds, so both are tried.
        if (match(TokenType::Percent) || match(TokenType::Mod)) stage.name += "%";
        if (check(TokenType::QuotedIdentifier)) {
          stage.name += "\"" + advance_text() + "\"";
        } else {
          name_part();
        }
      }
    }
    // `@~` takes no dotted parts, though it can still have a path. Other names go on, as in
    // `@db.%t`.
    if (stage.name != "@~") {
      while (match(TokenType::Dot)) {
        stage.name += ".";
        if (match(TokenType::Percent) || match(TokenType::Mod)) stage.name += "%";
        if (check(TokenType::QuotedIdentifier)) {
          stage.name += "\"" + advance_text() + "\"";
        } else if (!name_part()) {
          break;
        }
      }
    }
    if (match(TokenType::Slash)) {
      std::string path = "/";
      // The path is put together again from token texts, so dots, dashes, stars and numbers count
      // as part of it. The first token of another kind, such as `(`, ends it.
      while (!at_end()) {
        TokenType k = peek().token_type;
        if (k == TokenType::Slash) {
          skip();
          path += "/";
        } else if (k == TokenType::Dot || k == TokenType::Dash || k == TokenType::Star ||
                   k == TokenType::Number || k == TokenType::Identifier || k == TokenType::Var ||
                   k == TokenType::To || check_nonreserved_keyword()) {
          path += advance_text();
        } else {
          break;
        }
      }
      stage.path = std::move(path);
    }
  }
  if (match(TokenType::LParen)) {
    // A comma before `)` is accepted, since the loop tests for `)` again. An unknown option leaves
    // the loop, and the expect below then rejects it.
    while (!check(TokenType::RParen) && !at_end()) {
      if (match_identifier_word("FILE_FORMAT")) {
        expect(TokenType::FArrow);
        stage.file_format = parse_primary();
      } else if (match_identifier_word("PATTERN") || match(TokenType::Pattern)) {
        expect(TokenType::FArrow);
        qe::Expression p = parse_primary();
        if (const auto* lit = p.get_if<qe::Literal>())
          if (const auto* text = lit->get_if<qe::Literal::String>()) stage.pattern = text->_0;
      } else {
        break;
      }
      if (!match(TokenType::Comma)) break;
    }
    expect(TokenType::RParen);
  }
  return qe::Expression::make(qe::Kind::StageReference, std::move(stage));
}

qe::Expression Parser::parse_templated_table_name() {
  // The ClickHouse parameter goes first because it opens with the same brace as a plain `{name}`.
  // When it is absent, the tests below need the tokens still unread.
  if (std::optional<qe::Expression> p = parse_clickhouse_query_parameter()) return std::move(*p);
  qe::Parameter param;
  bool dollar = match(TokenType::Dollar);
  expect(TokenType::LBrace);
  auto name_token = [&]() {
    return check(TokenType::Identifier) || check(TokenType::QuotedIdentifier) ||
           check(TokenType::Var) || check_nonreserved_keyword();
  };
  if (!name_token())
    fail(std::string(dollar ? messages::kExpectedIdentifierAfterDollarBrace
                            : messages::kExpectedIdentifierAfterBrace));
  param.name = advance_text();
  // The colon form belongs to the dollar marker: `${a:b}` gives name a and expression b. After a
  // plain brace, a colon fails at the expected closing brace.
  if (dollar && match(TokenType::Colon)) {
    if (!name_token()) fail(std::string(messages::kExpectedIdentifierAfterColonInDollarBrace));
    param.expression = advance_text();
  }
  expect(TokenType::RBrace);
  param.style = dollar ? qe::ParameterMarkerStyle::DollarBrace : qe::ParameterMarkerStyle::Brace;
  return qe::Expression::make(qe::Kind::Parameter, std::move(param));
}

}  // namespace quilm_sql::parser
