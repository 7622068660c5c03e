// The SQL/JSON functions: the constructors JSON_OBJECT and JSON_ARRAY, the aggregates
// JSON_OBJECTAGG and JSON_ARRAYAGG, the query functions with their clauses, JSON_TABLE in
// expressions, and the one-argument JSON functions.
#include <fmt/format.h>

#include "quilm_sql/parser/call_form_messages.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

// Throws through fail_with and does not return. Callers count on that: parse_json_function ends
// with it instead of a return, and the kind chains below leave kind unset in the branch that calls
// it.
[[noreturn]] void unreachable(const Parser& p, std::string_view what) {
  Parser::fail_with(p.error_at_current(fmt::format("internal error: entered unreachable code: {}", what)));
}

// A clause phrase: its words split at spaces, matched as one.
struct ClauseRow {
  // words is what the input must spell and text what is stored. They differ only for OMIT QUOTES
  // ON SCALAR STRING, stored as OMIT QUOTES with on_scalar_string set beside it.
  std::string_view words;
  std::string_view text;
  enum Field { Wrapper, Quotes, QuotesOnScalar, OnError } field;
};

// parse_json_query_function takes the first row that matches, so a phrase must stand before any
// shorter one it begins with. With OMIT QUOTES ahead of OMIT QUOTES ON SCALAR STRING, the words ON
// SCALAR STRING would be left over where the closing parenthesis is expected.
const ClauseRow kQueryClauses[] = {
    {"WITH UNCONDITIONAL ARRAY WRAPPER", "WITH UNCONDITIONAL ARRAY WRAPPER", ClauseRow::Wrapper},
    {"WITH CONDITIONAL ARRAY WRAPPER", "WITH CONDITIONAL ARRAY WRAPPER", ClauseRow::Wrapper},
    {"WITH UNCONDITIONAL WRAPPER", "WITH UNCONDITIONAL WRAPPER", ClauseRow::Wrapper},
    {"WITH CONDITIONAL WRAPPER", "WITH CONDITIONAL WRAPPER", ClauseRow::Wrapper},
    {"WITH ARRAY WRAPPER", "WITH ARRAY WRAPPER", ClauseRow::Wrapper},
    {"WITH WRAPPER", "WITH WRAPPER", ClauseRow::Wrapper},
    {"WITHOUT CONDITIONAL ARRAY WRAPPER", "WITHOUT CONDITIONAL ARRAY WRAPPER", ClauseRow::Wrapper},
    {"WITHOUT CONDITIONAL WRAPPER", "WITHOUT CONDITIONAL WRAPPER", ClauseRow::Wrapper},
    {"WITHOUT ARRAY WRAPPER", "WITHOUT ARRAY WRAPPER", ClauseRow::Wrapper},
    {"WITHOUT WRAPPER", "WITHOUT WRAPPER", ClauseRow::Wrapper},
    {"KEEP QUOTES", "KEEP QUOTES", ClauseRow::Quotes},
    {"OMIT QUOTES ON SCALAR STRING", "OMIT QUOTES", ClauseRow::QuotesOnScalar},
    {"OMIT QUOTES", "OMIT QUOTES", ClauseRow::Quotes},
    {"NULL ON ERROR", "NULL ON ERROR", ClauseRow::OnError},
    {"ERROR ON ERROR", "ERROR ON ERROR", ClauseRow::OnError},
    {"EMPTY ON ERROR", "EMPTY ON ERROR", ClauseRow::OnError},
};

// Compares through peek_at and moves position only after the last word, so a failed phrase
// consumes nothing and the next row can be tried. For KEEP QUOTES, of size 11, at runs 0, 5, 12
// and the loop stops with offset 2.
bool match_spaced_phrase(Parser& p, std::string_view phrase) {
  std::size_t offset = 0;
  std::size_t at = 0;
  while (at <= phrase.size()) {
    std::size_t space = phrase.find(' ', at);
    if (space == std::string_view::npos) space = phrase.size();
    const ParserToken* t = p.peek_at(offset++);
    // A string literal can have the same text as a clause word, so string-like tokens are refused
    // before the text is compared.
    if (p.split_half || t == nullptr || is_string_like(t->token_type) ||
        !equals_ignore_case(t->text(), phrase.substr(at, space - at)))
      return false;
    at = space + 1;
  }
  p.position += offset;
  return true;
}

}  // namespace

// canonical chooses the reader, name goes into calls kept as ordinary functions, and upper picks
// the node kind of the query functions. The opening parenthesis must already be consumed, since
// each reader starts at the first argument and reads the closing one itself.
qe::Expression Parser::parse_json_function(const std::string& name, const std::string& upper,
                                           std::string_view canonical) {
  NestingStep step(*this);
  if (canonical == "JSON_OBJECT") return parse_json_object(name);
  if (canonical == "JSON_ARRAY") return parse_json_array();
  if (canonical == "JSON_ARRAYAGG") return parse_json_arrayagg();
  if (canonical == "JSON_OBJECTAGG") return parse_json_objectagg();
  if (canonical == "JSON_QUERY" || canonical == "JSON_VALUE" || canonical == "JSON_EXTRACT" ||
      canonical == "JSON_EXTRACT_SCALAR")
    return parse_json_query_function(name, upper);
  if (canonical == "JSON_TABLE") return parse_json_table_call();
  if (canonical == "TO_JSON" || canonical == "JSON_KEYS" || canonical == "JSON_TYPE" ||
      canonical == "PARSE_JSON" || canonical == "JSON_ARRAY_LENGTH")
    return parse_json_unary_function(name, canonical);
  unreachable(*this, fmt::format("phase-6 json parser called with non-json family name '{}'",
                                 canonical));
}

qe::Expression Parser::parse_json_element() {
  // RETURNING opens the trailing clauses; it is never the start of an element.
  if (check(TokenType::Returning)) return qe::Expression(qe::Kind::Null);
  std::size_t start = position;
  qe::Expression e;
  try {
    e = parse_bitwise_or();
  } catch (ParseFailure&) {
    // A failure with nothing consumed means no element stands here, and Null takes its place with
    // the position still right for the clauses that follow. A failure further in is a real syntax
    // error and goes on to the caller.
    if (position != start) throw;
    e = qe::Expression(qe::Kind::Null);
  }
  return parse_json_format_suffix(std::move(e));
}

qe::Expression Parser::parse_json_format_suffix(qe::Expression e) {
  if (!match_words({"FORMAT", "JSON"})) return e;
  qe::JSONFormat f;
  f.this_ = std::move(e);
  return qe::Expression::make(qe::Kind::JSONFormat, std::move(f));
}

// nullopt means that neither phrase was written. Callers then leave null_handling untouched, so an
// omitted phrase stays distinct from a written NULL ON NULL.
std::optional<qe::Expression> Parser::parse_json_null_phrase() {
  if (match_words({"NULL", "ON", "NULL"})) return var_node("NULL ON NULL");
  if (match_words({"ABSENT", "ON", "NULL"})) return var_node("ABSENT ON NULL");
  return std::nullopt;
}

qe::Expression Parser::parse_json_object(const std::string& name) {
  qe::JsonObjectFunc o;
  if (check(TokenType::Star) && check_next(TokenType::RParen)) {
    skip();
    o.star = true;
  } else if (!check(TokenType::RParen)) {
    if (is(kPostgresGrammar)) {
      // PostgreSQL's json_object(text[]) of one argument, keys and values in one array.
      const Mark m = save();
      qe::Expression only = parse_expression();
      // json_object('{a,1}') ends here as an ordinary function call. For json_object('a' : 1) no
      // parenthesis follows the first expression, so the position is restored and the loop below
      // reads 'a' again as a key.
      if (match(TokenType::RParen)) {
        std::vector<qe::Expression> args;
        args.push_back(std::move(only));
        return function_node(name, std::move(args));
      }
      restore(m);
    }
    while (true) {
      bool key_written = match(TokenType::Key);
      qe::Expression key;
      if (std::optional<qe::Expression> s = parse_string()) {
        key = std::move(*s);
      } else {
        key = parse_primary();
      }
      // The comma has two roles: in JSON_OBJECT('a', 1, 'b', 2) the first parts key from value
      // here and the second parts the pairs at the end of the loop, giving ('a', 1) and ('b', 2).
      // IS parts key from value only after a written KEY.
      if (!(match(TokenType::Colon) || match_identifier_word("VALUE") ||
            (key_written && match(TokenType::Is)) || match(TokenType::Comma)))
        fail(std::string(call_form_messages::kExpectedJsonObjectValue));
      std::size_t start = position;
      qe::Expression value;
      try {
        value = parse_bitwise_or();
      } catch (ParseFailure&) {
        // Only a failure before the value's first token is consumed is replaced by the message
        // about the missing value; a later one keeps its own.
        if (position != start) throw;
        fail(std::string(call_form_messages::kExpectedJsonObjectValue));
      }
      o.pairs.push_back(qe::Pair_Expr_Expr{std::move(key), parse_json_format_suffix(std::move(value))});
      if (!match(TokenType::Comma)) break;
    }
  }
  // The first word decides the handling; ON and NULL after it are consumed if present but not
  // demanded.
  if (match_identifier_word("ABSENT")) {
    match(TokenType::On);
    match(TokenType::Null);
    o.null_handling = qe::JsonNullHandling::AbsentOnNull;
  } else if (match(TokenType::Null)) {
    match(TokenType::On);
    match(TokenType::Null);
    o.null_handling = qe::JsonNullHandling::NullOnNull;
  }
  if (match(TokenType::With)) {
    match(TokenType::Unique);
    match_identifier_word("KEYS");
    o.with_unique_keys = true;
  }
  if (match(TokenType::Returning)) {
    o.returning_type = parse_data_type();
    if (match(TokenType::Format)) {
      // JSON may arrive as its own token kind or as a plain word, so both are tried.
      if (!match(TokenType::Json)) match_identifier_word("JSON");
      o.format_json = true;
    }
    if (match_identifier_word("ENCODING")) o.encoding = expect_identifier_or_keyword_text();
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::JsonObject, std::move(o));
}

qe::Expression Parser::parse_json_array() {
  qe::JSONArray a;
  // SELECT or WITH makes the whole argument one query, held as a single Subquery element instead
  // of a list; the closing parenthesis is left for the expect below.
  if (check(TokenType::Select) || check(TokenType::With)) {
    // JSON_ARRAY(query): the array of the query's one column.
    qe::Subquery q;
    q.this_ = parse_statement();
    a.expressions.push_back(qe::Expression::make(qe::Kind::Subquery, std::move(q)));
  } else if (!check(TokenType::RParen)) {
    do {
      a.expressions.push_back(parse_json_element());
    } while (match(TokenType::Comma));
  }
  if (auto n = parse_json_null_phrase()) a.null_handling = std::move(*n);
  if (match(TokenType::Returning)) a.return_type = qe::Expression::make(qe::Kind::DataType, parse_data_type());
  if (match_identifier_word("STRICT")) a.strict = boolean_node(true);
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::JSONArray, std::move(a));
}

// The clauses are read once each in a fixed order: element, ORDER BY, null phrase, RETURNING,
// STRICT. One written out of turn stays unread and the expect at the end rejects it.
qe::Expression Parser::parse_json_arrayagg() {
  qe::JSONArrayAgg a;
  a.this_ = parse_json_element();
  if (match(TokenType::Order)) {
    match(TokenType::By);
    qe::OrderBy order;
    while (true) {
      std::optional<qe::Ordered> item = parse_order_by_list();
      if (!item) break;
      order.expressions.push_back(std::move(*item));
      if (!match(TokenType::Comma)) break;
    }
    if (!order.expressions.empty()) a.order = qe::Expression::make(qe::Kind::OrderBy, std::move(order));
  }
  if (auto n = parse_json_null_phrase()) a.null_handling = std::move(*n);
  if (match(TokenType::Returning)) a.return_type = qe::Expression::make(qe::Kind::DataType, parse_data_type());
  if (match_identifier_word("STRICT")) a.strict = boolean_node(true);
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::JSONArrayAgg, std::move(a));
}

qe::Expression Parser::parse_json_objectagg() {
  qe::JSONObjectAgg a;
  match(TokenType::Key);
  qe::Expression key;
  // The key is tried as a column reference, then as a subscript expression, and becomes Null if
  // neither is there. When a Var is turned into a column, v points into column itself, so its text
  // is moved out before the assignment replaces it.
  if (std::optional<qe::Expression> column = parse_column_reference()) {
    // A bare name comes back as a Var; as a key it is a column of the aggregated rows.
    if (auto* v = column->get_if<qe::Var>(); v != nullptr && column->is(qe::Kind::Var))
      column = column_node(make_identifier(std::move(v->this_)));
    std::optional<qe::Expression> with_ops = parse_column_ops_with_expr(std::move(*column));
    key = with_ops ? std::move(*with_ops) : qe::Expression(qe::Kind::Null);
  } else if (std::optional<qe::Expression> s = parse_subscript()) {
    key = std::move(*s);
  } else {
    key = qe::Expression(qe::Kind::Null);
  }
  if (!(match(TokenType::Comma) || match(TokenType::Colon))) match_identifier_word("VALUE");
  qe::JSONKeyValue kv;
  kv.this_ = std::move(key);
  kv.expression = parse_json_element();
  a.expressions.push_back(qe::Expression::make(qe::Kind::JSONKeyValue, std::move(kv)));
  if (auto n = parse_json_null_phrase()) a.null_handling = std::move(*n);
  // unique_keys has three states: true for WITH UNIQUE, false for WITHOUT UNIQUE, and unset when
  // neither is written. KEYS is optional in both.
  if (match_words({"WITH", "UNIQUE"})) {
    match_identifier_word("KEYS");
    a.unique_keys = boolean_node(true);
  } else if (match_words({"WITHOUT", "UNIQUE"})) {
    match_identifier_word("KEYS");
    a.unique_keys = boolean_node(false);
  }
  if (match(TokenType::Returning)) a.return_type = qe::Expression::make(qe::Kind::DataType, parse_data_type());
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::JSONObjectAgg, std::move(a));
}

qe::Expression Parser::parse_json_query_function(const std::string& name, const std::string& upper) {
  qe::JsonExtractFunc j;
  j.this_ = parse_expression();
  // A missing path becomes the literal $, the root of the document, so j.path is set either way.
  if (match(TokenType::Comma)) {
    j.path = parse_expression();
  } else {
    j.path = string_literal("$");
  }
  // A third argument does not fit JsonExtractFunc, so JSON_EXTRACT(doc, '$.a', '$.b') becomes an
  // ordinary function with three arguments under the given name. this_ and path are moved out of
  // j, which is not used again on this path.
  if (match(TokenType::Comma)) {
    std::vector<qe::Expression> args;
    args.push_back(std::move(j.this_));
    args.push_back(std::move(j.path));
    do {
      args.push_back(parse_expression());
    } while (match(TokenType::Comma));
    expect(TokenType::RParen);
    qe::Expression call = qe::Expression::make(qe::Kind::Function, qe::make_function(name, std::move(args)));
    if (is(DialectType::Exasol) && match_identifier_word("EMITS")) {
      // The columns it emits: the column list schema of the statement readers.
      if (std::optional<qe::Expression> columns = parse_column_list_schema(std::nullopt)) {
        qe::FunctionEmits emits;
        emits.this_ = std::move(call);
        emits.emits = std::move(*columns);
        return qe::Expression::make(qe::Kind::FunctionEmits, std::move(emits));
      }
    }
    return call;
  }
  // The clauses may come in any order, one per turn, and a repeated one overwrites the earlier
  // value. The first thing that is no clause ends the loop and is left to the expect below.
  while (!check(TokenType::RParen) && !at_end()) {
    bool matched = false;
    for (const ClauseRow& row : kQueryClauses) {
      if (!match_spaced_phrase(*this, row.words)) continue;
      matched = true;
      switch (row.field) {
        case ClauseRow::Wrapper: j.wrapper_option = std::string(row.text); break;
        case ClauseRow::Quotes: j.quotes_option = std::string(row.text); break;
        case ClauseRow::QuotesOnScalar:
          j.quotes_option = std::string(row.text);
          j.on_scalar_string = true;
          break;
        case ClauseRow::OnError: j.on_error = std::string(row.text); break;
      }
      // The breaks above leave only the switch; this one leaves the row loop, so the next clause
      // is searched from the first row again.
      break;
    }
    if (!matched && match(TokenType::Returning)) {
      j.returning = parse_data_type();
      matched = true;
    }
    if (!matched) break;
  }
  expect(TokenType::RParen);
  // The kind comes from upper, not from canonical, and the four kinds share the record j.
  qe::Kind kind;
  if (upper == "JSON_QUERY") {
    kind = qe::Kind::JsonQuery;
  } else if (upper == "JSON_VALUE") {
    kind = qe::Kind::JsonValue;
  } else if (upper == "JSON_EXTRACT_SCALAR") {
    kind = qe::Kind::JsonExtractScalar;
  } else if (upper == "JSON_EXTRACT") {
    kind = qe::Kind::JsonExtract;
  } else {
    unreachable(*this, "JSON function name already matched in caller");
  }
  return qe::Expression::make(kind, std::move(j));
}

qe::Expression Parser::parse_json_table_call() {
  qe::JSONTable t;
  t.this_ = parse_json_element();
  if (match(TokenType::Comma)) {
    if (std::optional<qe::Expression> path = parse_string()) t.path = std::move(*path);
  }
  // Matches ERROR ON and the given last word, moving three tokens only when all agree. For ERROR
  // ON EMPTY the first call finds EMPTY where it wants ERROR and consumes nothing, so the second
  // call can still read it.
  auto error_phrase = [&](std::string_view last) {
    if (!check_identifier_word("ERROR")) return false;
    const ParserToken* on = peek_at(1);
    const ParserToken* w = peek_at(2);
    if (on == nullptr || w == nullptr || is_string_like(on->token_type) ||
        is_string_like(w->token_type) || !equals_ignore_case(on->text(), "ON") ||
        !equals_ignore_case(w->text(), last))
      return false;
    position += 3;
    return true;
  };
  if (error_phrase("ERROR")) {
    t.error_handling = var_node("ERROR ON ERROR");
  } else if (match_words({"NULL", "ON", "ERROR"})) {
    t.error_handling = var_node("NULL ON ERROR");
  }
  if (error_phrase("EMPTY")) {
    t.empty_handling = var_node("ERROR ON EMPTY");
  } else if (match_words({"NULL", "ON", "EMPTY"})) {
    t.empty_handling = var_node("NULL ON EMPTY");
  }
  if (std::optional<qe::Expression> schema = parse_json_table_columns()) t.schema = std::move(*schema);
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::JSONTable, std::move(t));
}

qe::Expression Parser::parse_json_unary_function(const std::string& name, std::string_view canonical) {
  qe::Expression arg = parse_clickhouse_as_alias(parse_expression());
  // Only one argument fits UnaryFunc: JSON_TYPE(x, '$.a') becomes an ordinary function with both
  // arguments, in order, under the given name.
  if (match(TokenType::Comma)) {
    std::vector<qe::Expression> args;
    args.push_back(std::move(arg));
    for (qe::Expression& a : parse_function_arguments()) args.push_back(std::move(a));
    expect(TokenType::RParen);
    return qe::Expression::make(qe::Kind::Function, qe::make_function(name, std::move(args)));
  }
  expect(TokenType::RParen);
  qe::Kind kind;
  if (canonical == "TO_JSON") {
    kind = qe::Kind::ToJson;
  } else if (canonical == "JSON_KEYS") {
    kind = qe::Kind::JsonKeys;
  } else if (canonical == "JSON_TYPE") {
    kind = qe::Kind::JsonType;
  } else if (canonical == "PARSE_JSON") {
    kind = qe::Kind::ParseJson;
  } else if (canonical == "JSON_ARRAY_LENGTH") {
    kind = qe::Kind::JsonArrayLength;
  } else {
    unreachable(*this, "JSON function name already matched in caller");
  }
  qe::UnaryFunc u;
  u.this_ = std::move(arg);
  return qe::Expression::make(kind, std::move(u));
}

}  // namespace quilm_sql::parser
