// Forms of the long-named typed functions (SUBSTRING, TO_NUMBER, DATE_PART and the
// constructors, TRY_CAST ...), the XML constructors, TRANSFORM with its lambda arguments, the
// ClickHouse bit-function chains and ClickHouse OVERLAY.
#include <utility>

#include "quilm_sql/function_registry.h"
#include "quilm_sql/parser/typed_functions.h"

namespace quilm_sql::parser {

namespace typed {

namespace {

// TSQL's date-part codes and the unit each stands for. The unit names themselves are no codes.
struct DatePartCode {
  std::string_view unit;
  // A std::initializer_list does not own its elements. It works as a member here because the table
  // below is initialised in place and has static lifetime, so the arrays behind the lists last as
  // long as the table. Assigning a new list to it later would leave it dangling.
  std::initializer_list<std::string_view> codes;
};

// Codes must be upper case, because the lookup compares them with an upper-cased name. The rows
// are searched in order and the first hit wins, so a code belongs in one row only. Near spellings
// differ: M is MONTH but N and MI are MINUTE, and Y is DAYOFYEAR but YY is YEAR.
const DatePartCode kTsqlDateParts[] = {
    {"YEAR", {"YY", "YR", "YYY", "YRS", "YYYY", "YEARS"}},
    {"QUARTER", {"Q", "QQ", "QTR", "QTRS", "QUARTERS"}},
    {"MONTH", {"M", "MM", "MON", "MONS", "MONTHS"}},
    {"WEEK", {"W", "WK", "WY", "WW", "WOY", "WEEKOFYEAR"}},
    {"WEEKISO", {"ISOWK", "ISOWW", "ISO_WEEK", "WEEK_ISO", "WEEKOFYEARISO", "WEEKOFYEAR_ISO"}},
    {"DAY", {"D", "DD", "DAYS", "DAYOFMONTH"}},
    {"DAYOFYEAR", {"Y", "DY", "DOY"}},
    {"DAYOFWEEK", {"DW", "DOW", "WEEKDAY"}},
    {"HOUR", {"H", "HH", "HR", "HRS", "HOURS"}},
    {"MINUTE", {"N", "MI", "MIN", "MINS", "MINUTES"}},
    {"SECOND", {"S", "SS", "SEC", "SECS", "SECONDS"}},
    {"MILLISECOND",
     {"MS", "MSEC", "MSECS", "MSECOND", "MSECONDS", "MILLISEC", "MILLISECS", "MILLISECON",
      "MILLISECONDS"}},
    {"MICROSECOND",
     {"US", "MCS", "USEC", "USECS", "USECOND", "USECONDS", "MICROSEC", "MICROSECS",
      "MICROSECONDS"}},
    {"NANOSECOND", {"NS", "NSEC", "NSECOND", "NANOSEC", "NSECONDS", "NANOSECS"}},
    {"DECADE", {"DEC", "DECS", "DECADES"}},
    {"CENTURY", {"C", "CENT", "CENTS", "CENTURIES"}},
    {"MILLENNIUM", {"MIL", "MILS", "MILLENIA"}},
    {"TIMEZONE_HOUR", {"TZH"}},
    {"TIMEZONE_MINUTE", {"TZ", "TZM", "TZOFFSET"}},
};

// The pointer leads into the expression passed in, so it must not be used once that is moved or
// destroyed. A column with a table qualifier gives null: `d` can be a date-part code, `t.d`
// cannot.
const std::string* bare_name_or_var(const qe::Expression& e) {
  if (e.is(qe::Kind::Identifier)) return &e.as<qe::Identifier>().name;
  if (e.is(qe::Kind::Column) && !e.as<qe::Column>().table) return &e.as<qe::Column>().name.name;
  if (e.is(qe::Kind::Var)) return &e.as<qe::Var>().this_;
  return nullptr;
}

// While split_half is set the answer is no, whatever the kind of the current token.
bool at_name_token(const Parser& p) {
  if (p.at_end() || p.split_half) return false;
  TokenType k = p.peek().token_type;
  return k == TokenType::Identifier || k == TokenType::QuotedIdentifier || k == TokenType::Var;
}

// A word test that never matches string-like tokens.
bool check_text_word(const Parser& p, std::string_view word) {
  // The end test must come first, since the other two peek at the current token. The quoted string
  // 'NAME' does not match the word NAME.
  return !p.at_end() && !is_string_like(p.peek().token_type) &&
         equals_ignore_case(p.peek().text(), word);
}

// ROW after a TRANSFORM argument list or script: the row format when FORMAT follows, else
// nothing (ROW stays consumed).
std::optional<qe::Expression> parse_row(Parser& p) {
  if (!p.match(TokenType::Format)) return std::nullopt;
  return p.parse_row_format();
}

}  // namespace

// A TSQL date-part code as the unit it stands for; anything else unchanged.
qe::Expression normalize_tsql_date_part(qe::Expression unit) {
  const std::string* name = bare_name_or_var(unit);
  if (name == nullptr) return unit;
  // The upper-cased copy is only for the lookup. `dd` becomes a Var holding DAY, while `day`,
  // which is no code, falls through the loop and is returned with its own spelling.
  std::string upper = ascii_upper(*name);
  for (const DatePartCode& row : kTsqlDateParts)
    for (std::string_view code : row.codes)
      if (code == upper) return var_node(std::string(row.unit));
  return unit;
}

// Starts after the opening parenthesis, like the other readers here, and consumes the closing one.
// The comma, FOR and FROM forms build a Substring node; the SIMILAR form and a lone argument
// become plain calls.
qe::Expression read_Substring(Parser& p, const Call& c) {
  qe::SubstringFunc f;
  f.this_ = argument_step(p);
  if (p.match(TokenType::Comma)) {
    f.start = argument_step(p);
    if (p.match(TokenType::Comma)) f.length = argument_step(p);
  } else if (p.match(TokenType::For)) {
    f.from_for_syntax = true;
    f.length = argument_step(p);
    // FOR may come first: `FOR 3 FROM 2` gives length 3 and start 2, the same fields as `FROM 2
    // FOR 3`. With FOR alone the start is filled in as 1, so `SUBSTRING(s FOR 3)` takes the first
    // three characters.
    f.start = p.match(TokenType::From) ? argument_step(p) : qe::Expression::number(1);
  } else if (p.match(TokenType::From)) {
    f.from_for_syntax = true;
    f.start = argument_step(p);
    if (p.match(TokenType::For)) f.length = argument_step(p);
  } else if (p.match_word("SIMILAR")) {
    // SUBSTRING(s SIMILAR pattern ESCAPE e), the regular-expression form of SUBSTRING(s, pattern,
    // e).
    std::vector<qe::Expression> args;
    // The subject is moved out of f, so this branch must return its own node and not reach the
    // code after the chain, which would build a Substring without a subject.
    args.push_back(std::move(f.this_));
    args.push_back(p.parse_bitwise_or());
    if (p.match(TokenType::Escape)) args.push_back(p.parse_bitwise_or());
    p.expect(TokenType::RParen);
    return plain(c.name, std::move(args));
  } else {
    p.expect(TokenType::RParen);
    std::vector<qe::Expression> args;
    args.push_back(std::move(f.this_));
    return plain(c.name, std::move(args));
  }
  p.expect(TokenType::RParen);
  set_opt(f.original_name, duckdb_written_name(p, c));
  return qe::Expression::make(qe::Kind::Substring, std::move(f));
}

qe::Expression read_Normalize(Parser& p, const Call&) {
  std::vector<qe::Expression> args;
  args.push_back(p.parse_expression());
  if (p.match(TokenType::Comma)) args.push_back(p.parse_expression());
  p.expect(TokenType::RParen);
  // The helper works on a whole argument list, which is why the arguments are collected in a
  // vector first and moved into the node's fields only afterwards.
  normalize_date_unit_argument(p.dialect, "NORMALIZE", args);
  qe::Normalize n;
  n.this_ = std::move(args[0]);
  if (args.size() > 1) n.form = std::move(args[1]);
  return qe::Expression::make(qe::Kind::Normalize, std::move(n));
}

qe::Expression read_ToNumber(Parser& p, const Call& c) {
  std::vector<qe::Expression> args = p.parse_function_args_list();
  p.expect(TokenType::RParen);
  // ToNumber holds four arguments; a call with more stays as written.
  if (args.size() > 4) return plain(c.name, std::move(args));
  qe::ToNumber t;
  // An empty call is accepted and gets a Null node as its value. Arguments are assigned by
  // position: `TO_NUMBER(s, f, 10, 2)` gives format f, precision 10 and scale 2.
  t.this_ = args.empty() ? qe::Expression(qe::Kind::Null) : std::move(args[0]);
  if (args.size() > 1) t.format = std::move(args[1]);
  if (args.size() > 2) t.precision = std::move(args[2]);
  if (args.size() > 3) t.scale = std::move(args[3]);
  // The canonical name is tested, not the written one, so other names that map to TRY_TO_NUMBER
  // set the flag as well.
  if (c.canonical == "TRY_TO_NUMBER") t.safe = true_literal();
  return qe::Expression::make(qe::Kind::ToNumber, std::move(t));
}

qe::Expression read_DatePart(Parser& p, const Call& c) {
  qe::Expression unit = p.parse_expression();
  if (p.is(DialectSet{DialectType::TSQL, DialectType::Fabric}))
    unit = normalize_tsql_date_part(std::move(unit));
  // Both separators lead to the same argument list, so `DATE_PART(day FROM d)` and `DATE_PART(day,
  // d)` give the same node.
  if (!p.match(TokenType::Comma) && !p.match(TokenType::From))
    p.fail("Expected FROM or comma in DATE_PART");
  qe::Expression value = p.parse_expression();
  p.expect(TokenType::RParen);
  if (p.is(DialectType::Snowflake) && is_date_part_word_argument(unit))
    unit = word_argument_to_var(std::move(unit));
  std::vector<qe::Expression> args;
  args.push_back(std::move(unit));
  args.push_back(std::move(value));
  normalize_date_unit_argument(p.dialect, "DATE_PART", args);
  // Whatever name led here, the call is named DATE_PART unless duckdb_written_name supplies one.
  return plain(duckdb_written_name(p, c).value_or("DATE_PART"), std::move(args));
}

qe::Expression read_FromParts(Parser& p, const Call& c) {
  std::vector<qe::Expression> args = p.parse_expression_list();
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

qe::Expression read_ArrayIntersect(Parser& p, const Call& c) {
  qe::VarArgFunc f;
  // The first argument is read without a test for `)`, so an empty call is not accepted as one
  // with no arguments.
  f.expressions.push_back(p.parse_expression());
  append_comma_expressions(p, f.expressions);
  p.expect(TokenType::RParen);
  f.original_name = c.name;
  return qe::Expression::make(qe::Kind::ArrayIntersect, std::move(f));
}

qe::Expression read_CurrentSchemas(Parser& p, const Call&) {
  qe::CurrentSchemas s;
  // The argument is optional; for `CURRENT_SCHEMAS()` the field stays unset.
  if (!p.check(TokenType::RParen)) s.this_ = p.parse_expression();
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::CurrentSchemas, std::move(s));
}

qe::Expression read_TryCast(Parser& p, const Call&) {
  qe::Cast cast;
  cast.this_ = p.parse_expression();
  // AS is required, and what follows is read as a data type, not as an expression.
  p.expect(TokenType::As);
  cast.to = p.parse_data_type();
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::TryCast, std::move(cast));
}

// ----- XML construction -----

qe::Expression read_XmlElement(Parser& p, const Call& c) {
  // parse_xml_element gives nothing both when it read nothing and when it read items but no
  // element name. The saved position tells the two apart.
  std::size_t start = p.position;
  std::optional<qe::Expression> element = p.parse_xml_element();
  if (!element && p.position != start) {
    // Items read without an element name still carry column references: keep them.
    p.restore({start, false});
    std::vector<qe::Expression> args;
    if (!p.check(TokenType::RParen)) {
      // In `xmlelement(name, a, b)` NAME has no element name after it. The word and its comma are
      // skipped, and the call keeps the arguments a and b.
      if (check_text_word(p, "NAME") && p.peek_at(1) != nullptr &&
          p.peek_at(1)->token_type == TokenType::Comma) {
        p.skip();
        p.skip();
      }
      args = p.parse_expression_list();
    }
    p.expect(TokenType::RParen);
    return plain(c.name, std::move(args));
  }
  p.expect(TokenType::RParen);
  // Reached when nothing was consumed and `)` came next, as in `XMLELEMENT()`.
  if (!element) return plain(c.name, {});
  return std::move(*element);
}

// Values each named by an optional AS, to the closing parenthesis (consumed).
std::vector<qe::Expression> aliased_items(Parser& p) {
  std::vector<qe::Expression> items;
  if (!p.check(TokenType::RParen)) {
    do {
      qe::Expression value = p.parse_expression();
      // After an explicit AS a keyword can serve as the name, so `x AS order` is read as an alias.
      if (p.match(TokenType::As)) value = alias_node(std::move(value), p.expect_identifier_or_keyword());
      items.push_back(std::move(value));
    } while (p.match(TokenType::Comma));
  }
  p.expect(TokenType::RParen);
  return items;
}

// The name is fixed in upper case here, while read_XmlForest keeps the one the call carries.
qe::Expression read_XmlAttributes(Parser& p, const Call&) {
  return plain("XMLATTRIBUTES", aliased_items(p));
}

qe::Expression read_XmlForest(Parser& p, const Call& c) { return plain(c.name, aliased_items(p)); }

qe::Expression read_XmlComment(Parser& p, const Call&) {
  std::vector<qe::Expression> items;
  if (!p.check(TokenType::RParen)) items = p.parse_expression_list();
  p.expect(TokenType::RParen);
  return plain("XMLCOMMENT", std::move(items));
}

// ----- TRANSFORM -----

qe::Expression read_Transform(Parser& p, const Call& c) {
  std::vector<qe::Expression> args;
  if (!p.check(TokenType::RParen)) args = p.parse_args_with_lambdas();
  p.expect(TokenType::RParen);
  qe::QueryTransform t;
  std::optional<qe::Expression> row_before;
  if (p.match(TokenType::Row)) row_before = parse_row(p);
  if (p.match_word("RECORDWRITER")) t.record_writer = p.parse_expression();
  // USING decides what the call was. `TRANSFORM(arr, x -> x + 1)` has none and stays a plain
  // function; `TRANSFORM(a, b) USING 'cat' AS (c)` becomes a QueryTransform with a and b as its
  // expressions and 'cat' as its script.
  if (!p.match(TokenType::Using)) {
    qe::Expression f = plain(c.name, std::move(args));
    // plain() takes only a name and arguments, so the quoting of the name has to be put on the
    // finished node.
    f.as<qe::Function>().quoted = c.quoted;
    return f;
  }
  t.expressions = std::move(args);
  if (row_before) t.row_format_before = std::move(*row_before);
  t.command_script = p.parse_expression();
  if (p.match(TokenType::As)) {
    if (std::optional<qe::Expression> schema = p.parse_column_list_schema(std::nullopt))
      t.schema = std::move(*schema);
  }
  // The clauses after the script are tried once each in a fixed order: AS, ROW FORMAT,
  // RECORDREADER.
  if (p.match(TokenType::Row)) {
    if (std::optional<qe::Expression> format = parse_row(p)) t.row_format_after = std::move(*format);
  }
  if (p.match_word("RECORDREADER")) t.record_reader = p.parse_expression();
  return qe::Expression::make(qe::Kind::QueryTransform, std::move(t));
}

}  // namespace typed

// Reads the inside of the call and leaves the closing parenthesis to the caller. An empty result
// may come after tokens were consumed, so a caller must compare positions and rewind, as
// read_XmlElement does.
std::optional<qe::Expression> Parser::parse_xml_element() {
  std::optional<qe::Expression> name;
  std::optional<qe::Expression> evalname;
  if (typed::check_text_word(*this, "evalname")) {
    skip();
    std::size_t after = position;
    // A failure before any token was consumed means that no name expression follows, as when a
    // comma comes straight after the word; the name then stays unset. A failure further in is a
    // real error in the expression and is passed on.
    try {
      name = parse_bitwise_or();
      // Set only after the name was read, so the flag never stands without a name.
      evalname = typed::true_literal();
    } catch (const ParseFailure&) {
      if (position != after) throw;
    }
  } else {
    // The word NAME is optional: an identifier or a string directly after the parenthesis is taken
    // as the element's name too. Only with NAME may it be a keyword.
    const bool named = typed::check_text_word(*this, "name");
    if (named) skip();
    if (!at_end() && !split_half) {
      TokenType k = peek().token_type;
      // After NAME any word is the element's name, a keyword too (`xmlelement(name proc)`).
      if (k == TokenType::Identifier || k == TokenType::QuotedIdentifier || k == TokenType::Var ||
          k == TokenType::String || (named && check_keyword() && k != TokenType::Comma &&
                                     k != TokenType::RParen))
        name = identifier_node(advance_text(), k == TokenType::QuotedIdentifier);
    }
  }
  std::vector<qe::Expression> items;
  if (match(TokenType::Comma)) items = parse_expression_list();
  // Items already read are dropped here; read_XmlElement gets them back by rewinding and reading
  // the list again.
  if (!name) return std::nullopt;
  qe::XMLElement e;
  e.this_ = std::move(*name);
  e.expressions = std::move(items);
  typed::set_opt(e.evalname, std::move(evalname));
  return qe::Expression::make(qe::Kind::XMLElement, std::move(e));
}

// Reads at least one item, so the caller must handle an empty list first, as read_Transform does.
// The closing parenthesis is left unread.
std::vector<qe::Expression> Parser::parse_args_with_lambdas() {
  std::vector<qe::Expression> items;
  while (true) {
    std::optional<qe::Expression> item;
    bool name_like = typed::at_name_token(*this) || (!at_end() && check_nonreserved_keyword());
    if (name_like) {
      // Whether a name opens a lambda shows only after it, or after a type that follows it, so the
      // position is kept for a second reading.
      Mark at_name = save();
      std::string parameter = advance_text();
      // To be called only once the arrow is skipped, because it reads the body from the current
      // token. It makes one parameter; parameter_types stays empty when the parameter has no type.
      auto lambda = [&](std::optional<qe::DataType> type) {
        qe::LambdaExpr l;
        qe::Identifier id;
        id.name = parameter;
        l.parameters.push_back(std::move(id));
        l.body = parse_expression();
        if (type) l.parameter_types.push_back(std::move(*type));
        return qe::Expression::make(qe::Kind::Lambda, std::move(l));
      };
      if (arrow_opens_lambda()) {
        skip();
        item = lambda(std::nullopt);
      } else if (check_data_type_name() && !check(TokenType::ColonEq) &&
                 !check(TokenType::FArrow)) {
        // The type is read on trial: `x INT -> x + 1` has an arrow after it and gives a typed
        // lambda. Without the arrow item stays empty and the type is discarded. The tests for `:=`
        // and `=>` above keep named arguments out of this branch.
        qe::DataType type = parse_data_type();
        if (arrow_opens_lambda()) {
          skip();
          item = lambda(std::move(type));
        }
      }
      if (!item) {
        // Goes back to before the name, so that in `a + 1` the expression parser sees the a as
        // well.
        restore(at_name);
        item = parse_expression();
      }
    } else {
      item = parse_expression();
    }
    items.push_back(std::move(*item));
    if (!match(TokenType::Comma)) return items;
  }
}

Error Parser::unbalanced_function_chain_error() const {
  return error_at_current("Unbalanced function call chain");
}

// Reads nested ClickHouse bit-function calls with an explicit stack instead of recursion, one
// frame for each call still open. It starts after the outer opening parenthesis and returns when
// the outer call is closed. In `bitAnd(bitOr(a, 1), 2)` bitOr is pushed over bitAnd, closed with a
// and 1, and becomes the first argument of bitAnd.
qe::Expression Parser::parse_clickhouse_simple_function_chain(const std::string& name, bool quoted) {
  struct FunctionFrame {
    std::string name;
    std::vector<qe::Expression> arguments;
    bool quoted = false;
  };
  std::vector<FunctionFrame> stack;
  stack.push_back({name, {}, quoted});
  // Pops the innermost open call and builds its node. The frame is moved out before the pop, which
  // destroys the stack's own copy.
  auto close = [&]() -> qe::Expression {
    if (stack.empty()) fail_with(unbalanced_function_chain_error());
    FunctionFrame frame = std::move(stack.back());
    stack.pop_back();
    qe::Expression f = build_plain_function(std::move(frame.name), std::move(frame.arguments));
    f.as<qe::Function>().quoted = frame.quoted;
    return f;
  };
  while (true) {
    std::optional<qe::Expression> pending;
    if (typed::at_name_token(*this)) {
      Mark at_name = save();
      bool inner_quoted = peek().token_type == TokenType::QuotedIdentifier;
      qe::Identifier inner = expect_plain_identifier();
      std::string upper_inner = ascii_upper(inner.name);
      // The result is a view and owns no text, so upper_inner is kept as a named variable for as
      // long as canonical is in use.
      std::string_view canonical = function_registry::canonical_typed_function_name(upper_inner);
      if (match(TokenType::LParen)) {
        if (typed::is_clickhouse_bit_function(canonical)) {
          // The guard bounds function-call nesting on the tokens, so the stack stays bounded.
          stack.push_back({std::move(inner.name), {}, inner_quoted});
          continue;
        }
      }
      // The name was no bit function or had no parenthesis after it. In `bitAnd(abs(a), 1)` both
      // `abs` and its `(` are given back, so that parse_function_argument reads the whole
      // argument.
      restore(at_name);
    }
    // A `)` where an argument could start closes a call such as `bitOr()`. If an outer call is
    // still open, the finished one becomes its next argument.
    if (match(TokenType::RParen)) {
      qe::Expression done = close();
      if (stack.empty()) return done;
      pending = std::move(done);
    } else {
      pending = parse_function_argument();
    }
    // Gives the pending value to the innermost open call. A comma leaves the loop for the next
    // argument; a `)` finishes that call and makes it the pending value of the one around it, so a
    // run such as `))` is unwound here.
    while (true) {
      if (stack.empty()) fail_with(unbalanced_function_chain_error());
      stack.back().arguments.push_back(std::move(*pending));
      if (match(TokenType::Comma)) break;
      expect(TokenType::RParen);
      qe::Expression done = close();
      if (stack.empty()) return done;
      pending = std::move(done);
    }
  }
}

// Starts after the opening parenthesis. Only the PLACING ... FROM form under the name OVERLAY
// gives an Overlay node; the other forms become plain calls with their arguments in the order
// written.
qe::Expression Parser::parse_overlay(const std::string& name, bool quoted, std::string_view upper) {
  auto call = [&](std::vector<qe::Expression> args) {
    qe::Expression f = build_plain_function(name, std::move(args));
    f.as<qe::Function>().quoted = quoted;
    return f;
  };
  if (match(TokenType::RParen)) return call({});
  std::vector<qe::Expression> args;
  args.push_back(parse_expression());
  if (match(TokenType::Placing)) {
    args.push_back(parse_expression());
    if (match(TokenType::From)) {
      args.push_back(parse_expression());
      if (match(TokenType::For)) args.push_back(parse_expression());
      expect(TokenType::RParen);
      // Another name used with the same keywords keeps its own name, and its arguments become an
      // ordinary list.
      if (upper != "OVERLAY") return call(std::move(args));
      qe::OverlayFunc f;
      f.this_ = std::move(args[0]);
      f.replacement = std::move(args[1]);
      f.from = std::move(args[2]);
      // `PLACING r FROM 3 FOR 2` leaves four arguments, the last being the length. Without FOR
      // there are three and length stays unset.
      if (args.size() == 4) f.length = std::move(args[3]);
      return qe::Expression::make(qe::Kind::Overlay, std::move(f));
    }
    // PLACING without FROM: further arguments may follow after commas.
    typed::append_comma_expressions(*this, args);
    expect(TokenType::RParen);
    return call(std::move(args));
  }
  // Commas may repeat, but FROM with its optional FOR ends the list: `OVERLAY(a, b FROM 3 FOR 2)`
  // gives the four arguments a, b, 3 and 2.
  while (true) {
    if (match(TokenType::Comma)) {
      args.push_back(parse_expression());
      continue;
    }
    if (match(TokenType::From)) {
      args.push_back(parse_expression());
      if (match(TokenType::For)) args.push_back(parse_expression());
    }
    break;
  }
  expect(TokenType::RParen);
  return call(std::move(args));
}

}  // namespace quilm_sql::parser
