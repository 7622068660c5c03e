// Aggregate calls: the typed aggregate nodes (SUM, AVG, COUNT, ...) with their modifiers inside
// the parentheses, and the aggregates with argument forms of their own (LISTAGG, STRING_AGG,
// GROUP_CONCAT, ARRAY, MAP, LIST).
#include <fmt/format.h>

#include "quilm_sql/parser/call_form_messages.h"
#include "quilm_sql/parser/expression_support.h"
#include "quilm_sql/parser/nesting.h"
#include "quilm_sql/parser/parser_impl.h"

namespace quilm_sql::parser {

namespace {

// Parses one aggregate call from just past its opening parenthesis, which the caller has already
// consumed, and returns the finished expression node. parse_aggregate_function picks the parser by
// canonical name: names with argument forms of their own have a method each, and the rest are
// looked up in a table and share parse_common_aggregate. The parsers read the modifiers in a fixed
// order, each optional, so one written out of turn is still unread when the closing parenthesis is
// expected. Calls whose arguments have no place in a typed node become plain Function nodes under
// the name as written.
struct CommonAggregate {
  std::string_view canonical;
  qe::Kind kind;
};

// Searched by exact match on the canonical name, after parse_aggregate_function has tested the
// names with parsers of their own. An entry for one of those, such as COUNT, would never be
// reached.
constexpr CommonAggregate kCommonAggregates[] = {
    {"SUM", qe::Kind::Sum},
    {"AVG", qe::Kind::Avg},
    {"MIN", qe::Kind::Min},
    {"MAX", qe::Kind::Max},
    {"MODE", qe::Kind::Mode},
    {"FIRST", qe::Kind::First},
    {"LAST", qe::Kind::Last},
    {"ANY_VALUE", qe::Kind::AnyValue},
    {"STDDEV", qe::Kind::Stddev},
    {"STDDEV_POP", qe::Kind::StddevPop},
    {"STDDEV_SAMP", qe::Kind::StddevSamp},
    {"VARIANCE", qe::Kind::Variance},
    {"VAR_POP", qe::Kind::VarPop},
    {"VAR_SAMP", qe::Kind::VarSamp},
    {"MEDIAN", qe::Kind::Median},
    {"BOOL_AND", qe::Kind::LogicalAnd},
    {"BOOL_OR", qe::Kind::LogicalOr},
    {"BIT_AND", qe::Kind::BitwiseAndAgg},
    {"BIT_OR", qe::Kind::BitwiseOrAgg},
    {"BIT_XOR", qe::Kind::BitwiseXorAgg},
    {"ARRAY_AGG", qe::Kind::ArrayAgg},
    {"ARRAY_CONCAT_AGG", qe::Kind::ArrayConcatAgg},
    {"APPROX_DISTINCT", qe::Kind::ApproxDistinct},
    {"APPROX_COUNT_DISTINCT", qe::Kind::ApproxCountDistinct},
};

qe::Expression plain_function(std::string name, std::vector<qe::Expression> args,
                              bool distinct = false) {
  qe::Function f = qe::make_function(name, std::move(args));
  f.distinct = distinct;
  return qe::Expression::make(qe::Kind::Function, std::move(f));
}

qe::Expression tuple_of(std::vector<qe::Expression> items) {
  qe::Tuple t;
  t.expressions = std::move(items);
  return qe::Expression::make(qe::Kind::Tuple, std::move(t));
}

// True only for a literal TRUE. Another node type gives a null pointer and so false, and an
// expression that would evaluate to true, such as 1 = 1, does not count.
bool is_true_literal(const qe::Expression& e) {
  const auto* b = e.get_if<qe::BooleanLiteral>();
  return b != nullptr && e.is(qe::Kind::Boolean) && b->value;
}

}  // namespace

qe::Expression Parser::parse_aggregate_function(const std::string& name, const std::string& upper,
                                                std::string_view canonical) {
  // A named local, so it lasts until the call is completely parsed; an unnamed temporary would end
  // with this statement, before any argument is read.
  NestingStep step(*this);
  if (canonical == "COUNT") return parse_count_aggregate(name);
  if (canonical == "LISTAGG") return parse_listagg(name);
  if (canonical == "STRING_AGG") return parse_string_agg(false);
  if (canonical == "GROUP_CONCAT") {
    // The dialect decides what a comma means. In GROUP_CONCAT(a, b), DuckDB reads b as the
    // separator, while the other dialects read it as a second value to be joined to a.
    if (!is(DialectType::DuckDB)) return parse_string_agg(true);
    // DuckDB's group_concat is string_agg under another name, which it names as written.
    qe::Expression agg = parse_string_agg(false);
    if (agg.is(qe::Kind::StringAgg)) agg.as<qe::StringAggFunc>().original_name = name;
    return agg;
  }
  if (canonical == "ARRAY") return parse_array_aggregate(name);
  if (canonical == "MAP") return parse_map_or_list(name, false);
  if (canonical == "LIST") return parse_map_or_list(name, true);
  for (const CommonAggregate& a : kCommonAggregates) {
    // The node kind comes from the canonical name, but parse_common_aggregate tests `upper` for
    // its special cases, so both are passed on.
    if (a.canonical == canonical) return parse_common_aggregate(name, upper, a.kind);
  }
  // Reached only when the dispatching caller and the names handled here disagree, not through a
  // mistake in the SQL arguments. The error carries the position of the next unread token.
  fail_with(Error::parse(fmt::format("internal error: entered unreachable code: phase-6 aggregate "
                                     "parser called with non-aggregate family name '{}'",
                                     canonical),
                         peek().span.line, peek().span.column, peek().span.start, peek().span.end));
}

// The result has three states: true for IGNORE NULLS, false for RESPECT NULLS and nullopt when
// neither was written. Callers need the last one to decide whether to look again after the closing
// parenthesis.
std::optional<bool> Parser::parse_null_treatment_inside() {
  std::optional<bool> ignore_nulls;
  if (match(TokenType::Ignore)) {
    if (match(TokenType::Nulls)) ignore_nulls = true;
  }
  if (!ignore_nulls && match(TokenType::Respect)) {
    if (match(TokenType::Nulls)) ignore_nulls = false;
  }
  return ignore_nulls;
}

// Looks at both words before consuming either. Past the closing parenthesis a lone IGNORE or
// RESPECT may belong to whatever follows the call, so it must stay unread.
std::optional<bool> Parser::parse_null_treatment_after() {
  if (check(TokenType::Ignore) && check_next(TokenType::Nulls)) {
    skip();
    skip();
    return true;
  }
  if (check(TokenType::Respect) && check_next(TokenType::Nulls)) {
    skip();
    skip();
    return false;
  }
  return std::nullopt;
}

qe::Expression Parser::parse_common_aggregate(const std::string& name, const std::string& upper,
                                              qe::Kind kind) {
  bool distinct = false;
  // ALL is the default and leaves no trace in the node, but it has to be consumed here so that
  // parse_expression does not meet it: SUM(ALL x) gives the same node as SUM(x).
  if (match(TokenType::All)) {
    distinct = false;
  } else if (match(TokenType::Distinct)) {
    distinct = true;
  }
  qe::AggFunc agg;
  agg.name = name;
  if (match(TokenType::RParen)) {
    if (auto filter = parse_filter_clause()) agg.filter = std::move(*filter);
    agg.this_ = qe::Expression(qe::Kind::Null);
    // MODE() is the one empty call that gets a typed node, with a Null expression as its argument.
    // ClickHouse accepts the other names as plain calls, and every other dialect reports an error.
    if (upper == "MODE") return qe::Expression::make(qe::Kind::Mode, std::move(agg));
    if (is(DialectType::ClickHouse)) return plain_function(name, {});
    fail(fmt::format(fmt::runtime(call_form_messages::kZeroArguments), upper));
  }
  qe::Expression first = parse_clickhouse_as_alias(parse_expression());
  if (match(TokenType::Comma)) {
    qe::Expression second = parse_expression();
    bool first_like = upper == "FIRST" || upper == "LAST" || upper == "ANY_VALUE";
    // FIRST(x, TRUE) is another spelling of FIRST(x IGNORE NULLS). The parenthesis must follow
    // directly: FIRST(x, TRUE, y) and FIRST(x, FALSE) fall through to the plain call with all
    // their arguments kept.
    if (first_like && check(TokenType::RParen) && is_true_literal(second)) {
      skip();
      if (auto filter = parse_filter_clause()) agg.filter = std::move(*filter);
      agg.this_ = std::move(first);
      agg.distinct = distinct;
      agg.ignore_nulls = true;
      qe::Kind k = upper == "FIRST" ? qe::Kind::First
                   : upper == "LAST" ? qe::Kind::Last
                                     : qe::Kind::AnyValue;
      return qe::Expression::make(k, std::move(agg));
    }
    std::vector<qe::Expression> args;
    args.push_back(std::move(first));
    args.push_back(std::move(second));
    while (match(TokenType::Comma)) args.push_back(parse_expression());
    expect(TokenType::RParen);
    // DISTINCT has no place in the typed node of a several-argument call; the plain call keeps it.
    return plain_function(name, std::move(args), distinct);
  }
  agg.this_ = std::move(first);
  agg.distinct = distinct;
  std::optional<bool> ignore_nulls = parse_null_treatment_inside();
  if (match(TokenType::Having)) {
    // check_word consumes nothing, so one skip below serves both words. Past the failure test, a
    // false `max` can only mean MIN; HAVING MAX y is stored as the pair (y, true).
    bool max = check_word("MAX");
    if (!max && !check_word("MIN")) fail(std::string(call_form_messages::kExpectedMaxOrMin));
    skip();
    agg.having_max = qe::Pair_Expr_Bool{parse_expression(), max};
  }
  if (check(TokenType::Order) && check_next(TokenType::By)) {
    skip();
    skip();
    agg.order_by = parse_ordered_list();
  }
  if (match(TokenType::Limit)) {
    qe::Expression limit = parse_expression();
    // The two-number form is kept as a tuple in written order, without deciding which number is
    // the offset: LIMIT 2, 5 becomes the tuple (2, 5).
    if (match(TokenType::Comma)) {
      std::vector<qe::Expression> pair;
      pair.push_back(std::move(limit));
      pair.push_back(parse_expression());
      limit = tuple_of(std::move(pair));
    }
    agg.limit = std::move(limit);
  }
  expect(TokenType::RParen);
  if (auto filter = parse_filter_clause()) agg.filter = std::move(*filter);
  // A null treatment inside the parentheses wins, and then the words after them are not examined.
  // FILTER is read first, so the outer form has to follow it.
  if (!ignore_nulls) ignore_nulls = parse_null_treatment_after();
  if (ignore_nulls) agg.ignore_nulls = *ignore_nulls;
  return qe::Expression::make(kind, std::move(agg));
}

qe::Expression Parser::parse_count_aggregate(const std::string& name) {
  qe::CountFunc c;
  c.original_name = name;
  // Deliberately empty: COUNT() leaves the argument unset and `star` false, and the closing
  // parenthesis is consumed by the shared expect below.
  if (check(TokenType::RParen)) {
  } else if (match(TokenType::Star)) {
    c.star = true;
  } else if (match(TokenType::All)) {
    c.this_ = parse_expression();
  } else if (match(TokenType::Distinct)) {
    c.distinct = true;
    qe::Expression first = parse_expression();
    // CountFunc has a single argument field, so COUNT(DISTINCT a, b) stores the tuple (a, b),
    // while COUNT(DISTINCT a) stores a itself.
    if (match(TokenType::Comma)) {
      std::vector<qe::Expression> items;
      items.push_back(std::move(first));
      do {
        items.push_back(parse_expression());
      } while (match(TokenType::Comma));
      first = tuple_of(std::move(items));
    }
    c.this_ = std::move(first);
  } else {
    qe::Expression arg = parse_expression();
    if (is(DialectType::ClickHouse) && match(TokenType::As)) {
      qe::Alias a;
      a.this_ = std::move(arg);
      a.alias = expect_identifier_or_keyword();
      arg = qe::Expression::make(qe::Kind::Alias, std::move(a));
    }
    // Without DISTINCT, several arguments do not become a tuple: COUNT(a, b) turns into a plain
    // call and `c` is dropped.
    if (match(TokenType::Comma)) {
      std::vector<qe::Expression> args;
      args.push_back(std::move(arg));
      do {
        args.push_back(parse_expression());
      } while (match(TokenType::Comma));
      expect(TokenType::RParen);
      return plain_function(name, std::move(args));
    }
    c.this_ = std::move(arg);
  }
  std::optional<bool> ignore_nulls = parse_null_treatment_inside();
  expect(TokenType::RParen);
  if (auto filter = parse_filter_clause()) c.filter = std::move(*filter);
  if (!ignore_nulls) ignore_nulls = parse_null_treatment_after();
  if (ignore_nulls) c.ignore_nulls = *ignore_nulls;
  return qe::Expression::make(qe::Kind::Count, std::move(c));
}

qe::Expression Parser::parse_listagg(const std::string& /*name*/) {
  qe::ListAggFunc l;
  l.distinct = match(TokenType::Distinct);
  l.this_ = parse_expression();
  if (match(TokenType::Comma)) l.separator = parse_expression();
  if (match(TokenType::On)) {
    if (check_identifier_word("OVERFLOW")) {
      skip();
      if (match_identifier_word("ERROR")) {
        l.on_overflow = qe::ListAggOverflow(qe::ListAggOverflow_Error{});
      } else if (match(TokenType::Truncate)) {
        // The filler is taken only if it is a string literal. The count stays on unless WITHOUT is
        // written, so TRUNCATE '..' and TRUNCATE '..' WITH COUNT give the same node.
        qe::ListAggOverflow_Truncate t;
        if (check(TokenType::String)) t.filler = parse_expression();
        t.with_count = true;
        if (match(TokenType::With)) {
          match_identifier_word("COUNT");
        } else if (match_identifier_word("WITHOUT")) {
          match_identifier_word("COUNT");
          t.with_count = false;
        }
        l.on_overflow = qe::ListAggOverflow(std::move(t));
      }
    }
  }
  expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::ListAgg, std::move(l));
}

// `group_concat` selects both the meaning of the commas and the node type. When it is false the
// second argument is the separator; when it is true the separator comes only from the SEPARATOR
// keyword.
qe::Expression Parser::parse_string_agg(bool group_concat) {
  bool distinct = match(TokenType::Distinct);
  qe::Expression value = parse_expression();
  std::optional<qe::Expression> separator;
  if (group_concat) {
    std::vector<qe::Expression> parts;
    parts.push_back(std::move(value));
    while (match(TokenType::Comma)) {
      // The comma is already consumed here, so one standing before SEPARATOR or ORDER is dropped:
      // GROUP_CONCAT(a, SEPARATOR ';') parses like GROUP_CONCAT(a SEPARATOR ';').
      if (check(TokenType::Separator) || check(TokenType::Order)) break;
      parts.push_back(parse_expression());
    }
    // A single value stays as it is, while GROUP_CONCAT(a, b, c) aggregates over CONCAT(a, b, c).
    if (parts.size() == 1) {
      value = std::move(parts.front());
    } else {
      value = plain_function("CONCAT", std::move(parts));
    }
  } else if (match(TokenType::Comma)) {
    separator = parse_expression();
  }
  std::optional<std::vector<qe::Ordered>> order_by;
  if (check(TokenType::Order) && check_next(TokenType::By)) {
    skip();
    skip();
    order_by = parse_ordered_list();
  }
  if (group_concat && match(TokenType::Separator)) separator = parse_expression();
  std::optional<qe::Expression> limit;
  if (match(TokenType::Limit)) limit = parse_expression();
  expect(TokenType::RParen);
  std::optional<qe::Expression> filter = parse_filter_clause();
  // Generic because the two node types share these field names but not a type. It moves out of the
  // captured locals, so it may run only once per call.
  auto fill = [&](auto& f) {
    f.this_ = std::move(value);
    if (separator) f.separator = std::move(*separator);
    if (order_by) f.order_by = std::move(*order_by);
    f.distinct = distinct;
    if (filter) f.filter = std::move(*filter);
    if (limit) f.limit = std::move(*limit);
  };
  if (group_concat) {
    qe::GroupConcatFunc g;
    fill(g);
    return qe::Expression::make(qe::Kind::GroupConcat, std::move(g));
  }
  qe::StringAggFunc s;
  fill(s);
  return qe::Expression::make(qe::Kind::StringAgg, std::move(s));
}

qe::Expression Parser::parse_array_aggregate(const std::string& name) {
  std::vector<qe::Expression> args;
  if (check(TokenType::Select)) {
    args.push_back(parse_select_with_set_operations());
    expect(TokenType::RParen);
    return plain_function(name, std::move(args));
  }
  if (match(TokenType::RParen)) return plain_function(name, {});
  // Two tokens tell a parenthesized query from a parenthesized value: ARRAY((a + b), c) must reach
  // parse_function_arguments with its inner parenthesis unread.
  if (check(TokenType::LParen) && (check_next(TokenType::Select) || check_next(TokenType::With))) {
    skip();
    qe::Subquery sub;
    sub.this_ = parse_statement();
    expect(TokenType::RParen);
    // LIMIT and OFFSET after the inner parenthesis belong to the Subquery node, not to the
    // statement within it. The expect above closed the subquery; the one below closes ARRAY.
    if (match(TokenType::Limit)) {
      qe::Limit l;
      l.this_ = parse_expression();
      sub.limit = std::move(l);
    }
    if (match(TokenType::Offset)) {
      qe::Offset o;
      o.this_ = parse_expression();
      if (match(TokenType::Row) || match(TokenType::Rows)) o.rows = true;
      sub.offset = std::move(o);
    }
    expect(TokenType::RParen);
    args.push_back(qe::Expression::make(qe::Kind::Subquery, std::move(sub)));
    return plain_function(name, std::move(args));
  }
  args = parse_function_arguments();
  expect(TokenType::RParen);
  return plain_function(name, std::move(args));
}

qe::Expression Parser::parse_map_or_list(const std::string& name, bool list) {
  if (is(DialectType::Materialize) && check(TokenType::Select)) {
    qe::Expression query = parse_select_with_set_operations();
    expect(TokenType::RParen);
    if (list) {
      qe::List l;
      l.expressions.push_back(std::move(query));
      return qe::Expression::make(qe::Kind::List, std::move(l));
    }
    qe::ToMap m;
    m.this_ = std::move(query);
    return qe::Expression::make(qe::Kind::ToMap, std::move(m));
  }
  // The test of `list` comes first so that MAP never consumes a DISTINCT.
  bool distinct = list && match(TokenType::Distinct);
  std::vector<qe::Expression> args;
  if (!check(TokenType::RParen)) args = parse_function_arguments();
  if (!list) {
    expect(TokenType::RParen);
    return plain_function(name, std::move(args));
  }
  bool modified = distinct;
  std::vector<qe::Ordered> order_by;
  if (match(TokenType::Order)) {
    expect(TokenType::By);
    order_by = parse_ordered_list();
    modified = true;
  }
  std::optional<qe::Expression> limit;
  if (match(TokenType::Limit)) {
    limit = parse_expression();
    modified = true;
  }
  expect(TokenType::RParen);
  std::optional<qe::Expression> filter = parse_filter_clause();
  // LIST stays a plain call unless a modifier was written: LIST(x) gives a Function, while
  // LIST(DISTINCT x) or LIST(x) with a FILTER gives an AggregateFunction, which has fields for
  // them.
  if (!modified && !filter) return plain_function(name, std::move(args));
  qe::AggregateFunction f;
  f.name = name;
  f.args = std::move(args);
  f.distinct = distinct;
  if (filter) f.filter = std::move(*filter);
  f.order_by = std::move(order_by);
  if (limit) f.limit = std::move(*limit);
  return qe::Expression::make(qe::Kind::AggregateFunction, std::move(f));
}

}  // namespace quilm_sql::parser
