// The typed-function dispatcher over function_dispatch.def, the parser dispatch table of the
// registry, and the forms of the unary, binary, conditional, short-named, aggregate and window
// functions.
#include "quilm_sql/parser/typed_functions.h"

#include <unordered_map>

#include "quilm_sql/function_registry.h"

namespace quilm_sql::parser {

namespace typed {

namespace {

// One definition file is expanded twice with different macros, here into one row per function
// entry and below into the reader list. Rows are searched in file order, so their order matters.
constexpr Row kRows[] = {
#define TYPED_FUNCTION(name, dialects, form, node) {name, dialects, Form::form, qe::Kind::node},
#include "quilm_sql/parser/function_dispatch.def"
#undef TYPED_FUNCTION
};

using Reader = qe::Expression (*)(Parser&, const Call&);

// parse_typed_function_family indexes this array with the numeric value of a row's form. The
// readers must therefore stand in the same order as the Form enumerators, or a call would reach
// the wrong reader.
constexpr Reader kReaders[] = {
#define TYPED_FORM(name) &read_##name,
#include "quilm_sql/parser/function_dispatch.def"
#undef TYPED_FORM
};

// The first row of each name; a name's rows stand together in the table.
const std::unordered_map<std::string_view, std::size_t>& first_rows() {
  static const std::unordered_map<std::string_view, std::size_t> map = [] {
    std::unordered_map<std::string_view, std::size_t> m;
    // emplace leaves an existing key alone, so a name with several rows keeps the index of its
    // first one, which is where find_row starts scanning.
    for (std::size_t i = 0; i < std::size(kRows); ++i) m.emplace(kRows[i].name, i);
    return m;
  }();
  return map;
}

// Dialects in which a two-argument LOG writes the value before the base; read_Log takes the base
// first in all others.
constexpr DialectSet kLogValueFirst{DialectType::BigQuery, DialectType::TSQL,
                                    DialectType::Tableau, DialectType::Fabric};
// Dialects in which LOG with one argument is the natural logarithm, so read_Log builds an Ln node
// for it.
constexpr DialectSet kLogIsLn{DialectType::MySQL,      DialectType::BigQuery, DialectType::Hive,
                              DialectType::Spark,      DialectType::TSQL,     DialectType::ClickHouse,
                              DialectType::Databricks, DialectType::Drill,    DialectType::Dremio};

// Covers the Unicode white-space code points, no-break spaces included, and does not depend on the
// locale as the C library's test does.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes UTF-8 leniently: a byte that starts no valid sequence counts as itself.
bool contains_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The default treats the byte as a character of its own. The branches below replace it only
    // when enough bytes remain, so a sequence cut off at the end of the text never reads past it.
    char32_t c = b;
    std::size_t n = 1;
    if (b >= 0xC0 && b < 0xE0 && i + 1 < s.size()) {
      // Two bytes carry 5 and 6 bits: C2 A0 gives 2 shifted by 6, plus 0x20, which is 0xA0, the
      // no-break space.
      c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      n = 2;
    } else if (b >= 0xE0 && b < 0xF0 && i + 2 < s.size()) {
      // Three bytes carry 4, 6 and 6 bits: E3 80 80 gives 3 shifted by 12, which is 0x3000, the
      // ideographic space.
      c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      n = 3;
    }
    if (is_white_space(c)) return true;
    i += n;
  }
  return false;
}

qe::Expression agg_node(qe::Kind kind, qe::AggFunc f) { return qe::Expression::make(kind, std::move(f)); }

// IGNORE NULLS / RESPECT NULLS inside the parentheses: a lone IGNORE or RESPECT is consumed and
// has no effect.
std::optional<bool> inner_null_treatment(Parser& p) {
  // The result has three states: true for IGNORE NULLS, false for RESPECT NULLS, and nothing when
  // neither was written. Callers need the last one to know whether to look behind the parenthesis
  // too.
  if (p.match(TokenType::Ignore)) {
    if (p.match(TokenType::Nulls)) return true;
  }
  if (p.match(TokenType::Respect)) {
    if (p.match(TokenType::Nulls)) return false;
  }
  return std::nullopt;
}

// After the `)`: only the complete pair is taken.
std::optional<bool> outer_null_treatment(Parser& p) {
  // Both words are checked before either is skipped, because outside the call a lone word may
  // belong to the surrounding query and must stay unread.
  if (p.check(TokenType::Ignore) && p.check_next(TokenType::Nulls)) {
    p.skip();
    p.skip();
    return true;
  }
  if (p.check(TokenType::Respect) && p.check_next(TokenType::Nulls)) {
    p.skip();
    p.skip();
    return false;
  }
  return std::nullopt;
}

// The caller has already consumed ORDER, so reading starts at BY, which is required.
std::vector<qe::Ordered> order_by_items(Parser& p) {
  p.expect(TokenType::By);
  return std::move(p.parse_ordered(false).expressions);
}

}  // namespace

// A name can have several rows with different forms, and the first one whose dialect set contains
// the dialect wins. The result is null both for an unknown name and for a known name without a row
// for this dialect.
const Row* find_row(std::string_view canonical, DialectType dialect) {
  const auto& m = first_rows();
  auto it = m.find(canonical);
  if (it == m.end()) return nullptr;
  // The scan relies on the rows of a name being adjacent and stops at the first other name. A row
  // placed apart from its group would never be found.
  for (std::size_t i = it->second; i < std::size(kRows) && kRows[i].name == canonical; ++i)
    if (kRows[i].dialects.contains(dialect)) return &kRows[i];
  return nullptr;
}

// The comparison is exact, so the name must be passed in its upper-case canonical form.
bool is_clickhouse_bit_function(std::string_view canonical) {
  static constexpr std::string_view kNames[] = {"BITOR",   "BITAND", "BITXOR",       "BIT_OR",
                                                "BIT_AND", "BIT_XOR", "BITSHIFTLEFT", "BITSHIFTRIGHT"};
  for (std::string_view n : kNames)
    if (n == canonical) return true;
  return false;
}

std::vector<Row> all_rows() { return {std::begin(kRows), std::end(kRows)}; }

// ----- node builders -----

qe::Expression unary_node(qe::Kind kind, qe::Expression arg, std::optional<std::string> original_name) {
  qe::UnaryFunc f;
  f.this_ = std::move(arg);
  if (original_name) f.original_name = std::move(*original_name);
  return qe::Expression::make(kind, std::move(f));
}

// The operands are stored in the order given. A name is passed when the node kind alone would lose
// the spelling, as for the two-argument ATAN, which becomes an Atan2 node.
qe::Expression binary_node(qe::Kind kind, qe::Expression a, qe::Expression b,
                           std::optional<std::string> original_name) {
  qe::BinaryFunc f;
  f.this_ = std::move(a);
  f.expression = std::move(b);
  if (original_name) f.original_name = std::move(*original_name);
  return qe::Expression::make(kind, std::move(f));
}

// The common way out for readers whose typed node cannot hold the arguments found: the name and
// the full argument list are kept, so nothing written is lost.
qe::Expression plain(std::string name, std::vector<qe::Expression> args) {
  return Parser::build_plain_function(std::move(name), std::move(args));
}

qe::Expression true_literal() {
  qe::BooleanLiteral b;
  b.value = true;
  return qe::Expression::make(qe::Kind::Boolean, std::move(b));
}

bool is_boolean_literal(const qe::Expression& e) { return e.is(qe::Kind::Boolean); }

bool is_true_literal(const qe::Expression& e) {
  return e.is(qe::Kind::Boolean) && e.as<qe::BooleanLiteral>().value;
}

std::string charset_text(const std::string& name) {
  // A name with a space inside is put in backquotes, so that it still reads as one name when the
  // stored text is written out.
  return contains_white_space(name) ? "`" + name + "`" : name;
}

// The alias step runs on the finished expression, so an alias covers the whole argument and not
// just its last operand.
qe::Expression argument_step(Parser& p) { return p.parse_clickhouse_argument_alias(p.parse_expression()); }

// Takes a Var token or else tries a placeholder. The result may be empty, which callers must test
// before using it as a unit.
std::optional<qe::Expression> parse_var(Parser& p) {
  if (p.check(TokenType::Var)) return var_node(p.advance_text());
  return p.parse_placeholder();
}

void append_comma_expressions(Parser& p, std::vector<qe::Expression>& out) {
  while (p.match(TokenType::Comma)) out.push_back(p.parse_expression());
}

// ----- unary -----

// A call written under another name of its function (LEN for LENGTH, UCASE for UPPER) keeps the
// name written: warehouses name an unaliased item after the function as it is called.
std::optional<std::string> written_alias(const Call& c) {
  // Compares the upper-cased spelling with the canonical name, so letter case alone does not count
  // as an alias: length(x) gives nothing, while len(x) gives len as typed.
  if (c.upper == c.canonical) return std::nullopt;
  return c.name;
}

std::optional<std::string> duckdb_written_name(const Parser& p, const Call& c) {
  // Follows the same rule as written_alias but for DuckDB only, so a CEIL node read in another
  // dialect carries no written name.
  if (!p.is(DialectType::DuckDB) || c.upper == c.canonical) return std::nullopt;
  return c.name;
}

// One reader serves many functions, since the node kind comes from the table row. Exactly one
// argument is accepted: a comma makes the expect below fail.
qe::Expression read_Unary(Parser& p, const Call& c) {
  qe::Expression arg = p.parse_expression();
  p.expect(TokenType::RParen);
  return unary_node(c.node, std::move(arg), written_alias(c));
}

qe::Expression read_UnaryAliased(Parser& p, const Call& c) {
  // Differs from read_Unary only in letting ClickHouse name the argument with AS inside the
  // parentheses.
  qe::Expression arg = p.parse_clickhouse_as_alias(p.parse_expression());
  p.expect(TokenType::RParen);
  return unary_node(c.node, std::move(arg), written_alias(c));
}

qe::Expression read_UnaryOrPair(Parser& p, const Call& c) {
  qe::Expression arg = p.parse_expression();
  // The table's node holds one operand, so a second argument turns the call into a plain one under
  // its written name. A third argument is an error.
  if (p.match(TokenType::Comma)) {
    std::vector<qe::Expression> args;
    args.push_back(std::move(arg));
    args.push_back(p.parse_expression());
    p.expect(TokenType::RParen);
    return plain(c.name, std::move(args));
  }
  p.expect(TokenType::RParen);
  return unary_node(c.node, std::move(arg));
}

qe::Expression read_Atan(Parser& p, const Call&) {
  qe::Expression y = p.parse_expression();
  if (p.match(TokenType::Comma)) {
    qe::Expression x = p.parse_expression();
    p.expect(TokenType::RParen);
    // ATAN(1, 2) becomes an Atan2 node with 1 first and 2 second, and the stored name records that
    // it was written as ATAN.
    return binary_node(qe::Kind::Atan2, std::move(y), std::move(x), "ATAN");
  }
  p.expect(TokenType::RParen);
  return unary_node(qe::Kind::Atan, std::move(y));
}

qe::Expression read_Length(Parser& p, const Call& c) {
  qe::Expression s = p.parse_expression();
  if (p.match(TokenType::Comma)) {
    std::vector<qe::Expression> args;
    args.push_back(std::move(s));
    args.push_back(p.parse_expression());
    p.expect(TokenType::RParen);
    // The two-argument form takes the upper-cased spelling and not the canonical name: len(s, e)
    // becomes LEN(s, e), not LENGTH(s, e).
    return plain(std::string(c.upper), std::move(args));
  }
  p.expect(TokenType::RParen);
  return unary_node(qe::Kind::Length, std::move(s), written_alias(c));
}

qe::Expression read_Typeof(Parser& p, const Call& c) {
  qe::Expression first = p.parse_clickhouse_as_alias(p.parse_expression());
  if (p.match(TokenType::Comma)) {
    std::vector<qe::Expression> args;
    args.push_back(std::move(first));
    // The first argument and its comma are already consumed, so the argument reader supplies the
    // rest, and these are moved in behind the first to keep the written order.
    for (auto& a : p.parse_function_arguments()) args.push_back(std::move(a));
    p.expect(TokenType::RParen);
    return plain(c.name, std::move(args));
  }
  p.expect(TokenType::RParen);
  return unary_node(qe::Kind::Typeof, std::move(first));
}

// ----- binary -----

qe::Expression read_Binary(Parser& p, const Call& c) {
  // Requires exactly two arguments. No written name is passed on, so the node kind from the table
  // row is all that identifies the function afterwards.
  qe::Expression a = p.parse_expression();
  p.expect(TokenType::Comma);
  qe::Expression b = p.parse_expression();
  p.expect(TokenType::RParen);
  return binary_node(c.node, std::move(a), std::move(b));
}

qe::Expression read_MonthsBetween(Parser& p, const Call& c) {
  qe::Expression a = p.parse_expression();
  p.expect(TokenType::Comma);
  qe::Expression b = p.parse_expression();
  // The binary node has no third place, so a call with the extra argument stays plain, under the
  // fixed upper-case name.
  if (p.match(TokenType::Comma)) {
    std::vector<qe::Expression> args;
    args.push_back(std::move(a));
    args.push_back(std::move(b));
    args.push_back(p.parse_expression());
    p.expect(TokenType::RParen);
    return plain("MONTHS_BETWEEN", std::move(args));
  }
  p.expect(TokenType::RParen);
  return binary_node(c.node, std::move(a), std::move(b));
}

// ----- COUNT_IF and IF -----

namespace {

// ClickHouse countIf(x AS a, ...): the alias name may be any keyword, and only a name directly
// before `,` or `)` counts.
qe::Expression count_if_alias(Parser& p, qe::Expression arg) {
  if (!p.is(DialectType::ClickHouse) || !p.check(TokenType::As)) return arg;
  // The alias is judged by lookahead alone. If any test fails, the argument goes back unchanged
  // and AS is still unread for whoever comes next.
  const ParserToken* name = p.peek_at(1);
  const ParserToken* after = p.peek_at(2);
  if (name == nullptr || after == nullptr) return arg;
  TokenType k = name->token_type;
  // Keywords are allowed as names because the token behind already proves the role: in countIf(x
  // AS date, y) the comma follows the word directly.
  bool name_like = k == TokenType::Identifier || k == TokenType::QuotedIdentifier ||
                   k == TokenType::Var || Parser::is_keyword_type(k);
  if (!name_like ||
      (after->token_type != TokenType::Comma && after->token_type != TokenType::RParen))
    return arg;
  // AS is skipped first, so that advance_text then takes the name and leaves the comma or closing
  // parenthesis in place.
  p.skip();
  qe::Identifier id;
  id.name = p.advance_text();
  return alias_node(std::move(arg), std::move(id));
}

}  // namespace

qe::Expression read_CountIf(Parser& p, const Call& c) {
  // DISTINCT is remembered here because two of the three results below can store it and the third
  // cannot, which decides the shape of a call with several arguments.
  bool distinct = p.match(TokenType::Distinct);
  qe::Expression first = count_if_alias(p, p.parse_expression());
  // Several arguments are accepted in ClickHouse only; in other dialects the comma makes the
  // expect further down fail.
  if (p.is(DialectType::ClickHouse) && p.check(TokenType::Comma)) {
    std::vector<qe::Expression> args;
    args.push_back(std::move(first));
    p.skip();
    // Only the first two arguments may carry such an alias. Those after them are read as bare
    // expressions.
    args.push_back(count_if_alias(p, p.parse_expression()));
    append_comma_expressions(p, args);
    p.expect(TokenType::RParen);
    if (distinct) {
      // The combined node has no place for DISTINCT: the call stays a plain one that keeps it.
      qe::Expression f = plain(c.name, std::move(args));
      f.as<qe::Function>().distinct = true;
      return f;
    }
    qe::CombinedAggFunc combined;
    // The combined node gets the fixed ClickHouse spelling countIf, whatever name the call was
    // written under.
    combined.this_ = identifier_node("countIf");
    combined.expressions = std::move(args);
    return qe::Expression::make(qe::Kind::CombinedAggFunc, std::move(combined));
  }
  p.expect(TokenType::RParen);
  qe::AggFunc f;
  f.this_ = std::move(first);
  f.distinct = distinct;
  // The FILTER clause stands behind the closing parenthesis, so it can be read only after that has
  // been consumed.
  if (auto filter = p.parse_filter_clause()) f.filter = std::move(*filter);
  f.name = c.name;
  return agg_node(qe::Kind::CountIf, std::move(f));
}

qe::Expression read_If(Parser& p, const Call& c) {
  // An empty call is kept as written and does not reach the argument-count error below.
  if (p.match(TokenType::RParen)) return plain(c.name, {});
  std::vector<qe::Expression> items = p.parse_expression_list();
  p.expect(TokenType::RParen);
  if (items.size() != 2 && items.size() != 3) p.fail("IF function requires 2 or 3 arguments");
  qe::IfFunc f;
  f.condition = std::move(items[0]);
  f.true_value = std::move(items[1]);
  // With two arguments false_value stays unset, which keeps IF(a, b) distinct from IF(a, b, NULL).
  if (items.size() == 3) f.false_value = std::move(items[2]);
  // The upper-cased written name is stored, so different spellings served by this reader can still
  // be told apart in the shared node.
  f.original_name = std::string(c.upper);
  return qe::Expression::make(qe::Kind::IfFunc, std::move(f));
}

// ----- short special names -----

qe::Expression read_Pi(Parser& p, const Call&) {
  p.expect(TokenType::RParen);
  return qe::Expression(qe::Kind::Pi);
}

qe::Expression read_Log(Parser& p, const Call&) {
  qe::Expression first = p.parse_expression();
  qe::LogFunc f;
  if (p.match(TokenType::Comma)) {
    qe::Expression second = p.parse_expression();
    p.expect(TokenType::RParen);
    bool value_first = p.is(kLogValueFirst);
    // The node always holds the value in this_ and the base in base. LOG(2, 8) gives value 2 and
    // base 8 in BigQuery, but value 8 and base 2 in a base-first dialect. Each operand is moved
    // exactly once.
    f.this_ = std::move(value_first ? first : second);
    f.base = std::move(value_first ? second : first);
    return qe::Expression::make(qe::Kind::Log, std::move(f));
  }
  p.expect(TokenType::RParen);
  // With a single argument the dialect decides: the listed ones mean the natural logarithm, the
  // others get a Log node whose base stays unset.
  if (p.is(kLogIsLn)) return unary_node(qe::Kind::Ln, std::move(first));
  f.this_ = std::move(first);
  return qe::Expression::make(qe::Kind::Log, std::move(f));
}

qe::Expression read_Nvl(Parser& p, const Call& c) {
  std::vector<qe::Expression> items = p.parse_expression_list();
  p.expect(TokenType::RParen);
  // Three or more values no longer fit the two-operand node and are kept as a COALESCE call; two
  // make the Nvl node, and a single one leaves the call as written.
  if (items.size() >= 3) return plain("COALESCE", std::move(items));
  if (items.size() == 2)
    return binary_node(qe::Kind::Nvl, std::move(items[0]), std::move(items[1]), "NVL");
  return plain(c.name, std::move(items));
}

qe::Expression read_Nvl2(Parser& p, const Call& c) {
  std::vector<qe::Expression> items = p.parse_expression_list();
  p.expect(TokenType::RParen);
  // NVL2 holds three values; more (or fewer) keep the call as written, every argument with it.
  if (items.size() != 3) return plain(c.name, std::move(items));
  qe::Nvl2Func f;
  f.this_ = std::move(items[0]);
  f.true_value = std::move(items[1]);
  f.false_value = std::move(items[2]);
  return qe::Expression::make(qe::Kind::Nvl2, std::move(f));
}

qe::Expression read_Chr(Parser& p, const Call& c) {
  std::vector<qe::Expression> args = p.parse_expression_list();
  // USING follows the complete argument list. Only this form needs the CharFunc node, which has a
  // place for the character set; without it the call stays plain.
  if (p.match(TokenType::Using)) {
    qe::Identifier charset = p.expect_identifier_or_keyword();
    p.expect(TokenType::RParen);
    qe::CharFunc f;
    f.args = std::move(args);
    f.charset = charset_text(charset.name);
    // The name is recorded only for the CHR entry. For any other canonical name the field stays
    // unset.
    if (c.canonical == "CHR") f.name = std::string("CHR");
    return qe::Expression::make(qe::Kind::CharFunc, std::move(f));
  }
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

qe::Expression read_Rand(Parser& p, const Call&) {
  qe::Rand r;
  // The seed is optional: RAND() gives a Rand node with no seed.
  if (!p.check(TokenType::RParen)) r.seed = p.parse_expression();
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Rand, std::move(r));
}

qe::Expression read_Ceil(Parser& p, const Call& c) {
  qe::CeilFunc f;
  f.this_ = p.parse_expression();
  if (p.match(TokenType::To)) {
    if (auto unit = parse_var(p)) f.to = std::move(*unit);
  }
  // A TO unit and a number of decimals exclude each other, as in read_Floor. Unlike there, a
  // further argument is an error, because the closing parenthesis is required next.
  if (!f.to && p.match(TokenType::Comma)) f.decimals = p.parse_expression();
  p.expect(TokenType::RParen);
  set_opt(f.original_name, duckdb_written_name(p, c));
  return qe::Expression::make(qe::Kind::Ceil, std::move(f));
}

qe::Expression read_Trim(Parser& p, const Call&) {
  qe::TrimFunc f;
  f.position = qe::TrimPosition::Both;
  // Operands of the standard form are read at bitwise-OR level, with the ClickHouse alias step
  // applied to each.
  auto operand = [&] { return p.parse_clickhouse_argument_alias(p.parse_bitwise_or()); };
  bool standard = false;
  if (p.match(TokenType::Leading)) {
    f.position = qe::TrimPosition::Leading;
    f.position_explicit = standard = true;
  } else if (p.match(TokenType::Trailing)) {
    f.position = qe::TrimPosition::Trailing;
    f.position_explicit = standard = true;
  } else if (p.match(TokenType::Both)) {
    f.position_explicit = standard = true;
  } else if (p.check(TokenType::From)) {
    // FROM is only checked here and consumed below, so TRIM(FROM s) and TRIM(LEADING FROM s) share
    // one path. position_explicit stays untouched because no position word was written.
    standard = true;
  }
  if (standard) {
    f.sql_standard_syntax = true;
    if (p.match(TokenType::From)) {
      f.this_ = p.parse_expression();
    } else {
      qe::Expression first = operand();
      // Which operand is which shows only now. In TRIM(LEADING 'x' FROM s) the first one is the
      // set of characters and s the text; in TRIM(LEADING s) the first one is the text itself.
      if (p.match(TokenType::From)) {
        f.this_ = operand();
        f.characters = std::move(first);
      } else {
        f.this_ = std::move(first);
      }
    }
    p.expect(TokenType::RParen);
    return qe::Expression::make(qe::Kind::Trim, std::move(f));
  }
  // Without a leading keyword the first operand is still ambiguous: a comma, a FROM or the closing
  // parenthesis behind it decides its role.
  qe::Expression first = p.parse_clickhouse_argument_alias(p.parse_expression());
  if (p.match(TokenType::Comma)) {
    qe::Expression second = p.parse_expression();
    // Spark writes the characters first, so TRIM('x', s) there equals TRIM(s, 'x') in the other
    // dialects. Both store s as the text.
    bool spark = p.is(DialectType::Spark);
    f.this_ = std::move(spark ? second : first);
    f.characters = std::move(spark ? first : second);
  } else if (p.match(TokenType::From)) {
    f.this_ = p.parse_clickhouse_argument_alias(p.parse_expression());
    f.characters = std::move(first);
    // TRIM('x' FROM s) is marked as standard syntax, but its position stays the default Both and
    // is not marked explicit.
    f.sql_standard_syntax = true;
  } else {
    f.this_ = std::move(first);
  }
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::Trim, std::move(f));
}

// ----- aggregates -----

qe::Expression read_AggregateCommon(Parser& p, const Call& c) {
  bool distinct = false;
  // ALL is the default and is consumed without a trace in the node. Since it excludes the test for
  // DISTINCT, the two cannot be combined.
  if (p.match(TokenType::All)) {
    distinct = false;
  } else if (p.match(TokenType::Distinct)) {
    distinct = true;
  }
  qe::AggFunc f;
  f.name = c.name;
  if (p.match(TokenType::RParen)) {
    // A Null node fills the operand place, so that MODE() can still be built as an aggregate
    // without an argument.
    f.this_ = qe::Expression(qe::Kind::Null);
    if (auto filter = p.parse_filter_clause()) f.filter = std::move(*filter);
    if (c.upper == "MODE") return agg_node(qe::Kind::Mode, std::move(f));
    if (p.is(DialectType::ClickHouse)) return plain(c.name, {});
    // Apart from MODE, a call with no argument is kept in ClickHouse and is an error everywhere
    // else.
    p.fail(std::string(c.upper) + " cannot have zero arguments");
  }
  qe::Expression first = p.parse_clickhouse_argument_alias(p.parse_expression());
  if (p.match(TokenType::Comma)) {
    qe::Expression second = p.parse_expression();
    bool ignore_nulls_form = c.upper == "FIRST" || c.upper == "LAST" || c.upper == "ANY_VALUE";
    // The closing parenthesis is checked together with the literal, so FIRST(x, TRUE) means
    // ignoring nulls, while FIRST(x, TRUE, y) and FIRST(x, 2) go on to the plain call below.
    if (ignore_nulls_form && p.check(TokenType::RParen) && is_true_literal(second)) {
      p.skip();
      if (auto filter = p.parse_filter_clause()) f.filter = std::move(*filter);
      f.this_ = std::move(first);
      f.distinct = distinct;
      f.ignore_nulls = true;
      // The kind follows from the written name, which the test above has limited to three, so the
      // last branch can only be ANY_VALUE.
      qe::Kind kind = c.upper == "FIRST" ? qe::Kind::First
                      : c.upper == "LAST" ? qe::Kind::Last
                                          : qe::Kind::AnyValue;
      return agg_node(kind, std::move(f));
    }
    std::vector<qe::Expression> args;
    args.push_back(std::move(first));
    args.push_back(std::move(second));
    append_comma_expressions(p, args);
    p.expect(TokenType::RParen);
    qe::Expression call = plain(c.name, std::move(args));
    // A plain call has its own distinct flag, so DISTINCT survives even though the typed aggregate
    // node is not used.
    call.as<qe::Function>().distinct = distinct;
    return call;
  }
  f.this_ = std::move(first);
  f.distinct = distinct;
  // The clauses inside the parentheses are accepted in one order only: null treatment, HAVING,
  // ORDER BY, LIMIT. Each is optional, and one written out of order fails at the closing
  // parenthesis.
  std::optional<bool> nulls = inner_null_treatment(p);
  if (p.match(TokenType::Having)) {
    // The word is only checked here and skipped after the test. The flag keeps which one it was:
    // true for MAX, false for MIN.
    bool max = p.check_word("MAX");
    if (!max && !p.check_word("MIN")) p.fail("Expected MAX or MIN after HAVING in aggregate");
    p.skip();
    f.having_max = qe::Pair_Expr_Bool{p.parse_expression(), max};
  }
  if (p.check(TokenType::Order) && p.check_next(TokenType::By)) {
    p.skip();
    p.skip();
    f.order_by = p.parse_ordered_list();
  }
  if (p.match(TokenType::Limit)) {
    qe::Expression limit = p.parse_expression();
    if (p.match(TokenType::Comma)) {
      // LIMIT 2, 5 is kept as a tuple of 2 and 5 in written order, since the node has a single
      // limit field. What each number means is left to later stages.
      qe::Tuple t;
      t.expressions.push_back(std::move(limit));
      t.expressions.push_back(p.parse_expression());
      limit = qe::Expression::make(qe::Kind::Tuple, std::move(t));
    }
    f.limit = std::move(limit);
  }
  p.expect(TokenType::RParen);
  if (auto filter = p.parse_filter_clause()) f.filter = std::move(*filter);
  // The place behind the parenthesis is tried only if nothing was found inside, and after the
  // FILTER clause, so a treatment written before FILTER is not taken together with it.
  if (!nulls) nulls = outer_null_treatment(p);
  // The field is set only when a treatment was written, which keeps an explicit RESPECT NULLS,
  // stored as false, apart from none at all.
  if (nulls) f.ignore_nulls = *nulls;
  return agg_node(c.node, std::move(f));
}

qe::Expression read_Count(Parser& p, const Call& c) {
  qe::CountFunc f;
  f.original_name = c.name;
  // COUNT() is accepted: this_ stays unset and star stays off, which tells it apart from COUNT(*).
  if (p.check(TokenType::RParen)) {
  } else if (p.match(TokenType::Star)) {
    f.star = true;
  } else if (p.match(TokenType::All)) {
    f.this_ = p.parse_expression();
  } else if (p.match(TokenType::Distinct)) {
    f.distinct = true;
    qe::Expression first = p.parse_expression();
    // COUNT(DISTINCT a, b) counts combinations, so the expressions are packed into one tuple that
    // fits the single operand field. One expression alone is stored without a tuple.
    if (p.check(TokenType::Comma)) {
      qe::Tuple t;
      t.expressions.push_back(std::move(first));
      append_comma_expressions(p, t.expressions);
      first = qe::Expression::make(qe::Kind::Tuple, std::move(t));
    }
    f.this_ = std::move(first);
  } else {
    qe::Expression arg = p.parse_expression();
    if (p.is(DialectType::ClickHouse) && p.match(TokenType::As))
      arg = alias_node(std::move(arg), p.expect_identifier_or_keyword());
    // Without DISTINCT, several arguments have no typed form. The call is returned as a plain one
    // before any null treatment or FILTER clause is looked for.
    if (p.check(TokenType::Comma)) {
      std::vector<qe::Expression> args;
      args.push_back(std::move(arg));
      append_comma_expressions(p, args);
      p.expect(TokenType::RParen);
      return plain(c.name, std::move(args));
    }
    f.this_ = std::move(arg);
  }
  std::optional<bool> nulls = inner_null_treatment(p);
  p.expect(TokenType::RParen);
  if (auto filter = p.parse_filter_clause()) f.filter = std::move(*filter);
  // The inner treatment takes precedence, and the outer one is looked for only after FILTER, the
  // same order as in read_AggregateCommon.
  if (!nulls) nulls = outer_null_treatment(p);
  if (nulls) f.ignore_nulls = *nulls;
  return qe::Expression::make(qe::Kind::Count, std::move(f));
}

// ----- window functions -----

qe::Expression read_RowNumber(Parser& p, const Call& c) {
  // The typed node has no fields for arguments, so it serves only the empty call; with arguments
  // the call stays plain.
  if (p.match(TokenType::RParen)) return qe::Expression(qe::Kind::RowNumber);
  std::vector<qe::Expression> args = p.parse_function_args_list();
  p.expect(TokenType::RParen);
  qe::Expression f = plain(c.name, std::move(args));
  // This must come directly after the closing parenthesis, because the comments asked for belong
  // to what was read last.
  f.as<qe::Function>().trailing_comments = p.previous_comments();
  return f;
}

qe::Expression read_RankLike(Parser& p, const Call& c) {
  std::optional<std::vector<qe::Ordered>> order_by;
  std::vector<qe::Expression> args;
  if (p.check(TokenType::RParen)) {
  } else if (p.match(TokenType::Order)) {
    order_by = order_by_items(p);
  } else {
    args.push_back(p.parse_expression());
    append_comma_expressions(p, args);
  }
  p.expect(TokenType::RParen);
  // The record types differ but share these two fields, so one generic lambda fills them all. It
  // moves the captured values out and may run only once, which holds because each use below
  // returns at once.
  auto fill = [&](auto record) {
    set_opt(record.order_by, std::move(order_by));
    record.args = std::move(args);
    return qe::Expression::make(c.node, std::move(record));
  };
  if (c.node == qe::Kind::PercentRank) return fill(qe::PercentRank{});
  if (c.node == qe::Kind::CumeDist) return fill(qe::CumeDist{});
  // Any node kind other than the two tested takes the Rank record, still stored under the kind
  // from its table row.
  return fill(qe::Rank{});
}

qe::Expression read_DenseRank(Parser& p, const Call&) {
  qe::DenseRank r;
  // Arguments are optional, but unlike in read_RankLike an ORDER BY inside the parentheses is not
  // accepted.
  if (!p.check(TokenType::RParen)) {
    r.args.push_back(p.parse_expression());
    append_comma_expressions(p, r.args);
  }
  p.expect(TokenType::RParen);
  return qe::Expression::make(qe::Kind::DenseRank, std::move(r));
}

qe::Expression read_NTile(Parser& p, const Call& c) {
  qe::NTileFunc f;
  std::vector<qe::Expression> extra;
  if (!p.check(TokenType::RParen)) f.num_buckets = p.parse_expression();
  // Only ClickHouse may have more arguments here; elsewhere a comma fails at the closing
  // parenthesis.
  if (p.is(DialectType::ClickHouse)) append_comma_expressions(p, extra);
  if (p.match(TokenType::Order)) f.order_by = order_by_items(p);
  p.expect(TokenType::RParen);
  if (extra.empty()) return qe::Expression::make(qe::Kind::NTile, std::move(f));
  // NTILE holds one bucket count: further ClickHouse arguments keep the call as written.
  std::vector<qe::Expression> args;
  // The bucket count is certain to be set: extra arguments need a comma, and a comma can be
  // reached only after the first expression was read.
  args.push_back(std::move(*f.num_buckets));
  for (auto& e : extra) args.push_back(std::move(e));
  if (!f.order_by) return plain(c.name, std::move(args));
  // A plain call built here would lose the ORDER BY, so that case uses the generic aggregate node,
  // which has a field for it.
  qe::Expression agg = Parser::build_aggregate_function(c.name, std::move(args), false, std::nullopt);
  agg.as<qe::AggregateFunction>().order_by = std::move(*f.order_by);
  return agg;
}

qe::Expression read_LeadLag(Parser& p, const Call& c) {
  qe::LeadLagFunc f;
  f.this_ = p.parse_expression();
  if (p.match(TokenType::Comma)) {
    f.offset = p.parse_expression();
    // A default can be given only behind an offset, so LAG(x, 1, 0) sets offset 1 and default 0,
    // while LAG(x, 0) sets offset 0 alone.
    if (p.match(TokenType::Comma)) f.default_ = p.parse_expression();
  }
  std::optional<bool> nulls = inner_null_treatment(p);
  p.expect(TokenType::RParen);
  if (!nulls) nulls = outer_null_treatment(p);
  if (nulls) f.ignore_nulls = *nulls;
  // The written name selects the kind, and everything other than LEAD becomes Lag, so a new name
  // routed to this reader would need its own case.
  return qe::Expression::make(c.upper == "LEAD" ? qe::Kind::Lead : qe::Kind::Lag, std::move(f));
}

qe::Expression read_FirstLastValue(Parser& p, const Call& c) {
  qe::ValueFunc f;
  f.this_ = p.parse_expression();
  if (p.check(TokenType::Order) && p.check_next(TokenType::By)) {
    p.skip();
    p.skip();
    f.order_by = p.parse_ordered_list();
  }
  std::optional<bool> nulls = inner_null_treatment(p);
  std::optional<qe::Expression> extra;
  // A second argument is considered only if no null-treatment words were found, since both would
  // state the same thing.
  if (!nulls && p.match(TokenType::Comma)) {
    qe::Expression flag = p.parse_expression();
    // FIRST_VALUE(x, TRUE) turns on ignoring nulls, and FIRST_VALUE(x, 3) keeps 3 as an extra
    // argument. FALSE matches neither test and leaves the treatment open, so words behind the
    // parenthesis can still set it.
    if (is_true_literal(flag)) {
      nulls = true;
    } else if (!is_boolean_literal(flag)) {
      extra = std::move(flag);
    }
  }
  p.expect(TokenType::RParen);
  if (!nulls) nulls = outer_null_treatment(p);
  if (extra) {
    // Only a boolean literal is a null-treatment flag; any other second argument is kept by
    // keeping the call as written.
    std::vector<qe::Expression> args;
    args.push_back(std::move(f.this_));
    args.push_back(std::move(*extra));
    qe::Expression agg = Parser::build_aggregate_function(c.name, std::move(args), false, std::nullopt);
    auto& a = agg.as<qe::AggregateFunction>();
    a.order_by = std::move(f.order_by);
    if (nulls) a.ignore_nulls = *nulls;
    // With neither an ordering nor a null treatment the aggregate node holds nothing that a plain
    // call could not, so its arguments are moved back out into one.
    if (a.order_by.empty() && !nulls) return plain(c.name, std::move(a.args));
    return agg;
  }
  if (nulls) f.ignore_nulls = *nulls;
  return qe::Expression::make(c.upper == "FIRST_VALUE" ? qe::Kind::FirstValue : qe::Kind::LastValue,
                              std::move(f));
}

qe::Expression read_NthValue(Parser& p, const Call&) {
  qe::NthValueFunc f;
  f.this_ = p.parse_expression();
  p.expect(TokenType::Comma);
  f.offset = p.parse_expression();
  std::optional<bool> nulls = inner_null_treatment(p);
  p.expect(TokenType::RParen);
  // FROM behind the call usually opens the query's own FROM clause. Looking one token further
  // keeps NTH_VALUE(x, 2) FROM t intact and takes only FROM FIRST or FROM LAST.
  if (p.check(TokenType::From) && p.peek_at(1) != nullptr) {
    TokenType next = p.peek_at(1)->token_type;
    if (next == TokenType::First || next == TokenType::Last) {
      p.skip();
      p.skip();
      f.from_first = next == TokenType::First;
    }
  }
  // The outer null treatment is tried after FROM FIRST or FROM LAST, so the words are accepted in
  // that order only.
  if (!nulls) nulls = outer_null_treatment(p);
  if (nulls) f.ignore_nulls = *nulls;
  return qe::Expression::make(qe::Kind::NthValue, std::move(f));
}

qe::Expression read_Translate(Parser& p, const Call& c) {
  qe::Expression first = p.parse_expression();
  // USING selects the character set translation form with its own node. Every other call keeps its
  // arguments in a plain one.
  if (p.match(TokenType::Using)) {
    qe::TranslateCharacters t;
    t.this_ = std::move(first);
    t.expression = p.parse_expression();
    auto word = [](const ParserToken* tok, std::string_view w) {
      // String tokens are excluded, so a quoted 'with' is not mistaken for the keyword.
      return tok != nullptr && !is_string_like(tok->token_type) &&
             equals_ignore_case(tok->text(), w);
    };
    // Both words are checked before either is skipped, so a WITH that is not followed by ERROR is
    // left unread and fails at the closing parenthesis.
    if (!p.at_end() && word(&p.peek(), "with") && word(p.peek_at(1), "error")) {
      p.skip();
      p.skip();
      t.with_error = true_literal();
    }
    p.expect(TokenType::RParen);
    return qe::Expression::make(qe::Kind::TranslateCharacters, std::move(t));
  }
  std::vector<qe::Expression> args;
  args.push_back(std::move(first));
  if (p.match(TokenType::Comma))
    for (auto& e : p.parse_expression_list()) args.push_back(std::move(e));
  p.expect(TokenType::RParen);
  return plain(c.name, std::move(args));
}

qe::Expression read_TextCast(Parser& p, const Call&) {
  qe::Cast cast;
  cast.this_ = p.parse_expression();
  p.expect(TokenType::RParen);
  // The call is turned into a cast to Text, and the node does not record that it was written as a
  // function.
  cast.to = qe::DataType::Text{};
  return qe::Expression::make(qe::Kind::Cast, std::move(cast));
}

qe::Expression read_BitChain(Parser& p, const Call& c) {
  // No argument is read here: the chain reader takes over at the first one and needs the quoted
  // flag along with the written name.
  return p.parse_clickhouse_simple_function_chain(c.name, c.quoted);
}

}  // namespace typed

std::optional<qe::Expression> Parser::parse_typed_function_family(const std::string& name,
                                                                  std::string_view upper,
                                                                  std::string_view canonical,
                                                                  bool quoted) {
  // The row is looked up before any token is consumed, so an empty result leaves the parser where
  // it was and the caller can try another way.
  const typed::Row* row = typed::find_row(canonical, dialect);
  // Registry names without a row here (the SQL/JSON group, the aggregates with argument forms
  // of their own, TRANSLATE outside Teradata) are read by the special call forms before the
  // front gets here, or go on to the front's own dispatch.
  if (row == nullptr) return std::nullopt;
  // The node kind comes from the row chosen for this dialect, so one name can lead to different
  // nodes in different dialects.
  typed::Call call{name, upper, canonical, quoted, row->node};
  return typed::kReaders[static_cast<std::size_t>(row->form)](*this, call);
}

std::optional<qe::Expression> Parser::parse_dispatch_table_call(const std::string& name,
                                                                std::string_view canonical) {
  using B = function_registry::ParserDispatchBehavior;
  std::optional<B> behavior = function_registry::parser_dispatch_behavior(canonical);
  // Names without an entry return before anything is consumed, as in the typed lookup above.
  if (!behavior) return std::nullopt;
  auto list = [&] { return parse_expression_list(); };
  // Tests for the closing parenthesis first, so an empty call gives an empty list and does not
  // fail on a missing expression.
  auto optional_list = [&] {
    return check(TokenType::RParen) ? std::vector<qe::Expression>{} : parse_expression_list();
  };
  auto aggregate = [&](std::vector<qe::Expression> args, bool distinct,
                       std::optional<qe::Expression> filter) {
    return build_aggregate_function(name, std::move(args), distinct, std::move(filter));
  };
  switch (*behavior) {
    case B::ExpressionList: {
      std::vector<qe::Expression> args = list();
      expect(TokenType::RParen);
      // Of the cases here only this one normalizes date units, so a date function listed under
      // another behavior would keep its unit argument as written.
      normalize_date_unit_argument(dialect, name, args);
      return build_plain_function(name, std::move(args));
    }
    case B::OptionalExpressionList: {
      std::vector<qe::Expression> args = optional_list();
      expect(TokenType::RParen);
      return build_plain_function(name, std::move(args));
    }
    case B::FunctionArguments: {
      std::vector<qe::Expression> args = parse_function_arguments();
      expect(TokenType::RParen);
      return build_plain_function(name, std::move(args));
    }
    case B::NoArguments:
      expect(TokenType::RParen);
      return build_plain_function(name, {});
    case B::OptionalListWithFilter: {
      std::vector<qe::Expression> args = optional_list();
      expect(TokenType::RParen);
      std::optional<qe::Expression> filter = parse_filter_clause();
      // The FILTER clause decides the node: with one the call must be an aggregate to hold it,
      // without one it stays a plain call.
      if (filter) return aggregate(std::move(args), false, std::move(filter));
      return build_plain_function(name, std::move(args));
    }
    case B::AggSuffixWithFilter:
    case B::HashWithFilter: {
      std::vector<qe::Expression> args = list();
      expect(TokenType::RParen);
      std::optional<qe::Expression> filter = parse_filter_clause();
      // These two behaviors differ only in which names count as aggregates without a FILTER
      // clause: any canonical name ending in _AGG, or HASH_AGG alone. The length test must come
      // first, because subtracting 4 from a shorter size would wrap around.
      bool agg_name = *behavior == B::AggSuffixWithFilter
                          ? canonical.size() >= 4 &&
                                canonical.substr(canonical.size() - 4) == "_AGG"
                          : canonical == "HASH_AGG";
      if (filter || agg_name) return aggregate(std::move(args), false, std::move(filter));
      return build_plain_function(name, std::move(args));
    }
    case B::StarOrDistinct: {
      bool distinct = match(TokenType::Distinct);
      std::vector<qe::Expression> args;
      if (check(TokenType::RParen)) {
      } else if (match(TokenType::Star)) {
        // A star is not an expression the list reader is asked to handle, so it is made into a
        // node here and becomes the only argument.
        args.push_back(qe::Expression::make(qe::Kind::Star, qe::Star{}));
      } else {
        args = list();
      }
      expect(TokenType::RParen);
      return aggregate(std::move(args), distinct, parse_filter_clause());
    }
    case B::DistinctOrAll: {
      bool distinct = false;
      // DISTINCT is looked for only if ALL was not written. ALL itself is consumed and not
      // recorded, because it is the default.
      if (!match(TokenType::All)) distinct = match(TokenType::Distinct);
      std::vector<qe::Expression> args = list();
      expect(TokenType::RParen);
      return aggregate(std::move(args), distinct, parse_filter_clause());
    }
    case B::AggregateWithFilter: {  // Snowflake writes OBJECT_AGG(DISTINCT k, v)
      bool distinct = match(TokenType::Distinct);
      std::vector<qe::Expression> args = list();
      expect(TokenType::RParen);
      return aggregate(std::move(args), distinct, parse_filter_clause());
    }
    case B::SingleArgumentAggregate: {
      std::vector<qe::Expression> args;
      // Reads one expression and not a list, so a second argument fails at the closing
      // parenthesis.
      args.push_back(parse_expression());
      expect(TokenType::RParen);
      return aggregate(std::move(args), false, parse_filter_clause());
    }
    case B::TranslateList: {  // Teradata's TRANSLATE ... USING is a generic call here
      // Returns before any token is consumed, so the Teradata form can be read from its first
      // argument by another path.
      if (is(DialectType::Teradata)) return std::nullopt;
      std::vector<qe::Expression> args = list();
      expect(TokenType::RParen);
      return build_plain_function(name, std::move(args));
    }
    default:
      // Behaviors without a case here are declined with nothing consumed, so the caller can go on
      // to its other forms.
      return std::nullopt;
  }
}

}  // namespace quilm_sql::parser
