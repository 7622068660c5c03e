// Table functions with argument grammars of their own: OPENJSON, XMLTABLE (with XMLNAMESPACES),
// the COLUMNS clause of JSON_TABLE, and Snowflake's SEMANTIC_VIEW.
#include "quilm_sql/parser/call_form_messages.h"
#include "quilm_sql/parser/data_types.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"
#include "quilm_sql/parser/token_words.h"

namespace quilm_sql::parser {

namespace {

// Accepts null, and matches only tokens typed Identifier or Var, in any letter case.
// parse_semantic_view uses it to start a clause and parse_semantic_view_items uses it to end a
// list, so a new clause word belongs here and in the branch that stores the clause.
bool is_semantic_clause_word(const ParserToken* t) {
  if (t == nullptr || (t->token_type != TokenType::Identifier && t->token_type != TokenType::Var))
    return false;
  return equals_ignore_case(t->text(), "METRICS") || equals_ignore_case(t->text(), "DIMENSIONS") ||
         equals_ignore_case(t->text(), "FACTS");
}

}  // namespace

// Each parser starts at the first argument, after the opening parenthesis. The closing one is
// taken here for XMLTABLE and SEMANTIC_VIEW, while OPENJSON takes its own because its WITH clause
// comes after it. A name outside these four gives nullopt with no token consumed.
std::optional<qe::Expression> Parser::parse_structured_table_function(std::string_view name) {
  if (equals_ignore_case(name, "OPENJSON")) return parse_open_json();
  if (equals_ignore_case(name, "XMLTABLE")) {
    std::optional<qe::Expression> table = parse_xml_table();
    if (!table) fail(std::string(call_form_messages::kFailedXmlTable));
    expect(TokenType::RParen);
    return table;
  }
  if (equals_ignore_case(name, "JSON_TABLE")) return parse_json_table_call();
  if (equals_ignore_case(name, "SEMANTIC_VIEW")) {
    qe::Expression view = parse_semantic_view();
    expect(TokenType::RParen);
    return view;
  }
  return std::nullopt;
}

// For `OPENJSON(j, '$.a') WITH (id INT '$.id', doc TEXT AS JSON)`, j lands in this_, '$.a' in
// path, and two OpenJSONColumnDef nodes in expressions: the first with a path, the second with
// as_json set.
qe::Expression Parser::parse_open_json() {
  NestingStep step(*this);
  qe::OpenJSON o;
  o.this_ = parse_expression();
  if (match(TokenType::Comma)) {
    if (std::optional<qe::Expression> path = parse_string()) o.path = std::move(*path);
  }
  if (!match(TokenType::RParen)) return qe::Expression::make(qe::Kind::OpenJSON, std::move(o));
  // The call's parenthesis is already consumed here, so a call without WITH is complete.
  if (!match(TokenType::With)) return qe::Expression::make(qe::Kind::OpenJSON, std::move(o));
  expect(TokenType::LParen);
  while (true) {
    std::optional<qe::Identifier> name = parse_id_var_name();
    // A missing name ends the list without an error, which lets `WITH ()` and a comma before the
    // closing parenthesis through to the expect below.
    if (!name) break;
    qe::OpenJSONColumnDef def;
    def.this_ = qe::Expression::make(qe::Kind::Identifier, std::move(*name));
    def.data_type = parse_data_type();
    if (std::optional<qe::Expression> path = parse_string()) def.path = std::move(*path);
    if (match(TokenType::As)) {
      if ((check(TokenType::Var) || check(TokenType::Identifier)) && equals_ignore_case(peek_text(), "JSON")) {
        skip();
        def.as_json = boolean_node(true);
      }
    }
    o.expressions.push_back(qe::Expression::make(qe::Kind::OpenJSONColumnDef, std::move(def)));
    if (!match(TokenType::Comma)) break;
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::OpenJSON, std::move(o));
}

// Returns nullopt when there is no row pattern, which parse_structured_table_function turns into a
// parse failure. On success the closing parenthesis is still unread, for that caller to consume.
std::optional<qe::Expression> Parser::parse_xml_table() {
  NestingStep step(*this);
  qe::XMLTable x;
  // The word counts as a namespace clause only with a parenthesis right after it; the two skips
  // then consume both tokens.
  if (check_word("XMLNAMESPACES") && check_next(TokenType::LParen)) {
    skip();
    skip();
    if (std::optional<qe::Expression> ns = parse_xml_namespace()) x.namespaces = std::move(*ns);
    // Consumes the clause's closing parenthesis together with the comma after it, so that the row
    // pattern is the next token.
    if (check(TokenType::RParen) && check_next(TokenType::Comma)) {
      skip();
      skip();
    }
  }
  if (is(kPostgresGrammar)) {
    // PostgreSQL's row pattern is any operand (`'/d/r'`, `('/d/' || p)`, `ROW ()`); the
    // clause words are no pattern.
    if (at_end() || check(TokenType::RParen) || check_word("PASSING") || check_word("COLUMNS"))
      return std::nullopt;
    x.this_ = parse_unary();
  } else {
    std::optional<qe::Expression> pattern = parse_string();
    if (!pattern) return std::nullopt;
    x.this_ = std::move(*pattern);
  }
  if (match_word("PASSING")) {
    // The result is ignored: BY VALUE is optional and leaves no mark on the node.
    match_words({"BY", "VALUE"});
    std::vector<qe::Expression> args;
    // The stop words are tested again after each comma, so COLUMNS or RETURNING is not read as an
    // argument.
    while (!at_end() && !check(TokenType::RParen) && !check_word("RETURNING") &&
           !check_word("COLUMNS")) {
      std::optional<qe::Expression> arg = parse_assignment();
      if (!arg) break;
      args.push_back(std::move(*arg));
      if (!match(TokenType::Comma)) break;
    }
    if (!args.empty()) x.passing = tuple_node(std::move(args));
  }
  if (match_words({"RETURNING", "SEQUENCE", "BY", "REF"})) x.by_ref = boolean_node(true);
  if (match_word("COLUMNS")) {
    while (!at_end()) {
      // Separators are consumed here, since the check at the bottom of the loop only looks at the
      // comma. Repeated commas are passed over.
      if (match(TokenType::Comma)) continue;
      if (check(TokenType::RParen)) break;
      std::optional<qe::Expression> def;
      // Looks past the name at offset 0: in `n FOR ORDINALITY`, FOR is at offset 1 and ORDINALITY
      // at offset 2.
      if (word_at(*this, 1, "FOR") && word_at(*this, 2, "ORDINALITY")) {
        // `name FOR ORDINALITY` has no type; the column reader would take FOR, a keyword, for a
        // type name and stop at ORDINALITY.
        if (std::optional<qe::Identifier> name = parse_id_var_name()) {
          // With the name read, position is on FOR; the two words were already verified by the
          // lookahead.
          position += 2;
          qe::ColumnDef ordinality;
          ordinality.name = std::move(*name);
          ordinality.data_type = qe::DataType::Unknown{};
          def = qe::Expression::make(qe::Kind::ColumnDef, std::move(ordinality));
        }
      }
      if (!def) def = parse_field_def();
      if (!def) break;
      x.columns.push_back(std::move(*def));
      if (!check(TokenType::Comma)) break;
    }
  }
  return qe::Expression::make(qe::Kind::XMLTable, std::move(x));
}

// `DEFAULT 'u1', 'u2' AS p` gives a tuple of the bare string 'u1' and an Alias of 'u2' named p.
// With no declarations the result is nullopt, so the caller leaves namespaces unset.
std::optional<qe::Expression> Parser::parse_xml_namespace() {
  std::vector<qe::Expression> declarations;
  while (true) {
    if (match(TokenType::Default)) {
      if (std::optional<qe::Expression> uri = parse_string())
        declarations.push_back(std::move(*uri));
    } else if (std::optional<qe::Expression> uri = parse_string()) {
      // The dereference relies on parse_alias_with_expr returning a value whenever it is given
      // one.
      declarations.push_back(std::move(*parse_alias_with_expr(std::move(uri))));
    }
    if (!match(TokenType::Comma)) break;
  }
  if (declarations.empty()) return std::nullopt;
  return tuple_node(std::move(declarations));
}

// Wraps e in an Alias for `e AS (a, b)`, `e AS a` or `e a`, and returns it unwrapped when no name
// follows. Only a nullopt argument gives nullopt.
std::optional<qe::Expression> Parser::parse_alias_with_expr(std::optional<qe::Expression> e) {
  if (!e) return std::nullopt;
  std::optional<std::string> keyword;
  if (check(TokenType::Alias) || check(TokenType::As)) {
    // The keyword is captured as written, before skip moves position off it; the token text serves
    // when the source text is empty.
    std::string written = source_text(position, position);
    keyword = written.empty() ? std::string(peek_text()) : std::move(written);
    skip();
    if (match(TokenType::LParen)) {
      std::vector<qe::Identifier> names;
      while (std::optional<qe::Identifier> n = parse_id_var_name()) {
        names.push_back(std::move(*n));
        if (!match(TokenType::Comma)) break;
      }
      match(TokenType::RParen);
      // e is moved only once a column name exists, because the single-name path below still needs
      // it otherwise.
      if (!names.empty()) {
        qe::Alias a;
        a.this_ = std::move(*e);
        a.column_aliases = std::move(names);
        a.alias_explicit_as = true;
        a.alias_keyword = std::move(*keyword);
        return qe::Expression::make(qe::Kind::Alias, std::move(a));
      }
    }
  }
  std::optional<qe::Identifier> name = parse_id_var_name();
  if (!name) return e;
  qe::Alias a;
  a.this_ = std::move(*e);
  a.alias = std::move(*name);
  a.alias_explicit_as = keyword.has_value();
  if (keyword) a.alias_keyword = std::move(*keyword);
  return qe::Expression::make(qe::Kind::Alias, std::move(a));
}

// Recurses with parse_json_table_column_def, which calls back here for NESTED columns, so each
// nested COLUMNS holds its own NestingStep. Without the COLUMNS word it returns nullopt.
std::optional<qe::Expression> Parser::parse_json_table_columns() {
  if (!match_word("COLUMNS")) return std::nullopt;
  NestingStep step(*this);
  qe::JSONSchema schema;
  // Without parentheses, COLUMNS takes at most one definition, and a following comma is left
  // unread.
  if (!match(TokenType::LParen)) {
    if (std::optional<qe::Expression> def = parse_json_table_column_def())
      schema.expressions.push_back(std::move(*def));
    return qe::Expression::make(qe::Kind::JSONSchema, std::move(schema));
  }
  if (!check(TokenType::RParen)) {
    do {
      if (std::optional<qe::Expression> def = parse_json_table_column_def())
        schema.expressions.push_back(std::move(*def));
    } while (match(TokenType::Comma));
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::JSONSchema, std::move(schema));
}

// `NESTED PATH '$.b' COLUMNS (c INT PATH '$.c')` gives a definition with path and nested_schema
// but no this_; the inner c is an ordinary definition inside that schema.
std::optional<qe::Expression> Parser::parse_json_table_column_def() {
  qe::JSONColumnDef def;
  if (match_word("NESTED")) {
    match_word("PATH");
    if (std::optional<qe::Expression> path = parse_string()) def.path = std::move(*path);
    if (std::optional<qe::Expression> nested = parse_json_table_columns())
      def.nested_schema = std::move(*nested);
    return qe::Expression::make(qe::Kind::JSONColumnDef, std::move(def));
  }
  std::optional<qe::Identifier> name = parse_id_var_name();
  if (!name) return std::nullopt;
  def.this_ = qe::Expression::make(qe::Kind::Identifier, std::move(*name));
  if (match_words({"FOR", "ORDINALITY"})) {
    // A type is read only when something other than a separator, PATH or FORMAT follows the name,
    // so `c PATH '$.c'` leaves kind unset.
    def.ordinality = boolean_node(true);
  } else if (!at_end() && !check(TokenType::Comma) && !check(TokenType::RParen) &&
             !check_word("PATH") && !check_word("FORMAT")) {
    // The type is kept as SQL text, unlike the OPENJSON columns, which keep the parsed type.
    def.kind = data_type_to_sql(parse_data_type());
  }
  if (match_words({"FORMAT", "JSON"})) def.format_json = true;
  if (match_word("PATH")) {
    if (std::optional<qe::Expression> path = parse_string()) def.path = std::move(*path);
  }
  return qe::Expression::make(qe::Kind::JSONColumnDef, std::move(def));
}

// Reads the view, then METRICS, DIMENSIONS and FACTS in whatever order they come, then an optional
// WHERE. The closing parenthesis stays for parse_structured_table_function.
qe::Expression Parser::parse_semantic_view() {
  NestingStep step(*this);
  qe::SemanticView v;
  v.this_ = parse_primary();
  while (!at_end()) {
    if (check(TokenType::RParen)) break;
    if (is_semantic_clause_word(&peek())) {
      // Upper-casing lets the exact comparisons below work for any spelling; the final else can
      // only be FACTS.
      std::string word = ascii_upper(advance_text());
      qe::Expression items = tuple_node(parse_semantic_view_items());
      if (word == "METRICS") {
        v.metrics = std::move(items);
      } else if (word == "DIMENSIONS") {
        v.dimensions = std::move(items);
      } else {
        v.facts = std::move(items);
      }
      continue;
    }
    // WHERE ends the loop, so a clause word after its condition is not read here and fails the
    // caller's expect of the closing parenthesis.
    if (match(TokenType::Where)) v.where_ = parse_expression();
    break;
  }
  return qe::Expression::make(qe::Kind::SemanticView, std::move(v));
}

std::vector<qe::Expression> Parser::parse_semantic_view_items() {
  std::vector<qe::Expression> items;
  items.push_back(parse_semantic_view_item());
  while (match(TokenType::Comma)) {
    const ParserToken* next = at_end() ? nullptr : &peek();
    // Allows a comma after the last item: in `METRICS a, DIMENSIONS b` the list ends at DIMENSIONS
    // instead of trying it as a second metric.
    if (next != nullptr && (is_semantic_clause_word(next) || next->token_type == TokenType::Where ||
                            next->token_type == TokenType::RParen))
      break;
    items.push_back(parse_semantic_view_item());
  }
  return items;
}

// Any ParseFailure from the expression is replaced by one fixed message. A clause word with no
// item after it ends up here too, since a list needs at least one item.
qe::Expression Parser::parse_semantic_view_item() {
  qe::Expression e;
  try {
    e = parse_or();
  } catch (ParseFailure&) {
    fail(std::string(call_form_messages::kExpectedSemanticViewExpression));
  }
  // Only an explicit AS makes an alias, and its name may be a keyword.
  if (!match(TokenType::As)) return e;
  qe::Alias a;
  a.this_ = std::move(e);
  a.alias = expect_identifier_or_keyword();
  return qe::Expression::make(qe::Kind::Alias, std::move(a));
}

}  // namespace quilm_sql::parser
