// Forms of the string search and editing, date and time, numeric, null-value, conversion and
// structural functions.
#include <utility>

#include "quilm_sql/parser/typed_functions.h"

namespace quilm_sql::parser {

namespace typed {

namespace {

// Argument orders differ by spelling, so readers sort their operands first: s is the text searched
// and t the text sought. Position and occurrence are separate fields, and callers pass nullopt for
// the one their form lacks.
qe::Expression str_position(qe::Expression s, std::optional<qe::Expression> t,
                            std::optional<qe::Expression> position,
                            std::optional<qe::Expression> occurrence) {
  qe::StrPosition f;
  f.this_ = std::move(s);
  set_opt(f.substr, std::move(t));
  set_opt(f.position, std::move(position));
  set_opt(f.occurrence, std::move(occurrence));
  return qe::Expression::make(qe::Kind::StrPosition, std::move(f));
}

// DuckDB names instr(s, t) and strpos(s, t) as written, and POSITION(t IN s), which reads into
// the same node, as a call of its main schema: the calls keep their names in DuckDB.
qe::Expression named_in_duckdb(const Parser& p, const Call& c, qe::Expression position) {
  if (p.is(DialectType::DuckDB)) position.as<qe::StrPosition>().original_name = c.name;
  return position;
}

// Stands in as the searched text when POSITION has a single argument outside ClickHouse, since the
// builder requires that operand while the sought text is optional.
qe::Expression empty_string() {
  return qe::Expression::make(qe::Kind::Literal, qe::Literal(qe::Literal_String{std::string()}));
}

// Both ClickHouse alias steps of a POSITION item, the AS step first.
qe::Expression position_item_alias(Parser& p, qe::Expression e) {
  return p.parse_clickhouse_argument_alias(p.parse_clickhouse_as_alias(std::move(e)));
}

// A bitwise-OR operand, or nothing when the attempt failed without consuming a token; a failure
// after consuming tokens is the error.
std::optional<qe::Expression> bitwise_operand(Parser& p) {
  // The start position is what tells the two failures apart. parse_position uses the quiet one to
  // end its item list, while an operand that breaks off halfway must still surface as an error.
  std::size_t start = p.position;
  try {
    return p.parse_bitwise_or();
  } catch (const ParseFailure&) {
    if (p.position != start) throw;
    return std::nullopt;
  }
}

qe::Expression overlay_node(qe::Expression s, qe::Expression r, qe::Expression from,
                            std::optional<qe::Expression> length) {
  qe::OverlayFunc f;
  f.this_ = std::move(s);
  f.replacement = std::move(r);
  f.from = std::move(from);
  set_opt(f.length, std::move(length));
  return qe::Expression::make(qe::Kind::Overlay, std::move(f));
}

// A phrase of words in consecutive tokens, consumed only as a whole.
bool match_phrase(Parser& p, std::initializer_list<std::string_view> words) {
  std::size_t i = 0;
  for (std::string_view w : words) {
    // The first word goes through peek, which needs the at_end test before it; later words go
    // through peek_at, whose null result ends the attempt.
    const ParserToken* t = i == 0 ? (p.at_end() ? nullptr : &p.peek()) : p.peek_at(i);
    // String-like tokens are refused, so a quoted 'IN' cannot pass for the keyword even though its
    // text is equal.
    if (t == nullptr || is_string_like(t->token_type) || !equals_ignore_case(t->text(), w))
      return false;
    ++i;
  }
  // Tokens are skipped only after every word has matched. A caller can therefore try several
  // phrases from the same place: IN BOOLEAN MODE fails the natural-language phrase at its second
  // word and leaves IN unread.
  for (std::size_t k = 0; k < i; ++k) p.skip();
  return true;
}

bool is_string_literal(const qe::Expression& e) {
  return e.is(qe::Kind::Literal) && e.as<qe::Literal>().get_if<qe::Literal_String>() != nullptr;
}

// The text a Snowflake DATEDIFF unit argument names: a string, a bare word, or a string cast to
// a character type.
std::optional<std::string> unit_argument_text(const qe::Expression& e) {
  if (is_string_literal(e)) return e.as<qe::Literal>().get_if<qe::Literal_String>()->_0;
  if (e.is(qe::Kind::Identifier)) return e.as<qe::Identifier>().name;
  // A column counts as a bare word only without a table qualifier: day gives a unit text, t.day
  // does not.
  if (e.is(qe::Kind::Column) && !e.as<qe::Column>().table) return e.as<qe::Column>().name.name;
  if (e.is(qe::Kind::Var)) return e.as<qe::Var>().this_;
  if (!e.is(qe::Kind::Cast)) return std::nullopt;
  const auto& cast = e.as<qe::Cast>();
  // A cast with a format or a default is more than a respelled string, and a cast of anything but
  // a string literal has no text to read; both give nothing.
  if (cast.format || cast.default_ || !is_string_literal(cast.this_)) return std::nullopt;
  const qe::DataType& to = cast.to;
  bool text_type = to.is<qe::DataType::Char>() || to.is<qe::DataType::VarChar>() ||
                   to.is<qe::DataType::String>() || to.is<qe::DataType::Text>() ||
                   to.is<qe::DataType::TextWithLength>();
  if (const auto* custom = to.get_if<qe::DataType::Custom>()) {
    // Custom type names are compared whole after upper-casing, so nvarchar(max) passes, while a
    // custom name with a number in the parentheses does not.
    std::string n = ascii_upper(custom->name);
    text_type = n == "VARCHAR" || n == "NVARCHAR" || n == "VARCHAR(MAX)" || n == "NVARCHAR(MAX)";
  }
  if (!text_type) return std::nullopt;
  return cast.this_.as<qe::Literal>().get_if<qe::Literal_String>()->_0;
}

}  // namespace

// The unit a Snowflake DATEDIFF's first argument names, after the Snowflake date-part codes.
std::optional<qe::IntervalUnit> date_part_argument_unit(const qe::Expression& argument) {
  // Wrapping the text in a var node sends strings, bare words and casts through the same unit
  // lookup. An argument without text and a text that is no unit both give nothing, and
  // read_DateDiff then keeps the call as written.
  std::optional<std::string> text = unit_argument_text(argument);
  if (!text) return std::nullopt;
  return datetime_unit_of_argument(var_node(std::move(*text)));
}

// ----- string search and editing -----

qe::Expression read_Instr(Parser& p, const Call& c) {
  // Reading starts behind the opening parenthesis and takes the closing one as well. The third
  // argument is the start position here, unlike in read_Strpos: instr(s, t, 3) sets position to 3
  // and leaves occurrence unset.
  qe::Expression s = p.parse_expression();
  p.expect(TokenType::Comma);
  qe::Expression t = p.parse_expression();
  std::optional<qe::Expression> third;
  if (p.match(TokenType::Comma)) third = p.parse_expression();
  p.expect(TokenType::RParen);
  return named_in_duckdb(
      p, c, str_position(std::move(s), std::move(t), std::move(third), std::nullopt));
}

// Same argument order as read_Instr, but the third argument is the occurrence: strpos(s, t, 2)
// asks for the second match and leaves position unset.
qe::Expression read_Strpos(Parser& p, const Call& c) {
  qe::Expression s = p.parse_expression();
  p.expect(TokenType::Comma);
  qe::Expression t = p.parse_expression();
  std::optional<qe::Expression> third;
  if (p.match(TokenType::Comma)) third = p.parse_expression();
  p.expect(TokenType::RParen);
  return named_in_duckdb(
      p, c, str_position(std::move(s), std::move(t), std::nullopt, std::move(third)));
}

// The sought text comes first here, so the operands are swapped on the way into the node:
// LOCATE('b', 'abc', 2) gives searched text 'abc', sought text 'b' and position 2. With no
// argument or only one the node cannot be filled, and the call stays plain.
qe::Expression read_Locate(Parser& p, const Call& c) {
  if (p.match(TokenType::RParen)) return plain(c.name, {});
  qe::Expression t = p.parse_expression();
  if (p.match(TokenType::RParen)) {
    std::vector<qe::Expression> args;
    args.push_back(std::move(t));
    return plain(c.name, std::move(args));
  }
  p.expect(TokenType::Comma);
  qe::Expression s = p.parse_expression();
  std::optional<qe::Expression> third;
  if (p.match(TokenType::Comma)) third = p.parse_expression();
  p.expect(TokenType::RParen);
  return str_position(std::move(s), std::move(t), std::move(third), std::nullopt);
}

qe::Expression read_Position(Parser& p, const Call&) {
  // parse_position stops before the closing parenthesis, which is taken below. It returns nothing
  // when no operand could be started, as in an empty call, and that is an error here.
  std::optional<qe::Expression> node = p.parse_position();
  if (!node) p.fail("Expected expression in POSITION");
  p.expect(TokenType::RParen);
  return std::move(*node);
}

qe::Expression read_Initcap(Parser& p, const Call&) {
  std::vector<qe::Expression> args;
  args.push_back(p.parse_expression());
  if (p.match(TokenType::Comma)) args.push_back(p.parse_expression());
  p.expect(TokenType::RParen);
  // The unary node has room for one operand, so a second argument is kept by falling back to a
  // plain call, under the fixed upper-case name.
  if (args.size() == 2) return plain("INITCAP", std::move(args));
  return unary_node(qe::Kind::Initcap, std::move(args[0]));
}

// The PLACING form and the comma form with three or four arguments fill the same node. OVERLAY(s
// PLACING r FROM 3) and OVERLAY(s, r, 3) both give replacement r, from 3 and no length.
qe::Expression read_Overlay(Parser& p, const Call& c) {
  qe::Expression s = p.parse_expression();
  if (p.match(TokenType::Placing)) {
    qe::Expression r = p.parse_expression();
    p.expect(TokenType::From);
    qe::Expression from = p.parse_expression();
    std::optional<qe::Expression> length;
    if (p.match(TokenType::For)) length = p.parse_expression();
    p.expect(TokenType::RParen);
    return overlay_node(std::move(s), std::move(r), std::move(from), std::move(length));
  }
  std::vector<qe::Expression> args;
  args.push_back(std::move(s));
  if (p.match(TokenType::Comma)) {
    args.push_back(p.parse_expression());
    if (p.match(TokenType::Comma)) {
      // A second comma settles that the replacement and start are both present. The two collected
      // arguments are moved into the node, so this branch must return and not fall through to the
      // plain call.
      qe::Expression from = p.parse_expression();
      std::optional<qe::Expression> length;
      if (p.match(TokenType::Comma)) length = p.parse_expression();
      p.expect(TokenType::RParen);
      return overlay_node(std::move(args[0]), std::move(args[1]), std::move(from),
                          std::move(length));
    }
  }
  // Reached with one or two arguments only, too few for the node, which requires a replacement and
  // a start.
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

qe::Expression read_Match(Parser& p, const Call&) {
  std::vector<qe::Expression> columns;
  // Outside ClickHouse a leading TABLE and the name behind it become one var, so MATCH(TABLE docs)
  // holds the single column entry TABLE docs. In ClickHouse the word is left to the ordinary
  // expression list.
  if (p.check(TokenType::Table) && !p.is(DialectType::ClickHouse)) {
    p.skip();
    columns.push_back(var_node("TABLE " + p.expect_identifier_or_keyword_text()));
  } else {
    columns = p.parse_expression_list();
  }
  p.expect(TokenType::RParen);
  // AGAINST is what makes this a full-text search. Without it, MATCH is a plain call and the
  // closing parenthesis already read was its end.
  if (!p.check_word("AGAINST")) return plain("MATCH", std::move(columns));
  p.skip();
  p.expect(TokenType::LParen);
  qe::MatchAgainst m;
  // Only a primary is read, because a full expression could take the IN of a following IN BOOLEAN
  // MODE as its own operator.
  m.this_ = p.parse_primary();
  m.expressions = std::move(columns);
  // The expansion phrase is tried directly after the natural-language one, so both join into one
  // modifier. Expansion alone has its own branch below, and with no phrase the modifier stays
  // unset.
  if (match_phrase(p, {"IN", "NATURAL", "LANGUAGE", "MODE"})) {
    m.modifier = var_node(match_phrase(p, {"WITH", "QUERY", "EXPANSION"})
                              ? "IN NATURAL LANGUAGE MODE WITH QUERY EXPANSION"
                              : "IN NATURAL LANGUAGE MODE");
  } else if (match_phrase(p, {"IN", "BOOLEAN", "MODE"})) {
    m.modifier = var_node("IN BOOLEAN MODE");
  } else if (match_phrase(p, {"WITH", "QUERY", "EXPANSION"})) {
    m.modifier = var_node("WITH QUERY EXPANSION");
  }
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::MatchAgainst, std::move(m));
}

// ----- date and time -----

qe::Expression read_DateAdd(Parser& p, const Call& c) {
  std::vector<qe::Expression> args;
  args.push_back(argument_step(p));
  p.expect(TokenType::Comma);
  args.push_back(argument_step(p));
  // The two-argument form has no unit argument in play and returns before any unit handling.
  if (!p.match(TokenType::Comma)) {
    p.expect(TokenType::RParen);
    return plain(c.name, std::move(args));
  }
  args.push_back(argument_step(p));
  p.expect(TokenType::RParen);
  // The first argument is rewritten to a var only when it names a unit, so any other first
  // argument keeps its shape. This runs before the general normalization, which then sees the
  // rewritten list.
  if (p.is(DialectType::Snowflake) && datetime_unit_of_argument(args[0]))
    args[0] = word_argument_to_var(std::move(args[0]));
  normalize_date_unit_argument(p.dialect, c.name, args);
  return plain(c.name, std::move(args));
}

qe::Expression read_DateDiff(Parser& p, const Call& c) {
  std::vector<qe::Expression> args;
  args.push_back(argument_step(p));
  p.expect(TokenType::Comma);
  args.push_back(argument_step(p));
  while (p.match(TokenType::Comma)) args.push_back(argument_step(p));
  p.expect(TokenType::RParen);
  // Only the exact three-argument Snowflake form with a known unit becomes the typed node. The
  // last argument is stored first: DATEDIFF(day, a, b) gives this_ b and expression a.
  if (p.is(DialectType::Snowflake) && args.size() == 3) {
    if (std::optional<qe::IntervalUnit> unit = date_part_argument_unit(args[0])) {
      qe::DateDiffFunc d;
      d.this_ = std::move(args[2]);
      d.expression = std::move(args[1]);
      d.unit = *unit;
      return qe::Expression::make(qe::Kind::DateDiff, std::move(d));
    }
  }
  // The moves above happen only on the path that returns, so the argument list is still whole here
  // for other dialects, other counts and unknown units.
  normalize_date_unit_argument(p.dialect, c.name, args);
  return plain(c.name, std::move(args));
}

qe::Expression read_Extract(Parser& p, const Call& c) {
  // ClickHouse also has an ordinary function of this name. Two tokens of lookahead tell them
  // apart: extract(s, 'x') has a comma second and is read as a call, whereas extract(YEAR FROM d)
  // has FROM second and goes on to the field reader.
  if (p.is(DialectType::ClickHouse) && !p.at_end()) {
    TokenType k = p.peek().token_type;
    const ParserToken* next = p.peek_at(1);
    bool lead = k == TokenType::Identifier || k == TokenType::Var || Parser::is_keyword_type(k) ||
                k == TokenType::Number || k == TokenType::String;
    bool follower = next != nullptr &&
                    (next->token_type == TokenType::LParen || next->token_type == TokenType::LBracket ||
                     next->token_type == TokenType::Comma || next->token_type == TokenType::Identifier ||
                     next->token_type == TokenType::Var);
    if (lead && follower) {
      std::vector<qe::Expression> args = p.parse_function_arguments();
      p.expect(TokenType::RParen);
      return plain(c.name, std::move(args));
    }
  }
  // extract('year' FROM d) names its field as a string (PostgreSQL, DuckDB): the field
  // reader takes the string's text like a word.
  const ParserToken* after = p.peek_at(1);
  bool string_field = after != nullptr && after->token_type == TokenType::From;
  // A string not followed by FROM is no field name but the first of ordinary arguments, as in
  // EXTRACT('a', b), and the call stays plain.
  if (p.check(TokenType::String) && !string_field) {
    std::vector<qe::Expression> args = p.parse_expression_list();
    p.expect(TokenType::RParen);
    return plain(c.name, std::move(args));
  }
  qe::ExtractFunc f;
  f.field = p.parse_datetime_field();
  // A comma is accepted in place of FROM; both spellings end in the same node, which does not
  // record which one was written.
  if (!p.match(TokenType::Comma) && !p.match(TokenType::From))
    p.fail("Expected FROM or comma after EXTRACT field");
  f.this_ = argument_step(p);
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Extract, std::move(f));
}

qe::Expression read_LastDay(Parser& p, const Call&) {
  qe::LastDayFunc f;
  f.this_ = p.parse_expression();
  // The second argument is read as a date field and not as an expression, so a form such as
  // WEEK(MONDAY) is understood as one unit.
  if (p.match(TokenType::Comma)) f.unit = p.parse_datetime_field();
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::LastDay, std::move(f));
}

// ----- numbers, null values, conversion, structures -----

qe::Expression read_Floor(Parser& p, const Call& c) {
  qe::FloorFunc f;
  f.this_ = p.parse_expression();
  // A TO unit and a scale exclude each other: the comma below is tried only while no unit is set.
  if (p.match(TokenType::To)) {
    if (auto unit = parse_var(p)) f.to = std::move(*unit);
  }
  if (!f.to && p.match(TokenType::Comma)) f.scale = p.parse_expression();
  // Another comma at this point means an argument the node has no field for. FLOOR(x, 1, 2)
  // arrives here with scale 1 and the comma before 2 still unread.
  if (!p.check(TokenType::Comma)) {
    p.expect(TokenType::RParen);
    return qe::Expression::make(qe::Kind::Floor, std::move(f));
  }
  // More arguments than FLOOR holds: the call stays as written, the TO unit among its arguments.
  std::vector<qe::Expression> args;
  // The fields are moved back out in the order they were written, and the remaining arguments are
  // appended behind them.
  args.push_back(std::move(f.this_));
  if (f.to) args.push_back(std::move(*f.to));
  if (f.scale) args.push_back(std::move(*f.scale));
  append_comma_expressions(p, args);
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

// The argument count picks the meaning: none gives the bare Random node, one is a seed, and two
// are bounds, so RANDOM(1, 10) gives lower 1 and upper 10. The last two share the Rand node.
qe::Expression read_Random(Parser& p, const Call&) {
  if (p.match(TokenType::RParen)) return qe::Expression(qe::Kind::Random);
  qe::Rand r;
  qe::Expression a = p.parse_expression();
  if (p.match(TokenType::Comma)) {
    r.lower = std::move(a);
    r.upper = p.parse_expression();
  } else {
    r.seed = std::move(a);
  }
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Rand, std::move(r));
}

qe::Expression read_IfNull(Parser& p, const Call& c) {
  std::vector<qe::Expression> args = p.parse_expression_list();
  p.expect(TokenType::RParen);
  // Two or more arguments become a Coalesce node that remembers its origin through original_name;
  // a shorter list keeps the call as written.
  if (args.size() < 2) return plain(c.name, std::move(args));
  qe::VarArgFunc f;
  f.expressions = std::move(args);
  // ClickHouse keeps the spelling and letter case of the source, while the other dialects get
  // IFNULL whichever name led here.
  f.original_name = p.is(DialectType::ClickHouse) ? c.name : std::string("IFNULL");
  return qe::Expression::make(qe::Kind::Coalesce, std::move(f));
}

qe::Expression read_Coalesce(Parser& p, const Call& c) {
  qe::VarArgFunc f;
  // An empty argument list is accepted and leaves the node without expressions, so the list reader
  // is not run on a closing parenthesis.
  if (!p.check(TokenType::RParen)) f.expressions = p.parse_expression_list();
  p.expect(TokenType::RParen);
  if (p.is(DialectType::ClickHouse)) f.original_name = c.name;
  return qe::Expression::make(qe::Kind::Coalesce, std::move(f));
}

qe::Expression read_Convert(Parser& p, const Call& c) {
  std::string name = c.upper == "TRY_CONVERT" ? "TRY_CONVERT" : "CONVERT";
  // In these dialects the type comes first, as in CONVERT(INT, x). Whether the first argument is a
  // type shows only after reading it, so the attempt starts from a saved mark.
  if (p.is(DialectSet{DialectType::TSQL, DialectType::Fabric})) {
    Parser::Mark start = p.save();
    // The type word is noted before parsing, because the parsed type can be a plain Char or
    // VarChar that no longer tells NVARCHAR from VARCHAR.
    std::string noted = p.at_end() ? std::string() : ascii_upper(p.peek_text());
    std::optional<qe::DataType> type;
    try {
      type = p.parse_data_type();
    } catch (const ParseFailure&) {
      type.reset();
    }
    // A type counts only if a comma follows it. Otherwise the words read were the start of an
    // expression, and the position is restored below.
    if (type && p.match(TokenType::Comma)) {
      if (noted == "NCHAR" || noted == "NVARCHAR") {
        std::optional<std::uint32_t> length;
        bool character = false;
        if (const auto* ch = type->get_if<qe::DataType::Char>()) {
          character = true;
          if (ch->length) length = *ch->length;
        } else if (const auto* vc = type->get_if<qe::DataType::VarChar>()) {
          character = true;
          if (vc->length) length = *vc->length;
        }
        if (character) {
          // Rebuilds the national type under its written name: NVARCHAR(20) becomes the custom
          // type NVARCHAR(20), and NCHAR without a length stays NCHAR.
          std::string custom = length ? noted + "(" + std::to_string(*length) + ")" : noted;
          type = qe::DataType(qe::DataType::Custom{std::move(custom)});
        }
      }
      std::vector<qe::Expression> args;
      args.push_back(qe::Expression::make(qe::Kind::DataType, std::move(*type)));
      args.push_back(p.parse_expression());
      if (p.match(TokenType::Comma)) args.push_back(p.parse_expression());
      p.expect(TokenType::RParen);
      return plain(std::move(name), std::move(args));
    }
    // Both a failed type parse and a type without a comma may have consumed tokens, so the
    // expression reading below must begin again at the first argument.
    p.restore(start);
  }
  qe::Expression value = p.parse_expression();
  if (p.match(TokenType::Using)) {
    qe::Identifier charset = p.expect_identifier_or_keyword();
    p.expect(TokenType::RParen);
    // CONVERT(x USING cs) is held as a cast to a character set type, so the function name,
    // TRY_CONVERT included, does not enter the node.
    qe::Cast cast;
    cast.this_ = std::move(value);
    cast.to = qe::DataType::CharacterSet{charset_text(charset.name)};
    return qe::Expression::make(qe::Kind::Cast, std::move(cast));
  }
  std::vector<qe::Expression> args;
  args.push_back(std::move(value));
  append_comma_expressions(p, args);
  p.expect(TokenType::RParen);
  return plain(std::move(name), std::move(args));
}

qe::Expression read_Struct(Parser& p, const Call& c) {
  std::vector<qe::Expression> fields;
  // Fields may carry aliases, which a plain expression list would not read, and an empty STRUCT()
  // is allowed.
  if (!p.check(TokenType::RParen)) fields = p.parse_expressions_with_aliases();
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(fields));
}

qe::Expression read_Flatten(Parser& p, const Call& c) {
  std::vector<qe::Expression> args = p.parse_function_arguments();
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

qe::Expression read_RangeN(Parser& p, const Call&) {
  qe::RangeN r;
  // The operand is read at bitwise-OR level so that it stops before BETWEEN, which a full
  // expression would take as its own operator.
  r.this_ = p.parse_bitwise_or();
  p.expect(TokenType::Between);
  if (!p.check(TokenType::RParen) && !p.check(TokenType::Each)) {
    while (true) {
      r.expressions.push_back(p.parse_expression());
      if (p.at_end() || !p.match(TokenType::Comma)) break;
      // A comma directly before EACH or the closing parenthesis ends the list. RANGE_N(d BETWEEN
      // 1, 10 EACH 2) gives expressions 1 and 10 and each 2.
      if (p.check(TokenType::RParen) || p.check(TokenType::Each)) break;
    }
  }
  if (p.match(TokenType::Each)) r.each = p.parse_expression();
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::RangeN, std::move(r));
}

}  // namespace typed

// Reads the inside of POSITION and leaves the closing parenthesis to the caller. Operands are read
// at bitwise-OR level, because a full expression would consume the IN that separates them.
std::optional<qe::Expression> Parser::parse_position() {
  std::optional<qe::Expression> first = typed::bitwise_operand(*this);
  if (!first) return std::nullopt;
  std::vector<qe::Expression> items;
  items.push_back(typed::position_item_alias(*this, std::move(*first)));
  // The IN form has the same order in every dialect, sought text first: POSITION('b' IN 'abc')
  // searches 'abc' for 'b'. It returns at once, so no comma list can follow.
  if (match(TokenType::In)) {
    std::optional<qe::Expression> s = typed::bitwise_operand(*this);
    if (!s) fail("Expected expression after IN in POSITION");
    return typed::str_position(typed::position_item_alias(*this, std::move(*s)),
                               std::move(items[0]), std::nullopt, std::nullopt);
  }
  while (match(TokenType::Comma)) {
    std::optional<qe::Expression> item = typed::bitwise_operand(*this);
    // A comma with no operand behind it ends the list quietly, so the items read so far still make
    // up the call.
    if (!item) break;
    items.push_back(typed::position_item_alias(*this, std::move(*item)));
  }
  if (items.size() > 3) {
    // StrPosition holds three of them; a fourth keeps the call as written.
    return build_plain_function("POSITION", std::move(items));
  }
  std::optional<qe::Expression> start;
  // The start is moved out before the order of the first two items is decided, since it is third
  // in every dialect.
  if (items.size() == 3) start = std::move(items[2]);
  bool clickhouse = is(DialectType::ClickHouse);
  if (items.size() == 1) {
    // A single item is the searched text in ClickHouse, with the sought text left unset. Elsewhere
    // it is the sought text, and an empty string fills the searched side.
    if (clickhouse)
      return typed::str_position(std::move(items[0]), std::nullopt, std::nullopt, std::nullopt);
    return typed::str_position(typed::empty_string(), std::move(items[0]), std::nullopt,
                               std::nullopt);
  }
  // The comma form depends on the dialect: ClickHouse writes position('abc', 'b'), the others
  // POSITION('b', 'abc'). Both end with 'abc' searched and 'b' sought.
  qe::Expression& haystack = clickhouse ? items[0] : items[1];
  qe::Expression& needle = clickhouse ? items[1] : items[0];
  return typed::str_position(std::move(haystack), std::move(needle), std::move(start),
                             std::nullopt);
}

qe::DateTimeField Parser::parse_datetime_field() {
  if (at_end()) fail("Expected date or time field");
  // Whatever token stands here is consumed and judged by its text alone, which is how a quoted
  // 'year' works like the bare word.
  std::string text = advance_text();
  std::string upper = ascii_upper(text);
  using F = qe::DateTimeField;
  if (upper == "WEEK") {
    // WEEK alone is the plain field, while WEEK(MONDAY) keeps its modifier as written. A
    // parenthesis behind any other field word is not read here.
    if (!match(TokenType::LParen)) return F::Week{};
    std::string modifier = expect_identifier_or_keyword_text();
    expect(TokenType::RParen);
    return qe::DateTimeField_WeekWithModifier{std::move(modifier)};
  }
  struct Word {
    std::string_view word;
    F field;
  };
  // Keys are upper case because the lookup compares them with the upper-cased text. Some fields
  // have two spellings, such as DOW and DAYOFWEEK, so the written one is not kept.
  static const Word kWords[] = {
      {"YEAR", F::Year{}},          {"MONTH", F::Month{}},
      {"DAY", F::Day{}},            {"HOUR", F::Hour{}},
      {"MINUTE", F::Minute{}},      {"SECOND", F::Second{}},
      {"MILLISECOND", F::Millisecond{}}, {"MICROSECOND", F::Microsecond{}},
      {"DOW", F::DayOfWeek{}},      {"DAYOFWEEK", F::DayOfWeek{}},
      {"DOY", F::DayOfYear{}},      {"DAYOFYEAR", F::DayOfYear{}},
      {"QUARTER", F::Quarter{}},    {"EPOCH", F::Epoch{}},
      {"TIMEZONE", F::Timezone{}},  {"TIMEZONE_HOUR", F::TimezoneHour{}},
      {"TIMEZONE_MINUTE", F::TimezoneMinute{}}, {"DATE", F::Date{}},
      {"TIME", F::Time{}},
  };
  for (const Word& w : kWords)
    if (w.word == upper) return w.field;
  // An unlisted word is no error: it becomes a custom field with its original letter case, since
  // text and not the upper-cased copy is moved in.
  return qe::DateTimeField_Custom{std::move(text)};
}

}  // namespace quilm_sql::parser
